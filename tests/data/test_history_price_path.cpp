// The day's price path and level frames: the session cutoff (DST included), the merge of recorded
// frames with backfilled bars, the caches and the recent read.

#include "data/history_price_path.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/history_manager.h"
#include "data/history_probe.h"
#include "support/clocks.h"
#include "support/day_file_builder.h"
#include "support/history_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

namespace hpp = history_price_path;
using test::at;
using test::DayFileBuilder;

TEST(PricePathCutoff, SessionStartInTheExchangeZoneAcrossDst) {
    const auto ny = hpp::anchor_of(MarketSession{});  // New York, session start 18:00
    const UtcTime now = at("2025-01-03T15:10:00+00:00");
    struct Case {
        const char* newest;
        const char* cutoff;
    };
    const Case cases[] = {
        {"2025-01-03T15:10:00+00:00", "2025-01-02T23:00:00+00:00"},  // 10:10 EST
        {"2025-01-03T23:30:00+00:00", "2025-01-03T23:00:00+00:00"},  // 18:30 EST: the next session
        {"2025-01-03T07:00:00+00:00", "2025-01-02T23:00:00+00:00"},  // 02:00 EST, overnight
        {"2025-01-03T23:00:00+00:00", "2025-01-03T23:00:00+00:00"},  // exactly at the start
        {"2025-07-01T13:00:00+00:00", "2025-06-30T22:00:00+00:00"},  // summer time
        {"2025-07-01T09:00:00-04:00", "2025-06-30T22:00:00+00:00"},  // the same instant, offset kept
        {"2025-07-01T13:00:00", "2025-06-30T22:00:00+00:00"},        // no offset: UTC
        // The Sunday clocks go forward: Monday's session opened at 18:00 EDT on Sunday, while a
        // Sunday row belongs to the session of Saturday 18:00 EST.
        {"2025-03-10T14:00:00+00:00", "2025-03-09T22:00:00+00:00"},
        {"2025-03-09T15:00:00+00:00", "2025-03-08T23:00:00+00:00"},
        // The Sunday clocks go back.
        {"2025-11-03T15:00:00+00:00", "2025-11-02T23:00:00+00:00"},
        {"2025-11-02T12:00:00+00:00", "2025-11-01T22:00:00+00:00"},
        {"not a time", "2025-01-02T23:00:00+00:00"},  // anchored on now
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newest);
        EXPECT_EQ(hpp::cutoff_for(c.newest, ny, now), c.cutoff);
    }
    // Another zone and start: 08:00 London, summer time.
    const auto london = hpp::anchor_of(MarketSession("Europe/London", "08:00", "16:30", 8.5, "UK", "08:00"));
    EXPECT_EQ(hpp::cutoff_for("2025-07-01T06:30:00+00:00", london, now), "2025-06-30T07:00:00+00:00");
    EXPECT_EQ(hpp::cutoff_for("2025-07-01T07:00:00+00:00", london, now), "2025-07-01T07:00:00+00:00");
}

TEST(PricePathCutoff, RowCapOfTheRecentRead) {
    struct Case {
        double minutes;
        std::int64_t cap;
    };
    for (const Case& c : {Case{90, 1620}, Case{10, 600}, Case{0, 600}, Case{-5, 600}, Case{33.9, 610},
                          Case{NAN, 600}}) {
        EXPECT_EQ(hpp::recent_row_cap(c.minutes), c.cap) << c.minutes;
    }
}

std::vector<std::string> stamps(const DayFrame& f) {
    std::vector<std::string> out;
    for (UtcTime t : f.index) out.push_back(format_utc(t));
    return out;
}

// NaN-aware comparison of one column.
void expect_column(const DayFrame& f, std::string_view name, const std::vector<double>& want) {
    const auto* col = f.column(name);
    ASSERT_NE(col, nullptr) << name;
    ASSERT_EQ(col->size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan((*col)[i])) << name << " row " << i;
        } else {
            EXPECT_DOUBLE_EQ((*col)[i], want[i]) << name << " row " << i;
        }
    }
}

class PricePath : public ::testing::Test {
protected:
    test::TempDir tmp;
    std::unique_ptr<HistoryManager> hm = test::readers_manager(tmp.path());
    // The writer raises the count after each commit; rows put in by hand do the same.
    void recorded() { detail::HistoryProbe::set_count_cache(*hm, -1); }
};

constexpr double N = NAN;

TEST_F(PricePath, MergesTheSessionsFramesAndBarsRecordedFirst) {
    {
        DayFileBuilder f(hm->current_file(), true);
        f.spot("2026-01-08T22:30:00+00:00", 5900)  // 17:30 New York: the previous session
            .spot("2026-01-08T23:30:00+00:00", 5950)  // 18:30, before midnight: this session
            .spot("2026-01-09T14:31:00+00:00", 6010)
            .snapshot("2026-01-09T14:33:00+00:00", {{"spot_price", std::string("n/a")}})
            .backfill("2026-01-08T17:59:00-05:00", 5800)  // previous session
            .backfill("2026-01-09T09:30:00-05:00", 6005)
            .backfill("2026-01-09T09:31:00-05:00", 5999)  // the instant of a recorded frame
            .backfill("2026-01-09T14:34:00+00:00", 6020);
    }
    const std::vector<std::string> want_ts = {"2026-01-08T23:30:00+00:00", "2026-01-09T14:30:00+00:00",
                                              "2026-01-09T14:31:00+00:00", "2026-01-09T14:33:00+00:00",
                                              "2026-01-09T14:34:00+00:00"};
    const auto spot = hm->get_full_day_spot_data();
    EXPECT_EQ(stamps(*spot), want_ts);
    EXPECT_EQ(spot->columns, std::vector<std::string>{"price"});
    expect_column(*spot, "price", {5950, 6005, 6010, N, 6020});

    const auto level = hm->get_full_day_level_data();
    EXPECT_EQ(stamps(*level), want_ts);
    EXPECT_EQ(level->columns.size(), history_price_path::LEVEL_COLS.size());
    expect_column(*level, "price", {5950, 6005, 6010, N, 6020});
    expect_column(*level, "call_wall", {N, N, N, N, N});

    // The recent read agrees (prices as read: the text value is NaN too).
    const auto recent = hm->get_recent_spot_data(90, "view");
    EXPECT_EQ(stamps(*recent), want_ts);
    expect_column(*recent, "price", {5950, 6005, 6010, N, 6020});
}

TEST_F(PricePath, WindowFollowsTheSessionStartAfterTheClocksGoForward) {
    {
        DayFileBuilder f(hm->current_file(), true);
        f.spot("2025-03-09T21:59:00+00:00", 1)   // 17:59 EDT Sunday: before Monday's session
            .spot("2025-03-09T22:30:00+00:00", 2)  // 18:30 EDT: inside (23:00 UTC would lose it)
            .spot("2025-03-10T14:00:00+00:00", 3);
    }
    EXPECT_EQ(stamps(*hm->get_full_day_spot_data()),
              (std::vector<std::string>{"2025-03-09T22:30:00+00:00", "2025-03-10T14:00:00+00:00"}));
}

TEST_F(PricePath, LevelsCarryPflipWithTheFeedsZeroGammaAsFallback) {
    {
        DayFileBuilder f(hm->current_file(), true);
        f.snapshot("2026-01-09T14:30:00+00:00", {{"spot_price", 6000.0}, {"pflip", 5985.0}, {"zero_gamma", 5990.0},
                                                  {"call_wall", 6050.0}, {"put_wall", 5950.0},
                                                  {"state_call_wall", 6040.0}, {"state_put_wall", 5960.0},
                                                  {"gtbr_upper", 6030.0}, {"gtbr_lower", 5970.0}})
            .snapshot("2026-01-09T14:31:00+00:00", {{"spot_price", 6001.0}, {"zero_gamma", 5991.0}})
            .backfill("2026-01-09T14:29:00+00:00", 5999);
    }
    const auto f = hm->get_full_day_level_data();
    expect_column(*f, "price", {5999, 6000, 6001});
    expect_column(*f, "zero_gamma", {N, 5985, 5991});
    expect_column(*f, "call_wall", {N, 6050, N});
    expect_column(*f, "put_wall", {N, 5950, N});
    expect_column(*f, "state_call_wall", {N, 6040, N});
    expect_column(*f, "state_put_wall", {N, 5960, N});
    expect_column(*f, "gtbr_upper", {N, 6030, N});
    expect_column(*f, "gtbr_lower", {N, 5970, N});
}

TEST_F(PricePath, RawFamilyFileHasNoStateWallsAndNoFeedZeroGamma) {
    auto raw = test::readers_manager(tmp.path(), "ibkr");
    {
        DayFileBuilder f(raw->current_file(), false);
        f.snapshot("2026-01-09T14:30:00+00:00", {{"spot_price", 6000.0}, {"pflip", 5985.0}, {"call_wall", 6050.0}})
            .snapshot("2026-01-09T14:31:00+00:00", {{"spot_price", 6001.0}});
    }
    const auto f = raw->get_full_day_level_data();
    expect_column(*f, "zero_gamma", {5985, N});
    expect_column(*f, "state_call_wall", {N, N});
    expect_column(*f, "state_put_wall", {N, N});
    expect_column(*f, "call_wall", {6050, N});
}

TEST_F(PricePath, CacheHitsExtendsAndRebuilds) {
    DayFileBuilder f(hm->current_file(), true);
    f.spot("2026-01-09T14:30:00+00:00", 6000).spot("2026-01-09T14:31:00+00:00", 6001);
    recorded();
    const auto first = hm->get_full_day_spot_data();
    ASSERT_EQ(first->rows(), 2u);
    EXPECT_EQ(hm->get_full_day_spot_data(), first);  // unchanged count: the very same frame

    // A recorded row: the tail is appended; the frame handed out before stays as it was.
    f.spot("2026-01-09T14:32:00+00:00", 6002);
    recorded();
    const auto grown = hm->get_full_day_spot_data();
    EXPECT_NE(grown, first);
    expect_column(*grown, "price", {6000, 6001, 6002});
    EXPECT_EQ(first->rows(), 2u);
    EXPECT_EQ(hm->get_full_day_spot_data(), grown);

    // The count grew but no row sorts after the cached one: the cache stays and is read again.
    detail::HistoryProbe::set_count_cache(*hm, 4);
    EXPECT_EQ(hm->get_full_day_spot_data(), grown);
    f.spot("2026-01-09T14:33:00+00:00", 6003);
    EXPECT_EQ(hm->get_full_day_spot_data()->rows(), 4u);

    // Cached bars later than the newest recorded row: the next tail replaces the bar of its
    // instant and the frame stays in time order.
    f.backfill("2026-01-09T14:34:00+00:00", 5000).backfill("2026-01-09T14:36:00+00:00", 5001);
    detail::HistoryProbe::clear_cache(*hm);  // what the backfill's own invalidation does
    expect_column(*hm->get_full_day_spot_data(), "price", {6000, 6001, 6002, 6003, 5000, 5001});
    f.spot("2026-01-09T14:34:00+00:00", 6004).spot("2026-01-09T14:35:00+00:00", 6005);
    recorded();
    const auto merged = hm->get_full_day_spot_data();
    EXPECT_EQ(stamps(*merged),
              (std::vector<std::string>{"2026-01-09T14:30:00+00:00", "2026-01-09T14:31:00+00:00",
                                        "2026-01-09T14:32:00+00:00", "2026-01-09T14:33:00+00:00",
                                        "2026-01-09T14:34:00+00:00", "2026-01-09T14:35:00+00:00",
                                        "2026-01-09T14:36:00+00:00"}));
    expect_column(*merged, "price", {6000, 6001, 6002, 6003, 6004, 6005, 5001});
}

TEST_F(PricePath, EmptyFilesAndMissingTablesGiveTheEmptyFrame) {
    { DayFileBuilder f(hm->current_file(), true); }
    EXPECT_TRUE(hm->get_full_day_spot_data()->empty());
    EXPECT_TRUE(hm->get_full_day_spot_data()->columns.empty());
    EXPECT_TRUE(hm->get_full_day_level_data()->empty());
    EXPECT_TRUE(hm->get_recent_spot_data(90, "view")->empty());
    // Nothing was cached: the first row shows at once.
    DayFileBuilder f(hm->current_file(), "SELECT 1");
    f.spot("2026-01-09T14:30:00+00:00", 6000).without_backfill_table();
    recorded();
    EXPECT_EQ(hm->get_full_day_spot_data()->rows(), 1u);
    EXPECT_EQ(hm->get_recent_spot_data(90, "view")->rows(), 1u);
}

TEST_F(PricePath, ReadFailureIsLoggedAndGivesTheEmptyFrame) {
    {
        // An outside layout without a spot column.
        DayFileBuilder f(hm->current_file(), "CREATE TABLE snapshots (id INTEGER PRIMARY KEY, timestamp TEXT)");
        f.db().execute("INSERT INTO snapshots (timestamp) VALUES (?)", {std::string("2026-01-09T14:30:00+00:00")});
    }
    test::LogCapture logs;
    EXPECT_TRUE(hm->get_full_day_spot_data()->empty());
    EXPECT_TRUE(logs.contains("[HISTORY] Error fetching full day spot data: ", "ERROR")) << logs.dump();
    EXPECT_TRUE(hm->get_full_day_level_data()->empty());
    EXPECT_TRUE(logs.contains("[HISTORY] Error fetching full day level data: ", "ERROR"));
    EXPECT_TRUE(hm->get_recent_spot_data(90, "view")->empty());
    EXPECT_TRUE(logs.contains("[HISTORY] Error fetching recent spot data: ", "ERROR"));
}

TEST_F(PricePath, LiveReadWhileAnotherDayIsViewedIsNeverCached) {
    {
        DayFileBuilder today(hm->current_file(), true);
        today.spot("2026-01-09T14:30:00+00:00", 6000);
    }
    const auto past = tmp.path() / "past.db";
    {
        DayFileBuilder f(past, true);
        f.spot("2026-01-08T14:30:00+00:00", 5000).spot("2026-01-08T14:31:00+00:00", 5001);
    }
    test::view_file(*hm, past, test::READERS_YESTERDAY);
    const auto view = hm->get_full_day_spot_data();
    expect_column(*view, "price", {5000, 5001});
    const auto live = hm->get_full_day_spot_data("live");
    expect_column(*live, "price", {6000});
    EXPECT_EQ(hm->get_full_day_spot_data(), view);  // the view's cache untouched
    expect_column(*hm->get_recent_spot_data(), "price", {6000});
}

TEST(PricePathFrames, RecentReadKeepsTheRecordedRowOfAnInstant) {
    // Newest first, as the statement returns them; a bar and a frame of one instant.
    std::vector<hpp::DayRow> rows = {
        {std::string("2026-01-09T14:31:00+00:00"), {6001.0}, 1},
        {std::string("2026-01-09T09:31:00-05:00"), {5999.0}, 2},
        {std::string("2026-01-09T14:30:00+00:00"), {sql::null_value()}, 1},
    };
    const DayFrame f = hpp::recent_rows_to_frame(rows);
    expect_column(f, "price", {N, 6001});
}

}  // namespace
}  // namespace pelko
