/*
 * Checks that the broker library's log channels are quietened in two ways: a raised level on all
 * four, and a text filter on the three lower ones. The filter function is tested directly first,
 * then through real channels whose output is captured. Because the channels are shared by the
 * whole process, a guard saves and restores them around the second test.
 */
#include "data/providers/ibkr/logging_setup.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "core/logger.h"

namespace pelko {
namespace {

// Puts the four channels back as they were: the filter lasts for the process otherwise.
class ChannelGuard {
public:
    ChannelGuard() {
        for (const char* name : IB_LOGGERS) {
            Logger l = get_logger(name);
            // The sink list is copied, so later changes to the channel's own list leave the saved
            // one intact.
            _saved.push_back({l, l->level(), l->sinks()});
        }
    }
    ~ChannelGuard() {
        for (auto& s : _saved) {
            s.logger->set_level(s.level);
            s.logger->sinks() = s.sinks;
        }
    }

private:
    struct Saved {
        Logger logger;
        spdlog::level::level_enum level;
        std::vector<spdlog::sink_ptr> sinks;
    };
    std::vector<Saved> _saved;
};

TEST(BrokerLogNoise, TheFilterDropsEveryHarmlessTextBySubstringAndCase) {
    // The added suffix proves a match inside a longer text; false means the line is dropped.
    for (std::string_view text : HARMLESS_SUBSTRINGS) EXPECT_FALSE(_filter_ibkr_noise(std::string(text) + " (x)"));
    EXPECT_FALSE(_filter_ibkr_noise("Error 2001, reqId 4: something"));  // holds "Error 200"
    EXPECT_FALSE(_filter_ibkr_noise("Error 3000, reqId 4: something"));
    EXPECT_TRUE(_filter_ibkr_noise("delayed market data is available"));
    EXPECT_TRUE(_filter_ibkr_noise("Error 162, reqId 9: no data"));
}

TEST(BrokerLogNoise, ChannelsRiseToErrorAndOnlyTheThreeLowerOnesAreFiltered) {
    // Must come before the suppress call, or it would save the channels already altered.
    ChannelGuard guard;
    suppress_ibkr_log_noise();
    suppress_ibkr_log_noise();  // a second call changes nothing
    test::LogCapture logs;
    Logger top = get_logger(IB_LOGGERS[0]);
    Logger wrapper = get_logger(IB_LOGGERS[1]);
    for (const char* name : IB_LOGGERS) EXPECT_EQ(get_logger(name)->level(), spdlog::level::err);
    // One sink after two calls shows that the filter was not stacked on itself.
    EXPECT_EQ(wrapper->sinks().size(), 1u);

    wrapper->error("Error 200, reqId 3: No security definition has been found");
    // Error 162 passes the text filter, so only the level can stop this line.
    wrapper->warn("Error 162, reqId 3: a warning below the level");
    wrapper->error("Error 10168, reqId 5: delayed market data not enabled");
    wrapper->error("Error 502, reqId -1: Couldn't connect to TWS");
    top->error("Error 200 on the top channel");
    // This channel is not among the four, so even INFO text holding a filtered phrase gets
    // through.
    get_logger("data.providers.ibkr.connection_worker")->info("[CONNECTION_WORKER] Error 200 in our own line");

    EXPECT_FALSE(logs.contains("No security definition"));
    EXPECT_FALSE(logs.contains("a warning below the level"));
    EXPECT_FALSE(logs.contains("delayed market data not enabled"));
    EXPECT_TRUE(logs.contains("Error 502, reqId -1: Couldn't connect to TWS", "ERROR"));
    EXPECT_TRUE(logs.contains("Error 200 on the top channel"));
    EXPECT_TRUE(logs.contains("[CONNECTION_WORKER] Error 200 in our own line", "INFO"));
}

}  // namespace
}  // namespace pelko
