/*
 * Checks that a JSON value reaches its file whole or not at all. The writer formats the value,
 * puts the text in a staging file beside the target and renames it into place, so the tests look
 * at three things: the exact text, what became of an older target, and whether a staging file was
 * left over. Each test works in its own temporary folder. Failures are provoked at different
 * stages, from formatting to the final rename, and must surface as AtomicWriteError with the old
 * text still in place.
 */
#include "utils/atomic_write.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace pelko {
namespace {

// Looks at the folder itself and not below it. The extension is the last suffix alone, so
// "config.json.<pid>.tmp" counts as a leftover while "config.json" does not.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".tmp") names.push_back(e.path().filename().string());
    }
    return names;
}

TEST(AtomicWrite, LayoutIsIndentedAsciiJsonThatReadsBack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        ordered_json data;
        bool sort_keys;
        std::string expected;
    };
    const Case cases[] = {
        {"empty map, no final line break", ordered_json::object(), false, "{}"},
        {"insertion order kept", {{"b", 1}, {"a", 2.0}}, false, "{\n  \"b\": 1,\n  \"a\": 2.0\n}"},
        {"sorted on request, nested too",
         {{"b", {{"z", true}, {"y", nullptr}}}, {"a", ordered_json::array()}}, true,
         "{\n  \"a\": [],\n  \"b\": {\n    \"y\": null,\n    \"z\": true\n  }\n}"},
        {"list one element per line", {{"l", {1, 1e-05, "x", ordered_json::object()}}}, false,
         "{\n  \"l\": [\n    1,\n    1e-05,\n    \"x\",\n    {}\n  ]\n}"},
        {"non-ASCII escaped in lower-case hex, astral as a pair", {{"k\xC3\xA9", "\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC"}},
         false, "{\n  \"k\\u00e9\": \"\\u00e9\\ud83d\\ude00\\u20ac\"\n}"},
        {"non-finite numbers as null", {{"n", nan}, {"i", -inf}}, false, "{\n  \"n\": null,\n  \"i\": null\n}"},
    };
    test::TempDir dir;
    // The cases share one target, so from the second on each write also replaces the text of the
    // case before.
    const fs::path target = dir / "config.json";
    for (const Case& c : cases) {
        atomic_write_json(target, c.data, {.sort_keys = c.sort_keys});
        const std::string text = test::TempDir::read(target);
        EXPECT_EQ(text, c.expected) << c.what;
        // The element type has to be unsigned: where plain char is signed, a byte above 0x7F would
        // be negative and pass the comparison.
        for (unsigned char ch : text) ASSERT_LT(ch, 128) << c.what;
        EXPECT_TRUE(ordered_json::accept(text)) << c.what;
    }
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(AtomicWrite, CreatesOrReplacesTheTargetPrivately) {
    test::TempDir dir;
    const fs::path target = dir / "config.json";
    atomic_write_json(target, {{"v", 1}});
    EXPECT_EQ(ordered_json::parse(test::TempDir::read(target))["v"], 1);
    // The old text is far longer than the new one, so a write in place without truncation would
    // leave a tail and fail the exact comparison below.
    dir.write("config.json", std::string(5000, ' ') + "{\"old\": true}");
    atomic_write_json(target, {{"v", 2}});
    EXPECT_EQ(test::TempDir::read(target), "{\n  \"v\": 2\n}");
    // Mode 0600 is expected after a replacement too, whatever permissions the older file had.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(AtomicWrite, StaleStagingFileOfThisProcessIsReplaced) {
    test::TempDir dir;
    const fs::path target = dir / "config.json";
    const fs::path staging = staging_path_for(target);
    // The process id in the name keeps two processes that write the same target from sharing a
    // staging file.
    EXPECT_EQ(staging.filename().string(), "config.json." + std::to_string(::getpid()) + ".tmp");
    // A file already at the staging path must neither block the write nor lend its text to the
    // target.
    dir.write(staging.filename().string(), "left by a crash");
    atomic_write_json(target, {{"v", 3}});
    EXPECT_EQ(test::TempDir::read(target), "{\n  \"v\": 3\n}");
    EXPECT_FALSE(fs::exists(staging));
}

TEST(AtomicWrite, FailureLeavesTargetUntouchedAndNoStagingFile) {
    test::TempDir dir;
    const std::string old_text = "{\"old\": 1}";
    // The bytes FF and FE occur nowhere in UTF-8. The value can be held in memory, and the failure
    // comes when it is turned into text.
    const ordered_json bad_text = {{"k", std::string("\xFF\xFE")}};
    struct Case {
        const char* what;
        fs::path target;
        ordered_json data;
    };
    dir.write("keep.json", old_text);
    // A plain file cannot be renamed over a folder, so this case fails at the last step, when the
    // staging file exists and has to be removed.
    fs::create_directories(dir / "taken.json" / "inside");  // a folder where the file should go
    const Case cases[] = {
        {"value with no JSON form", dir / "keep.json", bad_text},
        {"key with no JSON form", dir / "keep.json", {{std::string("\xC0\xAF"), 1}}},
        {"folder missing", dir / "missing" / "config.json", {{"v", 1}}},
        {"rename refused: a folder holds the name", dir / "taken.json", {{"v", 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(atomic_write_json(c.target, c.data), AtomicWriteError) << c.what;
        EXPECT_TRUE(leftovers(dir.path()).empty()) << c.what;
    }
    EXPECT_EQ(test::TempDir::read(dir / "keep.json"), old_text);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(fs::is_directory(dir / "taken.json" / "inside"));
}

// Values nested past 512 levels have no file form: refused before any walk of them can overflow.
TEST(AtomicWrite, ValuesNestedPastTheBoundAreRefusedWithoutRecursingIntoThem) {
    test::TempDir dir;
    const std::string old_text = "{\"old\": 1}";
    dir.write("keep.json", old_text);
    // Wraps the number 1 in the given count of arrays: chain(2) is [[1]]. The loop keeps the
    // building itself free of recursion.
    auto chain = [](int levels) {
        ordered_json v = 1;
        for (int i = 0; i < levels; ++i) v = ordered_json::array({std::move(v)});
        return v;
    };
    const ordered_json deep = {{"k", chain(100000)}};
    const ordered_json edge = {{"k", chain(511)}};       // the innermost value 512 levels down
    // The object adds one level to the 512 arrays, which puts the innermost value 513 levels down,
    // one past the bound.
    const ordered_json past = {{"k", chain(512)}};
    for (bool sort_keys : {false, true}) {
        AtomicWriteOptions options;
        options.sort_keys = sort_keys;
        // The value just past the bound pins the limit; the one with 100000 levels shows that the
        // check itself does not exhaust the stack.
        for (const ordered_json* bad : {&deep, &past}) {
            try {
                atomic_write_json(dir / "keep.json", *bad, options);
                // Reached when no exception came. A try block is used because the message is
                // checked as well as the type.
                ADD_FAILURE() << "written";
            } catch (const AtomicWriteError& e) {
                EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
            }
        }
        EXPECT_NO_THROW(format_json(edge, options));
    }
    EXPECT_EQ(test::TempDir::read(dir / "keep.json"), old_text);
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(AtomicWrite, DefaultConvertsValuesWithNoJsonForm) {
    test::TempDir dir;
    const fs::path target = dir / "out.json";
    int calls = 0;
    AtomicWriteOptions options;
    // Stands in for a value that cannot be written. The lone continuation byte 0x80 makes "a\x80"
    // such a value, while "fine" must not be passed here, hence the single call.
    options.default_fn = [&](const ordered_json&) {
        ++calls;
        return ordered_json("<bytes>");
    };
    atomic_write_json(target, {{"ok", "fine"}, {"bad", {std::string("a\x80")}}}, options);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ordered_json::parse(test::TempDir::read(target))["bad"][0], "<bytes>");
}

}  // namespace
}  // namespace pelko
