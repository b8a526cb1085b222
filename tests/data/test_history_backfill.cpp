// The price backfill: bar times to stored UTC text, the live day's bars replacing the table's
// rows in one transaction, the dedupe against recorded frames, the rollback of a write that
// breaks, the invalidation of the price-path caches, and a backfill while another file is viewed.

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "data/history_manager.h"
#include "data/history_probe.h"
#include "support/clocks.h"
#include "support/day_file_builder.h"
#include "support/history_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

using test::at;
using test::DayFileBuilder;

// (timestamp, spot_price, futures_price) in timestamp order.
using BackfillRow = std::tuple<std::string, double, std::optional<double>>;

std::vector<BackfillRow> backfill_rows(const std::filesystem::path& path) {
    sql::Database db(path, sql::OpenMode::ReadOnly);
    std::vector<BackfillRow> out;
    auto st = db.prepare("SELECT timestamp, spot_price, futures_price FROM price_backfill ORDER BY timestamp");
    while (st.step()) {
        const auto fut = st.get_value(2);
        out.emplace_back(*sql::as_text(st.get_value(0)), *sql::as_real(st.get_value(1)),
                         sql::is_null(fut) ? std::nullopt : sql::as_real(fut));
    }
    return out;
}

PriceBar bar(const char* iso, double close) { return {Moment(at(iso)), close}; }

// The back-fill as the program runs it: handed to the writer, then its report taken on this
// thread. The rows inserted, as the report gives them; 0 when no bar was handed over.
int backfill(HistoryManager& m, const std::vector<PriceBar>& spot, const std::vector<PriceBar>& futures = {}) {
    int stored = -1;
    const int handed = m.backfill_price_data(spot, futures, [&](int n) { stored = n; });
    m.wait_for_writes();
    QCoreApplication::sendPostedEvents();
    return handed == 0 ? 0 : stored;
}

std::vector<double> prices(const DayFrame& f) { return *f.column("price"); }

std::vector<std::string> stamps(const DayFrame& f) {
    std::vector<std::string> out;
    for (UtcTime t : f.index) out.push_back(format_utc(t));
    return out;
}

class Backfill : public ::testing::Test {
protected:
    test::TempDir tmp;
    std::unique_ptr<HistoryManager> hm = test::readers_manager(tmp.path());  // today: Friday 9 January 2026
    std::filesystem::path today = hm->current_file();
};

TEST_F(Backfill, BarTimeIsStoredAsUtcText) {
    struct Case {
        Moment date;
        const char* stored;
    };
    const Case cases[] = {
        {Moment::wall(2025, 1, 2, 9, 31), "2025-01-02T14:31:00+00:00"},        // exchange time, winter
        {Moment(at("2025-01-02T09:31:00-05:00")), "2025-01-02T14:31:00+00:00"},  // the same bar with its zone
        {Moment(at("2025-01-02T14:31:00+00:00")), "2025-01-02T14:31:00+00:00"},
        {Moment::wall(2025, 7, 1, 9, 31), "2025-07-01T13:31:00+00:00"},  // summer time
        {Moment::wall(2025, 1, 2, 18, 0), "2025-01-02T23:00:00+00:00"},  // evening session
        {Moment::wall(2025, 1, 2, 9, 31, 0, 500000), "2025-01-02T14:31:00.500000+00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::HistoryProbe::bar_ts_utc(*hm, c.date), c.stored);
    EXPECT_THROW(detail::HistoryProbe::bar_ts_utc(*hm, Moment{}), std::invalid_argument);
}

TEST_F(Backfill, KeepsTheLiveDaysBarsWithTheirFuturesAndFramesWinTheirInstant) {
    {
        DayFileBuilder f(today, true);
        f.spot("2026-01-09T14:31:00+00:00", 6100);  // a recorded frame
    }
    test::LogCapture logs;
    const std::vector<PriceBar> spot = {
        bar("2026-01-08T17:30:00-05:00", 5900),  // the finished day's session: dropped
        bar("2026-01-08T18:30:00-05:00", 5950),  // this day's evening session
        {Moment::wall(2026, 1, 9, 9, 30), 6000},  // exchange time without a zone
        bar("2026-01-09T09:31:00-05:00", 6001),
        bar("2026-01-09T14:31:00+00:00", 6009),  // the same instant again: skipped, not counted
        bar("2026-01-09T15:32:00+01:00", 6002),
    };
    const std::vector<PriceBar> futures = {
        bar("2026-01-09T14:30:00+00:00", 6010),
        {Moment::wall(2026, 1, 9, 9, 30), 6011},  // the same key: replaces the earlier close
        bar("2026-01-09T14:50:00+00:00", 6099),  // no spot bar of its time: ignored
    };
    EXPECT_EQ(backfill(*hm, spot, futures), 4);
    EXPECT_TRUE(logs.contains("[HISTORY] Backfilled 4 price points", "INFO")) << logs.dump();
    EXPECT_FALSE(logs.contains("[HISTORY] Backfilling to the live day's database"));
    EXPECT_EQ(backfill_rows(today), (std::vector<BackfillRow>{
                                        {"2026-01-08T23:30:00+00:00", 5950, std::nullopt},
                                        {"2026-01-09T14:30:00+00:00", 6000, 6011},
                                        {"2026-01-09T14:31:00+00:00", 6001, std::nullopt},
                                        {"2026-01-09T14:32:00+00:00", 6002, std::nullopt},
                                    }));
    // The recorded frame keeps its instant over the bar in both frames and the recent read.
    const std::vector<std::string> want_ts = {"2026-01-08T23:30:00+00:00", "2026-01-09T14:30:00+00:00",
                                              "2026-01-09T14:31:00+00:00", "2026-01-09T14:32:00+00:00"};
    const std::vector<double> want = {5950, 6000, 6100, 6002};
    for (const DayFramePtr& f : {hm->get_full_day_spot_data(), hm->get_full_day_level_data(),
                                 hm->get_recent_spot_data(90, "view")}) {
        EXPECT_EQ(stamps(*f), want_ts);
        EXPECT_EQ(prices(*f), want);
    }
}

TEST_F(Backfill, EachFetchReplacesTheTableAndAFetchWithoutTheDayKeepsIt) {
    ASSERT_EQ(backfill(*hm, {bar("2026-01-09T14:30:00+00:00", 1), bar("2026-01-09T14:31:00+00:00", 2)}), 2);
    // A reconnect later the same day: only the newest fetch stays.
    ASSERT_EQ(backfill(*hm, {bar("2026-01-09T14:31:00+00:00", 3), bar("2026-01-09T14:32:00+00:00", 4)}), 2);
    const std::vector<BackfillRow> newest = {{"2026-01-09T14:31:00+00:00", 3, std::nullopt},
                                             {"2026-01-09T14:32:00+00:00", 4, std::nullopt}};
    EXPECT_EQ(backfill_rows(today), newest);

    test::LogCapture logs;
    struct Case {
        const char* name;
        std::vector<PriceBar> spot;
    };
    const Case cases[] = {
        {"no bars", {}},
        {"only the finished day", {bar("2026-01-08T10:00:00-05:00", 9), bar("2026-01-08T17:59:00-05:00", 9)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(backfill(*hm, c.spot, {bar("2026-01-09T14:31:00+00:00", 9)}), 0);
        EXPECT_EQ(backfill_rows(today), newest);
    }
    EXPECT_TRUE(logs.lines().empty()) << logs.dump();

    // Bars that all repeat one time: one row, counted once.
    EXPECT_EQ(backfill(*hm, {bar("2026-01-09T14:40:00+00:00", 5), bar("2026-01-09T09:40:00-05:00", 6),
                                       {Moment::wall(2026, 1, 9, 9, 40), 7}}),
              1);
    EXPECT_EQ(backfill_rows(today), (std::vector<BackfillRow>{{"2026-01-09T14:40:00+00:00", 5, std::nullopt}}));
}

TEST_F(Backfill, UnreadableBarsWriteNothing) {
    ASSERT_EQ(backfill(*hm, {bar("2026-01-09T14:30:00+00:00", 1)}), 1);
    const auto before = backfill_rows(today);
    {
        test::LogCapture logs;
        EXPECT_EQ(backfill(*hm, {bar("2026-01-09T14:31:00+00:00", 2), {Moment{}, 3}}), 0);
        EXPECT_TRUE(logs.contains("[HISTORY] Backfill bars unreadable: ", "ERROR")) << logs.dump();
    }
    // An unreadable futures bar is the caller's to handle.
    EXPECT_THROW(hm->backfill_price_data({bar("2026-01-09T14:31:00+00:00", 2)}, {{Moment{}, 3}}),
                 std::invalid_argument);
    EXPECT_EQ(backfill_rows(today), before);
}

TEST_F(Backfill, AWriteThatBreaksLeavesThePreviousRowsAndTheCaches) {
    DayFileBuilder f(today, true);
    f.spot("2026-01-09T14:35:00+00:00", 6100).failing_backfill_at(666);
    ASSERT_EQ(backfill(*hm, {bar("2026-01-09T14:30:00+00:00", 1), bar("2026-01-09T14:31:00+00:00", 2)}), 2);
    const auto before = backfill_rows(today);
    const auto spot = hm->get_full_day_spot_data();
    const auto level = hm->get_full_day_level_data();
    ASSERT_EQ(spot->rows(), 3u);

    test::LogCapture logs;
    // The delete and the first insert have run when the second insert fails.
    EXPECT_EQ(backfill(*hm, {bar("2026-01-09T14:32:00+00:00", 3), bar("2026-01-09T14:33:00+00:00", 666),
                                       bar("2026-01-09T14:34:00+00:00", 4)}),
              0);
    EXPECT_TRUE(logs.contains("[HISTORY] Failed to backfill price data: ", "WARNING")) << logs.dump();
    EXPECT_FALSE(logs.contains("[HISTORY] Backfilled "));
    EXPECT_EQ(backfill_rows(today), before);
    EXPECT_EQ(hm->get_full_day_spot_data(), spot);  // the caches as they were
    EXPECT_EQ(hm->get_full_day_level_data(), level);

    // A later commit on the same connection carries nothing of the broken backfill.
    hm->save_panel_daily_ohlc({{"2026-01-08", 1, 2, 0.5, 1.5}});
    hm->wait_for_writes();
    EXPECT_EQ(test::rows_in(today, "panel_daily_ohlc"), 1);
    EXPECT_EQ(backfill_rows(today), before);
}

TEST_F(Backfill, TheNextReadOfEitherFrameShowsTheBackfill) {
    {
        DayFileBuilder f(today, true);
        f.spot("2026-01-09T14:35:00+00:00", 6100);
    }
    const auto spot = hm->get_full_day_spot_data();
    const auto level = hm->get_full_day_level_data();
    ASSERT_EQ(hm->get_full_day_spot_data(), spot);  // cached: the count has not moved
    ASSERT_EQ(backfill(*hm, {bar("2026-01-09T14:30:00+00:00", 6000)}), 1);
    for (const DayFramePtr& f : {hm->get_full_day_spot_data(), hm->get_full_day_level_data()}) {
        EXPECT_EQ(stamps(*f), (std::vector<std::string>{"2026-01-09T14:30:00+00:00", "2026-01-09T14:35:00+00:00"}));
        EXPECT_EQ(prices(*f), (std::vector<double>{6000, 6100}));
    }
    EXPECT_EQ(spot->rows(), 1u);  // a frame handed out before never changes
    EXPECT_EQ(level->rows(), 1u);
}

TEST_F(Backfill, WhileAnotherFileIsViewedTheBarsGoToTheLiveDayFileOnly) {
    struct Case {
        const char* name;
        bool outside;  // an outside file, else a past day of this feed
    };
    for (const Case& c : {Case{"past day", false}, Case{"outside file", true}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        auto m = test::readers_manager(dir.path());
        const auto live = m->current_file();
        const auto viewed = dir.path() / (c.outside ? "outside.db" : "past.db");
        {
            DayFileBuilder f(viewed, true);
            f.spot("2026-01-08T14:30:00+00:00", 5000).backfill("2026-01-08T14:29:00+00:00", 4999, 5005);
        }
        if (c.outside) {
            detail::HistoryProbe::view_as(*m, viewed, false, false, /*loaded_file=*/true);
        } else {
            test::view_file(*m, viewed, test::READERS_YESTERDAY);
        }
        const auto viewed_bytes = test::digest_of(viewed);

        test::LogCapture logs;
        EXPECT_EQ(backfill(*m, {bar("2026-01-09T14:30:00+00:00", 6000)}), 1);
        EXPECT_TRUE(logs.contains("[HISTORY] Backfilling to the live day's database (2026-01-09)", "INFO"))
            << logs.dump();
        EXPECT_EQ(backfill_rows(live), (std::vector<BackfillRow>{{"2026-01-09T14:30:00+00:00", 6000, std::nullopt}}));
        EXPECT_EQ(test::digest_of(viewed), viewed_bytes);
        EXPECT_EQ(m->current_file(), viewed);
        EXPECT_EQ(prices(*m->get_full_day_spot_data()), (std::vector<double>{4999, 5000}));
        // The live read and, once viewed again, the live day's own frames show the bars.
        EXPECT_EQ(prices(*m->get_full_day_spot_data("live")), (std::vector<double>{6000}));
        test::view_file(*m, live, test::READERS_TODAY);
        EXPECT_EQ(prices(*m->get_full_day_spot_data()), (std::vector<double>{6000}));
        m->close();
    }
}

// Another program holds the live day file's write lock: the back-fill returns at once, with the
// bars handed to the writer, and nothing is told yet; once the lock goes the rows land and the
// writer's report brings their count, the log line and the listener.
TEST_F(Backfill, WithTheDayFileLockedItReturnsAtOnceAndItsRowsLandAfterTheRelease) {
    {
        DayFileBuilder f(today, true);
        f.spot("2026-01-09T14:35:00+00:00", 6100);
    }
    ASSERT_EQ(hm->get_full_day_spot_data()->rows(), 1u);
    int listened = 0;
    hm->set_on_price_backfill([&] { ++listened; });
    sql::Database other(today, sql::OpenMode::ReadWrite);
    other.exec("BEGIN IMMEDIATE");

    test::LogCapture logs;
    std::vector<int> stored;
    EXPECT_EQ(hm->backfill_price_data({bar("2026-01-09T14:30:00+00:00", 6000), bar("2026-01-09T14:31:00+00:00", 6001)},
                                      {}, [&](int n) { stored.push_back(n); }),
              2);
    const bool still_held = other.in_transaction();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(listened, 0);
    other.exec("ROLLBACK");
    other.close();
    hm->wait_for_writes();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(still_held);
    EXPECT_EQ(stored, std::vector<int>{2});
    EXPECT_EQ(listened, 1);
    EXPECT_TRUE(logs.contains("[HISTORY] Backfilled 2 price points", "INFO")) << logs.dump();
    EXPECT_EQ(backfill_rows(today).size(), 2u);
    EXPECT_EQ(prices(*hm->get_full_day_spot_data()), (std::vector<double>{6000, 6001, 6100}));
}

}  // namespace
}  // namespace pelko
