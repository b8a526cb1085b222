/*
 * Tests that drive LiveVolatility with made-up daily bars, quotes, frames and clocks, and check
 * the numbers, the unknowns and the log lines that come out. Most tests build a Rig, load daily
 * references through initialize_vrp, then either pass a frame to enrich_frame or call one inner
 * step through LiveVolatilityProbe. Two clocks run through the tests: the wall clock and frame
 * timestamps decide dates and the time left to the close, while a monotonic reading, passed in by
 * the test, decides ages and refresh cadence. Values held from one call to the next are part of
 * what is tested, so the order of calls inside a test matters.
 */
#include "managers/live_volatility_probe.h"
#include "managers/live_volatility.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/clocks.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::FakeClocks;
using test::LogCapture;
using test::utc;

// Stands for a price that a quote does not have; the fallback tests expect it to be skipped like a
// non-positive one.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Wednesday 16 December 2026, 10:00 in New York: a regular trading day.
const UtcTime MORNING = utc(2026, 12, 16, 15, 0, 0);
// Must stay the New York date of MORNING: a bar with this date counts as today's unfinished bar,
// and one dated the day before as completed.
const std::string TODAY = "2026-12-16";

std::string day_iso(UtcTime day) { return format_utc(day).substr(0, 10); }

// `n` consecutive calendar dates ending on `last`.
std::vector<std::string> dates_ending(const std::string& last, std::size_t n) {
    // The date is dereferenced unchecked, so `last` has to be one that parse_utc can read.
    const UtcTime end = *parse_utc(last);
    std::vector<std::string> out;
    // Oldest first, stepping whole UTC days of 86400 s: 3 dates ending on 2026-12-16 are the 14th,
    // 15th and 16th. Weekends are not left out.
    for (std::size_t i = 0; i < n; ++i) out.push_back(day_iso(end - 86400.0 * static_cast<double>(n - 1 - i)));
    return out;
}

// Index closes swinging about 1 % a day, so every 20-day window has a clear HV.
std::vector<double> swinging_closes(std::size_t n) {
    std::vector<double> out;
    // Even bars close at 5800 and odd ones at 5859, 5861, 5858, 5860, 5862 in turn. The pattern
    // repeats after 10 bars, so 20 successive log returns are two full cycles wherever the window
    // starts, and the volatility of such windows differs only by rounding.
    for (std::size_t i = 0; i < n; ++i) out.push_back(i % 2 == 0 ? 5800.0 : 5858.0 + static_cast<double>(i % 5));
    return out;
}

// 60 dated daily bars ending yesterday, with these volatility-index closes (60 of them); they
// give 40 daily VRP entries (the first 20 bars have no HV window).
DailyReferences dated_references(std::vector<double> vol, VolIndexQuote quote = {}) {
    DailyReferences refs;
    refs.index_daily_closes = swinging_closes(60);
    refs.index_daily_dates = dates_ending("2026-12-15", 60);
    refs.vol_index_daily_closes = std::move(vol);
    // The two series share their dates, so `vol` needs one value for each of the 60 index bars.
    // With the last bar on the 15th none of them is today's, and none is dropped as unfinished.
    refs.vol_daily_dates = refs.index_daily_dates;
    refs.vol_index_ticker = std::move(quote);
    return refs;
}

class FakeTicker final : public QuoteTicker {
public:
    // Both prices stay public and writable, so a test that keeps the shared pointer can move the
    // quote after the references have been handed over.
    FakeTicker(double last, double close) : last_value(last), close_value(close) {}
    double last() const override { return last_value; }
    double close() const override { return close_value; }
    double last_value;
    double close_value;
};

// A feed that quotes (or not) the ATM straddle, and may report an implied volatility.
class QuoteProvider final : public MarketDataProvider {
public:
    // Gives the instrument a default session; the session used for the time to the close comes
    // from the Inputs of LiveVolatility, not from this fake.
    QuoteProvider()
        : _instrument("SPX", "S&P 500", MarketSession{}, IndexConfig("SPX"), OptionsConfig("SPX", 100, 5.0)) {}
    const InstrumentConfig& instrument() const override { return _instrument; }
    bool using_delayed_data() const override { return false; }
    bool is_connected() const override { return true; }
    void disconnect() override {}
    std::optional<double> get_current_spot_price() const override { return std::nullopt; }
    std::optional<UtcTime> get_data_time() const override { return std::nullopt; }
    std::optional<double> get_previous_close() const override { return std::nullopt; }
    std::optional<double> get_implied_volatility() const override { return implied_vol; }
    std::optional<int> get_market_data_type() const override { return 1; }
    int get_data_delay_minutes() const override { return 0; }
    std::optional<std::string> get_active_contract_symbol() const override { return std::nullopt; }
    StrikeTablePtr get_current_options_data() override { return nullptr; }
    Metrics get_market_metrics() const override { return quote; }
    bool has_subscribed_options() const override { return subscribed; }
    std::set<double> get_streamed_strikes() const override { return {}; }
    OiData get_oi_data() const override { return {}; }
    std::optional<std::string> get_oi_expiration() const override { return std::nullopt; }
    bool has_oi_data() const override { return false; }
    bool pre_load_oi_from_history() override { return false; }
    void set_oi_ready_callback(std::function<void()>) override {}
    Capabilities get_capabilities() const override { return {}; }

    void set_quote(std::optional<double> straddle, std::optional<double> theta) {
        // Starts from empty metrics, so an argument of nullopt leaves that metric unset instead of
        // keeping the one from the call before.
        quote = Metrics{};
        if (straddle) quote.atm_straddle = *straddle;
        if (theta) quote.atm_theta = *theta;
    }

    // Tests turn this off when no straddle quote may be read, which leaves the substitute or a
    // held value as the source.
    bool subscribed = true;
    Metrics quote;
    std::optional<double> implied_vol;

private:
    InstrumentConfig _instrument;
};

// A frame of three strikes around the spot, every side priced at `iv`.
DataPackage frame_at(std::optional<UtcTime> ts, double spot = 5800.0, double iv = 0.2) {
    StrikeTable t;
    // The three strikes carry the same volatility on both sides, so the ATM result is `iv` however
    // strikes and sides are combined. The default spot lies exactly on the middle strike.
    t.add_row({{"strike", 5790.0}, {"net_gex", 1.0}, {"call_iv", iv}, {"put_iv", iv}});
    t.add_row({{"strike", 5800.0}, {"net_gex", 1.0}, {"call_iv", iv}, {"put_iv", iv}});
    t.add_row({{"strike", 5810.0}, {"net_gex", 1.0}, {"call_iv", iv}, {"put_iv", iv}});
    DataPackage f;
    f.timestamp = ts;
    f.gex_data = share(std::move(t));
    auto m = std::make_shared<Metrics>();
    m->spot_price = spot;
    f.metrics = m;
    return f;
}

// The substitute a live New York session gives at `secs` to its close.
double substitute_at(double spot, double iv, double secs) {
    // Spot times volatility times the root of the remaining year fraction, times sqrt(2/pi), the
    // mean absolute value of a standard normal. For 5800, 0.2 and 6 hours: 1160 * 0.02617 *
    // 0.7979, about 24.22 points.
    return spot * iv * std::sqrt(secs / 86400.0 / 365.0) * std::sqrt(2.0 / M_PI);
}

// The order of the members matters: `vol` is built from a pointer to `provider` and a function of
// `clocks`, so both must be constructed before it and destroyed after it.
struct Rig {
    FakeClocks clocks{MORNING};
    QuoteProvider provider;
    LiveVolatility vol{LiveVolatility::Inputs{
        .provider = &provider, .live_session = std::nullopt, .recent_spot = {}, .wall_clock = clocks.wall_fn()}};
    // The probe calls and enrich_frame take the monotonic time as an argument, so a test can also
    // ask about a later moment, such as mono() + 2.0, without moving the clock.
    double mono() const { return clocks.mono.now(); }
};

// ---------------------------------------------------------------------------------------------
// Daily references

TEST(LiveVolatilityReferences, ThirtyDayMeanNeedsThirtyCloses) {
    for (std::size_t n : {29u, 30u, 45u}) {
        SCOPED_TRACE(n);
        Rig rig;
        LogCapture logs;
        DailyReferences refs;
        // With 45 closes the first 15 are 0.9, far above the rest, so a mean that reached beyond
        // the last 30 would show at once. With 30 closes the ramp runs from 0.150 to 0.179 and its
        // mean is 0.1645, logged as 16.45%.
        for (std::size_t i = 0; i < n; ++i) refs.vol_index_daily_closes.push_back(i < n - 30 ? 0.9 : 0.15 + 0.001 * i);
        rig.vol.initialize_vrp(refs);
        if (n < 30) {
            EXPECT_FALSE(rig.vol.vol_index_30d_mean());
            EXPECT_FALSE(logs.contains("[VRP] Vol index 30d mean"));
        } else {
            double sum = 0.0;
            for (std::size_t i = n - 30; i < n; ++i) sum += refs.vol_index_daily_closes[i];
            ASSERT_TRUE(rig.vol.vol_index_30d_mean());
            EXPECT_NEAR(*rig.vol.vol_index_30d_mean(), sum / 30.0, 1e-12);
            EXPECT_TRUE(logs.contains(fmt::format("[VRP] Vol index 30d mean: {:.2f}%", sum / 30.0 * 100.0), "INFO"));
        }
    }
}

// Twenty returns need 21 completed closes. The last bar is left out when it is dated today, and
// also when there are no dates to tell.
TEST(LiveVolatilityReferences, Hv20FromCompletedClosesOnly) {
    VolatilityAnalytics va;
    const std::vector<double> all = swinging_closes(22);
    const std::string yesterday = day_iso(*parse_utc(TODAY) - 86400.0);
    struct Case {
        const char* name;
        std::size_t closes;
        std::optional<std::string> last_date;  // none: no dates at all
        bool computed;
        std::size_t completed;
    };
    // `completed` is what remains after the last bar is dropped: 22 closes ending today leave 21,
    // just enough, while 21 closes leave 20 and a warning that names that count. Bars ending
    // yesterday lose nothing.
    const Case cases[] = {
        {"21 closes, today's bar last", 21, TODAY, false, 20},
        {"22 closes, today's bar last", 22, TODAY, true, 21},
        {"21 closes, yesterday's bar last", 21, yesterday, true, 21},
        {"22 closes without dates", 22, std::nullopt, true, 21},
        {"21 closes without dates", 21, std::nullopt, false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        LogCapture logs;
        DailyReferences refs;
        refs.index_daily_closes.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.closes));
        if (c.last_date) refs.index_daily_dates = dates_ending(*c.last_date, c.closes);
        rig.vol.initialize_vrp(refs);
        if (c.computed) {
            // The expected value comes from the same analytics class, given only the completed
            // closes, so this checks which closes are chosen and not the formula itself.
            const std::vector<double> completed(refs.index_daily_closes.begin(),
                                                refs.index_daily_closes.begin() + static_cast<std::ptrdiff_t>(c.completed));
            const double expected = va.calculate_hv20(completed);
            ASSERT_TRUE(rig.vol.hv20());
            EXPECT_DOUBLE_EQ(*rig.vol.hv20(), expected);
            EXPECT_TRUE(logs.contains(fmt::format("[VRP] HV(20): {:.4f} ({:.2f}%)", expected, expected * 100.0), "INFO"));
        } else {
            EXPECT_FALSE(rig.vol.hv20());
            EXPECT_TRUE(logs.contains(
                fmt::format("[VRP] Insufficient index data for HV(20): {} completed closes", c.completed), "WARNING"));
        }
    }
}

// Yesterday's HV20 must not outlive a refresh that cannot compute a new one, whereas the VRP
// distribution and its daily series do stay, since the later refresh has nothing to replace them
// with.
TEST(LiveVolatilityReferences, ALaterRefreshWithoutAnHv20LeavesItUnknownAndKeepsTheDistribution) {
    const VolIndexQuote quote(std::shared_ptr<const QuoteTicker>(std::make_shared<FakeTicker>(21.0, NaN)));
    struct Case {
        const char* name;
        std::vector<double> closes;  // undated index closes of the later refresh
        const char* log;
    };
    // Both cases are undated, so the last close is dropped: two closes leave one, and 22 equal
    // closes leave 21 whose returns are all zero. The resulting HV20 of 0 is logged but then
    // counts as unknown, because a zero volatility would make the whole implied level look like
    // premium.
    const Case cases[] = {
        {"two closes", {5800.0, 5810.0}, "[VRP] Insufficient index data for HV(20): 1 completed closes"},
        {"21 equal closes: an HV20 of 0", std::vector<double>(22, 5800.0), "[HV20] Calculated: 0.0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.vol.initialize_vrp(dated_references(std::vector<double>(60, 0.2), quote));
        const double hv = *rig.vol.hv20();
        ASSERT_GT(hv, 0.0);
        // This first slow refresh fills the stored pair. Without it the empty pair asked for later
        // would prove nothing, as there would have been no value to clear.
        ASSERT_TRUE(LiveVolatilityProbe::slow_vol_metrics(rig.vol, rig.mono()).vrp_global);
        ASSERT_TRUE(rig.vol.vrp_distribution());
        const auto daily = rig.vol.vrp_daily_series();
        ASSERT_FALSE(daily.empty());

        LogCapture logs;
        DailyReferences later;
        later.index_daily_closes = c.closes;
        later.vol_index_ticker = quote;
        rig.vol.initialize_vrp(later);
        EXPECT_FALSE(rig.vol.hv20()) << "yesterday's " << hv << " stood";
        // The next 2 s refresh has no daily VRP and so no z-score.
        const SlowVolMetrics pair = LiveVolatilityProbe::slow_vol_metrics(rig.vol, rig.mono() + 2.0);
        EXPECT_FALSE(pair.vrp_global);
        EXPECT_FALSE(pair.vrp_zscore);
        EXPECT_TRUE(logs.contains(c.log)) << logs.dump();
        EXPECT_EQ(rig.vol.vrp_daily_series(), daily);
        EXPECT_FALSE(rig.vol.vol_index_30d_mean());  // the mean does not carry over
        EXPECT_TRUE(logs.contains("[VRP] Insufficient data for VRP distribution", "WARNING"));
    }
}

// Without dates the 22 closes lose their last one, which leaves indexes 0 to 20, so the zero at
// index 10 falls inside the 20 returns.
TEST(LiveVolatilityReferences, UnusableClosesLeaveHv20Unknown) {
    Rig rig;
    DailyReferences refs;
    refs.index_daily_closes = swinging_closes(22);
    refs.index_daily_closes[10] = 0.0;  // a log return of -inf: no number
    rig.vol.initialize_vrp(refs);
    EXPECT_FALSE(rig.vol.hv20());
    // Empty references are a valid refresh too and leave the value unknown.
    rig.vol.initialize_vrp({});
    EXPECT_FALSE(rig.vol.hv20());
}

// The result counts from the end of the closes: -1 is the last bar, -2 the one before it. The last
// bar is the previous close only if its date is known to lie before the current trading day; fewer
// than two closes give no index.
TEST(LiveVolatilityReferences, PrevCloseIndex) {
    const MarketSession evening{};  // New York with an 18:00 electronic start
    // By the clock it is still 16 December in New York, but past 18:00 the evening session already
    // belongs to the 17th. A bar dated the 16th is then finished and gives -1; without that
    // session it is still today's and gives -2.
    const UtcTime after_evening_open = utc(2026, 12, 16, 23, 30);  // 18:30 New York: trading day 17 Dec
    struct Case {
        const char* name;
        std::vector<std::string> dates;
        std::size_t closes;
        const MarketSession* session;
        UtcTime now;
        std::optional<int> expected;
    };
    // Doubt falls on the side of -2: missing dates, one date too few and an unreadable last date
    // are all treated as if the last bar were today's, so a running bar is not taken for a
    // previous close.
    const Case cases[] = {
        {"no closes", {}, 0, nullptr, MORNING, std::nullopt},
        {"a single close", {TODAY}, 1, nullptr, MORNING, std::nullopt},
        {"no dates", {}, 3, nullptr, MORNING, -2},
        {"one date short", dates_ending(TODAY, 2), 3, nullptr, MORNING, -2},
        {"today's bar last", dates_ending(TODAY, 3), 3, nullptr, MORNING, -2},
        {"yesterday's bar last", dates_ending("2026-12-15", 3), 3, nullptr, MORNING, -1},
        {"overnight after an evening open", dates_ending(TODAY, 3), 3, &evening, after_evening_open, -1},
        {"same hour on the cash session", dates_ending(TODAY, 3), 3, nullptr, after_evening_open, -2},
        {"a date that does not read", {"2026-12-14", "2026-12-15", "yesterday"}, 3, nullptr, MORNING, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prices are equal because only the number of closes and the dates decide the index.
        const std::vector<double> closes(c.closes, 5800.0);
        EXPECT_EQ(LiveVolatilityProbe::prev_close_index(c.dates, closes, SessionRef(c.session), test::fixed_clock(c.now)),
                  c.expected);
    }
}

// The index and the volatility series each choose their previous close by the same date rule.
// Index closes come back as they are, volatility closes as percent points: 0.1985 becomes 19.85.
TEST(LiveVolatilityReferences, PreviousClosesForTheExpectedMove) {
    struct Case {
        const char* name;
        std::vector<double> index;
        std::vector<std::string> index_dates;
        std::vector<double> vol;
        std::vector<std::string> vol_dates;
        std::optional<double> prev_index;
        std::optional<double> prev_iv;
    };
    // With today's bars last the middle close is the previous one, 5750 and 19.85; with
    // yesterday's bars last it is the final one, 5800 and 21.0. A single close gives neither
    // value, even though it is dated.
    const Case cases[] = {
        {"today's bars last", {5700, 5750, 5800}, dates_ending(TODAY, 3), {0.18, 0.1985, 0.21},
         dates_ending(TODAY, 3), 5750.0, 19.85},
        {"yesterday's bars last", {5700, 5750, 5800}, dates_ending("2026-12-15", 3), {0.18, 0.1985, 0.21},
         dates_ending("2026-12-15", 3), 5800.0, 21.0},
        {"no dates", {5700, 5750, 5800}, {}, {0.18, 0.1985, 0.21}, {}, 5750.0, 19.85},
        {"single closes", {5800}, {TODAY}, {0.2}, {TODAY}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.vol.initialize_vrp({.index_daily_closes = c.index, .vol_index_daily_closes = c.vol,
                                .vol_index_ticker = {}, .vol_daily_dates = c.vol_dates,
                                .index_daily_ohlc = {}, .index_daily_dates = c.index_dates});
        EXPECT_EQ(rig.vol.prev_index_close(), c.prev_index);
        // Must stop the test on a mismatch, since the lines below dereference the value.
        ASSERT_EQ(rig.vol.prev_iv_close().has_value(), c.prev_iv.has_value());
        if (c.prev_iv) {
            EXPECT_NEAR(*rig.vol.prev_iv_close(), *c.prev_iv, 1e-9);
            EXPECT_NEAR(*rig.vol.vol_prev_close(), *c.prev_iv, 1e-9);
        }
    }
}

// The price is taken from the first usable source: the quote's last, the quote's close, the latest
// daily close, then the provider's implied volatility. NaN, zero and negative values do not count
// as usable.
TEST(LiveVolatilityReferences, VolIndexPriceFallbacks) {
    struct Case {
        const char* name;
        std::optional<std::pair<double, double>> ticker;  // (last, close)
        std::vector<double> daily;
        std::optional<double> provider_iv;
        std::optional<double> expected;
    };
    // The sources differ in unit. Quotes are already in percent points and pass unchanged, while
    // daily closes and the provider's volatility are fractions and are multiplied by 100, so 0.185
    // gives 18.5. Where two daily closes are given, the later one is used.
    const Case cases[] = {
        {"quote last", std::pair{18.7, 19.2}, {0.185}, 0.3, 18.7},
        {"NaN last, quote close", std::pair{NaN, 19.2}, {0.185}, 0.3, 19.2},
        {"non-positive quote, daily close", std::pair{-1.0, NaN}, {0.17, 0.185}, 0.3, 18.5},
        {"no quote, daily close", std::nullopt, {0.185}, 0.3, 18.5},
        {"zero daily close, provider", std::nullopt, {0.0}, 0.2, 20.0},
        {"only the provider", std::nullopt, {}, 0.2, 20.0},
        {"provider without a volatility", std::nullopt, {}, 0.0, std::nullopt},
        {"nothing", std::nullopt, {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.provider.implied_vol = c.provider_iv;
        DailyReferences refs;
        refs.vol_index_daily_closes = c.daily;
        if (c.ticker)
            refs.vol_index_ticker =
                VolIndexQuote(std::shared_ptr<const QuoteTicker>(std::make_shared<FakeTicker>(c.ticker->first, c.ticker->second)));
        rig.vol.initialize_vrp(refs);
        const std::optional<double> got = rig.vol.vol_index_price();
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9);
        }
    }
}

// A status is reported only for a polled quote that has published a price; neither an absent quote
// nor a ticker view has one.
TEST(LiveVolatilityReferences, QuoteStatusOnlyForAPricedDelayedQuote) {
    Rig rig;
    EXPECT_FALSE(rig.vol.vol_quote_status());  // no quote

    auto ticker = std::make_shared<FakeTicker>(18.5, 18.0);
    DailyReferences refs;
    refs.vol_index_ticker = VolIndexQuote(std::shared_ptr<const QuoteTicker>(ticker));
    rig.vol.initialize_vrp(refs);
    EXPECT_FALSE(rig.vol.vol_quote_status());  // a broker ticker view is real time

    auto polled = std::make_shared<VolQuote>();
    refs.vol_index_ticker = VolIndexQuote(std::shared_ptr<const VolQuote>(polled));
    rig.vol.initialize_vrp(refs);
    EXPECT_FALSE(rig.vol.vol_quote_status());  // no print yet
    EXPECT_FALSE(rig.vol.vol_index_price());

    const double print = (MORNING - 60.0).seconds();
    // Published after initialize_vrp and without a second call to it: the references share the
    // quote object, so a new print is visible at once. The print is 60 s old on the wall clock and
    // still counts as current.
    polled->publish(19.4, print);
    const std::optional<VolQuoteStatus> status = rig.vol.vol_quote_status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->as_of, print);
    EXPECT_TRUE(status->current);
    EXPECT_EQ(rig.vol.vol_index_price(), 19.4);
}

// The reference scales HV20 from trading minutes to the 525600 minutes of a calendar year, by
// sqrt(525600 / (252 * hours * 60)). For 6.5 hours that is sqrt(525600 / 98280), about 2.3126, so
// 0.15 becomes 0.3469.
TEST(LiveVolatilityReferences, Hv20AndSessionRvReference) {
    Rig rig;
    EXPECT_FALSE(rig.vol.hv20());  // unknown at the start, never 0.0
    EXPECT_FALSE(rig.vol.session_rv());

    const MarketSession cash("America/New_York", "09:30", "16:00", 6.5);
    const MarketSession no_hours("America/New_York", "09:30", "16:00", 0.0);
    const MarketSession overnight("America/Chicago", "08:30", "15:15", 23.0);
    struct Case {
        const char* name;
        std::optional<double> hv20;
        const MarketSession* session;
        std::optional<double> expected;
    };
    // A missing session, or one with zero hours, falls back to 6.5 hours, which also avoids a
    // division by zero. A 23-hour session has a factor of only about 1.229. HV20 values that are
    // unknown, zero or negative give no reference.
    const Case cases[] = {
        {"6.5-hour session", 0.15, &cash, 0.15 * 2.3126},
        {"no session on display", 0.15, nullptr, 0.15 * 2.3126},
        {"session without hours", 0.15, &no_hours, 0.15 * 2.3126},
        {"23-hour session", 0.15, &overnight, 0.15 * std::sqrt(525600.0 / (252.0 * 23.0 * 60.0))},
        {"zero", 0.0, &cash, std::nullopt},
        {"negative", -0.1, &cash, std::nullopt},
        {"unknown", std::nullopt, &cash, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> got = LiveVolatility::session_rv_reference(c.hv20, SessionRef(c.session));
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            // The tolerance is this wide because 2.3126 is itself a rounded factor.
            EXPECT_NEAR(*got, *c.expected, 1e-4);
        }
    }
    EXPECT_NEAR(*LiveVolatility::session_rv_reference(0.15), 0.3469, 1e-4);
}

// ---------------------------------------------------------------------------------------------
// ATM IV memo

TEST(LiveVolatilityAtmIv, MemoisedOnTheFrameIncludingNone) {
    // The memo has three states: not computed, computed as none, and a value. The first ask
    // settles it for the life of the frame, so the fitness flag passed with a later ask has no
    // effect.
    Rig rig;
    DataPackage f = frame_at(MORNING);
    EXPECT_NEAR(*rig.vol.package_atm_iv(f, true), 0.2, 1e-12);
    ASSERT_TRUE(f.cached_atm_iv.has_value());
    f.gex_data = nullptr;  // a second ask reads the memo, not the table
    EXPECT_NEAR(*rig.vol.package_atm_iv(f, true), 0.2, 1e-12);

    DataPackage unfit = frame_at(MORNING);
    EXPECT_FALSE(rig.vol.package_atm_iv(unfit, false));
    EXPECT_TRUE(unfit.cached_atm_iv.is_null());  // computed as none, not "not computed"
    EXPECT_FALSE(rig.vol.package_atm_iv(unfit, true));  // the memo holds, whatever is asked later

    DataPackage no_table = frame_at(MORNING);
    // An empty table, not a null pointer: there is data, but no strike to read a volatility from,
    // and that outcome is memoised as well.
    no_table.gex_data = share(StrikeTable{});
    EXPECT_FALSE(rig.vol.package_atm_iv(no_table, true));
    EXPECT_TRUE(no_table.cached_atm_iv.is_null());

    DataPackage preset = frame_at(MORNING);
    // A value already on the frame is returned even though the flag says unfit, so the memo is
    // looked at before the flag.
    preset.cached_atm_iv = 0.31;
    EXPECT_EQ(rig.vol.package_atm_iv(preset, false), 0.31);
}

// ---------------------------------------------------------------------------------------------
// Straddle: quote, substitute, holds, all aged on the monotonic clock

TEST(LiveVolatilityStraddle, QuoteAgesOnTheMonotonicClock) {
    Rig rig;
    rig.provider.set_quote(12.5, -20.0);
    LiveVolatilityProbe::read_straddle_quote(rig.vol, rig.mono());
    // The age of the straddle counts from this read. The two reads further down bring no usable
    // straddle, so they must not make 12.5 look younger; only the theta of -21 is taken over.
    const double read_at = rig.mono();

    // A zero or negative quote is ignored; the theta is read on its own.
    rig.provider.set_quote(0.0, -21.0);
    rig.clocks.advance(5.0);
    LiveVolatilityProbe::read_straddle_quote(rig.vol, rig.mono());
    rig.provider.set_quote(-3.0, std::nullopt);
    LiveVolatilityProbe::read_straddle_quote(rig.vol, rig.mono());
    // From here no new quote can be read, so the calls below see only what is held.
    rig.provider.subscribed = false;

    const DataPackage no_iv = frame_at(MORNING + 30.0);
    struct Step {
        double age;
        StraddleReading expected;
    };
    // A wall clock stepped back ten minutes changes nothing: only the monotonic age counts.
    rig.clocks.step_wall(-600.0);
    // The limit is inclusive: at exactly 30 s the quote still stands, at 30.001 s straddle and
    // theta are both gone. No volatility is passed, so a substitute cannot hide the expiry.
    for (const Step& s : {Step{30.0, {12.5, -21.0}}, Step{30.001, {}}}) {
        SCOPED_TRACE(s.age);
        EXPECT_EQ(LiveVolatilityProbe::resolve_live_straddle(rig.vol, no_iv, std::nullopt, read_at + s.age), s.expected);
        EXPECT_EQ(LiveVolatilityProbe::quote_is_fresh(rig.vol, read_at + s.age), s.expected.value.has_value());
    }

    // A stale quote gives way to the substitute of the frame's ATM IV.
    const DataPackage f = frame_at(MORNING);
    const StraddleReading sub = LiveVolatilityProbe::resolve_live_straddle(rig.vol, f, 0.2, read_at + 30.001);
    ASSERT_TRUE(sub.value);
    // MORNING is 10:00 and the close 16:00 in New York, hence 6 hours.
    EXPECT_NEAR(*sub.value, substitute_at(5800.0, 0.2, 6 * 3600.0), 1e-9);
    // A fresh quote always wins over the substitute.
    EXPECT_EQ(LiveVolatilityProbe::resolve_live_straddle(rig.vol, f, 0.2, read_at + 1.0), (StraddleReading{12.5, -21.0}));
}

// If a frame brings no volatility, the last substitute is repeated with value and theta unchanged,
// for at most 30 s after it was formed.
TEST(LiveVolatilityStraddle, SubstituteHeldForThirtySeconds) {
    Rig rig;
    rig.provider.subscribed = false;
    const DataPackage f = frame_at(MORNING);
    const StraddleReading sub = LiveVolatilityProbe::resolve_live_straddle(rig.vol, f, 0.2, rig.mono());
    ASSERT_TRUE(sub.value && sub.theta);
    // Theta per day is the time derivative of a value that grows with the root of time, -value /
    // (2 * days left). Six hours are 0.25 days, so a value of 24.22 gives about -48.4.
    EXPECT_NEAR(*sub.theta, -*sub.value / (2.0 * 0.25), 1e-9);
    const double formed = rig.mono();
    rig.clocks.step_wall(-600.0);
    EXPECT_EQ(LiveVolatilityProbe::resolve_live_straddle(rig.vol, f, std::nullopt, formed + 10.0), sub);
    EXPECT_EQ(LiveVolatilityProbe::resolve_live_straddle(rig.vol, f, std::nullopt, formed + 30.0), sub);
    // The age runs from the forming of the substitute, not from its last use. Had the ask at 30 s
    // renewed it, it would be 1 s old here and still returned.
    EXPECT_EQ(LiveVolatilityProbe::resolve_live_straddle(rig.vol, f, std::nullopt, formed + 31.0), StraddleReading{});
}

// The value needs some time left to the close, the theta more than 60 s, because dividing by a
// remaining time near zero would make it grow without bound.
TEST(LiveVolatilityStraddle, SubstituteNearAndAfterTheClose) {
    const double close = utc(2026, 12, 16, 21, 0, 0).seconds();  // 16:00 New York
    struct Case {
        const char* name;
        double before_close;
        bool value;
        bool theta;
    };
    const Case cases[] = {
        {"61 s left", 61.0, true, true},
        {"60 s left", 60.0, true, false},
        {"at the close", 0.0, false, false},
        {"after the close", -1800.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Rig for each case, otherwise the substitute of the case before would be held and
        // fill in for the ones at and after the close.
        Rig rig;
        const DataPackage f = frame_at(UtcTime::from_seconds(close - c.before_close));
        const StraddleReading got = LiveVolatilityProbe::resolve_live_straddle(rig.vol, f, 0.2, rig.mono());
        EXPECT_EQ(got.value.has_value(), c.value);
        EXPECT_EQ(got.theta.has_value(), c.theta);
        if (c.value) {
            EXPECT_NEAR(*got.value, substitute_at(5800.0, 0.2, c.before_close), 1e-9);
        }
    }

    // After the close a frame holds the last substitute for its 30 s.
    Rig rig;
    // Formed two minutes before the close. The frames after it do carry a volatility, but with no
    // time left they cannot form a substitute, so the held one is returned at 20 s and nothing at
    // 31 s. Time to the close comes from the frame, the age from the monotonic argument.
    const StraddleReading before = LiveVolatilityProbe::resolve_live_straddle(rig.vol, frame_at(UtcTime::from_seconds(close - 120.0)), 0.2,
                                                                  rig.mono());
    const DataPackage late = frame_at(UtcTime::from_seconds(close + 5.0));
    EXPECT_EQ(LiveVolatilityProbe::resolve_live_straddle(rig.vol, late, 0.2, rig.mono() + 20.0), before);
    EXPECT_EQ(LiveVolatilityProbe::resolve_live_straddle(rig.vol, late, 0.2, rig.mono() + 31.0), StraddleReading{});
}

TEST(LiveVolatilityStraddle, SubstituteUsesTheLiveSessionOnly) {
    // The live feed trades New York; a viewed file of a Frankfurt instrument would close at
    // 17:30 Berlin (16:30 UTC). The live row must measure against New York's 16:00 close.
    const MarketSession new_york("America/New_York", "09:30", "16:00", 6.5, "US", "09:30");
    // Berlin's 17:30 is 1.5 hours after MORNING against 6 hours for New York, so the same frame
    // gives half the value, about 12.11 instead of 24.22: a quarter of the time has half the root.
    const MarketSession frankfurt("Europe/Berlin", "09:00", "17:30", 8.5, "US", "09:00");
    FakeClocks clocks{MORNING};
    LiveVolatility live{LiveVolatility::Inputs{.live_session = new_york, .recent_spot = {}, .wall_clock = clocks.wall_fn()}};
    LiveVolatility other{LiveVolatility::Inputs{.live_session = frankfurt, .recent_spot = {}, .wall_clock = clocks.wall_fn()}};
    const DataPackage f = frame_at(MORNING);
    const StraddleReading got = LiveVolatilityProbe::resolve_live_straddle(live, f, 0.2, clocks.mono.now());
    ASSERT_TRUE(got.value);
    EXPECT_NEAR(*got.value, substitute_at(5800.0, 0.2, 6 * 3600.0), 1e-9);
    const StraddleReading elsewhere = LiveVolatilityProbe::resolve_live_straddle(other, f, 0.2, clocks.mono.now());
    ASSERT_TRUE(elsewhere.value);
    EXPECT_NEAR(*elsewhere.value, substitute_at(5800.0, 0.2, 1.5 * 3600.0), 1e-9);
}

// The wall clock stands at MORNING, so the result must equal that of a frame stamped MORNING, 6
// hours before the close.
TEST(LiveVolatilityStraddle, FrameWithoutTimestampUsesTheWallClock) {
    Rig rig;
    const StraddleReading got = LiveVolatilityProbe::resolve_live_straddle(rig.vol, frame_at(std::nullopt), 0.2, rig.mono());
    ASSERT_TRUE(got.value);
    EXPECT_NEAR(*got.value, substitute_at(5800.0, 0.2, 6 * 3600.0), 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Intraday VRP and its log lines

TEST(LiveVolatilityVrp, ValidityFlipsAndDampedDebugLines) {
    Rig rig;
    LogCapture logs;
    const char* NOW_VALID = "[VOL] ATM IV now valid, resuming VRP Intraday calculation";
    // Cut off before the value, so the count finds the warning whatever volatility it reports.
    const char* NOT_POSITIVE = "[VOL] ATM IV is not positive (";

    EXPECT_FALSE(LiveVolatilityProbe::vrp_intraday(rig.vol, 0.2));  // no session RV yet
    EXPECT_EQ(logs.count(NOW_VALID), 1);
    EXPECT_TRUE(logs.contains("[VOL] ATM IV: 0.2000 (20.00%)", "DEBUG"));
    EXPECT_FALSE(LiveVolatilityProbe::vrp_intraday(rig.vol, 0.203));
    EXPECT_FALSE(logs.contains("[VOL] ATM IV: 0.2030"));  // moved by 0.003: damped
    // Only 0.003 above the value just before, yet logged: the move is measured from the last
    // logged 0.2000, so small steps add up instead of being damped for good.
    EXPECT_FALSE(LiveVolatilityProbe::vrp_intraday(rig.vol, 0.206));
    EXPECT_TRUE(logs.contains("[VOL] ATM IV: 0.2060 (20.60%)"));
    EXPECT_EQ(logs.count(NOW_VALID), 1);

    // Three unusable values in a row give a single warning, at the change from valid to invalid,
    // and it shows the first of them as None. The next usable value logs the resume line again.
    for (std::optional<double> iv : {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(-0.1)})
        EXPECT_FALSE(LiveVolatilityProbe::vrp_intraday(rig.vol, iv));
    EXPECT_EQ(logs.count(NOT_POSITIVE), 1);
    EXPECT_TRUE(logs.contains("[VOL] ATM IV is not positive (None), skipping VRP Intraday", "WARNING"));
    EXPECT_FALSE(LiveVolatilityProbe::vrp_intraday(rig.vol, 0.21));
    EXPECT_EQ(logs.count(NOW_VALID), 2);
}

// A day file's recent path: one price per minute, alternating by `step`.
DayFramePtr minute_path(std::size_t rows, UtcTime end, double step = 2.0) {
    auto f = std::make_shared<DayFrame>();
    f->columns = {"price"};
    f->values.resize(1);
    for (std::size_t i = 0; i < rows; ++i) {
        // The last row falls exactly on `end` and earlier rows lie a minute apart: 30 rows ending
        // at 10:00 start at 09:31. Index and price column must grow together, one price per
        // timestamp.
        f->index.push_back(end - 60.0 * static_cast<double>(rows - 1 - i));
        f->values[0].push_back(i % 2 == 0 ? 5800.0 : 5800.0 + step);
    }
    return f;
}

// Within one frame the intraday VRP is computed first and the session RV refreshed after, so a
// frame uses the RV left by an earlier one. The result is a plain difference, implied volatility
// minus RV, and may be negative.
TEST(LiveVolatilityVrp, IntradayVrpAgainstTheLastRefreshedSessionRv) {
    Rig rig;
    const DayFramePtr path = minute_path(30, MORNING);
    rig.vol.set_recent_spot_reader([&](double minutes) {
        EXPECT_EQ(minutes, 90.0);
        return path;
    });
    LogCapture logs;
    DataPackage f = frame_at(MORNING);
    Metrics m;
    rig.vol.enrich_frame(f, m, true, rig.mono());
    // The first frame's VRP is taken before its own refresh filled the session RV.
    EXPECT_TRUE(m.vpr.is_null());
    ASSERT_TRUE(m.session_rv.has_value());
    const double rv = *m.session_rv;
    EXPECT_TRUE(logs.contains(fmt::format("[VOL] Session RV: {:.4f} ({:.2f}%)", rv, rv * 100.0), "DEBUG"));

    // One second is too short for another slow refresh, so the second frame is measured against
    // exactly the RV that the first one stored.
    rig.clocks.advance(1.0);
    DataPackage g = frame_at(MORNING + 1.0);
    Metrics n;
    rig.vol.enrich_frame(g, n, true, rig.mono());
    ASSERT_TRUE(n.vpr.has_value());
    EXPECT_NEAR(*n.vpr, 0.2 - rv, 1e-12);
    EXPECT_TRUE(logs.contains(
        fmt::format("[VOL] VRP Intraday: {:+.1f}% (IV=20.00% - RV={:.2f}%)", (0.2 - rv) * 100.0, rv * 100.0), "DEBUG"));
}

// ---------------------------------------------------------------------------------------------
// Slow refresh

TEST(LiveVolatilitySlow, CadenceOnTheMonotonicClock) {
    Rig rig;
    auto ticker = std::make_shared<FakeTicker>(20.0, NaN);
    rig.vol.initialize_vrp(
        dated_references(std::vector<double>(60, 0.2), VolIndexQuote(std::shared_ptr<const QuoteTicker>(ticker))));
    // Kept in order to undo the subtraction below: vrp_global is the quote as a fraction minus
    // this HV20.
    const double hv = *rig.vol.hv20();

    std::vector<double> reads;
    rig.vol.set_recent_spot_reader([&](double) {
        reads.push_back(rig.mono());
        return minute_path(30, rig.clocks.wall.now());
    });

    const double start = rig.mono();
    std::vector<double> refreshed;
    for (int s = 0; s <= 31; ++s) {
        if (s == 7) rig.clocks.step_wall(-600.0);  // a wall step mid-run changes no cadence
        ticker->last_value = 20.0 + s;              // a new level each second; only refreshes see it
        const SlowVolMetrics pair = LiveVolatilityProbe::slow_vol_metrics(rig.vol, rig.mono());
        ASSERT_TRUE(pair.vrp_global);
        // Adding HV20 back and multiplying by 100 recovers the quote level that the refresh saw;
        // rounding removes the floating-point remainder so that levels can be compared exactly.
        const double level = std::round((*pair.vrp_global + hv) * 100.0);
        if (refreshed.empty() || level != refreshed.back()) refreshed.push_back(level);
        rig.clocks.advance(1.0);
    }
    // Only even levels appear, since the pair is computed every 2 s and repeated in between. The
    // level rises by one each second, so an extra or a late refresh would show up as an odd number
    // or a gap.
    EXPECT_EQ(refreshed, (std::vector<double>{20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50}));
    // The RV path is due every 15 s but is read only as part of a 2 s refresh, so the read due at
    // 15 happens at 16. The next is due at 31, between refreshes, and falls outside the run.
    EXPECT_EQ(reads, (std::vector<double>{start, start + 16.0}));
}

// Four rows are too few for a session RV and five are enough. Without a reader the value stays
// unknown and no error arises.
TEST(LiveVolatilitySlow, SessionRvNeedsFiveRowsAndAStore) {
    struct Case {
        const char* name;
        std::optional<std::size_t> rows;  // none: no history store
        bool rv;
    };
    for (const Case& c : {Case{"no store", std::nullopt, false}, Case{"4 rows", 4, false}, Case{"5 rows", 5, true}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        int calls = 0;
        if (c.rows)
            rig.vol.set_recent_spot_reader([&](double) {
                ++calls;
                return minute_path(*c.rows, MORNING);
            });
        LiveVolatilityProbe::slow_vol_metrics(rig.vol, rig.mono());
        EXPECT_EQ(rig.vol.session_rv().has_value(), c.rv);
        // The 15 s clock moved either way: no new read 2 s later.
        LiveVolatilityProbe::slow_vol_metrics(rig.vol, rig.mono() + 2.0);
        // A read that brought too few rows still counts as done, so the store is not asked again 2
        // s later.
        EXPECT_EQ(calls, c.rows ? 1 : 0);
    }
}

// An exception from the reader does not leave the refresh: it is logged and an empty pair is
// returned. Unlike a read with too few rows, it does not start the 15 s wait, so the next refresh
// 2 s later reads again.
TEST(LiveVolatilitySlow, FailedReadIsRetriedAtTheNextRefresh) {
    Rig rig;
    int calls = 0;
    rig.vol.set_recent_spot_reader([&](double) -> DayFramePtr {
        if (++calls == 1) throw std::runtime_error("disk gone");
        return minute_path(30, MORNING);
    });
    LogCapture logs;
    EXPECT_EQ(LiveVolatilityProbe::slow_vol_metrics(rig.vol, rig.mono()), SlowVolMetrics{});
    EXPECT_TRUE(logs.contains("[VOL] Volatility calculation error: disk gone", "ERROR"));
    LiveVolatilityProbe::slow_vol_metrics(rig.vol, rig.mono() + 2.0);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(rig.vol.session_rv());
}

TEST(LiveVolatilitySlow, ZscoreAgainstTheDistribution) {
    Rig rig;
    std::vector<double> vol;
    // The closes cycle through seven levels from 0.180 to 0.192. The HV of the index bars is the
    // same for each window, so the spread of the daily VRP comes from this cycle alone.
    for (std::size_t i = 0; i < 60; ++i) vol.push_back(0.18 + 0.002 * static_cast<double>(i % 7));
    rig.vol.initialize_vrp(dated_references(
        vol, VolIndexQuote(std::shared_ptr<const QuoteTicker>(std::make_shared<FakeTicker>(21.0, NaN)))));
    const VrpDistribution& d = *rig.vol.vrp_distribution();
    // Makes sure there is a real spread, as the expected z-score below divides by it.
    ASSERT_GT(d.std, 0.001);
    const SlowVolMetrics pair = LiveVolatilityProbe::slow_vol_metrics(rig.vol, rig.mono());
    // The quote of 21.0 percent points enters as the fraction 0.21, the same unit as HV20.
    const double global = 0.21 - *rig.vol.hv20();
    EXPECT_NEAR(*pair.vrp_global, global, 1e-12);
    EXPECT_NEAR(*pair.vrp_zscore, (global - d.mean) / d.std, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// The frame's metrics

TEST(LiveVolatilityFrame, UnknownStaysNullNeverZero) {
    // Built without provider, references or history, so there is no source for any of the metrics
    // checked below.
    LiveVolatility vol;
    DataPackage f;
    Metrics m;
    vol.enrich_frame(f, m, true, 1000.0);
    // Null means computed and found unknown. A 0.0 here could be taken for a real reading, and an
    // unset field for one that was never computed.
    for (const Tri<double>* v : {&m.atm_iv, &m.atm_straddle, &m.atm_theta, &m.vpr, &m.vrp_global, &m.vrp_zscore,
                                 &m.vol_index_price, &m.hv20, &m.session_rv})
        EXPECT_TRUE(v->is_null());
    EXPECT_TRUE(f.cached_atm_iv.is_null());
}

// Fitness affects what is read from the frame itself, not the held straddle: the volatility and
// the intraday VRP become null, while the substitute formed 10 s earlier is still within its 30 s.
TEST(LiveVolatilityFrame, UnfitFrameHasNoIvButHoldsTheStraddle) {
    Rig rig;
    rig.provider.subscribed = false;
    bool fit = true;
    DataPackage a = frame_at(MORNING);
    Metrics ma;
    rig.vol.enrich_frame(a, ma, fit, rig.mono());
    ASSERT_TRUE(ma.atm_iv.has_value() && ma.atm_straddle.has_value());

    fit = false;
    rig.clocks.advance(10.0);
    DataPackage b = frame_at(MORNING + 10.0);
    Metrics mb;
    rig.vol.enrich_frame(b, mb, fit, rig.mono());
    EXPECT_TRUE(mb.atm_iv.is_null());
    EXPECT_TRUE(mb.vpr.is_null());
    EXPECT_EQ(mb.atm_straddle, ma.atm_straddle);  // the substitute of 10 s ago stands in
}

// ---------------------------------------------------------------------------------------------
// IV rank

TEST(LiveVolatilityRank, AgainstTheDailyIvs) {
    // Zeros do not count as volatilities, so only the 19 values at indexes 41 to 59 are usable,
    // which is too few for a rank.
    std::vector<double> nineteen(60, 0.0);
    for (std::size_t i = 41; i < 60; ++i) nineteen[i] = 0.2;
    std::vector<double> ramp;
    // Runs from 0.10 to 0.395. The first 20 bars have no HV window, so the daily series begins at
    // index 20 with 0.20.
    for (std::size_t i = 0; i < 60; ++i) ramp.push_back(0.10 + 0.005 * static_cast<double>(i));
    struct Case {
        const char* name;
        std::vector<double> vol;
        std::optional<double> now;
        VolIndexRank expected;
    };
    // The rank places the level between the lowest and highest daily value and is limited to 0 and
    // 1: 0.9 would otherwise give about 3.6. If all values are equal there is no range and so no
    // rank, but the percentile counts values at or below the level and gives 1.0.
    const Case cases[] = {
        {"19 usable values", nineteen, 0.2, {}},
        {"all equal", std::vector<double>(60, 0.2), 0.2, {std::nullopt, 1.0}},
        {"above every value", ramp, 0.9, {1.0, 1.0}},
        {"below every value", ramp, 0.05, {0.0, 0.0}},
        {"no level", ramp, std::nullopt, {}},
        {"zero level", ramp, 0.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.vol.initialize_vrp(dated_references(c.vol));
        // Shows that the daily series exists, so an empty rank comes from the values or the level
        // and not from missing history.
        ASSERT_FALSE(rig.vol.iv_hv_daily_series().empty());
        EXPECT_EQ(LiveVolatilityProbe::vol_index_rank(rig.vol, c.now), c.expected);
    }
    Rig rig;
    rig.vol.initialize_vrp(dated_references(ramp));
    // Halfway between the steps 0.25 and 0.255, so rounding cannot change the count. The 11 values
    // from 0.20 to 0.25 lie below it, 11 of 40 or 0.275, while the rank is 0.0525 / 0.195, about
    // 0.269.
    const VolIndexRank mid = LiveVolatilityProbe::vol_index_rank(rig.vol, 0.2525);  // IVs 0.20 .. 0.395
    EXPECT_NEAR(*mid.iv_rank, (0.2525 - 0.20) / (0.395 - 0.20), 1e-9);
    EXPECT_NEAR(*mid.iv_percentile, 11.0 / 40.0, 1e-9);
}

}  // namespace
}  // namespace pelko
