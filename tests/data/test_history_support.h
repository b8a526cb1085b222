/*
 * Turns ISO strings into times and fixed clocks, and reads schema details and single integer
 * results through an already open database.
 */
#pragma once
// Small day-file helpers for the history store tests: fixed clocks, column lists, counts.

#include <algorithm>
#include <string>
#include <vector>

#include "core/utc_time.h"
#include "data/sqlite_db.h"

namespace pelko::test {

// The text must be one parse_utc accepts, because its result is dereferenced directly.
inline UtcTime at(const char* iso) { return *parse_utc(iso); }

// A clock that always says `iso`.
inline WallClock fixed_clock(const char* iso) {
    UtcTime t = at(iso);
    return [t] { return t; };
}

inline std::vector<std::string> columns_of(sql::Database& db, const std::string& table) {
    std::vector<std::string> out;
    // Index 1 of a table_info row is the column name; an unknown table yields no rows, hence an
    // empty list.
    auto st = db.prepare("PRAGMA table_info(" + table + ")");
    while (st.step()) out.push_back(st.get_text(1));
    return out;
}

inline bool has_column(sql::Database& db, const std::string& table, const std::string& col) {
    auto cols = columns_of(db, table);
    return std::find(cols.begin(), cols.end(), col) != cols.end();
}

inline std::int64_t count_rows(sql::Database& db, const std::string& sql) {
    auto v = db.query_value(sql);
    // No COUNT(*) can return -1, so it marks a query without a value; a non-integer value makes
    // std::get throw.
    return v ? std::get<std::int64_t>(*v) : -1;
}

inline bool object_exists(sql::Database& db, const std::string& type, const std::string& name) {
    return db.query_value("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?", {type, name}).has_value();
}

}  // namespace pelko::test
