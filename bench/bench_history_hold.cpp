// What rows kept for another program's lock cost: another connection holds the day file's write
// lock while the store records 360 frames of the shipped sample day's size (its strike count, the
// raw feed's columns, an open-interest ladder of the same strikes), the most one file may have
// waiting. The first is the writer's kept row, the rest wait behind it in its queue. Counters:
// added_MiB (the heap the process holds more once they all wait, against just before the first
// was queued), per_row_KiB (the same per waiting row), strikes (per row, from the sample day).
// Timings are of the whole round (the rows queued, then written once the lock goes) and are not
// the point.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_memory.h"
#include "data/history_manager.h"
#include "data/sqlite_db.h"
#include "support/history_fixtures.h"
#include "support/pump_until.h"

namespace {

using namespace pelko;
namespace fs = std::filesystem;

const fs::path SHIPPED = PELKO_SAMPLE_DAY;
constexpr const char* NOW = "2026-01-09T15:00:00+00:00";

// Strikes of one row of the sample day, or none when it is not built.
std::optional<std::size_t> sample_strikes() {
    std::error_code ec;
    if (!fs::exists(SHIPPED, ec)) return std::nullopt;
    sql::Database db(SHIPPED, sql::OpenMode::ReadOnly, 0);
    const auto n = db.query_value(
        "SELECT COUNT(*) FROM strike_greeks WHERE snapshot_id = (SELECT MAX(id) FROM snapshots)");
    const auto v = n ? sql::as_real(*n) : std::nullopt;
    if (!v || *v <= 0) return std::nullopt;
    return static_cast<std::size_t>(*v);
}

StrikeTable full_gex(std::size_t n) {
    std::vector<double> strikes(n);
    for (std::size_t i = 0; i < n; ++i) strikes[i] = 5750.0 + 5.0 * static_cast<double>(i);
    StrikeTable t = StrikeTable::from_strikes(strikes);
    std::size_t c = 0;
    for (auto stored : strike_greeks_columns_for(false)) {
        if (stored == "strike") continue;
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = 1.0e5 + static_cast<double>(i * 7 + c);
        t.set_column(in_memory_name(stored), std::move(v));
        ++c;
    }
    return t;
}

Metrics full_metrics() {
    Metrics m;
    double x = 1.0;
    for (auto col : snapshots_columns_for(false)) {
        if (auto* p = m.stored_number(col)) *p = 6000.0 + (x += 1.0);
    }
    m.data_quality = std::string("realtime");
    return m;
}

void BM_RowsWaitingForALock(benchmark::State& state) {
    const std::optional<std::size_t> strikes = sample_strikes();
    if (!strikes) {
        state.SkipWithError("no shipped sample day: build the pelko_sample_day target");
        return;
    }
    const StrikeTable gex = full_gex(*strikes);
    const Metrics metrics = full_metrics();
    OiData oi;
    for (double s : gex.column("strike")) oi[s] = StrikeOi{1200.0, 800.0};
    const std::optional<std::string> expiration = "20260109";
    const std::size_t rows = detail::MAX_ROWS_WAITING_PER_FILE;
    double added = 0.0;
    for (auto _ : state) {
        const fs::path dir = fs::temp_directory_path() / ("pelko_bench_hold_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        {
            HistoryManager m(dir, "SPX", std::nullopt, "ibkr", test::fixed_clock(NOW), /*busy_timeout_ms=*/50);
            const UtcTime t0 = test::at(NOW);
            m.save_snapshot(test::frame(t0, &gex, metrics, &oi, expiration));
            m.wait_for_writes();
            sql::Database other(m.current_file(), sql::OpenMode::ReadWrite, 0);
            other.exec("BEGIN IMMEDIATE");
            const double before = bench::heap_in_use();
            for (std::size_t i = 1; i <= rows; ++i)
                m.save_snapshot(test::frame(t0 + static_cast<double>(i), &gex, metrics, &oi, expiration));
            if (!test::pump_until([&] { return m.recording_rows_waiting(); }, [] { std::this_thread::yield(); })) {
                state.SkipWithError("the rows never waited");
                break;
            }
            added = bench::heap_in_use() - before;
            other.exec("ROLLBACK");
            other.close();
            m.wait_for_writes();
            m.close();
        }
        fs::remove_all(dir);
    }
    state.counters["strikes"] = static_cast<double>(*strikes);
    state.counters["added_MiB"] = added / (1024.0 * 1024.0);
    state.counters["per_row_KiB"] = added / 1024.0 / static_cast<double>(rows);
}
BENCHMARK(BM_RowsWaitingForALock)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
