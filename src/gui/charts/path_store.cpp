/*
 * Answers from the history manager when one is set, otherwise with zero and an empty day frame.
 */
#include "gui/charts/path_store.h"

#include "data/history_manager.h"

namespace pelko {

std::int64_t HistoryPathStore::get_count() { return _history ? _history->get_count() : 0; }

DayFramePtr HistoryPathStore::get_full_day_level_data() {
    return _history ? _history->get_full_day_level_data() : empty_day_frame();
}

}  // namespace pelko
