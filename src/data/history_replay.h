#pragma once
// One recorded tick of a day file turned back into the frame a replay shows: its snapshots
// row, its strike_greeks rows, the file's open-interest ladder. Files of both feed families and
// of older versions come back through the same steps; a column a file lacks reads as its fixed
// default, except the few every day file has.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "data/history_readers.h"
#include "data/sqlite_db.h"

namespace pelko::history_replay {

// Converts the row `row` stands on (every snapshots column) with its id, reading the tick's
// strike rows (only the `present` strike_greeks columns) and the ladder over `db`. Throws on
// failure (a missing required column, an unparsable timestamp, a database error). Recorded
// expiry bundles are not attached here.
std::shared_ptr<DataPackage> convert_row(sql::Database& db, const sql::Statement& row, std::int64_t snapshot_id,
                                              const std::set<std::string, std::less<>>& present);

}  // namespace pelko::history_replay
