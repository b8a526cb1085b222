// The history view: the three start-up branches, scrub pacing, the way back to live and the
// replay cache warm.

#include "controllers/session_probe.h"
#include "controllers/history_controller.h"
#include "gui/dialogs/empty_state_overlay.h"
#include "gui/sliders/time_slider.h"
#include "main_window_fixture.h"
#include "support/history_fixtures.h"

namespace pelko::test {
namespace {

class MainWindowHistory : public MainWindowFixture {
protected:
    void day_file(const std::string& name, int rows) {
        std::filesystem::create_directories(data_dir());
        make_day_file(data_dir() / name, DaySpec{}.with_rows(rows).with_strikes({5990, 5995, 6000, 6005}));
    }
};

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

}  // namespace
}  // namespace pelko::test
