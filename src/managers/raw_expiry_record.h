#pragma once
// The raw feed's expiry dishes for the day file: the NEXT and WEEKLY profiles of the multi-expiry
// manager (the same manager the live exposure panel draws its views from, so a recorded dish
// equals the one shown), stamped with the frame they were computed on. The recording is thinned
// per category on the monotonic clock so the day file stays light: NEXT at most every 30 s,
// WEEKLY at most every 60 s. The store adds its own rule: a dish is written only when its stamp
// advanced.
//
// The recorder keeps only the categories' clocks; the manager is handed in per call. Its clocks
// survive a disconnect and a new manager, so after a reconnect the categories become due on the
// same clock as before.
//
// Thread rules: GUI thread only (the live side's throttled recording step); no lock.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/utc_time.h"
#include "data/multi_expiry_manager.h"
#include "managers/expiry_axis.h"

namespace pelko {

using ExpiryStampMap = std::map<ExpiryBundleKey, UtcTime>;

// The least time between two recorded dishes of a category, seconds; 60 for any other category.
double raw_expiry_record_cadence(std::string_view category);

// What one recording step hands to the store and the live expiry heatmap. Both maps hold the
// same keys, each none when it would be empty.
struct RawExpiryRecord {
    std::optional<ExpiryBundleMap> bundles;
    std::optional<ExpiryStampMap> stamps;
};

class RawExpiryRecorder final {
public:
    // An empty `clock` is the process's steady clock.
    explicit RawExpiryRecorder(MonotonicClock clock = {});

    // The dishes due now. Nothing, and no clock read or changed, without a manager, without
    // data or without a spot above 0. A category is due when it was never recorded or at least
    // its cadence has passed; an empty profile (no NEXT expiration) leaves its clock alone, so it
    // is tried again on the next call. A failure while computing a category is logged as
    // "[EXPIRY] raw <category> record build failed: …" and the other category is still built.
    // Each dish: `gex_data` the profile, the walls, `options_data`; no flip (replay derives it
    // from the dish's own curve). `ref` the profiles' reference time (none: now).
    RawExpiryRecord build_raw_expiry_record(MultiExpiryManager* manager, double spot, std::optional<UtcTime> ref,
                                            UtcTime timestamp);

    // The monotonic reading at which each category's last dish was recorded.
    const std::map<std::string, double, std::less<>>& last_recorded() const { return _raw_exp_last_rec; }

private:
    MonotonicClock _clock;
    std::map<std::string, double, std::less<>> _raw_exp_last_rec;
};

}  // namespace pelko
