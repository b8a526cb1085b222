// The pre-computed feed from the wire to the day file: the connection manager connects to a fake
// GexBot service on 127.0.0.1, frames flow through the poll worker to a GUI-thread receiver, and
// a frame recorded through the history store reads back through the replay reader with its
// levels, its far-expiry bundles and its state levels; an answer with a strike listed twice is
// recorded whole.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "data/history_manager.h"
#include "data/history_rows.h"
#include "data/providers/gexbot/client.h"
#include "data/providers/gexbot/connection_manager.h"
#include "data/providers/gexbot/gexbot_fake_service.h"
#include "data/providers/gexbot/gexbot_fixtures.h"
#include "data/providers/gexbot/gexbot_wire.h"
#include "data/providers/gexbot/poll_worker.h"
#include "data/providers/gexbot/rest_client.h"
#include "support/clocks.h"
#include "support/fake_http_server.h"
#include "support/history_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

using test::GEXBOT_T0;
using test::ScriptedSource;

TEST(GexBotEndToEndConcurrency, FramesFromTheWireIntoTheDayFileAndBack) {
    test::LogCapture logs;
    test::GexBotWire wire;
    test::FakeHttpServer& server = wire.server;
    const std::shared_ptr<GexBotClient>& client = wire.client;
    const std::unique_ptr<GexBotConnectionManager>& manager = wire.manager;
    QObject gui_receiver;
    std::vector<DataPackagePtr> frames;
    QObject::connect(manager.get(), &FeedConnectionManager::data_ready, &gui_receiver, [&](DataPackagePtr p) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        frames.push_back(std::move(p));
    });
    bool succeeded = false;
    manager->on_connection_success = [&] { succeeded = true; };
    manager->connect();
    EXPECT_TRUE(succeeded);
    test::pump_until([&] { return !frames.empty(); });
    ASSERT_FALSE(frames.empty()) << logs.dump();
    manager->disconnect();
    EXPECT_FALSE(client->is_connected());

    // The wire: the key only in the header, one request per path, keep-alive within the pool.
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 17u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.authorization, "Bearer " + std::string(GEXBOT_KEY_PREFIX) + "e2e-key");
        EXPECT_EQ(r.target.find("e2e-key"), std::string::npos);
    }
    EXPECT_LE(server.connections(), 15);

    const DataPackagePtr& frame = frames.front();
    ASSERT_TRUE(frame->timestamp);
    EXPECT_EQ(*frame->timestamp, UtcTime::from_unix(static_cast<std::int64_t>(GEXBOT_T0)));
    ASSERT_TRUE(frame->futures_conversion) << logs.dump();
    EXPECT_EQ(*frame->futures_conversion, (FuturesConversion{1.0, 31.25, "ESH6"}));
    EXPECT_EQ(frame->expiry_bundles.size(), 8u);

    // Recorded and read back.
    test::TempDir dir;
    auto store = test::make_manager(dir.path(), "SPX", "gexbot", {}, "2026-01-09T15:00:00+00:00");
    ASSERT_TRUE(store->save_snapshot(*frame));
    store->wait_for_writes();
    EXPECT_TRUE(store->take_write_failures().empty());
    auto s = store->get_latest_snapshot();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->timestamp, *frame->timestamp);
    EXPECT_EQ(s->metrics->spot_price.opt(), frame->metrics->spot_price.opt());
    EXPECT_EQ(s->metrics->call_wall.opt(), frame->metrics->call_wall.opt());
    EXPECT_EQ(s->metrics->put_wall.opt(), frame->metrics->put_wall.opt());
    EXPECT_EQ(s->metrics->net_gamma.opt(), frame->metrics->net_gamma.opt());
    ASSERT_TRUE(s->metrics->state_levels);
    EXPECT_EQ(s->metrics->state_levels->call_wall, frame->metrics->state_levels->call_wall);
    EXPECT_EQ(s->metrics->state_levels->put_wall, frame->metrics->state_levels->put_wall);
    EXPECT_EQ(s->metrics->state_levels->net_gamma, frame->metrics->state_levels->net_gamma);
    EXPECT_EQ(s->gex_data->column("strike"), frame->gex_data->column("strike"));
    EXPECT_EQ(s->gex_data->column("net_gex"), frame->gex_data->column("net_gex"));
    EXPECT_EQ(s->gex_data->column("net_gex_state"), frame->gex_data->column("net_gex_state"));
    ASSERT_FALSE(s->expiry_bundles.empty()) << "no far-expiry bundle read back";
    const auto& next = s->expiry_bundles.at({"gex", "next"});
    EXPECT_EQ(next->call_wall.opt(), 5810.0);
    // Every strike read back carries the exposure the frame had there.
    const auto& sent = *frame->expiry_bundles.at({"gex", "next"})->gex_data;
    const auto& back = *next->gex_data;
    ASSERT_GT(back.row_count(), 0u);
    for (std::size_t i = 0; i < back.row_count(); ++i) {
        const auto& strikes = sent.column("strike");
        const auto at = std::find(strikes.begin(), strikes.end(), back.column("strike")[i]) - strikes.begin();
        ASSERT_LT(static_cast<std::size_t>(at), strikes.size());
        EXPECT_EQ(back.column("net_gex")[i], sent.column("net_gex")[static_cast<std::size_t>(at)]);
    }
    EXPECT_EQ(s->available_expiries.at("gex"), (std::vector<std::string>{"zero", "next", "90d"}));
    EXPECT_EQ(s->expiry_bundles.count({"vanna", "next"}), 1u);
    store->close();
}

// Every cycle's main request gets no answer: the manager tells why in the user's words, once for
// the streak, not as "not found", and the connection stays up.
TEST(GexBotEndToEndConcurrency, RequestsWithoutAnAnswerSayWhy) {
    struct Case {
        const char* what;
        bool refused;  // else the fake holds the main request unanswered
        std::string told;
    };
    const Case cases[] = {
        {"a closed port", true, "GexBot cannot be reached - the requests fail to connect"},
        {"a silent service", false, "GexBot does not answer - the requests time out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture logs;
        test::GexBotWire wire(0.3, c.refused ? std::optional(test::refused_base_url()) : std::nullopt);
        if (!c.refused) wire.server.fail(std::string(GEXBOT_BASE_PATH) + "/SPX/classic/zero", test::FakeFailure::Delay);
        std::vector<std::string> unanswered, notices;
        wire.manager->on_feed_unanswered = [&](const std::string& m) { unanswered.push_back(m); };
        wire.manager->on_feed_notice = [&](const std::string& m) { notices.push_back(m); };
        wire.manager->connect();
        ASSERT_TRUE(test::pump_until([&] { return !unanswered.empty(); })) << logs.dump();
        ASSERT_TRUE(test::pump_until([&] { return wire.manager->live_worker()->fail_streak() >= 2; })) << logs.dump();
        test::pump();
        EXPECT_EQ(unanswered, std::vector<std::string>{c.told});
        EXPECT_TRUE(notices.empty());
        EXPECT_TRUE(wire.manager->is_connected());
        EXPECT_TRUE(logs.contains("[GEXBOT_CONN] poll error: " + c.told, "WARNING")) << logs.dump();
        wire.manager->disconnect();
        wire.server.release();
        test::pump_until([&] { return wire.manager->running_threads().empty(); });
    }
}

// The REST source, noting the clock of every cycle in which a request went out (a request held
// back by a window another request of its cycle opened counts with that one).
class AskingSource final : public GexBotSource {
public:
    AskingSource(std::shared_ptr<GexBotSource> inner, MonotonicClock clock)
        : _inner(std::move(inner)), _clock(std::move(clock)) {}
    std::optional<GexJson> get(const std::string& path) override {
        if (!_inner->holding_back()) {
            std::lock_guard lock(_mutex);
            _asked.insert(_clock());
        }
        return _inner->get(path);
    }
    std::optional<int> rejected_status(const std::string& path) const override { return _inner->rejected_status(path); }
    bool not_found(const std::string& path) const override { return _inner->not_found(path); }
    std::optional<GexBotTransferFault> transfer_fault(const std::string& path) const override {
        return _inner->transfer_fault(path);
    }
    bool holding_back() const override { return _inner->holding_back(); }
    std::vector<double> asked_before(double t) const {
        std::lock_guard lock(_mutex);
        return {_asked.begin(), _asked.lower_bound(t)};
    }

private:
    std::shared_ptr<GexBotSource> _inner;
    MonotonicClock _clock;
    mutable std::mutex _mutex;
    std::set<double> _asked;
};

// The service cannot be reached for several cycles (nothing listens on its port), then it is
// back. The back-off spares it meanwhile, yet the first frame after its return comes within one
// poll interval and the request time-out; a cycle the back-off holds back sends nothing, logs
// nothing and counts no failed cycle.
TEST(GexBotEndToEndConcurrency, TheFeedIsBackWithinAnIntervalAndATimeOutOfTheService) {
    constexpr double TIMEOUT_S = 10.0;
    constexpr double INTERVAL_S = 1.0;
    constexpr double DOWN_S = 45.0;
    test::LogCapture logs;
    // The clock every part of the feed reads; only the worker's sleeps move it, so a request takes
    // no time on it.
    auto now = std::make_shared<std::atomic<double>>(1000.0);
    const MonotonicClock clock = [now] { return now->load(); };
    const double down_until = now->load() + DOWN_S;
    const int port = test::unlistened_port();
    std::unique_ptr<test::FakeHttpServer> service;  // made on the worker's thread between two cycles
    GexBotRestOptions rest_options;
    rest_options.origin = "http://127.0.0.1:" + std::to_string(port);
    rest_options.clock = clock;
    auto source =
        std::make_shared<AskingSource>(make_rest_source(std::make_shared<GexBotRest>("", TIMEOUT_S, rest_options)), clock);
    auto client = std::make_shared<GexBotClient>(source, test::gexbot_instrument(true, false, std::nullopt), "SPX",
                                                 std::string(EXP_0DTE), GexBotClientOptions{clock});

    std::atomic<double> up_at{-1.0}, frame_at{-1.0};
    GexBotPollWorker::Options options{clock, [&](int ms) {
                                          now->fetch_add(ms / 1000.0);
                                          if (!service && now->load() >= down_until) {
                                              service = std::make_unique<test::FakeHttpServer>(port);
                                              test::serve_gexbot_service(*service, *client);
                                              up_at.store(now->load());
                                          }
                                          std::this_thread::yield();
                                      }};
    GexBotPollWorker worker(client, INTERVAL_S, options);
    QObject::connect(
        &worker, &GexBotPollWorker::data_ready, &worker,
        [&](const DataPackagePtr&) {
            if (frame_at.load() < 0.0) frame_at.store(now->load());
        },
        Qt::DirectConnection);  // on the worker's thread, at the clock of the cycle that brought it
    worker.start();
    ASSERT_TRUE(test::pump_until([&] { return frame_at.load() >= 0.0; })) << logs.dump();
    worker.request_stop();
    worker.wait();

    EXPECT_LE(frame_at.load() - up_at.load(), INTERVAL_S + TIMEOUT_S) << logs.dump();
    // While the service was down: asked at gaps doubling from the interval up to the time-out
    // (1, 2, 4, 8, 10, 10, ... s), and only those cycles counted and logged as failed.
    const std::vector<double> asked = source->asked_before(up_at.load());
    ASSERT_GE(asked.size(), 2u);
    for (std::size_t i = 1; i < asked.size(); ++i) EXPECT_LE(asked[i] - asked[i - 1], TIMEOUT_S + INTERVAL_S);
    EXPECT_LE(asked.size(), 4u + static_cast<std::size_t>(DOWN_S / TIMEOUT_S) + 1u);
    const int failed = static_cast<int>(asked.size());
    EXPECT_EQ(logs.count("[GEXBOT_POLL] refresh failed: GexBot cannot be reached"), 1);
    EXPECT_EQ(logs.count("[GEXBOT_POLL] refresh failed again ("), failed - 1) << logs.dump();
    EXPECT_TRUE(logs.contains(fmt::format("[GEXBOT_POLL] refresh recovered after {} failed cycle(s)", failed), "INFO"))
        << logs.dump();
    EXPECT_EQ(logs.count("[GEXBOT_POLL] no data this cycle"), 0);
}

// An answer that lists one strike twice is recorded whole on every road that reaches the far-expiry
// strike table, with the strike's later row stored; the bundles keep both rows, as the screen
// shows them.
TEST(GexBotEndToEnd, AStrikeListedTwiceIsRecordedWholeWithItsLaterRow) {
    test::LogCapture logs;
    test::ManualMonotonic clock;
    auto source = std::make_shared<ScriptedSource>();
    auto client = std::make_shared<GexBotClient>(source, test::gexbot_instrument(false), "SPX",
                                                 std::string(EXP_0DTE), GexBotClientOptions{clock.fn()});
    constexpr double REPEATED = 5793.0;
    for (const auto* list : {&client->base_endpoints(), &client->next_endpoints(), &client->full_endpoints()})
        for (const auto& e : *list) {
            GexJson body = ScriptedSource::body_for(e.name, GEXBOT_T0);
            for (const char* rows_key : {"strikes", "mini_contracts"}) {
                if (!body.contains(rows_key)) continue;
                GexJson& rows = body[rows_key];
                GexJson again = rows.at(3);
                ASSERT_EQ(again.at(0).get<double>(), REPEATED);
                for (std::size_t j = 1; j < again.size(); ++j)
                    if (again[j].is_number()) again[j] = again[j].get<double>() * 3.0 + 0.75;
                rows.push_back(std::move(again));
            }
            source->serve(e.path, std::move(body));
        }
    const DataPackagePtr frame = client->refresh();
    ASSERT_TRUE(frame) << logs.dump();
    ASSERT_EQ(frame->expiry_bundles.size(), 8u);

    test::TempDir dir;
    auto store = test::make_manager(dir.path(), "SPX", "gexbot", {}, "2026-01-09T15:00:00+00:00");
    ASSERT_TRUE(store->save_snapshot(*frame));
    store->wait_for_writes();
    EXPECT_TRUE(store->take_write_failures().empty()) << logs.dump();
    EXPECT_EQ(store->recording_stopped_reason(), std::nullopt);
    store->close();

    std::string columns;
    for (auto c : EXPIRY_STRIKES_COLUMNS) columns += (columns.empty() ? "" : ", ") + std::string(c);
    sql::Database db(dir / "SPX_Pelko_GEXBOT_09012026.db", sql::OpenMode::ReadOnly);
    EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM snapshots"), 1);
    std::set<ExpiryBundleKey> repeated;
    for (const auto& [key, bundle] : frame->expiry_bundles) {
        SCOPED_TRACE(key.first + " " + key.second);
        const auto sent = history_rows::build_expiry_strike_tuples(*bundle, key.first);
        std::map<double, sql::Values> later;  // the last row the bundle holds for each strike
        std::size_t copies = 0;
        for (const auto& row : sent) {
            const double strike = *sql::as_real(row.at(0));
            if (strike == REPEATED) ++copies;
            later[strike] = row;
        }
        if (copies > 1) repeated.insert(key);
        const auto stored = db.query_rows("SELECT " + columns +
                                              " FROM expiry_strikes WHERE level_id = (SELECT id FROM expiry_levels "
                                              "WHERE source = ? AND category = ?) ORDER BY strike",
                                          {key.first, key.second});
        ASSERT_EQ(stored.size(), later.size());
        auto want = later.begin();
        for (const auto& row : stored) {
            ASSERT_EQ(row.size(), want->second.size());
            for (std::size_t j = 0; j < row.size(); ++j)
                EXPECT_EQ(sql::as_real(row[j]), sql::as_real(want->second[j])) << EXPIRY_STRIKES_COLUMNS[j];
            ++want;
        }
    }
    // The roads that reach the table with the strike twice: the classic next-expiry and 90-day
    // bundles, the greek curves and the state-gamma bundle (the state GEX mapping folds it first).
    EXPECT_EQ(repeated, (std::set<ExpiryBundleKey>{{"charm", "next"},
                                                   {"delta", "next"},
                                                   {"gamma_state", "next"},
                                                   {"gex", "90d"},
                                                   {"gex", "next"},
                                                   {"vanna", "next"}}));
}

}  // namespace
}  // namespace pelko
