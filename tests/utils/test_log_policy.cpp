/*
 * Checks which level the log file gets, which old logs are deleted, and that third-party loggers
 * are held at warning. The level cases run from a table, each under its own setting of an
 * environment variable that is put back afterwards. Pruning works on real files whose modification
 * times are set against one fixed "now", so the age limit can be tested to the second. The logger
 * test changes loggers shared by the whole process.
 */
#include "utils/log_policy.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "core/logger.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace pelko {
namespace {

// Sets or removes the variable for one scope and puts the earlier state back at the end, so table
// rows cannot affect each other. No value and an empty value are different states here: the first
// removes the variable, the second sets it to "".
class DebugEnv final {
public:
    explicit DebugEnv(std::optional<std::string> value) {
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after setenv.
        if (const char* old = std::getenv("TL_PELKO_DEBUG")) _old = old;
        if (value) ::setenv("TL_PELKO_DEBUG", value->c_str(), 1);
        else ::unsetenv("TL_PELKO_DEBUG");
    }
    ~DebugEnv() {
        if (_old) ::setenv("TL_PELKO_DEBUG", _old->c_str(), 1);
        else ::unsetenv("TL_PELKO_DEBUG");
    }

private:
    std::optional<std::string> _old;
};

TEST(LogPolicy, FileLevelIsInfoOnlyForAPlainShippedRun) {
    using spdlog::level::debug;
    using spdlog::level::info;
    struct Case {
        std::vector<std::string> argv;
        bool compiled;
        std::optional<std::string> env;
        spdlog::level::level_enum expected;
    };
    // "0" still switches to debug while an empty value counts as unset, so the content is not read
    // as a yes or no. The flag must match "--debug" exactly, and a run that is not compiled logs
    // at debug even with no arguments.
    const Case cases[] = {
        {{"prog"}, true, std::nullopt, info},
        {{"prog"}, true, "0", debug},
        {{"prog"}, true, "", info},
        {{"prog", "--debug"}, true, std::nullopt, debug},
        {{"prog", "--debug=1"}, true, std::nullopt, info},
        {{"prog", "--DEBUG"}, true, std::nullopt, info},
        {{"prog"}, false, std::nullopt, debug},
        {{}, false, "", debug},
    };
    for (const Case& c : cases) {
        DebugEnv env(c.env);
        std::string args;
        for (const auto& a : c.argv) args += a + " ";
        EXPECT_EQ(file_log_level(c.argv, c.compiled), c.expected)
            << args << "compiled=" << c.compiled << " env=" << c.env.value_or("<unset>");
    }
}

TEST(LogPolicy, PruneDeletesOnlyDailyLogsOlderThanTheCutoff) {
    test::TempDir dir;
    const auto now = std::chrono::system_clock::now();
    // File times use their own clock, whose epoch may differ from the system clock's, so the
    // moment has to be converted.
    const auto age = [&](std::chrono::seconds s) { return std::chrono::file_clock::from_sys(now - s); };
    const auto days14 = 14 * 24h;
    struct Entry {
        std::string name;
        std::chrono::seconds age;
        bool deleted;
    };
    // A file exactly 14 days old stays and one a second older goes. Age is the modification time:
    // the name only has to fit the pattern, so even "Pelko_logs_.log" without a date is deleted.
    // Subfolders are not searched.
    const Entry entries[] = {
        {"Pelko_logs_20260101.log", days14 + 1s, true},
        {"Pelko_logs_.log", 400 * 24h, true},
        {"Pelko_logs_20260102.log", days14, false},
        {"Pelko_logs_20260103.log", 1h, false},
        {"update_watcher.log", 400 * 24h, false},
        {"pelko_logs_20260101.log", 400 * 24h, false},
        {"Pelko_logs_20260101.log.1", 400 * 24h, false},
        {"sub/Pelko_logs_20260101.log", 400 * 24h, false},
    };
    for (const Entry& e : entries) fs::last_write_time(dir.write(e.name, "x"), age(e.age));
    fs::create_directory(dir / "Pelko_logs_folder.log");  // an entry that cannot be deleted as a file
    fs::last_write_time(dir / "Pelko_logs_folder.log", age(400 * 24h));

    EXPECT_EQ(prune_old_logs(dir.path(), 14, now), 2);
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir / e.name), !e.deleted) << e.name;
    // fs::remove would delete an empty folder, so its survival shows that pruning tells folders
    // from files.
    EXPECT_TRUE(fs::is_directory(dir / "Pelko_logs_folder.log"));
    EXPECT_EQ(prune_old_logs(dir.path(), 14, now), 0);
    // The files of 14 days and of one hour are still there, and both are older than a cutoff of
    // now, hence 2.
    EXPECT_EQ(prune_old_logs(dir.path(), 0, now), 2) << "keep_days 0 takes every daily log older than now";
}

TEST(LogPolicy, PruneOfEmptyOrMissingFolderIsZero) {
    test::TempDir dir;
    EXPECT_EQ(prune_old_logs(dir.path()), 0);
    EXPECT_EQ(prune_old_logs(dir / "missing"), 0);
    // A path that is a file gives 0 as well, not an exception, and the same holds for the missing
    // folder above.
    EXPECT_EQ(prune_old_logs(dir.write("Pelko_logs_x.log", "a file, not a folder")), 0);
}

TEST(LogPolicy, ThirdPartyLoggersAreHeldAtWarning) {
    ASSERT_FALSE(THIRD_PARTY_LOGGERS.empty());
    // Shows that a logger created before the call is lowered too, not only one made afterwards.
    get_logger(THIRD_PARTY_LOGGERS.front());  // exists already, at the default debug level
    quiet_third_party_loggers();
    for (std::string_view name : THIRD_PARTY_LOGGERS) EXPECT_EQ(get_logger(name)->level(), spdlog::level::warn) << name;
    EXPECT_EQ(get_logger("utils.credentials")->level(), spdlog::level::debug) << "our own loggers are untouched";
}

}  // namespace
}  // namespace pelko
