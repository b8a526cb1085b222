/*
 * Performs HTTPS requests through libcurl, either collecting the whole body in memory or handing
 * it to a handler in fixed-size pieces. Both ways pass the address through checked_url, set the
 * shared options in apply_common and then run the transfer. The write callbacks cannot throw
 * through libcurl, so they leave flags in a Body or Stream and return 0; after the transfer those
 * flags are read to choose the HttpsError. The objects handed to libcurl by pointer live in the
 * calling function and must outlast the transfer.
 */
#include "utils/https_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include "utils/curl_transfer.h"
#include "utils/outside_text.h"

namespace pelko {
namespace {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
// Owns one string returned by curl_url_get, which libcurl allocates and which must go back through
// curl_free.
struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

bool is_loopback_literal(std::string_view host) { return host == "127.0.0.1" || host == "[::1]"; }

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Letters, digits, hyphens and dots only, with no empty label. This also turns away a user part,
// path or query left in the text, since "@", "/" and "?" are not in the set.
bool valid_host_name(std::string_view host) {
    if (host.empty() || host.front() == '.' || host.back() == '.' || host.front() == '-') return false;
    char prev = 0;
    for (char c : host) {
        const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
        if (!ok || (c == '.' && prev == '.')) return false;
        prev = c;
    }
    return true;
}

bool valid_ipv6_literal(std::string_view host) {
    // The shortest literal is "[::]", four characters. Beyond the brackets only the character set
    // is checked, not the grouping of the digits.
    if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2))
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    return true;
}

struct Body {
    std::string data;
    std::size_t cap = 0;
    bool over_cap = false;
};

size_t on_body(char* ptr, size_t size, size_t nmemb, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * nmemb;
    // A body of exactly `cap` bytes still fits. The size counted here is after decoding, so a
    // small compressed answer that expands past the cap is stopped too.
    if (body->data.size() + n > body->cap) {
        body->over_cap = true;
        return 0;  // aborts the transfer
    }
    body->data.append(ptr, n);
    return n;
}

long timeout_ms(double seconds) {
    // libcurl reads 0 as its default or as no limit at all, so a zero, negative or non-finite time
    // becomes 1 ms. Rounding up keeps tiny values from reaching 0 as well: 0.0004 s gives 1 ms,
    // 8.0 s gives 8000. The ceiling is one hour.
    if (!std::isfinite(seconds) || seconds <= 0.0) return 1;
    const double ms = std::ceil(seconds * 1000.0);
    return ms > 3'600'000.0 ? 3'600'000L : static_cast<long>(ms);
}

HttpsFailure failure_of(CURLcode code, bool over_cap) {
    // Looked at first, because a callback that returns 0 makes libcurl report a plain write error,
    // which would otherwise end up as Transfer.
    if (over_cap) return HttpsFailure::TooLarge;
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpsFailure::Connect;
    case CURLE_OPERATION_TIMEDOUT: return HttpsFailure::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return HttpsFailure::Tls;
    // The first address was checked before the request, so a refused scheme comes from a redirect.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS: return HttpsFailure::Redirect;
    case CURLE_FILESIZE_EXCEEDED: return HttpsFailure::TooLarge;
    default: return HttpsFailure::Transfer;
    }
}

std::string_view failure_words(HttpsFailure kind) {
    switch (kind) {
    case HttpsFailure::InvalidUrl: return "refused address";
    case HttpsFailure::Connect: return "connection failed";
    case HttpsFailure::Timeout: return "timed out";
    case HttpsFailure::Tls: return "TLS failure";
    case HttpsFailure::Redirect: return "redirect refused";
    case HttpsFailure::Status: return "HTTP error";
    case HttpsFailure::TooLarge: return "body too large";
    case HttpsFailure::Transfer: return "transfer failed";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn about a new enumerator left out.
    return "failed";
}

[[noreturn]] void fail(HttpsFailure kind, std::string_view detail) {
    throw HttpsError(kind, fmt::format("{}: {}", failure_words(kind), outside_text(detail)));
}

}  // namespace

std::optional<std::string> normalize_base_url(std::string_view text) {
    const std::size_t sep = text.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    const std::string scheme = lower(text.substr(0, sep));
    if (scheme != "https" && scheme != "http") return std::nullopt;
    std::string_view rest = text.substr(sep + 3);
    // One closing slash is dropped, so that a path starting with "/" can be appended to the
    // result. A second slash stays and fails the checks below.
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::string_view host = rest;
    std::string_view port;
    // A bracketed address holds colons of its own, so the port is looked for only after the
    // closing bracket: "[::1]:8080" splits into "[::1]" and "8080".
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(0, close + 1);
        const std::string_view tail = rest.substr(close + 1);
        if (!tail.empty()) {
            if (tail.front() != ':') return std::nullopt;
            port = tail.substr(1);
            if (port.empty()) return std::nullopt;
        }
        if (!valid_ipv6_literal(host)) return std::nullopt;
    } else {
        const std::size_t colon = rest.find(':');
        if (colon != std::string_view::npos) {
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
        if (!valid_host_name(host)) return std::nullopt;
    }
    if (!port.empty()) {
        if (port.size() > 5) return std::nullopt;
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // from_chars stops at the first non-digit, so the end pointer must reach the end of the
        // text: "80a" parses as 80 but is refused. Signs and blanks fail as well.
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
    }
    const std::string host_lower = lower(host);
    if (scheme == "http" && !is_loopback_literal(host_lower)) return std::nullopt;
    std::string out = scheme + "://" + host_lower;
    if (!port.empty()) out += ":" + std::string(port);
    return out;
}

std::string percent_encode_segment(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Taken as unsigned so that a byte above 127 prints as two hex digits. Text is encoded
        // byte by byte: "^VIX" becomes "%5EVIX", and a slash becomes "%2F", so the result stays
        // one path segment.
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

void apply_verified_tls(void* easy_handle, const std::string& ca_file) {
    CURL* h = static_cast<CURL*>(easy_handle);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name; peer verification alone would
    // accept a valid certificate issued for another host.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
#ifdef _WIN32
    // Lets libcurl use the Windows certificate store. The option is a whole bit mask, so setting
    // it again later on the same handle would replace this bit.
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
}

namespace {

// The address checked against our rules, parsed for libcurl; `plain` tells a loopback http one.
std::unique_ptr<CURLU, UrlDeleter> checked_url(const std::string& text, bool& plain) {
    // Parsed by libcurl's own parser and later handed over as this same object, so the host
    // checked here is the host connected to; a second parser could read an odd address
    // differently.
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) fail(HttpsFailure::Transfer, "out of memory");
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        fail(HttpsFailure::InvalidUrl, "not a URL");
    CurlText scheme;
    CurlText host;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK)
        fail(HttpsFailure::InvalidUrl, "not a URL");
    const std::string scheme_text = lower(scheme.text);
    plain = scheme_text == "http";
    if (scheme_text != "https" && !(plain && is_loopback_literal(host.text)))
        fail(HttpsFailure::InvalidUrl, "only https is allowed");
    return url;
}

std::unique_ptr<curl_slist, ListDeleter> header_list(const std::vector<std::string>& lines) {
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const std::string& line : lines) {
        // On failure the append answers null and leaves the old list untouched, still owned by
        // `headers`. On success it answers the head of the same list, so the old pointer is
        // released before the reset; otherwise the reset would free the list it is about to own.
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) fail(HttpsFailure::Transfer, "out of memory");
        headers.release();
        headers.reset(next);
    }
    return headers;
}

// The rules every request shares: scheme, redirects only to https, verified TLS, decoding.
void apply_common(CURL* h, CURLU* url, bool plain, const std::string& ca_file, curl_slist* headers, char* errbuf) {
    // libcurl keeps the pointers to the URL object, the header list and the error buffer without
    // copying them, so the caller must keep all three alive until the transfer ends.
    curl_easy_setopt(h, CURLOPT_CURLU, url);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
    // Applies to loopback requests too: one that starts on http may be redirected to https, but
    // not to another http address.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    apply_verified_tls(h, ca_file);
    // Keeps libcurl from using signals for time-outs, which would not be sound in a program that
    // makes requests on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
}

[[noreturn]] void fail_code(CURLcode code, bool over_cap, std::uint64_t cap, const char* errbuf) {
    const HttpsFailure kind = failure_of(code, over_cap);
    if (kind == HttpsFailure::TooLarge) fail(kind, fmt::format("more than {} bytes", cap));
    // The error buffer has the more exact text but can stay empty; then libcurl's general text for
    // the code is used.
    fail(kind, errbuf[0] != '\0' ? std::string_view(errbuf) : std::string_view(curl_easy_strerror(code)));
}

[[noreturn]] void fail_status(long status, std::string_view body) {
    const std::string excerpt = outside_text(body);
    throw HttpsError(HttpsFailure::Status,
                     excerpt.empty() ? fmt::format("HTTP {}", status) : fmt::format("HTTP {}: {}", status, excerpt),
                     status);
}

// A null `post_body` makes a GET. A non-null one makes a POST even when it is empty, since setting
// the post fields selects the method.
HttpsResponse perform_buffered(const HttpsRequest& request, const std::string_view* post_body) {
    bool plain = false;
    const auto url = checked_url(request.url, plain);
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) fail(HttpsFailure::Transfer, "cannot create a request handle");
    CURL* h = easy.get();
    Body body;
    body.cap = request.max_body_bytes;
    char errbuf[CURL_ERROR_SIZE] = {};
    const auto headers = header_list(request.headers);

    apply_common(h, url.get(), plain, request.ca_file, headers.get(), errbuf);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms(request.timeout_s));
    // This limit covers the whole request, connecting included, so the two equal time-outs do not
    // add up.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms(request.timeout_s));
    // Refuses an announced length above the cap before the body is read; on_body covers answers
    // that announce none or expand when decoded.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (post_body) {
        // The explicit size lets the body contain zero bytes and need no terminator. The data
        // itself is not copied, so the caller's text must stay valid during the transfer.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, post_body->data());
    }

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) fail_code(code, body.over_cap, request.max_body_bytes, errbuf);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Any HTTP answer counts as success for libcurl, so the status is judged here, and the body
    // collected so far supplies the excerpt for the error.
    if (status < 200 || status > 299) fail_status(status, body.data);
    return HttpsResponse{status, std::move(body.data)};
}

// The streamed transfer's bookkeeping, shared with libcurl's write callback.
struct Stream {
    CURL* easy = nullptr;
    const HttpsStreamRequest* request = nullptr;
    const HttpsStreamHandler* handler = nullptr;
    bool head_done = false;
    bool stopped = false;
    long status = 0;
    std::uint64_t cap = 0;
    std::uint64_t received = 0;
    bool over_cap = false;
    std::vector<char> piece;  // the chunk being filled
    std::size_t filled = 0;
    std::exception_ptr error;  // thrown by the handler, rethrown after the transfer

    // False when the transfer must end here.
    bool head() {
        head_done = true;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // libcurl answers -1 when the server announced no length, and content_length then stays
        // unset.
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        HttpsStreamHead h;
        h.status = status;
        if (length >= 0) h.content_length = static_cast<std::uint64_t>(length);
        // An announced length allows a tenth more: 1000 bytes give a cap of 1100. Without one, the
        // request's own maximum applies.
        cap = h.content_length ? *h.content_length + *h.content_length / 10 : request->max_body_bytes;
        if (handler->on_head && !handler->on_head(h)) {
            stopped = true;
            return false;
        }
        return status >= 200 && status <= 299;
    }
    bool flush() {
        if (filled == 0) return true;
        const std::string_view chunk(piece.data(), filled);
        // Cleared before the handler runs, as the next bytes overwrite the same buffer; the
        // handler may use the chunk only during its call.
        filled = 0;
        if (handler->on_chunk && !handler->on_chunk(chunk)) {
            stopped = true;
            return false;
        }
        return true;
    }
};

size_t on_stream_body(char* ptr, size_t size, size_t nmemb, void* user) {
    auto* s = static_cast<Stream*>(user);
    const size_t n = size * nmemb;
    try {
        if (!s->head_done && !s->head()) return 0;
        if (s->stopped) return 0;
        s->received += n;
        if (s->received > s->cap) {
            s->over_cap = true;
            return 0;
        }
        // Cuts libcurl's blocks into pieces of the requested size. With a 4-byte piece, 10 bytes
        // give two full chunks and leave 2 bytes waiting for the next block or the final flush.
        for (size_t at = 0; at < n;) {
            const size_t take = std::min(n - at, s->piece.size() - s->filled);
            std::memcpy(s->piece.data() + s->filled, ptr + at, take);
            s->filled += take;
            at += take;
            if (s->filled == s->piece.size() && !s->flush()) return 0;
        }
        return n;
    } catch (...) {
        // An exception must not unwind through libcurl's C code, so it is kept here and the
        // transfer is ended by returning 0.
        s->error = std::current_exception();
        return 0;
    }
}

}  // namespace

HttpsResponse https_get(const HttpsRequest& request) { return perform_buffered(request, nullptr); }

HttpsResponse https_post(const HttpsRequest& request, std::string_view body) { return perform_buffered(request, &body); }

HttpsStreamEnd https_get_stream(const HttpsStreamRequest& request, const HttpsStreamHandler& handler) {
    bool plain = false;
    const auto url = checked_url(request.url, plain);
    CurlTransfer transfer;
    if (!transfer.valid()) fail(HttpsFailure::Transfer, "cannot create a request handle");
    CURL* h = transfer.easy();
    char errbuf[CURL_ERROR_SIZE] = {};
    const auto headers = header_list(request.headers);
    Stream stream;
    stream.easy = h;
    stream.request = &request;
    stream.handler = &handler;
    // At least one byte: with an empty piece the copy loop would take 0 bytes each time and never
    // end.
    stream.piece.resize(std::max<std::size_t>(request.chunk_bytes, 1));

    apply_common(h, url.get(), plain, request.ca_file, headers.get(), errbuf);
    // Only connecting gets a fixed limit; there is no limit on the total time, so a long download
    // may go on, and the stall time is passed to perform().
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms(request.connect_timeout_s));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(HTTPS_STREAM_CHUNK_BYTES));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_stream_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &stream);

    const CURLcode code = transfer.perform(request.stall_s);
    // The order of these checks matters. A callback that ends the transfer also makes `code` an
    // error, so the handler's exception, its wish to stop and a bad status are each looked at
    // before libcurl's own code.
    if (stream.error) std::rethrow_exception(stream.error);
    if (stream.stopped) return HttpsStreamEnd::Stopped;
    if (stream.head_done && (stream.status < 200 || stream.status > 299)) fail_status(stream.status, {});
    if (code != CURLE_OK) fail_code(code, stream.over_cap, stream.cap, errbuf);
    if (!stream.head_done) {  // an empty body: the head is all there was
        if (!stream.head()) {
            if (stream.stopped) return HttpsStreamEnd::Stopped;
            fail_status(stream.status, {});
        }
    }
    // Hands over the last piece, shorter than a full chunk. When the body ended exactly on a chunk
    // boundary nothing is left and the handler is not called again.
    if (!stream.flush()) return HttpsStreamEnd::Stopped;
    return HttpsStreamEnd::Complete;
}

}  // namespace pelko
