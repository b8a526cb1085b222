/*
 * Sorts raw ticker fields into usable readings and nothing. Every filter first goes through
 * `_number`, then applies the bounds of its own kind: size, price or greek. The market price is
 * built from filtered prices, and `DeliveredQuote` filters at each access, turning an absent price
 * into NaN.
 */
#include "data/providers/ibkr/tick_values.h"

#include <cmath>

namespace pelko {

std::optional<double> _number(const TickValue& value) {
    double v = 0.0;
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        v = static_cast<double>(*i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        v = *d;
    } else {
        return std::nullopt;  // nothing, a boolean (true is never 1) or text (even "12")
    }
    // NaN has to stop here: it compares false with every bound, so the filters below would let it
    // through.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<double> delivered_size(const TickValue& value) {
    auto v = _number(value);
    if (!v) return std::nullopt;
    if (*v < 0.0) return std::nullopt;  // -1: not available
    // At or above, not equal, so that the larger 2^63 - 1 marker is caught too.
    if (*v >= static_cast<double>(UNSET_INTEGER)) return std::nullopt;
    return v;
}

// -1 is refused; 0 is a valid size and NaN is not a number here, so both give false.
bool refused_size(const TickValue& value) { return _number(value).has_value() && !delivered_size(value).has_value(); }

std::optional<double> delivered_price(const TickValue& value) {
    auto v = _number(value);
    if (!v) return std::nullopt;
    if (*v <= 0.0) return std::nullopt;  // 0 and -1: no quote
    if (*v >= UNSET_DOUBLE) return std::nullopt;
    return v;
}

std::optional<double> delivered_greek(const TickValue& value, std::optional<double> not_computed) {
    auto v = _number(value);
    if (!v) return std::nullopt;
    // The magnitude is tested because greeks may be negative.
    if (std::fabs(*v) >= UNSET_DOUBLE) return std::nullopt;
    if (not_computed && *v == *not_computed) return std::nullopt;
    return v;
}

std::optional<double> delivered_market_price(const TickValue& bid_value, const TickValue& ask_value,
                                             const TickValue& last_value) {
    // A placeholder side is absent before any arithmetic: a midpoint over UNSET_DOUBLE would be
    // a finite, positive and absurd 9e307.
    const auto bid = delivered_price(bid_value);
    const auto ask = delivered_price(ask_value);
    const auto last = delivered_price(last_value);
    // Bid 10 and ask 11 with last 10.4 give 10.4; with last 12 they give 10.5. A crossed pair is
    // ignored.
    if (bid && ask && *bid <= *ask) {
        if (last && *bid <= *last && *last <= *ask) return last;
        return (*bid + *ask) / 2.0;
    }
    return last;
}

double DeliveredQuote::last() const {
    return delivered_price(_read_last()).value_or(std::numeric_limits<double>::quiet_NaN());
}

double DeliveredQuote::close() const {
    return delivered_price(_read_close()).value_or(std::numeric_limits<double>::quiet_NaN());
}

}  // namespace pelko
