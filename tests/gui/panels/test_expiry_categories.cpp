// The expiry categories: each one's stored text and token, and the categories each panel family
// offers, read back from the texts stored specs hold.
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "gui/charts/heatmap_spec.h"
#include "gui/charts/timeseries_spec.h"
#include "gui/panels/barchart_frame.h"
#include "gui/panels/barchart_spec.h"
#include "managers/expiry_category.h"

namespace pelko {
namespace {

// Each row runs one category through both writers and back through the reader, so a text changed
// on one side only fails here. The token is a separate, one-way spelling: Days30 is stored as
// "30d" but has the token "30D".
TEST(ExpiryCategories, TextsAndTokensRoundTrip) {
    const struct {
        ExpiryCategory category;
        std::string_view text, token;
    } cases[] = {
        {ExpiryCategory::Zero, "zero", "0DTE"},     {ExpiryCategory::Next, "next", "NEXT"},
        {ExpiryCategory::Weekly, "weekly", "WEEKLY"}, {ExpiryCategory::Days30, "30d", "30D"},
        {ExpiryCategory::Days90, "90d", "90D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_text(c.category), c.text);
        EXPECT_EQ(expiry_token(c.category), c.token);
        EXPECT_EQ(expiry_category_from_text(c.text), c.category);
    }
    // The reader matches stored texts exactly. Tokens such as "NEXT" and "0DTE", other letter
    // case, a trailing space and the empty text all give nullopt instead of a nearest match.
    for (std::string_view other : {"", "ZERO", "NEXT", "0DTE", "monthly", "next "})
        EXPECT_EQ(expiry_category_from_text(other), std::nullopt) << other;
}

TEST(ExpiryCategories, EachFamilyReadsOnlyTheCategoriesItOffers) {
    // Probes a family with fixed texts, so the result follows the order of this list, not of the
    // family's array. "monthly" is no category's text and must stay out of each result.
    const auto offered = [](std::span<const ExpiryCategory> family) {
        std::vector<std::string_view> out;
        for (std::string_view text : {"zero", "next", "weekly", "30d", "90d", "monthly"})
            if (offered_category(family, text)) out.push_back(text);
        return out;
    };
    using V = std::vector<std::string_view>;
    EXPECT_EQ(offered(barchart_spec::VALID_CATEGORIES), (V{"zero", "next", "weekly", "30d", "90d"}));
    EXPECT_EQ(offered(heatmap_spec::VALID_CATEGORIES), (V{"zero", "next", "weekly", "90d"}));
    EXPECT_EQ(offered(VALID_CATEGORIES), (V{"zero", "next"}));  // the time-series family

    // A stored spec keeps its text; a category the family lacks reads as the same day.
    EXPECT_EQ(barchart_spec::BarChartSpec::from_string("classic/gex/30d/oi").category, "30d");
    EXPECT_EQ(heatmap_spec::HeatmapSpec::from_string("gamma/oi/30d").category, "zero");
    EXPECT_EQ(heatmap_spec::HeatmapSpec::from_string("gamma/oi/90d").category, "90d");
    EXPECT_EQ(TimeseriesSpec::from_string("delta_flow/weekly").category, "zero");
    // A category the family does offer survives parsing and writing back unchanged.
    EXPECT_EQ(TimeseriesSpec::from_string("delta_flow/next").to_string(), "delta_flow/next");
    // Takes the stored text, not the enum, and gives nullopt for an unknown text.
    EXPECT_EQ(barchart_spec::category_token("30d"), "30D");
    EXPECT_EQ(barchart_spec::category_token("monthly"), std::nullopt);
}

}  // namespace
}  // namespace pelko
