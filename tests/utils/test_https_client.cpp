/*
 * Tests the HTTPS client at three levels: string work on base addresses and path segments,
 * requests to a fake server, and TLS checks with certificates made on the spot. Requests are built
 * by get() and adjusted where a case needs it; failure_of() turns an expected exception into a
 * value whose kind, status and text can be compared. The server's own record of requests and hits
 * shows what did or did not reach it.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "utils/https_client.h"

namespace pelko {
namespace {

using test::FakeFailure;
using test::FakeHttpServer;

HttpsRequest get(std::string url, double timeout_s = 5.0) {
    HttpsRequest r;
    r.url = std::move(url);
    r.timeout_s = timeout_s;
    return r;
}

HttpsError failure_of(const HttpsRequest& request) {
    try {
        https_get(request);
    } catch (const HttpsError& e) {
        return e;
    }
    // Reached only when the request succeeds. ADD_FAILURE marks the test as failed but does not
    // leave the function, so a filler error is returned for the caller's checks to run on.
    ADD_FAILURE() << "request to " << request.url << " succeeded";
    return HttpsError(HttpsFailure::Transfer, "none");
}

TEST(HttpsBaseUrl, OnlySchemeHostAndPort) {
    struct Case {
        const char* in;
        const char* out;  // nullptr: refused
    };
    // Accepted addresses come back with scheme and host in lower case and without the trailing
    // slash, while a written port stays, even the default 443. Ports 0 and 65536 fall just outside
    // the valid range, and stray blanks or line ends are refused rather than trimmed.
    const Case cases[] = {
        {"https://cdn.cboe.com", "https://cdn.cboe.com"},
        {"https://cdn.cboe.com/", "https://cdn.cboe.com"},
        {"HTTPS://Query1.Finance.Yahoo.com:8443", "https://query1.finance.yahoo.com:8443"},
        {"https://[2001:db8::1]:443", "https://[2001:db8::1]:443"},
        {"http://127.0.0.1:5000", "http://127.0.0.1:5000"},
        {"http://[::1]", "http://[::1]"},
        {"http://cdn.cboe.com", nullptr},         // plain http off loopback
        {"http://localhost:80", nullptr},         // a name is no loopback literal
        {"http://127.0.0.2", nullptr},
        {"https://cdn.cboe.com/api", nullptr},    // a path
        {"https://cdn.cboe.com?x=1", nullptr},
        {"https://cdn.cboe.com#f", nullptr},
        {"https://user@cdn.cboe.com", nullptr},
        {"https://cdn.cboe.com:0", nullptr},
        {"https://cdn.cboe.com:65536", nullptr},
        {"https://cdn.cboe.com:", nullptr},
        {"https://cdn..cboe.com", nullptr},
        {"https://", nullptr},
        {"ftp://cdn.cboe.com", nullptr},
        {"cdn.cboe.com", nullptr},
        {" https://cdn.cboe.com", nullptr},
        {"https://cdn.cboe.com\n", nullptr},
    };
    for (const Case& c : cases) {
        const auto got = normalize_base_url(c.in);
        if (c.out)
            EXPECT_EQ(got, std::optional<std::string>(c.out)) << c.in;
        else
            EXPECT_FALSE(got) << c.in << " -> " << got.value_or("");
    }
}

TEST(HttpsBaseUrl, PercentEncodesOneSegment) {
    EXPECT_EQ(percent_encode_segment("^VIX"), "%5EVIX");
    EXPECT_EQ(percent_encode_segment("ES=F"), "ES%3DF");
    EXPECT_EQ(percent_encode_segment("_VXN.x-1~"), "_VXN.x-1~");
    // The slash and question mark must be encoded, or one segment could turn into further path
    // parts or a query. A space becomes %20, not a plus sign.
    EXPECT_EQ(percent_encode_segment("a/b?c d"), "a%2Fb%3Fc%20d");
}

TEST(HttpsClient, RefusesPlainHttpOffLoopbackWithoutConnecting) {
    for (const char* url : {"http://example.com/x", "http://127.0.0.1@example.com/x", "ftp://127.0.0.1/x", "::"}) {
        const HttpsError e = failure_of(get(url));
        EXPECT_EQ(e.kind(), HttpsFailure::InvalidUrl) << url << ": " << e.what();
    }
}

TEST(HttpsClient, GetsTheBodyAndSendsTheHeaders) {
    FakeHttpServer server;
    server.serve("/a/b.json", "{\"ok\":true}");
    HttpsRequest r = get(server.base_url() + "/a/b.json?x=1");
    r.headers.push_back("User-Agent: Tallmere-Pelko");
    const HttpsResponse response = https_get(r);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{\"ok\":true}");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/a/b.json?x=1");
    EXPECT_EQ(server.requests()[0].user_agent, "Tallmere-Pelko");
}

TEST(HttpsClient, EveryFailureIsThrownWithItsKindAndSafeText) {
    FakeHttpServer server;
    server.serve("/f", "{\"a\": 1, \"b\": [1, 2, 3, 4, 5, 6, 7, 8]}");
    struct Case {
        FakeFailure failure;
        HttpsFailure kind;
        long status;
    };
    const Case cases[] = {
        {FakeFailure::NotFound, HttpsFailure::Status, 404},
        {FakeFailure::ServerError, HttpsFailure::Status, 500},
        {FakeFailure::TooManyRequests, HttpsFailure::Status, 429},
        {FakeFailure::Truncated, HttpsFailure::Transfer, 0},
        {FakeFailure::Oversized, HttpsFailure::TooLarge, 0},
        {FakeFailure::OversizedChunked, HttpsFailure::TooLarge, 0},
        {FakeFailure::RedirectToHttp, HttpsFailure::Redirect, 0},
    };
    for (const Case& c : cases) {
        server.fail("/f", c.failure);
        const HttpsError e = failure_of(get(server.base_url() + "/f"));
        EXPECT_EQ(e.kind(), c.kind) << static_cast<int>(c.failure) << ": " << e.what();
        EXPECT_EQ(e.status(), c.status) << e.what();
        const std::string text = e.what();
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        if (c.kind == HttpsFailure::Status) {
            // The answer's body is quoted in the error text with control characters spelled out: a
            // line end shows as a backslash and an n, the escape byte as the four printable
            // characters \x1b. That keeps the message on one line in a log or terminal.
            EXPECT_EQ(text, "HTTP " + std::to_string(c.status) + ": {\"error\":\"nope\"}\\n\\x1b[31mred\\x07");
        }
    }
    // The redirect target was never asked for.
    EXPECT_EQ(server.hits("/elsewhere"), 0);
}

TEST(HttpsClient, TimesOutOnAStalledAnswer) {
    FakeHttpServer server;
    server.serve("/slow", "{}");
    server.fail("/slow", FakeFailure::Delay);
    const HttpsError e = failure_of(get(server.base_url() + "/slow", 0.25));
    EXPECT_EQ(e.kind(), HttpsFailure::Timeout) << e.what();
}

TEST(HttpsClient, RefusedConnection) {
    const HttpsError e = failure_of(get(test::refused_base_url() + "/x"));
    EXPECT_EQ(e.kind(), HttpsFailure::Connect) << e.what();
}

TEST(HttpsClient, BodyCapIsTheRequestsOwn) {
    FakeHttpServer server;
    server.serve("/b", std::string(100, 'x'), "text/plain");
    HttpsRequest r = get(server.base_url() + "/b");
    // The cap is inclusive: a 100-byte body passes at 100 and is TooLarge at 99. Only this field
    // changes between the two calls, so the limit has to come from the request itself.
    r.max_body_bytes = 100;
    EXPECT_EQ(https_get(r).body.size(), 100u);
    r.max_body_bytes = 99;
    EXPECT_EQ(failure_of(r).kind(), HttpsFailure::TooLarge);
}

// A throw-away CA and a server certificate for 127.0.0.1 signed by it, made with the openssl tool.
class HttpsTls : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string d = dir.path().string();
        dir.write("ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string cmd =
            "cd '" + d + "' && openssl req -x509" + key +
            " -keyout ca.key -out ca.crt -days 2 -subj '/CN=Pelko Test CA'"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
            " && openssl req" + key + " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'"
            " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt"
            " -days 2 -extfile ext.cnf";
        // The && chain stops at the first failing step, and the parentheses let one redirect
        // silence all of them. A fatal failure in SetUp makes gtest skip the test body.
        ASSERT_EQ(std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()), 0) << "openssl failed";
    }
    test::TempDir dir;
};

TEST_F(HttpsTls, VerifiesPeerAndHostAgainstTheGivenCa) {
    FakeHttpServer server((dir / "server.crt").string(), (dir / "server.key").string());
    server.serve("/q.json", "{\"data\":{}}");

    HttpsRequest trusted = get(server.base_url() + "/q.json");
    trusted.ca_file = (dir / "ca.crt").string();
    EXPECT_EQ(https_get(trusted).body, "{\"data\":{}}");

    // The system store does not know the throw-away CA.
    const HttpsError untrusted = failure_of(get(server.base_url() + "/q.json"));
    EXPECT_EQ(untrusted.kind(), HttpsFailure::Tls) << untrusted.what();

    // A trusted certificate for another name is refused too.
    HttpsRequest other_name = get("https://localhost:" + std::to_string(server.port()) + "/q.json");
    other_name.ca_file = trusted.ca_file;
    const HttpsError mismatch = failure_of(other_name);
    EXPECT_EQ(mismatch.kind(), HttpsFailure::Tls) << mismatch.what();
    // Only the first request counts: the two others ended in the handshake, before any HTTP was
    // sent.
    EXPECT_EQ(server.hits("/q.json"), 1);
}

}  // namespace
}  // namespace pelko
