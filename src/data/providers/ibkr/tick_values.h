#pragma once
// The filter every read of a broker ticker field passes through: a field holds a delivered
// reading or nothing, never one of the broker's placeholder numbers (the unset integer and
// double, -1 or 0 for a missing size or quote, -2 for a greek not computed). What an absent
// reading means is each caller's decision.
//
// The functions are pure and hold no state; any thread may call them. DeliveredQuote is the
// read-only view of a live ticker handed to the GUI thread in place of the ticker itself: it
// reads one field per access without a lock while the connection's thread keeps updating the
// ticker, so two reads may come from different updates.

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "data/provider_protocol.h"
#include "data/providers/ibkr/tws/contract.h"

namespace pelko {

// The client's placeholder integer (2^31 - 1); every size at or above it is a placeholder
// (newer servers send 2^63 - 1 instead).
inline constexpr std::int64_t UNSET_INTEGER = tws::UNSET_INTEGER;
// The client's placeholder double: the largest finite double.
inline constexpr double UNSET_DOUBLE = tws::UNSET_DOUBLE;
// The marker of a greek not computed, which the broker leaves in theta and vega.
inline constexpr double GREEK_NOT_COMPUTED = -2.0;

// One ticker field as a client may hold it: nothing, a boolean, an integer, a double (NaN is
// the client's own "no value yet") or text. Only numbers can be readings.
using TickValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// Any value a ticker field may hold, as a TickValue. Optionals map absent to nothing.
template <class T>
TickValue to_tick_value(const T& value) {
    if constexpr (std::is_same_v<T, TickValue>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        return TickValue{value};
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            // Beyond the signed range is a placeholder either way; keep it a huge number.
            if (value > static_cast<T>(std::numeric_limits<std::int64_t>::max()))
                return TickValue{static_cast<double>(value)};
        }
        return TickValue{static_cast<std::int64_t>(value)};
    } else if constexpr (std::is_floating_point_v<T>) {
        return TickValue{static_cast<double>(value)};
    } else if constexpr (std::is_convertible_v<T, std::string>) {
        return TickValue{std::string(value)};
    } else if constexpr (requires { value.has_value(); *value; }) {
        if (!value.has_value()) return TickValue{};
        return to_tick_value(*value);
    } else {
        return TickValue{};  // a kind that is never a reading
    }
}

// The value as a finite double, or none: booleans, text and nothing are never numbers.
std::optional<double> _number(const TickValue& value);
// A size (volume, open interest, bid or ask size): at least 0 and below UNSET_INTEGER.
std::optional<double> delivered_size(const TickValue& value);
// True when the field holds a finite number that delivered_size refuses: a placeholder the
// broker sent, worth a log line, unlike the client's NaN for "nothing yet".
bool refused_size(const TickValue& value);
// A price: above 0 and below UNSET_DOUBLE.
std::optional<double> delivered_price(const TickValue& value);
// A model greek or implied volatility, negative values included, whose magnitude is below
// UNSET_DOUBLE and that is not the field's own `not_computed` marker.
std::optional<double> delivered_greek(const TickValue& value, std::optional<double> not_computed = std::nullopt);

// The market price from delivered values only: the last trade when it lies within a delivered,
// uncrossed bid and ask (bounds inclusive), else their midpoint; without a usable two-sided
// quote the last trade, which may be absent.
std::optional<double> delivered_market_price(const TickValue& bid, const TickValue& ask, const TickValue& last);

namespace detail {

// Reads a named ticker field whatever form the ticker gives it: an accessor, an atomic member or
// a plain member. A ticker without the field reads as nothing.
#define PELKO_TICK_FIELD_READER(field)                                                    \
    template <class Ticker>                                                               \
    TickValue read_##field(const Ticker& t) {                                             \
        if constexpr (requires { t.field(); }) {                                          \
            return to_tick_value(t.field());                                              \
        } else if constexpr (requires { t.field.load(std::memory_order_relaxed); }) {     \
            return to_tick_value(t.field.load(std::memory_order_relaxed));                \
        } else if constexpr (requires { t.field; }) {                                     \
            return to_tick_value(t.field);                                                \
        } else {                                                                          \
            return TickValue{};                                                           \
        }                                                                                 \
    }
PELKO_TICK_FIELD_READER(bid)
PELKO_TICK_FIELD_READER(ask)
PELKO_TICK_FIELD_READER(last)
PELKO_TICK_FIELD_READER(close)
#undef PELKO_TICK_FIELD_READER

}  // namespace detail

// delivered_market_price over a ticker's bid, ask and last.
template <class Ticker>
std::optional<double> delivered_market_price(const Ticker& ticker) {
    return delivered_market_price(detail::read_bid(ticker), detail::read_ask(ticker), detail::read_last(ticker));
}

// The read-only view of a live ticker: its delivered last and close at the moment of each call,
// NaN otherwise. It shares the ticker (so a read after the line was cancelled answers from the
// old ticker) and copies or caches nothing. Unlike the pre-computed feed's quote it has no
// delayed flag: readers count it as a real-time source.
class DeliveredQuote final : public QuoteTicker {
public:
    template <class Ticker>
    explicit DeliveredQuote(std::shared_ptr<Ticker> ticker)
        : _ticker(ticker),
          _read_last([t = ticker.get()] { return t ? detail::read_last(*t) : TickValue{}; }),
          _read_close([t = ticker.get()] { return t ? detail::read_close(*t) : TickValue{}; }) {}

    double last() const override;
    double close() const override;

private:
    std::shared_ptr<const void> _ticker;  // keeps the viewed ticker alive
    std::function<TickValue()> _read_last;
    std::function<TickValue()> _read_close;
};

}  // namespace pelko
