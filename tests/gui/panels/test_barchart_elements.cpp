// The exposure panel's element vocabulary over the real traits table: levels, bands, flips and
// path columns per source and category, feed labels, level routing, data presence, legend value
// texts, legend order and glyphs, and the chart's path maps.
#include "gui/panels/barchart_elements.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/theme/theme_test_support.h"

namespace pelko::barchart_spec {
namespace {

using Strings = std::vector<std::string>;
// Stands for a reading that is present but is not a number. Spot and flip accept it as data,
// levels do not, and the presence checks below depend on that difference.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Uses EXPECT because a fatal assertion cannot stand in a function that returns a value. After an
// unknown key the context carries null traits. Both series flags start false, so the bars have no
// data until a test says so.
ElementContext ctx_of(std::string_view key, std::string category = "zero", bool precomputed = false) {
    const BarChartTraits* t = find_traits(key);
    EXPECT_NE(t, nullptr) << key;
    return {t, std::move(category), precomputed, false, false};
}

// Keeps the element names only. The value key and colour key of a level are compared separately,
// for the borrowed levels and for gamma_state.
Strings level_names(const ElementContext& ctx) {
    Strings out;
    for (const LevelKey& k : level_keys(ctx)) out.emplace_back(k.element);
    return out;
}

Strings band_names(const ElementContext& ctx) {
    Strings out;
    for (const ElementRow& r : band_elements(ctx)) out.push_back(r.element);
    return out;
}

Strings labels_of(const std::vector<ElementRow>& rows) {
    Strings out;
    for (const ElementRow& r : rows) out.push_back(r.label);
    return out;
}

// An empty list gives a table without columns or rows, which is a different case from a null table
// pointer.
StrikeTablePtr table(std::initializer_list<std::pair<std::string_view, std::vector<double>>> columns) {
    StrikeTable t;
    for (const auto& [name, values] : columns) t.set_column(name, values);
    return share(std::move(t));
}

// ---------------------------------------------------------------- per-source vocabulary

struct SourceCase {
    std::string_view key;
    std::string_view category;
    Strings levels;
    Strings bands;
    std::optional<std::string> flip_label;
    // pathable is what a source can draw as a path at all, effective is what remains for the
    // chosen expiry. The two differ in the "next" cases below.
    NamedTexts pathable;
    NamedTexts effective;
};

TEST(ExposureElements, LevelsBandsFlipAndPathsPerSourceAndCategory) {
    // Each pair names an element and the path column it reads. For gex the flip reads
    // "zero_gamma".
    const NamedTexts gex_paths = {{"spot_price", "price"}, {"flip", "zero_gamma"}, {"call_wall", "call_wall"},
                                  {"put_wall", "put_wall"}, {"gtbr", "gtbr"}};
    // The other sources list zero_gamma under its own name, because for them it is a borrowed
    // level and not their flip.
    const NamedTexts other_paths = {{"spot_price", "price"}, {"gtbr", "gtbr"}, {"zero_gamma", "zero_gamma"}};
    // On the "next" expiry just the spot path remains, whatever the source.
    const NamedTexts spot_only = {{"spot_price", "price"}};
    const Strings gex_bands = {"call_wall", "put_wall", "max_pain", "expected_move", "cum_gamma", "call_oi", "put_oi"};
    const Strings gex_levels = {"call_wall", "put_wall", "max_pain"};

    // The levels zero_gamma and max_pain belong to the market, and the other sources borrow them
    // in category "zero" alone, so their "next" rows lack both. gex owns its levels and keeps the
    // same list in either category. vanna has a flip of its own beside the borrowed zero_gamma.
    const SourceCase cases[] = {
        {"gex", "zero", gex_levels, gex_bands, "PFlip", gex_paths, gex_paths},
        {"gex", "next", gex_levels, gex_bands, "PFlip", gex_paths, spot_only},
        {"gex_state", "zero", {"call_wall", "put_wall", "zero_gamma", "max_pain"},
         {"call_wall", "put_wall", "zero_gamma", "max_pain", "expected_move"}, std::nullopt, other_paths, other_paths},
        {"gex_state", "next", {"call_wall", "put_wall"}, {"call_wall", "put_wall", "expected_move"}, std::nullopt,
         other_paths, spot_only},
        {"gamma_state", "zero", {"long_gamma", "short_gamma", "zero_gamma", "max_pain"},
         {"long_gamma", "short_gamma", "zero_gamma", "max_pain", "expected_move"}, std::nullopt, other_paths,
         other_paths},
        {"gamma_state", "next", {"long_gamma", "short_gamma"}, {"long_gamma", "short_gamma", "expected_move"},
         std::nullopt, other_paths, spot_only},
        {"vanna", "zero", {"zero_gamma", "max_pain"}, {"zero_gamma", "max_pain", "expected_move"}, "Vanna Flip",
         other_paths, other_paths},
        {"vanna", "next", {}, {"expected_move"}, "Vanna Flip", other_paths, spot_only},
        {"delta", "zero", {"zero_gamma", "max_pain"}, {"zero_gamma", "max_pain", "expected_move"}, std::nullopt,
         other_paths, other_paths},
        {"delta", "next", {}, {"expected_move"}, std::nullopt, other_paths, spot_only},
        {"charm", "zero", {"zero_gamma", "max_pain"}, {"zero_gamma", "max_pain", "expected_move"}, std::nullopt,
         other_paths, other_paths},
        {"charm", "next", {}, {"expected_move"}, std::nullopt, other_paths, spot_only},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " in " + std::string(c.category));
        // Runs each row on both feeds with the same expectation: the feed may change labels, but
        // not which elements exist, their order or their paths.
        for (bool precomputed : {false, true}) {
            const ElementContext ctx = ctx_of(c.key, std::string(c.category), precomputed);
            EXPECT_EQ(level_names(ctx), c.levels);
            EXPECT_EQ(band_names(ctx), c.bands);
            EXPECT_EQ(flip_label(ctx), c.flip_label);
            EXPECT_EQ(pathable_columns(ctx), c.pathable);
            EXPECT_EQ(effective_path_columns(ctx), c.effective);
        }
    }

    // A borrowed level keeps the market's value key, colour and label.
    const ElementContext vanna = ctx_of("vanna");
    EXPECT_EQ(level_keys(vanna), (std::vector<LevelKey>{{"zero_gamma", "zero_gamma_color", "zero_gamma"},
                                                        {"max_pain", "max_pain_color", "max_pain"}}));
    // The borrowed zero_gamma shows as "PFlip", which keeps it apart from vanna's own "Vanna
    // Flip".
    EXPECT_EQ(labels_of(band_elements(vanna)), (Strings{"PFlip", "Max Pain", "Exp Move"}));
    EXPECT_EQ(band_elements(vanna)[2], (ElementRow{"expected_move", "Exp Move", "expected_move_color"}));
    // gamma_state's level reads a value key of another name.
    EXPECT_EQ(level_keys(ctx_of("gamma_state"))[0], (LevelKey{"z_mlgamma", "long_gamma_color", "long_gamma"}));
}

TEST(ExposureElements, FeedLabelsOfSourcesAndWalls) {
    struct Case {
        std::string_view key;
        std::string raw;
        std::string precomputed;
    };
    // gex_state and gamma_state have one name for both feeds. The other four change theirs, as
    // with "Gamma" turning into "Classic".
    for (const Case& c : {Case{"gex", "Gamma", "Classic"}, Case{"gex_state", "GEX Profile", "GEX Profile"},
                          Case{"gamma_state", "State Gamma", "State Gamma"}, Case{"vanna", "Vanna", "State Vanna"},
                          Case{"delta", "Delta", "State Delta"}, Case{"charm", "Charm", "State Charm"}}) {
        EXPECT_EQ(source_label(c.key, false), c.raw) << c.key;
        EXPECT_EQ(source_label(c.key, true), c.precomputed) << c.key;
    }

    // Compared with the list below, only the two walls change: Call Wall and Put Wall become Major
    // Pos and Major Neg on the precomputed feed.
    EXPECT_EQ(labels_of(band_elements(ctx_of("gex", "zero", false))),
              (Strings{"Call Wall", "Put Wall", "Max Pain", "Exp Move", "Cum. Gamma", "Call OI", "Put OI"}));
    EXPECT_EQ(labels_of(band_elements(ctx_of("gex", "zero", true))),
              (Strings{"Major Pos", "Major Neg", "Max Pain", "Exp Move", "Cum. Gamma", "Call OI", "Put OI"}));
    // No source overrides the flip: its name is the same on both feeds.
    EXPECT_EQ(flip_label(ctx_of("gex", "zero", true)), "PFlip");
    // The walls of gex_state read Major Pos and Major Neg on either feed, unlike those of gex.
    for (bool precomputed : {false, true})
        EXPECT_EQ(labels_of(band_elements(ctx_of("gex_state", "next", precomputed))),
                  (Strings{"Major Pos", "Major Neg", "Exp Move"}));
    // A name missing from the vocabulary gets the caller's fallback text back unchanged.
    EXPECT_EQ(element_label(ctx_of("gex", "zero", true), "not_an_element", "Fallback"), "Fallback");
}

// ---------------------------------------------------------------- level routing

TEST(ExposureElements, LevelValueRoutesBorrowedLevelsToTheTopLevel) {
    // The top-level values and the model's values are all different, so each result below tells
    // which of the two places was read.
    ChartParams p;
    p.levels.call_wall = 20.0;
    p.levels.zero_gamma = 10.0;
    p.levels.max_pain = 40.0;
    // The checks below read 1.0 as zero_gamma, 2.0 as call_wall and 3.0 as put_wall. The aggregate
    // is filled by position, so reordering its fields would change these expectations.
    p.levels.state_levels = StateLevels{1.0, 2.0, 3.0, 4.0};

    const ElementContext zero = ctx_of("gex_state", "zero");
    // 2.0 and not 20.0: the wall is the model's own level, although the top level has one of the
    // same name.
    EXPECT_EQ(level_value(zero, "call_wall", p), 2.0);
    EXPECT_EQ(level_value(zero, "put_wall", p), 3.0);
    EXPECT_EQ(level_value(zero, "zero_gamma", p), 10.0);  // borrowed: the market's PFlip
    EXPECT_EQ(level_value(zero, "max_pain", p), 40.0);
    // On another expiry nothing is borrowed, so the name reads the model's own map.
    const ElementContext next = ctx_of("gex_state", "next");
    EXPECT_EQ(level_value(next, "zero_gamma", p), 1.0);
    // The model's map has no max_pain, and the market's 40.0 must not leak into another expiry.
    EXPECT_EQ(level_value(next, "max_pain", p), std::nullopt);

    p.levels.state_levels.reset();
    // With the model's levels gone there is no value. Falling back to the top-level 20.0 would
    // show the market's wall as the model's.
    EXPECT_EQ(level_value(zero, "call_wall", p), std::nullopt);
    EXPECT_FALSE(element_has_data(zero, "call_wall", p));

    // gex reads its own levels at the top level.
    EXPECT_EQ(level_value(ctx_of("gex"), "call_wall", p), 20.0);
}

TEST(ExposureElements, GammaStateReadsItsGreekLevelMap) {
    ChartParams p;
    const ElementContext ctx = ctx_of("gamma_state");
    // The same level can be asked for by its element name or by its value key, and both must end
    // at the same entry.
    for (std::string_view name : {"long_gamma", "z_mlgamma"}) {
        // Cleared at the start of each pass, or the second name would find the map filled by the
        // first.
        p.levels.state_greek_levels.reset();
        EXPECT_EQ(level_value(ctx, name, p), std::nullopt) << name;
        // A map that is present but empty has to behave like no map at all.
        p.levels.state_greek_levels = NumberFields{};
        EXPECT_EQ(level_value(ctx, name, p), std::nullopt) << name;
        EXPECT_FALSE(element_has_data(ctx, name, p)) << name;
        // The short gamma entry comes first, so a lookup that took the first entry instead of
        // matching the key would return 5020.0 here.
        p.levels.state_greek_levels = NumberFields{{"z_msgamma", 5020.0}, {"z_mlgamma", 4980.0}};
        EXPECT_EQ(level_value(ctx, name, p), 4980.0) << name;
        EXPECT_TRUE(element_has_data(ctx, name, p)) << name;
    }
    // Uses the map left by the last pass of the loop.
    EXPECT_EQ(level_value(ctx, "short_gamma", p), 5020.0);
}

// ---------------------------------------------------------------- data presence

TEST(ExposureElements, DataPresenceOfSpotBandsLevelsAndFlip) {
    const ElementContext gex = ctx_of("gex");
    ChartParams p;
    struct Case {
        std::optional<double> value;
        bool spot;
        bool level;
        bool flip;
    };
    // Spot and flip exclude only none and 0; a level needs a number above 0.
    for (const Case& c : {Case{std::nullopt, false, false, false}, Case{0.0, false, false, false},
                          Case{NaN, true, false, true}, Case{-5.0, true, false, true}, Case{25.0, true, true, true},
                          Case{25.5, true, true, true}}) {
        SCOPED_TRACE(c.value ? std::to_string(*c.value) : "none");
        // One value goes into all three readings, so the differences in the expectations come from
        // the rules alone. NaN is unequal to 0 and thus counts for spot and flip, but NaN > 0 is
        // false and the level has no data.
        p.frame.spot_price = c.value;
        p.levels.call_wall = c.value;
        p.levels.zero_gamma = c.value;
        EXPECT_EQ(element_has_data(gex, "spot_price", p), c.spot);
        EXPECT_EQ(element_has_data(gex, "call_wall", p), c.level);
        EXPECT_EQ(element_has_data(gex, "flip", p), c.flip);
    }

    // Bands: both bounds known, 0 included.
    EXPECT_FALSE(element_has_data(gex, "expected_move", p));
    // One bound is not a band. The answer stays false until the other is set.
    p.levels.expected_move_upper = 5050.0;
    EXPECT_FALSE(element_has_data(gex, "expected_move", p));
    // A bound of 0.0 counts as known here, whereas a level of 0.0 counts as no data.
    p.levels.expected_move_lower = 0.0;
    EXPECT_TRUE(element_has_data(gex, "expected_move", p));
    p.gtbr.lower = 4950.0;
    EXPECT_FALSE(element_has_data(gex, "gtbr", p));
    p.gtbr.upper = 0.0;
    EXPECT_TRUE(element_has_data(gex, "gtbr", p));

    // A source without a flip has none, whatever the frame holds; vanna's lies in its profile.
    EXPECT_FALSE(element_has_data(ctx_of("delta"), "flip", p));
    // zero_gamma still holds 25.5 from the last pass of the loop, so false means that vanna does
    // not take the market's flip for its own.
    EXPECT_FALSE(element_has_data(ctx_of("vanna"), "flip", p));
    auto profile = std::make_shared<ExposureCurve>();
    profile->level = 4990.0;
    p.curves.vanna_profile = profile;
    // The flip comes from the level stored in the vanna profile, 4990.0, and not from the 25.5 in
    // zero_gamma.
    EXPECT_EQ(flip_value(ctx_of("vanna"), p), 4990.0);
    EXPECT_TRUE(element_has_data(ctx_of("vanna"), "flip", p));

    // The bars follow the last applied series; an unknown name is a level of its own name.
    ElementContext bars = gex;
    EXPECT_FALSE(element_has_data(bars, "pos_bars", p));
    // The flag is set on a copy of the context. The bars depend on these flags and not on the
    // frame, and the negative flag must not make the positive bars appear.
    bars.series_has_neg = true;
    EXPECT_FALSE(element_has_data(bars, "pos_bars", p));
    EXPECT_TRUE(element_has_data(bars, "neg_bars", p));
    EXPECT_FALSE(element_has_data(gex, "not_an_element", p));
}

TEST(ExposureElements, DataPresenceOfOpenInterestAndTheCurve) {
    const ElementContext gex = ctx_of("gex");
    ChartParams p;
    struct Case {
        const char* what;
        StrikeTablePtr options;
        bool call_oi;
    };
    // The column needs one finite reading other than zero. NaN, 0 and infinity do not count, alone
    // or together, and in the last case the single 1 is enough.
    const Case cases[] = {
        {"no table", nullptr, false},
        {"no rows", table({}), false},
        {"no column", table({{"strike", {5000, 5005}}, {"put_oi", {3, 0}}}), false},
        {"unknown or zero", table({{"strike", {5000, 5005, 5010}}, {"call_oi", {NaN, 0, NaN}}}), false},
        {"infinite", table({{"strike", {5000}}, {"call_oi", {INFINITY}}}), false},
        {"one reading", table({{"strike", {5000, 5005}}, {"call_oi", {0, 1}}}), true},
    };
    for (const Case& c : cases) {
        p.frame.options_data = c.options;
        EXPECT_EQ(element_has_data(gex, "call_oi", p), c.call_oi) << c.what;
        EXPECT_FALSE(element_has_data(ctx_of("vanna"), "call_oi", p)) << c.what;  // no OI bars
    }
    // The last table of the loop has no put_oi column, so its call readings must not count for the
    // puts.
    EXPECT_FALSE(element_has_data(gex, "put_oi", p));

    // Three stages follow: no curve, a curve without strikes, and a curve with strikes. Only the
    // last one is data.
    EXPECT_FALSE(element_has_data(gex, "cum_gamma", p));
    auto curve = std::make_shared<ExposureCurve>();
    p.curves.cum_gamma_curve = curve;
    EXPECT_FALSE(element_has_data(gex, "cum_gamma", p));
    // Writes through the pointer that the frame already shares, so no new assignment is needed.
    // Strikes alone are enough for the curve to count as present.
    curve->strikes = {5000, 5005};
    EXPECT_TRUE(element_has_data(gex, "cum_gamma", p));
    EXPECT_FALSE(element_has_data(ctx_of("vanna"), "cum_gamma", p));  // no curve key
}

// ---------------------------------------------------------------- value texts

TEST(ExposureElements, ValueTextsOnTheDisplayScale) {
    const ElementContext gex = ctx_of("gex");
    ChartParams p;
    p.frame.spot_price = 5000.0;
    // The transform scales and then shifts: 5000 * 1.0 + 25.5 = 5025.50. The instrument's three
    // decimals do not affect the spot text.
    p.futures.futures_transform = FuturesTransform{1.0, 25.5};
    p.instrument.strike_decimals = 3;
    EXPECT_EQ(element_value_str(gex, "spot_price", p), "5025.50");  // two decimals, always
    // The zero test comes before the transform. Applied after it, a missing spot would show as
    // 25.50.
    p.frame.spot_price = 0.0;
    EXPECT_EQ(element_value_str(gex, "spot_price", p), "");

    p.futures.futures_transform.reset();
    p.instrument.strike_decimals.reset();
    p.levels.expected_move_upper = 5050.0;
    p.levels.expected_move_lower = 4950.0;
    // Half the distance between the bounds: (5050 - 4950) / 2 = 50. With no decimals given by the
    // instrument, the text has none.
    EXPECT_EQ(element_value_str(gex, "expected_move", p), "\u00b150");
    p.futures.futures_transform = FuturesTransform{2.0, 10.0};  // the width is on the display scale
    // The bounds become 5050 * 2 + 10 = 10110 and 4950 * 2 + 10 = 9910, and half their distance is
    // 100. The shift cancels out and only the scale changes the width.
    EXPECT_EQ(element_value_str(gex, "expected_move", p), "\u00b1100");
    p.futures.futures_transform.reset();
    p.levels.expected_move_lower = 5050.0;
    // An expected move of zero width has no text.
    EXPECT_EQ(element_value_str(gex, "expected_move", p), "");

    p.instrument.strike_decimals = 2;
    p.gtbr.upper = 5010.0;
    p.gtbr.lower = 5010.0;
    // A GTBR of zero width does have a text, unlike the expected move above.
    EXPECT_EQ(element_value_str(gex, "gtbr", p), "\u00b10.00");
    p.gtbr.lower = 5020.0;
    // Here the lower bound lies above the upper one, and the text is empty instead of showing a
    // negative width.
    EXPECT_EQ(element_value_str(gex, "gtbr", p), "");
    p.gtbr.lower = 0.0;
    // A bound of 0 gives no text, although element_has_data counts it as known. The presence of a
    // band therefore does not promise a value text for it.
    EXPECT_EQ(element_value_str(gex, "gtbr", p), "");

    // Levels and the flip: a number above 0, with the instrument's decimals.
    p.instrument.strike_decimals = 1;
    for (double bad : {0.0, -5.0, NaN}) {
        p.levels.call_wall = bad;
        EXPECT_EQ(element_value_str(gex, "call_wall", p), "") << bad;
    }
    p.levels.call_wall = 4990.0;
    EXPECT_EQ(element_value_str(gex, "call_wall", p), "4990.0");
    p.levels.zero_gamma = 5003.5;
    p.futures.futures_transform = FuturesTransform{1.0, 25.5};
    // 5003.5 + 25.5 = 5029.0, shown with the instrument's single decimal.
    EXPECT_EQ(element_value_str(gex, "flip", p), "5029.0");
    p.levels.zero_gamma = -1.0;
    // The sign is tested on the raw level. After the shift, -1 would be 24.5 and would pass as a
    // valid flip.
    EXPECT_EQ(element_value_str(gex, "flip", p), "");

    // A borrowed level has a value only where it is borrowed; bars and curves never have one.
    p.levels.max_pain = 4995.0;
    p.futures.futures_transform.reset();
    EXPECT_EQ(element_value_str(ctx_of("vanna", "zero"), "max_pain", p), "4995.0");
    EXPECT_EQ(element_value_str(ctx_of("vanna", "next"), "max_pain", p), "");
    // cum_gamma and the bars may well have data to draw, but the legend has no single number to
    // print for them.
    for (std::string_view name : {"pos_bars", "call_oi", "cum_gamma", "not_an_element"})
        EXPECT_EQ(element_value_str(gex, name, p), "") << name;
}

// ---------------------------------------------------------------- legend

// Bands A and C draw lines, B and D fills; the flip label is empty.
constexpr ElementTriple MIXED_BANDS[] = {
    {"call_wall", "A", "major_positive_color"},
    {"call_oi", "B", "call_oi_color"},
    {"put_wall", "C", "major_negative_color"},
    {"put_oi", "D", "put_oi_color"},
};
// Lines and fills alternate in the band list, so the legend has to regroup them. The empty flip
// label is not the same as an unset one: the source still has a flip, which needs a substitute
// name.
constexpr BarChartTraits MIXED = {.key = "mixed", .display_name = "Mixed", .panel_title = "Mixed",
                                  .curve_cache_key = "gex_data", .flip_field = "zero_gamma", .flip_label = "",
                                  .has_expected_move = false, .band_elements = MIXED_BANDS};

TEST(ExposureElements, LegendOrderLinesBeforeBarsBeforeFills) {
    test::ThemeSandbox sandbox;
    const ElementContext mixed{&MIXED, "next", false, true, true};  // nothing borrowed
    // Bands A to D come out as A and C before the bars and B and D after them, each pair in band
    // order. There is no expected move row because the traits switch it off.
    EXPECT_EQ(labels_of(legend_candidates(mixed)),
              (Strings{"Spot", "Flip", "A", "C", "GTBR", "Positive", "Negative", "B", "D"}));
    // The empty label becomes "Flip", and the colour key still comes from the flip field.
    EXPECT_EQ(legend_candidates(mixed)[1], (ElementRow{"flip", "Flip", "zero_gamma_color"}));
    // The path labels name the flip as the legend does, then the bands in band order.
    EXPECT_EQ(path_labels(mixed), (NamedTexts{{"spot_price", "Spot"}, {"flip", "Flip"}, {"call_wall", "A"},
                                              {"call_oi", "B"}, {"put_wall", "C"}, {"put_oi", "D"}}));

    // The real gex legend, and the rows a sparse frame keeps.
    ElementContext gex = ctx_of("gex");
    // Positive and Negative are listed although both series flags are false. Candidates are what
    // the source can show; it is legend_elements that drops the rows without data.
    EXPECT_EQ(labels_of(legend_candidates(gex)),
              (Strings{"Spot", "PFlip", "Call Wall", "Put Wall", "Max Pain", "Cum. Gamma", "GTBR", "Positive",
                       "Negative", "Exp Move", "Call OI", "Put OI"}));
    ChartParams p;
    p.frame.spot_price = 5000.0;
    p.levels.put_wall = 4950.0;
    p.levels.expected_move_upper = 5050.0;
    p.levels.expected_move_lower = 4950.0;
    // One flag alone brings in the Positive row and leaves Negative out.
    gex.series_has_pos = true;
    // Walls, bands and curves without a reading fall out, and the rows that stay keep the
    // candidates' order.
    EXPECT_EQ(labels_of(legend_elements(gex, p)), (Strings{"Spot", "Put Wall", "Positive", "Exp Move"}));
    // A source without a flip or GTBR of its own offers neither.
    EXPECT_EQ(labels_of(legend_candidates(ctx_of("delta", "next"))),
              (Strings{"Spot", "GTBR", "Positive", "Negative", "Exp Move"}));
}

TEST(ExposureElements, LegendGlyphsFollowTheLineStyles) {
    test::ThemeSandbox sandbox;
    EXPECT_EQ(legend_symbol("call_wall", "major_positive_color"), "\u2014\u2014");
    // The line style sits beside the colour: "major_positive_color" leads to
    // "major_positive_style". The next call picks up the stored value without any refresh in
    // between.
    sandbox.chart().put("major_positive_style", "dash");
    EXPECT_EQ(legend_symbol("call_wall", "major_positive_color"), "\u2013 \u2013 \u2013");
    sandbox.chart().put("max_pain_style", "dot");
    EXPECT_EQ(legend_symbol("max_pain", "max_pain_color"), "\u00b7 \u00b7 \u00b7 \u00b7");
    // Fills and bars get the solid block, since they are areas and have no line whose style could
    // be shown.
    for (auto [name, key] : {std::pair{"call_oi", "call_oi_color"}, std::pair{"expected_move", "expected_move_color"},
                             std::pair{"pos_bars", "data_positive_color"}})
        EXPECT_EQ(legend_symbol(name, key), "\u2587\u2587") << name;
}

TEST(ExposureElements, GexPathLabelsUseTheFeedVocabulary) {
    // The list covers spot, flip and the bands, not just what can be drawn as a path: max_pain has
    // a label here but no path column, while gtbr has a path column but no label.
    EXPECT_EQ(path_labels(ctx_of("gex", "zero", true)),
              (NamedTexts{{"spot_price", "Spot"}, {"flip", "PFlip"}, {"call_wall", "Major Pos"},
                          {"put_wall", "Major Neg"}, {"max_pain", "Max Pain"}, {"expected_move", "Exp Move"},
                          {"cum_gamma", "Cum. Gamma"}, {"call_oi", "Call OI"}, {"put_oi", "Put OI"}}));
    // charm has no flip and borrows nothing on this expiry, which leaves the spot and its one
    // band.
    EXPECT_EQ(path_labels(ctx_of("charm", "next")), (NamedTexts{{"spot_price", "Spot"}, {"expected_move", "Exp Move"}}));
}

// ---------------------------------------------------------------- chart paths

TEST(ExposureElements, ChartPathColumnsSplitTheGtbrBand) {
    // The single gtbr entry is taken out of the middle and its two bounds are added at the end, so
    // zero_gamma now comes before them.
    EXPECT_EQ(chart_path_columns({{"spot_price", "price"}, {"gtbr", "gtbr"}, {"zero_gamma", "zero_gamma"}}),
              (NamedTexts{{"spot_price", "price"},
                          {"zero_gamma", "zero_gamma"},
                          {"gtbr_upper", "gtbr_upper"},
                          {"gtbr_lower", "gtbr_lower"}}));
    const NamedTexts plain = {{"spot_price", "price"}, {"flip", "zero_gamma"}};
    // Without a gtbr entry the map must come back unchanged, with no bounds added.
    EXPECT_EQ(chart_path_columns(plain), plain);
    EXPECT_EQ(chart_path_columns({}), NamedTexts{});
}

TEST(ExposureElements, StoredPathModesOutsideTheThreeReadAsLine) {
    // The match is exact and sensitive to case. An empty string and an absent setting give "line"
    // too, so the caller receives one of three modes whatever was stored.
    const std::pair<std::optional<std::string_view>, std::string> cases[] = {
        {"line", "line"}, {"path", "path"}, {"both", "both"}, {"Path", "line"},
        {"BOTH", "line"}, {"", "line"},     {"paths", "line"}, {std::nullopt, "line"},
    };
    for (const auto& [stored, mode] : cases) EXPECT_EQ(parse_path_mode(stored), mode) << stored.value_or("<none>");
}

}  // namespace
}  // namespace pelko::barchart_spec
