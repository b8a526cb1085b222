#pragma once
// The day's price path and level frames of one day file: the spot price (and the levels the
// overlays draw) over the trading session that holds the newest stored price, merged from the
// recorded frames of `snapshots` and the backfilled one-minute bars of `price_backfill`; a
// recorded frame wins over a bar of the same instant.
//
// The session is anchored on the instrument's session start in its exchange zone, not on the
// calendar date, so an overnight session keeps its rows before midnight and a backfill that also
// returned the previous session's bars leaves them out.
//
// Threads: the GUI thread, under the store's `_db_lock` (the caches below are members of the
// store). Frames handed out are immutable and shared; a cache hit hands out the cached frame.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <date/tz.h>

#include "core/instruments.h"
#include "core/utc_time.h"
#include "data/sqlite_db.h"
#include "core/market_time.h"

namespace pelko {

namespace history_readers {
struct ScanLoss;
}

// A table indexed by time: UTC instants strictly ascending, one 64-bit float column per name
// (NaN for unknown). The empty result has no rows and no columns.
struct DayFrame {
    std::vector<std::string> columns;
    std::vector<UtcTime> index;
    std::vector<std::vector<double>> values;  // values[column][row]

    bool empty() const { return index.empty(); }
    std::size_t rows() const { return index.size(); }
    // The named column, null when the frame has none.
    const std::vector<double>* column(std::string_view name) const;
};
using DayFramePtr = std::shared_ptr<const DayFrame>;

// The shared empty result.
DayFramePtr empty_day_frame();

// One one-minute bar of a price backfill: its start (an instant, or a wall reading of the
// exchange zone when it came without a zone) and its close.
struct PriceBar {
    Moment date;
    double close = 0.0;
};

namespace history_price_path {

// Columns, in order, of the intraday level table.
inline constexpr std::array<std::string_view, 8> LEVEL_COLS = {
    "price", "zero_gamma", "call_wall", "put_wall", "state_call_wall", "state_put_wall", "gtbr_upper", "gtbr_lower"};

// Where a trading session begins: the exchange zone and the session start's hour and minute.
struct SessionAnchor {
    const date::time_zone* tz = nullptr;
    int start_hour = 18;
    int start_minute = 0;
};
// The anchor of a session ("18:00" in its zone). Throws on an unknown zone or a malformed time.
SessionAnchor anchor_of(const MarketSession& session);

// The session cutoff for the newest stored timestamp text: the session start at or before it
// in the exchange zone, as UTC text ("...+00:00"). Text without an offset is UTC; text that does
// not parse anchors on `now`.
std::string cutoff_for(std::string_view newest, const SessionAnchor& anchor, UtcTime now);
// The same read from the file; none when nothing is stored.
std::optional<std::string> session_cutoff_iso(sql::Database& db, bool has_backfill, const SessionAnchor& anchor,
                                              UtcTime now);

bool has_backfill_table(sql::Database& db);

// One fetched row: timestamp text, the value columns, 1 for a recorded frame, 2 for a bar.
struct DayRow {
    sql::Value timestamp;
    std::vector<sql::Value> values;
    int priority = 1;
};

// Rows to a frame with the given value columns: numbers (numeric text included) as floats,
// anything else NaN; timestamps parsed with their offsets honoured; sorted by (instant, priority)
// and, of equal instants, the first kept. Throws on a timestamp that does not parse.
DayFrame rows_to_day_frame(const std::vector<DayRow>& rows, std::span<const std::string_view> columns);

// `cache` extended by the newer `tail`: a plain append when the tail starts after the cache's
// end; otherwise equal instants keep the tail's row and the result is put in time order.
DayFrame append_day_tail(const DayFrame& cache, const DayFrame& tail);

// The rows of `items` (the timestamp first, the priority last) of `table` where `where_sql`
// holds for `param`, in time order: with `whole_day` the whole day by rowid ranges, each row
// that reads once and the rows on damaged pages left out and named there; without (a tail of
// the day) in one query by the time index.
std::vector<DayRow> day_rows(sql::Database& db, std::string_view items, std::string_view table,
                             std::string_view where_sql, const sql::Value& param, history_readers::ScanLoss* whole_day);

// The level rows of `snapshots` for one of the two fixed conditions ("datetime(timestamp) >=
// datetime(?)" or "timestamp > ?") as day_rows reads them, falling back to the raw family's columns.
std::vector<DayRow> fetch_level_rows(sql::Database& db, std::string_view where_sql, const sql::Value& param,
                                     history_readers::ScanLoss* whole_day = nullptr);

// A stored level value as a number: integers and reals, and text that is a number literal
// (blanks around it and a leading '+' allowed); anything else NaN.
double stored_number(const sql::Value& v);

// Row cap of the recent read: max(600, integer part of minutes x 18).
std::int64_t recent_row_cap(double minutes);

// The recent read's rows (newest first from SQL) to a frame; the prices taken as read.
DayFrame recent_rows_to_frame(const std::vector<DayRow>& rows);

}  // namespace history_price_path

namespace detail {

// One cached full-day frame of the open file, keyed on the file's snapshot count.
struct DayFrameCache {
    DayFramePtr frame;                   // none: nothing cached
    std::int64_t count = 0;              // the snapshot count the frame corresponds to
    std::optional<std::string> last_ts;  // newest recorded row in the frame; none without one
};

}  // namespace detail

}  // namespace pelko
