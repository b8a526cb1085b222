#include "data/history_files.h"
#include "data/history_sessions.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

#include <sqlite3.h>

#include <QFile>
#include <QString>

#include "data/day_file_state.h"
#include "data/history_manager.h"
#include "data/history_schema.h"
#include "core/logger.h"

namespace pelko {
namespace fs = std::filesystem;

namespace {

using history_files::history_log;

using history_files::iso_date;

}  // namespace

// ================================================================ helpers

namespace history_sessions {

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

namespace {

// The file and its log copied into a folder of our own, opened read-only there; the folder goes
// when the connection closes.
sql::Database open_private_copy(const fs::path& path, int busy_timeout_ms) {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() /
                         ("pelko-outside-" + std::to_string(::getpid()) + "-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directory(dir);  // throws when taken or not creatable
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    try {
        const fs::path copy = dir / path.filename();
        fs::copy_file(path, copy);
        fs::copy_file(with_suffix(path, "-wal"), with_suffix(copy, "-wal"));
        sql::Database db(copy, sql::OpenMode::ReadOnly, busy_timeout_ms);
        db.remove_on_close(dir);
        return db;
    } catch (...) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        throw;
    }
}

void check_read_tables(sql::Database& db) {
    std::string in;
    for (const char* t : READ_TABLES) in += std::string(in.empty() ? "'" : ", '") + t + "'";
    auto rows = db.query_rows("SELECT name, type, COALESCE(sql, '') FROM sqlite_master WHERE lower(name) IN (" + in +
                              ")");
    for (const auto& r : rows) {
        const std::string name = sql::as_text(r.at(0)).value_or("");
        const std::string type = sql::as_text(r.at(1)).value_or("");
        const std::string ddl = history_files::ascii_lower(sql::as_text(r.at(2)).value_or(""));
        if (type != "table" || ddl.rfind("create virtual table", 0) == 0) {
            throw std::runtime_error("'" + escaped(name) + "' in this file is not a plain table");
        }
    }
}

}  // namespace

namespace {

bool log_without_index(const fs::path& path) {
    std::error_code ec;
    return fs::exists(with_suffix(path, "-wal"), ec) && !fs::exists(with_suffix(path, "-shm"), ec);
}

sql::Database hardened(sql::Database db, std::int64_t step_budget) {
    db.set_defensive();
    db.exec("PRAGMA query_only=ON");
    db.limit_statement_steps(step_budget);
    check_read_tables(db);
    return db;
}

}  // namespace

sql::Database open_untrusted(const fs::path& path, int busy_timeout_ms, std::int64_t step_budget,
                             history_schema::BusyBudget* budget) {
    // Without a log no program is writing it, and SQLite is told the file cannot change (nothing
    // appears beside it). With a log, a plain read-only connection reads what is committed: it
    // never checkpoints nor writes the file or its log, and where the log's index is missing
    // (left by a crash, or taken away) it makes the index anew. A program that keeps its log
    // without an index holds the file in exclusive locking mode past every reader, for as long as
    // it runs: such a file is busy at once, not after the busy wait.
    if (log_without_index(path)) {
        sql::Database look(path, sql::OpenMode::Immutable, 0);
        if (history_schema::held_past_readers(look)) throw sql::SqliteError(SQLITE_BUSY, SQLITE_BUSY, "database is locked");
    }
    sql::Database db = history_schema::open_read_only(path, false, busy_timeout_ms);
    // The hardening's first read waits for the lock as the rest of a try does; the handler stays
    // on the connection returned (the Use's end finds it moved on).
    const history_schema::BusyBudget::Use in_budget(budget, db);
    return hardened(std::move(db), step_budget);
}

sql::Database open_users_file(const fs::path& path, int busy_timeout_ms) {
    // Nothing may appear beside a user's file, so a log without its index is read from a private
    // copy of both; never one of a file this process has open, whose close would drop its locks.
    if (log_without_index(path) && !sql::Database::open_in_process(path)) {
        return hardened(open_private_copy(path, busy_timeout_ms), UNTRUSTED_STEP_BUDGET);
    }
    return open_untrusted(path, busy_timeout_ms);
}

bool is_query_only(sql::Database& db) {
    const auto v = db.query_value("PRAGMA query_only");
    return v && sql::as_real(*v).value_or(0) != 0;
}

FileOwnership ownership_by_tables(sql::Database& db) {
    // Every answer from one snapshot of the file: a set-up that commits between two of them would
    // show its tables to one and hide its meta row from another. The snapshot is taken by the
    // first statement that reads the file, which is therefore one that always compiles (a
    // statement that fails to compile reads the schema without keeping a snapshot); the read
    // transaction ends on every way out, a busy file's included.
    std::optional<sql::Transaction> snapshot;
    if (!db.in_transaction()) snapshot.emplace(db, sql::TxnKind::Deferred);
    const auto objects = db.query_value("SELECT COUNT(*) FROM sqlite_master");
    try {
        if (db.query_value("SELECT 1 FROM meta WHERE id = 1")) return FileOwnership::Ours;
    } catch (const sql::SqliteError& e) {
        // No meta table, or one without an id column: not ours by that sign. A busy file
        // says nothing of its tables: it is not known yet.
        if (!e.is_operational() || e.is_busy()) throw;
    }
    // Nothing at all in it: what a set-up killed after its journal switch leaves, holding
    // nothing anyone could lose.
    if (objects && sql::as_real(*objects) == 0.0) return FileOwnership::Empty;
    const auto legacy = db.query_value(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('db_metadata', 'session_meta', "
        "'gex_strikes', 'oi_strikes')");
    const auto snapshots_table =
        db.query_value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'snapshots'");
    const auto positive = [](const std::optional<sql::Value>& v) { return v && sql::as_real(*v).value_or(0) > 0; };
    return positive(legacy) && positive(snapshots_table) ? FileOwnership::Ours : FileOwnership::Foreign;
}

bool snapshots_hold_a_row(sql::Database& db) {
    if (!db.query_value("SELECT name FROM sqlite_master WHERE type='table' AND name='snapshots'")) return false;
    return db.query_value("SELECT 1 FROM snapshots LIMIT 1").has_value();
}

namespace {

// What the file alone tells; `snapshots`, when given, learns whether the file holds a snapshot
// row wherever this one connection can tell.
FileOwnership judge_by_file(const fs::path& path, std::string* why, int busy_timeout_ms, DayFileLook* snapshots,
                            history_schema::BusyBudget* budget = nullptr) {
    const auto rows_of = [&](sql::Database& db) {
        if (!snapshots) return;
        try {
            snapshots->has_snapshots = snapshots_hold_a_row(db);
        } catch (const sql::SqliteError& e) {
            snapshots->has_snapshots = false;
            if (says_held(e.what())) snapshots->held = e.what();
        } catch (...) {
            snapshots->has_snapshots = false;
        }
    };
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) return FileOwnership::Missing;
    if (ec) {
        if (why) *why = ec.message();
        return FileOwnership::Unknown;
    }
    if (st.type() != fs::file_type::regular) return FileOwnership::Foreign;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        if (why) *why = ec.message();
        return FileOwnership::Unknown;
    }
    if (size == 0) {
        // A log beside an empty file holds someone's pages; without one there is nothing to keep.
        const auto log_size = fs::file_size(with_suffix(path, "-wal"), ec);
        return !ec && log_size > 0 ? FileOwnership::Foreign : FileOwnership::Empty;
    }
    try {
        // A log without its index is never copied to be read (a copy opens and closes the file
        // outside SQLite, which drops this process's locks on it): the file is judged by its own
        // pages, as the last checkpoint left them. Such a log is either another program's in
        // exclusive locking mode, which holds the file past any reader, or one left by a crash,
        // the writer's to recover. Its rows lie in that log, which this connection does not read.
        const bool unindexed = log_without_index(path);
        // A try's look waits for another connection's lock as the rest of the try does: out of its
        // one busy wait, and told as a lock met.
        sql::Database db = unindexed ? sql::Database(path, sql::OpenMode::Immutable, busy_timeout_ms)
                                     : open_untrusted(path, busy_timeout_ms, UNTRUSTED_STEP_BUDGET, budget);
        const history_schema::BusyBudget::Use in_budget(budget, db);
        if (unindexed) {
            if (history_schema::held_past_readers(db)) {
                if (why) *why = "database is locked";
                return FileOwnership::Unknown;
            }
            db.set_defensive();
            db.exec("PRAGMA query_only=ON");
        }
        const auto judged = [&](FileOwnership ownership) {
            if (!unindexed && (ownership == FileOwnership::Ours || ownership == FileOwnership::Foreign)) rows_of(db);
            return ownership;
        };
        const FileOwnership by_tables = ownership_by_tables(db);
        if (by_tables == FileOwnership::Empty) {
            if (!unindexed) return FileOwnership::Empty;
            // Whatever the file holds lies in that log: only its recovery can tell.
            if (why) *why = "its log lies beside it without its index";
            return FileOwnership::Unknown;
        }
        return judged(by_tables);
    } catch (const sql::SqliteError& e) {
        if (why) *why = e.what();
        if (e.is_corrupt()) return FileOwnership::Unreadable;
        return e.is_operational() ? FileOwnership::Unknown : FileOwnership::Foreign;
    } catch (const std::exception& e) {
        // A view or virtual table where the store reads a table: not a file of ours, and one no
        // hardened reader opens.
        if (why) *why = e.what();
        if (snapshots) snapshots->has_snapshots = false;
        return FileOwnership::Foreign;
    }
}

// What file_ownership tells: the file's own verdict, but a file with a set-up of this process's
// queued or running as the look begins or ends is not taken for another program's: the set-up
// finds out what the file is (and refuses one of another program's); until then it is not known.
FileOwnership judge_file(const fs::path& path, std::string* why, int busy_timeout_ms, DayFileLook* snapshots) {
    const bool set_up_before = day_file_state::set_up_under_way(path);
    const FileOwnership by_file = judge_by_file(path, why, busy_timeout_ms, snapshots);
    if (by_file != FileOwnership::Foreign || !(set_up_before || day_file_state::set_up_under_way(path))) return by_file;
    if (why) *why = SET_UP_UNDER_WAY;
    if (snapshots) snapshots->has_snapshots.reset();
    return FileOwnership::Unknown;
}

}  // namespace

FileOwnership file_ownership(const fs::path& path, std::string* why, int busy_timeout_ms) {
    return judge_file(path, why, busy_timeout_ms, nullptr);
}

FileOwnership ownership_for_set_up(const fs::path& path, int busy_timeout_ms, history_schema::BusyBudget* budget) {
    return judge_by_file(path, nullptr, busy_timeout_ms, nullptr, budget);
}

DayFileLook look_at_day_file(const fs::path& path, int busy_timeout_ms) {
    DayFileLook look;
    look.ownership = judge_file(path, &look.why, busy_timeout_ms, &look);
    return look;
}

bool says_held(std::string_view why) {
    const std::string lower = history_files::ascii_lower(std::string(why));
    return lower.find("locked") != std::string::npos || lower.find("busy") != std::string::npos;
}

std::optional<std::string> feed_token(std::string_view raw) {
    std::string out;
    for (char c : raw) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
        if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::string escaped(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::optional<std::string> instrument_token(std::string_view raw) {
    std::string out;
    for (char c : raw) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.') out.push_back(c);
    }
    if (out.empty() || std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; })) return std::nullopt;
    return out;
}

bool file_or_sibling_exists(const fs::path& p) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(p, ec))) return true;
    for (const char* s : SIBLING_SUFFIXES) {
        if (fs::exists(fs::symlink_status(with_suffix(p, s), ec))) return true;
    }
    return false;
}

bool logs_without_file(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (!fs::status_known(st) || fs::exists(st)) return false;
    return file_or_sibling_exists(p);
}

void rename_with_siblings(const fs::path& from, const fs::path& to) {
    std::vector<std::pair<fs::path, fs::path>> done;
    auto undo = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            std::error_code ignored;
            fs::rename(it->second, it->first, ignored);
        }
    };
    std::vector<std::pair<fs::path, fs::path>> plan{{from, to}};
    for (const char* s : SIBLING_SUFFIXES) plan.emplace_back(with_suffix(from, s), with_suffix(to, s));
    for (std::size_t i = 0; i < plan.size(); ++i) {
        std::error_code ec;
        if (i > 0 && !fs::exists(fs::symlink_status(plan[i].first, ec))) continue;
        fs::rename(plan[i].first, plan[i].second, ec);
        if (ec) {
            undo();
            throw fs::filesystem_error("rename failed", plan[i].first, plan[i].second, ec);
        }
        done.push_back(plan[i]);
    }
}

bool landed_in_trash(const fs::path& original, const fs::path& landed) {
    if (landed.empty()) return false;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(original, ec))) return false;
    if (!fs::exists(fs::symlink_status(landed, ec))) return false;
    for (const auto& segment : landed.parent_path()) {
        auto name = history_files::ascii_lower(segment.string());
        if (name.find("trash") != std::string::npos || name.find("$recycle.bin") != std::string::npos) return true;
    }
    return false;
}

std::optional<fs::path> move_to_trash(const fs::path& file) {
    QString in_trash;
    if (!QFile::moveToTrash(QString::fromStdU16String(file.u16string()), &in_trash)) return std::nullopt;
    fs::path landed(in_trash.toStdU16String());
    if (!landed_in_trash(file, landed)) return std::nullopt;
    return landed;
}

}  // namespace history_sessions

void HistoryManager::set_session_feed(std::string_view feed) {
    std::lock_guard lock(_db_lock);
    _files.set_feed(history_files::sanitize_feed(feed));
    _reload_feed_schema();
}

std::optional<std::string> HistoryManager::get_session_feed() {
    try {
        // Kept with the file's other answers: a held file keeps the feed its panels are named by.
        return read([&] {
            using Feed = std::optional<std::string>;
            const Feed recorded = _reader.kept().answer<Feed>("session feed", [&]() -> Feed {
                if (!_reader.ensure_connection()) return std::nullopt;
                auto v = _reader.connection()->query_value("SELECT data_provider FROM meta WHERE id = 1");
                if (auto text = v ? sql::as_text(*v) : std::nullopt) return history_sessions::feed_token(*text);
                return std::nullopt;
            });
            if (recorded) return recorded;
            // The stamp goes to the writer with the file's first row: from that row on the file is
            // this feed's, whether or not the writer has written it yet.
            return _recorder.stamped_feed(_current_file.string());
        });
    } catch (...) {
    }
    return std::nullopt;
}

bool HistoryManager::detect_precomputed_gex() {
    auto f = get_session_feed();
    return feed_is_precomputed(f ? std::optional<std::string_view>(*f) : std::nullopt);
}

// ================================================================ session operations

bool HistoryManager::return_to_live() {
    // The viewing state is read by today's open-interest reads on a connection worker's thread.
    std::lock_guard lock(_db_lock);
    try {
        _viewing_historical = false;
        close_live_save_conn();
        const TradingDay day = get_current_trading_day();
        const bool was_loaded = _viewing_loaded_file;
        _viewing_loaded_file = false;
        if (_current_trading_day == day && !_viewing_foreign_feed && !was_loaded) {
            history_log()->info("[HISTORY] Already on current trading day: " + iso_date(day));
            return true;
        }
        _viewing_foreign_feed = false;
        history_log()->info("[HISTORY] Returning to current trading day: " + iso_date(day));
        {
            std::lock_guard lock(_db_lock);
            _set_current_trading_day(day);
            _set_current_file(_files.filepath(day));
        }
        clear_cache();
        {
            std::lock_guard lock(_db_lock);
            open_database();
        }
        const auto count = get_count();
        history_log()->info("[HISTORY] Switched to current day: " + iso_date(day) + " (" + std::to_string(count) + " snapshots)");
        return true;
    } catch (const std::exception& e) {
        history_log()->error(std::string("[HISTORY] Failed to return to live: ") + e.what());
        return false;
    }
}

void HistoryManager::clear() {
    std::lock_guard lock(_db_lock);
    sql::Database* c = _reader.connection();
    if (!c) {
        history_log()->debug("[HISTORY] Cannot clear - no database connection");
        return;
    }
    // A file opened read-only (a user's, viewed as it is) is never written, by the writer neither;
    // nor one read as unchanging (a past day): its reader would read the changed pages as damaged.
    if (c->mode() == sql::OpenMode::Immutable || history_sessions::is_query_only(*c)) {
        history_log()->error("[HISTORY] Failed to clear: " + history_files::name_of(_current_file) +
                             " is open read-only");
        return;
    }
    // In the writer's turn, behind the rows queued before it: the GUI thread never waits for the
    // file. Told once the writer is past it.
    auto cleared = std::make_shared<bool>(false);
    detail::TablesJob job{target_for(_current_file), "[HISTORY] Failed to clear: ",
                          [](sql::Database& db) { db.execute("DELETE FROM snapshots"); }, {}, {}};
    job.on_commit = [cleared] { *cleared = true; };
    _recorder.enqueue(std::move(job));
    _recorder.enqueue_report([this, cleared, file = _current_file] {
        if (*cleared) history_log()->info("[HISTORY] Cleared all snapshots");
        // The count and the replay caches described the deleted rows; a later frame with a time
        // that was recorded before is a new row again.
        std::lock_guard lock(_db_lock);
        _recorder.forget_rows_of(file);
        clear_cache();
    });
}

void HistoryManager::save_to_disk() {
    {
        std::lock_guard lock(_db_lock);
        try {
            if (auto* c = _reader.connection(); c && c->in_transaction()) c->exec("COMMIT");
            if (_live_save_conn && _live_save_conn->in_transaction()) _live_save_conn->exec("COMMIT");
        } catch (const std::exception& e) {
            history_log()->error(std::string("[HISTORY] Failed to commit: ") + e.what());
        }
    }
    close();
}

// ================================================================ outside day file

HistoryManager::ExternalLoadResult HistoryManager::load_external_history(const fs::path& source_path) {
    ExternalLoadResult result;
    try {
        auto opened = _library.open_outside(source_path, [this](UtcTime t) { return trading_day_of(t); });
        if (auto* error = std::get_if<std::string>(&opened)) {
            result.error = *error;
            return result;
        }
        auto& file = std::get<detail::OutsideFile>(opened);
        // ---- switch the view
        {
            std::lock_guard lock(_db_lock);
            const TradingDay live_day = get_current_trading_day();
            _viewing_historical = file.day != live_day;
            _viewing_loaded_file = true;
            if (_viewing_historical) {
                history_log()->info("[HISTORY] Viewing historical data (" + iso_date(file.day) + "), live saves will go to " +
                            iso_date(live_day));
            } else {
                history_log()->info("[HISTORY] Viewing a loaded file for the CURRENT day (" + iso_date(file.day) +
                            "); live keeps recording to its own connection");
            }
            _set_current_trading_day(file.day);
            _set_current_file(file.resolved, /*untrusted=*/!file.ours);
            // A file of ours is opened by the reader's next read, through the store's opener.
            if (file.db) _reader.adopt(std::move(*file.db));
            clear_cache();
            _viewing_foreign_feed = !file.file_feed.empty() && file.file_feed != feed();
            if (_viewing_foreign_feed) {
                history_log()->info("[HISTORY] Viewing another feed's file (" + file.file_feed +
                            "); live saves reroute to this feed's own file");
            }
            history_log()->info("[HISTORY] Opened external file in-place: " + history_sessions::escaped(_current_file.string()));
        }
        result.success = true;
        result.date = iso_date(file.day);
        result.count = file.count;
        result.instrument_id = file.instrument_id;
        result.detected_strike_step = file.detected_strike_step;
        return result;
    } catch (const std::exception& e) {
        history_log()->error(std::string("[HISTORY] Failed to load external history: ") + e.what());
        result = ExternalLoadResult{};
        result.error = e.what();
        return result;
    }
}

// ================================================================ the session library

void HistoryManager::cleanup_expired_files() {
    // On the file pool, as Delete ALL's moves: thousands of expired files never hold up the window.
    _library.start_cleanup(get_current_trading_day(), _current_file);
}

std::pair<std::int64_t, std::int64_t> HistoryManager::get_storage_summary(std::optional<fs::path> keep) {
    return _library.storage_summary(keep);
}

HistoryManager::TrashMoves HistoryManager::delete_all_sessions_job(std::optional<fs::path> keep) {
    return _library.trash_moves(keep, [this](const std::vector<fs::path>& removed) { _release_all_file_handles(removed); });
}

void HistoryManager::trash_moves_ended() {
    // Moves that never ran (the pool refused them) leave no file on its way.
    day_file_state::end_trash_ways();
}

std::function<HistoryManager::ExportResult()> HistoryManager::export_session_job(const fs::path& source_path,
                                                                                const fs::path& destination_path) const {
    return _library.export_job(source_path, destination_path, files_in_use());
}

// ================================================================ daily panel reference tables

template <typename Body>
void HistoryManager::save_panel(const char* failure_prefix, Body&& body) {
    // The writer writes it into the live day's own file in its turn, so the GUI thread never
    // waits for that file's write lock; its failure is logged there after the same prefix.
    try {
        const TradingDay day = get_current_trading_day();
        {
            // The open file, when it is the live day's, is opened first, as for a frame. An open
            // that fails (the file busy, or caught half made by the writer) stops no write: as
            // for a frame, the writer meets the same file and says what it finds there.
            std::lock_guard lock(_db_lock);
            forget_set_aside_files();
            try {
                if (_open_file_is_ours_for(day) && !connected()) open_database();
            } catch (const std::exception& e) {
                history_log()->debug(std::string("[HISTORY] Day file not opened before a reference save: ") + e.what());
            }
        }
        _recorder.enqueue_tables(target_for(_files.filepath(day)), failure_prefix, std::forward<Body>(body));
    } catch (const std::exception& e) {
        history_log()->warn(std::string(failure_prefix) + e.what());
    }
}

template <typename Read>
auto HistoryManager::read_panel(const char* failure_prefix, Read&& read)
    -> decltype(read(std::declval<sql::Database&>())) {
    using Answer = decltype(read(std::declval<sql::Database&>()));
    std::lock_guard lock(_db_lock);
    try {
        return _reader.kept().answer<Answer>(failure_prefix, [&]() -> Answer {
            // A file the writer set up (the first save's) gets its reader at the first read.
            if (!_reader.ensure_connection()) return {};
            return read(*_reader.connection());
        });
    } catch (const std::exception& e) {
        history_log()->debug(std::string(failure_prefix) + e.what());
        return {};
    }
}

void HistoryManager::save_panel_daily_ohlc(const std::vector<PanelOhlcBar>& ohlc_bars) {
    save_panel("[HISTORY] Failed to save panel OHLC: ",
               [ohlc_bars](sql::Database& db) { history_panel_tables::write_daily_ohlc(db, ohlc_bars); });
}

void HistoryManager::save_panel_daily_vrp(const std::vector<std::pair<std::string, double>>& vrp_series, double mean,
                                          double std) {
    save_panel("[HISTORY] Failed to save panel VRP: ", [vrp_series, mean, std](sql::Database& db) {
        history_panel_tables::write_daily_vrp(db, vrp_series, mean, std);
    });
}

void HistoryManager::save_panel_daily_iv_hv(const std::vector<PanelIvHv>& iv_hv_series) {
    save_panel("[HISTORY] Failed to save panel IV/HV: ",
               [iv_hv_series](sql::Database& db) { history_panel_tables::write_daily_iv_hv(db, iv_hv_series); });
}

void HistoryManager::save_panel_vol_index_daily(const std::vector<double>& vol_daily_closes,
                                                const std::vector<std::string>& vol_daily_dates) {
    if (vol_daily_closes.empty() || vol_daily_dates.empty()) return;
    if (vol_daily_closes.size() != vol_daily_dates.size()) {
        history_log()->warn("[HISTORY] Vol index daily closes/dates length mismatch");
        return;
    }
    save_panel("[HISTORY] Failed to save vol index daily: ", [vol_daily_closes, vol_daily_dates](sql::Database& db) {
        history_panel_tables::write_vol_index_daily(db, vol_daily_closes, vol_daily_dates);
    });
}

std::vector<HistoryManager::PanelOhlcBar> HistoryManager::get_panel_daily_ohlc() {
    return read_panel("[HISTORY] No panel OHLC data: ", history_panel_tables::read_daily_ohlc);
}

HistoryManager::PanelVrp HistoryManager::get_panel_daily_vrp() {
    return read_panel("[HISTORY] No panel VRP data: ", history_panel_tables::read_daily_vrp);
}

std::vector<HistoryManager::PanelIvHv> HistoryManager::get_panel_daily_iv_hv() {
    return read_panel("[HISTORY] No panel IV/HV data: ", history_panel_tables::read_daily_iv_hv);
}

std::vector<double> HistoryManager::get_panel_vol_index_daily() {
    return read_panel("[HISTORY] No vol index daily data: ", history_panel_tables::read_vol_index_daily);
}

}  // namespace pelko
