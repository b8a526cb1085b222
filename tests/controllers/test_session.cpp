// The session without a screen: its build order and wiring, the connection's events as the host
// hears them, the pre-computed road through the live controller, the close and the switch's end.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QThread>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "../gui/window/fake_connection_manager.h"
#include "config/config_manager.h"
#include "config/test_config_support.h"
#include "controllers/history_controller.h"
#include "controllers/live_mode_controller.h"
#include "controllers/session.h"
#include "controllers/session_probe.h"
#include "data/history_manager.h"
#include "data/history_probe.h"
#include "data/store_writers.h"
#include "data/providers/factory.h"
#include "managers/data_coordinator.h"
#include "support/clocks.h"
#include "support/fake_providers.h"
#include "support/history_fixtures.h"
#include "support/log_capture.h"
#include "support/pump_until.h"
#include "support/temp_dir.h"
#include "workers/data_worker.h"
#include "workers/worker_fixtures.h"

namespace pelko::test {
namespace {

using S = SessionProbe;

// Records what the session tells the screen.
struct RecordingHost final : SessionHost {
    std::vector<std::string> calls;
    std::vector<std::string> statuses;
    std::vector<std::string> details;
    std::vector<DataPackagePtr> shown;
    std::vector<std::pair<int, std::function<void()>>> scheduled;
    bool follows = true;
    std::shared_ptr<JobMailbox> news = JobMailbox::create();
    std::vector<std::string> passing;

    void update_status(const std::string& main, const std::string& detail, const std::string&) override {
        statuses.push_back(main);
        details.push_back(detail);
    }
    void schedule(int ms, std::function<void()> fn) override { scheduled.emplace_back(ms, std::move(fn)); }
    std::shared_ptr<JobMailbox> writer_news_mailbox() override { return news; }
    void show_passing_status(const std::string& main, const std::string& detail) override {
        passing.push_back(main + " - " + detail);
    }
    void connection_succeeded() override { calls.push_back("connected"); }
    void disconnected(bool has_history) override { calls.push_back(has_history ? "disconnected+h" : "disconnected"); }
    void connection_lost(bool) override { calls.push_back("lost"); }
    bool follows_latest() const override { return follows; }
    void live_started() override { calls.push_back("live_started"); }
    void first_live_data(bool switched) override { calls.push_back(switched ? "first+switched" : "first"); }
    void show_live_frame(const DataPackagePtr& frame) override { shown.push_back(frame); }
    void held_day_file(const std::string& file_name) override { calls.push_back("held " + file_name); }
    void held_day_file_readable(bool) override { calls.push_back("readable"); }
    // The window hands the lost rows to the open session's history view.
    std::function<void(const RowsNotSaved&)> lost;
    void rows_lost(const RowsNotSaved& rows) override {
        if (lost) lost(rows);
    }
    std::vector<std::vector<UtcTime>> left_timeline;
    void rows_not_recorded(const std::vector<UtcTime>& timestamps) override { left_timeline.push_back(timestamps); }
};

DataPackagePtr package(UtcTime ts = UtcTime{1'760'000'000'000'000}) {
    auto p = std::make_shared<DataPackage>();
    p->timestamp = ts;
    p->gex_data = std::make_shared<const StrikeTable>(StrikeTable::from_strikes({5990, 5995, 6000, 6005, 6010}));
    return p;
}

class SessionTest : public ::testing::Test {
public:
    ConfigSandbox cfg;
    std::unique_ptr<ConfigManager> store;
    ConfigManager* previous_store = nullptr;
    TempDir tmp;
    LogCapture logs;
    ManualClock clock{at("2026-01-09T15:00:00+00:00")};
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::vector<std::shared_ptr<FakeMarketProvider>> providers;
    std::vector<std::shared_ptr<FakeConnectionManager>> managers;
    RecordingHost host;
    std::unique_ptr<Session> session;

    void SetUp() override {
        cfg.write_defaults(small_defaults());
        store = cfg.make();
        previous_store = set_config_manager(store.get());
        std::filesystem::create_directories(tmp.path() / "historical_data");
        register_raw_contract_registry([] { return ContractSpecLookup([](std::string_view) { return true; }); });
        register_raw_feed([this](const RawFeedArgs& a) { return make_provider(*a.instrument, false, a.history_manager); },
                          [this](std::shared_ptr<MarketDataProvider>, std::shared_ptr<FuturesDataProvider>) {
                              return make_manager("ibkr");
                          });
        register_precomputed_feed(
            [this](const PrecomputedFeedArgs& a) { return make_provider(*a.instrument, true, true); },
            [this](std::shared_ptr<MarketDataProvider>, std::shared_ptr<FuturesDataProvider>) {
                return make_manager("gexbot");
            });
    }
    void TearDown() override {
        session.reset();
        clear_feed_registrations();
        set_config_manager(previous_store);
    }

    Session& build(const std::string& feed = "ibkr", const std::string& instrument = "SPX") {
        session = std::make_unique<Session>(get_registry().get(instrument), feed, host,
                                            Session::Options{tmp.path() / "historical_data", clock.fn()});
        return *session;
    }
    // A session whose store has written one row, at `t0`.
    HistoryManager& build_with_one_row(UtcTime t0) {
        HistoryManager& history = *S::history(build());
        history.save_snapshot(frame(t0, nullptr, metrics_with_spot(6000.0)));
        history.wait_for_writes();
        return history;
    }
    // The row after `t0` reaches its begin, where `gate` holds it until opened, and is then
    // refused (as by a disk that fails it; another program's lock would keep it); meanwhile the
    // session ends for a switch, its writer parked with the row.
    void park_writer_on_a_held_row(HistoryManager& history, UtcTime t0, Gate& gate) {
        detail::HistoryProbe::set_before_begin(history, [&gate] {
            gate.pass();
            throw sql::SqliteError(SQLITE_IOERR, SQLITE_IOERR, "disk I/O error");
        });
        history.save_snapshot(frame(t0 + 1, nullptr, metrics_with_spot(6001.0)));
        ASSERT_TRUE(gate.wait_entered());
        RetiredConnections retired;
        session->end_for_switch(retired);
        session.reset();
    }
    FakeConnectionManager& mgr() { return static_cast<FakeConnectionManager&>(*S::connection_mgr(*session)); }
    FakeMarketProvider& provider() { return static_cast<FakeMarketProvider&>(*S::ibkr(*session)); }

private:
    template <typename Store>
    std::shared_ptr<MarketDataProvider> make_provider(const InstrumentConfig& inst, bool precomputed, const Store& history) {
        journal->push_back(std::string(precomputed ? "gexbot" : "ibkr") + ".provider " + inst.id() +
                           (history ? " +store" : " -store"));
        auto p = std::make_shared<FakeMarketProvider>(inst, precomputed);
        if (!precomputed) p->capabilities = Capabilities{};
        providers.push_back(p);
        return p;
    }
    std::shared_ptr<FeedConnectionManager> make_manager(const std::string& feed) {
        journal->push_back(feed + ".manager");
        auto m = std::make_shared<FakeConnectionManager>(journal, feed + std::to_string(managers.size()));
        managers.push_back(m);
        return m;
    }
};

TEST_F(SessionTest, BuildsTheStoreFirstSharesEveryObjectAndStartsIdle) {
    Session& s = build();
    EXPECT_EQ(*journal, (Journal{"ibkr.provider SPX +store", "ibkr.manager"}));
    EXPECT_EQ(s.feed(), "ibkr");
    EXPECT_EQ(s.instrument().id(), "SPX");
    EXPECT_EQ(S::coordinator(s)->data_provider(), S::ibkr(s));
    EXPECT_EQ(S::coordinator(s)->calculator(), S::calculator(s));
    EXPECT_EQ(S::coordinator(s)->history(), S::history(s).get());
    EXPECT_EQ(&s.store(), S::history(s).get());
    EXPECT_FALSE(S::data_worker(s)->is_running());
    EXPECT_FALSE(S::live_ctrl(s)->is_running());
    EXPECT_FALSE(s.is_live_mode());
    EXPECT_FALSE(s.is_connected());

    const FeedConnectionManager& m = mgr();
    EXPECT_TRUE(m.on_progress && m.on_connection_success && m.on_connection_failed && m.on_disconnected &&
                m.on_connection_lost && m.on_planned_reconnect && m.on_futures_disabled &&
                m.on_daily_references_late && m.on_greeks_unavailable && m.weekly_gex_in_memory &&
                m.expiry_chain_retake_due);
    EXPECT_TRUE(provider().oi_ready);
    const DataCoordinator& c = *S::coordinator(s);
    EXPECT_TRUE(c.on_feed_stale && c.on_new_trading_day && c.on_row_recorded && c.on_expected_move_unavailable &&
                c.on_curves_ready);
}

TEST_F(SessionTest, RemembersOneInstrumentPerFeed) {
    struct Case {
        const char* feed;
        nlohmann::ordered_json ibkr_saved;
        nlohmann::ordered_json gexbot_saved;
        const char* expected;
        bool logs_unavailable;
    } cases[] = {
        {"ibkr", nullptr, nullptr, "SPX", false},          // nothing stored: the catalogue default
        {"ibkr", "NDX", "RUT", "NDX", false},              // each feed keeps its own
        {"gexbot", "NDX", "RUT", "RUT", false},
        {"ibkr", "NOPE", nullptr, "SPX", true},            // dropped from the catalogue
        {"gexbot", nullptr, "CL", "SPX", true},            // the feed has no ticker for it
        {"ibkr", 42, nullptr, "SPX", false},               // not text: nothing stored
        {"ibkr", "", nullptr, "SPX", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.feed) + " -> " + c.expected);
        logs.clear();
        auto& ui = config::UI_SETTINGS();
        ui.erase("last_instrument_ibkr");
        ui.erase("last_instrument_gexbot");
        if (!c.ibkr_saved.is_null()) ui.put("last_instrument_ibkr", c.ibkr_saved);
        if (!c.gexbot_saved.is_null()) ui.put("last_instrument_gexbot", c.gexbot_saved);
        EXPECT_EQ(SessionProbe::remembered_instrument(c.feed).id(), c.expected);
        EXPECT_EQ(logs.count("is no longer available on"), c.logs_unavailable ? 1 : 0) << logs.dump();
    }
}

TEST_F(SessionTest, TheRawFeedsConnectRunsTheLoopAndADisconnectReturnsToHistory) {
    Session& s = build();
    s.connect();
    EXPECT_TRUE(s.is_connecting());
    mgr().succeed();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"connected", "live_started"}));
    EXPECT_TRUE(S::data_worker(s)->is_running());
    EXPECT_TRUE(S::live_ctrl(s)->is_running());
    EXPECT_TRUE(S::auto_live_pending(s)) << "the host follows the newest moment";
    ASSERT_FALSE(host.scheduled.empty()) << "the replay caches are warmed after the start";

    S::is_live_mode(s) = true;
    host.calls.clear();
    s.toggle_connection();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"disconnected"}));
    EXPECT_FALSE(s.is_live_mode());
    EXPECT_FALSE(S::live_ctrl(s)->is_running());
    EXPECT_FALSE(S::has_received_live_data(s));
}

TEST_F(SessionTest, PrecomputedPackagesTakeTheControllersStepAndEveryOneIsShown) {
    Session& s = build("gexbot");
    s.connect();
    mgr().succeed();
    EXPECT_TRUE(S::precomputed_wired(s));
    EXPECT_FALSE(S::data_worker(s)->is_running()) << "the pre-computed feed needs no worker";

    // Three packages in a row, faster than any display rate: each one reaches the screen.
    for (int i = 0; i < 3; ++i) mgr().push(package(UtcTime{1'760'000'000'000'000 + i * 1'000'000}));
    ASSERT_FALSE(host.calls.empty()) << "no package reached the screen";
    EXPECT_EQ(host.calls.back(), "first+switched") << "the first package takes the view over";
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "first+switched"), 1);
    EXPECT_TRUE(s.is_live_mode());
    EXPECT_TRUE(s.has_received_live_data());
    ASSERT_EQ(host.shown.size(), 3u);
    EXPECT_FALSE(logs.contains("enrichment failed"));

    // A failed enrichment still shows the package, marked unsaved.
    provider().throw_on_delay = true;
    const DataPackagePtr failing = package(UtcTime{1'760'000'100'000'000});
    mgr().push(failing);
    ASSERT_EQ(host.shown.size(), 4u);
    EXPECT_FALSE(host.shown.back()->snapshot_saved);
    EXPECT_EQ(host.shown.back()->timestamp, failing->timestamp);
    EXPECT_TRUE(logs.contains("[PRECOMPUTED] Live frame enrichment failed: delay unavailable", "ERROR")) << logs.dump();
}

TEST_F(SessionTest, PackagesFromAnotherManagerOrAfterTheConnectionEndsAreDropped) {
    Session& s = build("gexbot");
    s.connect();
    mgr().succeed();
    S::is_live_mode(s) = true;

    FakeConnectionManager other(journal, "other");
    S::precomputed(s, package(), &other);
    EXPECT_TRUE(host.shown.empty());
    EXPECT_TRUE(logs.contains("[PRECOMPUTED] Dropping snapshot — from a replaced connection"));

    mgr().connected = false;
    mgr().push(package());
    EXPECT_TRUE(host.shown.empty());
    EXPECT_TRUE(logs.contains("[PRECOMPUTED] Dropping snapshot — not connected"));
    EXPECT_FALSE(s.has_received_live_data());
}

TEST_F(SessionTest, TheCloseCutsTheCallbacksBeforeItEndsTheFeed) {
    Session& s = build();
    s.connect();
    mgr().succeed();
    journal->clear();
    host.calls.clear();
    s.shut_down();
    const std::string t = mgr().tag;
    EXPECT_EQ(*journal, (Journal{t + ".stop_connection_monitoring", t + ".cancel_reconnect", t + ".cancel_connection",
                                 t + ".disconnect"}));
    EXPECT_TRUE(host.calls.empty()) << "the disconnect on the way out changes nothing on screen";
    EXPECT_FALSE(S::data_worker(s)->is_running());
    EXPECT_FALSE(mgr().on_connection_success || mgr().on_planned_reconnect || mgr().on_daily_references_late);
    EXPECT_FALSE(S::coordinator(s)->on_row_recorded);
}

// The first live frame takes the view over when the timeline stands at its newest moment, or when
// the switch that built the session was made from the live view, wherever the timeline stands; a
// connection that ends before that frame takes the switch's word with it. The switch's end says
// whether the view was live, or was to be at the first frame.
TEST_F(SessionTest, TheFirstFrameTakesTheViewOverWhenTheTimelineIsAtItsEndOrTheSwitchWasMadeLive) {
    enum class Between { Nothing, ConnectionLost, Disconnect };
    struct Case {
        const char* name;
        bool follows;
        bool switched_from_live;
        Between between;
        bool takes_over;
    } cases[] = {
        {"at the newest moment", true, false, Between::Nothing, true},
        {"standing back in the timeline", false, false, Between::Nothing, false},
        {"standing back, the switch made from the live view", false, true, Between::Nothing, true},
        {"the switch's word, then the connection lost", false, true, Between::ConnectionLost, false},
        {"the switch's word, then a disconnect", false, true, Between::Disconnect, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.reset();
        host.calls.clear();
        host.follows = c.follows;
        Session& s = build("gexbot");
        if (c.switched_from_live) s.go_live_at_first_frame();
        s.connect();
        mgr().succeed();
        if (c.between == Between::ConnectionLost) {
            mgr().lose();
            mgr().succeed();
        } else if (c.between == Between::Disconnect) {
            s.disconnect();
            s.connect();
            mgr().succeed();
        }
        mgr().push(package());
        ASSERT_FALSE(host.calls.empty());
        EXPECT_EQ(host.calls.back(), c.takes_over ? "first+switched" : "first");
        EXPECT_EQ(s.is_live_mode(), c.takes_over);
        EXPECT_FALSE(S::auto_live_pending(s)) << "taken by the first frame";
    }

    // The switch's end: live, about to be live (connected, its first frame not come yet), neither.
    for (const bool follows : {true, false}) {
        SCOPED_TRACE(follows ? "connected, to go live at the first frame" : "connected, standing back");
        session.reset();
        host.follows = follows;
        Session& s = build("gexbot");
        s.connect();
        mgr().succeed();
        RetiredConnections retired;
        EXPECT_EQ(s.end_for_switch(retired).was_live, follows);
    }
    session.reset();
    host.follows = true;
    Session& live = build("gexbot");
    live.connect();
    mgr().succeed();
    mgr().push(package());
    ASSERT_TRUE(live.is_live_mode());
    RetiredConnections retired;
    EXPECT_TRUE(live.end_for_switch(retired).was_live);
}

TEST_F(SessionTest, TheSwitchsEndRetiresAManagerWhoseThreadsStillRun) {
    Session& s = build("gexbot");
    s.connect();
    mgr().succeed();
    QThread draining;
    mgr().threads = {&draining};
    std::shared_ptr<FakeConnectionManager> outgoing = managers.back();
    RetiredConnections retired;
    const Session::EndState ended = s.end_for_switch(retired);
    EXPECT_TRUE(ended.was_connected);
    EXPECT_FALSE(S::precomputed_wired(s));
    EXPECT_EQ(retired.running_threads(), (std::vector<QThread*>{&draining}));
    EXPECT_FALSE(outgoing->on_connection_success) << "its callbacks are cleared";
    session.reset();

    // A package the retired manager still queued reaches nothing.
    outgoing->connected = true;
    outgoing->push(package());
    EXPECT_TRUE(host.shown.empty());
    outgoing->threads.clear();
    retired.retire(nullptr);
    EXPECT_TRUE(retired.empty()) << "dropped once its threads have ended";
}

using SessionConcurrency = SessionTest;

// The switch away from an instrument whose day file another program holds locked, a frame's write
// waiting for it and two more queued: the session ends without waiting for the store's writer,
// which goes on alone; after the release every row queued before the switch is in the file.
TEST_F(SessionConcurrency, TheSwitchsEndNeverWaitsForTheWriterAndEveryQueuedRowLands) {
    const UtcTime t0 = clock.now();
    HistoryManager& history = build_with_one_row(t0);
    Session& s = *session;
    const std::filesystem::path file = history.current_file();
    // Set once the writer reaches the write's BEGIN, where its busy wait for the lock comes next.
    auto begun = std::make_shared<std::atomic<bool>>(false);
    detail::HistoryProbe::set_before_begin(history, [begun] { begun->store(true); });
    sql::Database other(file, sql::OpenMode::ReadWrite, 0);
    other.exec("BEGIN IMMEDIATE");
    for (int i = 1; i <= 3; ++i) history.save_snapshot(frame(t0 + i, nullptr, metrics_with_spot(6000.0 + i)));
    ASSERT_TRUE(pump_until([&] { return begun->load(); }, [] { std::this_thread::yield(); }));

    RetiredConnections retired;
    s.end_for_switch(retired);
    // By order: the lock is still held, and the old writer still runs with its queue.
    EXPECT_TRUE(other.in_transaction());
    EXPECT_EQ(running_store_writers(), 1u);
    session.reset();
    other.exec("ROLLBACK");
    other.close();
    ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
    // Its thread has ended: joined here, so no thread outlives the test.
    detail::join_parked_writers();
    EXPECT_EQ(rows_in(file), 4);
    EXPECT_FALSE(logs.contains("queued writes refused")) << logs.dump();
}

// A past day on screen whose set-up must write, held by another program's write transaction: the
// store's word that the hold began and that it ended (the writer's next try set the day up) reaches
// the host, and the session schedules nothing to look again meanwhile.
TEST_F(SessionConcurrency, AHeldSetUpLandingReachesTheHostWithNoTimerOfTheSession) {
    const std::filesystem::path folder = tmp.path() / "historical_data";
    const std::filesystem::path past = folder / "SPX_Pelko_IBKR_07012026.db";
    make_day_file(past, DaySpec{}.with_rows(3).with_first_ts("2026-01-07T15:00:00+00:00"));
    {
        sql::Database db(past);
        db.exec("DELETE FROM column_dictionary WHERE rowid = (SELECT MIN(rowid) FROM column_dictionary)");
    }
    // Today's file is the start's day.
    make_day_file(folder / "SPX_Pelko_IBKR_09012026.db", DaySpec{}.with_rows(1).with_first_ts("2026-01-09T14:00:00+00:00"));
    HistoryManager& history = *S::history(build());
    history.wait_for_writes();
    auto writer_clock = std::make_shared<std::atomic<double>>(1000.0);
    detail::HistoryProbe::set_monotonic_clock(history, [writer_clock] { return writer_clock->load(); });
    sql::Database other(past, sql::OpenMode::ReadWrite, 0);
    other.exec("BEGIN IMMEDIATE");
    host.calls.clear();
    host.scheduled.clear();

    detail::HistoryProbe::view(history, past, TradingDay{date::year{2026}, date::month{1}, date::day{7}});
    EXPECT_EQ(history.get_count(), 3) << "read as it lies";
    const std::string name = past.filename().string();
    ASSERT_TRUE(pump_until([&] { return !host.calls.empty(); })) << logs.dump();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"held " + name}));

    other.exec("ROLLBACK");
    other.close();
    // Its next try is due: the writer, asleep until then, is woken by a job.
    writer_clock->store(writer_clock->load() + detail::SET_UP_BACK_OFF_CEILING_S);
    detail::HistoryProbe::enqueue(history, detail::NotifyJob{});
    ASSERT_TRUE(pump_until([&] { return host.calls.size() == 2; })) << logs.dump();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"held " + name, "readable"}));
    EXPECT_TRUE(host.scheduled.empty()) << "the session looked again on a timer";
    EXPECT_FALSE(history.open_file_held());
}

// The old writer cannot write a row queued before the switch (another program's lock outlasts its
// busy wait): the writer tells it, through the host's mailbox that outlives both sessions, once,
// as a passing message with the row's count and time and in the log; the session schedules no
// look of its own, and the row stays out of the next store's lasting notes.
TEST_F(SessionConcurrency, ARowTheOldWriterCannotWriteAfterTheSwitchIsToldOnceWithItsCountAndTime) {
    const UtcTime t0 = clock.now();
    HistoryManager& history = build_with_one_row(t0);
    const std::string name = history.current_file().filename().string();
    Gate gate;
    ASSERT_NO_FATAL_FAILURE(park_writer_on_a_held_row(history, t0, gate));

    Session& next = build("ibkr", "NDX");
    host.statuses.clear();
    host.details.clear();
    host.scheduled.clear();
    gate.open();
    ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
    ASSERT_TRUE(pump_until([&] { return !host.passing.empty(); }));
    const std::string told = rows_not_saved_status(RowsNotSaved{name, {t0 + 1}, WriteFault::WriteRefused, LostWhen::AfterSwitch});
    EXPECT_EQ(told.rfind("1 row, ", 0), 0u) << told;
    EXPECT_NE(told.find(": write refused - " + name + " after the switch"), std::string::npos) << told;
    EXPECT_EQ(host.passing, (std::vector<std::string>{"Rows not saved - " + told}));
    EXPECT_TRUE(host.statuses.empty()) << "not in the view's own status";
    EXPECT_EQ(logs.count("[HISTORY] Rows not saved - " + told), 1) << logs.dump();
    EXPECT_TRUE(host.scheduled.empty()) << "the session looks at nothing";
    EXPECT_TRUE(S::history(next)->recording_notes().empty()) << "kept out of the live status";
    detail::join_parked_writers();
}

// SPX records; another program takes the file's write lock just before a row is due; SPX -> NDX
// (the row waits in the parked writer) -> SPX, still under the lock. Back on SPX the history
// view counts the timeline (the file's row and the parked writer's), so every position it shows
// is in range; the row still queued shows no other row's frame. The parked writer then gives the
// row up (its busy wait ran out), and the row leaves the view's timeline as it is told.
TEST_F(SessionConcurrency, ARowTheParkedWriterGivesUpLeavesTheTimelineOfTheSwitchBackWhenItIsTold) {
    const UtcTime t0 = clock.now();
    HistoryManager& history = build_with_one_row(t0);
    const std::filesystem::path file = history.current_file();
    OtherProgram other(file);
    other.run("BEGIN IMMEDIATE");
    // The old writer's write fails once the gate opens.
    Gate gate;
    ASSERT_NO_FATAL_FAILURE(park_writer_on_a_held_row(history, t0, gate));
    RetiredConnections retired;
    build("ibkr", "NDX").end_for_switch(retired);
    session.reset();

    Session& back = build("ibkr", "SPX");
    ASSERT_EQ(S::history(back)->current_file(), file);
    HistoryController& view = back.history_controller();
    host.lost = [&](const RowsNotSaved& rows) {
        session->history_controller().take_lost_rows(rows.file_name, rows.times);
    };
    std::vector<std::int64_t> unavailable;
    QObject::connect(&view, &HistoryController::snapshot_unavailable, &view,
                     [&](std::int64_t index, bool) { unavailable.push_back(index); });
    std::vector<DataPackagePtr> shown;
    QObject::connect(&view, &HistoryController::snapshot_loaded, &view,
                     [&](const DataPackagePtr& p) { shown.push_back(p); });
    ASSERT_TRUE(view.load_initial_history());
    const std::vector<UtcTime> timeline = S::history(back)->get_all_timestamps();
    EXPECT_EQ(timeline, (std::vector<UtcTime>{t0, t0 + 1})) << "the file's row and the parked writer's";
    EXPECT_EQ(view.snapshot_count(), static_cast<std::int64_t>(timeline.size()));
    shown.clear();
    // Every position of the timeline, as the slider steps them.
    for (std::size_t i = 0; i < timeline.size(); ++i) view.go_to_index(static_cast<std::int64_t>(i));
    EXPECT_FALSE(logs.contains("Index out of range")) << logs.dump();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->timestamp, t0);
    // No early return while the parked writer waits at the gate: the test goes on to open it.
    EXPECT_EQ(unavailable.empty() ? std::optional<std::int64_t>() : unavailable.back(), std::optional<std::int64_t>(1))
        << "the queued row's position shows no other row's frame";

    gate.open();
    ASSERT_TRUE(pump_until([&] { return !host.passing.empty(); })) << logs.dump();
    EXPECT_NE(host.passing[0].find(file.filename().string() + " after the switch"), std::string::npos) << host.passing[0];
    EXPECT_EQ(host.left_timeline, (std::vector<std::vector<UtcTime>>{{t0 + 1}})) << "it leaves when told";
    EXPECT_EQ(view.snapshot_count(), 1) << "one count: the timeline's";
    EXPECT_EQ(S::history(back)->get_all_timestamps(), (std::vector<UtcTime>{t0}));

    other.run("ROLLBACK");
    ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
    detail::join_parked_writers();
    EXPECT_EQ(rows_in(file), 1);
}

// The count and the times of rows not saved, as the status line gives them.
TEST(SessionStatus, RowsNotSavedNameTheirCountAndTimes) {
    const UtcTime t = *parse_utc("2026-01-09T15:39:06+00:00");
    const auto text = [&](std::vector<UtcTime> times, LostWhen when) {
        return rows_not_saved_status(RowsNotSaved{"SPX.db", std::move(times), WriteFault::WriteRefused, when});
    };
    const std::string one = text({t}, LostWhen::AfterSwitch);
    EXPECT_EQ(one.rfind("1 row, ", 0), 0u) << one;
    EXPECT_NE(one.find(": write refused - SPX.db after the switch"), std::string::npos) << one;
    const std::string two = text({t, t + 10}, LostWhen::AfterSwitch);
    EXPECT_EQ(two.rfind("2 rows, ", 0), 0u) << two;
    EXPECT_NE(two.find(", ", two.find("rows, ") + 6), std::string::npos) << "both times: " << two;
    const std::string many = text({t, t + 1, t + 2, t + 3}, LostWhen::AtClose);
    EXPECT_EQ(many.rfind("4 rows, ", 0), 0u) << many;
    EXPECT_NE(many.find(": write refused - SPX.db at the close"), std::string::npos) << many;
    EXPECT_NE(many.find('-'), std::string::npos) << "the first and the last: " << many;
    const std::string recording = text({t}, LostWhen::Recording);
    EXPECT_NE(recording.find(": write refused - SPX.db while recording"), std::string::npos) << recording;
    // Rows given up at the close were refused by nothing.
    const std::string given_up = text({t, t + 1}, LostWhen::GivenUpAtClose);
    EXPECT_EQ(given_up.rfind("2 rows, ", 0), 0u) << given_up;
    EXPECT_NE(given_up.find(": given up - SPX.db at the close"), std::string::npos) << given_up;
    EXPECT_EQ(given_up.find("refused"), std::string::npos) << given_up;
    for (const std::string& s : {one, two, many, recording, given_up}) {
        EXPECT_LE(s.size(), 80u) << "short enough for the status bar: " << s;
    }
}

}  // namespace
}  // namespace pelko::test
