/*
 * Drives the update dialog with clicks, keys and hand-emitted updater signals, and checks what it
 * shows and what it asks of its surroundings. Each dialog is built on fake services, so updaters,
 * message boxes, opened pages and quits are recorded in world instead of happening. A full run
 * goes from the click that starts the download through progress, verification and ready to a
 * second click that installs; the window close and the quit then wait for the event loop. Other
 * tests leave that path by failure, cancel, early close, a refused hand-over or the release page.
 */
#include "gui/dialogs/update_dialog.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "gui/dialogs/dialog_fakes.h"
#include "gui/dialogs/update_dialog_probe.h"
#include "gui/theme/theme_manager.h"
#include "gui/window/close_question.h"
#include "gui/window/window_test_support.h"
#include "support/log_capture.h"
#include "version.h"

namespace pelko {
namespace {

using P = UpdateDialogProbe;
using UpdateBox = ::pelko::UpdateDialog;
using Versions = std::optional<std::vector<std::string>>;

// The current version is spelled out here and again in the version label texts below, while make()
// passes VERSION to the dialog, so these literals have to change together with VERSION.
const char* const REPLACE_NOTICE =
    "This will replace your current version (v1.6.1 Beta).\nPelko will close and reopen automatically once the "
    "update completes \u2014 this can take up to a minute.";

// A main window stand-in that records its close, and how it was marked, and may refuse it.
class FakeMainWindow final : public QWidget {
public:
    // Counts attempts, so a refused close counts as well.
    int closes = 0;
    bool refuse = false;
    ProgramClose mark = ProgramClose::None;

protected:
    // The mark is read while the close is being delivered, which is when a real window has to
    // decide whether to ask. A close event arrives accepted, so the window goes unless refuse
    // makes it ignore the event.
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        mark = program_close_mark(*this);
        if (refuse) event->ignore();
    }
};

// In this unnamed namespace the fixture's name hides the dialog class, which is why the real one
// is reached through UpdateBox. A new fixture is built for each test, so the records in world
// start fresh per test, but not per round of a loop inside a test.
class UpdateDialog : public ::testing::Test {
protected:
    test::WindowSandbox sandbox;
    test::FakeWorld world;

    // The dialog is shown before it is returned; on one never shown, the later checks that it is
    // no longer visible would pass without proving anything.
    std::unique_ptr<UpdateBox> make(std::optional<std::string> latest = "1.7.0", Versions available = std::nullopt,
                                       std::string mode = UPDATE_MODE, QWidget* parent = nullptr) {
        auto d = std::make_unique<UpdateBox>(VERSION, std::move(latest), std::move(available), std::move(mode), parent,
                                             world.services());
        d->show();
        return d;
    }
    // The updater of the newest dialog. It needs at least one dialog built on the download road,
    // since back() on an empty list is undefined; the release page road creates none.
    test::FakeUpdater& updater() { return *world.updaters.back(); }
};

// The target depends on both mode and list. With 1.7.0 as the latest, history mode and the list
// 1.5.0, 1.4.0 pick the first entry, 1.5.0; an empty list falls back to 1.7.0 but keeps the
// history texts under the update window title. An unknown mode ignores its list and still targets
// 1.7.0.
TEST_F(UpdateDialog, EachModeOffersItsTargetWithItsOwnTexts) {
    const std::string accent = get_theme_color("accent");
    const struct Case {
        const char* name;
        std::string mode;
        Versions available;
        std::string window_title, heading, status, later, action, target;
        bool version_label;
    } cases[] = {
        {"update", UPDATE_MODE, std::nullopt, "Update Available", "<b>A new version is available!</b>",
         "Would you like to update now?", "Later", "Update Now", "1.7.0", true},
        {"unknown mode reads as update", "other", std::vector<std::string>{"1.5.0"}, "Update Available",
         "<b>A new version is available!</b>", "Would you like to update now?", "Later", "Update Now", "1.7.0", true},
        {"rollback", VERSION_HISTORY_MODE, std::vector<std::string>{"1.5.0", "1.4.0"}, "Rollback Version",
         "<b>Install v1.5.0?</b>", REPLACE_NOTICE, "Cancel", "Install", "1.5.0", false},
        {"history without a list installs the latest", VERSION_HISTORY_MODE, std::vector<std::string>{},
         "Update Available", "<b>Install v1.7.0?</b>", REPLACE_NOTICE, "Cancel", "Install", "1.7.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = make("1.7.0", c.available, c.mode);
        EXPECT_EQ(d->windowTitle().toStdString(), c.window_title);
        EXPECT_EQ(P::title(*d)->text().toStdString(), c.heading);
        EXPECT_EQ(P::title(*d)->textFormat(), Qt::RichText);
        EXPECT_EQ(P::status(*d)->text().toStdString(), c.status);
        EXPECT_EQ(P::later(*d)->text().toStdString(), c.later);
        EXPECT_EQ(P::action(*d)->text().toStdString(), c.action);
        EXPECT_EQ(P::target_version(*d), c.target);
        // The address is already settled when the dialog is built, before a click.
        EXPECT_EQ(world.updater_urls.back(), "https://download.tallmere.com/Tallmere-Pelko-Setup-" + c.target + ".exe");
        // As a Qt child the updater is deleted together with its dialog.
        EXPECT_EQ(P::updater(*d)->parent(), d.get());
        // This has to be an ASSERT: in history mode the label does not exist at all, and a wrong
        // null in update mode would be dereferenced just below.
        ASSERT_EQ(P::version(*d) != nullptr, c.version_label);
        if (c.version_label) {
            EXPECT_EQ(P::version(*d)->text().toStdString(),
                      "Current version: <b>v1.6.1 Beta</b><br>Latest version: <b style='color: " + accent +
                          ";'>1.7.0</b>");
        }
        EXPECT_TRUE(P::progress(*d)->isHidden());
        EXPECT_EQ(P::later(*d)->property("role").toString(), "neutral");
        EXPECT_EQ(P::action(*d)->property("role").toString(), "accent");
        EXPECT_EQ(d->width(), UPDATE_DIALOG_WIDTH);
        // Equal minimum and maximum mean the width is fixed, not merely the initial one.
        EXPECT_EQ(d->minimumWidth(), d->maximumWidth());
        EXPECT_TRUE(d->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(d->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    }
}

// Version texts go into an address and into rich text labels, so one containing path, query,
// fragment or tag characters must be dropped as a whole.
TEST_F(UpdateDialog, NetworkVersionTextsReachTheAddressAndTheMarkupOnlyWhenPlain) {
    EXPECT_EQ(update_download_url("1.7.0"), "https://download.tallmere.com/Tallmere-Pelko-Setup-1.7.0.exe");
    // A plain version keeps its own spelling; the blank is encoded.
    EXPECT_EQ(update_download_url("v1.7.0 Beta"), "https://download.tallmere.com/Tallmere-Pelko-Setup-v1.7.0%20Beta.exe");
    for (const char* bad : {"", "1.7.0/../../evil", "1.7.0?x=1", "1.7.0 <b>x</b>", "1.7.0#frag"})
        EXPECT_EQ(update_download_url(bad), "") << bad;

    // With no latest version the only candidate is the list entry. The heading loses the 1.5.0
    // along with the tag, which shows that the text is not trimmed to its plain part.
    auto rollback = make(std::nullopt, std::vector<std::string>{"1.5.0<img src=x>"}, VERSION_HISTORY_MODE);
    EXPECT_EQ(P::title(*rollback)->text().toStdString(), "<b>Install v?</b>");
    EXPECT_EQ(world.updater_urls.back(), "");
    auto update = make("2.0 <a href='x'>here</a>");
    EXPECT_EQ(P::version(*update)->text().toStdString(),
              "Current version: <b>v1.6.1 Beta</b><br>Latest version: <b style='color: " + get_theme_color("accent") +
                  ";'></b>");
}

TEST_F(UpdateDialog, ADownloadRunsThroughVerifyAndReadyToTheHandOver) {
    // Declared before the dialog so that it is destroyed after it. A Qt parent that dies first
    // deletes its children, and the unique_ptr would then delete the dialog a second time.
    FakeMainWindow window;
    test::LogCapture log;
    auto d = make("1.7.0", std::nullopt, UPDATE_MODE, &window);
    QTest::mouseClick(P::action(*d), Qt::LeftButton);
    EXPECT_EQ(updater().starts, 1);
    EXPECT_TRUE(P::download_started(*d));
    EXPECT_EQ(P::status(*d)->text(), "Downloading update...");
    EXPECT_FALSE(P::progress(*d)->isHidden());
    EXPECT_EQ(P::progress(*d)->value(), 0);
    EXPECT_FALSE(P::action(*d)->isEnabled());
    EXPECT_EQ(P::action(*d)->text(), "Downloading...");
    EXPECT_EQ(P::later(*d)->text(), "Cancel");

    // The test emits the updater's signals itself and checks the result at once, so the dialog's
    // slots must run directly and not through a queued connection.
    Q_EMIT updater().download_progress(42);
    EXPECT_EQ(P::progress(*d)->value(), 42);
    Q_EMIT updater().download_complete();
    EXPECT_EQ(P::status(*d)->text(), "Verifying signature...");
    // Completion fills the bar on its own: the last reported progress was 42.
    EXPECT_EQ(P::progress(*d)->value(), 100);
    EXPECT_FALSE(P::action(*d)->isEnabled());

    Q_EMIT updater().update_ready();
    EXPECT_EQ(P::status(*d)->text(), "Download complete. Ready to install.");
    EXPECT_TRUE(P::action(*d)->isEnabled());
    // Qt shows the doubled ampersand as a single one; a lone ampersand would mark a keyboard
    // shortcut.
    EXPECT_EQ(P::action(*d)->text(), "Install && Restart");
    EXPECT_TRUE(P::later(*d)->isHidden());

    // The text is painted before the hand-over starts.
    world.on_events = [&] {
        if (world.event_passes == 1) {
            EXPECT_EQ(P::status(*d)->text(), "Preparing update...");
        }
    };
    // The same button now installs instead of downloading. Two event passes happen inside this
    // click: the first sees the preparing text, and by the end the status has moved on.
    QTest::mouseClick(P::action(*d), Qt::LeftButton);
    EXPECT_EQ(updater().installs, 1);
    EXPECT_EQ(world.event_passes, 2);
    EXPECT_EQ(P::status(*d)->text(), "Updating... Pelko will reopen automatically.");
    EXPECT_FALSE(P::action(*d)->isEnabled());
    EXPECT_TRUE(log.contains("[UPDATE] Restart watcher launched, closing app", "INFO"));
    // The hand-over waits for the event loop.
    EXPECT_EQ(window.closes, 0);
    EXPECT_EQ(world.quits, 0);
    // Runs the deferred part: closing the parent window, then quitting. Until here the click has
    // only scheduled it, as the zero counts above prove.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.closes, 1);
    EXPECT_EQ(window.mark, ProgramClose::GivingUpRows) << "the program's close: it asks nothing, the rows go";
    EXPECT_EQ(world.quits, 1);
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(P::closed(*d));  // not through done()
    EXPECT_TRUE(log.contains("[UPDATE] Graceful shutdown for update", "INFO"));
    EXPECT_TRUE(world.boxes.empty());
}

// A window that ignores its close event must not hold up the update, so the quit may not depend on
// the result of the close.
TEST_F(UpdateDialog, TheQuitFollowsAlsoWhenTheWindowRefusesToClose) {
    FakeMainWindow window;
    window.refuse = true;
    auto d = make("1.7.0", std::nullopt, UPDATE_MODE, &window);
    QTest::mouseClick(P::action(*d), Qt::LeftButton);
    // The ready signal is enough to arm the install click; here it comes without a completion
    // signal before it.
    Q_EMIT updater().update_ready();
    QTest::mouseClick(P::action(*d), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.closes, 1);
    EXPECT_EQ(world.quits, 1);
}

TEST_F(UpdateDialog, AFailedDownloadShowsTheUpdatersTextAndOffersRetry) {
    for (const std::string mode : {UPDATE_MODE, VERSION_HISTORY_MODE}) {
        SCOPED_TRACE(mode);
        // world outlives the rounds, so without this the second mode would find two boxes where
        // one is expected.
        world.boxes.clear();
        test::LogCapture log;
        auto d = make("1.7.0", std::vector<std::string>{"1.5.0"}, mode);
        QTest::mouseClick(P::action(*d), Qt::LeftButton);
        Q_EMIT updater().download_progress(30);
        Q_EMIT updater().download_complete();
        // A signature verdict takes the same road as a network failure.
        const QString verdict = "The installer's signature could not be verified.\nThe file was deleted.";
        Q_EMIT updater().download_error(verdict);
        EXPECT_TRUE(log.contains("[UPDATE] Error: " + verdict.toStdString(), "ERROR"));
        ASSERT_EQ(world.boxes.size(), 1u);
        EXPECT_EQ(world.boxes[0].title, "Update Failed");
        EXPECT_EQ(world.boxes[0].text, verdict);
        EXPECT_EQ(P::status(*d)->text(), "Update failed");
        EXPECT_TRUE(P::progress(*d)->isHidden());
        // The flag has to fall back, or the retry would look like a download already under way.
        EXPECT_FALSE(P::download_started(*d));
        EXPECT_TRUE(P::action(*d)->isEnabled());
        EXPECT_EQ(P::action(*d)->text(), "Retry");
        // The button said Cancel during the download; after a failure it returns to the wording of
        // its mode.
        EXPECT_EQ(P::later(*d)->text(), mode == UPDATE_MODE ? "Later" : "Cancel");

        QTest::mouseClick(P::action(*d), Qt::LeftButton);
        // Two starts on the newest updater show that the retry reuses the same object; a fresh one
        // would have counted only one.
        EXPECT_EQ(updater().starts, 2);
        EXPECT_EQ(P::progress(*d)->value(), 0);
        EXPECT_FALSE(P::progress(*d)->isHidden());
        EXPECT_EQ(P::later(*d)->text(), "Cancel");
    }
}

// The three ways out must behave alike: one cancel, the closed flag set, and a rejected result.
// The dialog object stays alive after leaving, held by the unique_ptr, so signals still reach it
// and have to be ignored.
TEST_F(UpdateDialog, EveryWayOutCancelsTheDownloadAndSilencesLateResults) {
    const std::vector<std::pair<const char*, std::function<void(UpdateBox&)>>> ways = {
        {"later button", [](UpdateBox& d) { QTest::mouseClick(P::later(d), Qt::LeftButton); }},
        {"escape", [](UpdateBox& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"title-bar close", [](UpdateBox& d) { d.close(); }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        world.boxes.clear();
        test::LogCapture log;
        auto d = make();
        QTest::mouseClick(P::action(*d), Qt::LeftButton);
        Q_EMIT updater().download_progress(10);
        leave(*d);
        EXPECT_EQ(updater().cancels, 1);
        EXPECT_TRUE(P::closed(*d));
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(d->result(), QDialog::Rejected);

        // Results already queued before the cancel still arrive.
        Q_EMIT updater().download_progress(80);
        Q_EMIT updater().update_ready();
        Q_EMIT updater().download_error("Download timed out");
        // Still the 10 from before leaving, although 80 was reported afterwards.
        EXPECT_EQ(P::progress(*d)->value(), 10);
        EXPECT_EQ(P::action(*d)->text(), "Downloading...");
        EXPECT_TRUE(world.boxes.empty());
        // The late error is not lost: it goes to the log as information instead of opening a box
        // over a dialog the user has left.
        EXPECT_TRUE(log.contains("[UPDATE] Dismissed after closing: Download timed out", "INFO"));
        EXPECT_FALSE(log.contains("[UPDATE] Error:"));
    }
}

TEST_F(UpdateDialog, ClosingBeforeAnyDownloadCancelsNothingAndReadyClosesWithoutInstalling) {
    auto idle = make();
    QTest::keyClick(idle.get(), Qt::Key_Escape);
    // No download was started, so there is nothing to cancel.
    EXPECT_EQ(world.updaters.back()->cancels, 0);

    // From here updater() means this second dialog's updater, so the counts below do not include
    // the idle one.
    auto ready = make();
    QTest::mouseClick(P::action(*ready), Qt::LeftButton);
    Q_EMIT updater().update_ready();
    ready->close();
    EXPECT_FALSE(ready->isVisible());
    EXPECT_EQ(updater().installs, 0);
    EXPECT_EQ(updater().cancels, 1);  // harmless once the download has ended
}

TEST_F(UpdateDialog, AHandOverThatDoesNotStartKeepsTheDialogOpenForAnotherTry) {
    // Makes the fake report that the install did not start.
    world.install_result = false;
    auto d = make();
    QTest::mouseClick(P::action(*d), Qt::LeftButton);
    Q_EMIT updater().update_ready();
    QTest::mouseClick(P::action(*d), Qt::LeftButton);
    ASSERT_EQ(world.boxes.size(), 1u);
    EXPECT_EQ(world.boxes[0].title, "Update Failed");
    EXPECT_EQ(world.boxes[0].text, "Failed to start the update. Please try again or download manually.");
    // The preparing text stays after the failure; it is the enabled button that offers the next
    // try.
    EXPECT_EQ(P::status(*d)->text(), "Preparing update...");
    EXPECT_TRUE(P::action(*d)->isEnabled());
    EXPECT_EQ(P::action(*d)->text(), "Install && Restart");
    EXPECT_TRUE(P::later(*d)->isHidden());
    // A quit would only be queued by now, so the zero below means something only after the event
    // loop has had its turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(world.quits, 0);

    world.install_result = true;
    QTest::mouseClick(P::action(*d), Qt::LeftButton);
    // The failed attempt counts too, and the second one needs no new download.
    EXPECT_EQ(updater().installs, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(world.quits, 1);
}

TEST_F(UpdateDialog, TheReleasePageRoadOpensTheReleasePageAndDownloadsNothing) {
    // Has to be set before a dialog is built, because the road decides whether an updater is
    // created at all.
    world.road = UpdateRoad::ReleasePage;
    for (const std::string mode : {UPDATE_MODE, VERSION_HISTORY_MODE}) {
        SCOPED_TRACE(mode);
        world.opened.clear();
        auto d = make("1.7.0", std::vector<std::string>{"1.5.0"}, mode);
        EXPECT_EQ(P::updater(*d), nullptr);
        EXPECT_EQ(P::action(*d)->text(), "Open Release Page");
        EXPECT_EQ(P::later(*d)->text(), mode == UPDATE_MODE ? "Later" : "Cancel");
        QTest::mouseClick(P::action(*d), Qt::LeftButton);
        ASSERT_EQ(world.opened.size(), 1u);
        EXPECT_EQ(world.opened[0], QUrl(URL_RELEASES));
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(d->result(), QDialog::Rejected);
        EXPECT_FALSE(P::download_started(*d));
    }
    // Checked after the loop, so it covers both modes.
    EXPECT_TRUE(world.updater_urls.empty());
    EXPECT_EQ(world.quits, 0);
}

}  // namespace
}  // namespace pelko
