#include "core/log_limits.h"

#include <chrono>

#include <gtest/gtest.h>

namespace pelko {
namespace {

using spdlog::level::err;
using spdlog::level::info;

TEST(LogFoldKey, LinesThatDifferOnlyInTheirNumbersOrTheirBrokerDetailFoldTogether) {
    const struct {
        const char* logger_a;
        spdlog::level::level_enum level_a;
        const char* a;
        const char* logger_b;
        spdlog::level::level_enum level_b;
        const char* b;
        bool same;
    } cases[] = {
        {"tws", err, "Error 162, reqId 17: no data for 4500C", "tws", err, "Error 162, reqId 9001: no data for 4510P", true},
        {"tws", err, "Error 162, reqId 17: x", "tws", err, "Error 354, reqId 17: x", false},
        {"tws", err, "Error 162, reqId 17: x", "tws", info, "Error 162, reqId 17: x", false},
        {"tws", err, "Error 162, reqId 17: x", "other", err, "Error 162, reqId 17: x", false},
        {"h", info, "[HISTORY] Loaded: 3 snapshots", "h", info, "[HISTORY] Loaded: 12 snapshots", true},
        {"h", info, "[HISTORY] Loaded: 3 snapshots", "h", info, "[HISTORY] Loaded: 3 rows", false},
        {"h", info, "Errors: 3", "h", info, "Errors: 4", true},
        {"h", info, "Error x1", "h", info, "Error x2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(log_fold_key(c.logger_a, c.level_a, c.a) == log_fold_key(c.logger_b, c.level_b, c.b), c.same);
    }
    EXPECT_EQ(repeated_line_text(998, std::chrono::seconds(10)), "(repeated 998 times in the last 10 s)");
}

}  // namespace
}  // namespace pelko
