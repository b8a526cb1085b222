/*
 * Keeps the open-interest ladder of one expiration and the rules for combining readings. A ladder
 * is a constant map behind a shared pointer: a merge builds a changed copy and stores it whole, so
 * a reader that loaded the old pointer keeps a complete ladder. Ticker readings become entries,
 * are collected in a FetchedOi and turn into a ladder in which an unanswered side holds the
 * unknown mark. The last functions judge a recorded day file, list its gaps among the ring strikes
 * and fill them through the retrying fetch.
 */
#include "data/providers/ibkr/oi_manager.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "data/providers/ibkr/oi_fetch.h"
#include "data/providers/ibkr/tick_values.h"
#include "core/logger.h"

namespace pelko {

namespace {

Logger oi_log() { return get_logger("data.providers.ibkr.oi_manager"); }

std::string held_text(const std::optional<std::string>& e) { return e ? *e : std::string("unknown expiration"); }

}  // namespace

double oi_value(double value) { return oi_is_known(value) ? value : UNKNOWN_OI; }
double oi_value(const std::optional<double>& value) { return value ? oi_value(*value) : UNKNOWN_OI; }

// Two unknowns are equal whatever numbers they hold, so a side that stays unknown is not counted
// as a change.
bool _same_oi(double a, double b) {
    const bool ka = oi_is_known(a), kb = oi_is_known(b);
    if (!ka && !kb) return true;
    return ka && kb && a == b;
}

double _merged_side(double previous, double incoming) {
    return oi_is_known(incoming) ? incoming : oi_value(previous);
}

// --- FetchedOi ---------------------------------------------------------------------------------

FetchedOi::FetchedOi(const OiData& ladder) {
    _rows.reserve(ladder.size());
    for (const auto& [strike, sides] : ladder) {
        OiEntry e;
        e.call_oi = sides.call_oi;
        e.put_oi = sides.put_oi;
        _rows.emplace_back(strike, e);
    }
}

// Linear search on the exact strike value. The pointer is good only until the next `put`, which
// may overwrite the row or move the rows.
const OiEntry* FetchedOi::find(double strike) const {
    for (const Row& r : _rows) {
        if (r.first == strike) return &r.second;
    }
    return nullptr;
}

// Replaces in place, so a strike keeps its position; new strikes go to the end, which leaves the
// rows in order of arrival, not of strike.
void FetchedOi::put(double strike, OiEntry entry) {
    for (Row& r : _rows) {
        if (r.first == strike) {
            r.second = std::move(entry);
            return;
        }
    }
    _rows.emplace_back(strike, std::move(entry));
}

std::vector<double> FetchedOi::strikes() const {
    std::vector<double> out;
    out.reserve(_rows.size());
    for (const Row& r : _rows) out.push_back(r.first);
    return out;
}

OiData FetchedOi::to_oi_data() const {
    OiData out;
    // Only the two sides are carried over; the greeks are dropped here.
    for (const Row& r : _rows) out[r.first] = StrikeOi{oi_value(r.second.call_oi), oi_value(r.second.put_oi)};
    return out;
}

// --- readings off tickers ----------------------------------------------------------------------

std::optional<double> _side_oi(const tws::Ticker& ticker, const std::string& right) {
    const double v = right == "C" ? ticker.callOpenInterest() : ticker.putOpenInterest();
    return delivered_size(TickValue{v});
}

// A null ticker, meaning a side without a line, gives an unknown side and, when greeks are asked
// for, greeks of 0.0. Without `extract_greeks` the greek fields are not touched.
OiEntry _ticker_entry(const tws::Ticker* call_ticker, const tws::Ticker* put_ticker, bool extract_greeks) {
    OiEntry e;
    const std::optional<double> call = call_ticker ? _side_oi(*call_ticker, "C") : std::nullopt;
    const std::optional<double> put = put_ticker ? _side_oi(*put_ticker, "P") : std::nullopt;
    e.call_oi = call ? std::trunc(*call) : UNKNOWN_OI;
    e.put_oi = put ? std::trunc(*put) : UNKNOWN_OI;
    if (extract_greeks) {
        const auto read = [](const tws::Ticker* t, std::optional<double>& iv, std::optional<double>& gamma) {
            const std::optional<tws::OptionComputation> g = t ? t->modelGreeks() : std::nullopt;
            // 0.0 stands for not priced; `merge_fetched_oi` relies on it to keep an earlier price.
            iv = g ? delivered_greek(TickValue{g->impliedVol}).value_or(0.0) : 0.0;
            gamma = g ? delivered_greek(TickValue{g->gamma}).value_or(0.0) : 0.0;
        };
        read(call_ticker, e.call_iv, e.call_gamma);
        read(put_ticker, e.put_iv, e.put_gamma);
    }
    return e;
}

bool _priced(const tws::Ticker& ticker) {
    const std::optional<tws::OptionComputation> g = ticker.modelGreeks();
    if (!g) return false;
    const std::optional<double> iv = delivered_greek(TickValue{g->impliedVol});
    return iv && *iv > 0.0;
}

namespace {

// Shared by both ladder types; `sides_of` picks the call and put values from a row. The percentage
// is over two sides per strike: four strikes with seven known sides give 7 / 8 * 100 = 87.5. An
// empty map returns early, as the division would be by zero.
template <class Map, class Sides>
std::pair<int, double> coverage_of(const Map& map, Sides sides_of) {
    if (map.empty()) return {0, 0.0};
    int known = 0;
    for (const auto& row : map) {
        const auto [c, p] = sides_of(row.second);
        known += oi_is_known(c) + oi_is_known(p);
    }
    return {known, static_cast<double>(known) / static_cast<double>(2 * map.size()) * 100.0};
}

}  // namespace

std::pair<int, double> _side_coverage(const FetchedOi& oi_data) {
    return coverage_of(oi_data, [](const OiEntry& e) { return std::pair{e.call_oi, e.put_oi}; });
}
std::pair<int, double> _side_coverage(const OiData& oi_data) {
    return coverage_of(oi_data, [](const StrikeOi& e) { return std::pair{e.call_oi, e.put_oi}; });
}

// --- OIManager ---------------------------------------------------------------------------------

OIManager::OIManager(std::shared_ptr<TodaysOiSource> history_manager)
    : _history(std::move(history_manager)), _oi_data(std::make_shared<const OiData>()) {}

std::optional<std::string> OIManager::current_expiration() const {
    std::lock_guard lock(_expiration_lock);
    return _current_expiration;
}

// Merges side by side and returns how many sides changed, not how many strikes. A held call of 5
// with an unknown put, and an incoming call of 5 with a put of 7, make one change. The callback is
// not run here; `absorb_live_oi` does that.
int OIManager::merge_oi(const OiData& incoming, const std::optional<std::string>& expiration) {
    // Without a named expiration the readings go into whatever ladder is held, and the held
    // expiration stays.
    const bool names_expiration = expiration && !expiration->empty();
    const OiDataPtr held = _oi_data.load();
    const std::optional<std::string> held_expiration = current_expiration();
    // Two expirations' open interest blended into one ladder would be wrong for both.
    const bool replace = !held->empty() && names_expiration && held_expiration != expiration;
    if (replace) {
        oi_log()->info("[OI] Ladder for {} replaces cached OI (held: {})", *expiration, held_text(held_expiration));
    }
    const OiData empty;
    // No copy is made: `held` keeps the old map alive for this reference, even after a new one is
    // stored.
    const OiData& base = replace ? empty : *held;

    int changed = 0;
    std::optional<OiData> next;  // copied only once something differs
    for (const auto& [strike, entry] : incoming) {
        const auto it = base.find(strike);
        const StrikeOi& previous = it == base.end() ? UNKNOWN_ENTRY : it->second;
        // A new strike is stored even with both sides unknown, though it then adds nothing to
        // `changed`.
        bool strike_changed = it == base.end();
        const StrikeOi merged{_merged_side(previous.call_oi, entry.call_oi),
                              _merged_side(previous.put_oi, entry.put_oi)};
        if (!_same_oi(merged.call_oi, previous.call_oi)) ++changed, strike_changed = true;
        if (!_same_oi(merged.put_oi, previous.put_oi)) ++changed, strike_changed = true;
        if (strike_changed) {
            if (!next) next.emplace(base);
            (*next)[strike] = merged;
        }
    }
    if (next) {
        _oi_data.store(std::make_shared<const OiData>(std::move(*next)));
    } else if (replace) {
        // Reached only when `incoming` is empty, since against an empty base each strike is new;
        // the other expiration's ladder is cleared.
        _oi_data.store(std::make_shared<const OiData>());
    }
    if (names_expiration) {
        std::lock_guard lock(_expiration_lock);
        _current_expiration = expiration;
    }
    return changed;
}

int OIManager::absorb_live_oi(const OiData& readings, const std::optional<std::string>& expiration) {
    const int changed = merge_oi(readings, expiration);
    if (changed > 0) {
        oi_log()->debug("[OI] Live subscriptions filled {} side(s)", changed);
        // Comes after the ladder and the expiration are stored, so the callback finds the new
        // state.
        _notify_oi_changed();
    }
    return changed;
}

// True means that history had strikes, not that the merge changed something; the callback is not
// run.
bool OIManager::pre_load_from_history() {
    if (!_history) return false;
    auto [ladder, expiration] = _history->get_todays_oi();
    if (ladder.empty()) return false;
    oi_log()->info("[PRELOAD] OI loaded from history ({} strikes)", ladder.size());
    merge_oi(ladder, expiration);
    return true;
}

bool OIManager::has_oi_data() const {
    const OiDataPtr held = _oi_data.load();
    return std::any_of(held->begin(), held->end(), [](const auto& row) {
        return oi_is_known(row.second.call_oi) || oi_is_known(row.second.put_oi);
    });
}

void OIManager::_notify_oi_changed() {
    if (on_oi_complete) on_oi_complete();
}

// --- day-file reuse ----------------------------------------------------------------------------

OiReuseVerdict day_file_oi_reusable(const OiData& held, const std::optional<std::string>& held_expiration,
                                    const std::string& expiration, double spot) {
    if (held.empty()) return {false, "no OI in today's file"};
    const auto with_oi = std::count_if(held.begin(), held.end(), [](const auto& row) {
        return oi_known_positive(row.second.call_oi) || oi_known_positive(row.second.put_oi);
    });
    if (with_oi == 0) return {false, fmt::format("{} strikes but no open interest", held.size())};
    // A ladder with no recorded expiration passes; only a named, different one is refused.
    if (held_expiration && !held_expiration->empty() && *held_expiration != expiration) {
        return {false, fmt::format("recorded for {}, connecting for {}", *held_expiration, expiration)};
    }
    const double lo = held.begin()->first, hi = held.rbegin()->first;
    // Written as a negation so that a NaN spot is refused too. A range of 5800 to 6200 refuses a
    // spot of 6250, while the two ends themselves pass.
    if (!(lo <= spot && spot <= hi)) {
        return {false, fmt::format("range {:.0f}-{:.0f} does not contain spot {:.2f}", lo, hi, spot)};
    }
    return {true, fmt::format("{} strikes, {} with OI (range {:.0f}-{:.0f})", held.size(), with_oi, lo, hi)};
}

std::vector<double> strikes_to_complete(const OiData& held, const std::vector<double>& ring_strikes) {
    std::vector<double> out;
    for (double strike : ring_strikes) {
        const auto it = held.find(strike);
        // One unknown side is enough to list the strike; the result keeps the ring's order.
        if (it == held.end() || !oi_is_known(it->second.call_oi) || !oi_is_known(it->second.put_oi)) {
            out.push_back(strike);
        }
    }
    return out;
}

// Leaves the held map as it is and returns a new ladder, or `held` itself when nothing is missing;
// a null `held` counts as an empty ladder. If the fetch brings nothing, the new ladder has the
// held values, and strikes outside the ring stay in it either way.
std::shared_ptr<const OiData> complete_oi(tws::TwsClient& ib, const std::shared_ptr<const OiData>& held,
                                          const std::vector<double>& ring_strikes, const std::string& expiration,
                                          const std::string& symbol, int multiplier,
                                          const std::string& trading_class, const OiFetchArgs& args) {
    const OiData none;
    const OiData& ladder = held ? *held : none;
    const std::vector<double> missing = strikes_to_complete(ladder, ring_strikes);
    if (missing.empty()) return held ? held : std::make_shared<const OiData>();
    oi_log()->info("[OI] Completing {} of {} ring strikes the day file does not fully know", missing.size(),
                   ring_strikes.size());
    FetchedOi completed(ladder);
    merge_fetched_oi(completed, fetch_oi_with_retry(ib, missing, expiration, symbol, multiplier, trading_class, args));
    return std::make_shared<const OiData>(completed.to_oi_data());
}

}  // namespace pelko
