/*
 * Tests whether a bundle's numbers can be used, with two strengths of check. A lone number must be
 * finite when present, so a NaN fails it, while a vector fails only on an infinity. The smaller
 * predicates hold no state, and the bundle check joins them with a short-circuiting chain that
 * stops at the first failure.
 */
#include "contract/finite_exposure.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace pelko {

namespace {

// A NaN in a curve or a per-strike column is an unknown point; an infinity is an overflow.
bool no_infinity(const std::vector<double>& values) {
    return std::ranges::none_of(values, [](double v) { return std::isinf(v); });
}

}  // namespace

bool finite_value(const Tri<double>& v) { return !v.opt() || std::isfinite(*v.opt()); }
bool finite_value(const std::optional<double>& v) { return !v || std::isfinite(*v); }

bool finite_levels(const std::optional<StateLevels>& l) {
    return !l || (finite_value(l->zero_gamma) && finite_value(l->call_wall) && finite_value(l->put_wall) &&
                  finite_value(l->net_gamma));
}

bool finite_curves(const CurveMap& curves) {
    return std::ranges::all_of(curves, [](const auto& entry) {
        const ExposureCurvePtr& c = entry.second;
        // The spot price is a plain double with no absent state, so a NaN there fails the whole
        // map; a null curve passes.
        return !c || (no_infinity(c->strikes) && no_infinity(c->values) && finite_value(c->level) &&
                      std::isfinite(c->spot_price) && finite_value(c->net_at_spot));
    });
}

bool finite_exposure_columns(const StrikeTable* table) {
    if (!table) return true;
    for (const std::string& name : table->column_names()) {
        // The match is a case-sensitive substring, so other columns may hold infinities and still
        // pass.
        if (name.find("gex") == std::string::npos) continue;
        if (const std::vector<double>* col = table->find(name); col && !no_infinity(*col)) return false;
    }
    return true;
}

bool finite_expiry_bundle(const ExpiryBundle& b) {
    return finite_exposure_columns(b.gex_data.get()) && finite_value(b.call_wall) && finite_value(b.put_wall) &&
           finite_value(b.pflip) && finite_value(b.feed_zero_gamma) && finite_levels(b.state_levels) &&
           finite_curves(b.curves);
}

}  // namespace pelko
