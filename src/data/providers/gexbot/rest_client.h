#pragma once
// The pre-computed feed's HTTPS layer: read-only GETs of the GexBot service's endpoint paths over
// a pool of reused libcurl easy handles, so a cycle's concurrent requests ride open keep-alive
// connections. Around the requests it keeps the feed's bookkeeping: one rate-limit back-off
// window shared by every path, per-path failure streaks (quiet logging) and per-path records of
// key refusals.
//
// Threads: get() may run on several threads at once (the fetch pool); set_api_key() and close()
// run on the GUI thread, close() only while no request is in flight (the owner sees to it).
// The API key travels only in the Authorization header: never in a URL, a log line or an error.

#include <atomic>
#include <cstddef>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/utc_time.h"
#include "core/logger.h"

namespace pelko {

// The service's address without the base path, and the base path every endpoint lies under.
inline constexpr std::string_view GEXBOT_ORIGIN = "https://api.gexbot.com";
inline constexpr std::string_view GEXBOT_BASE_PATH = "/v2";
// The service's API keys begin with this text; a key pasted without it gets it put in front.
inline constexpr std::string_view GEXBOT_KEY_PREFIX = "gexbot_";
// Bodies above this are refused while they arrive.
inline constexpr std::size_t GEXBOT_MAX_BODY_BYTES = 32u * 1024u * 1024u;
// Open connections (idle handles) kept per host.
inline constexpr std::size_t GEXBOT_POOL_CONNECTIONS = 24;
// A Retry-After above this many seconds is held to it, so one answer cannot silence the feed.
inline constexpr double GEXBOT_MAX_RETRY_AFTER_S = 600.0;

// What the user is told when the key in the settings cannot be sent as it is.
inline constexpr std::string_view GEXBOT_KEY_INVALID_MESSAGE =
    "The GexBot API key contains characters that cannot be part of a key. Enter it again in Settings.";

// A refused key (401 or 403 on the classic endpoint); ends the poll worker.
class GexBotKeyRejected : public std::runtime_error {
public:
    explicit GexBotKeyRejected(int status) : std::runtime_error("HTTP " + std::to_string(status)), status(status) {}
    int status;
};

// A cycle that brought no frame for a reason the user is told in words (the text); the
// connection stays up and the next cycle asks again.
class GexBotNoFrame : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The service has nothing for the instrument: its main endpoint answers "not found" (404).
class GexBotNotFound : public GexBotNoFrame {
public:
    explicit GexBotNotFound(const std::string& symbol);
};

// Why a request got no answer at all.
enum class GexBotTransferFault {
    CannotConnect,  // no connection could be opened (refused, unreachable, unknown host)
    TimedOut,       // the connect or a wait for data ran past the time-out
};

// A cycle that sent no request because the back-off window was open: no failure of its own.
class GexBotHeldBack : public std::runtime_error {
public:
    GexBotHeldBack() : std::runtime_error("held back by the back-off window") {}
};

// The service's main endpoint gave no answer at all, the same way each time it was asked.
class GexBotUnanswered : public GexBotNoFrame {
public:
    explicit GexBotUnanswered(GexBotTransferFault fault);
    GexBotTransferFault fault;
};

struct GexBotRestOptions {
    // "https://host[:port]", or plain http to a loopback literal (tests' fake server).
    std::string origin = std::string(GEXBOT_ORIGIN);
    MonotonicClock clock = system_monotonic_clock();
    // A CA bundle to trust instead of the system store (tests' throw-away CA).
    std::string ca_file;
};

// The service's address and the CA its certificate is checked against: the shipped address and
// the system store, or in a development run a non-empty TL_PELKO_GEXBOT_URL and TL_PELKO_CA_BUNDLE
// (tests' fake service on 127.0.0.1 and its throw-away CA).
GexBotRestOptions gexbot_service_options();

// A path of the service built from raw segments ("SPX", "classic", "zero") and query pairs, every
// segment and query value percent-encoded: "/SPX/classic/zero?a=b".
std::string gexbot_path(std::initializer_list<std::string_view> segments,
                        std::initializer_list<std::pair<std::string_view, std::string_view>> query = {});

// Seconds of a Retry-After value: a finite number from 0 up (trimmed of spaces), held to 600;
// none for a date form, a negative, a non-finite or a non-numeric value.
std::optional<double> parse_retry_after(std::string_view text);

// The body with bare NaN, Infinity and -Infinity tokens outside strings read as null; the text
// itself when it holds none.
std::string lenient_json_text(std::string_view body);

namespace detail {
class CurlPool;
}

class GexBotRest final {
public:
    explicit GexBotRest(std::string_view api_key, double timeout = 10.0, GexBotRestOptions options = {});
    ~GexBotRest();
    GexBotRest(const GexBotRest&) = delete;
    GexBotRest& operator=(const GexBotRest&) = delete;

    // Trims the key, puts the service's prefix in front when it lacks it, rebuilds the header and
    // clears the refusal records and the back-off. A key with control characters is refused: no
    // key is then sent, GEXBOT_KEY_INVALID_MESSAGE is logged, and the answer is false.
    bool set_api_key(std::string_view api_key);

    // One GET of `path` (beginning with "/"): the parsed JSON object, or none on any failure and
    // while the back-off window is open. A 429 opens the window by its own rule; a 5xx or a failed
    // transfer opens it from when the request went out for the poll interval, doubled at each
    // further one up to the request time-out, so a service that is back is asked again at most a
    // time-out after its last failed request went out; a parsed 200 closes it. Never throws.
    std::optional<nlohmann::ordered_json> get(const std::string& path);
    // True while the back-off window is open: get() then sends nothing.
    bool holding_back() const;

    // Where the error back-off starts (at least 1 s).
    void set_poll_interval(double seconds);

    // Drops the connections; a later get() opens new ones.
    void close();

    // The refusal records: path -> 401 or 403.
    std::map<std::string, int> rejected_status() const;
    std::optional<int> rejected_status_of(const std::string& path) const;
    // True while the service's last answer on `path` was 404 (a 200 clears it).
    bool not_found(const std::string& path) const;
    // Why the last request on `path` got no answer; none once any answer came (or a failure of
    // another kind). Kept while the back-off window holds the requests back.
    std::optional<GexBotTransferFault> transfer_fault(const std::string& path) const;

    // For tests and the cycle's logging.
    bool has_key() const;
    int backoff_level() const { return _backoff_level.load(); }
    double backoff_until() const { return _backoff_until.load(); }
    bool has_session() const;

private:
    double _enter_backoff(std::optional<double> retry_after);
    void _enter_error_backoff(double asked_at);
    void _reset_backoff();
    void _note_failure(const std::string& path, const std::string& reason);
    void _note_success(const std::string& path);
    void _note_fault(const std::string& path, std::optional<GexBotTransferFault> fault);
    std::shared_ptr<detail::CurlPool> session();

    double _timeout;
    GexBotRestOptions _options;
    std::optional<std::string> _origin;  // none: the configured origin was refused
    Logger _log;

    mutable std::mutex _rejected_lock;
    std::map<std::string, int> _rejected_status;
    std::set<std::string> _not_found;  // under _rejected_lock
    std::map<std::string, GexBotTransferFault> _unanswered;  // under _rejected_lock

    mutable std::mutex _key_lock;
    // The one header line sent with every request, none without a key; replaced as a whole.
    std::shared_ptr<const std::string> _auth_header;

    mutable std::mutex _session_lock;
    std::shared_ptr<detail::CurlPool> _session;

    std::atomic<double> _backoff_until{0.0};
    std::atomic<int> _backoff_level{0};
    std::atomic<int> _error_streak{0};  // server or transfer failures since the last parsed body
    std::atomic<double> _poll_interval{1.0};
    std::mutex _backoff_lock;

    std::mutex _failing_lock;
    std::map<std::string, int> _failing;
};

}  // namespace pelko
