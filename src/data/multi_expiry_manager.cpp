/*
 * Holds the option chains of several expirations and turns a chosen group of them into one
 * exposure-by-strike table plus its levels. store_expiration replaces a chain and raises the data
 * version, which the cached arrays, strike grouping, coverage counts and profile memo are checked
 * against. compute_gex_profile picks live expirations by the clock, prices each on its own, then
 * sums the results by strike. get_metrics computes nothing new from the chains: it reads the
 * profile and coverage left by the last successful compute, so that call has to come first. The
 * caches have no lock and some are written from const methods, so all calls belong on one thread.
 */
#include "data/multi_expiry_manager.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>

#include <fmt/format.h>

#include "analytics/gamma_calculator.h"
#include "analytics/oi_prep.h"
#include "core/logger.h"
#include "core/market_holidays.h"

namespace pelko {
namespace {

const Logger& log() {
    static const Logger logger = get_logger("data.multi_expiry_manager");
    return logger;
}

// "1234567" -> "1,234,567" (a leading minus kept).
std::string group_thousands(std::string text) {
    // The sign comes off first, otherwise it would count as a digit and "-123456" would become
    // "-,123,456".
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.erase(0, 1);
    const std::size_t dot = text.find('.');
    const std::string whole_digits = text.substr(0, dot);
    const std::string rest = dot == std::string::npos ? "" : text.substr(dot);
    std::string out;
    for (std::size_t i = 0; i < whole_digits.size(); ++i) {
        // A comma goes in wherever the digits left are a multiple of three: for "1234567" that is
        // at i = 1 (6 left) and i = 4 (3 left). The i test keeps a comma from leading the text.
        if (i && (whole_digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(whole_digits[i]);
    }
    return (negative ? "-" : "") + out + rest;
}

// An IV counts as present in the multi-expiry chain when it is above 0 (NaN is absent).
inline bool iv_present(double v) { return v > 0.0; }

// One shared table serves every early exit of compute_gex_profile, which keeps its promise never
// to return null.
StrikeTablePtr empty_table() {
    static const StrikeTablePtr empty = share(StrikeTable{});
    return empty;
}

}  // namespace

MultiExpiryManager::MultiExpiryManager(int contract_multiplier, MarketClock clock)
    : _clock(std::move(clock)), _contract_multiplier(contract_multiplier) {}

// Null for an expiration not stored. The pointer leads into the map itself: a later store of the
// same expiration changes what it shows, and clear() leaves it dangling.
const ExpiryStrikeData* MultiExpiryManager::strike_data(const std::string& expiration) const {
    auto it = _data.find(expiration);
    return it == _data.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------------
// Store

void MultiExpiryManager::store_expiration(const std::string& expiration, ExpiryStrikeData strike_data) {
    // Counted here because the map is moved into the store before the log line needs the number.
    const std::size_t count = strike_data.size();
    int call_iv_count = 0, put_iv_count = 0;
    double total_call_oi = 0.0, total_put_oi = 0.0;
    for (const auto& [strike, rec] : strike_data) {
        call_iv_count += iv_present(rec.call_iv) ? 1 : 0;
        put_iv_count += iv_present(rec.put_iv) ? 1 : 0;
        total_call_oi += oi_contracts(rec.call_oi);
        total_put_oi += oi_contracts(rec.put_oi);
    }
    // A second store of the same expiration replaces its whole chain; strikes are not merged.
    _data[expiration] = std::move(strike_data);
    // Rebuilt from the map keys, whose text order is date order for YYYYMMDD. The "five nearest"
    // and "next" filters rely on that order and do not sort again.
    _expirations.clear();
    for (const auto& [exp, unused] : _data) _expirations.push_back(exp);  // std::map: ascending text
    _cached_profile.reset();
    // This makes the chain arrays, grouping and coverage counts of every expiration stale at once,
    // not just those of the one stored. They are rebuilt when next asked for.
    _data_version += 1;
    _profile_memo.clear();
    log()->info("[WEEKLY_GEX] Stored {} strikes for {} | IV: {} calls, {} puts | OI: {} calls, {} puts", count,
                expiration, call_iv_count, put_iv_count, group_thousands(fmt::format("{:.0f}", total_call_oi)),
                group_thousands(fmt::format("{:.0f}", total_put_oi)));
}

// The data version is deliberately left running: restarting it could let an old memo match new
// data. The next store raises it, so nothing remembered from before can be taken for current.
void MultiExpiryManager::clear() {
    _data.clear();
    _expirations.clear();
    _arrays.clear();
    _logged_shape.clear();
    _cached_profile.reset();
    _last_compute_time.reset();
}

// ---------------------------------------------------------------------------------------------
// Clock rules

std::vector<std::string> MultiExpiryManager::_live_expirations(Moment reference_time) const {
    std::vector<std::string> out;
    for (const std::string& exp : _expirations) {
        // An expiration whose close cannot be computed is not live.
        try {
            // Strictly above 0, so an expiration stops being live at the very moment of its close.
            // The order of _expirations carries over to the result.
            if (_clock.seconds_to_expiry(Expiration(exp), reference_time) > 0.0)
                out.push_back(exp);
        } catch (const std::exception&) {
        }
    }
    return out;
}

std::vector<std::string> MultiExpiryManager::filter_expirations_weekly(Moment reference_time) const {
    const std::vector<std::string> live = _live_expirations(reference_time);
    if (live.empty()) return {};
    const date::year_month_day day = _clock.trading_day_of(reference_time);
    // Weekdays count from Monday as 0, so subtracting the weekday gives the week's Monday. If
    // Wednesday is day 1002, Monday is 1000 and Friday 1004, both ends included. Days of the week
    // already expired were dropped by the live rule.
    const std::int32_t monday = day_number(day) - weekday_of(day);
    const std::int32_t friday = monday + 4;
    std::vector<std::string> out;
    for (const std::string& exp : live) {
        try {
            const std::int32_t d = day_number(parse_expiration(exp));
            if (d >= monday && d <= friday) out.push_back(exp);
        } catch (const std::exception&) {
            // Not a YYYYMMDD text: skipped.
        }
    }
    return out;
}

std::vector<std::string> MultiExpiryManager::filter_expirations_5dte(Moment reference_time) const {
    std::vector<std::string> live = _live_expirations(reference_time);
    // Five expirations, however many calendar days they span. The size test matters: resize would
    // otherwise pad a shorter list with empty names.
    if (live.size() > 5) live.resize(5);
    return live;
}

std::vector<std::string> MultiExpiryManager::filter_expirations_next(Moment reference_time) const {
    const std::vector<std::string> live = _live_expirations(reference_time);
    // The first live expiration is the current one, so the next is the second. When the first
    // closes, the choice moves on by itself; with fewer than two live there is no group.
    if (live.size() < 2) return {};
    return {live[1]};
}

// Answers 0 both for a closed expiration and for one the clock cannot handle, so callers need a
// single test for "do not price this".
double MultiExpiryManager::_time_to_expiry(const std::string& expiration, Moment reference_time) const {
    try {
        if (_clock.seconds_to_expiry(Expiration(expiration), reference_time) <= 0.0)
            return 0.0;
        return _clock.time_to_expiry(Expiration(expiration), reference_time);
    } catch (const std::exception&) {
        return 0.0;
    }
}

// Counts strikes, not sides: one with open interest on either side counts once, and an IV on
// either side covers it. With open interest 100/0, 0/50 and 0/0 and an IV on the first strike
// alone, the result is {1, 2}.
std::pair<int, int> MultiExpiryManager::_iv_counts(const std::vector<std::string>& exps) const {
    // The chain changes only with a store; every profile frame asks for the same group again.
    if (_counts_memo.version == _data_version && _counts_memo.exps == exps) return _counts_memo.counts;
    int with_iv = 0, with_oi = 0;
    for (const std::string& exp : exps) {
        auto it = _data.find(exp);
        if (it == _data.end()) continue;
        for (const auto& [strike, rec] : it->second) {
            // Written as a negated "above 0" so that a NaN sum is skipped too.
            if (!(oi_contracts(rec.call_oi) + oi_contracts(rec.put_oi) > 0.0)) continue;
            ++with_oi;
            if (iv_present(rec.call_iv) || iv_present(rec.put_iv)) ++with_iv;
        }
    }
    _counts_memo = CountsMemo{exps, _data_version, {with_iv, with_oi}};
    return {with_iv, with_oi};
}

bool MultiExpiryManager::iv_coverage_is_low(Moment reference_time) const {
    const auto [present, total] = _iv_counts(_live_expirations(reference_time));
    // No strike with open interest means nothing is covered, which is reported as low and also
    // avoids dividing by zero.
    if (total == 0) return true;
    return static_cast<double>(present) / static_cast<double>(total) < MIN_GREEK_COVERAGE;
}

std::map<std::string, std::vector<std::pair<double, double>>> MultiExpiryManager::get_iv_surface() const {
    std::map<std::string, std::vector<std::pair<double, double>>> out;
    for (const std::string& exp : filter_expirations_5dte(Moment{})) {
        auto it = _data.find(exp);
        if (it == _data.end()) continue;
        std::vector<std::pair<double, double>> pairs;
        for (const auto& [strike, rec] : it->second) {  // std::map: ascending strikes
            const bool c = iv_present(rec.call_iv);
            const bool p = iv_present(rec.put_iv);
            // Both sides present give their mean (0.20 and 0.24 make 0.22), one side stands alone,
            // and a strike with neither is left out.
            if (c && p) pairs.emplace_back(strike, (rec.call_iv + rec.put_iv) / 2.0);
            else if (c) pairs.emplace_back(strike, rec.call_iv);
            else if (p) pairs.emplace_back(strike, rec.put_iv);
        }
        // An expiration without a single usable IV gets no entry, so callers never meet an empty
        // curve.
        if (!pairs.empty()) out.emplace(exp, std::move(pairs));
    }
    return out;
}

// Lays the strike map out as parallel arrays for the pricing loops: index i is the same strike in
// all five. A cached set is reused only at the current data version. An unknown expiration yields
// empty arrays.
std::shared_ptr<const MultiExpiryManager::ChainArrays> MultiExpiryManager::_expiration_arrays(
    const std::string& expiration) {
    auto cached = _arrays.find(expiration);
    if (cached != _arrays.end() && cached->second.first == _data_version) return cached->second.second;
    auto arrays = std::make_shared<ChainArrays>();
    auto it = _data.find(expiration);
    if (it != _data.end()) {
        const std::size_t n = it->second.size();
        arrays->strikes.reserve(n);
        arrays->call_iv.reserve(n);
        arrays->put_iv.reserve(n);
        arrays->call_oi.reserve(n);
        arrays->put_oi.reserve(n);
        for (const auto& [strike, rec] : it->second) {
            arrays->strikes.push_back(strike);
            arrays->call_iv.push_back(rec.call_iv);
            arrays->put_iv.push_back(rec.put_iv);
            arrays->call_oi.push_back(rec.call_oi);
            arrays->put_oi.push_back(rec.put_oi);
        }
    }
    std::shared_ptr<const ChainArrays> out = std::move(arrays);
    _arrays[expiration] = {_data_version, out};
    return out;
}

// ---------------------------------------------------------------------------------------------
// Profile

UtcTime MultiExpiryManager::instant_of(Moment reference_time) const {
    // The result feeds the memo key, so it has to exist for every kind of moment: an instant is
    // taken as it is, "now" is read from the clock, and the rest is converted through exchange
    // time.
    if (reference_time.kind() == Moment::Kind::Instant) return UtcTime{reference_time.micros()};
    if (reference_time.kind() == Moment::Kind::Now) return _clock.now();
    try {
        return _clock.exchange_time(reference_time).utc;
    } catch (const std::exception&) {
        // When the conversion fails, the raw microseconds still serve as a key.
        return UtcTime{reference_time.micros()};
    }
}

StrikeTable MultiExpiryManager::_compute_single_expiration(const std::string& expiration, double spot, double r,
                                                           Moment reference_time) {
    const double T = _time_to_expiry(expiration, reference_time);
    // An empty table tells compute_gex_profile to list this expiration as skipped. The negated
    // test also turns away a NaN time.
    if (!(T > 0.0)) return StrikeTable{};
    auto it = _data.find(expiration);
    if (it == _data.end() || it->second.empty()) return StrikeTable{};
    const std::shared_ptr<const ChainArrays> a = _expiration_arrays(expiration);
    const std::size_t n = a->strikes.size();
    // Exposure for a 1% move of spot. With multiplier 100 and spot 5000 the scale is 25,000,000,
    // so gamma 0.002 on 1,000 contracts gives 50,000,000.
    const double scale = static_cast<double>(_contract_multiplier) * spot * spot / 100.0;
    std::vector<double> gc(n), gp(n), wc(n), wp(n);
    bsm_gamma_into(spot, a->strikes.data(), a->call_iv.data(), n, T, r, gc.data());
    bsm_gamma_into(spot, a->strikes.data(), a->put_iv.data(), n, T, r, gp.data());
    oi_side_into(a->call_oi.data(), wc.data(), n);
    oi_side_into(a->put_oi.data(), wp.data(), n);
    std::vector<double> call_gex(n), put_gex(n), net_gex(n);
    for (std::size_t i = 0; i < n; ++i) {
        call_gex[i] = gc[i] * wc[i] * scale;
        // Puts carry the minus sign from here on, so net is a plain sum: a call side of 50,000,000
        // and a put side of 20,000,000 net to 30,000,000. The put wall and the zero-gamma search
        // depend on this sign.
        put_gex[i] = -(gp[i] * wp[i] * scale);
        net_gex[i] = call_gex[i] + put_gex[i];
    }
    StrikeTable out;
    out.set_column("strike", a->strikes);
    out.set_column("call_gex", std::move(call_gex));
    out.set_column("put_gex", std::move(put_gex));
    out.set_column("net_gex", std::move(net_gex));
    // The open interest columns hold the stored values, NaN included, while the exposures above
    // use the weights from oi_side_into. The strikes and open interest are copied because the
    // arrays stay in the cache.
    out.set_column("call_oi", a->call_oi);
    out.set_column("put_oi", a->put_oi);
    return out;
}

// Builds the union of strikes and each row's place in it. Strikes {5000, 5010} and {5005, 5010}
// give the union {5000, 5005, 5010} with rows {0, 2} and {1, 2}. The reference is to a member and
// holds the new group after the next call with another one.
const MultiExpiryManager::Grouping& MultiExpiryManager::grouping_for(const std::vector<std::string>& active) {
    // The version alone is not enough: the active group also changes when an expiration closes or
    // another view is asked for, without a store.
    if (_grouping.version == _data_version && _grouping.exps == active) return _grouping;
    Grouping g;
    g.exps = active;
    g.version = _data_version;
    for (const std::string& exp : active) {
        const std::shared_ptr<const ChainArrays> a = _expiration_arrays(exp);
        for (double s : a->strikes)
            if (!std::isnan(s)) g.strikes.push_back(s);
    }
    // Sorting comes first because unique removes only neighbouring duplicates and lower_bound
    // needs ascending order. NaN strikes were kept out above since they have no place in an
    // ordering.
    std::sort(g.strikes.begin(), g.strikes.end());
    g.strikes.erase(std::unique(g.strikes.begin(), g.strikes.end()), g.strikes.end());
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    for (const std::string& exp : active) {
        const std::shared_ptr<const ChainArrays> a = _expiration_arrays(exp);
        std::vector<std::size_t> rows(a->strikes.size(), NONE);
        for (std::size_t i = 0; i < a->strikes.size(); ++i) {
            if (std::isnan(a->strikes[i])) continue;
            // Every strike that reaches this point is in the union, so lower_bound lands on its
            // exact match.
            rows[i] = static_cast<std::size_t>(std::lower_bound(g.strikes.begin(), g.strikes.end(), a->strikes[i]) -
                                               g.strikes.begin());
        }
        g.rows.push_back(std::move(rows));
    }
    _grouping = std::move(g);
    return _grouping;
}

StrikeTablePtr MultiExpiryManager::compute_gex_profile(double spot, ExpiryGroup mode, double r,
                                                       Moment reference_time) {
    // The negated comparison refuses a NaN spot along with zero and negative ones.
    if (!has_data() || !(spot > 0.0)) return empty_table();
    const long long second = instant_of(reference_time).unix_seconds();
    // Spots that agree to four decimals within the same second share a result: 5000.12341 and
    // 5000.12344 both become 5000.1234. Each mode has its own entry, so switching views does not
    // push another one out.
    const MemoKey key{std::nearbyint(spot * 1e4) / 1e4, second, _data_version};
    auto memo = _profile_memo.find(mode);
    if (memo != _profile_memo.end() && memo->second.key == key) {
        // A hit has to restore the profile and coverage as well, because get_metrics reads them
        // and another mode may have been computed in between.
        _cached_profile = memo->second.table;
        _iv_coverage_pct = memo->second.coverage;
        return memo->second.table;
    }

    std::vector<std::string> selection;
    switch (mode) {
        case ExpiryGroup::Weekly: selection = filter_expirations_weekly(reference_time); break;
        case ExpiryGroup::Next: selection = filter_expirations_next(reference_time); break;
        case ExpiryGroup::FiveDte: selection = filter_expirations_5dte(reference_time); break;
    }
    if (selection.empty()) return empty_table();

    // Coverage is taken over the whole selection, including expirations that turn out to be
    // skipped below.
    const auto [with_iv, total_oi] = _iv_counts(selection);
    _iv_coverage_pct = total_oi > 0 ? static_cast<double>(with_iv) / static_cast<double>(total_oi) * 100.0 : 0.0;

    std::vector<std::string> active, skipped;
    std::vector<StrikeTable> tables;
    for (const std::string& exp : selection) {
        StrikeTable t = _compute_single_expiration(exp, spot, r, reference_time);
        if (t.row_count() == 0) {
            skipped.push_back(exp);
            continue;
        }
        // Both lists grow together, so index e below means the same expiration in active, tables
        // and g.rows.
        active.push_back(exp);
        tables.push_back(std::move(t));
    }
    if (active.empty()) return empty_table();

    // Stack in expiration order, group by exact strike and sum (NaN open interest skipped).
    const Grouping& g = grouping_for(active);
    const std::size_t m = g.strikes.size();
    std::vector<double> call_gex(m, 0.0), put_gex(m, 0.0), net_gex(m, 0.0), call_oi(m, 0.0), put_oi(m, 0.0), abs_gex(m);
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    for (std::size_t e = 0; e < tables.size(); ++e) {
        const StrikeTable& t = tables[e];
        const std::vector<std::size_t>& rows = g.rows[e];
        const double* cg = t.column("call_gex").data();
        const double* pg = t.column("put_gex").data();
        const double* ng = t.column("net_gex").data();
        const double* co = t.column("call_oi").data();
        const double* po = t.column("put_oi").data();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::size_t j = rows[i];
            if (j == NONE) continue;
            // Each column is tested by itself, since adding a single NaN would wipe out the sum
            // for that strike across all expirations.
            if (!std::isnan(cg[i])) call_gex[j] += cg[i];
            if (!std::isnan(pg[i])) put_gex[j] += pg[i];
            if (!std::isnan(ng[i])) net_gex[j] += ng[i];
            if (!std::isnan(co[i])) call_oi[j] += co[i];
            if (!std::isnan(po[i])) put_oi[j] += po[i];
        }
    }
    // Taken from the summed sides, so it shows size where net cancels: call 30 and put -20 give
    // net 10 but absolute 50.
    for (std::size_t j = 0; j < m; ++j) abs_gex[j] = std::fabs(call_gex[j]) + std::fabs(put_gex[j]);
    StrikeTable profile;
    profile.set_column("strike", g.strikes);
    profile.set_column("call_gex", std::move(call_gex));
    profile.set_column("put_gex", std::move(put_gex));
    profile.set_column("net_gex", std::move(net_gex));
    profile.set_column("call_oi", std::move(call_oi));
    profile.set_column("put_oi", std::move(put_oi));
    profile.set_column("abs_gex", std::move(abs_gex));

    StrikeTablePtr shared = share(std::move(profile));
    _cached_profile = shared;
    _last_compute_time = _clock.now();
    _profile_memo[mode] = MemoEntry{key, shared, _iv_coverage_pct};
    _log_profile_shape(mode, static_cast<int>(m), static_cast<int>(active.size()), static_cast<int>(selection.size()),
                       skipped, with_iv, total_oi);
    return shared;
}

// Adds up net exposure from the lowest strike and returns the strike where the running sum is
// smallest. Net values -5, -3, 4, 6 at 5000, 5010, 5020, 5030 run -5, -8, -4, 2, so the answer is
// 5010. It is always a listed strike, never an interpolated one.
std::optional<double> MultiExpiryManager::_find_zero_gamma(const StrikeTable& profile, double /*spot*/) {
    const std::size_t n = profile.row_count();
    if (n == 0) return std::nullopt;
    const std::vector<double>& strike = profile.column("strike");
    const std::vector<double>& net = profile.column("net_gex");
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts positions rather than the columns, which belong to a read-only table. Profiles from
    // compute_gex_profile are ascending already and skip this.
    if (!std::is_sorted(strike.begin(), strike.end()))
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return strike[a] < strike[b]; });
    if (n < 2) return std::nullopt;
    double running = 0.0, best_value = 0.0;
    std::size_t best = 0;
    bool all_zero = true;
    for (std::size_t k = 0; k < n; ++k) {
        running += net[order[k]];
        all_zero &= running == 0.0;
        // The first strike is taken unconditionally, as a running sum that stays positive would
        // never fall below the initial 0. The strict comparison keeps the lowest strike on a tie.
        if (k == 0 || running < best_value) {
            best_value = running;
            best = order[k];
        }
    }
    if (all_zero) return std::nullopt;
    return strike[best];
}

ExpiryProfileMetrics MultiExpiryManager::get_metrics(double spot) const {
    ExpiryProfileMetrics m;
    // Without a profile the defaults stand: no levels and regime "unknown".
    if (!_cached_profile || _cached_profile->row_count() == 0) return m;
    const StrikeTable& p = *_cached_profile;
    const std::vector<double>& strike = p.column("strike");
    const std::vector<double>& call = p.column("call_gex");
    const std::vector<double>& put = p.column("put_gex");
    const std::vector<double>& net = p.column("net_gex");
    double total = 0.0;
    for (double v : net) total += std::isnan(v) ? 0.0 : v;
    m.net_gamma = total;
    std::size_t hi = 0, lo = 0;
    for (std::size_t i = 1; i < strike.size(); ++i) {
        // Strict comparisons leave a tie with the lower strike.
        if (call[i] > call[hi]) hi = i;
        if (put[i] < put[lo]) lo = i;
    }
    // A wall needs exposure of its own sign; a side that is zero everywhere has none.
    if (call[hi] > 0.0) m.call_wall = strike[hi];
    if (put[lo] < 0.0) m.put_wall = strike[lo];
    m.zero_gamma = _find_zero_gamma(p, spot);
    // Spot exactly on the level counts as "negative". Without a level the regime stays "unknown".
    if (m.zero_gamma) m.regime = spot > *m.zero_gamma ? "positive" : "negative";
    m.last_update = _last_compute_time;
    m.iv_coverage = _iv_coverage_pct;
    return m;
}

// Logs a mode only when its shape differs from the last one logged, so recomputing with every new
// spot does not flood the log. A change of coverage matters only when it crosses the low mark.
void MultiExpiryManager::_log_profile_shape(ExpiryGroup mode, int n_strikes, int n_active, int n_exps,
                                            const std::vector<std::string>& skipped, int iv_present_count,
                                            int total_oi) {
    // Judged before rounding, so 69.6 is low although the line prints 70%.
    const bool low = _iv_coverage_pct < LOW_IV_COVERAGE_PCT;
    Shape shape{n_strikes, n_active, n_exps, skipped, low};
    auto it = _logged_shape.find(mode);
    if (it != _logged_shape.end() && it->second == shape) return;
    _logged_shape[mode] = shape;
    // Whole percent, ties to even.
    const long long pct = static_cast<long long>(std::nearbyint(_iv_coverage_pct));
    std::string line = fmt::format("[WEEKLY_GEX] {} profile: {} strikes, {}/{} expirations active", to_string(mode), n_strikes,
                                   n_active, n_exps);
    if (!skipped.empty()) line += ", skipped expired/empty: " + fmt::format("{}", fmt::join(skipped, ", "));
    line += fmt::format(" | IV coverage {}%", pct);
    log()->info("{}", line);
    if (low) {
        log()->warn("[WEEKLY_GEX] Low IV coverage ({}%) \u2014 {}/{} strikes with OI have IV. Profile may be incomplete.",
                    pct, iv_present_count, total_oi);
    }
}

}  // namespace pelko
