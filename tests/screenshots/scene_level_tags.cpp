// Level tags on strike axes in their three layouts: side gutters (labels left, and right with
// names off), a centred ladder column, and value tags under a horizontal strike axis; with the
// strike ladder, the plot edge and two band ranges (expected move, GTBR) in the side gutters.
#include <cmath>
#include <vector>

#include <QHBoxLayout>
#include <QPainter>
#include <QWidget>

#include "gui/number_format.h"
#include "gui/charts/level_tags.h"
#include "gui/charts/strike_axis.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

// Draws one fixed set of priced tags in whichever layout a chart was built with, then checks
// sample pixels of the result. A paint turns strikes into pixels, has LevelTags place the tags,
// and paints back to front. What the paint worked out stays in public fields, and the probe
// rebuilds the tag geometry from them, so its checks depend on the chart having painted first. The
// probe finds charts by object name, so build and probe must spell the names alike.
enum class TagLayout { side_left, side_right, centered, below };

QColor token(const char* name) { return QColor(QString::fromStdString(get_theme_color(name))); }

// A small strike chart: strikes 5700 .. 6000 in view, the spot and six levels.
class TagChart final : public QWidget {
public:
    explicit TagChart(TagLayout layout) : _layout(layout) {
        // The fixed size keeps plot() and the probe's pixel positions the same however the window
        // is laid out.
        setFixedSize(layout == TagLayout::below ? QSize(760, 110) : QSize(380, 420));
    }

    // Both axis mappings divide by HI - LO, so the two must differ. On the 404 px tall plot one
    // STEP covers 5 / 300 * 404, about 6.7 px.
    static constexpr double LO = 5700, HI = 6000, STEP = 5;

    // pos holds a strike here, not a pixel; the paint code maps a copy. With names false the
    // labels are empty and only the values are left.
    std::vector<LevelTag> priced(bool names) const {
        auto t = [&](double pos, const char* label, const char* color, const char* band = "") {
            return LevelTag{.pos = pos, .value = format_fixed_q(pos, 0), .color = token(color),
                            .label = names ? label : "", .band = band};
        };
        std::vector<LevelTag> tags;
        // Built by hand because the helper would round the value to "5851". The probe takes the
        // first item as the spot and the second as PFlip, so these two must stay in front.
        tags.push_back({.pos = 5851.37, .value = "5851.37", .color = token("text_primary"),
                        .label = names ? "Spot" : "", .long_value = true, .solid = true});
        tags.push_back(t(5845, "PFlip", "accent_warning"));
        tags.push_back(t(5900, "Call Wall", "accent_success"));
        tags.push_back(t(5790, "Put Wall", "accent_danger"));
        // The high and low of one range carry the same band string; the tags above leave it empty.
        tags.push_back(t(5935, "EM High", "accent_history", "em"));
        tags.push_back(t(5768, "EM Low", "accent_history", "em"));
        tags.push_back(t(5880, "GTBR High", "accent", "gtbr"));
        tags.push_back(t(5815, "GTBR Low", "accent", "gtbr"));
        return tags;
    }

    QRectF plot() const {
        // The plot ends at y 82 of 110, which leaves 28 px under the axis for the tags.
        if (_layout == TagLayout::below) return QRectF(16, 12, width() - 32, 70);
        // This is the full width, before any gutter is taken off. Code that needs the real side of
        // the plot reads edge instead.
        return QRectF(0, 8, width(), height() - 16);
    }

    LevelTags tags;
    StrikeAxis axis;
    TagColumns cols;
    TagPlacement placed;
    // An x in the side layouts and a y in the layout below; the centred layout leaves it at zero.
    double edge = 0.0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), token("bg_main"));
        const bool names = _layout != TagLayout::side_right;
        const auto tags_at_strikes = priced(names);
        if (_layout == TagLayout::below) {
            paint_below(p, tags_at_strikes);
            return;
        }
        const std::vector<QString> vocabulary{"Spot", "PFlip", "Call Wall", "Put Wall", "EM High", "EM Low",
                                              "GTBR High", "GTBR Low"};
        tags.set_vocabulary(vocabulary);
        cols = tags.stable_columns(tags_at_strikes, {.named = names, .value_sample = "6000",
                                                     .long_sample = std::pair<QString, QString>{names ? "Spot" : "", "5851.37"},
                                                     .chart_w = static_cast<double>(width())});
        QRectF r = plot();
        // The side layouts add the tag columns to the gutter. The centred one passes zero, as its
        // tags stand inside the plot, and r keeps its full width.
        const double gutter = axis.gutter_width("6000", _layout == TagLayout::centered ? 0.0 : LevelTags::side_width(cols, names));
        if (_layout == TagLayout::side_left) r.setLeft(gutter);
        if (_layout == TagLayout::side_right) r.setRight(width() - gutter);
        // Higher strikes get a smaller y: 5850 is halfway up the range, so it lands at 412 - 0.5 *
        // 404 = 210. r is copied in, so later changes to it would not reach this mapping.
        const auto y_of = [r](double s) { return r.bottom() - (s - LO) / (HI - LO) * r.height(); };
        // Taken while pos still holds strikes, because the ends go through y_of when the spans are
        // built. Ranges read from the mapped tags would be mapped twice.
        const auto ranges = LevelTags::ranges(tags_at_strikes);
        std::vector<LevelTag> mapped = tags_at_strikes;
        for (auto& t : mapped) t.pos = y_of(t.pos);
        placed = tags.place(mapped, r.top() + 1, r.bottom() - 1);
        const auto centers = placed.centers;
        // covered tests a height against the centres just placed, so placing has to come before
        // the ladder is painted. It holds centers by reference, so ladder must not be used after
        // this call returns.
        StrikeAxis::LadderArgs ladder{.y_of = y_of, .step = STEP, .view_lo = LO, .view_hi = HI, .decimals = 0,
                                      .plot_left = r.left(), .plot_right = r.right(), .y_min = r.top() + 2,
                                      .y_max = r.bottom() - 2,
                                      .covered = [&](double y) { return tags.covers(centers, y); }};
        if (_layout == TagLayout::centered) {
            // Labels right-aligned left of the middle column, which holds the tags.
            const double mid = r.center().x();
            // Moves the label edge to 2 px left of the tag column. With mid at 190, a column 60 px
            // wide would put it at 190 - 30 - 2 = 158.
            ladder.plot_left = mid - LevelTags::width_of(cols, false) / 2 - 2;
            axis.paint_ladder(p, ladder);
            tags.paint_centered(p, placed.kept, placed.centers, {.center_x = mid, .cols = cols});
            return;
        }
        const AxisSide side = _layout == TagLayout::side_left ? AxisSide::left : AxisSide::right;
        ladder.side = side;
        edge = side == AxisSide::left ? r.left() : r.right();
        // From here each step paints over the one before: ladder, ranges, plot edge, then the tags
        // on top.
        axis.paint_ladder(p, ladder);
        std::vector<TagSpan> spans;
        for (const auto& range : ranges) spans.push_back({range.color, y_of(range.a), y_of(range.b)});
        tags.paint_ranges(p, spans, {.edge_x = edge, .side = side, .cols = cols, .lo = r.top(), .hi = r.bottom()});
        axis.paint_edge(p, {.x0 = edge, .y0 = r.top(), .x1 = edge, .y1 = r.bottom()});
        tags.paint_side(p, placed.kept, placed.centers, {.edge_x = edge, .side = side, .cols = cols});
    }

private:
    // The strikes run along x here. It fills placed and edge for the probe as the other layouts
    // do, but not cols, which this layout does not use.
    void paint_below(QPainter& p, const std::vector<LevelTag>& tags_at_strikes) {
        const QRectF r = plot();
        // Strike 5850 maps to 16 + 0.5 * 728 = 380, the middle of the widget.
        const auto x_of = [r](double s) { return r.left() + (s - LO) / (HI - LO) * r.width(); };
        std::vector<LevelTag> mapped = tags_at_strikes;
        for (auto& t : mapped) t.pos = x_of(t.pos);
        placed = tags.place_along(mapped, r.left(), r.right());
        edge = r.bottom();
        axis.paint_edge(p, {.x0 = r.left(), .y0 = edge, .x1 = r.right(), .y1 = edge});
        tags.paint_below(p, placed.kept, placed.centers, {.edge_y = edge});
    }

    TagLayout _layout;
};

}  // namespace
}  // namespace pelko::screenshots

PELKO_SCREENSHOT_SCENE(level_tags) {
    using namespace pelko;
    using screenshots::TagChart;
    using screenshots::TagLayout;
    scene.build = [](const screenshots::SceneContext&) -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<QWidget>();
        window->setObjectName("tags_scene");
        // The id selector limits the background to the window itself, so it does not cascade into
        // the charts.
        window->setStyleSheet(QString::fromStdString("#tags_scene { background: " + get_theme_color("bg_main") + "; }"));
        auto* root = new QVBoxLayout(window.get());
        root->setContentsMargins(10, 10, 10, 10);
        auto* row = new QHBoxLayout();
        const std::pair<TagLayout, const char*> charts[] = {
            {TagLayout::side_left, "tags_side_left"}, {TagLayout::centered, "tags_centered"},
            {TagLayout::side_right, "tags_side_right"}};
        for (const auto& [layout, name] : charts) {
            auto* chart = new TagChart(layout);
            chart->setObjectName(name);
            row->addWidget(chart);
        }
        // The row has no parent widget until now; adding it to root makes the window the parent,
        // and so the owner, of the three charts.
        root->addLayout(row);
        auto* below = new TagChart(TagLayout::below);
        below->setObjectName("tags_below");
        root->addWidget(below);
        window->adjustSize();
        return window;
    };
    scene.probe = [](QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
        // Name cells are expected in this blend of two theme colours, not in the colour of their
        // level.
        const std::string neutral = blend_toward(ctx.token("bg_main"), ctx.token("bg_overlay"), LevelTags::NEUTRAL_LIFT);
        const auto hex = [](const QColor& c) { return c.name().toStdString(); };
        auto* left = window.findChild<TagChart*>("tags_side_left");
        if (left && !left->placed.kept.empty()) {
            const auto items = left->tags.side_items(left->placed.kept, left->placed.centers,
                                                     {.edge_x = left->edge, .side = AxisSide::left, .cols = left->cols});
            const TagItem& spot = items.front();
            // One pixel in from the left edge at mid height, to hit the badge fill ahead of the
            // text.
            const QPoint in_spot(static_cast<int>(spot.badge.left()) + 1, static_cast<int>(spot.badge.center().y()));
            p.expect_pixel("solid spot badge", left, in_spot, hex(spot.color));
            const TagItem& flip = items[1];
            const QPoint in_name(static_cast<int>(flip.badge.left()) + 1, static_cast<int>(flip.badge.center().y()));
            p.expect_pixel("neutral name cell", left, in_name, neutral);
            // Rounds up to the first pixel column wholly inside the cell. A left edge at 41.3
            // gives 42, where truncating would give 41, a column the cell only partly covers.
            const QPoint in_cell(static_cast<int>(std::ceil(flip.cell->left())), static_cast<int>(flip.badge.center().y()));
            p.expect_pixel("price cell in the level colour", left, in_cell, hex(flip.color));
            p.expect_pixel("edge dot", left, flip.dot->toPoint(), hex(flip.color));
            // toAlignedRect() rounds outwards, so the rectangle is pulled in by a pixel on each
            // side to keep the surroundings out of the contrast reading.
            p.expect_contrast("spot price reads", left, spot.badge.toAlignedRect().adjusted(1, 1, -1, -1),
                              hex(spot.color), 3.0);
            // x comes from edge because plot() does not know the gutter; the top is the same in
            // both.
            p.expect_pixel("plot edge", left, {static_cast<int>(left->edge), static_cast<int>(left->plot().top()) + 2},
                           ctx.token("ui_panel_border"));
        }
        auto* centered = window.findChild<TagChart*>("tags_centered");
        if (centered && centered->placed.kept.size() > 1) {
            // paintEvent() leaves r unchanged in this layout, so the centre of plot() is the same
            // centre the tags were painted around.
            const auto items = centered->tags.centered_items(centered->placed.kept, centered->placed.centers,
                                                             {.center_x = centered->plot().center().x(), .cols = centered->cols});
            const TagItem& flip = items[1];
            p.expect_pixel("centred name cell", centered,
                           {static_cast<int>(flip.badge.left()) + 1, static_cast<int>(flip.badge.center().y())}, neutral);
        }
        auto* right = window.findChild<TagChart*>("tags_side_right");
        if (right && !right->placed.kept.empty()) {
            const auto items = right->tags.side_items(right->placed.kept, right->placed.centers,
                                                      {.edge_x = right->edge, .side = AxisSide::right, .cols = right->cols});
            const TagItem& flip = items[1];  // names off: every badge solid
            // Sampled from the right end this time, one pixel inside the badge.
            p.expect_pixel("value-only badge", right,
                           {static_cast<int>(flip.badge.right()) - 1, static_cast<int>(flip.badge.center().y())},
                           hex(flip.color));
        }
        auto* below = window.findChild<TagChart*>("tags_below");
        if (below && !below->placed.kept.empty()) {
            const auto items = below->tags.below_items(below->placed.kept, below->placed.centers, {.edge_y = below->edge});
            const TagItem& spot = items.front();
            p.expect_pixel("badge under the axis", below,
                           {static_cast<int>(spot.badge.left()) + 1, static_cast<int>(spot.badge.center().y())},
                           hex(spot.color));
            // edge was stored as the bottom of the plot, so the dot is looked for on the axis line
            // itself.
            p.expect_pixel("dot on the bottom edge", below, spot.dot->toPoint(), hex(spot.color));
        }
    };
}
