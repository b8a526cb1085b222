// The window's services: the screenshot (the status-bar crop at 100 % and 150 %, the ".png" rule,
// cancel and failure), the usage state the ping reads, and the periodic update notice (the
// dialog at most once per run, the indicator kept on).

#include <regex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>

#include "controllers/session_probe.h"
#include "gui/dialogs/update_dialog.h"
#include "gui/dialogs/update_dialog_probe.h"
#include "gui/sliders/time_slider.h"
#include "gui/window/top_control_bar.h"
#include "gui/window/top_control_bar_probe.h"
#include "main_window_fixture.h"
#include "routing_services_fixtures.h"
#include "managers/update_checker.h"

namespace pelko::test {
namespace {


// A picture of the window as a grab at `dpr` would give it: the window's rows blue, the status
// bar's rows (from its upper edge, in picture pixels) red.
QPixmap painted_grab(QSize window_size, int bar_top, double dpr) {
    // Both sides are rounded to whole device pixels: a window 801 wide at 1.5 gives 1201.5, so the
    // picture is 1202 pixels wide.
    QPixmap pix(QSize(qRound(window_size.width() * dpr), qRound(window_size.height() * dpr)));
    pix.fill(Qt::blue);
    QPainter p(&pix);
    // The cast cuts the fraction off. With the bar at 601 and a ratio of 1.5 the edge lies at
    // 901.5, so row 901, half window and half bar, is painted red.
    const int first_bar_row = static_cast<int>(bar_top * dpr);  // a shared row counts as the bar's
    p.fillRect(QRect(0, first_bar_row, pix.width(), pix.height() - first_bar_row), Qt::red);
    p.end();
    // The ratio is set after painting. Had it been set before, the painter would scale its
    // coordinates by it and the device-pixel rectangle above would land too low.
    pix.setDevicePixelRatio(dpr);
    return pix;
}

// Feeds hand-painted pictures to the crop, so both ratios are covered whatever the screen running
// the test uses. Red marks the rows that must go and blue the rows that must stay.
TEST_F(WindowServices, TheCropEndsAtTheStatusBarAtEveryScaling) {
    MainWindow& w = build_shown();
    // A bar without height would leave no red rows to find, and the colour check below would prove
    // nothing.
    ASSERT_GT(status_bar().height(), 0);
    for (double dpr : {1.0, 1.5}) {
        SCOPED_TRACE(dpr);
        const QPixmap grab = painted_grab(w.size(), bar_top(), dpr);
        const QImage shot = P::screenshot_image(w, grab);
        EXPECT_EQ(shot.width(), grab.width());
        // The same truncation as in the painted picture: a bar at 601 and a ratio of 1.5 give a
        // height of 901, so the last row kept is 900, the one just above the first red row.
        EXPECT_EQ(shot.height(), static_cast<int>(bar_top() * dpr)) << "every window row kept";
        bool red = false;
        // Looking at one pixel in seven of the last row is enough, because the red fill spans the
        // full width of the picture.
        for (int x = 0; x < shot.width(); x += 7) red = red || shot.pixelColor(x, shot.height() - 1) == Qt::red;
        EXPECT_FALSE(red) << "no row of the status bar remains";
    }
    status_bar().hide();
    // The red rows are still painted here although the bar is hidden. Just the size is compared,
    // so it does not matter what bar_top() returns for a hidden bar.
    const QPixmap grab = painted_grab(w.size(), bar_top(), 1.5);
    EXPECT_EQ(P::screenshot_image(w, grab).size(), grab.size()) << "hidden bar: the whole picture";
}

// Replaces the path question with a function that notes the name offered and returns a prepared
// path, so no file dialog opens. The function captures `answer` by reference, which lets the loop
// change the reply without installing it again.
TEST_F(WindowServices, AScreenshotIsAPngUnderTheTypedNameWithPngAdded) {
    MainWindow& w = build_shown();
    std::vector<QString> offered;
    QString answer;
    P::ask_screenshot_path(w) = [&](const QString& name) {
        offered.push_back(name);
        return answer;
    };
    struct Case {
        std::string typed, saved;
    };
    // A missing suffix is added, an existing one is recognised in capitals and keeps its spelling,
    // and a foreign one is kept with ".png" put behind it rather than replaced.
    const std::vector<Case> cases = {{"plain", "plain.png"}, {"upper.PNG", "upper.PNG"}, {"photo.jpg", "photo.jpg.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        answer = QString::fromStdString((tmp.path() / c.typed).string());
        w.take_screenshot();
        const std::filesystem::path saved = tmp.path() / c.saved;
        // Stops the test when the file is missing, since the reader below would have nothing to
        // examine.
        ASSERT_TRUE(std::filesystem::exists(saved));
        QImageReader reader(QString::fromStdString(saved.string()));
        EXPECT_EQ(reader.format(), "png") << "PNG whatever the extension";
        // The reader reports device pixels while the window's width and the bar's edge are in
        // logical units, so this equality expects a grab at a ratio of 1.
        EXPECT_EQ(reader.size(), QSize(w.width(), bar_top()));
        EXPECT_EQ(status(), "Screenshot saved - " + c.saved);
    }
    ASSERT_FALSE(offered.empty());
    // The match covers the whole name: the fixed prefix, eight digits, an underscore, six digits
    // and the suffix, with nothing before or after.
    EXPECT_TRUE(std::regex_match(offered.front().toStdString(), std::regex(R"(tallmere_pelko_\d{8}_\d{6}\.png)")))
        << offered.front().toStdString();
}

// An empty path from the question stands for a cancelled dialog. The second half gives a path
// whose folder does not exist, which makes the save itself fail.
TEST_F(WindowServices, CancellingWritesNothingAndAFailedSaveIsTold) {
    MainWindow& w = build_shown();
    w.update_status("Before");
    const std::string before = status();
    P::ask_screenshot_path(w) = [](const QString&) { return QString(); };
    // Drops the lines logged while the window was built, so that the check below sees just those
    // of the cancelled screenshot.
    logs.clear();
    w.take_screenshot();
    EXPECT_EQ(status(), before);
    for (const CapturedLine& line : logs.lines()) EXPECT_NE(line.logger, "gui.main_window") << line.message;

    const std::filesystem::path target = tmp.path() / "no_such_folder" / "shot.png";
    P::ask_screenshot_path(w) = [&](const QString&) { return QString::fromStdString(target.string()); };
    w.take_screenshot();
    EXPECT_FALSE(std::filesystem::exists(target));
    // The status bar gets the bare file name, while the warning in the log carries the full path.
    EXPECT_EQ(status(), "Screenshot failed - shot.png");
    EXPECT_TRUE(logs.contains("[UI] Screenshot could not be saved to " + target.string(), "WARNING")) << logs.dump();
}

TEST_F(WindowServices, TheUsageSnapshotNamesFeedInstrumentAndMode) {
    MainWindow& w = build();
    TimeSlider& timeline = *P::time_slider(w);
    struct Case {
        const char* name;
        bool live, ticked, recorded;
        const char* mode;
    };
    // When live, the mode depends on the first tick alone: the first case has recorded snapshots
    // and is still "idle". In history it depends on the timeline alone: the last case has had a
    // tick and is "idle" as well.
    const std::vector<Case> cases = {
        {"live before the first tick", true, false, true, "idle"},
        {"live after it", true, true, false, "live"},
        {"history with snapshots", false, false, true, "replay"},
        {"history on an empty timeline", false, true, false, "idle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionProbe::is_live_mode(*w.session()) = c.live;
        SessionProbe::has_received_live_data(*w.session()) = c.ticked;
        std::vector<SliderTimestamp> stamps;
        if (c.recorded) stamps = {{at("2026-01-09T14:30:00+00:00")}, {at("2026-01-09T14:30:10+00:00")}};
        timeline.update_timestamps(stamps);
        // Confirms that the timeline took over the stamps, since the expected mode rests on this
        // state.
        ASSERT_EQ(timeline.has_history_data(), c.recorded);
        // The whole object is compared, so an additional key would fail here just as a wrong value
        // would.
        EXPECT_EQ(w.usage_snapshot(), (nlohmann::ordered_json{{"feed", "ibkr"}, {"instrument", "SPX"}, {"mode", c.mode}}));
    }
    // The configured feed, whether or not it is the one built or connected.
    config::DATA_FEEDS().put("active_feed", "gexbot");
    // The window was built before the setting changed, so the snapshot has to read the
    // configuration when it is called and not keep the feed from construction.
    EXPECT_EQ(w.usage_snapshot()["feed"], "gexbot");
}

TEST_F(WindowServices, TheUpdateDialogOpensOnceAndTheIndicatorStaysOn) {
    MainWindow& w = build_counting();
    // Nothing known yet: no answer and a negative one change nothing.
    for (const auto& a : {std::optional<UpdateInfo>{}, answer(false, "1.0.0")}) P::update_result(w, a);
    EXPECT_FALSE(P::update_available(w));
    EXPECT_FALSE(P::latest_version(w).has_value());
    EXPECT_FALSE(pulsing());

    // A later positive answer while the dialog is still open only refreshes.
    while_open = [&] { P::update_result(w, answer(true, "2.1.0")); };
    // The 2.1.0 answer arrives inside this call, while the 2.0.0 dialog is open. The window must
    // therefore mark the dialog as shown before opening it, or the inner answer would open a
    // second one, and must not write 2.0.0 back afterwards.
    P::update_result(w, answer(true, "2.0.0"));
    while_open = nullptr;
    EXPECT_EQ(dialogs, std::vector<std::string>{"2.0.0"});
    EXPECT_TRUE(P::update_available(w));
    EXPECT_TRUE(P::update_dialog_shown(w));
    EXPECT_EQ(P::latest_version(w), "2.1.0");
    EXPECT_TRUE(pulsing());
    EXPECT_TRUE(logs.contains("[UPDATE] New version detected: 2.0.0", "INFO"));
    EXPECT_TRUE(logs.contains("[UPDATE] New version detected: 2.1.0", "INFO"));

    // Every later answer: positive only logs; none or negative keeps what is known.
    for (const auto& a : {answer(true, "2.2.0"), std::optional<UpdateInfo>{}, answer(false, "9.9.9")})
        P::update_result(w, a);
    EXPECT_EQ(dialogs.size(), 1u);
    // The negative answer carrying 9.9.9 came last and must not replace the version from the last
    // positive one.
    EXPECT_EQ(P::latest_version(w), "2.2.0");
    EXPECT_TRUE(P::update_available(w));
    EXPECT_TRUE(pulsing());
}

// A notice given through set_update_notice counts as this run's dialog, so the periodic answer for
// the same version lights the indicator without opening another.
TEST_F(WindowServices, AStartUpUpdateDialogKeepsThePeriodicNoticeQuiet) {
    MainWindow& w = build_counting();
    w.set_update_notice("2.0.0");
    dialog_result = QDialog::Accepted;
    P::update_result(w, answer(true, "2.0.0"));
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(pulsing());
}

// Replaces the function that starts the check with one that keeps its callback. The test can then
// hold the answer back and deliver it by hand, without a thread or a network.
TEST_F(WindowServices, TheUpdateTimerStartsAnOffThreadCheckWhoseAnswerComesBack) {
    MainWindow& w = build_counting();
    QTimer& timer = P::update_check_timer(w);
    EXPECT_TRUE(timer.isActive());
    EXPECT_FALSE(timer.isSingleShot());
    // 15 * 60 * 1000 is 900,000 ms, a quarter of an hour between checks.
    EXPECT_EQ(timer.interval(), 15 * 60 * 1000);

    std::vector<QObject*> contexts;
    std::function<void(std::optional<UpdateInfo>)> pending;
    P::start_update_check(w) = [&](QObject* context, std::function<void(std::optional<UpdateInfo>)> cb) {
        contexts.push_back(context);
        pending = std::move(cb);
    };
    // An interval of 0 makes the timer due on the next pass of the event loop. The loop below
    // gives up after 50 passes, so a timer that is not wired fails the test instead of hanging it.
    timer.start(0);
    for (int i = 0; i < 50 && contexts.empty(); ++i) QCoreApplication::processEvents();
    // The timer repeats, so it is stopped before further events can start more checks.
    timer.stop();
    ASSERT_EQ(contexts, std::vector<QObject*>{&w}) << "bound to the window";
    EXPECT_TRUE(dialogs.empty()) << "the kick only starts the check";
    pending(answer(true, "3.0.0"));
    EXPECT_EQ(dialogs, std::vector<std::string>{"3.0.0"});

    P::start_update_check(w) = [](QObject*, std::function<void(std::optional<UpdateInfo>)>) {
        throw std::runtime_error("no pool");
    };
    // Called directly, as the timer is stopped by now. The exception has to be caught inside and
    // logged, or it would end this test.
    P::check_for_update(w);
    EXPECT_TRUE(logs.contains("[UPDATE] Update check failed (non-fatal): no pool", "ERROR"));
}

}  // namespace
}  // namespace pelko::test
