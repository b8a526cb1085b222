#pragma once
// A recorded day the test builds as a day table and hands to a chart the way the chart record
// does: through the day paths log, as a slice.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/history_price_path.h"
#include "managers/day_level_paths.h"
#include "managers/series_slice.h"

namespace pelko::testing {

struct RecordedDay {
    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

    // A table of `rows` rows one `step_s` apart from `t0_s` (epoch seconds) with the given columns.
    static std::shared_ptr<DayFrame> table(std::int64_t t0_s, std::int64_t step_s, std::size_t rows,
                                           std::vector<std::string> columns) {
        auto f = std::make_shared<DayFrame>();
        f->columns = std::move(columns);
        f->values.assign(f->columns.size(), std::vector<double>(rows, NaN));
        for (std::size_t i = 0; i < rows; ++i)
            f->index.push_back(UtcTime::from_unix(t0_s + static_cast<std::int64_t>(i) * step_s));
        return f;
    }

    RecordedDay() = default;
    explicit RecordedDay(const DayFrame& f) { set(f); }

    void set(const DayFrame& f) { paths.assign(f); }
    // The whole day, as a live frame gets it.
    SeriesSlice<LevelPathPoint> slice() const { return SeriesSlice<LevelPathPoint>(paths.view()); }
    // The day up to a replayed frame's moment, as the chart record cuts it.
    SeriesSlice<LevelPathPoint> up_to(UtcTime t) const { return slice().up_to(t.seconds()); }

    DayLevelPaths paths;
};

}  // namespace pelko::testing
