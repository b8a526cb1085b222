/*
 * Fixes the rules for telling real tick values from the placeholders a broker sends for missing
 * ones. The value tests feed a TickValue, which may hold nothing, a boolean, text, an integer or a
 * double, to the filters for numbers, sizes, prices and Greeks. The later tests build on those
 * filters: the market price is chosen from the sides that survive, first from loose values and
 * then from tickers of different shapes, and DeliveredQuote gives a live view that shows NaN in
 * place of a placeholder.
 */
#include "data/providers/ibkr/tick_values.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "data/providers/ibkr/tws/ticker.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::int64_t UNSET_LONG = std::numeric_limits<std::int64_t>::max();  // newer servers' unset size
const std::optional<double> none = std::nullopt;

struct Case {
    const char* name;
    TickValue value;
    std::optional<double> expected;
};

// Takes the filter as a plain function pointer, so it suits the filters with a single TickValue
// argument. The Greek filter also needs a marker and has its own loop.
void expect_cases(const std::vector<Case>& cases, std::optional<double> (*fn)(const TickValue&)) {
    for (const auto& c : cases) EXPECT_EQ(fn(c.value), c.expected) << c.name;
}

// The held type decides, not whether it could be converted: true does not become 1, and the text
// "12" is not parsed.
TEST(TickValues, NumberAcceptsOnlyFiniteNumbers) {
    expect_cases(
        {
            {"nothing", TickValue{}, none},
            {"true", true, none},
            {"false", false, none},
            {"text", std::string("abc"), none},
            {"text spelling a number", std::string("12"), none},
            {"integer", std::int64_t{3}, 3.0},
            {"double", 12.0, 12.0},
            {"negative", -0.5, -0.5},
            {"NaN", NaN, none},
            {"+inf", INF, none},
            {"-inf", -INF, none},
        },
        &_number);
}

// Zero is a real size and must be kept, unlike a zero price. The unset value is refused whether it
// arrives as an integer or as a double, while the value one below it still passes.
TEST(TickValues, SizesRefuseNegativesAndEveryUnsetPlaceholder) {
    expect_cases(
        {
            {"zero", std::int64_t{0}, 0.0},
            {"-1", std::int64_t{-1}, none},
            {"-0.5", -0.5, none},
            {"UNSET_INTEGER - 1", std::int64_t{UNSET_INTEGER - 1}, static_cast<double>(UNSET_INTEGER - 1)},
            {"UNSET_INTEGER", std::int64_t{UNSET_INTEGER}, none},
            {"UNSET_INTEGER as double", static_cast<double>(UNSET_INTEGER), none},
            {"2^63 - 1", UNSET_LONG, none},
            {"NaN", NaN, none},
            {"a boolean", true, none},
        },
        &delivered_size);

    // Not delivered and refused are different answers. A number that arrived but is negative or a
    // placeholder is refused; NaN, text, a boolean or an empty value is merely absent.
    struct Refused {
        const char* name;
        TickValue value;
        bool refused;
    };
    for (const auto& c : std::vector<Refused>{{"-1", std::int64_t{-1}, true},
                                              {"UNSET_INTEGER", std::int64_t{UNSET_INTEGER}, true},
                                              {"2^63 - 1", UNSET_LONG, true},
                                              {"NaN", NaN, false},
                                              {"nothing", TickValue{}, false},
                                              {"boolean", true, false},
                                              {"text", std::string("7"), false},
                                              {"5", std::int64_t{5}, false}}) {
        EXPECT_EQ(refused_size(c.value), c.refused) << c.name;
    }
}

// This filter knows the placeholder but has no bound on plausibility: 1e308 passes. Callers that
// need a realistic price have to add their own limit.
TEST(TickValues, PricesArePositiveAndBelowThePlaceholder) {
    expect_cases(
        {
            {"zero", 0.0, none},
            {"-1", -1.0, none},
            {"0.05", 0.05, 0.05},
            {"UNSET_DOUBLE", UNSET_DOUBLE, none},
            {"1e308", 1e308, 1e308},
            {"inf", INF, none},
            {"NaN", NaN, none},
            {"integer", std::int64_t{4500}, 4500.0},
        },
        &delivered_price);
}

// Greeks can be negative, so the sign cannot mark a missing value. -2 is dropped only when the
// caller passes the marker, and -1 stays valid even then; the unset double is dropped with either
// sign.
TEST(TickValues, GreeksKeepNegativesAndDropOnlyTheirOwnMarker) {
    struct GreekCase {
        const char* name;
        TickValue value;
        std::optional<double> marker;
        std::optional<double> expected;
    };
    for (const auto& c : std::vector<GreekCase>{
             {"-0.35", -0.35, none, -0.35},
             {"zero", 0.0, none, 0.0},
             {"-2 without a marker", -2.0, none, -2.0},
             {"-2 with the marker", -2.0, GREEK_NOT_COMPUTED, none},
             {"-1 with the marker", -1.0, GREEK_NOT_COMPUTED, -1.0},
             {"UNSET_DOUBLE", UNSET_DOUBLE, none, none},
             {"-UNSET_DOUBLE", -UNSET_DOUBLE, GREEK_NOT_COMPUTED, none},
             {"NaN", NaN, none, none},
         }) {
        EXPECT_EQ(delivered_greek(c.value, c.marker), c.expected) << c.name;
    }
}

TEST(TickValues, MarketPriceUsesOnlyDeliveredSides) {
    struct MarketCase {
        const char* name;
        TickValue bid, ask, last;
        std::optional<double> expected;
    };
    // The edges of the quote count as inside. A last of 10.6 against 10.0 and 10.5 is outside, so
    // the midpoint 10.25 is used. A crossed quote is ignored and the last decides, but a locked
    // one still has a midpoint, here 10.0.
    for (const auto& c : std::vector<MarketCase>{
             {"last inside", 10.0, 10.5, 10.2, 10.2},
             {"last on the ask", 10.0, 10.5, 10.5, 10.5},
             {"last on the bid", 10.0, 10.5, 10.0, 10.0},
             {"last outside: midpoint", 10.0, 10.5, 10.6, 10.25},
             {"no last: midpoint", 10.0, 10.5, NaN, 10.25},
             {"placeholder ask: one-sided, last", 10.0, UNSET_DOUBLE, 10.2, 10.2},
             {"placeholder bid and no last", UNSET_DOUBLE, 10.5, TickValue{}, none},
             {"zero bid, no last", 0.0, 10.5, NaN, none},
             {"crossed quote: last", 11.0, 10.0, 10.4, 10.4},
             {"locked quote, last outside", 10.0, 10.0, 9.0, 10.0},
             {"nothing at all", TickValue{}, TickValue{}, TickValue{}, none},
         }) {
        const auto got = delivered_market_price(c.bid, c.ask, c.last);
        EXPECT_EQ(got, c.expected) << c.name;
        // Guards against a placeholder leaking into an average, which would be a huge number
        // instead of an absent one.
        if (got) {
            EXPECT_LT(*got, 1e300) << c.name;
        }
    }
}

// Tickers of the shapes a client may use: plain members, atomics, accessors, or a missing field.
struct PlainTicker {
    double bid = NaN, ask = NaN, last = NaN, close = NaN;
};
// Atomic members cannot be copied as a whole, so the reader has to load each field from the ticker
// by reference.
struct AtomicTicker {
    std::atomic<double> bid{NaN}, ask{NaN}, last{NaN}, close{NaN};
};
// Lacks bid and close entirely and holds its last in an optional, so code that reads it must cope
// with absent members as well as empty ones.
struct NoBidTicker {
    double ask = 10.5;
    std::optional<double> last;
};

TEST(TickValues, MarketPriceReadsWhicheverFieldsATickerHas) {
    PlainTicker plain{10.0, 10.5, 10.2, 9.0};
    EXPECT_EQ(delivered_market_price(plain), 10.2);

    // The last stays NaN here, so the answer has to be the midpoint of 10.0 and 10.5.
    AtomicTicker atomic;
    atomic.bid = 10.0;
    atomic.ask = 10.5;
    EXPECT_EQ(delivered_market_price(atomic), 10.25);

    // No bid field: one-sided, so the last decides.
    NoBidTicker no_bid;
    // Both reasons for having no price meet here: the ask has no bid beside it, and the optional
    // last is still empty.
    EXPECT_EQ(delivered_market_price(no_bid), none);
    no_bid.last = 10.3;
    EXPECT_EQ(delivered_market_price(no_bid), 10.3);
}

TEST(TickValues, DeliveredQuoteFollowsTheLiveTickerAndHidesPlaceholders) {
    auto ticker = std::make_shared<AtomicTicker>();
    // The view receives a pointer to const and shares ownership, while the test keeps the writable
    // pointer to change values underneath it.
    DeliveredQuote quote{std::shared_ptr<const AtomicTicker>(ticker)};
    // DeliveredQuote returns a plain double, so absence is expressed as NaN. Even a zero, which is
    // not a valid price, must be turned into it.
    for (double placeholder : {NaN, UNSET_DOUBLE, 0.0}) {
        ticker->last = placeholder;
        EXPECT_TRUE(std::isnan(quote.last())) << placeholder;
    }
    ticker->last = 18.5;
    EXPECT_EQ(quote.last(), 18.5);
    ticker->last = 19.25;  // no caching: the next read sees the change
    EXPECT_EQ(quote.last(), 19.25);
    ticker->close = 17.75;
    EXPECT_EQ(quote.close(), 17.75);

    // The client's own ticker, read through its accessors.
    auto live = std::make_shared<tws::Ticker>(tws::Contract{});
    DeliveredQuote vix(live);
    EXPECT_TRUE(std::isnan(vix.last()));
    live->set(tws::TickerField::last, UNSET_DOUBLE);
    live->set(tws::TickerField::close, 17.25);
    // The last has now been set, but to the placeholder, so the view must still answer NaN while
    // the close beside it reads normally.
    EXPECT_TRUE(std::isnan(vix.last()));
    EXPECT_EQ(vix.close(), 17.25);
    live->set(tws::TickerField::bid, 18.0);
    live->set(tws::TickerField::ask, 18.5);
    // The placeholder last is skipped on the client's ticker too, leaving the midpoint (18.0 +
    // 18.5) / 2 = 18.25.
    EXPECT_EQ(delivered_market_price(*live), 18.25);

    // A ticker without a close field reads NaN for close; the view still works through the base.
    auto no_close = std::make_shared<const NoBidTicker>();
    // Reading through the base pointer checks that the accessors are dispatched virtually, so code
    // that knows just QuoteTicker gets the filtered values.
    std::shared_ptr<QuoteTicker> as_base = std::make_shared<DeliveredQuote>(no_close);
    EXPECT_TRUE(std::isnan(as_base->close()));
    EXPECT_TRUE(std::isnan(as_base->last()));
}

}  // namespace
}  // namespace pelko
