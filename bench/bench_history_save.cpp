// The live save path at full frame size, 1,000 frames into one day file with a reader
// connection open on it:
//   - the pre-computed feed: 68 snapshot columns, 100 strikes, 6 multi-expiry samples per frame;
//   - the raw feed: 34 snapshot columns, 400 strikes, a 400-strike open-interest ladder.
// "Paced" runs drain the writer after every frame, as at the recording cadence (frames arrive
// seconds apart, the writer is idle when the next one comes): the GUI-thread time of
// save_snapshot and the writer's time for the job (pick-up, inserts, commit) are measured apart.
// "Burst" runs queue frames back to back, so the GUI thread meets the writer mid-transaction.
// Counters, all from per-frame times: gui_p50_us / gui_p99_us / gui_max_us (wall time of the
// save_snapshot call; gui_cpu_* the thread's CPU time in the same calls, so waiting shows as the
// difference), writer_mean_ms / writer_p99_ms / writer_max_ms (paced runs: the job from queueing
// to its commit), read_p99_us (the reader's query of the newest frame), control_p50_us /
// control_p99_us (a pure-CPU step on the GUI thread: the machine's own noise) and
// written_kb_per_frame (bytes the process wrote per frame: WAL frames and checkpoints).
// The "WithoutStrikeIndex" and "LadderOnce" runs are diagnostics: the same frames into a file
// without the per-strike index, or with the open-interest ladder sent once.
// "LiveFrameWhileLocked": another connection holds a write transaction on the day file (another
// program), so the writer sits in its busy wait; each iteration is one live frame's store calls
// on the GUI thread (the save, the status line, the chart-data step's reads): lock_gui_max_us is
// the GUI thread's longest block in that state. "LockedOpenRoad": the roads that open a day
// file under the same lock (a start, a return to live, an instrument switch); road_max_ms is the
// calling thread's longest single store call on the road.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "data/history_manager.h"
#include "data/history_probe.h"
#include "data/history_rows.h"
#include "support/history_fixtures.h"

namespace {

using namespace pelko;
namespace fs = std::filesystem;
using Probe = detail::HistoryProbe;
using Clock = std::chrono::steady_clock;

constexpr int FRAMES = 1000;

struct BenchFrame {
    StrikeTable gex;
    Metrics metrics;
    OiData oi;
    std::optional<std::string> oi_expiration;
    ExpiryBundles bundles;
};

std::vector<double> ladder_strikes(std::size_t n, double first) {
    std::vector<double> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = first + 5.0 * static_cast<double>(i);
    return s;
}

// A value that looks like a measurement and is never 0 (a strike of zeros is not stored).
double wiggle(std::size_t i, std::size_t c) {
    return 1.0e6 * std::sin(0.37 * static_cast<double>(i) + 1.3 * static_cast<double>(c)) + 5.0e5;
}

// Every column the family stores, under its live name, for every strike.
StrikeTable live_gex(std::size_t n, bool precomputed) {
    StrikeTable t = StrikeTable::from_strikes(ladder_strikes(n, 5500.0));
    std::size_t c = 0;
    for (auto stored : strike_greeks_columns_for(precomputed)) {
        if (stored == "strike") continue;
        std::vector<double> v(n);
        const bool iv = stored == "call_iv" || stored == "put_iv";
        for (std::size_t i = 0; i < n; ++i) v[i] = iv ? 0.12 + 0.0004 * static_cast<double>(i) : wiggle(i, c);
        t.set_column(in_memory_name(stored), std::move(v));
        ++c;
    }
    return t;
}

// A value for every snapshot column of the family.
Metrics full_metrics(bool precomputed) {
    Metrics m;
    double x = 1.0;
    for (auto col : snapshots_columns_for(precomputed)) {
        if (auto* p = m.stored_number(col)) *p = 6000.0 + (x += 1.0);
    }
    m.data_quality = std::string("realtime");
    if (precomputed) {
        m.state_levels = StateLevels{6010.0, 6100.0, 5900.0, 2.5e9};
        NumberFields of;
        for (auto col : ORDERFLOW_COLUMNS) of.emplace_back(std::string(col.substr(3)), (x += 1.0));
        m.orderflow = std::move(of);
    }
    return m;
}

BenchFrame precomputed_frame() {
    BenchFrame f;
    f.gex = live_gex(100, true);
    f.metrics = full_metrics(true);
    f.oi_expiration = "20260109";
    // One bundle per expiry source of the feed contract, 100 strikes each.
    for (const auto& spec : EXPIRY_SOURCE_SPEC) {
        auto b = std::make_shared<ExpiryBundle>();
        b->call_wall = 6100.0;
        b->put_wall = 5900.0;
        b->state_levels = StateLevels{6000.0, 6120.0, 5880.0, 1.0e9};
        if (spec.kind == "curve") {
            auto curve = std::make_shared<ExposureCurve>();
            curve->strikes = ladder_strikes(100, 5500.0);
            for (std::size_t i = 0; i < 100; ++i) curve->values.push_back(wiggle(i, 1));
            b->curves[*spec.curve] = curve;
        } else {
            StrikeTable t = StrikeTable::from_strikes(ladder_strikes(100, 5500.0));
            for (const char* c : {"net_gex", "net_gex_vol", "net_gex_state", "gamma_state"}) {
                std::vector<double> v(100);
                for (std::size_t i = 0; i < 100; ++i) v[i] = wiggle(i, 2);
                t.set_column(c, std::move(v));
            }
            b->gex_data = std::make_shared<const StrikeTable>(std::move(t));
        }
        f.bundles[{std::string(spec.source), "90d"}] = b;
    }
    return f;
}

BenchFrame raw_frame() {
    BenchFrame f;
    f.gex = live_gex(400, false);
    f.metrics = full_metrics(false);
    for (double s : ladder_strikes(400, 5500.0)) f.oi[s] = StrikeOi{1200.0 + s / 10.0, 800.0 + s / 20.0};
    f.oi_expiration = "20260109";
    return f;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
    return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// The frame as the store takes it; its tables are shared, so a copy per call costs nothing.
DataPackage package_of(const BenchFrame& f) {
    DataPackage p;
    p.gex_data = std::make_shared<const StrikeTable>(f.gex);
    p.metrics = std::make_shared<Metrics>(f.metrics);
    if (!f.oi.empty()) p.oi_data = f.oi;
    p.oi_expiration = f.oi_expiration;
    p.expiry_bundles = f.bundles;
    for (const auto& [key, bundle] : f.bundles) p.expiry_stamps[key] = UtcTime{};
    return p;
}

// Bytes this process has written through write()/pwrite() so far (WAL frames and checkpoints).
double written_bytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0.0;
    while (io >> key >> value) {
        if (key == "wchar:") return value;
    }
    return 0.0;
}

// CPU time of the calling thread, in milliseconds: with the wall time it tells work from waiting
// (a lock, I/O, another process on the core).
double thread_cpu_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Diagnostic variants, to show where the writer's time goes.
struct Variant {
    bool drop_strike_index = false;  // the day file without idx_gex_strike (dropped after frame 0)
    bool oi_once = false;            // the open-interest ladder sent with the first frame only
};

void run_saves(benchmark::State& state, bool precomputed, bool paced, Variant variant = {}) {
    const fs::path dir = fs::temp_directory_path() /
                         ("pelko_bench_history_save_" + std::to_string(::getpid()) + (precomputed ? "_p" : "_r"));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const BenchFrame frame = precomputed ? precomputed_frame() : raw_frame();
    const UtcTime now = *parse_utc("2026-01-09T15:00:00+00:00");
    const UtcTime first = *parse_utc("2026-01-09T13:00:00+00:00");
    std::vector<double> gui_ms, gui_cpu_ms, writer_ms, read_ms, control_ms;
    gui_ms.reserve(FRAMES);
    {
        HistoryManager m(dir, "SPX", std::nullopt, precomputed ? FEED_GEXBOT : FEED_IBKR, [now] { return now; });
        std::optional<sql::Database> reader;
        const double written_before = written_bytes();
        DataPackage pkg = package_of(frame);
        std::int64_t i = 0;
        for (auto _ : state) {
            const UtcTime ts = first + static_cast<double>(i);
            pkg.timestamp = ts;
            for (auto& [key, stamp] : pkg.expiry_stamps) stamp = ts;
            if (variant.oi_once && i > 0) pkg.oi_data.reset();

            const double cpu0 = thread_cpu_ms();
            const auto t0 = Clock::now();
            const bool saved = m.save_snapshot(pkg);
            const auto t1 = Clock::now();
            gui_cpu_ms.push_back(thread_cpu_ms() - cpu0);
            if (!saved) {
                state.SkipWithError("save_snapshot refused a frame");
                break;
            }
            gui_ms.push_back(ms_between(t0, t1));
            state.SetIterationTime(ms_between(t0, t1) / 1e3);
            if (paced) {
                m.wait_for_writes();
                writer_ms.push_back(ms_between(t1, Clock::now()));
            }
            // The control: the strike rows alone, pure CPU work on this thread. Its tail shows how
            // much of the save's tail the machine itself adds (scheduling, other load).
            const auto c0 = Clock::now();
            benchmark::DoNotOptimize(
                history_rows::build_gex_tuples(&frame.gex, strike_greeks_columns_for(precomputed)));
            control_ms.push_back(ms_between(c0, Clock::now()));
            // The reader (another view of the day, replay) follows the newest frame on its own
            // connection; it opens once the writer has created the file.
            if (!reader && fs::exists(m.current_file())) {
                if (variant.drop_strike_index) {
                    m.wait_for_writes();
                    sql::Database(m.current_file()).exec("DROP INDEX IF EXISTS idx_gex_strike");
                }
                reader.emplace(m.current_file(), sql::OpenMode::ReadOnly);
            }
            if (reader) {
                const auto r0 = Clock::now();
                benchmark::DoNotOptimize(reader->query_rows(
                    "SELECT strike, gex_oi FROM strike_greeks WHERE snapshot_id = (SELECT MAX(id) FROM snapshots)"));
                read_ms.push_back(ms_between(r0, Clock::now()));
            }
            ++i;
        }
        m.wait_for_writes();
        state.counters["written_kb_per_frame"] =
            (written_bytes() - written_before) / 1024.0 / static_cast<double>(std::max<std::int64_t>(i, 1));
        if (!m.take_write_failures().empty()) state.SkipWithError("a background write failed");
        if (m.get_count() != i) state.SkipWithError("the file lacks frames");
        const sql::Values row = history_rows::build_snapshot_values(frame.metrics, first, frame.oi_expiration,
                                                                    snapshots_columns_for(precomputed));
        const auto& cols = snapshots_columns_for(precomputed);
        std::string nulls;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (sql::is_null(row[c])) nulls += (nulls.empty() ? "" : ",") + std::string(cols[c]);
        }
        state.counters["snapshot_cols"] = static_cast<double>(cols.size());
        if (!nulls.empty()) state.SetLabel("NULL: " + nulls);
        state.counters["strike_rows"] = static_cast<double>(
            history_rows::build_gex_tuples(&frame.gex, strike_greeks_columns_for(precomputed)).size());
        reader.reset();
        m.close();
    }
    state.counters["gui_p50_us"] = percentile(gui_ms, 0.50) * 1e3;
    state.counters["gui_p99_us"] = percentile(gui_ms, 0.99) * 1e3;
    state.counters["gui_max_us"] = percentile(gui_ms, 1.0) * 1e3;
    state.counters["gui_cpu_p50_us"] = percentile(gui_cpu_ms, 0.50) * 1e3;
    state.counters["gui_cpu_p99_us"] = percentile(gui_cpu_ms, 0.99) * 1e3;
    if (paced) {
        double sum = 0.0;
        for (double w : writer_ms) sum += w;
        state.counters["writer_mean_ms"] = writer_ms.empty() ? 0.0 : sum / static_cast<double>(writer_ms.size());
        state.counters["writer_p99_ms"] = percentile(writer_ms, 0.99);
        state.counters["writer_max_ms"] = percentile(writer_ms, 1.0);
    }
    state.counters["read_p99_us"] = percentile(read_ms, 0.99) * 1e3;
    state.counters["control_p50_us"] = percentile(control_ms, 0.50) * 1e3;
    state.counters["control_p99_us"] = percentile(control_ms, 0.99) * 1e3;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void BM_SavePrecomputedPaced(benchmark::State& state) { run_saves(state, true, true); }
void BM_SaveRawPaced(benchmark::State& state) { run_saves(state, false, true); }
void BM_SavePrecomputedBurst(benchmark::State& state) { run_saves(state, true, false); }
void BM_SaveRawBurst(benchmark::State& state) { run_saves(state, false, false); }

void BM_SaveRawPacedWithoutStrikeIndex(benchmark::State& state) { run_saves(state, false, true, {true, false}); }
void BM_SaveRawPacedLadderOnce(benchmark::State& state) { run_saves(state, false, true, {false, true}); }
void BM_SavePrecomputedPacedWithoutStrikeIndex(benchmark::State& state) { run_saves(state, true, true, {true, false}); }

BENCHMARK(BM_SavePrecomputedPaced)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(FRAMES);
BENCHMARK(BM_SaveRawPaced)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(FRAMES);
BENCHMARK(BM_SavePrecomputedBurst)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(FRAMES);
BENCHMARK(BM_SaveRawBurst)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(FRAMES);
BENCHMARK(BM_SaveRawPacedWithoutStrikeIndex)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(FRAMES);
BENCHMARK(BM_SaveRawPacedLadderOnce)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(FRAMES);
BENCHMARK(BM_SavePrecomputedPacedWithoutStrikeIndex)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(FRAMES);

void BM_LiveFrameWhileLocked(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("pelko_bench_history_locked_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const BenchFrame frame = raw_frame();
    const UtcTime now = *parse_utc("2026-01-09T15:00:00+00:00");
    const UtcTime first = *parse_utc("2026-01-09T13:00:00+00:00");
    std::vector<double> gui_ms;
    {
        HistoryManager m(dir, "SPX", std::nullopt, FEED_IBKR, [now] { return now; });
        DataPackage pkg = package_of(frame);
        std::int64_t i = 0;
        for (; i < 20; ++i) {
            pkg.timestamp = first + static_cast<double>(i);
            m.save_snapshot(pkg);
        }
        m.save_panel_daily_ohlc({{"2026-01-08", 1, 2, 0.5, 1.5}});
        m.wait_for_writes();
        const std::int64_t before = m.get_count();
        sql::Database other(m.current_file(), sql::OpenMode::ReadWrite, 0);
        other.exec("BEGIN IMMEDIATE");
        for (auto _ : state) {
            pkg.timestamp = first + static_cast<double>(i++);
            const auto t0 = Clock::now();
            m.save_snapshot(pkg);
            benchmark::DoNotOptimize(m.recording_stopped_reason());
            benchmark::DoNotOptimize(m.take_open_file_replaced());
            benchmark::DoNotOptimize(m.get_count());
            benchmark::DoNotOptimize(m.get_latest_snapshot());
            benchmark::DoNotOptimize(m.get_full_day_spot_data());
            benchmark::DoNotOptimize(m.get_full_day_level_data());
            benchmark::DoNotOptimize(m.get_panel_daily_ohlc());
            benchmark::DoNotOptimize(m.get_panel_daily_vrp());
            benchmark::DoNotOptimize(m.get_panel_daily_iv_hv());
            benchmark::DoNotOptimize(m.get_panel_vol_index_daily());
            const auto t1 = Clock::now();
            gui_ms.push_back(ms_between(t0, t1));
            state.SetIterationTime(ms_between(t0, t1) / 1e3);
        }
        other.exec("ROLLBACK");
        m.wait_for_writes();
        if (!m.take_write_failures().empty()) state.SkipWithError("a write failed while the file was locked");
        if (m.get_count() != before + static_cast<std::int64_t>(gui_ms.size()))
            state.SkipWithError("the file lacks frames");
        m.close();
    }
    state.counters["lock_gui_p50_us"] = percentile(gui_ms, 0.50) * 1e3;
    state.counters["lock_gui_max_us"] = percentile(gui_ms, 1.0) * 1e3;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// A handful of frames: on a store whose writer held its lock through the busy wait, each one
// would block for the whole busy time-out.
BENCHMARK(BM_LiveFrameWhileLocked)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

// The roads that open a day file while another connection holds BEGIN IMMEDIATE on it; each
// iteration times every store call of the road on the calling thread (the GUI thread's), and
// road_max_ms is the longest of them:
//   0 start_old_day_locked   a start whose most recent day file (yesterday's) is locked;
//   1 start_today_locked     a start whose file, today's, is locked;
//   2 reopen_after_close     the reader closed (a return to live), then the day's reads;
//   3 instrument_switch      a new store on today's locked file, beside the live one;
//   4 switch_away_locked     the recording store closed for an instrument switch while its
//                            writer waits for the lock with frames queued, then the new
//                            instrument's store opened in the same folder.
// shown_rows is the count the road's store read (the rows are there on every road); kept_rows,
// on road 4, the rows of the old file once the lock is released and its writer is done.
//   5 held_set_up_beside_recording   today's file records, a row every 50 ms for 4 s, while a
//                                    past day in rollback-journal mode whose set-up must write is
//                                    viewed and held in another connection's BEGIN IMMEDIATE: its
//                                    set-up is tried again after each back-off;
//   6 set_up_beside_recording        the same without the hold (the control).
// On roads 5 and 6, row_write_max_ms is the longest wait of a recorded row from its queueing to
// its commit, and the iteration's time.
void held_set_up_road(benchmark::State& state, bool held);

void BM_LockedOpenRoad(benchmark::State& state) {
    const int road = static_cast<int>(state.range(0));
    static const char* names[] = {"start_old_day_locked", "start_today_locked",   "reopen_after_close",
                                  "instrument_switch",    "switch_away_locked",   "held_set_up_beside_recording",
                                  "set_up_beside_recording"};
    state.SetLabel(names[road]);
    if (road >= 5) {
        held_set_up_road(state, road == 5);
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("pelko_bench_history_roads_" + std::to_string(::getpid()));
    const BenchFrame frame = raw_frame();
    const UtcTime now = *parse_utc("2026-01-09T15:00:00+00:00");
    const UtcTime yesterday = *parse_utc("2026-01-08T15:00:00+00:00");
    constexpr int ROWS = 5;
    constexpr int QUEUED = 3;
    std::vector<double> road_max;
    double shown = 0;
    double kept = 0;
    for (auto _ : state) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const UtcTime day_time = road == 0 ? yesterday : now;
        auto live = std::make_unique<HistoryManager>(dir, "SPX", std::nullopt, FEED_IBKR,
                                                     [day_time] { return day_time; });
        DataPackage pkg = package_of(frame);
        for (int i = 0; i < ROWS; ++i) {
            pkg.timestamp = day_time - 600.0 + static_cast<double>(i);
            live->save_snapshot(pkg);
        }
        live->wait_for_writes();
        const fs::path file = live->current_file();
        if (road == 0 || road == 1) live.reset();
        if (road == 2) {
            Probe::disconnect(*live);
            Probe::clear_cache(*live);
        }
        sql::Database other(file, sql::OpenMode::ReadWrite, 0);
        other.exec("BEGIN IMMEDIATE");
        double longest = 0;
        const auto timed = [&](auto&& call) {
            const auto t0 = Clock::now();
            call();
            longest = std::max(longest, ms_between(t0, Clock::now()));
        };
        if (road == 4) {
            auto begun = std::make_shared<std::atomic<bool>>(false);
            Probe::set_before_begin(*live, [begun] { begun->store(true); });
            for (int i = 0; i < QUEUED; ++i) {
                pkg.timestamp = now - 60.0 + static_cast<double>(i);
                live->save_snapshot(pkg);
            }
            // The first of them is in the writer's busy wait.
            while (!begun->load()) std::this_thread::yield();
            timed([&] { live->close_for_switch(); });
        }
        std::unique_ptr<HistoryManager> opened;
        timed([&] {
            if (road != 2) {
                opened = std::make_unique<HistoryManager>(dir, road == 4 ? "NDX" : "SPX", std::nullopt, FEED_IBKR,
                                                          [now] { return now; });
            }
        });
        HistoryManager& m = road == 2 ? *live : *opened;
        std::int64_t count = 0;
        timed([&] { count = m.get_count(); });
        timed([&] { benchmark::DoNotOptimize(m.get_latest_snapshot()); });
        timed([&] { benchmark::DoNotOptimize(m.get_all_timestamps()); });
        timed([&] { benchmark::DoNotOptimize(m.get_straddle_chart_series()); });
        if (opened) timed([&] { opened->close(); });
        shown = static_cast<double>(count);
        road_max.push_back(longest);
        state.SetIterationTime(longest / 1e3);
        other.exec("ROLLBACK");
        opened.reset();
        live.reset();
        if (road == 4) {
            detail::join_parked_writers();
            sql::Database check(file, sql::OpenMode::ReadOnly);
            kept = sql::as_real(*check.query_value("SELECT COUNT(*) FROM snapshots")).value_or(0);
        }
    }
    state.counters["road_max_ms"] = percentile(road_max, 1.0);
    state.counters["shown_rows"] = shown;
    if (road == 4) state.counters["kept_rows"] = kept;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void held_set_up_road(benchmark::State& state, bool held) {
    const fs::path dir = fs::temp_directory_path() / ("pelko_bench_history_set_up_" + std::to_string(::getpid()));
    const BenchFrame frame = raw_frame();
    const UtcTime now = *parse_utc("2026-01-09T15:00:00+00:00");
    constexpr int RECORDED = 80;
    std::vector<double> worst;
    for (auto _ : state) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Today's file is the start's day; the past day is in rollback-journal mode, and its
        // set-up must write (a dictionary row is missing) and switch its journal.
        test::make_day_file(dir / "SPX_Pelko_IBKR_09012026.db",
                            test::DaySpec{}.with_rows(1).with_first_ts("2026-01-09T14:00:00+00:00"));
        const fs::path past = dir / "SPX_Pelko_IBKR_08012026.db";
        test::make_day_file(past, test::DaySpec{}.with_rows(5).with_first_ts("2026-01-08T15:00:00+00:00").with_rollback_journal());
        {
            sql::Database db(past, sql::OpenMode::ReadWrite);
            db.exec("DELETE FROM column_dictionary WHERE rowid = (SELECT MIN(rowid) FROM column_dictionary)");
        }
        HistoryManager m(dir, "SPX", std::nullopt, FEED_IBKR, [now] { return now; });
        DataPackage pkg = package_of(frame);
        pkg.timestamp = now;
        m.save_snapshot(pkg);
        m.wait_for_writes();
        std::optional<sql::Database> other;
        if (held) {
            other.emplace(past, sql::OpenMode::ReadWrite, 0);
            other->exec("BEGIN IMMEDIATE");
        }
        Probe::view(m, past, m.trading_day_of(*parse_utc("2026-01-08T15:00:00+00:00")));
        benchmark::DoNotOptimize(m.get_count());
        double longest = 0;
        for (int i = 1; i <= RECORDED; ++i) {
            pkg.timestamp = now + static_cast<double>(i);
            const auto t0 = Clock::now();
            m.save_snapshot(pkg);
            m.wait_for_writes();
            longest = std::max(longest, ms_between(t0, Clock::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (other) other->exec("ROLLBACK");
        if (!m.take_write_failures().empty()) state.SkipWithError("a recorded row failed");
        m.close();
        worst.push_back(longest);
        state.SetIterationTime(longest / 1e3);
    }
    state.counters["row_write_max_ms"] = percentile(worst, 1.0);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// One iteration each: a store that waits out its busy time-out spends tens of seconds per road.
BENCHMARK(BM_LockedOpenRoad)->DenseRange(0, 6)->ArgName("road")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

namespace {

// Where the GUI-thread time of one save goes: each step save_snapshot takes, alone, on the
// same frames (the file holds a few hundred frames, as it would mid-session).
void BM_SaveSteps(benchmark::State& state) {
    const bool precomputed = state.range(0) != 0;
    const int step = static_cast<int>(state.range(1));
    const fs::path dir = fs::temp_directory_path() / ("pelko_bench_history_steps_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const BenchFrame frame = precomputed ? precomputed_frame() : raw_frame();
    const UtcTime now = *parse_utc("2026-01-09T15:00:00+00:00");
    const UtcTime first = *parse_utc("2026-01-09T13:00:00+00:00");
    {
        HistoryManager m(dir, "SPX", std::nullopt, precomputed ? FEED_GEXBOT : FEED_IBKR, [now] { return now; });
        DataPackage pkg = package_of(frame);
        pkg.expiry_bundles.clear();
        pkg.expiry_stamps.clear();
        for (int i = 0; i < 300; ++i) {
            pkg.timestamp = first + static_cast<double>(i);
            m.save_snapshot(pkg);
        }
        m.wait_for_writes();
        std::int64_t i = 1000;
        static const char* names[] = {"snapshot_values", "gex_tuples",   "oi_tuples",  "expiry_samples",
                                      "duplicate_probe", "file_is_ours", "trading_day"};
        state.SetLabel(names[step]);
        for (auto _ : state) {
            const UtcTime ts = first + static_cast<double>(++i);
            switch (step) {
                case 0:
                    benchmark::DoNotOptimize(
                        history_rows::build_snapshot_values(frame.metrics, ts, frame.oi_expiration, Probe::snapshot_cols(m)));
                    break;
                case 1: benchmark::DoNotOptimize(history_rows::build_gex_tuples(&frame.gex, Probe::sg_cols(m))); break;
                case 2: benchmark::DoNotOptimize(history_rows::build_oi_tuples(&frame.oi)); break;
                case 3: {
                    ExpiryStamps stamps;
                    for (const auto& [key, bundle] : frame.bundles) stamps[key] = ts;
                    benchmark::DoNotOptimize(Probe::build_expiry_samples(m, &frame.bundles, &stamps));
                    break;
                }
                case 4:
                    benchmark::DoNotOptimize(
                        Probe::connection(m)->query_value("SELECT 1 FROM snapshots WHERE timestamp = ? LIMIT 1", {format_utc(ts)}));
                    break;
                case 5: benchmark::DoNotOptimize(Probe::open_file_is_ours_for(m, m.current_trading_day())); break;
                case 6: benchmark::DoNotOptimize(m.get_current_trading_day()); break;
                default: break;
            }
        }
        m.close();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_SaveSteps)
    ->ArgsProduct({{1, 0}, {0, 1, 2, 3, 4, 5, 6}})
    ->ArgNames({"precomputed", "step"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
