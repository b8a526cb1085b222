// Construction, the reset path and the small setters of the heatmap chart.

#include "gui/charts/heatmap_chart.h"

#include <cmath>

#include <QPainter>
#include <QSizePolicy>
#include <QTimer>

#include "gui/appearance_registry.h"
#include "gui/ui_constants.h"
#include "managers/compute_pool.h"

namespace pelko {

HeatmapChart::HeatmapChart(QWidget* parent, HeatmapChartDeps deps)
    : CrosshairHost(parent),
      _empty_message(QString::fromUtf8(WAITING_FOR_DATA.data(), static_cast<qsizetype>(WAITING_FOR_DATA.size()))),
      _deps(std::move(deps)) {
    if (!_deps.clock) _deps.clock = system_monotonic_clock();
    _private_view = new StrikeView(this);
    _init_state();
    set_strike_view(nullptr);
    // The mailbox lives on the GUI thread, so results arrive there as queued calls.
    _mailbox = JobMailbox::create();
    _resize_timer = new QTimer(this);
    _resize_timer->setSingleShot(true);
    _resize_timer->setInterval(RESIZE_SETTLE_MS);
    connect(_resize_timer, &QTimer::timeout, this, &HeatmapChart::_on_resize_done);
    _refresh_colors();
    setMinimumHeight(MIN_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The compute pool is made here, on the GUI thread: a backdrop painted on a team thread may
    // queue the chart's first render job.
    (void)_pool();
    _crosshair_init(CrosshairClass{.SYNCS_TIME = SYNCS_TIME, .PAINTS_OFF_GUI_THREAD = true});
}

HeatmapChart::~HeatmapChart() {
    // A job still running reports into a closed mailbox: nothing reaches this chart any more.
    if (_mailbox) _mailbox->close();
}

// ---- state

void HeatmapChart::_init_state() {
    _s = State{};
    ++_render_gen;
    if (_private_view) _private_view->reset();
}

void HeatmapChart::clear_data() {
    _init_state();
    update();
}

bool HeatmapChart::_syncs_time() const { return !(_traits && _traits->projected_time); }

bool HeatmapChart::_visible(std::string_view name) const {
    const auto it = _element_visible.find(legend_element(name));
    return it == _element_visible.end() || it->second;
}

// ---- setters

void HeatmapChart::set_traits(const Traits* traits, std::string config_prefix) {
    _traits = traits;
    _config_prefix = std::move(config_prefix);
    _empty_message = QString::fromUtf8(WAITING_FOR_DATA.data(), static_cast<qsizetype>(WAITING_FOR_DATA.size()));
    clear_data();
    _refresh_colors();
}

void HeatmapChart::set_latest_tick(bool on) {
    if (on == _latest_tick) return;
    _latest_tick = on;
    _s._cached_colorbar_img = QImage();
    update();
}

void HeatmapChart::set_value_unit(std::optional<double> scale, std::string per) {
    const double s = (scale && std::isfinite(*scale) && *scale > 0.0) ? *scale : 1.0;
    if (s == _value_scale && per == _value_per) return;
    _value_scale = s;
    _value_per = std::move(per);
    update();
}

void HeatmapChart::set_empty_message(const QString& message) {
    if (!message.isEmpty()) _empty_message = message;
    if (_s._series.empty()) update();
}

void HeatmapChart::set_element_visible(const std::string& name, bool visible) {
    const bool was = _visible(name);
    _element_visible[name] = visible;
    // The contour is traced only while shown: showing it needs one blur-only job.
    if (visible && !was && name == "charm_flip") _s._blur_dirty = true;
    update();
}

void HeatmapChart::set_level_display_mode(const std::string& name, const std::string& mode) {
    _display_modes[name] = (mode == "line" || mode == "path" || mode == "both") ? mode : "line";
    update();
}

void HeatmapChart::invalidate_render() {
    _refresh_colors();
    update();
}

void HeatmapChart::set_tabified(bool tabified) {
    if (tabified == _tabified) return;
    _tabified = tabified;
    update();
}

void HeatmapChart::set_strike_view(StrikeView* view) {
    if (!view) view = _private_view;
    if (_view && _view.data() == view) return;
    for (QMetaObject::Connection& c : _view_connections) {
        disconnect(c);
        c = {};
    }
    _view = view;
    _view_connections = {connect(view, &StrikeView::moved, this, qOverload<>(&CrosshairHost::update)),
                         connect(view, &StrikeView::retargeted, this, &HeatmapChart::_on_view_retargeted)};
    _on_view_retargeted();
}

void HeatmapChart::_on_view_retargeted() {
    _recompute_visible_strikes();
    update();
}

}  // namespace pelko
