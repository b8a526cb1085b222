// Replay readers over one full pre-computed-feed day: 8,640 snapshots of 100 strikes and 5,400
// multi-expiry samples of 102 strikes. The day file is generated once per process, in bulk in
// one transaction, into a temp folder.
//
// - BM_ReplaySeekMiss/<snapshots>/<path>: get_snapshot_at_index at random positions, every read
//   a cache miss (the sample index and the seek table already loaded, as after the first frame
//   of a replay), over days of 2,160, 8,640 and 34,560 snapshots (samples in proportion); path 1
//   is the keyed seek, path 0 the OFFSET seek it replaced. p50/p95/max reported as counters in
//   milliseconds.
// - BM_ReplayStep: one step of a replay as the timeline drives it: the tick at a random position
//   read from the day file (a cache miss) and its chart record assembled by the coordinator,
//   over the same day with its series loaded. p50/p95 in milliseconds.
// - BM_*Cold: what a reload of the open day costs from a fresh connection (the sample index and
//   the column probe gone with the old one): the five series readers, the seven-column heatmap
//   bundle, the sample index, and all of them together.
// - BM_Floor*: SQLite's own cost of stepping through the two big tables on one thread.
// - BM_ExportWhileRecording: an export of a copy of that day while another thread keeps
//   recording frames into it through the background writer.
// - BM_HeatmapBundleSampleDay/<length>/<damaged>: the seven-column heatmap bundle of the shipped
//   sample day opened with Load (as shipped and twice as long), intact and with one interior page
//   of its strike_greeks zeroed; the damaged read stays within about twice the intact one.
// - BM_HeatmapBundleFirstReadSampleDay/<length>/<damaged>: the same bundle's first read of the
//   day just opened with Load (the read that meets the damage), intact and with three leaves of
//   its strike_greeks zeroed: the damaged day is read once, within about 1.3 times the intact.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <atomic>
#include <thread>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_orderflow_registry.h"

#include "data/history_manager.h"
#include "data/history_probe.h"
#include "contract/feed_contract.h"
#include "data/history_schema.h"
#include "data/sqlite_db.h"
#include "managers/data_coordinator.h"
#include "support/damaged_pages.h"

namespace {

using namespace pelko;
namespace fs = std::filesystem;

constexpr int N_SNAPSHOTS = 8640;
constexpr int N_STRIKES = 100;
constexpr int N_SAMPLES = 5400;  // at N_SNAPSHOTS; other sizes in proportion
constexpr int N_SAMPLE_STRIKES = 102;
constexpr const char* DAY_START = "2026-01-09T14:30:00+00:00";

using bench::orderflow_registry;

const std::vector<std::string> HEATMAP_COLUMNS = {"gex_vol", "gex_oi", "gex_state", "vex", "dex", "charm", "gamma_state"};

class DayFixture {
public:
    explicit DayFixture(int snapshots = N_SNAPSHOTS)
        : n_snapshots(snapshots),
          n_samples(static_cast<int>(static_cast<long long>(N_SAMPLES) * snapshots / N_SNAPSHOTS)) {
        dir = fs::temp_directory_path() /
              ("pelko_bench_readers_" + std::to_string(::getpid()) + "_" + std::to_string(snapshots));
        fs::create_directories(dir);
        const UtcTime start = *parse_utc(DAY_START);
        now = start + double(N_SNAPSHOTS * 10);
        {
            // The name the store gives today's file, so a store built on this folder opens it.
            HistoryManager names(dir, "SPX", std::nullopt, "gexbot", [this] { return now; });
            path = names.file_for_day(names.get_current_trading_day());
            names.close();
        }
        write(start);
    }
    ~DayFixture() {
        if (std::getenv("PELKO_BENCH_KEEP_FIXTURE")) return;  // for looking at query plans
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::unique_ptr<HistoryManager> manager() const {
        const UtcTime t = now;
        return std::make_unique<HistoryManager>(dir, "SPX", std::nullopt, "gexbot", [t] { return t; });
    }

    int n_snapshots;
    int n_samples;
    fs::path dir;
    fs::path path;
    UtcTime now;

private:
    void write(UtcTime start) {
        sql::Database db(path);
        history_schema::create_tables_on_connection(db, true, true, "SPX");
        db.exec("PRAGMA synchronous=OFF");
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        sql::Transaction txn(db, sql::TxnKind::Immediate);
        const char* of_cols[] = {"of_agg_dex", "of_agg_call_dex", "of_agg_put_dex", "of_one_agg_dex",
                                 "of_one_agg_call_dex", "of_one_agg_put_dex", "of_zgr", "of_ogr", "of_zcvr",
                                 "of_ocvr", "of_zvanna", "of_ovanna", "of_zcharm", "of_ocharm"};
        std::string cols = "timestamp, spot_price, net_gamma, net_gamma_vol, pflip, zero_gamma, call_wall, put_wall, "
                           "state_call_wall, state_put_wall, atm_iv, atm_straddle, call_sell_pct, put_sell_pct, "
                           "expected_move, expected_move_upper, expected_move_lower, oi_expiration";
        std::size_t n_values = 18;
        for (const char* c : of_cols) {
            cols += std::string(", ") + c;
            ++n_values;
        }
        std::string marks = "?";
        for (std::size_t i = 1; i < n_values; ++i) marks += ", ?";
        auto snap = db.prepare("INSERT INTO snapshots (" + cols + ") VALUES (" + marks + ")");
        auto sg = db.prepare(
            "INSERT INTO strike_greeks (snapshot_id, strike, gex_oi, call_iv, put_iv, gex_vol, gex_state, vex, charm, "
            "dex, gamma_state) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        auto lvl = db.prepare(
            "INSERT INTO expiry_levels (timestamp, source, category, call_wall, put_wall, state_call_wall, "
            "state_put_wall) VALUES (?, ?, ?, ?, ?, ?, ?)");
        std::string es = "INSERT INTO expiry_strikes (level_id";
        for (auto c : EXPIRY_STRIKES_COLUMNS) es += ", " + std::string(c);
        es += ") VALUES (?";
        for (std::size_t i = 0; i < EXPIRY_STRIKES_COLUMNS.size(); ++i) es += ", ?";
        es += ")";
        auto est = db.prepare(es);

        const char* sources[] = {"gex", "gex_state", "gamma_state", "vanna", "charm", "delta"};
        int sample = 0;
        // The same day whatever the size: the ticks closer together.
        const double step_s = 10.0 * N_SNAPSHOTS / n_snapshots;
        for (int i = 0; i < n_snapshots; ++i) {
            const UtcTime t = start + step_s * i;
            const double spot = 6000.0 + 20.0 * std::sin(i / 500.0);
            sql::Values v{format_utc(t), spot, 1e9 * u(rng), 1e9 * u(rng), spot - 5, spot - 6, spot + 50, spot - 50,
                          spot + 40, spot - 40, 0.15 + 0.01 * u(rng), 10.0 + u(rng), 0.5 + 0.3 * u(rng),
                          0.5 + 0.3 * u(rng), 30.0, spot + 30, spot - 30, std::string("20260109")};
            for (std::size_t k = 0; k < std::size(of_cols); ++k) v.emplace_back(1e6 * u(rng));
            snap.execute(v);
            const std::int64_t id = db.last_insert_rowid();
            for (int k = 0; k < N_STRIKES; ++k) {
                sg.execute({id, 5750.0 + 5.0 * k, 1e7 * u(rng), 0.2, 0.21, 1e7 * u(rng), 1e7 * u(rng), 1e6 * u(rng),
                            1e6 * u(rng), 1e6 * u(rng), 1e3 * u(rng)});
            }
            // 5,400 samples spread evenly over the day, every source in turn.
            while (sample < n_samples &&
                   static_cast<long long>(sample) * n_snapshots <= static_cast<long long>(i) * n_samples) {
                lvl.execute({format_utc(t), std::string(sources[sample % 6]), std::string("90d"), spot + 60,
                             spot - 60, spot + 45, spot - 45});
                const std::int64_t level_id = db.last_insert_rowid();
                for (int k = 0; k < N_SAMPLE_STRIKES; ++k) {
                    sql::Values r{level_id, 5745.0 + 5.0 * k};
                    for (std::size_t c = 1; c < EXPIRY_STRIKES_COLUMNS.size(); ++c) r.emplace_back(1e6 * u(rng));
                    est.execute(r);
                }
                ++sample;
            }
        }
        db.exec("INSERT INTO open_interest (strike, call_oi, put_oi) SELECT DISTINCT strike, 1000, 900 FROM strike_greeks");
        txn.commit();
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
};

const DayFixture& fixture() {
    static DayFixture f;
    return f;
}

// A day of `snapshots` rows, generated on first use.
const DayFixture& fixture_of(int snapshots) {
    if (snapshots == N_SNAPSHOTS) return fixture();
    static std::map<int, std::unique_ptr<DayFixture>> days;
    auto& f = days[snapshots];
    if (!f) f = std::make_unique<DayFixture>(snapshots);
    return *f;
}

// A fresh connection for the open file, as after opening another file and coming back.
void go_cold(HistoryManager& hm) {
    detail::HistoryProbe::disconnect(hm);
    detail::HistoryProbe::clear_cache(hm);
}

// p50 and p95 of the timed reads, in milliseconds (sorts `ms`).
void report_percentiles(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    auto pct = [&](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, std::size_t(p * ms.size()))]; };
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p95_ms"] = pct(0.95);
}

void BM_ReplaySeekMiss(benchmark::State& state) {
    const auto snapshots = static_cast<int>(state.range(0));
    const bool keyed = state.range(1) != 0;
    auto hm = fixture_of(snapshots).manager();
    const auto count = hm->get_count();
    if (count != snapshots) state.SkipWithError("fixture incomplete");
    hm->get_snapshot_at_index(0);  // the sample index and the seek table load with the first frame
    std::mt19937 rng(3);
    std::uniform_int_distribution<std::int64_t> pick(0, count - 1);
    std::vector<double> ms;
    for (auto _ : state) {
        detail::HistoryProbe::clear_snapshot_cache(*hm);
        const auto index = pick(rng);
        const auto t0 = std::chrono::steady_clock::now();
        auto s = keyed ? hm->get_snapshot_at_index(index) : detail::HistoryProbe::snapshot_at_offset(*hm, index);
        const auto t1 = std::chrono::steady_clock::now();
        if (!s) state.SkipWithError("no snapshot");
        benchmark::DoNotOptimize(s);
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    report_percentiles(state, ms);
    state.counters["max_ms"] = ms.empty() ? 0.0 : ms.back();
    hm->close();
}
BENCHMARK(BM_ReplaySeekMiss)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400)
    ->ArgNames({"snapshots", "keyed"})
    ->ArgsProduct({{2160, 8640, 34560}, {0, 1}});

void BM_FirstSeekCold(benchmark::State& state) {
    auto hm = fixture().manager();
    for (auto _ : state) {
        state.PauseTiming();
        go_cold(*hm);
        state.ResumeTiming();
        benchmark::DoNotOptimize(hm->get_snapshot_at_index(N_SNAPSHOTS / 2));
    }
    hm->close();
}
BENCHMARK(BM_FirstSeekCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReplayStep(benchmark::State& state) {
    auto hm = fixture().manager();
    const auto count = hm->get_count();
    if (count != N_SNAPSHOTS) state.SkipWithError("fixture incomplete");
    DataCoordinator::Options options;
    options.wall_clock = [t = fixture().now] { return t; };
    options.snapshot_interval_s = 10;
    DataCoordinator coordinator(nullptr, std::make_shared<GammaCalculatorEnhanced>(), hm.get(), nullptr, options);
    coordinator.reload_history_series();
    hm->get_snapshot_at_index(0);
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::int64_t> pick(0, count - 1);
    std::vector<double> ms;
    for (auto _ : state) {
        detail::HistoryProbe::clear_snapshot_cache(*hm);
        const auto index = pick(rng);
        const auto t0 = std::chrono::steady_clock::now();
        auto frame = hm->get_snapshot_at_index(index);
        if (!frame) {
            state.SkipWithError("no snapshot");
            break;
        }
        auto params = coordinator.prepare_chart_data(*frame, false, false);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(params);
    }
    report_percentiles(state, ms);
    hm->close();
}
BENCHMARK(BM_ReplayStep)->Unit(benchmark::kMillisecond)->Iterations(400);

void reload_series(HistoryManager& hm) {
    benchmark::DoNotOptimize(hm.get_straddle_chart_series());
    benchmark::DoNotOptimize(hm.get_gamma_regime_series());
    benchmark::DoNotOptimize(hm.get_order_flow_series());
    benchmark::DoNotOptimize(hm.get_net_gamma_vol_series());
    benchmark::DoNotOptimize(hm.get_orderflow_series_bundle(orderflow_registry()));
}

template <typename Body>
void cold_loop(benchmark::State& state, Body body) {
    auto hm = fixture().manager();
    for (auto _ : state) {
        state.PauseTiming();
        go_cold(*hm);
        state.ResumeTiming();
        body(*hm);
    }
    hm->close();
}

void BM_SeriesCold(benchmark::State& state) { cold_loop(state, reload_series); }
BENCHMARK(BM_SeriesCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HeatmapBundleCold(benchmark::State& state) {
    cold_loop(state, [](HistoryManager& hm) { benchmark::DoNotOptimize(hm.get_heatmap_series_bundle(HEATMAP_COLUMNS)); });
}
BENCHMARK(BM_HeatmapBundleCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExpirySamplesCold(benchmark::State& state) {
    cold_loop(state, [](HistoryManager& hm) { benchmark::DoNotOptimize(hm.get_expiry_samples()); });
}
BENCHMARK(BM_ExpirySamplesCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DayReloadCold(benchmark::State& state) {
    cold_loop(state, [](HistoryManager& hm) {
        reload_series(hm);
        benchmark::DoNotOptimize(hm.get_heatmap_series_bundle(HEATMAP_COLUMNS));
        benchmark::DoNotOptimize(hm.get_expiry_samples());
    });
}
BENCHMARK(BM_DayReloadCold)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {

// The database's own floor on one thread: stepping through the rows the cold readers scan
// (argument 1: every value read and dropped as well).
void scan_floor(benchmark::State& state, const std::string& sql) {
    const auto& f = fixture();
    for (auto _ : state) {
        sql::Database db(f.path, sql::OpenMode::ReadOnly);
        auto st = db.prepare(sql);
        double sum = 0.0;
        const int n = st.column_count();
        const bool read = state.range(0) == 1;  // 0: step through the rows only
        while (st.step()) {
            if (read) for (int c = 0; c < n; ++c) sum += st.is_null(c) ? 0.0 : st.get_double(c);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_FloorStrikeScan(benchmark::State& state) {
    scan_floor(state, "SELECT snapshot_id, strike, gex_vol, gex_oi, gex_state, vex, dex, charm, gamma_state FROM strike_greeks");
}
BENCHMARK(BM_FloorStrikeScan)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);

void BM_FloorExpiryScan(benchmark::State& state) { scan_floor(state, "SELECT * FROM expiry_strikes"); }
BENCHMARK(BM_FloorExpiryScan)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);

void BM_ExportWhileRecording(benchmark::State& state) {
    const fs::path dir = fixture().dir / "export_run";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path live = dir / fixture().path.filename();
    fs::copy_file(fixture().path, live);
    auto clock_us = std::make_shared<std::atomic<std::int64_t>>(fixture().now.us);
    HistoryManager hm(dir, "SPX", std::nullopt, "gexbot", [clock_us] { return UtcTime{clock_us->load()}; });

    std::vector<double> strikes(N_STRIKES);
    for (int k = 0; k < N_STRIKES; ++k) strikes[k] = 5750.0 + 5.0 * k;
    StrikeTable gex = StrikeTable::from_strikes(strikes);
    for (auto stored : strike_greeks_columns_for(true)) {
        if (stored == "strike") continue;
        gex.set_column(in_memory_name(stored), std::vector<double>(N_STRIKES, 1.0e6));
    }
    DataPackage frame;
    frame.gex_data = std::make_shared<const StrikeTable>(std::move(gex));
    Metrics metrics;
    metrics.spot_price = 6000.0;
    metrics.net_gamma = 1.0e9;
    frame.metrics = std::make_shared<const Metrics>(std::move(metrics));

    std::atomic<bool> stop{false};
    std::atomic<long> recorded{0};
    std::thread recorder([&] {
        while (!stop.load()) {
            const UtcTime ts{clock_us->fetch_add(1'000'000) + 1'000'000};
            frame.timestamp = ts;
            if (hm.save_snapshot(frame)) recorded.fetch_add(1);
            hm.wait_for_writes();
        }
    });
    int n = 0;
    for (auto _ : state) {
        const auto result = hm.export_session_job(live, dir / ("copy_" + std::to_string(n++) + "_export.db"))();
        if (!result.success) {
            state.SkipWithError(result.error.c_str());
            break;
        }
    }
    stop = true;
    recorder.join();
    state.counters["frames_recorded"] = static_cast<double>(recorded.load());
    hm.close();
    fs::remove_all(dir);
}
BENCHMARK(BM_ExportWhileRecording)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {

// ---- the shipped sample day, intact and with a damaged interior page

// A copy of the shipped sample day `times` as long (its ticks and their strike rows again, each
// copy after the last tick), in a folder of its own; with `damaged` the middle interior page of
// its strike_greeks zeroed. Made once per argument pair.
struct SampleCopy {
    fs::path dir;
    fs::path file;
    std::int64_t strike_rows = 0;
    ~SampleCopy() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

void lengthen(const fs::path& file, int times) {
    sql::Database db(file);
    const auto snap_cols = history_schema::table_columns(db, "snapshots");
    const auto sg_cols = history_schema::table_columns(db, "strike_greeks");
    std::string snap_list, sg_list;
    for (const auto& c : snap_cols) {
        if (c == "id" || c == "timestamp") continue;
        snap_list += ", " + c;
    }
    for (const auto& c : sg_cols) {
        if (c == "snapshot_id") continue;
        sg_list += ", " + c;
    }
    std::vector<std::pair<std::int64_t, std::string>> ticks;
    {
        auto st = db.prepare("SELECT id, timestamp FROM snapshots ORDER BY id");
        while (st.step()) ticks.emplace_back(st.get_int64(0), st.get_text(1));
    }
    if (ticks.size() < 2) return;
    const double length = (*parse_utc(ticks.back().second) - *parse_utc(ticks.front().second)) + 10.0;
    sql::Transaction txn(db, sql::TxnKind::Immediate);
    auto snap = db.prepare("INSERT INTO snapshots (timestamp" + snap_list + ") SELECT ?" + snap_list +
                           " FROM snapshots WHERE id = ?");
    auto sg = db.prepare("INSERT INTO strike_greeks (snapshot_id" + sg_list + ") SELECT ?" + sg_list +
                         " FROM strike_greeks WHERE snapshot_id = ?");
    for (int copy = 1; copy < times; ++copy) {
        for (const auto& [id, ts] : ticks) {
            snap.execute({format_utc(*parse_utc(ts) + length * copy), id});
            sg.execute({db.last_insert_rowid(), id});
        }
    }
    txn.commit();
}

// How a copy of the sample day is damaged.
enum class Damage { None, InteriorPage, ThreeLeaves };

const SampleCopy* sample_copy(int times, Damage damaged) {
    static std::map<std::pair<int, Damage>, std::unique_ptr<SampleCopy>> copies;
    auto& c = copies[{times, damaged}];
    if (c) return c.get();
    const fs::path shipped = PELKO_SAMPLE_DAY;
    if (!fs::exists(shipped)) return nullptr;
    c = std::make_unique<SampleCopy>();
    c->dir = fs::temp_directory_path() / ("pelko_bench_sample_" + std::to_string(::getpid()) + "_" +
                                          std::to_string(times) + "_" + std::to_string(static_cast<int>(damaged)));
    fs::remove_all(c->dir);
    fs::create_directories(c->dir / "data");
    c->file = c->dir / "outside.db";
    fs::copy_file(shipped, c->file);
    lengthen(c->file, times);
    {
        sql::Database db(c->file);
        db.exec("PRAGMA journal_mode=DELETE");
    }
    {
        sql::Database db(c->file, sql::OpenMode::Immutable);
        c->strike_rows =
            static_cast<std::int64_t>(sql::as_real(*db.query_value("SELECT COUNT(*) FROM strike_greeks")).value_or(0));
    }
    if (damaged == Damage::InteriorPage) {
        const auto pages = test::table_interior_pages(c->file, "strike_greeks");
        if (pages.empty()) return nullptr;
        test::overwrite_pages(c->file, {pages[pages.size() / 2]});
    }
    if (damaged == Damage::ThreeLeaves) test::damage_three_pages(c->file, "strike_greeks");
    return c.get();
}

// The heatmap bundle of the sample day opened with Load, from a fresh connection as after
// opening another file and coming back: argument 0 the day's length (1: as shipped, 2: twice as
// long), argument 1 whether an interior page of its strike_greeks is zeroed. Counters: the strike
// rows read and left out, and the time per thousand rows read (flat across lengths).
void BM_HeatmapBundleSampleDay(benchmark::State& state) {
    const int times = static_cast<int>(state.range(0));
    const bool damaged = state.range(1) != 0;
    const SampleCopy* copy = sample_copy(times, damaged ? Damage::InteriorPage : Damage::None);
    if (!copy) {
        state.SkipWithError("no shipped sample day: build the pelko_sample_day target");
        return;
    }
    auto hm = std::make_unique<HistoryManager>(copy->dir / "data", "SPX", std::nullopt, "ibkr",
                                               [] { return *parse_utc("2027-01-04T15:00:00+00:00"); });
    const auto loaded = hm->load_external_history(copy->file);
    if (!loaded.success) {
        state.SkipWithError(loaded.error.c_str());
        return;
    }
    // A first read: a damaged file is opened again once, then read as it lies.
    HeatmapBundle bundle = hm->get_heatmap_series_bundle(HEATMAP_COLUMNS);
    double ms = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        go_cold(*hm);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        bundle = hm->get_heatmap_series_bundle(HEATMAP_COLUMNS);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    // Strike rows with a value in the first column: every row of the sample day has one.
    std::int64_t read = 0;
    for (const HeatmapItem& item : bundle["gex_oi"]) read += static_cast<std::int64_t>(item.size());
    state.counters["rows_read"] = static_cast<double>(read);
    state.counters["rows_left_out"] = static_cast<double>(copy->strike_rows - read);
    state.counters["ms_per_1k_rows"] = read ? ms / static_cast<double>(state.iterations()) / (read / 1000.0) : 0.0;
    hm->close();
}
BENCHMARK(BM_HeatmapBundleSampleDay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->ArgNames({"length", "damaged"})
    ->ArgsProduct({{1, 2}, {0, 1}});

// The heatmap bundle's first read of the sample day just opened with Load, as the view makes it
// when the day is loaded: argument 0 the day's length (1: as shipped, 4: four times as long),
// argument 1 whether three leaves of its strike_greeks are zeroed. Each iteration opens the day
// in a store of its own, untimed, and times the read that meets the damage. Counters: the strike
// rows read and left out, and the median read in milliseconds.
void BM_HeatmapBundleFirstReadSampleDay(benchmark::State& state) {
    const int times = static_cast<int>(state.range(0));
    const bool damaged = state.range(1) != 0;
    const SampleCopy* copy = sample_copy(times, damaged ? Damage::ThreeLeaves : Damage::None);
    if (!copy) {
        state.SkipWithError("no shipped sample day: build the pelko_sample_day target");
        return;
    }
    std::vector<double> ms;
    std::int64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto hm = std::make_unique<HistoryManager>(copy->dir / "data", "SPX", std::nullopt, "ibkr",
                                                   [] { return *parse_utc("2027-01-04T15:00:00+00:00"); });
        const auto loaded = hm->load_external_history(copy->file);
        if (!loaded.success) {
            state.SkipWithError(loaded.error.c_str());
            return;
        }
        // The timeline first, as the view reads it when the day is loaded.
        benchmark::DoNotOptimize(hm->get_all_timestamps().size());
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        HeatmapBundle bundle = hm->get_heatmap_series_bundle(HEATMAP_COLUMNS);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        state.PauseTiming();
        read = 0;
        for (const HeatmapItem& item : bundle["gex_oi"]) read += static_cast<std::int64_t>(item.size());
        hm->close();
        hm.reset();
        state.ResumeTiming();
    }
    state.counters["rows_read"] = static_cast<double>(read);
    state.counters["rows_left_out"] = static_cast<double>(copy->strike_rows - read);
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms.empty() ? 0.0 : ms[ms.size() / 2];
}
BENCHMARK(BM_HeatmapBundleFirstReadSampleDay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->ArgNames({"length", "damaged"})
    ->ArgsProduct({{1, 4}, {0, 1}});

}  // namespace
