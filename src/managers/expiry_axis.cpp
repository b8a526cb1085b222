#include "managers/expiry_axis.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "managers/feed_freshness.h"
#include "core/logger.h"
#include "core/market_clock.h"

namespace pelko {
namespace {

const Logger& log() {
    static const Logger logger = get_logger("managers.data_coordinator");
    return logger;
}

}  // namespace

int expiry_contract_multiplier(std::optional<int> instrument_contract_multiplier) {
    return instrument_contract_multiplier && *instrument_contract_multiplier != 0 ? *instrument_contract_multiplier
                                                                                   : 100;
}

ExpiryBundle expiry_profile_bundle(const StrikeTablePtr& profile, const ExpiryProfileMetrics& metrics) {
    ExpiryBundle b;
    b.gex_data = profile;
    b.call_wall = Tri<double>::from_optional(metrics.call_wall);
    b.put_wall = Tri<double>::from_optional(metrics.put_wall);
    StrikeTable oi;
    oi.set_column("strike", profile->column("strike"));
    oi.set_column("call_oi", profile->column("call_oi"));
    oi.set_column("put_oi", profile->column("put_oi"));
    b.options_data = share(std::move(oi));
    return b;
}

ExpiryAxis::ExpiryAxis(BundleFlipFn flip, WallClock wall_clock, BundleFlipFn replay_flip)
    : _flip(std::move(flip)), _wall_clock(std::move(wall_clock)), _replay_flip(std::move(replay_flip)) {}

bool ExpiryAxis::build_expiry_manager(const WeeklyGexData& chain_data, std::optional<double> spot,
                                      int contract_multiplier, std::optional<MarketSession> market_session) {
    if (chain_data.empty()) return false;
    auto manager =
        std::make_shared<MultiExpiryManager>(contract_multiplier, MarketClock(std::move(market_session), _wall_clock));
    for (const auto& [expiration, strike_data] : chain_data) manager->store_expiration(expiration, strike_data);
    if (spot && *spot > 0.0) manager->compute_gex_profile(*spot);
    _expiry_manager = std::move(manager);
    log()->info("[EXPIRY] Manager initialized: {} expirations", chain_data.size());
    return true;
}

bool ExpiryAxis::expiry_chain_is_thin() const {
    return _expiry_manager && _expiry_manager->iv_coverage_is_low(Moment{});
}

bool ExpiryAxis::expiry_chain_retake_due(bool last_frame_usable, const InstrumentConfig* instrument) const {
    return last_frame_usable && expiry_chain_is_thin() && expects_data(instrument, Moment{}, _wall_clock);
}

ExpiryAxisParams ExpiryAxis::apply_expiry_axis(const ExpiryBundleMap& frame_bundles,
                                               const OfferedExpiries& frame_available, double spot,
                                               std::optional<UtcTime> ref, bool live, bool build_views) {
    ExpiryAxisParams params;
    if (!frame_bundles.empty()) {
        // Shipped or recorded bundles pass through; each flip is derived again from the bundle's
        // own curve. Bundles are immutable: one whose flip changes is replaced by a copy.
        ExpiryBundleMap bundles;
        for (const auto& [key, bundle] : frame_bundles) {
            const BundleFlipFn& flip_fn = !live && _replay_flip ? _replay_flip : _flip;
            const std::optional<double> flip =
                pelko::bundle_pflip(flip_fn, bundle ? bundle->gex_data.get() : nullptr, key);
            if (flip && *flip != 0.0) {
                auto updated = std::make_shared<ExpiryBundle>(*bundle);
                updated->pflip = *flip;
                bundles.emplace(key, std::move(updated));
            } else {
                bundles.emplace(key, bundle);
            }
        }
        params.expiry_bundles = std::move(bundles);
        params.available_expiries = frame_available;
        return params;
    }
    if (_expiry_manager && live) {
        params.expiry_manager = _expiry_manager;
        if (build_views) build_expiry_bundles(params, spot, ref);
    }
    return params;
}

void ExpiryAxis::build_expiry_bundles(ExpiryAxisParams& params, double spot, std::optional<UtcTime> ref) {
    if (!_expiry_manager || !_expiry_manager->has_data() || !(spot > 0.0)) return;
    std::vector<std::string>& offered = params.available_expiries[std::string(EXPIRY_SOURCE)];
    if (offered.empty()) offered.emplace_back("zero");
    for (const RawExpiryCategory& c : RAW_EXPIRY_CATEGORIES) {
        try {
            // Profile, then the metrics that describe it: one category at a time, in this order.
            const StrikeTablePtr profile = _expiry_manager->compute_gex_profile(spot, c.mode, 0.05, Moment(ref));
            if (!profile || profile->empty()) continue;
            const ExpiryProfileMetrics metrics = _expiry_manager->get_metrics(spot);
            auto bundle = std::make_shared<ExpiryBundle>(expiry_profile_bundle(profile, metrics));
            bundle->pflip = Tri<double>::from_optional(metrics.zero_gamma);
            bundle->max_pain = Tri<double>::null();            // the view has no max pain
            bundle->curves[CurveKey::CumGamma] = nullptr;      // ... and no cumulative gamma curve
            if (!params.expiry_bundles) params.expiry_bundles.emplace();
            (*params.expiry_bundles)[ExpiryBundleKey{std::string(EXPIRY_SOURCE), std::string(c.category)}] =
                std::move(bundle);
            if (std::find(offered.begin(), offered.end(), c.category) == offered.end())
                offered.emplace_back(c.category);
        } catch (const std::exception& e) {
            log()->warn("[EXPIRY] {} bundle build failed: {}", c.category, e.what());
        }
    }
}

std::optional<double> bundle_pflip(const BundleFlipFn& flip, const StrikeTable* frame, const FlipKey& key) {
    if (frame == nullptr || frame->empty() || !frame->has_number("strike") || !frame->has_number("net_gex"))
        return std::nullopt;
    if (!flip) return std::nullopt;
    try {
        const std::vector<double>& strike = frame->column("strike");
        std::vector<double> curve = frame->column("net_gex");
        // An unknown volume weighting adds nothing: a replayed raw-feed dish stores the column as
        // NULLs and must give the flip it gave live, where the column does not exist.
        if (const std::vector<double>* vol = frame->find("net_gex_vol")) {
            for (std::size_t i = 0; i < curve.size(); ++i)
                if (!std::isnan((*vol)[i])) curve[i] += (*vol)[i];
        }
        std::vector<std::size_t> order;
        order.reserve(strike.size());
        for (std::size_t i = 0; i < strike.size(); ++i)
            if (!std::isnan(strike[i])) order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return strike[a] < strike[b]; });
        std::vector<double> strikes(order.size()), running(order.size());
        double sum = 0.0;
        for (std::size_t k = 0; k < order.size(); ++k) {
            strikes[k] = strike[order[k]];
            // An unknown value adds nothing to the running sum.
            if (!std::isnan(curve[order[k]])) sum += curve[order[k]];
            running[k] = sum;
        }
        return flip(strikes, running, key);
    } catch (const std::exception& e) {
        log()->debug("[EXPIRY] bundle PFlip error: {}", e.what());
    }
    return std::nullopt;
}

}  // namespace pelko
