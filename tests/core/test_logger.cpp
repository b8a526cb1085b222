/*
 * Checks the line layout of the log file and the capture helper that other tests use to look at
 * log output.
 */
#include "core/logger.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

TEST(Logger, FileLinesCarryTimeLevelAndModuleName) {
    test::TempDir dir;
    auto file = dir / "Pelko_logs_20261221.log";
    ASSERT_TRUE(setup_logging(file.string(), spdlog::level::info, false));
    auto log = get_logger("managers.config_manager");
    log->debug("[CONFIG] hidden at INFO");
    log->info("[CONFIG] hello");
    log->warn("[CONFIG] careful");
    // Flushing and shutting down come before the read, so that buffered lines have reached the
    // file.
    flush_logs();
    shutdown_logging();
    std::string text = test::TempDir::read(file);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    // "YYYY-MM-DD HH:MM:SS [INFO    ] managers.config_manager: [CONFIG] hello"
    auto pos = text.find(" [INFO    ] managers.config_manager: [CONFIG] hello\n");
    ASSERT_NE(pos, std::string::npos) << text;
    // The timestamp is 19 characters long (10 for the date, a space, 8 for the time), so a match
    // at 19 also proves that this is the first line and that the debug line left nothing ahead of
    // it.
    EXPECT_EQ(pos, 19u);
    EXPECT_NE(text.find("[WARNING ] managers.config_manager: [CONFIG] careful"), std::string::npos);
}

TEST(Logger, CaptureSeesNamedLoggersAndLevels) {
    test::LogCapture capture;
    get_logger("core.instruments")->warn("[INSTRUMENTS] odd");
    EXPECT_TRUE(capture.contains("[INSTRUMENTS] odd", "WARNING"));
    EXPECT_EQ(capture.lines().back().logger, "core.instruments");
    // Asking twice for one name must give the same logger.
    EXPECT_EQ(get_logger("core.instruments"), get_logger("core.instruments"));
}

}  // namespace
}  // namespace pelko
