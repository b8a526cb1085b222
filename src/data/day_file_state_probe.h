#pragma once
// What tests read of the day files' records that no caller of the store asks.

#include <cstdint>

namespace pelko::day_file_state {

struct DayFileStateProbe {
    // Ends of a way asked in the process so far, of a file on its way or not.
    static std::uint64_t way_ends_asked();
};

}  // namespace pelko::day_file_state
