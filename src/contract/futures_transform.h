#pragma once
// The one record through which every number on the futures scale is shown:
// display value = index value × mult + additive. Immutable; a new lock is a new record.

#include <string>

namespace pelko {

struct FuturesTransform {
    double mult = 1.0;      // multiplier applied to the index value
    double additive = 0.0;  // futures points added after multiplying (the basis, futures − cash)

    constexpr FuturesTransform() = default;
    constexpr FuturesTransform(double mult_, double additive_ = 0.0) : mult(mult_), additive(additive_) {}

    // index × mult + additive: the product first, then the sum; no guard.
    constexpr double to_display(double index_value) const { return index_value * mult + additive; }
    // The inverse; a zero multiplier (of either sign) returns the value unchanged.
    constexpr double to_index(double futures_value) const {
        if (mult == 0.0) return futures_value;
        return (futures_value - additive) / mult;
    }
    // False exactly for a transform equal to the identity (NaN in a field makes it true).
    constexpr bool active() const { return mult != 1.0 || additive != 0.0; }

    // IEEE comparison of both fields.
    constexpr bool operator==(const FuturesTransform& o) const { return mult == o.mult && additive == o.additive; }

    // "FuturesTransform(mult=1.0, additive=0.0)", numbers in shortest round-trip form.
    std::string to_string() const;
};

inline constexpr FuturesTransform IDENTITY_TRANSFORM{};

}  // namespace pelko
