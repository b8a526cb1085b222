#pragma once
// Helpers of the history store's file management: opening a file this store did not create,
// turning a ticker read from a file into a safe file-name token, moving a day file together with
// its SQLite siblings, and telling whether a recycle-bin move really reached a trash folder.
// history_sessions.cpp also holds the store's session operations (return to live, load a date,
// clear, open an outside file) and its daily panel tables' operations (their statements are in
// history_panel_tables.cpp).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data/sqlite_db.h"

namespace pelko::history_schema {
class BusyBudget;
}

namespace pelko::history_sessions {

// The two SQLite companions of a day file, in the order they are handled.
inline constexpr const char* SIBLING_SUFFIXES[] = {"-wal", "-shm"};

std::filesystem::path with_suffix(const std::filesystem::path& p, std::string_view suffix);

// The tables the store reads in a day file; in a file nobody vouches for each must be a plain
// table (a view or virtual table there could run any query on every read).
inline constexpr const char* READ_TABLES[] = {
    "meta", "snapshots", "strike_greeks", "open_interest", "open_interest_expiration", "expiry_levels",
    "expiry_strikes", "events", "column_dictionary", "price_backfill", "panel_daily_ohlc", "panel_daily_vrp",
    "panel_daily_iv_hv", "panel_vol_index_daily", "panel_metadata"};

// Virtual-machine steps one statement may run on a file nobody vouches for. The largest read, a
// whole-day scan of every strike column (23,400 ticks of 300 strikes), takes about 41 steps a
// row, 290 million in all; the bound is ten times that, so only a runaway statement meets it.
inline constexpr std::int64_t UNTRUSTED_STEP_BUDGET = 3'000'000'000;

// Read-only, defensive (no schema writes through pragmas, untrusted schema functions off),
// query-only and bounded per statement (`step_budget`): nothing done on this connection can
// change the file or run without end. Never opens the file but through SQLite, so no lock this
// process holds on it is lost: without a "-wal" it is opened immutable (nothing appears beside
// it); with one, plainly read-only, which never checkpoints nor writes the file or its log (a
// missing "-shm" is made anew). A "-wal" without its "-shm" that another program holds in
// exclusive locking mode throws SQLITE_BUSY at once. Throws when a table the store reads is not
// a plain table. `budget`: a try's one busy wait, which the open's wait for another connection's
// lock comes out of and tells of (none: `busy_timeout_ms`); it stands on the connection returned.
sql::Database open_untrusted(const std::filesystem::path& path, int busy_timeout_ms,
                             std::int64_t step_budget = UNTRUSTED_STEP_BUDGET,
                             history_schema::BusyBudget* budget = nullptr);
// As open_untrusted, for a user's file from outside the data folder, beside which nothing may
// appear: a "-wal" without its "-shm" is read from a private copy of both, unless a connection of
// this process has the file open (the copy's close would drop its locks).
sql::Database open_users_file(const std::filesystem::path& path, int busy_timeout_ms);
// Whether `db` is a connection open_untrusted made (query-only): nothing may be written through
// it, nor on its file's behalf.
bool is_query_only(sql::Database& db);

// What a file under a day-file name is to this store. Ours: a `meta` row with id 1, or the
// tables of an older layout that the set-up converts (`snapshots` beside `db_metadata`,
// `session_meta`, `gex_strikes` or `oi_strikes`). Only ours is ever changed in place; a missing
// file is created, and a zero-length one, or a database without a single table, index or view
// (a set-up cut short after its journal switch), is no day file yet: Empty. Unreadable: SQLite
// reports it as not a database or damaged. Unknown: it could not be looked at now (locked, no
// access).
enum class FileOwnership { Missing, Empty, Ours, Foreign, Unreadable, Unknown };
// Looks without changing anything and without creating anything beside the file, and never
// opens it but through SQLite; `why` gets SQLite's words for Unreadable and Unknown.
// `busy_timeout_ms`: how long to wait for another connection's lock; a file still locked then is
// Unknown, its `why` saying "locked". A log without its index is not read: a file another program
// holds in exclusive locking mode is Unknown (locked); any other is judged by its own pages, as the
// last checkpoint left them (Unknown when they hold nothing yet: it all lies in the log).
// A file whose set-up a writer of this process has queued or begun is never Foreign while that
// lasts: it is Unknown, `why` saying SET_UP_UNDER_WAY.
FileOwnership file_ownership(const std::filesystem::path& path, std::string* why = nullptr,
                             int busy_timeout_ms = 5000);
inline constexpr const char* SET_UP_UNDER_WAY = "its set-up is under way";
// The set-up's own look at the file it is about to set up: the file alone decides, whatever
// set-up of it is under way (its own is). `budget`: the try's one busy wait, which the look's
// wait for another connection's lock comes out of and tells of (none: `busy_timeout_ms`).
FileOwnership ownership_for_set_up(const std::filesystem::path& path, int busy_timeout_ms,
                                   history_schema::BusyBudget* budget = nullptr);
// file_ownership's look, which also tells, on the same connection, whether the file's `snapshots`
// table holds a row: none when that look cannot tell (it does not reach the rows, as for a log
// left without its index: they lie in the log; or the file is not judged ours nor foreign).
struct DayFileLook {
    FileOwnership ownership = FileOwnership::Unknown;
    std::string why;
    std::optional<bool> has_snapshots;
    // SQLite's words when another connection's lock kept the rows from being read.
    std::string held;
};
DayFileLook look_at_day_file(const std::filesystem::path& path, int busy_timeout_ms);
// What the tables a connection reads say of its file, by file_ownership's signs: Ours, Foreign,
// or Empty (not a table, index or view), all read from one snapshot of the file (inside a read
// transaction of its own, ended before it returns or throws, unless the connection is in one
// already). Throws what SQLite reports, a busy file among it.
FileOwnership ownership_by_tables(sql::Database& db);
// Whether the connection's file has a `snapshots` table holding a row. Throws on failure.
bool snapshots_hold_a_row(sql::Database& db);
// Whether the words of an Unknown ownership (or of a failed read) say another connection holds
// the file: it is busy now, not unreadable, and is read at a later try.
bool says_held(std::string_view why);

// A provider id found inside a file, filtered like a user-given feed (letters and digits, lower
// case); none when nothing is left.
std::optional<std::string> feed_token(std::string_view raw);

// Outside text as it may be logged: control characters (a newline could forge a log line)
// written as \xNN.
std::string escaped(std::string_view text);

// A ticker found inside a file, filtered like a user-given instrument id (ASCII letters, digits,
// "."); none when nothing usable is left or it could name a folder ("." or "..").
std::optional<std::string> instrument_token(std::string_view raw);

// Renames `from` to `to` together with the "-wal" and "-shm" siblings that exist. A failure undoes
// the renames already made and is thrown as std::filesystem::filesystem_error.
void rename_with_siblings(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether the file or any of its siblings exists at `p`.
bool file_or_sibling_exists(const std::filesystem::path& p);
// Whether a sibling lies at `p` without the file: the file went while a connection had it open.
// A file made there would take those logs for its own, so only the writer's road, which
// removes them first, makes one.
bool logs_without_file(const std::filesystem::path& p);

// Whether a move of `original` that reported `landed` really reached a recycle bin: the original
// is gone, the landed file exists, and a folder on its path is a trash folder.
bool landed_in_trash(const std::filesystem::path& original, const std::filesystem::path& landed);

// QFile::moveToTrash, accepted only when landed_in_trash holds; none otherwise.
std::optional<std::filesystem::path> move_to_trash(const std::filesystem::path& file);

}  // namespace pelko::history_sessions
