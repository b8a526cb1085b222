#include "data/providers/gexbot/client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "data/providers/gexbot/fetch_pool.h"
#include "data/providers/gexbot/gexbot_fixtures.h"
#include "data/providers/gexbot/rest_client.h"
#include "support/clocks.h"
#include "support/log_capture.h"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace pelko {
namespace {

using test::GEXBOT_T0;
using test::ScriptedSource;

// A client over a scripted source on a hand-stepped monotonic clock, every endpoint served.
struct Rig {
    explicit Rig(InstrumentConfig inst = test::gexbot_instrument(false), std::string exp = std::string(EXP_0DTE))
        : source(std::make_shared<ScriptedSource>()),
          client(std::make_shared<GexBotClient>(source, std::move(inst), "SPX", std::move(exp),
                                                GexBotClientOptions{clock.fn()})) {
        source->serve_all(*client);
    }
    // One cycle `dt` seconds after the previous one; the paths it asked for, sorted.
    std::vector<std::string> cycle(double dt = 1.0, DataPackagePtr* out = nullptr) {
        clock.advance(dt);
        source->take_log();
        auto p = client->refresh();
        if (out) *out = p;
        auto log = source->take_log();
        std::sort(log.begin(), log.end());
        return log;
    }
    std::string path_of(const std::string& name) const {
        for (const auto* list : {&client->base_endpoints(), &client->next_endpoints(), &client->full_endpoints()})
            for (const auto& e : *list)
                if (e.name == name) return e.path;
        return {};
    }
    bool asked(const std::vector<std::string>& log, const std::string& name) const {
        return std::count(log.begin(), log.end(), path_of(name)) > 0;
    }

    test::ManualMonotonic clock;
    std::shared_ptr<ScriptedSource> source;
    std::shared_ptr<GexBotClient> client;
    test::LogCapture logs;
};

TEST(GexBotClientCycle, EndpointPathsAndFarExpiryCadence) {
    Rig rig;
    EXPECT_EQ(rig.client->base_endpoints().front(), (GexBotEndpoint{"classic", "/SPX/classic/zero"}));
    EXPECT_EQ(rig.path_of("state_gex"), "/SPX/state/zero");
    EXPECT_EQ(rig.path_of("vanna_next"), "/SPX/state/vanna_one");
    EXPECT_EQ(rig.path_of("classic_full"), "/SPX/classic/full");
    EXPECT_EQ(rig.path_of("orderflow"), "/SPX/orderflow/orderflow");

    // A first cycle whose classic body is missing asks for everything and moves no far-expiry time.
    rig.source->drop("/SPX/classic/zero");
    EXPECT_EQ(rig.cycle(0).size(), 15u);
    rig.source->serve("/SPX/classic/zero", ScriptedSource::body_for("classic", GEXBOT_T0));

    // Seconds after the first complete cycle -> paths asked for.
    const std::pair<double, std::size_t> steps[] = {{0, 15}, {1, 7}, {29.9, 7}, {35, 13}, {60, 9},
                                                    {64, 7}, {66, 13}, {120, 15}};
    double at = 0;
    for (const auto& [t, count] : steps) {
        const auto log = rig.cycle(t - at);
        at = t;
        EXPECT_EQ(log.size(), count) << "at " << t;
        EXPECT_EQ(std::set<std::string>(log.begin(), log.end()).size(), log.size()) << "each path once";
    }
    // The pool grew to the largest cycle and is reused.
    EXPECT_EQ(rig.client->pool_size(), 15u);
}

TEST(GexBotClientCycle, OtherExpirationAsksForTheSevenBasePathsOnly) {
    Rig rig(test::gexbot_instrument(false), "one");
    for (int i = 0; i < 3; ++i) {
        DataPackagePtr p;
        const auto log = rig.cycle(i == 0 ? 0 : 61, &p);
        ASSERT_EQ(log.size(), 7u);
        EXPECT_TRUE(std::count(log.begin(), log.end(), "/SPX/classic/one"));
        EXPECT_TRUE(std::count(log.begin(), log.end(), "/SPX/state/one"));
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->available_expiries.empty());
        EXPECT_TRUE(p->expiry_bundles.empty());
    }
}

TEST(GexBotClientCycle, EndpointLearningWithReprobe) {
    Rig rig(test::gexbot_instrument(false), "one");
    const std::string vanna = rig.path_of("vanna");
    rig.source->drop(vanna);

    // Two misses, then a result: not left out, the counter starts again.
    rig.cycle(0);
    rig.cycle();
    rig.source->serve(vanna, ScriptedSource::body_for("vanna", 0));
    rig.cycle();
    rig.source->drop(vanna);
    rig.cycle();
    rig.cycle();
    EXPECT_TRUE(rig.client->unavailable_endpoints().empty());

    // A cycle whose classic body is missing counts against nobody.
    rig.source->drop("/SPX/classic/one");
    rig.cycle();
    rig.source->serve("/SPX/classic/one", ScriptedSource::body_for("classic", GEXBOT_T0));
    EXPECT_TRUE(rig.client->unavailable_endpoints().empty());

    // The third miss in a row leaves it out for 600 s.
    rig.cycle();
    EXPECT_EQ(rig.client->unavailable_endpoints().count("vanna"), 1u);
    EXPECT_TRUE(rig.logs.contains(
        "[GEXBOT] 'vanna' not available on this tier (no data in 3 tries) \u2014 asking again in 10 min", "INFO"))
        << rig.logs.dump();
    EXPECT_FALSE(rig.asked(rig.cycle(1), "vanna"));
    EXPECT_FALSE(rig.asked(rig.cycle(598), "vanna"));

    // 600 s after the mark: one try; nothing keeps it out another 600 s without a message.
    rig.logs.clear();
    EXPECT_TRUE(rig.asked(rig.cycle(1), "vanna"));
    EXPECT_FALSE(rig.asked(rig.cycle(1), "vanna"));
    EXPECT_FALSE(rig.logs.contains("'vanna'")) << rig.logs.dump();

    // An empty body counts as served: it comes back with the message and is asked for every cycle.
    rig.source->serve(vanna, GexJson::object());
    EXPECT_FALSE(rig.asked(rig.cycle(598), "vanna"));
    EXPECT_TRUE(rig.asked(rig.cycle(1), "vanna"));
    EXPECT_TRUE(rig.logs.contains("[GEXBOT] 'vanna' served again \u2014 requesting it", "INFO"));
    EXPECT_TRUE(rig.asked(rig.cycle(1), "vanna"));

    // A connect forgets the learning: the next cycle asks for an endpoint left out.
    rig.source->drop(vanna);
    for (int i = 0; i < 3; ++i) rig.cycle();
    ASSERT_EQ(rig.client->unavailable_endpoints().count("vanna"), 1u);
    EXPECT_TRUE(rig.client->set_api_key("k"));
    EXPECT_TRUE(rig.asked(rig.cycle(1), "vanna"));
}

TEST(GexBotClientCycle, TheClassicBodyDecidesAndOnlyItsRefusalRejectsTheKey) {
    struct Case {
        const char* name;
        std::optional<GexJson> classic;  // none: not served
        std::optional<std::pair<std::string, int>> refused;
        std::optional<int> throws;  // the status of GexBotKeyRejected
        bool frame;
    };
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt, std::nullopt, false},
        {"empty map", GexJson::object(), std::nullopt, std::nullopt, false},
        {"not a map", GexJson::array({1, 2}), std::nullopt, std::nullopt, false},
        {"missing, classic refused", std::nullopt, std::pair<std::string, int>{"/SPX/classic/one", 401}, 401, false},
        {"empty, classic refused", GexJson::object(), std::pair<std::string, int>{"/SPX/classic/one", 403}, 403, false},
        {"missing, other path refused", std::nullopt, std::pair<std::string, int>{"/SPX/state/vanna", 401},
         std::nullopt, false},
        {"served, classic refused earlier", ScriptedSource::body_for("classic", GEXBOT_T0),
         std::pair<std::string, int>{"/SPX/classic/one", 401}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        Rig rig(test::gexbot_instrument(true), "one");
        rig.source->drop(rig.path_of("vanna"));
        if (c.classic) rig.source->serve("/SPX/classic/one", *c.classic);
        else rig.source->drop("/SPX/classic/one");
        if (c.refused) rig.source->reject(c.refused->first, c.refused->second);
        for (int i = 0; i < 3; ++i) {  // three cycles: enough to leave out an endpoint that counts
            rig.clock.advance(61);
            if (c.throws) {
                try {
                    rig.client->refresh();
                    ADD_FAILURE() << c.name << ": no GexBotKeyRejected";
                } catch (const GexBotKeyRejected& e) {
                    EXPECT_EQ(e.status, *c.throws) << c.name;
                    EXPECT_EQ(std::string(e.what()), "HTTP " + std::to_string(*c.throws));
                }
            } else {
                EXPECT_EQ(rig.client->refresh() != nullptr, c.frame) << c.name;
            }
        }
        // Without a frame nothing of the client changed: no learning, no conversion request.
        EXPECT_EQ(rig.client->unavailable_endpoints().empty(), !c.frame) << c.name;
        EXPECT_EQ(rig.client->is_connected(), c.frame) << c.name;
        const auto log = rig.source->take_log();
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& p) { return p.starts_with("/futures/"); }),
                  c.frame ? 3 : 0)  // one attempt per 61 s while no fit is held
            << c.name;
    }
}

// The requests of a cycle go out side by side: one that fails first opens the back-off window,
// and a sibling asked after it is held back unsent, the classic one included. The cycle is the
// failure that held it back, not a cycle without data.
TEST(GexBotClientCycle, AClassicRequestHeldBackBySiblingsFailureFailsTheCycleWithItsReason) {
    Rig rig;
    rig.source->drop("/SPX/classic/zero");  // held back: no body, no fault of its own
    rig.source->fail_transfer(rig.path_of("state_gamma"), GexBotTransferFault::CannotConnect);
    rig.clock.advance(1);
    try {
        rig.client->refresh();
        ADD_FAILURE() << "a cycle without data";
    } catch (const GexBotUnanswered& e) {
        EXPECT_EQ(e.fault, GexBotTransferFault::CannotConnect);
    }
}

TEST(GexBotClientCycle, FrameTime) {
    struct Case {
        GexJson value;
        std::optional<std::int64_t> us;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {GexJson(946684800), 946684800LL * 1'000'000},
        {GexJson(946684799), std::nullopt},
        {GexJson(1767970800.5), 1767970800LL * 1'000'000 + 500'000},
        {GexJson(1767970800.25), 1767970800LL * 1'000'000 + 250'000},
        {GexJson(253402300799.0), 253402300799LL * 1'000'000},         // the last second of year 9999
        {GexJson(253402300800.0), std::nullopt},
        {GexJson(1767970800000.0), std::nullopt},  // milliseconds
        {GexJson(true), std::nullopt},
        {GexJson("1767970800"), std::nullopt},
        {GexJson(nullptr), std::nullopt},
        {GexJson(nan), std::nullopt},
        {GexJson(inf), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto t = GexBotClient::epoch_to_time(&c.value);
        EXPECT_EQ(t ? std::optional<std::int64_t>(t->us) : std::nullopt, c.us) << c.value.dump();
    }
    EXPECT_EQ(GexBotClient::epoch_to_time(nullptr), std::nullopt);

    // One warning per run of unusable frames.
    Rig rig(test::gexbot_instrument(false), "one");
    auto classic = ScriptedSource::body_for("classic", GEXBOT_T0);
    classic["timestamp"] = "soon\n";
    rig.source->serve("/SPX/classic/one", classic);
    EXPECT_FALSE(rig.client->refresh());
    EXPECT_FALSE(rig.client->refresh());
    const std::string warning = "[GEXBOT] Classic response without a usable timestamp ('soon\\n') - frame skipped";
    EXPECT_EQ(rig.logs.count(warning), 1) << rig.logs.dump();
    rig.source->serve("/SPX/classic/one", ScriptedSource::body_for("classic", GEXBOT_T0));
    const auto p = rig.client->refresh();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->timestamp, UtcTime::from_unix(1767970800));
    rig.source->serve("/SPX/classic/one", classic);
    EXPECT_FALSE(rig.client->refresh());
    EXPECT_EQ(rig.logs.count(warning), 2);
}

TEST(GexBotClientCycle, FuturesConversionRequests) {
    const std::string mult_path = "/futures/conversion?ticker=SPX&future=ES&model=multiplicative";
    const std::string add_path = "/futures/conversion?ticker=SPX&future=ES&model=additive";
    struct Case {
        const char* name;
        std::optional<GexJson> multiplicative;
        bool additive_asked;
        std::optional<FuturesConversion> held;
        const char* log;  // expected INFO text, or empty: none of ours
    };
    const GexJson additive = {{"multiplier", 1.0}, {"additive", 12.5}, {"future_contract", "ESH6"}};
    const FuturesConversion additive_fit{1.0, 12.5, "ESH6"};
    const Case cases[] = {
        {"1.015 leads to the additive fit", GexJson{{"multiplier", 1.015}}, true, additive_fit,
         "[GEXBOT] Futures conversion SPX->ES (ESH6): mult=1.0 additive=+12.50"},
        {"0.985 leads to the additive fit", GexJson{{"multiplier", 0.985}}, true, additive_fit, ""},
        {"1.025 keeps the multiplicative fit", GexJson{{"multiplier", 1.025}, {"additive", nullptr}}, false,
         FuturesConversion{1.025, 0.0, std::nullopt}, "[GEXBOT] Futures conversion SPX->ES (None): mult=1.025 additive=+0.00"},
        {"numeric text", GexJson{{"multiplier", " 1.5 "}, {"future_contract", "ESH6"}}, false,
         FuturesConversion{1.5, 0.0, "ESH6"}, ""},
        {"zero is no fit, silently", GexJson{{"multiplier", 0}}, false, std::nullopt, ""},
        {"text that is no number is no fit", GexJson{{"multiplier", "n/a"}}, false, std::nullopt,
         "[GEXBOT] Futures conversion SPX->ES unavailable - retrying"},
        {"a boolean is no fit", GexJson{{"multiplier", true}}, false, std::nullopt,
         "[GEXBOT] Futures conversion SPX->ES unavailable - retrying"},
        {"an additive that is no number is no fit", GexJson{{"multiplier", 1.5}, {"additive", "x"}}, false,
         std::nullopt, ""},
        {"null multiplier", GexJson{{"multiplier", nullptr}}, false, std::nullopt,
         "[GEXBOT] Futures conversion SPX->ES unavailable - retrying"},
        {"no answer", std::nullopt, false, std::nullopt, "[GEXBOT] Futures conversion SPX->ES unavailable - retrying"},
    };
    for (const Case& c : cases) {
        Rig rig(test::gexbot_instrument(true), "one");
        if (c.multiplicative) rig.source->serve(mult_path, *c.multiplicative);
        rig.source->serve(add_path, additive);
        DataPackagePtr p;
        const auto log = rig.cycle(0, &p);
        ASSERT_TRUE(p) << c.name << ": the frame survives whatever the conversion body holds";
        EXPECT_EQ(std::count(log.begin(), log.end(), mult_path), 1) << c.name;
        EXPECT_EQ(std::count(log.begin(), log.end(), add_path), c.additive_asked ? 1 : 0) << c.name;
        EXPECT_EQ(p->futures_conversion, c.held) << c.name;
        if (*c.log) {
            EXPECT_TRUE(rig.logs.contains(c.log, "INFO")) << c.name << "\n" << rig.logs.dump();
        } else if (!c.held) {
            EXPECT_FALSE(rig.logs.contains("Futures conversion")) << c.name << "\n" << rig.logs.dump();
        }
    }

    // Cadence: none held -> every 60 s; held -> every 900 s, a failed attempt keeping it.
    Rig rig(test::gexbot_instrument(true), "one");
    const auto conv_asked = [&](double dt) {
        const auto log = rig.cycle(dt);
        return std::count(log.begin(), log.end(), mult_path) == 1;
    };
    EXPECT_TRUE(conv_asked(0));
    EXPECT_FALSE(conv_asked(59));
    rig.source->serve(mult_path, GexJson{{"multiplier", 1.1}});
    EXPECT_TRUE(conv_asked(1));
    EXPECT_FALSE(conv_asked(899));
    rig.source->drop(mult_path);
    EXPECT_TRUE(conv_asked(1));  // fails; the held fit stays and the next try is 900 s away
    EXPECT_FALSE(conv_asked(899));
    DataPackagePtr p;
    rig.cycle(0, &p);
    ASSERT_TRUE(p->futures_conversion);
    EXPECT_EQ(p->futures_conversion->mult, 1.1);
    EXPECT_TRUE(conv_asked(1));

    // Without a paired futures contract nothing is asked.
    Rig plain(test::gexbot_instrument(false), "one");
    for (int i = 0; i < 3; ++i) {
        const auto log = plain.cycle(i ? 61 : 0);
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& x) { return x.starts_with("/futures/"); }), 0);
    }
}

TEST(GexBotClientPackage, FrameContents) {
    Rig rig;
    DataPackagePtr first;
    rig.cycle(0, &first);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->gex_data, first->options_data);
    ASSERT_TRUE(first->oi_data.has_value());
    EXPECT_TRUE(first->oi_data->empty());
    EXPECT_FALSE(first->oi_expiration);
    EXPECT_FALSE(first->futures_conversion);
    EXPECT_EQ(first->gex_data->column("strike"), (std::vector<double>{5790, 5791, 5792, 5793, 5794}));
    EXPECT_EQ(first->metrics->spot_price.opt(), 5800.0);
    ASSERT_TRUE(first->metrics->state_levels);
    EXPECT_EQ(first->metrics->state_levels->zero_gamma, 5745.0);
    EXPECT_TRUE(first->metrics->orderflow);
    EXPECT_EQ(first->provided_curves.size(), 3u);
    // The first cycle already carries every far-expiry record, each stamped with its time.
    EXPECT_EQ(first->expiry_bundles.size(), 8u);
    EXPECT_EQ(first->available_expiries.at("gex"), (std::vector<std::string>{"zero", "next", "90d"}));
    EXPECT_EQ(first->available_expiries.at("vanna"), (std::vector<std::string>{"zero", "next"}));
    for (const auto& [key, stamp] : first->expiry_stamps) EXPECT_EQ(stamp, *first->timestamp) << key.first;
    EXPECT_EQ(rig.client->get_current_spot_price(), 5800.0);
    EXPECT_EQ(rig.client->get_data_time(), first->timestamp);
    EXPECT_TRUE(rig.client->has_subscribed_options());
    EXPECT_EQ(rig.client->get_capabilities(), Capabilities::all(true));

    // A later cycle without vanna and without classic_next: no vanna curve; the ("gex", "next")
    // bundle stays with its earlier stamp while its timer still advances.
    rig.source->drop(rig.path_of("vanna"));
    rig.source->drop(rig.path_of("classic_next"));
    for (const auto& e : rig.client->base_endpoints())
        if (e.name == "classic") rig.source->serve(e.path, ScriptedSource::body_for("classic", GEXBOT_T0 + 30));
    DataPackagePtr later;
    const auto log = rig.cycle(30, &later);
    ASSERT_TRUE(later);
    EXPECT_EQ(log.size(), 13u);
    EXPECT_EQ(later->provided_curves.count(CurveKey::Vanna), 0u);
    EXPECT_EQ(later->provided_curves.count(CurveKey::Charm), 1u);
    const ExpiryBundleKey gex_next{"gex", "next"};
    EXPECT_EQ(later->expiry_bundles.at(gex_next), first->expiry_bundles.at(gex_next));
    EXPECT_EQ(later->expiry_stamps.at(gex_next), *first->timestamp);
    EXPECT_EQ(later->expiry_stamps.at({"gex_state", "next"}), *later->timestamp);
    EXPECT_EQ(later->expiry_stamps.at({"gex", "90d"}), *first->timestamp);  // not asked at 30 s
    EXPECT_TRUE(rig.asked(rig.cycle(30), "classic_next"));
    // The first package is untouched by later cycles.
    EXPECT_EQ(first->provided_curves.size(), 3u);
    EXPECT_EQ(first->expiry_stamps.at({"gex_state", "next"}), *first->timestamp);
}

TEST(GexBotClientPackage, ProviderSurfaceBeforeAFrameAndAcrossDisconnect) {
    Rig rig(test::gexbot_instrument(true, true, "^GSPC", "Not/AZone"));
    EXPECT_EQ(rig.client->frame_zone(), "UTC");
    EXPECT_EQ(Rig().client->frame_zone(), "America/New_York");
    EXPECT_FALSE(rig.client->is_connected());
    EXPECT_FALSE(rig.client->get_current_spot_price());
    EXPECT_FALSE(rig.client->get_current_options_data());
    EXPECT_FALSE(rig.client->has_subscribed_options());
    EXPECT_EQ(rig.client->get_market_metrics(), Metrics{});
    EXPECT_FALSE(rig.client->get_previous_close());
    rig.client->set_previous_close(5790.5);
    EXPECT_EQ(rig.client->get_previous_close(), 5790.5);
    EXPECT_EQ(rig.client->host(), "api.gexbot.com");
    EXPECT_EQ(rig.client->port(), 443);

    rig.cycle(0);
    EXPECT_TRUE(rig.client->is_connected());
    rig.client->close();
    EXPECT_TRUE(rig.client->is_connected());  // close() alone leaves it
    EXPECT_EQ(rig.source->closes(), 1);
    EXPECT_EQ(rig.client->pool_size(), 0u);
    rig.client->disconnect();
    EXPECT_FALSE(rig.client->is_connected());
    EXPECT_EQ(rig.client->get_current_spot_price(), 5800.0);  // the snapshot stays
    rig.cycle(1);
    EXPECT_TRUE(rig.client->is_connected());
}

// A cycle still inside its requests when the provider is disconnected finishes, but does not
// report the feed connected again.
TEST(GexBotClientConcurrency, CycleEndingAfterDisconnectLeavesItDisconnected) {
    Rig rig(test::gexbot_instrument(false), "one");
    rig.cycle(0);
    ASSERT_TRUE(rig.client->is_connected());
    rig.source->close_gate();
    DataPackagePtr drained;
    std::thread cycle([&] { drained = rig.client->refresh(); });
    rig.source->wait_for_waiting(7);  // every request handed over and waiting
    rig.client->disconnect();
    EXPECT_FALSE(rig.client->is_connected());
    rig.source->open_gate();
    cycle.join();
    EXPECT_TRUE(drained);
    EXPECT_FALSE(rig.client->is_connected());
    rig.cycle(1);
    EXPECT_TRUE(rig.client->is_connected());
}

TEST(GexBotFetchPoolConcurrency, ShutdownNeverWaitsAndNeverDropsARunningTask) {
    auto pool = GexBotFetchPool::create(2);
    EXPECT_EQ(pool->size(), 2u);
    std::mutex m;
    std::condition_variable cv;
    bool release = false, started = false;
    std::atomic<bool> ran_to_end{false};
    std::string name;
    pool->submit([&] {
#if defined(__linux__)
        char buf[16] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
#else
        const char* buf = "gexbot-fetch-0";
#endif
        std::unique_lock lock(m);
        name = buf;
        started = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        ran_to_end = true;
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return started; });
    }
    pool->shutdown();  // returns with the task still blocked
    EXPECT_TRUE(pool->is_shut_down());
    EXPECT_THROW(pool->submit([] {}), GexBotPoolClosed);
    std::weak_ptr<GexBotFetchPool> weak = pool;
    pool.reset();  // the last owner gone: the running task keeps its queue alive
    EXPECT_TRUE(weak.expired());
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ran_to_end && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(ran_to_end);
    std::lock_guard lock(m);
    EXPECT_TRUE(name.starts_with("gexbot-fetch-")) << name;
}

}  // namespace
}  // namespace pelko
