#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/providers/gexbot/rest_client.h"
#include "support/dev_run.h"
#include "support/fake_http_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace pelko {
namespace {

using test::FakeFailure;
using test::FakeHttpServer;
using test::FakeResponse;
using test::PacedBody;

// A monotonic clock the test steps by hand.
struct SteppedClock {
    std::shared_ptr<double> now = std::make_shared<double>(1000.0);
    MonotonicClock fn() const {
        auto p = now;
        return [p] { return *p; };
    }
    void advance(double s) { *now += s; }
};

class GexBotRestTest : public ::testing::Test {
protected:
    std::unique_ptr<GexBotRest> make(std::string key = "abc", double timeout = 5.0) {
        GexBotRestOptions o;
        o.origin = server.base_url();
        o.clock = clock.fn();
        return std::make_unique<GexBotRest>(key, timeout, o);
    }
    // The path as the fake server sees it, under the base path.
    static std::string on_server(const std::string& path) { return std::string(GEXBOT_BASE_PATH) + path; }
    void answer(const std::string& path, std::vector<FakeResponse> responses) {
        server.script(on_server(path), std::move(responses));
    }
    static FakeResponse status(int code, std::vector<std::pair<std::string, std::string>> headers = {}) {
        return FakeResponse{code, code == 204 || code == 304 ? "" : "{\"error\":1}", std::move(headers)};
    }
    // The clock at the end of any back-off window `rest` has open.
    void pass_backoff(const GexBotRest& rest) { *clock.now = std::max(*clock.now, rest.backoff_until()); }

    FakeHttpServer server;
    SteppedClock clock;
    test::LogCapture logs;
};

TEST_F(GexBotRestTest, ParsedObjectWithBearerHeaderAndNoKeyInTheUrl) {
    server.serve(on_server("/SPX/classic/zero"), R"({"spot": 5800.5, "strikes": []})");
    auto rest = make("secret123");
    const auto doc = rest->get("/SPX/classic/zero");
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["spot"], 5800.5);
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].authorization, std::string("Bearer ") + std::string(GEXBOT_KEY_PREFIX) + "secret123");
    EXPECT_EQ(reqs[0].target.find("secret123"), std::string::npos);
    EXPECT_FALSE(logs.contains("secret123"));
}

TEST_F(GexBotRestTest, KeyNormalisation) {
    server.serve(on_server("/p"), "{}");
    struct Case {
        std::string key;
        bool accepted;
        std::string header;  // empty: none sent
    };
    const std::string prefixed = std::string(GEXBOT_KEY_PREFIX) + "k1";
    const std::vector<Case> cases = {
        {"k1", true, "Bearer " + prefixed},
        {prefixed, true, "Bearer " + prefixed},  // not prefixed twice
        {"  k1\t\n", true, "Bearer " + prefixed},  // surrounding whitespace goes
        {"", true, ""},
        {"   ", true, ""},
        {"k1\r\nX-Evil: 1", false, ""},  // control characters refuse the key: no header injection
        {std::string("k\x01y"), false, ""},
    };
    auto rest = make("");
    for (const Case& c : cases) {
        EXPECT_EQ(rest->set_api_key(c.key), c.accepted) << c.key;
        ASSERT_TRUE(rest->get("/p")) << c.key;
        const auto reqs = server.requests();
        EXPECT_EQ(reqs.back().has_authorization, !c.header.empty()) << c.key;
        EXPECT_EQ(reqs.back().authorization, c.header) << c.key;
    }
    EXPECT_TRUE(logs.contains(std::string(GEXBOT_KEY_INVALID_MESSAGE), "WARNING"));
    EXPECT_FALSE(logs.contains("Evil"));
}

TEST_F(GexBotRestTest, RetryAfterReading) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"7", 7.0},      {" 2.5 ", 2.5}, {"0", 0.0},          {"600", 600.0},  {"601", 600.0},
        {"1e9", 600.0},  {"-1", {}},     {"inf", {}},         {"nan", {}},     {"", {}},
        {"abc", {}},     {"+5", {}},     {"Wed, 21 Oct 2026 07:28:00 GMT", {}}, {"5s", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_retry_after(c.text), c.seconds) << c.text;
}

TEST_F(GexBotRestTest, BackoffScheduleWithAndWithoutRetryAfter) {
    auto rest = make();
    // Six 429s without Retry-After, each after the previous window ended: 2, 4, 8, 16, 30, 30.
    const double expected[] = {2, 4, 8, 16, 30, 30};
    for (double w : expected) {
        answer("/a", {status(429)});
        EXPECT_FALSE(rest->get("/a"));
        EXPECT_DOUBLE_EQ(rest->backoff_until() - *clock.now, w);
        EXPECT_TRUE(logs.contains(fmt::format("/a -> HTTP 429 (rate limited); backing off {}s", w), "WARNING"))
            << logs.dump();
        clock.advance(w);
    }
    EXPECT_EQ(rest->backoff_level(), 5);

    // A Retry-After is used as given and leaves the level; a date form takes the next step.
    answer("/a", {status(429, {{"Retry-After", "7"}})});
    EXPECT_FALSE(rest->get("/a"));
    EXPECT_DOUBLE_EQ(rest->backoff_until() - *clock.now, 7.0);
    EXPECT_EQ(rest->backoff_level(), 5);
    clock.advance(7);

    // A 200 resets the schedule: the next bare 429 opens 2 s again.
    server.serve(on_server("/a"), "{}");
    EXPECT_TRUE(rest->get("/a"));
    EXPECT_EQ(rest->backoff_level(), 0);
    EXPECT_EQ(rest->backoff_until(), 0.0);
    answer("/a", {status(429, {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}})});
    EXPECT_FALSE(rest->get("/a"));
    EXPECT_DOUBLE_EQ(rest->backoff_until() - *clock.now, 2.0);

    // Inside the window nothing is sent for any path.
    const auto before = server.requests().size();
    EXPECT_FALSE(rest->get("/a"));
    EXPECT_FALSE(rest->get("/other"));
    EXPECT_EQ(server.requests().size(), before);

    // A huge Retry-After is held to 600 s; set_api_key (every connect) clears the window.
    clock.advance(2);
    answer("/a", {status(429, {{"Retry-After", "86400"}})});
    EXPECT_FALSE(rest->get("/a"));
    EXPECT_DOUBLE_EQ(rest->backoff_until() - *clock.now, 600.0);
    rest->set_api_key("abc");
    EXPECT_TRUE(rest->get("/a"));
}

TEST_F(GexBotRestTest, FailureStreaksLogQuietlyAndA429LeavesThem) {
    auto rest = make();
    answer("/s", {status(500), status(429), status(503), status(502)});
    EXPECT_FALSE(rest->get("/s"));
    clock.advance(1);  // the 500's back-off
    EXPECT_FALSE(rest->get("/s"));  // 429: no failure, streak unchanged
    clock.advance(2);
    EXPECT_FALSE(rest->get("/s"));
    clock.advance(2);
    EXPECT_FALSE(rest->get("/s"));
    clock.advance(4);
    server.serve(on_server("/s"), "{}");
    EXPECT_TRUE(rest->get("/s"));
    EXPECT_TRUE(logs.contains("[GEXBOT_REST] /s -> HTTP 500", "WARNING"));
    EXPECT_TRUE(logs.contains("[GEXBOT_REST] /s -> HTTP 503 (2 in a row)", "DEBUG"));
    EXPECT_TRUE(logs.contains("[GEXBOT_REST] /s -> HTTP 502 (3 in a row)", "DEBUG"));
    EXPECT_TRUE(logs.contains("[GEXBOT_REST] /s recovered after 3 failed requests", "INFO")) << logs.dump();

    answer("/t", {status(404)});
    EXPECT_FALSE(rest->get("/t"));
    server.serve(on_server("/t"), "{}");
    EXPECT_TRUE(rest->get("/t"));
    EXPECT_TRUE(logs.contains("[GEXBOT_REST] /t recovered after 1 failed request", "INFO"));
    EXPECT_FALSE(logs.contains("/t recovered after 1 failed requests"));
}

// A failing service is not hammered: a 5xx or a failed transfer opens the client-wide window at
// the poll interval, doubling up to the request time-out, so a service that is back is asked
// again within a time-out; only a 200 that parses ends the run.
TEST_F(GexBotRestTest, ServerErrorsAndFailedTransfersBackOffFromThePollInterval) {
    auto rest = make("abc", 30.0);
    rest->set_poll_interval(5.0);
    const double expected[] = {5, 10, 20, 30, 30, 30};
    int n = 0;
    for (double w : expected) {
        SCOPED_TRACE(w);
        answer("/e", {status(n++ % 2 == 0 ? 503 : 500)});
        EXPECT_FALSE(rest->get("/e"));
        EXPECT_DOUBLE_EQ(rest->backoff_until() - *clock.now, w);
        EXPECT_TRUE(rest->holding_back());
        const auto sent = server.requests().size();
        EXPECT_FALSE(rest->get("/other"));  // inside the window nothing is sent
        EXPECT_EQ(server.requests().size(), sent);
        clock.advance(w);
    }
    EXPECT_TRUE(logs.contains("[GEXBOT_REST] /e -> HTTP 503", "WARNING"));  // one warning for the streak
    EXPECT_TRUE(logs.contains("[GEXBOT_REST] /e -> HTTP 500 (6 in a row)", "DEBUG")) << logs.dump();

    // A 200 that does not parse leaves the run; a parsed one ends it.
    answer("/e", {FakeResponse{200, "{broken", {}}});
    EXPECT_FALSE(rest->get("/e"));
    answer("/e", {status(502)});
    EXPECT_FALSE(rest->get("/e"));
    EXPECT_DOUBLE_EQ(rest->backoff_until() - *clock.now, 30.0);
    clock.advance(30);
    EXPECT_FALSE(rest->holding_back());
    server.serve(on_server("/e"), "{}");
    EXPECT_TRUE(rest->get("/e"));
    answer("/e", {status(500)});
    EXPECT_FALSE(rest->get("/e"));
    EXPECT_DOUBLE_EQ(rest->backoff_until() - *clock.now, 5.0);
    clock.advance(5);

    // A 4xx other than 429 opens nothing; a refused connection does.
    answer("/e", {status(404)});
    EXPECT_FALSE(rest->get("/e"));
    EXPECT_LE(rest->backoff_until() - *clock.now, 0.0);
    GexBotRestOptions o;
    o.origin = test::refused_base_url();
    o.clock = clock.fn();
    GexBotRest refused("abc", 2.0, o);
    EXPECT_FALSE(refused.get("/p"));
    EXPECT_DOUBLE_EQ(refused.backoff_until() - *clock.now, 1.0);
}

// The window after a failed request counts from when it went out: one that waited out its
// time-out is not followed by a second wait as long.
TEST_F(GexBotRestTest, AnErrorWindowCountsFromWhenTheRequestWentOut) {
    constexpr double limit = 0.3;  // below the poll interval: the window is the time-out
    GexBotRestOptions o;
    o.origin = server.base_url();
    o.clock = system_monotonic_clock();
    GexBotRest rest("abc", limit, o);
    server.fail(on_server("/held"), FakeFailure::Delay);
    const double sent = o.clock();
    EXPECT_FALSE(rest.get("/held"));
    const double returned = o.clock();
    EXPECT_GE(rest.backoff_until(), sent + limit);
    EXPECT_LE(rest.backoff_until(), returned);
    server.release();
}

TEST_F(GexBotRestTest, EveryStatusButTwoHundredFails) {
    auto rest = make();
    struct Case {
        FakeResponse response;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {status(204), "-> HTTP 204"},
        {status(304), "-> HTTP 304"},
        {status(302, {{"Location", "https://127.0.0.1/elsewhere"}}), "-> HTTP 302"},  // never followed
        {status(500), "-> HTTP 500"},
        {status(201), "-> HTTP 201"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = "/st" + std::to_string(n++);
        answer(path, {c.response});
        EXPECT_FALSE(rest->get(path)) << c.reason;
        EXPECT_TRUE(logs.contains(path + " " + c.reason, "WARNING")) << logs.dump();
        pass_backoff(*rest);
    }
    EXPECT_EQ(server.hits("/elsewhere"), 0);
}

TEST_F(GexBotRestTest, RefusalRecords) {
    auto rest = make();
    answer("/SPX/classic/zero", {status(401), FakeResponse{200, "{}", {}}});
    answer("/SPX/orderflow/orderflow", {status(403), status(500)});
    EXPECT_FALSE(rest->get("/SPX/classic/zero"));
    EXPECT_FALSE(rest->get("/SPX/orderflow/orderflow"));
    EXPECT_EQ(rest->rejected_status_of("/SPX/classic/zero"), 401);
    EXPECT_EQ(rest->rejected_status_of("/SPX/orderflow/orderflow"), 403);
    // A 200 removes the path's record; another failure kind leaves it.
    EXPECT_TRUE(rest->get("/SPX/classic/zero"));
    EXPECT_FALSE(rest->get("/SPX/orderflow/orderflow"));
    EXPECT_EQ(rest->rejected_status(), (std::map<std::string, int>{{"/SPX/orderflow/orderflow", 403}}));
    rest->set_api_key("other");
    EXPECT_TRUE(rest->rejected_status().empty());

    // "Not found" is its own record: no key refusal, cleared by a 200.
    answer("/NDX/classic/zero", {status(404), status(404), FakeResponse{200, "{}", {}}});
    EXPECT_FALSE(rest->get("/NDX/classic/zero"));
    EXPECT_TRUE(rest->not_found("/NDX/classic/zero"));
    EXPECT_FALSE(rest->rejected_status_of("/NDX/classic/zero"));
    EXPECT_FALSE(rest->not_found("/SPX/orderflow/orderflow"));
    EXPECT_FALSE(rest->get("/NDX/classic/zero"));
    EXPECT_TRUE(rest->get("/NDX/classic/zero"));
    EXPECT_FALSE(rest->not_found("/NDX/classic/zero"));

    const GexBotKeyRejected e(403);
    EXPECT_EQ(e.status, 403);
    EXPECT_STREQ(e.what(), "HTTP 403");
}

TEST_F(GexBotRestTest, BrokenBodiesFailThePath) {
    auto rest = make("abc", 1.0);
    server.set_oversize_bytes(GEXBOT_MAX_BODY_BYTES + 65536);
    struct Case {
        std::string path;
        FakeFailure failure;
        std::string body;  // fixture when no failure switch
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"/trunc", FakeFailure::Truncated, R"({"spot": 5800, "strikes": [[1,2,3],[4,5,6]]})", "failed:"},
        {"/array", FakeFailure::NonObject, "", "failed: response is not a JSON object"},
        {"/big", FakeFailure::OversizedChunked, "", "failed: body larger than"},
        {"/big-sized", FakeFailure::Oversized, "", "failed: body larger than"},
        {"/stall", FakeFailure::Delay, "{}", "failed: timed out"},
        {"/garbage", FakeFailure::None, "{not json", "failed:"},
        {"/null", FakeFailure::None, "null", "failed: response is not a JSON object"},
        {"/number", FakeFailure::None, "42", "failed: response is not a JSON object"},
    };
    for (const Case& c : cases) {
        server.serve(on_server(c.path), c.body);
        if (c.failure != FakeFailure::None) server.fail(on_server(c.path), c.failure);
        EXPECT_FALSE(rest->get(c.path)) << c.path;
        EXPECT_TRUE(logs.contains(c.path + " " + c.reason, "WARNING")) << c.path << "\n" << logs.dump();
        pass_backoff(*rest);
    }
    server.release();
}

// The time-out bounds each wait for data, not the whole body: a transfer gives up once nothing
// has arrived for that long, and takes a body that keeps coming however long it takes.
TEST_F(GexBotRestTest, StalledBodyTimesOutFromItsLastByte) {
    constexpr double limit = 0.3;
    constexpr double silence = 3.0;  // ended by release() once the client has given up
    const std::string body = R"({"spot": 5800.5, "strikes": []})";
    const std::string head = body.substr(0, body.size() / 2);
    const std::string rest_of_body = body.substr(head.size());
    struct Case {
        std::string path;
        PacedBody paced;
    };
    const std::vector<Case> cases = {
        {"/half-then-close", {{{0.0, head}, {silence, ""}}, false, body.size()}},
        {"/chunked-gap", {{{0.0, head}, {silence, rest_of_body}}, true, 0}},
    };
    auto rest = make("abc", limit);
    for (const Case& c : cases) {
        server.pace(on_server(c.path), c.paced);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(rest->get(c.path)) << c.path;
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(waited, limit) << c.path;
        EXPECT_LT(waited, silence) << c.path << ": waited for the peer";
        EXPECT_TRUE(logs.contains(c.path + " failed: timed out", "WARNING")) << c.path << "\n" << logs.dump();
        pass_backoff(*rest);
    }
    server.release();
}

TEST_F(GexBotRestTest, SlowButSteadyBodyIsTaken) {
    // One byte at a time after the headers, more than a second apart but each within the
    // time-out: a rule of bytes per second would cut this off; in all it takes longer than the
    // time-out.
    constexpr double limit = 1.5;
    constexpr double gap = 1.1;
    server.pace(on_server("/trickle"), PacedBody{{{gap, "{"}, {gap, " "}, {gap, "}"}}, false, 3});
    auto rest = make("abc", limit);
    const auto doc = rest->get("/trickle");
    ASSERT_TRUE(doc) << logs.dump();
    EXPECT_TRUE(doc->empty());
}

TEST_F(GexBotRestTest, TwoHundredThatDoesNotParseClearsBackoffAndRefusal) {
    auto rest = make();
    answer("/p", {status(401), status(429), FakeResponse{200, "{broken", {}}});
    EXPECT_FALSE(rest->get("/p"));
    EXPECT_FALSE(rest->get("/p"));
    clock.advance(2);
    EXPECT_FALSE(rest->get("/p"));
    EXPECT_EQ(rest->backoff_level(), 0);
    EXPECT_FALSE(rest->rejected_status_of("/p"));
    EXPECT_TRUE(logs.contains("/p failed:", "DEBUG")) << logs.dump();  // the streak's second failure
}

TEST_F(GexBotRestTest, LenientNonFiniteTokensAndEmptyObject) {
    server.serve(on_server("/nan"), R"({"a": NaN, "b": -Infinity, "c": "NaN", "d": [Infinity, 1]})");
    server.serve(on_server("/empty"), "{}");
    auto rest = make();
    const auto doc = rest->get("/nan");
    ASSERT_TRUE(doc);
    EXPECT_TRUE((*doc)["a"].is_null());
    EXPECT_TRUE((*doc)["b"].is_null());
    EXPECT_EQ((*doc)["c"], "NaN");
    EXPECT_TRUE((*doc)["d"][0].is_null());
    const auto empty = rest->get("/empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {R"({"x":"\"NaN"})", R"({"x":"\"NaN"})"},            // inside a string, after an escaped quote
        {R"({"x":"a\\",NaN:1})", R"({"x":"a\\",null:1})"},  // after a string ending in a backslash
        {"[-NaN,-Infinity,-1,Infinity]", "[null,null,-1,null]"},
        {"[1e-5, -2]", "[1e-5, -2]"},
        {"NaN", "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(lenient_json_text(c.in), c.out) << c.in;
}

TEST_F(GexBotRestTest, RefusedConnectionAndRefusedAddresses) {
    GexBotRestOptions o;
    o.origin = test::refused_base_url();
    o.clock = clock.fn();
    GexBotRest refused("abc", 2.0, o);
    EXPECT_FALSE(refused.get("/p"));
    EXPECT_TRUE(logs.contains("[GEXBOT_REST] /p failed:", "WARNING"));

    for (const char* origin : {"http://example.com", "ftp://127.0.0.1", "https://h/v2"}) {
        o.origin = origin;
        GexBotRest bad("abc", 2.0, o);
        EXPECT_FALSE(bad.get("/p")) << origin;
    }
    // A path that was not built with its parts encoded is refused before anything is sent.
    auto rest = make();
    EXPECT_FALSE(rest->get("/SPX/classic zero"));
    EXPECT_FALSE(rest->get("no-slash"));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(gexbot_path({"SPX", "classic", "zero"}), "/SPX/classic/zero");
    EXPECT_EQ(gexbot_path({"a b", "c/d"}, {{"k", "v&w"}}), "/a%20b/c%2Fd?k=v%26w");
}

// Why a request got no answer is kept per path: a refused connection and a time-out each by
// its kind, through the back-off window that holds the next requests back; any answer, even an
// error status, and a failure of another kind clear it.
TEST_F(GexBotRestTest, ARequestWithoutAnAnswerKeepsWhy) {
    GexBotRestOptions o;
    o.origin = test::refused_base_url();
    o.clock = clock.fn();
    GexBotRest refused("abc", 2.0, o);
    EXPECT_FALSE(refused.transfer_fault("/p"));
    EXPECT_FALSE(refused.get("/p"));
    EXPECT_EQ(refused.transfer_fault("/p"), GexBotTransferFault::CannotConnect);
    EXPECT_FALSE(refused.get("/p"));  // inside the back-off window: nothing sent, the reason stays
    EXPECT_EQ(refused.transfer_fault("/p"), GexBotTransferFault::CannotConnect);
    EXPECT_FALSE(refused.transfer_fault("/q"));

    auto rest = make("abc", 0.3);
    struct Case {
        const char* what;
        std::optional<FakeFailure> failure;  // none: a fixture answers
        int status;
        std::optional<GexBotTransferFault> fault;
    };
    const std::vector<Case> cases = {
        {"held unanswered", FakeFailure::Delay, 200, GexBotTransferFault::TimedOut},
        {"an error status", std::nullopt, 500, std::nullopt},
        {"held again", FakeFailure::Delay, 200, GexBotTransferFault::TimedOut},
        {"a body cut short", FakeFailure::Truncated, 200, std::nullopt},
        {"held once more", FakeFailure::Delay, 200, GexBotTransferFault::TimedOut},
        {"a 200", std::nullopt, 200, std::nullopt},
    };
    for (const Case& c : cases) {
        server.clear_failures();
        server.serve(on_server("/p"), "{\"a\": 1}", "application/json", c.status);
        if (c.failure) server.fail(on_server("/p"), *c.failure);
        EXPECT_EQ(rest->get("/p").has_value(), c.status == 200 && !c.failure) << c.what;
        EXPECT_EQ(rest->transfer_fault("/p"), c.fault) << c.what << "\n" << logs.dump();
        pass_backoff(*rest);
    }
    server.release();
}

TEST(GexBotRestTls, VerifiesTheServiceCertificate) {
    test::TempDir dir;
    ASSERT_TRUE(test::make_test_ca(dir)) << "openssl failed";
    FakeHttpServer server((dir / "server.crt").string(), (dir / "server.key").string());
    server.serve(std::string(GEXBOT_BASE_PATH) + "/SPX/classic/zero", R"({"spot": 1})");
    test::LogCapture logs;
    GexBotRestOptions o;
    o.origin = server.base_url();
    o.ca_file = (dir / "ca.crt").string();
    GexBotRest trusted("abc", 5.0, o);
    EXPECT_TRUE(trusted.get("/SPX/classic/zero"));
    // The system store does not know the throw-away CA: nothing is read past the handshake.
    o.ca_file.clear();
    GexBotRest untrusted("abc", 5.0, o);
    EXPECT_FALSE(untrusted.get("/SPX/classic/zero"));
    EXPECT_TRUE(logs.contains("/SPX/classic/zero failed:", "WARNING"));
    EXPECT_EQ(server.hits(std::string(GEXBOT_BASE_PATH) + "/SPX/classic/zero"), 1);
}

// A development run takes the service's address and its CA from the environment, so the feed
// can talk to a fake over TLS; the shipped program asks the real service, checked against the
// system store, whatever the environment says.
TEST(GexBotRestTls, OnlyADevelopmentRunTakesTheServiceAndItsCaFromTheEnvironment) {
    test::TempDir dir;
    ASSERT_TRUE(test::make_test_ca(dir)) << "openssl failed";
    FakeHttpServer server((dir / "server.crt").string(), (dir / "server.key").string());
    const std::string path = "/SPX/classic/zero";
    server.serve(std::string(GEXBOT_BASE_PATH) + path, R"({"spot": 1})");
    test::EnvVar url("TL_PELKO_GEXBOT_URL", server.base_url());
    test::EnvVar ca("TL_PELKO_CA_BUNDLE", (dir / "ca.crt").string());
    {
        test::BuildKind development(false);
        const GexBotRestOptions o = gexbot_service_options();
        EXPECT_EQ(o.origin, server.base_url());
        EXPECT_EQ(o.ca_file, (dir / "ca.crt").string());
        GexBotRest rest("abc", 5.0, o);
        EXPECT_TRUE(rest.get(path));
        EXPECT_EQ(server.hits(std::string(GEXBOT_BASE_PATH) + path), 1);
    }
    {
        test::BuildKind shipped(true);
        const GexBotRestOptions o = gexbot_service_options();
        EXPECT_EQ(o.origin, GEXBOT_ORIGIN);
        EXPECT_EQ(o.ca_file, "");
    }
}

// Concurrent requests share the pool (also run under ThreadSanitizer).
using GexBotRestConcurrency = GexBotRestTest;

TEST_F(GexBotRestConcurrency, KeepAliveReuseAcrossThreadsAndAfterClose) {
    server.serve(on_server("/p"), "{}");
    auto rest = make();
    constexpr int threads = 4;
    for (int round = 0; round < 5; ++round) {
        std::vector<std::thread> ts;
        for (int i = 0; i < threads; ++i) ts.emplace_back([&] { EXPECT_TRUE(rest->get("/p")); });
        for (auto& t : ts) t.join();
    }
    EXPECT_EQ(server.requests().size(), 5u * threads);
    EXPECT_LE(server.connections(), threads);
    rest->close();
    EXPECT_FALSE(rest->has_session());
    EXPECT_TRUE(rest->get("/p"));
    EXPECT_TRUE(rest->has_session());
}

}  // namespace
}  // namespace pelko
