#pragma once
// Generated day files for the replay reader tests: a file with the store's schema (or a bare
// older layout) filled row by row with chosen values.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/history_manager.h"
#include "data/history_schema.h"
#include "data/sqlite_db.h"
#include "test_history_support.h"

namespace pelko::test {

inline constexpr const char* READERS_NOW = "2026-01-09T15:00:00+00:00";  // Friday 10:00 New York
inline constexpr TradingDay READERS_TODAY{date::year{2026}, date::month{1}, date::day{9}};
inline constexpr TradingDay READERS_YESTERDAY{date::year{2026}, date::month{1}, date::day{8}};

using Cells = std::vector<std::pair<std::string, sql::Value>>;

class DayFile {
public:
    // A file with the store's schema for the family.
    DayFile(const std::filesystem::path& path, bool precomputed) : db(path) {
        history_schema::create_tables_on_connection(db, precomputed, precomputed, "SPX");
    }
    // A file with only the given statements run (older or outside layouts).
    DayFile(const std::filesystem::path& path, const char* ddl) : db(path) { db.exec(ddl); }

    std::int64_t snapshot(const std::string& ts, const Cells& cells = {}) {
        std::string cols = "timestamp", marks = "?";
        sql::Values values{ts};
        bool has_spot = false;
        for (const auto& [name, v] : cells) {
            cols += ", " + name;
            marks += ", ?";
            values.push_back(v);
            has_spot = has_spot || name == "spot_price";
        }
        if (!has_spot && spot_required) {
            cols += ", spot_price";
            marks += ", ?";
            values.emplace_back(6000.0);
        }
        db.execute("INSERT INTO snapshots (" + cols + ") VALUES (" + marks + ")", values);
        return db.last_insert_rowid();
    }

    // One strike_greeks row per entry of `rows`, columns named by `cols` (strike first).
    void strikes(std::int64_t snapshot_id, const std::vector<std::string>& cols,
                 const std::vector<sql::Values>& rows) {
        std::string names = "snapshot_id", marks = "?";
        for (const auto& c : cols) {
            names += ", " + c;
            marks += ", ?";
        }
        auto st = db.prepare("INSERT INTO strike_greeks (" + names + ") VALUES (" + marks + ")");
        for (const auto& r : rows) {
            sql::Values v{snapshot_id};
            v.insert(v.end(), r.begin(), r.end());
            st.execute(v);
        }
    }

    void oi(double strike, sql::Value call, sql::Value put) {
        db.execute("INSERT OR REPLACE INTO open_interest (strike, call_oi, put_oi) VALUES (?, ?, ?)",
                   {strike, std::move(call), std::move(put)});
    }

    // One multi-expiry sample: its level row and strike rows (columns named by `cols`).
    std::int64_t sample(const std::string& source, const std::string& category, const std::string& ts,
                        const Cells& levels, const std::vector<std::string>& cols,
                        const std::vector<sql::Values>& rows) {
        std::string names = "source, category, timestamp", marks = "?, ?, ?";
        sql::Values values{source, category, ts};
        for (const auto& [n, v] : levels) {
            names += ", " + n;
            marks += ", ?";
            values.push_back(v);
        }
        db.execute("INSERT INTO expiry_levels (" + names + ") VALUES (" + marks + ")", values);
        const std::int64_t id = db.last_insert_rowid();
        std::string snames = "level_id", smarks = "?";
        for (const auto& c : cols) {
            snames += ", " + c;
            smarks += ", ?";
        }
        auto st = db.prepare("INSERT INTO expiry_strikes (" + snames + ") VALUES (" + smarks + ")");
        for (const auto& r : rows) {
            sql::Values v{id};
            v.insert(v.end(), r.begin(), r.end());
            st.execute(v);
        }
        return id;
    }

    sql::Database db;
    bool spot_required = true;
};

inline std::unique_ptr<HistoryManager> readers_manager(const std::filesystem::path& dir, std::string_view feed = "gexbot") {
    return std::make_unique<HistoryManager>(dir, "SPX", std::nullopt, feed, fixed_clock(READERS_NOW));
}

// Points the manager at another file for viewing, as the session operations do.
inline void view_file(HistoryManager& hm, const std::filesystem::path& path, TradingDay day) {
    std::lock_guard lock(hm._db_lock);
    hm.conn.reset();
    hm._set_current_file(path);
    hm._set_current_trading_day(day);
    hm._viewing_historical = day != READERS_TODAY;
    hm.clear_cache();
}

}  // namespace pelko::test
