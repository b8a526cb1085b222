// The welcome card: its widgets, the three ends of a download (ready, failed, cancelled by a
// hide), and the minimise that lets a download go on.
#include <filesystem>
#include <string>
#include <vector>

#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include "gui/dialogs/empty_state_overlay.h"
#include "gui/dialogs/empty_state_overlay_probe.h"
#include "gui/dialogs/sample_fixtures.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;
using Probe = EmptyStateOverlayProbe;
using test::SAMPLE_PATH;

// What the card shows, as one comparable record.
struct Look {
    bool close_visible;
    bool download_enabled;
    std::string download_text;
    bool bar_visible;
    bool status_visible;
    std::string status;
    // The defaulted comparison takes in each field, so a field added here joins the checks by
    // itself, while look_of and the printer have to be extended by hand.
    bool operator==(const Look&) const = default;
};
// gtest finds this operator through the namespace of Look and uses it to print both records when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const Look& l) {
    return os << "{close " << l.close_visible << ", download " << l.download_enabled << " '" << l.download_text
              << "', bar " << l.bar_visible << ", status " << l.status_visible << " '" << l.status << "'}";
}
// isVisibleTo(container) tells whether a widget would show if the container did, so the record
// stays meaningful while the overlay is hidden. With isVisible() the flags would turn false on a
// hide, and the looks expected after hide() could not match.
Look look_of(const EmptyStateOverlay& o) {
    return {o.close_btn->isVisibleTo(o.container), o.download_btn->isEnabled(), o.download_btn->text().toStdString(),
            o.progress_bar->isVisibleTo(o.container), o.status_label->isVisibleTo(o.container),
            o.status_label->text().toStdString()};
}
// The values follow the field order of Look: close button, download button enabled, its text, bar,
// status visible, status text.
const Look FIRST_LOOK{true, true, "Try Demo", false, false, ""};
const Look DOWNLOADING{false, false, "Loading...", true, true, "Loading demo session..."};
const Look READY{false, false, "Loading...", true, true, "Demo ready!"};
const Look FAILED{true, true, "Retry", false, true, "Failed to load demo. Please try again."};

class EmptyStateOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP leaves SetUp here, so the overlay stays null; TearDown still runs and
        // therefore tests the pointer first.
        if (!https.ok) GTEST_SKIP() << "openssl could not make the test CA";
        https.server->serve(SAMPLE_PATH, test::TempDir::read(test::sample_day(source / "served.db")),
                            "application/octet-stream");
        EmptyStateOverlay::Options o;
        o.url = https.url();
        // Both lambdas read the fixture when they are called, so a test can fill in_use after the
        // overlay was built and before it clicks.
        o.dest_folder = [this] { return history.path(); };
        o.files_in_use = [this] { return in_use; };
        o.download.ca_file = https.ca();
        // No test creates this file, so a refused download has no shipped day to fall back on and
        // ends in the FAILED look.
        o.download.shipped_file = source / "no_shipped_day.db";
        o.download.timeout_s = 5.0;
        overlay = std::make_unique<EmptyStateOverlay>(&window, o);
        overlay->resize(800, 500);
        window.resize(800, 500);
        window.show();
        overlay->show();
    }
    void TearDown() override {
        // The thread may still use the server and the folders, which are fixture members destroyed
        // after this. Waiting here keeps it from outliving them; a thread that has already ended
        // returns at once.
        if (overlay && Probe::thread(*overlay)) Probe::thread(*overlay)->wait();
    }

    test::SampleServer https;
    test::TempDir source;
    test::TempDir history;
    std::vector<fs::path> in_use;
    QWidget window;
    // Declared after window, its parent, and so destroyed before it. The overlay then takes itself
    // off the window's child list; in the other order the window would delete it and the
    // unique_ptr would delete it again.
    std::unique_ptr<EmptyStateOverlay> overlay;
};

TEST_F(EmptyStateOverlayTest, TheFirstLookIsTheWelcomeCardWithItsTwoButtons) {
    EXPECT_EQ(look_of(*overlay), FIRST_LOOK);
    EXPECT_EQ(overlay->container->objectName(), "empty_state_card");
    EXPECT_EQ(overlay->container->parentWidget()->objectName(), "empty_vwrap");
    EXPECT_EQ(overlay->title_label->text(), "Welcome to Pelko");
    EXPECT_EQ(overlay->desc_label->text(),
              "Connect your IBKR or GexBot feed during market hours for live data,\n"
              "or try the interactive demo to explore the app.");
    for (QPushButton* b : {overlay->close_btn, overlay->download_btn}) {
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
    }
    EXPECT_EQ(overlay->progress_bar->size(), QSize(220, 14));
    // The card sits in the middle of the overlay.
    const QRect card = overlay->container->geometry().translated(overlay->container->parentWidget()->pos());
    // The card's geometry is relative to its parent, hence the shift by the parent's position
    // above. The two pixels absorb the rounding when odd sizes are halved.
    EXPECT_NEAR(card.center().x(), overlay->rect().center().x(), 2);
    EXPECT_NEAR(card.center().y(), overlay->rect().center().y(), 2);
}

TEST_F(EmptyStateOverlayTest, CloseHidesTheCardAndReportsOnceWithoutAThread) {
    QSignalSpy dismissed(overlay.get(), &EmptyStateOverlay::dismissed);
    overlay->close_btn->click();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(Probe::thread(*overlay), nullptr);
}

TEST_F(EmptyStateOverlayTest, TryDemoDownloadsRenamesAndReportsTheRenamedDay) {
    test::LogCapture logs;
    QSignalSpy downloaded(overlay.get(), &EmptyStateOverlay::sample_downloaded);
    overlay->download_btn->click();
    // click() runs its handlers before it returns, so this look is read before any event has been
    // pumped.
    EXPECT_EQ(look_of(*overlay), DOWNLOADING);
    ASSERT_TRUE(test::pump_events_until([&] { return downloaded.count() > 0; })) << logs.dump();
    EXPECT_EQ(look_of(*overlay), READY);
    EXPECT_EQ(overlay->progress_bar->value(), 100);
    // The date in the name is day, month, year: 14032025 is 14 March 2025.
    const fs::path renamed = history / "SPX_Pelko_IBKR_14032025_sample.db";
    EXPECT_EQ(downloaded.takeFirst().at(0).toString().toStdString(), renamed.string());
    EXPECT_TRUE(fs::exists(renamed));
    // The start is logged with the download name, because the file lands under that name first and
    // is renamed afterwards.
    EXPECT_TRUE(logs.contains("[SAMPLE] Starting download to " + (history / "Pelko_GEX_Historical_Data_Sample.db").string()));
    EXPECT_TRUE(logs.contains("[SAMPLE] Download complete: "));
}

// The window hides the card when it opens the day; when that day is deleted the card is shown
// again and offers the demo anew, and a second download reports a day again.
TEST_F(EmptyStateOverlayTest, ACardShownAgainAfterItsDayWasReportedOffersTheDemoAnew) {
    QSignalSpy downloaded(overlay.get(), &EmptyStateOverlay::sample_downloaded);
    overlay->download_btn->click();
    ASSERT_TRUE(test::pump_events_until([&] { return downloaded.count() > 0; }));
    overlay->hide();
    EXPECT_EQ(look_of(*overlay), READY) << "hidden, the card keeps its look";
    // With the first file gone, the existence check at the end can only be met by what the second
    // download wrote.
    fs::remove(downloaded.first().at(0).toString().toStdString());

    overlay->show();
    EXPECT_EQ(look_of(*overlay), FIRST_LOOK);
    EXPECT_EQ(Probe::thread(*overlay), nullptr);
    overlay->download_btn->click();
    EXPECT_EQ(look_of(*overlay), DOWNLOADING);
    // The first report was read with first(), not taken, so it still counts and the second one
    // brings the count to two.
    ASSERT_TRUE(test::pump_events_until([&] { return downloaded.count() > 1; }));
    EXPECT_EQ(look_of(*overlay), READY);
    EXPECT_TRUE(fs::exists(downloaded.last().at(0).toString().toStdString()));
}

TEST_F(EmptyStateOverlayTest, ASampleHeldOpenIsReportedUnderItsDownloadName) {
    const fs::path renamed = history / "SPX_Pelko_IBKR_14032025_sample.db";
    test::sample_day(renamed);
    // The target name is both present on disk and listed as open, which blocks the rename; the
    // download must then be reported where it landed.
    in_use = {renamed};
    QSignalSpy downloaded(overlay.get(), &EmptyStateOverlay::sample_downloaded);
    overlay->download_btn->click();
    ASSERT_TRUE(test::pump_events_until([&] { return downloaded.count() > 0; }));
    EXPECT_EQ(downloaded.takeFirst().at(0).toString().toStdString(),
              (history / "Pelko_GEX_Historical_Data_Sample.db").string());
    EXPECT_EQ(look_of(*overlay), READY);
}

TEST_F(EmptyStateOverlayTest, AFailureOffersRetryAndRetrySucceeds) {
    test::LogCapture logs;
    https.server->fail(SAMPLE_PATH, test::FakeFailure::NotFound);
    QSignalSpy downloaded(overlay.get(), &EmptyStateOverlay::sample_downloaded);
    overlay->download_btn->click();
    // The wait is on the look, since sample_downloaded does not fire on this path.
    ASSERT_TRUE(test::pump_events_until([&] { return look_of(*overlay) == FAILED; })) << look_of(*overlay);
    EXPECT_TRUE(logs.contains("[SAMPLE] Download error: ", "ERROR"));
    EXPECT_EQ(downloaded.count(), 0);

    https.server->clear_failures();
    overlay->download_btn->click();
    EXPECT_EQ(look_of(*overlay), DOWNLOADING);
    ASSERT_TRUE(test::pump_events_until([&] { return downloaded.count() > 0; }));
    EXPECT_EQ(look_of(*overlay), READY);
}

// A body that stops after its first piece until released, so the download is caught running.
void stall_after_first_piece(test::SampleServer& https, const std::string& body) {
    test::PacedBody paced;
    paced.length = body.size();
    // The announced length covers the whole body, so the first 10000 bytes already give a
    // percentage. They exceed one chunk of 8192 bytes. The body must hold at least 10000 bytes, or
    // the second substr throws.
    paced.pieces = {{0.0, body.substr(0, 10000)}, {60.0, body.substr(10000)}};
    https.server->pace(SAMPLE_PATH, paced);
}

TEST_F(EmptyStateOverlayTest, AHideByTheProgramCancelsAndTheCardComesBackInItsFirstLook) {
    stall_after_first_piece(https, test::TempDir::read(source / "served.db"));
    QSignalSpy downloaded(overlay.get(), &EmptyStateOverlay::sample_downloaded);
    overlay->download_btn->click();
    // A value above 0 proves that part of the body has arrived, so the hide meets a running
    // download and not one still connecting.
    ASSERT_TRUE(test::pump_events_until([&] { return overlay->progress_bar->value() > 0; }));
    DownloadThread* thread = Probe::thread(*overlay);
    ASSERT_NE(thread, nullptr);

    overlay->hide();  // the first live frame arrived
    EXPECT_TRUE(thread->cancelled());
    // Released before the wait: the thread may be blocked reading the held piece, and wait() would
    // block with it.
    https.server->release();
    thread->wait();
    // A signal emitted by the thread would still be queued; delivering it now makes the zero count
    // below mean something.
    QCoreApplication::processEvents();
    EXPECT_EQ(downloaded.count(), 0);
    EXPECT_EQ(look_of(*overlay), DOWNLOADING);  // no signal came
    EXPECT_FALSE(fs::exists(history / "Pelko_GEX_Historical_Data_Sample.db"));

    // The reset belongs to the show, not to the hide: until here the card kept its DOWNLOADING
    // look.
    overlay->show();
    EXPECT_EQ(look_of(*overlay), FIRST_LOOK);
    EXPECT_EQ(Probe::thread(*overlay), nullptr);
}

TEST_F(EmptyStateOverlayTest, AMinimiseLetsTheDownloadGoOn) {
    stall_after_first_piece(https, test::TempDir::read(source / "served.db"));
    QSignalSpy downloaded(overlay.get(), &EmptyStateOverlay::sample_downloaded);
    overlay->download_btn->click();
    ASSERT_TRUE(test::pump_events_until([&] { return overlay->progress_bar->value() > 0; }));
    QHideEvent minimised;
    // A spontaneous hide comes from the window system, as on a minimise, while hide() sends one
    // that is not. Only this flag separates the two cases, and the QtTest helper is used to set
    // it.
    QSpontaneKeyEvent::setSpontaneous(&minimised);
    // The event goes straight to the handler, so the overlay itself is never hidden in this test.
    Probe::hide_event(*overlay, &minimised);
    EXPECT_FALSE(Probe::thread(*overlay)->cancelled());
    https.server->release();
    ASSERT_TRUE(test::pump_events_until([&] { return downloaded.count() > 0; }));
    EXPECT_EQ(look_of(*overlay), READY);
}

TEST_F(EmptyStateOverlayTest, AnOverlayDestroyedMidDownloadLeavesItsThreadToEndByItself) {
    stall_after_first_piece(https, test::TempDir::read(source / "served.db"));
    overlay->download_btn->click();
    ASSERT_TRUE(test::pump_events_until([&] { return overlay->progress_bar->value() > 0; }));
    // QPointer turns null when the thread object is deleted, which lets the test watch a thread it
    // does not own.
    QPointer<DownloadThread> thread = Probe::thread(*overlay);
    overlay.reset();
    // The thread must survive its overlay, since destroying a QThread that is still running aborts
    // the program.
    ASSERT_FALSE(thread.isNull());
    EXPECT_TRUE(thread->cancelled());
    https.server->release();
    // TearDown has no overlay left to reach the thread through, so this wait also keeps the server
    // and folders alive until the thread is gone.
    ASSERT_TRUE(test::pump_events_until([&] { return thread.isNull(); }));  // deleted once ended
}

}  // namespace
}  // namespace pelko
