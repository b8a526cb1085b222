#pragma once
// A raw option chain as the broker's provider builds it, for tests and benchmarks. Header-only
// and Qt-free.

#include <cmath>
#include <cstddef>
#include <vector>

#include "contract/strike_table.h"

namespace pelko::test {

// `n` strikes around `spot`, 5 points apart, with greeks, IVs, deltas, volume and open interest;
// every 17th strike's call open interest is unknown (NaN).
inline StrikeTable raw_option_chain(std::size_t n = 40, double spot = 5000.0) {
    std::vector<double> k(n), cg(n), pg(n), cv(n), pv(n), coi(n), poi(n), civ(n), piv(n), cd(n), pd(n);
    const double start = spot - 5.0 * static_cast<double>(n / 2);
    for (std::size_t i = 0; i < n; ++i) {
        k[i] = start + 5.0 * static_cast<double>(i);
        const double x = (k[i] - spot) / 60.0;
        cg[i] = 0.01 * std::exp(-x * x / 2.0);
        pg[i] = 0.011 * std::exp(-x * x / 2.0);
        cv[i] = 100.0 + static_cast<double>((i * 37) % 500);
        pv[i] = 120.0 + static_cast<double>((i * 53) % 700);
        coi[i] = (i % 17 == 0) ? NAN : 1000.0 + static_cast<double>((i * 91) % 4000);
        poi[i] = 1200.0 + static_cast<double>((i * 71) % 5000);
        civ[i] = 0.12 + 0.0004 * std::fabs(x);
        piv[i] = 0.14 + 0.0005 * std::fabs(x);
        cd[i] = 1.0 / (1.0 + std::exp(x * 3.0));
        pd[i] = cd[i] - 1.0;
    }
    StrikeTable t;
    t.set_column("strike", k);
    t.set_column("call_volume", cv);
    t.set_column("put_volume", pv);
    t.set_column("call_oi", coi);
    t.set_column("put_oi", poi);
    t.set_column("call_gamma", cg);
    t.set_column("put_gamma", pg);
    t.set_column("call_iv", civ);
    t.set_column("put_iv", piv);
    t.set_column("call_delta", cd);
    t.set_column("put_delta", pd);
    return t;
}

}  // namespace pelko::test
