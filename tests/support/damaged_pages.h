#pragma once
// A day file with a few pages of one table overwritten (leaves, or an interior page over a run of
// them), as a disk or a copy tool leaves one: the pages are found by walking the table's b-tree in the file's own bytes (no SQLite
// extension needed), and the rows of the other tables still read.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/utc_time.h"
#include "data/sqlite_db.h"
#include "support/history_fixtures.h"

namespace pelko::test {

namespace detail_pages {

inline std::uint32_t be(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// Collects the leaf pages under `page` in key order, and the interior pages below the root (`page`
// at `depth` 0) in key order of their first keys.
inline void walk(const std::vector<unsigned char>& bytes, std::size_t page_size, std::uint32_t page,
                 std::vector<std::uint32_t>& leaves, std::vector<std::uint32_t>* interior = nullptr, int depth = 0) {
    const std::size_t start = static_cast<std::size_t>(page - 1) * page_size;
    const std::size_t header = start + (page == 1 ? 100 : 0);
    const unsigned char type = bytes.at(header);
    if (type == 0x0D) {  // a table leaf
        leaves.push_back(page);
        return;
    }
    if (type != 0x05) throw std::runtime_error("page " + std::to_string(page) + " is no table b-tree page");
    if (interior && depth > 0) interior->push_back(page);
    const std::uint32_t cells = be(bytes, header + 3, 2);
    for (std::uint32_t i = 0; i < cells; ++i) {
        const std::uint32_t cell = be(bytes, header + 12 + 2 * i, 2);
        walk(bytes, page_size, be(bytes, start + cell, 4), leaves, interior, depth + 1);
    }
    walk(bytes, page_size, be(bytes, header + 8, 4), leaves, interior, depth + 1);
}

struct TablePages {
    std::vector<std::uint32_t> leaves;
    std::vector<std::uint32_t> interior;  // below the root
};

inline TablePages table_pages(const std::filesystem::path& file, const std::string& table) {
    std::uint32_t root = 0;
    {
        sql::Database db(file, sql::OpenMode::Immutable);
        auto st = db.prepare("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?");
        st.bind(1, table);
        if (!st.step()) throw std::runtime_error("no table " + table);
        root = static_cast<std::uint32_t>(st.get_int64(0));
    }
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t page_size = be(bytes, 16, 2);
    if (page_size == 1) page_size = 65536;
    TablePages pages;
    walk(bytes, page_size, root, pages.leaves, &pages.interior);
    return pages;
}

}  // namespace detail_pages

// The interior pages of `table` below its root (each holds a run of the table's leaves), in key
// order. The file is read as it lies: no log beside it.
inline std::vector<std::uint32_t> table_interior_pages(const std::filesystem::path& file, const std::string& table) {
    return detail_pages::table_pages(file, table).interior;
}

// Lays `file` out again in pages of `bytes` (a power of two from 512): small pages give a small
// table interior pages below its root. Left with a rollback journal; no connection may have it.
inline void use_page_size(const std::filesystem::path& file, int bytes) {
    sql::Database db(file);
    db.exec("PRAGMA journal_mode=DELETE");
    db.exec("PRAGMA page_size=" + std::to_string(bytes));
    db.exec("VACUUM");
}

// The leaf pages of `table` in key order. The file is read as it lies: no log beside it.
inline std::vector<std::uint32_t> table_leaf_pages(const std::filesystem::path& file, const std::string& table) {
    return detail_pages::table_pages(file, table).leaves;
}

// Overwrites each page of `pages` with zeros: SQLite then reads it as damaged.
inline void overwrite_pages(const std::filesystem::path& file, const std::vector<std::uint32_t>& pages) {
    std::size_t page_size = 0;
    {
        std::ifstream in(file, std::ios::binary);
        unsigned char h[2] = {};
        in.seekg(16);
        in.read(reinterpret_cast<char*>(h), 2);
        page_size = (static_cast<std::size_t>(h[0]) << 8) | h[1];
        if (page_size == 1) page_size = 65536;
    }
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    const std::string zeros(page_size, '\0');
    for (std::uint32_t p : pages) {
        out.seekp(static_cast<std::streamoff>((p - 1) * page_size));
        out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    if (!out) throw std::runtime_error("could not overwrite pages of " + file.string());
}


// A day file of the family (`precomputed`) with `rows` snapshots a minute apart from `first_ts`,
// each with a net GEX and `strikes` strike rows with values for the heatmaps. The strike rows
// are written tick by tick, as the store writes them, or with `strike_by_strike` one strike of
// every tick after another (an outside writer's order: a tick's rows spread over the table).
inline void make_heatmap_day(const std::filesystem::path& file, const char* first_ts, bool precomputed, int rows = 60,
                             int strikes = 20, bool strike_by_strike = false) {
    DayFile day(file, precomputed);
    const UtcTime t0 = *parse_utc(first_ts);
    const auto strike_row = [](int k) -> sql::Values { return {5950.0 + 5.0 * k, 1.0e6 * (k + 1), 2.0e6 * (k + 1)}; };
    day.db.exec("BEGIN");
    std::vector<std::int64_t> ids;
    for (int i = 0; i < rows; ++i) {
        const std::int64_t id =
            day.snapshot(format_utc(t0 + 60.0 * i), {{"spot_price", 6000.0 + i}, {"net_gamma", 1.0e9 + i}});
        ids.push_back(id);
        if (strike_by_strike) continue;
        std::vector<sql::Values> strike_rows;
        for (int k = 0; k < strikes; ++k) strike_rows.push_back(strike_row(k));
        day.strikes(id, {"strike", "gex_oi", "gex_vol"}, strike_rows);
    }
    if (strike_by_strike) {
        for (int k = 0; k < strikes; ++k)
            for (const std::int64_t id : ids) day.strikes(id, {"strike", "gex_oi", "gex_vol"}, {strike_row(k)});
    }
    day.db.exec("COMMIT");
}

// Per tick (its epoch) of `intact` whether some of its strike rows do not read in `damaged`, its
// copy with pages overwritten.
inline std::map<double, bool> ticks_short_of_rows(const std::filesystem::path& intact,
                                                  const std::filesystem::path& damaged) {
    sql::Database whole(intact, sql::OpenMode::Immutable);
    sql::Database hurt(damaged, sql::OpenMode::Immutable);
    auto probe = hurt.prepare("SELECT * FROM strike_greeks WHERE rowid = ?");
    const auto reads = [&](std::int64_t rowid) {
        probe.reset();
        probe.bind(1, rowid);
        try {
            while (probe.step()) {
            }
            return true;
        } catch (const sql::SqliteError& e) {
            if (!e.is_corrupt()) throw;
            return false;
        }
    };
    std::map<double, bool> out;
    auto st = whole.prepare("SELECT g.rowid, s.timestamp FROM strike_greeks g JOIN snapshots s ON s.id = g.snapshot_id"
                            " WHERE s.net_gamma IS NOT NULL");
    while (st.step()) {
        bool& short_of_rows = out[parse_utc(st.get_text(1))->seconds()];
        short_of_rows = !reads(st.get_int64(0)) || short_of_rows;
    }
    return out;
}

// Overwrites three leaf pages of `table` spread over the file's rows.
inline void damage_three_pages(const std::filesystem::path& file, const std::string& table) {
    const std::vector<std::uint32_t> leaves = table_leaf_pages(file, table);
    if (leaves.size() < 8) throw std::runtime_error("too few " + table + " pages to damage a few");
    overwrite_pages(file, {leaves[leaves.size() / 4], leaves[leaves.size() / 2], leaves[3 * leaves.size() / 4]});
}

// A day of make_heatmap_day with three leaf pages of its strike_greeks spread over the day
// overwritten. The snapshots table reads whole. Gives the positions (in time order) whose
// strike rows meet a damaged page, ascending.
inline std::vector<std::int64_t> make_damaged_day(const std::filesystem::path& file, const char* first_ts,
                                                  bool precomputed, int rows = 60, int strikes = 20) {
    make_heatmap_day(file, first_ts, precomputed, rows, strikes);
    damage_three_pages(file, "strike_greeks");
    std::vector<std::int64_t> unreadable;
    sql::Database db(file, sql::OpenMode::Immutable);
    auto ids = db.prepare("SELECT id FROM snapshots ORDER BY timestamp");
    for (std::int64_t position = 0; ids.step(); ++position) {
        auto st = db.prepare("SELECT SUM(gex_oi) FROM strike_greeks WHERE snapshot_id = ?");
        st.bind(1, ids.get_int64(0));
        try {
            while (st.step()) {
            }
        } catch (const sql::SqliteError& e) {
            if (!e.is_corrupt()) throw;
            unreadable.push_back(position);
        }
    }
    return unreadable;
}

}  // namespace pelko::test
