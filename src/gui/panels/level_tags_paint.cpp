// Level-tag painting: side badges with edge dots and leaders, centred ladder badges, value badges
// under a horizontal axis. Each layout turns its tags into items (the geometry) and one painter
// draws them in passes, so a frame sets each font once. GUI thread only.
#include <algorithm>
#include <cmath>
#include <exception>

#include <QPainter>

#include "gui/panels/level_tags.h"
#include "gui/theme/color_math.h"

namespace pelko {

namespace {

// The tag/centre pairs that can be drawn: up to the shorter list, centres that are numbers.
template <class Fn>
void for_each_pair(std::span<const LevelTag> tags, std::span<const double> placed, Fn&& fn) {
    // A pair left out leaves no gap in what the callers collect, so the index of an item need not
    // be the index of its tag.
    const std::size_t n = std::min(tags.size(), placed.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isfinite(placed[i]) && std::isfinite(tags[i].pos)) fn(tags[i], placed[i]);
    }
}

// Pairs the painter's save with a restore in the destructor, so an exception thrown halfway
// through _draw still hands the caller its pen, brush and font back. Not copyable, since a second
// destructor would restore once too often.
class PainterState final {
public:
    explicit PainterState(QPainter& p) : _p(p) { _p.save(); }
    ~PainterState() { _p.restore(); }
    PainterState(const PainterState&) = delete;
    PainterState& operator=(const PainterState&) = delete;

private:
    QPainter& _p;
};

}  // namespace

// The shared value column is the least width; a wider text stretches its own cell. With value_w 30
// and a text 34 wide the cell is 34 plus a PAD on either side.
double LevelTags::_cell_width(const LevelTag& tag, double value_w) {
    return std::max(value_w, _advance(tag.value, true)) + 2 * PAD;
}

// Shared last step of the three layouts: they decide where things go, and this turns the places
// into text origins and colours. The value is right-aligned by stepping back its advance from
// value_end.
TagItem LevelTags::_item(const LevelTag& tag, const ItemArgs& a) {
    std::optional<QRectF> square;
    // The cell is drawn with rounded corners on all sides. The square covers the corners on its
    // inner edge, so colour meets the neutral part of the badge in a straight line: the left edge
    // when the cell sits at the badge's right end, otherwise the right edge.
    if (a.cell) {
        const double x = a.cell->left() > a.badge.left() ? a.cell->left() : a.cell->right() - RADIUS;
        square = QRectF(x, a.cell->top(), RADIUS, a.cell->height());
    }
    std::optional<QPointF> name_xy;
    if (a.name_x && !tag.label.isEmpty()) name_xy = QPointF(*a.name_x, _text_top(_name_fm, a.top));
    const QPointF value_xy(a.value_end - _advance(tag.value, true), _text_top(_value_fm, a.top));
    const QColor color = _opaque(tag.color);
    return TagItem{.badge = a.badge,
                   .cell = a.cell,
                   .square = square,
                   .color = color,
                   .ink = _ink(color, !a.cell.has_value()),
                   .name_xy = name_xy,
                   .label = tag.label,
                   .value_xy = value_xy,
                   .value = tag.value,
                   .dot = a.dot,
                   .leader = a.leader};
}

// Badges beside a vertical axis, with the value next to the axis and the name further out; the two
// branches mirror each other. A moved tag keeps its dot at the placed centre and gets a leader to
// its true position.
std::vector<TagItem> LevelTags::side_items(std::span<const LevelTag> tags, std::span<const double> placed,
                                           const SideArgs& args) {
    std::vector<TagItem> items;
    const double h = height;
    const double body = _body(args.cols);
    const double edge = round_half_even(args.edge_x);
    const bool left = args.side == AxisSide::left;
    for_each_pair(tags, placed, [&](const LevelTag& tag, double cy) {
        const double top = round_half_even(cy - h / 2);
        // A tag without a visible name has nothing to set its cell apart from, so the whole badge
        // takes the tag's colour.
        const bool solid = tag.solid || args.cols.name_w == 0.0 || tag.label.isEmpty();
        const double cell_w = _cell_width(tag, args.cols.value_w);
        // Half a pixel of shift does not show, so it draws no leader: a tag at 100 placed at 100.4
        // has none, one placed at 103 has.
        const bool moved = std::abs(cy - tag.pos) > 0.5;
        ItemArgs a{.top = top, .dot = QPointF(edge, cy)};
        if (left) {
            const double end = edge - DOT_ROOM;
            a.badge = QRectF(end - body, top, body, h);
            if (!solid) a.cell = QRectF(end - cell_w, top, cell_w, h);
            a.name_x = a.badge.left() + PAD;
            a.value_end = end - PAD;
            // The leader starts at the dot's rim and runs away from the badge, across the axis, to
            // the height the tag really marks.
            const double x_lead = edge + DOT_R;
            if (moved) a.leader.emplace(QPointF(x_lead, cy), QPointF(x_lead + LEAD, tag.pos));
        } else {
            const double start = edge + DOT_ROOM;
            a.badge = QRectF(start, top, body, h);
            if (!solid) a.cell = QRectF(start, top, cell_w, h);
            // This equals value_end + DIV, so the gap between the value's end and the name's start
            // is DIV whatever the cell's width.
            a.name_x = start + cell_w + DIV - PAD;
            a.value_end = start + cell_w - PAD;
            const double x_lead = edge - DOT_R;
            if (moved) a.leader.emplace(QPointF(x_lead, cy), QPointF(x_lead - LEAD, tag.pos));
        }
        // Both branches set name_x, so a layout without a name column takes it back here and _item
        // then places no name.
        if (args.cols.name_w == 0.0) a.name_x.reset();
        items.push_back(_item(tag, a));
    });
    return items;
}

// Badges in one column around center_x, without dots or leaders. They share x0 and body, so their
// edges line up; the value stands at the right end and the name at the left.
std::vector<TagItem> LevelTags::centered_items(std::span<const LevelTag> tags, std::span<const double> placed,
                                               const CenteredArgs& args) {
    std::vector<TagItem> items;
    const double h = height;
    const double body = _body(args.cols);
    const double x0 = round_half_even(args.center_x - body / 2);
    for_each_pair(tags, placed, [&](const LevelTag& tag, double cy) {
        const double top = round_half_even(cy - h / 2);
        const bool solid = tag.solid || args.cols.name_w == 0.0 || tag.label.isEmpty();
        const double cell_w = _cell_width(tag, args.cols.value_w);
        ItemArgs a{.top = top, .badge = QRectF(x0, top, body, h), .value_end = x0 + body - PAD};
        if (!solid) a.cell = QRectF(x0 + body - cell_w, top, cell_w, h);
        if (args.cols.name_w != 0.0) a.name_x = x0 + PAD;
        items.push_back(_item(tag, a));
    });
    return items;
}

// Here the placed centres are x positions and the badges share one top. No cell or name_x is set,
// so a badge is one solid colour with its value alone, and its width follows its own text.
std::vector<TagItem> LevelTags::below_items(std::span<const LevelTag> tags, std::span<const double> placed,
                                            const BelowArgs& args) {
    std::vector<TagItem> items;
    const double h = height;
    const double edge = round_half_even(args.edge_y);
    const double top = edge + DOT_ROOM;
    const double y_lead = edge - DOT_R;
    for_each_pair(tags, placed, [&](const LevelTag& tag, double cx) {
        const double body = width(tag, false, false);
        const double x0 = round_half_even(cx - body / 2);
        ItemArgs a{.top = top, .badge = QRectF(x0, top, body, h), .value_end = x0 + body - PAD, .dot = QPointF(cx, edge)};
        // y grows downwards, so the leader rises from the top of the dot, away from the badge, and
        // slants to the tag's own x.
        if (std::abs(cx - tag.pos) > 0.5) a.leader.emplace(QPointF(cx, y_lead), QPointF(tag.pos, y_lead - LEAD));
        items.push_back(_item(tag, a));
    });
    return items;
}

// Nothing may be thrown through Qt's event handling, so failures end here. The items are complete
// before drawing starts: a failing layout paints nothing at all.
void LevelTags::paint_side(QPainter& painter, std::span<const LevelTag> tags, std::span<const double> placed,
                           const SideArgs& args) {
    try {
        _draw(painter, side_items(tags, placed, args));
    } catch (const std::exception& e) {
        _paint_failed("Side tag paint", e.what());
    } catch (...) {
        _paint_failed("Side tag paint", "unknown error");
    }
}

void LevelTags::paint_centered(QPainter& painter, std::span<const LevelTag> tags, std::span<const double> placed,
                               const CenteredArgs& args) {
    try {
        _draw(painter, centered_items(tags, placed, args));
    } catch (const std::exception& e) {
        _paint_failed("Centred tag paint", e.what());
    } catch (...) {
        _paint_failed("Centred tag paint", "unknown error");
    }
}

void LevelTags::paint_below(QPainter& painter, std::span<const LevelTag> tags, std::span<const double> placed,
                            const BelowArgs& args) {
    try {
        _draw(painter, below_items(tags, placed, args));
    } catch (const std::exception& e) {
        _paint_failed("Axis tag paint", e.what());
    } catch (...) {
        _paint_failed("Axis tag paint", "unknown error");
    }
}

// Draws in passes, later ones on top: badges and cells, dots, names, values, leaders. The
// painter's state is restored on the way out, also by an exception.
void LevelTags::_draw(QPainter& painter, std::span<const TagItem> items) {
    if (items.empty()) return;
    const double r = RADIUS;
    const auto [ground, neutral] = _grounds();
    const PainterState state(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    for (const TagItem& it : items) {
        // With a cell the badge is only the neutral ground for the name, and the tag's colour goes
        // into the cell drawn over it.
        painter.setBrush(it.cell ? neutral : it.color);
        painter.drawRoundedRect(it.badge, r, r);
        if (it.cell) {
            painter.setBrush(it.color);
            painter.drawRoundedRect(*it.cell, r, r);
            if (it.square) painter.fillRect(*it.square, it.color);
        }
    }
    // The ring in the ground colour sets the dot off from whatever it lies on. From here on a pen
    // is active, so filled shapes without an outline belong in the pass above.
    painter.setPen(QPen(ground, DOT_RING));
    for (const TagItem& it : items) {
        if (!it.dot) continue;
        painter.setBrush(it.color);
        painter.drawEllipse(*it.dot, DOT_R, DOT_R);
    }
    painter.setFont(name_font);
    for (const TagItem& it : items) {
        if (!it.name_xy) continue;
        // The ink pair holds the value's colour first and the name's second.
        painter.setPen(it.ink.second);
        painter.drawStaticText(*it.name_xy, _static(it.label, false));
    }
    painter.setFont(value_font);
    for (const TagItem& it : items) {
        painter.setPen(it.ink.first);
        painter.drawStaticText(it.value_xy, _static(it.value, true));
    }
    for (const TagItem& it : items) {
        if (!it.leader) continue;
        painter.setPen(QPen(it.color, 1.0));
        painter.drawLine(it.leader->first, it.leader->second);
    }
}

}  // namespace pelko
