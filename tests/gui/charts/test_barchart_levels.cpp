// Exposure bar chart: level-line registration, hiding and pens, the expected-move band, the spot
// symbol and the compare-first label setters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/theme/theme_test_support.h"
#include "barchart_repaint.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;
// Compares unequal to itself, so a NaN result has to be checked with std::isnan and not with
// EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The parameters run name, value, key, hex, label, while LevelSpec is filled as name, value, hex,
// key, label. Key and hex are both strings, so swapping them would still compile.
LevelSpec level(std::string name, std::optional<double> value, std::string key = "major_positive_color",
                std::string hex = "#ff0000", std::string label = "Major Pos") {
    return {std::move(name), value, std::move(hex), std::move(key), std::move(label)};
}

// Searches the chart's registered overlays by name and gives nullptr for a name that set_levels
// has not yet registered. Most callers dereference the result directly, so they must call
// set_levels with that name first.
LevelLineOverlay* overlay_of(BarChart& chart, std::string_view name) {
    for (auto& [n, overlay] : Probe::level_overlays(chart))
        if (n == name) return overlay;
    return nullptr;
}

// The same lookup for path overlays. A level can have a line and no path, as max_pain does, so a
// name found by overlay_of may still give nullptr here.
PathOverlay* path_of(BarChart& chart, std::string_view name) {
    for (auto& [n, overlay] : Probe::path_overlays(chart))
        if (n == name) return overlay;
    return nullptr;
}

TEST(BarChartLevels, RegistersOneLayerPerNameOnce) {
    ThemeSandbox sandbox;
    BarChart chart;
    // Later counts are taken relative to this one, so the test does not depend on how many layers
    // a new chart starts with.
    const std::size_t base = Probe::layers(chart).size();

    chart.set_levels({level("call_wall", 6050.0)});
    ASSERT_EQ(Probe::layers(chart).size(), base + 1);
    EXPECT_EQ(Probe::layers(chart).names().back(), "call_wall");
    // Kept for the whole test: comparing later lookups with this pointer shows that an update
    // reuses the overlay instead of replacing it.
    LevelLineOverlay* first = overlay_of(chart, "call_wall");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Probe::layers(chart).get("call_wall"), first);
    EXPECT_EQ(first->Z_INDEX, Z_LEVEL_LINES);
    EXPECT_TRUE(first->wants());

    // The same name again: no second layer, the same overlay restyled and refilled.
    chart.set_levels({level("call_wall", 6075.0, "major_positive_color", "#00ff00")});
    EXPECT_EQ(Probe::layers(chart).size(), base + 1);
    ASSERT_EQ(Probe::level_overlays(chart).size(), 1U);
    EXPECT_EQ(overlay_of(chart, "call_wall"), first);
    EXPECT_EQ(first->value(), 6075.0);
    // The first colour, #ff0000, has no green and the second, #00ff00, has 255, so this channel
    // alone tells whether the pen was restyled.
    EXPECT_EQ(first->pen().color().green(), 255);

    // New names register after it, in list order.
    chart.set_levels({level("put_wall", 5950.0), level("call_wall", 6075.0), level("max_pain", 6000.0)});
    // Two of the three names are new, hence base + 3 in total. The list starts with put_wall, yet
    // call_wall keeps the earlier place from its first registration.
    EXPECT_EQ(Probe::layers(chart).size(), base + 3);
    // Held in a local so that both iterators below come from the same container, even if names()
    // returns a new one on each call.
    const auto names = Probe::layers(chart).names();
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"call_wall", "put_wall", "max_pain"}));
}

TEST(BarChartLevels, UnusableValuesHideTheLineAndAreKept) {
    ThemeSandbox sandbox;
    BarChart chart;
    struct Case {
        std::optional<double> value;
        bool shown;
    };
    // All cases run on one chart, and the visible one comes first. The 0.0 case therefore has to
    // hide a line that was showing, not merely leave a hidden one alone.
    const std::vector<Case> cases = {{6050.0, true}, {0.0, false}, {-5.0, false}, {std::nullopt, false}, {NaN, false}};
    for (const Case& c : cases) {
        chart.set_levels({level("call_wall", c.value)});
        const std::string what = c.value ? std::to_string(*c.value) : "absent";
        EXPECT_EQ(overlay_of(chart, "call_wall")->wants(), c.shown) << what;
        // Visibility and storage are separate: a value that hides the line is still recorded as
        // given, so 0.0 is stored as 0.0 and an absent value as an empty optional.
        const auto& stored = Probe::level_values(chart).at("call_wall");
        // Must be an ASSERT, because the NaN branch below dereferences the stored optional.
        ASSERT_EQ(stored.has_value(), c.value.has_value()) << what;
        // NaN needs its own branch, since comparing two optionals that both hold NaN reports them
        // as different.
        if (c.value && std::isnan(*c.value))
            EXPECT_TRUE(std::isnan(*stored));
        else
            EXPECT_EQ(stored, c.value) << what;
    }
}

TEST(BarChartLevels, OmittedNamesHideButKeepTheirEntries) {
    ThemeSandbox sandbox;
    BarChart chart;
    chart.set_levels({level("call_wall", 6050.0), level("put_wall", 5950.0, "major_negative_color", "#0000ff", "Major Neg")});
    chart.set_levels({level("put_wall", 5940.0, "major_negative_color", "#0000ff", "Major Neg")});
    // Each set_levels call describes the full set of visible lines: a name left out is hidden,
    // while its value, label and colour key stay as last given.
    EXPECT_FALSE(overlay_of(chart, "call_wall")->wants());
    EXPECT_TRUE(overlay_of(chart, "put_wall")->wants());
    EXPECT_EQ(Probe::level_values(chart).at("call_wall"), 6050.0);
    EXPECT_EQ(Probe::level_labels(chart).at("call_wall"), "Major Pos");
    EXPECT_EQ(Probe::level_color_keys(chart).at("call_wall"), "major_positive_color");

    // An empty list is the limit of the same rule. Every line is hidden, but both names keep their
    // value entries and overlays.
    chart.set_levels({});
    EXPECT_FALSE(overlay_of(chart, "put_wall")->wants());
    EXPECT_EQ(Probe::level_values(chart).size(), 2U);
    EXPECT_EQ(Probe::level_overlays(chart).size(), 2U);

    // Twice in one list: the later record wins everywhere.
    chart.set_levels({level("call_wall", 6050.0, "major_positive_color", "#ff0000", "First"),
                      level("call_wall", 6100.0, "state_major_positive_color", "#00ff00", "Second")});
    EXPECT_EQ(Probe::level_values(chart).at("call_wall"), 6100.0);
    EXPECT_EQ(Probe::level_labels(chart).at("call_wall"), "Second");
    EXPECT_EQ(Probe::level_color_keys(chart).at("call_wall"), "state_major_positive_color");
    // The overlay has to agree with the stored maps. Had the first record won here, the line would
    // sit at 6050 with a red pen while the label read Second.
    EXPECT_EQ(overlay_of(chart, "call_wall")->value(), 6100.0);
    EXPECT_EQ(overlay_of(chart, "call_wall")->pen().color().green(), 255);
}

TEST(BarChartLevels, PenTakesTheStyleElementOfItsColourKey) {
    ThemeSandbox sandbox;
    // The three alphas differ from each other and from the opaque 255, so an alpha found on a pen
    // shows which style element it was taken from.
    sandbox.chart().put("major_positive_alpha", 128);
    sandbox.chart().put("state_major_positive_alpha", 64);
    sandbox.chart().put("state_major_positive_style", "dash");
    sandbox.chart().put("max_pain_alpha", 200);
    BarChart chart;
    struct Case {
        std::string name;
        std::string key;
        int alpha;
        Qt::PenStyle style;
    };
    // Successive cases reuse call_wall, so its pen has to be rebuilt on each call: alpha 128 and
    // solid, then 64 and dashed, then 128 and solid again. A style left over from the case before
    // would fail.
    const std::vector<Case> cases = {
        {"call_wall", "major_positive_color", 128, Qt::SolidLine},
        {"call_wall", "state_major_positive_color", 64, Qt::DashLine},  // the key is the identity
        {"call_wall", "not_a_level_color", 128, Qt::SolidLine},          // falls back to the name's element
        {"max_pain", "max_pain_color", 200, Qt::SolidLine},
        {"custom_level", "custom_color", 255, Qt::SolidLine},            // no style element: opaque
    };
    for (const Case& c : cases) {
        chart.set_levels({level(c.name, 6000.0, c.key, "#102030")});
        const QPen& pen = overlay_of(chart, c.name)->pen();
        EXPECT_EQ(pen.color().alpha(), c.alpha) << c.name << " " << c.key;
        // QColor::rgb() leaves out the alpha, so this compares only the colour from the record.
        // The alpha comes from the theme and is checked on its own above.
        EXPECT_EQ(pen.color().rgb(), QColor("#102030").rgb()) << c.name;
        EXPECT_EQ(pen.style(), c.style) << c.name << " " << c.key;
        EXPECT_EQ(pen.width(), 1);
    }
}

TEST(BarChartLevels, LineWidthFromTheSettingAndSharedWithThePath) {
    ThemeSandbox sandbox;
    BarChart chart;
    // The setting is cut to a whole number and held within 1 to 3: 2.9 gives 2 rather than 3, 7.0
    // gives 3, and both 0.0 and -3.0 give 1.
    const std::vector<std::pair<double, int>> widths = {{0.0, 1}, {7.0, 3}, {2.9, 2}, {-3.0, 1}, {3.0, 3}};
    for (const auto& [setting, width] : widths) {
        // Changed after the chart was built, so the expected widths hold only if set_levels reads
        // the setting again on each call.
        sandbox.chart().put("line_thickness", setting);
        chart.set_levels({level("call_wall", 6000.0)});
        EXPECT_EQ(overlay_of(chart, "call_wall")->pen().width(), width) << setting;
    }

    sandbox.chart().put("major_positive_alpha", 90);
    chart.set_levels({level("call_wall", 6000.0, "major_positive_color", "#ff8800"),
                      level("max_pain", 6010.0, "max_pain_color", "#00ff88")});
    // The call wall's path looks like its line; max_pain has no path and touches none.
    EXPECT_EQ(path_of(chart, "call_wall")->color(), overlay_of(chart, "call_wall")->pen().color());
    EXPECT_EQ(path_of(chart, "call_wall")->color().alpha(), 90);
    // Looks at the other paths to catch a level without a path of its own writing its colour onto
    // someone else's.
    for (const auto& [name, path] : Probe::path_overlays(chart)) {
        if (name == "call_wall") continue;
        EXPECT_NE(path->color(), QColor("#00ff88")) << name;
    }
}

TEST(BarChartLevels, ExpectedMoveShowsOnlyWithBothEdges) {
    ThemeSandbox sandbox;
    BarChart chart;
    using Em = std::pair<std::optional<double>, std::optional<double>>;
    struct Case {
        Em in;
        bool shown;
    };
    // The drawable pair comes first, so the cases after it must also clear edges that were stored
    // and shown.
    const std::vector<Case> cases = {
        {{6100.0, 5900.0}, true}, {{0.0, 5900.0}, false},        {{6100.0, 0.0}, false},
        {{std::nullopt, 5900.0}, false}, {{6100.0, std::nullopt}, false}, {{std::nullopt, std::nullopt}, false},
    };
    for (const Case& c : cases) {
        chart.set_expected_move(c.in.first, c.in.second);
        EXPECT_EQ(Probe::em_overlay(chart)->wants(), c.shown);
        // The edges are stored as a pair or not at all: {0.0, 5900.0} leaves an empty pair, not
        // 5900.0 alone. This differs from set_levels, which keeps unusable values.
        EXPECT_EQ(Probe::em_levels(chart), c.shown ? c.in : Em{});
    }
}

TEST(BarChartLevels, SpotSymbolFollowsTheFuturesView) {
    ThemeSandbox sandbox;
    BarChart chart;
    chart.set_instrument_symbols("SPX", "ES");
    struct Case {
        FuturesTransform xf;
        std::optional<double> futures_price;
        std::optional<std::string> symbol;
    };
    // ES needs both a transform other than the identity and a futures price above zero. With the
    // 12.5 shift, 6012.5 gives ES while 0.0, -1.0 and no price give SPX, and under the identity
    // even 6012.5 gives SPX.
    const std::vector<Case> cases = {
        {FuturesTransform(1.0, 12.5), 6012.5, "ES"},
        {FuturesTransform(1.0, 12.5), 0.0, "SPX"},
        {FuturesTransform(1.0, 12.5), std::nullopt, "SPX"},
        {FuturesTransform(1.0, 12.5), -1.0, "SPX"},
        {IDENTITY_TRANSFORM, 6012.5, "SPX"},
        {IDENTITY_TRANSFORM, std::nullopt, "SPX"},
    };
    for (const Case& c : cases) {
        // The probe hands out references to the chart's own fields, so each case sets the state
        // directly without going through a setter.
        Probe::futures_xf(chart) = c.xf;
        Probe::futures_price(chart) = c.futures_price;
        EXPECT_EQ(Probe::spot_symbol(chart), c.symbol) << c.xf.to_string() << " " << c.futures_price.value_or(-99);
    }
    // The chosen symbol never given: none.
    chart.set_instrument_symbols(std::nullopt, "ES");
    Probe::futures_xf(chart) = IDENTITY_TRANSFORM;
    // There is no fallback from one symbol to the other: ES is known here, but the identity
    // transform selects the absent spot symbol, so the result is empty.
    EXPECT_EQ(Probe::spot_symbol(chart), std::nullopt);
    Probe::futures_xf(chart) = FuturesTransform(1.0, 12.5);
    Probe::futures_price(chart) = 6012.5;
    EXPECT_EQ(Probe::spot_symbol(chart), "ES");
}

TEST(BarChartLevels, LabelSettersRepaintOnlyOnChange) {
    ThemeSandbox sandbox;
    BarChart chart;
    chart.resize(300, 200);

    // Repaints because the symbols are new. The empty currency is stored as a dollar sign.
    EXPECT_TRUE(repaints(chart, [&] { chart.set_instrument_symbols("SPX", "ES", ""); }));
    EXPECT_EQ(Probe::currency(chart), "$");
    // The comparison is made on the resolved currency. The empty string before, the explicit
    // dollar sign here and the default argument on the next line all come to the same state, so
    // nothing is redrawn.
    EXPECT_FALSE(repaints(chart, [&] { chart.set_instrument_symbols("SPX", "ES", "$"); }));
    EXPECT_FALSE(repaints(chart, [&] { chart.set_instrument_symbols("SPX", "ES"); }));
    // An absent symbol is a value like any other: it clears ES instead of meaning that the old one
    // should stay, and so it counts as a change.
    EXPECT_TRUE(repaints(chart, [&] { chart.set_instrument_symbols("SPX", std::nullopt, "$"); }));
    EXPECT_EQ(Probe::futures_symbol(chart), std::nullopt);
    EXPECT_TRUE(repaints(chart, [&] { chart.set_instrument_symbols("SPX", std::nullopt, "\u20ac"); }));
    EXPECT_EQ(Probe::currency(chart), "\u20ac");

    EXPECT_FALSE(repaints(chart, [&] { chart.set_value_unit(std::nullopt); }));
    // A scale that is zero, negative, NaN or infinite falls back to 1.0. The chart is already at
    // 1.0, so none of these calls changes anything.
    for (const double bad : {0.0, -5.0, NaN, std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(repaints(chart, [&] { chart.set_value_unit(bad); })) << bad;
    EXPECT_EQ(Probe::value_scale(chart), 1.0);
    EXPECT_TRUE(repaints(chart, [&] { chart.set_value_unit(1'000'000.0, ""); }));
    EXPECT_EQ(Probe::value_scale(chart), 1'000'000.0);
    EXPECT_EQ(Probe::value_per(chart), "");
    // Leaving out the second argument means an empty suffix, which is what the chart already
    // holds.
    EXPECT_FALSE(repaints(chart, [&] { chart.set_value_unit(1'000'000.0); }));
    EXPECT_TRUE(repaints(chart, [&] { chart.set_value_unit(1'000'000.0, "/h"); }));
    EXPECT_EQ(Probe::value_per(chart), "/h");
    // The same fallback to 1.0, but this time from 1,000,000, so the bad value does cause a
    // repaint.
    EXPECT_TRUE(repaints(chart, [&] { chart.set_value_unit(-1.0, "/h"); }));
    EXPECT_EQ(Probe::value_scale(chart), 1.0);

    // The per-frame level setters always repaint.
    EXPECT_TRUE(repaints(chart, [&] { chart.set_levels({}); }));
    EXPECT_TRUE(repaints(chart, [&] { chart.set_expected_move(std::nullopt, std::nullopt); }));
}

}  // namespace
}  // namespace pelko::test
