// The store's and the feed's notes on the status line of the assembled window at its smallest:
// each shows whole parts of its line from the start, at least what happened and what it happened
// to (the file, the feed), never a cut word, with the whole line in the tooltip. The widths are
// the status label's own font's.
#include <string>

#include <QFontMetricsF>

#include "controllers/session.h"
#include "controllers/session_probe.h"
#include "data/history_files.h"
#include "data/providers/gexbot/rest_client.h"
#include "gui/widgets/parts_label.h"
#include "gui/widgets/source_badge.h"
#include "gui/window/elided_label.h"
#include "gui/window/main_window_probe.h"
#include "screen_composition_fixture.h"

namespace pelko::composition {
namespace {

using StatusFit = ScreenComposition;

TEST_F(StatusFit, TheStoresAndTheFeedsNotesShowWholePartsAtTheSmallestWindow) {
    MainWindow& w = *window;
    w.resize(w.minimumSize().expandedTo(w.minimumSizeHint()));
    test::pump_qt_events();
    ASSERT_LE(w.width(), 1366) << "the smallest window is wider than a laptop's screen";
    ElidedLabel& label = *MainWindowProbe::status_label(w);
    const QFontMetricsF fm(label.font());
    const std::string file = history_files::make_filename("SPX", "GEXBOT", TradingDay{date::year{2026} / 12 / 31});
    // `told`: how many parts at least show (what happened, and what it happened to).
    const auto check = [&](const std::string& road, qsizetype told = 2) {
        test::pump_qt_events();
        const QString whole = label.text();
        const QString on_screen = static_cast<const QLabel&>(label).text();
        SCOPED_TRACE(road + ": \"" + whole.toStdString() + "\" shows \"" + on_screen.toStdString() + "\" in " +
                     std::to_string(label.contentsRect().width()) + " px");
        EXPECT_LE(fm.horizontalAdvance(on_screen), label.contentsRect().width());
        ASSERT_TRUE(whole.startsWith(on_screen)) << "a word is cut";
        const QString left_out = whole.mid(on_screen.size());
        EXPECT_TRUE(left_out.isEmpty() || left_out.startsWith(STATUS_PART_SEPARATOR)) << "a part is cut";
        EXPECT_GE(split_before(on_screen, STATUS_PART_SEPARATOR).size(), static_cast<std::size_t>(told))
            << "too little is told";
        EXPECT_EQ(label.toolTip(), left_out.isEmpty() ? QString() : plain_tooltip(whole));
    };

    w.update_status("Day file held", held_day_file_status(file));
    check("a day file another program holds");
    // The store's note of rows a closed store's writer could not write, told once as a passing message,
    // with the most times and the longest fault: what was lost shows, the file's name may go.
    const UtcTime lost = *parse_utc("2026-12-31T15:39:06+00:00");
    w.update_status("Rows not saved", rows_not_saved_status(RowsNotSaved{
                                          file, {lost, lost + 1, lost + 2, lost + 3}, WriteFault::DayFileCannotOpen, LostWhen::AfterSwitch}),
                    "WARNING");
    check("rows not saved");
    w.update_status("Live Update", "Recording stopped: day file cannot be opened (see log) - Market open - 0DTE (Jan09)",
                    "LIVE");
    check("recording stopped in the live status");

    // The feed's: the stale note with each reason a service gives for its silence, and its notice.
    Session& session = *w.session();
    auto& feed = *SessionProbe::connection_mgr(session);
    ASSERT_TRUE(feed.on_feed_unanswered && feed.on_feed_notice);
    const UtcTime since{1'760'000'100'000'000};
    for (const std::string& reason : {std::string(GexBotUnanswered(GexBotTransferFault::CannotConnect).what()),
                                      std::string(GexBotUnanswered(GexBotTransferFault::TimedOut).what())}) {
        feed.on_feed_unanswered(reason);
        SessionProbe::on_feed_stale(session, since);
        check("stale, " + reason);
    }
    feed.on_feed_notice(GexBotNotFound("SPX").what());
    check("instrument not served");
    SessionProbe::on_feed_stale(session, since);
    check("stale, not served");
}

}  // namespace
}  // namespace pelko::composition
