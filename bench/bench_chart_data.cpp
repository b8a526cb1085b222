// The display side's replay series work.
//
// - BM_SnapSeriesToGrid: the replay grid over a day's 23,400-point sell-pressure series plus the
//   order-flow bundle of 10 series x 23,400 points (one point per second, snapped to 10 s), in
//   one iteration; the inputs are copied outside the timing, as the readers hand them over.
// - BM_ReloadHistorySeries/<snapshots>/<strikes>/<precomputed>: every per-day series and the
//   same-day heatmaps of a generated day file, read from a fresh connection (as after opening
//   the file). Counters: the memory the result holds and the peak resident growth during the
//   call, in MB. A raw-feed day asks for five heatmap columns, a pre-computed one for seven.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_orderflow_registry.h"

#include "data/history_manager.h"
#include "data/history_probe.h"
#include "managers/history_series.h"
#include "support/history_fixtures.h"

namespace {

using namespace pelko;
namespace fs = std::filesystem;

// Two workloads are timed here: grid snapping of series built in memory, and a full history reload
// from a generated day file on disk. ReloadDay owns that file: its constructor writes the day into
// a temporary directory, manager() opens a reader on it, and its destructor removes the directory.
// The reload benchmark keeps one ReloadDay per argument set for the life of the process. Both
// loops pause the clock around preparation and release, so only the snapping or the reload is
// measured.
constexpr const char* DAY_START = "2026-01-09T14:30:00+00:00";

using bench::orderflow_registry;

void BM_SnapSeriesToGrid(benchmark::State& state) {
    constexpr int N = 23400;
    const double t0 = parse_utc(DAY_START)->seconds();
    std::vector<OrderFlowPoint> sell;
    OrderflowBundle bundle;
    for (int i = 0; i < N; ++i) sell.emplace_back(t0 + i, 0.4, 0.6, 6000.0, 0.15);
    for (int s = 0; s < 10; ++s) {
        std::vector<ScalarPoint> series;
        series.reserve(N);
        for (int i = 0; i < N; ++i) {
            // Only the first two of the ten series carry extra values, two per point; the others
            // hold an empty vector.
            series.push_back(ScalarPoint{t0 + i, 1.0 * i, 6000.0, s < 2 ? std::vector<std::optional<double>>{1.0, 2.0}
                                                                        : std::vector<std::optional<double>>{}});
        }
        bundle.push_back({{"series_" + std::to_string(s), "zero"}, std::move(series)});
    }
    std::size_t out_points = 0;
    for (auto _ : state) {
        // The snap calls take their input by move, so every iteration needs new copies of sell and
        // bundle.
        state.PauseTiming();
        auto sell_in = sell;
        auto bundle_in = bundle;
        std::vector<std::vector<ScalarPoint>> results;
        // Reserved up front so that push_back never regrows the outer vector while the clock runs.
        results.reserve(bundle_in.size());
        state.ResumeTiming();
        auto snapped = snap_series_to_grid(std::move(sell_in), 10.0);
        // Assigned rather than added, so points_out is the total of one iteration, not of the
        // whole run.
        out_points = snapped.size();
        for (auto& [key, series] : bundle_in) {
            results.push_back(snap_series_to_grid(std::move(series), 10.0));
            out_points += results.back().size();
        }
        benchmark::DoNotOptimize(snapped.data());
        benchmark::DoNotOptimize(results.data());
        state.PauseTiming();  // the results are freed outside the timing
        snapped = {};
        results = {};
        state.ResumeTiming();
    }
    state.counters["points_out"] = static_cast<double>(out_points);
}
BENCHMARK(BM_SnapSeriesToGrid)->Unit(benchmark::kMillisecond);

// A generated day of `snapshots` ticks over one 6.5-hour session, `strikes` strike rows each.
class ReloadDay {
public:
    // The process id and all three arguments go into the directory name, so different argument
    // sets or concurrent runs do not share a day file.
    ReloadDay(int snapshots, int strikes, bool precomputed) : _precomputed(precomputed) {
        dir = fs::temp_directory_path() / ("pelko_bench_chart_data_" + std::to_string(::getpid()) + "_" +
                                           std::to_string(snapshots) + "_" + std::to_string(strikes) +
                                           (precomputed ? "_p" : "_r"));
        fs::create_directories(dir);
        // This manager is opened just to learn the day file's path, and is closed before write()
        // opens that path. It depends on dir and _precomputed, so both must be set first.
        auto names = manager();
        const fs::path path = names->current_file();
        names->close();
        write(path, snapshots, strikes);
    }
    ~ReloadDay() {
        // The error_code overload reports a failed removal instead of throwing, which in a
        // destructor would end the process.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::unique_ptr<HistoryManager> manager() const {
        return test::readers_manager(dir, _precomputed ? "gexbot" : "ibkr");
    }
    fs::path dir;

private:
    void write(const fs::path& path, int snapshots, int strikes) {
        test::DayFile f(path, _precomputed);
        // SQLite then does not wait for the disk on each sync; a file damaged by a power cut costs
        // nothing, as it is generated again.
        f.db.exec("PRAGMA synchronous=OFF");
        f.db.execute("UPDATE meta SET data_provider = ? WHERE id = 1", {std::string(_precomputed ? "gexbot" : "ibkr")});
        // The fixed seed gives the same argument set the same values on every run.
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        sql::Transaction txn(f.db, sql::TxnKind::Immediate);
        std::vector<std::string> cols = {"strike", "gex_vol", "gex_oi", "vex", "dex", "charm"};
        if (_precomputed) {
            cols.push_back("gex_state");
            cols.push_back("gamma_state");
        }
        const UtcTime start = *parse_utc(DAY_START);
        // Spreads the ticks over 23,400 seconds: 2,340 snapshots are 10 s apart, 8,280 about 2.83
        // s.
        const double step_s = 23400.0 / snapshots;
        // The row buffers are reused for every tick, so each must be cleared before refilling.
        // Values go in the order of cols: the strike first, then one random value per remaining
        // column.
        std::vector<sql::Values> rows(static_cast<std::size_t>(strikes));
        for (int i = 0; i < snapshots; ++i) {
            const double spot = 6000.0 + 20.0 * std::sin(i / 500.0);
            test::Cells cells = {{"spot_price", spot},      {"net_gamma", 1e9 * u(rng)},     {"net_gamma_vol", 1e9 * u(rng)},
                                 {"pflip", spot - 5},       {"call_wall", spot + 50},        {"put_wall", spot - 50},
                                 {"atm_straddle", 10.0},    {"atm_iv", 0.15},                {"call_sell_pct", 0.5},
                                 {"put_sell_pct", 0.5}};
            if (_precomputed) {
                for (const char* c : {"of_agg_dex", "of_agg_call_dex", "of_agg_put_dex", "of_zgr", "of_zcvr", "of_zvanna",
                                      "of_zcharm", "of_ogr", "of_ocvr", "of_ovanna"}) {
                    cells.emplace_back(c, 1e6 * u(rng));
                }
            }
            const auto id = f.snapshot(format_utc(start + step_s * i), cells);
            for (int k = 0; k < strikes; ++k) {
                sql::Values& r = rows[static_cast<std::size_t>(k)];
                r.clear();
                r.emplace_back(5250.0 + 5.0 * k);
                for (std::size_t c = 1; c < cols.size(); ++c) r.emplace_back(1e7 * u(rng));
            }
            f.strikes(id, cols, rows);
        }
        txn.commit();
        // Must follow the commit, since a checkpoint cannot complete inside the open write
        // transaction. In WAL mode it moves the log into the main file and empties it.
        f.db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    bool _precomputed;
};

// Finds a line such as "VmRSS:   2048 kB" and returns 2048; stol skips the blanks and stops at the
// unit. The colon keeps a field from matching a longer name. Returns 0 if the field or the file is
// absent.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return 0;
}

// Resets the peak resident size, so VmHWM then reports the peak since now.
void reset_peak_rss() {
    // If this cannot be opened, the peak is not reset and VmHWM still includes earlier, larger
    // use.
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void BM_ReloadHistorySeries(benchmark::State& state) {
    const int snapshots = static_cast<int>(state.range(0));
    const int strikes = static_cast<int>(state.range(1));
    const bool precomputed = state.range(2) != 0;
    static std::map<std::tuple<int, int, bool>, std::unique_ptr<ReloadDay>> days;
    // The first lookup inserts a null pointer, which the next line fills; later calls with the
    // same arguments reuse the written day.
    auto& day = days[{snapshots, strikes, precomputed}];
    if (!day) day = std::make_unique<ReloadDay>(snapshots, strikes, precomputed);
    auto hm = day->manager();
    double held_mb = 0.0, peak_mb = 0.0;
    std::size_t items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        detail::HistoryProbe::disconnect(*hm);
        detail::HistoryProbe::clear_cache(*hm);
        // The baseline is taken before the reset and the reload, so both memory counters are
        // growth over this point.
        const long before = status_kb("VmRSS");
        reset_peak_rss();
        state.ResumeTiming();
        HistorySeries h = reload_history_series(*hm, 10.0, orderflow_registry());
        state.PauseTiming();
        // Read while h is still alive; after the drop below, the held memory could already be
        // released. From 409,600 kB before to 512,000 kB now gives 100 MB.
        held_mb = (status_kb("VmRSS") - before) / 1024.0;
        peak_mb = (status_kb("VmHWM") - before) / 1024.0;
        items = h.heatmaps.gex->size() + h.straddle->size();
        { HistorySeries drop = std::move(h); }
        state.ResumeTiming();
    }
    // The counters are overwritten in each iteration, so they report the last one.
    state.counters["held_MB"] = held_mb;
    state.counters["peak_growth_MB"] = peak_mb;
    state.counters["items"] = static_cast<double>(items);
}
// Arguments are snapshots, strikes and the precomputed flag. The day file grows with their
// product: 468,000 strike rows in the first set, 7,020,000 in the last.
BENCHMARK(BM_ReloadHistorySeries)
    ->Args({2340, 200, 0})
    ->Args({8280, 300, 0})
    ->Args({8280, 300, 1})
    ->Args({23400, 300, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
