// A whole live day's memory: the synthetic chain through the program's live road for one 6.5-hour
// session on a simulated clock. Each frame, one per default update interval (1 s), goes through
// the data worker's job, the session's data coordinator (which records a row every 10 s into the
// day file) and the window's display step, with every panel of the default workspace alone in its
// own area (all twelve fed), in a 1600 x 900 window offscreen; the event loop runs after each
// frame, so posted work (curve results, repaints) lands as it would.
//
// Counters: `rss_h1_mb` ... the process's resident memory after each simulated hour,
// `rss_close_mb` at the close, `per_hour_after_first_mb` the growth from the first hour's mark to
// the close per hour, `heap_close_mb` what the allocator hands out at the close, `rows` recorded
// and `frames` shown, `painted` the panels on screen. One iteration; run alone (other benchmarks of the run leave memory behind).

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <date/date.h>
#include <date/tz.h>

#include "bench_memory.h"
#include "controllers/session_probe.h"
#include "core/market_time.h"
#include "data/history_manager.h"
#include "data/providers/factory.h"
#include "data/providers/synthetic/synthetic_chain_provider.h"
#include "gui/sliders/time_slider.h"
#include "gui/window/fake_connection_manager.h"
#include "main_window_bench.h"
#include "managers/data_coordinator.h"
#include "workers/data_worker.h"

namespace pelko::bench {
namespace {

namespace fs = std::filesystem;

constexpr QSize WINDOW_SIZE(1600, 900);
constexpr int FRAME_INTERVAL_S = 1;  // the default update interval

const std::vector<std::string> TWELVE = {"metrics",      "exposure_1",   "exposure_2", "timeseries_1",
                                         "timeseries_2", "gamma_regime", "heatmap_1",  "heatmap_2",
                                         "atm_straddle", "vol_skew",     "vol_spread", "daily_vrp"};

// The session's open and close on its exchange's clock, on a fixed past Friday.
SyntheticSession session_hours(const MarketSession& session) {
    const date::time_zone* tz = date::locate_zone(session.timezone());
    const date::local_days day{date::year{2025} / date::March / date::day{14}};
    const auto at = [&](const std::string& hhmm) {
        const int minutes = std::stoi(hhmm.substr(0, 2)) * 60 + std::stoi(hhmm.substr(3, 2));
        return localize(tz, LocalMicros{std::chrono::duration_cast<std::chrono::microseconds>(day.time_since_epoch()) +
                                        std::chrono::minutes(minutes)});
    };
    return {at(session.open_time()), at(session.close_time())};
}

void BM_LiveDayMemory(benchmark::State& state) {
    ensure_gui();
    // The simulated clocks every part of the road reads.
    auto now = std::make_shared<UtcTime>();
    auto mono = std::make_shared<double>(1000.0);
    const WallClock wall = [now] { return *now; };
    const MonotonicClock monotonic = [mono] { return *mono; };

    // The raw feed is the synthetic chain of the session's instrument.
    std::shared_ptr<SyntheticChainProvider> provider;
    std::optional<SyntheticSession> hours;
    register_raw_contract_registry([] { return ContractSpecLookup([](std::string_view) { return true; }); });
    register_raw_feed(
        [&](const RawFeedArgs& a) {
            hours = session_hours(a.instrument->market_session());
            *now = hours->open;
            provider = std::make_shared<SyntheticChainProvider>(*a.instrument, *hours);
            return provider;
        },
        [](std::shared_ptr<MarketDataProvider>, std::shared_ptr<FuturesDataProvider>) {
            return std::make_shared<test::FakeConnectionManager>(nullptr);
        });

    ScopedUiState ui;
    open_slots(ui, default_family_slots(), {});
    ui.put(STATE_KEY, tiled_layout(TWELVE, 4, WINDOW_SIZE.width(), WINDOW_SIZE.height() - 140));
    ui.put(STATE_VERSION_KEY, 1);
    const std::optional<fs::path> dir = bench_data_dir("live_day_memory", false);
    MainWindow::Options o;
    o.data_dir = *dir;
    o.wall_clock = wall;
    o.coordinator_wall_clock = wall;
    o.coordinator_monotonic_clock = monotonic;
    o.schedule = [](int, std::function<void()>) {};
    auto window = std::make_unique<MainWindow>(o);
    window->resize(WINDOW_SIZE);
    window->show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    MainWindow& w = *window;
    Session& session = *w.session();
    if (!provider || !hours) {
        state.SkipWithError("the session did not build the synthetic feed");
        window.reset();
        clear_feed_registrations();
        return;
    }

    // Live, as after the connection's first frame.
    MainWindowProbe::time_slider(w)->set_live_mode(true);
    SessionProbe::is_live_mode(session) = true;
    SessionProbe::has_received_live_data(session) = true;
    DataCoordinator& coordinator = *SessionProbe::coordinator(session);
    HistoryManager& store = *SessionProbe::history(session);
    coordinator.initialize_session();

    const MarketSession& market = provider->instrument().market_session();
    const date::time_zone* tz = date::locate_zone(market.timezone());
    DataWorker worker(SessionProbe::calculator(session), provider->instrument().options().multiplier(), market, wall);
    std::int64_t rows = 0, frames = 0;
    coordinator.on_row_recorded = [&](UtcTime ts) {
        ++rows;
        SessionProbe::row_recorded(session, ts);
    };

    const auto frame_at = [&](UtcTime t) {
        *now = t;
        provider->advance_to(t);
        WorkData job;
        job.spot_price = provider->get_current_spot_price();
        job.options_df = provider->get_current_options_data();
        job.oi_data = provider->get_oi_data();
        job.oi_expiration = provider->get_oi_expiration();
        job.futures_price = provider->get_price();
        job.data_time = Moment(t);
        job.exchange_tz = tz;
        worker.process(job);
        for (WorkerResult& r : worker.take_results()) {
            if (!r.frame) continue;
            SessionProbe::live_snapshot(session, coordinator.process_live_frame(r.frame));
            ++frames;
        }
        QCoreApplication::processEvents();
    };

    const double day_s = hours->close.seconds() - hours->open.seconds();
    const auto steps = static_cast<std::int64_t>(day_s / FRAME_INTERVAL_S);
    std::vector<double> hourly_mb;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < steps; ++i) {
            if (i > 0) *mono += FRAME_INTERVAL_S;
            frame_at(hours->open + static_cast<double>(i * FRAME_INTERVAL_S));
            if ((i + 1) % 3600 == 0) hourly_mb.push_back(resident_bytes() / 1e6);
        }
        store.wait_for_writes();
    }
    const double close_mb = resident_bytes() / 1e6;
    for (std::size_t h = 0; h < hourly_mb.size(); ++h)
        state.counters["rss_h" + std::to_string(h + 1) + "_mb"] = hourly_mb[h];
    state.counters["rss_close_mb"] = close_mb;
    if (!hourly_mb.empty())
        state.counters["per_hour_after_first_mb"] = (close_mb - hourly_mb.front()) / (day_s / 3600.0 - 1.0);
    state.counters["heap_close_mb"] = heap_in_use() / 1e6;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["painted"] = static_cast<double>(panels_on_screen(w).size());

    coordinator.on_row_recorded = nullptr;
    window.reset();
    clear_feed_registrations();
    std::error_code ec;
    fs::remove_all(*dir, ec);  // the day file is tens of megabytes
}
BENCHMARK(BM_LiveDayMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pelko::bench
