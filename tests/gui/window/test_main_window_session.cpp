// The session assembly (instrument choice, build order, callback wiring, the unknown feed) and
// the close order.

#include <QCloseEvent>

#include "controllers/session_probe.h"
#include "config/settings_manager.h"
#include "controllers/history_controller.h"
#include "controllers/live_mode_controller.h"
#include "gui/sliders/time_slider.h"
#include "main_window_fixture.h"
#include "managers/data_coordinator.h"
#include "workers/data_worker.h"

namespace pelko::test {
namespace {

class MainWindowSession : public MainWindowFixture {};

// Checks a freshly built session without connecting it: the build order from the journal, then the
// callbacks, the idle state, the timers and the shared objects.
TEST_F(MainWindowSession, BuildsStoreBeforeProviderAndWiresEveryCallback) {
    MainWindow& w = build();
    // The provider is built with the store it records into, then the manager around it.
    ASSERT_EQ(*journal, (Journal{"ibkr.provider SPX +store", "ibkr.manager"}));
    EXPECT_EQ(w.session()->feed(), "ibkr");
    EXPECT_EQ(SessionProbe::instrument(*w.session()).id(), "SPX");

    const FeedConnectionManager& m = mgr();
    // A callback that is not set converts to false. A failure here tells that one is missing but
    // not which, because the loop sees just the converted values.
    for (bool set : {bool(m.on_progress), bool(m.on_connection_success), bool(m.on_connection_failed),
                     bool(m.on_disconnected), bool(m.on_connection_lost), bool(m.on_planned_reconnect),
                     bool(m.on_futures_disabled), bool(m.on_daily_references_late), bool(m.on_greeks_unavailable),
                     bool(m.weekly_gex_in_memory), bool(m.expiry_chain_retake_due)})
        EXPECT_TRUE(set);
    EXPECT_TRUE(provider().oi_ready) << "the open-interest hook is registered with the provider";
    const DataCoordinator& c = *SessionProbe::coordinator(*w.session());
    EXPECT_TRUE(c.on_feed_stale && c.on_new_trading_day && c.on_row_recorded && c.on_expected_move_unavailable &&
                c.on_curves_ready);
    const SettingsManager& s = *P::settings(w);
    EXPECT_TRUE(s.on_refresh_rate_changed && s.on_strike_range_changed && s.on_bar_style_changed &&
                s.on_line_thickness_changed && s.on_bar_fill_changed && s.on_futures_toggled && s.on_grid_changed &&
                s.on_theme_changed && s.on_snapshot_interval_changed);
    // The one settings callback in this test that must still be empty after construction.
    EXPECT_FALSE(s.on_settings_saved);

    // Idle session objects, history view, the timers as built.
    EXPECT_FALSE(SessionProbe::is_live_mode(*w.session()));
    EXPECT_FALSE(SessionProbe::data_worker(*w.session())->is_running());
    EXPECT_FALSE(SessionProbe::live_ctrl(*w.session())->is_running());
    // This timer already runs after the build, whereas the debounce further down stays idle until
    // the update rate is changed.
    EXPECT_TRUE(P::prewarm_timer(w).isActive());
    EXPECT_EQ(P::prewarm_timer(w).interval(), SCRUB_PREWARM_REFRESH_MS);
    // The throttle and the curve timer fire once per start, so they have to be started again for
    // later work; their intervals are 16 ms and 50 ms.
    EXPECT_TRUE(P::scrub_throttle(w).isSingleShot());
    EXPECT_EQ(P::scrub_throttle(w).interval(), 16);
    EXPECT_TRUE(P::curve_timer(w).isSingleShot());
    EXPECT_EQ(P::curve_timer(w).interval(), 50);
    EXPECT_FALSE(P::debounce(w).isActive());
    // Every object the coordinator and the controllers read is the window's own.
    EXPECT_EQ(SessionProbe::coordinator(*w.session())->data_provider(), SessionProbe::ibkr(*w.session()));
    // These comparisons are of addresses. An equal but separate calculator or store would fail,
    // since the coordinator would then miss what the session changes in its own.
    EXPECT_EQ(SessionProbe::coordinator(*w.session())->calculator(), SessionProbe::calculator(*w.session()));
    EXPECT_EQ(SessionProbe::coordinator(*w.session())->history(), SessionProbe::history(*w.session()).get());
}

// The setting is written before build() because the feed is chosen during construction. An unknown
// name must not stop the window from opening: it falls back to "ibkr" and leaves a warning.
TEST_F(MainWindowSession, AnUnknownConfiguredFeedOpensOnTheRawFeedWithAWarning) {
    config::DATA_FEEDS().put("active_feed", "carrier-pigeon");
    MainWindow& w = build();
    EXPECT_EQ(w.session()->feed(), "ibkr");
    // The history store has to follow the fallback too, or rows of the raw feed would be filed
    // under the unknown name.
    EXPECT_EQ(SessionProbe::history(*w.session())->feed(), "ibkr");
    EXPECT_TRUE(logs.contains("[MAIN] Unknown data feed 'carrier-pigeon' in the configuration", "WARNING")) << logs.dump();
    EXPECT_EQ(journal->front(), "ibkr.provider SPX +store");
}

TEST_F(MainWindowSession, OpensOnTheInstrumentRememberedForTheActiveFeed) {
    // The key ends in the feed's name, so the instrument is remembered per feed: with "gexbot"
    // active, "last_instrument_gexbot" decides and the session opens on NDX.
    config::UI_SETTINGS().put("last_instrument_gexbot", "NDX");
    config::DATA_FEEDS().put("active_feed", "gexbot");
    MainWindow& w = build();
    EXPECT_EQ(SessionProbe::instrument(*w.session()).id(), "NDX");
    EXPECT_EQ(journal->front(), "gexbot.provider NDX +store");
    EXPECT_EQ(config::UI_SETTINGS().get("last_instrument_gexbot"), "NDX") << "construction never rewrites the key";
}

// Two rules of the wiring: running it again must replace the callbacks rather than add to them,
// and releasing the coordinator must clear its callbacks and stop its timer.
TEST_F(MainWindowSession, WiringTwiceBindsOnceAndAReleasedCoordinatorReportsNothing) {
    MainWindow& w = build();
    SessionProbe::setup_callbacks(*w.session());
    // The flag is set by hand, so the manager counts as connected without going through a
    // connection and its log lines.
    mgr().connected = true;
    mgr().disconnect();  // one disconnect handling, not two
    EXPECT_EQ(logs.count("[UI]"), 0);
    EXPECT_EQ(button(), "Connect");

    DataCoordinator& c = *SessionProbe::coordinator(*w.session());
    // Starts the timer first, so that finding it inactive after the release shows that the release
    // stopped it.
    c.start_freshness_watch();
    SessionProbe::release_coordinator(c);
    EXPECT_FALSE(c.freshness_timer_active());
    EXPECT_FALSE(c.on_feed_stale || c.on_new_trading_day || c.on_row_recorded || c.on_expected_move_unavailable ||
                 c.on_curves_ready);
    EXPECT_TRUE(provider().oi_ready) << "the provider's hook into the coordinator is left alone";
}

// The list begins with the threads of the manager in use and goes on with those of the retired
// managers in the order they were retired.
TEST_F(MainWindowSession, RunningThreadsListTheCurrentManagerFirstThenTheRetired) {
    MainWindow& w = build();
    // These threads are not started; the test needs just three distinct addresses to compare.
    QThread a, b, c;
    mgr().threads = {&a};
    EXPECT_EQ(w.running_threads(), (std::vector<QThread*>{&a}));
    auto old1 = std::make_shared<FakeConnectionManager>(journal, "old1");
    auto old2 = std::make_shared<FakeConnectionManager>(journal, "old2");
    old1->threads = {&b};
    old2->threads = {&c};
    P::retired(w).retire(old1);
    P::retired(w).retire(old2);
    EXPECT_EQ(w.running_threads(), (std::vector<QThread*>{&a, &b, &c}));

    // There is no futures provider at first. Once the manager has been given one the session
    // returns that same object without being rebuilt, so it has to ask the manager.
    EXPECT_EQ(w.session()->futures_provider(), nullptr);
    auto fut = std::make_shared<FakeFuturesProvider>();
    mgr().set_futures(fut);
    EXPECT_EQ(w.session()->futures_provider(), fut);
}

// Emits the controller's signal directly, which tests the connection to the timeline without
// loading any history.
TEST_F(MainWindowSession, TimestampsFromTheControllerReachTheTimeline) {
    MainWindow& w = build();
    const std::vector<UtcTime> ts{UtcTime{1'000'000}, UtcTime{2'000'000}};
    emit SessionProbe::history_ctrl(*w.session())->timestamps_changed(ts);
    // Stops the test on a wrong count, because the next line reads the second element.
    ASSERT_EQ(P::time_slider(w)->timestamps.size(), 2u);
    EXPECT_EQ(P::time_slider(w)->timestamps[1].time, UtcTime{2'000'000});
}

// ---------------------------------------------------------------------------------------------

class MainWindowClose : public MainWindowFixture {
protected:
    // A user's close: with nothing unwritten it goes on at once.
    void close_window() {
        // sendEvent delivers the event before it returns, so acceptance and the log can be checked
        // right after it. It does not take ownership, which allows the event to live on the stack.
        QCloseEvent ev;
        QCoreApplication::sendEvent(window.get(), &ev);
        EXPECT_TRUE(ev.isAccepted()) << "nothing to wait for";
        EXPECT_TRUE(logs.contains("[MAIN] Cleanup complete")) << logs.dump();
    }
};

// Closes a connected window and loses the connection in the middle of the cancel. Neither the
// order of the feed's shutdown nor what the window shows may change because of it.
TEST_F(MainWindowClose, EndsTheFeedInOrderAndAHealthTickInsideTheCancelChangesNothing) {
    MainWindow& w = build();
    connect_live();
    // Removes the calls made while connecting, so the exact comparison below covers the close
    // alone.
    journal->clear();
    // The raw feed's cancel processes events: a health tick in there finds the socket gone.
    mgr().cancel_script = [this] { mgr().lose(); };
    close_window();
    const std::string t = mgr().tag;
    // Monitoring and reconnecting stop first, so neither can start anything while the connection
    // is being ended. The disconnect is still made although the connection was lost inside the
    // cancel before it.
    EXPECT_EQ(*journal, (Journal{t + ".stop_connection_monitoring", t + ".cancel_reconnect", t + ".cancel_connection",
                                 t + ".disconnect"}));
    // The window's own disconnect and loss handling were cut before the feed ended.
    EXPECT_EQ(button(), "Connected");
    EXPECT_FALSE(logs.contains("[UI] API connection lost detected"));
    EXPECT_FALSE(SessionProbe::live_ctrl(*w.session())->is_running());
    EXPECT_FALSE(SessionProbe::data_worker(*w.session())->is_running());
    EXPECT_FALSE(P::prewarm_timer(w).isActive());
    EXPECT_FALSE(P::update_check_timer(w).isActive());
    // Joined with "or", so a single callback left in place is enough to fail.
    EXPECT_FALSE(mgr().on_connection_success || mgr().on_disconnected || mgr().on_planned_reconnect ||
                 mgr().expiry_chain_retake_due);
    EXPECT_TRUE(mgr().on_greeks_unavailable) << "left: nothing raises it once the feed has ended";
    EXPECT_FALSE(SessionProbe::coordinator(*w.session())->on_row_recorded);
    EXPECT_FALSE(P::settings(w)->on_theme_changed);

    const auto lines = logs.lines();
    // Collects the close's messages in the order they were logged. The geometry line is skipped
    // because it shares the prefix without belonging to the cleanup.
    std::vector<std::string> main_lines;
    for (const auto& l : lines)
        if (l.message.rfind("[MAIN]", 0) == 0 && l.message != "[MAIN] Window geometry restored")
            main_lines.push_back(l.message);  // the close's own lines
    // Guards front() and back() against an empty list, and asks for two lines because the start
    // and the end of the cleanup are separate messages.
    ASSERT_GE(main_lines.size(), 2u);
    EXPECT_EQ(main_lines.front(), "[MAIN] Closing application - starting cleanup...");
    EXPECT_EQ(main_lines.back(), "[MAIN] Cleanup complete");
}

// The result tells whether there was a connection when the call began, not after it. A connection
// still being made counts as none: it is cancelled, the result is false and no disconnect follows.
TEST_F(MainWindowClose, ReleaseFeedReportsWhetherTheFeedWasConnected) {
    struct Case {
        const char* name;
        bool connected;
        bool connecting;
        bool result;
        bool disconnects;
    } cases[] = {
        {"connected", true, false, true, true},
        {"connecting", false, true, false, false},
        {"idle", false, false, false, false},
    };
    MainWindow& w = build();
    // One window serves all three cases, so the journal is cleared and both flags are set anew
    // each time round.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal->clear();
        mgr().connected = c.connected;
        mgr().connecting = c.connecting;
        EXPECT_EQ(SessionProbe::release_feed(*w.session()), c.result);
        const std::string t = mgr().tag;
        // These three calls are expected even from an idle manager; the disconnect alone depends
        // on the case.
        Journal expected{t + ".stop_connection_monitoring", t + ".cancel_reconnect", t + ".cancel_connection"};
        if (c.disconnects) expected.push_back(t + ".disconnect");
        EXPECT_EQ(*journal, expected);
    }
}

// Closing must not lose a rate the user has just chosen: the close applies the waiting value
// itself instead of leaving it to the timer.
TEST_F(MainWindowClose, AnUpdateRateStillInItsDebounceIsAppliedAndSaved) {
    MainWindow& w = build();
    P::refresh_rate_slider(w, 7);
    // Had the debounce already run out, the value would be saved without the close and the test
    // would prove nothing.
    ASSERT_TRUE(P::debounce(w).isActive());
    close_window();
    EXPECT_FALSE(P::debounce(w).isActive());
    // The fallback of -1 makes a missing key fail the comparison rather than pass for a saved
    // rate.
    EXPECT_EQ(config::REFRESH_SETTINGS().value<int>("default_interval_seconds", -1), 7);
    EXPECT_EQ(P::pending_refresh_rate(w), 7) << "the applied value is kept";
}

}  // namespace
}  // namespace pelko::test
