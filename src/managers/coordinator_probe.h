#pragma once
// Test seams of the data coordinator: single steps of the live road and of the display's request
// step, and the few state members a test sets up directly. Only tests and benchmarks include this
// header; the program never calls it. GUI thread only, as the coordinator.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "managers/data_coordinator.h"

namespace pelko {

struct CoordinatorProbe {
    // ---- single steps of the live road, on a frame the test owns
    static bool frame_is_complete(DataCoordinator& c, DataPackage& frame) { return c.frame_is_complete(frame); }
    // Steps that write the frame's metrics get a store of their own, put back on the frame.
    static void enrich_with_futures(DataCoordinator& c, DataPackage& frame,
                                    std::optional<std::string> symbol = std::nullopt) {
        with_metrics(frame, [&](Metrics& m) { c.enrich_with_futures(frame, m, std::move(symbol)); });
    }
    static void follow_trading_day(DataCoordinator& c, DataPackage& frame) {
        with_metrics(frame, [&](Metrics& m) { c._follow_trading_day(frame, m); });
    }
    static void check_freshness(DataCoordinator& c) { c._check_freshness(); }
    static void reset_live_series(DataCoordinator& c) { c._reset_live_series(); }

    // ---- the display's request step
    static bool prefer_history_series(const DataCoordinator& c) { return c._prefer_history_series(); }
    static std::optional<double> resolve_projection_start(const DataCoordinator& c) {
        return c._resolve_projection_start();
    }

    // ---- state a test sets up
    static void set_first_snapshot_saved(DataCoordinator& c, bool saved) { c._first_snapshot_saved = saved; }
    static void set_active_futures_symbol(DataCoordinator& c, std::optional<std::string> symbol) {
        c._active_futures_symbol = std::move(symbol);
    }
    static LiveSeries& series(DataCoordinator& c) { return c._series; }

    // ---- state a test observes
    static const InstrumentFacts& original_instrument_info(const DataCoordinator& c) {
        return c._original_instrument_info;
    }
    static std::uint64_t data_session_token(const DataCoordinator& c) { return c._data_session_gen; }
    static bool first_snapshot_saved(const DataCoordinator& c) { return c._first_snapshot_saved; }
    static bool feed_precomputed(const DataCoordinator& c) { return c._feed_precomputed; }
    static bool frame_complete_state(const DataCoordinator& c) { return c._frame_complete_state; }
    static long long chain_nz_peak(const DataCoordinator& c) { return c._chain_nz_peak; }
    static const std::optional<std::string>& chain_nz_peak_expiration(const DataCoordinator& c) {
        return c._chain_nz_peak_expiration;
    }
    static double frame_period(const DataCoordinator& c) { return c._frame_period; }
    static const CoordinatorCurvePipeline& curve_pipeline(const DataCoordinator& c) { return *c._curve_pipeline; }
    static const CurveBundlePtr& curve_cache(const DataCoordinator& c) { return c.curve_cache(); }
    static const std::shared_ptr<const ProjectionItems>& charm_heatmap_projection(const DataCoordinator& c) {
        return c.charm_heatmap_projection();
    }
    static const ExpiryHeatmapSurfaces& expiry_surfaces(const DataCoordinator& c) { return c._expiry_surfaces; }
    static const FeedFreshness& freshness(const DataCoordinator& c) { return c._freshness; }
    // A usable frame as the gate reports it to the watch.
    static bool usable_frame(DataCoordinator& c) { return c._freshness.usable_frame(); }
    static const std::map<std::string, std::unique_ptr<IndexToFuturesConverter>>& futures_converters(
        const DataCoordinator& c) {
        return c._futures_converters;
    }
    static std::pair<bool, std::string> can_use_futures_conversion(const DataCoordinator& c) {
        return c.can_use_futures_conversion();
    }
    static int strike_decimals_of(double step) { return DataCoordinator::strike_decimals_of(step); }

private:
    template <class Step>
    static void with_metrics(DataPackage& frame, Step&& step) {
        auto m = std::make_shared<Metrics>(frame.metrics_or_empty());
        frame.metrics = m;
        step(*m);
    }
};

}  // namespace pelko
