/*
 * Plays one synthetic trading session frame by frame and leaves it as a finished day file. A
 * shared instant and a shared monotonic reading stand in for real time; the loop moves both,
 * advances the provider, has the worker compute the frame and hands the result to the coordinator,
 * which records through the store into a private work folder. Daily bars made from the same seed
 * are loaded before the first frame, and their reference tables are saved after the last. The
 * order at the end matters: writes are drained, failures collected, the store closed, the journal
 * mode changed, the file checked, and then it is copied to the output.
 */
#include "controllers/sample_day_recorder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <memory>
#include <random>
#include <system_error>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include "analytics/gamma_calculator.h"
#include "core/logger.h"
#include "core/market_time.h"
#include "data/history_manager.h"
#include "data/sqlite_db.h"
#include "managers/data_coordinator.h"
#include "managers/live_volatility.h"
#include "utils/staged_file.h"
#include "workers/data_worker.h"

namespace pelko {

namespace fs = std::filesystem;

namespace {

// The logger is allocated once and never destroyed, so it stays usable while other static objects
// are being torn down.
const Logger& log() {
    static const Logger& logger = *new Logger(get_logger("controllers.sample_day"));
    return logger;
}

// Minutes after midnight of an "HH:MM" text.
int minutes_of(const std::string& hhmm) {
    // "%d" reads decimal, so "09:30" gives 9 and 30 and the result is 570. Text without two
    // numbers around a colon throws.
    int h = 0, m = 0;
    if (std::sscanf(hhmm.c_str(), "%d:%d", &h, &m) != 2) throw SampleDayError("bad session time '" + hhmm + "'");
    return h * 60 + m;
}

// The minutes are added to local midnight before the zone is applied, so 570 means 09:30 on the
// exchange's clock on either side of a daylight saving change.
UtcTime at_wall(const date::time_zone* tz, date::local_days day, int minutes) {
    return localize(tz, LocalMicros{std::chrono::duration_cast<std::chrono::microseconds>(day.time_since_epoch()) +
                                    std::chrono::minutes(minutes)});
}

// About a year of daily bars ending the trading date before the session, one for each date the
// instrument's exchange trades (no weekend, no holiday of its calendar), walking down to the
// session's opening spot, with a volatility index that moves against the index.
struct DailyHistory {
    // Oldest first, and parallel to vol_closes: entry i of both belongs to the same date.
    std::vector<DailyBar> bars;
    std::vector<double> vol_closes;  // decimals
};

// Works in two passes: closes are drawn backwards from last_close, then bars and volatility are
// built forwards, because each open and each volatility step needs the close before it.
DailyHistory daily_history(std::uint64_t seed, const MarketSession& session, date::local_days session_day, int count,
                           double last_close) {
    // Mixing the seed with a constant gives the bars a random sequence of their own, apart from a
    // generator started on the plain seed. The engine's output is fixed by the C++ standard.
    std::mt19937_64 rng(seed ^ 0x9E3779B97F4A7C15ull);
    // The top 53 bits fill a double's precision, and the added half keeps the result above 0, so
    // the logarithm in normal() stays finite.
    auto uniform = [&] { return (static_cast<double>(rng() >> 11) + 0.5) * 0x1.0p-53; };
    auto normal = [&] { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * 3.141592653589793 * uniform()); };

    std::vector<date::local_days> days;
    // Counts trading dates, not calendar days: skipped dates do not add to days.size(), so the
    // walk goes back as far as it must to collect `count` of them.
    for (date::local_days d = session_day - date::days(1); static_cast<int>(days.size()) < count; d -= date::days(1))
        if (is_trading_date(date::year_month_day{d}, session)) days.push_back(d);
    std::reverse(days.begin(), days.end());

    // Walk backwards from the last close so that the day before the session closes near the
    // demo's opening spot.
    std::vector<double> closes(days.size());
    // The newest bar closes exactly at last_close. Dividing by the growth factor means that, read
    // forwards, each close is the one before it times that factor.
    double c = last_close;
    for (std::size_t i = days.size(); i-- > 0;) {
        closes[i] = c;
        c /= std::exp(0.0004 + 0.009 * normal());
    }
    DailyHistory out;
    // The first bar has no earlier close, so one is set a plain drift step below it; its
    // volatility step then sees a log return of 0.0004.
    double prev = closes.front() / std::exp(0.0004);
    double vol = 0.15;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const double close = closes[i];
        const double open = prev * std::exp(0.002 * normal());
        // The span is never negative, so the high cannot fall below the open or close and the low
        // cannot rise above them.
        const double span = std::abs(close - open) + close * 0.004 * uniform();
        const double high = std::max(open, close) + span * 0.5 * uniform();
        const double low = std::min(open, close) - span * 0.5 * uniform();
        const date::year_month_day ymd{days[i]};
        out.bars.push_back({date::format("%F", ymd), open, high, low, close});
        // A log return of -0.01 multiplies volatility by exp(0.06), about 1.062, before noise. The
        // last term pulls back 2% of the distance to 0.15, and the clamp keeps the value from 0.09
        // to 0.45. The next day starts from this unrounded value.
        vol = std::clamp(vol * std::exp(-6.0 * std::log(close / prev) + 0.04 * normal()) + 0.02 * (0.15 - vol), 0.09, 0.45);
        out.vol_closes.push_back(std::round(vol * 10000.0) / 10000.0);
        prev = close;
    }
    return out;
}

// Needs the store closed first, since SQLite cannot leave WAL mode while another connection has
// the file open. The stamp becomes the first 19 characters of the row's own time, with a space for
// the "T": "2025-03-14 13:30:00".
void set_journal_delete(const fs::path& file) {
    sql::Database db(file, sql::OpenMode::ReadWrite, 5000);
    // The write time SQLite stamped is this build's; the demo day's rows were written when recorded.
    db.exec("UPDATE snapshots SET created_at = substr(replace(timestamp, 'T', ' '), 1, 19)");
    db.exec("PRAGMA journal_mode=DELETE");
    db.close();
}

// Run on the recorded file and again on its staged copy, so damage done by the copying is caught
// as well.
void check_file(const fs::path& file, std::int64_t rows) {
    sql::Database db(file, sql::OpenMode::ReadOnly, 5000);
    const auto verdict = db.query_value("PRAGMA quick_check");
    if (!verdict || sql::as_text(*verdict).value_or("") != "ok") throw SampleDayError("the recorded day failed its check");
    const auto count = db.query_value("SELECT COUNT(*) FROM snapshots");
    // A count that cannot be read becomes -1, which no row count equals, so it fails like a wrong
    // one.
    if (!count || sql::as_real(*count).value_or(-1) != static_cast<double>(rows))
        throw SampleDayError("the recorded day holds a different number of rows than were recorded");
    db.close();
}

// The store keeps a row that another program's lock keeps out until the lock goes; the
// recording of a sample day does not wait for that: a write not done within twice the busy
// time-out fails the day, as a refused one does.
void wait_for_rows(HistoryManager& store) {
    if (store.wait_for_writes(std::chrono::milliseconds(2 * store.busy_timeout_ms()))) return;
    throw SampleDayError(fmt::format(
        "a row could not be written: the day file's writes did not finish within {} ms (another program holds it?)",
        2 * store.busy_timeout_ms()));
}

}  // namespace

std::string sample_event_detail(std::uint64_t seed) { return fmt::format("Synthetic demo day, seed {}", seed); }

SampleDayResult record_sample_day(const SampleDayOptions& options) {
    if (options.output.empty()) throw SampleDayError("no output file named");
    if (options.interval_s <= 0) throw SampleDayError("the recording interval must be positive");
    // A bare file name has an empty parent path, which create_directories could not use; "."
    // stands for it.
    const fs::path folder = options.output.parent_path().empty() ? fs::path(".") : options.output.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw SampleDayError("cannot create " + folder.string() + ": " + ec.message());

    const InstrumentConfig instrument = get_registry().get(options.instrument_id);
    const MarketSession& session = instrument.market_session();
    const date::time_zone* tz = date::locate_zone(session.timezone());
    const date::local_days day{date::year{options.year} / date::month{options.month} / date::day{options.day}};
    const SyntheticSession hours{at_wall(tz, day, minutes_of(session.open_time())),
                                 at_wall(tz, day, minutes_of(session.close_time()))};

    // One clock for every part: the instant of the frame being recorded.
    auto now = std::make_shared<UtcTime>(hours.open);
    // The lambda holds the shared pointer, so each copy of this clock sees the new instant as soon
    // as *now is assigned.
    const WallClock wall = [now] { return *now; };
    auto mono = std::make_shared<double>(1000.0);
    const MonotonicClock monotonic = [mono] { return *mono; };

    // The store records into a private folder beside the output; the day moves over at the end.
    const fs::path work = folder / fmt::format(".sample_day_{}", detail::process_id());
    // Clears what an earlier run with the same process id may have left. Its error is not looked
    // at, because create_directories sets ec anew.
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    if (ec) throw SampleDayError("cannot create " + work.string() + ": " + ec.message());
    // Declared before the store, so it is destroyed after it: the folder goes once the store is
    // gone, also when an exception ends the recording. The error_code overload keeps the
    // destructor from throwing on a failed removal.
    struct RemoveWork {
        fs::path p;
        ~RemoveWork() {
            std::error_code e;
            fs::remove_all(p, e);
        }
    } remove_work{work};

    SyntheticChainOptions chain_options;
    chain_options.seed = options.seed;
    auto provider = std::make_shared<SyntheticChainProvider>(instrument, hours, chain_options);
    const int multiplier = instrument.options().multiplier();
    auto calculator = std::make_shared<GammaCalculatorEnhanced>(multiplier, instrument.options().strike_step(), wall);
    HistoryManager store(work, instrument.id(), session, std::string_view("ibkr"), wall);

    SampleDayResult result;
    {
        // The coordinator and worker live in this inner block, so they are gone before the store
        // they write to is closed.
        DataCoordinator::Options co;
        co.wall_clock = wall;
        co.monotonic_clock = monotonic;
        co.snapshot_interval_s = options.interval_s;
        DataCoordinator coordinator(provider, calculator, &store, provider, co);
        coordinator.on_row_recorded = [&](UtcTime) { ++result.rows; };

        const DailyHistory daily = daily_history(options.seed, session, day, options.daily_bars, chain_options.opening_spot);
        DailyReferences refs;
        for (const DailyBar& b : daily.bars) {
            refs.index_daily_closes.push_back(b.close);
            refs.index_daily_dates.push_back(b.date);
            refs.vol_daily_dates.push_back(b.date);
        }
        refs.index_daily_ohlc = daily.bars;
        refs.vol_index_daily_closes = daily.vol_closes;
        coordinator.initialize_session();
        coordinator.initialize_vrp(refs);

        DataWorker worker(calculator, multiplier, session, wall);
        // The close itself gets no frame: 6.5 hours at 10 s is 23400 / 10 = 2340 frames, the last
        // one 10 s before the close.
        auto steps = static_cast<std::int64_t>((hours.close.seconds() - hours.open.seconds()) / options.interval_s);
        if (options.max_frames > 0) steps = std::min<std::int64_t>(steps, options.max_frames);
        for (std::int64_t i = 0; i < steps; ++i) {
            // Computed from the index, not summed up, so no rounding error builds up over the
            // session.
            const UtcTime t = hours.open + static_cast<double>(i * options.interval_s);
            *now = t;
            // Both clocks move by the same step, so time limits measured on the monotonic clock
            // pass as they would in a real session.
            if (i > 0) *mono += options.interval_s;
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
                if (!r.frame) throw SampleDayError("the data worker refused a frame: " + r.error);
                ++result.frames;
                // A frame need not produce a row. The count is compared around the call, so the
                // wait for the disk happens just when on_row_recorded fired.
                const std::int64_t before = result.rows;
                coordinator.process_live_frame(r.frame);
                // The session's realised volatility reads the recent path back from the day
                // file: each row is on disk before the next frame, so every run reads the same.
                if (result.rows != before) wait_for_rows(store);
            }
        }
        coordinator.clear_callbacks();

        // The daily reference tables, as the window saves them after the day's references.
        std::vector<HistoryManager::PanelOhlcBar> ohlc;
        for (const DailyBar& b : coordinator.volatility().index_daily_ohlc()) ohlc.push_back({b.date, b.open, b.high, b.low, b.close});
        store.save_panel_daily_ohlc(ohlc);
        if (const auto& dist = coordinator.volatility().vrp_distribution())
            store.save_panel_daily_vrp(dist->vrp_dated_series, dist->mean, dist->std);
        std::vector<HistoryManager::PanelIvHv> iv_hv;
        for (const auto& [date_text, iv, hv] : coordinator.volatility().iv_hv_daily_series()) iv_hv.push_back({date_text, iv, hv});
        store.save_panel_daily_iv_hv(iv_hv);
        store.save_panel_vol_index_daily(daily.vol_closes, refs.vol_daily_dates);
        store.log_event(SAMPLE_EVENT_KIND, sample_event_detail(options.seed));
    }
    // The queue must be empty before the failures are taken, or a late one would be missed; the
    // file's path is asked for while the store is still open.
    wait_for_rows(store);
    const auto failures = store.take_write_failures();
    const fs::path recorded = store.file_for_day(store.trading_day_of(hours.open));
    store.close();
    if (!failures.empty()) throw SampleDayError("a row could not be written: " + failures.front().error);
    if (result.rows == 0) throw SampleDayError("no row was recorded");

    set_journal_delete(recorded);
    check_file(recorded, result.rows);
    try {
        // The suffixes are those of SQLite's side files: one left over from an earlier file of
        // this name would be taken as belonging to the new day.
        write_through_staging(
            options.output, [&](const fs::path& staging) { fs::copy_file(recorded, staging, fs::copy_options::overwrite_existing); },
            [&](const fs::path& staging) { check_file(staging, result.rows); },
            {.sibling_suffixes = {"-journal", "-wal", "-shm"}, .mode = 0644});
    } catch (const std::exception& e) {
        throw SampleDayError(std::string("cannot write the sample day: ") + e.what());
    }
    result.file = options.output;
    log()->info("[SAMPLE] Recorded {} rows from {} frames into {}", result.rows, result.frames, options.output.string());
    return result;
}

}  // namespace pelko
