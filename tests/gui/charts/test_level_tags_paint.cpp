// Level tags: inks, grounds and the laid-out text cache; band ranges and their painting; the
// geometry of side, centred and below badges (through the item seam) and the painter's passes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QImage>
#include <QPainter>

#include "gui/charts/level_tags.h"
#include "gui/charts/level_tags_probe.h"
#include "gui/charts/recording_painter.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"

namespace pelko::test {
namespace {

using TagsProbe = detail::LevelTagsProbe;

// Sets just position, value, colour and label; band, solid and long_value keep their defaults, so
// a test that needs them assigns them afterwards.
LevelTag tag(double pos, const char* value, const char* label = "", const char* color = "#3366ff") {
    return LevelTag{.pos = pos, .value = value, .color = QColor(color), .label = label};
}

// Sets theme tokens of the current theme for one test and puts them back.
class TokenOverride final {
public:
    // Finds the object of the current theme by its id, then stores each old value before replacing
    // it. List a token once per override: a second entry for the same name would save the already
    // replaced value, and the restore would end on that one.
    TokenOverride(std::initializer_list<std::pair<const char*, const char*>> tokens) {
        auto& tm = get_theme_manager();
        for (const auto& t : tm.themes()) {
            if (t->theme_id == tm.current_theme_id) _theme = t.get();
        }
        for (const auto& [name, value] : tokens) {
            _saved.emplace_back(name, _theme->colors.at(name));
            _theme->colors.set(name, value);
        }
    }
    // Writes the saved strings back into the same theme object. Nested overrides must end in
    // reverse order, since an inner one saves what the outer one had set. A LevelTags object does
    // not notice the restore until its next refresh_theme().
    ~TokenOverride() {
        for (const auto& [name, value] : _saved) _theme->colors.set(name, value);
    }

private:
    // Borrowed from the theme manager, which keeps ownership; the themes must outlive this object.
    Theme* _theme = nullptr;
    std::vector<std::pair<std::string, std::string>> _saved;
};

// GoogleTest builds a new fixture for each test, so the caches of `t` start out unshared and the
// size checks below can count entries exactly.
class LevelTagsPaintTest : public ::testing::Test {
protected:
    // The tests read colour tokens, so the theme is fixed first rather than left to whatever an
    // earlier test had applied.
    void SetUp() override { get_theme_manager().apply_theme("tallmere"); }
    LevelTags t;
};

TEST_F(LevelTagsPaintTest, InksContrastWithTheLevelColourAndAreCachedByRgb) {
    const QColor primary(QString::fromStdString(get_theme_color("text_primary")));
    // The pair is the price ink, then the name ink. With the flag false the name sits on the
    // neutral ground and takes the theme's text colour; with true it sits on the level colour and
    // follows the price ink, as the blue case below shows.
    const auto [price_y, name_y] = TagsProbe::ink(t, QColor("#ffff00"), false);
    EXPECT_EQ(price_y, QColor("#000000"));
    EXPECT_EQ(name_y.rgb(), primary.rgb());
    EXPECT_EQ(name_y.alpha(), 205);
    const auto [price_b, name_b] = TagsProbe::ink(t, QColor("#0000ff"), true);
    EXPECT_EQ(price_b, QColor("#ffffff"));
    EXPECT_EQ(name_b.rgb(), price_b.rgb());
    EXPECT_EQ(name_b.alpha(), 205);
    // The same rgb at alpha 40 must find the yellow entry again. After three requests the cache
    // holds two entries, yellow and blue.
    QColor faded("#ffff00");
    faded.setAlpha(40);
    const auto again = TagsProbe::ink(t, faded, false);
    EXPECT_EQ(again.first, price_y);
    EXPECT_EQ(TagsProbe::inks(t).size(), 2);
}

TEST_F(LevelTagsPaintTest, GroundsAndInksFollowTheThemeOnlyAfterARefresh) {
    // Black and white make the mix readable: the neutral ground is 85 % of the way from bg_main to
    // bg_overlay, 0.85 x 255 = 216.75, which is 0xd9 after rounding.
    const TokenOverride tokens{{"bg_main", "#000000"}, {"bg_overlay", "#ffffff"}};
    const auto [ground, neutral] = TagsProbe::grounds(t);
    EXPECT_EQ(ground, QColor("#000000"));
    EXPECT_EQ(neutral, QColor("#d9d9d9"));  // 216.75 rounds to 217
    const auto name_before = TagsProbe::ink(t, QColor("#ffff00"), false).second;
    {
        // Changes the tokens behind the back of `t`. The ground and the name ink were both
        // requested above, so both must still come from the memo until refresh_theme() drops it.
        const TokenOverride more{{"bg_main", "#202020"}, {"text_primary", "#ff0000"}};
        EXPECT_EQ(TagsProbe::grounds(t).first, QColor("#000000"));  // memo kept until the refresh
        EXPECT_EQ(TagsProbe::ink(t, QColor("#ffff00"), false).second, name_before);
        t.refresh_theme();
        EXPECT_EQ(TagsProbe::grounds(t).first, QColor("#202020"));
        EXPECT_EQ(TagsProbe::ink(t, QColor("#ffff00"), false).second.rgb(), QColor("#ff0000").rgb());
    }
    // The inner override has already put its tokens back, while the outer one is still in force;
    // this drops what was memoised inside the block.
    t.refresh_theme();
}

TEST_F(LevelTagsPaintTest, StaticTextsArePlainPreparedOnceAndBounded) {
    // A label that looks like markup has to appear literally. Without the plain text format Qt
    // could detect the tags and lay out a bold "PFlip" instead.
    const QStaticText& markup = TagsProbe::static_text(t, "<b>PFlip</b>", false);
    EXPECT_EQ(markup.textFormat(), Qt::PlainText);
    EXPECT_EQ(markup.text(), "<b>PFlip</b>");
    TagsProbe::static_text(t, "5850", true);
    EXPECT_EQ(TagsProbe::texts(t).size(), 2);
    // Runs until the size reaches the limit instead of counting insertions, so a number that is
    // already cached merely costs one more turn.
    for (int i = 0; TagsProbe::texts(t).size() < LevelTags::CACHE_MAX; ++i)
        TagsProbe::static_text(t, QString::number(i), true);
    TagsProbe::static_text(t, "5850", true);  // a hit on a full cache
    EXPECT_EQ(TagsProbe::texts(t).size(), LevelTags::CACHE_MAX);
    // A miss on a full cache empties it before storing the new text, hence size 1 and not
    // CACHE_MAX. The hit just above must not trigger that.
    TagsProbe::static_text(t, "new", false);
    EXPECT_EQ(TagsProbe::texts(t).size(), 1);
    t.refresh_theme();  // a theme switch keeps the laid-out texts
    EXPECT_EQ(TagsProbe::texts(t).size(), 1);
}

// A band needs at least two tagged edges. "em" has 5800, 5950 and 5700, so it spans 5700 to 5950
// in the colour of its first tag; "gtbr" and "lone" have one edge each and give no range, and the
// untagged level is ignored.
TEST_F(LevelTagsPaintTest, RangesPairTaggedBandEdgesInFirstOccurrenceOrder) {
    std::vector<LevelTag> tags{tag(5800, "a"), tag(5900, "b"), tag(5950, "c"), tag(5700, "d"), tag(5600, "e"),
                               tag(5990, "f")};
    tags[0].band = "em";
    tags[0].color = QColor("#ff0000");
    tags[1].band = "gtbr";
    tags[2].band = "em";
    tags[3].band = "em";  // a third edge widens the band
    tags[4].band = "lone";
    const auto r = LevelTags::ranges(tags);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].color, QColor("#ff0000"));
    EXPECT_DOUBLE_EQ(r[0].a, 5700);
    EXPECT_DOUBLE_EQ(r[0].b, 5950);
    // The second "gtbr" edge completes that band as 5900 to 5990. It comes after "em" because its
    // first edge appears later in the list, not because of its price.
    tags[5].band = "gtbr";
    const auto two = LevelTags::ranges(tags);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_DOUBLE_EQ(two[1].a, 5900);
    EXPECT_DOUBLE_EQ(two[1].b, 5990);
}

// One recorded rectangle with the alpha of its brush, which tells the faint wash (12) from the
// strong rail (230).
struct RangeFill {
    QRectF rect;
    int alpha;
};

// Paints the spans beside an edge at x = 100, with rows limited to 10 to 500, and returns the
// fills in paint order. The tests index into that order: wash, rail, then the caps that are drawn.
std::vector<RangeFill> range_fills(LevelTags& t, std::vector<TagSpan> spans, AxisSide side) {
    RecordingDevice device;
    QPainter p(&device);
    t.paint_ranges(p, spans, {.edge_x = 100.0, .side = side, .cols = {0.0, 43.0, 0.0}, .lo = 10, .hi = 500});
    p.end();
    std::vector<RangeFill> out;
    for (const auto& r : device.engine.rects) out.push_back({r.rect, r.brush.color().alpha()});
    return out;
}

TEST_F(LevelTagsPaintTest, RangesLeftOfThePlotTakeTheRailsLaneOutsideTheTags) {
    // The x values below rest on this width: the tags take 50 px and the rails' lane another 6, so
    // the wash starts at 100 - 50 - 6 = 44.
    ASSERT_EQ(LevelTags::width_of({0.0, 43.0, 0.0}), 50.0);
    const QColor c("#00ff00");
    // The second span arrives upside down. Its ends 300.4 and 250.6 are sorted and rounded to 251
    // and 300, which gives the height of 49.
    const auto fills = range_fills(t, {{c, 100, 200}, {c, 300.4, 250.6}}, AxisSide::left);
    ASSERT_EQ(fills.size(), 8u);  // wash, rail, two caps per span
    EXPECT_EQ(fills[0].rect, QRectF(44, 100, 56, 100));
    EXPECT_EQ(fills[0].alpha, 12);
    EXPECT_EQ(fills[1].rect, QRectF(44, 100, 2, 100));
    EXPECT_EQ(fills[1].alpha, 230);
    EXPECT_EQ(fills[2].rect, QRectF(44, 100, 6, 1));
    EXPECT_EQ(fills[3].rect, QRectF(44, 199, 6, 1));
    // Given in reverse order, clipped and rounded to whole rows.
    EXPECT_EQ(fills[4].rect, QRectF(44, 251, 56, 49));
    // Each further span moves its rail 3 px towards the plot, 44 then 47, and its caps shrink from
    // 6 to 3 px so that they still end at the tags' boundary, x = 50. The wash keeps its full
    // width.
    EXPECT_EQ(fills[5].rect, QRectF(47, 251, 2, 49));
    EXPECT_EQ(fills[6].rect, QRectF(47, 251, 3, 1));
}

TEST_F(LevelTagsPaintTest, RangesRightOfThePlotClippedAndSkippedKeepTheirLane) {
    const QColor c("#00ff00");
    // Wholly above the plot: nothing, but the next span keeps lane position k = 1.
    const auto fills = range_fills(t, {{c, -50, 0}, {c, 5, 200}, {c, 400, 400.2}}, AxisSide::right);
    ASSERT_EQ(fills.size(), 3u);  // open at the top (no cap there), the third is under 1 px
    // The span 5 to 200 is cut at row 10, leaving 190 rows. Its upper edge lies out of view, so a
    // cap there would mark a level that is not at that row.
    EXPECT_EQ(fills[0].rect, QRectF(100, 10, 56, 190));
    // Mirrored from the left side: the lane ends at 156, so a first rail would cover 154 to 156
    // and the second one, k = 1, covers 151 to 153.
    EXPECT_EQ(fills[1].rect, QRectF(151, 10, 2, 190));
    EXPECT_EQ(fills[2].rect, QRectF(150, 199, 3, 1));  // bottom cap: outer 150 to the rail's end
    EXPECT_TRUE(range_fills(t, {}, AxisSide::right).empty());
}

TEST_F(LevelTagsPaintTest, ThirdRangeStepsOntoTheTagsBoundary) {
    const QColor c("#00ff00");
    const auto fills = range_fills(t, {{c, 100, 200}, {c, 100, 200}, {c, 100, 200}}, AxisSide::left);
    // Four fills for each of the first two spans and two for the third. At k = 2 the rail starts
    // at 44 + 2 x 3 = 50, where the tags begin, so nothing is left for caps.
    ASSERT_EQ(fills.size(), 10u);  // its caps would be 0 px wide
    EXPECT_EQ(fills[9].rect, QRectF(50, 100, 2, 100));
}

// ---- badge geometry -----------------------------------------------------------------------

TEST_F(LevelTagsPaintTest, SideLeftBadgeDotAndLeader) {
    // The body is the value column plus 4 px, 56 + 4 = 60. A first column of 0 is what turns names
    // off.
    const TagColumns cols{0.0, 56.0, 0.0};  // body 60, names off
    ASSERT_EQ(TagsProbe::body(cols), 60.0);
    const std::vector<LevelTag> tags{tag(210, "5850", "PFlip")};
    const std::vector<double> placed{200};
    const auto items = t.side_items(tags, placed, {.edge_x = 100.4, .side = AxisSide::left, .cols = cols});
    ASSERT_EQ(items.size(), 1u);
    const TagItem& it = items[0];
    // The edge 100.4 rounds to 100 and the badge ends 3 px before it, at 97, so it starts at 97 -
    // 60 = 37.
    EXPECT_EQ(it.badge.left(), 37.0);
    EXPECT_EQ(it.badge.right(), 97.0);
    EXPECT_FALSE(it.cell.has_value());  // names off: solid
    EXPECT_FALSE(it.name_xy.has_value());
    EXPECT_EQ(*it.dot, QPointF(100, 200));
    ASSERT_TRUE(it.leader.has_value());
    // The badge was moved from 210 to 200. The leader starts 3 px inside the plot at the placed
    // height and reaches the level's true height 9 px inside.
    EXPECT_EQ(it.leader->first, QPointF(103, 200));
    EXPECT_EQ(it.leader->second, QPointF(109, 210));
    EXPECT_DOUBLE_EQ(it.value_xy.x(), 97 - LevelTags::PAD - TagsProbe::advance(t, "5850", true));
    EXPECT_DOUBLE_EQ(it.value_xy.y(), it.badge.top() + (t.height - TagsProbe::value_fm(t).height()) / 2.0);
}

TEST_F(LevelTagsPaintTest, SideRightNeutralBadgeWithPriceCellFirst) {
    const TagColumns cols{30.0, 20.0, 0.0};
    const std::vector<LevelTag> tags{tag(300, "5850", "PFlip")};
    const std::vector<double> placed{300};
    const auto items = t.side_items(tags, placed, {.edge_x = 100.5, .side = AxisSide::right, .cols = cols});
    ASSERT_EQ(items.size(), 1u);
    const TagItem& it = items[0];
    // The price cell grows with its text: the wider of the column and the measured value, plus 2
    // px on either side.
    const double cell_w = std::max(20.0, TagsProbe::advance(t, "5850", true)) + 4;
    EXPECT_EQ(it.badge.left(), 103.0);
    EXPECT_EQ(it.badge.width(), TagsProbe::body(cols));
    ASSERT_TRUE(it.cell.has_value());
    EXPECT_EQ(*it.cell, QRectF(103, it.badge.top(), cell_w, t.height));
    ASSERT_TRUE(it.square.has_value());
    // The cell is a rounded rectangle, so a strip of RADIUS width squares off the corners where it
    // meets the name part. On the right side that is the cell's right end.
    EXPECT_EQ(it.square->left(), 103 + cell_w - LevelTags::RADIUS);  // the cell's inner edge
    ASSERT_TRUE(it.name_xy.has_value());
    EXPECT_DOUBLE_EQ(it.name_xy->x(), 103 + cell_w + 3);
    EXPECT_DOUBLE_EQ(it.value_xy.x(), 103 + cell_w - 2 - TagsProbe::advance(t, "5850", true));
    EXPECT_EQ(*it.dot, QPointF(100, 300));
    EXPECT_FALSE(it.leader.has_value());
    EXPECT_EQ(it.ink, TagsProbe::ink(t, QColor("#3366ff"), false));

    // Moving the badge to 290 makes the leader appear, mirrored to the left of the edge: 3 px away
    // at the placed height, 9 px away at 300.
    const auto moved = t.side_items(tags, std::vector<double>{290}, {.edge_x = 100.5, .side = AxisSide::right, .cols = cols});
    ASSERT_TRUE(moved[0].leader.has_value());
    EXPECT_EQ(moved[0].leader->first, QPointF(97, 290));
    EXPECT_EQ(moved[0].leader->second, QPointF(91, 300));
}

TEST_F(LevelTagsPaintTest, SideLeftSquareSitsAtTheCellsLeftEdge) {
    const TagColumns cols{30.0, 20.0, 0.0};
    const std::vector<LevelTag> tags{tag(300, "5850", "PFlip")};
    // On the left side the cell lies at the right end of the badge, next to the edge (200 - 3 =
    // 197), so the squared end changes to its left and the name starts at the badge's outer end.
    const auto items = t.side_items(tags, std::vector<double>{300}, {.edge_x = 200, .side = AxisSide::left, .cols = cols});
    ASSERT_TRUE(items[0].cell && items[0].square);
    EXPECT_EQ(items[0].cell->right(), 197.0);
    EXPECT_EQ(items[0].square->left(), items[0].cell->left());
    EXPECT_DOUBLE_EQ(items[0].name_xy->x(), items[0].badge.left() + 2);
}

TEST_F(LevelTagsPaintTest, TopsRoundHalfToEvenAndLeadersNeedMoreThanHalfAPixel) {
    const TagColumns cols{0.0, 30.0, 0.0};
    const double h = t.height;
    // Adding h / 2 makes the unrounded tops exactly 93.5 and 94.5 whatever the font height. Both
    // go to the even 94; rounding halves up would give 94 and 95. The levels lie 0.5 and 0.51 px
    // from their badges, one on each side of the leader's threshold.
    const std::vector<LevelTag> tags{tag(93.5 + h / 2 + 0.5, "a"), tag(94.5 + h / 2 + 0.51, "b")};
    const std::vector<double> placed{93.5 + h / 2, 94.5 + h / 2};
    const auto items = t.side_items(tags, placed, {.edge_x = 50, .side = AxisSide::right, .cols = cols});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].badge.top(), 94.0);
    EXPECT_EQ(items[1].badge.top(), 94.0);
    EXPECT_FALSE(items[0].leader.has_value());
    EXPECT_TRUE(items[1].leader.has_value());
}

TEST_F(LevelTagsPaintTest, SolidRulesForNamesOffEmptyLabelsAndTheSpot) {
    LevelTag spot = tag(100, "5851.25", "Spot", "#ffffff");
    // Solid means filled with the level colour throughout, without a separate price cell. The name
    // may still be shown, in the ink meant for that colour.
    spot.solid = spot.long_value = true;
    const std::vector<LevelTag> tags{spot, tag(200, "5850", ""), tag(300, "5900", "Call Wall")};
    const std::vector<double> placed{100, 200, 300};
    const TagColumns named{40.0, 25.0, 70.0};
    const auto on = t.side_items(tags, placed, {.edge_x = 150, .side = AxisSide::left, .cols = named});
    ASSERT_EQ(on.size(), 3u);
    EXPECT_FALSE(on[0].cell.has_value());
    EXPECT_TRUE(on[0].name_xy.has_value());  // the solid spot shows its name on the level colour
    EXPECT_EQ(on[0].ink, TagsProbe::ink(t, QColor("#ffffff"), true));
    EXPECT_FALSE(on[1].cell.has_value());  // no label: solid, value only
    EXPECT_FALSE(on[1].name_xy.has_value());
    EXPECT_TRUE(on[2].cell.has_value());
    // With the name column at 0 even the solid spot loses its name, and the labelled "Call Wall"
    // becomes solid too.
    const auto off = t.side_items(tags, placed, {.edge_x = 150, .side = AxisSide::left, .cols = {0.0, 50.0, 0.0}});
    for (const auto& it : off) {
        EXPECT_FALSE(it.cell.has_value());
        EXPECT_FALSE(it.name_xy.has_value());
    }
}

TEST_F(LevelTagsPaintTest, CentredBadgesShareOneLeftEdgeWithoutDotOrLeader) {
    const TagColumns cols{30.0, 20.0, 0.0};
    const double body = TagsProbe::body(cols);
    // Both levels lie far from their placed centres, 50 against 100 and 400 against 200, so the
    // missing leaders come from the centred layout and not from a small distance.
    const std::vector<LevelTag> tags{tag(50, "5850", "PFlip"), tag(400, "5900", "")};
    const std::vector<double> placed{100, 200};
    const auto items = t.centered_items(tags, placed, {.center_x = 300.25, .cols = cols});
    ASSERT_EQ(items.size(), 2u);
    const double x0 = std::nearbyint(300.25 - body / 2);
    for (const auto& it : items) {
        EXPECT_EQ(it.badge.left(), x0);
        EXPECT_FALSE(it.dot.has_value());
        EXPECT_FALSE(it.leader.has_value());
    }
    ASSERT_TRUE(items[0].cell.has_value());
    EXPECT_DOUBLE_EQ(items[0].cell->right(), x0 + body);  // the price cell at the right end
    EXPECT_DOUBLE_EQ(items[0].name_xy->x(), x0 + 2);
    EXPECT_DOUBLE_EQ(items[0].value_xy.x(), x0 + body - 2 - TagsProbe::advance(t, "5850", true));
    EXPECT_FALSE(items[1].cell.has_value());
}

TEST_F(LevelTagsPaintTest, BelowBadgesHangUnderTheEdgeValueOnly) {
    const std::vector<LevelTag> tags{tag(400, "5850", "PFlip"), tag(200.4, "5900.00", "")};
    const std::vector<double> placed{410, 200};
    // Below the plot the roles of x and y swap. The edge 300.5 rounds to the even 300, and the
    // badges hang 3 px under it at 303.
    const auto items = t.below_items(tags, placed, {.edge_y = 300.5});
    ASSERT_EQ(items.size(), 2u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& it = items[i];
        EXPECT_EQ(it.badge.top(), 303.0);
        // Each badge has the width of its own value; no column is shared, and the label "PFlip" is
        // left out.
        EXPECT_EQ(it.badge.width(), t.width(tags[i], false, false));
        EXPECT_FALSE(it.cell.has_value());
        EXPECT_FALSE(it.name_xy.has_value());
        EXPECT_EQ(*it.dot, QPointF(placed[i], 300));
    }
    EXPECT_EQ(items[0].badge.left(), std::nearbyint(410 - items[0].badge.width() / 2));
    ASSERT_TRUE(items[0].leader.has_value());
    // The leader goes up into the plot, from 3 px above the edge at the placed x to 9 px above it
    // at the level's x. The second tag is just 0.4 px off and gets none.
    EXPECT_EQ(items[0].leader->first, QPointF(410, 297));
    EXPECT_EQ(items[0].leader->second, QPointF(400, 291));
    EXPECT_FALSE(items[1].leader.has_value());
}

TEST_F(LevelTagsPaintTest, PairsUpToTheShorterListAndSkipsCentresThatAreNotNumbers) {
    const std::vector<LevelTag> tags{tag(1, "a"), tag(2, "b"), tag(3, "c")};
    const std::vector<double> placed{10, std::nan("")};
    // Three tags against two centres make two pairs, and the NaN centre drops the second. With no
    // centres at all, the next call yields nothing.
    EXPECT_EQ(t.side_items(tags, placed, {.edge_x = 50, .cols = {0, 20, 0}}).size(), 1u);
    EXPECT_EQ(t.below_items(tags, std::vector<double>{}, {.edge_y = 50}).size(), 0u);
}

TEST_F(LevelTagsPaintTest, DrawPaintsInPassesAndRestoresThePainter) {
    RecordingDevice device;
    QPainter p(&device);
    const std::vector<LevelTag> tags{tag(100, "5850", "PFlip"), tag(150, "5900", "Call Wall", "#ff0000")};
    const std::vector<double> placed{100, 160};
    const QPen pen(QColor("#123456"), 2);
    p.setPen(pen);
    t.paint_side(p, tags, placed, {.edge_x = 200, .side = AxisSide::left, .cols = t.columns(tags)});
    // The caller's pen and the antialiasing hint must come back as they were, since the painter
    // goes on being used for the rest of the chart.
    EXPECT_EQ(p.pen(), pen);
    EXPECT_FALSE(p.renderHints() & QPainter::Antialiasing);
    p.end();
    const std::string& order = device.engine.order;
    // Badges and cells (paths, squaring strips), then the dots, names, values, the one leader.
    const auto last_shape = order.find_last_of("PR");
    const auto first_dot = order.find('E');
    const auto last_dot = order.rfind('E');
    const auto first_text = order.find('T');
    ASSERT_NE(first_dot, std::string::npos);
    // Shapes of all badges come before any dot, and dots before any text, so a neighbouring badge
    // cannot cover a dot or a text painted earlier.
    EXPECT_LT(last_shape, first_dot);
    EXPECT_LT(last_dot, first_text);
    // Only the second tag was moved, 150 to 160, so one leader is drawn, after everything else.
    EXPECT_EQ(order.back(), 'L');
    // Both names come first, then both values; texts[2] is therefore the first tag's value.
    ASSERT_EQ(device.engine.texts.size(), 4u);
    EXPECT_EQ(device.engine.texts[0].text, "PFlip");
    EXPECT_EQ(device.engine.texts[1].text, "Call Wall");
    EXPECT_EQ(device.engine.texts[2].text, "5850");
    EXPECT_EQ(device.engine.ellipses.size(), 2u);
    // The ring is drawn in the chart's ground colour, which sets the dot apart from what lies
    // under it.
    EXPECT_EQ(device.engine.ellipses[0].pen.widthF(), LevelTags::DOT_RING);
    EXPECT_EQ(device.engine.ellipses[0].pen.color(), TagsProbe::grounds(t).first);

    RecordingDevice empty;
    QPainter q(&empty);
    t.paint_side(q, {}, {}, {.edge_x = 200});
    t.paint_below(q, {}, {}, {.edge_y = 200});
    q.end();
    EXPECT_TRUE(empty.engine.order.empty());
}

TEST_F(LevelTagsPaintTest, SideBadgesFillTheirReservedRoomInPixels) {
    // Into a real image: the badge's outer end and the dot on the edge, on the chart ground.
    QImage img(300, 100, QImage::Format_ARGB32_Premultiplied);
    const QColor ground = TagsProbe::grounds(t).first;
    img.fill(ground);
    const std::vector<LevelTag> tags{tag(50, "5850", "", "#ff0000")};
    const TagColumns cols = t.columns(tags, {.names = false});
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&img);
        t.paint_side(p, tags, std::vector<double>{50}, {.edge_x = 200, .side = AxisSide::left, .cols = cols});
    }
    // width_of() is the room the chart reserves beside the plot. Row 50 is the badge's middle, and
    // one pixel inside its outer end is still padding, so the fill is seen there and not a glyph.
    const int outer = 200 - static_cast<int>(LevelTags::width_of(cols));
    EXPECT_EQ(img.pixelColor(outer + 1, 50), QColor("#ff0000"));  // inside the badge
    EXPECT_EQ(img.pixelColor(outer - 2, 50), ground);             // outside the reserved room
    EXPECT_EQ(img.pixelColor(200, 50), QColor("#ff0000"));         // the dot on the edge
}

// Badges and dots are copied from cached images on a raster device; the copies match filling the
// shapes directly: badges pixel for pixel, dots within their eighth-pixel phase.
TEST_F(LevelTagsPaintTest, CachedBadgesAndDotsMatchDirectFills) {
    for (const double dpr : {1.0, 2.0}) {
        const QColor ground = TagsProbe::grounds(t).first, neutral = TagsProbe::grounds(t).second;
        const auto fresh = [&] {
            // The size is in device pixels while painting stays in a logical 300 x 200 area, so
            // both ratios use the same coordinates.
            QImage img(static_cast<int>(300 * dpr), static_cast<int>(200 * dpr), QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(dpr);
            img.fill(ground);
            return img;
        };
        // Empty values and no leaders: the shapes and the names are compared.
        std::vector<LevelTag> tags{tag(40.3, "", "", "#ff0000"), tag(80.61, "", "PFlip", "#00aaff"),
                                   tag(130.37, "", "Call Wall", "#ffcc00")};
        // Equal to the levels, so no leaders are drawn. No centre falls on a multiple of an eighth
        // of a pixel at either ratio, so the dots' phase rounding is really exercised.
        const std::vector<double> placed{40.3, 80.61, 130.37};
        const TagColumns cols{40.0, 30.0, 0.0};
        QImage cached = fresh(), direct = fresh();
        {
            QPainter p(&cached);
            t.paint_side(p, tags, placed, {.edge_x = 150, .side = AxisSide::left, .cols = cols});
            // The second call must find its images in the cache. It blends over the first one,
            // which the direct drawing has to imitate.
            t.paint_side(p, tags, placed, {.edge_x = 150, .side = AxisSide::left, .cols = cols});  // from the cache
        }
        EXPECT_FALSE(TagsProbe::sprites(t).isEmpty());
        {
            QPainter p(&direct);
            p.setRenderHint(QPainter::Antialiasing, true);
            // The geometry comes from the same call as in the painter, so a difference can arise
            // only from how the shapes are drawn.
            const auto items = t.side_items(tags, placed, {.edge_x = 150, .side = AxisSide::left, .cols = cols});
            // Two passes, as above, because antialiased edges build up: a pixel half covered by a
            // shape is 50 % inked after one pass and 75 % after two.
            for (int pass = 0; pass < 2; ++pass) {
                for (const auto& it : items) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(it.cell ? neutral : it.color);
                    p.drawRoundedRect(it.badge, LevelTags::RADIUS, LevelTags::RADIUS);
                    if (it.cell) {
                        p.setBrush(it.color);
                        p.drawRoundedRect(*it.cell, LevelTags::RADIUS, LevelTags::RADIUS);
                        p.fillRect(*it.square, it.color);
                    }
                }
                p.setPen(QPen(ground, LevelTags::DOT_RING));
                for (const auto& it : items) {
                    p.setBrush(it.color);
                    p.drawEllipse(*it.dot, LevelTags::DOT_R, LevelTags::DOT_R);
                }
                p.setFont(t.name_font);
                for (const auto& it : items) {
                    if (!it.name_xy) continue;
                    p.setPen(it.ink.second);
                    p.drawStaticText(*it.name_xy, TagsProbe::static_text(t, it.label, false));
                }
            }
        }
        int worst = 0, badge_diffs = 0;
        // Columns left of this hold badges and names without any part of a dot's room, less one
        // logical pixel. It is scaled by the ratio because the loop counts device pixels.
        const int badge_end = static_cast<int>((150 - LevelTags::DOT_ROOM - 1) * dpr);
        for (int y = 0; y < cached.height(); ++y)
            for (int x = 0; x < cached.width(); ++x) {
                const QColor a = cached.pixelColor(x, y), b = direct.pixelColor(x, y);
                const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                        std::abs(a.blue() - b.blue())});
                worst = std::max(worst, d);
                // A difference of 1 is allowed for rounding when a cached image is blended instead
                // of filled directly.
                if (x < badge_end && d > 1) ++badge_diffs;
            }
        EXPECT_EQ(badge_diffs, 0) << "dpr " << dpr;
        // The looser limit is for the dots' antialiased edges, where a small shift in phase
        // changes the coverage of a pixel.
        EXPECT_LE(worst, 40) << "dpr " << dpr;
        // Unlike the laid-out texts, the cached images contain theme colours, so a refresh must
        // drop them. It also lets the next ratio start from an empty cache.
        t.refresh_theme();
        EXPECT_TRUE(TagsProbe::sprites(t).isEmpty());
    }
}

}  // namespace
}  // namespace pelko::test
