/*
 * Tracks each strike's recent call and put last prices with their highs and lows, and turns traded
 * volume into a sell fraction per side. record appends prices, expires old ones and widens the
 * extremes at once; when an expired price was itself an extreme, the strike is only marked dirty.
 * fill_rolling rescans the dirty strikes before it writes the extremes into a copied table, so the
 * cost of a rescan is paid when a table is built, not on each record. compute_sell_pressure then
 * reads a table with such high and low columns and keeps no state.
 */
#include "analytics/order_flow.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelko {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// NaN stands for no extreme yet. A plain comparison with NaN is false, so without the isnan test
// the first price could not set the high or low.
inline bool widens_high(double price, double high) { return std::isnan(high) || price > high; }
inline bool widens_low(double price, double low) { return std::isnan(low) || price < low; }

}  // namespace

void RollingStrikeTracker::record(double timestamp, const StrikeTable* options_df) {
    if (options_df == nullptr || options_df->empty()) return;
    // With a window of 7200 and a timestamp of 10000 the cutoff is 2800. An entry stamped exactly
    // 2800 stays, because the expiry test is strict.
    const double cutoff = timestamp - _window;
    const std::vector<double>& strikes = options_df->column("strike");
    const std::vector<double>* call_last = options_df->find("call_last");
    const std::vector<double>* put_last = options_df->find("put_last");
    for (std::size_t i = 0; i < strikes.size(); ++i) {
        const double k = strikes[i];
        // A strike that is not a number cannot key the maps; it never gets a record.
        if (std::isnan(k)) continue;
        // A missing column gives NaN, which fails the > 0.0 tests below. The entry is still
        // queued, since both sides of a strike share one queue.
        const double cl = call_last ? (*call_last)[i] : NaN;
        const double pl = put_last ? (*put_last)[i] : NaN;
        std::deque<Entry>& queue = _buffers[k];
        queue.push_back(Entry{timestamp, cl, pl});

        auto rec = _hl.find(k);
        // Only the front is examined, so expiry relies on record being called with timestamps that
        // do not go backwards.
        while (!queue.empty() && queue.front().timestamp < cutoff) {
            const Entry& old = queue.front();
            if (rec != _hl.end() && _dirty.count(k) == 0) {
                const Extremes& x = rec->second;
                // Losing a price changes the extremes only if it was one of them. With 5, 8 and 6
                // queued, dropping 5 removes the low, and only a rescan can find that 6 is the new
                // one. Exact equality works because the extremes are copies of queued prices.
                const bool call_hit = old.call_last > 0.0 && (old.call_last == x.call_high || old.call_last == x.call_low);
                const bool put_hit = old.put_last > 0.0 && (old.put_last == x.put_high || old.put_last == x.put_low);
                if (call_hit || put_hit) _dirty.insert(k);
            }
            queue.pop_front();
        }
        // The stored extremes are stale here. The new price is already in the queue, so the later
        // rescan picks it up.
        if (_dirty.count(k) != 0) continue;
        // On a strike's first entry one price is both high and low; a side without a price above 0
        // keeps NaN.
        if (rec == _hl.end()) {
            Extremes x;
            if (cl > 0.0) x.call_high = x.call_low = cl;
            if (pl > 0.0) x.put_high = x.put_low = pl;
            _hl.emplace(k, x);
            continue;
        }
        Extremes& x = rec->second;
        if (cl > 0.0) {
            if (widens_high(cl, x.call_high)) x.call_high = cl;
            if (widens_low(cl, x.call_low)) x.call_low = cl;
        }
        if (pl > 0.0) {
            if (widens_high(pl, x.put_high)) x.put_high = pl;
            if (widens_low(pl, x.put_low)) x.put_low = pl;
        }
    }
}

// Rebuilds a strike's extremes from its whole queue, by the same rules as record, so a rescanned
// strike and an incrementally updated one agree.
void RollingStrikeTracker::_rescan_strike(double strike) {
    auto it = _buffers.find(strike);
    if (it == _buffers.end() || it->second.empty()) {
        _hl.erase(strike);
        return;
    }
    Extremes x;
    for (const Entry& e : it->second) {
        if (e.call_last > 0.0) {
            if (widens_high(e.call_last, x.call_high)) x.call_high = e.call_last;
            if (widens_low(e.call_last, x.call_low)) x.call_low = e.call_last;
        }
        if (e.put_last > 0.0) {
            if (widens_high(e.put_last, x.put_high)) x.put_high = e.put_last;
            if (widens_low(e.put_last, x.put_low)) x.put_low = e.put_last;
        }
    }
    _hl[strike] = x;
}

void RollingStrikeTracker::fill_rolling(StrikeTable& copy) {
    // This must come before any read of _hl. _rescan_strike leaves _dirty alone, so the loop can
    // iterate over the set and clear it afterwards.
    if (!_dirty.empty()) {
        for (double k : _dirty) _rescan_strike(k);
        _dirty.clear();
    }
    const std::vector<double>& strikes = copy.column("strike");
    const std::size_t n = strikes.size();
    std::vector<double> call_high(n, NaN), call_low(n, NaN), put_high(n, NaN), put_low(n, NaN);
    std::vector<std::size_t> unrecorded;
    for (std::size_t i = 0; i < n; ++i) {
        const auto it = std::isnan(strikes[i]) ? _hl.end() : _hl.find(strikes[i]);
        if (it == _hl.end()) {
            unrecorded.push_back(i);
            continue;
        }
        call_high[i] = it->second.call_high;
        call_low[i] = it->second.call_low;
        put_high[i] = it->second.put_high;
        put_low[i] = it->second.put_low;
    }
    // strikes refers into copy, so every read of it is finished before the columns are replaced.
    copy.set_column("call_high", std::move(call_high));
    copy.set_column("call_low", std::move(call_low));
    copy.set_column("put_high", std::move(put_high));
    copy.set_column("put_low", std::move(put_low));
    if (!unrecorded.empty()) {
        // A strike without recorded prices weighs nothing on either side.
        for (const char* vol : {"call_volume", "put_volume"}) {
            copy.ensure_column(vol);
            std::span<double> column = copy.mutable_column(vol);
            // A volume of 0 fails the first test in _side_sell_pct, which drops the row there.
            for (std::size_t i : unrecorded) column[i] = 0.0;
        }
    }
}

StrikeTable RollingStrikeTracker::build_rolling_df(const StrikeTable& options_df) {
    StrikeTable copy = options_df;
    if (copy.empty()) return copy;
    fill_rolling(copy);
    return copy;
}

// An empty or null table comes back as the same pointer; otherwise the caller's table stays
// untouched and a new shared one is returned.
StrikeTablePtr RollingStrikeTracker::build_rolling_df(const StrikeTablePtr& options_df) {
    if (!options_df || options_df->empty()) return options_df;
    StrikeTable copy = *options_df;
    fill_rolling(copy);
    return share(std::move(copy));
}

void RollingStrikeTracker::reset() {
    _buffers.clear();
    _hl.clear();
    _dirty.clear();
}

std::optional<double> _side_sell_pct(const StrikeTable& df, std::string_view vol_col, std::string_view high_col,
                                    std::string_view low_col, std::string_view close_col) {
    const std::vector<double>& vol = df.column(vol_col);
    const std::vector<double>& high = df.column(high_col);
    const std::vector<double>& low = df.column(low_col);
    const std::vector<double>& close = df.column(close_col);
    double total = 0.0;
    double selling = 0.0;
    bool any = false;
    for (std::size_t i = 0; i < vol.size(); ++i) {
        // NaN fails every comparison, so unknown values drop out here too.
        if (!(vol[i] > 0.0 && high[i] > 0.0 && low[i] > 0.0 && close[i] > 0.0)) continue;
        any = true;
        const double range = high[i] - low[i];
        // High 10, low 6 and close 9 give 0.25, so a volume of 100 counts as 25 sold. The clamp
        // covers a close outside the range, and a range of 0 splits the volume evenly.
        const double frac = range > 0.0 ? std::clamp((high[i] - close[i]) / range, 0.0, 1.0) : 0.5;
        total += vol[i];
        selling += vol[i] * frac;
    }
    if (!any || !(total > 0.0)) return std::nullopt;
    return selling / total;
}

SellPressure compute_sell_pressure(const StrikeTable* options_df) {
    if (options_df == nullptr || options_df->empty()) return {};
    for (const char* name : {"call_volume", "put_volume", "call_high", "call_low", "call_last", "put_high", "put_low",
                             "put_last"}) {
        // One failed check leaves both sides without a value, even if the other side's four
        // columns pass.
        if (!options_df->has_number(name)) return {};
    }
    return SellPressure{_side_sell_pct(*options_df, "call_volume", "call_high", "call_low", "call_last"),
                        _side_sell_pct(*options_df, "put_volume", "put_high", "put_low", "put_last")};
}

}  // namespace pelko
