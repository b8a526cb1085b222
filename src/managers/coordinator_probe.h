#pragma once
// Test seams of the data coordinator: single steps of the live road and of the display's request
// step, and the few state members a test sets up directly. Only tests and benchmarks include this
// header; the program never calls it. GUI thread only, as the coordinator.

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
    static LiveSeries& series(DataCoordinator& c) { return c._series; }

private:
    template <class Step>
    static void with_metrics(DataPackage& frame, Step&& step) {
        auto m = std::make_shared<Metrics>(frame.metrics_or_empty());
        frame.metrics = m;
        step(*m);
    }
};

}  // namespace pelko
