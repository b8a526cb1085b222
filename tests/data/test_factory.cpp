/*
 * Checks how the factory turns a feed id and an instrument into a provider and a connection
 * manager. The fixture installs a private configuration store as the global one and registers
 * builders that keep the arguments they receive, so a test can change a setting, build, and look
 * at what the builder was given. Feed ids come from the call or, when that is empty, from the
 * stored active feed. The configuration store and the registrations are shared by the whole
 * process, so both are put back after each test.
 */
#include "data/providers/factory.h"

#include <fstream>

#include <gtest/gtest.h>

#include "config/config_manager.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "test_provider_protocol_fakes.h"

namespace pelko {

namespace {

// Secrets live in a plain map that tests fill directly; a missing name gives nullopt, which lets a
// test build a provider with no key stored.
class VaultStub final : public ConfigSecrets {
public:
    std::map<std::string, std::string> entries;
    std::optional<std::string> get_secret(std::string_view name) override {
        auto it = entries.find(std::string(name));
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    bool set_secret(std::string_view name, std::string_view value) override {
        entries[std::string(name)] = std::string(value);
        return true;
    }
};

// A private configuration store and catalogue, with fake feeds registered at the factory.
class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(tmp.path() / "cfg");
        std::filesystem::create_directories(tmp.path() / "res");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the configuration manager is created.
        std::ofstream(tmp.path() / "res" / "default_config.json")
            << R"({"DATA_FEEDS": {"active_feed": "ibkr"}, "IBKR_CONFIG": {"port": 7497, "client_id": 5}})";
        ConfigManagerOptions o;
        o.config_dir = tmp.path() / "cfg";
        o.resource_dir = tmp.path() / "res";
        o.secrets = vault;
        store = std::make_unique<ConfigManager>(o);
        // Hands over a plain pointer while `store` keeps ownership; the earlier one is kept so
        // that TearDown can put it back.
        previous = set_config_manager(store.get());
        registry = std::make_unique<InstrumentRegistry>(tmp.write("instruments.json", test::FAKE_CATALOGUE));

        register_raw_feed(
            [this](const RawFeedArgs& a) {
                // Copied, because the arguments are only borrowed for the length of the call and
                // the tests look at them afterwards.
                raw_args = a;
                return std::make_shared<test::FakeProvider>(*a.instrument, false);
            },
            [](std::shared_ptr<MarketDataProvider> p, std::shared_ptr<FuturesDataProvider> f) {
                // The last flag comes back as auto_reconnect_enabled(): true for the raw feed,
                // false for the precomputed one, which shows whose manager builder ran.
                return std::make_shared<test::FakeManager>(std::move(p), std::move(f), true);
            });
        register_precomputed_feed(
            [this](const PrecomputedFeedArgs& a) {
                pre_args = a;
                return std::make_shared<test::FakeProvider>(*a.instrument, true);
            },
            [](std::shared_ptr<MarketDataProvider> p, std::shared_ptr<FuturesDataProvider> f) {
                return std::make_shared<test::FakeManager>(std::move(p), std::move(f), false);
            });
    }
    void TearDown() override {
        // The registered builders hold `this`, so they must be gone before the fixture is
        // destroyed.
        clear_feed_registrations();
        set_config_manager(previous);
    }

    const InstrumentConfig& inst(std::string_view id) { return registry->get(id); }
    static std::vector<std::string> ids(const std::vector<InstrumentConfig>& v) {
        std::vector<std::string> out;
        for (const auto& i : v) out.push_back(i.id());
        return out;
    }

    test::TempDir tmp;
    std::shared_ptr<VaultStub> vault = std::make_shared<VaultStub>();
    std::unique_ptr<ConfigManager> store;
    ConfigManager* previous = nullptr;
    std::unique_ptr<InstrumentRegistry> registry;
    // Empty until a raw provider is built, so finding it set proves that the registered builder
    // was called.
    std::optional<RawFeedArgs> raw_args;
    std::optional<PrecomputedFeedArgs> pre_args;
};

// The match is exact and case-sensitive. No feed, an empty id and an unknown id all count as raw,
// so only "gexbot" gets the scaled units.
TEST(FeedFamily, PrecomputedAndUnitsByFeedId) {
    EXPECT_FALSE(feed_is_precomputed(std::nullopt));
    EXPECT_FALSE(feed_is_precomputed("ibkr"));
    EXPECT_FALSE(feed_is_precomputed("GEXBOT"));
    EXPECT_FALSE(feed_is_precomputed(""));
    EXPECT_TRUE(feed_is_precomputed("gexbot"));
    EXPECT_TRUE(feed_is_precomputed(std::string("gexbot")));
    EXPECT_EQ(feed_exposure_units(std::nullopt), RAW_EXPOSURE_UNITS);
    EXPECT_EQ(feed_exposure_units("ibkr"), RAW_EXPOSURE_UNITS);
    EXPECT_EQ(feed_exposure_units("other"), RAW_EXPOSURE_UNITS);
    EXPECT_EQ(feed_exposure_units("gexbot"), (ExposureUnits{1000000.0, "hr"}));
}

// A missing, empty or null entry falls back to "ibkr"; any other text is returned untouched, and
// whether it is supported is decided only when something is built.
TEST_F(FactoryTest, ActiveFeedIsReadAsStored) {
    EXPECT_EQ(get_active_feed(), "ibkr");
    store->DATA_FEEDS.erase("active_feed");
    EXPECT_EQ(get_active_feed(), "ibkr");
    store->DATA_FEEDS.put("active_feed", "");
    EXPECT_EQ(get_active_feed(), "ibkr");
    store->DATA_FEEDS.put("active_feed", nullptr);
    EXPECT_EQ(get_active_feed(), "ibkr");
    store->DATA_FEEDS.put("active_feed", "gexbot");
    EXPECT_EQ(get_active_feed(), "gexbot");

    // The upper-case id is neither folded nor accepted.
    store->DATA_FEEDS.put("active_feed", "GEXBOT");
    EXPECT_EQ(get_active_feed(), "GEXBOT");
    EXPECT_FALSE(feed_is_precomputed(get_active_feed()));
    test::LogCapture log;
    // Both factory functions must give this same text, so it is written once and compared twice.
    const std::string expected = "Unknown data feed 'GEXBOT'. Supported: ('ibkr', 'gexbot')";
    try {
        create_provider(inst("SPX"), nullptr);
        FAIL() << "built an unknown feed";
    } catch (const FactoryError& e) {
        EXPECT_EQ(e.what(), expected);
    }
    EXPECT_TRUE(log.contains("[FACTORY] Creating provider for feed 'GEXBOT'", "INFO")) << log.dump();
    try {
        create_connection_manager(nullptr);
        FAIL() << "built an unknown feed's manager";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), expected);
    }

    // Without any store the default applies.
    set_config_manager(nullptr);
    // With no global store there is no setting to read, and the lookup must still answer instead
    // of following a null pointer.
    EXPECT_EQ(get_active_feed(), "ibkr");
    set_config_manager(store.get());
}

TEST_F(FactoryTest, InstrumentsPerFeed) {
    // Here the ticker decides: SPX is the one catalogue entry that has it. An unknown feed, on the
    // next line, has no filter and lists the whole catalogue.
    EXPECT_EQ(ids(list_instruments_for_feed(*registry, "gexbot")), (std::vector<std::string>{"SPX"}));
    EXPECT_EQ(ids(list_instruments_for_feed(*registry, "other")), (std::vector<std::string>{"SPX", "XYZ", "NOTK"}));

    // The registered function returns a lookup that is asked per instrument; refusing XYZ leaves
    // SPX and NOTK, in catalogue order.
    register_raw_contract_registry([] { return ContractSpecLookup([](std::string_view id) { return id != "XYZ"; }); });
    EXPECT_EQ(ids(list_instruments_for_feed(*registry, "ibkr")), (std::vector<std::string>{"SPX", "NOTK"}));
    // None or empty: the active feed.
    EXPECT_EQ(ids(list_instruments_for_feed(*registry, "")), (std::vector<std::string>{"SPX", "NOTK"}));
    store->DATA_FEEDS.put("active_feed", "gexbot");
    EXPECT_EQ(ids(list_instruments_for_feed(*registry, std::nullopt)), (std::vector<std::string>{"SPX"}));

    // A contract file that loaded empty lists nothing; a failing registry lists everything.
    register_raw_contract_registry([] { return ContractSpecLookup([](std::string_view) { return false; }); });
    // An empty result is a valid answer here and must not be mistaken for a failure, which would
    // list everything.
    EXPECT_TRUE(list_instruments_for_feed(*registry, "ibkr").empty());
    test::LogCapture log;
    register_raw_contract_registry([]() -> ContractSpecLookup { throw std::runtime_error("disk on fire"); });
    EXPECT_EQ(ids(list_instruments_for_feed(*registry, "ibkr")), (std::vector<std::string>{"SPX", "XYZ", "NOTK"}));
    EXPECT_TRUE(log.contains("[FACTORY] IBKR contract registry unavailable, listing all instruments: disk on fire",
                             "ERROR"))
        << log.dump();
    // Now the registry loads but the lookup throws on an instrument. The result is again the full
    // list of three, not the part filtered so far.
    register_raw_contract_registry(
        [] { return ContractSpecLookup([](std::string_view) -> bool { throw std::runtime_error("bad id"); }); });
    EXPECT_EQ(list_instruments_for_feed(*registry, "ibkr").size(), 3u);
    EXPECT_TRUE(log.contains("listing all instruments: bad id", "ERROR"));
}

TEST_F(FactoryTest, RawFeedIsBuiltFromItsOwnSettings) {
    // The factory only passes today's open-interest source through.
    auto history = std::make_shared<test::FakeTodaysOi>();
    auto p = create_provider(inst("NOTK"), history);  // active feed
    ASSERT_TRUE(raw_args);
    EXPECT_EQ(raw_args->broker, (BrokerConfig{"127.0.0.1", 7497, 5}));
    EXPECT_EQ(raw_args->history_manager, history);
    EXPECT_EQ(raw_args->history_manager->get_todays_oi().second, std::optional<std::string>("20261216"));
    EXPECT_EQ(p->instrument().id(), "NOTK");

    // Settings are read again for each build: the next provider gets 4002 and 9 without a new
    // configuration store.
    store->IBKR_CONFIG.put("port", 4002);
    store->IBKR_CONFIG.put("client_id", 9);
    create_provider(inst("SPX"), nullptr, "");
    EXPECT_EQ(raw_args->broker, (BrokerConfig{"127.0.0.1", 4002, 9}));
    store->IBKR_CONFIG.erase("port");
    create_provider(inst("SPX"), nullptr, "ibkr");
    // With the port entry gone the builder gets 7497 again, not the 4002 set before.
    EXPECT_EQ(raw_args->broker.port, 7497);

    // The raw manager keeps no futures provider until a connect hands one over.
    auto m = create_connection_manager(p);
    EXPECT_EQ(m->futures_provider(), nullptr);
    EXPECT_TRUE(m->auto_reconnect_enabled());
    auto futures = std::make_shared<test::FakeFutures>();
    EXPECT_EQ(create_connection_manager(p, futures, "ibkr")->futures_provider(), futures);

    // A builder's own error passes through unchanged.
    register_raw_feed([](const RawFeedArgs& a) -> std::shared_ptr<MarketDataProvider> {
        throw std::invalid_argument("No IBKR contract spec for instrument '" + a.instrument->id() +
                                    "' (missing from data/providers/ibkr/contracts.json)");
    }, nullptr);
    try {
        create_provider(inst("XYZ"), nullptr, "ibkr");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "No IBKR contract spec for instrument 'XYZ' (missing from data/providers/ibkr/contracts.json)");
    }
    // A feed without an implementation registered builds nothing.
    EXPECT_THROW(create_connection_manager(p, nullptr, "ibkr"), FactoryError);
}

TEST_F(FactoryTest, PrecomputedFeedTakesTheVaultKeyAndTheTicker) {
    test::LogCapture log;
    auto p = create_provider(inst("SPX"), nullptr, "gexbot");
    ASSERT_TRUE(pre_args);
    // A missing key becomes an empty string instead of an error, so the provider can exist before
    // the user has entered one.
    EXPECT_EQ(pre_args->api_key, "");  // no stored key still builds
    EXPECT_EQ(pre_args->ticker, "SPX");
    EXPECT_TRUE(log.contains("[FACTORY] Creating provider for feed 'gexbot'", "INFO"));
    EXPECT_TRUE(log.contains("[FACTORY] GexBot provider for ticker 'SPX'", "INFO"));
    for (const auto& line : log.lines()) EXPECT_EQ(line.message.find("secret-key"), std::string::npos);

    // Stored after the first build, so the next one shows that the vault is asked each time and
    // not just once.
    vault->entries["gexbot_api_key"] = "secret-key";
    create_provider(inst("SPX"), nullptr, "gexbot");
    EXPECT_EQ(pre_args->api_key, "secret-key");
    // The builder has received the key by now, and no captured log line may contain it.
    for (const auto& line : log.lines()) EXPECT_EQ(line.message.find("secret-key"), std::string::npos);

    // Neither instrument has a ticker for this feed, so the factory must refuse by name before
    // there is a provider that could ask for nothing.
    for (auto id : {"XYZ", "NOTK"}) {
        try {
            create_provider(inst(id), nullptr, "gexbot");
            FAIL() << id;
        } catch (const FactoryError& e) {
            EXPECT_EQ(e.what(), "Instrument '" + std::string(id) +
                                    "' has no gexbot_ticker \u2014 not available on the GexBot feed");
        }
    }
    auto m = create_connection_manager(p, nullptr, "gexbot");
    EXPECT_FALSE(m->auto_reconnect_enabled());
}

// Code that has only a feed id uses feed_is_precomputed, while code with a provider asks its
// capabilities; if the two disagreed, values could be read in the wrong units.
TEST_F(FactoryTest, CapabilitiesOfBuiltFeedsMatchTheRecordingSideAnswer) {
    for (auto feed : SUPPORTED_FEEDS) {
        auto p = create_provider(inst("SPX"), nullptr, feed);
        const Capabilities caps = p->get_capabilities();
        EXPECT_EQ(caps.has(Capability::PrecomputedGex), feed_is_precomputed(feed)) << feed;
        EXPECT_EQ(caps.has(Capability::ProvidesFuturesConversion), feed_is_precomputed(feed)) << feed;
        EXPECT_EQ(feed_exposure_units(feed) == RAW_EXPOSURE_UNITS, !feed_is_precomputed(feed));
    }
}

}  // namespace
}  // namespace pelko
