/*
 * Drives a GexBotConnectionManager through connect, daily references, vol quotes, reconnect and
 * disconnect, with a scripted source in place of the service and a fake in place of the fetch
 * thread. The fake records each request with its callback, so a test decides when, in what order
 * and whether a result arrives. The rig writes the manager's callbacks into one event list, whose
 * order shows how progress, success, failure and disconnect follow each other. Daily results reach
 * the manager through the event queue, so a test must pump after running such a callback. The
 * concurrency tests let the real poll worker run and can hold it inside its requests with the
 * source's gate.
 */
#include "data/providers/gexbot/connection_manager.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "data/providers/factory.h"
#include "data/providers/gexbot/client.h"
#include "data/providers/gexbot/gexbot_fixtures.h"
#include "data/providers/gexbot/rest_client.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::ScriptedSource;

using test::pump;
using test::pump_until;

// The fetch thread's services, answered by the test (the test thread stands for the fetch thread).
struct FakeFetcher {
    // Calls are kept in arrival order, so an index into `history` names the fetch of one
    // particular connect or refresh.
    struct HistoryCall {
        std::string index, vol, tz;
        DailyHistoryCallback callback;
    };
    struct QuoteCall {
        std::string vol;
        VolReadingCallback callback;
        // Backs the future handed to the manager, so the test can mark this fetch started and
        // finished.
        std::shared_ptr<detail::ValueState<VolReading>> state;
    };
    std::vector<HistoryCall> history;
    std::vector<QuoteCall> quotes;
    // Read anew on each read_key call, so a test may change it after the rig is built, even
    // between two calls on the manager.
    std::string key = "abc";

    // The default budget is ten minutes, so its timer does not fire in the middle of a test; a
    // budget of 0 makes it expire as soon as events are pumped. The lambdas capture `this`, so the
    // fetcher must outlive the manager that holds them.
    GexBotManagerServices services(int budget_ms = 600000) {
        GexBotManagerServices s;
        s.read_key = [this] { return key; };
        // The state behind the returned future is not kept, so that future never finishes. A daily
        // result gets to the manager through the stored callback alone.
        s.fetch_daily_history = [this](std::string index, std::string vol, DailyHistoryCallback cb, std::string tz) {
            history.push_back({index, vol, tz, std::move(cb)});
            return FetchFuture<DailyHistory>(std::make_shared<detail::ValueState<DailyHistory>>());
        };
        s.fetch_vol_quote = [this](std::string vol, VolReadingCallback cb) {
            auto state = std::make_shared<detail::ValueState<VolReading>>();
            quotes.push_back({vol, std::move(cb), state});
            return FetchFuture<VolReading>(state);
        };
        s.references_budget_ms = budget_ms;
        return s;
    }
    // The latest quote fetch runs to its end with `reading`.
    void answer_quote(const VolReading& reading) {
        // At least one quote must have been requested. The callback must not request another one:
        // a push_back could move the vector's elements and leave `q` dangling.
        auto& q = quotes.back();
        q.state->start();
        q.callback(reading);
        q.state->set(reading);
    }
};

// Gives one bar per close on consecutive days from 2026-01-05, so at most 27 closes stay inside
// January. A close of 5790 at index 2 becomes the bar of 2026-01-07 with 5789, 5792, 5787 and
// 5790. The previous close is 5790 unless given, whatever the closes are.
DailyHistory history_with_closes(std::vector<double> closes, std::optional<double> previous_close = 5790.0) {
    DailyHistory h;
    for (std::size_t i = 0; i < closes.size(); ++i) {
        const date::year_month_day d{date::year{2026}, date::month{1}, date::day{static_cast<unsigned>(5 + i)}};
        h.index_daily_dates.push_back(d);
        h.index_daily_ohlc.push_back(DailyOhlc{d, closes[i] - 1, closes[i] + 2, closes[i] - 3, closes[i]});
        h.vol_index_daily_closes.push_back(0.15);
        h.vol_daily_dates.push_back(d);
    }
    // Moved after the loop because the loop still reads the closes.
    h.index_daily_closes = std::move(closes);
    h.previous_close = previous_close;
    return h;
}

// A manager over a client over a scripted source; the callbacks record what they were told.
struct ManagerRig {
    // Members are built in the order of their declaration, not of this list, so `fetcher` already
    // exists when the manager receives services that point into it.
    explicit ManagerRig(InstrumentConfig inst = test::gexbot_instrument(), int budget_ms = 600000)
        : source(std::make_shared<ScriptedSource>()),
          client(std::make_shared<GexBotClient>(source, std::move(inst), "SPX")),
          manager(std::make_unique<GexBotConnectionManager>(client, nullptr, fetcher.services(budget_ms))) {
        manager->on_progress = [this](int p, const std::string& text) {
            events.push_back("progress " + std::to_string(p) + " " + text);
        };
        manager->on_connection_success = [this] {
            events.push_back("success");
            // The flag is looked up when the callback runs, so a test can set it after the rig is
            // built.
            if (success_throws) throw std::runtime_error("Connection refused by the chart");
        };
        manager->on_connection_failed = [this](const std::string& m) { events.push_back("failed " + m); };
        manager->on_disconnected = [this] { events.push_back("disconnected"); };
        manager->on_daily_references_late = [this] { events.push_back("late"); };
    }
    // Must finish the manager's work before the members go: `events` is destroyed before
    // `manager`, yet the manager's callbacks write into it. The gate opens first, since a worker
    // held in its requests could not end and the wait for its thread would run on.
    ~ManagerRig() {
        source->open_gate();
        manager->disconnect();
        pump_until([&] { return manager->running_threads().empty(); });
    }
    // Runs the callback on the test thread, then pumps so that the queued result reaches the
    // manager. A call number that was never requested throws through `at` instead of reading past
    // the vector.
    void deliver(const DailyHistory& h, std::size_t call = 0) {
        fetcher.history.at(call).callback(h);
        pump();
    }

    // Declared first, so the capture is in place before the manager is built and stays until after
    // it is destroyed.
    test::LogCapture logs;
    FakeFetcher fetcher;
    std::shared_ptr<ScriptedSource> source;
    std::shared_ptr<GexBotClient> client;
    std::unique_ptr<GexBotConnectionManager> manager;
    std::vector<std::string> events;
    bool success_throws = false;
};

const std::string P10 = "progress 10 Connecting to GexBot...";
const std::string P50 = "progress 50 Fetching daily reference data...";
const std::string P100 = "progress 100 Connected to GexBot";

TEST(GexBotConnectionManager, NoStoredKeyStartsNothing) {
    // A key of blanks and tabs counts as no key at all.
    for (const char* key : {"", "  \t"}) {
        ManagerRig rig;
        rig.fetcher.key = key;
        rig.manager->connect();
        // The failure is the sole event: the key is checked before the first progress step, and
        // the answer comes inside connect, with no pump.
        EXPECT_EQ(rig.events, (std::vector<std::string>{"failed " + std::string(GEXBOT_NO_KEY_MESSAGE)}));
        EXPECT_TRUE(rig.logs.contains("[GEXBOT_CONN] No API key set - not connecting", "WARNING"));
        EXPECT_FALSE(rig.manager->is_connected());
        EXPECT_FALSE(rig.manager->live_worker());
        EXPECT_TRUE(rig.fetcher.history.empty());
    }
}

TEST(GexBotConnectionManager, KeyWithControlCharactersIsRefusedBeforeItIsSent) {
    // Built by hand because the rig always uses the scripted source, while this case needs the
    // REST one.
    test::LogCapture logs;
    FakeFetcher fetcher;
    // A line break inside a header value would end that header and begin another, so such a key
    // has to fail in connect, before a worker starts.
    fetcher.key = "abc\r\nX-Evil: 1";
    GexBotRestOptions options;
    options.origin = "http://127.0.0.1:9";  // never reached
    auto client = std::make_shared<GexBotClient>(make_rest_source(std::make_shared<GexBotRest>("", 10.0, options)),
                                                 test::gexbot_instrument(), "SPX");
    GexBotConnectionManager manager(client, nullptr, fetcher.services());
    std::vector<std::string> failed;
    manager.on_connection_failed = [&](const std::string& m) { failed.push_back(m); };
    manager.connect();
    EXPECT_EQ(failed, (std::vector<std::string>{std::string(GEXBOT_KEY_INVALID_MESSAGE)}));
    EXPECT_FALSE(manager.is_connected());
    EXPECT_FALSE(manager.live_worker());
    // The refusal must not copy the key into the log either.
    EXPECT_FALSE(logs.contains("Evil")) << logs.dump();
}

TEST(GexBotConnectionManager, WithoutAYahooSymbolTheConnectCompletesInsideTheCall) {
    // With no symbol there is no daily history to wait for, so the three progress steps and
    // success all happen before connect returns. No pump is needed here.
    ManagerRig rig(test::gexbot_instrument(true, true, std::nullopt));
    rig.manager->connect();
    EXPECT_EQ(rig.events, (std::vector<std::string>{P10, P50, P100, "success"}));
    EXPECT_TRUE(rig.manager->is_connected());
    EXPECT_TRUE(rig.manager->connection_completed());
    EXPECT_FALSE(rig.manager->has_budget_timer());
    EXPECT_TRUE(rig.manager->index_daily_closes.empty());
    EXPECT_TRUE(rig.fetcher.history.empty());
    // The quote poll runs all the same, its first fetch requested by the connect.
    ASSERT_EQ(rig.fetcher.quotes.size(), 1u);
    EXPECT_EQ(rig.fetcher.quotes[0].vol, "^VIX");
    EXPECT_TRUE(rig.manager->vol_index_ticker);
    EXPECT_TRUE(rig.manager->has_vol_quote_timer());
    EXPECT_EQ(rig.source->keys(), (std::vector<std::string>{"abc"}));
    EXPECT_FALSE(rig.manager->is_connecting());
}

TEST(GexBotConnectionManager, DailyReferencesWithinTheBudget) {
    // A result with no closes completes the connect just as a full one does; it leaves the lists
    // empty and the previous close unset.
    for (const bool with_closes : {true, false}) {
        ManagerRig rig;
        // Replaces the rig's handler, because the order is visible only from inside the callback.
        // These checks run only if success fires, and the event list compared after the delivery
        // proves that it did.
        rig.manager->on_connection_success = [&] {
            rig.events.push_back("success");
            // The lists and the previous close are in place when success runs.
            EXPECT_EQ(rig.manager->index_daily_closes.size(), with_closes ? 3u : 0u);
            EXPECT_EQ(rig.client->get_previous_close(), with_closes ? std::optional<double>(5790.0) : std::nullopt);
        };
        rig.manager->connect();
        // Progress stops at 50 until the history fetch is answered or the budget runs out.
        EXPECT_EQ(rig.events, (std::vector<std::string>{P10, P50}));
        ASSERT_EQ(rig.fetcher.history.size(), 1u);
        EXPECT_EQ(rig.fetcher.history[0].index, "^GSPC");
        EXPECT_EQ(rig.fetcher.history[0].vol, "^VIX");
        EXPECT_EQ(rig.fetcher.history[0].tz, "America/New_York");
        EXPECT_EQ(rig.fetcher.quotes.size(), 1u);  // queued behind the history fetch
        EXPECT_TRUE(rig.manager->has_budget_timer());
        rig.deliver(with_closes ? history_with_closes({5700, 5750, 5790}) : DailyHistory{});
        EXPECT_EQ(rig.events, (std::vector<std::string>{P10, P50, P100, "success"}));
        EXPECT_FALSE(rig.manager->has_budget_timer());
        if (with_closes) {
            EXPECT_EQ(rig.manager->index_daily_dates.front(), "2026-01-05");
            // The last of three closes falls on 2026-01-07, two days after the first; its bar is
            // 5790 with the helper's offsets -1, +2, -3 and 0.
            EXPECT_EQ(rig.manager->index_daily_ohlc.back(), (DailyBar{"2026-01-07", 5789, 5792, 5787, 5790}));
            EXPECT_EQ(rig.manager->vol_index_daily_closes.size(), 3u);
            EXPECT_TRUE(rig.logs.contains("[GEXBOT_CONN] Daily enrichment loaded: 3 index bars, 3 vol bars", "INFO"));
        }
    }
}

TEST(GexBotConnectionManager, BudgetExpiryThenALateResult) {
    // The zero budget expires on the first pumps while the history call is still unanswered. The
    // expected log texts speak of 5 s all the same.
    ManagerRig rig(test::gexbot_instrument(), 0);
    rig.manager->connect();
    ASSERT_TRUE(pump_until([&] { return rig.manager->connection_completed(); }));
    EXPECT_EQ(rig.events, (std::vector<std::string>{P10, P50, P100, "success"}));
    EXPECT_TRUE(rig.logs.contains("[GEXBOT_CONN] Daily enrichment not in after 5 s \u2014 going live without it for now"));
    EXPECT_TRUE(rig.manager->index_daily_closes.empty());

    // A late empty result changes and logs nothing; one with closes is applied once.
    rig.fetcher.history[0].callback(DailyHistory{});
    // Needed before the negative check: without it the result would still sit in the queue, and
    // the missing log line would prove nothing.
    pump();
    EXPECT_FALSE(rig.logs.contains("after the connect's 5 s budget"));
    rig.deliver(history_with_closes({5790}));
    EXPECT_TRUE(rig.logs.contains(
        "[GEXBOT_CONN] Daily enrichment arrived after the connect's 5 s budget \u2014 applying it now", "INFO"));
    EXPECT_EQ(rig.manager->index_daily_closes, (std::vector<double>{5790}));
    // A late result is announced through its own callback, not by a second success.
    EXPECT_EQ(rig.events.back(), "late");
}

TEST(GexBotConnectionManager, GenerationDropsSupersededResultsOnBothThreads) {
    {
        // A disconnect before the result: dropped on the fetch thread, no success for that connect.
        ManagerRig rig;
        rig.manager->connect();
        // Read before the disconnect, which raises the generation by one. The result carries the
        // old number, so a fetch of generation n is compared with n + 1 and dropped.
        const auto gen = rig.manager->fetch_generation();
        rig.manager->disconnect();
        EXPECT_FALSE(rig.manager->has_budget_timer());
        rig.deliver(history_with_closes({1}));
        EXPECT_TRUE(rig.logs.contains("[GEXBOT_CONN] Dropping stale daily-history result (gen " + std::to_string(gen) +
                                      " != " + std::to_string(gen + 1) + ")"))
            << rig.logs.dump();
        EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), "success"), 0);
        EXPECT_TRUE(rig.manager->index_daily_closes.empty());
    }
    {
        // Emitted just before a disconnect, delivered after it: dropped on the GUI thread.
        ManagerRig rig;
        rig.manager->connect();
        // Runs the callback without a pump. The generation still matches at this moment, so the
        // result passes the first check and waits in the queue; the disconnect below makes it
        // stale before the pump delivers it, which leaves the second check to drop it.
        rig.fetcher.history[0].callback(history_with_closes({1}));
        rig.manager->disconnect();
        pump();
        EXPECT_TRUE(rig.logs.contains(
            "[GEXBOT_CONN] Dropping a daily-history result delivered after its fetch was superseded", "DEBUG"));
        EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), "success"), 0);
    }
    {
        // A reconnect while the first fetch runs: only the second connect's own result completes it.
        ManagerRig rig;
        rig.manager->connect();
        rig.manager->disconnect();
        rig.manager->connect();
        ASSERT_EQ(rig.fetcher.history.size(), 2u);
        // Call 0 belongs to the connect that was cut off, call 1 to the current one. If the first
        // result were accepted, the lists would hold {1} and the connect would complete too early.
        rig.deliver(history_with_closes({1}), 0);
        EXPECT_FALSE(rig.manager->connection_completed());
        rig.deliver(history_with_closes({2, 3}), 1);
        EXPECT_TRUE(rig.manager->connection_completed());
        EXPECT_EQ(rig.manager->index_daily_closes, (std::vector<double>{2, 3}));
    }
}

TEST(GexBotConnectionManager, NewTradingDayReferences) {
    {
        ManagerRig rig(test::gexbot_instrument(true, true, std::nullopt));
        bool done = false;
        rig.manager->refresh_daily_references([&] { done = true; });
        EXPECT_TRUE(done);  // no index symbol: at once
    }
    ManagerRig rig;
    rig.manager->connect();
    // Call 0 completes the connect, so the two refreshes below are calls 1 and 2.
    rig.deliver(history_with_closes({1}));
    // Two counters show which of the overlapping requests was answered. The `done` of the
    // superseded refresh never runs, so a caller cannot count on one `done` for each refresh.
    int first = 0, second = 0;
    rig.manager->refresh_daily_references([&] { ++first; });
    rig.manager->refresh_daily_references([&] { ++second; });
    ASSERT_EQ(rig.fetcher.history.size(), 3u);
    rig.deliver(history_with_closes({7}), 1);  // superseded by the second
    rig.deliver(history_with_closes({8, 9}), 2);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(rig.manager->index_daily_closes, (std::vector<double>{8, 9}));

    // An empty result keeps the lists and still runs done; one after a disconnect runs nothing.
    rig.manager->refresh_daily_references([&] { ++second; });
    rig.deliver(DailyHistory{}, 3);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(rig.manager->index_daily_closes, (std::vector<double>{8, 9}));
    rig.manager->refresh_daily_references([&] { ++second; });
    rig.manager->disconnect();
    rig.deliver(history_with_closes({5}), 4);
    EXPECT_EQ(second, 2);
    // The disconnect keeps the reference lists of the last accepted result; it merely stops later
    // results from replacing them.
    EXPECT_EQ(rig.manager->index_daily_closes, (std::vector<double>{8, 9}));
}

TEST(GexBotConnectionManager, VolQuoteReadings) {
    ManagerRig rig(test::gexbot_instrument(true, true, std::nullopt));
    rig.manager->connect();
    ASSERT_EQ(rig.fetcher.quotes.size(), 1u);
    // Held by the test, so this quote object outlives the disconnect further down and can be
    // compared with its successor.
    const auto quote = rig.manager->vol_quote();
    ASSERT_TRUE(quote);
    EXPECT_EQ(rig.manager->vol_index_ticker, quote);
    // Before the first accepted reading the quote exists but has no price, which shows as NaN.
    EXPECT_TRUE(std::isnan(quote->last()));

    // A tick while the fetch is in flight queues nothing.
    rig.manager->poll_vol_quote_now();
    EXPECT_EQ(rig.fetcher.quotes.size(), 1u);
    EXPECT_TRUE(rig.logs.contains("[GEXBOT_CONN] Vol quote poll skipped: ^VIX still in flight", "DEBUG"));

    struct Step {
        VolReading reading;
        double last;
        double as_of;  // NaN: none
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row starts from the state the previous row left, so the order of the rows is part of
    // the test. The third is dropped because its time, 90, lies before the 100 already held.
    const Step steps[] = {
        {{std::nullopt, 100.0}, nan, nan},  // no price: nothing changes
        {{16.5, 100.0}, 16.5, 100.0},
        {{17.0, 90.0}, 16.5, 100.0},  // an older print never replaces a newer one
        {{17.5, 100.0}, 17.5, 100.0},  // an equal time does
        {{18.0, std::nullopt}, 18.0, nan},
        {{18.5, 50.0}, 18.5, 50.0},  // after an unknown time any time is taken
    };
    for (const Step& s : steps) {
        // Answers the fetch in flight; the poll at the end of the loop then requests the one the
        // next step answers. After the last step one fetch is left open, and the reconnect check
        // below uses it.
        rig.fetcher.answer_quote(s.reading);
        const auto v = quote->quote()->value();
        // NaN is not equal to itself, so an expected NaN needs its own branch.
        EXPECT_TRUE(v->last == s.last || (std::isnan(v->last) && std::isnan(s.last)));
        EXPECT_TRUE(v->as_of == s.as_of || (std::isnan(v->as_of) && std::isnan(s.as_of)));
        rig.manager->poll_vol_quote_now();
    }
    // 16.5 stays the price through the second and third readings, yet the line appears once.
    EXPECT_EQ(rig.logs.count("[GEXBOT_CONN] Live vol quote active: ^VIX 16.50"), 1);

    // After a reconnect, a reading of the old connection's fetch leaves the new quote alone.
    auto old_callback = rig.fetcher.quotes.back().callback;
    rig.manager->disconnect();
    EXPECT_FALSE(rig.manager->vol_index_ticker);
    EXPECT_FALSE(rig.manager->has_vol_quote_timer());
    rig.manager->connect();
    const auto fresh = rig.manager->vol_quote();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, quote);
    // Time 200 is later than any reading before it, so age cannot be the reason for dropping it;
    // what counts is that its connection is gone. The old quote keeps 18.5 as well.
    old_callback(VolReading{30.0, 200.0});
    EXPECT_TRUE(std::isnan(fresh->last()));
    EXPECT_EQ(quote->last(), 18.5);

    // An instrument without a volatility index has no quote and no timer.
    ManagerRig plain(test::gexbot_instrument(true, false, std::nullopt));
    plain.manager->connect();
    EXPECT_FALSE(plain.manager->vol_index_ticker);
    EXPECT_FALSE(plain.manager->has_vol_quote_timer());
    EXPECT_TRUE(plain.fetcher.quotes.empty());
}

TEST(GexBotConnectionManager, RefreshRateAndConnectionIdentity) {
    ManagerRig rig;
    // Rates below one second are raised to 1.0, so 0.2 reads back as 1.0 while 3 is kept.
    rig.manager->set_refresh_rate(0.2);
    EXPECT_EQ(rig.manager->poll_interval(), 1.0);
    rig.manager->set_refresh_rate(3);
    EXPECT_EQ(rig.manager->poll_interval(), 3.0);
    rig.manager->connect();
    ASSERT_TRUE(rig.manager->live_worker());
    // A rate set before connect is carried into the new worker and the source; one set while
    // connected reaches both at once, without a reconnect.
    EXPECT_EQ(rig.manager->live_worker()->interval(), 3.0);
    EXPECT_EQ(rig.source->poll_interval(), 3.0);  // where the source's error back-off starts
    rig.manager->set_refresh_rate(7);
    EXPECT_EQ(rig.manager->live_worker()->interval(), 7.0);
    EXPECT_EQ(rig.source->poll_interval(), 7.0);
    EXPECT_TRUE(rig.manager->supports_refresh_rate());

    rig.fetcher.key = "";
    // An empty key gives an empty fingerprint, not the hash of an empty text.
    EXPECT_EQ(rig.manager->get_api_config(), (nlohmann::ordered_json{{"api_key_fingerprint", ""}}));
    rig.fetcher.key = "abc";
    const std::string a = rig.manager->get_api_config()["api_key_fingerprint"];
    rig.fetcher.key = "abd";
    const std::string b = rig.manager->get_api_config()["api_key_fingerprint"];
    // The fingerprint is the first 12 hex digits of the hash, enough to tell two keys apart
    // without showing either.
    EXPECT_EQ(a, "ba7816bf8f01");  // SHA-256 of "abc"
    EXPECT_NE(a, b);
    EXPECT_EQ(b.size(), 12u);
    EXPECT_EQ(rig.manager->get_api_config().dump().find("abd"), std::string::npos);
}

TEST(GexBotConnectionManager, DisconnectReleasesTheProvider) {
    ManagerRig rig(test::gexbot_instrument(true, true, std::nullopt));
    // Idle: nothing happens.
    EXPECT_TRUE(rig.manager->disconnect());
    EXPECT_TRUE(rig.events.empty());
    EXPECT_FALSE(rig.logs.contains("Disconnected"));

    // The answers must be in place before connect so that the worker's first cycle can produce a
    // frame.
    rig.source->serve_all(*rig.client);
    std::vector<DataPackagePtr> frames;
    // Declared after `frames`, so it is destroyed first. That removes the connection before the
    // vector its lambda writes to is gone.
    QObject receiver;
    QObject::connect(rig.manager.get(), &FeedConnectionManager::data_ready, &receiver,
                     [&](DataPackagePtr p) { frames.push_back(p); });
    rig.manager->connect();
    ASSERT_TRUE(pump_until([&] { return !frames.empty(); }));
    EXPECT_TRUE(rig.client->is_connected());
    EXPECT_TRUE(rig.manager->disconnect());
    // The provider no longer reports the feed connected; its connections were released once.
    EXPECT_FALSE(rig.client->is_connected());
    EXPECT_EQ(rig.source->closes(), 1);
    EXPECT_TRUE(rig.manager->running_threads().empty());
    EXPECT_FALSE(rig.logs.contains("still draining"));
    EXPECT_EQ(rig.events.back(), "disconnected");
    // Cleared so that the second disconnect is seen to add no event and, above all, no second
    // "disconnected".
    rig.events.clear();
    EXPECT_TRUE(rig.manager->disconnect());
    EXPECT_TRUE(rig.events.empty());
}

TEST(GexBotConnectionManager, FailingSuccessCallbackDisconnects) {
    ManagerRig rig(test::gexbot_instrument(true, true, std::nullopt));
    // The exception does not leave connect: the manager logs its text, takes the connection down
    // and reports the failure after "disconnected".
    rig.success_throws = true;
    rig.manager->connect();
    EXPECT_FALSE(rig.manager->is_connected());
    EXPECT_TRUE(rig.logs.contains("[GEXBOT_CONN] Post-connection failed: Connection refused by the chart", "ERROR"));
    ASSERT_GE(rig.events.size(), 2u);
    EXPECT_EQ(rig.events[rig.events.size() - 2], "disconnected");
    EXPECT_TRUE(rig.events.back().starts_with("failed "));
}

TEST(GexBotConnectionManagerConcurrency, DrainingWorkerKeepsTheSessionOpenUntilItEnds) {
    ManagerRig rig(test::gexbot_instrument(false, false, std::nullopt));
    rig.source->serve_all(*rig.client);
    // Closed before connect, so that the first cycle's requests are held at the gate and cannot
    // slip through.
    rig.source->close_gate();
    rig.manager->connect();
    rig.source->wait_for_waiting(15);  // the worker's first cycle is inside its requests
    // Returns although the worker cannot end while the gate is closed. The feed counts as
    // disconnected from here on, but the thread is still listed and the session stays open,
    // because the held requests use it.
    ASSERT_TRUE(rig.manager->disconnect());
    EXPECT_TRUE(rig.logs.contains("[GEXBOT_CONN] poll worker still draining \u2014 deferred cleanup via finished",
                                  "WARNING"));
    EXPECT_EQ(rig.source->closes(), 0);
    EXPECT_EQ(rig.manager->running_threads().size(), 1u);
    EXPECT_FALSE(rig.client->is_connected());

    rig.source->open_gate();
    // The cleanup follows the thread's finished signal, so events must be pumped for the drained
    // worker to leave the list and the session to close.
    ASSERT_TRUE(pump_until([&] { return rig.manager->draining_count() == 0; }));
    EXPECT_TRUE(rig.manager->running_threads().empty());
    EXPECT_EQ(rig.source->closes(), 1);
    // The drained cycle completed after the stop without reporting the feed connected again.
    EXPECT_FALSE(rig.client->is_connected());
}

TEST(GexBotConnectionManagerConcurrency, ReconnectWhileTheOldWorkerDrains) {
    ManagerRig rig(test::gexbot_instrument(false, false, std::nullopt));
    rig.source->serve_all(*rig.client);
    rig.source->close_gate();
    rig.manager->connect();
    rig.source->wait_for_waiting(15);
    rig.manager->disconnect();
    ASSERT_EQ(rig.manager->draining_count(), 1u);
    rig.manager->connect();
    // The draining worker and its replacement run side by side, and both use the same session.
    EXPECT_EQ(rig.manager->running_threads().size(), 2u);
    std::vector<DataPackagePtr> frames;
    QObject receiver;
    QObject::connect(rig.manager.get(), &FeedConnectionManager::data_ready, &receiver,
                     [&](DataPackagePtr p) { frames.push_back(p); });
    rig.source->open_gate();
    // Waits for both conditions: the end of the old worker, which would trigger a close if nobody
    // else used the session, and a frame that shows data flows after the reconnect.
    ASSERT_TRUE(pump_until([&] { return rig.manager->draining_count() == 0 && !frames.empty(); }));
    EXPECT_EQ(rig.source->closes(), 0);  // the new worker still uses the session
    EXPECT_EQ(rig.manager->running_threads().size(), 1u);
    EXPECT_TRUE(rig.client->is_connected());
}

TEST(GexBotConnectionManagerConcurrency, KeyRejectionOnlyFromTheClassicEndpointOfTheCurrentWorker) {
    {
        // A refusal on another endpoint leaves the feed up.
        ManagerRig rig(test::gexbot_instrument(false, false, std::nullopt));
        rig.source->serve_all(*rig.client);
        // Takes away the answer set by serve_all, so that the refusal is what this endpoint gives.
        rig.source->drop("/SPX/state/vanna");
        rig.source->reject("/SPX/state/vanna", 403);
        std::vector<DataPackagePtr> frames;
        QObject receiver;
        QObject::connect(rig.manager.get(), &FeedConnectionManager::data_ready, &receiver,
                         [&](DataPackagePtr p) { frames.push_back(p); });
        rig.manager->connect();
        rig.source->reject("/SPX/state/vanna", 403);  // connect cleared the records; the service refuses again
        ASSERT_TRUE(pump_until([&] { return !frames.empty(); }));
        EXPECT_TRUE(rig.manager->is_connected());
    }
    {
        // Classic refused: disconnected, then the key message.
        ManagerRig rig(test::gexbot_instrument(false, false, std::nullopt));
        rig.manager->connect();
        // Set after connect, because connect clears earlier refusals. No answers are served in
        // this case, as the refusal alone has to end the feed.
        rig.source->reject("/SPX/classic/zero", 401);
        ASSERT_TRUE(pump_until([&] { return !rig.manager->is_connected(); }));
        EXPECT_TRUE(rig.logs.contains("[GEXBOT_CONN] API key rejected (HTTP 401) - disconnecting", "WARNING"));
        // Four events precede these two, so stepping back two from the end is valid. The order
        // matters: the key message comes last and is not followed by "disconnected".
        const std::vector<std::string> tail(rig.events.end() - 2, rig.events.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"disconnected", "failed " + std::string(GEXBOT_KEY_REJECTED_MESSAGE)}));
    }
    {
        // A report queued by a worker that a reconnect replaced is ignored.
        ManagerRig rig(test::gexbot_instrument(false, false, std::nullopt));
        rig.manager->connect();
        rig.source->reject("/SPX/classic/zero", 401);
        GexBotPollWorker* first = rig.manager->live_worker();
        // Waiting on the thread does not run the test thread's event loop, so the worker can end
        // while its report stays undelivered.
        ASSERT_TRUE(first->wait(20000));  // it ended itself; its report waits in the queue
        rig.manager->disconnect();
        rig.events.clear();
        rig.manager->connect();  // clears the refusal record: the new worker polls on
        // Delivers the old worker's report now that another worker is current. Acting on it would
        // disconnect a connection that was never refused.
        pump();
        EXPECT_TRUE(rig.manager->is_connected());
        EXPECT_FALSE(rig.logs.contains("API key rejected"));
        EXPECT_EQ(std::count_if(rig.events.begin(), rig.events.end(), [](const auto& e) { return e.starts_with("failed"); }), 0);
    }
}

TEST(GexBotConnectionManagerConcurrency, WorkerErrorLeavesTheConnectionUp) {
    ManagerRig rig(test::gexbot_instrument(false, false, std::nullopt));
    // Text in place of the strike rows makes the mapping throw, which is an error of one cycle and
    // not a refusal. It is logged, and no "failed" event follows.
    rig.source->serve("/SPX/classic/zero", GexJson{{"timestamp", test::GEXBOT_T0}, {"strikes", "rows"}});
    rig.manager->connect();
    ASSERT_TRUE(pump_until([&] { return rig.logs.contains("[GEXBOT_CONN] poll error:"); })) << rig.logs.dump();
    EXPECT_TRUE(rig.manager->is_connected());
    EXPECT_EQ(rig.events, (std::vector<std::string>{P10, P50, P100, "success"}));
}

TEST(GexBotConnectionManagerConcurrency, AServiceWithoutTheInstrumentSaysSoOncePerStreak) {
    ManagerRig rig(test::gexbot_instrument(false, false, std::nullopt));
    std::vector<std::string> notices;
    // Notices have a callback of their own, because the connection is neither lost nor failed.
    rig.manager->on_feed_notice = [&](const std::string& m) { notices.push_back(m); };
    rig.source->answer_not_found("/SPX/classic/zero");
    rig.manager->connect();
    ASSERT_TRUE(pump_until([&] { return !notices.empty(); })) << rig.logs.dump();
    EXPECT_EQ(notices, std::vector<std::string>{"GexBot has no data for SPX - the service answers \"not found\""});
    // The feed stays up and asks again; the next cycles of the same streak are not told again.
    ASSERT_TRUE(pump_until([&] { return rig.manager->live_worker()->fail_streak() >= 2; }));
    pump();
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_TRUE(rig.manager->is_connected());
    EXPECT_FALSE(rig.logs.contains("API key rejected"));
}

TEST(GexBotFeedRegistration, TheFactoryBuildsTheFeedsOwnClasses) {
    // The feed has to be registered before the factory is asked for it. The registrations are
    // shared by the whole process, so they are cleared at the end to leave other tests a clean
    // start.
    register_gexbot_feed();
    const InstrumentConfig inst = test::gexbot_instrument();
    auto provider = create_provider(inst, nullptr, FEED_GEXBOT);
    // The factory returns base pointers; the casts here and for the manager show which concrete
    // classes were built.
    auto client = std::dynamic_pointer_cast<GexBotClient>(provider);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->ticker(), "SPX");
    EXPECT_EQ(client->expiration(), EXP_0DTE);
    EXPECT_EQ(provider->get_capabilities(), Capabilities::all(true));
    auto manager = create_connection_manager(provider, nullptr, FEED_GEXBOT);
    ASSERT_TRUE(std::dynamic_pointer_cast<GexBotConnectionManager>(manager));
    EXPECT_FALSE(manager->auto_reconnect_enabled());
    EXPECT_TRUE(manager->supports_refresh_rate());
    clear_feed_registrations();
}

}  // namespace
}  // namespace pelko
