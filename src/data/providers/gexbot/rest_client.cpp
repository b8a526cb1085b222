/*
 * Sends GET requests to one origin over pooled libcurl handles and returns each body as a JSON
 * object, or none when anything goes wrong. get() checks the back-off window, vets origin and
 * path, borrows a handle, runs the transfer and sorts the answer by its status. The outcome is
 * kept per path, so a caller who got nothing can ask why afterwards. A 429, a 5xx or a failed
 * transfer sets a back-off window that is shared by all paths. Key, session, outcomes, back-off
 * and failure streaks each have their own lock, and no two of these are held at once.
 */
#include "data/providers/gexbot/rest_client.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <curl/curl.h>
#include <fmt/format.h>

#include "core/json_reader.h"
#include "core/resource_path.h"
#include "utils/curl_transfer.h"
#include "utils/https_client.h"
#include "utils/outside_text.h"

namespace pelko {
namespace detail {

// Idle transfers, each keeping its own connection open; a request takes one (or makes one) and
// gives it back, so the connections never outnumber the requests in flight at once.
class CurlPool {
public:
    // Prefers the transfer given back last. A new one is made after the lock is released, so other
    // threads need not wait for it; null means that no usable handle could be made.
    std::unique_ptr<CurlTransfer> take() {
        {
            std::lock_guard lock(_mutex);
            if (!_idle.empty()) {
                auto t = std::move(_idle.back());
                _idle.pop_back();
                return t;
            }
        }
        auto t = std::make_unique<CurlTransfer>();
        return t->valid() ? std::move(t) : nullptr;
    }
    void give_back(std::unique_ptr<CurlTransfer> t) {
        std::lock_guard lock(_mutex);
        // When the pool is full the transfer is not kept and is destroyed with the parameter.
        if (_idle.size() < GEXBOT_POOL_CONNECTIONS) _idle.push_back(std::move(t));
    }

private:
    std::mutex _mutex;
    std::vector<std::unique_ptr<CurlTransfer>> _idle;
};

}  // namespace detail

namespace {

constexpr std::string_view TAG = "[GEXBOT_REST]";

// The result points into the caller's text and must not outlive it.
std::string_view trim_spaces(std::string_view s) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// A line break inside a key would end the Authorization line early. The cast to unsigned matters
// where char is signed: bytes from 0x80 up would be negative there and count as control
// characters.
bool has_control(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7f;
    });
}

// Characters an endpoint path of ours may carry once its parts are encoded.
bool safe_path(std::string_view path) {
    // The path is joined directly to the base path, so it has to bring its own leading slash.
    if (path.empty() || path.front() != '/') return false;
    return std::all_of(path.begin(), path.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return std::isalnum(c) || std::strchr("-._~/?=&%", ch) != nullptr;
    });
}

// Filled by the two callbacks below while a transfer runs, so it must stay alive until perform()
// has returned.
struct Exchange {
    std::string body;
    bool over_cap = false;
    std::string retry_after;
    bool has_retry_after = false;
};

// libcurl calls this once per piece of the body. The size is tested before the append, so the body
// never grows past the cap, and `over_cap` keeps the reason, which libcurl would report only as a
// write error.
size_t on_body(char* ptr, size_t size, size_t nmemb, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * nmemb;
    if (ex->body.size() + n > GEXBOT_MAX_BODY_BYTES) {
        ex->over_cap = true;
        return 0;  // aborts the transfer
    }
    ex->body.append(ptr, n);
    return n;
}

// libcurl passes one whole header line per call, without a terminating null, hence the view with a
// length. Returning anything but n would abort the transfer.
size_t on_header(char* ptr, size_t size, size_t nmemb, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * nmemb;
    const std::string_view line(ptr, n);
    // A new status line starts a new response (an interim 100): its headers replace the earlier.
    if (line.starts_with("HTTP/")) {
        ex->retry_after.clear();
        ex->has_retry_after = false;
        return n;
    }
    constexpr std::string_view name = "retry-after:";
    if (line.size() >= name.size()) {
        bool match = true;
        for (std::size_t i = 0; i < name.size() && match; ++i)
            match = std::tolower(static_cast<unsigned char>(line[i])) == name[i];
        if (match) {
            // Only the line is lowered for the comparison, as `name` is lower case already.
            // "Retry-After: 30\r\n" leaves "30" here.
            ex->retry_after = std::string(trim_spaces(line.substr(name.size())));
            ex->has_retry_after = true;
        }
    }
    return n;
}

// Never returns 0, which libcurl would take as its own default connect time-out. 2.5 s gives 2500,
// 0.0004 s rounds up to 1, and anything above an hour is held at 3,600,000, which also fits a
// 32-bit long.
long ms_of(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0.0) return 1;
    return static_cast<long>(std::min(std::ceil(seconds * 1000.0), 3'600'000.0));
}

// The causes known on this side come first, because libcurl's own text for an aborted transfer
// would not name them. The error buffer can be empty even after a failure, and then the general
// text for the code is used.
std::string error_text(CURLcode code, bool over_cap, bool stalled, double timeout, const char* errbuf) {
    if (over_cap) return fmt::format("body larger than {} bytes", GEXBOT_MAX_BODY_BYTES);
    if (stalled) return fmt::format("timed out (no data for {:g} s)", timeout);
    if (code == CURLE_OPERATION_TIMEDOUT) return "timed out";
    return outside_text(errbuf[0] != '\0' ? std::string_view(errbuf) : std::string_view(curl_easy_strerror(code)));
}

// The kind of a failed transfer the user is told about; none for the others (a body cut short,
// a certificate refused, ...), which say nothing about whether the service is there.
std::optional<GexBotTransferFault> transfer_fault_of(CURLcode code, bool stalled) {
    if (stalled || code == CURLE_OPERATION_TIMEDOUT) return GexBotTransferFault::TimedOut;
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY)
        return GexBotTransferFault::CannotConnect;
    return std::nullopt;
}

// Raised inside get() and turned into a failure note there.
struct RequestFailed {
    std::string text;
    bool transfer = false;  // the exchange itself failed (connect, stall, cut short)
    // Stays empty for a failure that came before the transfer, such as a refused path, and for a
    // bad body after it.
    std::optional<GexBotTransferFault> fault = std::nullopt;
};

}  // namespace

// Segments a and b with the query pairs x=1 and y=2 give "/a/b?x=1&y=2"; no segments give "/".
// Names and values are encoded one by one, so the separators added here are the only ones with a
// meaning.
std::string gexbot_path(std::initializer_list<std::string_view> segments,
                        std::initializer_list<std::pair<std::string_view, std::string_view>> query) {
    std::string out;
    for (std::string_view s : segments) out += "/" + percent_encode_segment(s);
    if (out.empty()) out = "/";
    char sep = '?';
    for (const auto& [name, value] : query) {
        out += sep;
        out += percent_encode_segment(name);
        out += '=';
        out += percent_encode_segment(value);
        sep = '&';
    }
    return out;
}

// The whole text must be one number: "30" gives 30 and "1.5" gives 1.5, while "30s", "-1" or an
// HTTP date give none, and get() then falls back on its own doubling waits. from_chars also reads
// "inf" and "nan", which is why the value is tested for being finite. Long waits are cut to
// GEXBOT_MAX_RETRY_AFTER_S.
std::optional<double> parse_retry_after(std::string_view text) {
    text = trim_spaces(text);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(value) || value < 0.0) return std::nullopt;
    return std::min(value, GEXBOT_MAX_RETRY_AFTER_S);
}

// Replaces NaN and Infinity, with or without a minus, by null so that the strict reader accepts
// the body. The same words inside a string stay: {"a":NaN,"b":"NaN"} becomes {"a":null,"b":"NaN"}.
std::string lenient_json_text(std::string_view body) {
    std::string out;
    bool changed = false;
    std::size_t copied = 0;  // body[0, copied) is already in `out`
    const std::size_t n = body.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = body[i];
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string. In a body cut off inside a string `i` can run past n, which simply ends the
        // outer loop.
        if (c == '"') {
            // Skip the string to its closing quote.
            for (++i; i < n && body[i] != '"'; ++i)
                if (body[i] == '\\') ++i;
            ++i;
            continue;
        }
        // Only N, I and a minus before them can start a token the strict reader refuses.
        if (c != 'N' && c != 'I' && c != '-') {
            ++i;
            continue;
        }
        const std::string_view rest = body.substr(i);
        std::size_t len = 0;
        if (rest.starts_with("NaN")) len = 3;
        else if (rest.starts_with("-NaN")) len = 4;
        else if (rest.starts_with("Infinity")) len = 8;
        else if (rest.starts_with("-Infinity")) len = 9;
        // A minus before a digit, as in -5, ends up here: it is stepped over and stays in the
        // text.
        if (len == 0) {
            ++i;
            continue;
        }
        if (!changed) out.reserve(n);
        changed = true;
        // In {"a":NaN} the token starts at 5, so the first five characters and "null" are written
        // and `copied` becomes 8. The closing brace follows after the loop.
        out.append(body.substr(copied, i - copied));
        out += "null";
        i += len;
        copied = i;
    }
    if (!changed) return std::string(body);
    out.append(body.substr(std::min(copied, n)));
    return out;
}

GexBotRestOptions gexbot_service_options() {
    GexBotRestOptions options;
    // Tests point the feed at a loopback fake; the shipped program always asks the service.
    options.origin = development_url("TL_PELKO_GEXBOT_URL", std::string(GEXBOT_ORIGIN).c_str());
    options.ca_file = development_setting("TL_PELKO_CA_BUNDLE").value_or(std::string());
    return options;
}

// `_origin` is built from `_options` after the move, so `_options` must be declared ahead of it in
// the class. A refused address does not throw here; every later request fails with a note instead.
GexBotRest::GexBotRest(std::string_view api_key, double timeout, GexBotRestOptions options)
    : _timeout(timeout),
      _options(std::move(options)),
      _origin(normalize_base_url(_options.origin)),
      _log(get_logger("data.providers.gexbot.rest_client")) {
    if (!_options.clock) _options.clock = system_monotonic_clock();
    if (!_origin) _log->error("{} refused service address '{}': only https is allowed", TAG, outside_text(_options.origin));
    set_api_key(api_key);
}

GexBotRest::~GexBotRest() = default;

// False only for a key with control characters, which also removes the key held before. A blank
// key is accepted and means that requests carry no Authorization header.
bool GexBotRest::set_api_key(std::string_view api_key) {
    std::string key(trim_spaces(api_key));
    bool ok = true;
    if (has_control(key)) {
        // Never logged: the text names the problem, not the key.
        _log->warn("{} {}", TAG, GEXBOT_KEY_INVALID_MESSAGE);
        key.clear();
        ok = false;
    }
    if (!key.empty() && !key.starts_with(GEXBOT_KEY_PREFIX)) key = std::string(GEXBOT_KEY_PREFIX) + key;
    {
        std::lock_guard lock(_key_lock);
        // The header text is replaced, never edited, so a request under way keeps using the string
        // it took.
        _auth_header = key.empty() ? nullptr : std::make_shared<const std::string>("Authorization: Bearer " + key);
    }
    {
        std::lock_guard lock(_rejected_lock);
        // These refusals were given to the previous key and say nothing about the new one.
        _rejected_status.clear();
    }
    // A new connect starts without a window another key's answers opened.
    {
        std::lock_guard lock(_backoff_lock);
        _backoff_level.store(0);
        _backoff_until.store(0.0);
    }
    return ok;
}

bool GexBotRest::has_key() const {
    std::lock_guard lock(_key_lock);
    return _auth_header != nullptr;
}

bool GexBotRest::has_session() const {
    std::lock_guard lock(_session_lock);
    return _session != nullptr;
}

// Made on first use, and made again by the first request after close(). The caller's reference
// keeps the pool alive even if close() runs during its transfer.
std::shared_ptr<detail::CurlPool> GexBotRest::session() {
    std::lock_guard lock(_session_lock);
    if (!_session) _session = std::make_shared<detail::CurlPool>();
    return _session;
}

void GexBotRest::close() {
    // Declared outside the locked block, so if this is the last reference the pool is destroyed
    // after the lock is released. A request in flight holds its own reference and finishes
    // normally.
    std::shared_ptr<detail::CurlPool> old;
    {
        std::lock_guard lock(_session_lock);
        old.swap(_session);
    }
}

std::map<std::string, int> GexBotRest::rejected_status() const {
    std::lock_guard lock(_rejected_lock);
    return _rejected_status;
}

std::optional<int> GexBotRest::rejected_status_of(const std::string& path) const {
    std::lock_guard lock(_rejected_lock);
    const auto it = _rejected_status.find(path);
    return it == _rejected_status.end() ? std::nullopt : std::optional<int>(it->second);
}

// Set by a 404 and taken back by a 200; a failed transfer in between leaves it standing.
bool GexBotRest::not_found(const std::string& path) const {
    std::lock_guard lock(_rejected_lock);
    return _not_found.contains(path);
}

// Speaks for the latest finished exchange on the path: an answer of any status, or a failure of
// another kind, clears it.
std::optional<GexBotTransferFault> GexBotRest::transfer_fault(const std::string& path) const {
    std::lock_guard lock(_rejected_lock);
    const auto it = _unanswered.find(path);
    return it == _unanswered.end() ? std::nullopt : std::optional<GexBotTransferFault>(it->second);
}

void GexBotRest::_note_fault(const std::string& path, std::optional<GexBotTransferFault> fault) {
    std::lock_guard lock(_rejected_lock);
    if (fault) _unanswered[path] = *fault;
    else _unanswered.erase(path);
}

GexBotNotFound::GexBotNotFound(const std::string& symbol)
    : GexBotNoFrame("GexBot has no data for " + symbol + " - the service answers \"not found\"") {}

GexBotUnanswered::GexBotUnanswered(GexBotTransferFault fault)
    : GexBotNoFrame(fault == GexBotTransferFault::TimedOut ? "GexBot does not answer - the requests time out"
                                                           : "GexBot cannot be reached - the requests fail to connect"),
      fault(fault) {}

// One window for all paths; 0.0 stands for no window.
bool GexBotRest::holding_back() const { return _options.clock() < _backoff_until.load(); }

// None covers both a request that failed and one that was never sent. A call inside the back-off
// window returns at once and leaves the records of its path untouched.
std::optional<nlohmann::ordered_json> GexBotRest::get(const std::string& path) {
    if (holding_back()) return std::nullopt;
    // An error back-off counts from here: a request that waited out its time-out is not followed
    // by another wait as long.
    const double asked_at = _options.clock();
    const std::string shown = outside_text(path);
    try {
        if (!_origin) throw RequestFailed{"refused service address"};
        if (!safe_path(path)) throw RequestFailed{"path with characters that need encoding"};
        std::shared_ptr<const std::string> auth;
        {
            std::lock_guard lock(_key_lock);
            // Copying the pointer under the lock keeps the header text alive even if set_api_key()
            // replaces it meanwhile.
            auth = _auth_header;
        }
        const std::string url = *_origin + std::string(GEXBOT_BASE_PATH) + path;
        const bool plain = _origin->starts_with("http://");

        std::shared_ptr<detail::CurlPool> pool = session();
        // Gives the transfer back on every way out, exceptions included. It is declared after
        // `pool` and so is destroyed before it, which keeps the reference valid.
        struct HandleBack {
            detail::CurlPool& pool;
            std::unique_ptr<CurlTransfer> t;
            ~HandleBack() {
                if (t) pool.give_back(std::move(t));
            }
        } back{*pool, pool->take()};
        if (!back.t) throw RequestFailed{"cannot create a request handle"};
        CurlTransfer& transfer = *back.t;
        CURL* h = transfer.easy();
        // libcurl copies the text into the list and returns null when it runs out of memory.
        // Without a key the list is null as well, hence the test of both below.
        curl_slist* headers = auth ? curl_slist_append(nullptr, auth->c_str()) : nullptr;
        struct ListFree {
            curl_slist* l;
            ~ListFree() { curl_slist_free_all(l); }
        } free_headers{headers};
        if (auth && !headers) throw RequestFailed{"out of memory"};

        Exchange ex;
        char errbuf[CURL_ERROR_SIZE] = {};
        // Must come before the options, which it would wipe. It also drops the pointers to the
        // previous request's header list, body and error buffer, all of them locals that are gone
        // by now.
        curl_easy_reset(h);  // keeps the handle's open connection and caches
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect is a failure, never followed
        apply_verified_tls(h, _options.ca_file);
        // Keeps libcurl from using signals for time-outs, which does not work in a program with
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
        // The time-out bounds the connect and each wait for data (the transfer's stall rule),
        // not the whole transfer.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms_of(_timeout));
        // Refuses a body whose announced length is over the cap before it is read. A body of
        // unknown length is stopped by on_body instead, and both end in the same error text.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(GEXBOT_MAX_BODY_BYTES));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);

        const CURLcode code = transfer.perform(_timeout);
        if (code != CURLE_OK)
            throw RequestFailed{
                error_text(code, ex.over_cap || code == CURLE_FILESIZE_EXCEEDED, transfer.stalled(), _timeout, errbuf),
                true, transfer_fault_of(code, transfer.stalled())};
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        _note_fault(path, std::nullopt);  // the service answered

        // Being rate limited is not counted as a failure of the path: its streak is neither raised
        // nor ended.
        if (status == 429) {
            const double seconds =
                _enter_backoff(ex.has_retry_after ? parse_retry_after(ex.retry_after) : std::nullopt);
            _log->warn("{} {} -> HTTP 429 (rate limited); backing off {:.0f}s", TAG, shown, seconds);
            return std::nullopt;
        }
        if (status != 200) {
            // Only server errors open the window here. A 404 is kept apart from 401 and 403, so
            // that a lack of data is not taken for a refused key.
            if (status >= 500) _enter_error_backoff(asked_at);
            if (status == 401 || status == 403 || status == 404) {
                std::lock_guard lock(_rejected_lock);
                if (status == 404) {
                    _not_found.insert(path);
                } else {
                    _rejected_status[path] = static_cast<int>(status);
                }
            }
            _note_failure(path, fmt::format("-> HTTP {}", status));
            return std::nullopt;
        }
        {
            // Cleared before the body is looked at: a 200 already shows that the key was accepted
            // and the path exists, even if the JSON turns out bad.
            std::lock_guard lock(_rejected_lock);
            _rejected_status.erase(path);
            _not_found.erase(path);
        }
        // Closes the window but leaves the error streak alone, so a 200 with an unreadable body
        // does not restart the doubling.
        _reset_backoff();
        if (ex.body.empty()) throw RequestFailed{"empty body"};
        nlohmann::ordered_json doc;
        try {
            doc = read_json_text(lenient_json_text(ex.body));
        } catch (const JsonReadError& e) {
            throw RequestFailed{outside_text(e.what())};
        }
        if (!doc.is_object()) throw RequestFailed{"response is not a JSON object"};
        _error_streak.store(0);  // only a body that parsed ends a run of server or transfer failures
        _note_success(path);
        return doc;
    } catch (const RequestFailed& e) {
        // A refused path or a bad body opens no window; only a failed exchange does.
        if (e.transfer) _enter_error_backoff(asked_at);
        _note_fault(path, e.fault);
        _note_failure(path, "failed: " + e.text);
    } catch (const std::exception& e) {
        _note_fault(path, std::nullopt);
        _note_failure(path, "failed: " + outside_text(e.what()));
    }
    return std::nullopt;
}

// Serves here only as the first step of the error back-off; it does not pace the requests.
void GexBotRest::set_poll_interval(double seconds) {
    _poll_interval.store(std::isfinite(seconds) ? std::max(1.0, seconds) : 1.0);
}

// Doubles the wait with each failure in a row, up to the time-out: with an interval of 2 s and a
// time-out of 10 s the waits are 2, 4, 8, 10, 10. fetch_add returns the count before this failure,
// so the first wait is the plain interval.
void GexBotRest::_enter_error_backoff(double asked_at) {
    std::lock_guard lock(_backoff_lock);
    const int streak = _error_streak.fetch_add(1);
    const double seconds = std::min(_poll_interval.load() * std::ldexp(1.0, std::min(streak, 16)), _timeout);
    // The later end wins, so an error cannot shorten a window set by a 429. With a wait of 2 s, a
    // request asked at 100 that fails at 110 gives 102, which is already past.
    _backoff_until.store(std::max(_backoff_until.load(), asked_at + seconds));
}

// Without a time from the service the waits are 2, 4, 8, 16 and then 30 s, since level 5 gives 32
// and is cut. A given time is used as it is and leaves the level unchanged. Unlike the error
// back-off, the wait counts from now and replaces the window already set.
double GexBotRest::_enter_backoff(std::optional<double> retry_after) {
    std::lock_guard lock(_backoff_lock);
    double seconds = 0.0;
    if (retry_after) {
        seconds = *retry_after;
    } else {
        const int level = std::min(_backoff_level.load() + 1, 5);
        _backoff_level.store(level);
        seconds = std::min(std::ldexp(1.0, level), 30.0);
    }
    _backoff_until.store(_options.clock() + seconds);
    return seconds;
}

void GexBotRest::_reset_backoff() {
    // Spares the lock in the usual case, where no back-off is set.
    if (_backoff_level.load() == 0 && _backoff_until.load() == 0.0) return;
    std::lock_guard lock(_backoff_lock);
    _backoff_level.store(0);
    _backoff_until.store(0.0);
}

// Counts per path, so one failing endpoint does not hide the first warning of another. The lock
// covers only the counter and is released before logging.
void GexBotRest::_note_failure(const std::string& path, const std::string& reason) {
    int streak = 0;
    {
        std::lock_guard lock(_failing_lock);
        streak = ++_failing[path];
    }
    const std::string shown = outside_text(path);
    if (streak == 1) _log->warn("{} {} {}", TAG, shown, reason);
    else _log->debug("{} {} {} ({} in a row)", TAG, shown, reason, streak);
}

void GexBotRest::_note_success(const std::string& path) {
    int count = 0;
    {
        std::lock_guard lock(_failing_lock);
        const auto it = _failing.find(path);
        // A path without failures behind it logs nothing, so steady success stays quiet. Erasing
        // the entry below makes the next failure a warning again.
        if (it == _failing.end()) return;
        count = it->second;
        _failing.erase(it);
    }
    _log->info("{} {} recovered after {} failed request{}", TAG, outside_text(path), count, count > 1 ? "s" : "");
}

}  // namespace pelko
