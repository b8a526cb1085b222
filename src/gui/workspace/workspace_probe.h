#pragma once
// Test access to the docking chrome's and the workspace's private state: one probe per class.

#include <QTimer>

#include "gui/workspace/area_chrome.h"
#include "gui/workspace/drop_overlay.h"
#include "gui/workspace/floating.h"
#include "gui/workspace/workspace.h"

namespace pelko::detail {

struct WorkspaceChromeProbe {
    static std::vector<QPointer<AreaChrome>>& areas(WorkspaceChrome& c) { return c._areas; }
    static bool after_pending(const WorkspaceChrome& c) { return c._after_pending; }
    static DropOverlays* drops(const WorkspaceChrome& c) { return c._drops; }
};

struct AreaChromeProbe {
    static QWidget* header(const AreaChrome& c) { return c._header.data(); }
    static bool changed_pending(const AreaChrome& c) { return c._changed_pending; }
    static OverflowRevealer* revealer(const AreaChrome& c) { return c._revealer; }
    static const std::optional<QPoint>& press(const AreaChrome& c) { return c._press; }
    static QObject* dragging(const AreaChrome& c) { return c._dragging.data(); }
    static bool spent(const AreaChrome& c) { return c._spent; }
    static ads::CFloatingDockContainer* lone_floating_window(const AreaChrome& c) { return c._lone_floating_window(); }
    static void set_preview_factory(AreaChrome& c, AreaChrome::PreviewFactory f) { c._make_preview = std::move(f); }
};

struct OverflowRevealerProbe {
    static const std::vector<QPointer<ads::CDockWidget>>& hidden(const OverflowRevealer& r) { return r._hidden; }
    static QMenu* build_menu(OverflowRevealer& r) { return r._build_menu(); }
};

struct TabPainterProbe {
    static bool left_neighbour_is_active(ads::CDockWidgetTab* tab) { return TabPainter::_left_neighbour_is_active(tab); }
    static QString outline_colour(ads::CDockWidgetTab* tab) { return TabPainter::_outline_colour(tab); }
};

struct DropTileProbe {
    static OverlayMode mode(const DropTile& t) { return t._mode; }
};

struct ZoneLayerProbe {
    static void set_pointer_area(ZoneLayer& z, std::function<std::optional<int>()> f) { z._pointer_area = std::move(f); }
    static void step(ZoneLayer& z, double t) { z._step(QVariant(t)); }
    static QRectF painted(const ZoneLayer& z) { return z._painted; }
    static QVariantAnimation* glide(const ZoneLayer& z) { return z._glide; }
    static void set_no_compositor(ZoneLayer& z, bool none) { z._no_compositor = [none] { return none; }; }
};

struct DropOverlaysProbe {
    static std::map<int, QPointer<DropTile>>& tiles(DropOverlays& d, OverlayMode m) { return d._tiles[m]; }
    static const std::map<QWidget*, OverlayMode>& modes(const DropOverlays& d) { return d._modes; }
    static void light(DropOverlays& d, OverlayMode m, std::optional<int> area) { d._light(m, area); }
};

struct EdgeResizerProbe {
    static bool installed(const EdgeResizer& r) { return r._installed; }
    static bool cursor_shown(const EdgeResizer& r) { return r._cursor_shown; }
    static std::size_t watched(const EdgeResizer& r) {
        std::size_t n = 0;
        for (const auto& w : r._watched) n += w ? 1 : 0;
        return n;
    }
    static bool resizing(const EdgeResizer& r) { return r._resizing; }
};

struct WorkspaceProbe {
    static std::vector<std::pair<std::string, Entry>>& entries(Workspace& w) { return w._entries; }
    static void toggle_maximize(Workspace& w, ads::CDockWidget* dock) { w._toggle_maximize(dock); }
    static void unmaximize(Workspace& w) { w._unmaximize(); }
    static int settle_rounds(const Workspace& w) { return w._settle_rounds; }
    static void set_max_state_bytes(Workspace& w, std::size_t bytes) { w._max_state_bytes = bytes; }
    static const std::optional<Maximized>& maximized(const Workspace& w) { return w._maximized; }
    static void create_instances(Workspace& w) { w._create_instances(); }
    static std::string error_key(const std::exception_ptr& e) { return Workspace::_error_key(e); }
    static std::uint64_t frame_serial(const Workspace& w) { return w._frame_serial; }
    static const std::map<std::string, std::uint64_t, std::less<>>& fed(const Workspace& w) { return w._fed; }
    static QTimer* save_timer(const Workspace& w) { return w._save_timer.data(); }
    static void set_shutting_down(Workspace& w, bool v) { w._shutting_down = v; }
    static void refresh_full_display(Workspace& w) { w._refresh_full_display(); }
    static const ChartParamsPtr& last_chart_params(const Workspace& w) { return w._last_chart_params; }
    static const std::optional<PanelView>& last_view(const Workspace& w) { return w._last_view; }
};

}  // namespace pelko::detail
