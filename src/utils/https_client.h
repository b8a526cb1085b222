#pragma once
// The program's one door to outside HTTP data services: a blocking GET or POST, or a streamed GET,
// over libcurl, one easy handle per request, on the calling thread (no shared handle, so any
// thread may call it; the process calls curl_global_init once in main before any request).
//
// Every request follows the same rules: HTTPS only, the peer's certificate and host name verified
// against the system CA store, redirects followed only to https, a cap on the body size and a
// connect and total time-out (a streamed GET: a stall bound instead of the total). Plain http is allowed only to a loopback literal (127.0.0.1, [::1]),
// which the tests' fake servers use. Failures are thrown as HttpsError, whose text is safe to log
// (an error body appears only as a short escaped excerpt).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

inline constexpr std::size_t HTTPS_MAX_BODY_BYTES = 8u * 1024u * 1024u;

struct HttpsRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    double timeout_s = 8.0;            // applies to the connect and to the whole request
    std::size_t max_body_bytes = HTTPS_MAX_BODY_BYTES;
    // A CA bundle to trust instead of the system store. Only tests set it (a throw-away CA).
    std::string ca_file;
};

struct HttpsResponse {
    long status = 0;
    std::string body;
};

enum class HttpsFailure {
    InvalidUrl,  // not https (nor http to a loopback literal), or not a URL at all
    Connect,     // refused, unreachable, name not resolved
    Timeout,
    Tls,         // handshake or certificate verification failed
    Redirect,    // a redirect to a scheme other than https, or too many
    Status,      // the server answered with a status outside 2xx
    TooLarge,    // the body exceeds max_body_bytes
    Transfer,    // the connection broke off mid-body, or any other transfer error
};

class HttpsError : public std::runtime_error {
public:
    HttpsError(HttpsFailure kind, std::string message, long status = 0)
        : std::runtime_error(std::move(message)), _kind(kind), _status(status) {}
    HttpsFailure kind() const { return _kind; }
    long status() const { return _status; }  // the HTTP status for Status, else 0

private:
    HttpsFailure _kind;
    long _status;
};

// Performs the GET; answers only a 2xx response, throws HttpsError for everything else.
HttpsResponse https_get(const HttpsRequest& request);

// Performs a POST of `body` under the same rules (the caller names its Content-Type among the
// headers); answers only a 2xx response, throws HttpsError for everything else.
HttpsResponse https_post(const HttpsRequest& request, std::string_view body);

// A GET whose body is handed on in pieces as it arrives instead of being held: for files too big
// to keep in memory. It has no total time-out: the connect has its own, and once the request has
// left the transfer fails as timed out when no byte arrives for `stall_s` seconds (the stall rule
// of utils/curl_transfer.h). The body is capped at the announced length plus 10 %, or at
// `max_body_bytes` when no length is announced (content encodings are undone, so a small
// compressed body can swell well past its length).
inline constexpr std::uint64_t HTTPS_STREAM_MAX_BODY_BYTES = 1024ull * 1024ull * 1024ull;
inline constexpr std::size_t HTTPS_STREAM_CHUNK_BYTES = 65536;

struct HttpsStreamRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    double connect_timeout_s = 30.0;
    double stall_s = 20.0;
    std::uint64_t max_body_bytes = HTTPS_STREAM_MAX_BODY_BYTES;
    std::size_t chunk_bytes = HTTPS_STREAM_CHUNK_BYTES;
    std::string ca_file;  // a CA bundle to trust instead of the system store
};

struct HttpsStreamHead {
    long status = 0;
    std::optional<std::uint64_t> content_length;  // none when not announced
};

struct HttpsStreamHandler {
    // Once, when the final response's head is in (before any body piece). False stops the
    // transfer quietly. A status outside 2xx is thrown as Status right after a true answer.
    std::function<bool(const HttpsStreamHead&)> on_head;
    // Each piece of the body: `chunk_bytes` long except the last. False stops the transfer quietly.
    std::function<bool(std::string_view)> on_chunk;
};

enum class HttpsStreamEnd { Complete, Stopped };

// Runs the streamed GET on the calling thread; throws HttpsError as https_get does (a stall is
// Timeout whether or not the head was in: the handler knows which).
HttpsStreamEnd https_get_stream(const HttpsStreamRequest& request, const HttpsStreamHandler& handler);

// A base-address setting in its only accepted form, "https://host[:port]" (one trailing "/" is
// tolerated and dropped; the scheme and host come back in lower case), or "http://127.0.0.1[:port]"
// / "http://[::1][:port]". None for anything else: a path, query, fragment, user part or blank.
std::optional<std::string> normalize_base_url(std::string_view text);

// `text` as one path segment: every byte outside A-Z a-z 0-9 - . _ ~ written as %XX.
std::string percent_encode_segment(std::string_view text);

// The certificate rules every request of ours follows, set on a libcurl easy handle (a `CURL*`):
// the peer's certificate and host name verified, against `ca_file` when it is not empty (tests'
// throw-away CA), else the system store. For clients that keep their own handles.
void apply_verified_tls(void* easy_handle, const std::string& ca_file);

}  // namespace pelko
