// MainWindow: the display step (one road from any frame to the panels) and the futures resync.

#include "gui/window/main_window.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include <QPushButton>

#include "contract/futures_converter.h"
#include "core/market_time.h"
#include "gui/charts/strike_view.h"
#include "gui/sliders/strike_range_slider.h"
#include "gui/window/top_control_bar.h"

namespace pelko {

namespace {

// Counted in strikes, like the slider value after its multiplication by 10. It stands in when
// there is no top bar to ask.
constexpr int UNLINKED_DEFAULT_STRIKES = 40;

// An absent reason counts as not delayed. The match ignores case, so "Delayed quotes" matches; the
// lambda takes unsigned char because std::tolower is undefined for negative char values.
bool mentions_delayed(const std::optional<std::string>& reason) {
    if (!reason) return false;
    std::string lower = *reason;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("delayed") != std::string::npos;
}

}  // namespace

void MainWindow::update_chart_display(const DataPackagePtr& snapshot) {
    // Static, so the frame reference below has something to bind to when the snapshot is null; a
    // null snapshot still runs the whole step, on an empty frame.
    static const DataPackage EMPTY_FRAME{};
    // Stored before the session check, so a frame that arrives without a session is kept for a
    // later redraw. A null snapshot clears it, and the overload without arguments then does
    // nothing.
    last_snapshot = snapshot;
    if (!_session) return;
    const DataPackage& frame = snapshot ? *snapshot : EMPTY_FRAME;

    // A live frame's strike count grows the strike-range ceiling; the same count never touches
    // the slider, so a drag is never disturbed.
    if (top_control_bar && is_live_mode()) {
        // A missing table or a throw while counting leaves 0, which the test below reads as
        // "unknown": the ceiling and the remembered count stay as they were.
        int count = 0;
        try {
            count = frame.gex_data ? static_cast<int>(frame.gex_data->row_count()) : 0;
        } catch (const std::exception&) {
            count = 0;
        }
        if (count != 0 && _last_available_strikes != count) {
            _last_available_strikes = count;
            top_control_bar->set_available_strikes(count);
            // Read after the new count is set. With a slider maximum of 12 the ceiling is 120
            // strikes: an override of 150 drops to 120, one of 80 stays.
            const int ceiling = top_control_bar->strike_range_slider()->maximum() * 10;
            for (auto& [pid, strikes] : _panel_strike_overrides) strikes = std::min(strikes, ceiling);
        }
    }

    const bool linked = top_control_bar ? top_control_bar->get_link_range() : true;
    const int slider_strikes =
        top_control_bar ? top_control_bar->get_strike_range_value().value * 10 : UNLINKED_DEFAULT_STRIKES;
    // Live mode alone is not enough: until the session has received live data, the charts are
    // prepared as not live.
    const bool effective_live = is_live_mode() && _session->has_received_live_data();

    // No workspace leaves this empty, which differs from a workspace with no open panels: that
    // passes an empty list.
    std::optional<std::vector<std::string>> active_panels;
    if (workspace) {
        const auto open = workspace->get_open_panel_ids();
        active_panels = std::vector<std::string>(open.begin(), open.end());
    }
    ChartParamsPtr chart_params = _session->prepare_chart_data(frame, futures_enabled, effective_live, active_panels);
    const ChartParams& params = *chart_params;

    if (top_control_bar) {
        const bool available = params.futures.futures_still_enabled;
        top_control_bar->set_futures_availability(
            FuturesAvailability{available, mentions_delayed(params.futures.conversion_blocked_reason)});
        // The session can refuse futures for this frame; the window's flag, the workspace and both
        // buttons then return to index together. Nothing in this step turns futures back on when
        // they become available again.
        if (futures_enabled && !available) {
            futures_enabled = false;
            if (workspace) workspace->set_futures_mode(false);
            top_control_bar->instrument_card()->futures_button()->setChecked(false);
            top_control_bar->instrument_card()->index_button()->setChecked(true);
        }
    }

    // The window's view keys: the record stays shared, what differs per panel travels beside it.
    PanelView view;
    view.visual_strike_count = slider_strikes;
    view.panel_strike_count = slider_strikes;
    // While linked, the overrides stay stored in the window but are not passed on, so unlinking
    // brings them back.
    if (!linked && !_panel_strike_overrides.empty()) view.panel_strike_overrides = _panel_strike_overrides;
    view.time_window_seconds = top_control_bar ? top_control_bar->get_time_window_seconds() : 0;
    if (!linked && !_panel_time_overrides.empty()) view.panel_time_overrides = _panel_time_overrides;

    // Stays empty when the table is missing, has no rows or lacks a strike column.
    std::vector<double> ladder;
    if (const StrikeTablePtr& gex = params.frame.gex_data; gex && !gex->empty()) {
        if (const auto* col = gex->find("strike")) ladder.assign(col->begin(), col->end());
    }
    const double spot = params.frame.spot_price.value_or(0.0);
    const double step = params.instrument.strike_step.value_or(0.0);
    // Updated before the panels, which receive this same strike view. A missing or zero step
    // becomes 5.0, and history follows the prepared frame's own flag, not the window's mode.
    _strike_view->update(StrikeFrame{
        .spot = spot != 0.0 ? spot : 0.0,
        .ladder = ladder,
        .step = step != 0.0 ? step : 5.0,
        .count = view.strike_count().value_or(PanelView::DEFAULT_STRIKE_COUNT),
        .history = !params.frame.is_live_mode,
        .session = StrikeSession{std::to_string(params.frame.data_session_token),
                                 params.instrument.index_symbol.value_or(""), params.feed.frame_precomputed()},
    });
    view.strike_view = _strike_view;

    if (workspace) workspace->update_panels(chart_params, view);

    if (top_control_bar) {
        std::optional<DriftInfo> payload;
        const ChartFutures& fut = params.futures;
        if (fut.futures_price) {
            IndexToFuturesConverter* converter = _session->converter();
            // The converter's transform comes first, then the frame's. Failing both, a plain ratio
            // is used: futures 5050 over spot 5000 gives 1.01. A zero spot skips the division and
            // leaves the transform empty.
            std::optional<FuturesTransform> locked = converter ? converter->transform() : std::nullopt;
            if (!locked) locked = fut.futures_transform;
            if (!locked && spot != 0.0) locked = FuturesTransform{*fut.futures_price / spot, 0.0};
            payload = drift_info_from_snapshot(fut.futures_drift, locked, params.frame.spot_price, fut.futures_price,
                                               converter != nullptr && converter->has_pending_params());
        }
        std::optional<std::string> symbol = _session->active_futures_symbol();
        if (symbol && symbol->empty()) symbol.reset();
        top_control_bar->update_offset_gauge(payload, is_live_mode(), symbol);
    }

    if (!is_live_mode()) {
        const std::optional<UtcTime> time = params.frame.snapshot_timestamp;
        const MarketSession session = params.instrument.market_session.value_or(_session->instrument().market_session());
        // A frame without a timestamp reads "Viewing: N/A" with no label after it.
        const std::string day = time ? day_text(trading_day_of(*time, session)) : "N/A";
        const std::string label = time ? dte_label(params.frame.oi_expiration, time, session) : std::string();
        update_status("", "Viewing: " + day + (label.empty() ? "" : " - " + label), "HISTORY MODE");
    }
}

// Does nothing without a stored frame, unlike the overload above, which draws an empty one for
// null.
void MainWindow::update_chart_display() {
    if (last_snapshot) update_chart_display(last_snapshot);
}

void MainWindow::_on_resync_offset() {
    if (!last_snapshot || !_session) return;
    // Redraws just when the session reports that the resync took effect.
    if (_session->resync_offset(last_snapshot->metrics_or_empty().spot_price.opt())) update_chart_display(last_snapshot);
}

}  // namespace pelko
