// The instrument and feed switch: re-entry, the teardown order, retired managers, a feed change
// arriving mid-cycle, a cycle whose new objects cannot be built; opening stored day files.

#include <algorithm>
#include <chrono>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "controllers/history_controller.h"
#include "controllers/session_probe.h"
#include "data/history_manager.h"
#include "data/store_writers.h"
#include "managers/coordinator_probe.h"
#include "managers/data_coordinator.h"
#include "gui/sliders/time_slider.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/window/status_line.h"
#include "gui/window/top_control_bar.h"
#include "gui/workspace/workspace.h"
#include "gui/workspace/workspace_probe.h"
#include "main_window_fixture.h"
#include "support/frame_builder.h"
#include "support/history_fixtures.h"
#include "support/pump_until.h"

namespace pelko::test {
namespace {

class MainWindowSwitch : public MainWindowFixture {
protected:
    static bool contains(const Journal& j, const std::string& s) { return std::find(j.begin(), j.end(), s) != j.end(); }
};

TEST_F(MainWindowSwitch, AConnectedSwitchTearsDownRebuildsAndReconnects) {
    MainWindow& w = build();
    connect_live();
    FakeConnectionManager& old = mgr();
    QThread draining;
    old.threads = {&draining};  // its worker outlives the cancel
    P::strike_overrides(w) = {{"exposure_1", 80}};
    SessionProbe::day_open_pending(*w.session()) = true;
    journal->clear();
    P::switch_instrument(w, get_registry().get("NDX"), true);

    const std::string t = old.tag;
    const Journal expected_head{t + ".stop_connection_monitoring", t + ".cancel_reconnect", t + ".cancel_connection",
                                t + ".disconnect", "ibkr.provider NDX +store", "ibkr.manager"};
    ASSERT_GE(journal->size(), expected_head.size());
    EXPECT_EQ(Journal(journal->begin(), journal->begin() + 6), expected_head);
    EXPECT_TRUE(contains(*journal, mgr().tag + ".connect"));
    EXPECT_EQ(SessionProbe::instrument(*w.session()).id(), "NDX");
    EXPECT_EQ(config::UI_SETTINGS().get("last_instrument_ibkr"), "NDX");
    EXPECT_TRUE(logs.contains("[MAIN] === SWITCHING INSTRUMENT: SPX \u2192 NDX ==="));
    EXPECT_TRUE(logs.contains("[MAIN] Reconnecting with NDX..."));
    EXPECT_TRUE(logs.contains("[MAIN] === INSTRUMENT SWITCH COMPLETE: NDX ==="));
    EXPECT_EQ(P::retired(w).size(), 1u) << "kept while its thread runs";
    EXPECT_EQ(w.running_threads(), (std::vector<QThread*>{&draining}));
    EXPECT_TRUE(P::strike_overrides(w).empty());
    EXPECT_FALSE(SessionProbe::day_open_pending(*w.session())) << "the new session opens on the current day";
    EXPECT_EQ(button(), "Cancel");

    // Once its thread has ended, the next switch drops it.
    old.threads.clear();
    P::switch_instrument(w, get_registry().get("SPX"), false);
    EXPECT_TRUE(P::retired(w).empty());
}

TEST_F(MainWindowSwitch, ASecondRequestDuringACycleIsIgnored) {
    MainWindow& w = build();
    mgr().cancel_script = [&] { P::switch_instrument(w, get_registry().get("RUT"), true); };
    P::switch_instrument(w, get_registry().get("NDX"), true);
    EXPECT_TRUE(logs.contains("[MAIN] Switch to RUT ignored: a switch is in progress"));
    EXPECT_EQ(SessionProbe::instrument(*w.session()).id(), "NDX");
    EXPECT_FALSE(P::switching(w));
}

TEST_F(MainWindowSwitch, AFeedChangeArrivingMidCycleRunsWhenItEnds) {
    MainWindow& w = build();
    mgr().cancel_script = [&] {
        config::DATA_FEEDS().put("active_feed", "gexbot");
        P::feed_changed(w, "gexbot");
    };
    P::switch_instrument(w, get_registry().get("NDX"), false);
    EXPECT_EQ(w.session()->feed(), "gexbot");
    EXPECT_EQ(SessionProbe::history(*w.session())->feed(), "gexbot");
    EXPECT_TRUE(logs.contains("[MAIN] Data feed changed -> gexbot; rebuilding provider stack live"));
}

TEST_F(MainWindowSwitch, AFeedChangeArrivingMidCycleRunsAfterAFallbackToo) {
    MainWindow& w = build();
    refuse_provider = [](const InstrumentConfig& i) { return i.id() == "NDX"; };
    mgr().cancel_script = [&] {
        config::DATA_FEEDS().put("active_feed", "gexbot");
        P::feed_changed(w, "gexbot");
    };
    EXPECT_THROW(P::switch_instrument(w, get_registry().get("NDX"), false), FactoryError) << "the caller still hears";
    ASSERT_NE(w.session(), nullptr);
    EXPECT_EQ(w.session()->feed(), "gexbot");
    EXPECT_EQ(SessionProbe::history(*w.session())->feed(), "gexbot");
    EXPECT_TRUE(logs.contains("[MAIN] Data feed changed -> gexbot; rebuilding provider stack live")) << logs.dump();
    EXPECT_FALSE(P::switching(w));
}

TEST_F(MainWindowSwitch, ACycleThatCannotBuildLeavesACompleteSessionOnThePreviousInstrument) {
    MainWindow& w = build();
    refuse_provider = [](const InstrumentConfig& i) { return i.id() == "NDX"; };
    EXPECT_THROW(P::switch_instrument(w, get_registry().get("NDX"), true), FactoryError);
    EXPECT_EQ(SessionProbe::instrument(*w.session()).id(), "SPX");
    EXPECT_FALSE(P::switching(w));
    EXPECT_NO_THROW(SessionProbe::history(*w.session())->get_count()) << "the store in place is open";
    EXPECT_EQ(SessionProbe::coordinator(*w.session())->history(), SessionProbe::history(*w.session()).get());
    EXPECT_FALSE(config::UI_SETTINGS().contains("last_instrument_ibkr"));
}

TEST_F(MainWindowSwitch, WhenTheFallbackFailsTooTheWindowHoldsNoSessionAndSaysSo) {
    MainWindow& w = build();
    connect_live();
    refuse_provider = [](const InstrumentConfig& i) { return i.id() == "NDX" || i.id() == "SPX"; };
    logs.clear();
    EXPECT_NO_THROW(P::switch_instrument(w, get_registry().get("NDX"), true));
    EXPECT_EQ(w.session(), nullptr) << "nothing is left on the closed store";
    EXPECT_EQ(status(), "[ERROR] Could not open NDX - Nor could SPX be opened again - choose an instrument");
    EXPECT_EQ(button(), "Connect");
    EXPECT_EQ(logs.count("[MAIN] Could not"), 1) << logs.dump();
    EXPECT_TRUE(logs.contains("[MAIN] Could not open NDX (no ticker for NDX), nor rebuild SPX (no ticker for SPX): "
                              "no instrument is open",
                              "ERROR"))
        << logs.dump();
    EXPECT_FALSE(logs.contains("Instrument switch failed"));

    // Every step of the window copes without a session.
    w.connect();
    w.toggle_connection();
    w.update_chart_display(std::make_shared<const DataPackage>());
    P::sessions_deleted(w);
    P::slider_moved(w, 3);
    P::apply_slider_position(w);
    EXPECT_TRUE(w.running_threads().empty());
    EXPECT_EQ(w.usage_snapshot()["instrument"], "");

    // A later choice that can be built opens again.
    refuse_provider = nullptr;
    P::switch_instrument(w, get_registry().get("RUT"), false);
    ASSERT_NE(w.session(), nullptr);
    EXPECT_EQ(w.session()->instrument().id(), "RUT");
    EXPECT_NO_THROW(SessionProbe::history(*w.session())->get_count());
    w.close();
    P::close_question(w).wait_over();
}

TEST_F(MainWindowSwitch, OpeningAnotherInstrumentsFileWhileConnectedAsksFirst) {
    MainWindow& w = build();
    std::filesystem::create_directories(tmp.path() / "elsewhere");
    const auto file = tmp.path() / "elsewhere" / "NDX_Pelko_IBKR_07012026.db";
    make_day_file(file, DaySpec{}.with_ticker("NDX").with_rows(5).with_strikes({18000, 18010}));
    connect_live();
    answer_ok = false;
    w.load_history_file(file);
    EXPECT_EQ(questions, (std::vector<std::string>{"Switch instrument?"}));
    EXPECT_EQ(SessionProbe::instrument(*w.session()).id(), "SPX");
    answer_ok = true;
    w.load_history_file(file);
    EXPECT_EQ(SessionProbe::instrument(*w.session()).id(), "NDX");
    EXPECT_EQ(button(), "Connect");
    EXPECT_EQ(status(), "History loaded - 5 snapshots — use the slider to navigate");
    EXPECT_TRUE(warnings.empty());
    w.load_history_file(tmp.path() / "missing.db");
    EXPECT_EQ(warnings, (std::vector<std::string>{"Load Failed"}));
}


// Another program takes today's file in exclusive mode and holds it while the store takes the
// file up (a switch back, a start) and the live frames go on; then it lets go, the live view or
// the history view on screen (Go Live after it). Once the file reads again the live day is the file's from its first row, as on the
// same road with no hold, and the day's recorded feed is the file's: its first row replays as a
// row of the pre-computed family.
class MainWindowHeldDay : public MainWindowSwitch {
public:
    void SetUp() override {
        MainWindowSwitch::SetUp();
        config::DATA_FEEDS().put("active_feed", "gexbot");
    }
    MainWindow& start() {
        std::filesystem::create_directories(data_dir());
        window = std::make_unique<MainWindow>(days_clock_options());
        return *window;
    }
    // The live day's gamma regime: how many points, and the time of the first.
    std::pair<std::size_t, double> live_regime() {
        const auto view = CoordinatorProbe::series(coordinator()).gamma_regime_series();
        return {view->size(), view->empty() ? 0.0 : std::get<0>(view->front())};
    }
    // The day-long series of the chart data the panels were last handed: the gamma regime's and
    // Delta Flow's points, each with the time of its first.
    struct PanelSeriesAtDraw {
        std::size_t regime_points = 0;
        double regime_from = 0.0;
        std::size_t delta_flow_points = 0;
        double delta_flow_from = 0.0;
        bool operator==(const PanelSeriesAtDraw&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const PanelSeriesAtDraw& p) {
            return os << "regime " << p.regime_points << " from " << std::fixed << p.regime_from << ", delta flow "
                      << p.delta_flow_points << " from " << p.delta_flow_from;
        }
    };
    static PanelSeriesAtDraw panel_series(MainWindow& w) {
        const ChartParamsPtr& handed = detail::WorkspaceProbe::last_chart_params(*P::workspace(w));
        if (!handed) return {};
        const ChartSeries& s = handed->series;
        return {s.gamma_regime_series.size(),
                s.gamma_regime_series.empty() ? 0.0 : std::get<0>(s.gamma_regime_series.front()),
                s.delta_flow_series.size(), s.delta_flow_series.empty() ? 0.0 : s.delta_flow_series.front().epoch};
    }
};

TEST_F(MainWindowHeldDay, WhatTheHoldKeptFromTheStoreIsReadOnceTheFileReadsAgain) {
    enum class Road { SwitchBack, StartUp, HistoryViewThenGoLive };
    struct Case {
        Road road;
        bool held;
        const char* name;
    } cases[] = {
        {Road::SwitchBack, false, "switch back, no hold"},
        {Road::SwitchBack, true, "switch back under the hold"},
        {Road::StartUp, false, "start, no hold"},
        {Road::StartUp, true, "start under the hold"},
        {Road::HistoryViewThenGoLive, false, "switch back, history view, Go Live, no hold"},
        {Road::HistoryViewThenGoLive, true, "switch back under the hold, let go in the history view, Go Live"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        logs.clear();
        std::error_code ec;
        std::filesystem::remove_all(data_dir(), ec);
        frames_pushed = 0;

        // Six rows recorded live on SPX.
        start();
        connect_live();
        for (int i = 0; i < 6; ++i) push_frame();
        store().wait_for_writes();
        const std::filesystem::path today = store().current_file();
        ASSERT_EQ(rows_in(today), 6);
        std::unique_ptr<OtherProgram> other;
        // The store left behind has written all it had: what meets the file next is the hold alone.
        const auto hold = [&] {
            ASSERT_TRUE(wait_for_store_writers(std::chrono::seconds(20)));
            if (!c.held) return;
            ASSERT_NO_THROW(other = std::make_unique<OtherProgram>(today, /*exclusive=*/true)) << logs.dump();
        };

        if (c.road == Road::StartUp) {
            window.reset();
            hold();
            start();
            connect_live();
        } else {
            P::switch_instrument(*window, get_registry().get("NDX"), true);
            mgr().succeed();
            hold();
            P::switch_instrument(*window, get_registry().get("SPX"), true);
            mgr().succeed();
        }
        MainWindow& w = *window;
        TimeSlider& timeline = *P::time_slider(w);
        ASSERT_EQ(store().current_file(), today);
        for (int i = 0; i < 3; ++i) push_frame();
        const bool history_view = c.road == Road::HistoryViewThenGoLive;
        if (history_view) {
            timeline.slider->setValue(0);
            P::apply_slider_position(w);
            ASSERT_FALSE(w.session()->is_live_mode());
        }
        if (c.held) {
            ASSERT_TRUE(store().open_file_held()) << logs.dump();
            other.reset();
            ASSERT_TRUE(pump_until([&] { return logs.contains(today.filename().string() + " reads whole"); }))
                << logs.dump();
        }
        if (history_view) {
            timeline.go_live_button->click();
            ASSERT_TRUE(w.session()->is_live_mode());
        }
        push_frame();
        store().wait_for_writes();
        pump_qt_events();
        ASSERT_EQ(rows_in(today), 10) << logs.dump();

        EXPECT_EQ(live_regime(), std::make_pair(std::size_t{10}, first_frame.seconds()))
            << "the live day from the file's first row";
        EXPECT_EQ(coordinator().viewed_file().recorded_feed, std::optional<std::string>("gexbot"));
        EXPECT_EQ(w.session()->recorded_feed(), std::optional<std::string>("gexbot"));

        // The day's first row in the history view: a row of the pre-computed family.
        ASSERT_TRUE(pump_until([&] { return timeline.timestamps.size() == 10; })) << timeline.timestamps.size();
        timeline.slider->setValue(0);
        P::apply_slider_position(w);
        ASSERT_TRUE(pump_until([&] {
            const DataPackagePtr shown = P::last_snapshot(w);
            return shown && shown->timestamp == std::optional<UtcTime>(first_frame);
        })) << "the first row was never shown";
        const ChartParamsPtr cp = w.session()->prepare_chart_data(*P::last_snapshot(w), false, false, std::nullopt);
        ASSERT_NE(cp, nullptr);
        EXPECT_TRUE(cp->feed.frame_precomputed()) << "replayed in the day's own family";
    }
}

// The history view on today's file through another program's exclusive hold and its release.
// Switched back under the hold with rows recorded since, the view standing at a middle row: the
// release leaves the view on that row (the scrubber never moves, nothing else is drawn), drawn
// once from the day read again, whose day-long series reach back to the day's first row when it
// is drawn. Started under the hold with no row stood on: the day opens at its newest row. Either
// way the day is read once, no new timeline is handed over but the one the view opens on, and no
// position waiting for the file warns.
TEST_F(MainWindowHeldDay, TheHistoryViewKeepsItsRowThroughTheReleaseAndDrawsItOnceFromTheWholeDay) {
    enum class Road { SwitchBack, StartUp };
    for (const Road road : {Road::SwitchBack, Road::StartUp}) {
        SCOPED_TRACE(road == Road::SwitchBack ? "switch back, standing at a middle row" : "start under the hold");
        window.reset();
        logs.clear();
        std::error_code ec;
        std::filesystem::remove_all(data_dir(), ec);
        frames_pushed = 0;

        start();
        connect_live();
        for (int i = 0; i < 6; ++i) push_frame();
        store().wait_for_writes();
        const std::filesystem::path today = store().current_file();
        std::unique_ptr<OtherProgram> other;
        const auto hold = [&] {
            ASSERT_TRUE(wait_for_store_writers(std::chrono::seconds(20)));
            ASSERT_NO_THROW(other = std::make_unique<OtherProgram>(today, /*exclusive=*/true)) << logs.dump();
        };
        if (road == Road::StartUp) {
            window.reset();
            hold();
            start();
        } else {
            P::switch_instrument(*window, get_registry().get("NDX"), true);
            mgr().succeed();
            hold();
            P::switch_instrument(*window, get_registry().get("SPX"), true);
            mgr().succeed();
            for (int i = 0; i < 3; ++i) push_frame();
        }
        MainWindow& w = *window;
        TimeSlider& timeline = *P::time_slider(w);
        ASSERT_TRUE(store().open_file_held()) << logs.dump();
        std::optional<UtcTime> stood;
        if (road == Road::SwitchBack) {
            // A live frame shown but not recorded, four seconds after the last row.
            clock.set(first_frame + STEP_S * (frames_pushed - 1) + 4.0);
            mgr().push(std::make_shared<DataPackage>(FrameBuilder().precomputed().at(clock.now()).spot(5810.0).build()));
            ASSERT_GE(timeline.timestamps.size(), 3u);
            const int middle = static_cast<int>(timeline.timestamps.size()) - 2;
            timeline.slider->setValue(middle);
            P::apply_slider_position(w);
            ASSERT_FALSE(w.session()->is_live_mode());
            stood = timeline.timestamps[static_cast<std::size_t>(middle)].time;
        }

        HistoryController& ctrl = *SessionProbe::history_ctrl(*w.session());
        std::vector<std::optional<UtcTime>> drawn;
        std::vector<std::size_t> series_when_drawn;
        std::vector<double> first_point_when_drawn;
        // What the panels are handed at each draw: the day-long series they draw the row with.
        std::vector<PanelSeriesAtDraw> panels_when_drawn;
        std::vector<std::shared_ptr<const void>> series_read;
        int new_lists = 0;
        int positions = 0;
        const auto note_series = [&] {
            std::shared_ptr<const void> now = coordinator().viewed_file().history.series.gamma_regime;
            if (series_read.empty() || series_read.back() != now) series_read.push_back(now);
        };
        QObject::connect(&ctrl, &HistoryController::snapshot_loaded, &ctrl, [&](DataPackagePtr s) {
            drawn.push_back(s ? s->timestamp : std::nullopt);
            const auto& regime = coordinator().viewed_file().history.series.gamma_regime;
            series_when_drawn.push_back(regime->size());
            first_point_when_drawn.push_back(regime->empty() ? 0.0 : std::get<0>(regime->front()));
            panels_when_drawn.push_back(panel_series(w));
            note_series();
        });
        QObject::connect(&ctrl, &HistoryController::timestamps_changed, &ctrl,
                         [&](const std::vector<UtcTime>&, std::optional<std::int64_t> standing) {
                             new_lists += !standing;
                             note_series();
                         });
        QObject::connect(&timeline, &TimeSlider::position_changed, &timeline, [&](int) { ++positions; });
        note_series();  // the series read under the hold

        other.reset();
        ASSERT_TRUE(pump_until([&] { return logs.contains(today.filename().string() + " reads whole"); }))
            << logs.dump();
        store().wait_for_writes();
        pump_qt_events();
        const std::size_t rows = road == Road::SwitchBack ? 9u : 6u;
        ASSERT_EQ(timeline.timestamps.size(), rows) << logs.dump();

        const UtcTime expected = stood ? *stood : timeline.timestamps.back().time;
        if (road == Road::SwitchBack) {
            EXPECT_EQ(drawn, std::vector<std::optional<UtcTime>>{expected}) << "the row stood on, drawn once";
        } else {
            // The day opened as at a start (which may draw its newest row more than once).
            EXPECT_FALSE(drawn.empty());
            for (const std::optional<UtcTime>& t : drawn) EXPECT_EQ(t, expected) << "its newest row";
        }
        EXPECT_FALSE(series_when_drawn.empty());
        if (!series_when_drawn.empty()) {
            EXPECT_EQ(series_when_drawn[0], rows) << "the day-long series of the whole day when the row is drawn";
            EXPECT_EQ(first_point_when_drawn[0], first_frame.seconds());
        }
        // The panels draw the row with the day from its first row through the row itself.
        const auto row_at = std::find_if(timeline.timestamps.begin(), timeline.timestamps.end(),
                                         [&](const SliderTimestamp& s) { return s.time == expected; });
        ASSERT_NE(row_at, timeline.timestamps.end());
        const auto through_row = static_cast<std::size_t>(row_at - timeline.timestamps.begin()) + 1;
        ASSERT_FALSE(panels_when_drawn.empty());
        EXPECT_EQ(panels_when_drawn[0],
                  (PanelSeriesAtDraw{through_row, first_frame.seconds(), through_row, first_frame.seconds()}))
            << "what the panels are handed at the draw: the day from its first row";
        EXPECT_EQ(series_read.size(), 2u) << "the day is read once: one series besides the held one";
        EXPECT_EQ(positions, road == Road::SwitchBack ? 0 : 1) << "the scrubber moved only to open the day";
        EXPECT_EQ(new_lists, road == Road::SwitchBack ? 0 : 1);
        EXPECT_TRUE(timeline.timestamps.at(static_cast<std::size_t>(timeline.slider->value())).time == expected);
        EXPECT_EQ(ctrl.current_index(), timeline.slider->value());
        EXPECT_FALSE(logs.contains("No snapshot at index", "WARNING")) << logs.dump();
    }
}

// At a hold's release in the live view the timeline is read again, its newest row older than the
// live frame on screen: the clock stays on that frame's time until a later one comes.
TEST_F(MainWindowHeldDay, TheLiveClockNeverStepsBackAtARelease) {
    start();
    connect_live();
    for (int i = 0; i < 3; ++i) push_frame();
    store().wait_for_writes();
    const std::filesystem::path today = store().current_file();
    P::switch_instrument(*window, get_registry().get("NDX"), true);
    mgr().succeed();
    ASSERT_TRUE(wait_for_store_writers(std::chrono::seconds(20)));
    auto other = std::make_unique<OtherProgram>(today, /*exclusive=*/true);
    P::switch_instrument(*window, get_registry().get("SPX"), true);
    mgr().succeed();
    for (int i = 0; i < 2; ++i) push_frame();
    TimeSlider& timeline = *P::time_slider(*window);
    ASSERT_TRUE(window->session()->is_live_mode());
    // Shown, not recorded: four seconds after the last row.
    const UtcTime shown_at = first_frame + STEP_S * (frames_pushed - 1) + 4.0;
    clock.set(shown_at);
    mgr().push(std::make_shared<DataPackage>(FrameBuilder().precomputed().at(shown_at).spot(5810.0).build()));
    ASSERT_EQ(timeline.current_time_label->text(), format_clock(SliderTimestamp{shown_at}));
    ASSERT_LT(timeline.timestamps.back().time, shown_at);

    other.reset();
    ASSERT_TRUE(pump_until([&] { return logs.contains(today.filename().string() + " reads whole"); })) << logs.dump();
    store().wait_for_writes();
    pump_qt_events();
    EXPECT_EQ(timeline.current_time_label->text(), format_clock(SliderTimestamp{shown_at}))
        << "the clock after the release";
    push_frame();
    EXPECT_EQ(timeline.current_time_label->text(), format_clock(SliderTimestamp{clock.now()}));
}

// Another program takes today's write lock (BEGIN IMMEDIATE) while SPX records live; rows recorded
// since wait behind it; SPX -> NDX (live) -> SPX while it still holds. The new store's timeline
// holds the rows still queued after the file's last written row, where the history view opens:
// the switch was made from the live view, so the first live frame of SPX takes the window live
// all the same, with the hold's words on the line.
TEST_F(MainWindowHeldDay, ASwitchBackFromTheLiveViewEndsLiveWhateverTheHoldLeftQueued) {
    constexpr int WRITTEN = 4;
    for (const int queued : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(queued) + " rows queued behind the lock at the switch back");
        window.reset();
        logs.clear();
        std::error_code ec;
        std::filesystem::remove_all(data_dir(), ec);
        frames_pushed = 0;

        std::filesystem::create_directories(data_dir());
        MainWindow::Options o = days_clock_options();
        o.store_busy_timeout_ms = 20;  // a try meets the lock and keeps its row at once
        window = std::make_unique<MainWindow>(std::move(o));
        connect_live();
        for (int i = 0; i < WRITTEN; ++i) push_frame();
        store().wait_for_writes();
        const std::filesystem::path today = store().current_file();
        ASSERT_EQ(rows_in(today), WRITTEN);
        OtherProgram other(today);
        other.run("BEGIN IMMEDIATE");
        for (int i = 0; i < queued; ++i) push_frame();
        ASSERT_TRUE(pump_until([&] { return store().recording_rows_waiting(); })) << logs.dump();

        P::switch_instrument(*window, get_registry().get("NDX"), true);
        mgr().succeed();
        push_frame();
        ASSERT_TRUE(window->session()->is_live_mode()) << "NDX live";
        P::switch_instrument(*window, get_registry().get("SPX"), true);
        ASSERT_EQ(store().current_file(), today);
        MainWindow& w = *window;
        TimeSlider& timeline = *P::time_slider(w);
        // What the switch back opens on: the queued rows stand on the timeline past the file's
        // last written row, where the view stands.
        ASSERT_EQ(timeline.timestamps.size(), static_cast<std::size_t>(WRITTEN + queued)) << logs.dump();
        ASSERT_EQ(timeline.slider->value(), WRITTEN - 1);
        mgr().succeed();
        push_frame();

        EXPECT_TRUE(w.session()->is_live_mode()) << "live at the first frame";
        EXPECT_TRUE(timeline.is_live);
        EXPECT_FALSE(P::history_mode_active(w));
        EXPECT_TRUE(logs.contains("[UI] Auto-switching to live mode (first data received)")) << logs.dump();
        EXPECT_NE(status().find(ROWS_WAITING_NOTE), std::string::npos) << status();

        other.run("ROLLBACK");
        ASSERT_TRUE(wait_for_store_writers(std::chrono::seconds(20))) << logs.dump();
        ASSERT_TRUE(store().wait_for_writes(std::chrono::seconds(20)));
        // The spell's news is this window's, taken as its next frame would: none is left for the
        // next case's file of the same name.
        EXPECT_NE(store().take_recording_resumed(), std::nullopt);
    }
}

}  // namespace
}  // namespace pelko::test
