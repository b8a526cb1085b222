// Live mode: the start on both feeds, the first frame's switch to live, the two frame roads and
// the curve coalescing.

#include "controllers/session_probe.h"
#include "controllers/live_mode_controller.h"
#include "gui/sliders/time_slider.h"
#include "gui/sliders/wheel_slider.h"
#include "main_window_fixture.h"
#include "managers/data_coordinator.h"
#include "support/history_fixtures.h"
#include "workers/data_worker.h"

namespace pelko::test {
namespace {

// Drives a built main window through its session with hand-made frames and checks what reaches the
// screen, the status line and the log. A frame enters either through SessionProbe::live_snapshot,
// for the raw feed, or through the connection manager's push, for the pre-computed one, and what
// is shown is read back from P::last_snapshot. On the raw road a test connects first and then
// reports the first live data itself, because that step decides whether the view goes live. Each
// call of live_frame makes a new package, so comparing pointers tells one frame from another.
DataPackagePtr live_frame(std::optional<std::string> unfit = std::nullopt, UtcTime ts = UtcTime{1'760'000'000'000'000}) {
    auto p = std::make_shared<DataPackage>();
    p->timestamp = ts;
    p->gex_data = std::make_shared<const StrikeTable>(StrikeTable::from_strikes({5990, 5995, 6000, 6005, 6010}));
    p->unfit_reason = std::move(unfit);
    return p;
}

class MainWindowLive : public MainWindowFixture {};

TEST_F(MainWindowLive, TheRawStartRunsTheWorkerAndTheFirstFrameSwitchesToLive) {
    MainWindow& w = build();
    connect_live();
    EXPECT_TRUE(SessionProbe::data_worker(*w.session())->is_running());
    EXPECT_TRUE(SessionProbe::live_ctrl(*w.session())->is_running());
    EXPECT_TRUE(SessionProbe::auto_live_pending(*w.session())) << "no history: the first frame goes live";
    EXPECT_NE(std::find(journal->begin(), journal->end(), mgr().tag + ".start_connection_monitoring"), journal->end());
    EXPECT_EQ(scheduled_count(LOADING_BAR_HIDE_DELAY_MS), 1);
    EXPECT_EQ(scheduled_count(SCRUB_PREWARM_DELAY_MS), 1);
    EXPECT_FALSE(SessionProbe::is_live_mode(*w.session())) << "a connect before the first frame leaves the view alone";
    SessionProbe::first_live_data(*w.session());
    EXPECT_TRUE(SessionProbe::is_live_mode(*w.session()));
    EXPECT_TRUE(P::time_slider(w)->is_live);
    EXPECT_TRUE(logs.contains("[UI] Auto-switching to live mode (first data received)"));
    // The order matters: these two calls reach the screen only because the view is already live.
    // The next test makes them during a replay, and neither the snapshot nor the slider moves.
    SessionProbe::live_snapshot(*w.session(), live_frame());
    EXPECT_NE(P::last_snapshot(w), nullptr);
    SessionProbe::row_recorded(*w.session(), UtcTime{1'760'000'001'000'000});
    EXPECT_EQ(P::time_slider(w)->timestamps.size(), 1u);
}

TEST_F(MainWindowLive, AScrubberFarFromTheEndKeepsTheStoredSnapshotOnScreen) {
    // Yesterday's file with ten snapshots opens at start-up; the user steps back to its start.
    std::filesystem::create_directories(data_dir());
    make_day_file(data_dir() / "SPX_Pelko_IBKR_07012026.db", DaySpec{}.with_rows(10).with_strikes({5990, 6000, 6010}));
    MainWindow& w = build();
    ASSERT_EQ(P::time_slider(w)->timestamps.size(), 10u);
    // Position 2 of ten stored moments is well short of the last one, which is why the connect
    // below leaves no automatic switch pending.
    P::time_slider(w)->slider->setValue(2);
    connect_live();
    EXPECT_FALSE(SessionProbe::auto_live_pending(*w.session()));
    SessionProbe::first_live_data(*w.session());
    EXPECT_FALSE(SessionProbe::is_live_mode(*w.session()));
    EXPECT_TRUE(logs.contains("[UI] First live data received - Go Live button enabled"));
    // Frames arriving while the user replays are recorded elsewhere, not shown or appended.
    const DataPackagePtr shown = P::last_snapshot(w);
    SessionProbe::live_snapshot(*w.session(), live_frame());
    SessionProbe::row_recorded(*w.session(), UtcTime{1'760'000'001'000'000});
    // This compares pointers: the very package shown before must still be held, not merely one
    // with equal contents.
    EXPECT_EQ(P::last_snapshot(w), shown);
    EXPECT_EQ(P::time_slider(w)->timestamps.size(), 10u);
}

TEST_F(MainWindowLive, AClosedDaysFrameOnlyWritesTheStatusLine) {
    MainWindow& w = build();
    connect_live();
    SessionProbe::first_live_data(*w.session());
    SessionProbe::live_snapshot(*w.session(), live_frame("day_closed"));
    // No fit frame was shown earlier in this test, so a snapshot that is still null proves that
    // the closed day's frame never reached the panels, even in live mode.
    EXPECT_EQ(P::last_snapshot(w), nullptr);
    EXPECT_NE(status().find("Day closed"), std::string::npos) << status();
    EXPECT_NE(status().find(" - not recorded"), std::string::npos) << status();
    // With a start position of 0, rfind can match only at the very beginning, so this asks for a
    // prefix and not just for the words somewhere in the line.
    EXPECT_EQ(status().rfind("[LIVE] Live Update - ", 0), 0u) << status();
}

TEST_F(MainWindowLive, AFrameRefusedForItsSpotOrItsValuesLeavesThePanelsAsTheyWere) {
    struct Case {
        const char* reason;
        const char* words;
        bool drawn;
    };
    const Case cases[] = {
        {"implausible_spot", "Implausible spot price from the feed", false},
        {"non_finite", "Exposure out of range from the feed", false},
        {"partial", "Options chain still loading", true},  // a loading chain is still the market's
    };
    MainWindow& w = build();
    connect_live();
    SessionProbe::first_live_data(*w.session());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each round first shows a fit frame, so that the refused one has a known package to
        // replace or to leave alone, whatever the round before left on screen.
        const DataPackagePtr fit = live_frame();
        SessionProbe::live_snapshot(*w.session(), fit);
        ASSERT_EQ(P::last_snapshot(w), fit);
        const DataPackagePtr refused = live_frame(c.reason);
        SessionProbe::live_snapshot(*w.session(), refused);
        // Being drawn and being recorded are separate: "partial" replaces the fit frame and the
        // other two reasons leave it, yet all three end in "not recorded".
        EXPECT_EQ(P::last_snapshot(w), c.drawn ? refused : fit);
        EXPECT_NE(status().find(c.words), std::string::npos) << status();
        EXPECT_NE(status().find(" - not recorded"), std::string::npos) << status();
    }
}

TEST_F(MainWindowLive, ThePrecomputedRoadIsWiredOnceAndDropsForeignOrLatePackages) {
    config::DATA_FEEDS().put("active_feed", "gexbot");
    MainWindow& w = build();
    connect_live();
    EXPECT_TRUE(SessionProbe::precomputed_wired(*w.session()));
    EXPECT_FALSE(SessionProbe::data_worker(*w.session())->is_running()) << "the pre-computed feed needs no worker";
    ASSERT_FALSE(mgr().rates_set.empty());
    EXPECT_GE(mgr().rates_set.back(), 1.0) << "never polled faster than once a second";
    mgr().succeed();  // a reconnect of the same manager wires nothing twice
    // One push does the work of two raw steps: it reports the first live data, which switches the
    // view, and it shows the frame.
    mgr().push(live_frame());
    EXPECT_TRUE(SessionProbe::has_received_live_data(*w.session()));
    EXPECT_TRUE(SessionProbe::is_live_mode(*w.session()));
    EXPECT_NE(P::last_snapshot(w), nullptr);

    FakeConnectionManager other(journal, "other");
    // The snapshot is emptied first, so that a null after the call means the foreign package was
    // dropped.
    P::last_snapshot(w).reset();
    SessionProbe::precomputed(*w.session(), live_frame(), &other);
    EXPECT_EQ(P::last_snapshot(w), nullptr);
    EXPECT_TRUE(logs.contains("[PRECOMPUTED] Dropping snapshot — from a replaced connection"));
    mgr().connected = false;
    SessionProbe::precomputed(*w.session(), live_frame(), nullptr);
    EXPECT_TRUE(logs.contains("[PRECOMPUTED] Dropping snapshot — not connected"));
}

TEST_F(MainWindowLive, ASwitchUnwiresTheOutgoingManagersFrames) {
    config::DATA_FEEDS().put("active_feed", "gexbot");
    MainWindow& w = build();
    connect_live();
    // This copy of the shared pointer lets the outgoing manager still be driven once mgr() means
    // its successor.
    std::shared_ptr<FakeConnectionManager> old = managers.back();
    P::switch_instrument(w, get_registry().get("NDX"), true);
    EXPECT_FALSE(SessionProbe::precomputed_wired(*w.session())) << "the new manager is wired at its own live start";
    P::last_snapshot(w).reset();
    // The old manager is marked connected again, so a missing connection cannot be the reason its
    // frame stays off the screen; only the removed wiring can.
    old->connected = true;
    old->push(live_frame());  // queued by the old poll worker just before the switch
    EXPECT_EQ(P::last_snapshot(w), nullptr);
    mgr().succeed();
    EXPECT_TRUE(SessionProbe::precomputed_wired(*w.session()));
    mgr().push(live_frame());
    EXPECT_NE(P::last_snapshot(w), nullptr);
}

TEST_F(MainWindowLive, CurveResultsRenderOnceAndWaitForAScrubToSettle) {
    MainWindow& w = build();
    SessionProbe::curves_ready(*w.session());
    SessionProbe::curves_ready(*w.session());
    EXPECT_TRUE(P::curve_timer(w).isActive());
    P::do_curve_render(w);  // nothing shown yet: nothing rendered
    EXPECT_EQ(P::last_snapshot(w), nullptr);

    const DataPackagePtr frame = live_frame();
    P::last_snapshot(w) = frame;
    P::scrub_throttle(w).start();
    // The timer is stopped by hand, so that finding it active after the render call can only mean
    // that the call started it again.
    P::curve_timer(w).stop();
    P::do_curve_render(w);
    EXPECT_TRUE(P::curve_timer(w).isActive()) << "pushed back while the scrub runs";
    P::scrub_throttle(w).stop();
    P::last_snapshot(w) = frame;
    P::do_curve_render(w);
    EXPECT_EQ(P::last_snapshot(w), frame);
}

}  // namespace
}  // namespace pelko::test
