// Level-tag inks and grounds, the laid-out text cache, and the band ranges of a side gutter.
// GUI thread only.
#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QTransform>

#include "gui/charts/level_tags.h"
#include "gui/charts/painter_state.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"

namespace pelko {

namespace {

QColor theme_qcolor(const char* token) { return QColor(QString::fromStdString(get_theme_color(token))); }


}  // namespace

// The key is the 24-bit RGB shifted left by one, with the solid flag in bit 0, so 0x102030 solid
// becomes 0x204061. Alpha is left out because both inks are worked out from the opaque colour.
std::pair<QColor, QColor> LevelTags::_ink(const QColor& color, bool solid) {
    const std::uint64_t key = (static_cast<std::uint64_t>(color.rgb() & 0xffffffu) << 1) | (solid ? 1u : 0u);
    if (const auto it = _inks.constFind(key); it != _inks.cend()) return *it;
    const QColor opaque = _opaque(color);
    QColor price(QString::fromStdString(on_color(opaque.name().toStdString())));
    // On a solid badge the name lies on the tag colour and shares the price's ink; otherwise it
    // lies on the neutral ground and takes the theme's text colour. The theme is not part of the
    // key, so a stored pair keeps the colour it was made with.
    QColor name = solid ? price : theme_qcolor("text_primary");
    name.setAlpha(NAME_ALPHA);
    const std::pair<QColor, QColor> pair{price, name};
    _inks.insert(key, pair);
    return pair;
}

std::pair<QColor, QColor> LevelTags::_grounds() {
    // Both colours are worked out once and kept until the memo is reset, so a frame costs no theme
    // lookups here.
    if (!_grounds_memo) {
        const std::string ground = get_theme_color("bg_main");
        const std::string neutral = blend_toward(ground, get_theme_color("bg_overlay"), NEUTRAL_LIFT);
        _grounds_memo.emplace(QColor(QString::fromStdString(ground)), QColor(QString::fromStdString(neutral)));
    }
    return *_grounds_memo;
}

// The reference points into the cache, and the next call may rehash or clear it, so use the result
// before asking for another text. The value flag is in the key because the same string is laid out
// differently in the two fonts.
const QStaticText& LevelTags::_static(const QString& text, bool value) {
    QHash<TextKey, QStaticText>& texts = _texts.here();
    const TextKey key{text, value};
    if (const auto it = texts.constFind(key); it != texts.cend()) return *it;
    // A full cache is emptied whole, and before the insert, so the entry being returned is not
    // lost with it.
    if (texts.size() >= CACHE_MAX) texts.clear();
    QStaticText st(text);
    // A name is shown as typed, markup included.
    st.setTextFormat(Qt::PlainText);
    // Layout happens here, for the font the caller must also set on the painter; with another font
    // Qt would lay the text out again at draw time.
    st.prepare(QTransform(), value ? value_font : name_font);
    return *texts.insert(key, st);
}

QColor LevelTags::_opaque(const QColor& color) {
    QColor c = color;
    c.setAlpha(255);
    return c;
}

// Groups come out in the order their bands first appear, each with the colour of its first tag.
// Positions 5, NaN and 9 in one band give the range 5 to 9.
std::vector<TagRange> LevelTags::ranges(std::span<const LevelTag> tags) {
    struct Group {
        QString band;
        QColor color;
        int count = 0;
        std::optional<std::pair<double, double>> bounds;  // over the positions that are numbers
    };
    std::vector<Group> groups;
    for (const auto& t : tags) {
        if (t.band.isEmpty()) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.band == t.band; });
        if (it == groups.end()) it = groups.insert(groups.end(), Group{t.band, t.color, 0, std::nullopt});
        // Counting comes before the finite test, so a tag without a usable position still counts
        // towards the two that a range needs: 5 and NaN give 5 to 5.
        ++it->count;
        if (!std::isfinite(t.pos)) continue;
        if (!it->bounds) {
            it->bounds.emplace(t.pos, t.pos);
        } else {
            it->bounds->first = std::min(it->bounds->first, t.pos);
            it->bounds->second = std::max(it->bounds->second, t.pos);
        }
    }
    std::vector<TagRange> out;
    for (const auto& g : groups) {
        if (g.count >= 2 && g.bounds) out.push_back({g.color, g.bounds->first, g.bounds->second});
    }
    return out;
}

void LevelTags::paint_ranges(QPainter& painter, std::span<const TagSpan> spans, const RangeArgs& args) {
    if (spans.empty()) return;
    _guarded("Band range paint", [&] {
        const double edge = round_half_even(args.edge_x);
        const double reach = width_of(args.cols);
        const bool left = args.side == AxisSide::left;
        const double outer = round_half_even(left ? args.edge_x - reach : args.edge_x + reach);
        const PainterState state(painter);
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (std::size_t k = 0; k < spans.size(); ++k) {
            const TagSpan& s = spans[k];
            if (!std::isfinite(s.y_a) || !std::isfinite(s.y_b)) continue;
            const double a = std::min(s.y_a, s.y_b), b = std::max(s.y_a, s.y_b);
            // The span is clipped to lo..hi before rounding. With limits 0 and 100, a span of 120
            // to 150 gives top 120 and bottom 100, and the negative height drops it below.
            const double top = round_half_even(std::max(args.lo, a));
            const double bottom = round_half_even(std::min(args.hi, b));
            if (bottom - top < 1.0) continue;
            QColor wash = s.color, rail = s.color;
            wash.setAlpha(WASH_ALPHA);
            rail.setAlpha(RAIL_ALPHA);
            // The lane follows the index in spans, skipped entries included, so a rail does not
            // change lane when another span scrolls out.
            const double kk = static_cast<double>(k);
            double x = 0.0, cap_x = 0.0, cap_w = 0.0;
            if (left) {
                // Rails start RAILS beyond the tags' outer boundary and step back towards it with
                // each index, while every wash runs from the first lane to the axis edge. The
                // right side mirrors this.
                const double lane = outer - RAILS;
                x = lane + kk * (RAIL_W + 1);
                painter.fillRect(QRectF(lane, top, edge - lane, bottom - top), wash);
                cap_x = x;
                cap_w = outer - x;
            } else {
                const double lane = outer + RAILS;
                x = lane - RAIL_W - kk * (RAIL_W + 1);
                painter.fillRect(QRectF(edge, top, lane - edge, bottom - top), wash);
                cap_x = outer;
                cap_w = x + RAIL_W - outer;
            }
            painter.fillRect(QRectF(x, top, RAIL_W, bottom - top), rail);
            // A rail that has stepped onto the tags' boundary has no cap left to draw.
            if (cap_w <= 0.0) continue;
            // A cap marks a true end of the band. An end cut off by lo or hi stays open, showing
            // that the band goes on.
            if (a >= args.lo) painter.fillRect(QRectF(cap_x, top, cap_w, 1), rail);
            if (b <= args.hi) painter.fillRect(QRectF(cap_x, bottom - 1, cap_w, 1), rail);
        }
    });
}

}  // namespace pelko
