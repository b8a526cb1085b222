#pragma once
// The drop targets shown while a panel is dragged, in the program's look. The framework shows two
// overlay windows (one over the dock area under the pointer, one over the whole container), each
// with a cross of targets in a separate window. The chrome dresses the cross's stock target labels
// in place as tiles (a miniature of where the panel lands, the spot in the accent colour) and lays
// a transparent layer on each overlay that paints a gliding landing zone with the dragged panel's
// title instead of the framework's flat rectangle. The framework's drop logic stays untouched.
// Where the X server composites nothing, a translucent window's clear pixels are drawn black: there
// each overlay and its cross are shaped to the tiles and the landing zone, and nothing else of them
// is drawn.
//
// GUI thread only.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <DockOverlay.h>
#include <ads_globals.h>

class QLabel;
class QVariantAnimation;

namespace ads {
class CDockManager;
class CDockWidget;
}  // namespace ads

namespace pelko {

namespace detail {
struct DropOverlaysProbe;
struct ZoneLayerProbe;
struct DropTileProbe;
}  // namespace detail

// Drop-area codes: the framework's own numbering.
inline constexpr int TOP = ads::TopDockWidgetArea;
inline constexpr int RIGHT = ads::RightDockWidgetArea;
inline constexpr int BOTTOM = ads::BottomDockWidgetArea;
inline constexpr int LEFT = ads::LeftDockWidgetArea;
inline constexpr int CENTER = ads::CenterDockWidgetArea;
// The codes that get a tile and a zone, in tile order, with their framework areas.
inline constexpr std::pair<int, ads::DockWidgetArea> TARGETS[] = {{TOP, ads::TopDockWidgetArea},
                                                                  {RIGHT, ads::RightDockWidgetArea},
                                                                  {BOTTOM, ads::BottomDockWidgetArea},
                                                                  {LEFT, ads::LeftDockWidgetArea},
                                                                  {CENTER, ads::CenterDockWidgetArea}};
bool is_target(int area);

using OverlayMode = ads::CDockOverlay::eMode;
inline constexpr OverlayMode AREA_MODE = ads::CDockOverlay::ModeDockAreaOverlay;
inline constexpr OverlayMode CONTAINER_MODE = ads::CDockOverlay::ModeContainerOverlay;

inline constexpr int GLIDE_MS = 140;
inline constexpr double ZONE_FILL_ALPHA = 0.18;
inline constexpr double TAB_FILL_FACTOR = 0.6;
inline constexpr int TILE_SIZE = 32;
inline constexpr int TILE_SPACING = 4;  // COMPONENT_GAP

// Where the dragged panel lands, in the coordinates of an overlay of that size; none for no target.
std::optional<QRectF> zone_rect(std::optional<int> area, OverlayMode mode, double width, double height);
// The landing spot inside a tile's miniature frame `inner`, on whole pixels.
QRect _spot_rect(int area, OverlayMode mode, const QRect& inner);
// One rounded rectangle.
QPainterPath _rounded(const QRectF& rect, double radius);
// Filled, a 1 px outline just inside `rect` (never a stroke).
QPainterPath _ring(const QRectF& rect, double radius);
// Whether the window system draws translucent windows over black: on xcb with no compositing
// manager (no owner of the screen's _NET_WM_CM_S<n> selection). False on every other platform.
bool x11_without_compositor();

// A stock target label of a cross, dressed as a tile: fixed at TILE_SIZE, painted by this filter
// (the framework's pixmap is never drawn). A child of its label, so it dies with it when the
// framework rebuilds its targets.
class DropTile final : public QObject {
    Q_OBJECT

public:
    DropTile(int area, OverlayMode mode, QLabel* label);

    const int area;
    void set_active(bool active);
    bool active() const { return _active; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct detail::DropTileProbe;
    void _paint(QWidget* label);

    OverlayMode _mode;
    bool _active = false;
};

// A transparent child of one overlay window: each of the overlay's repaints reads the target under
// the pointer, starts a glide when it changed, erases the framework's rectangle and paints the
// landing zone where the glide has got to.
class ZoneLayer final : public QWidget {
    Q_OBJECT

public:
    using OnTarget = std::function<void(std::optional<int>)>;
    using Title = std::function<QString()>;

    ZoneLayer(ads::CDockOverlay* overlay, OverlayMode mode, OnTarget on_target, Title title);

    // The overlay's cross: without a compositor its tiles are what the masks leave drawn of it.
    void set_cross(QWidget* cross);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reset();
    void follow(std::optional<int> area);
    std::pair<std::optional<QRectF>, double> current() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void _step(const QVariant& value);

private:
    friend struct detail::ZoneLayerProbe;
    using Key = std::tuple<std::optional<int>, int, int>;

    std::optional<int> _area_under_pointer() const;
    void _paint_zone(QPainter& painter, const QRectF& rect, double opacity);
    void _reshape();

    ads::CDockOverlay* _overlay;
    OverlayMode _mode;
    OnTarget _on_target;
    Title _title;
    std::optional<Key> _key;
    std::optional<int> _area;
    std::optional<QRectF> _from;
    std::optional<QRectF> _to;
    double _from_opacity = 0.0;
    double _t = 1.0;
    QRectF _painted;
    QFont _font;
    QFontMetrics _metrics;
    QVariantAnimation* _glide = nullptr;
    // Where the target under the pointer is read; the overlay's own answer but in tests.
    std::function<std::optional<int>()> _pointer_area;
    QPointer<QWidget> _cross;
    // Asked as the overlay shows, so a compositor started or stopped since is seen at the next drag.
    std::function<bool()> _no_compositor = x11_without_compositor;
    bool _masked = false;
};

// Dresses both overlays of one dock manager for the manager's whole life.
class DropOverlays final : public QObject {
    Q_OBJECT

public:
    DropOverlays(ads::CDockManager* manager, QObject* parent);

    void note_drag(ads::CDockWidget* dock);
    QString drag_title() const { return _title; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    const std::vector<ZoneLayer*>& layers() const { return _layers; }

private:
    friend struct detail::DropOverlaysProbe;

    static std::optional<OverlayMode> _mode_of(QWidget* cross);
    void _install(QWidget* cross, OverlayMode mode);
    void _dress(QLabel* label, OverlayMode mode);
    void _light(OverlayMode mode, std::optional<int> area);

    QString _title;
    std::map<OverlayMode, std::map<int, QPointer<DropTile>>> _tiles;
    std::map<QWidget*, OverlayMode> _modes;
    std::vector<ZoneLayer*> _layers;
};

}  // namespace pelko
