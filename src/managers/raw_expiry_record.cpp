/*
 * Builds the expiry bundles that are due, each paired with the caller's timestamp, and remembers
 * per category when that last succeeded. Due times run on the monotonic clock, while the stamps
 * carry the frame's own time.
 */
#include "managers/raw_expiry_record.h"

#include <exception>
#include <memory>
#include <utility>

#include "core/logger.h"

namespace pelko {
namespace {

const Logger& log() {
    static const Logger logger = get_logger("managers.data_coordinator");
    return logger;
}

}  // namespace

double raw_expiry_record_cadence(std::string_view category) {
    if (category == "next") return 30.0;
    return 60.0;
}

// An empty clock is replaced here, so later calls can invoke _clock unchecked.
RawExpiryRecorder::RawExpiryRecorder(MonotonicClock clock)
    : _clock(clock ? std::move(clock) : system_monotonic_clock()) {}

RawExpiryRecord RawExpiryRecorder::build_raw_expiry_record(MultiExpiryManager* manager, double spot,
                                                           std::optional<UtcTime> ref, UtcTime timestamp) {
    RawExpiryRecord out;
    // Written as a negated comparison so that a NaN spot is rejected too.
    if (manager == nullptr || !manager->has_data() || !(spot > 0.0)) return out;
    // One reading serves the whole pass, so categories built together share the same start.
    const double now = _clock();
    ExpiryBundleMap bundles;
    ExpiryStampMap stamps;
    for (const RawExpiryCategory& c : RAW_EXPIRY_CATEGORIES) {
        const auto last = _raw_exp_last_rec.find(c.category);
        // With a cadence of 30, a category recorded at 100.0 is skipped at 129.9 and due at 130.0.
        if (last != _raw_exp_last_rec.end() && now - last->second < raw_expiry_record_cadence(c.category)) continue;
        try {
            const StrikeTablePtr profile = manager->compute_gex_profile(spot, c.mode, 0.05, Moment(ref));
            if (!profile || profile->empty()) continue;
            const ExpiryProfileMetrics metrics = manager->get_metrics(spot);
            const ExpiryBundleKey key{std::string(EXPIRY_SOURCE), std::string(c.category)};
            // The right side is evaluated before the map entry is created, so a build that throws
            // leaves no null bundle.
            bundles[key] = std::make_shared<const ExpiryBundle>(expiry_profile_bundle(profile, metrics));
            stamps[key] = timestamp;
            // Set last, so a category that threw or had an empty profile stays due.
            _raw_exp_last_rec[std::string(c.category)] = now;
        } catch (const std::exception& e) {
            log()->warn("[EXPIRY] raw {} record build failed: {}", c.category, e.what());
        }
    }
    if (!bundles.empty()) out.bundles = std::move(bundles);
    if (!stamps.empty()) out.stamps = std::move(stamps);
    return out;
}

}  // namespace pelko
