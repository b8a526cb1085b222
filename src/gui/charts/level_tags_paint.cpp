// Level-tag painting: side badges with edge dots and leaders, centred ladder badges, value badges
// under a horizontal axis. Each layout turns its tags into items (the geometry) and one painter
// draws them in passes, so a frame sets each font once. GUI thread only.
#include <algorithm>
#include <cmath>

#include <QPaintEngine>
#include <QPainter>

#include "gui/charts/level_tags.h"
#include "gui/charts/painter_state.h"
#include "gui/charts/text_marks.h"
#include "gui/theme/color_math.h"

namespace pelko {

namespace {

// The tag/centre pairs that can be drawn: up to the shorter list, centres that are numbers.
template <class Fn>
void for_each_pair(std::span<const LevelTag> tags, std::span<const double> placed, Fn&& fn) {
    // Extra entries in the longer list are ignored. Skipping NaN centres matters because spread
    // leaves NaN for an input it could not place.
    const std::size_t n = std::min(tags.size(), placed.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isfinite(placed[i]) && std::isfinite(tags[i].pos)) fn(tags[i], placed[i]);
    }
}


}  // namespace

double LevelTags::_cell_width(const LevelTag& tag, double value_w) {
    // A value wider than its column widens its own cell instead of spilling out; PAD is added on
    // both sides.
    return std::max(value_w, _advance(tag.value, true)) + 2 * PAD;
}

// The cell decides the look: without one the whole badge takes the tag colour, and _ink is asked
// for the solid pair.
TagItem LevelTags::_item(const LevelTag& tag, const ItemArgs& a) {
    std::optional<QRectF> square;
    if (a.cell) {
        // The cell is drawn with four round corners, and this strip squares off the two that face
        // the name. A cell starting right of the badge's left edge sits at the right end, so the
        // strip goes on its left side; otherwise it goes on the right.
        const double x = a.cell->left() > a.badge.left() ? a.cell->left() : a.cell->right() - RADIUS;
        square = QRectF(x, a.cell->top(), RADIUS, a.cell->height());
    }
    std::optional<QPointF> name_xy;
    if (a.name_x && !tag.label.isEmpty()) name_xy = QPointF(*a.name_x, _text_top(_name_fm, a.top));
    // Values are right-aligned: the text starts its own advance before value_end, so the last
    // digits of a column line up.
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

std::vector<TagItem> LevelTags::side_items(std::span<const LevelTag> tags, std::span<const double> placed,
                                           const SideArgs& args) {
    std::vector<TagItem> items;
    const double h = height;
    const double body = _body(args.cols);
    // Rounding the edge once gives all badges and dots of the column the same x, whatever fraction
    // the caller passes.
    const double edge = round_half_even(args.edge_x);
    const bool left = args.side == AxisSide::left;
    for_each_pair(tags, placed, [&](const LevelTag& tag, double cy) {
        const double top = round_half_even(cy - h / 2);
        // With no name column or no label there is nothing to set apart from the value, so the
        // badge is filled whole even if the tag did not ask for it.
        const bool solid = tag.solid || args.cols.name_w == 0.0 || tag.label.isEmpty();
        const double cell_w = _cell_width(tag, args.cols.value_w);
        // A leader appears only when placement moved the tag by more than half a pixel: a centre
        // of 40.4 for position 40 gets none, 41 gets one.
        const bool moved = std::abs(cy - tag.pos) > 0.5;
        ItemArgs a{.top = top, .dot = QPointF(edge, cy)};
        if (left) {
            const double end = edge - DOT_ROOM;
            a.badge = QRectF(end - body, top, body, h);
            // The value cell sits at the end nearest the axis on both sides, so the name runs
            // outwards. The leader starts at the dot's rim on the far side of the edge and ends at
            // the tag's true position.
            if (!solid) a.cell = QRectF(end - cell_w, top, cell_w, h);
            a.name_x = a.badge.left() + PAD;
            a.value_end = end - PAD;
            const double x_lead = edge + DOT_R;
            if (moved) a.leader.emplace(QPointF(x_lead, cy), QPointF(x_lead + LEAD, tag.pos));
        } else {
            const double start = edge + DOT_ROOM;
            a.badge = QRectF(start, top, body, h);
            if (!solid) a.cell = QRectF(start, top, cell_w, h);
            // cell_w already holds a PAD after the value, and subtracting PAD here makes the gap
            // between value and name DIV rather than DIV plus padding.
            a.name_x = start + cell_w + DIV - PAD;
            a.value_end = start + cell_w - PAD;
            const double x_lead = edge - DOT_R;
            if (moved) a.leader.emplace(QPointF(x_lead, cy), QPointF(x_lead - LEAD, tag.pos));
        }
        // The name position was set for both sides above; a zero name column withdraws it so that
        // _item drops the label.
        if (args.cols.name_w == 0.0) a.name_x.reset();
        items.push_back(_item(tag, a));
    });
    return items;
}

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
        // No dot or leader is set, so those passes in _draw pass over ladder badges.
        ItemArgs a{.top = top, .badge = QRectF(x0, top, body, h), .value_end = x0 + body - PAD};
        if (!solid) a.cell = QRectF(x0 + body - cell_w, top, cell_w, h);
        if (args.cols.name_w != 0.0) a.name_x = x0 + PAD;
        items.push_back(_item(tag, a));
    });
    return items;
}

std::vector<TagItem> LevelTags::below_items(std::span<const LevelTag> tags, std::span<const double> placed,
                                            const BelowArgs& args) {
    std::vector<TagItem> items;
    const double h = height;
    const double edge = round_half_even(args.edge_y);
    const double top = edge + DOT_ROOM;
    const double y_lead = edge - DOT_R;
    // Here the placed centres run along x. Each badge has its own width, and with neither cell nor
    // name position it shows just the value on solid colour.
    for_each_pair(tags, placed, [&](const LevelTag& tag, double cx) {
        const double body = width(tag, false, false);
        const double x0 = round_half_even(cx - body / 2);
        ItemArgs a{.top = top, .badge = QRectF(x0, top, body, h), .value_end = x0 + body - PAD, .dot = QPointF(cx, edge)};
        // The leader starts above the dot and climbs LEAD further, leaning towards the true
        // position.
        if (std::abs(cx - tag.pos) > 0.5) a.leader.emplace(QPointF(cx, y_lead), QPointF(tag.pos, y_lead - LEAD));
        items.push_back(_item(tag, a));
    });
    return items;
}

void LevelTags::paint_side(QPainter& painter, std::span<const LevelTag> tags, std::span<const double> placed,
                           const SideArgs& args) {
    // Building the items inside the guarded call puts the geometry under the same guard as the
    // drawing.
    _guarded("Side tag paint", [&] { _draw(painter, side_items(tags, placed, args)); });
}

void LevelTags::paint_centered(QPainter& painter, std::span<const LevelTag> tags, std::span<const double> placed,
                               const CenteredArgs& args) {
    _guarded("Centred tag paint", [&] { _draw(painter, centered_items(tags, placed, args)); });
}

void LevelTags::paint_below(QPainter& painter, std::span<const LevelTag> tags, std::span<const double> placed,
                            const BelowArgs& args) {
    _guarded("Axis tag paint", [&] { _draw(painter, below_items(tags, placed, args)); });
}

// Gives the device scale at which cached images can stand in for direct drawing, or nothing when
// they cannot. A plain scale of 2 gives 2.0; rotation, mirroring, unequal scales or an engine
// other than raster give nothing.
std::optional<double> LevelTags::_sprite_ratio(const QPainter& painter) const {
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return std::nullopt;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() <= 0.0 || t.m11() != t.m22()) return std::nullopt;
    return t.m11();
}

namespace {

// The tolerance absorbs rounding noise from the transform: 12.0000005 counts as whole, 12.25 does
// not.
bool whole(double v) { return std::abs(v - std::nearbyint(v)) < 1e-6; }

}  // namespace

void LevelTags::_draw_badge(QPainter& painter, const TagItem& it, const QColor& neutral, std::optional<double> dpr) {
    const QColor& fill = it.cell ? neutral : it.color;
    const QPointF origin = dpr ? painter.deviceTransform().map(it.badge.topLeft()) : QPointF();
    // A corner between device pixels would make the copied image resample and blur, so such a
    // badge is drawn directly. This path relies on the antialiasing and empty pen set by _draw.
    if (!dpr || !whole(origin.x()) || !whole(origin.y())) {
        painter.setBrush(fill);
        painter.drawRoundedRect(it.badge, RADIUS, RADIUS);
        if (it.cell) {
            painter.setBrush(it.color);
            painter.drawRoundedRect(*it.cell, RADIUS, RADIUS);
            if (it.square) painter.fillRect(*it.square, it.color);
        }
        return;
    }
    // The badge's corner lies on a whole device pixel, so a copy is pixel for pixel the fill.
    const double bx = it.badge.left(), by = it.badge.top();
    // Cell and square are keyed relative to the badge's corner, so badges alike in size and
    // colours share one image wherever they stand. An offset of -1 marks an absent part, and kind
    // keeps badges apart from dots in the shared cache.
    SpriteKey key{.kind = 0,
                  .geom = {it.badge.width(), it.badge.height(), it.cell ? it.cell->left() - bx : -1.0,
                           it.cell ? it.cell->width() : 0.0, it.square ? it.square->left() - bx : -1.0,
                           it.cell ? it.cell->top() - by : 0.0},
                  .c1 = fill.rgba(),
                  .c2 = it.color.rgba(),
                  .dpr = *dpr};
    auto found = _sprites.constFind(key);
    if (found == _sprites.cend()) {
        if (_sprites.size() >= CACHE_MAX) _sprites.clear();
        // Rounding up keeps the last partial pixel: a width of 50.5 at ratio 1.5 is 75.75 pixels
        // and gets 76.
        QImage img(static_cast<int>(std::ceil(it.badge.width() * *dpr)), static_cast<int>(std::ceil(it.badge.height() * *dpr)),
                   QImage::Format_ARGB32_Premultiplied);
        // Setting the ratio before painting lets the code below use logical sizes, as the direct
        // path does.
        img.setDevicePixelRatio(*dpr);
        img.fill(Qt::transparent);
        {
            // The block ends this painter before the image is copied into the cache.
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(QPointF(0, 0), it.badge.size()), RADIUS, RADIUS);
            if (it.cell) {
                p.setBrush(it.color);
                p.drawRoundedRect(it.cell->translated(-bx, -by), RADIUS, RADIUS);
                if (it.square) p.fillRect(it.square->translated(-bx, -by), it.color);
            }
        }
        found = _sprites.insert(key, img);
    }
    painter.drawImage(it.badge.topLeft(), *found);
}

void LevelTags::_draw_dot(QPainter& painter, const TagItem& it, const QColor& ground, std::optional<double> dpr) {
    if (!dpr) {
        // The ring comes from the pen _draw sets just before the dot pass, so this path must not
        // run with another pen.
        painter.setBrush(it.color);
        painter.drawEllipse(*it.dot, DOT_R, DOT_R);
        return;
    }
    // Copied at a whole device pixel with the centre's phase kept to an eighth of a pixel.
    const QTransform& t = painter.deviceTransform();
    const QPointF dev = t.map(*it.dot);
    const double ix = std::floor(dev.x()), iy = std::floor(dev.y());
    // A device x of 10.3 splits into 10 and a phase of 0.25, as 2.4 eighths round to 2. Few phases
    // mean few images per colour. The phase can round up to 1, as 10.97 does.
    const double fx = std::nearbyint((dev.x() - ix) * 8) / 8, fy = std::nearbyint((dev.y() - iy) * 8) / 8;
    // Radius plus half the ring, rounded up, with one spare pixel; together with the extra pixel
    // in side this leaves room for a phase of 1.
    const double reach = std::ceil((DOT_R + DOT_RING / 2) * *dpr) + 1;
    SpriteKey key{.kind = 1, .geom = {fx, fy, 0, 0, 0, 0}, .c1 = it.color.rgba(), .c2 = ground.rgba(), .dpr = *dpr};
    auto found = _sprites.constFind(key);
    if (found == _sprites.cend()) {
        if (_sprites.size() >= CACHE_MAX) _sprites.clear();
        const int side = static_cast<int>(2 * reach + 1);
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(ground, DOT_RING * *dpr));
            p.setBrush(it.color);
            // This image is painted in device pixels, hence the sizes multiplied by the ratio. The
            // ratio is set on it only afterwards; set earlier, it would scale the dot twice.
            p.drawEllipse(QPointF(reach + fx, reach + fy), DOT_R * *dpr, DOT_R * *dpr);
        }
        img.setDevicePixelRatio(*dpr);
        found = _sprites.insert(key, img);
    }
    // The whole-pixel corner is mapped back to painter coordinates, so the painter's own transform
    // lands it exactly there. _sprite_ratio admits only positive scales, so the inverse exists.
    painter.drawImage(t.inverted().map(QPointF(ix - reach, iy - reach)), *found);
}

// Later passes lie over earlier ones: badges, dots, names, values, then leaders. An item's dot can
// therefore cover a neighbouring badge, and no badge hides a text.
void LevelTags::_draw(QPainter& painter, std::span<const TagItem> items) {
    if (items.empty()) return;
    const auto [ground, neutral] = _grounds();
    const PainterState state(painter);
    // One ratio serves the whole frame, since no pass changes the transform.
    const std::optional<double> dpr = _sprite_ratio(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    for (const TagItem& it : items) _draw_badge(painter, it, neutral, dpr);
    painter.setPen(QPen(ground, DOT_RING));
    for (const TagItem& it : items) {
        if (it.dot) _draw_dot(painter, it, ground, dpr);
    }
    // This must be the font _static prepares names with; the value pass pairs value_font with the
    // true flag in the same way.
    painter.setFont(name_font);
    for (const TagItem& it : items) {
        if (!it.name_xy) continue;
        painter.setPen(it.ink.second);
        // The reference is used up within this turn of the loop, before the next _static call can
        // disturb the cache.
        const QStaticText& name = _static(it.label, false);
        painter.drawStaticText(*it.name_xy, name);
        TextMarks::note(painter, it.badge, QRectF(*it.name_xy, name.size()), it.label, TextKind::Badge);
    }
    painter.setFont(value_font);
    for (const TagItem& it : items) {
        painter.setPen(it.ink.first);
        const QStaticText& value = _static(it.value, true);
        painter.drawStaticText(it.value_xy, value);
        TextMarks::note(painter, it.badge, QRectF(it.value_xy, value.size()), it.value, TextKind::Badge);
    }
    for (const TagItem& it : items) {
        if (!it.leader) continue;
        painter.setPen(QPen(it.color, 1.0));
        painter.drawLine(it.leader->first, it.leader->second);
    }
}

}  // namespace pelko
