#pragma once
// A coordinator over fake feeds, hand-moved clocks and (unless told otherwise) a real history store
// in a temp folder, for the coordinator's tests.

#include <filesystem>
#include <memory>
#include <string>

#include "analytics/gamma_calculator.h"
#include "data/history_manager.h"
#include "managers/data_coordinator.h"
#include "support/clocks.h"
#include "support/fake_providers.h"
#include "support/frame_builder.h"
#include "support/history_fixtures.h"
#include "support/temp_dir.h"

namespace pelko::test {

// Thursday 2026-01-08 10:00 New York: a regular session is open.
inline UtcTime session_t0() { return utc(2026, 1, 8, 15, 0, 0); }

// A catalogue with an instrument on another exchange's clock, as an outside file may hold.
inline constexpr const char* OTHER_EXCHANGE_CATALOGUE = R"({
  "default_instrument": "SPX",
  "instruments": {
    "SPX": {"description": "S&P 500", "category": "index",
            "market_session": {"timezone": "America/New_York"},
            "index": {"symbol": "SPX"}, "options": {"multiplier": 100, "strike_step": 5},
            "futures": {"symbol": "ES"}},
    "DAXX": {"description": "Frankfurt index", "category": "index",
             "market_session": {"timezone": "Europe/Berlin", "open": "09:00", "close": "17:30",
                                "trading_hours": 8.5, "holiday_calendar": "DE", "session_start": "09:00"},
             "index": {"symbol": "DAXX", "currency": "EUR"}, "options": {"multiplier": 25, "strike_step": 50}}
  }
})";

struct CoordinatorRig {
    explicit CoordinatorRig(bool with_history = true, bool precomputed = false,
                            InstrumentConfig instrument = test_instrument())
        : clocks(session_t0()),
          provider(std::make_shared<FakeMarketProvider>(std::move(instrument), precomputed)),
          calculator(std::make_shared<GammaCalculatorEnhanced>(100, 5.0, clocks.wall_fn())) {
        if (with_history) store = make_manager(dir.path(), "SPX", precomputed ? "gexbot" : "ibkr", clocks.wall_fn());
        build();
    }
    ~CoordinatorRig() {
        coordinator.reset();
        if (store) store->close();
    }

    // (Re)builds the coordinator over the same feed, store and clocks.
    void build(int interval_s = 10) {
        DataCoordinator::Options o;
        o.wall_clock = clocks.wall_fn();
        o.monotonic_clock = clocks.mono_fn();
        o.snapshot_interval_s = interval_s;
        o.registry = registry;
        o.curve_pool = curve_pool;
        coordinator = std::make_unique<DataCoordinator>(provider, calculator, store.get(), futures, o);
    }

    // A frame stamped with the wall clock's now.
    FrameBuilder frame() const {
        FrameBuilder b;
        b.at(clocks.wall.now());
        if (provider->capabilities.has(Capability::PrecomputedGex)) b.precomputed();
        return b;
    }
    // Processes a frame built from `b` and returns whether it became a row.
    bool feed(const FrameBuilder& b) {
        last = b.build();
        last = *coordinator->process_live_frame(std::make_shared<const DataPackage>(last));
        return last.snapshot_saved;
    }
    // The live day file of the wall clock's trading day, with every queued write done.
    std::filesystem::path live_file() {
        store->wait_for_writes();
        return store->file_for_day(store->get_current_trading_day());
    }

    TempDir dir;
    FakeClocks clocks;
    std::shared_ptr<FakeMarketProvider> provider;
    std::shared_ptr<GammaCalculatorEnhanced> calculator;
    std::shared_ptr<FakeFuturesProvider> futures;
    std::unique_ptr<HistoryManager> store;
    const InstrumentRegistry* registry = nullptr;  // none: the process-wide catalogue
    QThreadPool* curve_pool = nullptr;              // none: the shared heavy compute pool
    std::unique_ptr<DataCoordinator> coordinator;
    DataPackage last;
};

// A replayed tick as the history store's readers hand one out, built by hand: its metrics stay
// editable through `m` between two displays.
struct ReplayTick {
    DataPackage frame;
    std::shared_ptr<Metrics> m = std::make_shared<Metrics>();

    explicit ReplayTick(std::optional<UtcTime> timestamp = std::nullopt) {
        frame.origin = FrameOrigin::Replay;
        frame.timestamp = timestamp;
        frame.metrics = m;
    }
    operator const DataPackage&() const { return frame; }
};

}  // namespace pelko::test
