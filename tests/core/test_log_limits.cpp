/*
 * Checks how repeated log lines are folded into one count line. Logger name, level and text are
 * reduced to a key, and lines with equal keys count as repeats; the count line then quotes a
 * masked, shortened form of the text. The last test runs the real fold in front of a recording
 * sink, with a hand-driven clock, so that the order of passed lines and the final count can be
 * compared exactly.
 */
#include "core/log_limits.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelko {
namespace {

using spdlog::level::err;
using spdlog::level::info;
using spdlog::level::warn;

// The text of each line that gets through the fold, in order.
class PassedLines final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> texts;

protected:
    // The payload is a view into the message being logged, so its characters are copied into a
    // string that outlives the call.
    void sink_it_(const spdlog::details::log_msg& msg) override { texts.emplace_back(msg.payload.data(), msg.payload.size()); }
    void flush_() override {}
};

// Two keys must match or differ as the row says. For a broker line the error code stays and the
// request id and the text behind it drop out, so 4500C and 4510P fold there; in the plain
// "coverage" row the letters C and P survive the masking and keep the lines apart.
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
        // Digits inside a name (a file name, the date in it, an id) belong to the line.
        {"h", info, "[HISTORY] Deleted old file: SPX_Pelko_IBKR_01012026.db (older than 5 days)", "h", info,
         "[HISTORY] Deleted old file: SPX_Pelko_IBKR_02012026.db (older than 5 days)", false},
        {"h", info, "[HISTORY] Deleted old file: SPX_Pelko_IBKR_01012026.db (older than 5 days)", "h", info,
         "[HISTORY] Deleted old file: SPX_Pelko_IBKR_01012026.db (older than 14 days)", true},
        {"h", info, "[LOG] Opened Pelko_logs_20260314.log", "h", info, "[LOG] Opened Pelko_logs_20260315.log", false},
        {"h", info, "[X] panel gex_2 failed", "h", info, "[X] panel gex_3 failed", true},  // "_" on one side only
        {"h", info, "[X] order A7B failed", "h", info, "[X] order A8B failed", false},
        // A number standing alone, with its unit or in a decimal is masked.
        {"h", info, "[X] retry in 5s", "h", info, "[X] retry in 30s", true},
        {"h", info, "[X] took 250ms", "h", info, "[X] took 1200ms", true},
        {"h", info, "[X] coverage 12% of 4500C", "h", info, "[X] coverage 97% of 4510P", false},
        {"h", info, "[X] coverage 12%", "h", info, "[X] coverage 97%", true},
        {"h", info, "[X] spot 5012.25.", "h", info, "[X] spot 5013.5.", true},
        {"tws", err, "Error 162, reqId 17: SPX_20260314.db", "tws", err, "Error 162, reqId 18: SPX_20260315.db", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // Only equality of the two keys is checked, so the key's own format may change freely.
        EXPECT_EQ(log_fold_key(c.logger_a, c.level_a, c.a) == log_fold_key(c.logger_b, c.level_b, c.b), c.same);
    }
}

TEST(LogFoldKey, TheCountLineNamesTheLineItCounts) {
    const struct {
        const char* counted;
        const char* expected;
    } cases[] = {
        {"[X] took 250ms on SPX_Pelko_IBKR_01012026.db",
         "(repeated 998 times in the last 10 s: [X] took #ms on SPX_Pelko_IBKR_01012026.db)"},
        {"Error 200, reqId 1000: No security definition has been found for SPX 5000C",
         "(repeated 998 times in the last 10 s: Error 200, reqId #: No security definition has been found for SPX #C)"},
        // Cut at 80 characters, never inside one.
        {"[X] 0123456789 abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrst\u00e9 and more",
         "(repeated 998 times in the last 10 s: [X] # abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrst\u00e9)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counted);
        // Masking comes before the cut. In the last row "[X] # " takes 6 characters, the double
        // alphabet 52, a space 1 and the letters a to t 20, which makes 79; the accented letter is
        // the 80th and stays whole, although it takes two bytes in UTF-8. Broker detail is still
        // quoted here, even though the key ignores it.
        EXPECT_EQ(repeated_line_text(998, std::chrono::seconds(10), c.counted), c.expected);
    }
}

// Lost rows are named by their times: a line that names them is never folded into a count that
// masks them, while other repeats beside it still fold.
TEST(RepeatFoldSink, EveryRowsNotSavedLineStandsWhileOtherRepeatsFold) {
    auto passed = std::make_shared<PassedLines>();
    // The fold reads this variable by reference through its clock, so it is declared first and
    // thereby outlives the fold.
    std::chrono::steady_clock::time_point now{};
    RepeatFoldSink fold({passed}, std::chrono::seconds(10), [&now] { return now; });
    // Logs at the current time and then steps the clock, so the four calls below happen at 0, 2, 4
    // and 6 seconds.
    const auto log = [&](const std::string& text) {
        fold.log(spdlog::details::log_msg("data.history_manager", warn, text));
        now += std::chrono::seconds(2);  // all within one fold window
    };
    const std::string first = "[HISTORY] Rows not saved - 1 row, 15:22:19: folder read-only - SPX_Pelko_IBKR_09012026.db while recording";
    const std::string second = "[HISTORY] Rows not saved - 1 row, 15:22:24: folder read-only - SPX_Pelko_IBKR_09012026.db while recording";
    const std::string refused = "[HISTORY] async snapshot write failed: attempt to write a readonly database";
    log(first);
    log(refused);
    log(second);
    log(refused);
    // The second refused line is held back at 6 seconds. No later line arrives to close its
    // window, so finish() has to write the pending count.
    fold.finish();
    EXPECT_EQ(passed->texts, (std::vector<std::string>{first, refused, second,
                                                       "(repeated 1 times in the last 10 s: " + refused + ")"}));
}

}  // namespace
}  // namespace pelko
