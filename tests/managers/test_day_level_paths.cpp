// The recorded day paths of the chart record: read when the day file opens, extended by the rows
// the writer commits, read again after a price back-fill, so they always equal the store's own
// day level table; cut at a replayed frame's moment like the other day series.

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "managers/coordinator_fixture.h"
#include "managers/day_level_paths.h"
#include "support/pump_until.h"

namespace pelko {
namespace {

using test::CoordinatorRig;
using test::utc;

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The record equals the store's table row for row, each level carried forward over unknowns.
void expect_equal_to_store(const SeriesSlice<LevelPathPoint>& record, HistoryManager& store) {
    store.wait_for_writes();
    // A read that meets the file busy (it never waits) answers what it read last, and the window
    // reads again at its next frame: so does this, a bounded number of times.
    DayFramePtr table;
    test::pump_until([&] { return (table = store.get_full_day_level_data()) && table->rows() == record.size(); },
                     [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }, std::chrono::milliseconds(500));
    ASSERT_TRUE(table);
    ASSERT_EQ(record.size(), table->rows());
    const std::vector<double>* price = table->column("price");
    ASSERT_NE(price, nullptr);
    for (std::size_t i = 0; i < record.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const LevelPathPoint& p = record[i];
        EXPECT_EQ(p.time, table->index[i]);
        EXPECT_EQ(p.epoch, static_cast<double>(table->index[i].unix_seconds()));
        EXPECT_TRUE(same(p.price, (*price)[i])) << p.price << " vs " << (*price)[i];
        for (std::size_t c = 0; c < DAY_PATH_LEVEL_COLUMNS.size(); ++c) {
            const std::vector<double>* col = table->column(DAY_PATH_LEVEL_COLUMNS[c]);
            ASSERT_NE(col, nullptr);
            EXPECT_TRUE(same(p.levels[c], (*col)[i])) << DAY_PATH_LEVEL_COLUMNS[c];
            const double carried = !std::isnan((*col)[i]) ? (*col)[i] : i ? record[i - 1].filled[c] : NAN;
            EXPECT_TRUE(same(p.filled[c], carried)) << DAY_PATH_LEVEL_COLUMNS[c];
        }
    }
}

struct DayPathsRig : CoordinatorRig {
    explicit DayPathsRig(bool precomputed = false) : CoordinatorRig(true, precomputed) {
        provider->set_oi({{5800.0, 500.0, 400.0}, {5805.0, 300.0, 200.0}}, "20260108");
        coordinator->initialize_session();
        coordinator->reload_history_series();  // the day file opens
    }
    // One frame 10 s after the last; true when it became a row.
    bool step(double spot) {
        clocks.advance(10.0);
        return feed(frame().spot(spot));
    }
    SeriesSlice<LevelPathPoint> record(bool live = true) {
        return coordinator->prepare_chart_data(last, false, live)->series.day_level_paths;
    }
    // One-minute bars from `from` to `to` (inclusive), closes rising from 5790.
    static std::vector<PriceBar> bars(UtcTime from, UtcTime to) {
        std::vector<PriceBar> out;
        double close = 5790.0;
        for (UtcTime t = from; t <= to; t = t + 60.0) out.push_back(PriceBar{Moment(t), close += 0.5});
        return out;
    }
};

TEST(DayLevelPaths, TheRecordEqualsTheStoresTableThroughLiveRowsAndBackFills) {
    for (const bool precomputed : {false, true}) {
        SCOPED_TRACE(precomputed ? "pre-computed feed" : "raw feed");
        DayPathsRig rig(precomputed);
        const UtcTime t0 = rig.clocks.wall.now();
        int rows = 0;
        for (int i = 0; i < 6; ++i) rows += rig.step(5800.0 + i);
        ASSERT_EQ(rows, 6);
        expect_equal_to_store(rig.record(), *rig.store);

        // Bars from before the first row to past the last: the record is read again, bars in.
        ASSERT_GT(rig.store->backfill_price_data(DayPathsRig::bars(t0 - 1800.0, t0 + 300.0)), 0);
        // The bars land in the writer's turn; its report (a queued call) reads the paths again.
        rig.store->wait_for_writes();
        QCoreApplication::sendPostedEvents();
        const auto after_backfill = rig.record();
        EXPECT_GT(after_backfill.size(), 6u + 30u);
        expect_equal_to_store(after_backfill, *rig.store);

        // Rows among the bars (one on a bar's minute) merge in and win that minute; later rows append.
        for (int i = 0; i < 40; ++i) rig.step(5810.0 + (i % 7));
        expect_equal_to_store(rig.record(), *rig.store);

        // The same file opened again reads the same record.
        const auto before = rig.record();
        rig.coordinator->reload_history_series();
        const auto reread = rig.record();
        ASSERT_EQ(reread.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(reread[i].time, before[i].time);
            EXPECT_TRUE(same(reread[i].price, before[i].price));
        }
    }
}

TEST(DayLevelPaths, AReplayedFrameGetsTheDayUpToItsMoment) {
    DayPathsRig rig;
    for (int i = 0; i < 8; ++i) rig.step(5800.0 + i);
    const auto whole = rig.record();
    ASSERT_EQ(whole.size(), 8u);

    test::ReplayTick tick(whole[3].time + 5.0);
    const auto cut = rig.coordinator->prepare_chart_data(tick, false, false)->series.day_level_paths;
    EXPECT_EQ(cut.size(), 4u);
    EXPECT_EQ(cut.back().time, whole[3].time);
    EXPECT_EQ(cut.whole().size(), 8u);  // the rest stays for the chart's time axis
    test::ReplayTick at_row(whole[5].time);
    EXPECT_EQ(rig.coordinator->prepare_chart_data(at_row, false, false)->series.day_level_paths.size(), 6u);
}

TEST(DayLevelPaths, AppendedRowsCarryLevelsAndMergeAmongEarlierPoints) {
    const auto point = [](std::int64_t t, double price, double call_wall) {
        LevelPathPoint p;
        p.time = UtcTime::from_unix(t);
        p.epoch = static_cast<double>(t);
        p.price = price;
        p.levels[*day_path_level_index("call_wall")] = call_wall;
        return p;
    };
    const std::size_t cw = *day_path_level_index("call_wall");
    DayLevelPaths paths;
    paths.append_recorded(point(100, 1.0, 50.0));
    paths.append_recorded(point(110, 2.0, NAN));
    paths.append_recorded(point(130, 3.0, NAN));
    auto v = paths.view();
    ASSERT_EQ(v->size(), 3u);
    EXPECT_EQ((*v)[2].filled[cw], 50.0);
    EXPECT_TRUE(std::isnan((*v)[2].levels[cw]));

    const auto old = paths.view();
    paths.append_recorded(point(120, 9.0, 60.0));   // between two points
    paths.append_recorded(point(110, 8.0, NAN));    // on a point: it wins
    v = paths.view();
    ASSERT_EQ(v->size(), 4u);
    std::vector<double> prices, filled;
    for (const LevelPathPoint& p : *v) {
        prices.push_back(p.price);
        filled.push_back(p.filled[cw]);
    }
    EXPECT_EQ(prices, (std::vector<double>{1.0, 8.0, 9.0, 3.0}));
    EXPECT_EQ(filled, (std::vector<double>{50.0, 50.0, 60.0, 60.0}));  // carried again after the merge
    EXPECT_EQ(old->size(), 3u);  // a view handed out before is left as it was
}

}  // namespace
}  // namespace pelko
