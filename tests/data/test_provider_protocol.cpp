#include "data/provider_protocol.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "test_provider_protocol_fakes.h"

namespace pelko {
namespace {

InstrumentConfig spx() { return fallback_instrument(); }

TEST(ProviderProtocol, CapabilitiesAreFreshMapsOfTheFourKeys) {
    test::FakeProvider raw(spx(), false);
    test::FakeProvider pre(spx(), true);
    Capabilities a = raw.get_capabilities();
    ASSERT_EQ(a.size(), 4u);
    for (auto k : CAPABILITY_KEYS) {
        EXPECT_TRUE(a.contains(k)) << k;
        EXPECT_FALSE(capability(a, k));
        EXPECT_TRUE(capability(pre.get_capabilities(), k));
    }
    // Changing one map leaves the next call's untouched.
    a["precomputed_gex"] = true;
    a.erase("provides_futures_conversion");
    EXPECT_FALSE(capability(raw.get_capabilities(), "precomputed_gex"));
    EXPECT_EQ(raw.get_capabilities().size(), 4u);
    // A reader treats an absent key as false.
    EXPECT_FALSE(capability(a, "provides_futures_conversion"));
    EXPECT_FALSE(capability(Capabilities{}, "precomputed_gex"));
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
    EXPECT_TRUE(m.is_connected());
    int successes = 0, progress = 0;
    m.on_connection_success = [&] { ++successes; };
    m.on_progress = [&](int pct, const std::string&) { progress = pct; };
    m.connect();
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(progress, 10);
    m.clear_callbacks();
    m.connect();
    EXPECT_EQ(successes, 1);

    // data_ready carries the package through a queued connection on the GUI thread.
    std::vector<DataPackagePtr> got;
    QObject receiver;
    QObject::connect(&m, &FeedConnectionManager::data_ready, &receiver,
                     [&](DataPackagePtr p) { got.push_back(std::move(p)); }, Qt::QueuedConnection);
    auto pkg = std::make_shared<DataPackage>();
    pkg->spot_price = 5800.0;
    pkg->pflip = 5790.0;
    m.push(pkg);
    EXPECT_TRUE(got.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].get(), pkg.get());  // the same frame, enriched in place downstream
    EXPECT_EQ(got[0]->pflip.value(), 5790.0);

    int refreshed = 0;
    m.refresh_daily_references([&] { ++refreshed; });
    EXPECT_EQ(refreshed, 1);
}

}  // namespace
}  // namespace pelko
