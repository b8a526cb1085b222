/*
 * Covers the update checker from plain functions up to threaded calls. The first tests feed texts
 * straight to the parsing, comparing and selecting functions. The UpdateCheckerFetch tests then
 * run a whole checker against a fake HTTP server and a clock that moves only on request, so
 * request counts show when the cache answered and when the network did. The asynchronous tests
 * start a call and pump events until the probe sees no call in flight, and only then look at what
 * the callback stored.
 */
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "managers/update_checker.h"
#include "support/clocks.h"
#include "support/fake_http_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "updater_fixtures.h"
#include "support/test_ca.h"

namespace pelko {

// Reaches into the checker for the two things its tests can't get otherwise: the number of calls
// in flight, which tells a test when to stop pumping, and _run_async with work of the test's own
// choosing.
struct UpdateCheckerProbe {
    static std::size_t inflight(const UpdateChecker& c) { return c._inflight.size(); }
    // An asynchronous call whose work throws.
    static void run_failing(UpdateChecker& c, QObject* context, std::function<void(bool)> got_value) {
        // The return type is spelled out because a body that only throws would be deduced as void.
        // A null result is how the delivery side learns that the work gave no value, so got_value
        // receives false after a throw.
        c._run_async([]() -> UpdateChecker::AnyResult { throw std::runtime_error("disk on fire"); }, context,
                     [got_value = std::move(got_value)](const UpdateChecker::AnyResult& r) { got_value(r != nullptr); });
    }
};

namespace {

using test::FakeFailure;
using test::FakeHttpServer;
using test::pump_until;
using Json = nlohmann::ordered_json;

// Entries stay JSON values, so a case can mix texts with numbers, nulls and objects as a server
// might send them.
VersionList list_of(std::initializer_list<Json> entries) { return VersionList(entries); }

TEST(UpdateChecker, ParseVersionTable) {
    struct Case {
        const char* in;
        std::optional<VersionTuple> out;
    };
    // Leading blanks and any run of v or V are dropped, and text after the digits of a part is
    // ignored. A part without digits is skipped while later ones still count, so "1.x.3" gives 1,
    // 3. "1.2" stays two numbers long and isn't padded, and a sign or a word in front makes the
    // whole text unparseable.
    const Case cases[] = {
        {"1.2.3", VersionTuple{1, 2, 3}},
        {"v1.2.3", VersionTuple{1, 2, 3}},
        {"1.2.3-beta", VersionTuple{1, 2, 3}},
        {"v0.9.9 Stable", VersionTuple{0, 9, 9}},
        {"v0.9.9 Beta", VersionTuple{0, 9, 9}},
        {"1.2", VersionTuple{1, 2}},
        {"  V1.6.1 Beta \t", VersionTuple{1, 6, 1}},
        {"vv2.0", VersionTuple{2, 0}},
        {"1.2.3+build.7", VersionTuple{1, 2, 3}},
        {"1.2rc1", VersionTuple{1, 2}},
        {"1.x.3", VersionTuple{1, 3}},
        {"2.10", VersionTuple{2, 10}},
        {"beta", std::nullopt},
        {"-1.0", std::nullopt},
        {"version 1.2", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"v", std::nullopt},
    };
    // The cast picks the text overload, since a C string would convert to Json just as well.
    for (const Case& c : cases) EXPECT_EQ(parse_version(std::string_view(c.in)), c.out) << "'" << c.in << "'";
    // Not a text: unparseable, nothing logged.
    EXPECT_EQ(parse_version(Json(1.2)), std::nullopt);
    EXPECT_EQ(parse_version(Json(nullptr)), std::nullopt);
}

TEST(UpdateChecker, OverlongDigitsAreLoggedAndUnparseable) {
    test::LogCapture logs;
    // The second part has more digits than a 64-bit integer can hold. The whole text is refused,
    // rather than keeping the 1 or a wrapped number.
    EXPECT_EQ(parse_version(std::string_view("1.99999999999999999999999")), std::nullopt);
    EXPECT_TRUE(logs.contains("[UPDATE] Could not parse version: 1.99999999999999999999999", "WARNING"));
}

TEST(UpdateChecker, CompareVersionsTable) {
    struct Case {
        const char* current;
        const char* latest;
        int out;
    };
    const Case cases[] = {
        {"1.6.1", "1.7.0", -1}, {"1.6.1", "1.6.1", 0},     {"1.6.1", "1.5.0", 1}, {"2.9", "2.10", -1},
        {"1.2", "1.2.0", 0},    {"1.2.0.1", "1.2", 1},     {"v1.6.1 Beta", "1.6.1", 0},
        {"1.6.1", "beta", 0},   {"", "1.0", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(compare_versions(c.current, c.latest), c.out) << c.current << " vs " << c.latest;
    test::LogCapture logs;
    compare_versions("1.6.1", "junk");
    EXPECT_TRUE(logs.contains("[UPDATE] Version comparison failed: current=1.6.1, latest=junk", "WARNING"));
}

TEST(UpdateChecker, NewestVersionTable) {
    struct Case {
        VersionList in;
        std::optional<std::string> out;
    };
    // On a tie the earlier entry wins, which is why 1.2 and 1.2.0 appear in both orders. The
    // winner comes back as written, suffix included, and entries that are no text or don't parse
    // are passed over.
    const Case cases[] = {
        {list_of({"1.2", "1.2.0"}), "1.2"},
        {list_of({"1.2.0", "1.2"}), "1.2.0"},
        {list_of({"1.9", "1.10", "1.2"}), "1.10"},  // numeric order, not the list's
        {list_of({"v1.7.0 Beta", "1.6.1"}), "v1.7.0 Beta"},
        {list_of({3, nullptr, "word", Json::object(), "0.1"}), "0.1"},
        {list_of({3, nullptr, "word"}), std::nullopt},
        {VersionList{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(newest_version(c.in), c.out) << Json(c.in).dump();
    EXPECT_EQ(newest_version(std::nullopt), std::nullopt);
}

TEST(UpdateChecker, OnlyPlainVersionsReachAnAddressOrALabel) {
    // This check is stricter than parse_version, which trims " 1.7" and reads on past trailing
    // text. Here two to four numbers pass, five don't, one suffix is allowed but not two, and a
    // seven-digit number is refused.
    for (const char* ok : {"1.7.0", "v1.7.0 Beta", "2.10", "1.2.3-rc1", "1.2.3.4"}) EXPECT_TRUE(is_plain_version(ok)) << ok;
    for (const char* bad : {"", "1.7.0/../../x", "1.7.0 <b>x</b>", "1..2", "1.2.3.4.5", "v", "1.7.0\n", " 1.7",
                            "1.7.0 Beta Beta", "1234567.0"})
        EXPECT_FALSE(is_plain_version(bad)) << bad;
    // Only the number goes into the file name, so the v and the Beta are gone. A text that isn't a
    // plain version gives no address at all, not one with the odd part cut off.
    EXPECT_EQ(versioned_download_url("v1.7.0 Beta"), "https://download.tallmere.com/Tallmere-Pelko-Setup-1.7.0.exe");
    EXPECT_EQ(versioned_download_url("1.7.0?x=1"), std::nullopt);
}

TEST(UpdateChecker, MessageNamesBothVersionsOnlyWithAnUpdate) {
    UpdateInfo info{true, "v1.6.1 Beta", "1.7.0", std::nullopt};
    EXPECT_EQ(info.message(), "A new version (1.7.0) is available!\nYou are currently running version v1.6.1 Beta.");
    // latest_version is still set, so the flag alone decides that the message is empty.
    info.update_available = false;
    EXPECT_EQ(info.message(), "");
}

class UpdateCheckerFetch : public ::testing::Test {
protected:
    // Each call gives a checker with an empty cache on the shared server and clock. The object is
    // built directly in the caller's variable, so it needs no copy or move, and it's gone before
    // the fixture's server and clock are.
    UpdateChecker make() {
        UpdateChecker::Options o;
        o.versions_url = server.base_url() + "/versions";
        o.clock = clock.fn();
        o.timeout_s = 2.0;
        return UpdateChecker(o);
    }
    FakeHttpServer server;
    test::ManualMonotonic clock{5000.0};
};

TEST_F(UpdateCheckerFetch, CacheIsFreshBelow1800SecondsFromTheRequestsStart) {
    server.serve("/versions", R"({"versions":["1.6.1","1.7.0"]})");
    UpdateChecker c = make();
    // A peek never asks the server: after this one and the fetch below, only one request has been
    // seen.
    EXPECT_EQ(c.peek_available_versions(), std::nullopt);
    EXPECT_EQ(c.fetch_available_versions(), list_of({"1.6.1", "1.7.0"}));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The agent carries the bare number, while checks report the current version as "v1.6.1 Beta".
    EXPECT_EQ(seen[0].user_agent, "Tallmere-Pelko/1.6.1");
    // The fetch happened at 5000, so 6799 is the last whole second at which the list is fresh and
    // 6800 is the first at which it's stale.
    clock.advance(1799);
    EXPECT_EQ(c.peek_available_versions(), list_of({"1.6.1", "1.7.0"}));
    c.fetch_available_versions();
    EXPECT_EQ(server.hits("/versions"), 1);
    clock.advance(1);  // exactly 1800 s: stale
    EXPECT_EQ(c.peek_available_versions(), std::nullopt);
    c.fetch_available_versions();
    EXPECT_EQ(server.hits("/versions"), 2);
}

TEST_F(UpdateCheckerFetch, EmptyOrAbsentListIsCachedButAnUnexpectedFormIsNot) {
    struct Case {
        const char* body;
        bool cached;
    };
    // An object without the "versions" key counts as an empty list. A null, a text or a bare array
    // at the top is an unexpected form, which gives the same empty result but leaves the cache
    // unset, so the next fetch asks again.
    const Case cases[] = {
        {R"({"versions":[]})", true}, {R"({"other":1})", true},      {"[\"1.0\"]", false},
        {R"({"versions":null})", false}, {R"({"versions":"1.0"})", false},
    };
    for (const Case& c : cases) {
        server.serve("/versions", c.body);
        UpdateChecker checker = make();
        test::LogCapture logs;
        EXPECT_EQ(checker.fetch_available_versions(), VersionList{}) << c.body;
        // The fetch returns an empty list either way. Only the peek separates a cached empty list
        // from no cache.
        EXPECT_EQ(checker.peek_available_versions().has_value(), c.cached) << c.body;
        EXPECT_EQ(logs.contains("[UPDATE] The versions list has an unexpected format - no update offered", "WARNING"),
                  !c.cached)
            << c.body;
        if (c.cached) {
            const UpdateInfo info = checker.check_for_update();
            EXPECT_FALSE(info.update_available);
            EXPECT_EQ(info.latest_version, std::nullopt);
            EXPECT_EQ(info.failure, std::nullopt);  // the service answered
            EXPECT_TRUE(logs.contains("[UPDATE] No version info from server", "DEBUG"));
        }
    }
}

TEST_F(UpdateCheckerFetch, FailureNeverFallsBackToTheStaleList) {
    server.serve("/versions", R"({"versions":["1.7.0"]})");
    UpdateChecker c = make();
    c.fetch_available_versions();
    clock.advance(1800);
    // Each round sends two requests, one from the fetch and one from the check, because a failed
    // fetch leaves nothing fresh for the check to use.
    for (FakeFailure f : {FakeFailure::ServerError, FakeFailure::Truncated}) {
        server.fail("/versions", f);
        test::LogCapture logs;
        EXPECT_EQ(c.fetch_available_versions(), VersionList{});
        EXPECT_TRUE(logs.contains("[UPDATE] Failed to fetch versions: ", "WARNING"));
        // The check tells the failure, with the logged reason, from an answer without versions.
        const UpdateInfo info = c.check_for_update();
        ASSERT_TRUE(info.failure.has_value());
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(info.failure->rfind("Failed to fetch versions: ", 0), 0u) << *info.failure;
    }
    server.clear_failures();
    server.serve("/versions", "{\"versions\":[\"1.\xff\"]}");  // not UTF-8
    EXPECT_EQ(c.fetch_available_versions(), VersionList{});
    server.serve("/versions", "{not json");
    EXPECT_EQ(c.fetch_available_versions(), VersionList{});
    EXPECT_EQ(c.peek_available_versions(), std::nullopt);
    // One first fetch, two rounds of two, then the two bad bodies: 1 + 4 + 2 = 7. A retry or a
    // cached failure would change the count.
    EXPECT_EQ(server.hits("/versions"), 7);  // failures are never cached
}

TEST_F(UpdateCheckerFetch, CheckComparesTheNumberAndReportsTheEntryAsWritten) {
    struct Case {
        const char* body;
        bool available;
        std::optional<std::string> latest;
        const char* line;
    };
    // In the last case "9.0<script>" wins as the newest entry and is then refused. The check
    // doesn't fall back to 1.6.1, so latest_version stays empty.
    const Case cases[] = {
        {R"({"versions":["1.6.1"]})", false, "1.6.1", "[UPDATE] App is up to date (current: 1.6.1, server: 1.6.1)"},
        {R"({"versions":["1.5.0"]})", false, "1.5.0", "[UPDATE] App is up to date (current: 1.6.1, server: 1.5.0)"},
        {R"({"versions":["1.6.1","v1.7.0 Beta"]})", true, "v1.7.0 Beta", "[UPDATE] Update available: 1.6.1 -> v1.7.0 Beta"},
        // A server text that is no plain version never reaches a label.
        {R"({"versions":["1.6.1","9.0<script>"]})", false, std::nullopt, "not a plain version"},
    };
    for (const Case& c : cases) {
        server.serve("/versions", c.body);
        UpdateChecker checker = make();
        test::LogCapture logs;
        const UpdateInfo info = checker.check_for_update();
        EXPECT_EQ(info.update_available, c.available) << c.body;
        EXPECT_EQ(info.current_version, "v1.6.1 Beta");
        EXPECT_EQ(info.latest_version, c.latest) << c.body;
        EXPECT_TRUE(logs.contains(c.line)) << c.body << "\n" << logs.dump();
    }
}

TEST_F(UpdateCheckerFetch, OneTlsCaseAgainstAThrowAwayCa) {
    test::TempDir dir;
    ASSERT_TRUE(test::make_test_ca(dir));
    FakeHttpServer tls((dir / "server.crt").string(), (dir / "server.key").string());
    tls.serve("/versions", R"({"versions":["2.0"]})");
    UpdateChecker::Options o;
    o.versions_url = tls.base_url() + "/versions";
    o.clock = clock.fn();
    // ca_file is still unset, so the server's certificate chains to no root this checker knows,
    // and the failed handshake shows up as an empty list.
    UpdateChecker untrusting(o);
    EXPECT_EQ(untrusting.fetch_available_versions(), VersionList{});
    o.ca_file = (dir / "ca.crt").string();
    UpdateChecker trusting(o);
    EXPECT_EQ(trusting.fetch_available_versions(), list_of({"2.0"}));
}

TEST_F(UpdateCheckerFetch, CallbackRunsOnTheGuiThreadBeforeTheRelease) {
    server.serve("/versions", R"({"versions":["1.7.0"]})");
    UpdateChecker c = make();
    QObject window;
    std::optional<UpdateInfo> got;
    std::size_t inflight_at_callback = 0;
    bool on_gui_thread = false;
    c.check_for_update_async(&window, [&](std::optional<UpdateInfo> info) {
        got = info;
        inflight_at_callback = UpdateCheckerProbe::inflight(c);
        on_gui_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // No events have been pumped yet, so the callback can't have run. The call must already be
    // counted when the method returns, or the wait below could end at once.
    EXPECT_EQ(UpdateCheckerProbe::inflight(c), 1u);
    ASSERT_TRUE(pump_until([&] { return UpdateCheckerProbe::inflight(c) == 0; }));
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->update_available);
    EXPECT_EQ(inflight_at_callback, 1u);  // the release comes after the callback
    EXPECT_TRUE(on_gui_thread);

    // The placeholder entry tells a delivered empty list from a callback that never ran.
    VersionList list{"x"};
    server.fail("/versions", FakeFailure::ServerError);
    // Makes the list cached by the first call stale, so this fetch has to meet the failing server.
    clock.advance(1800);
    c.fetch_available_versions_async(&window, [&](VersionList l) { list = std::move(l); });
    ASSERT_TRUE(pump_until([&] { return UpdateCheckerProbe::inflight(c) == 0; }));
    EXPECT_EQ(list, VersionList{});  // a failure still delivers a list
}

TEST_F(UpdateCheckerFetch, WorkThatThrowsDeliversNoValueAndLogs) {
    UpdateChecker c = make();
    QObject window;
    std::optional<bool> got;
    test::LogCapture logs;
    UpdateCheckerProbe::run_failing(c, &window, [&](bool value) { got = value; });
    ASSERT_TRUE(pump_until([&] { return UpdateCheckerProbe::inflight(c) == 0; }));
    // The optional has three states, and an empty one isn't equal to false. This therefore also
    // proves that the callback ran.
    EXPECT_EQ(got, false);
    EXPECT_TRUE(logs.contains("[UPDATE] Async check failed (non-fatal): disk on fire", "ERROR"));
}

TEST_F(UpdateCheckerFetch, NeverCallsIntoADestroyedWindow) {
    server.serve("/versions", R"({"versions":["1.7.0"]})");
    // The answer is held back until release(), so the window is destroyed while the request is
    // still pending.
    server.fail("/versions", FakeFailure::Delay);
    UpdateChecker c = make();
    bool called = false;
    {
        auto window = std::make_unique<QObject>();
        c.check_for_update_async(window.get(), [&](std::optional<UpdateInfo>) { called = true; });
    }
    server.release();
    // The call must still leave the in-flight set when its receiver is gone, or this wait would
    // run out.
    ASSERT_TRUE(pump_until([&] { return UpdateCheckerProbe::inflight(c) == 0; }));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace pelko
