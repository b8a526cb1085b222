#include "data/history_files.h"
#include "data/history_manager.h"

#include <algorithm>
#include <system_error>

#include <QTimer>
#include <sqlite3.h>

#include "data/day_file_state.h"
#include "data/history_sessions.h"
#include "data/store_writers.h"
#include "core/logger.h"
#include "core/market_time.h"
#include "core/resource_path.h"

namespace pelko {
namespace {

using history_files::history_log;

using history_files::iso_date;
using history_files::name_of;

void check_session_start(const std::string& text) {
    auto colon = text.find(':');
    auto fail = [&] { throw HistoryError("session start is not HH:MM: '" + text + "'"); };
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) fail();
    auto check = [&](std::string_view field) {
        std::size_t i = (!field.empty() && (field[0] == '-' || field[0] == '+')) ? 1 : 0;
        if (i == field.size()) fail();
        for (; i < field.size(); ++i) {
            if (field[i] < '0' || field[i] > '9') fail();
        }
    };
    std::string_view s(text);
    check(s.substr(0, colon));
    check(s.substr(colon + 1));
}

std::filesystem::path history_folder(const std::optional<std::filesystem::path>& given) {
    if (given && !given->empty()) {
        std::filesystem::create_directories(*given);  // throws when it cannot be created
        return *given;
    }
    return get_historical_data_dir();
}

// Whether the start may open `look`'s file as its day: only a file of ours (or a damaged one,
// whose open fails aloud). Any other is passed over with an INFO line and left untouched.
bool is_startup_day_file(const detail::StartupLook& look) {
    using history_sessions::FileOwnership;
    const std::filesystem::path& candidate = look.path;
    const std::string& why = look.why;
    // Judged by the walk's own look at it, a moment ago.
    switch (look.ownership) {
        case FileOwnership::Ours: return true;
        // Damaged: the open below says so at its own level.
        case FileOwnership::Unreadable: return true;
        case FileOwnership::Foreign:
            history_log()->info("[HISTORY] Passing over " + name_of(candidate) +
                                " at start-up: not a day file of this program");
            return false;
        case FileOwnership::Unknown:
            // Held by another program: still the day, read once it lets go (the open below meets
            // the lock as busy and says so).
            if (history_sessions::says_held(why)) return true;
            history_log()->info("[HISTORY] Passing over " + name_of(candidate) +
                                " at start-up: it could not be looked at (" + why + ")");
            return false;
        case FileOwnership::Missing:
        case FileOwnership::Empty:
            history_log()->info("[HISTORY] Passing over " + name_of(candidate) + " at start-up: it holds nothing");
            return false;
    }
    return false;
}

// How long a held open file's reads wait for their next try of their own.
constexpr int HELD_READ_RETRY_MS = 1000;

}  // namespace

// ================================================================ construction

HistoryManager::HistoryManager(std::optional<std::filesystem::path> data_dir_arg, std::string_view instrument_id,
                               std::optional<MarketSession> market_session, std::optional<std::string_view> feed,
                               WallClock clock, int busy_timeout_ms)
    // 1-3. History folder, instrument and feed.
    : detail::HistoryState(
          history_folder(data_dir_arg), history_files::sanitize_instrument_id(instrument_id),
          history_files::sanitize_feed(feed), market_session.value_or(MarketSession{}), std::move(clock),
          [this](const std::filesystem::path& p, bool untrusted) { return open_for_reading(p, untrusted); }) {
    _reload_feed_schema();
    // A past day read as unchanging that was written again: its count and day series go too,
    // and the view reads its timeline again at its next step.
    _reader.on_file_changed([this] {
        clear_cache();
        _open_file_changed = true;
    });
    // The rows still queued for the open file hold their positions before they land.
    _reader.set_queued_times([this] { return _recorder.queued_row_times(_reader.file()); });
    _held_retry = std::make_unique<QTimer>();
    _held_retry->setSingleShot(true);
    _held_retry->setInterval(HELD_READ_RETRY_MS);
    QObject::connect(_held_retry.get(), &QTimer::timeout, _held_retry.get(), [this] {
        // A real read of the file: it ends the spell when it gets through, else the next try.
        std::lock_guard lock(_db_lock);
        if (!_reader.kept().held()) return;
        _read_count();
        if (_reader.kept().held()) _held_retry->start();
    });
    _reader.kept().on_held([this](bool held) { _open_file_held_changed(held); });
    // 4. Session.
    date::locate_zone(_market_session.timezone());
    check_session_start(_market_session.session_start());

    // 5-6. Older day-file names, before anything looks for or opens a day file.
    _files.migrate_legacy_files();
    _files.migrate_unlabeled_to_feed_named();

    // 7. The writer. It sees only the shared state and what each job carries; it runs first, as
    // the set-up of a start-up file that needs one is its job.
    if (auto hold = detail::development_write_delay(detail::development_write_fault())) _shared->before_begin = std::move(hold);
    _busy_timeout_ms = std::max(0, busy_timeout_ms);
    _recorder.start_writer(_busy_timeout_ms);

    // 8. Start-up file. A file that cannot be opened is passed over for the next candidate, so
    // one damaged day file never stops the program from starting. One that another program holds
    // locked is still the day: its reader needs no lock, and a set-up it needs goes to the writer.
    // The walk looks at each candidate once and stops at the first one opened.
    _files.choose_startup_file(get_current_trading_day(), [this](const detail::StartupLook& candidate) {
        if (!is_startup_day_file(candidate)) return false;
        const std::filesystem::path& file = candidate.path;
        TradingDay day = history_files::day_of_stem(file.stem().string()).value_or(get_current_trading_day());
        _set_current_trading_day(day);
        _set_current_file(file);
        try {
            open_database();
        } catch (const sql::SqliteError& e) {
            if (e.code() != SQLITE_BUSY) {
                history_log()->warn("[HISTORY] Skipping day file " + name_of(file) +
                                    " at start-up: it cannot be opened (" + e.what() + ")");
                _set_current_file({});
                return false;
            }
            // Held past no wait at all: still the day, read at its next try.
            history_log()->warn("[HISTORY] " + name_of(file) + " is busy at start-up (" + e.what() +
                                "): its rows are read at the next try");
        } catch (const std::exception& e) {
            history_log()->warn("[HISTORY] Skipping day file " + name_of(file) + " at start-up: it cannot be opened (" +
                                e.what() + ")");
            _set_current_file({});
            return false;
        }
        history_log()->info("[HISTORY] Loaded most recent database: " + name_of(file) + " (trading day: " + iso_date(day) + ")");
        return true;
    });
    if (_current_file.empty()) {
        _set_current_trading_day(get_current_trading_day());
        _set_current_file(_files.filepath(_current_trading_day));
        history_log()->info("[HISTORY] No existing history. Ready for " + iso_date(_current_trading_day));
    }

    // 9. Viewing state.
    const TradingDay today = get_current_trading_day();
    _viewing_historical = _current_trading_day != today;
    if (_viewing_historical) {
        history_log()->info("[HISTORY] Starting in historical view mode (" + iso_date(_current_trading_day) + "), today is " +
                    iso_date(today));
    }

    // 10. Count of the start-up file.
    if (connected()) {
        auto count = get_count();
        if (count > 0) history_log()->info("[HISTORY] Loaded: " + std::to_string(count) + " snapshots");
    }

    // 11. Retention, and the copies that exports cut short by a crash left behind.
    cleanup_expired_files();
    _library.sweep_unfinished_exports();
}

HistoryManager::~HistoryManager() {
    try {
        close();
    } catch (...) {
    }
}

void HistoryManager::_set_current_file(std::filesystem::path path, bool untrusted) {
    std::lock_guard lock(_db_lock);
    _current_file = std::move(path);
    _reader.set_file(_current_file, untrusted);
    _shared->current_file = _current_file.string();
}

detail::FileTarget detail::HistoryState::target_for(const std::filesystem::path& path) const {
    return detail::FileTarget{path.string(), _recorder.precomputed(), instrument_id()};
}

// ================================================================ the folder and its files

std::filesystem::path HistoryManager::file_for_day(TradingDay trading_day, std::optional<std::string_view> feed) const {
    return _files.filepath(trading_day, feed);
}

bool HistoryManager::has_any_history_files() const { return history_files::has_any_history_files(data_dir()); }

std::optional<std::string> HistoryManager::read_instrument_from_db(const std::filesystem::path& db_path) {
    return history_library::read_instrument_from_db(db_path);
}

std::optional<std::string> HistoryManager::infer_instrument_from_db(const std::filesystem::path& db_path) {
    return history_library::infer_instrument_from_db(db_path);
}

std::optional<std::string> HistoryManager::instrument_id_of_file(const std::filesystem::path& file_path) {
    return history_library::instrument_id_of_file(file_path);
}

std::vector<std::filesystem::path> HistoryManager::files_in_use() const {
    // A name whose file Delete ALL took away holds nothing anyone could disturb, until the store
    // makes a file there again.
    std::vector<std::filesystem::path> out;
    for (const std::filesystem::path& p : {_files.filepath(get_current_trading_day()), _current_file}) {
        std::error_code ec;
        if (_deleted_names.count(p.string()) && !std::filesystem::exists(std::filesystem::symlink_status(p, ec)))
            continue;
        out.push_back(p);
    }
    return out;
}

std::function<std::vector<HistoryManager::SessionEntry>()> HistoryManager::list_sessions_job() const {
    return _library.list_job();
}

// ================================================================ connections

// A day file of ours whose set-up is what this build writes opens read-only at once; one whose
// set-up must write (a new file, an older layout, a missing view, dictionary row or family column,
// a log without its index) is handed to the writer, and one with rows is read as it lies until the
// writer reports it done (none for a new file or a log without its index). A file this store did
// not create opens as untrusted; none opens while it is on its way out of the folder.
std::optional<sql::Database> HistoryManager::open_for_reading(const std::filesystem::path& path, bool untrusted) {
    std::lock_guard lock(_db_lock);
    // A file on its way out (to the bin, or removed by the clean-up) is opened by nothing: a
    // connection now would make its logs anew beside it, or read it half moved.
    if (day_file_state::on_its_way(path)) return std::nullopt;
    try {
        // A user's file is read as it is: never created, upgraded or stamped.
        if (untrusted) return _files.open_untrusted(path, 0);
        using history_sessions::FileOwnership;
        const bool live = history_files::same_file_or_literal(path, _files.filepath(get_current_trading_day()));
        std::string why;
        switch (history_sessions::file_ownership(path, &why, 0)) {
            case FileOwnership::Foreign:
                history_log()->warn("[HISTORY] " + name_of(path) +
                                    " is not a day file of this program: opened read-only and left unchanged");
                return history_sessions::open_untrusted(path, 0);
            case FileOwnership::Unreadable:
                throw sql::SqliteError::not_a_database(name_of(path) + " cannot be read as a database: " + why);
            case FileOwnership::Empty:
                // A zero-length file holds nothing to keep; only the live day's own name is filled.
                if (!live) return history_sessions::open_untrusted(path, 0);
                [[fallthrough]];
            case FileOwnership::Missing:
                // A past day Delete ALL took away is not made again by a read of it.
                if (!live && _deleted_names.count(path.string())) return std::nullopt;
                _refuse_new_file_beside_old_logs(path);
                if (!set_up_pending(path.string())) _queue_set_up(path, false);
                return std::nullopt;
            case FileOwnership::Unknown:
                // Locked past no wait at all (a recovery, an exclusive lock, another program in
                // exclusive locking mode): read at the next try.
                if (history_sessions::says_held(why)) throw sql::SqliteError(SQLITE_BUSY, SQLITE_BUSY, why);
                // Could not be looked at for another reason: the writer's set-up meets it and says so.
                if (!set_up_pending(path.string())) _queue_set_up(path, true);
                return std::nullopt;
            case FileOwnership::Ours: break;
        }
        // A file of ours: the last close of the process leaves no log with frames beside it.
        const auto own = [](sql::Database db) {
            db.write_log_in_at_last_close();
            return db;
        };
        bool landed = false;
        if (auto it = _set_ups.find(path.string()); it != _set_ups.end() && !set_up_pending(path.string())) {
            landed = it->second.news == detail::SetUpOutcome::Landed;
            _set_ups.erase(it);
        }
        // Read first: a file already set up as this build writes it is read at once, even while a
        // set-up queued for it earlier has not run yet.
        if (auto db = history_schema::open_day_reader(path, _recorder.precomputed(), live)) return own(std::move(*db));
        // Set up by the writer just now: read as it is, whatever this check still misses.
        if (landed) return own(history_schema::open_read_only(path, live));
        if (!set_up_pending(path.string())) _queue_set_up(path, true);
        // Meanwhile a day with rows is read as it lies (the writer may wait for another program's
        // lock), unless its log lies without its index: that is the writer's to recover.
        std::error_code ec;
        if (std::filesystem::exists(history_sessions::with_suffix(path, "-wal"), ec) &&
            !std::filesystem::exists(history_sessions::with_suffix(path, "-shm"), ec)) {
            return std::nullopt;
        }
        sql::Database as_it_lies = history_schema::open_read_only(path, live);
        if (!history_schema::table_exists(as_it_lies, "snapshots")) return std::nullopt;
        return own(std::move(as_it_lies));
    } catch (const sql::SqliteError& e) {
        // A busy file is told once by the read that met it.
        if (e.code() != SQLITE_BUSY) history_log()->error(std::string("[HISTORY] Failed to open database: ") + e.what());
        throw;
    } catch (const std::exception& e) {
        history_log()->error(std::string("[HISTORY] Failed to open database: ") + e.what());
        throw;
    }
}

void detail::HistoryState::_queue_set_up(const std::filesystem::path& path, bool existed) {
    if (!_recorder.writer_open()) return;
    const std::uint64_t id = ++_set_ups_queued;
    _set_ups[path.string()] = SetUp{id, existed, std::nullopt};
    history_log()->info("[HISTORY] " + name_of(path) + " is set up by the writer; it is read whole once that is done");
    // The writer tells how it went on this store's thread, through the mailbox, which the job
    // keeps as long as it may tell; the news reaches the store only while it lives.
    _recorder.enqueue(SetUpJob{
        target_for(path), [mailbox = _recorder.mailbox(), alive = std::weak_ptr<const bool>(_alive), store = this,
                           name = path.string(), id](SetUpOutcome outcome) {
            mailbox->post([alive, store, name, id, outcome] {
                if (alive.lock()) store->take_set_up_news(name, id, outcome);
            });
        }});
}

void detail::HistoryState::_refuse_new_file_beside_old_logs(const std::filesystem::path& path) {
    if (!history_sessions::logs_without_file(path)) return;
    throw sql::SqliteError(SQLITE_CANTOPEN, SQLITE_CANTOPEN,
                           name_of(path) + " is gone and its old logs still lie at its name: the recording makes its "
                                           "new file");
}

bool HistoryManager::open_database() {
    std::lock_guard lock(_db_lock);
    return _reader.open();
}

sql::Database* HistoryManager::_ensure_live_save_conn(std::optional<TradingDay> trading_day, bool create_if_missing) {
    std::lock_guard lock(_db_lock);
    const TradingDay day = trading_day.value_or(get_current_trading_day());
    if (_live_save_conn && _live_save_day == day) return &*_live_save_conn;
    const auto live_file = _files.filepath(day);
    const auto ownership = history_sessions::file_ownership(live_file, nullptr, 0);
    using history_sessions::FileOwnership;
    // A reader finds nothing in a file not yet created, or created and never written.
    if (!create_if_missing && (ownership == FileOwnership::Missing || ownership == FileOwnership::Empty)) return nullptr;
    if (_live_save_conn) {
        close_live_save_conn();
        history_log()->info("[HISTORY] Trading day changed, rotating live save connection to " + iso_date(day));
    }
    if (ownership == FileOwnership::Foreign) {
        // Someone else's file under the day's name: read as it is, never written.
        if (create_if_missing) {
            throw ForeignDayFileError(name_of(live_file) +
                                      " is not a day file of this program: left as it is, nothing recorded into it");
        }
        _live_save_conn.emplace(history_sessions::open_untrusted(live_file, 0));
        _live_save_day = day;
        return &*_live_save_conn;
    }
    // The GUI thread's one opener: none while the file's set-up is with the writer.
    std::optional<sql::Database> db = open_for_reading(live_file, false);
    if (!db) return nullptr;
    history_log()->info("[HISTORY] Opening separate connection for live day-file: " + name_of(live_file));
    _live_save_conn.emplace(std::move(*db));
    _live_save_day = day;
    return &*_live_save_conn;
}

std::pair<sql::Database*, bool> HistoryManager::_scoped_day_conn(std::string_view scope) {
    std::lock_guard lock(_db_lock);
    forget_set_aside_files();
    if (scope == "live" && viewing_external_file()) return {_ensure_live_save_conn(std::nullopt, false), false};
    return {_reader.connection(), true};
}

bool HistoryManager::read_live_day_file(const std::function<void(sql::Database&)>& fn) {
    std::lock_guard lock(_db_lock);
    forget_set_aside_files();
    const TradingDay today = get_current_trading_day();
    sql::Database* db = nullptr;
    if (!viewing_external_file() && _open_file_is_ours_for(today)) {
        // Today's own file is open: read it on its connection (created only by the save path).
        if (!_reader.ensure_connection()) return false;
        db = _reader.connection();
    } else {
        // Another file is open for viewing: its rows are not this session's.
        db = _ensure_live_save_conn(today, /*create_if_missing=*/false);
        if (!db) return false;
    }
    fn(*db);
    return true;
}

// ================================================================ trading day

TradingDay HistoryManager::get_current_trading_day() const { return trading_day_of(now()); }

TradingDay HistoryManager::trading_day_of(UtcTime timestamp) const {
    return pelko::trading_day_of(Moment(timestamp), SessionRef(_market_session));
}

TradingDay HistoryManager::trading_day_of(double epoch_seconds) const {
    return trading_day_of(UtcTime::from_seconds(epoch_seconds));
}

double HistoryManager::trading_day_start_epoch(TradingDay trading_day) const {
    return pelko::trading_day_start(trading_day, SessionRef(_market_session)).utc.seconds();
}

void HistoryManager::start_trading_day(TradingDay trading_day) {
    std::lock_guard lock(_db_lock);
    if (trading_day != _current_trading_day) _rotate_to_new_day(trading_day);
}

void HistoryManager::keep_viewing_past_day() {
    std::lock_guard lock(_db_lock);
    if (!_viewing_historical) {
        history_log()->info("[HISTORY] New trading day while viewing " + iso_date(_current_trading_day) +
                    ": the view stays, recording goes to the new day's file");
    }
    _viewing_historical = true;
}

void HistoryManager::_rotate_to_new_day(TradingDay new_trading_day) {
    std::lock_guard lock(_db_lock);
    history_log()->info("[HISTORY] New trading day detected in snapshot data: " + iso_date(new_trading_day) + " (was " +
                iso_date(_current_trading_day) + ")");
    _reader.close(/*optimize=*/true);
    _set_current_trading_day(new_trading_day);
    _viewing_foreign_feed = false;
    _viewing_loaded_file = false;
    _viewing_historical = false;
    close_live_save_conn();
    _set_current_file(_files.filepath(new_trading_day));
    clear_cache();
    _recorder.forget_recorded_samples();
    history_log()->info("[HISTORY] Rotated to new file: " + name_of(_current_file));
    cleanup_expired_files();
}

void HistoryManager::_reload_feed_schema() { _recorder.set_family(feed_is_precomputed(feed())); }

bool HistoryManager::viewing_external_file() const {
    return _viewing_loaded_file || _viewing_historical || _viewing_foreign_feed;
}

bool HistoryManager::viewing_other_session() const {
    try {
        return !_open_file_is_ours_for(get_current_trading_day());
    } catch (...) {
        return _viewing_historical || _viewing_foreign_feed;
    }
}

bool HistoryManager::_open_file_is_ours_for(TradingDay day) const {
    return history_files::same_file_or_literal(_current_file, _files.filepath(day));
}

// ================================================================ provenance and events

void HistoryManager::_ensure_meta() {
    if (auto* c = _reader.connection()) _recorder.stamp_provenance(*c, target_for(_current_file), feed(), now());
}

void HistoryManager::log_event(std::string_view kind, std::string_view detail) {
    try {
        _recorder.log_event(target_for(_files.filepath(get_current_trading_day())), now(), kind, detail);
    } catch (const std::exception& e) {
        history_log()->debug(std::string("[HISTORY] event log skipped: ") + e.what());
    }
}

// ================================================================ write path

bool HistoryManager::save_snapshot(const DataPackage& frame) {
    if (!frame.timestamp || !frame.metrics) {
        history_log()->warn(std::string("[HISTORY] Frame not recorded: it has no ") + (frame.timestamp ? "metrics" : "timestamp"));
        return false;
    }
    detail::RecordedFrame f;
    f.timestamp = *frame.timestamp;
    f.gex_data = frame.gex_data.get();
    f.metrics = frame.metrics.get();
    f.oi_data = frame.oi_data ? &*frame.oi_data : nullptr;
    f.oi_expiration = &frame.oi_expiration;
    f.expiry_bundles = &frame.expiry_bundles;
    f.expiry_stamps = &frame.expiry_stamps;
    return record(f);
}

bool HistoryManager::record(const detail::RecordedFrame& frame) {
    std::lock_guard lock(_db_lock);
    try {
        reopen_while_refused();
        forget_set_aside_files();
        _recorder.drain_failed_rows();
        const TradingDay snapshot_day = trading_day_of(frame.timestamp);
        if (snapshot_day < get_current_trading_day()) {
            history_log()->debug("[HISTORY] Skipping stale frame from previous trading day (" + iso_date(snapshot_day) +
                         ") \u2014 market likely closed");
            return false;
        }
        bool foreign = false;
        try {
            foreign = !_open_file_is_ours_for(_current_trading_day);
        } catch (...) {
            foreign = false;
        }
        if (_viewing_foreign_feed || foreign || (_viewing_historical && snapshot_day != _current_trading_day)) {
            _save_to_live_database(snapshot_day, frame);
            return false;
        }
        if (snapshot_day != _current_trading_day) _rotate_to_new_day(snapshot_day);
        if (_recorder.day_file_full(get_count(), _current_file, target_for(_files.filepath(get_current_trading_day())),
                                    now())) {
            return false;
        }
        // A day file that went from its name is made again by the writer alone, which clears the
        // old logs first and tells of it: the row is queued, and counted, without an open here.
        std::error_code missing;
        const bool writer_makes_file =
            !connected() && (history_sessions::logs_without_file(_current_file) ||
                             (_recorder.has_queued_rows_for(_current_file) &&
                              !std::filesystem::exists(std::filesystem::symlink_status(_current_file, missing))));
        // A file of ours held for a moment past no wait (the writer's last connection closing
        // checkpoints it) still takes the row: it is counted as if the open had got through.
        bool open_busy = false;
        if (!connected() && !writer_makes_file && !set_up_pending(_current_file.string())) {
            history_log()->info("[HISTORY] Opening database for first save");
            try {
                open_database();
            } catch (const sql::SqliteError& e) {
                open_busy = e.code() == SQLITE_BUSY;
            } catch (const std::exception&) {
                // Logged by the open. The row still goes to the writer, which meets the same file
                // and reports why recording stopped (and sets a file SQLite cannot read aside).
            }
        }
        // A file whose set-up is with the writer gets the row behind it, and counts it.
        const bool set_up_by_writer = !connected() && _set_ups.count(_current_file.string()) > 0;
        _ensure_meta();
        if (set_up_by_writer) _recorder.stamp_own_file(target_for(_current_file), feed(), now());
        if (!_recorder.writer_open()) {
            history_log()->debug("[HISTORY] Writer closed; dropping late snapshot");
            return false;
        }
        // A row queued past a file the store could not open is not counted: it grows no timeline.
        const bool is_new_row = _recorder.enqueue_frame(target_for(_current_file), frame, _reader.connection(),
                                                        connected() || writer_makes_file || set_up_by_writer ||
                                                            open_busy);
        if (_recorder.take_samples_queued()) _reader.samples_changed();
        return is_new_row;
    } catch (const std::exception& e) {
        history_log()->error(std::string("[HISTORY] Failed to prepare/enqueue snapshot: ") + e.what());
        return false;
    }
}

void HistoryManager::_save_to_live_database(TradingDay trading_day, const detail::RecordedFrame& frame) {
    std::lock_guard lock(_db_lock);
    try {
        const auto live_path = _files.filepath(trading_day);
        sql::Database* db = nullptr;
        try {
            db = _ensure_live_save_conn(trading_day);
        } catch (const std::exception& e) {
            // The row still goes to the writer, which meets the same file and reports why
            // recording stopped (and sets a file SQLite cannot read aside).
            history_log()->error(std::string("[HISTORY] Failed to save to live database: ") + e.what());
        }
        if (db) {
            auto count_v = db->query_value("SELECT COUNT(*) FROM snapshots");
            std::int64_t count = count_v ? static_cast<std::int64_t>(sql::as_real(*count_v).value_or(0)) : 0;
            if (_recorder.day_file_full(count, live_path, target_for(_files.filepath(get_current_trading_day())),
                                        now())) {
                return;
            }
        }
        if (!_recorder.writer_open()) {
            history_log()->debug("[HISTORY] Writer closed; dropping late snapshot");
            return;
        }
        // The frame's rows go to the writer like any other: the one transaction that writes a frame.
        _recorder.enqueue_frame(target_for(live_path), frame, nullptr, false);
        _recorder.take_samples_queued();
        if (db) {
            _recorder.stamp_provenance(*db, target_for(live_path), feed(), now());
        } else if (_set_ups.count(live_path.string())) {
            // Its set-up is with the writer: the stamp goes behind it, as the row does.
            _recorder.stamp_own_file(target_for(live_path), feed(), now());
        }
        history_log()->debug("[HISTORY] Saved live snapshot to " + name_of(live_path) + " while viewing historical data");
    } catch (const std::exception& e) {
        history_log()->error(std::string("[HISTORY] Failed to save to live database: ") + e.what());
        if (_live_save_conn) _live_save_conn->rollback_quietly();
    }
}

void detail::HistoryState::reopen_while_refused() {
    const std::string live = _files.filepath(trading_day_of_now()).string();
    const WriteFault fault = day_file_state::fault_of(live).fault;
    if (fault != WriteFault::FolderReadOnly && fault != WriteFault::DiskFull && fault != WriteFault::DayFileCannotOpen)
        return;
    std::lock_guard lock(_shared->failures_mutex);
    _shared->tell_store(live, detail::HistoryShared::FileAction::Reconnect);
}

bool HistoryManager::recording_stopped() const { return recording_stopped_reason().has_value(); }

std::optional<std::string> HistoryManager::recording_stopped_reason() const {
    const std::filesystem::path live = _files.filepath(get_current_trading_day());
    if (_recorder.is_full(live)) return std::string("day file full");
    // Rows given up over the bound of rows waiting: new rows are lost until the file's next commit.
    if (day_file_state::rows_given_up(live)) return std::string(day_file_state::ROWS_LOST_TO_LOCK);
    // Rows kept for another program's lock say that they wait (recording_rows_waiting): a write
    // that lock refused tells nothing more. The file's record has the refusals of every writer of
    // the process.
    const bool waiting = day_file_state::rows_wait_for(live);
    if (const auto [fault, for_lock] = day_file_state::fault_of(live); fault != WriteFault::None && !(waiting && for_lock))
        return std::string(write_fault_text(fault));
    // A try still running is no refused write, however long it takes: a lock's try ends within
    // its one busy time-out, kept (the rows then wait) or refused (its fault then tells); one the
    // disk holds up is told as such (recording_file_not_answering).
    return std::nullopt;
}

bool HistoryManager::recording_file_not_answering() const {
    const std::string live = _files.filepath(get_current_trading_day()).string();
    if (!write_not_answering(live)) return false;
    // Its end is told as a lock's spell's is, with the rows written in it.
    day_file_state::try_held_up(live);
    return true;
}

bool HistoryManager::recording_rows_waiting() const {
    const std::filesystem::path live = _files.filepath(get_current_trading_day());
    // Once rows are given up they are no longer said to wait: the recording stopped.
    return day_file_state::rows_wait_for(live) && !day_file_state::rows_given_up(live);
}

std::vector<std::string> HistoryManager::recording_notes() const {
    const std::string live_file = _files.filepath(get_current_trading_day()).string();
    std::vector<std::string> out;
    std::lock_guard lock(_shared->failures_mutex);
    if (!_shared->kept_unreadable_as.empty())
        out.push_back("Today's earlier recording could not be read - kept as " + _shared->kept_unreadable_as);
    if (!_shared->moved_file.empty() && _shared->moved_file == live_file) {
        // A rename keeps its rows; a file that took the name is recorded into as it is.
        // The rows of a replaced file are in no file at the name now: told by their times.
        if (!_shared->moved_file_replaced)
            out.emplace_back("Day file was removed or renamed - recording goes on in a new file");
        else if (_shared->moved_file_rows.empty())
            out.emplace_back("Day file was replaced by another file - recording goes on in it");
        else
            out.emplace_back("Day file was replaced by another file - recording goes on in it; its rows (" +
                             _shared->moved_file_rows + ") are no longer in any file at its name");
    }
    return out;
}

void HistoryManager::set_writer_news(std::shared_ptr<const WriterNews> news) {
    std::lock_guard lock(_shared->failures_mutex);
    _shared->news = std::move(news);
}

std::int64_t HistoryManager::rows_committed() const { return _shared->rows_committed.load(); }

bool HistoryManager::take_open_file_replaced() {
    // Asked at every live frame: the store's lock is taken only when the writer set a file aside
    // or reported a set-up (the open one's, with the rows it held, is read again whole then), so
    // a frame never waits here for a commit in progress.
    forget_set_aside_files();
    return _open_file_replaced.exchange(false);
}

void HistoryManager::set_on_held_spell(std::function<void(const std::string& file_name, bool held)> callback) {
    std::lock_guard lock(_db_lock);
    _on_held_spell = std::move(callback);
}

bool HistoryManager::open_file_held() {
    std::lock_guard lock(_db_lock);
    forget_set_aside_files();
    if (set_up_held(_current_file.string())) return true;
    if (!_reader.kept().held()) return false;
    // Held at its last read: one read without a wait tells whether it still is.
    _read_count();
    return _reader.kept().held();
}

void HistoryManager::_open_file_held_changed(bool held) {
    // The timer is the store's thread's; a read on another thread starts or stops it there.
    QMetaObject::invokeMethod(_held_retry.get(), [timer = _held_retry.get(), held] {
        if (held) timer->start();
        else timer->stop();
    });
    follow_held_spell();
}

bool HistoryManager::take_open_file_changed() {
    std::lock_guard lock(_db_lock);
    try {
        _reader.look_for_change();
    } catch (const std::exception& e) {
        // A file held now is looked at again at the next step; the read of this one keeps its answer.
        history_log()->debug(std::string("[HISTORY] The open file could not be looked at: ") + e.what());
    }
    return std::exchange(_open_file_changed, false);
}

std::optional<std::string> HistoryManager::take_recording_resumed() {
    return day_file_state::take_resumed(_files.filepath(get_current_trading_day()));
}

bool HistoryManager::take_live_file_replaced() {
    forget_set_aside_files();
    if (!_live_file_replaced.load()) return false;
    // Told once the writer has made the new file, so that what is written then goes into it.
    std::error_code ec;
    if (!std::filesystem::exists(_files.filepath(get_current_trading_day()), ec)) return false;
    return _live_file_replaced.exchange(false);
}

std::vector<HistoryWriteFailure> HistoryManager::take_write_failures() {
    std::vector<HistoryWriteFailure> out;
    {
        std::lock_guard lock(_shared->failures_mutex);
        out.swap(_shared->failures);
    }
    if (!out.empty()) {
        // The timeline is rebuilt from the file after a failure; the reader's rows are read again too.
        std::lock_guard lock(_db_lock);
        _reader.forget_file_rows();
    }
    return out;
}

// ================================================================ live day file readers

std::pair<OiData, std::optional<std::string>> HistoryManager::get_todays_oi() {
    std::lock_guard lock(_db_lock);
    using Oi = std::pair<OiData, std::optional<std::string>>;
    try {
        // Live input: the live day file of this instrument and feed, never a file being viewed.
        const TradingDay today = get_current_trading_day();
        return live_kept().answer<Oi>("todays oi", [&] {
            Oi out;
            read_live_day_file([&](sql::Database& db) {
                out = history_readers::todays_oi(db, today, [this](UtcTime t) { return trading_day_of(t); });
            });
            return out;
        });
    } catch (const std::exception& e) {
        history_log()->error(std::string("[HISTORY] Failed to get today's OI: ") + e.what());
        return {};
    }
}

// ================================================================ replay readers of the open file

DataPackagePtr HistoryManager::get_latest_snapshot() { return read([&] { return _reader.get_latest_snapshot(); }); }

DataPackagePtr HistoryManager::get_snapshot_at_index(std::int64_t index_position) {
    return read([&] { return _reader.get_snapshot_at_index(index_position); });
}

std::optional<bool> HistoryManager::position_queued(std::int64_t index_position) const {
    return _reader.position_queued(index_position);
}

std::vector<UtcTime> HistoryManager::get_all_timestamps() { return read([&] { return _reader.get_all_timestamps(); }); }

std::int64_t HistoryManager::get_max_strike_count() { return read([&] { return _reader.get_max_strike_count(); }); }

std::vector<StraddlePoint> HistoryManager::get_straddle_chart_series() {
    return read([&] { return _reader.get_straddle_chart_series(); });
}

std::vector<GammaRegimePoint> HistoryManager::get_gamma_regime_series() {
    return read([&] { return _reader.get_gamma_regime_series(); });
}

std::vector<OrderFlowPoint> HistoryManager::get_order_flow_series() {
    return read([&] { return _reader.get_order_flow_series(); });
}

std::vector<NetGammaVolPoint> HistoryManager::get_net_gamma_vol_series() {
    return read([&] { return _reader.get_net_gamma_vol_series(); });
}

OrderflowBundle HistoryManager::get_orderflow_series_bundle(const OrderflowRegistry& registry) {
    return read([&] { return _reader.get_orderflow_series_bundle(registry); });
}

HeatmapBundle HistoryManager::get_heatmap_series_bundle(const std::vector<std::string>& columns) {
    return read([&] { return _reader.get_heatmap_series_bundle(columns); });
}

ExpirySampleIndex HistoryManager::get_expiry_samples() { return read([&] { return _reader.get_expiry_samples(); }); }

ExpiryBundlePtr HistoryManager::reconstruct_expiry_bundle(std::string_view source,
                                                          const history_rows::ExpirySample& sample,
                                                          std::optional<double> spot) {
    return history_readers::reconstruct_expiry_bundle(source, sample, spot);
}

// ================================================================ counts, caches, lifecycle

std::int64_t HistoryManager::get_count() {
    // A commit of this process since the count was read (a writer parked after a switch, the
    // set-up) is counted again; the store's own writer's rows join it as they commit.
    const std::int64_t cached = _snapshot_count_cache.current();
    if (cached >= 0) return cached;
    return _read_count();
}

std::int64_t HistoryManager::_read_count() {
    std::lock_guard lock(_db_lock);
    try {
        return read([&] {
            return _reader.kept().answer<std::int64_t>("count", [&]() -> std::int64_t {
                if (!_reader.ensure_connection()) return 0;
                sql::Database& db = *_reader.connection();
                // Taken before the count: a commit that lands while it is read is counted again.
                const std::uint64_t landed = db.process_commits().landed;
                auto v = db.query_value("SELECT COUNT(*) as count FROM snapshots");
                std::int64_t count = v ? static_cast<std::int64_t>(sql::as_real(*v).value_or(0)) : 0;
                // A count taken while a commit is in flight may hold its row already (CommitTally).
                if (_shared->commits.count_may_be_kept()) {
                    if (const auto file = db.file_identity()) _snapshot_count_cache.keep(count, *file, landed);
                }
                return count;
            });
        });
    } catch (const std::exception& e) {
        history_log()->error(std::string("[HISTORY] Failed to get count: ") + e.what());
        return 0;
    }
}

void HistoryManager::clear_cache() {
    {
        std::lock_guard lock(_db_lock);
        forget_open_file_reads();
    }
    history_log()->debug("[CACHE] Cleared all snapshot caches");
}

void HistoryManager::wait_for_writes() { _recorder.wait(); }
bool HistoryManager::wait_for_writes(std::chrono::milliseconds timeout) { return _recorder.wait_for(timeout); }

bool HistoryManager::after_queued_writes(std::function<void()> fn) { return _recorder.enqueue_report(std::move(fn)); }

void HistoryManager::_release_all_file_handles(const std::vector<std::filesystem::path>& removed) {
    {
        std::lock_guard lock(_db_lock);
        _reader.close(false);
        close_live_save_conn();
        // No wait for the writer, which may be waiting for another program's lock: it drops the
        // jobs queued for the removed files and lets go of them after the job in progress. What
        // it remembers of them goes too, so a file made later under one of their names is new.
        std::set<std::string> names;
        for (const std::filesystem::path& f : removed) names.insert(f.string());
        // Only the two names files_in_use() asks about are kept, whatever the count of files.
        const std::string names_asked[] = {_files.filepath(get_current_trading_day()).string(), _current_file.string()};
        std::set<std::string> deleted;
        for (const std::string& name : names_asked) {
            if (names.count(name) || _deleted_names.count(name)) deleted.insert(name);
        }
        _deleted_names = std::move(deleted);
        // A set-up queued for a removed file is dropped with its jobs: the next open asks anew.
        for (const std::string& name : names) _set_ups.erase(name);
        {
            std::lock_guard failures_lock(_shared->failures_mutex);
            if (names.count(_shared->moved_file)) {
                _shared->moved_file.clear();
                _shared->moved_file_replaced = false;
                _shared->moved_file_rows.clear();
            }
        }
        const std::size_t dropped = _recorder.release_files(std::move(names));
        if (dropped > 0) {
            history_log()->info("[HISTORY] " + std::to_string(dropped) + (dropped == 1 ? " queued write" : " queued writes") +
                                " for the deleted files dropped");
        }
    }
    clear_cache();
    std::lock_guard lock(_db_lock);
    _recorder.forget_stamps();
}

void HistoryManager::close() { _close(/*wait_for_writer=*/true); }

void HistoryManager::close_for_switch() { _close(/*wait_for_writer=*/false); }

void HistoryManager::_close(bool wait_for_writer) {
    // The clean-up goes on to no other file; the one in hand, if any, is finished first.
    _library.stop_cleanup();
    {
        // From here on no store of these rows is left to tell a failed one.
        std::lock_guard lock(_shared->failures_mutex);
        _shared->store_closed = true;
    }
    {
        // The store's own connections only read: closed first, so the writer's close, the last
        // of the file's, writes the log into the file as before.
        std::lock_guard lock(_db_lock);
        close_live_save_conn();
        _reader.close(false);
    }
    if (wait_for_writer) {
        // One busy time-out in all for the queue: a writer held up by another program past it is
        // parked, not waited for.
        _recorder.close(std::chrono::milliseconds(_busy_timeout_ms));
    } else {
        // Every queued row is written as it would have been; the writer logs each failure.
        _recorder.close_without_wait();
    }
    {
        std::lock_guard lock(_shared->failures_mutex);
        _shared->on_write_failed = nullptr;
    }
    {
        std::lock_guard lock(_db_lock);
        // Connections to a file the writer found moved close as such, never as the last of a file.
        forget_set_aside_files();
        close_live_save_conn();
        _reader.close(/*optimize=*/true);
        clear_day_frames();
        _snapshot_count_cache.store(-1);
    }
    history_log()->debug("[HISTORY] Database connections closed");
}

}  // namespace pelko
