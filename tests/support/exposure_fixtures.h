#pragma once
// Small per-strike tables and exposure curves for the exposure panel's frame tests, and a whole
// exposure frame builder. Header-only.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/feed_contract.h"
#include "contract/strike_table.h"
#include "managers/chart_expiry_views.h"
#include "managers/chart_params.h"

namespace pelko::test {

inline StrikeTablePtr table(std::initializer_list<std::pair<std::string_view, std::vector<double>>> columns) {
    StrikeTable t;
    for (const auto& [name, values] : columns) t.set_column(name, values);
    return share(std::move(t));
}

inline ExposureCurve curve_of(std::vector<double> strikes, std::vector<double> values) {
    ExposureCurve c;
    c.strikes = std::move(strikes);
    c.values = std::move(values);
    return c;
}

inline ExposureCurvePtr curve(std::vector<double> strikes, std::vector<double> values) {
    return std::make_shared<const ExposureCurve>(curve_of(std::move(strikes), std::move(values)));
}

// A frame with classic GEX (both weightings, call and put parts), the State columns, the three
// curves, a spot, every level and a raw chain's open interest. Tests strip what they do not want.
struct ExposureFrame {
    std::size_t n = 21;
    double first_strike = 4950.0;
    double step = 5.0;
    double spot = 5001.0;
    bool precomputed = false;

    std::vector<double> strikes() const {
        std::vector<double> s(n);
        for (std::size_t i = 0; i < n; ++i) s[i] = first_strike + step * static_cast<double>(i);
        return s;
    }
    // A signed profile: positive above the middle strike, negative below.
    std::vector<double> profile(double scale) const {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = scale * (static_cast<double>(i) - static_cast<double>(n) / 2.0);
        return v;
    }

    // Open interest peaking at `at` (a share of the ladder), as chains crowd around a strike.
    std::vector<double> open_interest(double peak, double at) const {
        std::vector<double> v(n);
        const double centre = at * static_cast<double>(n - 1);
        for (std::size_t i = 0; i < n; ++i) {
            const double d = (static_cast<double>(i) - centre) / (0.2 * static_cast<double>(n));
            v[i] = peak * std::exp(-d * d);
        }
        return v;
    }

    ChartParams build() const {
        ChartParams p;
        const auto s = strikes();
        const auto net = profile(1e6);
        std::vector<double> call(n), put(n);
        for (std::size_t i = 0; i < n; ++i) {
            call[i] = std::max(net[i], 0.0) + 2e5;
            put[i] = std::min(net[i], 0.0) - 2e5;
        }
        p.frame.gex_data = table({{"strike", s},
                                  {"net_gex", net},
                                  {"call_gex", call},
                                  {"put_gex", put},
                                  {"net_gex_vol", profile(5e5)},
                                  {"call_gex_vol", call},
                                  {"put_gex_vol", put},
                                  {"net_gex_state", profile(2e6)},
                                  {"gamma_state", profile(3e6)},
                                  {"call_oi", open_interest(1000.0, 0.65)},
                                  {"put_oi", open_interest(800.0, 0.35)}});
        p.frame.options_data = p.frame.gex_data;
        p.frame.spot_price = spot;
        p.frame.data_session_token = 1;
        p.curves.vanna_curve = curve(s, profile(1e5));
        p.curves.delta_curve = curve(s, profile(2e5));
        p.curves.charm_curve = curve(s, profile(3e5));
        p.levels.zero_gamma = spot - 10.0;
        p.levels.call_wall = spot + 25.0;
        p.levels.put_wall = spot - 25.0;
        p.levels.max_pain = spot + 5.0;
        p.levels.expected_move_upper = spot + 30.0;
        p.levels.expected_move_lower = spot - 30.0;
        p.gtbr.upper = spot + 20.0;
        p.gtbr.lower = spot - 20.0;
        p.instrument.index_symbol = "SPX";
        p.instrument.strike_step = step;
        p.instrument.strike_decimals = 0;
        p.feed.precomputed_feed = precomputed ? FeedFamily::Precomputed : FeedFamily::Raw;
        p.feed.feed_precomputed = p.feed.precomputed_feed;
        p.feed.gex_has_state = true;
        return p;
    }

    // The record as the assembler hands it out: with its far-expiry views.
    ChartParamsPtr ptr() const {
        ChartParams p = build();
        attach_expiry_views(p);
        return std::make_shared<const ChartParams>(std::move(p));
    }
};

}  // namespace pelko::test
