#pragma once
// Option chains for the analytics tests: a small same-day chain with every column the greek
// curves read (strikes `step` apart around `spot`, a volatility smile, open interest on both
// sides and the feed's deltas), and chains of open interest alone.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "contract/strike_table.h"

namespace pelko::test {

inline StrikeTable option_chain(int n, double spot = 6000.0, double step = 5.0) {
    std::vector<double> strike, call_oi, put_oi, call_iv, put_iv, call_delta, put_delta;
    for (int i = 0; i < n; ++i) {
        const double k = spot - step * (n / 2) + step * i;
        const double m = (k - spot) / spot;
        strike.push_back(k);
        call_oi.push_back(300.0 + 40.0 * (i % 7));
        put_oi.push_back(250.0 + 55.0 * (i % 5));
        call_iv.push_back(0.14 + 0.8 * m * m - 0.1 * m);
        put_iv.push_back(0.15 + 0.8 * m * m - 0.12 * m);
        const double d = std::clamp(0.5 - 10.0 * m, 0.0, 1.0);
        call_delta.push_back(d);
        put_delta.push_back(d - 1.0);
    }
    StrikeTable t = StrikeTable::from_strikes(strike);
    t.set_column("call_oi", call_oi);
    t.set_column("put_oi", put_oi);
    t.set_column("call_iv", call_iv);
    t.set_column("put_iv", put_iv);
    t.set_column("call_delta", call_delta);
    t.set_column("put_delta", put_delta);
    return t;
}

// Strikes with open interest on both sides and nothing else.
inline StrikeTable oi_chain(std::vector<double> strikes, std::vector<double> call_oi, std::vector<double> put_oi) {
    StrikeTable t = StrikeTable::from_strikes(std::move(strikes));
    t.set_column("call_oi", std::move(call_oi));
    t.set_column("put_oi", std::move(put_oi));
    return t;
}

// Strikes from `lo` to `hi` every `step`, each with the net open interest `net(k)`: on the call
// side where it is positive, on the put side where it is negative.
template <class Net>
StrikeTable oi_ladder(double lo, double hi, double step, Net net) {
    std::vector<double> strikes, call_oi, put_oi;
    for (double k = lo; k <= hi + 1e-9; k += step) {
        strikes.push_back(k);
        const double n = net(k);
        call_oi.push_back(n > 0 ? n : 0.0);
        put_oi.push_back(n < 0 ? -n : 0.0);
    }
    return oi_chain(std::move(strikes), std::move(call_oi), std::move(put_oi));
}

}  // namespace pelko::test
