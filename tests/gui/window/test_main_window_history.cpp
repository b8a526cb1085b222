// The history view: the three start-up branches, scrub pacing, the way back to live, the
// replay cache warm and a timeline that keeps only the rows the day file holds.

#include <fstream>

#include <QTest>

#include <sqlite3.h>

#include "controllers/session_probe.h"
#include "controllers/history_controller.h"
#include "data/history_probe.h"
#include <DockWidget.h>

#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_probe.h"
#include "gui/dialogs/empty_state_overlay.h"
#include "gui/panels/heatmap_panel.h"
#include "gui/panels/heatmap_panel_probe.h"
#include "gui/sliders/time_slider.h"
#include "gui/sliders/wheel_slider.h"
#include "main_window_fixture.h"
#include "support/damaged_pages.h"
#include "support/dev_run.h"
#include "support/frame_builder.h"
#include "support/history_fixtures.h"
#include "support/pump_until.h"

namespace pelko::test {
namespace {

class MainWindowHistory : public MainWindowFixture {
protected:
    void day_file(const std::string& name, int rows) {
        std::filesystem::create_directories(data_dir());
        make_day_file(data_dir() / name, DaySpec{}.with_rows(rows).with_strikes({5990, 5995, 6000, 6005}));
    }
    // The window with its panels on the data folder's newest day, the layout's first heatmap
    // brought in front as a user brings it and its surface rendered on the newest row.
    HeatmapPanel* heatmap_drawn_on_the_newest_row() {
        MainWindow::Options o = options();
        o.build_panels = true;
        window = std::make_unique<MainWindow>(o);
        window->resize(1262, 720);
        window->show();
        MainWindow& w = *window;
        EXPECT_FALSE(SessionProbe::is_live_mode(*w.session()));
        run_scheduled(0);
        HeatmapPanel* panel = nullptr;
        for (BasePanel* p : P::workspace(w)->panels())
            if (auto* h = dynamic_cast<HeatmapPanel*>(p); h != nullptr && panel == nullptr) panel = h;
        if (panel == nullptr) return nullptr;
        for (QWidget* up = panel; up != nullptr; up = up->parentWidget())
            if (auto* d = qobject_cast<ads::CDockWidget*>(up)) {
                if (d->isClosed()) d->toggleView(true);
                d->setAsCurrentTab();
            }
        pump_qt_events();
        if (P::last_snapshot(w) == nullptr) return nullptr;
        w.update_chart_display(P::last_snapshot(w));
        const auto& st = detail::HeatmapChartProbe::state(*detail::HeatmapPanelProbe::chart(*panel));
        EXPECT_TRUE(pump_until([&] { return !st._render_job_active && !st._image.isNull(); }));
        return panel;
    }
};

// The heatmap's columns by tick (epoch): each the normalised grid's column, highest strike first.
std::map<double, std::vector<double>> heatmap_columns(HeatmapPanel& panel) {
    const auto& st = detail::HeatmapChartProbe::state(*detail::HeatmapPanelProbe::chart(panel));
    std::map<double, std::vector<double>> out;
    if (!st._normalized_grid || !st._grid_epochs) return out;
    const Grid2D<double>& g = *st._normalized_grid;
    for (std::size_t j = 0; j < g.rows() && j < st._grid_epochs->size(); ++j)
        out[(*st._grid_epochs)[j]] = std::vector<double>(g.row(j), g.row(j) + g.cols());
    return out;
}

TEST_F(MainWindowHistory, StartsOnTheNewestRecordedSnapshot) {
    day_file("SPX_Pelko_IBKR_07012026.db", 10);
    MainWindow& w = build();
    EXPECT_FALSE(SessionProbe::is_live_mode(*w.session()));
    EXPECT_EQ(status(), "History loaded - 10 snapshots available");
    EXPECT_TRUE(logs.contains("[STARTUP] Started in History mode with 10 snapshots"));
    EXPECT_EQ(SessionProbe::history_ctrl(*w.session())->current_index(), 9);
    EXPECT_NE(P::last_snapshot(w), nullptr);
    EXPECT_EQ(scheduled_count(SCRUB_PREWARM_DELAY_MS), 1);
    EXPECT_EQ(P::last_available_strikes(w), 4) << "the ceiling follows the widest recorded tick";
    EXPECT_FALSE(P::overlay(w)->isVisible());
}

// A row in the day file that does not read leaves no frame of another row on the panels, and the
// status says it is in the file but could not be read, not that it is still to be written.
TEST_F(MainWindowHistory, ARowThatDoesNotReadIsToldAsSuchAndLeavesNoFrame) {
    day_file("SPX_Pelko_IBKR_07012026.db", 10);
    MainWindow& w = build();
    ASSERT_NE(P::last_snapshot(w), nullptr);
    emit SessionProbe::history_ctrl(*w.session())->snapshot_unreadable(4);
    EXPECT_EQ(P::last_snapshot(w), nullptr) << "no frame of another row";
    EXPECT_EQ(status(),
              "Row could not be read - The row at this time is in the day file but could not be read (see log)");
}

// A day with three damaged strike pages: the heatmap panel draws the day from the strike rows
// that read (every tick with a row that reads), not "Waiting for data..." for the whole day.
TEST_F(MainWindowHistory, ADayWithDamagedStrikePagesDrawsItsHeatmapFromTheRowsThatRead) {
    std::filesystem::create_directories(data_dir());
    const std::filesystem::path day = data_dir() / "SPX_Pelko_IBKR_07012026.db";
    const std::vector<std::int64_t> unreadable = make_damaged_day(day, "2026-01-07T15:00:00+00:00", false);
    ASSERT_FALSE(unreadable.empty());
    HeatmapPanel* panel = heatmap_drawn_on_the_newest_row();
    ASSERT_NE(panel, nullptr) << "the layout has a heatmap, and the newest row reads";
    MainWindow& w = *window;
    const HeatmapBundle read = SessionProbe::history(*w.session())->get_heatmap_series_bundle({"gex_oi", "gex_vol"});
    const ChartParamsPtr& cp = detail::HeatmapPanelProbe::last_chart_params(*panel);
    ASSERT_NE(cp, nullptr);
    ASSERT_GE(read.at("gex_vol").size(), 60u - unreadable.size()) << "every tick off the damaged pages";
    EXPECT_EQ(cp->heatmaps.gex_heatmap_series.size(), read.at("gex_vol").size());
    EXPECT_EQ(cp->heatmaps.gex_heatmap_series_oi.size(), read.at("gex_oi").size());
    HeatmapChart& chart = *detail::HeatmapPanelProbe::chart(*panel);
    const auto& st = detail::HeatmapChartProbe::state(chart);
    ASSERT_FALSE(st._image.isNull()) << detail::HeatmapChartProbe::empty_message(chart).toStdString();
    EXPECT_FALSE(st._series.empty() || st._sorted_strikes.empty()) << "a surface, not the empty message";
    ASSERT_TRUE(st._grid_epochs);
    EXPECT_GE(st._grid_epochs->size(), 60u - unreadable.size()) << "a column for each tick that reads";
    EXPECT_TRUE(logs.contains("leaves out the rows of strike_greeks that could not be read")) << logs.dump();
    EXPECT_FALSE(logs.contains("Failed to get GEX heatmap series")) << logs.dump();
}

// The same day intact and with three strike pages damaged: the heatmap scales each tick by its
// own largest value, so a tick that lost strike rows is a gap (its scale cannot be known) and
// every other tick is drawn as on the intact day.
TEST_F(MainWindowHistory, ADamagedDaysHeatmapDrawsATickShortOfStrikeRowsAsAGapAndEveryOtherAsTheIntactDay) {
    std::filesystem::create_directories(data_dir());
    const std::filesystem::path day = data_dir() / "SPX_Pelko_IBKR_07012026.db";
    const std::filesystem::path intact = tmp.path() / "intact.db";
    make_heatmap_day(intact, "2026-01-07T15:00:00+00:00", false);
    std::filesystem::copy_file(intact, day);
    HeatmapPanel* panel = heatmap_drawn_on_the_newest_row();
    ASSERT_NE(panel, nullptr);
    const auto whole = heatmap_columns(*panel);
    const std::vector<double> rows = detail::HeatmapChartProbe::state(*detail::HeatmapPanelProbe::chart(*panel))._sorted_strikes;
    ASSERT_EQ(whole.size(), 60u);

    window.reset();
    damage_three_pages(day, "strike_greeks");
    const std::map<double, bool> lost = ticks_short_of_rows(intact, day);
    panel = heatmap_drawn_on_the_newest_row();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(detail::HeatmapChartProbe::state(*detail::HeatmapPanelProbe::chart(*panel))._sorted_strikes, rows);
    const auto damaged = heatmap_columns(*panel);
    std::size_t gaps = 0, same = 0;
    for (const auto& [epoch, column] : damaged) {
        SCOPED_TRACE(epoch);
        ASSERT_TRUE(lost.count(epoch) && whole.count(epoch));
        if (lost.at(epoch)) {
            ++gaps;
            EXPECT_TRUE(std::all_of(column.begin(), column.end(), [](double v) { return v == 0.0; }));
        } else {
            ++same;
            EXPECT_EQ(column, whole.at(epoch));
        }
    }
    EXPECT_GE(gaps, 2u) << "ticks read in part";
    EXPECT_GE(same, 40u);
    EXPECT_TRUE(logs.contains("ticks short of strike rows")) << logs.dump();
}

TEST_F(MainWindowHistory, WithoutHistoryTheOverlayIsOfferedOnlyWhenNoDayFileExists) {
    struct Case {
        const char* name;
        const char* file;  // null: the folder is empty
        const char* status;
        bool overlay;
    } cases[] = {
        {"no file at all", nullptr, "No data - Connect an IBKR or GexBot feed, or try the demo", true},
        {"an empty file of the instrument", "SPX_Pelko_IBKR_07012026.db", "No data - No history for SPX", false},
        {"another instrument's file", "NDX_Pelko_IBKR_07012026.db", "No data - No history for SPX", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        scheduled.clear();
        std::filesystem::remove_all(data_dir());
        if (c.file) day_file(c.file, std::string(c.file).rfind("SPX", 0) == 0 ? 0 : 3);
        MainWindow& w = build();
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(scheduled_count(UI_UPDATE_DELAY_MS), c.overlay ? 1 : 0);
        run_scheduled(UI_UPDATE_DELAY_MS);
        EXPECT_EQ(P::overlay(w)->isVisibleTo(&w), c.overlay);
        EXPECT_TRUE(P::empty_state_offered(w));
    }
}

TEST_F(MainWindowHistory, FivePositionsInsideOnePaceRenderTheFirstAndTheLast) {
    day_file("SPX_Pelko_IBKR_07012026.db", 10);
    MainWindow& w = build();
    std::vector<std::int64_t> rendered;
    QObject::connect(SessionProbe::history_ctrl(*w.session()).get(), &HistoryController::snapshot_loaded, &w,
                     [&] { rendered.push_back(SessionProbe::history_ctrl(*w.session())->current_index()); });
    for (int pos : {1, 2, 3, 4, 5}) P::slider_moved(w, pos);
    EXPECT_EQ(rendered, (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(P::scrub_throttle(w).isActive());
    EXPECT_EQ(P::pending_slider_pos(w), 5);
    P::apply_slider_position(w);  // the pace runs out
    EXPECT_EQ(rendered, (std::vector<std::int64_t>{1, 5}));
    P::apply_slider_position(w);  // nothing pending: nothing rendered
    EXPECT_EQ(rendered.size(), 2u);

    SessionProbe::is_live_mode(*w.session()) = true;
    P::slider_moved(w, 3);
    EXPECT_FALSE(P::pending_slider_pos(w).has_value()) << "ignored in the live view";
}

TEST_F(MainWindowHistory, TheWarmWalksTheNewestSnapshotsBackwards) {
    day_file("SPX_Pelko_IBKR_07012026.db", 10);
    MainWindow& w = build();
    w.session()->prewarm_scrub_caches();
    EXPECT_EQ(SessionProbe::prewarm_indices(*w.session()).size(), 9u) << "index 9 read at once";
    EXPECT_EQ(SessionProbe::prewarm_indices(*w.session()).back(), 8);
    w.session()->prewarm_scrub_caches();  // a second trigger during the walk does nothing
    EXPECT_EQ(SessionProbe::prewarm_indices(*w.session()).size(), 9u);
    while (scheduled_count(30) > 0) run_scheduled(30);
    EXPECT_TRUE(SessionProbe::prewarm_indices(*w.session()).empty());
}

TEST_F(MainWindowHistory, GoingLiveWithoutAFeedShowsTheLiveFilesNewestSnapshot) {
    day_file("SPX_Pelko_IBKR_07012026.db", 10);
    MainWindow& w = build();
    SessionProbe::day_open_pending(*w.session()) = true;
    P::time_slider(w)->set_live_mode(true);
    EXPECT_TRUE(SessionProbe::is_live_mode(*w.session()));
    EXPECT_FALSE(SessionProbe::day_open_pending(*w.session())) << "a pending day open is finished on the way back";
    EXPECT_EQ(P::time_slider(w)->timestamps.size(), 0u) << "today's live file is empty";
}

// Live rows of the pre-computed feed go through the coordinator into the day file while a spell
// of writes fails as on a full disk (the development run's switch file); each row's time went on
// the timeline when it was queued. Then the history view: every position shows the frame of the
// time the timeline gives there.
TEST_F(MainWindowHistory, RowsTheDiskRefusedLeaveTheTimelineSoEveryPositionShowsItsOwnTime) {
    enum class Leave { DragToTheStart, ToggleThenALiveFrame };
    struct Case {
        const char* name;
        int first_failed;
        int failed;
        Leave leave;
    } cases[] = {
        {"a spell in the middle, taken off by the live frames after it", 4, 3, Leave::DragToTheStart},
        {"a spell at the end, taken off by the first scrub", 7, 3, Leave::DragToTheStart},
        {"a spell at the end, the live view left by its toggle", 7, 3, Leave::ToggleThenALiveFrame},
    };
    constexpr int FRAMES = 10;
    const std::filesystem::path flag = tmp.path() / "fail_writes";
    const EnvVar fault("TL_PELKO_WRITE_FAULT_FILE", flag.string());
    config::DATA_FEEDS().put("active_feed", "gexbot");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        std::filesystem::remove_all(data_dir());
        ManualClock market(at(now));
        ManualMonotonic mono;
        MainWindow::Options o = options();
        o.coordinator_wall_clock = market.fn();
        o.coordinator_monotonic_clock = mono.fn();
        std::filesystem::create_directories(data_dir());
        window = std::make_unique<MainWindow>(o);
        MainWindow& w = *window;
        HistoryManager& store = *SessionProbe::history(*w.session());
        TimeSlider& bar = *P::time_slider(w);
        const auto push_frame = [&] {
            mgr().push(std::make_shared<const DataPackage>(FrameBuilder{}.at(market.now()).precomputed().build()));
            store.wait_for_writes();  // the writer's verdict on this row is in before the next frame
            market.advance(10.0);
            mono.advance(10.0);
        };
        connect_live();
        for (int i = 0; i < FRAMES; ++i) {
            if (i == c.first_failed) std::ofstream(flag) << "";
            if (i == c.first_failed + c.failed) std::filesystem::remove(flag);
            push_frame();
        }
        std::filesystem::remove(flag);
        ASSERT_TRUE(SessionProbe::is_live_mode(*w.session()));
        ASSERT_EQ(store.get_count(), FRAMES - c.failed) << logs.dump();

        if (c.leave == Leave::ToggleThenALiveFrame) {
            bar.set_live_mode(false);
            push_frame();  // recorded, not shown; by its turn every failure of the spell was taken
            EXPECT_EQ(bar.timestamps.size(), static_cast<std::size_t>(FRAMES - c.failed));
        }
        std::vector<std::optional<UtcTime>> shown;
        std::vector<std::optional<UtcTime>> given;
        for (int p = 0; p < static_cast<int>(bar.timestamps.size()); ++p) {
            bar.slider->setValue(p);  // the first move leaves the live view
            P::apply_slider_position(w);  // the scrub pace runs out
            shown.push_back(P::last_snapshot(w) ? P::last_snapshot(w)->timestamp : std::nullopt);
            given.push_back(bar.timestamps.at(static_cast<std::size_t>(p)).time);
        }
        EXPECT_FALSE(SessionProbe::is_live_mode(*w.session()));
        EXPECT_EQ(shown, given);
        EXPECT_EQ(bar.timestamps.size(), static_cast<std::size_t>(FRAMES - c.failed));
        EXPECT_EQ(SessionProbe::history_ctrl(*w.session())->snapshot_count(), FRAMES - c.failed);
        EXPECT_TRUE(store.take_write_failures().empty()) << "the window takes the store's reports";
    }
}

// Rows taken off the timeline while the user replays: the handle keeps its time and the frame of
// that time is shown at once, or by the scrub that is pending.
TEST_F(MainWindowHistory, RowsTakenOffWhileReplayingShowTheHandlesOwnFrame) {
    day_file("SPX_Pelko_IBKR_07012026.db", 6);
    for (const bool scrub_pending : {false, true}) {
        SCOPED_TRACE(scrub_pending ? "a scrub pending" : "no scrub pending");
        window.reset();
        MainWindow& w = build();
        TimeSlider& bar = *P::time_slider(w);
        HistoryController& ctrl = *SessionProbe::history_ctrl(*w.session());
        // The timeline as a live session left it: two queued rows between the file's rows 2 and 3.
        std::vector<SliderTimestamp> stamps = bar.timestamps;
        ASSERT_EQ(stamps.size(), 6u);
        const std::vector<UtcTime> lost = {stamps[2].time + 1.0, stamps[2].time + 2.0};
        stamps.insert(stamps.begin() + 3, {{lost[0]}, {lost[1]}});
        bar.update_timestamps(stamps);
        ctrl.sync_snapshot_count(static_cast<std::int64_t>(stamps.size()));
        bar.slider->setValue(6);  // the file's row 4
        if (scrub_pending) {
            bar.slider->setValue(7);  // inside the pace: pending
            ASSERT_EQ(P::pending_slider_pos(w), 7);
        } else {
            P::apply_slider_position(w);
            P::scrub_throttle(w).stop();
        }
        emit ctrl.rows_not_recorded(lost);
        if (scrub_pending) {
            EXPECT_EQ(P::pending_slider_pos(w), 5) << "the pending position moves with its entry";
            P::apply_slider_position(w);
        }
        EXPECT_EQ(bar.slider->value(), scrub_pending ? 5 : 4);
        ASSERT_NE(P::last_snapshot(w), nullptr);
        EXPECT_EQ(P::last_snapshot(w)->timestamp,
                  std::optional<UtcTime>(bar.timestamps.at(static_cast<std::size_t>(bar.slider->value())).time));
        EXPECT_EQ(ctrl.snapshot_count(), 6);
    }
}

// A past day on screen is changed by another program, which then holds it for itself. A position
// already read shows its frame still; one not read yet leaves no frame of another position on
// the panels and the status says the file is held. Once the file reads again the view stands at
// the time it stood at, in the file as it is now.
TEST_F(MainWindowHistory, AHeldPositionLeavesNoFrameOnThePanelsAndTheStatusSaysTheFileIsHeld) {
    const std::filesystem::path file = data_dir() / "SPX_Pelko_IBKR_07012026.db";
    day_file(file.filename().string(), 10);
    MainWindow& w = build();
    HistoryManager& store = *SessionProbe::history(*w.session());
    TimeSlider& bar = *P::time_slider(w);
    ASSERT_EQ(bar.timestamps.size(), 10u);
    const auto step_to = [&](int p) {
        bar.slider->setValue(p);
        P::apply_slider_position(w);
    };
    const auto shown_time = [&]() -> std::optional<UtcTime> {
        return P::last_snapshot(w) ? P::last_snapshot(w)->timestamp : std::nullopt;
    };
    step_to(8);
    ASSERT_EQ(shown_time(), bar.timestamps.at(8).time);

    auto other = std::make_unique<OtherProgram>(file, /*exclusive=*/true);
    other->run("UPDATE snapshots SET spot_price = spot_price + 100");
    step_to(3);
    EXPECT_EQ(P::last_snapshot(w), nullptr) << "no frame of another position" << logs.dump();
    EXPECT_EQ(status().rfind("Day file held", 0), 0u) << status();
    EXPECT_TRUE(store.open_file_held());
    step_to(8);
    EXPECT_EQ(shown_time(), bar.timestamps.at(8).time) << "a position read before the change shows its frame still";
    step_to(3);
    EXPECT_EQ(P::last_snapshot(w), nullptr);
    EXPECT_EQ(bar.timestamps.size(), 10u) << "the timeline stands";

    other.reset();
    EXPECT_FALSE(store.open_file_held());
    // Two roads set the status once the file reads, in either order: the spell's end ("History
    // loaded") and each render of the frame (the curves' re-render among them), which names the day
    // viewed. The test waits for what it checks: the spell's end handled and the frame back.
    ASSERT_TRUE(pump_until([&] {
        return logs.contains(file.filename().string() + " reads whole") && P::last_snapshot(w) != nullptr;
    })) << status() << logs.dump();
    EXPECT_EQ(shown_time(), bar.timestamps.at(3).time) << "the same time";
    ASSERT_TRUE(P::last_snapshot(w)->metrics);
    EXPECT_EQ(P::last_snapshot(w)->metrics->spot_price.opt(), 6100.0) << "the file as it is now";
    const std::string after = status();
    EXPECT_TRUE(after.rfind("History loaded", 0) == 0 || after == "[HISTORY MODE] Viewing: 2026-01-07")
        << "the held note is gone: " << after;
}

// Another program writes rows into the past day on screen, before and after the rows it holds.
// Standing at a middle row, the next key sees the change and lands on the time it asked for in the
// timeline read again: the scrubber moves once, straight there, and that row is drawn once, with
// the day-long series of the whole file. Standing on the last row, Right reaches the first
// appended row, and End from anywhere the new last, at the first key.
TEST_F(MainWindowHistory, AnotherProgramsRowsAreReachedAtTheFirstKeyAndTheViewMovesOnce) {
    struct Case {
        const char* name;
        int stand_at;
        Qt::Key key;
        int before;  // rows another program writes before the day's first
        int after;   // and after its last
        int key_moves_to;  // the position the key itself reports
        int lands_on;
    } cases[] = {
        {"a middle row, Right", 4, Qt::Key_Right, 1, 2, 5, 6},
        {"the last row, Right", 9, Qt::Key_Right, 0, 3, 10, 10},
        {"the last row, End", 9, Qt::Key_End, 0, 3, 12, 12},
        {"a middle row, End", 4, Qt::Key_End, 1, 2, 12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        std::error_code ec;
        std::filesystem::remove_all(data_dir(), ec);
        const std::filesystem::path file = data_dir() / "SPX_Pelko_IBKR_07012026.db";
        day_file(file.filename().string(), 10);
        MainWindow& w = build();
        TimeSlider& bar = *P::time_slider(w);
        ASSERT_EQ(bar.timestamps.size(), 10u);
        bar.slider->setValue(c.stand_at);
        P::apply_slider_position(w);
        P::scrub_throttle(w).stop();  // the next key comes after the pace ran out
        const UtcTime first = bar.timestamps.front().time;
        const UtcTime last = bar.timestamps.back().time;
        std::vector<UtcTime> day;
        for (const SliderTimestamp& t : bar.timestamps) day.push_back(t.time);
        {
            OtherProgram other(file);
            // The file grows: a look by stat alone tells the change however soon it comes.
            std::string sql = "BEGIN; CREATE TABLE other_program (x BLOB); INSERT INTO other_program VALUES (zeroblob(65536));";
            for (int i = 0; i < c.before; ++i) day.insert(day.begin(), first - 60.0 * (i + 1));
            for (int i = 0; i < c.after; ++i) day.push_back(last + 60.0 * (i + 1));
            for (UtcTime t : day) {
                if (t >= first && t <= last) continue;
                sql += "INSERT INTO snapshots (timestamp, spot_price, net_gamma) VALUES ('" + format_utc(t) + "', 6000.0, 1.0);";
            }
            other.run(sql + "COMMIT;");
        }
        HistoryController& ctrl = *SessionProbe::history_ctrl(*w.session());
        std::vector<std::optional<UtcTime>> drawn;
        const auto series_now = [&]() -> std::shared_ptr<const void> {
            return SessionProbe::coordinator(*w.session())->viewed_file().history.series.gamma_regime;
        };
        const std::shared_ptr<const void> series_before = series_now();
        std::vector<std::shared_ptr<const void>> series_when_drawn;
        QObject::connect(&ctrl, &HistoryController::snapshot_loaded, &ctrl, [&](DataPackagePtr s) {
            drawn.push_back(s ? s->timestamp : std::nullopt);
            series_when_drawn.push_back(series_now());
        });
        std::vector<int> moves;
        QObject::connect(bar.slider, &QSlider::valueChanged, bar.slider, [&](int v) { moves.push_back(v); });

        QTest::keyClick(bar.slider, c.key);
        ASSERT_TRUE(pump_until([&] { return !P::pending_slider_pos(w) && !P::scrub_throttle(w).isActive(); }));
        EXPECT_EQ(bar.timestamps.size(), day.size()) << "the file's rows reached at the first key";
        if (bar.timestamps.size() != day.size()) continue;
        EXPECT_EQ(bar.slider->value(), c.lands_on);
        EXPECT_EQ(drawn, std::vector<std::optional<UtcTime>>{day[static_cast<std::size_t>(c.lands_on)]})
            << "drawn once, the row of the time asked for";
        EXPECT_EQ(moves, std::vector<int>{c.key_moves_to}) << "the key's own move, and no other report";
        EXPECT_EQ(series_when_drawn.size(), 1u);
        for (const std::shared_ptr<const void>& series : series_when_drawn) {
            EXPECT_NE(series, series_before) << "drawn with the day-long series read again";
            EXPECT_EQ(series, series_now());
        }
        EXPECT_EQ(ctrl.current_index(), c.lands_on);
    }
}

// Live on the pre-computed feed, the history view entered on today's last row (by the live
// toggle, which moves no handle, or by Left then Right), and recording goes on: three more rows.
// The view stays where it stands until a key: Right then shows the first of the new rows, End the
// last, each drawn once.
TEST_F(MainWindowHistory, TheLastPositionOfTodayReachesTheRowsThisProgramRecordedSince) {
    enum class Enter { Toggle, LeftThenRight };
    config::DATA_FEEDS().put("active_feed", "gexbot");
    for (const Enter enter : {Enter::Toggle, Enter::LeftThenRight}) {
        SCOPED_TRACE(enter == Enter::Toggle ? "the live toggle" : "Left, then Right");
        window.reset();
        std::error_code ec;
        std::filesystem::remove_all(data_dir(), ec);
        std::filesystem::create_directories(data_dir());
        frames_pushed = 0;
        window = std::make_unique<MainWindow>(days_clock_options());
        MainWindow& w = *window;
        TimeSlider& bar = *P::time_slider(w);
        const auto settled = [&] { return pump_until([&] { return !P::pending_slider_pos(w) && !P::scrub_throttle(w).isActive(); }); };
        connect_live();
        for (int i = 0; i < 10; ++i) push_frame();
        store().wait_for_writes();
        ASSERT_TRUE(SessionProbe::is_live_mode(*w.session()));
        ASSERT_EQ(bar.timestamps.size(), 10u);
        if (enter == Enter::Toggle) {
            bar.set_live_mode(false);
        } else {
            QTest::keyClick(bar.slider, Qt::Key_Left);
            ASSERT_TRUE(settled());
            QTest::keyClick(bar.slider, Qt::Key_Right);
            ASSERT_TRUE(settled());
        }
        ASSERT_FALSE(SessionProbe::is_live_mode(*w.session()));
        ASSERT_EQ(bar.slider->value(), 9);
        const DataPackagePtr standing = P::last_snapshot(w);

        for (int i = 0; i < 3; ++i) push_frame();
        store().wait_for_writes();
        pump_qt_events();
        const std::vector<UtcTime> day = store().get_all_timestamps();
        ASSERT_EQ(day.size(), 13u);
        EXPECT_EQ(bar.slider->value(), 9) << "the view does not move by itself";
        EXPECT_EQ(P::last_snapshot(w), standing) << "nor is anything drawn";

        HistoryController& ctrl = *SessionProbe::history_ctrl(*w.session());
        std::vector<std::optional<UtcTime>> drawn;
        QObject::connect(&ctrl, &HistoryController::snapshot_loaded, &ctrl,
                         [&](DataPackagePtr s) { drawn.push_back(s ? s->timestamp : std::nullopt); });
        QTest::keyClick(bar.slider, Qt::Key_Right);
        ASSERT_TRUE(settled());
        EXPECT_EQ(bar.timestamps.size(), 13u) << "the rows the file holds";
        EXPECT_EQ(bar.slider->value(), 10);
        EXPECT_EQ(drawn, std::vector<std::optional<UtcTime>>{day[10]}) << "the first row recorded since";
        ASSERT_NE(P::last_snapshot(w), nullptr);
        EXPECT_EQ(P::last_snapshot(w)->timestamp, day[10]);
        EXPECT_EQ(bar.current_time_label->text(), format_clock(SliderTimestamp{day[10]}));

        drawn.clear();
        QTest::keyClick(bar.slider, Qt::Key_End);
        ASSERT_TRUE(settled());
        EXPECT_EQ(bar.slider->value(), 12);
        EXPECT_EQ(drawn, std::vector<std::optional<UtcTime>>{day[12]}) << "the last";
        ASSERT_NE(P::last_snapshot(w), nullptr);
        EXPECT_EQ(P::last_snapshot(w)->timestamp, day[12]);
        EXPECT_FALSE(SessionProbe::is_live_mode(*w.session()));
    }
}

// A row lost just before the window closes, whose news the window has not taken yet, is logged by
// its writer with its time when the window's close shuts its mailbox: the window shows nothing
// more, and no event loop runs again at the exit to deliver it.
TEST_F(MainWindowHistory, ALossTheWindowHasNotTakenWhenItClosesIsLoggedWithItsTime) {
    MainWindow& w = build();
    HistoryManager& store = *SessionProbe::history(*w.session());
    const std::string file = store.current_file().filename().string();
    detail::HistoryProbe::set_before_begin(
        store, [] { throw sql::SqliteError(SQLITE_FULL, SQLITE_FULL, "database or disk is full"); });
    store.save_snapshot(frame(at(now) + 1, nullptr, metrics_with_spot(6001.0)));
    store.wait_for_writes();
    logs.clear();
    w.close();
    P::close_question(w).wait_over();  // no event is handled in between: the news waits in the window's mailbox
    const std::string detail =
        rows_not_saved_status(RowsNotSaved{file, {at(now) + 1}, WriteFault::DiskFull, LostWhen::Recording});
    EXPECT_EQ(detail.rfind("1 row, ", 0), 0u) << detail;
    EXPECT_EQ(logs.count("[HISTORY] Rows not saved - " + detail), 1) << "by the close, as at the exit" << logs.dump();
    pump_qt_events();
    EXPECT_EQ(logs.count("Rows not saved"), 1) << "told once" << logs.dump();
}

}  // namespace
}  // namespace pelko::test
