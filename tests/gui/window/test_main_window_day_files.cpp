// Opening stored day files view-only, the file being recorded, and the re-read after Delete all.

#include <filesystem>
#include <optional>
#include <system_error>

#include <QCoreApplication>
#include <QToolButton>

#include "controllers/session_probe.h"
#include "data/history_manager.h"
#include "data/history_probe.h"
#include "gui/dialogs/empty_state_overlay_probe.h"
#include "gui/dialogs/settings_dialog.h"
#include "gui/dialogs/settings_dialog_probe.h"
#include "gui/dialogs/settings_dialog.h"
#include "gui/sliders/time_slider.h"
#include "gui/window/top_control_bar.h"
#include "main_window_fixture.h"
#include "managers/data_coordinator.h"
#include "support/history_fixtures.h"

namespace pelko::test {
namespace {

class MainWindowDayFiles : public MainWindowFixture {
protected:
    // Delete all's own road through the open store: every day file to a bin of the test's own.
    void delete_all_days(MainWindow& w) {
        const auto bin = tmp.path() / "bin";
        std::filesystem::create_directories(bin);
        HistoryManager& store = w.session()->store();
        detail::HistoryProbe::set_move_to_trash(store, [bin](const std::filesystem::path& f) -> std::optional<std::filesystem::path> {
            std::error_code ec;
            std::filesystem::rename(f, bin / f.filename(), ec);
            return ec ? std::nullopt : std::optional(bin / f.filename());
        });
        test::delete_all_to_trash(store);
    }
};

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
    EXPECT_EQ(SessionProbe::instrument(*w.session()).id(), "SPX");
    EXPECT_EQ(status(), "History loaded - 6 snapshots — use the slider to navigate");
    EXPECT_FALSE(SessionProbe::is_live_mode(*w.session()));
    EXPECT_EQ(P::time_slider(w)->timestamps.size(), 6u);
}

TEST_F(MainWindowDayFiles, TheRecordingFileIsNamedOnlyWhileConnectedWithItsReferences) {
    MainWindow& w = build();
    EXPECT_FALSE(w.session()->recording_file().has_value());
    connect_live();
    const auto day = SessionProbe::coordinator(*w.session())->live_series_day();
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(w.session()->recording_file(), SessionProbe::history(*w.session())->file_for_day(*day));
    mgr().disconnect();
    EXPECT_FALSE(w.session()->recording_file().has_value());
}

TEST_F(MainWindowDayFiles, TheSettingsDialogAndTheSampleDownloadReadTheOpenSession) {
    MainWindow& w = build();
    P::prebuild_settings_dialog(w);
    SettingsDialog& dialog = *P::settings_dialog(w);
    using D = detail::SettingsDialogProbe;
    EXPECT_EQ(D::history(dialog), &w.session()->store());
    EXPECT_FALSE(D::recording_file(dialog).has_value());
    connect_live();
    ASSERT_TRUE(w.session()->recording_file().has_value());
    EXPECT_EQ(D::recording_file(dialog), w.session()->recording_file());
    EXPECT_EQ(EmptyStateOverlayProbe::files_in_use(*P::overlay(w)), w.session()->files_in_use());

    // After a switch the dialog, built once, reads the new session's store.
    P::switch_instrument(w, get_registry().get("NDX"), false);
    EXPECT_EQ(D::history(dialog), &w.session()->store());
    EXPECT_EQ(w.session()->instrument().id(), "NDX");
}

TEST_F(MainWindowDayFiles, DeleteAllReReadsWhatIsLeft) {
    std::filesystem::create_directories(data_dir());
    make_day_file(data_dir() / "SPX_Pelko_IBKR_07012026.db", DaySpec{}.with_rows(4).with_strikes({5990, 6000}));
    MainWindow& w = build();
    // Not connected: the files are gone, the start-up load runs again and offers the welcome card.
    delete_all_days(w);
    scheduled.clear();
    P::sessions_deleted(w);
    EXPECT_EQ(scheduled_count(UI_UPDATE_DELAY_MS), 1);
    // The panels were drawn empty; no frame is kept that a later redraw would draw over the
    // status the start-up load left.
    EXPECT_EQ(P::last_snapshot(w), nullptr);

    // Connected in the history view: back to the live day file.
    connect_live();
    ASSERT_FALSE(SessionProbe::is_live_mode(*w.session()));
    P::sessions_deleted(w);
    EXPECT_TRUE(SessionProbe::is_live_mode(*w.session()));
    P::sessions_deleted(w);  // live already: nothing changes
    EXPECT_TRUE(SessionProbe::is_live_mode(*w.session()));
}

// Delete all that leaves no day file puts the window where a first start without data is: the
// welcome card after the delay, in its first look, and no demo badge left from an earlier
// dismissal; with another instrument's day left the card stays away and the status says so.
TEST_F(MainWindowDayFiles, DeleteAllThatLeavesNoDayOffersTheWelcomeCardAgain) {
    struct Case {
        const char* name;
        bool other_day_left;
        bool card;
        std::string status;
    };
    for (const Case& c : {Case{"nothing left", false, true, "No data - Connect an IBKR or GexBot feed, or try the demo"},
                          Case{"another instrument's day left", true, false, "No data - No history for SPX"}}) {
        SCOPED_TRACE(c.name);
        window.reset();
        std::filesystem::remove_all(data_dir());
        std::filesystem::create_directories(data_dir());
        make_day_file(data_dir() / "SPX_Pelko_IBKR_07012026.db", DaySpec{}.with_rows(4).with_strikes({5990, 6000}));
        MainWindow& w = build();
        EXPECT_EQ(run_scheduled(UI_UPDATE_DELAY_MS), 0) << "a start on a recorded day offers no card";
        P::show_demo_badge(w);  // a card dismissed earlier in the run

        delete_all_days(w);
        // A day of another instrument that came after, or that the bin refused.
        if (c.other_day_left)
            make_day_file(data_dir() / "NDX_Pelko_IBKR_07012026.db", DaySpec{}.with_ticker("NDX").with_rows(3));
        P::sessions_deleted(w);
        EXPECT_EQ(run_scheduled(UI_UPDATE_DELAY_MS), c.card ? 1 : 0);
        EXPECT_EQ(P::overlay(w)->isVisibleTo(&w), c.card);
        EXPECT_FALSE(P::demo_badge_active(w));
        EXPECT_EQ(P::top_bar(w)->main_button()->toolTip().toStdString(), "About Tallmere Pelko");
        EXPECT_EQ(status(), c.status);
    }
}

TEST_F(MainWindowDayFiles, TheSettingsDialogIsBuiltOnceAndItsSignalsReachTheWindow) {
    // Another instrument's file: every re-read after Delete all says so in the log.
    std::filesystem::create_directories(data_dir());
    make_day_file(data_dir() / "NDX_Pelko_IBKR_07012026.db", DaySpec{}.with_ticker("NDX").with_rows(3));
    MainWindow& w = build();
    P::prebuild_settings_dialog(w);
    const QPointer<SettingsDialog> dialog = P::settings_dialog(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parent(), &w);
    P::prebuild_settings_dialog(w);  // as every Settings click does
    EXPECT_EQ(P::settings_dialog(w), dialog);
    EXPECT_EQ(w.findChildren<SettingsDialog*>().size(), 1u);

    // Connected once, so one Delete all re-reads once.
    logs.clear();
    emit dialog->sessions_deleted();
    EXPECT_EQ(logs.count("[STARTUP] No history for SPX, but other files exist"), 1) << logs.dump();
    ASSERT_TRUE(P::time_slider(w)->timestamps.empty());

    // A load asked from the dialog waits for the next turn of the event loop, then opens the file.
    std::filesystem::create_directories(tmp.path() / "elsewhere");
    const auto file = tmp.path() / "elsewhere" / "SPX_Pelko_IBKR_08012026.db";
    make_day_file(file, DaySpec{}.with_rows(5).with_strikes({5990, 6000}));
    emit dialog->load_session_requested(QString::fromStdString(file.string()));
    EXPECT_TRUE(P::time_slider(w)->timestamps.empty()) << "nothing loads inside the dialog's signal";
    QCoreApplication::processEvents();
    EXPECT_EQ(status(), "History loaded - 5 snapshots — use the slider to navigate");
    EXPECT_EQ(P::time_slider(w)->timestamps.size(), 5u);
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace pelko::test
