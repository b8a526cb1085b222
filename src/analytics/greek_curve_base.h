#pragma once
// What every Black-Scholes exposure calculator over a strike table shares: its model inputs and
// the call forms around one `calculate_curve_at(const StrikeTable*, spot, ttm)` of the derived
// class. `ttm` is read afresh at every call, so an instance whose `ttm` a caller sets before
// each call belongs to one thread; calculate_curve_at takes the time to expiry as an argument
// instead and leaves the object untouched.

#include "contract/strike_table.h"

namespace pelko {

template <class Derived, class Result>
class GreekCurveBase {
public:
    explicit GreekCurveBase(double r = 0.05, double q = 0.0, double ttm = 1.0 / 365.0, int contract_multiplier = 100)
        : r(r), q(q), ttm(ttm), contract_multiplier(contract_multiplier) {}

    double r;
    double q;
    double ttm;
    int contract_multiplier;

    Result calculate_curve(const StrikeTable* options_data, double spot_price) const {
        return self().calculate_curve_at(options_data, spot_price, ttm);
    }
    Result calculate_curve(const StrikeTable& options_data, double spot_price) const {
        return calculate_curve(&options_data, spot_price);
    }
    Result calculate_curve_at(const StrikeTable& options_data, double spot_price, double ttm_years) const {
        return self().calculate_curve_at(&options_data, spot_price, ttm_years);
    }

protected:
    static Result _default() { return Result{}; }

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

}  // namespace pelko
