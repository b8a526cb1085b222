// The day's references at connect and the trading-day roll, live and while replaying.

#include "controllers/session_probe.h"
#include "data/sqlite_db.h"
#include "gui/sliders/time_slider.h"
#include "main_window_fixture.h"
#include "support/history_fixtures.h"

namespace pelko::test {
namespace {

// Drives day rolls by calling the session directly, then reads the outcome from the session_start
// events in each day's file, the timeline, the log and the manager's journal. A roll opens the new
// day at once when live, and is held as pending while a replayed file is on screen.
class MainWindowDailyRefs : public MainWindowFixture {
public:
    // A value of another type, NULL included, reads as an empty string instead of throwing.
    static std::string text_of(const sql::Value& v) {
        const auto* s = std::get_if<std::string>(&v);
        return s ? *s : std::string();
    }
    // Waits for queued writes first, since a read before that could miss the newest event. A day
    // with no file yet gives an empty list, the same as a file without a session start.
    std::vector<std::string> session_starts(const std::filesystem::path& file) {
        SessionProbe::history(*window->session())->wait_for_writes();
        std::vector<std::string> out;
        if (!std::filesystem::exists(file)) return out;
        sql::Database db(file, sql::OpenMode::ReadOnly);
        for (const auto& row : db.query_rows("SELECT detail FROM events WHERE kind = 'session_start' ORDER BY id"))
            out.push_back(text_of(row[0]));
        return out;
    }
    // Connecting alone does not make the session live; the first data does, so both steps are
    // needed before a roll counts as live.
    void go_live() {
        connect_live();
        SessionProbe::first_live_data(*window->session());
        ASSERT_TRUE(SessionProbe::is_live_mode(*window->session()));
    }
};

TEST_F(MainWindowDailyRefs, ANewDayWhileLiveOpensLikeAFreshStart) {
    MainWindow& w = build();
    go_live();
    SessionProbe::row_recorded(*w.session(), at("2026-01-09T15:00:00+00:00"));
    const TradingDay monday{date::year{2026}, date::month{1}, date::day{12}};
    // The clock moves to Monday before the roll is announced, so the time and the announced day
    // agree.
    clock.set(at("2026-01-12T14:31:00+00:00"));
    // Drops the calls made while connecting, so the exact comparison below sees only what the roll
    // asked of the manager: one refresh of the references and no new connection.
    journal->clear();
    SessionProbe::new_trading_day(*w.session(), monday);
    HistoryManager& h = *SessionProbe::history(*w.session());
    EXPECT_EQ(h.current_trading_day(), monday);
    EXPECT_TRUE(P::time_slider(w)->timestamps.empty()) << "the timeline starts empty";
    EXPECT_EQ(session_starts(h.file_for_day(monday)),
              (std::vector<std::string>{"feed=ibkr instrument=SPX new trading day"}));
    EXPECT_TRUE(logs.contains("[UI] New trading day 2026-01-12: opened like a fresh start"));
    EXPECT_EQ(*journal, (Journal{mgr().tag + ".refresh_daily_references"}));
    EXPECT_FALSE(SessionProbe::day_open_pending(*w.session()));
}

TEST_F(MainWindowDailyRefs, ADayThatBeginsWhileReplayingOpensOnceOnTheWayBackToLive) {
    std::filesystem::create_directories(data_dir());
    // Written before the window is built, so that the window opens on this earlier day and the
    // session starts out replaying.
    make_day_file(data_dir() / "SPX_Pelko_IBKR_07012026.db", DaySpec{}.with_rows(4).with_strikes({5990, 6000}));
    MainWindow& w = build();
    HistoryManager& h = *SessionProbe::history(*w.session());
    const auto viewed = h.current_file();
    const TradingDay friday{date::year{2026}, date::month{1}, date::day{9}};
    SessionProbe::new_trading_day(*w.session(), friday);
    // Announcing the same day twice must still lead to one open: the list compared after the
    // return to live holds a single entry.
    SessionProbe::new_trading_day(*w.session(), friday);
    EXPECT_TRUE(SessionProbe::day_open_pending(*w.session()));
    EXPECT_EQ(h.current_file(), viewed) << "the replayed file stays open";
    EXPECT_TRUE(session_starts(h.file_for_day(friday)).empty());

    // The timeline's switch to live is what carries out the pending open and clears the flag.
    P::time_slider(w)->set_live_mode(true);
    EXPECT_FALSE(SessionProbe::day_open_pending(*w.session()));
    EXPECT_EQ(session_starts(h.file_for_day(friday)),
              (std::vector<std::string>{"feed=ibkr instrument=SPX new trading day"}));
    // Without a pending roll, the way back to live logs no day open.
    P::time_slider(w)->set_live_mode(false);
    P::time_slider(w)->set_live_mode(true);
    EXPECT_EQ(session_starts(h.file_for_day(friday)).size(), 1u);
}

TEST_F(MainWindowDailyRefs, ThePrecomputedFeedsAnswerArrivesLaterAndOnlyForItsOwnManager) {
    config::DATA_FEEDS().put("active_feed", "gexbot");
    MainWindow& w = build();
    go_live();
    // The fake manager now keeps its answer in held_refresh, which lets the test look at the file
    // before and after the answer arrives.
    mgr().refresh_answers_at_once = false;
    // One daily bar is supplied and no volatility index closes, hence one row in the first table
    // and none in the second once the answer is in.
    mgr().index_daily_ohlc = {{"2026-01-08", 6000, 6050, 5990, 6040}};
    const TradingDay monday{date::year{2026}, date::month{1}, date::day{12}};
    clock.set(at("2026-01-12T14:31:00+00:00"));
    SessionProbe::new_trading_day(*w.session(), monday);
    const auto file = SessionProbe::history(*w.session())->file_for_day(monday);
    SessionProbe::history(*w.session())->wait_for_writes();
    EXPECT_EQ(rows_in(file, "panel_daily_ohlc"), 0) << "not before the refetch arrived";
    // Calling an empty std::function would throw, so the test stops here if no refetch was
    // requested.
    ASSERT_TRUE(mgr().held_refresh);
    mgr().held_refresh();
    SessionProbe::history(*w.session())->wait_for_writes();  // the reference saves go through the writer
    EXPECT_EQ(rows_in(file, "panel_daily_ohlc"), 1);
    EXPECT_EQ(rows_in(file, "panel_vol_index_daily"), 0) << "no closes, no rows";

    // A refetch answered after a switch replaced its manager changes nothing.
    std::function<void()> stale;
    mgr().refresh_answers_at_once = false;
    clock.set(at("2026-01-13T14:31:00+00:00"));
    SessionProbe::new_trading_day(*w.session(), TradingDay{date::year{2026}, date::month{1}, date::day{13}});
    // Taken before the switch, because afterwards mgr() no longer gives the manager that was
    // asked.
    stale = mgr().held_refresh;
    P::switch_instrument(w, get_registry().get("NDX"), false);
    // Cleared after the switch so that the last check covers only what the late answer logs.
    logs.clear();
    ASSERT_TRUE(stale);
    stale();
    EXPECT_FALSE(logs.contains("references failed"));
}

}  // namespace
}  // namespace pelko::test
