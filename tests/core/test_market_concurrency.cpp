// Hammers the shared state of the market clock (session memos, holiday cache, per-thread zone
// spans) from several threads; these tests rerun under ThreadSanitizer.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_market_helpers.h"
#include "core/market_time.h"

namespace pelko {
namespace {

using test::ny;
using test::wall;
using test::ymd;

// Each test below starts this many workers, and the result table of the holiday test has one row
// for each.
constexpr int THREADS = 8;

// Runs body(t) on all threads at once and returns after the last has finished, so a body may
// capture the caller's locals by reference. The one body object is shared, so whatever it writes
// must be atomic or separate for each t.
template <class Body>
void run_threads(Body body) {
    // Holds early threads back until the last one exists; otherwise the first could finish before
    // the others start and little would overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            body(t);
        });
    go.store(true);
    for (auto& th : threads) th.join();
}

TEST(MarketTimeConcurrency, MemosStayConsistentUnderEviction) {
    // More distinct sessions than the memo holds, so lookups, inserts and evictions interleave.
    std::vector<MarketSession> sessions;
    const char* zones[] = {"America/New_York", "America/Chicago", "Europe/Berlin", "Europe/London"};
    // Trading hours of 200 + i make each session distinct and also label it, so an answer taken
    // from another session's memo entry shows up as a wrong number.
    for (int i = 0; i < 24; ++i)
        sessions.emplace_back(zones[i % 4], "09:30", "16:00", 200.0 + i, i % 3 == 0 ? "EUREX" : "US",
                              i % 2 ? "18:00" : "", i % 5 == 0 ? std::optional<std::string>("12:45") : std::nullopt);
    // Workers only count failures; the assertion runs on the main thread after the join.
    std::atomic<int> mismatches{0};
    run_threads([&](int t) {
        for (int k = 0; k < 3000; ++k) {
            // 7 shares no factor with 24, so a thread passes through all 24 sessions before
            // repeating, 125 times over, while t * 5 gives the threads different starting points.
            const int i = (k * 7 + t * 5) % 24;
            const MarketSession& s = sessions[static_cast<std::size_t>(i)];
            const ResolvedSession rs = _resolve_session(s);
            if (rs.trading_hours != 200.0 + i || rs.tz != date::locate_zone(zones[i % 4]) ||
                rs.ss_h != (i % 2 ? 18 : 9) || rs.holiday_fn != (i % 3 == 0 ? &get_eurex_holidays : &get_us_market_holidays))
                ++mismatches;
            const auto rule = _early_close_rule(s);
            // An early close counts only outside the EUREX calendar: of the sessions 0, 5, 10, 15
            // and 20 that name one, 0 and 15 are EUREX, which leaves 5, 10 and 20 with a rule.
            const bool want_rule = i % 5 == 0 && i % 3 != 0;
            if (rule.has_value() != want_rule || (rule && rule->close != HourMinute{12, 45})) ++mismatches;
            (void)is_market_open(wall(2026, 10, 19, 10 + k % 8, k % 60), s);
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
    // With 24 sessions in use the memos must end exactly full: a larger size would mean a missed
    // eviction, a smaller one a lost entry.
    EXPECT_EQ(detail::resolve_memo_size(), 16u);
    EXPECT_EQ(detail::early_rule_memo_size(), 16u);
}

TEST(MarketTimeConcurrency, HolidayCacheFillsOnceAndHandsOutOneSet) {
    // Years nobody asked for yet, inside and outside the lock-free window.
    std::vector<int> years;
    for (int y = 2240; y < 2299; ++y) years.push_back(y);
    for (int y = 5000; y < 5060; ++y) years.push_back(y);
    // A thread writes only to its own row, with three slots for each year, so the table needs no
    // lock.
    std::vector<std::vector<const DateSet*>> seen(THREADS, std::vector<const DateSet*>(years.size() * 3));
    run_threads([&](int t) {
        for (std::size_t i = 0; i < years.size(); ++i) {
            // Starting 13 years apart lets threads meet on the same year both as first caller and
            // as later reader.
            const std::size_t j = (i + static_cast<std::size_t>(t) * 13) % years.size();
            // Addresses are kept rather than contents: a year computed twice could hold equal
            // dates and still leave callers with different sets.
            seen[t][j * 3] = &get_us_market_holidays(years[j]);
            seen[t][j * 3 + 1] = &get_eurex_holidays(years[j]);
            seen[t][j * 3 + 2] = &get_us_early_closes(years[j]);
        }
    });
    for (std::size_t j = 0; j < years.size(); ++j) {
        EXPECT_EQ(seen[0][j * 3], &get_us_market_holidays(years[j]));
        EXPECT_EQ(seen[0][j * 3 + 1], &get_eurex_holidays(years[j]));
        EXPECT_EQ(seen[0][j * 3 + 2], &get_us_early_closes(years[j]));
        EXPECT_EQ(get_us_market_holidays(years[j]).size(), 10u);
        for (int t = 1; t < THREADS; ++t)
            for (int k = 0; k < 3; ++k) ASSERT_EQ(seen[t][j * 3 + k], seen[0][j * 3 + k]) << years[j];
    }
}

TEST(MarketTimeConcurrency, ClockAnswersAgreeAcrossThreads) {
    const MarketSession e = test::evening_session();
    // Reference answers computed on this thread first.
    std::vector<UtcTime> moments;
    // The 96 hourly steps begin on Friday 30 October 2026 and run across the weekend and the clock
    // change of 1 November, so zone spans switch while threads read them.
    for (int h = 0; h < 96; ++h) moments.push_back(ny(2026, 10, 30, 0, 0) + h * 3600.0 + 1234.5);
    std::vector<int> want;
    for (const UtcTime m : moments)
        want.push_back((is_market_open(m) ? 1 : 0) | (is_session_active(m, e) ? 2 : 0) |
                       (trading_day_closed(m, e) ? 4 : 0) | (day_number(trading_day_of(m, e)) << 3));
    std::atomic<int> mismatches{0};
    run_threads([&](int t) {
        for (int round = 0; round < 50; ++round) {
            for (std::size_t i = 0; i < moments.size(); ++i) {
                const std::size_t j = (i + static_cast<std::size_t>(t)) % moments.size();
                const UtcTime m = moments[j];
                // Packs three yes/no answers into bits 0 to 2 and the day number above them, so
                // one comparison covers four functions.
                const int got = (is_market_open(m) ? 1 : 0) | (is_session_active(m, e) ? 2 : 0) |
                                (trading_day_closed(m, e) ? 4 : 0) | (day_number(trading_day_of(m, e)) << 3);
                if (got != want[j]) ++mismatches;
                (void)time_to_expiry({}, m);
            }
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(trading_day_of(ny(2026, 11, 1, 18, 0), e), ymd(2026, 11, 2));
}

}  // namespace
}  // namespace pelko
