#include "data/history_readers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/stat.h>

#include "data/history_files.h"
#include "data/history_schema.h"
#include "core/literal.h"
#include "core/logger.h"

namespace pelko {
namespace {

using history_files::history_log;
using history_readers::into_time_order;
using history_readers::scan_table;

using history_schema::ColumnSet;
using history_schema::table_columns;

// The SELECT item for a column that older or outside files may lack: the column, or NULL under
// its name.
std::string col_or_null(const ColumnSet& cols, std::string_view name, std::string_view alias = {}) {
    const std::string n(name);
    if (cols.count(n)) return alias.empty() ? n : std::string(alias) + n;
    return "NULL AS " + n;
}

bool in_registry(std::string_view name) {
    return std::find(SNAPSHOTS_COLUMNS.begin(), SNAPSHOTS_COLUMNS.end(), name) != SNAPSHOTS_COLUMNS.end();
}

bool is_strike_greeks_column(std::string_view name) {
    return std::find(STRIKE_GREEKS_COLUMNS.begin(), STRIKE_GREEKS_COLUMNS.end(), name) != STRIKE_GREEKS_COLUMNS.end();
}

// ---- range scans

using history_readers::RowRange;
using history_readers::ScanLoss;
using history_readers::TableScan;

// Whether two SQL names are the same name (SQLite's names are ASCII-case-blind).
bool sql_names_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Whether `e` is a statement naming the rowid failing on a table that has none (WITHOUT ROWID,
// an outside file's layout).
bool names_missing_rowid(const sql::SqliteError& e) {
    return e.is_operational() && std::string_view(e.what()).find("no such column") != std::string_view::npos;
}

// The name `table`'s rowid is read by: a column of an outside file's table may take one of the
// rowid's names and hide it. None where it takes all three.
std::optional<std::string> rowid_name(sql::Database& db, std::string_view table) {
    const ColumnSet cols = table_columns(db, table);
    for (const char* name : {"rowid", "_rowid_", "oid"}) {
        if (std::none_of(cols.begin(), cols.end(), [&](const std::string& c) { return sql_names_equal(c, name); }))
            return std::string(name);
    }
    return std::nullopt;
}

// How one whole-table read goes: in rowid ranges, or, for a table without rowids, by one ordered
// query. Decided once per table and read.
struct TableParts {
    std::vector<RowRange> ranges;  // empty for an empty table
    bool ordered = false;
    // The name the rowid is read by: one the table gives no column of its own.
    std::string rowid = "rowid";
    // Whether the ranges run from the table's first rowid to its last (not so where both ends
    // are on damaged pages: every rowid there may be).
    bool ends_read = true;
    // How many parts the read fills (each its own output).
    std::size_t size() const { return ordered ? 1 : ranges.size(); }
    // The rowids the ranges span; 0 when not read by rowid.
    std::uint64_t span() const {
        return ranges.empty() ? 0
                              : static_cast<std::uint64_t>(ranges.back().hi) - static_cast<std::uint64_t>(ranges.front().lo) + 1;
    }
};

// A big table is read in rowid ranges, each on its own read-only connection and thread, so a
// full-day scan is not bound to one core. The store's writer commits only under _db_lock, which
// the caller holds, so every range sees the same committed rows.
TableParts split_rowids(sql::Database& db, std::string_view table, std::int64_t min_rows_to_split) {
    TableParts out;
    const std::string name(table);
    // A table that takes every name of the rowid is read by its ordered query.
    const std::optional<std::string> free = rowid_name(db, table);
    if (!free) {
        out.ordered = true;
        return out;
    }
    out.rowid = *free;
    const std::string& rowid = out.rowid;
    // The two ends by a seek each. Where an end is on a damaged page they come from a walk of the
    // table's smallest index (whose rowids read), or, failing that, the range takes every rowid
    // there may be and the scan reads around the damage.
    std::int64_t lo = 0, hi = 0;
    try {
        auto first = db.prepare("SELECT MIN(" + rowid + ") FROM " + name);
        if (!first.step() || first.is_null(0)) return out;
        lo = first.get_int64(0);
        auto last = db.prepare("SELECT MAX(" + rowid + ") FROM " + name);
        hi = last.step() && !last.is_null(0) ? last.get_int64(0) : lo;
    } catch (const sql::SqliteError& e) {
        if (names_missing_rowid(e)) {
            out.ordered = true;
            return out;
        }
        if (!e.is_corrupt()) throw;
        lo = std::numeric_limits<std::int64_t>::min();
        hi = std::numeric_limits<std::int64_t>::max();
        out.ends_read = false;
        try {
            auto ends = db.prepare("SELECT MIN(" + rowid + "), MAX(" + rowid + ") FROM " + name);
            if (ends.step() && !ends.is_null(0)) {
                lo = ends.get_int64(0);
                hi = ends.get_int64(1);
                out.ends_read = true;
            }
        } catch (const sql::SqliteError& walk) {
            if (!walk.is_corrupt()) throw;
        }
    }
    const auto span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    std::uint64_t range_count = 1;
    if (min_rows_to_split > 0 && span >= static_cast<std::uint64_t>(min_rows_to_split - 1)) {
        range_count = std::clamp<std::uint64_t>(std::thread::hardware_concurrency(), 1, 8);
    }
    const std::uint64_t step = span / range_count + 1;
    for (std::uint64_t a = 0; a <= span; a += step) {
        const std::uint64_t b = std::min(span, a + step - 1);
        out.ranges.push_back({static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + a),
                              static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + b)});
        if (b == span) break;
    }
    return out;
}

// The range statement `sql` from `from` to `hi`, its parameters bound: the scan's, then the
// range's.
sql::Statement range_statement(sql::Database& db, const std::string& sql, const sql::Values& params, std::int64_t from,
                               std::int64_t hi) {
    auto st = db.prepare(sql);
    const int n = static_cast<int>(params.size());
    for (int i = 0; i < n; ++i) st.bind(1 + i, params[static_cast<std::size_t>(i)]);
    st.bind(n + 1, from);
    st.bind(n + 2, hi);
    return st;
}

// Whether the first row of the range statement `probe` from `at` to `hi` reads (or there is
// none): a start on a damaged page fails at once.
bool start_reads(sql::Database& db, const std::string& probe, const sql::Values& params, std::int64_t at,
                 std::int64_t hi) {
    try {
        auto st = range_statement(db, probe, params, at, hi);
        st.step();
        return true;
    } catch (const sql::SqliteError& e) {
        if (!e.is_corrupt()) throw;
        return false;
    }
}

// A failing run that spans at most this many steps of `leaf` is looked through at every step
// before it is given up: no readable leaf at least `leaf` wide inside it is passed over. The
// growing steps overrun a run by a quarter at most, so two damaged runs of up to eleven leaves
// each lose no readable leaf between them (where the scan read no leaves before the damage, the
// steps are the file's shorter measure and the reach is shorter by as much).
constexpr std::uint64_t LOOKED_THROUGH_STEPS = 32;

// The first start after `from` (which fails) up to `hi` that reads; none when every one fails.
// A damaged page hides a run of consecutive rowids, and a readable leaf may lie between two such
// runs. The steps from `from` are never shorter than `leaf` (about the fewest rowids a leaf of the
// table holds) and grow by a quarter of the way gone, so a long run (an interior page over many
// leaves, whose rows are all out of reach) costs statements in the logarithm of its length. A
// run found short (up to LOOKED_THROUGH_STEPS steps of `leaf`) is then probed at every step of
// `leaf` the growing steps passed over, so a readable leaf inside it is found; the step that
// first reads is halved to its start.
std::optional<std::int64_t> end_of_failing_run(sql::Database& db, const std::string& probe, const sql::Values& params,
                                               std::int64_t from, std::int64_t hi, std::uint64_t leaf) {
    // Offsets from `from`, unsigned: a file's rowids may take the whole 64-bit range.
    const std::uint64_t room = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(from);
    const auto at = [&](std::uint64_t offset) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + offset);
    };
    leaf = std::max<std::uint64_t>(leaf, 1);
    // Every step of `leaf` up to `dense` was probed (and failed, but for the last).
    std::uint64_t failing = 0, dense = 0;
    std::optional<std::uint64_t> reading;
    while (failing < room) {
        const std::uint64_t step = std::max<std::uint64_t>(leaf, failing / 4);
        const std::uint64_t offset = step > room - failing ? room : failing + step;
        if (failing == dense && offset - failing <= leaf) dense = offset;
        if (start_reads(db, probe, params, at(offset), hi)) {
            reading = offset;
            break;
        }
        failing = offset;
    }
    const std::uint64_t reach = reading ? *reading : room;
    if (reach / leaf <= LOOKED_THROUGH_STEPS) {
        for (std::uint64_t offset = dense; reach - offset > leaf;) {
            offset += leaf;
            if (start_reads(db, probe, params, at(offset), hi)) {
                reading = offset;
                failing = offset - leaf;
                break;
            }
            failing = std::max(failing, offset);
        }
    }
    if (!reading) return std::nullopt;
    while (*reading - failing > 1) {
        const std::uint64_t mid = failing + (*reading - failing) / 2;
        if (start_reads(db, probe, params, at(mid), hi)) reading = mid;
        else failing = mid;
    }
    return at(*reading);
}

// The fewest rowids a leaf of the table holds, about, for the steps over a damaged run: the
// rowids its ranges span over the pages of the file (the table has at most that many leaves, so
// its leaves hold that many on average at least); 1 where the span is not known.
std::uint64_t rowids_per_leaf(sql::Database& db, std::uint64_t span) {
    if (span == 0) return 1;
    auto st = db.prepare("PRAGMA page_count");
    const std::int64_t pages = st.step() ? st.get_int64(0) : 0;
    return pages > 0 ? std::max<std::uint64_t>(span / static_cast<std::uint64_t>(pages), 1) : 1;
}

// The pages `db` has taken from its cache or the file so far (the counts may wrap: only the
// difference of two is used).
std::uint32_t pages_fetched(sql::Database& db) {
    int hits = 0, misses = 0, highest = 0;
    ::sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &highest, 0);
    ::sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 0);
    return static_cast<std::uint32_t>(hits) + static_cast<std::uint32_t>(misses);
}

// Feeds every row of `range` that reads and matches the scan to `fn(row, out)`, in rowid order.
// The statement gives every row of the range with its rowid and whether it matches, so a failure
// tells where the damage starts. An intact range is one statement; a range that meets a damaged
// page goes on after the last row read, and a run of rowids that fail at their start goes to
// `loss` whole: each readable row is read once. `span` is the rowids the table's ranges span (0:
// not known), the measure of the steps over a damaged run.
template <class Out, class Fn>
void scan_range(sql::Database& db, const std::string& sql, const sql::Values& params, RowRange range, std::uint64_t span,
                Out& out, Fn& fn, ScanLoss& loss) {
    const std::string probe = sql + " LIMIT 1";
    std::optional<std::uint64_t> leaf;
    // The rowids a leaf of the longest stretch read before a damaged page held, about and at the
    // fewest: the pages taken after the stretch's first row are the leaves it went on to (and
    // the damaged one), each whole, and an interior page now and then (which only shortens it).
    std::uint64_t leaf_read = 0;
    std::uint32_t leaf_read_pages = 0;
    std::int64_t from = range.lo;
    for (;;) {
        std::optional<std::int64_t> first, last;
        std::uint32_t fetched = 0;
        try {
            auto st = range_statement(db, sql, params, from, range.hi);
            const int rowid = st.column_count() - 2;
            while (st.step()) {
                last = st.get_int64(rowid);
                if (!first) {
                    first = last;
                    fetched = pages_fetched(db);
                }
                if (st.get_int64(rowid + 1) != 0) fn(st, out);
            }
            return;
        } catch (const sql::SqliteError& e) {
            if (!e.is_corrupt()) throw;
            if (last) {
                const std::uint32_t leaves = pages_fetched(db) - fetched;
                if (leaves >= 2 && leaves > leaf_read_pages) {
                    leaf_read = (static_cast<std::uint64_t>(*last) - static_cast<std::uint64_t>(*first)) / leaves;
                    leaf_read_pages = leaves;
                }
                if (*last >= range.hi) return;
                from = *last + 1;
                continue;
            }
            // The leaves read measure the steps where they are longer than the file's pages tell.
            if (!leaf) leaf = rowids_per_leaf(db, span);
            const std::optional<std::int64_t> end =
                end_of_failing_run(db, probe, params, from, range.hi, std::max(*leaf, leaf_read));
            loss.add(RowRange{from, end ? *end - 1 : range.hi});
            if (!end) return;
            from = *end;
        }
    }
}

// The range statement: the scan's columns, then the rowid and whether the row matches the scan.
// The scan's parameters come first in the text, the range's two after them.
std::string range_sql(const TableScan& scan, const std::string& rowid) {
    return "SELECT " + scan.columns + ", " + rowid + ", " +
           (scan.where.empty() ? std::string("1") : "CASE WHEN (" + scan.where + ") THEN 1 ELSE 0 END") + " FROM " +
           scan.table + " WHERE " + rowid + " BETWEEN ? AND ?";
}

// The ordered query of a table without rowids, its rows laid out as the range statement's (no
// rowid, every row a match).
std::string ordered_sql(const TableScan& scan) {
    return "SELECT " + scan.columns + ", NULL, 1 FROM " + scan.table +
           (scan.where.empty() ? std::string() : " WHERE " + scan.where) +
           (scan.order.empty() ? std::string() : " ORDER BY " + scan.order);
}

// Runs `scan` over each part, feeding rows to `fn(row, out[k])`. The first range runs on `db` on
// this thread. Rows on damaged pages are left out and given back; any other failure in any
// range is rethrown here. A table without rowids is read on `db` by its ordered query, whole or
// not at all.
template <class Out, class Fn>
ScanLoss scan_ranges(sql::Database& db, const TableScan& scan, const TableParts& parts, std::vector<Out>& outs,
                     Fn fn) {
    if (parts.ordered) {
        auto st = db.prepare(ordered_sql(scan));
        st.bind_all(scan.params);
        while (st.step()) fn(st, outs[0]);
        return {};
    }
    const std::vector<RowRange>& ranges = parts.ranges;
    const std::string sql = range_sql(scan, parts.rowid);
    const std::uint64_t span = parts.ends_read ? parts.span() : 0;
    std::vector<ScanLoss> losses(ranges.size());
    std::vector<std::exception_ptr> errors(ranges.size());
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < ranges.size(); ++k) {
        threads.emplace_back([&, k] {
            try {
                // An immutable file stays immutable: nothing may appear beside it.
                const auto mode = db.mode() == sql::OpenMode::Immutable ? sql::OpenMode::Immutable
                                                                        : sql::OpenMode::ReadOnly;
                // No busy wait: the GUI thread waits for these scans under the store's lock.
                sql::Database c(db.path(), mode, 0);
                c.set_defensive();
                scan_range(c, sql, scan.params, ranges[k], span, outs[k], fn, losses[k]);
            } catch (...) {
                errors[k] = std::current_exception();
            }
        });
    }
    try {
        if (!ranges.empty()) scan_range(db, sql, scan.params, ranges[0], span, outs[0], fn, losses[0]);
    } catch (...) {
        errors[0] = std::current_exception();
    }
    for (auto& t : threads) t.join();
    for (auto& e : errors) {
        if (e) std::rethrow_exception(e);
    }
    ScanLoss loss;
    for (const auto& l : losses) loss.add(l);
    return loss;
}

// ---- heatmap rows

// A strike row without a value in a column. SQLite keeps no NaN (it stores NULL), so a read value
// is never this.
constexpr double MISSING = std::numeric_limits<double>::quiet_NaN();

// One tick's strike rows as read: the strikes in row order, and per column the values parallel
// to them (MISSING where a row has none; a column stops at its last value and is empty when the
// tick has none).
struct TickRows {
    std::vector<double> strikes;
    std::vector<std::vector<double>> values;
};

// Appends the rows of `src` (the same tick, read in another range) to `dst`.
void append_rows(TickRows& dst, TickRows& src) {
    if (src.strikes.empty()) return;
    if (dst.strikes.empty()) {
        dst = std::move(src);
        return;
    }
    const std::size_t offset = dst.strikes.size();
    dst.strikes.insert(dst.strikes.end(), src.strikes.begin(), src.strikes.end());
    for (std::size_t i = 0; i < dst.values.size(); ++i) {
        const auto& v = src.values[i];
        if (v.empty()) continue;
        auto& d = dst.values[i];
        d.resize(offset, MISSING);
        d.insert(d.end(), v.begin(), v.end());
    }
    src = {};
}

// Sorts the values of each run of equal strikes, so pairs on a repeated strike come ascending.
void sort_tied_values(const std::vector<double>& strikes, std::vector<double>& values) {
    for (std::size_t a = 0; a < strikes.size();) {
        std::size_t b = a + 1;
        while (b < strikes.size() && strikes[b] == strikes[a]) ++b;
        if (b - a > 1) std::sort(values.begin() + static_cast<std::ptrdiff_t>(a), values.begin() + static_cast<std::ptrdiff_t>(b));
        a = b;
    }
}

// Values kept in a vector with little room to spare: a day holds thousands of them.
std::shared_ptr<const std::vector<double>> share_values(std::vector<double> values) {
    if (values.capacity() - values.size() > values.size() / 8) values.shrink_to_fit();
    return std::make_shared<const std::vector<double>>(std::move(values));
}

// The tick's item of each column (axis and values only; none where the column has no value),
// ascending by strike. A column with a value on every row takes the tick's axis as it is; one
// with gaps gets the axis of its own strikes. Both come from `axes`, so equal strike lists share.
std::vector<HeatmapItem> tick_items(TickRows& rows, StrikeAxisPool& axes) {
    std::vector<HeatmapItem> items(rows.values.size());
    if (rows.strikes.empty()) return items;
    const std::size_t m = rows.strikes.size();
    std::vector<std::size_t> order;
    if (!std::is_sorted(rows.strikes.begin(), rows.strikes.end())) {
        order.resize(m);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return rows.strikes[a] < rows.strikes[b]; });
        std::vector<double> sorted(m);
        for (std::size_t j = 0; j < m; ++j) sorted[j] = rows.strikes[order[j]];
        rows.strikes = std::move(sorted);
    }
    const std::vector<double>& strikes = rows.strikes;
    const bool ties = std::adjacent_find(strikes.begin(), strikes.end()) != strikes.end();
    StrikeAxisPtr full;
    for (std::size_t i = 0; i < rows.values.size(); ++i) {
        std::vector<double>& v = rows.values[i];
        if (v.empty()) continue;
        if (!order.empty()) {
            v.resize(m, MISSING);
            std::vector<double> sorted(m);
            for (std::size_t j = 0; j < m; ++j) sorted[j] = v[order[j]];
            v = std::move(sorted);
        }
        const bool complete = v.size() == m && std::none_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
        if (complete) {
            if (!full) full = axes.intern(strikes);
            items[i].axis = full;
        } else {
            std::vector<double> own;
            std::vector<double> kept;
            own.reserve(v.size());
            kept.reserve(v.size());
            for (std::size_t j = 0; j < v.size(); ++j) {
                if (std::isnan(v[j])) continue;
                own.push_back(strikes[j]);
                kept.push_back(v[j]);
            }
            items[i].axis = axes.intern(own);
            v = std::move(kept);
        }
        if (ties) sort_tied_values(*items[i].axis, v);
        items[i].values = share_values(std::move(v));
    }
    return items;
}

// The ticks (by position in `position`) that lost strike rows the scan left out (`loss`), from
// the rows read of each (`rows`). A row that did not read cannot name its tick, but the table's
// snapshot_id index keeps every row's tick on pages of its own: a tick it counts more rows for
// than read lost some. Where the index does not read (a file without it, or its own pages
// damaged), each run left out is bracketed by the rows that read beside it: a tick's strike rows
// are written together in rowid order, so the ticks of those two rows and any between them are
// the ticks the run can hold. That may take in a whole neighbour, never miss a tick that lost rows.
//
// The index is counted in `parts` ranges of tick ids, each but the first on a read-only
// connection and thread of its own, as the scan was: a damaged day's read then costs about what
// an intact one does.
std::vector<char> ticks_with_rows_left_out(sql::Database& db, const ScanLoss& loss,
                                           const std::unordered_map<std::int64_t, std::size_t>& position,
                                           const std::vector<TickRows>& rows, std::size_t parts) {
    std::vector<char> out(rows.size(), 0);
    if (loss.empty() || position.empty()) return out;
    try {
        // Each tick id lies in one range: each range marks ticks of its own.
        const auto count = [&](sql::Database& c, std::int64_t lo, std::int64_t hi) {
            auto st = c.prepare("SELECT snapshot_id, COUNT(*) FROM strike_greeks INDEXED BY idx_gex_snapshot "
                                "WHERE snapshot_id BETWEEN ? AND ? GROUP BY snapshot_id");
            st.bind(1, lo);
            st.bind(2, hi);
            while (st.step()) {
                const auto it = position.find(st.get_int64(0));
                if (it == position.end()) continue;
                const auto counted = static_cast<std::size_t>(std::max<std::int64_t>(st.get_int64(1), 0));
                if (counted > rows[it->second].strikes.size()) out[it->second] = 1;
            }
        };
        std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = std::numeric_limits<std::int64_t>::min();
        for (const auto& [id, at] : position) {
            first = std::min(first, id);
            last = std::max(last, id);
        }
        const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
        const std::uint64_t step = span / std::max<std::size_t>(parts, 1) + 1;
        const auto id_at = [&](std::uint64_t offset) {
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(first) + offset);
        };
        std::vector<std::exception_ptr> errors;
        std::mutex errors_lock;
        std::vector<std::thread> threads;
        for (std::uint64_t a = step; a <= span && a >= step; a += step) {
            const std::int64_t lo = id_at(a), hi = id_at(std::min(span, a + step - 1));
            threads.emplace_back([&, lo, hi] {
                try {
                    const auto mode = db.mode() == sql::OpenMode::Immutable ? sql::OpenMode::Immutable
                                                                            : sql::OpenMode::ReadOnly;
                    // No busy wait: the GUI thread waits for these reads under the store's lock.
                    sql::Database c(db.path(), mode, 0);
                    c.set_defensive();
                    count(c, lo, hi);
                } catch (...) {
                    std::lock_guard lock(errors_lock);
                    errors.push_back(std::current_exception());
                }
            });
        }
        try {
            count(db, first, id_at(std::min(span, step - 1)));
        } catch (...) {
            std::lock_guard lock(errors_lock);
            errors.push_back(std::current_exception());
        }
        for (auto& t : threads) t.join();
        if (!errors.empty()) std::rethrow_exception(errors.front());
        return out;
    } catch (const sql::SqliteError& e) {
        if (!e.is_corrupt() && !e.is_operational()) throw;
        history_log()->debug(std::string("[HISTORY] Strike rows per tick unread from the index (") + e.what() +
                             "): the ticks beside each run left out are taken as short of rows");
    }
    std::fill(out.begin(), out.end(), 0);
    try {
        // Bounds that include the row beside the run seek to its page, not into the run's.
        auto before = db.prepare("SELECT snapshot_id FROM strike_greeks WHERE rowid <= ? ORDER BY rowid DESC LIMIT 1");
        auto after = db.prepare("SELECT snapshot_id FROM strike_greeks WHERE rowid >= ? ORDER BY rowid ASC LIMIT 1");
        const auto beside = [](sql::Statement& st, std::int64_t rowid) -> std::optional<std::int64_t> {
            st.reset();
            st.bind(1, rowid);
            try {
                if (st.step() && !st.is_null(0)) return st.get_int64(0);
            } catch (const sql::SqliteError& e) {
                if (!e.is_corrupt()) throw;
            }
            return std::nullopt;
        };
        for (const RowRange& run : loss.runs) {
            const std::optional<std::int64_t> lo = beside(before, run.lo - 1);
            const std::optional<std::int64_t> hi = beside(after, run.hi + 1);
            if (!lo && !hi) continue;
            const std::int64_t first = std::min(lo.value_or(*hi), hi.value_or(*lo));
            const std::int64_t last = std::max(lo.value_or(*hi), hi.value_or(*lo));
            for (const auto& [id, t] : position)
                if (first <= id && id <= last) out[t] = 1;
        }
    } catch (const sql::SqliteError& e) {
        // A table without rowids has no runs to bracket: its ticks are drawn as they read.
        if (!e.is_operational()) throw;
        history_log()->debug(std::string("[HISTORY] Strike rows left out not placed at their ticks: ") + e.what());
        std::fill(out.begin(), out.end(), 0);
    }
    return out;
}

}  // namespace

// ================================================================ helpers

StrikeValues HeatmapItem::strike_values() const {
    StrikeValues out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.emplace_back(strike(i), value(i));
    return out;
}

HeatmapItem HeatmapItem::from_pairs(double epoch, double spot, const StrikeValues& pairs, HeatmapLevels levels) {
    std::vector<double> strikes;
    std::vector<double> values;
    strikes.reserve(pairs.size());
    values.reserve(pairs.size());
    for (const auto& [strike, value] : pairs) {
        strikes.push_back(strike);
        values.push_back(value);
    }
    return HeatmapItem{epoch, spot, std::make_shared<const std::vector<double>>(std::move(strikes)),
                       std::make_shared<const std::vector<double>>(std::move(values)), levels};
}

namespace history_readers {

double epoch_of(std::string_view iso) {
    auto t = parse_utc(iso);
    if (!t) throw std::runtime_error("Invalid isoformat string: '" + std::string(iso) + "'");
    return t->seconds();
}

double epoch_of(const sql::Statement& st, int col) {
    if (st.is_null(col)) throw std::runtime_error("timestamp is NULL");
    return epoch_of(st.get_text(col));
}

void ScanLoss::add(RowRange run) { add(ScanLoss{{run}}); }

void ScanLoss::add(const ScanLoss& other) {
    for (const RowRange& r : other.runs) {
        if (!runs.empty() && runs.back().hi + 1 == r.lo) runs.back().hi = r.hi;
        else runs.push_back(r);
    }
}

std::string ScanLoss::text() const {
    std::string out;
    for (const RowRange& r : runs) {
        if (!out.empty()) out += ", ";
        out += std::to_string(r.lo);
        if (r.hi != r.lo) out += "-" + std::to_string(r.hi);
    }
    return out;
}

ScanLoss scan_table(sql::Database& db, const TableScan& scan, const std::function<void(const sql::Statement&)>& fn) {
    struct Whole {};
    std::vector<Whole> outs(1);
    return scan_ranges(db, scan, split_rowids(db, scan.table, 0), outs,
                       [&](const sql::Statement& st, Whole&) { fn(st); });
}

bool still_left_out(sql::Database& db, std::string_view table, const ScanLoss& loss) {
    const std::optional<std::string> rowid = rowid_name(db, table);
    if (!rowid) return true;
    const std::string probe =
        "SELECT * FROM " + std::string(table) + " WHERE " + *rowid + " BETWEEN ? AND ? LIMIT 1";
    return std::none_of(loss.runs.begin(), loss.runs.end(),
                        [&](const RowRange& run) { return start_reads(db, probe, {}, run.lo, run.hi); });
}

}  // namespace history_readers

// ================================================================ LRU

bool SnapshotLru::get(std::int64_t index, DataPackagePtr& out) {
    auto it = _pos.find(index);
    if (it == _pos.end()) return false;
    _order.splice(_order.end(), _order, it->second);
    out = it->second->second;
    return true;
}

void SnapshotLru::put(std::int64_t index, DataPackagePtr snapshot) {
    auto it = _pos.find(index);
    if (it != _pos.end()) {
        it->second->second = std::move(snapshot);
        _order.splice(_order.end(), _order, it->second);
    } else {
        _order.emplace_back(index, std::move(snapshot));
        _pos[index] = std::prev(_order.end());
    }
    if (_order.size() > _max && !_order.empty()) {
        _pos.erase(_order.front().first);
        _order.pop_front();
    }
}

void SnapshotLru::clear() {
    _order.clear();
    _pos.clear();
}

std::vector<std::int64_t> SnapshotLru::keys() const {
    std::vector<std::int64_t> out;
    for (const auto& e : _order) out.push_back(e.first);
    return out;
}

// ================================================================ live day file

namespace history_readers {

std::pair<OiData, std::optional<std::string>> todays_oi(sql::Database& live, TradingDay today,
                                                       const std::function<TradingDay(UtcTime)>& day_of) {
    sql::Database* db = &live;
    {
        const auto cols = table_columns(*db, "snapshots");
        auto st = db->prepare("SELECT timestamp, " +
                              (cols.empty() ? std::string("oi_expiration") : col_or_null(cols, "oi_expiration")) +
                              " FROM snapshots ORDER BY timestamp DESC LIMIT 1");
        if (!st.step()) return {};
        const sql::Value ts_value = st.get_value(0);
        const sql::Value exp_value = st.get_value(1);
        st.reset();
        auto ts_text = sql::as_text(ts_value);
        if (!ts_text) return {};
        auto ts = parse_utc(*ts_text);
        if (!ts) return {};
        const TradingDay snapshot_day = day_of(*ts);
        if (snapshot_day != today) {
            history_log()->debug("[HISTORY] OI snapshot from trading day " + history_files::iso_date(snapshot_day) +
                         ", not today (" + history_files::iso_date(today) + ")");
            return {};
        }
        std::vector<history_rows::OiRow> rows;
        auto oi = db->prepare("SELECT strike, call_oi, put_oi FROM open_interest");
        while (oi.step()) rows.push_back({oi.get_value(0), oi.get_value(1), oi.get_value(2)});
        if (rows.empty()) return {};
        OiData ladder = history_rows::oi_rows_to_dict(rows);
        std::optional<std::string> expiration;
        if (auto e = sql::as_text(exp_value); e && !e->empty()) expiration = *e;
        history_log()->info("[HISTORY] Today's OI loaded: " + std::to_string(ladder.size()) +
                    " strikes (exp=" + expiration.value_or("unrecorded") + ")");
        return {std::move(ladder), expiration};
    }
}

}  // namespace history_readers

namespace detail {

// ================================================================ the open file's connection

HistoryReader::HistoryReader(std::recursive_mutex& db_lock, Opener opener)
    : _db_lock(db_lock), _opener(std::move(opener)) {
    _kept.on_damaged([this] { return _reopen_damaged(); });
}

void HistoryReader::set_file(std::filesystem::path path, bool untrusted) {
    std::lock_guard lock(_db_lock);
    close(false);
    // What was read from the file before is no answer for another.
    _kept.forget(path);
    _damage_reopened_at.reset();
    _left_out_told.clear();
    _path = std::move(path);
    _untrusted = untrusted;
}

bool HistoryReader::open() {
    std::lock_guard lock(_db_lock);
    // A connection whose set-up failed is never kept: the opener throws before it is adopted.
    std::optional<sql::Database> db = _opener(_path, _untrusted);
    if (!db) return false;
    adopt(std::move(*db));
    return true;
}

void HistoryReader::adopt(sql::Database db) {
    std::lock_guard lock(_db_lock);
    history_schema::close_quietly(conn);
    _opened_look = db.mode() == sql::OpenMode::Immutable ? _look_at(db.path()) : std::nullopt;
    conn.emplace(std::move(db));
    forget_connection_caches();
    // The first look at the file: what another program commits from here on is its change.
    if (conn->mode() != sql::OpenMode::Immutable) {
        try {
            _changed_by_another_program();
        } catch (const std::exception&) {
            _last_look.reset();  // held now: the next look that gets through is the first
        }
    }
}

std::optional<HistoryReader::FileLook> HistoryReader::_look_at(const std::filesystem::path& path) {
    const auto nanoseconds = [](const struct timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    // One stat for each of the two files: a look runs at every poll of an open day.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileLook look;
    look.size = static_cast<std::uintmax_t>(st.st_size);
    look.modified_ns = nanoseconds(st.st_mtim);
    look.id = sql::FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    const std::string log = path.string() + "-wal";
    if (::stat(log.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        look.log_size = static_cast<std::uintmax_t>(st.st_size);
        look.log_modified_ns = nanoseconds(st.st_mtim);
    }
    return look;
}

bool HistoryReader::_reopen_unchanging(std::string_view why) {
    std::lock_guard lock(_db_lock);
    if (!conn || conn->mode() != sql::OpenMode::Immutable) return false;
    history_log()->info("[HISTORY] " + history_files::name_of(_path) + " " + std::string(why) +
                        " since it was opened: opened again");
    // The same file: its kept answers stand. What was read of its old bytes goes.
    close(false);
    _drop_file_reads();
    return ensure_connection();
}

bool HistoryReader::_reopen_damaged() {
    std::lock_guard lock(_db_lock);
    if (!conn || conn->mode() != sql::OpenMode::Immutable) return false;
    const std::optional<FileLook> now = _look_at(conn->path());
    // Once per look: a page that reads as damaged over a new connection to the same file is
    // damaged in the file, and every read meeting it again would open it again for nothing.
    if (_damage_reopened_at && *_damage_reopened_at == now) return false;
    _damage_reopened_at = now;
    // Changed since it was opened (between the look before the read and the read): another
    // program's change, told as one.
    if (now != _opened_look) return _reopen_unchanging("changed");
    history_log()->info("[HISTORY] " + history_files::name_of(_path) +
                        " reads as damaged: opened again once, in case it changed unseen");
    // The same file: what was read of it stands. The timeline's rows are read again over the new
    // connection, and any change of them drops the frames read by position.
    close(false);
    return ensure_connection();
}

bool HistoryReader::_damaged_in_the_file(std::string_view table, const history_readers::ScanLoss& loss) {
    std::lock_guard lock(_db_lock);
    const std::optional<FileLook> now = _look_at(conn->path());
    // Changed since it was opened: another program's change, opened again and read again.
    if (now != _opened_look) return false;
    // Any failure of the new connection takes the road of a read that fails as damaged.
    std::optional<sql::Database> fresh;
    try {
        fresh = _opener(_path, _untrusted);
        if (!fresh || fresh->mode() != sql::OpenMode::Immutable || !history_readers::still_left_out(*fresh, table, loss))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    history_log()->info("[HISTORY] " + history_files::name_of(_path) +
                        " reads as damaged: opened again once, in case it changed unseen");
    // The same file, the same pages damaged: what was read of it stands, the read's rows too.
    adopt(std::move(*fresh));
    _damage_reopened_at = now;
    return true;
}

void HistoryReader::left_out(const std::string& read, std::string_view table, const history_readers::ScanLoss& loss,
                             bool of_open_file) {
    std::lock_guard lock(_db_lock);
    if (loss.empty()) return;
    if (of_open_file && conn && conn->mode() == sql::OpenMode::Immutable &&
        !(_damage_reopened_at && *_damage_reopened_at == _look_at(conn->path())) && !_damaged_in_the_file(table, loss)) {
        throw sql::SqliteError(SQLITE_CORRUPT, SQLITE_CORRUPT, "database disk image is malformed");
    }
    if (!_left_out_told.insert(read + " " + std::string(table)).second) return;
    history_log()->warn("[HISTORY] " + history_files::name_of(_path) + ": the " + read + " leaves out the rows of " +
                        std::string(table) + " that could not be read (damaged pages, rowids " + loss.text() +
                        "); every other row is shown");
}

template <class Point, class Add>
std::vector<Point> HistoryReader::_day_points(const TableScan& scan, const std::string& read, Add add) {
    std::vector<Point> points;
    // The points go in time order: a table without rowids is read ordered by time.
    TableScan by_time = scan;
    if (by_time.order.empty()) by_time.order = "timestamp";
    const ScanLoss loss = scan_table(*conn, by_time, [&](const sql::Statement& st) { add(st, points); });
    into_time_order(points, [](const Point& p) {
        if constexpr (requires { p.epoch; }) return p.epoch;
        else return std::get<0>(p);
    });
    left_out(read, scan.table, loss);
    return points;
}

bool HistoryReader::look_for_change() {
    std::lock_guard lock(_db_lock);
    if (!conn) return false;
    if (conn->mode() == sql::OpenMode::Immutable) {
        const auto now = _look_at(conn->path());
        if (!now || now == _opened_look) return false;
        // Another program's rows now: what was read of the old bytes goes (the kept answers stand
        // until a read of the new ones gets through).
        _reopen_unchanging("changed");
        return true;
    }
    if (_changed_by_another_program()) {
        history_log()->info("[HISTORY] " + history_files::name_of(_path) +
                            " was changed by another program: what was read of it is read again");
        _drop_file_reads();
        return true;
    }
    // This process's commits since the positions were read: an append at the end keeps them,
    // anything else (rows deleted, replaced or sorted in before the end) reads them again, and
    // every answer read by position goes.
    if (_timeline.rows_read()) _timeline.refresh(*conn);
    if (!_timeline.take_rewritten()) return false;
    history_log()->info("[HISTORY] " + history_files::name_of(_path) + " changed other than at its end: read again");
    _drop_file_reads();
    return true;
}

bool HistoryReader::_changed_by_another_program() {
    auto st = conn->prepare_cached("PRAGMA data_version");
    const std::int64_t version = st.step() ? st.get_int64(0) : 0;
    st.reset();
    // Taken after the version: a commit of ours that lands after it has begun by now, and one
    // begun before it has landed or is counted as begun.
    const CommitLook look{version, conn->process_commits()};
    const std::optional<CommitLook> last = std::exchange(_last_look, look);
    return last && last->data_version != look.data_version && last->ours == look.ours;
}

void HistoryReader::_drop_file_reads() {
    _timeline.drop_snapshots();
    _timeline.read_rows_again();
    _expiry_samples_cache.reset();
    _expiry_samples_max_id = 0;
    _expiry_samples_dirty = false;
    _sg_cols_cache.reset();
    _left_out_told.clear();
    if (_on_file_changed) _on_file_changed();
}

bool HistoryReader::ensure_connection() {
    std::lock_guard lock(_db_lock);
    // An immutable connection never looks at the file again: one that changed (this store can
    // write a past day again, and so can another program) would read as damaged or stale.
    // A file gone from its folder keeps its connection: the bytes it holds open still read.
    if (conn && conn->mode() == sql::OpenMode::Immutable) look_for_change();
    if (conn) return true;
    std::error_code ec;
    if (!std::filesystem::exists(_path, ec)) return false;
    return open();
}

void HistoryReader::close(bool optimize) {
    std::lock_guard lock(_db_lock);
    // A read-only connection leaves the file as it found it: no optimize at its close.
    if (conn && optimize && conn->mode() != sql::OpenMode::ReadOnly && conn->mode() != sql::OpenMode::Immutable) {
        try {
            conn->exec("PRAGMA optimize");
        } catch (...) {
        }
    }
    history_schema::close_quietly(conn);
    forget_connection_caches();
}

bool KeptAnswers::busy(const std::exception& e) {
    const auto* error = dynamic_cast<const sql::SqliteError*>(&e);
    if (!error || !error->is_busy()) return false;
    _held_mark = sql::latest_call_through_on_this_thread(_file);
    set_held(true, e.what());
    return true;
}

void KeptAnswers::set_held(bool held, std::string_view why) {
    if (std::exchange(_held, held) == held) return;
    if (held) {
        history_log()->warn("[HISTORY] " + history_files::name_of(_file) +
                            " is busy (another connection holds it): the last answer stands until a read gets "
                            "through (" + std::string(why) + ")");
    } else {
        history_log()->info("[HISTORY] " + history_files::name_of(_file) + " is read again: its reads get through");
    }
    if (_on_held) _on_held(held);
}

void HistoryReader::forget_connection_caches() {
    // What was read over the old connection is read again over the new one.
    _expiry_samples_cache.reset();
    _expiry_samples_max_id = 0;
    _sg_cols_cache.reset();
    _timeline.read_rows_again();
    _last_look.reset();
}

// ================================================================ snapshot access

template <class T, class Read>
T HistoryReader::_kept_read(const std::string& key, std::string_view failed, Read read, bool quiet, T none) {
    std::lock_guard lock(_db_lock);
    try {
        return _kept.answer<T>(key, [&]() -> T { return ensure_connection() ? read() : none; }, none);
    } catch (const std::exception& e) {
        history_log()->log(quiet ? spdlog::level::debug : spdlog::level::err,
                           "[HISTORY] " + std::string(failed) + ": " + e.what());
        return none;
    }
}

DataPackagePtr HistoryReader::get_latest_snapshot() {
    return _kept_read<DataPackagePtr>("latest", "Failed to get latest snapshot", [&] {
        auto st = conn->prepare("SELECT * FROM snapshots ORDER BY timestamp DESC LIMIT 1");
        return st.step() ? _row_to_snapshot(st, static_cast<std::int64_t>(sql::as_real(st.get("id")).value_or(0)))
                         : nullptr;
    });
}

DataPackagePtr HistoryReader::get_snapshot_at_index(std::int64_t index_position) {
    std::lock_guard lock(_db_lock);
    if (index_position < 0) return nullptr;
    try {
        // While the file is held a position read before gives its frame again; any other gives
        // none, never another position's frame. The last positions read are kept, a slot each.
        constexpr std::int64_t KEPT_FRAME_SLOTS = 64;
        using Kept = std::pair<std::int64_t, DataPackagePtr>;
        const Kept kept = _kept.answer<Kept>("frame " + std::to_string(index_position % KEPT_FRAME_SLOTS), [&] {
            return Kept{index_position, _snapshot_at_index(index_position)};
        });
        return kept.first == index_position ? kept.second : nullptr;
    } catch (const std::exception& e) {
        history_log()->error("[HISTORY] Failed to get snapshot at index " + std::to_string(index_position) + ": " + e.what());
        return nullptr;
    }
}

std::optional<bool> HistoryReader::position_queued(std::int64_t index_position) const {
    std::lock_guard lock(_db_lock);
    const std::vector<TimelinePosition>& positions = _timeline.positions();
    if (index_position < 0 || index_position >= static_cast<std::int64_t>(positions.size())) return std::nullopt;
    return positions[static_cast<std::size_t>(index_position)].rowid < 0;
}

DataPackagePtr HistoryReader::_snapshot_at_index(std::int64_t index_position) {
    if (!ensure_connection()) return nullptr;
    // The positions first: a cached snapshot stands only while its position holds its row.
    const bool by_rowid = _timeline.refresh(*conn);
    DataPackagePtr hit;
    if (_timeline.cached(index_position, hit)) return hit;
    if (!by_rowid) return _snapshot_at_offset(index_position);
    std::optional<std::int64_t> rowid = _timeline.rowid_at(index_position);
    for (int attempt = 0; rowid && attempt < 2; ++attempt) {
        auto st = conn->prepare_cached("SELECT * FROM snapshots WHERE rowid = ?");
        st.bind(1, *rowid);
        if (st.step()) {
            const auto id = static_cast<std::int64_t>(sql::as_real(st.get("id")).value_or(0));
            auto snapshot = _row_to_snapshot(st, id);
            _timeline.keep(index_position, snapshot);
            return snapshot;
        }
        // The row went without the change checks seeing it: read the file's rows again once.
        _timeline.read_rows_again();
        rowid = _timeline.refresh(*conn) ? _timeline.rowid_at(index_position) : std::nullopt;
    }
    return nullptr;
}

DataPackagePtr HistoryReader::_snapshot_at_offset(std::int64_t index_position) {
    auto st = conn->prepare("SELECT * FROM snapshots ORDER BY timestamp ASC LIMIT 1 OFFSET ?");
    st.bind(1, index_position);
    if (!st.step()) return nullptr;
    const auto id = static_cast<std::int64_t>(sql::as_real(st.get("id")).value_or(0));
    auto snapshot = _row_to_snapshot(st, id);
    _timeline.keep(index_position, snapshot);
    return snapshot;
}

std::vector<TimelinePosition> timeline_positions(const std::vector<TimelinePosition>& file_rows,
                                                 std::vector<std::string> queued) {
    std::sort(queued.begin(), queued.end());
    queued.erase(std::unique(queued.begin(), queued.end()), queued.end());
    std::vector<TimelinePosition> out;
    out.reserve(file_rows.size() + queued.size());
    auto q = queued.begin();
    for (const TimelinePosition& row : file_rows) {
        for (; q != queued.end() && *q < row.time; ++q) out.push_back({*q, -1});
        if (q != queued.end() && *q == row.time) ++q;  // it replaces the stored row where it stands
        out.push_back(row);
    }
    for (; q != queued.end(); ++q) out.push_back({*q, -1});
    return out;
}

bool only_appended(const std::vector<TimelinePosition>& before, const std::vector<TimelinePosition>& after) {
    if (after.size() < before.size()) return false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i].time != after[i].time) return false;
        if (before[i].rowid >= 0 && before[i].rowid != after[i].rowid) return false;
    }
    return true;
}

// ================================================================ timeline positions

bool Timeline::refresh(sql::Database& db) {
    if (_by_offset) return false;
    bool rows_moved = false;
    try {
        rows_moved = _refresh_rows(db);
    } catch (const sql::SqliteError& e) {
        // A table without rowids (an outside file) is read by OFFSET, as it always was.
        if (!names_missing_rowid(e)) throw;
        history_log()->debug(std::string("[HISTORY] Snapshots have no rowid; seeking by offset: ") + e.what());
        _by_offset = true;
        _rows.reset();
        _snapshots.clear();
        return false;
    }
    std::vector<std::string> queued = _queued_times ? _queued_times() : std::vector<std::string>{};
    std::sort(queued.begin(), queued.end());
    if (!rows_moved && queued == _queued) return true;
    std::vector<TimelinePosition> positions = timeline_positions(_rows->rows, queued);
    if (!only_appended(_positions, positions)) _snapshots.clear();
    _positions = std::move(positions);
    _queued = std::move(queued);
    return true;
}

std::optional<std::int64_t> Timeline::rowid_at(std::int64_t position) const {
    if (position < 0 || position >= static_cast<std::int64_t>(_positions.size())) return std::nullopt;
    const std::int64_t rowid = _positions[static_cast<std::size_t>(position)].rowid;
    if (rowid < 0) return std::nullopt;
    return rowid;
}

void Timeline::clear() {
    _rows.reset();
    _queued.clear();
    _positions.clear();
    _snapshots.clear();
    _by_offset = false;
}

namespace {

std::pair<std::int64_t, std::int64_t> change_stamp(sql::Database& db) {
    auto st = db.prepare_cached("PRAGMA data_version");
    const auto version = st.step() ? st.get_int64(0) : 0;
    return {version, static_cast<std::int64_t>(sqlite3_total_changes64(db.handle()))};
}

}  // namespace

void Timeline::_read_rows(sql::Database& db) {
    FileRows table;
    // Taken first: the writer commits only under _db_lock, which is held here.
    table.stamp = change_stamp(db);
    auto st = db.prepare("SELECT rowid, timestamp FROM snapshots ORDER BY timestamp ASC, rowid ASC");
    while (st.step()) {
        const std::int64_t rowid = st.get_int64(0);
        table.rows.push_back({st.get_text(1), rowid});
        table.max_rowid = table.rows.size() == 1 ? rowid : std::max(table.max_rowid, rowid);
    }
    _rows = std::move(table);
}

bool Timeline::_refresh_rows(sql::Database& db) {
    if (!_rows) {
        _read_rows(db);
        return true;
    }
    const auto stamp = change_stamp(db);
    if (stamp == _rows->stamp) return false;
    // The live file grows at its end: rows with new rowids that sort after the last known row.
    // Anything else (a replaced or deleted row, a row that sorts earlier) reads the rows again.
    auto& rows = _rows->rows;
    const bool has_last = !rows.empty();
    std::vector<TimelinePosition> added;
    bool fits = true;
    {
        auto st = db.prepare(has_last ? "SELECT rowid, timestamp FROM snapshots WHERE rowid > ? OR rowid = ? "
                                        "ORDER BY timestamp ASC, rowid ASC"
                                      : "SELECT rowid, timestamp FROM snapshots ORDER BY timestamp ASC, rowid ASC");
        if (has_last) {
            st.bind(1, _rows->max_rowid);
            st.bind(2, rows.back().rowid);
        }
        bool first = has_last;
        while (st.step()) {
            const std::int64_t rowid = st.get_int64(0);
            if (first) {
                first = false;
                fits = rowid == rows.back().rowid;
                if (!fits) break;
                continue;
            }
            added.push_back({st.get_text(1), rowid});
        }
        if (first) fits = false;  // the last known row is gone
    }
    if (fits) {
        auto v = db.query_value("SELECT COUNT(*) FROM snapshots");
        const auto count = v ? static_cast<std::int64_t>(sql::as_real(*v).value_or(0)) : 0;
        fits = count == static_cast<std::int64_t>(rows.size() + added.size());
    }
    if (!fits) {
        _rewritten = true;
        _read_rows(db);
        return true;
    }
    for (auto& row : added) {
        _rows->max_rowid = rows.empty() ? row.rowid : std::max(_rows->max_rowid, row.rowid);
        rows.push_back(std::move(row));
    }
    _rows->stamp = stamp;
    return !added.empty();
}

std::vector<UtcTime> HistoryReader::get_all_timestamps() {
    return _kept_read<std::vector<UtcTime>>("timestamps", "Failed to get timestamps", [&] {
        std::vector<UtcTime> out;
        const auto add = [&](const std::string& text) {
            auto t = parse_utc(text);
            if (!t) throw std::runtime_error("Invalid isoformat string: '" + text + "'");
            out.push_back(*t);
        };
        if (_timeline.refresh(*conn)) {
            out.reserve(_timeline.positions().size());
            for (const TimelinePosition& p : _timeline.positions()) add(p.time);
            return out;
        }
        auto st = conn->prepare("SELECT timestamp FROM snapshots ORDER BY timestamp ASC");
        while (st.step()) add(st.get_text(0));
        return out;
    });
}

std::int64_t HistoryReader::get_max_strike_count() {
    return _kept_read<std::int64_t>("max strikes", "Failed to get max strike count", [&]() -> std::int64_t {
        auto v = conn->query_value(
            "SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM strike_greeks GROUP BY snapshot_id)");
        return v ? static_cast<std::int64_t>(sql::as_real(*v).value_or(0)) : 0;
    });
}

void HistoryReader::clear_reader_caches() {
    std::lock_guard lock(_db_lock);
    _timeline.clear();
}

// ================================================================ intraday scalar series

std::vector<StraddlePoint> HistoryReader::get_straddle_chart_series() {
    return _kept_read<std::vector<StraddlePoint>>("straddle", "Failed to get straddle chart series", [&] {
        const auto cols = table_columns(*conn, "snapshots");
        std::vector<StraddlePoint> out;
        if (cols.empty() || cols.count("atm_straddle")) {
            out = _day_points<StraddlePoint>(
                {"timestamp, atm_straddle, " + col_or_null(cols, "atm_iv"), "snapshots", "atm_straddle > 0"},
                "straddle chart series", [](const sql::Statement& st, auto& points) {
                    points.emplace_back(history_readers::epoch_of(st, 0), st.get_double(1),
                                        history_readers::opt_real(st, 2));
                });
        }
        history_log()->info("[HISTORY] Straddle chart series: " + std::to_string(out.size()) + " points");
        return out;
    });
}

std::vector<GammaRegimePoint> HistoryReader::get_gamma_regime_series() {
    return _kept_read<std::vector<GammaRegimePoint>>("gamma_regime", "Failed to get net GEX series", [&] {
        const auto cols = table_columns(*conn, "snapshots");
        std::vector<GammaRegimePoint> out;
        if (cols.empty() || cols.count("net_gamma")) {
            out = _day_points<GammaRegimePoint>(
                {"timestamp, net_gamma", "snapshots", "net_gamma IS NOT NULL"}, "net GEX series",
                [](const sql::Statement& st, auto& points) {
                    points.emplace_back(history_readers::epoch_of(st, 0), st.get_double(1));
                });
        }
        if (!out.empty()) history_log()->info("[HISTORY] Net GEX series: " + std::to_string(out.size()) + " points");
        return out;
    });
}

std::vector<OrderFlowPoint> HistoryReader::get_order_flow_series() {
    return _kept_read<std::vector<OrderFlowPoint>>("order_flow", "Failed to get order flow series", [&] {
        const auto cols = table_columns(*conn, "snapshots");
        std::vector<OrderFlowPoint> out;
        if (cols.empty() || (cols.count("call_sell_pct") && cols.count("put_sell_pct"))) {
            out = _day_points<OrderFlowPoint>(
                {"timestamp, call_sell_pct, put_sell_pct, " + col_or_null(cols, "spot_price") + ", " +
                     col_or_null(cols, "atm_iv"),
                 "snapshots", "call_sell_pct IS NOT NULL AND put_sell_pct IS NOT NULL"},
                "order flow series", [](const sql::Statement& st, auto& points) {
                    const double call = st.get_double(1);
                    const double put = st.get_double(2);
                    if (call > 1.0 || put > 1.0) return;
                    points.emplace_back(history_readers::epoch_of(st, 0), call, put,
                                        history_readers::opt_real(st, 3),
                                        history_readers::opt_real(st, 4).value_or(0.0));
                });
        }
        if (!out.empty()) history_log()->info("[HISTORY] Options activity series: " + std::to_string(out.size()) + " points");
        return out;
    });
}

std::vector<ScalarPoint> HistoryReader::_scalar_spot_series(std::string_view column, std::string_view label,
                                                             const std::vector<std::string>& extra_cols) {
    std::string key = "series " + std::string(column);
    for (const auto& c : extra_cols) key += " " + c;
    return _kept_read<std::vector<ScalarPoint>>(key, std::string(label) + " series unavailable", [&] {
        // Names reach the query text as identifiers: only registry columns pass.
        auto check = [](std::string_view name) {
            if (!in_registry(name) || !is_safe_identifier(name)) {
                throw std::runtime_error("not a snapshots column: '" + std::string(name) + "'");
            }
        };
        check(column);
        for (const auto& c : extra_cols) check(c);
        const auto cols = table_columns(*conn, "snapshots");
        // The series column itself must exist (the query then fails on a file without it);
        // spot and the companions read as unknown where an older file lacks them.
        TableScan scan{"timestamp, " + std::string(column) + ", " +
                           (cols.empty() ? std::string("spot_price") : col_or_null(cols, "spot_price")),
                       "snapshots", std::string(column) + " IS NOT NULL"};
        for (const auto& c : extra_cols) scan.columns += ", " + (cols.empty() ? c : col_or_null(cols, c));
        auto out = _day_points<ScalarPoint>(scan, std::string(label) + " series", [&](const sql::Statement& st, auto& points) {
            ScalarPoint& p = points.emplace_back(
                ScalarPoint{history_readers::epoch_of(st, 0), st.get_double(1), history_readers::opt_real(st, 2), {}});
            p.extras.reserve(extra_cols.size());
            for (std::size_t i = 0; i < extra_cols.size(); ++i) {
                p.extras.push_back(history_readers::opt_real(st, static_cast<int>(3 + i)));
            }
        });
        if (!out.empty()) {
            history_log()->info("[HISTORY] " + std::string(label) + " series: " + std::to_string(out.size()) + " points");
        }
        return out;
    }, true);
}

std::vector<NetGammaVolPoint> HistoryReader::get_net_gamma_vol_series() {
    auto raw = _scalar_spot_series("net_gamma_vol", "Net GEX (Vol)", {"net_gamma"});
    std::vector<NetGammaVolPoint> out;
    out.reserve(raw.size());
    for (const auto& p : raw) out.emplace_back(p.epoch, p.value, p.spot, p.extras.at(0));
    return out;
}

OrderflowBundle HistoryReader::get_orderflow_series_bundle(const OrderflowRegistry& registry) {
    struct Wanted {
        std::pair<std::string, std::string> key;
        std::vector<std::string> columns;
    };
    std::vector<Wanted> wanted;
    for (const auto& [series_key, categories] : registry) {
        for (const auto& [category, fields] : categories) {
            if (fields.empty()) continue;
            Wanted w{{series_key, category}, {}};
            for (const auto& f : fields) w.columns.push_back("of_" + f);
            wanted.push_back(std::move(w));
        }
    }
    std::string key = "orderflow";
    for (const auto& w : wanted) {
        key += " " + w.key.first + "/" + w.key.second;
        for (const auto& c : w.columns) key += " " + c;
    }
    return _kept_read<OrderflowBundle>(key, "Orderflow series unavailable", [&]() -> OrderflowBundle {
        const auto names = table_columns(*conn, "snapshots");
        std::vector<Wanted> kept;
        for (auto& w : wanted) {
            // Membership in the file's own column list is what lets a name reach the query.
            bool all = std::all_of(w.columns.begin(), w.columns.end(), [&](const std::string& c) {
                return names.count(c) > 0 && is_safe_identifier(c);
            });
            if (all) kept.push_back(w);
        }
        if (kept.empty()) return {};
        ColumnSet listed;
        for (const auto& w : kept) listed.insert(w.columns.begin(), w.columns.end());
        std::vector<std::string> ordered(listed.begin(), listed.end());
        std::map<std::string, int, std::less<>> pos;
        TableScan scan{"timestamp, " + col_or_null(names, "spot_price"), "snapshots", {}};
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            scan.columns += ", " + ordered[i];
            pos[ordered[i]] = static_cast<int>(2 + i);
        }

        struct Row {
            double epoch;
            std::optional<double> spot;
            std::vector<std::optional<double>> values;
        };
        const auto rows = _day_points<Row>(scan, "orderflow series", [&](const sql::Statement& st, auto& points) {
            Row& r = points.emplace_back(Row{history_readers::epoch_of(st, 0), history_readers::opt_real(st, 1), {}});
            r.values.reserve(ordered.size());
            for (std::size_t i = 0; i < ordered.size(); ++i) {
                r.values.push_back(history_readers::opt_real(st, static_cast<int>(2 + i)));
            }
        });
        OrderflowBundle out;
        for (const auto& w : kept) {
            std::vector<std::size_t> idx;
            for (const auto& c : w.columns) idx.push_back(static_cast<std::size_t>(pos.at(c) - 2));
            std::vector<ScalarPoint> series;
            for (const auto& r : rows) {
                const auto& net = r.values[idx[0]];
                if (!net) continue;
                ScalarPoint p{r.epoch, *net, r.spot, {}};
                for (std::size_t k = 1; k < idx.size(); ++k) p.extras.push_back(r.values[idx[k]]);
                series.push_back(std::move(p));
            }
            if (series.empty()) continue;
            history_log()->info("[HISTORY] Orderflow " + w.key.first + " (" + w.key.second + "): " +
                        std::to_string(series.size()) + " points");
            out.emplace_back(w.key, std::move(series));
        }
        return out;
    }, true);
}

// ================================================================ heatmap series

HeatmapBundle HistoryReader::get_heatmap_series_bundle(const std::vector<std::string>& columns) {
    HeatmapBundle result;
    for (const auto& c : columns) result[c];
    std::vector<std::string> contract;
    for (const auto& c : columns) {
        if (is_strike_greeks_column(c) && std::find(contract.begin(), contract.end(), c) == contract.end()) {
            contract.push_back(c);
        }
    }
    if (contract.empty()) return result;
    std::string key = "heatmap";
    for (const auto& c : contract) key += " " + c;
    return _kept_read<HeatmapBundle>(key, "Failed to get GEX heatmap series", [&] {
        HeatmapBundle out = result;
        std::vector<std::string> present;
        const auto& have = _present_strike_greeks_columns();
        std::copy_if(contract.begin(), contract.end(), std::back_inserter(present),
                     [&](const std::string& c) { return have.count(c) > 0; });
        if (present.empty()) return out;
        for (auto& [name, series] : _load_heatmap_series_scan(present)) out[name] = std::move(series);
        return out;
    }, false, result);
}

HeatmapSeries HistoryReader::get_gex_heatmap_series(std::string_view column) {
    std::string name = is_strike_greeks_column(column) ? std::string(column) : std::string("gex_oi");
    auto bundle = get_heatmap_series_bundle({name});
    return std::move(bundle[name]);
}

HeatmapBundle HistoryReader::_load_heatmap_series_scan(const std::vector<std::string>& columns) {
    HeatmapBundle empty;
    for (const auto& c : columns) empty[c];
    std::lock_guard lock(_db_lock);
    if (!ensure_connection()) return empty;
    for (const auto& c : columns) {
        if (!is_strike_greeks_column(c)) throw std::runtime_error("not a strike_greeks column: '" + c + "'");
    }
    const auto snap = table_columns(*conn, "snapshots");
    if (snap.empty() || !snap.count("net_gamma")) return empty;
    // The flip: pflip, falling back to the feed-published zero_gamma where the file has it.
    std::string flip;
    if (snap.count("pflip") && snap.count("zero_gamma")) flip = "COALESCE(pflip, zero_gamma)";
    else if (snap.count("pflip")) flip = "pflip";
    else if (snap.count("zero_gamma")) flip = "zero_gamma";
    else flip = "NULL";
    auto col = [&](std::string_view n) { return snap.count(std::string(n)) ? std::string(n) : std::string("NULL"); };

    // Pass 1: the ticks that count, in time order (a row replaced on a repeated timestamp has
    // a newer id but keeps its place in time).
    struct Tick {
        std::int64_t id;
        double epoch;
        double spot;
        HeatmapLevels classic;
        HeatmapLevels state;
    };
    const auto ticks = _day_points<Tick>(
        {"id, timestamp, " + col("spot_price") + ", " + flip + ", " + col("call_wall") + ", " + col("put_wall") +
             ", " + col("state_call_wall") + ", " + col("state_put_wall"),
         "snapshots", "net_gamma IS NOT NULL"},
        "heatmap series", [](const sql::Statement& st, auto& points) {
            const auto spot = history_readers::opt_real(st, 2);
            points.push_back(Tick{st.get_int64(0), history_readers::epoch_of(st, 1), (spot && *spot != 0.0) ? *spot : 0.0,
                                  HeatmapLevels{history_readers::opt_real(st, 3), history_readers::opt_real(st, 4),
                                                history_readers::opt_real(st, 5)},
                                  HeatmapLevels{std::nullopt, history_readers::opt_real(st, 6),
                                                history_readers::opt_real(st, 7)}});
        });
    if (ticks.empty()) return empty;
    std::unordered_map<std::int64_t, std::size_t> position;
    position.reserve(ticks.size());
    for (std::size_t t = 0; t < ticks.size(); ++t) position[ticks[t].id] = t;

    // Pass 2: sequential reads of the strike rows (no per-row index seek), bucketed by tick:
    // each tick's strikes once, each column's values parallel to them.
    const std::size_t n = columns.size();
    struct RangeScan {
        std::vector<TickRows> ticks;
        std::size_t rows = 0;
        std::int64_t last_id = 0;
        std::size_t last_pos = 0;
        bool last_known = false, have_last = false;
    };
    TableScan strike_scan{"snapshot_id, strike", "strike_greeks", {}};
    for (const auto& c : columns) strike_scan.columns += ", " + c;
    const auto ranges = split_rowids(*conn, "strike_greeks", _parallel_scan_min_rows);
    std::vector<RangeScan> scans(ranges.size());
    for (auto& p : scans) p.ticks.assign(ticks.size(), TickRows{{}, std::vector<std::vector<double>>(n)});
    // Room for a whole chain at the first row of a tick (one allocation per tick and column).
    std::size_t per_tick = 16;
    if (const std::uint64_t span = ranges.span(); span > 0) {
        per_tick = static_cast<std::size_t>(std::clamp<std::uint64_t>(span / ticks.size() + 1, 16, 4096));
    }
    const ScanLoss strike_loss = scan_ranges(*conn, strike_scan, ranges, scans, [&](const sql::Statement& st, RangeScan& p) {
        const std::int64_t id = st.get_int64(0);
        if (!p.have_last || id != p.last_id) {
            auto it = position.find(id);
            p.last_known = it != position.end();
            p.last_pos = p.last_known ? it->second : 0;
            p.last_id = id;
            p.have_last = true;
        }
        if (!p.last_known) return;
        ++p.rows;
        TickRows& tick = p.ticks[p.last_pos];
        if (tick.strikes.empty()) tick.strikes.reserve(per_tick);
        const std::size_t row = tick.strikes.size();
        tick.strikes.push_back(st.get_double(1));
        for (std::size_t i = 0; i < n; ++i) {
            const int c = static_cast<int>(2 + i);
            if (st.is_null(c)) continue;
            auto& v = tick.values[i];
            if (v.empty()) v.reserve(per_tick);
            if (v.size() < row) v.resize(row, MISSING);
            v.push_back(st.get_double(c));
        }
    });
    left_out("heatmap series", "strike_greeks", strike_loss);
    std::size_t row_count = 0;
    for (const auto& p : scans) row_count += p.rows;
    // One tick's rows normally sit in one range; where a range boundary splits them, join them.
    std::vector<TickRows> rows;
    if (!scans.empty()) rows = std::move(scans[0].ticks);
    for (std::size_t k = 1; k < scans.size(); ++k) {
        for (std::size_t t = 0; t < ticks.size(); ++t) append_rows(rows[t], scans[k].ticks[t]);
        scans[k].ticks = {};
    }
    const std::vector<char> short_of_rows = ticks_with_rows_left_out(*conn, strike_loss, position, rows, scans.size());

    std::vector<HeatmapSeries> series(n);
    for (auto& s : series) s.reserve(ticks.size());
    StrikeAxisPool axes;
    for (std::size_t t = 0; t < rows.size(); ++t) {
        auto items = tick_items(rows[t], axes);
        for (std::size_t i = 0; i < n; ++i) {
            if (!items[i].axis) continue;
            items[i].epoch = ticks[t].epoch;
            items[i].spot = ticks[t].spot;
            items[i].levels = columns[i] == "gex_state" ? ticks[t].state : ticks[t].classic;
            items[i].rows_left_out = short_of_rows[t] != 0;
            series[i].push_back(std::move(items[i]));
        }
        rows[t] = {};  // the tick's strikes are on a shared axis now
    }

    HeatmapBundle out;
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < n; ++i) {
        if (!series[i].empty()) counts[columns[i]] = series[i].size();
        out[columns[i]] = std::move(series[i]);
    }
    if (!counts.empty()) {
        const auto short_ticks = std::count(short_of_rows.begin(), short_of_rows.end(), char{1});
        history_log()->info("[HISTORY] Heatmap series scan: " + std::to_string(row_count) + " rows -> " + literal(counts) +
                            (short_ticks > 0 ? "; " + std::to_string(short_ticks) + " ticks short of strike rows" : ""));
    }
    return out;
}

// ================================================================ recorded multi-expiry samples

ExpirySampleIndex HistoryReader::get_expiry_samples() {
    return _kept_read<ExpirySampleIndex>("expiry samples", "Failed to load recorded expiry samples", [&] {
        return _load_expiry_samples();
    });
}

const ExpirySampleIndex& HistoryReader::_load_expiry_samples() {
    std::lock_guard lock(_db_lock);
    if (!conn) throw std::runtime_error("no database connection");
    const bool fresh = !_expiry_samples_cache;
    if (!fresh && !_expiry_samples_dirty) return *_expiry_samples_cache;
    const std::int64_t since = fresh ? 0 : _expiry_samples_max_id;

    // Read everything first; the cached index changes only once both reads have succeeded.
    struct LevelRow {
        std::int64_t id;
        std::string source, category, timestamp;
        std::optional<double> call_wall, put_wall, state_call_wall, state_put_wall;
    };
    std::vector<LevelRow> levels;
    const auto lcols = table_columns(*conn, "expiry_levels");
    if (!lcols.empty()) {
        try {
            auto st = conn->prepare("SELECT id, source, category, timestamp, " + col_or_null(lcols, "call_wall") + ", " +
                                    col_or_null(lcols, "put_wall") + ", " + col_or_null(lcols, "state_call_wall") +
                                    ", " + col_or_null(lcols, "state_put_wall") +
                                    " FROM expiry_levels WHERE id > ? ORDER BY source, category, timestamp");
            st.bind(1, since);
            while (st.step()) {
                levels.push_back({st.get_int64(0), st.get_text(1), st.get_text(2), st.get_text(3),
                                  history_readers::opt_real(st, 4), history_readers::opt_real(st, 5),
                                  history_readers::opt_real(st, 6), history_readers::opt_real(st, 7)});
            }
        } catch (const sql::SqliteError& e) {
            if (!e.is_operational()) throw;
            levels.clear();
        }
    }

    std::unordered_map<std::int64_t, std::pair<std::vector<double>, std::size_t>> blocks;
    if (!levels.empty()) {
        const auto scols = table_columns(*conn, "expiry_strikes");
        if (!scols.empty()) {
            // Columns a file lacks read as their registry default; a stored NULL likewise (the
            // same values as the COALESCE read projection, applied here to keep the scan lean).
            constexpr std::size_t ncols = EXPIRY_STRIKES_COLUMNS.size();
            std::array<double, ncols> fill{};
            std::array<bool, ncols> stored{};
            std::string columns = "level_id";
            for (std::size_t j = 0; j < ncols; ++j) {
                const auto c = EXPIRY_STRIKES_COLUMNS[j];
                stored[j] = scols.count(std::string(c)) > 0;
                fill[j] = c == "strike" ? std::numeric_limits<double>::quiet_NaN() : EXPIRY_STRIKES_DEFAULTS.at(c);
                if (c == "strike" && !stored[j]) throw std::runtime_error("expiry_strikes has no strike column");
                columns += stored[j] ? ", " + std::string(c) : ", NULL";
            }
            using Blocks = std::unordered_map<std::int64_t, std::pair<std::vector<double>, std::size_t>>;
            struct RangeScan {
                Blocks blocks;
                std::int64_t cur_id = 0;
                std::vector<double>* cur = nullptr;
                std::size_t* cur_rows = nullptr;
            };
            auto take_row = [&](const sql::Statement& st, RangeScan& p) {
                const std::int64_t id = st.get_int64(0);
                if (!p.cur || id != p.cur_id) {
                    auto& slot = p.blocks[id];
                    p.cur = &slot.first;
                    p.cur_rows = &slot.second;
                    if (p.cur->empty()) p.cur->reserve(128 * ncols);
                    p.cur_id = id;
                }
                for (std::size_t j = 0; j < ncols; ++j) {
                    const int c = static_cast<int>(1 + j);
                    p.cur->push_back(st.is_null(c) ? fill[j] : st.get_double(c));
                }
                ++*p.cur_rows;
            };
            if (since == 0) {
                // A first read goes through the table in storage order (a sample's rows were
                // written together), in ranges.
                const auto ranges = split_rowids(*conn, "expiry_strikes", _parallel_scan_min_rows);
                std::vector<RangeScan> scans(ranges.size());
                const ScanLoss loss =
                    scan_ranges(*conn, TableScan{columns, "expiry_strikes", {}}, ranges, scans, take_row);
                left_out("recorded expiry samples", "expiry_strikes", loss);
                for (auto& p : scans) {
                    for (auto& [id, slot] : p.blocks) {
                        auto& dst = blocks[id];
                        if (dst.second == 0) {
                            dst = std::move(slot);
                        } else {
                            dst.first.insert(dst.first.end(), slot.first.begin(), slot.first.end());
                            dst.second += slot.second;
                        }
                    }
                }
            } else {
                // Later reads take the few new rows through the key.
                auto st = conn->prepare("SELECT " + columns + " FROM expiry_strikes WHERE level_id > ? ORDER BY level_id, strike");
                st.bind(1, since);
                RangeScan p;
                while (st.step()) take_row(st, p);
                blocks = std::move(p.blocks);
            }
            // Each block in ascending strike order.
            for (auto& [id, slot] : blocks) {
                auto& block = slot.first;
                const std::size_t rows = slot.second;
                bool sorted = true;
                for (std::size_t r = 1; r < rows && sorted; ++r) sorted = !(block[r * ncols] < block[(r - 1) * ncols]);
                if (sorted) continue;
                std::vector<std::size_t> order(rows);
                std::iota(order.begin(), order.end(), std::size_t{0});
                std::stable_sort(order.begin(), order.end(),
                                 [&](std::size_t a, std::size_t b) { return block[a * ncols] < block[b * ncols]; });
                std::vector<double> out;
                out.reserve(block.size());
                for (auto r : order) out.insert(out.end(), block.begin() + r * ncols, block.begin() + (r + 1) * ncols);
                block = std::move(out);
            }
        }
    }

    ExpirySampleIndex& index = fresh ? _expiry_samples_cache.emplace() : *_expiry_samples_cache;
    std::int64_t max_id = since;
    for (auto& lv : levels) {
        max_id = std::max(max_id, lv.id);
        auto it = blocks.find(lv.id);
        if (it == blocks.end() || it->second.second == 0) continue;
        auto sample = std::make_shared<history_rows::ExpirySample>(std::move(it->second.first), it->second.second);
        sample->call_wall = lv.call_wall;
        sample->put_wall = lv.put_wall;
        sample->state_call_wall = lv.state_call_wall;
        sample->state_put_wall = lv.state_put_wall;
        auto& pair = index[{lv.source, lv.category}];
        pair.timestamps.push_back(std::move(lv.timestamp));
        pair.samples.push_back(std::move(sample));
        blocks.erase(it);
    }
    _expiry_samples_max_id = max_id;
    _expiry_samples_dirty = false;
    return index;
}

void HistoryReader::_attach_expiry_bundles(DataPackage& snapshot, std::string_view tick_ts_iso,
                                            std::optional<double> spot) {
    const ExpirySampleIndex& index = _load_expiry_samples();
    if (index.empty()) return;
    std::map<ExpiryBundleKey, ExpiryBundlePtr> bundles;
    std::map<std::string, std::set<std::string>, std::less<>> categories;
    for (const auto& [key, pair] : index) {
        // The last sample at or before the tick; among equal times the one appended last.
        auto it = std::upper_bound(pair.timestamps.begin(), pair.timestamps.end(), tick_ts_iso,
                                   [](std::string_view a, const std::string& b) { return a < b; });
        if (it == pair.timestamps.begin()) continue;
        const auto pos = static_cast<std::size_t>(it - pair.timestamps.begin()) - 1;
        auto bundle = history_readers::reconstruct_expiry_bundle(key.first, *pair.samples[pos], spot);
        if (!bundle) continue;
        bundles[key] = std::move(bundle);
        categories[key.first].insert(key.second);
    }
    if (bundles.empty()) return;
    auto& available = snapshot.available_expiries;
    for (const auto& [source, cats] : categories) {
        std::vector<std::string> list{"zero"};
        for (auto c : history_readers::EXPIRY_CATEGORY_ORDER) {
            if (cats.count(std::string(c))) list.emplace_back(c);
        }
        available[source] = std::move(list);
    }
    snapshot.expiry_bundles = std::move(bundles);
}

}  // namespace detail

namespace history_readers {

ExpiryBundlePtr reconstruct_expiry_bundle(std::string_view source, const history_rows::ExpirySample& sample,
                                          std::optional<double> spot) {
    // A source outside the expiry table (a file from elsewhere) is not rebuilt.
    const ExpirySource* spec = find_expiry_source(source);
    if (!spec) return nullptr;
    if (sample.has_block()) {
        if (sample.block_rows() == 0) return nullptr;
    } else {
        const StrikeTable* df = nullptr;
        try {
            df = &sample.strikes_df();
        } catch (const history_rows::RowBuildError&) {
            return nullptr;
        }
        if (df->empty()) return nullptr;
    }
    using Rename = std::map<std::string, std::string, std::less<>>;
    auto bundle = std::make_shared<ExpiryBundle>();
    auto set_table = [&](StrikeTable t) {
        bundle->gex_data = share(std::move(t));
        bundle->options_data = bundle->gex_data;
    };
    if (spec->kind == "curve") {
        static constexpr std::string_view strike_col[] = {"strike"};
        const std::string_view value_col[] = {*spec->stored_column};
        auto strikes = history_rows::sample_frame(sample, strike_col);
        auto values = history_rows::sample_frame(sample, value_col);
        auto curve = std::make_shared<ExposureCurve>();
        curve->strikes = strikes.column("strike");
        curve->values = values.column(*spec->stored_column);
        // Vanna, charm and delta curves have no level, as when computed live.
        curve->spot_price = spot.value_or(std::numeric_limits<double>::quiet_NaN());
        bundle->curves[*spec->curve] = std::move(curve);
        return bundle;
    }
    if (spec->kind == "gex") {
        static constexpr std::string_view cols[] = {"strike", "gex_oi", "gex_vol", "gex_oi_call", "gex_oi_put",
                                                    "call_oi", "put_oi"};
        static const Rename rename = {
            {"gex_oi", "net_gex"}, {"gex_vol", "net_gex_vol"}, {"gex_oi_call", "call_gex"}, {"gex_oi_put", "put_gex"}};
        set_table(history_rows::sample_frame(sample, cols, rename));
        bundle->call_wall = Tri<double>::from_optional(sample.call_wall);
        bundle->put_wall = Tri<double>::from_optional(sample.put_wall);
        bundle->pflip = Tri<double>::null();  // the coordinator derives a classic bundle's flip downstream
    } else if (spec->kind == "state") {
        static constexpr std::string_view cols[] = {"strike", "gex_state"};
        static const Rename rename = {{"gex_state", "net_gex_state"}};
        auto t = history_rows::sample_frame(sample, cols, rename);
        double net = 0.0;
        for (double v : t.column("net_gex_state")) net += v;
        set_table(std::move(t));
        bundle->state_levels = StateLevels{std::nullopt, sample.state_call_wall, sample.state_put_wall, net};
    } else {
        static constexpr std::string_view cols[] = {"strike", "gamma_state"};
        set_table(history_rows::sample_frame(sample, cols));
        bundle->state_greek_levels = std::nullopt;
    }
    bundle->max_pain = Tri<double>::null();
    bundle->curves[CurveKey::CumGamma] = nullptr;
    return bundle;
}

}  // namespace history_readers

namespace detail {

const std::set<std::string, std::less<>>& HistoryReader::_present_strike_greeks_columns() {
    std::lock_guard lock(_db_lock);
    if (!conn) {
        static const std::set<std::string, std::less<>> none;
        return none;
    }
    if (_sg_cols_cache) return *_sg_cols_cache;
    std::set<std::string, std::less<>> found;
    try {
        found = table_columns(*conn, "strike_greeks");
    } catch (const std::exception& e) {
        history_log()->error(std::string("[HISTORY] Could not read strike_greeks columns: ") + e.what());
        found.clear();
    }
    _sg_cols_cache = std::move(found);
    return *_sg_cols_cache;
}

}  // namespace detail
}  // namespace pelko
