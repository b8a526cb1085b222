// The data coordinator's start-up read of the open day file: today's open interest into the
// provider, then every replay series, before the _history controller shows the latest snapshot.

#include <exception>
#include <string>

#include "data/history_manager.h"
#include "managers/data_coordinator.h"

namespace pelko {

bool DataCoordinator::load_initial_history() {
    try {
        if (!_history || _history->get_count() <= 0) return false;
        if (_data_provider && _data_provider->pre_load_oi_from_history())
            detail::coordinator_log()->info("[DATA] OI pre-loaded from today's history");
        reload_history_series();
        return true;
    } catch (const std::exception& e) {
        detail::coordinator_log()->error(std::string("[DATA] Error loading historical data: ") + e.what());
        return false;
    }
}

}  // namespace pelko
