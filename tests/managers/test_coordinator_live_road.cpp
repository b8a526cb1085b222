// The live road end to end, with the volatility, levels and series units in place: a frame through
// every step into the day file, a new trading day's resets seen by the window's callback, and a
// live row recorded while an outside file of another instrument is open.

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "data/history_probe.h"
#include "managers/coordinator_fixture.h"
#include "managers/coordinator_probe.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::CoordinatorRig;
using test::utc;

// "YYYY-MM-DD" of the `count` weekdays up to and including `last` (days since 1970-01-01).
std::vector<std::string> weekdays_until(std::int64_t last, int count) {
    std::vector<std::string> out;
    for (std::int64_t z = last; static_cast<int>(out.size()) < count; --z) {
        const int weekday = static_cast<int>((z + 4) % 7);  // 0 Sunday .. 6 Saturday
        if (weekday == 0 || weekday == 6) continue;
        int y;
        unsigned m, d;
        civil_from_days(z, y, m, d);
        out.push_back(fmt::format("{:04}-{:02}-{:02}", y, m, d));
    }
    return {out.rbegin(), out.rend()};
}

// Sixty days of index and volatility-index closes up to yesterday (the 7th), today's daily bar
// for the anchor, and a live volatility-index ticker at 18.5.
DailyReferences references() {
    DailyReferences r;
    const std::vector<std::string> dates = weekdays_until(days_from_civil(2026, 1, 7), 60);
    for (std::size_t i = 0; i < dates.size(); ++i) {
        r.index_daily_closes.push_back(5700.0 + 25.0 * std::sin(0.7 * i) + 0.8 * i);
        r.vol_index_daily_closes.push_back(0.16 + 0.02 * std::cos(0.5 * i));
    }
    r.index_daily_dates = dates;
    r.vol_daily_dates = dates;
    r.index_daily_ohlc = {{"2026-01-07", 5740.0, 5760.0, 5730.0, 5750.0}, {"2026-01-08", 5795.0, 5810.0, 5790.0, 5800.0}};
    auto ticker = std::make_shared<test::FakeQuoteTicker>();
    ticker->last_price = 18.5;
    r.vol_index_ticker = VolIndexQuote(std::shared_ptr<const QuoteTicker>(ticker));
    return r;
}

void start_session(CoordinatorRig& rig) {
    rig.provider->set_oi({{5800.0, 500.0, 400.0}}, "20260108");
    rig.provider->previous_close = 5750.0;
    rig.coordinator->initialize_session();
    rig.coordinator->initialize_vrp(references());
}

TEST(CoordinatorLiveRoad, AFrameThroughEveryStepIntoTheDayFile) {
    CoordinatorRig rig;
    start_session(rig);
    ASSERT_TRUE(rig.feed(rig.frame().futures_price(5830.0)));

    const Metrics& m = *rig.last.metrics;
    EXPECT_TRUE(m.atm_iv.has_value());
    EXPECT_TRUE(m.atm_straddle.has_value());  // the substitute from the ATM IV: no quote on this feed
    EXPECT_TRUE(m.atm_theta.has_value());
    EXPECT_TRUE(m.vpr.is_null());  // no session RV yet: unknown, not 0
    EXPECT_TRUE(m.session_rv.is_null());
    EXPECT_TRUE(m.hv20.has_value());
    EXPECT_EQ(m.vol_index_price.opt(), std::optional<double>(18.5));
    EXPECT_TRUE(m.vrp_global.has_value());
    EXPECT_TRUE(m.vrp_zscore.present());
    ASSERT_TRUE(m.expected_move.has_value());
    EXPECT_NEAR(*m.expected_move_upper - *m.expected_move_lower, 2.0 * *m.expected_move, 1e-6);
    EXPECT_NEAR(*m.daily_change_pct, (5800.0 - 5750.0) / 5750.0 * 100.0, 1e-9);
    EXPECT_DOUBLE_EQ(*m.futures_mult, 5830.0 / 5800.0);
    EXPECT_EQ(m.gtbr_anchor.opt(), std::optional<double>(5795.0));  // today's daily open
    EXPECT_TRUE(m.gtbr_upper.has_value());
    EXPECT_TRUE(m.call_sell_pct.has_value());
    EXPECT_EQ(m.data_quality.opt(), std::optional<std::string>("realtime"));

    const LiveSeries& s = CoordinatorProbe::series(*rig.coordinator);
    EXPECT_EQ(s.straddle_series()->size(), 1u);
    EXPECT_EQ(s.gamma_regime_series()->size(), 1u);
    EXPECT_EQ(s.net_gamma_vol_series()->size(), 1u);
    EXPECT_EQ(s.order_flow_series()->size(), 1u);
    EXPECT_EQ(s.spot_path()->size(), 1u);
    EXPECT_EQ(s.gex_heatmap()->size(), 1u);

    sql::Database db(rig.live_file());
    EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM snapshots WHERE atm_iv IS NOT NULL AND expected_move IS NOT "
                                   "NULL AND gtbr_upper IS NOT NULL AND hv20 IS NOT NULL AND futures_mult IS NOT NULL "
                                   "AND call_sell_pct IS NOT NULL AND atm_straddle IS NOT NULL AND session_rv IS NULL "
                                   "AND vrp_intraday IS NULL"),
              1);
}

TEST(CoordinatorLiveRoad, AnUnfitFrameStillHoldsTheBandButAddsNoPoint) {
    CoordinatorRig rig;
    start_session(rig);
    ASSERT_TRUE(rig.feed(rig.frame()));
    const std::optional<double> upper = rig.last.metrics->gtbr_upper.opt();
    ASSERT_TRUE(upper);
    rig.clocks.advance(10.0);
    EXPECT_FALSE(rig.feed(rig.frame().populated(0)));  // no exposure: unfit, never recorded
    EXPECT_EQ(rig.last.chain_ok, std::optional<bool>(false));
    // The band is updated on every frame; an unfit one brings no table, so its volatility is held
    // and the band only narrows with the time left.
    ASSERT_TRUE(rig.last.metrics->gtbr_upper.has_value());
    EXPECT_LE(*rig.last.metrics->gtbr_upper, *upper);
    EXPECT_NEAR(*rig.last.metrics->gtbr_upper, *upper, 0.5);
    EXPECT_EQ(CoordinatorProbe::series(*rig.coordinator).gamma_regime_series()->size(), 1u);
    EXPECT_EQ(CoordinatorProbe::series(*rig.coordinator).spot_path()->size(), 1u);
}

TEST(CoordinatorLiveRoad, ANewTradingDayEmptiesTheSeriesBeforeTheWindowHearsOfIt) {
    CoordinatorRig rig;
    start_session(rig);
    for (int i = 0; i < 3; ++i) {
        rig.feed(rig.frame());
        rig.clocks.advance(10.0);
    }
    ASSERT_EQ(CoordinatorProbe::series(*rig.coordinator).gamma_regime_series()->size(), 3u);

    rig.clocks.wall.set(utc(2026, 1, 8, 23, 30));  // 18:30 New York: the 9th's session
    std::size_t regime_at_callback = 99, path_at_callback = 99;
    rig.coordinator->on_new_trading_day = [&](TradingDay) {
        regime_at_callback = CoordinatorProbe::series(*rig.coordinator).gamma_regime_series()->size();
        path_at_callback = CoordinatorProbe::series(*rig.coordinator).spot_path()->size();
    };
    EXPECT_TRUE(rig.feed(rig.frame().populated(12)));
    EXPECT_EQ(regime_at_callback, 0u);
    EXPECT_EQ(path_at_callback, 0u);
    // The frame that opens the day is its first point and its first row.
    const auto regime = CoordinatorProbe::series(*rig.coordinator).gamma_regime_series();
    ASSERT_EQ(regime->size(), 1u);
    EXPECT_EQ(std::get<0>(regime->back()), grid_epoch(utc(2026, 1, 8, 23, 30).seconds(), 10.0));
    EXPECT_EQ(test::rows_in(rig.live_file()), 1);
    // The GTBR belongs to the new session: its anchor is looked for again (no bar or print of the
    // 9th's open yet), so the band is left out.
    EXPECT_FALSE(rig.last.metrics->gtbr_upper.present());
}

TEST(CoordinatorLiveRoad, AReconnectSeedsTheLiveSeriesFromTodaysRowsOfTheLiveFileOnly) {
    CoordinatorRig rig;
    start_session(rig);
    for (int i = 0; i < 4; ++i) {
        rig.feed(rig.frame());
        rig.clocks.advance(10.0);
    }
    rig.store->wait_for_writes();
    detail::HistoryProbe::clear_cache(*rig.store);

    // A new coordinator over the same store (an instrument reconnect): today's rows come back on
    // the recording grid, and the clocks hold them (the next frame refreshes the last point).
    rig.build();
    start_session(rig);
    const LiveSeries& s = CoordinatorProbe::series(*rig.coordinator);
    EXPECT_EQ(s.gamma_regime_series()->size(), 4u);
    EXPECT_EQ(s.straddle_series()->size(), 4u);
    EXPECT_EQ(s.gex_heatmap()->size(), 4u);
    EXPECT_EQ(s.spot_path()->size(), 4u);
    EXPECT_EQ(std::get<0>(s.gamma_regime_series()->front()), grid_epoch(test::session_t0().seconds(), 10.0));
    rig.feed(rig.frame());
    EXPECT_EQ(s.gamma_regime_series()->size(), 4u);  // within an interval of the seeding: refreshed
    rig.clocks.advance(10.0);
    rig.feed(rig.frame());
    EXPECT_EQ(s.gamma_regime_series()->size(), 5u);

    // While an outside file is open, nothing is seeded from it; the path still comes from the
    // live day file.
    test::TempDir elsewhere;
    const auto file = elsewhere / "someone_elses.db";
    test::make_day_file(file, test::DaySpec{}.with_rows(3).with_first_ts("2026-01-08T15:00:00+00:00", 10.0));
    ASSERT_TRUE(rig.store->load_external_history(file).success);
    rig.build();
    start_session(rig);
    EXPECT_EQ(CoordinatorProbe::series(*rig.coordinator).gamma_regime_series()->size(), 0u);
    EXPECT_EQ(CoordinatorProbe::series(*rig.coordinator).spot_path()->size(), 6u);
    EXPECT_EQ(rig.coordinator->live_series_day(), (TradingDay{date::year{2026} / 1 / 8}));
}

TEST(CoordinatorLiveRoad, ALiveRowRecordedWhileAnOutsideFileIsOpenCarriesOnlyLiveValues) {
    test::TempDir catalogue_dir;
    const InstrumentRegistry registry(catalogue_dir.write("instruments.json", test::OTHER_EXCHANGE_CATALOGUE));
    ASSERT_EQ(registry.get("DAXX").market_session().timezone(), "Europe/Berlin");

    // The same session through two coordinators: one with the live file in view, one while an
    // outside file of the Frankfurt instrument is open and its facts are on display.
    auto run = [&](bool outside) {
        CoordinatorRig rig;
        test::TempDir elsewhere;
        const auto file = elsewhere / "someone_elses.db";
        if (outside) {
            test::make_day_file(file, test::DaySpec{}.with_rows(4).with_ticker("DAXX").with_spot(24000.0).with_strikes(
                                          {23950.0, 24000.0, 24050.0}));
            auto r = rig.store->load_external_history(file);
            EXPECT_TRUE(r.success) << r.error;
        }
        rig.registry = &registry;
        rig.build();
        if (outside) {
            rig.coordinator->update_instrument_info("DAXX", 50.0);
            EXPECT_EQ(rig.coordinator->instrument_info().index_symbol, std::optional<std::string>("DAXX"));
        }
        const auto before = outside ? test::digest_of(file) : test::FileDigest{};
        start_session(rig);
        std::vector<Metrics> rows;
        for (int i = 0; i < 4; ++i) {
            rig.feed(rig.frame().futures_price(5830.0 + i));
            rows.push_back(*rig.last.metrics);
            rig.clocks.advance(10.0);
        }
        EXPECT_EQ(test::rows_in(rig.live_file()), 4);
        if (outside) {
            EXPECT_TRUE(rig.store->viewing_external_file());
            EXPECT_EQ(test::digest_of(file), before);
        }
        return rows;
    };
    const std::vector<Metrics> in_view = run(false);
    const std::vector<Metrics> viewing_outside = run(true);
    ASSERT_EQ(in_view.size(), viewing_outside.size());
    for (std::size_t i = 0; i < in_view.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(in_view[i].atm_straddle.has_value());
        EXPECT_TRUE(in_view[i].gtbr_upper.has_value());
        EXPECT_EQ(in_view[i], viewing_outside[i]);
    }
}

}  // namespace
}  // namespace pelko
