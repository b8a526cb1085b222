// The fetcher's endpoints and time-out, from the configuration into the fetcher.
#include <gtest/gtest.h>

#include "config/fetch_config.h"
#include "support/log_capture.h"
#include "test_config_support.h"

namespace pelko::test {
namespace {

// Fixture for settings that are process-wide: apply_fetch_config both returns them and leaves them
// in force for fetch_settings(). TearDown puts the defaults back, or one test's endpoints would
// reach the next.
class FetchConfigTest : public ::testing::Test {
protected:
    void TearDown() override {
        set_fetch_settings(DEFAULT_YAHOO_BASE_URL, DEFAULT_CBOE_BASE_URL, DEFAULT_FETCH_TIMEOUT_S);
    }
    // Each call rewrites the whole user file, so no key carries over from an earlier call. The
    // store dies on return; the result is a copy and stays valid.
    FetchSettings apply(const Json& data_feeds) {
        box.write_user({{"config_version", 12}, {"DATA_FEEDS", data_feeds}});
        auto store = box.make();
        return apply_fetch_config(*store);
    }
    ConfigSandbox box;
};

TEST_F(FetchConfigTest, ShippedDefaultsAreInForce) {
    // Uses the real shipped file, so its values and the compiled-in constants can't drift apart
    // unnoticed.
    std::filesystem::copy_file(std::filesystem::path(PELKO_RESOURCE_DIR) / "default_config.json", box.defaults_file());
    LogCapture logs;
    auto store = box.make();
    const FetchSettings s = apply_fetch_config(*store);
    EXPECT_EQ(s.yahoo_base_url, DEFAULT_YAHOO_BASE_URL);
    EXPECT_EQ(s.cboe_base_url, DEFAULT_CBOE_BASE_URL);
    EXPECT_EQ(s.timeout_s, DEFAULT_FETCH_TIMEOUT_S);
    EXPECT_FALSE(logs.contains("refused")) << logs.dump();
    EXPECT_EQ(fetch_settings().cboe_base_url, DEFAULT_CBOE_BASE_URL);
}

TEST_F(FetchConfigTest, UsersValuesAreCheckedOneByOne) {
    box.write_defaults(small_defaults());
    // Accepted values are also normalised: the trailing slash goes and the host becomes lower
    // case.
    FetchSettings s = apply({{"yahoo_base_url", "http://127.0.0.1:8080/"},
                             {"cboe_base_url", "https://Data.Example.com:8443"},
                             {"fetch_timeout_seconds", 2.5}});
    EXPECT_EQ(s.yahoo_base_url, "http://127.0.0.1:8080");
    EXPECT_EQ(s.cboe_base_url, "https://data.example.com:8443");
    EXPECT_EQ(s.timeout_s, 2.5);
    EXPECT_EQ(fetch_settings().timeout_s, 2.5);

    LogCapture logs;
    // Plain http passed for the loopback address above but is refused for this host. Each bad
    // value falls back to its own default.
    s = apply({{"yahoo_base_url", "http://query1.finance.yahoo.com"},
               {"cboe_base_url", "https://cdn.cboe.com/api/x?y=\x1b"},
               {"fetch_timeout_seconds", -1}});
    EXPECT_EQ(s.yahoo_base_url, DEFAULT_YAHOO_BASE_URL);
    EXPECT_EQ(s.cboe_base_url, DEFAULT_CBOE_BASE_URL);
    EXPECT_EQ(s.timeout_s, DEFAULT_FETCH_TIMEOUT_S);
    EXPECT_TRUE(logs.contains("[CONFIG] yahoo_base_url 'http://query1.finance.yahoo.com' refused", "WARNING"));
    // The raw escape byte must appear in the log as four printable characters, hence the doubled
    // backslash.
    EXPECT_TRUE(logs.contains("[CONFIG] cboe_base_url 'https://cdn.cboe.com/api/x?y=\\x1b' refused", "WARNING"))
        << logs.dump();
    EXPECT_TRUE(logs.contains("[CONFIG] fetch_timeout_seconds -1 refused", "WARNING"));

    s = apply({{"fetch_timeout_seconds", 1000}, {"cboe_base_url", 5}});
    EXPECT_EQ(s.timeout_s, DEFAULT_FETCH_TIMEOUT_S);
    EXPECT_EQ(s.cboe_base_url, DEFAULT_CBOE_BASE_URL);  // not text: the default
}

}  // namespace
}  // namespace pelko::test
