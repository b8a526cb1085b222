#pragma once
// What a chart's intraday paths read of the history store: the snapshot count (the key of a
// chart's path cache) and the day's level table. A narrow interface so the paths are tested
// against a small fake and charts depend on no more of the store than this. GUI thread only,
// called synchronously from the frame step.

#include <cstdint>

#include "data/history_price_path.h"

namespace pelko {

class HistoryManager;

class PathStore {
public:
    virtual ~PathStore() = default;
    // Snapshots recorded in the current day file (price back-fill rows not counted).
    virtual std::int64_t get_count() = 0;
    // The day's level table indexed by time: "price" and the level columns, NaN for unknown;
    // null or empty when there is none.
    virtual DayFramePtr get_full_day_level_data() = 0;
};

// The store of the session, not owned: the panel hands a new one over after every instrument or
// feed switch, before the old store goes.
class HistoryPathStore final : public PathStore {
public:
    explicit HistoryPathStore(HistoryManager* history) : _history(history) {}
    std::int64_t get_count() override;
    DayFramePtr get_full_day_level_data() override;

private:
    HistoryManager* _history;
};

}  // namespace pelko
