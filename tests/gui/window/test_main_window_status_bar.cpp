// The window's status bar (status text and its eliding label, loading bar, version label, source
// badge, the controls row) and the connect button (width, per-state looks, the order in which
// its text, state and look change).

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include "controllers/session_probe.h"
#include "gui/dialogs/settings_dialog.h"
#include "gui/sliders/refresh_rate_slider.h"
#include "gui/theme/theme_manager.h"
#include "gui/widgets/source_badge.h"
#include "gui/window/elided_label.h"
#include "gui/window/top_control_bar.h"
#include "main_window_fixture.h"
#include "support/history_fixtures.h"
#include "version.h"

namespace pelko::test {
namespace {

// Drives a main window built by the fixture and reads its widgets back, mostly by walking tables
// of cases and comparing texts, sizes, style sheets and properties. Colours are expected by token:
// tok asks for the token's value under the theme now applied, so an expectation must be worked out
// after apply_theme. Style sheets go through parse_sheet, which makes them maps indexed by
// selector and property. Message times are not waited for: the window's delayed calls land in the
// fixture's scheduled list, and run_scheduled plays those of one delay and returns how many ran.
// Several tables are chains in which a row starts from the state the row before it left, so their
// order matters.
QString tok(const char* name) { return QString::fromStdString(get_theme_color(name)); }

// selector -> (property -> value) of a style sheet written as "sel { p: v; ... }" rules.
using Rules = std::map<QString, std::map<QString, QString>>;
// Cuts the sheet at closing braces, then each piece at its opening brace, then the body at
// semicolons. "QPushButton { color: red; outline: none; }" gives out["QPushButton"] the pairs
// color/red and outline/none. Nested braces, and braces or semicolons inside a value, are not
// understood, so it fits flat sheets only.
Rules parse_sheet(const QString& sheet) {
    Rules out;
    for (const QString& rule : sheet.split(QLatin1Char('}'), Qt::SkipEmptyParts)) {
        const int open = rule.indexOf(QLatin1Char('{'));
        // What follows the last closing brace, such as a line end, has no opening brace and is not
        // a rule.
        if (open < 0) continue;
        // Two rules with the same selector text share one entry, where a later value replaces an
        // earlier one. The selector is kept as written apart from its outer blanks, so
        // "QPushButton:hover" is a key of its own beside "QPushButton".
        auto& decls = out[rule.left(open).trimmed()];
        for (const QString& d : rule.mid(open + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const int colon = d.indexOf(QLatin1Char(':'));
            // The first colon ends the name, so a value with colons of its own stays whole. A
            // piece without a colon, such as the blank before the closing brace, is dropped.
            if (colon > 0) decls[d.left(colon).trimmed()] = d.mid(colon + 1).trimmed();
        }
    }
    return out;
}

// The shown text of an eliding label (its own text() is the whole message).
QString shown(const ElidedLabel& l) { return static_cast<const QLabel&>(l).text(); }

// Both suites take everything from the fixture; the two empty classes serve to group the tests
// under separate suite names.
class StatusBar : public MainWindowFixture {};
class ConnectButton : public MainWindowFixture {};

// ============================================================================================
// Status text
// ============================================================================================

TEST_F(StatusBar, StatusLineFormats) {
    struct Case {
        const char* main;
        const char* detail;
        const char* status;
        const char* expected;
    };
    // The line is built as "[status] main - detail", and an empty part goes together with its
    // brackets or its " - ". A status does not always give a tag: "Disconnecting" adds none, while
    // HISTORY MODE, WARNING and LIVE do.
    const Case cases[] = {
        {"Settings saved", "", "", "Settings saved"},
        {"Disconnecting...", "", "Disconnecting", "Disconnecting..."},
        {"", "Viewing SPX 2025-03-14", "HISTORY MODE", "[HISTORY MODE] Viewing SPX 2025-03-14"},
        {"", "Viewing", "", "Viewing"},
        {"Data feed recovered", "Live updates resumed", "", "Data feed recovered - Live updates resumed"},
        {"Connection Lost", "Auto-reconnecting... Click the connect button to use new settings.", "WARNING",
         "[WARNING] Connection Lost - Auto-reconnecting... Click the connect button to use new settings."},
        {"", "", "", ""},
        {"a <b>tag</b>", "x", "LIVE", "[LIVE] a <b>tag</b> - x"},
    };
    MainWindow& w = build();
    // With automatic detection QLabel would draw the "<b>tag</b>" row as bold text and lose the
    // angle brackets.
    EXPECT_EQ(P::status_label(w)->textFormat(), Qt::PlainText);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The rows run on one window, so each call also has to replace the line before it in full.
        // The all-empty row comes after a long warning and must clear it.
        w.update_status(c.main, c.detail, c.status);
        EXPECT_EQ(status(), c.expected);
    }
}

// A passing message (Save in Settings) stands its full time over the view's status: through the
// same status said again at each frame and through a part the same view's status gains or
// changes; the latest view status shows at its end. Another view (here the mode) ends it at once,
// and its end then changes nothing. A second answer to a press shows at once and outlives the
// first one's end.
TEST_F(StatusBar, APassingMessageGivesWayEarlyOnlyToAnotherView) {
    MainWindow& w = build();
    // Calls with another label change the detail but not the mode, so they count as one view whose
    // status has moved on.
    const auto view = [&w](const std::string& label) {
        w.update_status("", "Viewing: 2026-01-09 - " + label, "HISTORY MODE");
    };
    const auto save = [&w] { P::settings_saved(w, SavedSettings{}); };
    // Drops what building the window may have scheduled, so that the counts below are about
    // messages alone.
    scheduled.clear();

    view("0DTE");
    save();
    EXPECT_EQ(status(), "Settings saved");
    view("0DTE");  // the next frame of the same view
    EXPECT_EQ(status(), "Settings saved");
    view("1DTE");  // the same view, its status changed
    EXPECT_EQ(status(), "Settings saved");
    // One end has run, for the one message: the two view() calls in between neither restarted its
    // time nor added a second end. The text that then appears is the 1DTE status, which was taken
    // in while the message covered it.
    EXPECT_EQ(run_scheduled(PASSING_STATUS_MS), 1);
    EXPECT_EQ(status(), "[HISTORY MODE] Viewing: 2026-01-09 - 1DTE");

    save();
    // The mode is set straight on the session, before the status is written, because the mode is
    // what makes the next status belong to another view.
    SessionProbe::is_live_mode(*w.session()) = true;
    w.update_status("Live Update", "Market open", "LIVE");
    EXPECT_EQ(status(), "[LIVE] Live Update - Market open");
    // Plays the end of the message that the live status has already replaced. It must find nothing
    // of its own to take down and leave the line as it is.
    run_scheduled(PASSING_STATUS_MS);
    EXPECT_EQ(status(), "[LIVE] Live Update - Market open");
    EXPECT_EQ(scheduled_count(PASSING_STATUS_MS), 0);

    save();
    w.show_passing_status("Screenshot saved", "shot.png");
    EXPECT_EQ(status(), "Screenshot saved - shot.png");
    ASSERT_EQ(scheduled_count(PASSING_STATUS_MS), 2);
    // The two ends are taken out to be played one at a time, since run_scheduled would play both
    // together and hide which of them changed the line. A moved-from vector is valid but its
    // contents are not specified, hence the clear() after it.
    const std::vector<Scheduled> ends = std::move(scheduled);
    scheduled.clear();
    // Entries stand in the order they were scheduled: ends[0] belongs to "Settings saved" and
    // ends[1] to "Screenshot saved". The first must not take down a message it did not start.
    ends[0].fn();
    EXPECT_EQ(status(), "Screenshot saved - shot.png");
    ends[1].fn();
    EXPECT_EQ(status(), "[LIVE] Live Update - Market open");
}

// Two rows lost in one second, told by the session one right after the other (one while
// recording, one after a switch): each is read for its full time in turn, over the view's status
// and the recording note it gains meanwhile, and then the view's status shows. The same words told
// again while they wait are not told twice; an answer to the user's press (Save in Settings) shows
// at once, and the loss it cut short is told again after it, in full.
TEST_F(StatusBar, MessagesToldTogetherEachStandTheirFullTimeInTurn) {
    MainWindow& w = build();
    const UtcTime t = at(now);
    // The two notices differ in their time and in when the rows were lost, so their texts differ
    // too. With equal texts the second would count as the first one repeated and would not be told
    // in its turn.
    const std::string first = rows_not_saved_status(RowsNotSaved{"SPX.db", {t + 8}, WriteFault::WriteRefused,
                                                                 LostWhen::Recording});
    const std::string second = rows_not_saved_status(RowsNotSaved{"SPX.db", {t + 17}, WriteFault::WriteRefused,
                                                                  LostWhen::AfterSwitch});
    const std::string live = "[LIVE] Live Update - Recording stopped: write refused (see log) - Market open";
    scheduled.clear();
    // The session's news comes in through SessionHost, where a message waits for the one on
    // screen. The answers to the user's presses in the test above took the line at once.
    SessionHost& host = P::session_host(w);
    w.update_status("Live Update", "Market open", "LIVE");
    host.show_passing_status("Rows not saved", first);
    host.show_passing_status("Rows not saved", second);
    host.show_passing_status("Rows not saved", second);
    EXPECT_EQ(status(), "Rows not saved - " + first);
    w.update_status("Live Update", "Recording stopped: write refused (see log) - Market open", "LIVE");
    EXPECT_EQ(status(), "Rows not saved - " + first);
    // Although two messages are pending, one end is scheduled: a waiting message gets its time
    // when it comes on screen, not when it is told. If both times started together, the second
    // would be over as soon as it showed.
    ASSERT_EQ(run_scheduled(PASSING_STATUS_MS), 1);
    EXPECT_EQ(status(), "Rows not saved - " + second);
    w.update_status("Live Update", "Recording stopped: write refused (see log) - Market open", "LIVE");
    EXPECT_EQ(status(), "Rows not saved - " + second);
    P::settings_saved(w, SavedSettings{});
    EXPECT_EQ(status(), "Settings saved");
    ASSERT_EQ(run_scheduled(PASSING_STATUS_MS), 2);  // the loss's first time, cut short, and the answer's
    EXPECT_EQ(status(), "Rows not saved - " + second);
    // The loss told again has an end of its own, scheduled when it came back, so it does not live
    // on what was left of its first time.
    ASSERT_EQ(run_scheduled(PASSING_STATUS_MS), 1);
    // The line falls back to the latest status written under the messages, with the recording note
    // in it, not to the one that stood when the first message came. That no end is left also shows
    // that the repeated second notice was not queued again.
    EXPECT_EQ(status(), live);
    EXPECT_EQ(scheduled_count(PASSING_STATUS_MS), 0);
}

// A row lost while recording SPX is told; the user switches to NDX, which reconnects: the loss
// stands through the switch, waits while the connection's steps are said, and once the new view's
// status is written it is told again, for its full time.
TEST_F(StatusBar, NewsOfRowsLostOutlivesASwitchThatReconnectsAndItsSteps) {
    MainWindow& w = build();
    const std::string detail =
        rows_not_saved_status(RowsNotSaved{"SPX.db", {at(now) + 8}, WriteFault::WriteRefused, LostWhen::Recording});
    const std::string lost = "Rows not saved - " + detail;
    scheduled.clear();
    w.update_status("Live Update", "Market open", "LIVE");
    P::session_host(w).show_passing_status("Rows not saved", detail);
    EXPECT_EQ(status(), lost);

    P::switch_instrument(w, get_registry().get("NDX"), true);
    // If the switch had been refused, the steps below would still change the line but would say
    // nothing about a loss outliving a switch, so the test stops here.
    ASSERT_EQ(w.session()->instrument().id(), "NDX");
    mgr().on_progress(10, "Connecting to GexBot...");
    // A connection step takes the line from the loss at once, yet the loss is not used up: it is
    // kept to be told again later.
    EXPECT_EQ(status(), "Connecting to GexBot...");
    run_scheduled(PASSING_STATUS_MS);  // the loss's first time, cut short by the step
    mgr().on_progress(100, "Connected to GexBot");
    // The loss does not come back merely because its first time ran out or the connection was
    // made; the last step stays until a view status is written.
    EXPECT_EQ(status(), "Connected to GexBot");

    // Writing the new view's status is what lets the waiting loss return. The status itself is
    // kept underneath and shows once the loss has had its time.
    w.update_status("Live Update", "Market open", "LIVE");
    EXPECT_EQ(status(), lost);
    // One fresh end, for the second telling. The end of the first telling was already played above
    // and can no longer cut this one short.
    ASSERT_EQ(scheduled_count(PASSING_STATUS_MS), 1);
    run_scheduled(PASSING_STATUS_MS);
    EXPECT_EQ(status(), "[LIVE] Live Update - Market open");
}

// A status line too wide for its room leaves out whole parts (the texts " - " joins) from its end;
// a first part too wide by itself ends in "…". The whole line is kept, and is the tooltip.
TEST_F(StatusBar, APassingMessageStandsOnAPreciseTimerOfItsFullTime) {
    // The window's own timers, not the test's seam: a coarse timer ends the message up to 5 % early.
    std::filesystem::create_directories(data_dir());
    MainWindow::Options o = options();
    o.schedule = {};
    window = std::make_unique<MainWindow>(std::move(o));
    // The timers that exist before the message are remembered, so that the one it starts can be
    // told from the window's other timers. The search sees only timers that have the window as an
    // ancestor.
    const QList<QTimer*> before = window->findChildren<QTimer*>();
    window->show_passing_status("Screenshot saved");
    std::vector<QTimer*> ends;
    // A new timer counts if it is running, fires once and has exactly the message's length. The
    // precise type is then checked on the single match, and the ASSERT on the size keeps front()
    // from being called on an empty vector.
    for (QTimer* t : window->findChildren<QTimer*>())
        if (!before.contains(t) && t->isActive() && t->isSingleShot() && t->interval() == PASSING_STATUS_MS)
            ends.push_back(t);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends.front()->timerType(), Qt::PreciseTimer);
}

TEST_F(StatusBar, ElidedLabelShowsTheStartAndKeepsTheWholeText) {
    const QString full = QStringLiteral("Connection Lost - Auto-reconnecting... Click the connect button to use new settings.");
    const QString first = QStringLiteral("Connection Lost");
    ElidedLabel label(QStringLiteral("Ready"));
    label.show();
    const QFontMetricsF fm(label.font());

    enum class Shows { Whole, FirstPart, Elided };
    struct Step {
        const char* name;
        int width;
        QString text;
        Shows shows;
    };
    // Widths come from the label's own font, so the steps hold whatever font the machine has. The
    // advance is a fraction, and rounding it down could leave the first part a pixel short of
    // room.
    const int first_w = static_cast<int>(std::ceil(fm.horizontalAdvance(first)));
    // The steps share one label. The second keeps the text and widens the label, so the whole line
    // can come back only if the label builds it from the kept text and not from the shortened one.
    // The third halves the room of "Connection Lost", which then has to be cut inside the part.
    const Step steps[] = {
        {"narrow: the first part whole", first_w + 20, full, Shows::FirstPart},
        {"widened until it fits", static_cast<int>(std::ceil(fm.horizontalAdvance(full))) + 40, full, Shows::Whole},
        {"narrower than the first part", first_w / 2, full, Shows::Elided},
        {"empty text", 60, QString(), Shows::Whole},
        {"markup stays text", 40, QStringLiteral("<b>bold</b> and a long tail of words"), Shows::Elided},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        label.resize(s.width, label.height());
        label.setText(s.text);
        QApplication::processEvents();
        // A null QString compares equal to an empty one, so the comparison alone would let a null
        // text pass. The isNull check below is what holds the label to returning an empty string
        // that is not null.
        const QString want_full = s.text.isNull() ? QStringLiteral("") : s.text;
        EXPECT_EQ(label.text(), want_full);
        EXPECT_FALSE(label.text().isNull());
        EXPECT_LE(fm.horizontalAdvance(shown(label)), label.contentsRect().width());
        switch (s.shows) {
            case Shows::Whole:
                EXPECT_EQ(shown(label), want_full);
                // A tooltip is there only while something is left out. The widening step also
                // checks that the tooltip of the narrow step is taken away again.
                EXPECT_TRUE(label.toolTip().isEmpty());
                break;
            case Shows::FirstPart:
                EXPECT_EQ(shown(label), first);
                EXPECT_EQ(label.toolTip(), plain_tooltip(want_full));
                break;
            case Shows::Elided:
                EXPECT_TRUE(shown(label).endsWith(QChar(0x2026))) << shown(label).toStdString();
                // Without its last character, the ellipsis, the shown text must be a true
                // beginning of the message: "Connec…" leaves "Connec". This rules out a label that
                // shortens in the middle or at the front.
                EXPECT_TRUE(want_full.startsWith(shown(label).chopped(1))) << shown(label).toStdString();
                EXPECT_EQ(label.toolTip(), plain_tooltip(want_full));
                break;
        }
    }
    // Markup in a tooltip would be drawn as rich text: it is escaped to read as typed.
    EXPECT_TRUE(label.toolTip().contains(QStringLiteral("&lt;b&gt;"))) << label.toolTip().toStdString();
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST_F(StatusBar, ElidedLabelShowsWhatFitsAndKeepsTheWholeMessage) {
    const QString message = "Connection Lost - Auto-reconnecting... Click the connect button to use new settings.";
    ElidedLabel label(message);
    // With no margins the full width belongs to the text, so the advance can be compared with the
    // plain 60 below.
    label.setContentsMargins(0, 0, 0, 0);
    label.show();  // a hidden widget gets its resize events only when shown
    const QFontMetrics fm = label.fontMetrics();
    // A least width of 0 lets a layout squeeze the label as far as it needs to, while the size
    // hint still asks for the whole message. Together they let the text give way before the
    // controls beside it do.
    EXPECT_EQ(label.minimumSizeHint().width(), 0);
    EXPECT_GE(label.sizeHint().width(), fm.horizontalAdvance(message));

    label.resize(60, 20);
    EXPECT_EQ(label.text(), message);
    // QLabel::text() is called by its qualified name to get the text on screen; label.text()
    // returns the whole message.
    EXPECT_TRUE(label.QLabel::text().endsWith(QChar(0x2026)));
    EXPECT_LE(fm.horizontalAdvance(label.QLabel::text()), 60);
    // The message has no characters that need escaping, so the tooltip equals it letter for
    // letter.
    EXPECT_EQ(label.toolTip(), message);
    // The hint still asks for the whole message's room.
    EXPECT_GE(label.sizeHint().width(), fm.horizontalAdvance(message));

    label.resize(fm.horizontalAdvance(message) + 10, 20);
    EXPECT_EQ(label.QLabel::text(), message);
    EXPECT_TRUE(label.toolTip().isEmpty());

    label.setText("Ready");
    EXPECT_EQ(label.text(), "Ready");
    EXPECT_EQ(label.QLabel::text(), "Ready");
    // With no room at all the text is still kept, and the tooltip has to carry even a word as
    // short as "Ready".
    label.resize(0, 20);
    EXPECT_EQ(label.text(), "Ready");
    EXPECT_EQ(label.toolTip(), "Ready");
    // Plain text: markup is shown as it is.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST_F(StatusBar, ElidedLabelAsksForTheWholeTextButGivesWayToNothing) {
    const QString full = QStringLiteral("Historical data loaded - 2,340 snapshots from the recorded day");
    ElidedLabel label(full);
    label.show();
    label.resize(50, label.height());
    QApplication::processEvents();
    // The hints below are worth comparing only while the label really shows a shortened text. If
    // it showed everything, a hint taken from the shown text would pass as well.
    ASSERT_NE(shown(label), full);
    // An ordinary label with the same text gives the sizes to expect, so none has to be written as
    // a number that depends on the font.
    QLabel whole(full);
    // Measured through the shown text's advance: within a pixel of a label holding it all.
    EXPECT_NEAR(label.sizeHint().width(), whole.sizeHint().width(), 1);
    EXPECT_EQ(label.sizeHint().height(), whole.sizeHint().height());
    EXPECT_EQ(label.minimumSizeHint().width(), 0);
    EXPECT_EQ(label.minimumSizeHint().height(), whole.minimumSizeHint().height());
}

TEST_F(StatusBar, NarrowWindowShortensTheTextAndKeepsTheControlsWhole) {
    MainWindow& w = build();
    w.resize(900, MainWindow::MIN_WINDOW_HEIGHT);
    w.show();
    // One part of more than 400 characters, far wider than the window. As parts are left out
    // whole, even its short beginning "Auto-reconnecting..." must not show.
    const std::string detail(400, 'x');
    w.update_status("Connection Lost", "Auto-reconnecting... " + detail, "WARNING");
    QApplication::processEvents();
    // The top bar's rows set the floor (a few pixels above 900).
    ASSERT_LT(w.width(), 1000);

    QPushButton& button = *P::connect_button(w);
    // The button sits inside nested widgets, so its corner is mapped to window coordinates before
    // it is compared with the window's edges.
    const QRect in_window(button.mapTo(&w, QPoint(0, 0)), button.size());
    EXPECT_TRUE(button.isVisible());
    EXPECT_GE(in_window.left(), 0);
    // QRect::right() is left + width - 1, the last pixel inside, so the furthest allowed value is
    // the window's width less one.
    EXPECT_LE(in_window.right(), w.width() - 1);
    // The button's least and greatest width are the same, and a row that ran out of room must not
    // have squeezed it below that.
    EXPECT_EQ(button.width(), button.minimumWidth());

    ElidedLabel& label = *P::status_label(w);
    EXPECT_EQ(label.text().toStdString(), status());
    // The long detail is left out whole.
    EXPECT_EQ(shown(label), QStringLiteral("[WARNING] Connection Lost"));
    EXPECT_FALSE(label.toolTip().isEmpty());
    // Left to right: badge, text, then the controls row.
    auto& badge = *P::source_badge(w);
    const int label_x = label.mapTo(&w, QPoint(0, 0)).x();
    EXPECT_LT(badge.mapTo(&w, QPoint(0, 0)).x(), label_x);
    // The version label is the first item of the controls row, so a text that ends before it
    // overlaps none of the controls.
    EXPECT_LE(label_x + label.width(), P::version_label(w)->mapTo(&w, QPoint(0, 0)).x());

    // Widened, the whole message shows again.
    w.resize(4000, MainWindow::MIN_WINDOW_HEIGHT);
    w.update_status("Connected", "Live data");
    QApplication::processEvents();
    EXPECT_EQ(shown(label), QStringLiteral("Connected - Live data"));
    EXPECT_TRUE(label.toolTip().isEmpty());
}

// ============================================================================================
// Construction of the bar
// ============================================================================================

TEST_F(StatusBar, ControlsRowHoldsEveryWidgetInOrder) {
    MainWindow& w = build();
    EXPECT_EQ(w.statusBar(), P::status_bar(w).data());
    EXPECT_FALSE(P::status_bar(w)->isSizeGripEnabled());
    EXPECT_EQ(P::status_label(w)->objectName(), QStringLiteral("status_text_label"));
    EXPECT_EQ(P::status_label(w)->minimumWidth(), 0);
    EXPECT_TRUE(P::status_bar(w)->isAncestorOf(P::source_badge(w)));
    EXPECT_TRUE(P::status_bar(w)->isAncestorOf(P::status_label(w)));
    EXPECT_EQ(P::source_badge(w)->cursor().shape(), Qt::PointingHandCursor);

    // The controls row is reached through the connect button: the widget that holds the button
    // also owns the row's layout. The cast gives null if that layout is not a horizontal box, and
    // the ASSERT stops before it is used.
    auto* row = qobject_cast<QHBoxLayout*>(P::connect_button(w)->parentWidget()->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->contentsMargins(), QMargins(0, P::sb_pad, 0, P::sb_pad));
    EXPECT_EQ(row->spacing(), P::sb_spacing);
    EXPECT_TRUE(P::connect_button(w)->parentWidget()->testAttribute(Qt::WA_NoSystemBackground));

    struct Item {
        const char* what;
        QWidget* widget;  // null: a divider
        QSize size;       // empty: not fixed
        const char* tooltip;
    };
    const QSize square(P::sb_btn, P::sb_btn);
    const QSize divider(1, P::sb_sep_h);
    // The entries stand in layout order and are matched by position. A widget added to the row,
    // moved or taken out needs the same change here.
    const Item items[] = {
        {"version", P::version_label(w), {}, ""},
        {"divider", nullptr, divider, ""},
        {"control bar toggle", P::ctrl_bar_toggle(w), square, "Toggle Control Bar"},
        {"timeline toggle", P::history_bar_toggle(w), square, "Toggle Timeline"},
        {"divider", nullptr, divider, ""},
        {"screenshot", P::screenshot_button(w), square, "Screenshot"},
        {"settings", P::setup_button(w), square, "Settings"},
        {"divider", nullptr, divider, ""},
        {"instrument selector", P::instrument_selector(w), QSize(90, P::sb_connect_h), ""},
        {"connect", P::connect_button(w), {}, ""},
    };
    // The loop below uses the layout's index on this table, so the counts must agree before it
    // starts; otherwise it would read past the end.
    ASSERT_EQ(row->count(), static_cast<int>(std::size(items)));
    for (int i = 0; i < row->count(); ++i) {
        const Item& it = items[i];
        SCOPED_TRACE(it.what);
        QWidget* got = row->itemAt(i)->widget();
        ASSERT_NE(got, nullptr);
        if (it.widget) {
            EXPECT_EQ(got, it.widget);
        } else {
            // A divider has no accessor to compare with, so it is known by its kind: a QFrame with
            // the divider role, drawn as a sunken vertical line.
            auto* line = qobject_cast<QFrame*>(got);
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->property("role").toString(), QStringLiteral("divider"));
            EXPECT_EQ(line->frameShape(), QFrame::VLine);
            EXPECT_EQ(line->frameShadow(), QFrame::Sunken);
        }
        // A default QSize is -1 by -1, which isEmpty() reports as empty, so the version label and
        // the connect button pass without a size check. Where a size is given, equal minimum and
        // maximum mean the widget is fixed.
        if (!it.size.isEmpty()) {
            EXPECT_EQ(got->minimumSize(), it.size);
            EXPECT_EQ(got->maximumSize(), it.size);
        }
        EXPECT_EQ(got->toolTip().toStdString(), it.tooltip);
        // The base class takes in push buttons and the instrument tool button alike and leaves out
        // the label and the dividers. Without NoFocus, a click on one of these buttons could take
        // the keyboard focus from the rest of the window.
        if (qobject_cast<QAbstractButton*>(got)) {
            EXPECT_EQ(got->focusPolicy(), Qt::NoFocus);
            EXPECT_EQ(got->cursor().shape(), Qt::PointingHandCursor);
        }
    }
    for (QPushButton* b : {P::screenshot_button(w).data(), P::setup_button(w).data()}) {
        EXPECT_EQ(b->objectName(), QStringLiteral("status_icon_btn"));
        EXPECT_EQ(b->iconSize(), QSize(P::sb_icon, P::sb_icon));
        EXPECT_TRUE(b->text().isEmpty());
    }
    for (QPushButton* t : {P::ctrl_bar_toggle(w).data(), P::history_bar_toggle(w).data()}) {
        EXPECT_TRUE(t->isCheckable());
        EXPECT_TRUE(t->isChecked());
        EXPECT_EQ(t->iconSize(), QSize(P::sb_icon, P::sb_icon));
        EXPECT_TRUE(t->text().isEmpty());
    }
    EXPECT_TRUE(P::ctrl_bar_icon_path(w).endsWith(QStringLiteral("assets/icons/home.png")));
    EXPECT_TRUE(P::history_bar_icon_path(w).endsWith(QStringLiteral("assets/icons/history.png")));
    EXPECT_FALSE(P::history_mode_active(w));
    EXPECT_EQ(P::version_label(w)->objectName(), QStringLiteral("version_label"));
}

TEST_F(StatusBar, InstrumentSelectorCarriesItsSymbolAndMenu) {
    MainWindow& w = build();
    QToolButton& sel = *P::instrument_selector(w);
    EXPECT_EQ(sel.objectName(), QStringLiteral("instrument_selector"));
    EXPECT_EQ(sel.popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(sel.menu(), P::instrument_menu(w).data());
    EXPECT_EQ(P::instrument_menu(w)->parent(), &w);
    EXPECT_EQ(P::instrument_menu(w)->objectName(), QStringLiteral("instrument_menu"));

    // The selector is a tool button with a layout of its own, holding label, separator and arrow.
    // The label has the stretch, so it gets the room left over: of the 90 pixels, 4 go to the
    // margins, 1 to the separator and 20 to the arrow, which leaves 65.
    auto* inner = qobject_cast<QHBoxLayout*>(sel.layout());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->contentsMargins(), QMargins(2, 0, 2, 0));
    EXPECT_EQ(inner->spacing(), 0);
    ASSERT_EQ(inner->count(), 3);
    EXPECT_EQ(inner->itemAt(0)->widget(), P::inst_label(w).data());
    EXPECT_EQ(inner->stretch(0), 1);
    EXPECT_EQ(inner->itemAt(1)->widget(), P::inst_sep(w).data());
    EXPECT_EQ(inner->itemAt(2)->widget(), P::inst_arrow(w).data());

    EXPECT_EQ(P::inst_label(w)->text().toStdString(), SessionProbe::instrument(*w.session()).index().symbol());
    EXPECT_EQ(P::inst_label(w)->objectName(), QStringLiteral("inst_label"));
    EXPECT_EQ(P::inst_sep(w)->objectName(), QStringLiteral("inst_sep"));
    EXPECT_EQ(P::inst_sep(w)->frameShape(), QFrame::VLine);
    EXPECT_EQ(P::inst_sep(w)->minimumSize(), QSize(1, 16));
    EXPECT_EQ(P::inst_sep(w)->maximumSize(), QSize(1, 16));
    EXPECT_EQ(P::inst_arrow(w)->objectName(), QStringLiteral("inst_arrow"));
    EXPECT_EQ(P::inst_arrow(w)->minimumWidth(), 20);
    EXPECT_EQ(P::inst_arrow(w)->maximumWidth(), 20);
    // Presses reach the button under the pieces, which opens the menu.
    for (QWidget* piece : {static_cast<QWidget*>(P::inst_label(w)), static_cast<QWidget*>(P::inst_sep(w)),
                           static_cast<QWidget*>(P::inst_arrow(w))})
        EXPECT_TRUE(piece->testAttribute(Qt::WA_TransparentForMouseEvents)) << piece->objectName().toStdString();
}

// ============================================================================================
// Loading bar
// ============================================================================================

TEST_F(StatusBar, LoadingBarLooksFollowTheConnection) {
    MainWindow& w = build();
    QProgressBar& bar = *P::loading_bar(w);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_FALSE(P::loading_bar_active(w));
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.maximum(), 100);
    EXPECT_EQ(bar.minimumSize(), QSize(180, 18));
    EXPECT_EQ(bar.maximumSize(), QSize(180, 18));
    EXPECT_FALSE(bar.isTextVisible());
    EXPECT_EQ(bar.format(), QStringLiteral("%p%"));

    struct Step {
        const char* name;
        std::function<void(MainWindowFixture&)> act;
        bool shown;
        int value;
        const char* status;  // the status text after the step
    };
    // The steps run in order on one window, and the value carries over: 10, then 40, which stays
    // through the failure although the bar hides, and only the next connect sets it back to 0. The
    // report without a message moves the bar and leaves the earlier words standing. A null status
    // means the text is not checked at that step.
    const Step steps[] = {
        {"connect", [](MainWindowFixture& f) { f.window->connect(); }, true, 0, nullptr},
        {"report with a message", [](MainWindowFixture& f) { f.mgr().on_progress(10, "Connecting to API..."); }, true,
         10, "Connecting to API..."},
        {"report without a message", [](MainWindowFixture& f) { f.mgr().on_progress(40, ""); }, true, 40,
         "Connecting to API..."},
        {"failure keeps the value", [](MainWindowFixture& f) { f.mgr().fail("socket refused"); }, false, 40,
         "Connection failed: socket refused"},
        {"the next connect resets it", [](MainWindowFixture& f) { f.window->connect(); }, true, 0, nullptr},
        {"cancelled", [](MainWindowFixture& f) { f.window->toggle_connection(); }, false, 0, nullptr},
        {"report after idle", [](MainWindowFixture& f) { P::update_loading_bar(*f.window, 25, {}); }, true, 25,
         nullptr},
        {"hidden", [](MainWindowFixture& f) { P::hide_loading_bar(*f.window); }, false, 0, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(*this);
        // isHidden() tells whether the bar itself was hidden, whatever the window's state.
        // isVisible() would also need the window to be on screen.
        EXPECT_EQ(!bar.isHidden(), s.shown);
        EXPECT_EQ(P::loading_bar_active(w), s.shown);
        EXPECT_EQ(bar.isTextVisible(), s.shown);
        EXPECT_EQ(bar.value(), s.value);
        if (s.status) {
            EXPECT_EQ(status(), s.status);
        }
        if (s.shown) {
            const Rules r = parse_sheet(bar.styleSheet());
            ASSERT_TRUE(r.count(QStringLiteral("QProgressBar")));
            // at() throws when a selector or property is missing, which fails the test. On the
            // const map the [] operator would not compile, and on a copy it would quietly add an
            // empty value.
            const auto& b = r.at(QStringLiteral("QProgressBar"));
            EXPECT_EQ(b.at(QStringLiteral("border")), QStringLiteral("1px solid ") + tok("ui_panel_border"));
            EXPECT_EQ(b.at(QStringLiteral("background-color")), tok("bg_overlay"));
            EXPECT_EQ(b.at(QStringLiteral("color")), tok("text_primary"));
            EXPECT_EQ(b.at(QStringLiteral("text-align")), QStringLiteral("center"));
            EXPECT_EQ(b.at(QStringLiteral("border-radius")), QStringLiteral("2px"));
            EXPECT_EQ(b.at(QStringLiteral("font-size")), QStringLiteral("11px"));
            EXPECT_EQ(r.at(QStringLiteral("QProgressBar::chunk")).at(QStringLiteral("background-color")),
                      tok("accent_success"));
            EXPECT_EQ(bar.format(), QStringLiteral("%p%"));
            EXPECT_TRUE(bar.alignment().testFlag(Qt::AlignHCenter));
        }
    }
}

TEST_F(StatusBar, ThemeChangeKeepsTheLoadingBarStateInNewColours) {
    MainWindow& w = build();
    QProgressBar& bar = *P::loading_bar(w);
    get_theme_manager().apply_theme("light");
    // Refreshing the colours of an idle bar must not bring it on screen, which could happen if the
    // refresh went through the same steps as a progress report.
    P::refresh_status_bar_theme(w);
    EXPECT_TRUE(bar.isHidden()) << "idle stays hidden";

    w.connect();
    mgr().on_progress(30, "Requesting market data...");
    get_theme_manager().apply_theme("forest");
    P::refresh_status_bar_theme(w);
    EXPECT_FALSE(bar.isHidden());
    // The refresh may write a new style sheet but has to leave the progress alone: the bar still
    // stands at the 30 reported before the theme changed.
    EXPECT_EQ(bar.value(), 30);
    EXPECT_EQ(parse_sheet(bar.styleSheet())[QStringLiteral("QProgressBar::chunk")][QStringLiteral("background-color")],
              tok("accent_success"));
    EXPECT_EQ(parse_sheet(bar.styleSheet())[QStringLiteral("QProgressBar")][QStringLiteral("background-color")],
              tok("bg_overlay"));
    EXPECT_FALSE(logs.contains("Failed to refresh status bar theme")) << logs.dump();
}

// ============================================================================================
// Version label
// ============================================================================================

TEST_F(StatusBar, VersionLabelColoursTheBetaTag) {
    struct Fragment {
        QString text;
        const char* token;
    };
    struct Case {
        const char* version;
        std::vector<Fragment> fragments;
    };
    // The trailing word "Beta" is shown in lower case and in the accent colour, and the text
    // before it keeps its blank. A doubled tag with blanks after it still gives one "beta". In "v3
    // <rc>" nothing is coloured, and the angle brackets must come through as text, although the
    // label draws rich text.
    const Case cases[] = {
        {"v1.6.1 Beta", {{QStringLiteral("v1.6.1 "), "text_secondary"}, {QStringLiteral("beta"), "accent"}}},
        {"v2.0.0", {{QStringLiteral("v2.0.0"), "text_secondary"}}},
        {"v1.7.0 Beta Beta  ", {{QStringLiteral("v1.7.0 "), "text_secondary"}, {QStringLiteral("beta"), "accent"}}},
        {"v3 <rc>", {{QStringLiteral("v3 <rc>"), "text_secondary"}}},
    };
    MainWindow& w = build();
    EXPECT_EQ(P::version_string(w), QString::fromUtf8(VERSION));
    for (const char* theme : {"tallmere", "light"}) {
        get_theme_manager().apply_theme(theme);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(theme) + " " + c.version);
            // The string is replaced in place and the label then rendered again, so these cases do
            // not depend on the version being built. That one is compared just once, before the
            // loop.
            P::version_string(w) = QString::fromUtf8(c.version);
            P::update_version_label(w);
            EXPECT_EQ(P::version_label(w)->textFormat(), Qt::RichText);
            // The label's HTML is loaded into a document and read back as runs of text with their
            // colours. The test thus checks what is drawn and not how the markup is written; it
            // could use other tags and still pass.
            QTextDocument doc;
            doc.setHtml(P::version_label(w)->text());
            std::vector<std::pair<QString, QString>> got;
            for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    got.emplace_back(it.fragment().text(), it.fragment().charFormat().foreground().color().name());
            ASSERT_EQ(got.size(), c.fragments.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].first, c.fragments[i].text);
                // Both colours go through QColor::name(), so two spellings of the same colour
                // compare equal.
                EXPECT_EQ(got[i].second, QColor(tok(c.fragments[i].token)).name());
            }
        }
    }
}

// ============================================================================================
// Source badge and feed-dependent controls
// ============================================================================================

TEST_F(StatusBar, SourceBadgeNamesTheDataOnScreen) {
    struct Case {
        const char* name;
        const char* active_feed;  // the configured feed
        bool live_view;
        bool connect;
        bool delayed;
        std::optional<DaySpec> viewed;  // a day file opened for viewing (yesterday)
        bool no_day;                    // the store holds no trading day
        std::optional<bool> live;
        std::optional<std::string> detail;
        std::optional<std::string> feed;
        const char* want_feed;
        bool want_live;
        const char* want_detail;
    };
    const DaySpec gexbot_file = DaySpec().with_rows(2).with_feed("gexbot");
    const DaySpec unmarked_file = DaySpec().with_rows(2);
    // An argument that is given wins over what the window would work out. Without a feed argument
    // the viewed file's own mark counts, and failing that the configured feed, which an empty feed
    // argument also falls back to. Without a detail argument a live badge says "Live" or
    // "Delayed", and a viewed file gives its trading day, or plain "History" if there is none.
    const Case cases[] = {
        {"live view, not connected", "gexbot", true, false, false, {}, false, {}, {}, {}, "gexbot", false,
         "Not connected"},
        {"connected", "ibkr", true, true, false, {}, false, {}, {}, {}, "ibkr", true, "Live"},
        {"connected on delayed data", "ibkr", true, true, true, {}, false, {}, {}, {}, "ibkr", true, "Delayed"},
        {"connected, told live", "ibkr", false, true, false, {}, false, true, {}, {}, "ibkr", true, "Live"},
        {"told live with a feed", "ibkr", false, false, false, {}, false, true, {}, "gexbot", "gexbot", true,
         "Live"},
        {"told live with an empty feed", "gexbot", false, false, false, {}, false, true, {}, "", "gexbot", true,
         "Live"},
        {"disconnected", "ibkr", true, false, false, {}, false, false, "Not connected", {}, "ibkr", false,
         "Not connected"},
        {"history of a marked file", "ibkr", false, false, false, gexbot_file, false, {}, {}, {}, "gexbot",
         false, "Recorded 2026-01-08"},
        {"history of an unmarked file", "gexbot", false, false, false, unmarked_file, false, false, {}, {},
         "gexbot", false, "Recorded 2026-01-08"},
        {"history with no trading day", "ibkr", false, false, false, unmarked_file, true, {}, {}, {}, "ibkr",
         false, "History"},
        {"history with its own feed and detail", "ibkr", false, false, false, unmarked_file, false, false,
         "Recorded 2026-01-07", "gexbot", "gexbot", false, "Recorded 2026-01-07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old window goes before the next one is built, so that a connection or a viewed file
        // from one row cannot colour the next.
        window.reset();
        MainWindow& w = build();
        config::DATA_FEEDS().put("active_feed", std::string(c.active_feed));
        if (c.connect) connect_live();
        provider().delayed = c.delayed;
        if (c.viewed) {
            // &c - cases is the row's index, so each row that opens a file gets a name of its own.
            const auto path = tmp.path() / (std::string("viewed_") + std::to_string(&c - cases) + ".db");
            make_day_file(path, *c.viewed);
            view_file(*SessionProbe::history(*w.session()), path, c.no_day ? TradingDay{} : READERS_YESTERDAY);
            // A file whose set-up for its family must write is set up by the writer: the first
            // read hands it over, and what is read after it is done names the file's feed.
            SessionProbe::history(*w.session())->get_count();
            SessionProbe::history(*w.session())->wait_for_writes();
        }
        // Set after connecting and after opening the file, so whatever those steps do to the mode,
        // the badge is worked out with the row's value.
        SessionProbe::is_live_mode(*w.session()) = c.live_view;
        P::update_source_badge(w, c.live, c.detail, c.feed);

        const SourceBadge& badge = *P::source_badge(w);
        EXPECT_EQ(badge.feed_id().toStdString(), c.want_feed);
        EXPECT_EQ(badge.live(), c.want_live);
        // The detail has to fill a whole line of the tooltip. A bare search for "Live" would also
        // be met by a longer line that merely contains the word.
        EXPECT_TRUE(badge.toolTip().contains(QStringLiteral("\n") + QString::fromUtf8(c.want_detail) + "\n"))
            << badge.toolTip().toStdString();
    }
    // The configuration outlives the window, so the feed is put back for the tests that run later
    // in the same process.
    config::DATA_FEEDS().put("active_feed", std::string("ibkr"));
}

TEST_F(StatusBar, PrecomputedFeedLosesTheStreamingStop) {
    struct Case {
        const char* name;
        bool precomputed;
        int slider_minimum;
    };
    // A minimum of 1 takes stop 0 off the slider. The second row follows the pre-computed one, so
    // the minimum has to come back from 1 to 0; the third applies a raw feed over a raw one and
    // must leave it there.
    const Case cases[] = {
        {"pre-computed feed", true, 1},
        {"raw feed", false, 0},
        {"raw feed after pre-computed", false, 0},
    };
    MainWindow& w = build();
    auto* slider = w.control_bar()->findChild<RefreshRateSlider*>();
    ASSERT_NE(slider, nullptr);
    // The provider is swapped inside the running session, so the session's own one is kept here
    // and put back before the window is torn down.
    const auto original = SessionProbe::ibkr(*w.session());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionProbe::ibkr(*w.session()) =
            std::make_shared<FakeMarketProvider>(SessionProbe::instrument(*w.session()), c.precomputed);
        // The badge is read before and after the call in each row: applying the feed to the
        // controls is a separate step from update_source_badge and must not do its work.
        const std::string badge_before = P::source_badge(w)->toolTip().toStdString();
        P::apply_feed_ui_state(w);
        EXPECT_EQ(slider->minimum(), c.slider_minimum);
        EXPECT_EQ(P::source_badge(w)->toolTip().toStdString(), badge_before) << "the badge is not touched";
    }
    SessionProbe::ibkr(*w.session()) = original;
}

// ============================================================================================
// Connect button
// ============================================================================================

TEST_F(ConnectButton, WidthHoldsTheWidestLabelAndNeverChanges) {
    MainWindow& w = build();
    QPushButton& b = *P::connect_button(w);
    EXPECT_EQ(b.minimumHeight(), P::sb_connect_h);
    EXPECT_EQ(b.maximumHeight(), P::sb_connect_h);
    EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(b.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(b.property("role").toString(), QStringLiteral("primary"));

    // Measures with the font the button has at the time of the call, so it gives a new result
    // after each setFont below.
    const auto widest = [&] {
        int most = 0;
        for (const QString& l : P::connect_button_labels()) most = std::max(most, b.fontMetrics().horizontalAdvance(l));
        return most;
    };
    struct Case {
        const char* name;
        int pixel_size;  // 0: the font the button was built with
        bool floor;      // the least width wins
    };
    const Case cases[] = {{"as built", 0, false}, {"small font", 6, true}, {"large font", 30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pixel_size) {
            QFont f = b.font();
            f.setPixelSize(c.pixel_size);
            b.setFont(f);
            // A new font does not by itself change the fixed width; the measuring has to be run
            // again.
            P::size_connect_button(w);
        }
        EXPECT_EQ(b.minimumWidth(), b.maximumWidth());
        // The width is the widest label plus 28, but at least sb_connect_w. A widest label of 90
        // pixels asks for 118, which counts only where the least width is smaller. The small font
        // checks that the floor wins, the large one that the text does.
        EXPECT_EQ(b.minimumWidth(), std::max(P::sb_connect_w, widest() + 28));
        if (c.floor) {
            EXPECT_EQ(b.minimumWidth(), P::sb_connect_w);
        }
        if (c.pixel_size == 30) {
            EXPECT_GT(b.minimumWidth(), P::sb_connect_w);
        }
        // "Stale" is not listed: it is narrower than what is.
        EXPECT_LT(b.fontMetrics().horizontalAdvance(QStringLiteral("Stale")), widest());
    }
    // Only creation measures: a later text never resizes the button.
    const int fixed = b.minimumWidth();
    // A text longer than the labels, an empty one and a short one: the width must neither grow nor
    // shrink, or the controls beside the button would shift with each change of state.
    for (const char* text : {"Disconnecting... and a good deal more", "", "Stale"}) {
        b.setText(QString::fromUtf8(text));
        EXPECT_EQ(b.minimumWidth(), fixed) << text;
        EXPECT_EQ(b.maximumWidth(), fixed) << text;
    }
}

TEST_F(ConnectButton, EachStateHasItsLook) {
    struct Case {
        std::optional<const char*> state;  // none: the property removed
        const char* bg;
        const char* fg;
        const char* border;
        const char* hover_bg;
        const char* hover_fg;  // null: the hover rule sets no text colour
        const char* hover_border;
        const char* focus_border;  // null: no border on focus
    };
    // An unknown state, an empty one and a missing property all get the idle look, so the button
    // is never left without colours. In the connected state hovering swaps the success ground for
    // the warning one, and the text colour has to change with it; the other states keep their text
    // colour on hover.
    const Case cases[] = {
        {"connected", "accent_success", "on_success", "accent_success", "accent_warning", "on_warning", "accent_warning",
         nullptr},
        {"connecting", "accent_warning", "on_warning", "accent_warning", "accent_warning", nullptr, "accent_warning",
         "accent_warning"},
        {"stale", "accent_warning", "on_warning", "accent_warning", "accent_warning", nullptr, "accent_warning",
         "accent_warning"},
        {"disconnecting", "accent_history", "on_history", "accent_history", "accent_history", nullptr, "text_primary",
         nullptr},
        {"idle", "bg_overlay", "text_primary", "ui_panel_border", "button_hover", nullptr, "button_hover", nullptr},
        {"bogus", "bg_overlay", "text_primary", "ui_panel_border", "button_hover", nullptr, "button_hover", nullptr},
        {"", "bg_overlay", "text_primary", "ui_panel_border", "button_hover", nullptr, "button_hover", nullptr},
        {std::nullopt, "bg_overlay", "text_primary", "ui_panel_border", "button_hover", nullptr, "button_hover",
         nullptr},
    };
    MainWindow& w = build();
    QPushButton& b = *P::connect_button(w);
    const auto solid = [](const char* t) { return QStringLiteral("1px solid ") + tok(t); };
    for (const char* theme : {"tallmere", "light", "cinder"}) {
        get_theme_manager().apply_theme(theme);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(theme) + " " + (c.state ? *c.state : "(none)"));
            // Setting an invalid QVariant removes a dynamic property, which is how the last case
            // gets a button without a state. The look is rebuilt by the call that follows.
            b.setProperty("connect_state", c.state ? QVariant(QString::fromUtf8(*c.state)) : QVariant());
            P::update_connect_button_style(w);
            Rules r = parse_sheet(b.styleSheet());
            ASSERT_EQ(r.size(), 3u) << b.styleSheet().toStdString();
            auto& plain = r[QStringLiteral("QPushButton")];
            auto& hover = r[QStringLiteral("QPushButton:hover")];
            auto& focus = r[QStringLiteral("QPushButton:focus")];
            EXPECT_EQ(plain[QStringLiteral("background-color")], tok(c.bg));
            EXPECT_EQ(plain[QStringLiteral("color")], tok(c.fg));
            EXPECT_EQ(plain[QStringLiteral("border")], solid(c.border));
            EXPECT_EQ(plain[QStringLiteral("border-radius")], QStringLiteral("3px"));
            EXPECT_EQ(plain[QStringLiteral("outline")], QStringLiteral("none"));
            EXPECT_EQ(hover[QStringLiteral("background-color")], tok(c.hover_bg));
            // The count has to come before the value is read with []: that operator adds a missing
            // key, and a count taken after it would always be 1. The same goes for the border of
            // the focus rule below.
            EXPECT_EQ(hover.count(QStringLiteral("color")), c.hover_fg ? 1u : 0u);
            if (c.hover_fg) {
                EXPECT_EQ(hover[QStringLiteral("color")], tok(c.hover_fg));
            }
            EXPECT_EQ(hover[QStringLiteral("border")], solid(c.hover_border));
            EXPECT_EQ(hover[QStringLiteral("outline")], QStringLiteral("none"));
            EXPECT_EQ(focus[QStringLiteral("outline")], QStringLiteral("none"));
            EXPECT_EQ(focus.count(QStringLiteral("border")), c.focus_border ? 1u : 0u);
            if (c.focus_border) {
                EXPECT_EQ(focus[QStringLiteral("border")], solid(c.focus_border));
            }

            // The button's own sheet wins over the primary role's: its ground is drawn.
            const QImage shot = b.grab().toImage();
            // Four pixels in is past the 1-pixel border, and half way down it is clear of the
            // rounded corners. The text is centred with at least 14 pixels on either side, half of
            // the 28 added to the widest label, so the point lies on bare background.
            EXPECT_EQ(shot.pixelColor(4, shot.height() / 2).name(), QColor(tok(c.bg)).name());
        }
    }
}

TEST_F(ConnectButton, ThemeRefreshRestylesTheCurrentState) {
    MainWindow& w = build();
    connect_live();
    ASSERT_EQ(connect_state(), "connected");
    get_theme_manager().apply_theme("light");
    P::refresh_status_bar_theme(w);
    const QString after = parse_sheet(P::connect_button(w)->styleSheet())[QStringLiteral("QPushButton")]
                                     [QStringLiteral("background-color")];
    // tok now answers for the light theme, so a button still wearing the colour of the theme it
    // connected under would fail wherever the two differ.
    EXPECT_EQ(after, tok("accent_success"));
    EXPECT_EQ(button(), "Connected");
    EXPECT_EQ(connect_state(), "connected");
}

// Watches the button: the text it shows when its state changes, the state it holds when its
// look changes.
class OrderWatch final : public QObject {
public:
    // The filter is in place for as long as the watch lives; Qt drops it when the object is
    // destroyed. The button is held by reference and has to outlive the watch.
    explicit OrderWatch(QPushButton& b) : _b(b) { b.installEventFilter(this); }
    std::vector<std::string> events;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // setProperty sends this event before it returns, so the text read here is the one on the
        // button at that very moment. If the text were set after the state, the old text would be
        // recorded.
        if (e->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == "connect_state")
            events.push_back("state set, text " + _b.text().toStdString());
        // Setting a style sheet restyles the widget, which sends StyleChange. The state read here
        // is the one the button holds as it takes its new look.
        if (e->type() == QEvent::StyleChange)
            events.push_back("look set, state " + _b.property("connect_state").toString().toStdString());
        // Returning false lets the event go on to the button; the watch must not alter what it
        // observes.
        return false;
    }

private:
    QPushButton& _b;
};

TEST_F(ConnectButton, TextThenStateThenLook) {
    struct Case {
        const char* name;
        std::function<void(MainWindowFixture&)> act;
        const char* text;
        const char* state;
    };
    // Each row starts from the state the one before it left: the connection has to be started
    // before it can succeed, and made before it can be lost. The first three go through the window
    // and the connection manager, the last three set the button directly.
    const Case cases[] = {
        {"connect", [](MainWindowFixture& f) { f.window->toggle_connection(); }, "Cancel", "connecting"},
        {"succeeded", [](MainWindowFixture& f) { f.mgr().succeed(); }, "Connected", "connected"},
        {"lost", [](MainWindowFixture& f) { f.mgr().lose(); }, "Reconnecting...", "connecting"},
        {"stale", [](MainWindowFixture& f) { P::set_connect_button(*f.window, "Stale", "stale"); }, "Stale", "stale"},
        {"disconnect", [](MainWindowFixture& f) { P::set_connect_button(*f.window, "Disconnecting...", "disconnecting"); },
         "Disconnecting...", "disconnecting"},
        {"idle", [](MainWindowFixture& f) { P::set_connect_button(*f.window, "Connect", "idle"); }, "Connect", "idle"},
    };
    MainWindow& w = build();
    EXPECT_EQ(button(), "Connect");
    EXPECT_EQ(connect_state(), "idle");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new watch for each row starts with an empty list, so events of an earlier change
        // cannot pass for this one's.
        OrderWatch watch(*P::connect_button(w));
        c.act(*this);
        EXPECT_EQ(button(), c.text);
        EXPECT_EQ(connect_state(), c.state);
        const std::string state_set = std::string("state set, text ") + c.text;
        const std::string look_set = std::string("look set, state ") + c.state;
        ASSERT_FALSE(watch.events.empty());
        // As the first event, this proves two things: the new text was already there when the
        // state changed, and no look was set before the state. A look set first would be recorded
        // with the old state.
        EXPECT_EQ(watch.events.front(), state_set) << ::testing::PrintToString(watch.events);
        // The restyling may send more than one StyleChange, so the look is searched for in the
        // list and not expected at a fixed place.
        EXPECT_NE(std::find(watch.events.begin(), watch.events.end(), look_set), watch.events.end())
            << ::testing::PrintToString(watch.events);
        // The look that stays is the new state's.
        EXPECT_EQ(watch.events.back(), look_set) << ::testing::PrintToString(watch.events);
    }
}

TEST_F(ConnectButton, ClickStartsAConnection) {
    MainWindow& w = build();
    P::connect_button(w)->click();
    EXPECT_EQ(button(), "Cancel");
    EXPECT_EQ(connect_state(), "connecting");
    // The label and the state could change without a connection being started; the manager's own
    // flag shows that the click reached it.
    EXPECT_TRUE(mgr().connecting);
}

}  // namespace
}  // namespace pelko::test
