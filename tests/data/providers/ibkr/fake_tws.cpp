/*
 * Runs a scripted broker gateway on a loopback socket, served by one background thread that
 * handles one client at a time. That thread accepts a connection, agrees a version, cuts incoming
 * bytes into length-prefixed frames, logs each as a named message and answers it from the current
 * script. Test threads reach it through state guarded by one mutex: the script, the log, the raw
 * byte records and a queue of outgoing bytes. A byte written to the wake pipe gets the server
 * thread out of its poll, so state must be changed before that byte is written. Waiters sleep on a
 * condition variable that is notified after the log or the connection state changes.
 */
#include "data/providers/ibkr/fake_tws.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <ctime>

namespace pelko::test {
namespace {

using Clock = std::chrono::steady_clock;

// The prefix is the payload length as four big-endian bytes and doesn't count itself: a 300-byte
// payload starts with 00 00 01 2C.
std::string to_frame(const std::string& payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string out;
    out.push_back(static_cast<char>(n >> 24));
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
    out.push_back(static_cast<char>(n & 0xFF));
    return out + payload;
}

// NUL ends a field rather than separating two, so "a\0\0" gives "a" and "", with no extra empty
// field at the end. An unterminated tail is kept as a last field, and an empty payload gives no
// fields. The malformed check in on_message relies on this count.
std::vector<std::string> split_fields(const std::string& payload) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < payload.size()) {
        const auto nul = payload.find('\0', pos);
        if (nul == std::string::npos) {
            out.push_back(payload.substr(pos));
            break;
        }
        out.push_back(payload.substr(pos, nul - pos));
        pos = nul + 1;
    }
    return out;
}

// Parsing that fails leaves the 0 in place, so empty, non-numeric and out-of-range text all read
// as 0, while "12abc" reads as 12. Callers use 0 as "not given".
int to_int(const std::string& s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Works like to_int: an empty strike comes back as 0.0, which the strike filters take as "any
// strike".
double to_double(const std::string& s) {
    double v = 0.0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Delayed tick ids for the live ones a script names.
int delayed_tick(int t) {
    switch (t) {
        case 0: return 69;
        case 1: return 66;
        case 2: return 67;
        case 3: return 70;
        case 4: return 68;
        case 5: return 71;
        case 6: return 72;
        case 7: return 73;
        case 8: return 74;
        case 9: return 75;
        case 14: return 76;
        case 13: return 83;
        // Ids without a delayed counterpart here pass through unchanged.
        default: return t;
    }
}

// Request id used for noise ticks. A test that subscribes under this id would receive the noise as
// its own data.
constexpr int NOISE_LINE = 999998;

// The order is the wire order, because on_message pairs these names with fields by position.
// Moving one entry mislabels the fields after it in all three contract requests.
const std::vector<std::string> CONTRACT_KEYS = {"conId", "symbol", "secType", "lastTradeDateOrContractMonth",
                                                "strike", "right", "multiplier", "exchange", "primaryExchange",
                                                "currency", "localSymbol", "tradingClass"};

}  // namespace

ServerMessage tick_message(int reqId, const FakeTick& t) {
    switch (t.kind) {
        case FakeTick::Kind::price: {
            ServerMessage m(1);
            m.add(6).add(reqId).add(t.tickType).add(t.value).add(t.size).add(t.attrMask);
            return m;
        }
        case FakeTick::Kind::size:
        case FakeTick::Kind::generic:
        case FakeTick::Kind::string: {
            // Size, generic and string ticks share one layout and differ only in message id.
            const int id = t.kind == FakeTick::Kind::size ? 2 : t.kind == FakeTick::Kind::generic ? 45 : 46;
            ServerMessage m(id);
            m.add(6).add(reqId).add(t.tickType).add(t.value);
            return m;
        }
        case FakeTick::Kind::option:
            break;
    }
    // Option computation: no version field; the price-based flag, then eight values.
    ServerMessage m(21);
    m.add(reqId).add(t.tickType).add(t.attrMask);
    for (const auto& g : t.greeks) m.add(g);
    return m;
}

// Writes the shortest text that reads back as the same double, whatever the locale: 100.0 becomes
// "100" and 0.1 becomes "0.1". That form fits well within 32 characters.
ServerMessage& ServerMessage::add(double v) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    return add(std::string(buf, p));
}

// Returns the first match. A missing key and an empty field both give an empty string, so callers
// can't tell "not sent" from "sent empty".
std::string ClientMessage::get(const std::string& key) const {
    for (const auto& [k, v] : fields) {
        if (k == key) return v;
    }
    return {};
}

// State of one connection. It lives on the stack of handle_client and is used only by the server
// thread, which is why none of it is locked.
struct FakeTws::Session {
    int fd = -1;
    // Received bytes not yet consumed. A partial frame waits here for the next read.
    std::string in;
    bool handshaken = false;
    // Zero until the client's version range has been read; this is how the loop knows to expect
    // the handshake rather than a message.
    int version = 0;
    bool delayed = false;
    int open_lines = 0;
    // When the hello is due; empty while none is pending.
    std::optional<Clock::time_point> answer_at;
    bool close_after_write = false;
    std::function<double()> arrival_clock;
    double arrival = 0.0;  // of the latest read
    int drop_seen = 0;     // messages that matched the script's drop_at
    bool api_started = false;  // startApi answered: market noise may flow
    int noise_ms = 0;
    Clock::time_point next_noise{};
};

FakeTws::FakeTws() : FakeTws(Script{}) {}

// The socket is bound and listening before the constructor returns, so a client can connect at
// once and wait in the backlog. The thread starts last because it uses both the listening socket
// and the wake pipe.
FakeTws::FakeTws(Script script) : _script(std::move(script)) {
    _listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(_listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back for _port.
    addr.sin_port = 0;
    ::bind(_listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(_listen_fd, 8);
    socklen_t len = sizeof addr;
    ::getsockname(_listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    [[maybe_unused]] int rc = ::pipe(_wake);
    _thread = std::thread([this] { serve(); });
}

// The stop flag is set before the wake byte, so the thread finds it when it wakes. Descriptors are
// closed only after the join, since the thread polls them until then.
FakeTws::~FakeTws() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    [[maybe_unused]] auto n = ::write(_wake[1], "x", 1);
    _thread.join();
    ::close(_listen_fd);
    ::close(_wake[0]);
    ::close(_wake[1]);
}

// Takes effect from the next message, as respond copies the script each time. Some parts are read
// once per session: the arrival clock on accept, the version at the handshake and the noise
// interval at startApi.
void FakeTws::set_script(Script script) {
    std::lock_guard lock(_mutex);
    _script = std::move(script);
}

std::vector<ClientMessage> FakeTws::log() const {
    std::lock_guard lock(_mutex);
    return _log;
}

std::vector<ClientMessage> FakeTws::log_of(const std::string& name) const {
    std::vector<ClientMessage> out;
    for (const auto& m : log()) {
        if (m.name == name) out.push_back(m);
    }
    return out;
}

// The predicate runs with the mutex held, so it must use the log it is given and not call back
// into locking methods such as log(). It is tested before the first wait, so messages already
// logged count, and the result at timeout is its last value.
bool FakeTws::wait_for(const std::function<bool(const std::vector<ClientMessage>&)>& pred,
                       std::chrono::milliseconds timeout) const {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] { return pred(_log); });
}

// Counts over the whole log, earlier sessions included, and is satisfied by n or more.
bool FakeTws::wait_for_count(const std::string& name, std::size_t n, std::chrono::milliseconds timeout) const {
    return wait_for(
        [&](const std::vector<ClientMessage>& log) {
            std::size_t c = 0;
            for (const auto& m : log) c += m.name == name ? 1 : 0;
            return c >= n;
        },
        timeout);
}

// Returns true at once if no client is connected at the time of the call.
bool FakeTws::wait_for_disconnect(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] { return !_client_connected; });
}

std::string FakeTws::raw_received() const {
    std::lock_guard lock(_mutex);
    return _raw_in;
}

// Bytes are recorded just before they are written, so this can include some that never reached the
// client.
std::string FakeTws::raw_sent() const {
    std::lock_guard lock(_mutex);
    return _raw_out;
}

int FakeTws::sessions() const {
    std::lock_guard lock(_mutex);
    return _sessions;
}

bool FakeTws::client_connected() const {
    std::lock_guard lock(_mutex);
    return _client_connected;
}

void FakeTws::send(const ServerMessage& message) { send_raw(to_frame(message.payload())); }

// Queues the bytes exactly as given, so a test can send a broken or partial frame. The queue is
// emptied when a client is accepted, so anything sent while nobody is connected is lost.
void FakeTws::send_raw(const std::string& bytes) {
    {
        std::lock_guard lock(_mutex);
        _outgoing.push_back(bytes);
    }
    [[maybe_unused]] auto n = ::write(_wake[1], "x", 1);
}

// The session isn't reachable from the caller's thread, so the script's version decides on the
// extra field. The lock is released before send, which takes it again.
void FakeTws::send_error(int reqId, int code, const std::string& text) {
    int version = 0;
    {
        std::lock_guard lock(_mutex);
        version = _script.server_version;
    }
    ServerMessage m(4);
    m.add(2).add(reqId).add(code).add(text);
    if (version >= 166) m.add("");
    send(m);
}

void FakeTws::send_ticks(int reqId, const std::vector<FakeTick>& ticks) {
    for (const FakeTick& t : ticks) send(tick_message(reqId, t));
}

// Only raises a flag for the session loop. The check comes before the queue is taken, so bytes
// still queued then are not sent. Accepting a client clears the flag, so a drop with nobody
// connected doesn't hit the next session.
void FakeTws::drop() {
    {
        std::lock_guard lock(_mutex);
        _drop = true;
    }
    [[maybe_unused]] auto n = ::write(_wake[1], "x", 1);
}

// Searches newest first, so after a resubscription the latest id wins. A strike of 0 or an empty
// right matches any. Requests are recorded before they are answered and stay after a cancel, so
// refused and cancelled ones are found too.
std::optional<int> FakeTws::mkt_req_id(const std::string& symbol, double strike, const std::string& right) const {
    std::lock_guard lock(_mutex);
    for (auto it = _mkt_requests.rbegin(); it != _mkt_requests.rend(); ++it) {
        const ClientMessage& m = it->second;
        if (m.get("symbol") != symbol) continue;
        if (strike != 0.0 && to_double(m.get("strike")) != strike) continue;
        if (!right.empty() && m.get("right") != right) continue;
        return it->first;
    }
    return std::nullopt;
}

// handle_client runs for the whole life of a connection, so a second client stays in the listen
// backlog until the first one is gone.
void FakeTws::serve() {
    for (;;) {
        pollfd fds[2] = {{_listen_fd, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        ::poll(fds, 2, -1);
        {
            std::lock_guard lock(_mutex);
            if (_stop) return;
        }
        if (fds[1].revents & POLLIN) {
            char buf[64];
            [[maybe_unused]] auto n = ::read(_wake[0], buf, sizeof buf);
        }
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Sends small frames at once instead of letting the kernel hold them back to merge
                // them.
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                handle_client(fd);
            }
            {
                // The session may have ended because of the stop flag after reading the wake byte.
                // Without this second check, the poll above could block for ever and the
                // destructor would hang in its join.
                std::lock_guard lock(_mutex);
                if (_stop) return;
            }
        }
    }
}

// Writes directly from the server thread, bypassing the queue, and loops because send may take
// only part of the bytes. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. On
// error it just returns, and the session loop deals with the connection. The caller must not hold
// the mutex.
void FakeTws::write_frame(Session& s, const std::string& payload) {
    const std::string bytes = to_frame(payload);
    {
        std::lock_guard lock(_mutex);
        _raw_out += bytes;
    }
    std::size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::send(s.fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

void FakeTws::handle_client(int fd) {
    Session s;
    s.fd = fd;
    {
        std::lock_guard lock(_mutex);
        s.arrival_clock = _script.arrival_clock;
        ++_sessions;
        _client_connected = true;
        // Leftovers from before this connection must not reach the new client.
        _outgoing.clear();
        _drop = false;
    }
    _changed.notify_all();
    bool open = true;
    while (open) {
        // Negative means no deadline, so poll waits for traffic or a wake-up. Overdue deadlines
        // are clamped to 0 below, since a negative remainder would mean waiting for ever.
        int timeout_ms = -1;
        if (s.answer_at) {
            timeout_ms = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(*s.answer_at - Clock::now()).count()));
        }
        if (s.api_started && s.noise_ms > 0) {
            const int until_noise = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(s.next_noise - Clock::now()).count()));
            // The nearer deadline wins: a hello due in 200 ms and noise due in 50 ms give 50.
            timeout_ms = timeout_ms < 0 ? until_noise : std::min(timeout_ms, until_noise);
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        ::poll(fds, 2, timeout_ms);
        // Drain the wake-ups before taking the queue, so that nothing queued after the take
        // loses its wake-up.
        if (fds[1].revents & POLLIN) {
            char buf[64];
            [[maybe_unused]] auto n = ::read(_wake[0], buf, sizeof buf);
        }
        std::vector<std::string> out;
        {
            std::lock_guard lock(_mutex);
            if (_stop) break;
            if (_drop) {
                _drop = false;
                break;
            }
            // Taking the queue by swap lets the sends run without the lock, so a slow client
            // doesn't block test threads.
            out.swap(_outgoing);
        }
        for (const auto& bytes : out) {
            {
                std::lock_guard lock(_mutex);
                _raw_out += bytes;
            }
            [[maybe_unused]] auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
        if (s.api_started && s.noise_ms > 0 && Clock::now() >= s.next_noise) {
            // A tick for a line nobody holds: the client drops it, but its loop wakes up.
            write_frame(s, ServerMessage(2).add(6).add(NOISE_LINE).add(8).add("1").payload());
            // Counted from now rather than from the missed time, so a late pass sends one noise
            // tick, not a burst.
            s.next_noise = Clock::now() + std::chrono::milliseconds(s.noise_ms);
        }
        if (s.answer_at && Clock::now() >= *s.answer_at) {
            s.answer_at.reset();
            // The hello carries the version and the connection time, without a message id.
            std::string payload = std::to_string(s.version);
            payload.push_back('\0');
            payload += "20250102 09:30:00 EST";
            payload.push_back('\0');
            write_frame(s, payload);
            s.handshaken = true;
        }
        // Hang-ups and errors also go to recv, whose zero or negative result ends the session.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[65536];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            // Stamped once per read, so messages that arrive in the same read share one arrival
            // time.
            s.arrival = s.arrival_clock ? s.arrival_clock()
                                        : std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
            {
                std::lock_guard lock(_mutex);
                _raw_in.append(buf, static_cast<std::size_t>(n));
            }
            s.in.append(buf, static_cast<std::size_t>(n));
            if (s.version == 0 && !s.handshaken) {
                // "API\0" then a frame holding "v<min>..<max>[ options]".
                if (s.in.size() < 8) continue;
                if (s.in.compare(0, 4, std::string("API\0", 4)) != 0) break;
                const auto* p = reinterpret_cast<const unsigned char*>(s.in.data() + 4);
                const std::uint32_t len = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                          (std::uint32_t{p[2]} << 8) | p[3];
                if (s.in.size() < 8 + len) continue;
                const std::string range = s.in.substr(8, len);
                s.in.erase(0, 8 + len);
                const auto dots = range.find("..");
                // Parsing stops at the first non-digit, so "v100..176 opts" gives 176 and any
                // options are ignored. Without dots the maximum is 0.
                const int client_max = dots == std::string::npos ? 0 : to_int(range.substr(dots + 2));
                Script script;
                {
                    std::lock_guard lock(_mutex);
                    script = _script;
                    ClientMessage m;
                    m.name = "handshake";
                    m.fields = {{"range", range}};
                    m.arrival = s.arrival;
                    _log.push_back(m);
                }
                _changed.notify_all();
                // The lower side wins: a script at 176 and a client maximum of 187 give 176.
                s.version = std::min(script.server_version, client_max);
                if (script.handshake == Handshake::close) break;
                // No deadline is set, so the hello is never sent and the client is left waiting on
                // an open connection.
                if (script.handshake == Handshake::silent) continue;
                // A deadline instead of a sleep keeps the loop responsive to stop and drop during
                // the delay. The hello itself goes out at the top of a later pass.
                s.answer_at = Clock::now() + std::chrono::milliseconds(
                                                 script.handshake == Handshake::delay ? script.handshake_delay_ms : 0);
                if (script.handshake == Handshake::answer) {
                    s.answer_at = Clock::now();
                }
                continue;
            }
            // One read can hold several frames or end in the middle of one, so complete frames are
            // handled in turn and the rest stays buffered.
            while (s.in.size() >= 4) {
                const auto* p = reinterpret_cast<const unsigned char*>(s.in.data());
                const std::uint32_t len = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                          (std::uint32_t{p[2]} << 8) | p[3];
                if (s.in.size() < 4 + len) break;
                const std::string payload = s.in.substr(4, len);
                s.in.erase(0, 4 + len);
                on_message(s, payload);
                // Frames behind the one that asked for the close are neither logged nor answered.
                if (s.close_after_write) break;
            }
            if (s.close_after_write) break;
        }
    }
    ::close(fd);
    {
        // Cleared after the socket is closed, so a successful wait_for_disconnect means the close
        // has already happened.
        std::lock_guard lock(_mutex);
        _client_connected = false;
    }
    _changed.notify_all();
}

// Names the fields by position, logs the message, then answers it. Because logging comes first, a
// waiter that sees the message can't assume the answer has been written.
void FakeTws::on_message(Session& s, const std::string& payload) {
    const std::vector<std::string> f = split_fields(payload);
    ClientMessage m;
    // An empty payload gets -1 and is logged as "unknown".
    m.id = f.empty() ? -1 : to_int(f[0]);
    std::vector<std::string> keys;
    bool contract_layout = false;
    switch (m.id) {
        case 71: m.name = "startApi"; keys = {"version", "clientId", "optionalCapabilities"}; break;
        case 1: m.name = "reqMktData"; keys = {"version", "reqId"}; contract_layout = true; break;
        case 2: m.name = "cancelMktData"; keys = {"version", "reqId"}; break;
        case 9: m.name = "reqContractDetails"; keys = {"version", "reqId"}; contract_layout = true; break;
        // This request has no version field, so its first key is reqId.
        case 20: m.name = "reqHistoricalData"; keys = {"reqId"}; contract_layout = true; break;
        case 25: m.name = "cancelHistoricalData"; keys = {"version", "reqId"}; break;
        case 59: m.name = "reqMarketDataType"; keys = {"version", "marketDataType"}; break;
        case 78:
            m.name = "reqSecDefOptParams";
            keys = {"reqId", "underlyingSymbol", "futFopExchange", "underlyingSecType", "underlyingConId"};
            break;
        case 6: m.name = "reqAccountUpdates"; keys = {"version", "subscribe", "acctCode"}; break;
        case 49: m.name = "reqCurrentTime"; keys = {"version"}; break;
        default: m.name = "unknown"; break;
    }
    if (contract_layout) {
        keys.insert(keys.end(), CONTRACT_KEYS.begin(), CONTRACT_KEYS.end());
        if (m.id == 1) {
            keys.insert(keys.end(), {"deltaNeutral", "genericTickList", "snapshot", "regulatorySnapshot",
                                     "mktDataOptions"});
        } else if (m.id == 9) {
            keys.insert(keys.end(), {"includeExpired", "secIdType", "secId"});
            if (s.version >= 176) keys.push_back("issuerId");
        } else {
            keys.insert(keys.end(), {"includeExpired", "endDateTime", "barSizeSetting", "durationStr", "useRTH",
                                     "whatToShow", "formatDate", "keepUpToDate", "chartOptions"});
        }
    }
    if (m.name == "unknown") {
        // Fields of unknown messages are keyed by position: "1" is the first one after the message
        // id.
        for (std::size_t i = 1; i < f.size(); ++i) m.fields.emplace_back(std::to_string(i), f[i]);
    } else {
        // The extra one is the message id: startApi has three keys, so four fields are expected. A
        // mismatch is only flagged; fields are paired as far as both lists go, and the message is
        // still answered.
        m.malformed = f.size() != keys.size() + 1;
        for (std::size_t i = 0; i < keys.size() && i + 1 < f.size(); ++i) m.fields.emplace_back(keys[i], f[i + 1]);
    }
    m.arrival = s.arrival;
    bool drop = false;
    {
        std::lock_guard lock(_mutex);
        _log.push_back(m);
        // Recorded under the same lock as the log entry, so a test that has seen the request in
        // the log also finds it through mkt_req_id.
        if (m.id == 1) _mkt_requests.emplace_back(to_int(m.get("reqId")), m);
        // The trigger has the form "reqMktData|SPY"; a message without a symbol ends in a bare
        // "|". The counter comes last in the condition, so it advances only on matches, and
        // drop_at_nth = 2 closes on the second one. That message is logged but gets no answer.
        drop = !_script.drop_at.empty() && _script.drop_at == m.name + "|" + m.get("symbol") &&
               ++s.drop_seen == _script.drop_at_nth;
    }
    _changed.notify_all();
    if (drop) {
        s.close_after_write = true;  // the session loop closes the socket
        return;
    }
    respond(s, m);
}

// Works on a copy of the script because write_frame takes the mutex itself, and holding it here
// would deadlock.
void FakeTws::respond(Session& s, const ClientMessage& m) {
    Script script;
    {
        std::lock_guard lock(_mutex);
        script = _script;
    }
    const auto error = [&](int reqId, int code, const std::string& text) {
        ServerMessage e(4);
        e.add(2).add(reqId).add(code).add(text);
        if (s.version >= 166) e.add("");
        write_frame(s, e.payload());
    };
    const int reqId = to_int(m.get("reqId"));
    if (m.name == "startApi") {
        if (script.client_ids_in_use.count(to_int(m.get("clientId")))) {
            error(-1, 326, "Unable to connect as the client id is already in use. Retry with a unique client id.");
            // The error is written before the session loop sees this flag, so the client gets the
            // reason before the close.
            s.close_after_write = true;
            return;
        }
        write_frame(s, ServerMessage(9).add(1).add(1).payload());
        s.api_started = true;
        s.noise_ms = script.noise_interval_ms;
        s.next_noise = Clock::now() + std::chrono::milliseconds(s.noise_ms);
        write_frame(s, ServerMessage(15).add(1).add(script.accounts).payload());
        error(-1, 2104, "Market data farm connection is OK:usfarm");
        error(-1, 2106, "HMDS data farm connection is OK:ushmds");
        error(-1, 2158, "Sec-def data farm connection is OK:secdefnj");
        for (const auto& [code, text] : script.errors_after_start) error(-1, code, text);
    } else if (m.name == "reqMarketDataType") {
        // Types 3 and above mean delayed data. This affects later subscriptions, not those already
        // answered.
        s.delayed = to_int(m.get("marketDataType")) >= 3;
    } else if (m.name == "reqMktData") {
        // A budget of 0 or less means no limit. With a budget of 2 the third open line is refused,
        // and refused requests don't count as open.
        if (script.line_budget > 0 && s.open_lines >= script.line_budget) {
            error(reqId, 101, "Max number of tickers has been reached");
            return;
        }
        // The key is the symbol alone, or "SPY|450|C" for options. The strike is parsed and
        // written again, so "450.0" and "450" lead to the same script entry.
        std::string key = m.get("symbol");
        if (m.get("secType") == "OPT" || m.get("secType") == "FOP") {
            char buf[32];
            auto [p, ec] = std::to_chars(buf, buf + sizeof buf, to_double(m.get("strike")));
            (void)ec;
            key += "|" + std::string(buf, p) + "|" + m.get("right");
        }
        // Applies only in live mode: the same request succeeds once the client has switched to
        // delayed data.
        if (!s.delayed && script.live_refused.count(key)) {
            error(reqId, 354,
                  "Requested market data is not subscribed. Check API status by selecting the Account menu then "
                  "under Management choose Market Data Subscription Manager and/or Data Subscriptions.");
            return;
        }
        ++s.open_lines;
        write_frame(s, ServerMessage(58).add(1).add(reqId).add(s.delayed ? 3 : 1).payload());
        if (s.delayed) {
            error(reqId, 10167, "Requested market data is not subscribed. Displaying delayed market data.");
        }
        const auto it = script.market.find(key);
        // With no entry the subscription stays open and counted but gets no ticks. The
        // delayed_only check below does the same to live requests.
        if (it == script.market.end()) return;
        if (!s.delayed && script.delayed_only.count(key)) return;
        std::vector<FakeTick> ticks = it->second;
        if (s.delayed) {
            for (auto& t : ticks) t.tickType = delayed_tick(t.tickType);
        }
        // Written here so that the ticks follow the type message in order.
        for (const FakeTick& t : ticks) write_frame(s, tick_message(reqId, t).payload());
    } else if (m.name == "cancelMktData") {
        // Lines are counted, not tracked by id, and a cancel with none open leaves the count at 0.
        if (s.open_lines > 0) --s.open_lines;
    } else if (m.name == "reqContractDetails") {
        // Points into the local script copy, which lives until this call returns.
        std::vector<const FakeContract*> hits;
        for (const FakeContract& c : script.contracts) {
            const auto want = [&](const std::string& key, const std::string& have) {
                const std::string v = m.get(key);
                return v.empty() || v == have;
            };
            const int conId = to_int(m.get("conId"));
            if (conId != 0 && conId != c.conId) continue;
            const double strike = to_double(m.get("strike"));
            if (strike != 0.0 && strike != c.strike) continue;
            // Keeps only the date, so "20250117 08:30 EST" becomes "20250117". The prefix test
            // below then lets a request for the month "202501" match it.
            const std::string expiry = c.lastTradeDateOrContractMonth.substr(0, c.lastTradeDateOrContractMonth.find(' '));
            const std::string asked = m.get("lastTradeDateOrContractMonth");
            if (!asked.empty() && expiry.rfind(asked, 0) != 0) continue;
            if (!want("symbol", c.symbol) || !want("secType", c.secType) || !want("right", c.right) ||
                !want("currency", c.currency) || !want("tradingClass", c.tradingClass) ||
                !want("multiplier", c.multiplier)) {
                continue;
            }
            const std::string ex = m.get("exchange");
            // SMART and an empty exchange match contracts on any exchange.
            if (!ex.empty() && ex != "SMART" && ex != c.exchange) continue;
            hits.push_back(&c);
        }
        if (hits.empty()) {
            // An error replaces both the details and the end message.
            error(reqId, 200, "No security definition has been found for the request");
            return;
        }
        for (const FakeContract* c : hits) {
            ServerMessage d(10);
            // Fields are read by position, so this version field and the later version-dependent
            // ones must appear exactly on their side of 164, or the fields after them shift.
            if (s.version < 164) d.add(8);
            d.add(reqId).add(c->symbol).add(c->secType).add(c->lastTradeDateOrContractMonth).add(c->strike)
                .add(c->right).add(c->exchange).add(c->currency).add(c->localSymbol).add(c->marketName)
                .add(c->tradingClass).add(c->conId).add(c->minTick);
            if (s.version < 164) d.add("");  // md size multiplier
            d.add(c->multiplier).add("ACTIVETIM,AD,LMT,MKT").add("SMART,CBOE").add(1).add(0).add(c->longName)
                .add(c->primaryExchange).add("202501").add("").add("").add("").add(c->timeZoneId)
                .add("20250102:0930-20250102:1615").add("20250102:0930-20250102:1600").add("").add("").add(0)
                .add(1).add("").add("").add("26").add("").add("");
            if (s.version < 164) d.add("1");  // minimum size tick
            if (s.version >= 164) d.add("1").add("1").add("1");
            write_frame(s, d.payload());
        }
        write_frame(s, ServerMessage(52).add(1).add(reqId).payload());
    } else if (m.name == "reqSecDefOptParams") {
        const auto it = script.chains.find(m.get("underlyingSymbol"));
        // An unknown underlying is no error: the client gets just the end message.
        if (it != script.chains.end()) {
            for (const FakeChain& c : it->second) {
                const std::string ex = m.get("futFopExchange");
                if (!ex.empty() && ex != c.exchange) continue;
                ServerMessage o(75);
                // Each list is preceded by its length, which tells the reader where the strikes
                // begin.
                o.add(reqId).add(c.exchange).add(c.underlyingConId).add(c.tradingClass).add(c.multiplier)
                    .add(static_cast<int>(c.expirations.size()));
                for (const auto& e : c.expirations) o.add(e);
                o.add(static_cast<int>(c.strikes.size()));
                for (const auto& k : c.strikes) o.add(k);
                write_frame(s, o.payload());
            }
        }
        write_frame(s, ServerMessage(76).add(reqId).payload());
    } else if (m.name == "reqHistoricalData") {
        std::string key = m.get("symbol") + "|" + m.get("barSizeSetting");
        // Bars scripted for a specific data type win: "SPY|1 day|TRADES" is used if present,
        // otherwise "SPY|1 day". The silent_history check uses whichever key was chosen.
        if (script.bars.count(key + "|" + m.get("whatToShow"))) key += "|" + m.get("whatToShow");
        // No answer at all, not even an error, so the client's own timeout has to end the request.
        if (script.silent_history.count(key)) return;
        const auto it = script.bars.find(key);
        if (it == script.bars.end()) {
            error(reqId, 162, "Historical Market Data Service error message:HMDS query returned no data");
            return;
        }
        const bool epoch = m.get("formatDate") == "2";
        ServerMessage h(17);
        // The bar count precedes the bars. An entry with an empty list is answered with a count of
        // 0, unlike a missing entry, which gets the error.
        h.add(reqId).add("20241001 09:30:00").add("20250102 16:00:00").add(static_cast<int>(it->second.size()));
        for (const FakeBar& b : it->second) {
            h.add(epoch ? b.date2 : b.date1).add(b.open).add(b.high).add(b.low).add(b.close).add(b.volume).add(b.wap)
                .add(b.count);
        }
        write_frame(s, h.payload());
    } else if (m.name == "reqCurrentTime") {
        // A fixed time, the same instant as the 09:30:00 EST in the hello.
        write_frame(s, ServerMessage(49).add(1).add(static_cast<std::int64_t>(1735828200)).payload());
    }
}

}  // namespace pelko::test
