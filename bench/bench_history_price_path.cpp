// The day's price path readers over one recorded day: 8,280 snapshots 10 s apart across a
// 23 h session, plus 60 backfilled bars.
//
// - BM_PricePath*Cold: a full read after an invalidation (what a file switch costs).
// - BM_PricePathSpotCacheHit: an unchanged count, the read at the display cadence.
// - BM_PricePathSpotTail: one newly recorded row appended to the cached frame.
// - BM_PricePathRecent90: the 90-minute recent read of the session realised volatility.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "data/history_manager.h"
#include "data/history_probe.h"
#include "data/history_schema.h"
#include "data/sqlite_db.h"

namespace {

using namespace pelko;
namespace fs = std::filesystem;

constexpr int N_SNAPSHOTS = 8'280;
const UtcTime SESSION_START = UtcTime::from_unix(1'767'913'200);  // 2026-01-08T23:00:00Z, 18:00 New York

struct Day {
    fs::path dir;
    std::unique_ptr<HistoryManager> hm;
    std::unique_ptr<sql::Database> db;
    int next = 0;

    Day() {
        dir = fs::temp_directory_path() / ("pelko-bench-pricepath-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const UtcTime now = SESSION_START + N_SNAPSHOTS * 10.0;
        hm = std::make_unique<HistoryManager>(dir, "SPX", std::nullopt, "gexbot", [now] { return now; });
        db = std::make_unique<sql::Database>(hm->current_file());
        history_schema::create_tables_on_connection(*db, true, true, "SPX");
        db->exec("BEGIN");
        for (; next < N_SNAPSHOTS; ++next) add_row();
        for (int i = 0; i < 60; ++i) {
            db->execute("INSERT INTO price_backfill (timestamp, spot_price) VALUES (?, ?)",
                        {format_utc(SESSION_START + 60.0 * i + 5.0), 5990.0 + i});
        }
        db->exec("COMMIT");
        detail::HistoryProbe::set_count_cache(*hm, -1);
    }
    ~Day() {
        hm->close();
        db.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void add_row() {
        db->execute("INSERT INTO snapshots (timestamp, spot_price, pflip, call_wall, put_wall) VALUES (?, ?, ?, ?, ?)",
                    {format_utc(SESSION_START + 10.0 * next), 6000.0 + next % 50, 5980.0, 6050.0, 5950.0});
    }
};

Day& day() {
    static Day d;
    return d;
}

void BM_PricePathSpotCold(benchmark::State& state) {
    Day& d = day();
    for (auto _ : state) {
        detail::HistoryProbe::clear_cache(*d.hm);
        benchmark::DoNotOptimize(d.hm->get_full_day_spot_data()->rows());
    }
}
BENCHMARK(BM_PricePathSpotCold)->Unit(benchmark::kMillisecond);

void BM_PricePathLevelCold(benchmark::State& state) {
    Day& d = day();
    for (auto _ : state) {
        detail::HistoryProbe::clear_cache(*d.hm);
        benchmark::DoNotOptimize(d.hm->get_full_day_level_data()->rows());
    }
}
BENCHMARK(BM_PricePathLevelCold)->Unit(benchmark::kMillisecond);

void BM_PricePathSpotCacheHit(benchmark::State& state) {
    Day& d = day();
    d.hm->get_full_day_spot_data();
    for (auto _ : state) benchmark::DoNotOptimize(d.hm->get_full_day_spot_data().get());
}
BENCHMARK(BM_PricePathSpotCacheHit)->Unit(benchmark::kMicrosecond);

void BM_PricePathSpotTail(benchmark::State& state) {
    Day& d = day();
    d.hm->get_full_day_spot_data();
    for (auto _ : state) {
        state.PauseTiming();
        d.add_row();
        ++d.next;
        // What the writer does after its commit.
        detail::HistoryProbe::set_count_cache(*d.hm, detail::HistoryProbe::count_cache(*d.hm) + 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(d.hm->get_full_day_spot_data()->rows());
    }
}
BENCHMARK(BM_PricePathSpotTail)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_PricePathRecent90(benchmark::State& state) {
    Day& d = day();
    for (auto _ : state) benchmark::DoNotOptimize(d.hm->get_recent_spot_data(90, "view")->rows());
}
BENCHMARK(BM_PricePathRecent90)->Unit(benchmark::kMicrosecond);

}  // namespace
