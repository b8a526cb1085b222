// The drop overlays of one dock manager: both crosses' stock target labels dressed as tiles (and
// dressed again whenever the framework rebuilds its targets, which it does on the overlay's polish
// and after an icon-colour change), a zone layer on each overlay, and the tile under the pointer lit.
#include <QChildEvent>
#include <QGridLayout>
#include <QLabel>

#include <DockManager.h>
#include <DockWidget.h>

#include "core/logger.h"
#include "gui/workspace/drop_overlay.h"

namespace pelko {
namespace {

constexpr const char* TARGET_LABEL = "DockWidgetAreaLabel";

bool is_cross(const QObject* o) { return o->inherits("ads::CDockOverlayCross"); }

bool is_target_label(const QObject* o) {
    return o->objectName() == QLatin1String(TARGET_LABEL) && o->property("dockWidgetArea").isValid() &&
           qobject_cast<const QLabel*>(o);
}

}  // namespace

DropOverlays::DropOverlays(ads::CDockManager* manager, QObject* parent) : QObject(parent) {
    _tiles[AREA_MODE];
    _tiles[CONTAINER_MODE];
    // The manager makes its area overlay first, then its container overlay.
    const QList<ads::CDockOverlay*> overlays = manager->findChildren<ads::CDockOverlay*>(Qt::FindDirectChildrenOnly);
    std::vector<std::pair<OverlayMode, ads::CDockOverlay*>> modes;
    if (overlays.size() >= 1) modes.emplace_back(AREA_MODE, overlays.at(0));
    if (overlays.size() >= 2) modes.emplace_back(CONTAINER_MODE, overlays.at(1));
    for (auto& [mode, overlay] : modes) overlay->ensurePolished();  // the crosses build their targets

    for (QWidget* cross : manager->findChildren<QWidget*>()) {
        if (!is_cross(cross)) continue;
        const std::optional<OverlayMode> mode = _mode_of(cross);
        if (!mode) {
            get_logger("gui.docking.drop_overlay")
                ->warn("[DOCKING] A drop cross with no targets: left in the framework's look");
            continue;
        }
        _modes[cross] = *mode;
        _install(cross, *mode);
        cross->installEventFilter(this);
    }
    // The layers live with their overlays, which may outlive this object.
    const QPointer<DropOverlays> self(this);
    for (auto& [mode, overlay] : modes) {
        const OverlayMode m = mode;
        auto* layer = new ZoneLayer(
            overlay, m,
            [self, m](std::optional<int> area) {
                if (self) self->_light(m, area);
            },
            [self] { return self ? self->drag_title() : QString(); });
        for (auto& [cross, cross_mode] : _modes) {
            if (cross_mode == m) layer->set_cross(cross);
        }
        _layers.push_back(layer);
    }
}

void DropOverlays::note_drag(ads::CDockWidget* dock) { _title = dock ? dock->windowTitle() : QString(); }

std::optional<OverlayMode> DropOverlays::_mode_of(QWidget* cross) {
    auto* grid = qobject_cast<QGridLayout*>(cross->layout());
    if (!grid || grid->count() == 0) return std::nullopt;
    // The top target sits in the middle column: row 0 for the container cross, row 1 for the area's.
    return grid->itemAtPosition(0, 2) ? CONTAINER_MODE : AREA_MODE;
}

void DropOverlays::_install(QWidget* cross, OverlayMode mode) {
    for (QLabel* label : cross->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (is_target_label(label)) _dress(label, mode);
    }
    if (mode == AREA_MODE && cross->layout()) cross->layout()->setSpacing(TILE_SPACING);
}

void DropOverlays::_dress(QLabel* label, OverlayMode mode) {
    if (label->findChild<DropTile*>(QString(), Qt::FindDirectChildrenOnly)) return;
    const int area = label->property("dockWidgetArea").toInt();
    if (!is_target(area)) return;
    _tiles[mode][area] = new DropTile(area, mode, label);
}

bool DropOverlays::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ChildAdded) return false;
    const auto it = _modes.find(static_cast<QWidget*>(watched));
    if (it == _modes.end()) return false;
    // The framework rebuilt its stock targets: dress each new one as it joins the cross.
    QObject* child = static_cast<QChildEvent*>(event)->child();
    if (is_target_label(child)) _dress(static_cast<QLabel*>(child), it->second);
    return false;
}

void DropOverlays::_light(OverlayMode mode, std::optional<int> area) {
    for (auto& [code, tile] : _tiles[mode]) {
        if (tile) tile->set_active(area == code);
    }
}

}  // namespace pelko
