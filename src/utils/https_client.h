#pragma once
// The program's one door to outside HTTP data services: a blocking GET over libcurl, one easy
// handle per request, on the calling thread (no shared handle, so any thread may call it; the
// process calls curl_global_init once in main before any request).
//
// Every request follows the same rules: HTTPS only, the peer's certificate and host name verified
// against the system CA store, redirects followed only to https, a cap on the body size and a
// connect and total time-out. Plain http is allowed only to a loopback literal (127.0.0.1, [::1]),
// which the tests' fake servers use. Failures are thrown as HttpsError, whose text is safe to log
// (an error body appears only as a short escaped excerpt).

#include <cstddef>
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

// A base-address setting in its only accepted form, "https://host[:port]" (one trailing "/" is
// tolerated and dropped; the scheme and host come back in lower case), or "http://127.0.0.1[:port]"
// / "http://[::1][:port]". None for anything else: a path, query, fragment, user part or blank.
std::optional<std::string> normalize_base_url(std::string_view text);

// `text` as one path segment: every byte outside A-Z a-z 0-9 - . _ ~ written as %XX.
std::string percent_encode_segment(std::string_view text);

}  // namespace pelko
