/*
 * Chained setters only store settings; gex_table, options_table and metrics compute their result
 * from those fields on each call, and build assembles the three into one DataPackage. Nothing is
 * random or cached, so equal settings give equal values and one builder can produce several
 * frames. The precomputed flag picks the branch in every step: which columns the exposure table
 * gets, whether an option table exists, and whether curves and a conversion are added. Setters may
 * come in any order, but the last one to write a field wins.
 */
#pragma once
// Live frames for the coordinator's tests and benchmarks: a raw-feed frame of N strikes with
// greeks, open interest and an option table, or a pre-computed-feed frame with its provided curves,
// state levels, order flow and futures conversion. Every piece can be thinned (fewer populated
// rows, greeks on fewer strikes, unknown open interest) to reach each fitness reason.
// Header-only and Qt-free.

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/feed_contract.h"
#include "contract/strike_table.h"
#include "core/utc_time.h"

namespace pelko::test {

// Untouched, it builds a raw frame of 60 strikes from 5650 to 5945, with the spot 5800 exactly on
// row 30.
class FrameBuilder {
public:
    FrameBuilder& at(UtcTime t) { _ts = t; return *this; }
    FrameBuilder& no_timestamp() { _ts.reset(); return *this; }
    // Leaves the spot where it is: a grid moved far from it gets gammas close to 0, so set both
    // together.
    FrameBuilder& strikes(int n, double first = 5650.0, double step = 5.0) {
        _n = n; _first = first; _step = step; return *this;
    }
    // None removes the price from the metrics only; the tables and levels are then still centred
    // on 5800.
    FrameBuilder& spot(std::optional<double> s) { _spot = s; return *this; }
    // Only the first `k` strikes carry a non-zero net exposure (the others 0).
    FrameBuilder& populated(int k) { _populated = k; return *this; }
    // Only the first `k` strikes carry a gamma (the others 0); none = all.
    FrameBuilder& greeks_on(int k) { _greeks_on = k; return *this; }
    FrameBuilder& no_gamma_columns() { _gamma_columns = false; return *this; }
    // Every open-interest side unknown (NaN) or 0.
    FrameBuilder& oi_unknown() { _oi = std::numeric_limits<double>::quiet_NaN(); return *this; }
    FrameBuilder& oi_zero() { _oi = 0.0; return *this; }
    FrameBuilder& expiration(std::optional<std::string> e) { _expiration = std::move(e); return *this; }
    FrameBuilder& net_gamma(std::optional<double> g) { _net_gamma = g; return *this; }
    FrameBuilder& futures_price(std::optional<double> f) { _futures = f; return *this; }
    // The package then has no metrics set, yet the spot still shapes its tables.
    FrameBuilder& no_metrics() { _metrics = false; return *this; }
    // The pre-computed feed's frame: computed exposure, curves, state levels, order flow and the
    // published futures conversion (mult none: no conversion map).
    FrameBuilder& precomputed(std::optional<double> conversion_mult = 41.2, double additive = 0.0) {
        // The gamma, open-interest and volatility settings no longer show in the table, since
        // those columns are left out. Without a multiplier the additive part is ignored too.
        _precomputed = true; _conv_mult = conversion_mult; _conv_add = additive; return *this;
    }

    // Multiplies from the first strike instead of adding steps up, so rounding does not build up
    // and both tables hold identical strikes for the same row.
    double strike_at(int i) const { return _first + _step * i; }

    StrikeTable gex_table() const {
        std::vector<double> k(_n), net(_n), vol(_n), cg(_n), pg(_n), coi(_n), poi(_n), civ(_n), piv(_n);
        for (int i = 0; i < _n; ++i) {
            const double strike = strike_at(i);
            // A negative count means no limit, while 0 empties every row.
            const bool pop = _populated < 0 || i < _populated;
            const bool greek = _greeks_on < 0 || i < _greeks_on;
            // Signed distance from the spot in units of 50 points: strike 5825 with spot 5800
            // gives 0.5.
            const double d = (strike - _spot.value_or(5800.0)) / 50.0;
            k[i] = strike;
            // With the defaults the sign turns between 5780 (-863,000) and 5785 (+137,000), so a
            // crossing always lies between two strikes.
            net[i] = pop ? 1.0e7 * (d + 0.3137) : 0.0;  // never 0 on the strike grid
            // Falls as strikes rise, against net_gex, and reaches 0 at 5810 with the defaults.
            vol[i] = pop ? 4.0e6 * (0.2 - d) : 0.0;
            // A bell around the spot: 0.002 at 5800, about 0.00074 at 5850.
            cg[i] = greek ? 0.002 * std::exp(-d * d) : 0.0;
            pg[i] = greek ? 0.0018 * std::exp(-d * d) : 0.0;
            coi[i] = _oi;
            poi[i] = _oi;
            civ[i] = 0.15 + 0.01 * std::abs(d);
            piv[i] = 0.16 + 0.01 * std::abs(d);
        }
        StrikeTable t;
        t.set_column("strike", std::move(k));
        t.set_column("net_gex", std::move(net));
        t.set_column("net_gex_vol", std::move(vol));
        if (_precomputed) {
            std::vector<double> state(_n), vanna(_n), delta(_n), charm(_n), gstate(_n);
            for (int i = 0; i < _n; ++i) {
                // Repeating cycles, here -6e6 to 6e6 over seven rows, that ignore the populated
                // limit.
                state[i] = 2.0e6 * (i % 7 - 3);
                vanna[i] = 1.5e5 * (i % 5 - 2);
                delta[i] = 3.0e6 * (i % 3 - 1);
                charm[i] = 2.0e4 * (i % 4 - 1.5);
                gstate[i] = (i % 2) ? 1.0 : -1.0;
            }
            t.set_column("net_gex_state", std::move(state));
            t.set_column("net_vanna", std::move(vanna));
            t.set_column("net_delta", std::move(delta));
            t.set_column("net_charm", std::move(charm));
            t.set_column("gamma_state", std::move(gstate));
        } else {
            if (_gamma_columns) {
                t.set_column("call_gamma", std::move(cg));
                t.set_column("put_gamma", std::move(pg));
            }
            t.set_column("call_oi", std::move(coi));
            t.set_column("put_oi", std::move(poi));
            t.set_column("call_iv", std::move(civ));
            t.set_column("put_iv", std::move(piv));
        }
        return t;
    }

    StrikeTable options_table() const {
        StrikeTable t;
        std::vector<double> k(_n), cl(_n), pl(_n), ch(_n), clo(_n), ph(_n), plo(_n), cv(_n), pv(_n);
        for (int i = 0; i < _n; ++i) {
            k[i] = strike_at(i);
            cl[i] = 5.0 + i % 4;
            pl[i] = 4.0 + i % 3;
            // Offsets keep low < last < high and every price positive; row 0 has a call at 5
            // between 4 and 7.
            ch[i] = cl[i] + 2.0;
            clo[i] = cl[i] - 1.0;
            ph[i] = pl[i] + 1.5;
            plo[i] = pl[i] - 0.5;
            cv[i] = 100.0 + i;
            pv[i] = 120.0 + i;
        }
        t.set_column("strike", std::move(k));
        t.set_column("call_last", std::move(cl));
        t.set_column("put_last", std::move(pl));
        t.set_column("call_high", std::move(ch));
        t.set_column("call_low", std::move(clo));
        t.set_column("put_high", std::move(ph));
        t.set_column("put_low", std::move(plo));
        t.set_column("call_volume", std::move(cv));
        t.set_column("put_volume", std::move(pv));
        return t;
    }

    Metrics metrics() const {
        Metrics m;
        if (_spot) m.spot_price = *_spot;
        if (_net_gamma) m.net_gamma = *_net_gamma;
        m.net_gamma_vol = 2.5e8;
        // The levels follow the fallback spot, so they are present even when spot_price is not.
        m.pflip = _spot.value_or(5800.0) - 10.0;
        m.call_wall = _spot.value_or(5800.0) + 50.0;
        m.put_wall = _spot.value_or(5800.0) - 50.0;
        if (_futures) m.futures_price = *_futures;
        if (_precomputed) {
            m.feed_zero_gamma = _spot.value_or(5800.0) - 12.0;
            m.state_levels = StateLevels{std::nullopt, _spot.value_or(5800.0) + 40.0, _spot.value_or(5800.0) - 40.0, 1.0e9};
            // The call and put parts add up to the total: 6e7 + 4e7 = 1e8.
            m.orderflow = NumberFields{{"agg_dex", 1.0e8}, {"agg_call_dex", 6.0e7}, {"agg_put_dex", 4.0e7},
                                       {"zgr", 0.4}, {"ogr", 0.3}, {"zcvr", 0.1}, {"zvanna", 2.0e6}, {"zcharm", -1.0e5}};
        }
        return m;
    }

    DataPackage build() const {
        DataPackage p;
        p.timestamp = _ts;
        p.gex_data = share(gex_table());
        p.options_data = _precomputed ? nullptr : share(options_table());
        if (_metrics) p.metrics = std::make_shared<const Metrics>(metrics());
        p.oi_expiration = _expiration;
        if (_precomputed) {
            auto curve = std::make_shared<ExposureCurve>();
            const StrikeTable t = gex_table();
            double run = 0.0;
            for (std::size_t i = 0; i < t.row_count(); ++i) {
                // Running total of both exposures from the first strike on: row 0 gives -26.863e6
                // + 12.8e6 = -14.063e6, and row 1 brings it to -27.526e6. Unpopulated rows add 0,
                // so the curve stays flat there.
                run += t.value("net_gex", i) + t.value("net_gex_vol", i);
                curve->strikes.push_back(t.value("strike", i));
                curve->values.push_back(run);
            }
            p.provided_curves[CurveKey::CumGamma] = curve;
            if (_conv_mult) p.futures_conversion = FuturesConversion{*_conv_mult, _conv_add, std::nullopt};
        }
        return p;
    }

private:
    std::optional<UtcTime> _ts = UtcTime::from_unix(1'767'970'800);  // 2026-01-09 15:00 UTC
    int _n = 60;
    double _first = 5650.0;
    double _step = 5.0;
    std::optional<double> _spot = 5800.0;
    // -1 stands for every row, here and for the greeks.
    int _populated = -1;
    int _greeks_on = -1;
    bool _gamma_columns = true;
    double _oi = 500.0;
    std::optional<std::string> _expiration;
    std::optional<double> _net_gamma = 1.0e9;
    std::optional<double> _futures;
    bool _metrics = true;
    bool _precomputed = false;
    std::optional<double> _conv_mult;
    double _conv_add = 0.0;
};

}  // namespace pelko::test
