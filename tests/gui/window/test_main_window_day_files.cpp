// Opening stored day files view-only, the file being recorded, and the re-read after Delete all.

#include "gui/sliders/time_slider.h"
#include "main_window_fixture.h"
#include "managers/data_coordinator.h"
#include "support/history_fixtures.h"

namespace pelko::test {
namespace {

class MainWindowDayFiles : public MainWindowFixture {};

TEST_F(MainWindowDayFiles, AFileOfAnInstrumentNobodyServesOpensViewOnly) {
    MainWindow& w = build();
    w.load_history_file({});
    EXPECT_TRUE(warnings.empty());
    std::filesystem::create_directories(tmp.path() / "elsewhere");
    const auto file = tmp.path() / "elsewhere" / "ZZZ_Pelko_IBKR_07012026.db";
    make_day_file(file, DaySpec{}.with_ticker("ZZZ").with_rows(6).with_strikes({100, 105}));
    w.load_history_file(file);
    EXPECT_TRUE(logs.contains("[MAIN] ZZZ is not served by the active feed — opening the file for viewing without switching"))
        << logs.dump();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(P::instrument(w).id(), "SPX");
    EXPECT_EQ(status(), "History loaded - 6 snapshots — use the slider to navigate");
    EXPECT_FALSE(P::is_live_mode(w));
    EXPECT_EQ(P::time_slider(w)->timestamps.size(), 6u);
}

TEST_F(MainWindowDayFiles, TheRecordingFileIsNamedOnlyWhileConnectedWithItsReferences) {
    MainWindow& w = build();
    EXPECT_FALSE(w.recording_file().has_value());
    connect_live();
    const auto day = P::coordinator(w)->live_series_day();
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(w.recording_file(), P::history(w)->file_for_day(*day));
    mgr().disconnect();
    EXPECT_FALSE(w.recording_file().has_value());
}

TEST_F(MainWindowDayFiles, DeleteAllReReadsWhatIsLeft) {
    std::filesystem::create_directories(data_dir());
    make_day_file(data_dir() / "SPX_Pelko_IBKR_07012026.db", DaySpec{}.with_rows(4).with_strikes({5990, 6000}));
    MainWindow& w = build();
    // Not connected: the files are gone, the start-up load runs again without the overlay.
    std::filesystem::remove(data_dir() / "SPX_Pelko_IBKR_07012026.db");
    scheduled.clear();
    P::sessions_deleted(w);
    EXPECT_EQ(scheduled_count(UI_UPDATE_DELAY_MS), 0);
    ASSERT_NE(P::last_snapshot(w), nullptr);
    EXPECT_EQ(P::last_snapshot(w)->gex_data, nullptr) << "the panels were fed an empty frame";

    // Connected in the history view: back to the live day file.
    connect_live();
    ASSERT_FALSE(P::is_live_mode(w));
    P::sessions_deleted(w);
    EXPECT_TRUE(P::is_live_mode(w));
    P::sessions_deleted(w);  // live already: nothing changes
    EXPECT_TRUE(P::is_live_mode(w));
}

}  // namespace
}  // namespace pelko::test
