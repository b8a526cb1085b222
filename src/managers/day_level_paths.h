#pragma once
// The day's recorded paths of the open day file: the spot price and the level paths (PFlip, the
// walls, the State walls, the GTBR bounds) at every row of its level table, the one the store's
// `get_full_day_level_data` reads. The table is read when a day file opens, extended by every row
// the writer is handed for the open file, and read again when a price back-fill replaced the
// file's bars, so the charts never read the store: they get a slice of this log in the chart
// record.
//
// Each point keeps the values as recorded (NaN for unknown) and each level carried forward over
// the rows that do not know it (rows before the first known value stay unknown), so a chart cuts
// a span without scanning the day before it.
//
// Threads: GUI thread only; views handed out are immutable and readable anywhere.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "contract/feed_contract.h"
#include "core/utc_time.h"
#include "managers/series_log.h"

namespace pelko {

class HistoryManager;
struct DayFrame;

// The level columns of the day table after "price", in the store's order.
inline constexpr std::array<std::string_view, 7> DAY_PATH_LEVEL_COLUMNS = {
    "zero_gamma", "call_wall", "put_wall", "state_call_wall", "state_put_wall", "gtbr_upper", "gtbr_lower"};
inline constexpr std::string_view DAY_PATH_PRICE_COLUMN = "price";

// The position of a level column in DAY_PATH_LEVEL_COLUMNS; none for the price or an unknown name.
std::optional<std::size_t> day_path_level_index(std::string_view column);

// One row of the day table.
struct LevelPathPoint {
    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    UtcTime time;
    double epoch = 0.0;  // whole seconds (the paths' time base)
    double price = NaN;
    std::array<double, DAY_PATH_LEVEL_COLUMNS.size()> levels{NaN, NaN, NaN, NaN, NaN, NaN, NaN};
    std::array<double, DAY_PATH_LEVEL_COLUMNS.size()> filled{NaN, NaN, NaN, NaN, NaN, NaN, NaN};

    double level(std::size_t column) const { return levels[column]; }
    double filled_level(std::size_t column) const { return filled[column]; }
};

using DayLevelPathLog = SeriesLog<LevelPathPoint>;

// The points of a day table, levels carried forward; a column the table lacks stays unknown.
std::vector<LevelPathPoint> level_path_points(const DayFrame& table);

// The row the store writes for a frame, as its level table reads it back: the stored timestamp,
// the spot price (0 when the frame has none), PFlip falling back to the feed's zero gamma, the
// walls, the State walls and the GTBR bounds.
LevelPathPoint recorded_level_point(UtcTime timestamp, const Metrics& metrics);

class DayLevelPaths final {
public:
    // Reads the open file's table; an empty or failed read leaves no points.
    void reload(HistoryManager& history);
    // Replaces the points by the table's.
    void assign(const DayFrame& table);
    // A row the open file gained: appended after the newest point; a row that falls among earlier
    // points (back-fill bars reaching past it) is merged in and wins a point of the same instant.
    void append_recorded(LevelPathPoint row);
    void clear();

    DayLevelPathLog::ViewPtr view() const { return _log.view(); }
    std::size_t size() const { return _log.size(); }

private:
    friend struct DayLevelPathsProbe;

    DayLevelPathLog _log;
};

}  // namespace pelko
