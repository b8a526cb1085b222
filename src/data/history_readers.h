#pragma once
// The history store's reader of its open day file and what it hands back: replayed snapshots,
// intraday series, per-strike heatmap series and the index of recorded multi-expiry samples.
// One reader holds the open file's connection with everything read over it (the snapshot
// cache, the sample index, the file's strike columns); whatever was read over a connection goes
// with it. Runs on the GUI thread under the store's `_db_lock`; a full-day scan may read ranges
// of a big table on helper threads, each on a read-only connection of its own.
//
// Every series item's element 0 is the tick's time in seconds since the Unix epoch; items come
// in ascending time order. "No value" is std::nullopt, never a guessed 0.

#include <algorithm>
#include <any>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/utc_time.h"
#include "contract/feed_contract.h"
#include "data/history_files.h"
#include "data/history_rows.h"
#include "data/sqlite_db.h"
#include "data/strike_axis_pool.h"
#include "contract/strike_table.h"

namespace pelko {

// ---------------------------------------------------------------- replayed frames

// A recorded tick comes back as the frame a live tick is: a `DataPackage` with origin Replay, its
// levels and enrichment values in the metrics store (a NULL or a column the file lacks stays
// unknown), the open-interest ladder, and the multi-expiry bundles as they stood at the tick
// (empty unless a recorded sample lies at or before it).
using AvailableExpiries = std::map<std::string, std::vector<std::string>, std::less<>>;

// Least-recently-used map from timeline position to snapshot; a hit hands out the stored object.
class SnapshotLru {
public:
    explicit SnapshotLru(std::size_t max_size = 30) : _max(max_size) {}
    // True with the entry in `out`, which becomes the most recently used; false when absent.
    bool get(std::int64_t index, DataPackagePtr& out);
    // Stores at the most-recently-used end, then evicts the single oldest entry when over size.
    void put(std::int64_t index, DataPackagePtr snapshot);
    void clear();
    // Positions, least recently used first.
    std::vector<std::int64_t> keys() const;

private:
    std::size_t _max;
    std::list<std::pair<std::int64_t, DataPackagePtr>> _order;
    std::unordered_map<std::int64_t, std::list<std::pair<std::int64_t, DataPackagePtr>>::iterator> _pos;
};

// ---------------------------------------------------------------- intraday series

// (epoch, straddle, ATM IV)
using StraddlePoint = std::tuple<double, double, std::optional<double>>;
// (epoch, net GEX)
using GammaRegimePoint = std::tuple<double, double>;
// (epoch, call sell fraction, put sell fraction, spot, ATM IV or 0.0)
using OrderFlowPoint = std::tuple<double, double, double, std::optional<double>, double>;
// (epoch, volume-weighted net GEX, spot, open-interest-weighted net GEX)
using NetGammaVolPoint = std::tuple<double, double, std::optional<double>, std::optional<double>>;

// (epoch, value, spot, extras...) of the generic reader and the order-flow bundle.
struct ScalarPoint {
    double epoch = 0.0;
    double value = 0.0;
    std::optional<double> spot;
    std::vector<std::optional<double>> extras;
    bool operator==(const ScalarPoint&) const = default;
};

// Series key -> category -> field names (the first is the net series), in the caller's order.
using OrderflowRegistry = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>>>;
// (series key, category) -> series, in registry order; an entry without items is absent.
using OrderflowBundle = std::vector<std::pair<std::pair<std::string, std::string>, std::vector<ScalarPoint>>>;

// ---------------------------------------------------------------- heatmap series

// Exactly the keys zero_gamma, call_wall, put_wall.
struct HeatmapLevels {
    std::optional<double> zero_gamma;
    std::optional<double> call_wall;
    std::optional<double> put_wall;
    bool operator==(const HeatmapLevels&) const = default;
};
// (strike, value) pairs in ascending strike order.
using StrikeValues = std::vector<std::pair<double, double>>;
// One tick's values of one column. The strikes sit on an axis shared with the tick's other
// columns and with the ticks after it while the chain keeps its strikes, so a value costs its
// own 8 bytes; a day of several columns over hundreds of strikes stays a fraction of its size as
// pairs. The axis holds only the strikes with a value in this column, ascending (ties by
// value); never empty in an item the reader hands out.
struct HeatmapItem {
    double epoch = 0.0;
    double spot = 0.0;  // 0.0 for an unknown spot
    StrikeAxisPtr axis;
    std::shared_ptr<const std::vector<double>> values;  // parallel to *axis
    HeatmapLevels levels;
    // Some of the tick's strike rows did not read (damaged pages): the item holds only the rows
    // that did, so it is no measure of the tick's own largest value.
    bool rows_left_out = false;

    std::size_t size() const { return values ? values->size() : 0; }
    double strike(std::size_t i) const { return (*axis)[i]; }
    double value(std::size_t i) const { return (*values)[i]; }
    // The item's (strike, value) pairs.
    StrikeValues strike_values() const;
    // An item of `pairs` on an axis of its own.
    static HeatmapItem from_pairs(double epoch, double spot, const StrikeValues& pairs, HeatmapLevels levels);
};
using HeatmapSeries = std::vector<HeatmapItem>;
using HeatmapBundle = std::map<std::string, HeatmapSeries, std::less<>>;

// ---------------------------------------------------------------- recorded multi-expiry samples

using ExpirySamplePtr = std::shared_ptr<const history_rows::ExpirySample>;
// One (source, category) pair's samples: stored timestamps ascending, samples in the same order.
struct ExpirySampleSeries {
    std::vector<std::string> timestamps;
    std::vector<ExpirySamplePtr> samples;
};
using ExpirySampleIndex = std::map<ExpiryBundleKey, ExpirySampleSeries>;

namespace history_readers {

// The order in which recorded expiry categories follow the same-day expiry.
inline constexpr std::array<std::string_view, 3> EXPIRY_CATEGORY_ORDER = {"next", "weekly", "90d"};

// The tick time of a stored timestamp text in epoch seconds; throws on text that does not parse.
double epoch_of(std::string_view iso);
// The same from a statement column (NULL or a number fails).
double epoch_of(const sql::Statement& st, int col);

// ---- whole-day scans

struct RowRange {
    std::int64_t lo;
    std::int64_t hi;
};

// The rowids a whole-day scan could not read (damaged pages), in ascending runs: those rows are
// left out, and every other row is read.
struct ScanLoss {
    std::vector<RowRange> runs;
    // `run` lies after every run held.
    void add(RowRange run);
    // `other` lies after every run held.
    void add(const ScanLoss& other);
    bool empty() const { return runs.empty(); }
    // "120-187, 400" (locale-free).
    std::string text() const;
};

// What a whole-day scan reads: `columns` of `table`, of the rows where `where` holds when given
// (its parameters in `params`). A table without rowids is read by one query ordered by `order`
// (when given).
struct TableScan {
    std::string columns;
    std::string table;
    std::string where = {};
    sql::Values params = {};
    std::string order = {};
};

// A whole-day read of `scan` on this thread in rowid order (the order rows were written in),
// feeding each row to `fn`; the rows on damaged pages are left out and given back, any other
// failure throws. An intact table is one statement, and a run of rows on damaged pages costs a
// few more (about twice the logarithm of its length). A row holds the scan's columns first, then
// two of the scan's own. A table without rowids is read by its ordered query instead, whole or
// not at all.
ScanLoss scan_table(sql::Database& db, const TableScan& scan, const std::function<void(const sql::Statement&)>& fn);

// Whether every run of `loss` (rows of `table` a scan left out) still fails at its first row on
// `db`: the same pages damaged, seen over another connection.
bool still_left_out(sql::Database& db, std::string_view table, const ScanLoss& loss);

// Puts a day's points, read in rowid order, in order of `time(point)` (a row replaced on a
// repeated time has a newer rowid but keeps its place in time); rows of one time keep their order.
template <class Point, class Time>
void into_time_order(std::vector<Point>& points, Time time) {
    const auto before = [&](const Point& a, const Point& b) { return time(a) < time(b); };
    if (!std::is_sorted(points.begin(), points.end(), before)) std::stable_sort(points.begin(), points.end(), before);
}

// A REAL column as a value; NULL is none.
inline std::optional<double> opt_real(const sql::Statement& st, int col) {
    if (st.is_null(col)) return std::nullopt;
    return st.get_double(col);
}

// A recorded sample turned back into the bundle a live frame carries; none for a source outside
// the expiry table or a sample without strike rows.
ExpiryBundlePtr reconstruct_expiry_bundle(std::string_view source, const history_rows::ExpirySample& sample,
                                          std::optional<double> spot);

// The file's open-interest ladder and its expiration when its newest row is of `today` (the
// trading day `day_of` gives); empty otherwise. Throws on failure.
std::pair<OiData, std::optional<std::string>> todays_oi(sql::Database& db, TradingDay today,
                                                       const std::function<TradingDay(UtcTime)>& day_of);

}  // namespace history_readers

namespace detail {

// The one road of the GUI's reads of a day file: the last answer of each read of one file (a
// read whose answer depends on an argument keys on it too), given again while the file is held
// (SQLITE_BUSY or SQLITE_LOCKED: a recovery, another program's exclusive lock), so the window
// keeps what it shows. Held is set only by a call that met the file busy, and cleared only by a
// read whose own SQLite calls to the file got through (on the reading thread): an answer from a
// cache, or from another file, tells nothing about the file.
// The held spell is said once in the log when it starts and once when it ends, and told to
// `on_held`. Every answer is of the file followed: a change of file forgets them all. Used under
// the store's `_db_lock`, on whichever thread reads the store.
class KeptAnswers final {
public:
    // Follows `file`; the answers of another file are forgotten.
    void follow(const std::filesystem::path& file) {
        if (file != _file) forget(file);
    }
    // Forgets every answer, and follows `file`. A held spell of the same file stands (only a read
    // that gets through ends it); one of a file left is dropped untold, as nothing read it.
    void forget(const std::filesystem::path& file) {
        _answers.clear();
        if (file == _file) return;
        _file = file;
        _held = false;
        _held_mark = 0;
    }
    // Runs `read` and keeps its answer under `key`. When it meets the file held: the last answer
    // kept under `key`, or `none` when there is none. Any other failure is rethrown.
    template <class T, class Read>
    T answer(std::string_view key, Read&& read, T none = T{}) {
        const std::uint64_t through_before = sql::latest_call_through_on_this_thread(_file);
        try {
            T out = [&]() -> T {
                try {
                    return read();
                } catch (const sql::SqliteError& e) {
                    if (!e.is_corrupt() || !_reopen || !_reopen()) throw;
                    return read();
                }
            }();
            _answers.insert_or_assign(std::string(key), std::any(out));
            // Only calls to the file that got through after the last one that met it held clear
            // it: a read of another file tells nothing about this one.
            if (sql::latest_call_through_on_this_thread(_file) > std::max(through_before, _held_mark)) set_held(false, {});
            return out;
        } catch (const std::exception& e) {
            if (!busy(e)) throw;
            const auto it = _answers.find(key);
            if (it == _answers.end()) return none;
            const T* kept = std::any_cast<T>(&it->second);
            return kept ? *kept : none;
        }
    }
    // A read of the file met it held, and no read's call has got through since.
    bool held() const { return _held; }
    // Told when a held spell of the followed file starts (true) and ends (false: a read got
    // through; a change of file tells nothing), under the
    // store's lock on the reading thread: a receiver posts what it does rather than read here.
    void on_held(std::function<void(bool held)> fn) { _on_held = std::move(fn); }
    // What a read that finds the file damaged tries once before it fails: true when it opened
    // the file again, so the read runs once more.
    void on_damaged(std::function<bool()> reopen) { _reopen = std::move(reopen); }

private:
    // Whether `e` is the file held; a held spell starts with the first.
    bool busy(const std::exception& e);
    void set_held(bool held, std::string_view why);

    std::filesystem::path _file;
    std::map<std::string, std::any, std::less<>> _answers;
    bool _held = false;
    // The number of this thread's latest call through to the file when a call last met it held.
    std::uint64_t _held_mark = 0;
    std::function<void(bool)> _on_held;
    std::function<bool()> _reopen;
};

// A position of a day file's timeline: a row of the file (its rowid), or a row still queued for
// it (rowid -1). `time` is the stored text, which sorts as the times do.
struct TimelinePosition {
    std::string time;
    std::int64_t rowid = -1;
    bool operator==(const TimelinePosition&) const = default;
};
// The one list the timeline and the reader take positions from: the file's rows (in time order)
// and the rows still queued for it, merged in time order, a repeated time counted once (a queued
// row of a stored time replaces that row in place).
std::vector<TimelinePosition> timeline_positions(const std::vector<TimelinePosition>& file_rows,
                                                 std::vector<std::string> queued);
// Whether `after` is `before` grown at its end only: every earlier position holds the same time,
// and the same row once it is in the file (a queued row that landed keeps its position).
bool only_appended(const std::vector<TimelinePosition>& before, const std::vector<TimelinePosition>& after);

// The open file's timeline positions and the snapshots read by position, under one rule: any
// change of the position list other than an append at its end drops every snapshot cached by
// position. The file's rows are kept in the order the OFFSET seek used (timestamp, ties in rowid
// order), so a seek is one keyed read at any position; the live file's appends extend them, and
// any other change of the file reads them again. Under the store's `_db_lock`.
class Timeline final {
public:
    // The stored times of the rows still queued for the file (in any order).
    void set_queued_times(std::function<std::vector<std::string>()> fn) { _queued_times = std::move(fn); }
    // Brings the positions up to the file and the queue. False for a file whose rows have no
    // rowid: it is read by OFFSET, without queued rows (nobody records into it). Throws on failure.
    bool refresh(sql::Database& db);
    // Whether the file's rows have been read over the connection since it opened.
    bool rows_read() const { return _rows.has_value(); }
    const std::vector<TimelinePosition>& positions() const { return _positions; }
    // The rowid at a position; none past the end or for a row still queued.
    std::optional<std::int64_t> rowid_at(std::int64_t position) const;
    // The snapshot cached at a position.
    bool cached(std::int64_t position, DataPackagePtr& out) { return _snapshots.get(position, out); }
    void keep(std::int64_t position, DataPackagePtr snapshot) { _snapshots.put(position, std::move(snapshot)); }
    // True once after the file's rows changed other than at the end since the last call.
    bool take_rewritten() { return std::exchange(_rewritten, false); }
    // The file's rows are read again at the next refresh (a new connection, or a change the
    // checks cannot see); the positions then follow the rule.
    void read_rows_again() {
        _rows.reset();
        _by_offset = false;
    }
    // Drops the snapshots cached by position (their bytes changed).
    void drop_snapshots() { _snapshots.clear(); }
    // Forgets everything.
    void clear();

private:
    friend struct HistoryProbe;

    // Reads the file's rows again where the file moved; true when they changed at all.
    bool _refresh_rows(sql::Database& db);
    void _read_rows(sql::Database& db);

    std::function<std::vector<std::string>()> _queued_times;
    // The file's rows, their greatest rowid, and what tells whether the file changed since they
    // were read: commits by other connections (the writer's) and changes made over this one.
    struct FileRows {
        std::vector<TimelinePosition> rows;
        std::int64_t max_rowid = 0;
        std::pair<std::int64_t, std::int64_t> stamp{-1, -1};
    };
    std::optional<FileRows> _rows;
    // The queued times the positions were merged with, sorted.
    std::vector<std::string> _queued;
    std::vector<TimelinePosition> _positions;
    SnapshotLru _snapshots{30};
    // The file's snapshots cannot be read by rowid (a table without one).
    bool _by_offset = false;
    bool _rewritten = false;
};

class HistoryReader final {
public:
    // Opens a file for reading (`untrusted`: a user's file, read-only and hardened); none while
    // the file is not ready to be read (its set-up is with the writer); throws when it cannot.
    using Opener = std::function<std::optional<sql::Database>(const std::filesystem::path&, bool untrusted)>;
    HistoryReader(std::recursive_mutex& db_lock, Opener opener);
    // Its kept answers call back into it.
    HistoryReader(const HistoryReader&) = delete;
    HistoryReader& operator=(const HistoryReader&) = delete;

    // Points the reader at a file: the connection closes; nothing opens until it is needed.
    void set_file(std::filesystem::path path, bool untrusted);
    const std::filesystem::path& file() const { return _path; }
    bool untrusted() const { return _untrusted; }
    // Opens the connection now; false, with none, while the file's set-up is with the writer.
    // Throws on failure.
    bool open();
    // Takes a connection the caller opened on the file.
    void adopt(sql::Database db);
    // The stored times of the rows still queued for the file (the writers' own, in any order):
    // they hold their positions on the timeline before they land.
    void set_queued_times(std::function<std::vector<std::string>()> fn) { _timeline.set_queued_times(std::move(fn)); }
    // Called when a file read as unchanging is found changed, before it is opened again: what
    // its owner keeps of the file's reads is stale.
    void on_file_changed(std::function<void()> fn) { _on_file_changed = std::move(fn); }
    // True with a connection; false, creating nothing, while the file does not exist or is not
    // ready to be read. A file read as unchanging (immutable) that changed on disk since it was
    // opened (its size, modification time or identity) is opened again first.
    bool ensure_connection();
    // One cheap look at the file: by stat for one read as unchanging, by PRAGMA data_version
    // for any other. True when another program changed it, or this process's commits changed it
    // other than by rows appended at its end, since the last look (an unchanging one is then
    // opened again); everything read of it has been dropped by then. The kept answers stand.
    bool look_for_change();
    void close(bool optimize);
    sql::Database* connection() { return conn ? &*conn : nullptr; }

    // Replay access: positions are those of the timeline (the file's rows and the rows still
    // queued, in time order); a position of a row not in the file yet has no snapshot.
    DataPackagePtr get_latest_snapshot();
    DataPackagePtr get_snapshot_at_index(std::int64_t index_position);
    // Whether a position of the timeline as last read is a row still queued (true) or a row of
    // the file (false); none where the timeline does not tell (not read yet, or read by offset).
    std::optional<bool> position_queued(std::int64_t index_position) const;
    std::vector<UtcTime> get_all_timestamps();
    std::int64_t get_max_strike_count();
    std::vector<StraddlePoint> get_straddle_chart_series();
    std::vector<GammaRegimePoint> get_gamma_regime_series();
    std::vector<OrderFlowPoint> get_order_flow_series();
    std::vector<NetGammaVolPoint> get_net_gamma_vol_series();
    OrderflowBundle get_orderflow_series_bundle(const OrderflowRegistry& registry);
    HeatmapBundle get_heatmap_series_bundle(const std::vector<std::string>& columns);
    HeatmapSeries get_gex_heatmap_series(std::string_view column = "gex_oi");
    ExpirySampleIndex get_expiry_samples();

    // The timeline and its snapshots (what clear_cache() empties).
    void clear_reader_caches();
    // The file's rows may have changed in a way the timeline's checks cannot see (a failed
    // write, a rebuilt timeline): the next seek reads them again.
    void forget_file_rows() { _timeline.read_rows_again(); }
    // The recorder queued new samples for this file: the next read takes the new rows.
    void samples_changed() { _expiry_samples_dirty = true; }
    bool samples_dirty() const { return _expiry_samples_dirty; }
    std::int64_t samples_max_id() const { return _expiry_samples_max_id; }
    // Full-day scans of a table with at least this many rows run in parallel rowid ranges, each
    // on a read-only connection of its own (0: never).
    void set_parallel_scan_min_rows(std::int64_t rows) { _parallel_scan_min_rows = rows; }

    // The last answers read from this file, given again while a read meets SQLITE_BUSY: the
    // reader's own and the store's reads of the open file. The read that meets it tries again at
    // its next call.
    KeptAnswers& kept() { return _kept; }
    const KeptAnswers& kept() const { return _kept; }

    // A whole-day `read` left out the rows of `table` that `loss` names (damaged pages) and kept
    // every other. Read from the open file (`of_open_file`) at a look not yet opened again for
    // damage, the file is opened again once, and where the new connection meets the same damage
    // the read stands as it is (each readable row read once); where the file changed, or the new
    // connection reads rows the old one could not, it fails as damaged instead, so the file is
    // opened again and read again. The read's loss is told once per file.
    void left_out(const std::string& read, std::string_view table, const history_readers::ScanLoss& loss,
                  bool of_open_file = true);

    // The open file's connection. Public for the readers of the live day file that still reach it
    // through the store; every change goes through the members above.
    std::optional<sql::Database> conn;

private:
    friend struct HistoryProbe;

    // The stored row the statement stands on, turned into a snapshot; nullptr on failure.
    DataPackagePtr _row_to_snapshot(const sql::Statement& row, std::int64_t snapshot_id);
    // `column` and `extra_cols` must be program constants (they are checked against the registry).
    std::vector<ScalarPoint> _scalar_spot_series(std::string_view column, std::string_view label,
                                                 const std::vector<std::string>& extra_cols = {});
    const std::set<std::string, std::less<>>& _present_strike_greeks_columns();
    // Seeks by OFFSET, for files whose rows have no rowid to key on.
    DataPackagePtr _snapshot_at_offset(std::int64_t index_position);
    // The snapshot at a timeline position, read from the file; throws on failure.
    DataPackagePtr _snapshot_at_index(std::int64_t index_position);
    HeatmapBundle _load_heatmap_series_scan(const std::vector<std::string>& columns);
    const ExpirySampleIndex& _load_expiry_samples();
    void _attach_expiry_bundles(DataPackage& snapshot, std::string_view tick_ts_iso, std::optional<double> spot);
    void forget_connection_caches();
    // Whether a commit this process did not make reached the file since the last look: its
    // data_version moved while no connection of this process that writes began or landed one.
    bool _changed_by_another_program();
    // Everything read of the file (snapshots by position, its rows, the sample index, the
    // column set, and through `_on_file_changed` the owner's count and day frames) goes; the
    // kept answers stand until a read of the changed file gets through.
    void _drop_file_reads();
    // Opens an immutable connection again (the file changed under it); false for any other.
    bool _reopen_unchanging(std::string_view why);
    // A read met the file damaged: an immutable connection is opened again once per look of the
    // file, in case its bytes changed unseen under it; true when it was. A reopen that finds the
    // file as it was opened tells its owner nothing: a damaged page is no change of the file.
    bool _reopen_damaged();
    // The open file's whole-day read left out `loss` of `table`: a new connection to the file,
    // as it looks still, meets the same damage. It is then the open file's connection, at this
    // look opened again for damage; true. False, the connection left as it is, where the file
    // changed or the new connection reads rows the old one did not.
    bool _damaged_in_the_file(std::string_view table, const history_readers::ScanLoss& loss);
    // `read()` under the store's lock as the kept answer `key`, `none` without a connection; a
    // failure is logged as "`failed`: why" (at debug when `quiet`: a series an older file may
    // lack) and gives `none` (the next call tries again).
    template <class T, class Read>
    T _kept_read(const std::string& key, std::string_view failed, Read read, bool quiet = false, T none = T{});
    // The whole-day `read` of `scan` from the open file: `add(row, points)` for each row that
    // reads, the points then in time order (by their epoch or first element), the rows left out
    // told as left_out() tells them.
    template <class Point, class Add>
    std::vector<Point> _day_points(const history_readers::TableScan& scan, const std::string& read, Add add);

    // Size, modification time and identity (device and inode: a file put in its place) of a
    // file, and size and time of the log beside it (a write by another program may stay in the
    // log while a connection of it is open), by stat alone (an open and close of the file would
    // drop this process's SQLite locks on it); none when the file cannot be looked at.
    struct FileLook {
        std::uintmax_t size = 0;
        std::int64_t modified_ns = 0;
        sql::FileIdentity id;
        std::uintmax_t log_size = 0;
        std::int64_t log_modified_ns = 0;
        bool operator==(const FileLook&) const = default;
    };
    static std::optional<FileLook> _look_at(const std::filesystem::path& path);

    std::recursive_mutex& _db_lock;
    Opener _opener;
    std::filesystem::path _path;
    bool _untrusted = false;

    std::optional<ExpirySampleIndex> _expiry_samples_cache;
    std::int64_t _expiry_samples_max_id = 0;
    bool _expiry_samples_dirty = false;
    std::optional<std::set<std::string, std::less<>>> _sg_cols_cache;
    std::int64_t _parallel_scan_min_rows = 200000;

    Timeline _timeline;
    // The file as it was when the immutable connection opened.
    std::optional<FileLook> _opened_look;
    // The look of the file at the last reopen for a damaged read (the inner none: it could not
    // be looked at); none while no read of this file met it damaged.
    std::optional<std::optional<FileLook>> _damage_reopened_at;
    // The whole-day reads of the file whose left-out rows were told, with the table.
    std::set<std::string, std::less<>> _left_out_told;
    std::function<void()> _on_file_changed;
    // The read-only connection's last look at the file: its data_version and this process's
    // commits to it then.
    struct CommitLook {
        std::int64_t data_version = 0;
        sql::Database::ProcessCommits ours;
    };
    std::optional<CommitLook> _last_look;
    KeptAnswers _kept;
};

}  // namespace detail
}  // namespace pelko
