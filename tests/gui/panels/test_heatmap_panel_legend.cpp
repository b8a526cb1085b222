// The heatmap panel's legend: candidate rows per source and their data gate, feed-aware labels,
// level values and value texts, glyphs and display modes, the rebuild against the restyle, and
// the toggles and card clicks that reach drawer, card, chart and configuration together.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/panels/heatmap_panel_fixture.h"

namespace pelko {
namespace {

using test::HmBench;
using test::HmProbe;
using test::card_of;
using test::chart_of;
using test::drawer_of;
using test::hm_view;
using test::legend_names;
using test::shared;
using Strings = std::vector<std::string>;

// Keeps the elements' own order, so the list comparisons below check the order of the rows as well
// as which rows exist.
Strings names_of(const std::vector<HeatmapLegendElement>& elements) {
    Strings out;
    for (const auto& e : elements) out.push_back(e.name);
    return out;
}

// Reads the text from the card's value label through the card's probe. The result is dereferenced
// without a check, so the name must be one that already has a row on the card, which takes a frame
// first.
std::string card_value(HeatmapPanel& p, const std::string& name) {
    return detail::ChartLegendPinProbe::value(card_of(p), name)->text().toStdString();
}

// Asks candidate_elements directly with the traits swapped by hand; no frame goes through
// update_data, so neither the drawer nor the card takes part in the result.
TEST(HeatmapPanelLegend, CandidateRowsPerSource) {
    HmBench bench;
    auto p = bench.panel();
    const ChartParams pre = test::pre_frame();
    HmProbe::precomputed(*p) = true;
    const std::pair<std::string, Strings> cases[] = {
        {"gamma", {"spot_price", "zero_gamma", "call_wall", "put_wall", "max_pain", "expected_move", "gtbr"}},
        {"gex_state", {"spot_price", "call_wall", "put_wall", "zero_gamma", "max_pain", "expected_move", "gtbr"}},
        {"gamma_state", {"spot_price", "long_gamma", "short_gamma", "zero_gamma", "max_pain", "expected_move", "gtbr"}},
        {"vanna", {"spot_price", "zero_gamma", "max_pain", "expected_move", "gtbr"}},
        {"charm", {"spot_price", "charm_flip", "zero_gamma", "max_pain", "expected_move", "gtbr"}},
    };
    // One frame serves all cases, so a different list can come only from the traits. The order
    // counts: gamma and gex_state offer the same seven names, but gamma has zero_gamma second and
    // gex_state has it fourth, after the walls.
    for (const auto& [source, rows] : cases) {
        HmProbe::traits(*p) = heatmap_spec::find_traits(source);
        EXPECT_EQ(names_of(HmProbe::candidate_elements(*p, pre)), rows) << source;
    }

    // The data gate: no spot, no State walls, no expected move.
    ChartParams thin = pre;
    // A spot of 0.0 counts as missing although the field holds a value. Of the seven gex_state
    // rows, spot_price, both walls and expected_move drop out, which leaves three. The classic
    // walls do not stand in for the State ones, and losing just the upper side is enough to take
    // the expected move away.
    thin.frame.spot_price = 0.0;
    thin.levels.state_levels.reset();
    thin.levels.expected_move_upper.reset();
    HmProbe::traits(*p) = heatmap_spec::find_traits("gex_state");
    EXPECT_EQ(names_of(HmProbe::candidate_elements(*p, thin)), (Strings{"zero_gamma", "max_pain", "gtbr"}));
    // The charm equilibrium has no value but is always a row.
    HmProbe::traits(*p) = heatmap_spec::find_traits("charm");
    EXPECT_TRUE(HmProbe::element_has_data(*p, "charm_flip", thin));
    EXPECT_EQ(HmProbe::element_value_str(*p, "charm_flip", thin), "");
}

// Labels depend on the feed family and level values on the bound traits, so the test changes the
// two separately and looks at the effect of each.
TEST(HeatmapPanelLegend, LabelsAndLevelsFollowFeedAndSource) {
    HmBench bench;
    auto p = bench.panel();
    // On the raw feed the label passed in comes back as it is. With the family flag set, call_wall
    // gets its own name, while a label with no feed-specific name, such as PFlip, still passes
    // through.
    EXPECT_EQ(HmProbe::element_label(*p, "call_wall", "Call Wall"), "Call Wall");
    HmProbe::precomputed(*p) = true;
    EXPECT_EQ(HmProbe::element_label(*p, "call_wall", "Call Wall"), "Major Pos");
    EXPECT_EQ(HmProbe::element_label(*p, "zero_gamma", "PFlip"), "PFlip");

    const ChartParams pre = test::pre_frame();
    EXPECT_EQ(HmProbe::level_value(*p, "call_wall", pre), 5010.0);  // gamma: the classic wall
    HmProbe::traits(*p) = heatmap_spec::find_traits("gex_state");
    EXPECT_EQ(HmProbe::level_value(*p, "call_wall", pre), 5015.0);  // the State wall
    EXPECT_EQ(HmProbe::level_value(*p, "zero_gamma", pre), 4995.0);  // borrowed: the frame's own
    HmProbe::traits(*p) = heatmap_spec::find_traits("gamma_state");
    EXPECT_EQ(HmProbe::level_value(*p, "long_gamma", pre), 5005.0);
    // A name that is not a level gives an empty optional instead of an exception, so callers have
    // to be ready for no value.
    EXPECT_EQ(HmProbe::level_value(*p, "nosuch", pre), std::nullopt);

    HmProbe::traits(*p) = heatmap_spec::find_traits("gamma");
    // NaN needs its own case because both value > 0 and value <= 0 are false for it: a gate that
    // only turned away value <= 0 would let it through. All three values must close the row and
    // leave its text empty.
    for (double bad : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        ChartParams f = pre;
        f.levels.call_wall = bad;
        EXPECT_FALSE(HmProbe::element_has_data(*p, "call_wall", f)) << bad;
        EXPECT_EQ(HmProbe::element_value_str(*p, "call_wall", f), "") << bad;
    }
}

TEST(HeatmapPanelLegend, ValueTexts) {
    HmBench bench;
    auto p = bench.panel();
    // One row of the table: strike decimals and an optional futures transform go in, and the texts
    // of spot, flip, expected move and GTBR come out. An empty transform means the prices are
    // printed unscaled.
    struct Case {
        const char* what;
        int dec;
        std::optional<FuturesTransform> xf;
        std::string spot, flip, em, gtbr;
    };
    // Spot keeps two decimals whatever the strike decimals say; the other texts follow them. A
    // transform multiplies, then adds: 5843.25 + 25.5 = 5868.75, and 5840 + 25.5 = 5865.5 prints
    // as 5866. The bands are widths, so an offset cancels out and a factor does not: 50 stays 50
    // with the additive transform and becomes 100 with the factor 2.
    const Case cases[] = {
        {"whole strikes", 0, std::nullopt, "5843.25", "5840", "\u00b150", "\u00b120"},
        {"two decimals", 2, std::nullopt, "5843.25", "5840.00", "\u00b150.00", "\u00b120.00"},
        {"additive", 0, FuturesTransform{1.0, 25.5}, "5868.75", "5866", "\u00b150", "\u00b120"},
        {"scaled", 0, FuturesTransform{2.0, 0.0}, "11686.50", "11680", "\u00b1100", "\u00b140"},
    };
    for (const Case& c : cases) {
        ChartParams f = test::raw_frame();
        f.frame.spot_price = 5843.25;
        f.levels.zero_gamma = 5840.0;
        // The text is half the distance between the two sides, (5900 - 5800) / 2 = 50, and not the
        // distance to spot, which would be 56.75 above and 43.25 below. GTBR works the same way:
        // (5860 - 5820) / 2 = 20.
        f.levels.expected_move_upper = 5900.0;
        f.levels.expected_move_lower = 5800.0;
        f.gtbr.upper = 5860.0;
        f.gtbr.lower = 5820.0;
        f.instrument.strike_decimals = c.dec;
        f.futures.futures_transform = c.xf;
        EXPECT_EQ(HmProbe::element_value_str(*p, "spot_price", f), c.spot) << c.what;
        EXPECT_EQ(HmProbe::element_value_str(*p, "zero_gamma", f), c.flip) << c.what;
        EXPECT_EQ(HmProbe::element_value_str(*p, "expected_move", f), c.em) << c.what;
        EXPECT_EQ(HmProbe::element_value_str(*p, "gtbr", f), c.gtbr) << c.what;
    }
    ChartParams f = test::raw_frame();
    f.levels.expected_move_upper = f.levels.expected_move_lower = 5000.0;  // offered, no text
    f.gtbr.upper = f.gtbr.lower = 5000.0;                                  // a zero-wide band
    f.instrument.strike_decimals = 2;
    EXPECT_TRUE(HmProbe::element_has_data(*p, "expected_move", f));
    EXPECT_EQ(HmProbe::element_value_str(*p, "expected_move", f), "");
    EXPECT_EQ(HmProbe::element_value_str(*p, "gtbr", f), "\u00b10.00");
    // Half the width would now be (5000 - 0) / 2 = 2500, yet the text stays empty because one side
    // is not a usable price. The row is still offered, so the row gate and the value text follow
    // separate rules and must not be merged.
    f.levels.expected_move_lower = 0.0;
    EXPECT_TRUE(HmProbe::element_has_data(*p, "expected_move", f));
    EXPECT_EQ(HmProbe::element_value_str(*p, "expected_move", f), "");
}

// Covers three lookups that need no frame: the glyph of a row, its stored display mode, and the
// list of rows that offer a mode choice at all.
TEST(HeatmapPanelLegend, GlyphsAndModes) {
    HmBench bench;
    auto p = bench.panel();
    // The stored style decides the glyph of call_wall: it is asked for with major_positive_color
    // and answers with the dashes stored under major_positive_style. The expected move gets blocks
    // instead of a line, and spot, with no style stored here, gets the solid line.
    bench.chart_settings().put("major_positive_style", "dash");
    EXPECT_EQ(HmProbe::legend_symbol("expected_move", "expected_move_color"), "\u2587\u2587");
    EXPECT_EQ(HmProbe::legend_symbol("spot_price", "spot_line_color"), "\u2014\u2014");
    EXPECT_EQ(HmProbe::legend_symbol("call_wall", "major_positive_color"), "\u2013 \u2013 \u2013");

    // A stored mode counts only if it matches exactly. The upper-case text and the empty one fall
    // back to the row's own default, path for spot_price and line for zero_gamma; gtbr has nothing
    // stored and gets path in the same way.
    bench.ui().put("heatmap_1_pathmode_spot_price", "BOTH");
    bench.ui().put("heatmap_1_pathmode_zero_gamma", "");
    bench.ui().put("heatmap_1_pathmode_call_wall", "both");
    EXPECT_EQ(HmProbe::path_mode(*p, "spot_price"), "path");
    EXPECT_EQ(HmProbe::path_mode(*p, "zero_gamma"), "line");
    EXPECT_EQ(HmProbe::path_mode(*p, "call_wall"), "both");
    EXPECT_EQ(HmProbe::path_mode(*p, "gtbr"), "path");

    // Rows offering a mode choice on gamma: spot, PFlip, both walls, GTBR.
    Strings pathable;
    for (const auto& [name, column] : HmProbe::pathable_columns(*p)) pathable.push_back(name);
    EXPECT_EQ(pathable, (Strings{"spot_price", "zero_gamma", "call_wall", "put_wall", "gtbr"}));
    // Charm has no walls, so those two entries go. Its charm_flip is a legend row but has no value
    // to trace, and it is not offered a mode choice.
    HmProbe::traits(*p) = heatmap_spec::find_traits("charm");
    pathable.clear();
    for (const auto& [name, column] : HmProbe::pathable_columns(*p)) pathable.push_back(name);
    EXPECT_EQ(pathable, (Strings{"spot_price", "zero_gamma", "gtbr"}));
}

// Follows one panel through a sequence of frames, so each step depends on the legend the step
// before it left behind.
TEST(HeatmapPanelLegend, RebuildOnlyWhenRowsChange) {
    HmBench bench;
    auto p = bench.panel();
    p->update_data(shared(test::raw_frame()), hm_view());
    EXPECT_EQ(legend_names(*p),
              (Strings{"spot_price", "zero_gamma", "call_wall", "put_wall", "max_pain", "expected_move", "gtbr"}));
    EXPECT_EQ(test::drawer_value(*p, "zero_gamma"), "4995");
    // The pointer is kept purely as an identity: if a later update made the row again, the drawer
    // would hand out another widget. It is compared and never dereferenced.
    QWidget* row = drawer_of(*p).legend_row("spot_price").value().row;

    // Same rows: restyled and revalued in place.
    ChartParams moved = test::raw_frame();
    moved.levels.zero_gamma = 4990.0;
    p->update_data(shared(moved), hm_view());
    EXPECT_EQ(drawer_of(*p).legend_row("spot_price").value().row, row);
    EXPECT_EQ(test::drawer_value(*p, "zero_gamma"), "4990");

    // The expected move leaves and returns; a row the user hid comes back hidden.
    HmProbe::on_legend_toggle(*p, "expected_move", false);
    ChartParams no_em = test::raw_frame();
    // Without the upper side the expected move has no data, so the list of rows really changes
    // here, unlike the step before, where only a value moved.
    no_em.levels.expected_move_upper.reset();
    p->update_data(shared(no_em), hm_view());
    EXPECT_EQ(legend_names(*p), (Strings{"spot_price", "zero_gamma", "call_wall", "put_wall", "max_pain", "gtbr"}));
    // The rows of the elements that stay are rewritten in place, not made again.
    EXPECT_EQ(drawer_of(*p).legend_row("spot_price").value().row, row);
    p->update_data(shared(test::raw_frame()), hm_view());
    EXPECT_EQ(legend_names(*p).size(), 7u);
    // The user's choice outlives the row. It is held in the store under the row's own key, so the
    // frame that brings the expected move back finds it there and does not start from visible.
    EXPECT_FALSE(drawer_of(*p).legend_row("expected_move").value().visible);
    EXPECT_EQ(bench.ui().get("heatmap_1_legend_expected_move_visible"), false);

    // A feed-family switch relabels the walls and rebuilds.
    p->update_data(shared(test::pre_frame()), hm_view());
    // The signature pairs each name with its label. Gamma offers the same seven names on both feed
    // families, so names alone would see no change and the walls would keep their old labels.
    // Index 2 is call_wall, after spot_price and zero_gamma.
    const auto& sig = *HmProbe::legend_sig(*p);
    EXPECT_EQ(sig[2], (std::pair<std::string, std::string>{"call_wall", "Major Pos"}));
}

// Drives the card's handlers directly and then reads each place that holds the state: the drawer
// row, the store, the card and the chart.
TEST(HeatmapPanelLegend, CardClickReachesDrawerChartAndStore) {
    HmBench bench;
    // Stored before the panel is built, because the pin state is taken up at construction; the
    // first frame then fills a card that is already pinned.
    bench.ui().put("heatmap_1_legend_pinned", true);
    auto p = bench.panel();
    // The panel must be shown, since Qt reports a child as not visible while its parent is hidden
    // and the check on the card would fail even when pinned.
    p->show();
    p->update_data(shared(test::raw_frame()), hm_view());
    EXPECT_TRUE(card_of(*p).isVisible());
    EXPECT_EQ(card_value(*p, "zero_gamma"), "4995");

    // A click carries only the name, so the handler turns the current state round: this first
    // click hides call_wall and the second one below shows it again. All the holders have to
    // agree, or the next click would start from the wrong state.
    HmProbe::on_pin_row_clicked(*p, "call_wall");
    EXPECT_FALSE(drawer_of(*p).legend_row("call_wall").value().visible);
    EXPECT_EQ(bench.ui().get("heatmap_1_legend_call_wall_visible"), false);
    EXPECT_FALSE(detail::ChartLegendPinProbe::visible_state(card_of(*p), "call_wall"));
    HmProbe::on_pin_row_clicked(*p, "call_wall");
    EXPECT_EQ(bench.ui().get("heatmap_1_legend_call_wall_visible"), true);

    // The choice has to go both to the store and to the chart: the chart draws with it now, and
    // the store hands it to the next panel built for this slot.
    HmProbe::on_legend_mode_changed(*p, "spot_price", "both");
    EXPECT_EQ(bench.ui().get("heatmap_1_pathmode_spot_price"), "both");
    EXPECT_EQ(test::HmChartProbe::display_mode(chart_of(*p), "spot_price"), "both");
    auto again = bench.panel();  // restored into a new chart
    EXPECT_EQ(test::HmChartProbe::display_mode(chart_of(*again), "spot_price"), "both");
}

TEST(HeatmapPanelLegend, PinAndLabelsToggles) {
    HmBench bench;
    auto p = bench.panel();
    p->show();
    // Pinned before any frame: stored, nothing shown until rows exist.
    HmProbe::on_legend_pin_toggled(*p, true);
    EXPECT_EQ(bench.ui().get("heatmap_1_legend_pinned"), true);
    EXPECT_FALSE(card_of(*p).isVisible());
    p->update_data(shared(test::raw_frame()), hm_view());
    EXPECT_TRUE(card_of(*p).isVisible());

    HmProbe::on_legend_pin_toggled(*p, false);
    EXPECT_FALSE(card_of(*p).isVisible());
    ChartParams moved = test::raw_frame();
    moved.levels.zero_gamma = 4985.0;
    p->update_data(shared(moved), hm_view());
    EXPECT_EQ(card_value(*p, "zero_gamma"), "4995");  // stale while unpinned
    // Updates skip the card while it is unpinned, so pinning has to write the current values
    // itself. The 4985 arrived during that time and would otherwise not appear before the next
    // frame.
    HmProbe::on_legend_pin_toggled(*p, true);
    EXPECT_EQ(card_value(*p, "zero_gamma"), "4985");

    // The labels switch and the pin are independent: this changes the panel's flag and its stored
    // key and leaves the card pinned.
    HmProbe::on_legend_labels_toggled(*p, false);
    EXPECT_EQ(bench.ui().get("heatmap_1_level_labels"), false);
    EXPECT_FALSE(HmProbe::level_labels_on(*p));
    EXPECT_TRUE(HmProbe::legend_pinned(*p));

    // No element at all after a reset: one empty rebuild, the card hidden.
    ChartParams empty = test::raw_frame();
    // Takes away the source of every row: spot, the levels and the GTBR band. A single one left
    // with data would keep the legend from being empty.
    empty.frame.spot_price.reset();
    empty.levels = {};
    empty.gtbr = {};
    // An unset signature means that no legend has been built, which is different from a legend
    // built with no rows. The next update must therefore still count as a change and leave a
    // signature that is set but empty.
    HmProbe::legend_sig(*p).reset();
    p->update_data(shared(empty), hm_view());
    // An ASSERT and not an EXPECT, because the next line dereferences the optional and must not
    // run if it is unset.
    ASSERT_TRUE(HmProbe::legend_sig(*p).has_value());
    EXPECT_TRUE(HmProbe::legend_sig(*p)->empty());
    EXPECT_FALSE(card_of(*p).isVisible());
}

}  // namespace
}  // namespace pelko
