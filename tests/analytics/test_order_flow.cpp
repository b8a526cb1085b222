/*
 * Checks the sell pressure ratio and the rolling tracker that supplies its highs and lows. The
 * tracker records last prices per strike over a time window, and build_rolling_df puts the
 * window's extremes into a copy of the table, which compute_sell_pressure then reads. Recording a
 * frame must come before building from it, because building does not add the frame's own prices to
 * the window.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analytics/order_flow.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The highs of 99 and lows of 98 lie far above the last prices used with the tracker, so a table
// that kept them instead of the rolled extremes would fail the checks. A single number fills the
// whole column.
StrikeTable lasts(std::vector<double> strikes, std::vector<double> call_last, std::vector<double> put_last) {
    StrikeTable t = StrikeTable::from_strikes(std::move(strikes));
    t.set_column("call_last", std::move(call_last));
    t.set_column("put_last", std::move(put_last));
    t.set_column("call_volume", 10.0);
    t.set_column("put_volume", 10.0);
    t.set_column("call_high", 99.0);
    t.set_column("call_low", 98.0);
    t.set_column("put_high", 99.0);
    t.set_column("put_low", 98.0);
    return t;
}

// Each strike's share is (high - last) / (high - low), limited to 0 to 1 and weighted by volume.
// Calls: 0.75 x 100 plus 0.5 x 300 for the flat range is 225, over 400 contracts 0.5625. Puts: 0 x
// 100 plus 1 x 100, over 200, is 0.5.
TEST(OrderFlow, SellPressureWorkedExample) {
    StrikeTable t = StrikeTable::from_strikes({100, 105, 110});
    t.set_column("call_volume", std::vector<double>{100, 300, 0});
    t.set_column("call_high", std::vector<double>{2.0, 5.0, 3.0});
    t.set_column("call_low", std::vector<double>{1.0, 5.0, 1.0});
    t.set_column("call_last", std::vector<double>{1.25, 5.0, 2.0});
    // Puts: a close above the high (0.0), below the low (1.0), and a NaN volume that counts nowhere.
    t.set_column("put_volume", std::vector<double>{100, 100, NaN});
    t.set_column("put_high", std::vector<double>{2.0, 2.0, 2.0});
    t.set_column("put_low", std::vector<double>{1.0, 1.0, 1.0});
    t.set_column("put_last", std::vector<double>{2.5, 0.5, 1.5});
    const SellPressure sp = compute_sell_pressure(t);
    ASSERT_TRUE(sp.call_sell_pct && sp.put_sell_pct);
    EXPECT_DOUBLE_EQ(*sp.call_sell_pct, 0.5625);
    EXPECT_DOUBLE_EQ(*sp.put_sell_pct, 0.5);
}

TEST(OrderFlow, SellPressureMissingInputs) {
    EXPECT_EQ(compute_sell_pressure(nullptr), SellPressure{});
    EXPECT_EQ(compute_sell_pressure(StrikeTable()), SellPressure{});
    // One missing column empties both sides, even when the other side has all of its own.
    for (const char* drop : {"call_volume", "put_volume", "call_high", "call_low", "call_last", "put_high", "put_low",
                             "put_last"}) {
        StrikeTable t = lasts({100}, {1.5}, {1.5});
        t.remove_column(drop);
        EXPECT_EQ(compute_sell_pressure(t), SellPressure{}) << drop;
    }
    // Flat ranges give 0.5; a side without valid rows alone has no value.
    StrikeTable flat = lasts({100, 105}, {5.0, 5.0}, {0.0, NaN});
    flat.set_column("call_high", 5.0);
    flat.set_column("call_low", 5.0);
    const SellPressure sp = compute_sell_pressure(flat);
    EXPECT_EQ(sp.call_sell_pct, 0.5);
    EXPECT_FALSE(sp.put_sell_pct.has_value());
}

TEST(OrderFlow, WindowBoundaryIsInclusive) {
    // An entry expires only when it is older than the newest record time minus 7200 s.
    RollingStrikeTracker tr(7200.0);
    tr.record(1000.0, lasts({100}, {5.0}, {NaN}));      // will sit exactly at the cutoff
    tr.record(1000.0 - 0.5, lasts({105}, {5.0}, {NaN}));  // half a second older
    tr.record(1500.0, lasts({100, 105}, {3.0, 3.0}, {NaN, NaN}));
    tr.record(8200.0, lasts({100, 105}, {4.0, 4.0}, {NaN, NaN}));  // cutoff 1000.0
    const StrikeTable out = tr.build_rolling_df(lasts({100, 105}, {4.0, 4.0}, {1.0, 1.0}));
    EXPECT_EQ(out.value("call_high", 0), 5.0);  // the entry at the cutoff stays
    EXPECT_EQ(out.value("call_high", 1), 4.0);  // 999.5 expired; highest left is 4.0
    EXPECT_EQ(out.value("call_low", 1), 3.0);
}

TEST(OrderFlow, NonPositivePricesNeverBecomeExtremes) {
    RollingStrikeTracker tr;
    tr.record(0.0, lasts({100}, {0.0}, {-1.0}));
    tr.record(1.0, lasts({100}, {NaN}, {2.0}));
    // The 1.0 prices given here do not show up as extremes: the put low stays 2.0, because only
    // record() feeds the window.
    StrikeTable snap = tr.build_rolling_df(lasts({100}, {1.0}, {1.0}));
    EXPECT_TRUE(std::isnan(snap.value("call_high", 0)));
    EXPECT_TRUE(std::isnan(snap.value("call_low", 0)));
    EXPECT_EQ(snap.value("put_high", 0), 2.0);
    EXPECT_EQ(snap.value("put_low", 0), 2.0);
    // The first valid price sets both the high and the low.
    tr.record(2.0, lasts({100}, {3.0}, {NaN}));
    snap = tr.build_rolling_df(lasts({100}, {1.0}, {1.0}));
    EXPECT_EQ(snap.value("call_high", 0), 3.0);
    EXPECT_EQ(snap.value("call_low", 0), 3.0);
}

TEST(OrderFlow, ExpiredExtremeMarksDirtyAndRescans) {
    RollingStrikeTracker tr(100.0);
    tr.record(0.0, lasts({100}, {9.0}, {NaN}));  // the call high
    tr.record(50.0, lasts({100}, {5.0}, {NaN}));
    tr.record(60.0, lasts({100}, {6.0}, {NaN}));
    // The cutoff moves to 1.0, so the entry from 0.0 goes. It held the call high, and the next
    // best price is not known without a rescan, so the strike is marked dirty.
    tr.record(101.0, lasts({100}, {4.0}, {NaN}));  // 9.0 expires
    EXPECT_TRUE(tr.is_dirty(100));
    tr.record(102.0, lasts({100}, {1.0}, {NaN}));  // the record stays as it was until the rebuild
    EXPECT_TRUE(tr.is_dirty(100));
    // Building rescans the dirty strike. The entries left are 5, 6, 4 and 1, which gives a high of
    // 6.0 and a low of 1.0, and the mark is cleared.
    const StrikeTable out = tr.build_rolling_df(lasts({100}, {1.0}, {NaN}));
    EXPECT_FALSE(tr.is_dirty(100));
    EXPECT_EQ(out.value("call_high", 0), 6.0);
    EXPECT_EQ(out.value("call_low", 0), 1.0);

    // An expired entry that held neither extreme leaves the strike clean.
    RollingStrikeTracker clean(100.0);
    clean.record(0.0, lasts({100}, {5.0}, {NaN}));
    clean.record(10.0, lasts({100}, {9.0}, {NaN}));
    clean.record(20.0, lasts({100}, {1.0}, {NaN}));
    // The cutoff is 5.0, so the 5.0 price from time 0 expires; the high of 9.0 and the low of 1.0
    // are still in the window.
    clean.record(105.0, lasts({100}, {7.0}, {NaN}));
    EXPECT_FALSE(clean.is_dirty(100));
}

TEST(OrderFlow, UnrecordedStrikesWeighNothingAndDroppedStrikesKeepTheirRecord) {
    RollingStrikeTracker tr(100.0);
    tr.record(0.0, lasts({100, 105}, {2.0, 8.0}, {3.0, 3.0}));
    tr.record(10.0, lasts({100}, {1.0}, {4.0}));  // 105 drops out and keeps its entries
    // Strike 110 was never recorded. Its extremes become NaN and its volumes 0, so it adds nothing
    // to a volume-weighted ratio, while recorded strikes keep their volume.
    const StrikeTable out = tr.build_rolling_df(lasts({100, 105, 110}, {1.5, 8.0, 1.0}, {3.5, 3.0, 1.0}));
    EXPECT_EQ(out.value("call_high", 1), 8.0);
    EXPECT_TRUE(std::isnan(out.value("call_high", 2)));
    EXPECT_EQ(out.value("call_volume", 2), 0.0);
    EXPECT_EQ(out.value("put_volume", 2), 0.0);
    EXPECT_EQ(out.value("call_volume", 0), 10.0);
    EXPECT_EQ(out.value("call_last", 0), 1.5);  // the close stays as given
    // 105 comes back long after: its old entry is trimmed against the new cutoff.
    tr.record(500.0, lasts({105}, {6.0}, {NaN}));
    const StrikeTable later = tr.build_rolling_df(lasts({105}, {6.0}, {NaN}));
    EXPECT_EQ(later.value("call_high", 0), 6.0);
    EXPECT_EQ(later.value("call_low", 0), 6.0);
}

TEST(OrderFlow, EmptyTablesAndReset) {
    RollingStrikeTracker tr;
    const StrikeTablePtr empty = share(StrikeTable());
    EXPECT_EQ(tr.build_rolling_df(empty).get(), empty.get());  // the same table, not a copy
    tr.record(0.0, nullptr);
    EXPECT_EQ(tr.tracked_strikes(), 0u);
    // One row but no strike column: the tracker has no key to file the price under, so this is an
    // error, unlike a null table, which is ignored.
    StrikeTable no_strike(1);
    no_strike.set_column("call_last", 1.0);
    EXPECT_THROW(tr.record(0.0, no_strike), StrikeTableError);

    tr.record(0.0, lasts({100}, {9.0}, {9.0}));
    tr.reset();
    EXPECT_EQ(tr.tracked_strikes(), 0u);
    // Only one second has passed, so the earlier 9.0 would still be in the window; its absence
    // from the high is due to the reset alone.
    tr.record(1.0, lasts({100}, {2.0}, {2.0}));
    const StrikeTable out = tr.build_rolling_df(lasts({100}, {2.0}, {2.0}));
    EXPECT_EQ(out.value("call_high", 0), 2.0);
}

TEST(OrderFlow, CallingOrderPutsTheCloseInsideTheWindow) {
    RollingStrikeTracker tr;
    tr.record(0.0, lasts({100}, {2.0}, {1.0}));
    tr.record(30.0, lasts({100}, {1.0}, {1.0}));
    const StrikeTable frame = lasts({100}, {1.25}, {1.0});
    // Recording the frame first puts its close among the window's prices, so it cannot lie outside
    // the rolled high and low. The call share is then (2.0 - 1.25) / (2.0 - 1.0) = 0.75.
    tr.record(60.0, frame);
    const StrikeTablePtr rolled = tr.build_rolling_df(share(frame));
    const SellPressure sp = compute_sell_pressure(*rolled);
    EXPECT_DOUBLE_EQ(*sp.call_sell_pct, 0.75);  // high 2.0, low 1.0, close 1.25
    EXPECT_EQ(sp.put_sell_pct, 0.5);           // flat
}

}  // namespace
}  // namespace pelko
