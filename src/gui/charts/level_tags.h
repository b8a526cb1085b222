#pragma once
// Level tags: the badges on a strike axis that mark levels (spot, PFlip, walls, expected-move
// bounds). LevelTag is the record of one tag; LevelTags, one per strike chart, measures the tags
// in columns shared by every badge of a frame, places them without overlap in priority order,
// derives their inks and keeps their laid-out texts, paints band ranges, and paints the badges
// beside a vertical axis, centred in a ladder column or under a horizontal axis.
//
// The units: level_tags.cpp (record and measurement), level_tags_place.cpp (placement),
// level_tags_ink.cpp (inks, text cache, band ranges), level_tags_paint.cpp (painting).
//
// GUI thread only, inside the owning chart's layout and paint; the caches belong to the instance
// and are not locked. Painting never lets an exception out: a failure is logged once per
// instance and the frame goes without its tags; the painter's state is always restored.

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QStaticText>
#include <QString>

#include "gui/charts/strike_axis.h"
#include "gui/charts/thread_bound.h"

class QPainter;

namespace pelko {

namespace detail {
struct LevelTagsProbe;
}

// One tag. `pos` is the level's strike when the chart builds the tag and its true pixel (y on a
// vertical axis, x on a horizontal one) once mapped for placement and painting.
struct LevelTag {
    double pos = 0.0;
    QString value{};        // the value text as shown
    QColor color{};         // the level's own pen colour
    QString label{};        // the name; empty: the tag shows its value only
    bool long_value = false;  // a value longer than the column (the spot): counts in long_w instead
    bool solid = false;       // the whole badge in the level colour (the spot)
    QString band{};             // the range the tag bounds; empty: a lone level
};

// The widths every badge of one frame shares, in px.
struct TagColumns {
    double name_w = 0.0;   // 0: no tag draws its name
    double value_w = 0.0;  // widest ordinary value
    double long_w = 0.0;   // widest long-value row (name, DIV, value); 0 when there is none
    bool operator==(const TagColumns&) const = default;
};

// A band whose two edges are tagged: colour of its first tag, smallest and largest pos.
struct TagRange {
    QColor color{};
    double a = 0.0;
    double b = 0.0;
};

// A range mapped to pixel y; the two may come in either order.
struct TagSpan {
    QColor color{};
    double y_a = 0.0;
    double y_b = 0.0;
};

// Kept tags (a prefix of the priority-ordered input) and their centres, paired by index.
struct TagPlacement {
    std::vector<LevelTag> kept{};
    std::vector<double> centers{};
};

// One tag prepared for painting.
struct TagItem {
    QRectF badge{};
    std::optional<QRectF> cell{};    // the price cell; none: a solid badge
    std::optional<QRectF> square{};  // squares the cell's inner corners; present exactly with `cell`
    QColor color{};                  // the level colour, opaque
    std::pair<QColor, QColor> ink{}; // (price ink, name ink)
    std::optional<QPointF> name_xy{};
    QString label{};
    QPointF value_xy{};
    QString value{};
    std::optional<QPointF> dot{};
    std::optional<std::pair<QPointF, QPointF>> leader{};
};

class LevelTags final {
public:
    static constexpr int NAME_PT = STRIKE_AXIS_FONT_PT;
    static constexpr int VALUE_PT = STRIKE_AXIS_FONT_PT;
    static constexpr double PAD = 2.0;
    static constexpr double DIV = 5.0;
    static constexpr double DOT_ROOM = 3.0;
    static constexpr double GAP = 1.0;
    static constexpr double LEAD = 6.0;
    static constexpr double RADIUS = 2.5;
    static constexpr double DOT_R = 3.0;
    static constexpr double DOT_RING = 1.5;
    static constexpr double NEUTRAL_LIFT = 0.85;
    static constexpr int NAME_ALPHA = 205;
    static constexpr double RAILS = 6.0;
    static constexpr double RAIL_W = 2.0;
    static constexpr int RAIL_ALPHA = 230;
    static constexpr int WASH_ALPHA = 12;
    static constexpr double NAME_MAX_SHARE = 0.3;
    static constexpr int CACHE_MAX = 512;

    struct ColumnsArgs {
        bool names = true;
        std::span<const QString> vocabulary = {};
        QString value_sample{};
        std::optional<std::pair<QString, QString>> long_sample{};  // (label, value)
    };
    struct StableArgs {
        bool named = false;
        QString value_sample{};
        std::optional<std::pair<QString, QString>> long_sample{};
        double chart_w = 0.0;
    };
    struct RangeArgs {
        double edge_x = 0.0;  // the plot edge the gutter lies against
        AxisSide side = AxisSide::left;
        TagColumns cols{};
        double lo = 0.0;  // plot top and bottom
        double hi = 0.0;
    };
    struct SideArgs {
        double edge_x = 0.0;
        AxisSide side = AxisSide::left;
        TagColumns cols{};
    };
    struct CenteredArgs {
        double center_x = 0.0;
        TagColumns cols{};
    };
    struct BelowArgs {
        double edge_y = 0.0;
    };
    // The geometry of one item; `cell`, `name_x`, `dot` and `leader` may be absent.
    struct ItemArgs {
        double top = 0.0;
        QRectF badge{};
        std::optional<QRectF> cell{};
        std::optional<double> name_x{};
        double value_end = 0.0;  // the value text is right-aligned to it
        std::optional<QPointF> dot{};
        std::optional<std::pair<QPointF, QPointF>> leader{};
    };

    LevelTags();

    // ---- record and measurement ----
    // Forgets the theme-derived inks and grounds; the next paint derives them again.
    void refresh_theme();
    // True when the vocabulary changed (the chart then repaints).
    bool set_vocabulary(std::span<const QString> names);
    TagColumns columns(std::span<const LevelTag> tags, const ColumnsArgs& args);
    TagColumns columns(std::span<const LevelTag> tags) { return columns(tags, ColumnsArgs{}); }
    // Named columns when they fit in NAME_MAX_SHARE of the chart width, else value-only ones.
    TagColumns stable_columns(std::span<const LevelTag> tags, const StableArgs& args);
    static double width_of(const TagColumns& cols, bool dot_room = true);
    static double side_width(const TagColumns& cols, bool rails);
    double width(const LevelTag& tag, bool names = true, bool dot_room = true);

    // ---- placement ----
    // Centres, one per interval in input order, at least `gap` apart, inside [lo, hi] when they
    // fit, with the least squared move. A non-finite wish gets a NaN centre and moves nothing.
    static std::vector<double> spread(std::span<const double> centers, std::span<const double> sizes, double lo,
                                      double hi, double gap);
    // Keeps as many tags from the front as fit in [lo, hi] and spreads them. Tags whose pos is
    // not finite cannot be placed and are left out first.
    TagPlacement place(std::span<const LevelTag> tags, double lo, double hi) const;
    // True when a ladder label centred at `pos` would touch a placed tag.
    bool covers(std::span<const double> placed, double pos) const;
    // The horizontal axis: tags kept in priority order while their value-only widths fit.
    TagPlacement place_along(std::span<const LevelTag> tags, double lo, double hi);

    // ---- inks, text cache and band ranges ----
    static std::vector<TagRange> ranges(std::span<const LevelTag> tags);
    void paint_ranges(QPainter& painter, std::span<const TagSpan> spans, const RangeArgs& args);

    // ---- painting ----
    // The items each layout paints: the geometry seam of the three paint operations.
    std::vector<TagItem> side_items(std::span<const LevelTag> tags, std::span<const double> placed,
                                    const SideArgs& args);
    std::vector<TagItem> centered_items(std::span<const LevelTag> tags, std::span<const double> placed,
                                        const CenteredArgs& args);
    std::vector<TagItem> below_items(std::span<const LevelTag> tags, std::span<const double> placed,
                                     const BelowArgs& args);
    void paint_side(QPainter& painter, std::span<const LevelTag> tags, std::span<const double> placed,
                    const SideArgs& args);
    void paint_centered(QPainter& painter, std::span<const LevelTag> tags, std::span<const double> placed,
                        const CenteredArgs& args);
    void paint_below(QPainter& painter, std::span<const LevelTag> tags, std::span<const double> placed,
                     const BelowArgs& args);

    QFont name_font;
    QFont value_font;
    int height = 0;

    struct TextKey {
        QString text{};
        bool value = false;
        bool operator==(const TextKey&) const = default;
    };
    // The key of a cached badge or dot image (see _sprites).
    struct SpriteKey {
        int kind = 0;  // 0 badge, 1 dot
        std::array<double, 6> geom{};
        QRgb c1 = 0;
        QRgb c2 = 0;
        double dpr = 1.0;
        bool operator==(const SpriteKey&) const = default;
    };
    std::vector<QString> vocabulary{};

private:
    friend struct detail::LevelTagsProbe;

    double _advance(const QString& text, bool value);
    double _row_width(const QString& label, const QString& value);
    // The badge width without the dot's room, whole px.
    static double _body(const TagColumns& cols);
    std::pair<QColor, QColor> _ink(const QColor& color, bool solid);
    std::pair<QColor, QColor> _grounds();
    double _text_top(const QFontMetricsF& fm, double top) const { return top + (height - fm.height()) / 2.0; }
    const QStaticText& _static(const QString& text, bool value);
    static QColor _opaque(const QColor& color);
    double _cell_width(const LevelTag& tag, double value_w);
    TagItem _item(const LevelTag& tag, const ItemArgs& args);
    void _draw(QPainter& painter, std::span<const TagItem> items);

    QFontMetricsF _name_fm;
    QFontMetricsF _value_fm;
    double _label_h = 0.0;
    QHash<TextKey, double> _widths;
    ThreadBound<QHash<TextKey, QStaticText>> _texts;
    QHash<std::uint64_t, std::pair<QColor, QColor>> _inks;
    // Badge and dot images, filled once per look and copied on every paint: an antialiased
    // rounded rectangle or ringed dot costs far more to fill than to copy. The key holds all that
    // changes their pixels: geometry, colours, the device pixel ratio and the dot's sub-pixel
    // phase. Emptied whole at CACHE_MAX entries and by refresh_theme.
    QHash<SpriteKey, QImage> _sprites;
    std::optional<std::pair<QColor, QColor>> _grounds_memo{};

    // The one-to-one blit for this painter: its device transform is a uniform scale (the device
    // pixel ratio) plus a translation on a raster device; none when sprites cannot be copied
    // exactly and the shapes are filled directly.
    std::optional<double> _sprite_ratio(const QPainter& painter) const;
    void _draw_badge(QPainter& painter, const TagItem& item, const QColor& neutral, std::optional<double> dpr);
    void _draw_dot(QPainter& painter, const TagItem& item, const QColor& ground, std::optional<double> dpr);

    // Runs one paint step; a failure is logged the first time only (painting repeats every frame)
    // and the frame goes without that step.
    template <class Fn>
    void _guarded(const char* what, Fn&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            _paint_failed(what, e.what());
        } catch (...) {
            _paint_failed(what, "unknown error");
        }
    }
    void _paint_failed(const char* what, const char* detail);
    bool _paint_failed_logged = false;
};

size_t qHash(const LevelTags::TextKey& key, size_t seed = 0) noexcept;
size_t qHash(const LevelTags::SpriteKey& key, size_t seed = 0) noexcept;

}  // namespace pelko
