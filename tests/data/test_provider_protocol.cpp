/*
 * Checks the contract between the feed interfaces and their owner, using fakes in place of a live
 * feed. Capabilities are tested as a value type with stable names, a provider as it goes from no
 * data to its first table, and a manager through its callback slots and its queued data_ready
 * signal. The queued part needs the event loop to run before a frame arrives.
 */
#include "data/provider_protocol.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "test_provider_protocol_fakes.h"

namespace pelko {
namespace {

InstrumentConfig spx() { return fallback_instrument(); }

// One provider with no flags and one with all of them, so that each flag is seen both off and on.
TEST(ProviderProtocol, CapabilitiesAreASetOfTheFourFlags) {
    test::FakeProvider raw(spx(), false);
    test::FakeProvider pre(spx(), true);
    for (Capability c : CAPABILITIES) {
        EXPECT_FALSE(raw.get_capabilities().has(c)) << to_string(c);
        EXPECT_TRUE(pre.get_capabilities().has(c)) << to_string(c);
    }
    // The names the flags print and are stored under.
    EXPECT_EQ(CAPABILITY_KEYS, (std::array<std::string_view, 4>{"precomputed_gex", "precomputed_greeks",
                                                               "precomputed_orderflow",
                                                               "provides_futures_conversion"}));
    // Names must survive the round trip to a flag and back. The next check shows that a shared
    // prefix such as "precomputed" matches nothing.
    for (Capability c : CAPABILITIES) EXPECT_EQ(capability_from_name(to_string(c)), c);
    EXPECT_FALSE(capability_from_name("precomputed"));
    // A value: changing a copy leaves the next call's untouched.
    Capabilities a = raw.get_capabilities();
    a.set(Capability::PrecomputedGex);
    EXPECT_TRUE(a.has(Capability::PrecomputedGex));
    EXPECT_FALSE(a.has(Capability::PrecomputedGreeks));
    EXPECT_FALSE(raw.get_capabilities().has(Capability::PrecomputedGex));
    EXPECT_EQ(a, (Capabilities{Capability::PrecomputedGex}));
    a.set(Capability::PrecomputedGex, false);
    EXPECT_EQ(a, Capabilities{});
    EXPECT_EQ(Capabilities::all(), pre.get_capabilities());
}

TEST(ProviderProtocol, ProviderBeforeItsFirstData) {
    test::FakeProvider p(spx(), true);
    EXPECT_FALSE(p.get_current_spot_price());
    EXPECT_EQ(p.get_current_options_data(), nullptr);
    EXPECT_FALSE(p.has_subscribed_options());
    EXPECT_TRUE(p.get_streamed_strikes().empty());
    OiData oi = p.get_oi_data();
    oi[5800.0] = StrikeOi{1.0, 2.0};
    EXPECT_TRUE(p.get_oi_data().empty());  // a new map each call
    // An unknown side is NaN, not a guessed 0.
    EXPECT_TRUE(std::isnan(StrikeOi{}.call_oi));
    // The first table switches several answers at once: spot price and subscribed options both
    // depend on it. The 5800 is the fake's constant and is not derived from the strike.
    p.deliver(StrikeTable::from_strikes({5800.0}));
    EXPECT_TRUE(p.has_subscribed_options());
    EXPECT_EQ(p.get_current_spot_price(), std::optional<double>(5800.0));
}

TEST(ProviderProtocol, ManagerCallbacksAndFramesReachTheOwner) {
    auto provider = std::make_shared<test::FakeProvider>(spx(), true);
    test::FakeManager m(provider, nullptr, false);
    EXPECT_EQ(m.futures_provider(), nullptr);
    EXPECT_EQ(m.reconnect_attempts, 0);
    EXPECT_TRUE(m.index_daily_closes.empty());
    EXPECT_TRUE(m.weekly_gex_data.empty());
    EXPECT_EQ(m.vol_index_ticker, nullptr);
    EXPECT_FALSE(m.supports_refresh_rate());

    // Unset slots are never called; set ones are.
    m.connect();
    // connect ends up in FakeManager::start_connect, which tests each slot before calling it; with
    // the slots still empty this would otherwise throw std::bad_function_call.
    EXPECT_TRUE(m.is_connected());
    int successes = 0, progress = 0;
    m.on_connection_success = [&] { ++successes; };
    m.on_progress = [&](int pct, const std::string&) { progress = pct; };
    m.connect();
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(progress, 10);
    // The third connect succeeds as well, so the counter staying at 1 shows that the slot was
    // emptied.
    m.clear_callbacks();
    m.connect();
    EXPECT_EQ(successes, 1);

    // data_ready carries the package through a queued connection on the GUI thread.
    std::vector<DataPackagePtr> got;
    // Declared after got, so it is destroyed first, and its connection ends before the vector the
    // lambda writes to goes away.
    QObject receiver;
    QObject::connect(&m, &FeedConnectionManager::data_ready, &receiver,
                     [&](DataPackagePtr p) { got.push_back(std::move(p)); }, Qt::QueuedConnection);
    auto metrics = std::make_shared<Metrics>();
    metrics->spot_price = 5800.0;
    metrics->pflip = 5790.0;
    auto pkg = std::make_shared<DataPackage>();
    pkg->metrics = metrics;
    const DataPackagePtr frame = pkg;
    // push gets a copy of the pointer, which keeps frame usable for the identity check below. The
    // queued connection only posts an event, so got stays empty until processEvents runs.
    m.push(frame);
    EXPECT_TRUE(got.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].get(), frame.get());  // the same frame, shared read-only
    EXPECT_EQ(got[0]->metrics->pflip.value(), 5790.0);

    int refreshed = 0;
    // The fake calls done before returning, so no event processing is needed here.
    m.refresh_daily_references([&] { ++refreshed; });
    EXPECT_EQ(refreshed, 1);
}

}  // namespace
}  // namespace pelko
