// The Connect button's actions and every connection event: what each leaves behind in the
// window, the timeline, the coordinator and the live day file.

#include <QDateTime>

#include "controllers/session_probe.h"
#include "controllers/live_mode_controller.h"
#include "data/sqlite_db.h"
#include "gui/sliders/time_slider.h"
#include "main_window_fixture.h"
#include "managers/coordinator_probe.h"
#include "managers/data_coordinator.h"
#include "support/clocks.h"

namespace pelko::test {
namespace {

class MainWindowConnection : public MainWindowFixture {
protected:
    static std::string text_of(const sql::Value& v) {
        const auto* s = std::get_if<std::string>(&v);
        return s ? *s : std::string();
    }
    // (kind, detail) of every event in today's live file of the session.
    std::vector<std::pair<std::string, std::string>> events() {
        HistoryManager& h = *SessionProbe::history(*window->session());
        h.wait_for_writes();
        const auto file = h.file_for_day(h.get_current_trading_day());
        std::vector<std::pair<std::string, std::string>> out;
        if (!std::filesystem::exists(file)) return out;
        sql::Database db(file, sql::OpenMode::ReadOnly);
        for (const auto& row : db.query_rows("SELECT kind, COALESCE(detail, '') FROM events ORDER BY id"))
            out.emplace_back(text_of(row[0]), text_of(row[1]));
        return out;
    }
};

TEST_F(MainWindowConnection, EveryEventLeavesTheWindowAsDocumented) {
    using Events = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        bool start_live;  // connected, first frame shown
        std::function<void(MainWindowFixture&)> act;
        bool live_mode;
        bool received;
        const char* text;
        const char* state;
        bool timeline_connected;
        bool coordinator_futures;  // the coordinator still holds the connection's futures quote
        Events new_events;
        const char* status;  // empty: not checked
    };
    const Case cases[] = {
        {"success", false, [](MainWindowFixture& f) { f.connect_live(); }, false, false, "Connected", "connected", true,
         true, {{"session_start", "feed=ibkr instrument=SPX"}}, ""},
        {"failed", false,
         [](MainWindowFixture& f) {
             f.window->connect();
             f.mgr().fail("socket refused");
         },
         false, false, "Connect", "idle", false, false, {}, "Connection failed: socket refused"},
        {"user disconnect", true, [](MainWindowFixture& f) { f.window->toggle_connection(); }, false, false, "Connect",
         "idle", false, false, {{"session_end", "user disconnect"}}, "[Disconnected] Disconnected - Historical data mode"},
        {"cancelled connect", false,
         [](MainWindowFixture& f) {
             f.window->connect();
             f.window->toggle_connection();
         },
         false, false, "Connect", "idle", false, false, {}, "[Disconnected] Disconnected - Historical data mode"},
        {"lost", true, [](MainWindowFixture& f) { f.mgr().lose(); }, false, false, "Reconnecting...", "connecting", false,
         true, {{"connection_lost", ""}},
         "[WARNING] Connection Lost - Auto-reconnecting... Click the connect button to use new settings."},
        {"planned reconnect", true, [](MainWindowFixture& f) { f.mgr().planned("Oct13 options expired"); }, true, false,
         "Connected", "connected", true, true, {{"planned_reconnect", "Oct13 options expired"}},
         "[LIVE] Reconnecting - Oct13 options expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        build();
        auto fut = std::make_shared<FakeFuturesProvider>();
        mgr().set_futures(fut);
        if (c.start_live) {
            connect_live();
            SessionProbe::first_live_data(*window->session());
            ASSERT_TRUE(SessionProbe::is_live_mode(*window->session()));
        }
        const Events before = events();
        journal->clear();
        c.act(*this);
        EXPECT_EQ(SessionProbe::is_live_mode(*window->session()), c.live_mode);
        EXPECT_EQ(SessionProbe::has_received_live_data(*window->session()), c.received);
        EXPECT_EQ(button(), c.text);
        EXPECT_EQ(connect_state(), c.state);
        EXPECT_EQ(P::time_slider(*window)->is_connected, c.timeline_connected);
        EXPECT_EQ(SessionProbe::coordinator(*window->session())->futures_provider() != nullptr, c.coordinator_futures);
        if (*c.status) {
            EXPECT_EQ(status(), c.status);
        }
        Events after = events();
        after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before.size()));
        EXPECT_EQ(after, c.new_events);
    }
}

TEST_F(MainWindowConnection, AClickWhileReconnectingDropsTheRetryAndConnectsAfresh) {
    build();
    connect_live();
    mgr().lose();
    journal->clear();
    window->toggle_connection();
    const std::string t = mgr().tag;
    EXPECT_EQ(*journal, (Journal{t + ".cancel_reconnect", t + ".connect"}));
    EXPECT_EQ(button(), "Cancel");
}

TEST_F(MainWindowConnection, StaleAndRecoveredOnlyMoveTheButtonFromConnected) {
    MainWindow& w = build();
    connect_live();
    const UtcTime since{1'760'000'000'000'000};
    SessionProbe::on_feed_stale(*w.session(), since);
    EXPECT_EQ(button(), "Stale");
    EXPECT_EQ(connect_state(), "stale");
    EXPECT_NE(status().find("[WARNING] Data feed stale - No update for SPX yet"), std::string::npos) << status();
    EXPECT_NE(status().find(" - waiting for the feed"), std::string::npos);
    SessionProbe::on_feed_stale(*w.session(), std::nullopt);
    EXPECT_EQ(button(), "Connected");
    EXPECT_EQ(status(), "Data feed recovered - Live updates resumed");
    // A recovery while the button says something else touches only the status line.
    mgr().lose();
    SessionProbe::on_feed_stale(*w.session(), std::nullopt);
    EXPECT_EQ(button(), "Reconnecting...");
}

TEST_F(MainWindowConnection, StaleTellsTheInstrumentsOwnLastUpdateAndWhatTheServiceSaid) {
    test::ManualClock wall{UtcTime{1'760'000'000'000'000}};
    auto o = options();
    o.coordinator_wall_clock = wall.fn();
    std::filesystem::create_directories(data_dir());
    window = std::make_unique<MainWindow>(o);
    MainWindow& w = *window;
    connect_live();
    const UtcTime since{1'760'000'100'000'000};
    // The instrument has delivered nothing: no time of another instrument or of the connect.
    SessionProbe::on_feed_stale(*w.session(), since);
    EXPECT_EQ(status(), "[WARNING] Data feed stale - No update for SPX yet - waiting for the feed");
    // The service says it has nothing for the instrument: told at once, and kept in the stale line.
    const std::string not_found = "GexBot has no data for SPX - the service answers \"not found\"";
    ASSERT_TRUE(mgr().on_feed_notice);
    mgr().on_feed_notice(not_found);
    EXPECT_EQ(status(), "[WARNING] Instrument not served - " + not_found);
    SessionProbe::on_feed_stale(*w.session(), since);
    EXPECT_EQ(status(), "[WARNING] Data feed stale - No update for SPX yet - " + not_found);
    // Once a usable frame came, the time is that frame's own, and the service's word is gone.
    SessionProbe::on_feed_stale(*w.session(), std::nullopt);
    ASSERT_TRUE(CoordinatorProbe::freshness(*SessionProbe::coordinator(*w.session())).watching());
    CoordinatorProbe::usable_frame(*SessionProbe::coordinator(*w.session()));
    const std::string hms =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(wall.now().seconds() * 1000.0)).toString("HH:mm:ss").toStdString();
    SessionProbe::on_feed_stale(*w.session(), since);
    EXPECT_EQ(status(), "[WARNING] Data feed stale - No update since " + hms + " - waiting for the feed");
}

// Requests that get no answer are not told at once (a cycle or two is not yet a silent feed):
// the stale note names why, a reason that changes while the feed is stale replaces it, and
// neither a recovery nor a new connection keeps it.
TEST_F(MainWindowConnection, TheStaleNoteSaysWhyTheRequestsGetNoAnswer) {
    FakeClocks clocks{at(now)};
    auto o = options();
    o.coordinator_wall_clock = clocks.wall_fn();
    o.coordinator_monotonic_clock = clocks.mono_fn();
    std::filesystem::create_directories(data_dir());
    window = std::make_unique<MainWindow>(o);
    DataCoordinator& coord = *SessionProbe::coordinator(*window->session());
    const auto go_stale = [&] {
        clocks.advance(FeedFreshness::stale_after(coord.chart_series_interval()) + 10.0);
        CoordinatorProbe::check_freshness(coord);
    };
    const std::string cannot = "GexBot cannot be reached - the requests fail to connect";
    const std::string timed_out = "GexBot does not answer - the requests time out";
    const std::string note = "[WARNING] Data feed stale - No update for SPX yet - ";
    connect_live();
    ASSERT_TRUE(mgr().on_feed_unanswered);
    const std::string connected = status();
    mgr().on_feed_unanswered(cannot);
    EXPECT_EQ(status(), connected);
    go_stale();
    EXPECT_EQ(status(), note + cannot);
    mgr().on_feed_unanswered(timed_out);
    EXPECT_EQ(status(), note + timed_out);
    // A usable frame ends the spell and the reason with it.
    CoordinatorProbe::usable_frame(coord);
    SessionProbe::on_feed_stale(*window->session(), std::nullopt);
    mgr().on_feed_unanswered(cannot);
    window->toggle_connection();  // a disconnect, then a new connection that says nothing yet
    connect_live();
    go_stale();
    EXPECT_EQ(status().rfind("[WARNING] Data feed stale - No update since ", 0), 0u) << status();
    EXPECT_NE(status().find(" - waiting for the feed"), std::string::npos) << status();
}

TEST_F(MainWindowConnection, TheHeldChainIsReusedOnlyWhenFetchedLiveAndNotThin) {
    MainWindow& w = build();
    EXPECT_FALSE(SessionProbe::weekly_gex_in_memory(*w.session()));
    EXPECT_FALSE(logs.contains("too little IV"));
    SessionProbe::expiry_fetched_live(*w.session()) = true;
    // No manager held: the chain does not count as thin.
    EXPECT_TRUE(SessionProbe::weekly_gex_in_memory(*w.session()));
    SessionProbe::on_futures_disabled(*w.session());
    EXPECT_FALSE(P::futures_enabled(w));
    EXPECT_TRUE(logs.contains("[UI] Futures disabled due to index/futures data type mismatch"));
}

}  // namespace
}  // namespace pelko::test
