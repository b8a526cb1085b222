#include "data/history_sessions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include <QFile>
#include <QString>
#include <sqlite3.h>

#include <fmt/format.h>

#include "data/history_manager.h"
#include "managers/config_manager.h"
#include "utils/literal.h"
#include "utils/logger.h"

namespace pelko {
namespace fs = std::filesystem;

namespace {

Logger log() {
    static Logger l = get_logger("data.history_manager");
    return l;
}

std::string iso(TradingDay d) { return history_files::iso_date(d); }
std::string name_of(const fs::path& p) { return p.filename().string(); }

void close_quietly(std::optional<sql::Database>& db) {
    if (!db) return;
    db->rollback_quietly();
    db->close_quietly();
    db.reset();
}

bool table_exists(sql::Database& db, std::string_view table) {
    return db.query_value("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", {std::string(table)})
        .has_value();
}

std::optional<std::string> meta_text(sql::Database& db, std::string_view column) {
    // `column` is one of the two fixed meta columns named by the callers below.
    auto v = db.query_value("SELECT " + std::string(column) + " FROM meta WHERE id = 1");
    if (!v) return std::nullopt;
    return sql::as_text(*v);
}

// The smallest positive distance between the (at most 20 lowest) strikes of one snapshot.
std::optional<double> strike_step_of(sql::Database& db) {
    if (!table_exists(db, "strike_greeks")) return std::nullopt;
    auto id = db.query_value("SELECT id FROM snapshots LIMIT 1");
    if (!id) return std::nullopt;
    auto rows = db.query_rows(
        "SELECT DISTINCT strike FROM strike_greeks WHERE snapshot_id = ? ORDER BY strike LIMIT 20", {*id});
    std::vector<double> strikes;
    for (auto& r : rows) {
        if (auto s = sql::as_real(r.at(0))) strikes.push_back(*s);
    }
    std::optional<double> step;
    for (std::size_t i = 1; i < strikes.size(); ++i) {
        double d = strikes[i] - strikes[i - 1];
        if (d > 0 && (!step || d < *step)) step = d;
    }
    return step;
}

std::string lower(std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_readonly_error(const std::string& message) {
    auto m = lower(message);
    return m.find("readonly") != std::string::npos || m.find("read-only") != std::string::npos;
}

}  // namespace

// ================================================================ helpers

namespace history_sessions {

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

sql::Database open_untrusted(const fs::path& path, int busy_timeout_ms) {
    sql::Database db(path, sql::OpenMode::ReadOnly, busy_timeout_ms);
    db.set_defensive();
    db.exec("PRAGMA query_only=ON");
    return db;
}

std::optional<std::string> instrument_token(std::string_view raw) {
    std::string out;
    for (char c : raw) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.') out.push_back(c);
    }
    if (out.empty() || std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; })) return std::nullopt;
    return out;
}

bool any_piece_exists(const fs::path& p) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(p, ec))) return true;
    for (const char* s : SIBLING_SUFFIXES) {
        if (fs::exists(fs::symlink_status(with_suffix(p, s), ec))) return true;
    }
    return false;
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
    for (const auto& part : landed.parent_path()) {
        auto name = lower(part.string());
        if (name.find("trash") != std::string::npos || name.find("$recycle.bin") != std::string::npos) return true;
    }
    return false;
}

std::optional<fs::path> move_to_trash(const fs::path& piece) {
    QString in_trash;
    if (!QFile::moveToTrash(QString::fromStdU16String(piece.u16string()), &in_trash)) return std::nullopt;
    fs::path landed(in_trash.toStdU16String());
    if (!landed_in_trash(piece, landed)) return std::nullopt;
    return landed;
}

}  // namespace history_sessions

// ================================================================ provenance of any file

std::optional<std::string> HistoryManager::read_instrument_from_db(const fs::path& db_path) {
    try {
        auto db = history_sessions::open_untrusted(db_path, 5000);
        return meta_text(db, "ticker");
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> HistoryManager::_read_feed_from_db(const fs::path& db_path) {
    try {
        auto db = history_sessions::open_untrusted(db_path, 5000);
        auto v = meta_text(db, "data_provider");
        if (v && !v->empty()) return v;
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> HistoryManager::infer_instrument_from_db(const fs::path& db_path) {
    try {
        auto db = history_sessions::open_untrusted(db_path, 5000);
        std::vector<double> spots;
        for (auto& r : db.query_rows("SELECT spot_price FROM snapshots ORDER BY id LIMIT 50")) {
            auto v = sql::as_real(r.at(0));
            if (v && *v > 0) spots.push_back(*v);
        }
        if (spots.empty()) return std::nullopt;
        std::sort(spots.begin(), spots.end());
        const double median = spots[spots.size() / 2];
        const std::optional<double> step = strike_step_of(db);

        const InstrumentConfig* best = nullptr;
        double best_distance = 0;
        for (const auto& inst : get_registry()) {
            const double inst_step = inst.options().strike_step();
            // A little slack over 0.01 so that a difference of exactly 0.01 survives rounding.
            if (step && std::abs(inst_step - *step) > 0.01 + 1e-9) continue;
            const double distance = std::abs(median - 200.0 * inst_step);
            if (!best || distance < best_distance) {
                best = &inst;
                best_distance = distance;
            }
        }
        if (!best) return std::nullopt;
        log()->info("[HISTORY] Inferred instrument '" + best->id() + "' from data (spot\u2248" +
                    fmt::format("{:.0f}", median) + ", step=" + (step ? literal(*step) : std::string("None")) + ")");
        return best->id();
    } catch (const std::exception& e) {
        log()->debug(std::string("[HISTORY] Could not infer instrument from data: ") + e.what());
        return std::nullopt;
    }
}

std::optional<std::string> HistoryManager::instrument_id_of_file(const fs::path& file_path) {
    const std::string stem = file_path.stem().string();
    {
        std::vector<std::string> tokens;
        std::size_t start = 0;
        while (true) {
            auto pos = stem.find('_', start);
            tokens.push_back(stem.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
            if (pos == std::string::npos) break;
            start = pos + 1;
        }
        if (tokens.size() >= 2 && lower(tokens[1]) == "pelko" && !tokens[0].empty()) return tokens[0];
    }
    try {
        auto db = history_sessions::open_untrusted(file_path, 5000);
        auto v = meta_text(db, "ticker");
        if (v && !v->empty()) return v;
    } catch (const std::exception& e) {
        log()->debug("[HISTORY] No provenance in " + name_of(file_path) + ": " + e.what());
    }
    try {
        return infer_instrument_from_db(file_path);
    } catch (const std::exception& e) {
        log()->debug("[HISTORY] Could not infer instrument from " + name_of(file_path) + ": " + e.what());
        return std::nullopt;
    }
}

void HistoryManager::set_session_feed(std::string_view feed) {
    std::lock_guard lock(_db_lock);
    _feed = history_files::sanitize_feed(feed);
    _reload_feed_schema();
}

std::optional<std::string> HistoryManager::get_session_feed() {
    std::lock_guard lock(_db_lock);
    try {
        if (!_ensure_connection()) return std::nullopt;
        auto v = meta_text(*conn, "data_provider");
        if (v && !v->empty()) return v;
    } catch (...) {
    }
    return std::nullopt;
}

bool HistoryManager::detect_precomputed_gex() {
    auto f = get_session_feed();
    return feed_is_precomputed(f ? std::optional<std::string_view>(*f) : std::nullopt);
}

// ================================================================ older names

void HistoryManager::_migrate_legacy_files() {
    if (_instrument_id != "SPX") return;
    int count = 0;
    for (const auto& file : history_files::glob(data_dir, history_files::LEGACY_PATTERN)) {
        auto day = _parse_date_from_legacy_filename(file.stem().string());
        if (!day) continue;
        // The ticker comes from inside the file, so it passes the same filter as a user-given id
        // before it becomes part of a name.
        std::optional<std::string> inst;
        if (auto t = read_instrument_from_db(file)) inst = history_sessions::instrument_token(*t);
        if (!inst) {
            if (auto t = infer_instrument_from_db(file)) inst = history_sessions::instrument_token(*t);
        }
        const std::string instrument = inst.value_or("SPX");
        const std::string new_name = instrument + history_files::PRODUCT_TAG + history_files::ddmmyyyy(*day) + ".db";
        const fs::path target = data_dir / new_name;
        if (target.parent_path() != data_dir || target.filename() != new_name) continue;
        // A leftover log beside the target would be replayed into the renamed file.
        if (history_sessions::any_piece_exists(target)) continue;
        try {
            // The siblings move too: a log may hold committed rows of the file.
            history_sessions::rename_with_siblings(file, target);
            ++count;
            log()->info("[HISTORY] Migrated " + name_of(file) + " \u2192 " + new_name + " (detected: " + instrument +
                        ")");
        } catch (const std::exception& e) {
            log()->warn("[HISTORY] Failed to migrate " + name_of(file) + ": " + e.what());
        }
    }
    if (count > 0) log()->info("[HISTORY] Migrated " + std::to_string(count) + " legacy database file(s)");
}

void HistoryManager::_migrate_unlabeled_to_feed_named() {
    int count = 0;
    for (const auto& file : history_files::glob(data_dir, _instrument_id + history_files::PRODUCT_TAG + "*.db")) {
        const std::string stem = file.stem().string();
        auto pos = stem.find(history_files::PRODUCT_TAG);
        if (pos == std::string::npos) continue;
        const std::string rest = stem.substr(pos + std::string_view(history_files::PRODUCT_TAG).size());
        if (rest.size() != 8 || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        auto day = _parse_date_from_new_filename(stem);
        if (!day) continue;
        auto feed = _read_feed_from_db(file);
        if (!feed || feed->empty()) continue;
        const std::string clean_feed = history_files::sanitize_feed(*feed);
        const fs::path target = _make_filepath(*day, clean_feed);
        if (target == file || history_sessions::any_piece_exists(target)) continue;
        try {
            history_sessions::rename_with_siblings(file, target);
            ++count;
            log()->info("[HISTORY] Feed-tagged " + name_of(file) + " \u2192 " + name_of(target) + " (feed: " +
                        clean_feed + ")");
        } catch (const std::exception& e) {
            log()->warn("[HISTORY] Failed to feed-tag " + name_of(file) + ": " + e.what());
        }
    }
    if (count > 0) log()->info("[HISTORY] Feed-tagged " + std::to_string(count) + " unlabelled database file(s)");
}

// ================================================================ session operations

bool HistoryManager::return_to_live() {
    try {
        _viewing_historical = false;
        {
            std::lock_guard lock(_db_lock);
            close_quietly(_live_save_conn);
            _live_save_day.reset();
        }
        const TradingDay day = get_current_trading_day();
        const bool was_loaded = _viewing_loaded_file;
        _viewing_loaded_file = false;
        if (_current_trading_day == day && !_viewing_foreign_feed && !was_loaded) {
            log()->info("[HISTORY] Already on current trading day: " + iso(day));
            return true;
        }
        _viewing_foreign_feed = false;
        log()->info("[HISTORY] Returning to current trading day: " + iso(day));
        {
            std::lock_guard lock(_db_lock);
            close_quietly(conn);
            _set_current_trading_day(day);
            _set_current_file(_make_filepath(day));
        }
        clear_cache();
        {
            std::lock_guard lock(_db_lock);
            open_database();
        }
        const auto count = get_count();
        log()->info("[HISTORY] Switched to current day: " + iso(day) + " (" + std::to_string(count) + " snapshots)");
        return true;
    } catch (const std::exception& e) {
        log()->error(std::string("[HISTORY] Failed to return to live: ") + e.what());
        return false;
    }
}

bool HistoryManager::load_date(TradingDay date) {
    try {
        const fs::path filename = _find_existing_database(date).value_or(_make_filepath(date));
        std::error_code ec;
        if (!fs::exists(filename, ec)) {
            log()->info("[HISTORY] No data for " + iso(date));
            return false;
        }
        const TradingDay live_day = get_current_trading_day();
        {
            std::lock_guard lock(_db_lock);
            close_quietly(conn);
            _viewing_historical = date != live_day;
            _viewing_foreign_feed = false;
            if (_viewing_historical) {
                log()->info("[HISTORY] Viewing historical data (" + iso(date) + "), live saves will go to " +
                            iso(live_day));
            }
            _set_current_trading_day(date);
            _set_current_file(filename);
        }
        clear_cache();
        std::int64_t count = 0;
        {
            std::lock_guard lock(_db_lock);
            open_database();
        }
        count = get_count();
        if (count > 0) {
            std::lock_guard lock(_db_lock);
            if (!conn) {
                log()->error("[HISTORY] Database validation failed - no connection after open");
                return false;
            }
            if (table_exists(*conn, "strike_greeks")) {
                auto any = conn->query_value("SELECT 1 FROM strike_greeks LIMIT 1");
                if (!any) {
                    log()->warn("[HISTORY] Database " + iso(date) + " has " + std::to_string(count) +
                                " snapshots but NO strike data (old JSON format)");
                    log()->warn("[HISTORY] Chart will be empty. Please delete old database and create fresh data.");
                }
            } else {
                log()->warn("[HISTORY] Database " + iso(date) + " missing normalized tables (old format)");
                log()->warn("[HISTORY] Chart will be empty. Please delete old database and create fresh data.");
            }
        }
        log()->info("[HISTORY] Loaded from " + iso(date) + ": " + std::to_string(count) + " snapshots");
        return true;
    } catch (const std::exception& e) {
        log()->error("[HISTORY] Failed to load date " + iso(date) + ": " + e.what());
        return false;
    }
}

void HistoryManager::clear() {
    std::lock_guard lock(_db_lock);
    if (!conn) {
        log()->debug("[HISTORY] Cannot clear - no database connection");
        return;
    }
    try {
        _write_transaction(*conn, [](sql::Database& db) { db.execute("DELETE FROM snapshots"); });
        log()->info("[HISTORY] Cleared all snapshots");
    } catch (const std::exception& e) {
        log()->error(std::string("[HISTORY] Failed to clear: ") + e.what());
    }
    // The count and the replay caches described the deleted rows; a later frame with a time
    // that was recorded before is a new row again.
    const std::string file = _current_file.string();
    for (auto it = _enqueued_snapshot_ts.begin(); it != _enqueued_snapshot_ts.end();) {
        it = it->first == file ? _enqueued_snapshot_ts.erase(it) : std::next(it);
    }
    clear_cache();
}

void HistoryManager::save_to_disk() {
    {
        std::lock_guard lock(_db_lock);
        try {
            if (conn && conn->in_transaction()) conn->exec("COMMIT");
            if (_live_save_conn && _live_save_conn->in_transaction()) _live_save_conn->exec("COMMIT");
        } catch (const std::exception& e) {
            log()->error(std::string("[HISTORY] Failed to commit: ") + e.what());
        }
    }
    close();
}

// ================================================================ outside day file

HistoryManager::ExternalLoadResult HistoryManager::load_external_history(const fs::path& source_path) {
    ExternalLoadResult result;
    auto fail = [&](std::string error) {
        result = ExternalLoadResult{};
        result.error = std::move(error);
        return result;
    };
    try {
        std::error_code ec;
        if (!fs::exists(source_path, ec)) {
            const std::string message = "File not found: " + source_path.string();
            log()->error("[HISTORY] " + message);
            return fail(message);
        }

        // ---- validation: reads only, on a hardened read-only connection
        std::optional<TradingDay> day;
        std::int64_t count = 0;
        std::optional<std::string> instrument;
        std::optional<double> step;
        try {
            auto v = history_sessions::open_untrusted(source_path, 5000);
            if (!table_exists(v, "snapshots")) {
                return fail(
                    "Invalid file format or no data found.\n\nPossible reasons:\n- Not a SQLite database\n"
                    "- Missing snapshots table\n- Database contains no data");
            }
            auto first = v.query_value("SELECT timestamp FROM snapshots ORDER BY timestamp LIMIT 1");
            if (!first) return fail("Database contains no snapshots");
            if (auto c = v.query_value("SELECT COUNT(*) FROM snapshots")) {
                count = static_cast<std::int64_t>(sql::as_real(*c).value_or(0));
            }
            std::optional<UtcTime> first_ts;
            if (auto text = sql::as_text(*first)) first_ts = parse_utc(*text);

            const std::string stem = source_path.stem().string();
            day = _parse_date_from_new_filename(stem);
            if (!day && first_ts) day = _get_trading_day_from_timestamp(*first_ts);
            if (day) log()->info("[HISTORY] Trading day of the file: " + iso(*day));

            if (auto pos = stem.find(history_files::PRODUCT_TAG); pos != std::string::npos && pos > 0) {
                instrument = stem.substr(0, pos);
                log()->info("[HISTORY] Detected instrument from filename: " + *instrument);
            }
            if (!instrument) {
                try {
                    if (table_exists(v, "meta")) {
                        auto row = v.query_rows("SELECT ticker FROM meta WHERE id = 1");
                        if (!row.empty()) {
                            auto t = sql::as_text(row.front().at(0)).value_or("");
                            log()->info("[HISTORY] Detected instrument from DB metadata: " + t);
                            if (!t.empty()) instrument = t;
                        }
                    }
                } catch (...) {
                }
            }
            if (!instrument) {
                if (auto inf = infer_instrument_from_db(source_path)) {
                    instrument = inf;
                    log()->info("[HISTORY] Inferred instrument from data: " + *inf);
                }
            }
            try {
                step = strike_step_of(v);
                if (step) log()->info("[HISTORY] Inferred strike_step=" + literal(*step) + " from data");
            } catch (...) {
                step.reset();
            }
        } catch (const std::exception& e) {
            log()->error(std::string("[HISTORY] Failed to validate database: ") + e.what());
            return fail(std::string("Failed to validate database: ") + e.what());
        }
        if (!day) return fail("Could not determine date from database");

        // ---- reopen for replay. Only this store's own file of that day is ours to upgrade; any
        // other file belongs to the user and is opened read-only, hardened, and never changed.
        const fs::path resolved = history_files::resolve(source_path).value_or(fs::absolute(source_path));
        const bool ours = history_files::same_file(resolved, _make_filepath(*day));
        std::optional<sql::Database> replay;
        std::string file_feed;
        try {
            if (ours) {
                replay.emplace(resolved, sql::OpenMode::ReadWrite, 10000);
            } else {
                replay.emplace(history_sessions::open_untrusted(resolved, 10000));
            }
        } catch (const std::exception& e) {
            return fail(std::string("Could not open the file: ") + e.what());
        }
        try {
            if (ours) _create_tables_on_connection(*replay);
            if (table_exists(*replay, "meta")) file_feed = meta_text(*replay, "data_provider").value_or("");
        } catch (const sql::SqliteError& e) {
            close_quietly(replay);
            if (e.is_operational() && is_readonly_error(e.what())) {
                return fail("This file is read-only. Copy it to a folder you can write to, then open the copy.");
            }
            return fail(std::string("Could not open the file: ") + e.what());
        } catch (const std::exception& e) {
            close_quietly(replay);
            return fail(std::string("Could not open the file: ") + e.what());
        }

        // ---- switch the view
        {
            std::lock_guard lock(_db_lock);
            close_quietly(conn);
            const TradingDay live_day = get_current_trading_day();
            _viewing_historical = *day != live_day;
            _viewing_loaded_file = true;
            if (_viewing_historical) {
                log()->info("[HISTORY] Viewing historical data (" + iso(*day) + "), live saves will go to " +
                            iso(live_day));
            } else {
                log()->info("[HISTORY] Viewing a loaded file for the CURRENT day (" + iso(*day) +
                            "); live keeps recording to its own connection");
            }
            _set_current_trading_day(*day);
            _set_current_file(resolved);
            _open_file_untrusted = !ours;
            conn.emplace(std::move(*replay));
            replay.reset();
            clear_cache();
            _viewing_foreign_feed = !file_feed.empty() && file_feed != _feed;
            if (_viewing_foreign_feed) {
                log()->info("[HISTORY] Viewing another feed's file (" + file_feed +
                            "); live saves reroute to this feed's own file");
            }
            log()->info("[HISTORY] Opened external file in-place: " + _current_file.string());
        }
        result = ExternalLoadResult{};
        result.success = true;
        result.date = iso(*day);
        result.count = count;
        result.instrument_id = instrument;
        result.detected_strike_step = step;
        return result;
    } catch (const std::exception& e) {
        log()->error(std::string("[HISTORY] Failed to load external history: ") + e.what());
        return fail(e.what());
    }
}

// ================================================================ retention

void HistoryManager::cleanup_expired_files() {
    try {
        std::optional<nlohmann::ordered_json> setting;
        if (_retention_days_source) {
            setting = _retention_days_source();
        } else if (has_config_manager()) {
            auto v = config::HISTORY_SETTINGS().get("retention_days", nullptr);
            if (!config::HISTORY_SETTINGS().contains("retention_days")) {
                setting.reset();
            } else {
                setting = v;
            }
        } else {
            return;  // no settings in this process: keep everything
        }
        const long long retention_days = setting ? (setting->is_number() && !setting->is_boolean()
                                                        ? static_cast<long long>(setting->get<double>())
                                                        : 0LL)
                                                 : static_cast<long long>(config::DEFAULT_RETENTION_DAYS);
        if (retention_days <= 0) return;

        const date::sys_days today{get_current_trading_day()};
        const TradingDay cutoff{today - date::days{retention_days - 1}};
        int deleted = 0;
        for (const auto& file : history_files::glob(data_dir, _glob_pattern_for_instrument())) {
            const std::string stem = file.stem().string();
            auto file_day = _parse_date_from_new_filename(stem);
            if (!file_day) continue;
            if (*file_day >= cutoff) continue;
            if (ends_with(stem, "_sample")) continue;
            if (file == _current_file) continue;
            std::error_code ec;
            fs::remove(file, ec);
            if (ec) {
                log()->warn("[HISTORY] Could not delete old file " + name_of(file) + ": " + ec.message());
                continue;
            }
            for (const char* suffix : history_sessions::SIBLING_SUFFIXES) {
                std::error_code sec;
                fs::remove(history_sessions::with_suffix(file, suffix), sec);
                if (sec) {
                    log()->warn("[HISTORY] Could not delete " + name_of(file) + suffix + ": " + sec.message());
                }
            }
            ++deleted;
            log()->info("[HISTORY] Deleted old file: " + name_of(file) + " (older than " +
                        std::to_string(retention_days) + " days)");
        }
        if (deleted > 0) log()->info("[HISTORY] Cleaned up " + std::to_string(deleted) + " old file(s)");
    } catch (const std::exception& e) {
        log()->error(std::string("[HISTORY] Cleanup failed: ") + e.what());
    }
}

std::int64_t HistoryManager::_file_size_with_siblings(const fs::path& db_file) {
    std::int64_t total = 0;
    auto add = [&](const fs::path& p) {
        std::error_code ec;
        auto size = fs::file_size(p, ec);
        if (!ec) total += static_cast<std::int64_t>(size);
    };
    add(db_file);
    for (const char* s : history_sessions::SIBLING_SUFFIXES) add(history_sessions::with_suffix(db_file, s));
    return total;
}

std::pair<std::int64_t, std::int64_t> HistoryManager::get_storage_summary(std::optional<fs::path> keep) {
    std::int64_t count = 0, total = 0;
    try {
        for (const auto& file : _iter_all_history_files()) {
            if (keep && _same_file(file, keep)) continue;
            ++count;
            total += _file_size_with_siblings(file);
        }
    } catch (const std::exception& e) {
        log()->error(std::string("[HISTORY] storage summary failed: ") + e.what());
    }
    return {count, total};
}

std::vector<HistoryManager::SessionEntry> HistoryManager::list_sessions() const {
    std::vector<SessionEntry> out;
    for (const auto& file : _iter_all_history_files()) {
        SessionEntry e;
        e.path = file;
        e.name = name_of(file);
        const std::string stem = file.stem().string();
        if (auto pos = stem.find(history_files::PRODUCT_TAG); pos != std::string::npos) {
            e.instrument = stem.substr(0, pos);
        } else {
            auto t = read_instrument_from_db(file);
            e.instrument = (t && !t->empty()) ? *t : "?";
        }
        e.date = _parse_date_from_new_filename(stem);
        if (!e.date) e.date = _parse_date_from_legacy_filename(stem);
        e.size_bytes = _file_size_with_siblings(file);
        e.feed = _read_feed_from_db(file);
        out.push_back(std::move(e));
    }
    std::stable_sort(out.begin(), out.end(), [](const SessionEntry& a, const SessionEntry& b) {
        if (a.date.has_value() != b.date.has_value()) return a.date.has_value();
        return a.date && *a.date > *b.date;
    });
    return out;
}

HistoryManager::TrashResult HistoryManager::delete_all_sessions_to_trash(std::optional<fs::path> keep) {
    TrashResult result;
    std::vector<std::pair<fs::path, std::int64_t>> files;
    for (const auto& file : _iter_all_history_files()) {
        if (keep && _same_file(file, keep)) continue;
        files.emplace_back(file, _file_size_with_siblings(file));
    }
    _release_all_file_handles();
    for (const auto& [file, size] : files) {
        bool failed = false;
        for (const auto& piece : {history_sessions::with_suffix(file, "-wal"), history_sessions::with_suffix(file, "-shm"),
                                  file}) {
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(piece, ec))) continue;
            std::optional<fs::path> landed;
            try {
                landed = _move_to_trash ? _move_to_trash(piece) : history_sessions::move_to_trash(piece);
            } catch (...) {
                landed.reset();
            }
            if (!landed) {
                failed = true;
                ++result.errors;
                log()->warn("[HISTORY] could not move to trash (in use?): " + name_of(piece));
            }
        }
        if (!failed) {
            ++result.count;
            result.bytes += size;
        }
    }
    log()->info("[HISTORY] Deleted " + std::to_string(result.count) + " session file(s) to Recycle Bin (" +
                fmt::format("{:.1f}", static_cast<double>(result.bytes) / 1'000'000.0) + " MB, " +
                std::to_string(result.errors) + " error(s))");
    return result;
}

// ================================================================ export

HistoryManager::ExportResult HistoryManager::export_session_file(const fs::path& source_path,
                                                                 const fs::path& destination_path) const {
    ExportResult result;
    std::error_code ec;
    const fs::path source = source_path;
    if (!fs::exists(source, ec)) {
        result.error = "File not found: " + name_of(source);
        return result;
    }
    fs::path destination = destination_path;
    if (lower(destination.extension().string()) != ".db") destination.replace_extension(".db");

    // The destination and its siblings are removed below: it must be neither the source (by any
    // path, link or hard link) nor a file this store is using.
    auto same = [&](const fs::path& a, const fs::path& b) {
        if (history_files::same_file(a, b)) return true;
        std::error_code e;
        return fs::exists(a, e) && fs::exists(b, e) && fs::equivalent(a, b, e);
    };
    if (same(destination, source) || same(destination, _make_filepath(get_current_trading_day())) ||
        (!_current_file.empty() && same(destination, _current_file))) {
        result.error = "Choose a different file to export to";
        return result;
    }

    std::optional<sql::Database> dst;
    std::optional<sql::Database> src;
    try {
        for (const auto& piece : {destination, history_sessions::with_suffix(destination, "-wal"),
                                  history_sessions::with_suffix(destination, "-shm")}) {
            std::error_code rec;
            fs::remove(piece, rec);
            if (rec) throw fs::filesystem_error("cannot remove", piece, rec);
        }
        // A read-only connection still reads the write-ahead log, so rows not yet checkpointed
        // are part of the copy, and closing it never checkpoints or changes the source.
        src.emplace(history_sessions::open_untrusted(source, 10000));
        dst.emplace(destination, sql::OpenMode::ReadWriteCreate, 10000);

        sqlite3_backup* backup = sqlite3_backup_init(dst->handle(), "main", src->handle(), "main");
        if (!backup) {
            throw sql::SqliteError(sqlite3_errcode(dst->handle()), sqlite3_extended_errcode(dst->handle()),
                                   sqlite3_errmsg(dst->handle()));
        }
        int rc = SQLITE_OK;
        for (int attempt = 0; attempt < 50; ++attempt) {
            rc = sqlite3_backup_step(backup, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) {
            const int code = sqlite3_errcode(dst->handle());
            throw sql::SqliteError(rc, code == SQLITE_OK ? rc : sqlite3_extended_errcode(dst->handle()),
                                   code == SQLITE_OK ? sqlite3_errstr(rc) : sqlite3_errmsg(dst->handle()));
        }
        dst->exec("PRAGMA journal_mode=DELETE");
        if (dst->in_transaction()) dst->exec("COMMIT");
        log()->info("[HISTORY] Exported " + name_of(source) + " -> " + name_of(destination));
        result.success = true;
        result.filename = name_of(destination);
    } catch (const std::exception& e) {
        log()->error(std::string("[HISTORY] export_session_file failed: ") + e.what());
        result = ExportResult{};
        result.error = e.what();
    }
    if (dst) dst->close_quietly();
    if (src) src->close_quietly();
    return result;
}

// ================================================================ daily panel reference tables

namespace {

template <typename Body>
void save_panel(HistoryManager& m, const char* failure_prefix, Body&& body) {
    std::lock_guard lock(m._db_lock);
    try {
        sql::Database* db = m._live_write_conn();
        if (!db) return;
        m._write_transaction(*db, [&](sql::Database& d) { body(d); });
    } catch (const std::exception& e) {
        log()->warn(std::string(failure_prefix) + e.what());
    }
}

template <typename Row, typename Read>
std::vector<Row> read_panel(HistoryManager& m, const char* sql_text, const char* failure_prefix, Read&& read) {
    std::lock_guard lock(m._db_lock);
    std::vector<Row> out;
    if (!m.conn) return out;
    try {
        auto st = m.conn->prepare(sql_text);
        while (st.step()) out.push_back(read(st));
    } catch (const std::exception& e) {
        log()->debug(std::string(failure_prefix) + e.what());
        out.clear();
    }
    return out;
}

}  // namespace

void HistoryManager::save_panel_daily_ohlc(const std::vector<PanelOhlcBar>& ohlc_bars) {
    save_panel(*this, "[HISTORY] Failed to save panel OHLC: ", [&](sql::Database& db) {
        auto st = db.prepare(
            "INSERT OR REPLACE INTO panel_daily_ohlc (bar_date, open, high, low, close) VALUES (?, ?, ?, ?, ?)");
        for (const auto& b : ohlc_bars) {
            st.execute({b.date, sql::real_or_null(b.open), sql::real_or_null(b.high), sql::real_or_null(b.low),
                        sql::real_or_null(b.close)});
        }
        log()->info("[HISTORY] Saved " + std::to_string(ohlc_bars.size()) + " daily OHLC bars to panel_daily_ohlc");
    });
}

void HistoryManager::save_panel_daily_vrp(const std::vector<std::pair<std::string, double>>& vrp_series, double mean,
                                          double std) {
    save_panel(*this, "[HISTORY] Failed to save panel VRP: ", [&](sql::Database& db) {
        auto st = db.prepare("INSERT OR REPLACE INTO panel_daily_vrp (bar_date, vrp_value) VALUES (?, ?)");
        for (const auto& [d, v] : vrp_series) st.execute({d, sql::real_or_null(v)});
        auto meta = db.prepare("INSERT OR REPLACE INTO panel_metadata (key, value) VALUES (?, ?)");
        meta.execute({std::string("vrp_dist_mean"), sql::real_or_null(mean)});
        meta.execute({std::string("vrp_dist_std"), sql::real_or_null(std)});
        log()->info("[HISTORY] Saved " + std::to_string(vrp_series.size()) +
                    " daily VRP bars + stats to panel_daily_vrp");
    });
}

void HistoryManager::save_panel_daily_iv_hv(const std::vector<PanelIvHv>& iv_hv_series) {
    save_panel(*this, "[HISTORY] Failed to save panel IV/HV: ", [&](sql::Database& db) {
        auto st = db.prepare("INSERT OR REPLACE INTO panel_daily_iv_hv (bar_date, iv_value, hv_value) VALUES (?, ?, ?)");
        for (const auto& r : iv_hv_series) st.execute({r.date, sql::real_or_null(r.iv), sql::real_or_null(r.hv)});
        log()->info("[HISTORY] Saved " + std::to_string(iv_hv_series.size()) +
                    " daily IV/HV bars to panel_daily_iv_hv");
    });
}

void HistoryManager::save_panel_vol_index_daily(const std::vector<double>& vol_daily_closes,
                                                const std::vector<std::string>& vol_daily_dates) {
    if (vol_daily_closes.empty() || vol_daily_dates.empty()) return;
    if (vol_daily_closes.size() != vol_daily_dates.size()) {
        log()->warn("[HISTORY] Vol index daily closes/dates length mismatch");
        return;
    }
    save_panel(*this, "[HISTORY] Failed to save vol index daily: ", [&](sql::Database& db) {
        auto st = db.prepare("INSERT OR REPLACE INTO panel_vol_index_daily (bar_date, close) VALUES (?, ?)");
        for (std::size_t i = 0; i < vol_daily_closes.size(); ++i) {
            st.execute({vol_daily_dates[i], sql::real_or_null(vol_daily_closes[i])});
        }
        log()->info("[HISTORY] Saved " + std::to_string(vol_daily_closes.size()) + " vol index daily closes");
    });
}

std::vector<HistoryManager::PanelOhlcBar> HistoryManager::get_panel_daily_ohlc() {
    return read_panel<PanelOhlcBar>(
        *this, "SELECT bar_date, open, high, low, close FROM panel_daily_ohlc ORDER BY bar_date",
        "[HISTORY] No panel OHLC data: ", [](sql::Statement& st) {
            return PanelOhlcBar{st.get_text(0), st.get_double(1), st.get_double(2), st.get_double(3), st.get_double(4)};
        });
}

HistoryManager::PanelVrp HistoryManager::get_panel_daily_vrp() {
    std::lock_guard lock(_db_lock);
    PanelVrp out;
    if (!conn) return out;
    try {
        auto st = conn->prepare("SELECT bar_date, vrp_value FROM panel_daily_vrp ORDER BY bar_date");
        while (st.step()) out.series.emplace_back(st.get_text(0), st.get_double(1));
        auto meta = conn->prepare("SELECT key, value FROM panel_metadata WHERE key IN ('vrp_dist_mean', 'vrp_dist_std')");
        while (meta.step()) {
            (meta.get_text(0) == "vrp_dist_mean" ? out.mean : out.std) = meta.get_double(1);
        }
    } catch (const std::exception& e) {
        log()->debug(std::string("[HISTORY] No panel VRP data: ") + e.what());
        return PanelVrp{};
    }
    return out;
}

std::vector<HistoryManager::PanelIvHv> HistoryManager::get_panel_daily_iv_hv() {
    return read_panel<PanelIvHv>(
        *this, "SELECT bar_date, iv_value, hv_value FROM panel_daily_iv_hv ORDER BY bar_date",
        "[HISTORY] No panel IV/HV data: ",
        [](sql::Statement& st) { return PanelIvHv{st.get_text(0), st.get_double(1), st.get_double(2)}; });
}

std::vector<double> HistoryManager::get_panel_vol_index_daily() {
    return read_panel<double>(*this, "SELECT close FROM panel_vol_index_daily ORDER BY bar_date",
                              "[HISTORY] No vol index daily data: ",
                              [](sql::Statement& st) { return st.get_double(0); });
}

}  // namespace pelko
