// Delete ALL over a history folder of `n` day files, at the store: its moves as a whole (each file
// renamed into the benchmark's own bin, as the file pool runs them), and the GUI thread's part at
// the Yes (the listing, the files put on their way and the store's handles let go). A file's move
// should cost the same whatever the number of files that go with it, and the part at the Yes grow
// little with them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <date/date.h>

#include "config/config_manager.h"
#include "data/history_files.h"
#include "data/history_manager.h"
#include "data/history_probe.h"
#include "data/sqlite_db.h"
#include "gui_bench_support.h"
#include "support/history_fixtures.h"

namespace pelko::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const date::sys_days NEWEST = date::year{2026} / date::month{1} / date::day{7};

fs::path name_of_day(const fs::path& dir, int days_back) {
    return dir / history_files::make_filename("SPX", history_files::sanitize_feed("ibkr"),
                                              TradingDay{NEWEST - date::days{days_back}});
}

// The two files every name links to: the newest day with rows (the store starts on it), and the
// smallest file the store takes for the older days (a meta row, two pages).
struct Sources {
    fs::path newest;
    fs::path older;
};
const Sources& sources() {
    static const Sources s = [] {
        const fs::path d = bench_dir() / "delete_all_moves_source";
        fs::remove_all(d);
        fs::create_directories(d);
        Sources out{d / "newest.db", d / "older.db"};
        test::make_day_file(out.newest, test::DaySpec{}.with_rows(2).with_feed("ibkr"));
        sql::Database db(out.older, sql::OpenMode::ReadWriteCreate);
        db.exec("CREATE TABLE meta(id INTEGER PRIMARY KEY, ticker TEXT, data_provider TEXT)");
        db.execute("INSERT INTO meta VALUES (1, ?, ?)", {std::string("SPX"), std::string("ibkr")});
        db.close();
        return out;
    }();
    return s;
}

// `n` day files in `dir`, one day further back each, hard links of the two sources.
void link_days(const fs::path& dir, int n) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < n; ++i) fs::create_hard_link(i == 0 ? sources().newest : sources().older, name_of_day(dir, i));
}

std::unique_ptr<HistoryManager> store_over(const fs::path& dir, const fs::path& bin) {
    auto store = std::make_unique<HistoryManager>(dir, "SPX", std::nullopt, "ibkr");
    detail::HistoryProbe::set_move_to_trash(*store, [bin](const fs::path& f) -> std::optional<fs::path> {
        const fs::path to = bin / f.filename();
        std::error_code ec;
        fs::rename(f, to, ec);
        if (ec) return std::nullopt;
        return to;
    });
    return store;
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Every file goes (none is kept), the moves on the calling thread. The time is the whole of it,
// from the listing to the last way ended; `moves_per_file_us` is the moves' share alone.
void BM_DeleteAllMoves(benchmark::State& state) {
    ensure_gui();
    config_manager().HISTORY_SETTINGS.put("retention_days", 0);
    const int n = static_cast<int>(state.range(0));
    const fs::path dir = bench_dir() / ("delete_all_moves_" + std::to_string(n));
    const fs::path bin = dir.string() + "_bin";
    double whole_total = 0, moves_total = 0, moved_total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        link_days(dir, n);
        fs::remove_all(bin);
        fs::create_directories(bin);
        auto store = store_over(dir, bin);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        HistoryManager::TrashMoves moves = store->delete_all_sessions_job(std::nullopt);
        const auto t1 = Clock::now();
        const HistoryManager::TrashResult result = moves.run([](std::int64_t) { return true; });
        const double moves_ms = ms_since(t1);
        store->trash_moves_ended();
        const double whole = ms_since(t0);
        state.SetIterationTime(whole / 1000.0);
        state.PauseTiming();
        if (result.count != n) state.SkipWithError("not every file moved");
        whole_total += whole;
        moves_total += moves_ms;
        moved_total += static_cast<double>(result.count);
        store.reset();
        state.ResumeTiming();
    }
    const double its = static_cast<double>(state.iterations());
    state.counters["per_file_us"] = whole_total * 1000.0 / its / n;
    state.counters["moves_per_file_us"] = moves_total * 1000.0 / its / n;
    state.counters["moved"] = moved_total / its;
    fs::remove_all(dir);
    fs::remove_all(bin);
}
BENCHMARK(BM_DeleteAllMoves)->Arg(1000)->Arg(4000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The GUI thread's part at the Yes, the newest day kept as the one being recorded: the job made
// ready. The moves never run: the ways end at once and the files stay for the next round.
void BM_DeleteAllYes(benchmark::State& state) {
    ensure_gui();
    config_manager().HISTORY_SETTINGS.put("retention_days", 0);
    const int n = static_cast<int>(state.range(0));
    const fs::path dir = bench_dir() / ("delete_all_yes_" + std::to_string(n));
    const fs::path bin = dir.string() + "_bin";
    link_days(dir, n);
    fs::remove_all(bin);
    fs::create_directories(bin);
    const fs::path recording = name_of_day(dir, 0);
    double listed_total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = store_over(dir, bin);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        const HistoryManager::TrashMoves moves = store->delete_all_sessions_job(recording);
        state.SetIterationTime(ms_since(t0) / 1000.0);
        state.PauseTiming();
        if (moves.files != n - 1) state.SkipWithError("not every older file listed");
        listed_total += static_cast<double>(moves.files);
        store->trash_moves_ended();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["listed"] = listed_total / static_cast<double>(state.iterations());
    fs::remove_all(dir);
    fs::remove_all(bin);
}
BENCHMARK(BM_DeleteAllYes)->Arg(10)->Arg(10000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelko::bench
