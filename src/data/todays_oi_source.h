#pragma once
// What the raw feed's open-interest code needs of the history store: today's open-interest ladder
// and its expiration, read from the live day file of the session's own instrument and feed (never
// from a file that is merely being viewed). `HistoryManager` implements it; tests pass a fake.
//
// Threads: called on the GUI thread and the connection worker's thread; an implementation
// guards its own state.

#include <optional>
#include <string>
#include <utility>

#include "contract/feed_contract.h"

namespace pelko {

class TodaysOiSource {
public:
    virtual ~TodaysOiSource() = default;
    // Empty ladder when the live day file holds none yet. Never throws.
    virtual std::pair<OiData, std::optional<std::string>> get_todays_oi() = 0;
};

}  // namespace pelko
