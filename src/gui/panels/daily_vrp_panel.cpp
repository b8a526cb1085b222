/*
 * Takes one frame at a time into a four-value header, a VRP histogram and the candles below it.
 * update_data first accepts new daily lists, then puts the live value into the live day's slot and
 * derives the mean, the colour range and the header values from the result. Accepted lists stay in
 * members, so a frame without a list goes on with the last one until a keyless frame empties them.
 * _init_ui has to run before the first update_data, which relies on both charts and the header
 * being there.
 */
#include "gui/panels/daily_vrp_panel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>
#include <span>
#include <string_view>

#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

#include "gui/charts/daily_candlestick_chart.h"
#include "gui/panels/daily_vrp_format.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/chart_colors.h"
#include "managers/chart_params.h"
#include "managers/daily_live.h"

namespace pelko {

namespace {

constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

std::string upper(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::toupper is undefined for a negative char value.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

}  // namespace

const PanelClass DailyVRPPanel::CLASS = {
    .PANEL_ID = "daily_vrp",
    .PANEL_TITLE = "Daily Volatility Risk Premium",
    .PANEL_CATEGORY = PanelCategory::BigPicture,
    .DOCK_MIN_WIDTH = DOCK_MIN_WIDTH_PX,
};

DailyVRPPanel::DailyVRPPanel(QWidget* parent, std::optional<std::string> panel_id, WallClock clock)
    : BasePanel(CLASS, parent, std::move(panel_id)), _clock(std::move(clock)) {}

DailyVRPPanel::~DailyVRPPanel() = default;

std::vector<CrosshairHost*> DailyVRPPanel::charts() const {
    std::vector<CrosshairHost*> out;
    if (_chart) out.push_back(_chart);
    if (_candle_chart) out.push_back(_candle_chart);
    return out;
}

CrosshairHost* DailyVRPPanel::main_chart() const { return _chart; }

void DailyVRPPanel::redraw_last_frame() {
    // A keyless frame holds nothing to draw again, so it is skipped like no frame at all.
    if (!_last_chart_params || _last_chart_params->is_keyless()) return;
    const ChartParamsPtr frame = _last_chart_params;
    update_data(frame, PanelView{});
}

// ---------------------------------------------------------------- construction

void DailyVRPPanel::_build_compact(QVBoxLayout* layout) {
    std::vector<MetricDescriptor> rows;
    for (const daily_vrp::MetricSpec& m : daily_vrp::METRICS)
        rows.push_back({std::string(m.key), std::string(m.compact_label), m.format, std::string(m.tooltip)});
    _build_compact_list(layout, rows);
}

void DailyVRPPanel::_init_ui() {
    QVBoxLayout* cl = nullptr;
    main_layout()->addWidget(make_compact_host(this, cl));
    // The compact rows must exist before the loop below, which looks up each metric's row by key
    // and makes no cell for a key without one.
    _build_compact(cl);

    _header = new CondensedGrid(this);
    for (const daily_vrp::MetricSpec& m : daily_vrp::METRICS) {
        auto it = metric_rows().find(std::string(m.key));
        if (it == metric_rows().end()) continue;
        add_condensed_cell(_header->add_cell(), it->first, it->second, CondensedNameRole::Caption,
                           _get_value_style("gray", CONDENSED_VALUE_FONT_PX, false),
                           QString::fromStdString(upper(m.header_label)));
    }
    main_layout()->addWidget(_header);
    main_layout()->addWidget(make_divider(QStringLiteral("dvp_chart_separator"), false, this));

    _chart_splitter = new QSplitter(Qt::Vertical, this);
    _chart_splitter->setProperty("role", "chart-splitter");
    _chart_splitter->setChildrenCollapsible(false);
    _chart_splitter->setHandleWidth(4);
    _chart = new DailyVRPChart(_chart_splitter);
    _chart->setMinimumHeight(CHART_MIN_HEIGHT);
    _candle_chart = new DailyCandlestickChart(_chart_splitter);
    _candle_chart->setMinimumHeight(CHART_MIN_HEIGHT);
    _chart_splitter->addWidget(_chart);
    _chart_splitter->addWidget(_candle_chart);
    // Spare height is shared two to one between the histogram and the candles.
    _chart_splitter->setStretchFactor(0, 2);
    _chart_splitter->setStretchFactor(1, 1);
    main_layout()->addWidget(_chart_splitter, 1);
}

// ---------------------------------------------------------------- frame

const std::string& DailyVRPPanel::_live_day(const ChartParams& params) {
    const std::optional<double> close = params.gtbr.session_close_epoch;
    // A day read from the session close holds for that close; one read from the clock is read again.
    if (!close || _live_day_text.empty() || _live_day_close != close) {
        _live_day_text = live_day(params, _clock);
        // Kept together with the text: a day read from the clock leaves none here, so the first
        // frame that carries a close differs from it and the day is read again.
        _live_day_close = close;
    }
    return _live_day_text;
}

const std::vector<DailyBar>& DailyVRPPanel::_sync_ohlc_to_vrp() {
    if (_synced_valid) return _synced_ohlc;
    _synced_valid = true;
    if (_last_daily_series->empty() || _last_ohlc->empty()) {
        _synced_ohlc = *_last_ohlc;
        return _synced_ohlc;
    }
    const auto& series = *_last_daily_series;
    // The views point into the strings of _last_daily_series, which is not replaced while this set
    // is in use.
    std::set<std::string_view> days;
    // Only the newest DAILY_VRP_WINDOW days count; with 10 more stored than that, from is 10 and
    // the oldest 10 are passed over.
    const std::size_t from = series.size() > static_cast<std::size_t>(DAILY_VRP_WINDOW) ? series.size() - DAILY_VRP_WINDOW : 0;
    for (std::size_t i = from; i < series.size(); ++i) days.insert(series[i].first);
    _synced_ohlc.clear();
    for (const DailyBar& b : *_last_ohlc)
        if (days.contains(b.date)) _synced_ohlc.push_back(b);
    return _synced_ohlc;
}

void DailyVRPPanel::update_data(const ChartParamsPtr& chart_params, const PanelView& /*view*/) {
    const ChartParamsPtr frame = chart_params ? chart_params : ChartParams::keyless();
    const ChartParams& params = *frame;
    _last_chart_params = frame;

    const DailyVrpSeries& series = params.daily.vrp_daily_series;
    // An absent or empty list in a frame that has a key changes nothing here, so the last accepted
    // days stay on display.
    if (series && !series->empty() && series != _last_daily_series) {
        _last_daily_series = series;
        _chart->set_dates(params.daily.vrp_dates);
        const std::size_t n = series->size();
        const std::size_t from = n > static_cast<std::size_t>(DAILY_VRP_WINDOW) ? n - DAILY_VRP_WINDOW : 0;
        double sum = 0.0;
        for (std::size_t i = from; i < n; ++i) sum += (*series)[i].second;
        // The list is not empty here, so n - from is at least 1 and the division is defined.
        _last_daily_mean = sum / static_cast<double>(n - from);
        _last_daily_std = params.daily.vrp_dist_std;
        _synced_valid = false;
    } else if ((!series || series->empty()) && params.is_keyless()) {
        // The shared empty list, not a null pointer, since the code below and _sync_ohlc_to_vrp
        // dereference this member without asking.
        _last_daily_series = empty_series<std::pair<std::string, double>>();
        _last_daily_mean = 0.0;
        _last_daily_std = 0.0;
        _synced_valid = false;
        _chart->clear_data();
    }
    const SharedSeries<DailyBar>& ohlc = params.daily.index_daily_ohlc;
    if (ohlc && !ohlc->empty() && ohlc != _last_ohlc) {
        _last_ohlc = ohlc;
        _candle_chart->set_dates(params.daily.ohlc_dates);
        // Either list can change alone, and the kept candle bars depend on both, so each branch
        // that accepts or clears a list drops them.
        _synced_valid = false;
    } else if ((!ohlc || ohlc->empty()) && params.is_keyless()) {
        _last_ohlc = empty_series<DailyBar>();
        _synced_valid = false;
        _candle_chart->clear_data();
    }

    // A NaN live VRP counts as none everywhere, so it never repaints the histogram by itself.
    std::optional<double> live = params.levels.vrp_global;
    if (live && std::isnan(*live)) live.reset();
    const std::optional<double> spot = params.frame.spot_price;

    const std::vector<DailyBar>& synced = _sync_ohlc_to_vrp();
    if (!synced.empty()) _candle_chart->set_data(synced, spot);

    const auto& stored = *_last_daily_series;
    const std::string& day = _live_day(params);
    // The series with the live value in today's slot: the mean, the range and the rank read it.
    const LiveSlotValues slot = vrp_with_live(stored, live, day);
    const std::size_t n_stored = stored.size();
    const auto window_from = [](std::size_t end) {
        return end > static_cast<std::size_t>(DAILY_VRP_WINDOW) ? end - DAILY_VRP_WINDOW : std::size_t{0};
    };
    double mean = _last_daily_mean;
    // A live value that took a stored day's slot moves the mean: with 0.02, 0.04, 0.06 stored, the
    // last dated today, and 0.09 live, it goes from 0.04 to 0.05. Without a replacement the mean
    // stays that of the stored days alone.
    if (slot.replaced) {
        double sum = 0.0;
        for (std::size_t i = window_from(n_stored); i < n_stored; ++i) sum += slot.values[i];
        mean = sum / static_cast<double>(n_stored - window_from(n_stored));
    }
    _chart->set_data(_last_daily_series, live, mean, _last_daily_std, day);

    // NaN marks a value that cannot be had in this frame; the formatters turn it into "--". The
    // live VRP can show without stored days, but the percentile and the distance from the mean
    // need both.
    double hero_pct = NONE, hero_regime = NONE;
    const double hero_vrp = live.value_or(NONE);
    const double hero_mean = stored.empty() ? NONE : mean;
    if (live && !stored.empty()) {
        hero_pct = live_percentile(stored, live, day, PCT_WINDOW).value_or(NONE);
        hero_regime = *live - mean;
    }

    std::optional<std::pair<double, double>> range;
    // minmax needs at least one element, so without stored days there is no range and the
    // formatters' own colours stand.
    if (!stored.empty()) {
        const auto tail = std::span(slot.values).subspan(window_from(slot.values.size()));
        const auto [lo, hi] = std::ranges::minmax(tail);
        range = {lo, hi};
    }

    const ValueStyleFn style_of = [this](const std::string& color, int size) {
        return _get_value_style(color, size, false);
    };
    // _label_writes adds up over all frames, so the count before the loop is what tells whether
    // this frame changed a text.
    const int texts_before = _label_writes.texts;
    for (auto& [key, row] : metric_rows()) {
        const double raw = key == daily_vrp::KEY_VRP_DAILY    ? hero_vrp
                           : key == daily_vrp::KEY_PERCENTILE ? hero_pct
                           : key == daily_vrp::KEY_REGIME     ? hero_regime
                           : key == daily_vrp::KEY_MEAN       ? hero_mean
                                                              : NONE;
        FormattedValue fv = row.format(raw, key, params);
        if (fv.color != "gray" && range) {
            const auto [lo, hi] = *range;
            // Each metric takes its colour from a point between lo and hi. A percentile is first
            // mapped onto that range: with lo -0.02, hi 0.06 and a rank of 75, the point is 0.04.
            // The regime uses the live VRP itself, not its distance from the mean, so it matches
            // the colour of the VRP cell.
            if (key == daily_vrp::KEY_PERCENTILE && !std::isnan(raw))
                fv.color = vrp_gradient_hex(lo + (hi - lo) * (raw / 100.0), lo, hi);
            else if (key == daily_vrp::KEY_REGIME && live)
                fv.color = vrp_gradient_hex(*live, lo, hi);
            else if ((key == daily_vrp::KEY_VRP_DAILY || key == daily_vrp::KEY_MEAN) && !std::isnan(raw))
                fv.color = vrp_gradient_hex(raw, lo, hi);
        }
        _label_writes += write_metric_row(row, fv, style_of);
    }
    // New texts can change the width the cells need, so the grid checks its row length again;
    // style writes alone do not lead here.
    if (_label_writes.texts != texts_before) _header->reflow();
}

// ---------------------------------------------------------------- theme

void DailyVRPPanel::_apply_theme() {
    BasePanel::_apply_theme();
    // The header values get their new styles with the next update_data, while the charts are
    // refreshed at once if _init_ui has already made them.
    forget_full_styles(metric_rows());
    if (_candle_chart) _candle_chart->refresh_theme();
    if (_chart) _chart->refresh_theme();
}

}  // namespace pelko
