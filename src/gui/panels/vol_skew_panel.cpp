/*
 * Turns each frame into two header values and a smile chart. update_data is the centre: it stores
 * the frame, shows or hides the surface button, rewrites the labels and then feeds the chart. The
 * button's click and redraw_last_frame work from that stored frame, so neither waits for a new
 * one. The chart is created in _init_ui and update_data uses it unchecked, so _init_ui has to run
 * first.
 */
#include "gui/panels/vol_skew_panel.h"

#include <cmath>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "analytics/iv_prep.h"
#include "analytics/skew_data.h"
#include "data/multi_expiry_manager.h"
#include "gui/charts/skew_chart.h"
#include "gui/number_format.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/chart_colors.h"
#include "managers/chart_params.h"

namespace pelko {

const PanelClass VolSkewPanel::CLASS = {
    .PANEL_ID = "vol_skew",
    .PANEL_TITLE = "Volatility Skew",
    .USES_FUTURES_SCALE = true,
    .DOCK_MIN_WIDTH = DOCK_MIN_WIDTH_PX,
};

VolSkewPanel::VolSkewPanel(QWidget* parent, std::optional<std::string> panel_id)
    : BasePanel(CLASS, parent, std::move(panel_id)) {}

VolSkewPanel::~VolSkewPanel() = default;

std::vector<CrosshairHost*> VolSkewPanel::charts() const {
    // Before _init_ui the list is empty, so callers never receive a null chart.
    if (!_skew_chart) return {};
    return {_skew_chart};
}

void VolSkewPanel::redraw_last_frame() {
    if (!_last_chart_params || _last_chart_params->is_keyless()) return;
    // update_data takes its argument by reference and assigns _last_chart_params; passing the
    // member itself would make the parameter an alias of what is being overwritten.
    const ChartParamsPtr frame = _last_chart_params;
    update_data(frame, PanelView{});
}

// ---------------------------------------------------------------- construction

void VolSkewPanel::_build_compact(QVBoxLayout* layout) {
    // The keys given here are the ones update_data looks up again, so a row added here also needs
    // its key in that loop to be refreshed.
    _build_compact_list(layout, {{KEY_ATM_IV, "ATM IV", &VolSkewPanel::_fmt_atm_iv, TIP_ATM_IV},
                                 {KEY_PUT_SKEW, "Put Skew", &VolSkewPanel::_fmt_put_skew, TIP_PUT_SKEW}});
}

void VolSkewPanel::_init_ui() {
    // The stored frame and both surface flags start over together with the widgets, so no click
    // can draw from an earlier frame.
    _last_chart_params.reset();
    _surface_enabled = false;
    _surface_available = false;

    QVBoxLayout* cl = nullptr;
    main_layout()->addWidget(make_compact_host(this, cl));
    _build_compact(cl);

    CondensedGrid* header = make_caption_grid(metric_rows(), {KEY_ATM_IV, KEY_PUT_SKEW}, this,
                                              _get_value_style("gray", CONDENSED_VALUE_FONT_PX, false));
    _header_dividers = header->dividers();
    main_layout()->addWidget(header);
    main_layout()->addWidget(make_divider(QStringLiteral("skew_chart_separator"), false, this));

    _skew_chart = new SkewChart(this);
    _skew_chart->setMinimumHeight(CHART_MIN_HEIGHT);
    // Stretch 1 gives the chart the spare height; the widgets above are added without a stretch.
    main_layout()->addWidget(_skew_chart, 1);
}

// ---------------------------------------------------------------- header and mode

QString VolSkewPanel::_surface_text() const {
    return _surface_enabled ? QStringLiteral("Surface") : QStringLiteral("0DTE");
}

detail::HeaderBar* VolSkewPanel::_create_panel_header() {
    detail::HeaderBar* bar = BasePanel::_create_panel_header();
    // Each header gets a new button, and its text comes from the kept flag, so a rebuilt header
    // shows the mode the chart is in.
    auto* btn = new QPushButton(_surface_text());
    btn->setObjectName(QStringLiteral("surface_toggle_btn"));
    btn->setCursor(Qt::PointingHandCursor);
    btn->setFixedHeight(SURFACE_BTN_H);
    btn->setToolTip(QString::fromUtf8(SURFACE_TOOLTIP));
    connect(btn, &QPushButton::clicked, this, [this] { _on_surface_toggle_clicked(); });
    _surface_toggle_btn = btn;
    if (auto* layout = qobject_cast<QHBoxLayout*>(bar->layout())) layout->insertWidget(1, btn);
    // Set after the insertion, because a widget made visible without a parent opens as a window of
    // its own.
    btn->setVisible(_surface_available);
    return bar;
}

void VolSkewPanel::_set_surface_available(bool available) {
    if (available == _surface_available) return;
    // The flag is kept even when there is no button; the next header reads it when it is built.
    _surface_available = available;
    if (_surface_toggle_btn) _surface_toggle_btn->setVisible(available);
}

void VolSkewPanel::_on_surface_toggle_clicked() {
    _surface_enabled = !_surface_enabled;
    if (_surface_toggle_btn) {
        _surface_toggle_btn->setText(_surface_text());
        _style_header_toggle(_surface_toggle_btn, "surface_toggle_btn", _surface_enabled);
    }
    // The chart changes at once from the stored frame. Without a frame, or on a keyless one, only
    // the flag changes and the next drawable frame applies it.
    if (_last_chart_params && !_last_chart_params->is_keyless()) _update_surface(*_last_chart_params);
}

void VolSkewPanel::_update_surface(const ChartParams& params) {
    const auto& manager = params.expiry.expiry_manager;
    // All three conditions must hold to show the surface. Otherwise its data is cleared, which is
    // also how switching the mode off takes effect.
    if (_surface_enabled && manager && manager->has_data()) {
        const int decimals = params.instrument.strike_decimals.value_or(0);
        // A non-finite spot is no spot: it would put every position of the chart at NaN.
        const std::optional<double> spot = params.frame.spot_price;
        // A missing, NaN or infinite spot reaches the chart as 0.0, and a missing transform as the
        // identity.
        _skew_chart->set_surface_data(manager->get_iv_surface(), spot && std::isfinite(*spot) ? *spot : 0.0,
                                      params.futures.futures_transform.value_or(IDENTITY_TRANSFORM), decimals);
    } else {
        _skew_chart->clear_surface_data();
    }
}

// ---------------------------------------------------------------- frame

void VolSkewPanel::update_data(const ChartParamsPtr& chart_params, const PanelView& /*view*/) {
    // A null argument is replaced by a keyless frame, so the code below can read params without
    // checks and the stored frame is not null after the first update.
    const ChartParamsPtr frame = chart_params ? chart_params : ChartParams::keyless();
    const ChartParams& params = *frame;
    _last_chart_params = frame;
    _set_surface_available(params.expiry.expiry_manager != nullptr);

    const ValueStyleFn style_of = [this](const std::string& color, int size) {
        return _get_value_style(color, size, false);
    };
    for (const char* key : {KEY_ATM_IV, KEY_PUT_SKEW}) {
        auto it = metric_rows().find(key);
        if (it == metric_rows().end()) continue;
        // The raw value is NaN because both formatters ignore it and compute from params.
        const FormattedValue fv = it->second.format(std::nan(""), it->first, params);
        _label_writes += write_metric_row(it->second, fv, style_of);
    }

    const std::optional<double> spot = params.frame.spot_price;
    SkewData data = _extract_skew_data(params.frame.options_data, spot);
    const FuturesTransform xf = params.futures.futures_transform.value_or(IDENTITY_TRANSFORM);
    const int decimals = params.instrument.strike_decimals.value_or(0);
    // A smile needs at least two strikes and a non-zero spot. With no strikes the chart is
    // emptied; in the cases between, such as one strike or a missing spot, neither branch runs and
    // the chart keeps its last smile.
    if (data.strikes.size() >= 2 && spot && *spot != 0.0) {
        _skew_chart->set_data(std::move(data.strikes), std::move(data.call_iv), std::move(data.put_iv), *spot, xf,
                              decimals);
        // With the mode off nothing has to be done here, since the click that switched it off
        // already cleared the surface.
        if (_surface_enabled) _update_surface(params);
    } else if (data.strikes.empty()) {
        _skew_chart->clear_data();
    }
}

FormattedValue VolSkewPanel::_fmt_atm_iv(double, const std::string&, const ChartParams& params) {
    const double iv = params.levels.atm_iv;
    if (!is_priced_iv(iv)) return {"--", "gray"};
    // The level is a fraction: 0.153 becomes "15.3%".
    return {format_fixed(iv * 100.0, 1) + "%", "neutral"};
}

FormattedValue VolSkewPanel::_fmt_put_skew(double, const std::string&, const ChartParams& params) {
    const std::optional<double> skew =
        _compute_put_skew(params.frame.options_data, params.frame.spot_price, params.levels.atm_iv);
    if (!skew) return {"--", "gray"};
    // The sign is written by hand in front of the absolute value, so 2.34 reads "+2.3%" and -2.34
    // reads "-2.3%". Zero counts as positive, and the same test picks the colour.
    const bool positive = *skew >= 0.0;
    return {(positive ? "+" : "-") + format_fixed(std::abs(*skew), 1) + "%", data_color(positive)};
}

// ---------------------------------------------------------------- theme

void VolSkewPanel::_apply_theme() {
    BasePanel::_apply_theme();
    forget_full_styles(metric_rows());
    // The chart and the button are checked because either may not exist yet when a theme is
    // applied.
    if (_skew_chart) _skew_chart->refresh_theme();
    if (_surface_toggle_btn) _style_header_toggle(_surface_toggle_btn, "surface_toggle_btn", _surface_enabled);
}

}  // namespace pelko
