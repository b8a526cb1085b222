/*
 * Computes gamma exposure per strike and derives walls, flip level and summary metrics from it.
 * Session data (open interest baseline, gamma baseline, volume, tuning) sits in an immutable
 * Session value: a writer copies it, changes the copy and publishes that, while a reader works on
 * the value it loaded. calculate_gamma_exposure advances the session by one tick and returns an
 * enriched table, which calculate_all_metrics_enhanced then reads. The debounced walls and flips
 * live on the calculator itself and are tied to the session by its generation number.
 */
#include "analytics/gamma_calculator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "analytics/black_scholes.h"
#include "analytics/hot_loop.h"
#include "analytics/max_pain.h"
#include "contract/strike_table.h"
#include "core/literal.h"
#include "core/logger.h"

namespace pelko {

// ---------------------------------------------------------------------------------------------
// Internal state

struct GammaCalculatorEnhanced::Flat {
    // Distinct strikes ascending, with two value columns aligned to them.
    std::vector<double> strikes;
    // The meaning of the two columns depends on the owner: open interest, gamma or volume, calls
    // first and puts second.
    std::vector<double> a;
    std::vector<double> b;
};

// Holds the same ladder twice: the map is what baseline_oi() hands out, the flat is what the
// exposure calculation searches by strike.
struct GammaCalculatorEnhanced::OiState {
    OiData map;
    Flat flat;  // a = call_oi, b = put_oi (unknown kept as NaN)
};

// An empty map means that no baseline has been captured yet; warmup_step tests exactly that.
struct GammaCalculatorEnhanced::GammaState {
    GammaMap map;
    Flat flat;  // a = call_gamma, b = put_gamma
};

// Treated as immutable once published. The large parts hang on shared pointers, so copying a
// Session for a small change copies pointers and not ladders. The pointers start out on empty
// objects, which lets readers follow them without a null test.
struct GammaCalculatorEnhanced::Session {
    GammaTuning tuning;
    std::uint64_t generation = 0;  // advanced by every reset
    std::shared_ptr<const OiState> baseline_oi = std::make_shared<const OiState>();
    std::shared_ptr<const Flat> cumulative_volume = std::make_shared<const Flat>();
    std::shared_ptr<const GammaState> baseline_gamma = std::make_shared<const GammaState>();
    // Kept apart from the ladder because an empty ladder can be captured too, and then counts as
    // the session's baseline.
    bool baseline_captured = false;
    std::optional<UtcTime> session_start_time;
    int warmup_ticks = 0;
    // Part of the session, so the warning about absent open interest columns can appear once more
    // after a reset.
    bool warned_missing_oi = false;
};

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Marks a row whose strike has no match; it must be tested before the value is used as an index.
constexpr std::size_t NPOS = static_cast<std::size_t>(-1);

const Logger& log() {
    static const Logger logger = get_logger("analytics.gamma_calculator");
    return logger;
}

// Whole numbers with thousands separators ("1,234,567"); other values keep their decimals.
std::string thousands(double v) {
    if (!std::isfinite(v)) return literal(v);
    const bool whole = v == std::floor(v) && std::fabs(v) < 1e15;
    std::string text = whole ? fmt::format("{:.0f}", v) : fmt::format("{:.2f}", v);
    const bool negative = text[0] == '-';
    // The sign is taken off before grouping, or it would be counted as a digit and -123 would come
    // out as "-,123".
    if (negative) text.erase(0, 1);
    const std::size_t dot = text.find('.');
    std::string whole_digits = text.substr(0, dot);
    const std::string frac = dot == std::string::npos ? "" : text.substr(dot);
    std::string grouped;
    for (std::size_t i = 0; i < whole_digits.size(); ++i) {
        // A comma goes in where the number of digits still to come is a multiple of 3: for 1234567
        // that is before index 1 (6 left) and index 4 (3 left).
        if (i && (whole_digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(whole_digits[i]);
    }
    return (negative ? "-" : "") + grouped + frac;
}

std::string name_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + literal(std::string_view(names[i]));
    return out + "]";
}

// Infinity becomes 0 as well as NaN, unlike the places below that test for NaN alone.
inline double clean(double v) { return std::isfinite(v) ? v : 0.0; }

PELKO_VECTOR_LOOP void clean_in_place(double* __restrict v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) v[i] = std::isfinite(v[i]) ? v[i] : 0.0;
}

// (strike, a, b) rows into distinct ascending strikes; the last row of a strike wins and NaN
// strikes are left out.
template <class Flat>
Flat build_flat(const double* strike, const double* a, const double* b, std::size_t n) {
    Flat out;
    bool ascending = true;
    // The fast path needs strictly rising strikes without NaN. One equal pair, one step back or
    // one NaN sends the rows through the sort below.
    for (std::size_t i = 0; i < n; ++i) ascending &= !std::isnan(strike[i]) && (i == 0 || strike[i] > strike[i - 1]);
    if (ascending) {
        out.strikes.assign(strike, strike + n);
        out.a.assign(a, a + n);
        out.b.assign(b, b + n);
        return out;
    }
    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(strike[i])) order.push_back(i);
    // Stability matters here: equal strikes keep their row order, so the overwrite below leaves
    // the last row's values. Rows (100, 1), (95, 2), (100, 3) become 95 with 2 and 100 with 3.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return strike[x] < strike[y]; });
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        if (!out.strikes.empty() && out.strikes.back() == strike[i]) {
            out.a.back() = a[i];
            out.b.back() = b[i];
        } else {
            out.strikes.push_back(strike[i]);
            out.a.push_back(a[i]);
            out.b.push_back(b[i]);
        }
    }
    return out;
}

// Union of two flats; `newer` wins on a shared strike.
template <class Flat>
Flat merge_flat(const Flat& older, const Flat& newer) {
    // Both inputs must be strictly ascending, as build_flat leaves them; the walk then yields a
    // strictly ascending result in one pass.
    Flat out;
    const std::size_t total = older.strikes.size() + newer.strikes.size();
    out.strikes.reserve(total);
    out.a.reserve(total);
    out.b.reserve(total);
    std::size_t i = 0, j = 0;
    while (i < older.strikes.size() || j < newer.strikes.size()) {
        const bool take_new = j < newer.strikes.size() &&
                              (i >= older.strikes.size() || newer.strikes[j] <= older.strikes[i]);
        if (take_new) {
            // On a tie the older entry is stepped over, so the strike appears once. Older strikes
            // 95, 100 and newer 100, 105 give 95 from the older, then 100 and 105 from the newer.
            if (i < older.strikes.size() && older.strikes[i] == newer.strikes[j]) ++i;
            out.strikes.push_back(newer.strikes[j]);
            out.a.push_back(newer.a[j]);
            out.b.push_back(newer.b[j]);
            ++j;
        } else {
            out.strikes.push_back(older.strikes[i]);
            out.a.push_back(older.a[i]);
            out.b.push_back(older.b[i]);
            ++i;
        }
    }
    return out;
}

// Position of every row's strike in `keys` (exact match) or NPOS. Ascending rows are matched by
// one merge walk, others by binary search.
void lookup_rows(const double* strike, std::size_t n, const std::vector<double>& keys, std::size_t* out) {
    // The keys must be ascending and distinct. Strikes are compared exactly, without a tolerance,
    // so a strike has to arrive as the same double on each tick to be found again.
    const std::size_t m = keys.size();
    std::size_t j = 0;
    // Starting below any real strike keeps the first row from triggering a binary search.
    double prev = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const double s = strike[i];
        if (std::isnan(s)) {
            out[i] = NPOS;
            continue;
        }
        // The cursor j moves forward only, so a row whose strike lies below the previous one has
        // to place it anew.
        if (s < prev) j = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), s) - keys.begin());
        prev = s;
        while (j < m && keys[j] < s) ++j;
        out[i] = (j < m && keys[j] == s) ? j : NPOS;
    }
}

// The least volatility the engine prices (the header's rule).
constexpr double MIN_BSM_SIGMA = 0.02;

}  // namespace

void bsm_gamma_into(double spot, const double* strike, const double* sigma, std::size_t n, double T, double r,
                    double* out) {
    BsOutputs outputs;
    // Gamma is the one output requested; out must have room for n values.
    outputs.gamma = out;
    black_scholes_into({.spot = spot, .ttm = T, .r = r, .q = 0.0, .min_sigma = MIN_BSM_SIGMA}, strike, sigma, n,
                       outputs);
}

double bsm_gamma(double spot, double strike, double T, double sigma, double r) {
    // Passes the scalars as arrays of length 1, so a single price and a whole chain go through the
    // same formula and the same volatility floor.
    double out = 0.0;
    bsm_gamma_into(spot, &strike, &sigma, 1, T, r, &out);
    return out;
}

std::vector<double> bsm_gamma(double spot, std::span<const double> strike, double T, std::span<const double> sigma,
                              double r) {
    const std::size_t n = std::max(strike.size(), sigma.size());
    // Comes before the length check, so an empty side gives an empty result instead of an
    // exception, whatever the length of the other.
    if (strike.empty() || sigma.empty()) return {};
    // Lengths may differ if one side holds a single value, which is then repeated: 1 strike with 3
    // volatilities gives 3 gammas.
    if (strike.size() != sigma.size() && strike.size() != 1 && sigma.size() != 1)
        throw std::invalid_argument("bsm_gamma: strike and sigma lengths differ (" + std::to_string(strike.size()) +
                                    " and " + std::to_string(sigma.size()) + ")");
    std::vector<double> out(n);
    if (strike.size() == n && sigma.size() == n) {
        bsm_gamma_into(spot, strike.data(), sigma.data(), n, T, r, out.data());
    } else {
        // The kernel reads one strike and one volatility per element, so the single value is
        // spread over a full-length copy.
        std::vector<double> k(strike.begin(), strike.end()), s(sigma.begin(), sigma.end());
        if (k.size() == 1) k.assign(n, k[0]);
        if (s.size() == 1) s.assign(n, s[0]);
        bsm_gamma_into(spot, k.data(), s.data(), n, T, r, out.data());
    }
    return out;
}

std::vector<double> bsm_gamma(double spot, std::span<const double> strike, double T, double sigma, double r) {
    // One volatility for the whole chain, spread out because the kernel takes one per strike.
    std::vector<double> s(strike.size(), sigma);
    std::vector<double> out(strike.size());
    bsm_gamma_into(spot, strike.data(), s.data(), strike.size(), T, r, out.data());
    return out;
}

// Session state

std::optional<FlipIncumbent> FlipHolds::find(const FlipKey& key) const {
    auto it = _holds.find(key);
    if (it == _holds.end()) return std::nullopt;
    // Returns a copy, so the caller can replace the hold and still compare with the former
    // incumbent.
    return it->second;
}

// Tuning and generation are carried in from outside; the other fields start from their defaults,
// which stand for "nothing captured yet".
std::shared_ptr<const GammaCalculatorEnhanced::Session> GammaCalculatorEnhanced::fresh_session(
    const GammaTuning& tuning, std::uint64_t generation) {
    auto s = std::make_shared<Session>();
    s->tuning = tuning;
    s->generation = generation;
    return s;
}

GammaCalculatorEnhanced::GammaCalculatorEnhanced(int contract_multiplier, double strike_step, WallClock wall_clock)
    : GammaCalculatorEnhanced(GammaTuning{.contract_multiplier = contract_multiplier, .strike_step = strike_step},
                              std::move(wall_clock)) {}

// An empty clock is replaced here because the capture and debounce code calls it without testing
// it.
GammaCalculatorEnhanced::GammaCalculatorEnhanced(GammaTuning tuning, WallClock wall_clock)
    : _wall_clock(wall_clock ? std::move(wall_clock) : system_wall_clock()),
      _session(fresh_session(tuning, 0)) {}

// These getters each load the session anew. Two calls in a row may see different sessions if an
// update lands between them, so code that needs matching fields should load one session and read
// from that.
GammaTuning GammaCalculatorEnhanced::tuning() const { return session()->tuning; }
bool GammaCalculatorEnhanced::baseline_captured() const { return session()->baseline_captured; }
std::optional<UtcTime> GammaCalculatorEnhanced::session_start_time() const { return session()->session_start_time; }
int GammaCalculatorEnhanced::warmup_ticks() const { return session()->warmup_ticks; }
bool GammaCalculatorEnhanced::warned_missing_oi() const { return session()->warned_missing_oi; }

std::shared_ptr<const OiData> GammaCalculatorEnhanced::baseline_oi() const {
    const std::shared_ptr<const Session> s = session();
    // Points at the map but shares ownership of the whole state, so the caller's map stays alive
    // after a refresh or a reset has replaced it in the session.
    return std::shared_ptr<const OiData>(s->baseline_oi, &s->baseline_oi->map);
}

VolumeMap GammaCalculatorEnhanced::cumulative_volume() const {
    const std::shared_ptr<const Session> s = session();
    const Flat& flat = *s->cumulative_volume;
    // The volume is stored in flat form alone, so the map is built afresh for the caller and is
    // independent of the session.
    VolumeMap out;
    for (std::size_t i = 0; i < flat.strikes.size(); ++i) out.emplace(flat.strikes[i], VolumeRecord{flat.a[i], flat.b[i]});
    return out;
}

std::shared_ptr<const GammaMap> GammaCalculatorEnhanced::baseline_gamma() const {
    const std::shared_ptr<const Session> s = session();
    return std::shared_ptr<const GammaMap>(s->baseline_gamma, &s->baseline_gamma->map);
}

// Drops walls and flips that were held under an earlier generation. A reset does not touch the
// holds itself; it advances the generation, and the next method that uses them clears them here.
// Code that reads or writes the calculator's own holds for a decision has to call this first, or a
// level from the old session would resist the first level of the new one.
void GammaCalculatorEnhanced::_sync_holds(const Session& s) {
    if (s.generation == _holds_generation) return;
    _holds_generation = s.generation;
    _call_wall_prev.reset();
    _put_wall_prev.reset();
    _flip_holds.clear();
}

// Const getters cannot clear outdated holds, so they use this test to report none until
// _sync_holds has run.
bool GammaCalculatorEnhanced::_holds_current() const { return session()->generation == _holds_generation; }

std::optional<double> GammaCalculatorEnhanced::call_wall_prev() const {
    return _holds_current() ? _call_wall_prev : std::nullopt;
}

std::optional<double> GammaCalculatorEnhanced::put_wall_prev() const {
    return _holds_current() ? _put_wall_prev : std::nullopt;
}

std::optional<FlipIncumbent> GammaCalculatorEnhanced::flip_incumbent(const FlipKey& key) const {
    return _holds_current() ? _flip_holds.find(key) : std::nullopt;
}

namespace {

// A copy of the OI ladder with its flat columns.
template <class OiState>
std::shared_ptr<const OiState> oi_state_of(const OiData& oi_data) {
    auto state = std::make_shared<OiState>();
    state->map = oi_data;  // a copy: later changes to the caller's map stay out
    for (const auto& [strike, rec] : state->map) {
        // NaN strikes stay in the map but not in the flat. The flat follows the map's iteration
        // order, which has to be ascending for lookup_rows.
        if (std::isnan(strike)) continue;
        state->flat.strikes.push_back(strike);
        state->flat.a.push_back(rec.call_oi);
        state->flat.b.push_back(rec.put_oi);
    }
    return state;
}

void log_baseline_capture(const OiData& oi_data) {
    std::vector<std::pair<double, double>> calls, puts;
    double call_total = 0.0, put_total = 0.0;
    for (const auto& [strike, rec] : oi_data) {
        // The strike counts and totals in the log cover known positive open interest, so they can
        // be smaller than the ladder size printed beside them.
        if (oi_known_positive(rec.call_oi)) {
            calls.emplace_back(strike, rec.call_oi);
            call_total += rec.call_oi;
        }
        if (oi_known_positive(rec.put_oi)) {
            puts.emplace_back(strike, rec.put_oi);
            put_total += rec.put_oi;
        }
    }
    log()->info("[SYNTHETIC_OI] Baseline captured: {} strikes | Call OI: {} strikes, {} total | Put OI: {} strikes, {} total",
                oi_data.size(), calls.size(), thousands(call_total), puts.size(), thousands(put_total));
    // Prints up to five (strike, open interest) pairs per side, in ladder order.
    auto sample = [](const std::vector<std::pair<double, double>>& pairs) {
        std::string out = "[";
        for (std::size_t i = 0; i < pairs.size() && i < 5; ++i)
            out += (i ? ", (" : "(") + literal(pairs[i].first) + ", " + literal(pairs[i].second) + ")";
        return out + "]";
    };
    log()->info("[SYNTHETIC_OI] Sample call OI: {}", sample(calls));
    log()->info("[SYNTHETIC_OI] Sample put OI: {}", sample(puts));
}

}  // namespace

void GammaCalculatorEnhanced::capture_baseline_oi(const OiData& oi_data) {
    // The first capture of a session wins. This early test saves copying the ladder on later
    // calls; the test inside the update is the one that decides, since another thread may capture
    // in between.
    if (session()->baseline_captured) return;
    // The ladder copy and the clock reading are done before the update, so that step has little
    // left to do besides copying the session and swapping pointers.
    const std::shared_ptr<const OiState> state = oi_state_of<OiState>(oi_data);
    const UtcTime now = _wall_clock();
    bool captured = false;
    _session.update([&](const Session& s) -> std::shared_ptr<const Session> {
        // Returning null leaves the published session as it is, and captured stays false so that
        // nothing is logged.
        if (s.baseline_captured) return nullptr;
        auto next = std::make_shared<Session>(s);
        next->baseline_oi = state;
        next->session_start_time = now;
        next->baseline_captured = true;
        captured = true;
        return next;
    });
    if (captured) log_baseline_capture(oi_data);
}

void GammaCalculatorEnhanced::refresh_baseline_oi(const OiData& oi_data) {
    // With no baseline yet, a refresh is an ordinary first capture, including the start time and
    // the log lines.
    if (!session()->baseline_captured) {
        capture_baseline_oi(oi_data);
        return;
    }
    const std::shared_ptr<const OiState> state = oi_state_of<OiState>(oi_data);
    const UtcTime now = _wall_clock();
    bool captured = false;
    _session.update([&](const Session& s) {
        auto next = std::make_shared<Session>(s);
        // A later refresh swaps the ladder alone: the session start time, the volume and the gamma
        // baseline carry on.
        next->baseline_oi = state;
        if (!s.baseline_captured) {  // a reset landed since the check: this is the session's first
            next->session_start_time = now;
            next->baseline_captured = true;
            captured = true;
        }
        return next;
    });
    if (captured) log_baseline_capture(oi_data);
}

namespace {

// One warm-up step of the gamma baseline on `s`: the successor session, or null when `s` stays.
// `captured` tells whether the baseline exists afterwards.
template <class Session, class GammaState, class Flat>
std::shared_ptr<const Session> warmup_step(const Session& s, const StrikeTable& options_data, bool& captured) {
    // A non-empty baseline is final for the session: later ticks return null here and do not count
    // as warm-up.
    captured = !s.baseline_gamma->map.empty();
    if (captured) return nullptr;
    auto next = std::make_shared<Session>(s);
    // The tick is counted on the copy before the data is looked at, so ticks with no rows or with
    // poor data also bring the timeout closer.
    const int ticks = ++next->warmup_ticks;
    const GammaTuning& tune = s.tuning;
    // With a minimum of 3, ticks 1 and 2 stop here and tick 3 is the first that can capture.
    if (ticks < tune.min_warmup_ticks) {
        log()->debug("[BASELINE] Warmup tick {}/{}", ticks, tune.min_warmup_ticks);
        return next;
    }
    const std::size_t n = options_data.row_count();
    if (n == 0) {
        log()->debug("[BASELINE] No strikes in data, waiting...");
        return next;
    }
    const std::vector<double>& strike = options_data.column("strike");
    const std::vector<double>& cg = options_data.column("call_gamma");
    const std::vector<double>& pg = options_data.column("put_gamma");
    std::size_t valid = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = std::isnan(cg[i]) ? 0.0 : cg[i];
        const double p = std::isnan(pg[i]) ? 0.0 : pg[i];
        // A row counts as valid when either side has a gamma beyond float noise; one-sided strikes
        // are enough.
        valid += (std::fabs(c) > 1e-9 || std::fabs(p) > 1e-9) ? 1 : 0;
    }
    const double share = static_cast<double>(valid) / static_cast<double>(n);
    if (share < tune.min_valid_gamma_pct) {
        // Sparse data is waited out until the tick limit and then accepted as it is. With 40 valid
        // rows of 100 and a threshold of 0.5, the share 0.4 keeps waiting before the limit and
        // captures on reaching it.
        if (ticks >= tune.max_warmup_ticks) {
            log()->warn("[BASELINE] Timeout after {} ticks - capturing with {:.1f}% valid data (below {:.0f}% threshold)",
                        ticks, share * 100.0, tune.min_valid_gamma_pct * 100.0);
        } else {
            log()->debug("[BASELINE] Insufficient gamma data: {}/{} ({:.1f}% < {:.0f}%), waiting... (tick {}/{})", valid, n,
                         share * 100.0, tune.min_valid_gamma_pct * 100.0, ticks, tune.max_warmup_ticks);
            return next;
        }
    }
    auto state = std::make_shared<GammaState>();
    std::vector<double> c(n), p(n);
    for (std::size_t i = 0; i < n; ++i) {
        c[i] = std::isnan(cg[i]) ? 0.0 : cg[i];
        p[i] = std::isnan(pg[i]) ? 0.0 : pg[i];
        // A repeated strike overwrites its earlier record, which matches the last-row-wins rule of
        // build_flat, so the map and the flat agree.
        if (!std::isnan(strike[i])) state->map[strike[i]] = GammaRecord{c[i], p[i]};
    }
    state->flat = build_flat<Flat>(strike.data(), c.data(), p.data(), n);
    log()->info("[BASELINE] Gamma captured after {} ticks: {} strikes ({:.0f}% valid)", ticks, state->map.size(),
                share * 100.0);
    next->baseline_gamma = std::move(state);
    captured = true;
    return next;
}

// This tick's volume per strike, NaN as 0.
template <class Flat>
Flat volume_of(const StrikeTable& options_data) {
    const std::size_t n = options_data.row_count();
    const std::vector<double>& strike = options_data.column("strike");
    const std::vector<double>& cv = options_data.column("call_volume");
    const std::vector<double>& pv = options_data.column("put_volume");
    std::vector<double> c(n), p(n);
    // Unknown volume becomes 0 before the merge. A strike that is present with unknown volume
    // therefore replaces its stored volume with 0, while an absent strike keeps it.
    for (std::size_t i = 0; i < n; ++i) {
        c[i] = std::isnan(cv[i]) ? 0.0 : cv[i];
        p[i] = std::isnan(pv[i]) ? 0.0 : pv[i];
    }
    return build_flat<Flat>(strike.data(), c.data(), p.data(), n);
}

// Copy-on-write: a strike that left the chain keeps its record, a strike seen again is
// overwritten; readers on other threads keep the value they loaded.
template <class Session, class Flat>
void merge_volume(Session& s, const Flat& tick) {
    // The reference points into the object that s still owns; the merged flat is complete before
    // the assignment lets go of it.
    const Flat& old = *s.cumulative_volume;
    // Volumes are replaced, not added up: a strike seen with 120 and then with 150 holds 150, not
    // 270. On the first tick there is nothing to merge with and the tick is copied.
    s.cumulative_volume = std::make_shared<const Flat>(old.strikes.empty() ? tick : merge_flat(old, tick));
}

}  // namespace

// Returns whether a baseline exists after the call, so it stays true on later calls.
// calculate_gamma_exposure takes a warm-up step of its own, so calling both for one chain counts
// two ticks until the capture.
bool GammaCalculatorEnhanced::capture_baseline_gamma(const StrikeTable& options_data) {
    bool captured = false;
    _session.update([&](const Session& s) { return warmup_step<Session, GammaState, Flat>(s, options_data, captured); });
    return captured;
}

void GammaCalculatorEnhanced::update_cumulative_volume(const StrikeTable& options_data) {
    const Flat tick = volume_of<Flat>(options_data);
    _session.update([&](const Session& s) {
        auto next = std::make_shared<Session>(s);
        merge_volume(*next, tick);
        return next;
    });
}

// Applies the warm-up step and the volume merge in a single update and returns the session that
// results, so the caller calculates with its own tick included and other threads see both changes
// together.
std::shared_ptr<const GammaCalculatorEnhanced::Session> GammaCalculatorEnhanced::_advance_tick(const StrikeTable& chain) {
    const Flat tick = volume_of<Flat>(chain);
    return _session.update([&](const Session& s) {
        bool captured = false;
        std::shared_ptr<const Session> stepped = warmup_step<Session, GammaState, Flat>(s, chain, captured);
        // A null step means the baseline already exists; the volume still has to be merged, so the
        // copy is then made from the current session.
        auto next = std::make_shared<Session>(stepped ? *stepped : s);
        merge_volume(*next, tick);
        return next;
    });
}

void GammaCalculatorEnhanced::set_tuning(const GammaTuning& tuning) {
    _session.update([&](const Session& s) {
        auto next = std::make_shared<Session>(s);
        // The generation stays the same, so baselines, warm-up progress and held levels survive a
        // change of tuning.
        next->tuning = tuning;
        return next;
    });
}

void GammaCalculatorEnhanced::reset_session() {
    _session.update([](const Session& s) {
        // Tuning is the one setting that carries over. The higher generation is what makes the
        // held walls and flips of the old session expire.
        return fresh_session(s.tuning, s.generation + 1);
    });
    log()->info("[SYNTHETIC_OI] Session reset");
}

// ---------------------------------------------------------------------------------------------
// Per-strike gamma exposure

namespace {

// Fills three families of exposure in one pass: current gamma on the table's open interest,
// current gamma on volume, and baseline gamma on synthetic open interest for the walls. Put terms
// are negated, so the net is calls minus puts. The output arrays must not overlap each other or an
// input, since __restrict promises the compiler exactly that.
PELKO_VECTOR_LOOP void exposure_kernel(std::size_t n, double s, const double* __restrict cg,
                                       const double* __restrict pg, const double* __restrict cv,
                                       const double* __restrict pv, const double* __restrict coi,
                                       const double* __restrict poi, const double* __restrict ncg,
                                       const double* __restrict npg, const double* __restrict scoi,
                                       const double* __restrict spoi, double* __restrict call_gex,
                                       double* __restrict put_gex, double* __restrict net_gex,
                                       double* __restrict call_gex_vol, double* __restrict put_gex_vol,
                                       double* __restrict net_gex_vol, double* __restrict wall_call,
                                       double* __restrict wall_put, double* __restrict magnitude) {
    for (std::size_t i = 0; i < n; ++i) {
        const double c = cg[i] * coi[i] * s;
        const double p = -(pg[i] * poi[i] * s);
        const double net = c + p;
        const double cvol = cg[i] * cv[i] * s;
        const double pvol = -(pg[i] * pv[i] * s);
        const double wc = ncg[i] * scoi[i] * s;
        const double wp = -(npg[i] * spoi[i] * s);
        magnitude[i] = std::fabs(net);
        // Cleaning happens on the finished product, which also catches an overflow from finite
        // factors.
        call_gex[i] = std::isfinite(c) ? c : 0.0;
        put_gex[i] = std::isfinite(p) ? p : 0.0;
        net_gex[i] = std::isfinite(net) ? net : 0.0;
        call_gex_vol[i] = std::isfinite(cvol) ? cvol : 0.0;
        put_gex_vol[i] = std::isfinite(pvol) ? pvol : 0.0;
        const double nvol = cvol + pvol;
        net_gex_vol[i] = std::isfinite(nvol) ? nvol : 0.0;
        wall_call[i] = std::isfinite(wc) ? wc : 0.0;
        wall_put[i] = std::isfinite(wp) ? wp : 0.0;
    }
}

}  // namespace

StrikeTable GammaCalculatorEnhanced::calculate_gamma_exposure(const StrikeTable& options_data,
                                                              std::optional<double> spot_price) {
    // Works on a copy, so the caller's table keeps its raw values, NaN included.
    StrikeTable out = options_data;
    const std::size_t n = out.row_count();
    // An empty table is handed back with a warning before the column check, so it does not raise
    // the missing-column error.
    if (n == 0 || out.column_count() == 0) {
        log()->warn("Empty options data provided");
        return out;
    }
    std::vector<std::string> missing;
    for (const char* name : {"strike", "call_volume", "put_volume", "call_gamma", "put_gamma"})
        if (out.find(name) == nullptr) missing.emplace_back(name);
    if (!missing.empty()) throw GammaCalculatorError("Missing required columns: " + name_list(missing));

    for (const char* name : {"call_volume", "put_volume", "call_gamma", "put_gamma"}) {
        std::span<double> col = out.mutable_column(name);
        // Cleaning comes before _advance_tick, which reads this same copy: the session then stores
        // cleaned volumes and gammas.
        clean_in_place(col.data(), col.size());
    }
    const bool has_call_oi = out.find("call_oi") != nullptr;
    const bool has_put_oi = out.find("put_oi") != nullptr;
    if (has_call_oi) {
        std::span<double> col = out.mutable_column("call_oi");
        // Source and target are the same column, so the open interest in the returned table is the
        // processed one.
        oi_side_into(col.data(), col.data(), col.size());
    }
    if (has_put_oi) {
        std::span<double> col = out.mutable_column("put_oi");
        oi_side_into(col.data(), col.data(), col.size());
    }
    if (!has_call_oi || !has_put_oi) {
        bool first = false;
        // The flag is tested and set inside one update, so that of several threads that meet the
        // missing columns together, one gets to log the warning.
        _session.update([&](const Session& s) -> std::shared_ptr<const Session> {
            if (s.warned_missing_oi) return nullptr;
            auto next = std::make_shared<Session>(s);
            next->warned_missing_oi = first = true;
            return next;
        });
        if (first)
            log()->warn("[GEX] Options chain has no OI columns - OI-weighted GEX will be zero (volume-weighted view unaffected)");
    }
    // A non-finite spot is refused along with the listed cases: it would turn every exposure into
    // a cleaned 0 and pass for a real frame.
    if (!spot_price || !(*spot_price > 0.0) || !std::isfinite(*spot_price)) {
        throw GammaCalculatorError("Invalid spot price: " + (spot_price ? literal(*spot_price) : std::string("None")));
    }
    // A refused frame has thrown by now, before _advance_tick, so it neither counts as a warm-up
    // tick nor changes the stored volume.
    const double spot = *spot_price;

    // One session value, this tick's included, for the whole call.
    const std::shared_ptr<const Session> session = _advance_tick(out);
    // These raw pointers stay valid because the local session pointer owns what they point at,
    // even if another thread resets the calculator meanwhile.
    const OiState* oi = session->baseline_oi.get();
    const Flat* vol = session->cumulative_volume.get();
    const GammaState* gam = session->baseline_gamma.get();

    const double* strike = out.find("strike")->data();
    // One index buffer serves three lookups in turn; lookup_rows writes each entry, so nothing is
    // left over from the previous ladder.
    std::vector<std::size_t> idx(n);
    std::vector<double> syn_call(n), syn_put(n), norm_call(n), norm_put(n);
    lookup_rows(strike, n, oi->flat.strikes, idx.data());
    for (std::size_t i = 0; i < n; ++i) {
        // Synthetic open interest starts from the baseline and then gains the day's volume: 800 at
        // the baseline and 150 traded give 950. A strike missing from the baseline starts from 0.
        syn_call[i] = idx[i] == NPOS ? 0.0 : clean(oi->flat.a[idx[i]]);
        syn_put[i] = idx[i] == NPOS ? 0.0 : clean(oi->flat.b[idx[i]]);
    }
    lookup_rows(strike, n, vol->strikes, idx.data());
    for (std::size_t i = 0; i < n; ++i) {
        syn_call[i] += idx[i] == NPOS ? 0.0 : vol->a[idx[i]];
        syn_put[i] += idx[i] == NPOS ? 0.0 : vol->b[idx[i]];
    }
    lookup_rows(strike, n, gam->flat.strikes, idx.data());
    for (std::size_t i = 0; i < n; ++i) {
        // Until the gamma baseline is captured its ladder is empty, so the normalized gammas and
        // the wall columns built on them are 0 during warm-up.
        norm_call[i] = idx[i] == NPOS ? 0.0 : gam->flat.a[idx[i]];
        norm_put[i] = idx[i] == NPOS ? 0.0 : gam->flat.b[idx[i]];
    }

    // Exposure for a 1 % move of the spot. With multiplier 100 and spot 5000 the factor is
    // 25,000,000, so a gamma of 0.002 on 1000 contracts gives 50,000,000.
    const double s = static_cast<double>(session->tuning.contract_multiplier) * spot * spot / 100.0;
    std::vector<double> zeros;
    const double* coi = has_call_oi ? out.find("call_oi")->data() : nullptr;
    const double* poi = has_put_oi ? out.find("put_oi")->data() : nullptr;
    if (!coi || !poi) {
        // Calls and puts may share this one zero column, since the kernel reads open interest and
        // does not write it.
        zeros.assign(n, 0.0);
        if (!coi) coi = zeros.data();
        if (!poi) poi = zeros.data();
    }
    std::vector<double> call_gex(n), put_gex(n), net_gex(n), call_gex_vol(n), put_gex_vol(n), net_gex_vol(n),
        wall_call(n), wall_put(n), magnitude(n);
    const double* cg = out.find("call_gamma")->data();
    const double* pg = out.find("put_gamma")->data();
    const double* cv = out.find("call_volume")->data();
    const double* pv = out.find("put_volume")->data();
    exposure_kernel(n, s, cg, pg, cv, pv, coi, poi, norm_call.data(), norm_put.data(), syn_call.data(),
                    syn_put.data(), call_gex.data(), put_gex.data(), net_gex.data(), call_gex_vol.data(),
                    put_gex_vol.data(), net_gex_vol.data(), wall_call.data(), wall_put.data(), magnitude.data());

    std::vector<std::uint8_t> has_call(n), has_put(n), near(n);
    // The wider of five strike steps and 2 % of the spot. Spot 5000 at step 5 compares 25 with 100
    // and takes 100; spot 200 at step 5 compares 25 with 4 and takes 25.
    const double band = std::max(5.0 * session->tuning.strike_step, 0.02 * spot);
    for (std::size_t i = 0; i < n; ++i) {
        // Needs both traded volume and a gamma other than 0; open interest plays no part in these
        // flags.
        has_call[i] = (cv[i] > 0.0 && cg[i] != 0.0) ? 1 : 0;
        has_put[i] = (pv[i] > 0.0 && pg[i] != 0.0) ? 1 : 0;
        near[i] = std::fabs(strike[i] - spot) <= band ? 1 : 0;
    }

    // The raw pointers into the table were last read above, so adding columns from here on cannot
    // disturb them.
    out.set_column("synthetic_call_oi", std::move(syn_call));
    out.set_column("synthetic_put_oi", std::move(syn_put));
    out.set_column("normalized_call_gamma", std::move(norm_call));
    out.set_column("normalized_put_gamma", std::move(norm_put));
    out.set_column("call_gex", std::move(call_gex));
    out.set_column("put_gex", std::move(put_gex));
    out.set_column("net_gex", std::move(net_gex));
    out.set_column("call_gex_vol", std::move(call_gex_vol));
    out.set_column("put_gex_vol", std::move(put_gex_vol));
    out.set_column("net_gex_vol", std::move(net_gex_vol));
    out.set_column("wall_call_gex", std::move(wall_call));
    out.set_column("wall_put_gex", std::move(wall_put));
    out.set_flag("has_call_data", std::move(has_call));
    out.set_flag("has_put_data", std::move(has_put));
    out.set_flag("is_near_spot", std::move(near));
    out.set_column("gex_magnitude", std::move(magnitude));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Flip

GammaCalculatorEnhanced::FlipResult GammaCalculatorEnhanced::find_zero_gamma_level_enhanced(const StrikeTable& gex_data,
                                                                                            double spot_price) {
    const std::shared_ptr<const Session> s = session();
    _sync_holds(*s);
    FlipResult result{std::nullopt, "unknown", {{"method", "cumulative_minimum"}, {"confidence", "high"}}};
    // An empty table reports an unknown regime and leaves a held flip in place, unlike the case
    // below, where a curve without a level drops it.
    if (gex_data.row_count() == 0) return result;
    const ExposureCurve curve = GammaCumulativeCurve(s->tuning.contract_multiplier).calculate_curve(gex_data, spot_price);
    if (!curve.level || std::isnan(*curve.level)) {
        result.metadata = {{"method", "no_flip"}, {"confidence", "none"}};
        // Without the drop, the next real level would have to compete with a strike from before
        // the gap.
        _flip_holds.drop(FlipKey{"0dte"});
        return result;
    }
    const double level = _debounce_flip(_flip_holds, curve.strikes, curve.values, *curve.level, FlipKey{"0dte"});
    result.level = level;
    // Compares the spot with the debounced level, not the raw one, so the regime agrees with the
    // level returned beside it. A spot exactly on the level counts as negative.
    result.regime = spot_price > level ? "positive" : "negative";
    return result;
}

std::optional<double> GammaCalculatorEnhanced::flip_from_curve(std::span<const double> strikes,
                                                               std::span<const double> values, const FlipKey& key) {
    // This overload uses the calculator's own holds and must sync them first; the other one works
    // on holds that the caller owns and resets.
    _sync_holds(*session());
    return flip_from_curve(_flip_holds, strikes, values, key);
}

std::optional<double> GammaCalculatorEnhanced::flip_from_curve(FlipHolds& holds, std::span<const double> strikes,
                                                               std::span<const double> values,
                                                               const FlipKey& key) const {
    if (strikes.empty() || values.empty() || strikes.size() != values.size()) {
        holds.drop(key);
        return std::nullopt;
    }
    std::size_t best = 0;
    bool all_zero = true;
    for (std::size_t i = 0; i < values.size(); ++i) {
        all_zero &= values[i] == 0.0;
        // The strict comparison keeps the first of equal minima: values -10, -40, -40, 20 at 4990,
        // 4995, 5000, 5005 give 4995.
        if (values[i] < values[best]) best = i;
    }
    const double raw = strikes[best];
    // A curve of zeros has no real minimum, and a strike of 0 is no usable level; both count as no
    // flip and clear the hold.
    if (raw == 0.0 || all_zero) {
        holds.drop(key);
        return std::nullopt;
    }
    return _debounce_flip(holds, strikes, values, raw, key);
}

// Holds the earlier flip strike against small moves of the curve's minimum. The new strike takes
// over if the old one cannot be compared, if the new minimum is clearly deeper, or if enough time
// has passed since the old one was last confirmed.
double GammaCalculatorEnhanced::_debounce_flip(FlipHolds& holds, std::span<const double> strikes,
                                               std::span<const double> values, double raw_flip,
                                               const FlipKey& key) const {
    const double now = _wall_clock().seconds();
    const std::optional<FlipIncumbent> inc = holds.find(key);
    auto adopt = [&] {
        holds.hold(key, FlipIncumbent{raw_flip, now});
        return raw_flip;
    };
    // A raw flip equal to the incumbent is adopted again on purpose: that renews confirmed_at and
    // restarts the waiting time.
    if (!inc || inc->strike == raw_flip) return adopt();
    auto position = [&](double s) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < strikes.size(); ++i)
            if (strikes[i] == s) return i;
        return std::nullopt;
    };
    const auto pi = position(inc->strike);
    const auto pr = position(raw_flip);
    // An incumbent that is no longer among the strikes has no value to compare, so it cannot be
    // defended.
    if (!pi || !pr || *pi >= values.size() || *pr >= values.size()) return adopt();
    double lo = values[0], hi = values[0];
    for (double v : values) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const double range = hi - lo;
    // A flat curve has no scale to measure a margin against.
    if (!(range > 0.0)) return adopt();
    // The lead is measured against the curve's full height: with values from -100 to 100 and a
    // margin of 0.05, the new minimum must lie at least 10 below the value at the old strike.
    if (values[*pi] - values[*pr] >= range * FLIP_SWITCH_MARGIN) return adopt();
    // The time runs from the last tick on which the incumbent was itself the minimum. It does not
    // ask for one lasting challenger: several different strikes in turn use up the same waiting
    // time.
    if (now - inc->confirmed_at >= FLIP_PERSIST_S) return adopt();
    // The hold is left untouched, confirmed_at included; renewing it here would keep the time
    // limit from being reached.
    return inc->strike;
}

// ---------------------------------------------------------------------------------------------
// Walls

std::optional<std::vector<double>> GammaCalculatorEnhanced::_net_oi_exposure(const StrikeTable& gex_data) {
    const std::size_t n = gex_data.row_count();
    if (n == 0) return std::nullopt;
    for (const char* name : {"strike", "call_gamma", "put_gamma", "call_oi", "put_oi"})
        if (gex_data.find(name) == nullptr) return std::nullopt;
    const double* cg = gex_data.find("call_gamma")->data();
    const double* pg = gex_data.find("put_gamma")->data();
    const double* coi = gex_data.find("call_oi")->data();
    const double* poi = gex_data.find("put_oi")->data();
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) total += std::isnan(coi[i]) ? 0.0 : std::fabs(coi[i]);
    for (std::size_t i = 0; i < n; ++i) total += std::isnan(poi[i]) ? 0.0 : std::fabs(poi[i]);
    // No open interest at all is reported as none, which the metrics keep apart from exposures
    // that cancel out to 0.
    if (!(total > 0.0)) return std::nullopt;
    std::vector<double> net(n);
    // Contract multiplier and spot factor are left out: they scale the strikes alike and do not
    // change which is largest. The metrics apply them after summing.
    for (std::size_t i = 0; i < n; ++i) net[i] = clean(cg[i] * coi[i] - pg[i] * poi[i]);
    return net;
}

std::pair<std::optional<double>, std::optional<double>> GammaCalculatorEnhanced::_walls_from_net(
    std::span<const double> net, std::span<const double> strikes) {
    const std::size_t n = std::min(net.size(), strikes.size());
    if (n == 0) return {std::nullopt, std::nullopt};
    std::size_t hi = 0, lo = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (net[i] > net[hi]) hi = i;
        if (net[i] < net[lo]) lo = i;
    }
    std::optional<double> call, put;
    // The largest value must also have the right sign. Nets 30, -50, 20 at 4990, 5000, 5010 give a
    // call wall at 4990 and a put wall at 5000; if no net were above 0 there would be no call
    // wall. Ties go to the first strike.
    if (net[hi] > 0.0) call = strikes[hi];
    if (net[lo] < 0.0) put = strikes[lo];
    return {call, put};
}

std::optional<double> GammaCalculatorEnhanced::_debounce_wall(std::span<const double> net,
                                                              std::span<const double> strikes,
                                                              std::optional<double> raw_strike, WallSide side) {
    _sync_holds(*session());
    std::optional<double>& held = side == WallSide::Call ? _call_wall_prev : _put_wall_prev;
    if (!raw_strike) {
        // Losing the wall also forgets the incumbent, so the next wall is adopted without a
        // contest.
        held.reset();
        return std::nullopt;
    }
    const double raw = *raw_strike;
    auto adopt = [&] {
        held = raw;
        return std::optional<double>(raw);
    };
    if (!held || *held == raw) return adopt();
    const double prev = *held;
    const std::size_t n = std::min(net.size(), strikes.size());
    std::optional<std::size_t> pi, pr;
    for (std::size_t i = 0; i < n; ++i) {
        if (!pi && strikes[i] == prev) pi = i;
        if (!pr && strikes[i] == raw) pr = i;
    }
    // The held strike has left the chain, so there is no magnitude left for it to defend.
    if (!pi) return adopt();
    const double raw_mag = pr ? std::fabs(net[*pr]) : 0.0;
    const double inc_mag = std::fabs(net[*pi]);
    // A challenger must beat the incumbent's present magnitude by the margin: at a margin of 0.1,
    // a held wall of 100 gives way at 110. There is no time limit here, unlike the flip, so a wall
    // can be held as long as its lead lasts.
    if (!(inc_mag > 0.0) || raw_mag >= inc_mag * (1.0 + WALL_SWITCH_MARGIN)) return adopt();
    return prev;
}

// ---------------------------------------------------------------------------------------------
// Metrics and gates

bool GammaCalculatorEnhanced::has_greeks(const StrikeTable* frame) {
    if (frame == nullptr || frame->row_count() == 0) return false;
    bool any_col = false, positive = false;
    for (const char* name : {"call_gamma", "put_gamma"}) {
        const std::vector<double>* col = frame->find(name);
        if (col == nullptr) continue;
        any_col = true;
        for (double v : *col) positive |= v > 0.0;  // NaN compares false: counted as 0
    }
    // One positive gamma on either side is enough, and one of the two columns may be absent.
    return any_col && positive;
}

std::optional<double> GammaCalculatorEnhanced::greek_coverage(const StrikeTable* frame,
                                                              std::span<const double> strikes) {
    if (frame == nullptr || frame->row_count() == 0 || strikes.empty()) return std::nullopt;
    const std::vector<double>* strike = frame->find("strike");
    if (strike == nullptr) return std::nullopt;
    const std::vector<double>* cg = frame->find("call_gamma");
    const std::vector<double>* pg = frame->find("put_gamma");
    if (cg == nullptr && pg == nullptr) return std::nullopt;
    std::vector<double> wanted(strikes.begin(), strikes.end());
    // std::binary_search below needs this order, and the copy leaves the caller's list alone.
    std::sort(wanted.begin(), wanted.end());
    const auto [coi, poi] = per_strike_oi(*frame);
    std::size_t weighted = 0, with_gamma = 0;
    for (std::size_t i = 0; i < frame->row_count(); ++i) {
        if (!std::binary_search(wanted.begin(), wanted.end(), (*strike)[i])) continue;
        // Strikes without open interest are left out of the ratio, so an untraded wing without
        // gamma does not lower the coverage.
        if (!(coi[i] > 0.0 || poi[i] > 0.0)) continue;
        ++weighted;
        const bool g = (cg && (*cg)[i] > 0.0) || (pg && (*pg)[i] > 0.0);
        with_gamma += g ? 1 : 0;
    }
    if (weighted == 0) return std::nullopt;
    // Four wanted rows with open interest, three of them with a positive gamma, give 0.75.
    return static_cast<double>(with_gamma) / static_cast<double>(weighted);
}

Metrics GammaCalculatorEnhanced::calculate_all_metrics_enhanced(const StrikeTable& gex_data, double spot_price) {
    const std::shared_ptr<const Session> session = this->session();
    _sync_holds(*session);
    Metrics m;
    m.spot_price = spot_price;
    m.call_wall = std::nullopt;
    m.put_wall = std::nullopt;

    // Walls are held before the flip is searched.
    const std::optional<std::vector<double>> net = _net_oi_exposure(gex_data);
    // Without open interest the walls stay none and the debounce is not called, so the held walls
    // outlive such a frame and are compared again on the next usable one.
    if (net) {
        const std::vector<double>& strikes = gex_data.column("strike");
        const auto [raw_call, raw_put] = _walls_from_net(*net, strikes);
        m.call_wall = Tri<double>::from_optional(_debounce_wall(*net, strikes, raw_call, WallSide::Call));
        m.put_wall = Tri<double>::from_optional(_debounce_wall(*net, strikes, raw_put, WallSide::Put));
    }

    FlipResult flip = find_zero_gamma_level_enhanced(gex_data, spot_price);
    m.pflip = Tri<double>::from_optional(flip.level);
    m.gamma_regime = flip.regime;

    m.max_pain = calculate_max_pain(gex_data).value_or(0.0);

    const std::size_t n = gex_data.row_count();
    const std::vector<double>& strike = gex_data.column("strike");
    const double mult = static_cast<double>(session->tuning.contract_multiplier);
    // Together with the multiplier this is the scale used in calculate_gamma_exposure, so the
    // totals are in the same unit as the per-strike columns.
    const double dollars = spot_price * spot_price / 100.0;
    // Gates the gamma sums below: without a positive gamma they would come out as 0 and look like
    // a measured balance, so they stay none.
    const bool greeks = has_greeks(&gex_data);
    std::optional<double> net_gamma, gex_abs_oi, gex_by_volume, gex_abs_volume;

    if (net && greeks) {
        double sum = 0.0;
        for (double v : *net) sum += std::isnan(v) ? 0.0 : v;
        net_gamma = sum * mult * dollars;
        const std::vector<double>& cg = gex_data.column("call_gamma");
        const std::vector<double>& pg = gex_data.column("put_gamma");
        const std::vector<double>& coi = gex_data.column("call_oi");
        const std::vector<double>& poi = gex_data.column("put_oi");
        double ca = 0.0, pa = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            // The absolute value is taken per side before adding, so calls and puts do not cancel:
            // 3 and 2 at one strike give a net of 1 but an absolute sum of 5.
            const double c = std::fabs(cg[i] * coi[i]);
            const double p = std::fabs(pg[i] * poi[i]);
            ca += std::isnan(c) ? 0.0 : c;
            pa += std::isnan(p) ? 0.0 : p;
        }
        gex_abs_oi = (ca + pa) * mult * dollars;
    }
    // The volume figures do not depend on open interest, so they can be present when the ones
    // above are none.
    if (greeks) {
        const std::vector<double>& cg = gex_data.column("call_gamma");
        const std::vector<double>& pg = gex_data.column("put_gamma");
        const std::vector<double>* cv = gex_data.find("call_volume");
        const std::vector<double>* pv = gex_data.find("put_volume");
        double cs = 0.0, ps = 0.0, ca = 0.0, pa = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            // An absent volume column adds 0, so with one side missing the result rests on the
            // other side alone.
            const double c = cv ? cg[i] * (*cv)[i] : 0.0;
            const double p = pv ? pg[i] * (*pv)[i] : 0.0;
            cs += std::isnan(c) ? 0.0 : c;
            ps += std::isnan(p) ? 0.0 : p;
            ca += std::isnan(c) ? 0.0 : std::fabs(c);
            pa += std::isnan(p) ? 0.0 : std::fabs(p);
        }
        gex_by_volume = (cs - ps) * mult * dollars;
        gex_abs_volume = (ca + pa) * mult * dollars;
    }
    m.net_gamma = Tri<double>::from_optional(net_gamma);
    // The same figure under two names; the volume pair below is filled the same way, so both names
    // have to change together.
    m.gex_by_oi = m.net_gamma;
    m.gex_abs_oi = Tri<double>::from_optional(gex_abs_oi);
    m.gex_by_volume = Tri<double>::from_optional(gex_by_volume);
    m.net_gamma_vol = m.gex_by_volume;
    m.gex_abs_volume = Tri<double>::from_optional(gex_abs_volume);
    m.strike_range_min = 0.0;
    m.strike_range_max = 0.0;
    if (n > 0) {
        double lo = NaN, hi = NaN;
        for (double v : strike) {
            if (std::isnan(v)) continue;
            // NaN stands for "no strike seen yet", so the first real strike sets both bounds, and
            // a table with nothing but NaN strikes ends at 0 and 0.
            lo = std::isnan(lo) ? v : std::min(lo, v);
            hi = std::isnan(hi) ? v : std::max(hi, v);
        }
        m.strike_range_min = std::isnan(lo) ? 0.0 : lo;
        m.strike_range_max = std::isnan(hi) ? 0.0 : hi;
    }
    // Counts table rows, so repeated strikes and rows with a NaN strike are included.
    m.strikes_analyzed = static_cast<double>(n);
    return m;
}

}  // namespace pelko
