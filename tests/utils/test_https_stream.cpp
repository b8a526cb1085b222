// The streamed GET and the POST of the HTTPS client against the loopback fake.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "utils/https_client.h"

namespace pelko {
namespace {

using test::FakeFailure;
using test::FakeHttpServer;
using test::StreamedBody;

// Collects what one stream hands over. Piece sizes are kept apart from the joined text, so a test
// can check how the body was cut as well as what it held.
struct Recorded {
    std::vector<HttpsStreamHead> heads;
    std::vector<std::size_t> chunks;
    std::string body;
    // Both callbacks capture this, so the Recorded must stay in place and alive until the stream
    // call returns. They return true to let the transfer go on; HandlerStopsQuietly shows that
    // false ends it.
    HttpsStreamHandler handler() {
        HttpsStreamHandler h;
        h.on_head = [this](const HttpsStreamHead& head) {
            heads.push_back(head);
            return true;
        };
        h.on_chunk = [this](std::string_view c) {
            chunks.push_back(c.size());
            body.append(c);
            return true;
        };
        return h;
    }
};

HttpsStreamRequest stream_request(std::string url, double stall_s = 5.0) {
    HttpsStreamRequest r;
    r.url = std::move(url);
    r.connect_timeout_s = 5.0;
    r.stall_s = stall_s;
    return r;
}

// Turns the expected throw into a value, so a test can look at the error and also at what rec
// gathered before it. If nothing is thrown the test is marked as failed, and a placeholder error
// is returned so that the caller's checks still have something to compare.
HttpsError stream_failure(const HttpsStreamRequest& r, Recorded& rec) {
    try {
        https_get_stream(r, rec.handler());
    } catch (const HttpsError& e) {
        return e;
    }
    ADD_FAILURE() << "stream of " << r.url << " succeeded";
    return HttpsError(HttpsFailure::Transfer, "none");
}

TEST(HttpsStream, PiecesAreWholeChunksExceptTheLastWithOrWithoutALength) {
    FakeHttpServer server;
    // 196708 bytes: three full pieces of 65536 and a rest of 100, the sizes expected below.
    const std::uint64_t total = 3 * 65536 + 100;
    server.stream("/sized", StreamedBody{total, 10000, false});
    // The second number is below 65536 in one case and above it in the other, yet the same pieces
    // are expected: the client regroups what arrives.
    server.stream("/chunked", StreamedBody{total, 70000, true});
    for (const char* path : {"/sized", "/chunked"}) {
        Recorded rec;
        EXPECT_EQ(https_get_stream(stream_request(server.base_url() + path), rec.handler()), HttpsStreamEnd::Complete);
        ASSERT_EQ(rec.heads.size(), 1u) << path;
        EXPECT_EQ(rec.heads[0].status, 200);
        if (std::string(path) == "/sized")
            EXPECT_EQ(rec.heads[0].content_length, total);
        else
            EXPECT_FALSE(rec.heads[0].content_length.has_value());
        EXPECT_EQ(rec.chunks, (std::vector<std::size_t>{65536, 65536, 65536, 100})) << path;
        EXPECT_EQ(rec.body, std::string(total, 'x'));
    }
}

TEST(HttpsStream, EmptyBodyStillDeliversItsHead) {
    FakeHttpServer server;
    server.serve("/empty", "", "application/octet-stream");
    Recorded rec;
    EXPECT_EQ(https_get_stream(stream_request(server.base_url() + "/empty"), rec.handler()), HttpsStreamEnd::Complete);
    ASSERT_EQ(rec.heads.size(), 1u);
    // A length of zero is a present value. An absent one, as in the chunked case above, would not
    // compare equal to 0.
    EXPECT_EQ(rec.heads[0].content_length, 0u);
    EXPECT_TRUE(rec.chunks.empty());
}

TEST(HttpsStream, ErrorStatusIsThrownAfterTheHeadWithoutTheBody) {
    FakeHttpServer server;
    server.fail("/gone", FakeFailure::NotFound);
    Recorded rec;
    const HttpsError e = stream_failure(stream_request(server.base_url() + "/gone"), rec);
    EXPECT_EQ(e.kind(), HttpsFailure::Status);
    EXPECT_EQ(e.status(), 404);
    // The head reaches the handler before the status is turned into an error, so a caller must not
    // take on_head as a sign of success.
    EXPECT_EQ(rec.heads.size(), 1u);
    EXPECT_TRUE(rec.chunks.empty());
}

TEST(HttpsStream, HandlerStopsQuietly) {
    FakeHttpServer server;
    server.stream("/big", StreamedBody{8 * 65536});
    HttpsStreamHandler at_head;
    at_head.on_head = [](const HttpsStreamHead&) { return false; };
    EXPECT_EQ(https_get_stream(stream_request(server.base_url() + "/big"), at_head), HttpsStreamEnd::Stopped);
    int seen = 0;
    HttpsStreamHandler at_second;
    // The first piece makes seen 1 and returns true, the second makes it 2 and returns false. A
    // count still at 2 afterwards shows that no piece follows a refusal. This handler has no
    // on_head, so that callback may be left unset.
    at_second.on_chunk = [&](std::string_view) { return ++seen < 2; };
    EXPECT_EQ(https_get_stream(stream_request(server.base_url() + "/big"), at_second), HttpsStreamEnd::Stopped);
    EXPECT_EQ(seen, 2);
}

TEST(HttpsStream, SilenceMidBodyIsAStallWhateverTheTransferTakes) {
    FakeHttpServer server;
    // One piece of the four arrives and then nothing more. The stall limit of 0.3 s must end the
    // wait, not the connect limit of 5 s.
    server.stream("/stall", StreamedBody{4 * 65536, 65536, false, 65536, 30.0});
    Recorded rec;
    const HttpsError e = stream_failure(stream_request(server.base_url() + "/stall", 0.3), rec);
    EXPECT_EQ(e.kind(), HttpsFailure::Timeout) << e.what();
    EXPECT_EQ(rec.heads.size(), 1u);  // the head was in: the caller tells a stall from a slow head
    EXPECT_EQ(rec.chunks.size(), 1u);
    server.release();
}

TEST(HttpsStream, SilentHeadIsATimeoutBeforeAnyHead) {
    FakeHttpServer server;
    server.serve("/slow", "x");
    server.fail("/slow", FakeFailure::Delay);
    Recorded rec;
    // The same 0.3 s limit also covers the wait for the head, so a server that accepts and then
    // says nothing cannot hold the caller.
    const HttpsError e = stream_failure(stream_request(server.base_url() + "/slow", 0.3), rec);
    EXPECT_EQ(e.kind(), HttpsFailure::Timeout);
    EXPECT_TRUE(rec.heads.empty());
    server.release();
}

TEST(HttpsStream, BodyCapIsTheLengthPlusATenthOrTheRequestsCap) {
    FakeHttpServer server;
    // Sent compressed (the client accepts gzip): a few kilobytes announced, 2 MiB decoded.
    server.serve("/swells", std::string(2 * 1024 * 1024, 'a'), "text/plain");
    Recorded rec;
    // The limit is applied to decoded bytes. Counting the compressed bytes would let this body
    // through, since they match the announced length.
    EXPECT_EQ(stream_failure(stream_request(server.base_url() + "/swells"), rec).kind(), HttpsFailure::TooLarge);

    server.stream("/chunked", StreamedBody{5 * 65536, 65536, true});
    HttpsStreamRequest capped = stream_request(server.base_url() + "/chunked");
    // A chunked answer announces no length to derive a limit from, so the request's own cap
    // decides: 262144 allowed against 327680 sent.
    capped.max_body_bytes = 4 * 65536;
    Recorded rec2;
    EXPECT_EQ(stream_failure(capped, rec2).kind(), HttpsFailure::TooLarge);
    // A body exactly as long as the cap passes, so the limit is inclusive.
    capped.max_body_bytes = 5 * 65536;
    Recorded rec3;
    EXPECT_EQ(https_get_stream(capped, rec3.handler()), HttpsStreamEnd::Complete);
}

TEST(HttpsStream, RedirectOnlyToHttpsAndOnlyOurSchemes) {
    FakeHttpServer server;
    server.fail("/r", FakeFailure::RedirectToHttp);
    Recorded rec;
    EXPECT_EQ(stream_failure(stream_request(server.base_url() + "/r"), rec).kind(), HttpsFailure::Redirect);
    // A plain http address given by the caller is InvalidUrl, while being sent to one by the
    // server is Redirect, so the two causes stay apart.
    EXPECT_EQ(stream_failure(stream_request("http://example.com/x"), rec).kind(), HttpsFailure::InvalidUrl);
}

TEST(HttpsPost, SendsBodyAndHeadersAndAnswersOnly2xx) {
    FakeHttpServer server;
    server.serve("/ping", "{\"ok\":true}");
    HttpsRequest r;
    r.url = server.base_url() + "/ping";
    r.headers = {"Content-Type: application/json", "User-Agent: t/1"};
    r.timeout_s = 5.0;
    EXPECT_EQ(https_post(r, "{\"a\":1}").body, "{\"ok\":true}");
    // Taken before the second POST below, so the count of one covers the first call alone and
    // shows that it was sent once.
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].content_type, "application/json");
    EXPECT_EQ(seen[0].user_agent, "t/1");
    EXPECT_EQ(seen[0].body, "{\"a\":1}");

    server.fail("/ping", FakeFailure::ServerError);
    try {
        https_post(r, "{}");
        // Reached only if the call returns. This keeps a 500 handed back as an ordinary answer
        // from passing unnoticed.
        ADD_FAILURE() << "a 500 was answered";
    } catch (const HttpsError& e) {
        EXPECT_EQ(e.status(), 500);
    }
}

TEST(HttpsStream, VerifiesTheServerAgainstTheGivenCa) {
    test::TempDir dir;
    ASSERT_TRUE(test::make_test_ca(dir));
    FakeHttpServer server((dir / "server.crt").string(), (dir / "server.key").string());
    server.stream("/f", StreamedBody{1000});
    HttpsStreamRequest r = stream_request(server.base_url() + "/f");
    // The same request runs twice and only ca_file changes between the runs, so the Tls failure
    // can be put down to the missing CA. Each run has its own Recorded, so the byte count at the
    // end belongs to the second alone.
    Recorded untrusted;
    EXPECT_EQ(stream_failure(r, untrusted).kind(), HttpsFailure::Tls);
    r.ca_file = (dir / "ca.crt").string();
    Recorded trusted;
    EXPECT_EQ(https_get_stream(r, trusted.handler()), HttpsStreamEnd::Complete);
    EXPECT_EQ(trusted.body.size(), 1000u);
}

}  // namespace
}  // namespace pelko
