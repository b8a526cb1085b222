/*
 * Shows two volatility readings and their difference as text rows, together with a chart of the
 * daily series. The ROWS table drives the text: the compact list and the caption header are both
 * built from it, and update_data walks it to write each row. update_data also keeps the frame it
 * was given, so redraw_last_frame can send that frame down the same path again. _init_ui has to
 * run before the first update, because update_data uses the chart without a null check.
 */
#include "gui/panels/risk_premium_panel.h"

#include <array>
#include <cmath>
#include <utility>

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/charts/iv_hv_chart.h"
#include "gui/number_format.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/chart_colors.h"
#include "managers/chart_params.h"

namespace pelko {

namespace {

const FormattedValue MISSING{"--", "gray"};

// A reading above zero (none, zero, negatives and NaN are not).
std::optional<double> positive(const std::optional<double>& v) {
    // NaN already fails the comparison; isfinite is there to turn away positive infinity.
    if (v && *v > 0.0 && std::isfinite(*v)) return v;
    return std::nullopt;
}

double raw_value(std::string_view key, const ChartParams& params) {
    // Because one branch is nullopt, the whole conditional yields a temporary copy, which the
    // const reference keeps alive to the end of the function. The spread row has no reading of its
    // own and ends up as NaN.
    const std::optional<double>& v = key == "live_vol_index_decimal" ? params.daily.live_vol_index_decimal
                                     : key == "live_hv20"            ? params.daily.live_hv20
                                                                     : std::nullopt;
    return v.value_or(std::nan(""));
}

FormattedValue vol_text(const std::optional<double>& v) {
    const std::optional<double> p = positive(v);
    if (!p) return MISSING;
    // Readings are fractions: 0.1834 becomes "18.3%".
    return {format_fixed(*p * 100.0, 1) + "%", "neutral"};
}

// Each reads its keys from `params`, ignoring `value` and `key`; ("--", "gray") unless the
// readings are above zero.
FormattedValue _fmt_iv(double, const std::string&, const ChartParams& params) {
    return vol_text(params.daily.live_vol_index_decimal);
}

FormattedValue _fmt_hv(double, const std::string&, const ChartParams& params) {
    return vol_text(params.daily.live_hv20);
}

FormattedValue _fmt_spread(double, const std::string&, const ChartParams& params) {
    const std::optional<double> iv = positive(params.daily.live_vol_index_decimal);
    const std::optional<double> hv = positive(params.daily.live_hv20);
    if (!iv || !hv) return MISSING;
    // Both readings must be present, or a lone one would pass for the spread. For 0.185 and 0.162
    // the text is "+2.3%"; a spread of exactly zero takes the plus sign and the positive colour.
    const double spread = *iv - *hv;
    // The sign follows the unrounded spread, so a hair below zero reads "-0.0%".
    return {(spread < 0.0 ? "-" : "+") + format_fixed(std::fabs(spread * 100.0), 1) + "%", data_color(spread >= 0.0)};
}

struct SpreadRow {
    std::string_view key;
    std::string_view label;
    FormattedValue (*format)(double, const std::string&, const ChartParams&);
    std::string_view tooltip;
};

// Header order, which is also the order of every update pass.
constexpr std::array<SpreadRow, 3> ROWS{{
    {"live_vol_index_decimal", "IV (30d)", &_fmt_iv, VolatilitySpreadPanel::TIP_IV},
    {"live_hv20", "HV (20d)", &_fmt_hv, VolatilitySpreadPanel::TIP_HV},
    {"iv_hv_spread", "IV-HV Spread", &_fmt_spread, VolatilitySpreadPanel::TIP_SPREAD},
}};

}  // namespace

const PanelClass VolatilitySpreadPanel::CLASS = {
    .PANEL_ID = "vol_spread",
    .PANEL_TITLE = "Volatility Spread",
    .PANEL_CATEGORY = PanelCategory::BigPicture,
    .DOCK_MIN_WIDTH = DOCK_MIN_WIDTH_PX,
};

VolatilitySpreadPanel::VolatilitySpreadPanel(QWidget* parent, std::optional<std::string> panel_id)
    : BasePanel(CLASS, parent, std::move(panel_id)), _last_chart_params(ChartParams::keyless()) {}

VolatilitySpreadPanel::~VolatilitySpreadPanel() = default;

// Empty until _init_ui has made the chart, so callers never receive a null entry.
std::vector<CrosshairHost*> VolatilitySpreadPanel::charts() const {
    if (!_iv_hv_chart) return {};
    return {_iv_hv_chart};
}

void VolatilitySpreadPanel::redraw_last_frame() {
    if (!_last_chart_params || _last_chart_params->is_keyless()) return;
    // update_data assigns _last_chart_params, so a local pointer holds the frame through the call.
    // An empty PanelView will do, as update_data ignores its view.
    const ChartParamsPtr frame = _last_chart_params;
    update_data(frame, PanelView{});
}

// ---------------------------------------------------------------- construction

void VolatilitySpreadPanel::_build_compact(QVBoxLayout* parent) {
    std::vector<MetricDescriptor> rows;
    for (const SpreadRow& r : ROWS)
        rows.push_back({std::string(r.key), std::string(r.label), r.format, std::string(r.tooltip)});
    _build_compact_list(parent, rows);
}

void VolatilitySpreadPanel::_init_ui() {
    QVBoxLayout* compact = nullptr;
    main_layout()->addWidget(make_compact_host(this, compact));
    // The compact list comes before the caption header, since make_caption_grid is handed
    // metric_rows().
    _build_compact(compact);

    std::vector<std::string> keys;
    for (const SpreadRow& r : ROWS) keys.emplace_back(r.key);
    CondensedGrid* header = make_caption_grid(metric_rows(), keys, this);
    _header_dividers = header->dividers();
    main_layout()->addWidget(header);
    main_layout()->addWidget(make_divider(QStringLiteral("vs_chart_separator"), false, this));

    // Created without a parent; adding it to the layout gives it one, and with that an owner. Its
    // stretch of 1 lets it take the spare height.
    _iv_hv_chart = new IVvsHVChart();
    _iv_hv_chart->setMinimumHeight(CHART_MIN_HEIGHT);
    main_layout()->addWidget(_iv_hv_chart, 1);
}

// ---------------------------------------------------------------- frame

void VolatilitySpreadPanel::update_data(const ChartParamsPtr& chart_params, const PanelView& /*view*/) {
    // A null pointer is treated as a keyless frame, so the rows fall back to "--" and the chart is
    // cleared.
    const ChartParamsPtr frame = chart_params ? chart_params : ChartParams::keyless();
    const ChartParams& params = *frame;
    _last_chart_params = frame;

    const ValueStyleFn style_of = [this](const std::string& color, int size) {
        return _get_value_style(color, size, false);
    };
    for (const SpreadRow& r : ROWS) {
        auto it = metric_rows().find(std::string(r.key));
        if (it == metric_rows().end()) continue;
        MetricRow& row = it->second;
        // The formatters ignore the raw value and read the frame themselves. _label_writes adds up
        // what write_metric_row returns across rows and frames.
        _label_writes += write_metric_row(row, row.format(raw_value(r.key, params), it->first, params), style_of);
    }

    const IvHvSeries& series = params.daily.iv_hv_daily_series;
    // Three cases: a filled series is drawn, dates first; a keyless frame clears the chart; a
    // keyed frame without a series leaves the chart as it was, while the rows above still update.
    if (series && !series->empty()) {
        _iv_hv_chart->set_dates(params.daily.iv_hv_dates);
        _iv_hv_chart->set_data(series, params.daily.live_vol_index_decimal, params.daily.live_hv20);
    }
    else if (params.is_keyless())
        _iv_hv_chart->clear_data();
}

// ---------------------------------------------------------------- theme

void VolatilitySpreadPanel::_apply_theme() {
    BasePanel::_apply_theme();
    forget_full_styles(metric_rows());
    // The check covers a theme pass that comes before _init_ui has made the chart.
    if (_iv_hv_chart) _iv_hv_chart->refresh_theme();
}

}  // namespace pelko
