/*
 * Checks when usage pings may be sent, what they contain and how they end, against a local fake
 * HTTP server. Consent is decided by a function that takes the build kind, an environment value
 * and a setting reader; the telemetry object asks its own enabled callback at each send, builds a
 * JSON payload from a state callback and posts it on a thread. Tests either let the two timers
 * fire or trigger a send directly, and join the ping threads before they look at what the server
 * received. The last tests cover the stored install id and a stop without a start.
 */
#include <chrono>
#include <functional>
#include <regex>
#include <string>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "managers/telemetry.h"
#include "support/fake_http_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace pelko {

// Gives the tests the timers, the thread count and a direct send, so they need not wait for real
// intervals. It stands outside the unnamed namespace, where it would be a different type from
// pelko::UsageTelemetryProbe.
struct UsageTelemetryProbe {
    static QTimer* launch(UsageTelemetry& t) { return t._launch_timer; }
    static QTimer* heartbeat(UsageTelemetry& t) { return t._heartbeat_timer; }
    static void send(UsageTelemetry& t, const std::string& event) { t._send(event); }
    static std::size_t threads(UsageTelemetry& t) { return t._ping_threads.size(); }
    static std::string session(UsageTelemetry& t) { return t._session; }
};

namespace {

using Json = nlohmann::ordered_json;
using test::FakeFailure;
using test::FakeHttpServer;

TEST(UsageTelemetry, OptOutTable) {
    struct Case {
        std::optional<Json> setting;  // none: absent
        bool allowed;
    };
    // Consent is strict about type: an absent setting or a JSON true allows pings, while the
    // string "true" and the number 1 refuse just as false does.
    const Case cases[] = {
        {std::nullopt, true}, {Json(true), true},    {Json(false), false}, {Json("false"), false},
        {Json("true"), false}, {Json(0), false},     {Json(1), false},     {Json("no"), false},
        {Json(nullptr), false},
    };
    for (const Case& c : cases) {
        const auto read = [&] { return c.setting; };
        EXPECT_EQ(detail::usage_allowed(true, nullptr, read), c.allowed) << (c.setting ? c.setting->dump() : "absent");
    }
    // A setting that cannot be read counts as a refusal, and the exception stays inside the check.
    EXPECT_FALSE(detail::usage_allowed(true, nullptr, []() -> std::optional<Json> { throw std::runtime_error("x"); }));
}

TEST(UsageTelemetry, DevelopmentRunsNeedTheVariableExactlyOne) {
    const auto absent = []() -> std::optional<Json> { return std::nullopt; };
    const auto off = []() -> std::optional<Json> { return Json(false); };
    struct Case {
        bool compiled;
        const char* variable;
        bool allowed;
    };
    // With the first argument false, the variable has to be the exact text "1"; "01", "true" and
    // an empty value do not count. With it true, even "0" changes nothing.
    const Case cases[] = {
        {false, nullptr, false}, {false, "1", true},   {false, "true", false},
        {false, "01", false},    {false, "", false},   {true, "0", true},  // the built program never looks
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::usage_allowed(c.compiled, c.variable, absent), c.allowed)
            << c.compiled << " " << (c.variable ? c.variable : "unset");
    EXPECT_FALSE(detail::usage_allowed(false, "1", off));  // the setting still rules
}

// The limit counts code points, not bytes: 32 two-byte characters pass at 64 bytes. Text that is
// one too long becomes null and is not cut to fit.
TEST(UsageTelemetry, ShortTextKeepsUpTo32CodePoints) {
    EXPECT_EQ(detail::short_text(std::string(32, 'a')), Json(std::string(32, 'a')));
    EXPECT_EQ(detail::short_text(std::string(33, 'a')), Json(nullptr));
    std::string umlauts;
    for (int i = 0; i < 32; ++i) umlauts += "\xC3\xBC";  // 32 code points, 64 bytes
    EXPECT_EQ(detail::short_text(umlauts), Json(umlauts));
    EXPECT_EQ(detail::short_text(umlauts + "\xC3\xBC"), Json(nullptr));
    // Empty text, values that are not strings and bytes that are not valid UTF-8 give null as
    // well, so a bad field does not stop the payload.
    for (const Json& v : {Json(""), Json(5), Json(nullptr), Json::array(), Json("\xff")})
        EXPECT_EQ(detail::short_text(v), Json(nullptr)) << v.dump();
}

class UsageTelemetryTest : public ::testing::Test {
protected:
    UsageTelemetry::Options options() {
        UsageTelemetry::Options o;
        o.url = server.base_url() + "/ping";
        // Captures the fixture, not the current value, so a test can flip the flag after the
        // telemetry object is built and the next send sees it.
        o.enabled = [this] { return enabled; };
        return o;
    }
    FakeHttpServer server;
    bool enabled = true;
    Json state = Json{{"feed", "GexBot"}, {"instrument", "SPX"}, {"mode", "live"}, {"extra", "ignored"}};
};

TEST_F(UsageTelemetryTest, PayloadHasTheFixedFieldsInOrder) {
    // Declared before the telemetry object so that it is destroyed after it. In the reverse order
    // the parent would delete a child that lives on the stack.
    QObject parent;
    UsageTelemetry t([this] { return state; }, std::string(32, 'c'), true, &parent, options());
    const Json launch = t.build_payload("launch");
    // The JSON type keeps insertion order, so comparing the key list checks the order of the
    // fields as well as their names.
    std::vector<std::string> keys;
    for (auto it = launch.begin(); it != launch.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "event", "session", "machine", "version", "feed", "instrument",
                                              "mode", "last_exit"}));
    EXPECT_EQ(launch["format"], 1);
    EXPECT_EQ(launch["machine"], std::string(32, 'c'));
    EXPECT_EQ(launch["version"], "1.6.1");
    EXPECT_EQ(launch["feed"], "GexBot");
    EXPECT_EQ(launch["mode"], "live");
    EXPECT_EQ(launch["last_exit"], "crashed");
    EXPECT_TRUE(std::regex_match(launch["session"].get<std::string>(), std::regex("[0-9a-f]{32}")));
    // The way the last run ended goes out with the launch ping alone; the session id ties later
    // heartbeats to that launch.
    const Json beat = t.build_payload("heartbeat");
    EXPECT_FALSE(beat.contains("last_exit"));
    EXPECT_EQ(beat["session"], launch["session"]);

    struct Case {
        Json state;
        Json feed;
        const char* mode;
    };
    // State is filtered field by field. A mode has to match exactly, so "Live" falls back to
    // "idle", and a feed that is a number or empty becomes null while a valid "replay" beside it
    // is kept.
    const Case cases[] = {
        {Json(nullptr), Json(nullptr), "idle"},
        {Json::object(), Json(nullptr), "idle"},
        {Json{{"mode", "Live"}, {"feed", 3}}, Json(nullptr), "idle"},
        {Json{{"mode", "replay"}, {"feed", ""}}, Json(nullptr), "replay"},
    };
    for (const Case& c : cases) {
        state = c.state;
        const Json p = t.build_payload("heartbeat");
        EXPECT_EQ(p["feed"], c.feed) << c.state.dump();
        EXPECT_EQ(p["instrument"], Json(nullptr));
        EXPECT_EQ(p["mode"], c.mode);
    }
    UsageTelemetry other([] { return Json(); }, "x", false, &parent, options());
    EXPECT_EQ(other.build_payload("launch")["last_exit"], "clean");
    EXPECT_NE(UsageTelemetryProbe::session(other), UsageTelemetryProbe::session(t));
}

TEST_F(UsageTelemetryTest, BothTimersStartTogetherAndStopTogether) {
    QObject parent;
    UsageTelemetry t([this] { return state; }, "id", false, &parent, options());
    QTimer* launch = UsageTelemetryProbe::launch(t);
    QTimer* beat = UsageTelemetryProbe::heartbeat(t);
    EXPECT_FALSE(launch->isActive());
    EXPECT_FALSE(beat->isActive());
    t.start();
    EXPECT_TRUE(launch->isSingleShot());
    EXPECT_FALSE(beat->isSingleShot());
    EXPECT_EQ(launch->interval(), 60000);
    EXPECT_EQ(beat->interval(), 900000);
    // Heartbeats count from the start, not from the launch ping.
    EXPECT_TRUE(launch->isActive() && beat->isActive());
    // The intervals are one minute and 15 minutes. The 1000 ms of slack covers the time between
    // the start and this reading.
    EXPECT_GT(beat->remainingTime(), 900000 - 1000);
    t.stop();
    EXPECT_FALSE(launch->isActive() || beat->isActive());
    EXPECT_EQ(server.hits("/ping"), 0);  // stopped before the launch ping: nothing sent
}

TEST_F(UsageTelemetryTest, TimersSendLaunchThenHeartbeats) {
    QObject parent;
    UsageTelemetry t([this] { return state; }, "id", false, &parent, options());
    // The intervals are shortened before the start, which has to keep them; otherwise the loop
    // below would run into its deadline.
    UsageTelemetryProbe::launch(t)->setInterval(1);
    UsageTelemetryProbe::heartbeat(t)->setInterval(5);
    t.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Qt timers fire only while events are processed, so the loop pumps them itself. The deadline
    // keeps a missing ping from hanging the test.
    while (server.hits("/ping") < 3 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Stopping comes before joining, so that no timer can start another ping thread while the
    // earlier ones are awaited.
    t.stop();
    ASSERT_TRUE(t.join_ping_threads());
    const auto seen = server.requests();
    ASSERT_GE(seen.size(), 3u);
    int launches = 0;
    // Counts launches rather than checking the first request, since pings on separate threads may
    // arrive in another order.
    for (const auto& r : seen) launches += Json::parse(r.body)["event"] == "launch" ? 1 : 0;
    EXPECT_EQ(launches, 1);
}

TEST_F(UsageTelemetryTest, PostCarriesTheHeadersAndTheBody) {
    QObject parent;
    UsageTelemetry t([this] { return state; }, "id", false, &parent, options());
    UsageTelemetryProbe::send(t, "launch");
    ASSERT_TRUE(t.join_ping_threads());
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/ping");
    EXPECT_EQ(seen[0].content_type, "application/json");
    EXPECT_EQ(seen[0].user_agent, "Tallmere-Pelko/1.6.1");
    const Json body = Json::parse(seen[0].body);
    EXPECT_EQ(body["event"], "launch");
    EXPECT_EQ(body["instrument"], "SPX");
    EXPECT_FALSE(body.contains("extra"));
}

TEST_F(UsageTelemetryTest, OptOutIsAskedAtEverySendAndFailuresAreOneDebugLine) {
    QObject parent;
    UsageTelemetry t([this] { return state; }, "id", false, &parent, options());
    enabled = false;
    test::LogCapture logs;
    UsageTelemetryProbe::send(t, "launch");
    // A refused send starts no thread and logs nothing, so opting out leaves no trace.
    EXPECT_EQ(UsageTelemetryProbe::threads(t), 0u);
    EXPECT_TRUE(logs.lines().empty());
    enabled = true;  // turned on later: the following heartbeats go out
    UsageTelemetryProbe::send(t, "heartbeat");
    ASSERT_TRUE(t.join_ping_threads());
    EXPECT_EQ(server.hits("/ping"), 1);

    server.fail("/ping", FakeFailure::ServerError);
    UsageTelemetryProbe::send(t, "heartbeat");
    ASSERT_TRUE(t.join_ping_threads());
    EXPECT_TRUE(logs.contains("[TELEMETRY] Ping not sent: ", "DEBUG"));

    state = Json();
    // An exception from the state callback is caught inside the send and logged as "skipped",
    // while a failed delivery is logged as "not sent".
    UsageTelemetry throwing([]() -> Json { throw std::runtime_error("no window"); }, "id", false, &parent, options());
    UsageTelemetryProbe::send(throwing, "heartbeat");
    EXPECT_TRUE(logs.contains("[TELEMETRY] Ping skipped: no window", "DEBUG"));
}

TEST_F(UsageTelemetryTest, ExitJoinsAPingInFlight) {
    server.fail("/ping", FakeFailure::Delay);
    auto parent = std::make_unique<QObject>();
    auto opts = options();
    opts.timeout_s = 0.3;
    // Allocated with new because the parent owns and deletes it. The 0.3 s time-out bounds how
    // long that deletion waits for the delayed reply.
    auto* t = new UsageTelemetry([this] { return state; }, "id", false, parent.get(), opts);
    UsageTelemetryProbe::send(*t, "launch");
    ASSERT_EQ(UsageTelemetryProbe::threads(*t), 1u);
    test::LogCapture logs;
    parent.reset();  // the window goes: the object joins its ping thread (it ends at its time-out)
    EXPECT_FALSE(logs.contains("still in flight"));
    EXPECT_TRUE(logs.contains("[TELEMETRY] Ping not sent: "));
    server.release();
}

TEST(UsageTelemetryInstall, IdIsRandomKeptPrivateAndStable) {
    test::TempDir dir;
    const std::string id = obtain_install_id(dir.path());
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(obtain_install_id(dir.path()), id);
    // Masking with all permission bits and comparing for equality rules out access for group and
    // others, not just a missing owner right.
    EXPECT_EQ(fs::status(dir / INSTALL_ID_FILE).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Content that is not a valid id is replaced by a new random one instead of being returned or
    // raising an error.
    dir.write(INSTALL_ID_FILE, "damaged");
    const std::string fresh = obtain_install_id(dir.path());
    EXPECT_NE(fresh, id);
    test::TempDir other;
    EXPECT_NE(obtain_install_id(other.path()), fresh);  // never derived from the machine
}

TEST(UsageTelemetryInstall, StopBeforeAnyStartDoesNothing) {
    test::LogCapture logs;
    stop_usage_telemetry();
    EXPECT_TRUE(logs.lines().empty());
}

}  // namespace
}  // namespace pelko
