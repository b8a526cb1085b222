/*
 * Turns a frame's time to expiry and epoch into whole-number buckets and tests panels and open
 * interest, so the pipeline's requesters can tell whether a new job is due.
 */
#include "managers/curve_pipeline.h"

#include <cmath>

#include "analytics/oi_prep.h"

namespace pelko {

namespace {
constexpr double SECONDS_PER_YEAR = 31536000.0;
constexpr double TTM_BUCKET_S = 300.0;
}  // namespace

std::int64_t ttm_bucket(double ttm_years) {
    // 0.001 years is 31,536 s, which falls in bucket 105.
    return static_cast<std::int64_t>(std::floor(ttm_years * SECONDS_PER_YEAR / TTM_BUCKET_S));
}

std::int64_t minute_bucket(std::optional<double> epoch) {
    // NaN and infinity must stop here, since casting them to an integer is undefined.
    if (!epoch || *epoch == 0.0 || !std::isfinite(*epoch)) return 0;
    return static_cast<std::int64_t>(std::floor(*epoch / 60.0));
}

bool panel_open(const std::optional<std::vector<std::string>>& active_panels, std::string_view family) {
    if (!active_panels) return true;
    for (const std::string& id : *active_panels) {
        if (std::string_view(id).substr(0, family.size()) == family) return true;
    }
    return false;
}

bool charm_proj_ready(const StrikeTable* options_data) { return options_data && has_known_oi(*options_data); }

namespace detail {
const Logger& curve_log() {
    static const Logger logger = get_logger("managers.data_coordinator");
    return logger;
}
}  // namespace detail

}  // namespace pelko
