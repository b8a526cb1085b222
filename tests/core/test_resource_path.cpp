/*
 * Checks where the program looks for its resources, user data, logs and configuration, and which
 * environment variables can move them, in a development run and in a shipped build. Each test
 * first puts the process into a known state with scoped objects for the build kind, the
 * environment variables and the working folder, then calls the path functions and compares whole
 * paths. The environment and the working folder belong to the whole process, so these objects must
 * be in place before the call they are meant to affect. Calls that return a user folder also
 * create it, so many checks look at the disk right after the path.
 */
#include "core/resource_path.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/dev_run.h"
#include "support/temp_dir.h"
#include "version.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

using test::BuildKind;
using test::EnvVar;

// Changes the working folder of the whole process for one scope. Declared after the temporary
// folder it enters, it is destroyed first, so the process has left that folder before the folder's
// own object goes.
class WorkingDir final {
public:
    // The member is initialised before the body runs, so it holds the folder in force before the
    // change.
    explicit WorkingDir(const fs::path& dir) : _old(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDir() { fs::current_path(_old); }

private:
    fs::path _old;
};

TEST(ResourcePath, DevelopmentRunUsesTheSourceTree) {
    EnvVar data("TL_PELKO_DATA_DIR", std::nullopt);
    EXPECT_FALSE(is_compiled());
    // Both sides are resolved to canonical form, so symbolic links or a different spelling of the
    // same folder do not matter.
    EXPECT_EQ(fs::canonical(get_user_data_dir()), fs::canonical(PELKO_TEST_SOURCE_DIR));
    EXPECT_EQ(get_resource_path("assets"), fs::path(PELKO_RESOURCE_DIR) / "assets");
    EXPECT_TRUE(fs::is_directory(get_resource_path("assets")));
}

TEST(ResourcePath, DataFolderVariableMovesADevelopmentRunOnly) {
    test::TempDir tmp;
    EnvVar local("LOCALAPPDATA", (tmp / "local").string());
    // Cleared so that a value from the surrounding environment cannot move the configuration away
    // from the data folder expected below.
    EnvVar config("TL_PELKO_CONFIG_DIR", std::nullopt);
    const fs::path data = tmp / "a" / "data";
    {
        EnvVar var("TL_PELKO_DATA_DIR", data.string());
        EXPECT_EQ(get_user_data_dir(), data);
        EXPECT_TRUE(fs::is_directory(data)) << "made with its parents";
        EXPECT_EQ(get_logs_dir(), data / "logs");
        EXPECT_EQ(get_historical_data_dir(), data / "historical_data");
        EXPECT_EQ(get_config_dir(), data) << "the configuration follows unless moved itself";
        EXPECT_EQ(get_resource_path("assets"), fs::path(PELKO_RESOURCE_DIR) / "assets") << "resources stay";
        // The data variable is still set here, so getting the LOCALAPPDATA path shows that a
        // shipped build ignores it.
        BuildKind shipped(true);
        EXPECT_EQ(get_user_data_dir(), tmp / "local" / COMPANY_NAME / PRODUCT_NAME) << "never read when shipped";
    }
    {
        EnvVar var("TL_PELKO_DATA_DIR", "");
        EXPECT_EQ(fs::canonical(get_user_data_dir()), fs::canonical(PELKO_TEST_SOURCE_DIR)) << "empty counts as unset";
    }
}

TEST(ResourcePath, RelativePathJoinsOntoTheResourceFolderWhateverTheWorkingFolder) {
    test::TempDir elsewhere;
    WorkingDir cwd(elsewhere.path());
    // On Linux this link names the running executable, so the shipped case expects resources
    // beside the test binary itself.
    const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
    struct Case {
        bool compiled;
        fs::path base;
    };
    for (const Case& c : {Case{true, exe_dir}, Case{false, fs::path(PELKO_RESOURCE_DIR)}}) {
        BuildKind kind(c.compiled);
        EXPECT_EQ(get_resource_path("data/providers/ibkr/contracts.json"),
                  c.base / "data" / "providers" / "ibkr" / "contracts.json")
            << "compiled=" << c.compiled;
        EXPECT_FALSE(fs::exists(elsewhere / "data")) << "nothing is created";
    }
}

TEST(ResourcePath, ShippedUserDataFolderFollowsLocalAppDataThenHome) {
    test::TempDir tmp;
    // The case with an empty LOCALAPPDATA yields a relative path, and its folders are then created
    // below this temporary folder.
    WorkingDir cwd(tmp.path());
    BuildKind shipped(true);
    const fs::path suffix = fs::path(COMPANY_NAME) / PRODUCT_NAME;
    struct Case {
        const char* what;
        // Unset and empty differ here: nullopt falls through to the XDG or home folder, while an
        // empty LOCALAPPDATA still wins and leaves only the relative company and product path.
        std::optional<std::string> local_app_data, xdg_data_home;
        fs::path expected;
    };
    const Case cases[] = {
        {"LOCALAPPDATA set", (tmp / "local").string(), (tmp / "xdg").string(), tmp / "local" / suffix},
        {"LOCALAPPDATA empty: below the working folder", "", std::nullopt, suffix},
        {"no LOCALAPPDATA: XDG data folder", std::nullopt, (tmp / "xdg").string(), tmp / "xdg" / suffix},
        {"no LOCALAPPDATA, relative XDG value ignored", std::nullopt, "rel", tmp / "home" / ".local" / "share" / suffix},
        {"no LOCALAPPDATA, no XDG: home folder", std::nullopt, std::nullopt, tmp / "home" / ".local" / "share" / suffix},
    };
    // Keeps the home fallback inside the temporary folder. The last two cases both end there, so
    // the final one finds its folder already made.
    EnvVar home("HOME", (tmp / "home").string());
    EnvVar config("TL_PELKO_CONFIG_DIR", std::nullopt);
    for (const Case& c : cases) {
        EnvVar local("LOCALAPPDATA", c.local_app_data);
        EnvVar xdg("XDG_DATA_HOME", c.xdg_data_home);
        const fs::path first = get_user_data_dir();
        EXPECT_EQ(first, c.expected) << c.what;
        EXPECT_EQ(get_user_data_dir(), first) << c.what << ": a second call finds the folder made by the first";
        EXPECT_TRUE(fs::is_directory(first)) << c.what;
        EXPECT_EQ(get_logs_dir(), c.expected / "logs") << c.what;
        EXPECT_EQ(get_historical_data_dir(), c.expected / "historical_data") << c.what;
        EXPECT_EQ(get_config_dir(), c.expected) << c.what;
        // Relies on the two calls above having created these folders.
        EXPECT_TRUE(fs::is_directory(c.expected / "logs") && fs::is_directory(c.expected / "historical_data"));
    }
}

TEST(ResourcePath, ConfigFolderOverrideMovesOnlyTheConfiguration) {
    test::TempDir tmp;
    BuildKind shipped(true);
    EnvVar local("LOCALAPPDATA", (tmp / "local").string());
    const fs::path data = tmp / "local" / COMPANY_NAME / PRODUCT_NAME;
    {
        EnvVar config("TL_PELKO_CONFIG_DIR", (tmp / "a" / "b" / "cfg").string());
        EXPECT_EQ(get_config_dir(), tmp / "a" / "b" / "cfg");
        EXPECT_TRUE(fs::is_directory(tmp / "a" / "b" / "cfg"));
        EXPECT_EQ(get_config_dir(), tmp / "a" / "b" / "cfg");
        EXPECT_EQ(get_logs_dir(), data / "logs");
        EXPECT_EQ(get_historical_data_dir(), data / "historical_data");
    }
    {
        EnvVar config("TL_PELKO_CONFIG_DIR", "");
        EXPECT_EQ(get_config_dir(), data) << "an empty override counts as unset";
    }
    {
        // Taken as it stands: no expansion of "~" or variables.
        WorkingDir cwd(tmp.path());
        EnvVar config("TL_PELKO_CONFIG_DIR", "~/$HOME");
        EXPECT_EQ(get_config_dir(), fs::path("~/$HOME"));
        // The returned path is relative, so it lands below the working folder as two literal
        // folders, "~" and "$HOME" inside it.
        EXPECT_TRUE(fs::is_directory(tmp / "~" / "$HOME"));
    }
}

TEST(ResourcePath, FolderThatCannotBeCreatedReachesTheCaller) {
    test::TempDir tmp;
    // A regular file in the place of a parent folder makes creating anything below it fail.
    const fs::path blocker = tmp.write("blocker", "a file where a folder should be");
    BuildKind shipped(true);
    EnvVar local("LOCALAPPDATA", blocker.string());
    try {
        get_logs_dir();
        FAIL() << "expected a file-system error";
    } catch (const fs::filesystem_error& e) {
        // The message has to name the blocked path, so that whoever reads the error can tell which
        // folder failed.
        EXPECT_NE(std::string(e.what()).find(blocker.string()), std::string::npos) << e.what();
    }
    // Here the override itself leads below the file, so the configuration folder fails by its own
    // route.
    EnvVar config("TL_PELKO_CONFIG_DIR", (blocker / "cfg").string());
    EXPECT_THROW(get_config_dir(), fs::filesystem_error);
}

TEST(ResourcePath, DevelopmentUrlOverrideIsReadOnlyInADevelopmentRun) {
    struct Case {
        const char* what;
        bool shipped;
        std::optional<std::string> env;
        std::string expected;
    };
    const Case cases[] = {
        {"development run, override set", false, "http://127.0.0.1:9/v", "http://127.0.0.1:9/v"},
        {"development run, override empty", false, "", "https://example.invalid/v"},
        {"development run, no override", false, std::nullopt, "https://example.invalid/v"},
        {"shipped build ignores the override", true, "http://127.0.0.1:9/v", "https://example.invalid/v"},
    };
    for (const Case& c : cases) {
        BuildKind kind(c.shipped);
        EnvVar env("TL_PELKO_TEST_URL", c.env);
        EXPECT_EQ(development_url("TL_PELKO_TEST_URL", "https://example.invalid/v"), c.expected) << c.what;
        // Derived from the expected value: only the first row differs from the fallback, so only
        // there must the setting hold a value; the empty override gives nullopt. A new row whose
        // override equals the fallback would be misjudged here.
        const bool overridden = c.expected != "https://example.invalid/v";
        EXPECT_EQ(development_setting("TL_PELKO_TEST_URL"), overridden ? std::optional(c.expected) : std::nullopt)
            << c.what;
    }
}

}  // namespace
}  // namespace pelko
