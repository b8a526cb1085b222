#include "data/history_manager.h"

#include <algorithm>

#include "data/history_sessions.h"
#include <system_error>

#include "utils/logger.h"
#include "utils/market_time.h"
#include "utils/resource_path.h"
#include "version.h"

namespace pelko {
namespace {

Logger log() {
    static Logger l = get_logger("data.history_manager");
    return l;
}

std::string iso(TradingDay d) { return history_files::iso_date(d); }

std::string name_of(const std::filesystem::path& p) { return p.filename().string(); }

std::pair<int, int> split_session_start(const std::string& text) {
    auto colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
        throw HistoryError("session start is not HH:MM: '" + text + "'");
    }
    auto to_int = [&](std::string_view part) {
        if (part.empty()) throw HistoryError("session start is not HH:MM: '" + text + "'");
        int v = 0;
        bool neg = false;
        std::size_t i = 0;
        if (part[0] == '-' || part[0] == '+') {
            neg = part[0] == '-';
            i = 1;
        }
        if (i == part.size()) throw HistoryError("session start is not HH:MM: '" + text + "'");
        for (; i < part.size(); ++i) {
            if (part[i] < '0' || part[i] > '9') throw HistoryError("session start is not HH:MM: '" + text + "'");
            v = v * 10 + (part[i] - '0');
        }
        return neg ? -v : v;
    };
    std::string_view s(text);
    return {to_int(s.substr(0, colon)), to_int(s.substr(colon + 1))};
}

void optimize_and_close(std::optional<sql::Database>& db) {
    if (!db) return;
    try {
        db->exec("PRAGMA optimize");
    } catch (...) {
    }
    db->rollback_quietly();
    db->close_quietly();
    db.reset();
}

void close_quietly(std::optional<sql::Database>& db) {
    if (!db) return;
    db->rollback_quietly();
    db->close_quietly();
    db.reset();
}

}  // namespace

// ================================================================ construction

HistoryManager::HistoryManager(std::optional<std::filesystem::path> data_dir_arg, std::string_view instrument_id,
                               std::optional<MarketSession> market_session, std::optional<std::string_view> feed,
                               WallClock clock)
    : _shared(std::make_shared<detail::HistoryShared>()),
      _db_lock(_shared->db_lock),
      _snapshot_count_cache(_shared->snapshot_count_cache),
      _clock(std::move(clock)) {
    // 1. History folder.
    if (data_dir_arg && !data_dir_arg->empty()) {
        data_dir = *data_dir_arg;
        std::filesystem::create_directories(data_dir);  // throws when it cannot be created
    } else {
        data_dir = get_historical_data_dir();
    }
    // 2-3. Instrument and feed.
    _instrument_id = history_files::sanitize_instrument_id(instrument_id);
    _feed = history_files::sanitize_feed(feed);
    _reload_feed_schema();
    // 4. Session.
    _market_session = market_session.value_or(MarketSession{});
    _exchange_tz = date::locate_zone(_market_session.timezone());
    std::tie(_session_start_hour, _session_start_minute) = split_session_start(_market_session.session_start());

    // 5-6. Older day-file names, before anything looks for or opens a day file.
    _migrate_legacy_files();
    _migrate_unlabeled_to_feed_named();

    // 7. Start-up file. A file that cannot be opened is passed over for the next candidate, so
    // one damaged day file never stops the program from starting.
    for (const auto& candidate : _startup_candidates()) {
        auto stem = candidate.stem().string();
        TradingDay day = _parse_date_from_new_filename(stem)
                             .value_or(_parse_date_from_legacy_filename(stem).value_or(get_current_trading_day()));
        _set_current_trading_day(day);
        _set_current_file(candidate);
        try {
            std::lock_guard lock(_db_lock);
            open_database();
        } catch (const std::exception& e) {
            log()->warn("[HISTORY] Skipping day file " + name_of(candidate) + " at start-up: it cannot be opened (" +
                        e.what() + ")");
            _set_current_file({});
            continue;
        }
        log()->info("[HISTORY] Loaded most recent database: " + name_of(candidate) + " (trading day: " + iso(day) + ")");
        break;
    }
    if (_current_file.empty()) {
        _set_current_trading_day(get_current_trading_day());
        _set_current_file(_make_filepath(_current_trading_day));
        log()->info("[HISTORY] No existing history. Ready for " + iso(_current_trading_day));
    }

    // 8. The writer. It sees only the shared state and what each job carries.
    _writer = std::make_unique<detail::HistoryWriter>(_shared, [](sql::Database& db, const detail::FileTarget& t) {
        history_schema::enable_wal(db);
        db.exec("PRAGMA synchronous=NORMAL");
        db.exec("PRAGMA busy_timeout=10000");
        history_schema::create_tables_on_connection(db, std::nullopt, t.precomputed, t.instrument_id);
    });

    // 9. Viewing state.
    const TradingDay today = get_current_trading_day();
    _viewing_historical = _current_trading_day != today;
    if (_viewing_historical) {
        log()->info("[HISTORY] Starting in historical view mode (" + iso(_current_trading_day) + "), today is " +
                    iso(today));
    }

    // 10. Count of the start-up file.
    if (conn) {
        auto count = get_count();
        if (count > 0) log()->info("[HISTORY] Loaded: " + std::to_string(count) + " snapshots");
    }

    // 11. Retention.
    cleanup_expired_files();
}

HistoryManager::~HistoryManager() {
    try {
        close();
    } catch (...) {
    }
}

void HistoryManager::_set_current_file(std::filesystem::path path) {
    std::lock_guard lock(_db_lock);
    _current_file = std::move(path);
    _open_file_untrusted = false;
    _shared->current_file = _current_file.string();
}

detail::FileTarget HistoryManager::target_for(const std::filesystem::path& path) const {
    return detail::FileTarget{path.string(), _feed_precomputed, _instrument_id};
}

// ================================================================ names

std::string HistoryManager::_make_filename(TradingDay trading_day, std::optional<std::string_view> feed) const {
    std::string f = (feed && !feed->empty()) ? history_files::sanitize_feed(feed) : _feed;
    return history_files::make_filename(_instrument_id, f, trading_day);
}

std::filesystem::path HistoryManager::_make_filepath(TradingDay trading_day, std::optional<std::string_view> feed) const {
    return data_dir / _make_filename(trading_day, feed);
}

std::string HistoryManager::_glob_pattern_for_instrument() const {
    return history_files::glob_pattern_for_instrument(_instrument_id, _feed);
}

std::string HistoryManager::_glob_pattern_for_day(TradingDay trading_day) const {
    return history_files::glob_pattern_for_day(_instrument_id, _feed, trading_day);
}

// ================================================================ connections

void HistoryManager::open_database() {
    std::lock_guard lock(_db_lock);
    try {
        if (_open_file_untrusted) {
            // A user's file is read as it is: never created, upgraded or stamped.
            conn.emplace(history_sessions::open_untrusted(_current_file, 10000));
            return;
        }
        sql::Database db(_current_file, sql::OpenMode::ReadWriteCreate, 10000);
        _create_tables_on_connection(db);
        conn.emplace(std::move(db));
    } catch (const std::exception& e) {
        // The half-set-up connection goes with `db`; `conn` stays empty so the next use retries.
        log()->error(std::string("[HISTORY] Failed to open database: ") + e.what());
        throw;
    }
}

bool HistoryManager::_ensure_connection() {
    if (conn) return true;
    std::error_code ec;
    if (!std::filesystem::exists(_current_file, ec)) return false;
    open_database();
    return true;
}

void HistoryManager::_create_tables_on_connection(sql::Database& c, std::optional<bool> precomputed) {
    history_schema::create_tables_on_connection(c, precomputed, _feed_precomputed, _instrument_id);
}

std::vector<std::filesystem::path> HistoryManager::_startup_candidates() const {
    auto files = history_files::glob(data_dir, _glob_pattern_for_instrument());
    if (files.empty()) return {};
    struct Keyed {
        TradingDay day;
        std::filesystem::file_time_type mtime;
        std::filesystem::path path;
    };
    std::vector<Keyed> keyed;
    for (auto& f : files) {
        auto stem = f.stem().string();
        TradingDay day = _parse_date_from_new_filename(stem)
                             .value_or(_parse_date_from_legacy_filename(stem)
                                           .value_or(TradingDay{date::year::min(), date::month{1}, date::day{1}}));
        std::error_code ec;
        auto mtime = std::filesystem::last_write_time(f, ec);
        if (ec) mtime = std::filesystem::file_time_type::min();
        keyed.push_back({day, mtime, f});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.day != b.day) return a.day > b.day;
        return a.mtime > b.mtime;
    });
    // Files holding snapshots first, in that order; then the rest, still the right target for
    // recording when none holds any.
    std::vector<std::filesystem::path> with, without;
    for (auto& k : keyed) (_db_has_snapshots(k.path) ? with : without).push_back(k.path);
    with.insert(with.end(), without.begin(), without.end());
    return with;
}

std::optional<std::filesystem::path> HistoryManager::_find_most_recent_database() const {
    auto c = _startup_candidates();
    if (c.empty()) return std::nullopt;
    return c.front();
}

std::optional<std::filesystem::path> HistoryManager::_find_existing_database(TradingDay trading_day) const {
    auto files = history_files::glob(data_dir, _glob_pattern_for_day(trading_day));
    if (files.empty()) return std::nullopt;
    const auto canonical = _make_filepath(trading_day);
    for (auto& f : files) {
        if (f.filename() == canonical.filename()) return f;
    }
    return files.front();
}

bool HistoryManager::_db_has_snapshots(const std::filesystem::path& path) {
    try {
        // Read-write without create: a file left by a crash may need its WAL recovered to be read.
        sql::Database db(path, sql::OpenMode::ReadWrite, 5000);
        if (!db.query_value("SELECT name FROM sqlite_master WHERE type='table' AND name='snapshots'")) return false;
        return db.query_value("SELECT 1 FROM snapshots LIMIT 1").has_value();
    } catch (...) {
        return false;
    }
}

bool HistoryManager::day_has_snapshots(TradingDay trading_day, std::optional<std::string_view> feed) const {
    auto path = _make_filepath(trading_day, feed);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    return _db_has_snapshots(path);
}

// ================================================================ trading day

TradingDay HistoryManager::get_current_trading_day() const {
    return pelko::trading_day_of(Moment(now()), SessionRef(_market_session));
}

TradingDay HistoryManager::_get_trading_day_from_timestamp(UtcTime timestamp) const {
    return pelko::trading_day_of(Moment(timestamp), SessionRef(_market_session));
}

TradingDay HistoryManager::trading_day_of(double epoch_seconds) const {
    return _get_trading_day_from_timestamp(UtcTime::from_seconds(epoch_seconds));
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
        log()->info("[HISTORY] New trading day while viewing " + iso(_current_trading_day) +
                    ": the view stays, recording goes to the new day's file");
    }
    _viewing_historical = true;
}

void HistoryManager::_rotate_to_new_day(TradingDay new_trading_day) {
    std::lock_guard lock(_db_lock);
    log()->info("[HISTORY] New trading day detected in snapshot data: " + iso(new_trading_day) + " (was " +
                iso(_current_trading_day) + ")");
    if (conn) {
        try {
            conn->exec("PRAGMA optimize");
        } catch (...) {
        }
        conn->rollback_quietly();
        sql::Database old = std::move(*conn);
        conn.reset();
        old.close();
    }
    _set_current_trading_day(new_trading_day);
    _viewing_foreign_feed = false;
    _viewing_loaded_file = false;
    _viewing_historical = false;
    close_quietly(_live_save_conn);
    _live_save_day.reset();
    _set_current_file(_make_filepath(new_trading_day));
    clear_cache();
    _recorded_expiry_ts.clear();
    log()->info("[HISTORY] Rotated to new file: " + name_of(_current_file));
    cleanup_expired_files();
}

void HistoryManager::_reload_feed_schema() {
    _feed_precomputed = feed_is_precomputed(_feed);
    _snapshot_cols = snapshots_columns_for(_feed_precomputed);
    _sg_cols = strike_greeks_columns_for(_feed_precomputed);
    _snapshot_sql = history_rows::snapshot_insert_sql(_snapshot_cols);
    _gex_sql = history_rows::gex_insert_sql(_sg_cols);
}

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
    return history_files::same_file_or_literal(_current_file, _make_filepath(day));
}

// ================================================================ provenance and events

void HistoryManager::_ensure_meta() {
    if (conn) _stamp_provenance(*conn, _current_file);
}

void HistoryManager::_stamp_provenance(sql::Database& c, const std::filesystem::path& path) {
    const std::string key = path.string();
    if (_stamped_files.count(key)) return;
    try {
        std::lock_guard lock(_db_lock);
        std::optional<std::string> existing;
        if (auto v = c.query_value("SELECT data_provider FROM meta WHERE id = 1")) existing = sql::as_text(*v);
        if (existing && !existing->empty() && *existing != _feed) {
            log()->warn("[HISTORY] Not stamping provenance: " + name_of(path) + " already belongs to feed '" +
                        *existing + "' (manager feed '" + _feed + "')");
            _stamped_files.insert(key);
            return;
        }
        sql::Transaction txn(c, sql::TxnKind::Immediate);
        c.execute("UPDATE meta SET data_provider = ?, app_version = ?, recorded_utc = ? WHERE id = 1",
                  {_feed, std::string(VERSION), format_utc(now())});
        txn.commit();
        _stamped_files.insert(key);
    } catch (const std::exception& e) {
        log()->debug(std::string("[HISTORY] meta provenance write skipped: ") + e.what());
    }
}

void HistoryManager::log_event(std::string_view kind, std::string_view detail) {
    if (!_writer) return;
    try {
        detail::EventJob job{target_for(_make_filepath(get_current_trading_day())), format_utc(now()),
                             std::string(kind), std::string(detail)};
        _writer->enqueue(std::move(job));
    } catch (const std::exception& e) {
        log()->debug(std::string("[HISTORY] event log skipped: ") + e.what());
    }
}

// ================================================================ write path

std::optional<std::string> HistoryManager::_to_utc_iso(std::optional<UtcTime> ts) {
    if (!ts) return std::nullopt;
    return format_utc(*ts);
}

void HistoryManager::drain_failed_rows() {
    std::vector<std::pair<std::string, std::string>> failed;
    {
        std::lock_guard lock(_shared->failures_mutex);
        failed.swap(_shared->failed_rows);
    }
    // A row whose write failed is not in the file: a later frame with its timestamp is new.
    for (auto& key : failed) _enqueued_snapshot_ts.erase(key);
}

bool HistoryManager::save_snapshot(UtcTime timestamp, const StrikeTable* gex_data, const Metrics& metrics,
                                   const OiData* oi_data, const std::optional<std::string>& oi_expiration,
                                   const ExpiryBundles* expiry_bundles, const ExpiryStamps* expiry_stamps) {
    std::lock_guard lock(_db_lock);
    try {
        drain_failed_rows();
        const TradingDay snapshot_day = _get_trading_day_from_timestamp(timestamp);
        if (snapshot_day < get_current_trading_day()) {
            log()->debug("[HISTORY] Skipping stale frame from previous trading day (" + iso(snapshot_day) +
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
            _save_to_live_database(snapshot_day, timestamp, gex_data, metrics, oi_data, oi_expiration, expiry_bundles,
                                   expiry_stamps);
            return false;
        }
        if (snapshot_day != _current_trading_day) _rotate_to_new_day(snapshot_day);
        if (_day_file_full(get_count(), _current_file)) return false;
        if (!conn) {
            log()->info("[HISTORY] Opening database for first save");
            open_database();
        }
        _ensure_meta();
        if (!_writer) {
            log()->debug("[HISTORY] Writer closed; dropping late snapshot");
            return false;
        }

        detail::SnapshotJob job;
        job.target = target_for(_current_file);
        job.snapshot_sql = _snapshot_sql;
        job.gex_sql = _gex_sql;
        job.snapshot_values = history_rows::build_snapshot_values(metrics, timestamp, oi_expiration, _snapshot_cols);
        job.gex_tuples = history_rows::build_gex_tuples(gex_data, _sg_cols);
        job.oi_tuples = history_rows::build_oi_tuples(oi_data);
        job.oi_expiration = oi_expiration;
        job.expiry_samples = _build_expiry_samples(expiry_bundles, expiry_stamps);
        if (!job.expiry_samples.empty()) _expiry_samples_dirty = true;

        const auto ts_pos = std::find(_snapshot_cols.begin(), _snapshot_cols.end(), "timestamp") - _snapshot_cols.begin();
        const std::string ts_iso = std::get<std::string>(job.snapshot_values.at(static_cast<std::size_t>(ts_pos)));
        auto row_key = std::make_pair(_current_file.string(), ts_iso);

        bool is_new_row = !_enqueued_snapshot_ts.count(row_key);
        if (is_new_row && conn) {
            try {
                is_new_row = !conn->query_value("SELECT 1 FROM snapshots WHERE timestamp = ? LIMIT 1", {ts_iso});
            } catch (...) {
                is_new_row = true;
            }
        }
        job.new_row = is_new_row;
        job.timestamp = ts_iso;
        _writer->enqueue(std::move(job));
        _enqueued_snapshot_ts.insert(row_key);
        if (!is_new_row) {
            log()->debug("[HISTORY] Duplicate event time " + ts_iso + " \u2014 row replaced, timeline not extended");
        }
        return is_new_row;
    } catch (const std::exception& e) {
        log()->error(std::string("[HISTORY] Failed to prepare/enqueue snapshot: ") + e.what());
        return false;
    }
}

bool HistoryManager::_day_file_full(std::int64_t count, const std::filesystem::path& path) {
    if (count < MAX_SNAPSHOTS_PER_DAY) return false;
    const std::string key = path.string();
    if (!_full_files.count(key)) {
        _full_files.insert(key);
        log()->error("[HISTORY] " + name_of(path) + " holds " + std::to_string(count) +
                     " snapshots, more than a full day at the finest recording interval allows (" +
                     std::to_string(MAX_SNAPSHOTS_PER_DAY) +
                     "): recording stopped for this file. The save throttle or the day rotation is not working.");
        log_event("recording_stopped", "day file full: " + std::to_string(count) + " snapshots");
    }
    return true;
}

bool HistoryManager::recording_stopped() const {
    return _full_files.count(_make_filepath(get_current_trading_day()).string()) > 0;
}

sql::Database* HistoryManager::_ensure_live_save_conn(std::optional<TradingDay> trading_day, bool create_if_missing) {
    std::lock_guard lock(_db_lock);
    const TradingDay day = trading_day.value_or(get_current_trading_day());
    if (_live_save_conn && _live_save_day == day) return &*_live_save_conn;
    const auto live_file = _make_filepath(day);
    std::error_code ec;
    if (!create_if_missing && !std::filesystem::exists(live_file, ec)) return nullptr;
    if (_live_save_conn) {
        close_quietly(_live_save_conn);
        _live_save_day.reset();
        log()->info("[HISTORY] Trading day changed, rotating live save connection to " + iso(day));
    }
    log()->info("[HISTORY] Opening separate connection for live day-file: " + name_of(live_file));
    sql::Database db(live_file, sql::OpenMode::ReadWriteCreate, 10000);
    _create_tables_on_connection(db);
    // Kept only once set up.
    _live_save_conn.emplace(std::move(db));
    _live_save_day = day;
    return &*_live_save_conn;
}

std::pair<sql::Database*, bool> HistoryManager::_scoped_day_conn(std::string_view scope) {
    std::lock_guard lock(_db_lock);
    if (scope == "live" && viewing_external_file()) return {_ensure_live_save_conn(std::nullopt, false), false};
    return {conn ? &*conn : nullptr, true};
}

sql::Database* HistoryManager::_live_write_conn() {
    std::lock_guard lock(_db_lock);
    const TradingDay day = get_current_trading_day();
    if (_open_file_is_ours_for(day)) {
        if (!conn) open_database();
        return &*conn;
    }
    return _ensure_live_save_conn(day);
}

void HistoryManager::_write_transaction(sql::Database& db, const std::function<void(sql::Database&)>& body) {
    std::lock_guard lock(_db_lock);
    sql::Transaction txn(db, sql::TxnKind::Immediate);
    body(db);
    txn.commit();
}

void HistoryManager::_save_to_live_database(TradingDay trading_day, UtcTime timestamp, const StrikeTable* gex_data,
                                            const Metrics& metrics, const OiData* oi_data,
                                            const std::optional<std::string>& oi_expiration,
                                            const ExpiryBundles* expiry_bundles, const ExpiryStamps* expiry_stamps) {
    std::lock_guard lock(_db_lock);
    try {
        sql::Database* db = _ensure_live_save_conn(trading_day);
        auto count_v = db->query_value("SELECT COUNT(*) FROM snapshots");
        std::int64_t count = count_v ? static_cast<std::int64_t>(sql::as_real(*count_v).value_or(0)) : 0;
        const auto live_path = _make_filepath(trading_day);
        if (_day_file_full(count, live_path)) return;
        // Build everything before the transaction begins so the write lock is held briefly.
        auto values = history_rows::build_snapshot_values(metrics, timestamp, oi_expiration, _snapshot_cols);
        auto gex_tuples = history_rows::build_gex_tuples(gex_data, _sg_cols);
        auto oi_tuples = history_rows::build_oi_tuples(oi_data);
        auto samples = _build_expiry_samples(expiry_bundles, expiry_stamps);
        {
            sql::Transaction txn(*db, sql::TxnKind::Immediate);
            db->execute(_snapshot_sql, values);
            const std::int64_t snapshot_id = db->last_insert_rowid();
            if (!gex_tuples.empty()) {
                auto st = db->prepare(_gex_sql);
                for (const auto& t : gex_tuples) {
                    sql::Values row;
                    row.reserve(t.size() + 1);
                    row.emplace_back(snapshot_id);
                    row.insert(row.end(), t.begin(), t.end());
                    st.execute(row);
                }
            }
            history_rows::write_oi(*db, snapshot_id, oi_tuples, oi_expiration);
            history_rows::write_expiry_samples(*db, samples);
            txn.commit();
        }
        _stamp_provenance(*db, live_path);
        log()->debug("[HISTORY] Saved live snapshot to " + name_of(live_path) + " while viewing historical data");
    } catch (const std::exception& e) {
        log()->error(std::string("[HISTORY] Failed to save to live database: ") + e.what());
        if (_live_save_conn) _live_save_conn->rollback_quietly();
    }
}

std::vector<detail::ExpirySampleRows> HistoryManager::_build_expiry_samples(const ExpiryBundles* expiry_bundles,
                                                                            const ExpiryStamps* expiry_stamps) {
    std::vector<detail::ExpirySampleRows> out;
    if (!expiry_bundles || !expiry_stamps || expiry_bundles->empty() || expiry_stamps->empty()) return out;
    for (const auto& [key, bundle] : *expiry_bundles) {
        const auto& [source, category] = key;
        if (!find_expiry_source(source) || !bundle) continue;
        auto stamp_it = expiry_stamps->find(key);
        if (stamp_it == expiry_stamps->end()) continue;
        auto stamp_iso = _to_utc_iso(stamp_it->second);
        if (!stamp_iso || stamp_iso->empty()) continue;
        auto rec = _recorded_expiry_ts.find(key);
        if (rec != _recorded_expiry_ts.end() && rec->second == *stamp_iso) continue;
        auto strikes = history_rows::build_expiry_strike_tuples(*bundle, source);
        if (strikes.empty()) continue;
        out.push_back({history_rows::build_expiry_level_tuple(*bundle, source, category, *stamp_iso), std::move(strikes)});
        _recorded_expiry_ts[key] = *stamp_iso;
    }
    return out;
}

std::vector<HistoryWriteFailure> HistoryManager::take_write_failures() {
    std::lock_guard lock(_shared->failures_mutex);
    std::vector<HistoryWriteFailure> out;
    out.swap(_shared->failures);
    return out;
}

void HistoryManager::set_on_write_failed(std::function<void(const HistoryWriteFailure&)> callback) {
    std::lock_guard lock(_shared->failures_mutex);
    _shared->on_write_failed = std::move(callback);
}

// ================================================================ counts, caches, lifecycle

std::int64_t HistoryManager::get_count() {
    const std::int64_t cached = _snapshot_count_cache.load();
    if (cached >= 0) return cached;
    std::lock_guard lock(_db_lock);
    try {
        if (!_ensure_connection()) return 0;
        auto v = conn->query_value("SELECT COUNT(*) as count FROM snapshots");
        std::int64_t count = v ? static_cast<std::int64_t>(sql::as_real(*v).value_or(0)) : 0;
        _snapshot_count_cache.store(count);
        return count;
    } catch (const std::exception& e) {
        log()->error(std::string("[HISTORY] Failed to get count: ") + e.what());
        return 0;
    }
}

void HistoryManager::clear_cache() {
    {
        std::lock_guard lock(_db_lock);
        _clear_reader_caches();  // Replay readers
        _snapshot_count_cache.store(-1);
        ++_day_cache_gen;
    }
    log()->debug("[CACHE] Cleared all snapshot caches");
}

void HistoryManager::wait_for_writes() {
    if (_writer) _writer->wait();
}

void HistoryManager::_release_all_file_handles() {
    {
        std::lock_guard lock(_db_lock);
        close_quietly(conn);
        close_quietly(_live_save_conn);
        _live_save_day.reset();
    }
    if (_writer) {
        try {
            _writer->flush_and_close_conn();
        } catch (...) {
        }
    }
    clear_cache();
    _snapshot_count_cache.store(-1);
    std::lock_guard lock(_db_lock);
    _stamped_files.clear();
}

void HistoryManager::close() {
    if (_writer) {
        try {
            _writer->close();
        } catch (...) {
        }
        _writer.reset();
    }
    {
        std::lock_guard lock(_shared->failures_mutex);
        _shared->on_write_failed = nullptr;
    }
    {
        std::lock_guard lock(_db_lock);
        optimize_and_close(_live_save_conn);
        _live_save_day.reset();
        optimize_and_close(conn);
        _snapshot_count_cache.store(-1);
        ++_day_cache_gen;
    }
    log()->debug("[HISTORY] Database connections closed");
}

}  // namespace pelko
