#pragma once
// A day file built row by row for the history readers' tests: the store's schema of either feed
// family (or an older or outside layout), recorded frames with any chosen columns (NULL sides
// and text in number columns included), and backfilled price bars stamped with any offset.
// Header-only; builds on DayFile of history_fixtures.h.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "support/history_fixtures.h"

namespace pelko::test {

class DayFileBuilder {
public:
    // The store's schema for the family: `precomputed` is the pre-computed feed's.
    DayFileBuilder(const std::filesystem::path& path, bool precomputed) : _file(path, precomputed) {}
    // Only the given statements (older or outside layouts).
    DayFileBuilder(const std::filesystem::path& path, const char* ddl) : _file(path, ddl) {}

    // A recorded frame at `ts` (stored as given); `cells` name any snapshot columns.
    DayFileBuilder& snapshot(const std::string& ts, const Cells& cells = {}) {
        _file.snapshot(ts, cells);
        return *this;
    }
    // A recorded frame with only its spot price (NULL when none).
    DayFileBuilder& spot(const std::string& ts, std::optional<double> price) {
        _file.snapshot(ts, {{"spot_price", price ? sql::Value(*price) : sql::null_value()}});
        return *this;
    }
    // A backfilled one-minute bar at `ts`, stamped as given (UTC or an exchange offset).
    DayFileBuilder& backfill(const std::string& ts, double price, std::optional<double> futures = std::nullopt) {
        _file.db.execute("INSERT INTO price_backfill (timestamp, spot_price, futures_price) VALUES (?, ?, ?)",
                         {ts, price, futures ? sql::Value(*futures) : sql::null_value()});
        return *this;
    }
    // An insert of a backfill bar at `price` fails (the statement aborts), for a backfill that
    // breaks part way through its write.
    DayFileBuilder& failing_backfill_at(double price) {
        // A trigger takes no bound value: the price is written as the shortest text that reads back
        // as it, with a point whatever the locale.
        _file.db.execute(fmt::format("CREATE TRIGGER IF NOT EXISTS fail_backfill BEFORE INSERT ON price_backfill "
                                     "WHEN NEW.spot_price = {} BEGIN SELECT RAISE(ABORT, 'backfill insert refused'); END",
                                     price));
        return *this;
    }
    // A file of a store from before the price backfill existed.
    DayFileBuilder& without_backfill_table() {
        _file.db.exec("DROP TABLE IF EXISTS price_backfill");
        return *this;
    }
    sql::Database& db() { return _file.db; }

private:
    DayFile _file;
};

}  // namespace pelko::test
