// The day's price path and level frames (see history_price_path.h), and the store's readers
// that serve them with their caches.

#include "data/history_price_path.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <stdexcept>

#include "data/history_files.h"
#include "data/history_manager.h"
#include "data/history_readers.h"
#include "core/market_time.h"

namespace pelko {

namespace {

// Stands for a missing or unreadable number in a frame, so a column always has as many entries as
// the index.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// day_row relies on this layout: the timestamp first, the values next, the priority last. Priority
// 1 marks recorded rows and 2 back-filled bars; of two rows at one instant build_frame keeps the
// lower number, the recorded one.
constexpr std::string_view SPOT_ITEMS = "timestamp, spot_price AS price, 1 AS priority";
constexpr std::string_view BACKFILL_SPOT_ITEMS = "timestamp, spot_price AS price, 2 AS priority";
// A bar has a price but no levels. The seven NULLs fill the places of the level columns that
// fetch_level_rows selects, so both kinds of row have eight values and can go into one frame.
constexpr std::string_view BACKFILL_LEVEL_ITEMS =
    "timestamp, spot_price AS price, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 2 AS priority";
// Both sides go through SQLite's datetime(), so stamps written in different forms compare as
// times, to the whole second. A plain index on timestamp cannot serve this condition.
constexpr std::string_view WINDOW_CONDITION = "datetime(timestamp) >= datetime(?)";
// A plain comparison of the stored texts, which an index on timestamp can serve. It is right only
// while text order is time order, and being strict it leaves out the row already held.
constexpr std::string_view TAIL_CONDITION = "timestamp > ?";

constexpr std::string_view SPOT_COLS[] = {"price"};


// Throws on a stamp that is not text or does not parse, so the whole build fails instead of
// placing a row at a wrong time.
UtcTime parse_stamp(const sql::Value& v) {
    const auto* s = std::get_if<std::string>(&v);
    if (!s) throw std::runtime_error("timestamp is not text");
    auto t = parse_utc(*s);
    if (!t) throw std::runtime_error("unparseable timestamp '" + *s + "'");
    return *t;
}

// A statement's row as a day row: the timestamp, the values, and the priority in column `last`.
history_price_path::DayRow day_row(const sql::Statement& st, int last) {
    history_price_path::DayRow row;
    row.timestamp = st.get_value(0);
    for (int c = 1; c < last; ++c) row.values.push_back(st.get_value(c));
    row.priority = static_cast<int>(st.get_int64(last));
    return row;
}

// Runs an ordinary query whose last column must be the priority: with three columns, day_row takes
// column 1 as the only value and column 2 as the priority.
std::vector<history_price_path::DayRow> fetch_rows(sql::Database& db, std::string_view sql_text,
                                                   const sql::Values& params) {
    std::vector<history_price_path::DayRow> out;
    auto st = db.prepare(sql_text);
    st.bind_all(params);
    const int n = st.column_count();
    while (st.step()) out.push_back(day_row(st, n - 1));
    return out;
}

// Frame rows in time order: a stable sort by (instant, priority), the first of equal instants kept.
DayFrame build_frame(const std::vector<history_price_path::DayRow>& rows, std::span<const std::string_view> columns,
                     bool convert) {
    std::vector<UtcTime> stamps;
    stamps.reserve(rows.size());
    for (const auto& r : rows) stamps.push_back(parse_stamp(r.timestamp));
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions, not rows, so the rows stay where they are. Example: a snapshot and a bar
    // both at 14:30:00, with prices 5001 and 5000, come out with the snapshot first, and the loop
    // below then skips the bar.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (stamps[a] != stamps[b]) return stamps[a] < stamps[b];
        return rows[a].priority < rows[b].priority;
    });
    DayFrame f;
    f.columns.assign(columns.begin(), columns.end());
    f.values.assign(columns.size(), {});
    for (std::size_t i : order) {
        if (!f.index.empty() && f.index.back() == stamps[i]) continue;
        f.index.push_back(stamps[i]);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // A row with fewer values than there are columns still adds an entry to each column,
            // which keeps all of them as long as the index.
            const sql::Value& v = c < rows[i].values.size() ? rows[i].values[c] : sql::Value{};
            f.values[c].push_back(convert ? history_price_path::stored_number(v) : sql::as_real(v).value_or(NaN));
        }
    }
    return f;
}

}  // namespace

// Returns null for an unknown name. The pointer leads into this frame, so it must not be used
// after the frame is gone.
const std::vector<double>* DayFrame::column(std::string_view name) const {
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c] == name) return &values[c];
    }
    return nullptr;
}

// One shared, immutable frame answers for "no data", so callers get a valid pointer and need no
// null check.
DayFramePtr empty_day_frame() {
    static const DayFramePtr empty = std::make_shared<const DayFrame>();
    return empty;
}

namespace history_price_path {

// Reads a number also when it was stored as text. Outer spaces are trimmed and the whole remainder
// must parse: " 12.5 " gives 12.5, while "12.5x" or an empty text gives NaN.
double stored_number(const sql::Value& v) {
    if (auto r = sql::as_real(v)) return *r;
    if (const auto* s = std::get_if<std::string>(&v)) {
        double out = 0;
        const char* first = s->data();
        const char* last = first + s->size();
        while (first < last && *first == ' ') ++first;
        while (last > first && last[-1] == ' ') --last;
        // std::from_chars does not accept a leading plus sign, so it is stepped over first.
        if (first < last && *first == '+') ++first;
        auto [p, ec] = std::from_chars(first, last, out);
        if (ec == std::errc() && p == last) return out;
    }
    return NaN;
}

// Finds the wall-clock time at which a session begins: the session start, or the opening time when
// no start is set. "09:30" gives hour 9 and minute 30. A missing colon or anything but digits
// around it, as in "09:30:00", throws std::invalid_argument.
SessionAnchor anchor_of(const MarketSession& session) {
    SessionAnchor a;
    a.tz = date::locate_zone(session.timezone());
    const std::string& start = session.session_start().empty() ? session.open_time() : session.session_start();
    const auto colon = start.find(':');
    if (colon == std::string::npos) throw std::invalid_argument("malformed session start '" + start + "'");
    auto parse = [&](std::string_view field) {
        int v = 0;
        auto [p, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
        // from_chars stops at the first character it cannot use and still reports success, so the
        // end position must be checked too.
        if (ec != std::errc() || p != field.data() + field.size()) {
            throw std::invalid_argument("malformed session start '" + start + "'");
        }
        return v;
    };
    a.start_hour = parse(std::string_view(start).substr(0, colon));
    a.start_minute = parse(std::string_view(start).substr(colon + 1));
    return a;
}

// Gives the start of the session that holds the newest stamp, as UTC text; a stamp that does not
// parse is replaced by now. Example: with a start of 18:00, a newest row at 02:30 local time lies
// before that day's 18:00, so the session began at 18:00 the day before; a row at 19:00 belongs to
// the session begun an hour earlier.
std::string cutoff_for(std::string_view newest, const SessionAnchor& anchor, UtcTime now) {
    using namespace std::chrono;
    const UtcTime last = parse_utc(newest).value_or(now);
    const auto local = date::make_zoned(anchor.tz, date::sys_time<microseconds>{microseconds{last.us}}).get_local_time();
    auto day = date::floor<date::days>(local);
    auto open = LocalMicros{day} + hours{anchor.start_hour} + minutes{anchor.start_minute};
    // The day is taken off in local time, before the conversion to UTC, so the start keeps its
    // wall-clock hour across a clock change.
    if (local < open) open -= date::days{1};
    return format_utc(localize(anchor.tz, open));
}

// Asked before any statement names the table, since preparing a query on a missing table fails.
bool has_backfill_table(sql::Database& db) {
    return db.query_value("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'price_backfill'").has_value();
}

// Anchors the window on the newest stored row, not on the clock, so a past day's file shows its
// own last session. With back-filled bars the newest of both tables counts. No rows, or a null or
// empty newest stamp, gives no cutoff, which callers treat as no data.
std::optional<std::string> session_cutoff_iso(sql::Database& db, bool has_backfill, const SessionAnchor& anchor,
                                              UtcTime now) {
    const auto newest = db.query_value(
        has_backfill ? "SELECT ts FROM (SELECT timestamp AS ts FROM snapshots UNION ALL "
                       "SELECT timestamp AS ts FROM price_backfill) ORDER BY ts DESC LIMIT 1"
                     : "SELECT timestamp FROM snapshots ORDER BY timestamp DESC LIMIT 1");
    if (!newest || sql::is_null(*newest)) return std::nullopt;
    const auto text = sql::as_text(*newest);
    if (text && text->empty()) return std::nullopt;
    // A value that is not text cannot be parsed: anchored on now.
    return cutoff_for(text ? std::string_view(*text) : std::string_view(), anchor, now);
}

DayFrame rows_to_day_frame(const std::vector<DayRow>& rows, std::span<const std::string_view> columns) {
    return build_frame(rows, columns, /*convert=*/true);
}

// Takes rows in any order, here newest first, since build_frame sorts them. Unlike
// rows_to_day_frame it does not parse numbers out of text.
DayFrame recent_rows_to_frame(const std::vector<DayRow>& rows) { return build_frame(rows, SPOT_COLS, false); }

// Joins newly read rows to a cached frame and returns a new frame; neither argument changes, so
// holders of the old frame are not disturbed. Both must have the same columns in the same order,
// because values are matched by position.
DayFrame append_day_tail(const DayFrame& cache, const DayFrame& tail) {
    if (tail.empty()) return cache;
    if (cache.empty()) return tail;
    DayFrame out = cache;
    // The usual case: all new rows lie after the cached ones, so nothing needs sorting or
    // comparing.
    if (tail.index.front() > cache.index.back()) {
        out.index.insert(out.index.end(), tail.index.begin(), tail.index.end());
        for (std::size_t c = 0; c < out.values.size(); ++c) {
            out.values[c].insert(out.values[c].end(), tail.values[c].begin(), tail.values[c].end());
        }
        return out;
    }
    // Cached bars reach into the tail's range: the tail's row wins an equal instant.
    struct Ref {
        UtcTime t;
        const DayFrame* src;
        std::size_t row;
    };
    std::vector<Ref> refs;
    refs.reserve(cache.rows() + tail.rows());
    // Cached rows go in before the tail's. The stable sort keeps that order for equal instants,
    // and this is what lets "last one wins" below pick the tail. Example: the cache ends with bars
    // at 10:01 and 10:02 and the tail brings a snapshot at 10:01; the result has the snapshot at
    // 10:01 and still the bar at 10:02.
    for (std::size_t i = 0; i < cache.rows(); ++i) refs.push_back({cache.index[i], &cache, i});
    for (std::size_t i = 0; i < tail.rows(); ++i) refs.push_back({tail.index[i], &tail, i});
    std::stable_sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) { return a.t < b.t; });
    // The refs point into cache and tail, not into this copy, so emptying it leaves the values
    // they name in place.
    out.index.clear();
    for (auto& col : out.values) col.clear();
    for (std::size_t k = 0; k < refs.size(); ++k) {
        if (k + 1 < refs.size() && refs[k + 1].t == refs[k].t) continue;  // keep the last occurrence
        out.index.push_back(refs[k].t);
        for (std::size_t c = 0; c < out.values.size(); ++c) out.values[c].push_back(refs[k].src->values[c][refs[k].row]);
    }
    return out;
}

// Reads rows in one of two ways. Without whole_day it is a plain ordered query, for short reads.
// With it the table is scanned, what could not be read is reported there, and the rows are sorted
// afterwards. The items must begin with the timestamp and end with the priority in both.
std::vector<DayRow> day_rows(sql::Database& db, std::string_view items, std::string_view table,
                             std::string_view where_sql, const sql::Value& param, history_readers::ScanLoss* whole_day) {
    if (!whole_day) {
        // Items, table and condition become part of the statement text, as SQL cannot bind them;
        // only the time is a bound parameter.
        return fetch_rows(db, "SELECT " + std::string(items) + " FROM " + std::string(table) + " WHERE " +
                                  std::string(where_sql) + " ORDER BY timestamp ASC",
                          {param});
    }
    std::vector<DayRow> out;
    *whole_day = history_readers::scan_table(
        db, {std::string(items), std::string(table), std::string(where_sql), {param}, "timestamp"},
        // The scan's own columns follow the items, the last of which is the priority.
        [&](const sql::Statement& st) { out.push_back(day_row(st, st.column_count() - 3)); });
    // As the stored texts sort, as an ordered query gives them.
    history_readers::into_time_order(out, [](const DayRow& r) {
        const auto* t = std::get_if<std::string>(&r.timestamp);
        return t ? std::string_view(*t) : std::string_view();
    });
    return out;
}

// Tries the full set of level columns first and falls back to a narrower one when the file lacks
// some. Both statements give ten columns in the same order, so the frame's columns line up
// whichever ran. Rows gathered by a failed first try are dropped with day_rows' own vector.
std::vector<DayRow> fetch_level_rows(sql::Database& db, std::string_view where_sql, const sql::Value& param,
                                     history_readers::ScanLoss* whole_day) {
    try {
        return day_rows(db,
                        "timestamp, spot_price AS price, COALESCE(pflip, zero_gamma) AS zero_gamma, call_wall, "
                        "put_wall, state_call_wall, state_put_wall, gtbr_upper, gtbr_lower, 1 AS priority",
                        "snapshots", where_sql, param, whole_day);
    } catch (const sql::SqliteError& e) {
        // Only an operational error, the kind a missing column raises, leads to the second
        // statement; others go to the caller.
        if (!e.is_operational()) throw;
    }
    // A raw-family file has no feed zero gamma and no state walls.
    return day_rows(db,
                    "timestamp, spot_price AS price, pflip AS zero_gamma, call_wall, put_wall, NULL AS state_call_wall, "
                    "NULL AS state_put_wall, gtbr_upper, gtbr_lower, 1 AS priority",
                    "snapshots", where_sql, param, whole_day);
}

// Allows 18 rows a minute and at least 600: 90 minutes give 1620, 30 minutes would give 540 and so
// get 600. A NaN or infinite span gets 600 too, and the upper bound keeps the conversion to an
// integer within range.
std::int64_t recent_row_cap(double minutes) {
    if (!std::isfinite(minutes)) return 600;
    const double cap = std::trunc(minutes * 6 * 3);
    return cap > 600 ? static_cast<std::int64_t>(std::min(cap, 1e15)) : 600;
}

}  // namespace history_price_path

// ================================================================ the store's readers

namespace hpp = history_price_path;

// Serves the frame by the cheapest way that is right: the cached frame while the snapshot count is
// unchanged, the cached frame plus the rows after its last stamp when the count grew, else the
// whole session read again. A count that fell, or a connection whose answers may not be cached,
// takes the last way.
DayFramePtr HistoryManager::_full_day_frame(std::string_view scope, bool level) {
    detail::DayFrameCache& cache = level ? _level_data_cache : _spot_data_cache;
    const auto columns = level ? std::span<const std::string_view>(hpp::LEVEL_COLS) : std::span<const std::string_view>(SPOT_COLS);
    // The tail by the time index; the whole day (the window) by rowid, every row that reads.
    auto fetch_recorded = [&](sql::Database& db, std::string_view condition, const sql::Value& param,
                              history_readers::ScanLoss* whole_day) {
        if (level) return hpp::fetch_level_rows(db, condition, param, whole_day);
        return hpp::day_rows(db, SPOT_ITEMS, "snapshots", condition, param, whole_day);
    };
    // The frame is built under the lock as well: the cache then never needs a generation check.
    std::lock_guard lock(_db_lock);
    // The open file's connection may not be open yet, and _scoped_day_conn only chooses among
    // connections.
    if (scope != "live") _reader.ensure_connection();
    auto [db, cacheable] = _scoped_day_conn(scope);
    if (!db) return empty_day_frame();
    std::int64_t count = 0;
    if (cacheable) {
        count = get_count();
        if (cache.frame && cache.count == count) return cache.frame;
        if (cache.frame && !cache.frame->empty() && cache.last_ts && count > cache.count) {
            const auto rows = fetch_recorded(*db, TAIL_CONDITION, *cache.last_ts, nullptr);
            if (rows.empty()) return cache.frame;  // count not advanced: read again next time
            const DayFrame tail = hpp::rows_to_day_frame(rows, columns);
            cache.frame = std::make_shared<const DayFrame>(hpp::append_day_tail(*cache.frame, tail));
            // Advances by the rows actually read, not to the count seen above. With 100 cached, a
            // count of 103 and two rows read, it becomes 102, so the next call still sees growth
            // and looks again.
            cache.count += static_cast<std::int64_t>(rows.size());
            cache.last_ts = sql::as_text(rows.back().timestamp);
            return cache.frame;
        }
    }
    const bool backfill = hpp::has_backfill_table(*db);
    const auto cutoff = hpp::session_cutoff_iso(*db, backfill, hpp::anchor_of(_market_session), now());
    if (!cutoff) return empty_day_frame();
    const std::string read = level ? "day's level path" : "day's price path";
    const bool of_open_file = db == _reader.connection();
    history_readers::ScanLoss loss;
    auto rows = fetch_recorded(*db, WINDOW_CONDITION, *cutoff, &loss);
    _reader.left_out(read, "snapshots", loss, of_open_file);
    std::optional<std::string> last_ts;
    // Taken before the bars are added, so the next tail starts after the last recorded row. If
    // snapshots end at 10:00 and bars reach 10:05, starting at 10:05 would miss the snapshots
    // recorded in between. With bars alone there is no stamp, and the next growth reads the whole
    // day.
    if (!rows.empty()) last_ts = sql::as_text(rows.back().timestamp);
    if (backfill) {
        auto bars = hpp::day_rows(*db, level ? BACKFILL_LEVEL_ITEMS : BACKFILL_SPOT_ITEMS, "price_backfill",
                                  WINDOW_CONDITION, *cutoff, &loss);
        _reader.left_out(read, "price_backfill", loss, of_open_file);
        rows.insert(rows.end(), std::make_move_iterator(bars.begin()), std::make_move_iterator(bars.end()));
    }
    DayFramePtr frame = rows.empty() ? empty_day_frame()
                                     : std::make_shared<const DayFrame>(hpp::rows_to_day_frame(rows, columns));
    // An empty result is cached as well and holds until the count changes.
    if (cacheable) cache = {frame, count, rows.empty() ? std::nullopt : last_ts};
    return frame;
}

// Live reads keep their answers apart only while an external file is viewed; otherwise both scopes
// use the reader's store. The callers put the scope into the key, so answers of the two do not mix
// there.
detail::KeptAnswers& HistoryManager::_kept_answers_for(std::string_view scope) {
    std::lock_guard lock(_db_lock);
    if (scope == "live" && viewing_external_file()) return live_kept();
    return _reader.kept();
}

// Wraps _full_day_frame for the public readers: the kept answer is looked up by level or spot and
// scope, and an exception ends here as a log line and the empty frame.
DayFramePtr HistoryManager::_kept_full_day_frame(std::string_view scope, bool level) {
    const std::string what = level ? "level" : "spot";
    try {
        std::lock_guard lock(_db_lock);
        return _kept_answers_for(scope).answer<DayFramePtr>(
            (level ? "full day levels " : "full day spot ") + std::string(scope),
            [&] { return _full_day_frame(scope, level); }, empty_day_frame());
    } catch (const std::exception& e) {
        history_files::history_log()->error("[HISTORY] Error fetching full day " + what + " data: " + e.what());
        return empty_day_frame();
    }
}

DayFramePtr HistoryManager::get_full_day_spot_data(std::string_view scope) { return _kept_full_day_frame(scope, false); }

DayFramePtr HistoryManager::get_full_day_level_data(std::string_view scope) { return _kept_full_day_frame(scope, true); }

DayFramePtr HistoryManager::get_recent_spot_data(double minutes, std::string_view scope) {
    try {
        // The cap limits the rows fetched. Equal instants are dropped later, so the frame can have
        // fewer rows than the cap.
        const std::int64_t cap = hpp::recent_row_cap(minutes);
        std::vector<hpp::DayRow> rows;
        {
            // The lock covers the reading only; the rows are then this call's own copy, and the
            // frame is built from them after its release.
            std::lock_guard lock(_db_lock);
            // The answer depends on how far back it reaches: each reach keeps its own.
            const std::string key = "recent spot " + std::string(scope) + " " + std::to_string(cap);
            rows = _kept_answers_for(scope).answer<std::vector<hpp::DayRow>>(key, [&] {
                std::vector<hpp::DayRow> out;
                if (scope != "live") _reader.ensure_connection();
                auto [db, cacheable] = _scoped_day_conn(scope);
                (void)cacheable;
                if (!db) return out;
                const bool backfill = hpp::has_backfill_table(*db);
                const auto cutoff = hpp::session_cutoff_iso(*db, backfill, hpp::anchor_of(_market_session), now());
                if (!cutoff) return out;
                // Newest first with a limit keeps the end of the session, not its beginning. With
                // bars the limit applies to both tables together, and the cutoff is bound once for
                // each half of the union.
                out = backfill
                           ? fetch_rows(*db,
                                        "SELECT timestamp, price, priority FROM ("
                                        "SELECT timestamp, spot_price AS price, 1 AS priority FROM snapshots "
                                        "WHERE datetime(timestamp) >= datetime(?) UNION ALL "
                                        "SELECT timestamp, spot_price AS price, 2 AS priority FROM price_backfill "
                                        "WHERE datetime(timestamp) >= datetime(?)) ORDER BY timestamp DESC LIMIT ?",
                                        {*cutoff, *cutoff, cap})
                           : fetch_rows(*db,
                                        "SELECT timestamp, spot_price AS price, 1 AS priority FROM snapshots "
                                        "WHERE datetime(timestamp) >= datetime(?) ORDER BY timestamp DESC LIMIT ?",
                                        {*cutoff, cap});
                return out;
            });
        }
        if (rows.empty()) return empty_day_frame();
        return std::make_shared<const DayFrame>(hpp::recent_rows_to_frame(rows));
    } catch (const std::exception& e) {
        history_files::history_log()->error(std::string("[HISTORY] Error fetching recent spot data: ") + e.what());
        return empty_day_frame();
    }
}

// ================================================================ price backfill

std::string HistoryManager::_bar_ts_utc(Moment dt) const {
    // Example: a wall time of 09:30 in New York is stored as 14:30 UTC in winter and 13:30 UTC in
    // summer.
    switch (dt.kind()) {
        case Moment::Kind::Instant:
            return format_utc(UtcTime{dt.micros()});
        case Moment::Kind::Wall:
            // A bar without a zone is exchange time; the file keeps UTC only, so an overnight
            // session is never split at UTC midnight by mixed offsets.
            return format_utc(localize(date::locate_zone(_market_session.timezone()),
                                       LocalMicros{std::chrono::microseconds{dt.micros()}}));
        case Moment::Kind::Now:
            break;
    }
    throw std::invalid_argument("bar without a time");
}

// Works in three steps: the bars are turned into UTC texts and filtered by day here, one job for
// the writer replaces the table's rows, and a report queued behind that job tells the listeners.
// The steps share one outcome object, since this call has returned by the time the later ones run.
int HistoryManager::backfill_price_data(const std::vector<PriceBar>& spot_bars,
                                        const std::vector<PriceBar>& futures_bars,
                                        std::function<void(int inserted)> on_stored) {
    const TradingDay day = get_current_trading_day();
    // The finished day's session (a connect after the day changed) belongs to that day's file.
    std::vector<std::pair<std::string, double>> kept;
    try {
        // One spot bar without a time gives up the whole back-fill, before anything is queued.
        for (const PriceBar& bar : spot_bars) {
            std::string ts = _bar_ts_utc(bar.date);
            if (trading_day_of(*parse_utc(ts)) == day) kept.emplace_back(std::move(ts), bar.close);
        }
    } catch (const std::exception& e) {
        history_files::history_log()->error(std::string("[HISTORY] Backfill bars unreadable: ") + e.what());
        return 0;
    }
    if (kept.empty()) return 0;
    // Not handled here: an unreadable futures bar reaches the caller before anything is queued.
    std::map<std::string, double, std::less<>> futures;
    // Keyed by the same UTC text as the spot bars, so prices pair up only at the same instant. A
    // later bar of an equal time replaces an earlier one; bars that match no kept spot bar are
    // never looked up.
    for (const PriceBar& bar : futures_bars) futures[_bar_ts_utc(bar.date)] = bar.close;

    // What the writer found, read on the GUI thread once its report arrives.
    struct Outcome {
        int inserted = 0;
        bool committed = false;
    };
    auto outcome = std::make_shared<Outcome>();
    // Must be taken here, because the write job below moves the vector away.
    const int handed = static_cast<int>(kept.size());
    {
        std::lock_guard lock(_db_lock);
        try {
            forget_set_aside_files();
            const auto live_path = _files.filepath(day);
            if (viewing_external_file() || _current_trading_day != day) {
                // The viewed file is never touched: the bars go to the live day's own file.
                history_files::history_log()->info("[HISTORY] Backfilling to the live day's database (" +
                                                   history_files::iso_date(day) + ")");
            }
            // A day file gone from its name is made again by the day's next row, not by its bars.
            _refuse_new_file_beside_old_logs(live_path);
            // Thrown to reach the handler below, which logs it and returns 0. The report is queued
            // after this block, so on_stored is not called in that case.
            if (!_recorder.writer_open()) throw std::runtime_error("the writer is closed");
            // In the writer's turn, one transaction: a failure rolls the delete back with the
            // inserts, and the GUI thread never waits for the file.
            auto write = [kept = std::move(kept), futures = std::move(futures), outcome](sql::Database& db) {
                int count = 0;
                // Clears all earlier bars, so the table holds the bars of one fetch and never a
                // mixture.
                db.execute("DELETE FROM price_backfill");
                auto st = db.prepare(
                    "INSERT OR IGNORE INTO price_backfill (timestamp, spot_price, futures_price) VALUES (?, ?, ?)");
                for (const auto& [ts, close] : kept) {
                    const auto fut = futures.find(ts);
                    // A spot bar with no futures bar at its time is stored with a null futures
                    // price.
                    st.bind_all({ts, close, fut != futures.end() ? sql::Value(fut->second) : sql::null_value()});
                    st.step();
                    // A row that OR IGNORE skips reports no change and is not counted, so the
                    // number inserted can be lower than the number handed over.
                    if (db.changes() > 0) ++count;
                    st.reset();
                }
                outcome->inserted = count;
            };
            detail::TablesJob job{target_for(live_path), "[HISTORY] Failed to backfill price data: ", std::move(write),
                                  {}, {}};
            // The count alone does not prove success, as it is set before the commit; this flag is
            // set only once the transaction has landed.
            job.on_commit = [outcome] { outcome->committed = true; };
            _recorder.enqueue(std::move(job));
        } catch (const std::exception& e) {
            history_files::history_log()->error(std::string("[HISTORY] Failed to backfill price data: ") + e.what());
            return 0;
        }
    }
    // Told once the writer is past the back-fill, and so past every row queued before it.
    _recorder.enqueue_report([this, outcome, on_stored = std::move(on_stored)] {
        if (!outcome->committed) {
            // The writer logged why; the previous rows and the caches stay.
            if (on_stored) on_stored(0);
            return;
        }
        {
            std::lock_guard lock(_db_lock);
            // A back-fill leaves the snapshot count as it was, and _full_day_frame compares
            // nothing else, so a cached frame would go on being served without the new bars.
            clear_day_frames();
        }
        if (outcome->inserted > 0) {
            history_files::history_log()->info("[HISTORY] Backfilled " + std::to_string(outcome->inserted) +
                                               " price points");
        }
        // A listener that fails is logged; the other is told all the same.
        const auto tell = [](const std::function<void()>& fn) {
            try {
                fn();
            } catch (const std::exception& e) {
                history_files::history_log()->error(std::string("[HISTORY] Backfill listener failed: ") + e.what());
            }
        };
        // Called after the block above has released its lock, with the day frames already cleared,
        // so a listener that reads the price path at once gets the new bars.
        if (on_stored) tell([&] { on_stored(outcome->inserted); });
        if (_on_price_backfill) tell(_on_price_backfill);
    });
    return handed;
}

}  // namespace pelko
