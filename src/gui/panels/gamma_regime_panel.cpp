/*
 * Shows the net gamma exposure as a two-value header over an intraday chart, from whichever of two
 * series the frame carries. update_data picks the traits that suit the frame, writes the header
 * from the latest open-interest reading, then pushes the series. _traits is the shared state:
 * _build_rows lays out its rows by _traits.key, so the traits have to be settled before rows are
 * resolved. The drawer's Curves choice changes _view and runs the last frame through the same path
 * again.
 */
#include "gui/panels/gamma_regime_panel.h"

#include <cmath>
#include <utility>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/number_format.h"
#include "gui/panels/condensed_header.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/chart_colors.h"
#include "gui/ui_constants.h"

namespace pelko {

namespace {

const char* const TIP_NET_GEX =
    "Net GEX: notional delta dealers must hedge per 1% spot move.\n"
    "Positive = mean-reverting. Negative = trend-amplifying.\n"
    "Zero crossing = gamma flip.";
const char* const TIP_REGIME =
    "Gamma Regime from net GEX sign.\n"
    "POS = dealers long gamma, stabilizing.\n"
    "NEG = dealers short gamma, amplifying.";

const FormattedValue MISSING{"--", "neutral"};

// The column counts a row's fields with the epoch as 0, so column 1 is the first value after it.
LegendElement element(std::string name, std::string label, std::size_t column, std::string_view symbol) {
    return LegendElement{std::move(name), std::move(label), "data_positive_color", column, "money", std::string(symbol)};
}

TimeseriesTraits regime_traits() {
    TimeseriesTraits t;
    t.key = "net_gamma_vol";
    t.display_name = "Regime";
    t.panel_title = "Regime";
    t.series_key = "net_gamma_vol_series";
    t.render_mode = "signed";
    t.value_fmt = "money";
    t.legend_elements = {element("value", "Net GEX (Vol)", 1, GLYPH_SOLID),
                         element("oi", "Net GEX (OI)", GammaRegimePanel::OI, GLYPH_DOTTED)};
    t.sign_colored = {"value", "oi"};
    return t;
}

// A copy of the Split traits with the three fields that tell the variants apart replaced.
TimeseriesTraits variant(std::string key, LegendElement only) {
    // Built from the function and not copied from REGIME_TRAITS, which is defined further down and
    // so is not yet initialised when the two variants below are.
    TimeseriesTraits t = regime_traits();
    t.key = std::move(key);
    t.legend_elements = {std::move(only)};
    // The "oi" element went with the replaced legend, so its name must leave this list too.
    t.sign_colored = {"value"};
    return t;
}

const TimeseriesTraits SYNTH_TRAITS = variant("net_gamma_synth", element("value", "Net GEX (Synthetic)", 1, GLYPH_SOLID));
const TimeseriesTraits OI_ONLY_TRAITS = variant("net_gamma_oi_only", element("value", "Net GEX (OI)", 1, GLYPH_DOTTED));

// A finite reading, else none.
std::optional<double> finite(std::optional<double> v) {
    // Folds none, NaN and infinity into one case, so callers have a single test to make.
    if (v && std::isfinite(*v)) return v;
    return std::nullopt;
}

const TimeseriesRowsPtr& no_rows() {
    // One shared list for the whole run, so two empty results are the same pointer.
    static const TimeseriesRowsPtr empty = std::make_shared<const TimeseriesRows>();
    return empty;
}

}  // namespace

const TimeseriesTraits REGIME_TRAITS = regime_traits();

// ---------------------------------------------------------------- money text

std::string _format_currency(std::optional<double> value, std::string_view cs) {
    if (!finite(value)) return "--";
    const double mag = std::fabs(*value);
    // The sign goes before the currency symbol: -2.5e9 with "$" gives "-$2.5B".
    std::string out = *value < 0.0 ? "-" : "";
    out += cs;
    if (mag >= 1e9) return out + format_fixed(mag / 1e9, 1) + "B";
    if (mag >= 1e6) return out + format_fixed(mag / 1e6, 0) + "M";
    if (mag >= 1e3) return out + format_fixed(mag / 1e3, 0) + "K";
    std::string whole = format_fixed(mag, 0);
    // Only magnitudes below 1e3 get here, so a comma is due just when rounding gives a fourth
    // digit: 999.6 becomes "1000", i starts at 4, and the comma goes in at index 1 for "1,000".
    for (std::size_t i = whole.size(); i > 3; i -= 3) whole.insert(i - 3, ",");
    return out + whole;
}

std::string _format_currency_signed(std::optional<double> value, std::string_view cs) {
    if (!finite(value)) return "--";
    // A negative value already has its sign from _format_currency, and zero gets none: 1.5e9 reads
    // "+$1.5B", 0 reads "$0".
    return (*value > 0.0 ? "+" : "") + _format_currency(value, cs);
}

// ---------------------------------------------------------------- construction

GammaRegimePanel::GammaRegimePanel(QWidget* parent, std::optional<std::string> panel_id)
    : TimeseriesPanelBase(std::string(CLASS_PANEL_TITLE), parent,
                          panel_id ? std::move(panel_id) : std::optional<std::string>(std::string(CLASS_PANEL_ID))) {}

GammaRegimePanel::~GammaRegimePanel() = default;

void GammaRegimePanel::_build_compact(QVBoxLayout* layout) {
    _build_compact_list(layout, {{"gr_net_gex", "Net GEX", &GammaRegimePanel::_fmt_net_gex, TIP_NET_GEX},
                                 {"gr_regime", "Regime", &GammaRegimePanel::_fmt_regime, TIP_REGIME}});
}

void GammaRegimePanel::_init_ui() {
    _traits = REGIME_TRAITS;
    const std::string stored = config::UI_SETTINGS().value<std::string>(_view_key(), "split");
    // A stored text other than "synth" counts as split. This is settled before the drawer is
    // created, because its Curves choice takes the starting option from _view.
    _view = stored == "synth" ? "synth" : "split";
    // Empty differs from both true and false, so the first frame with data sets the drawer row
    // whichever way it goes.
    _view_enabled.reset();
    _rs_cp.reset();
    _rs_key.reset();
    _rs_series = no_rows();
    _init_timeseries_state();

    QVBoxLayout* compact = nullptr;
    main_layout()->addWidget(make_compact_host(this, compact));
    _build_compact(compact);

    // Needs the compact rows from _build_compact above, since a key without a row gets no cell.
    CondensedGrid* header = make_caption_grid(metric_rows(), {"gr_net_gex", "gr_regime"}, this);
    _header_dividers = header->dividers();
    main_layout()->addWidget(header);
    main_layout()->addWidget(make_divider(QStringLiteral("gamma_regime_chart_separator"), false, this));

    auto* content = new QHBoxLayout();
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(COMPONENT_GAP);
    main_layout()->addLayout(content, 1);
    content->addWidget(_create_chart(CHART_MIN_HEIGHT), 1);
    _create_drawer(content);
}

// ---------------------------------------------------------------- header

std::optional<double> GammaRegimePanel::_latest_oi(const ChartParams& chart_params) {
    const auto& combined = chart_params.series.net_gamma_vol_series;
    if (!combined.empty()) {
        // Only the newest entry is looked at. If its open-interest value is not finite, the legacy
        // series is tried next, not an older entry of this one.
        if (const std::optional<double> oi = finite(std::get<OI>(combined.back()))) return oi;
    }
    const auto& legacy = chart_params.series.gamma_regime_series;
    if (!legacy.empty()) return finite(std::get<1>(legacy.back()));
    return std::nullopt;
}

FormattedValue GammaRegimePanel::_fmt_net_gex(double, const std::string&, const ChartParams& chart_params) {
    // The numeric argument is ignored: both header values come from the frame itself, which is why
    // update_data passes NaN for it.
    const std::optional<double> total = _latest_oi(chart_params);
    if (!total) return MISSING;
    return {_format_currency_signed(total, chart_params.instrument.currency_symbol), data_color(*total >= 0.0)};
}

FormattedValue GammaRegimePanel::_fmt_regime(double, const std::string&, const ChartParams& chart_params) {
    const std::optional<double> total = _latest_oi(chart_params);
    if (!total) return MISSING;
    // Zero counts as positive.
    return {*total >= 0.0 ? "POS" : "NEG", data_color(*total >= 0.0)};
}

// ---------------------------------------------------------------- traits and series

const TimeseriesTraits& GammaRegimePanel::_display_traits(const ChartParams& chart_params) const {
    // The combined series wins when both are there. A frame with the legacy series alone shows the
    // open-interest curve whatever _view says, and _view counts again with the next combined
    // frame.
    if (!chart_params.series.net_gamma_vol_series.empty()) return _view == "synth" ? SYNTH_TRAITS : REGIME_TRAITS;
    if (!chart_params.series.gamma_regime_series.empty()) return OI_ONLY_TRAITS;
    // An empty frame keeps what is on display.
    return _traits;
}

GammaRegimePanel::RowsSource GammaRegimePanel::_rows_source(const ChartParams& chart_params) const {
    RowsSource s;
    s.traits_key = _traits.key;
    s.session = chart_params.frame.data_session_token;
    if (_traits.key == OI_ONLY_TRAITS.key) {
        const auto& legacy = chart_params.series.gamma_regime_series;
        s.count = legacy.size();
        if (!legacy.empty()) {
            s.first_legacy = legacy.front();
            s.last_legacy = legacy.back();
        }
    } else {
        const auto& combined = chart_params.series.net_gamma_vol_series;
        s.count = combined.size();
        if (!combined.empty()) {
            s.first_combined = combined.front();
            s.last_combined = combined.back();
        }
    }
    return s;
}

TimeseriesRowsPtr GammaRegimePanel::_build_rows(const ChartParams& chart_params) const {
    TimeseriesRows rows;
    if (_traits.key == OI_ONLY_TRAITS.key) {
        const auto& legacy = chart_params.series.gamma_regime_series;
        rows.reserve(legacy.size());
        // The legacy series has no spot, so 0.0 fills the place that holds the spot in the other
        // two layouts.
        for (const auto& [epoch, oi] : legacy) rows.push_back(TimeseriesRow{epoch, {oi, 0.0}});
    } else if (_traits.key == SYNTH_TRAITS.key) {
        // Exposure is linear in contracts: volume plus open interest is the exposure on synthetic
        // open interest. A missing OI value counts as none traded.
        const auto& combined = chart_params.series.net_gamma_vol_series;
        rows.reserve(combined.size());
        // With a volume exposure of 3e8 and an open-interest one of 2e8 the row holds 5e8; with
        // NaN for the second it holds 3e8, where a plain sum would turn the whole point into NaN.
        for (const auto& [epoch, vol, spot, oi] : combined)
            rows.push_back(TimeseriesRow{epoch, {vol + finite(oi).value_or(0.0), spot}});
    } else {
        const auto& combined = chart_params.series.net_gamma_vol_series;
        rows.reserve(combined.size());
        // Split keeps both exposures apart and passes the open-interest value on as it is, finite
        // or not.
        for (const auto& [epoch, vol, spot, oi] : combined) rows.push_back(TimeseriesRow{epoch, {vol, spot, oi}});
    }
    if (rows.empty()) return no_rows();
    return std::make_shared<const TimeseriesRows>(std::move(rows));
}

TimeseriesRowsPtr GammaRegimePanel::_resolve_series(const ChartParamsPtr& chart_params) {
    // The first of two shortcuts: the same frame under the same traits returns its rows at once.
    // The key is part of the test because a change of the Curves choice sends the same frame again
    // under other traits. A null frame does not take this path.
    if (chart_params && chart_params == _rs_cp && _rs_key == _traits.key) return _rs_series;
    ++_resolutions;
    // Holds the keyless frame that replaces a null one, so the reference below stays valid to the
    // end of the call.
    const ChartParamsPtr held = chart_params ? chart_params : ChartParams::keyless();
    const ChartParams& frame = *held;
    RowsSource source = _rows_source(frame);
    // The second shortcut: a new frame whose series matches the last build gets the same
    // _built_rows pointer back, without a copy of the rows.
    if (source != _built_from) {
        ++_builds;
        _built_rows = _build_rows(frame);
        _built_from = std::move(source);
    }
    _rs_cp = chart_params;
    _rs_key = _traits.key;
    _rs_series = _built_rows;
    return _rs_series;
}

// ---------------------------------------------------------------- frame

void GammaRegimePanel::update_data(const ChartParamsPtr& chart_params, const PanelView& view) {
    const ChartParamsPtr frame = chart_params ? chart_params : ChartParams::keyless();
    const ChartParams& params = *frame;
    _last_chart_params = frame;
    _last_view = view;

    const TimeseriesTraits& traits = _display_traits(params);
    // _display_traits may return _traits itself, for an empty frame; the keys are then equal and
    // nothing is assigned.
    if (traits.key != _traits.key) {
        _traits = traits;
        _legend_sig.reset();
        if (_chart) _chart->set_traits(_traits);
    }

    const bool combined = !params.series.net_gamma_vol_series.empty();
    // A frame with neither series leaves the choice as it is. Without a drawer nothing is
    // recorded, so the row is still set once there is one.
    if ((combined || !params.series.gamma_regime_series.empty()) && _view_enabled != combined && _drawer) {
        // Both views need the volume-weighted total: a legacy-only frame greys the choice.
        _view_enabled = combined;
        _drawer->set_row_enabled("regime_view", combined);
    }

    const ValueStyleFn style_of = [this](const std::string& color, int size) {
        return _get_value_style(color, size, false);
    };
    for (auto& [key, row] : metric_rows())
        _label_writes += write_metric_row(row, row.format(std::nan(""), key, params), style_of);

    // Comes last because the rows depend on the traits chosen above.
    _push_series(frame, view);
}

// ---------------------------------------------------------------- Curves choice

void GammaRegimePanel::_build_drawer_sections() {
    _drawer->add_section("VIEW");
    // These option texts are also the values that _drawer_get returns and _drawer_set receives,
    // while the settings hold "split" or "synth"; a changed text has to change in all three
    // places.
    _drawer->add_choice("regime_view", "Curves", {"Split", "Synthetic"},
                        std::string(_view == "synth" ? "Synthetic" : "Split"));
}

DrawerValue GammaRegimePanel::_drawer_get(const std::string& key, const DrawerValue& default_value) const {
    if (key == "regime_view") return std::string(_view == "synth" ? "Synthetic" : "Split");
    return default_value;
}

void GammaRegimePanel::_drawer_set(const std::string& key, const DrawerValue& value) {
    if (key != "regime_view") return;
    // A value that holds no string gives a null pointer here and counts as Split.
    const auto* text = std::get_if<std::string>(&value);
    const std::string view = text && *text == "Synthetic" ? "synth" : "split";
    // Choosing the current view again neither writes the settings nor redraws.
    if (view == _view) return;
    _view = view;
    // Saved before the test for a last frame, so a choice made before any data arrives is kept
    // too.
    config::UI_SETTINGS().put(_view_key(), _view);
    config::save_config();
    if (!_last_chart_params) return;
    // Copies: the update replaces both members.
    const ChartParamsPtr frame = _last_chart_params;
    const PanelView last_view = _last_view.value_or(PanelView{});
    update_data(frame, last_view);
}

// ---------------------------------------------------------------- theme

void GammaRegimePanel::_apply_theme() {
    TimeseriesPanelBase::_apply_theme();
    // Runs after the base's theme pass; the header values take their new styles when update_data
    // next writes the rows.
    forget_full_styles(metric_rows());
}

}  // namespace pelko
