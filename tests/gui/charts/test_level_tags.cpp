// Level tags: vocabulary, the text-width cache, the shared columns with and without names, the
// widths a chart reserves, the named/value-only choice, and placement along both axes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gui/charts/level_tags.h"
#include "gui/charts/level_tags_probe.h"

namespace pelko::test {
namespace {

using TagsProbe = detail::LevelTagsProbe;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

LevelTag tag(double pos, const char* value, const char* label = "", bool long_value = false) {
    return LevelTag{.pos = pos, .value = value, .color = QColor("#3366ff"), .label = label, .long_value = long_value};
}

// Marks the row as long and solid. The long flag is what keeps its wider value out of the shared
// value column when names are shown.
LevelTag spot(double pos, const char* value) {
    return LevelTag{.pos = pos, .value = value, .color = QColor("#ffffff"), .label = "Spot", .long_value = true, .solid = true};
}

TEST(LevelTags, FontsAndHeight) {
    LevelTags t;
    EXPECT_EQ(t.name_font.pointSize(), 8);
    EXPECT_EQ(t.value_font.pointSize(), 8);
    EXPECT_EQ(t.value_font.weight(), QFont::DemiBold);
    // One height serves both fonts: the taller one, rounded up to a whole pixel so that neither
    // text is cut.
    EXPECT_EQ(t.height,
              static_cast<int>(std::ceil(std::max(TagsProbe::name_fm(t).height(), TagsProbe::value_fm(t).height()))));
    EXPECT_GT(TagsProbe::label_h(t), 0.0);
}

TEST(LevelTags, VocabularyReportsOnlyChanges) {
    LevelTags t;
    const std::vector<QString> ab{"PFlip", "Call Wall"}, ba{"Call Wall", "PFlip"};
    // The second list holds the same two words in the other order. That still counts as a change,
    // so the comparison is by sequence and not by content alone.
    EXPECT_TRUE(t.set_vocabulary(ab));
    EXPECT_FALSE(t.set_vocabulary(ab));
    EXPECT_TRUE(t.set_vocabulary(ba));
    EXPECT_EQ(t.vocabulary, ba);
    EXPECT_TRUE(t.set_vocabulary({}));
    EXPECT_TRUE(t.vocabulary.empty());
    EXPECT_FALSE(t.set_vocabulary({}));
}

TEST(LevelTags, AdvanceCachesPerFontAndEmptiesWholeWhenFull) {
    LevelTags t;
    EXPECT_DOUBLE_EQ(TagsProbe::advance(t, "5850", false), TagsProbe::name_fm(t).horizontalAdvance("5850"));
    EXPECT_DOUBLE_EQ(TagsProbe::advance(t, "5850", true), TagsProbe::value_fm(t).horizontalAdvance("5850"));
    // The same text was measured in both fonts and takes two entries, so the font is part of the
    // key. Without it the second call would return the width of the wrong font.
    EXPECT_EQ(TagsProbe::widths(t).size(), 2);
    // Loops on the size of the cache and not on a fixed count, because a text that is already
    // stored adds no entry. This way the cache ends up exactly full.
    for (int i = 0; TagsProbe::widths(t).size() < LevelTags::CACHE_MAX; ++i)
        TagsProbe::advance(t, QString::number(i), true);
    TagsProbe::advance(t, "5850", true);  // a hit on a full cache changes nothing
    EXPECT_EQ(TagsProbe::widths(t).size(), LevelTags::CACHE_MAX);
    // A new text on a full cache drops all the entries and then stores itself, which leaves one.
    TagsProbe::advance(t, "a new text", false);
    EXPECT_EQ(TagsProbe::widths(t).size(), 1);
}

TEST(LevelTags, ColumnsKeepTheSpotsLongRowOutOfTheValueColumn) {
    LevelTags t;
    const std::vector<LevelTag> tags{spot(5851.25, "5851.25"), tag(5850, "5850", "PFlip"), tag(5900, "5900", "Call Wall")};
    const double long_value = TagsProbe::advance(t, "5851.25", true);
    // Without names there is no separate long row: the spot's value joins the others, and being
    // the longest it sets the width of the one column.
    const auto plain = t.columns(tags, {.names = false});
    EXPECT_EQ(plain.name_w, 0.0);
    EXPECT_DOUBLE_EQ(plain.value_w, long_value);  // one column for every value
    EXPECT_EQ(plain.long_w, 0.0);

    const auto named = t.columns(tags);
    EXPECT_DOUBLE_EQ(named.name_w,
                     std::max(TagsProbe::advance(t, "PFlip", false), TagsProbe::advance(t, "Call Wall", false)));
    EXPECT_DOUBLE_EQ(named.value_w, std::max(TagsProbe::advance(t, "5850", true), TagsProbe::advance(t, "5900", true)));
    // The long row runs across both columns, so its width is name, divider and value together. The
    // value column stays as narrow as the four-digit levels need.
    EXPECT_DOUBLE_EQ(named.long_w, TagsProbe::advance(t, "Spot", false) + LevelTags::DIV + long_value);

    // The samples size the columns even when no tag carries them.
    const std::vector<QString> vocabulary{"Expected Move High"};
    const auto sampled = t.columns(tags, {.vocabulary = vocabulary, .value_sample = "12345",
                                          .long_sample = std::pair<QString, QString>{"", "99999.99"}});
    EXPECT_DOUBLE_EQ(sampled.name_w, TagsProbe::advance(t, "Expected Move High", false));
    EXPECT_DOUBLE_EQ(sampled.value_w, TagsProbe::advance(t, "12345", true));
    // An empty name in the long sample adds no divider, so the sample counts with its value alone
    // and is compared with the row that the spot tag needs.
    EXPECT_DOUBLE_EQ(sampled.long_w, std::max(named.long_w, TagsProbe::advance(t, "99999.99", true)));
    // With no tags at all the long sample still sizes the value column. Its name "Spot" is ignored
    // because names are off.
    const auto sampled_plain = t.columns({}, {.names = false, .long_sample = std::pair<QString, QString>{"Spot", "99999.99"}});
    EXPECT_DOUBLE_EQ(sampled_plain.value_w, TagsProbe::advance(t, "99999.99", true));
    EXPECT_EQ(t.columns({}), TagColumns{});
}

TEST(LevelTags, BodyAndWidths) {
    // The columns need 40.2 + 5 for the divider + 30.1 = 75.3; adding 4 gives 79.3, rounded up to
    // 80. Without a name column the divider goes too: 34.1 becomes 35. A long row counts when it
    // is wider than the columns, as 90 is here.
    EXPECT_EQ(TagsProbe::body({40.2, 30.1, 0.0}), 80.0);  // 4 + 75.3 rounds up
    EXPECT_EQ(TagsProbe::body({0.0, 30.1, 0.0}), 35.0);
    EXPECT_EQ(TagsProbe::body({40.2, 30.1, 90.0}), 94.0);  // the long row is wider
    EXPECT_EQ(TagsProbe::body({}), 4.0);
    // An empty tag is the body's 4 px plus 3 more, and passing false as the second argument takes
    // those 3 away again.
    EXPECT_EQ(LevelTags::width_of({}), 7.0);
    EXPECT_EQ(LevelTags::width_of({40.2, 30.1, 0.0}) - LevelTags::width_of({40.2, 30.1, 0.0}, false), 3.0);
    EXPECT_EQ(LevelTags::side_width({40.2, 30.1, 0.0}, true) - LevelTags::side_width({40.2, 30.1, 0.0}, false), 6.0);
    LevelTags t;
    // Names are off in this call, so "Spot" adds nothing and the value is all that is measured.
    EXPECT_EQ(t.width(spot(1, "5851.25"), false, false), std::ceil(4 + TagsProbe::advance(t, "5851.25", true)));
}

TEST(LevelTags, StableColumnsDropNamesPastTheirShareOfTheChart) {
    LevelTags t;
    const std::vector<QString> vocabulary{"Expected Move High"};
    t.set_vocabulary(vocabulary);
    const std::vector<LevelTag> tags{tag(5850, "5850", "PFlip")};
    const auto own = t.columns(tags);
    // The width with names is the figure compared with the chart's share. It is kept so that the
    // two limit cases below can be built from it, whatever font the machine provides.
    const double w = LevelTags::width_of(own);
    // Not named: the tags' own labels still size the name column when it fits.
    EXPECT_EQ(t.stable_columns(tags, {.named = false, .chart_w = 2000}), own);
    // Named: the whole vocabulary sizes it.
    EXPECT_DOUBLE_EQ(t.stable_columns(tags, {.named = true, .chart_w = 2000}).name_w,
                     TagsProbe::advance(t, "Expected Move High", false));
    // At the limit the names stay (the narrowest chart whose share reaches the width); one pixel
    // short of it they go.
    double at_limit = w / LevelTags::NAME_MAX_SHARE;
    while (at_limit * LevelTags::NAME_MAX_SHARE < w) at_limit = std::nextafter(at_limit, 1e9);
    EXPECT_EQ(t.stable_columns(tags, {.named = false, .chart_w = at_limit}), own);
    const auto plain = t.stable_columns(tags, {.named = false, .chart_w = (w - 1) / LevelTags::NAME_MAX_SHARE});
    EXPECT_EQ(plain, t.columns(tags, {.names = false}));
    // A chart without width has no share to give, so the names go even when they are asked for.
    EXPECT_EQ(t.stable_columns(tags, {.named = true, .chart_w = 0}).name_w, 0.0);
}

// ---- placement ----------------------------------------------------------------------------

TEST(LevelTagsSpread, Table) {
    // Centres must be half of both sizes plus the gap apart, here 11. Two wishes at 10 become 10 -
    // 5.5 and 10 + 5.5; a low end of 0 then shifts both by 0.5. In the ripple case the wishes less
    // their offsets 0, 11 and 22 are 10, 10 and 3, with mean 23/3, where the stack starts. If a
    // group is too large, the low end wins and the high end is overrun.
    struct Case {
        const char* what;
        std::vector<double> wishes, sizes;
        double lo, hi;
        std::vector<double> expected;
    } cases[] = {
        {"nothing", {}, {}, 0, 100, {}},
        {"one inside", {50}, {10}, 0, 100, {50}},
        {"one clamped low", {2}, {10}, 0, 100, {5}},
        {"one clamped high", {99}, {10}, 0, 100, {95}},
        {"one larger than the span", {50}, {30}, 0, 20, {15}},
        {"a clash centres the pair on the shared wish", {10, 10}, {10, 10}, -100, 100, {4.5, 15.5}},
        {"the same pair against the low end", {10, 10}, {10, 10}, 0, 100, {5, 16}},
        {"exactly gap apart stays", {0, 11}, {10, 10}, -100, 100, {0, 11}},
        {"unsorted input keeps its order", {50, 10, 30}, {10, 10, 10}, 0, 100, {50, 10, 30}},
        {"a clash ripples down the stack", {10, 21, 25}, {10, 10, 10}, -100, 100, {23.0 / 3, 56.0 / 3, 89.0 / 3}},
        {"a group that cannot fit starts at lo", {5, 5, 5}, {10, 10, 10}, 0, 20, {5, 16, 27}},
    };
    for (const auto& c : cases) {
        const auto got = LevelTags::spread(c.wishes, c.sizes, c.lo, c.hi, 1.0);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-12) << c.what << " #" << i;
    }
}

// Results keep the positions of the input, so unusable wishes hold their slot as NaN, the infinite
// one included. The two real wishes spread as if they were alone.
TEST(LevelTagsSpread, WishesThatAreNotNumbersMoveNothing) {
    const std::vector<double> wishes{10, NaN, 10, std::numeric_limits<double>::infinity()};
    const std::vector<double> sizes{10, 10, 10, 10};
    const auto got = LevelTags::spread(wishes, sizes, -100, 100, 1.0);
    EXPECT_DOUBLE_EQ(got[0], 4.5);
    EXPECT_TRUE(std::isnan(got[1]));
    EXPECT_DOUBLE_EQ(got[2], 15.5);
    EXPECT_TRUE(std::isnan(got[3]));
}

TEST(LevelTagsPlace, KeepsAsManyAsFitInPriorityOrder) {
    LevelTags t;
    // Fixing the height makes the sums below independent of the installed font.
    t.height = 12;
    const std::vector<LevelTag> four{tag(10, "a"), tag(20, "b"), tag(30, "c"), tag(40, "d")};
    EXPECT_EQ(t.place(four, 0, 38).kept.size(), 3u);  // 3 * 12 + 2 * 1 = 38
    EXPECT_EQ(t.place(four, 0, 37).kept.size(), 2u);
    EXPECT_TRUE(t.place(four, 50, 50).kept.empty());
    // A span whose end lies before its start is treated like an empty one and keeps nothing.
    EXPECT_TRUE(t.place(four, 60, 50).kept.empty());
    const auto empty = t.place({}, 0, 100);
    EXPECT_TRUE(empty.kept.empty());
    EXPECT_TRUE(empty.centers.empty());

    // Three levels on one row stack in priority order, centred on that row.
    const std::vector<LevelTag> same{tag(50, "first"), tag(50, "second"), tag(50, "third")};
    // Neighbours are 12 + 1 = 13 apart, so the stack around 50 has its centres at 37, 50 and 63.
    const auto p = t.place(same, 0, 200);
    ASSERT_EQ(p.centers.size(), 3u);
    EXPECT_EQ(p.kept[0].value, "first");
    EXPECT_DOUBLE_EQ(p.centers[0], 37.0);
    EXPECT_DOUBLE_EQ(p.centers[1], 50.0);
    EXPECT_DOUBLE_EQ(p.centers[2], 63.0);
    // Clamped into the span.
    const auto low = t.place(same, 40, 200);
    EXPECT_DOUBLE_EQ(low.centers[0], 46.0);

    // A tag whose level is not a number is left out before the fit is counted.
    const std::vector<LevelTag> holed{tag(NaN, "hole"), tag(10, "a"), tag(30, "b")};
    // 25 px is exactly two tags and one gap. Had the NaN tag been counted, it would have used up
    // one of the two places and "b" would be lost.
    const auto h = t.place(holed, 0, 25);
    ASSERT_EQ(h.kept.size(), 2u);
    EXPECT_EQ(h.kept[0].value, "a");
}

TEST(LevelTagsPlace, KeptTagsKeepTheirGapsAndOrder) {
    LevelTags t;
    std::vector<LevelTag> tags;
    // Has two clusters in the middle and one against each end, so spreading and clamping must work
    // together. The height is left at the font's own value here.
    for (double y : {300.0, 305.0, 298.0, 100.0, 102.0, 590.0, 595.0, 5.0}) tags.push_back(tag(y, "x"));
    const auto p = t.place(tags, 1, 599);
    ASSERT_EQ(p.kept.size(), tags.size());
    const double h = t.height;
    std::vector<std::size_t> order(p.centers.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The centres come back in priority order, so an index sort by level is needed before
    // neighbours can be compared.
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return p.kept[a].pos < p.kept[b].pos; });
    for (std::size_t k = 0; k < order.size(); ++k) {
        const double c = p.centers[order[k]];
        EXPECT_GE(c, 1 + h / 2 - 1e-9);
        EXPECT_LE(c, 599 - h / 2 + 1e-9);
        if (k > 0) {
            // Holds for neighbours in level order, so it proves both that no two tags overlap and
            // that none has changed sides with another.
            EXPECT_GE(c - p.centers[order[k - 1]], h + LevelTags::GAP - 1e-9);
        }
    }
}

TEST(LevelTagsPlace, CoversLadderRowsWithinReach) {
    LevelTags t;
    t.height = 12;
    // With a tag of 12, a label of 10 and a gap of 1, the reach is 6 + 5 + 1 = 12. It is
    // exclusive: a row 11.9 away is covered and one exactly 12 away is not.
    TagsProbe::label_h(t) = 10;
    const std::vector<double> placed{100.0};
    EXPECT_TRUE(t.covers(placed, 111.9));
    EXPECT_TRUE(t.covers(placed, 88.1));
    EXPECT_FALSE(t.covers(placed, 112.0));
    EXPECT_FALSE(t.covers({}, 100.0));
}

TEST(LevelTagsPlace, AlongStopsAtTheFirstTagThatDoesNotFit) {
    LevelTags t;
    // Values whose badges are 30 and 40 px: pick texts by measuring.
    auto badge = [&](const LevelTag& x) { return t.width(x, false, false); };
    // The wide tag comes first in priority although its position is the higher one, so the order
    // of the list and the order along the axis differ.
    const LevelTag wide = tag(100, "5850.00"), narrow = tag(10, "1");
    const double w1 = badge(wide), w2 = badge(narrow);
    const std::vector<LevelTag> tags{wide, narrow};
    // Both badges and the gap need w1 + 1 + w2. One pixel less drops the second tag, and the exact
    // sum keeps it.
    EXPECT_EQ(t.place_along(tags, 0, w1 + 1 + w2 - 1).kept.size(), 1u);
    const auto both = t.place_along(tags, 0, w1 + 1 + w2);
    ASSERT_EQ(both.kept.size(), 2u);
    // The first centre minus the second is positive because the wide tag stays on the far side at
    // 100, while the results remain in list order.
    EXPECT_GE(both.centers[0] - both.centers[1], (w1 + w2) / 2 + 1 - 1e-9);
    // A first tag wider than the span keeps nothing, even when a later one would fit.
    EXPECT_TRUE(t.place_along(tags, 0, w1 - 1).kept.empty());
}

}  // namespace
}  // namespace pelko::test
