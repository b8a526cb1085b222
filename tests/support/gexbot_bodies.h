#pragma once
// Bodies of the GexBot service in its own shapes, generated for tests and benchmarks: a classic
// (or state GEX) body, a state greek body and an order-flow body, and the overflow a broken
// service may send. Header-only; nlohmann only.

#include <string>
#include <string_view>

#include "data/providers/gexbot/field_mapper.h"

namespace pelko::test {

// A classic body of `strikes` rows from `first_strike` up in steps of 1 (state: the state GEX
// shape, only the volume side filled).
inline GexJson gexbot_classic_body(int strikes, double timestamp, bool state = false, double first_strike = 5500.0,
                                   double spot = 5750.25) {
    GexJson rows = GexJson::array();
    for (int i = 0; i < strikes; ++i) {
        const double k = first_strike + i * 1.0;
        const double g = (i - strikes / 2) * 0.0137;
        GexJson priors = GexJson::array({g * 0.9, g * 0.8, g * 0.7, g * 0.6, g * 0.5});
        rows.push_back(GexJson::array({k, g * 1.3, state ? 0.0 : g, priors}));
    }
    return GexJson{{"timestamp", timestamp},
                   {"ticker", "SPX"},
                   {"spot", spot},
                   {"zero_gamma", state ? 5745.0 : 5741.5},
                   {"major_pos_vol", first_strike + strikes * 0.6},
                   {"major_pos_oi", state ? 0.0 : first_strike + strikes * 0.6},
                   {"major_neg_vol", first_strike + strikes * 0.4},
                   {"major_neg_oi", state ? 0.0 : first_strike + strikes * 0.4},
                   {"sum_gex_vol", 12.5},
                   {"sum_gex_oi", state ? 0.0 : -4.25},
                   {"strikes", rows}};
}

// A state greek body (`mini_contracts` rows; the greek value at position 3 is (i - n/2) * scale).
inline GexJson gexbot_greek_body(int strikes, double scale, double first_strike = 5500.0, double spot = 5750.25) {
    GexJson rows = GexJson::array();
    for (int i = 0; i < strikes; ++i) {
        const double k = first_strike + i * 1.0;
        rows.push_back(GexJson::array({k, 0.12 + i * 1e-4, 0.14 + i * 1e-4, (i - strikes / 2) * scale,
                                       GexJson::array({1, 2, 3}), 10 + i, GexJson::array({4, 5})}));
    }
    return GexJson{{"timestamp", 1'789'500'000}, {"ticker", "SPX"},     {"spot", spot},
                   {"major_long_gamma", 5760},   {"major_short_gamma", 5720},
                   {"major_positive", 5800},     {"major_negative", 5700},
                   {"mini_contracts", rows}};
}

inline GexJson gexbot_orderflow_body() {
    GexJson body = GexJson::object();
    double v = 0.5;
    for (std::string_view key : ORDERFLOW_FIELDS) body[std::string(key)] = (v += 0.25);
    body["delta_risk_reversal"] = 3;
    return body;
}

// Every per-strike value of an exposure body at +-1e308 (and its volatilities at 1e6): sums of
// them, and the scaling to dollars, overflow.
inline void gexbot_make_hostile(GexJson& body) {
    for (const char* rows_key : {"strikes", "mini_contracts"}) {
        if (!body.contains(rows_key)) continue;
        double sign = 1.0;
        for (GexJson& row : body[rows_key]) {
            if (std::string(rows_key) == "strikes") {
                row[1] = sign * 1e308;
                row[2] = sign * 1e308;
            } else {
                row[1] = 1e6;
                row[2] = 1e6;
                row[3] = sign * 1e308;
            }
            sign = -sign;
        }
    }
}

}  // namespace pelko::test
