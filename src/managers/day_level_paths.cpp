// The day's recorded paths (see day_level_paths.h).

#include "managers/day_level_paths.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "core/logger.h"
#include "data/history_manager.h"
#include "data/history_price_path.h"
#include "data/history_rows.h"

namespace pelko {

namespace {

Logger& log() {
    static Logger l = get_logger("managers.day_level_paths");
    return l;
}


void carry_forward(LevelPathPoint& p, const LevelPathPoint* previous) {
    for (std::size_t c = 0; c < p.levels.size(); ++c) {
        const double v = p.levels[c];
        p.filled[c] = !std::isnan(v) ? v : previous ? previous->filled[c] : LevelPathPoint::NaN;
    }
}

}  // namespace

std::optional<std::size_t> day_path_level_index(std::string_view column) {
    for (std::size_t c = 0; c < DAY_PATH_LEVEL_COLUMNS.size(); ++c)
        if (DAY_PATH_LEVEL_COLUMNS[c] == column) return c;
    return std::nullopt;
}

std::vector<LevelPathPoint> level_path_points(const DayFrame& table) {
    std::vector<LevelPathPoint> out;
    out.reserve(table.rows());
    const std::vector<double>* price = table.column(DAY_PATH_PRICE_COLUMN);
    std::array<const std::vector<double>*, DAY_PATH_LEVEL_COLUMNS.size()> cols{};
    for (std::size_t c = 0; c < cols.size(); ++c) cols[c] = table.column(DAY_PATH_LEVEL_COLUMNS[c]);
    for (std::size_t i = 0; i < table.rows(); ++i) {
        LevelPathPoint p;
        p.time = table.index[i];
        p.epoch = static_cast<double>(p.time.unix_seconds());
        if (price) p.price = (*price)[i];
        for (std::size_t c = 0; c < cols.size(); ++c)
            if (cols[c]) p.levels[c] = (*cols[c])[i];
        carry_forward(p, out.empty() ? nullptr : &out.back());
        out.push_back(p);
    }
    return out;
}

LevelPathPoint recorded_level_point(UtcTime timestamp, const Metrics& metrics) {
    const auto values = history_rows::snapshot_value_map(metrics, timestamp, std::nullopt);
    const auto value = [&](std::string_view column) {
        const auto it = values.find(column);
        return it == values.end() ? LevelPathPoint::NaN : history_price_path::stored_number(it->second);
    };
    LevelPathPoint p;
    // The time as the file keeps it (its text read back), so the point sits where a read puts it.
    const auto stored = values.find("timestamp");
    const auto* text = stored == values.end() ? nullptr : std::get_if<std::string>(&stored->second);
    p.time = text ? parse_utc(*text).value_or(timestamp) : timestamp;
    p.epoch = static_cast<double>(p.time.unix_seconds());
    p.price = value("spot_price");
    const double pflip = value("pflip");
    p.levels[0] = !std::isnan(pflip) ? pflip : value("zero_gamma");
    for (std::size_t c = 1; c < DAY_PATH_LEVEL_COLUMNS.size(); ++c) p.levels[c] = value(DAY_PATH_LEVEL_COLUMNS[c]);
    return p;
}

void DayLevelPaths::reload(HistoryManager& history) {
    try {
        const DayFramePtr table = history.get_full_day_level_data();
        if (table) assign(*table);
        else clear();
    } catch (const std::exception& e) {
        log()->error(std::string("[DATA] Day paths read failed: ") + e.what());
        clear();
    }
}

void DayLevelPaths::assign(const DayFrame& table) { _log.assign(level_path_points(table)); }

void DayLevelPaths::append_recorded(LevelPathPoint row) {
    if (_log.empty() || row.time > _log.back().time) {
        carry_forward(row, _log.empty() ? nullptr : &_log.back());
        _log.append(row);
        return;
    }
    // Back-fill bars reach past the row: put it in time order and carry the levels forward again.
    std::vector<LevelPathPoint> points = _log.view()->to_vector();
    const auto at = std::lower_bound(points.begin(), points.end(), row.time,
                                     [](const LevelPathPoint& p, UtcTime t) { return p.time < t; });
    if (at != points.end() && at->time == row.time) *at = row;
    else points.insert(at, row);
    for (std::size_t i = 0; i < points.size(); ++i) carry_forward(points[i], i ? &points[i - 1] : nullptr);
    _log.assign(points);
}

void DayLevelPaths::clear() { _log.clear(); }

}  // namespace pelko
