/*
 * Runs one TCP session with TWS or IB Gateway on the thread that called connect; the loop turns
 * while connect, sleep or a waiting request runs it. Outgoing messages go from enqueue to the
 * outbox, through the pacer into write_buffer and on to the socket. Incoming bytes go through the
 * frame reader to the dispatcher, whose pending requests, lines and accounts the public methods
 * then look up. Other threads hand work to the loop through the posted-call queue, whose pipe
 * wakes the poll. Both lose and disconnect clear the session's state, so a later connect starts
 * with empty buffers.
 */
#include "data/providers/ibkr/tws/tws_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <locale.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <clocale>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "data/providers/ibkr/tws/codec.h"
#include "data/providers/ibkr/tws/dispatcher.h"
#include "data/providers/ibkr/tws/pacer.h"
#include "core/logger.h"

namespace pelko::tws {
namespace {

// The C locale's texts of the system's errors: the user-facing connection texts are found by
// English words, whatever language the user's desktop runs in.
locale_t c_locale() {
    // Made once and kept for the life of the process. newlocale may fail and give a null handle,
    // so both users test it and fall back to the text of the current locale.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    return c;
}

std::string os_error(int err) {
    const locale_t c = c_locale();
    return c ? ::strerror_l(err, c) : std::strerror(err);
}

// gai_strerror follows the thread's locale: the calling thread takes the C locale around it.
std::string resolver_error(int rc) {
    const locale_t previous = c_locale() ? ::uselocale(c_locale()) : locale_t{};
    std::string text = ::gai_strerror(rc);
    if (previous) ::uselocale(previous);
    return text;
}

// Under a clock other than the system's, real waiting says nothing about that clock: the loop
// waits at most this long at a time before it reads the clock again.
constexpr double INJECTED_CLOCK_SLICE_S = 0.001;

// Only a plain pointer to monotonic_seconds counts as the system clock. A lambda that merely calls
// it is taken for another clock, and the loop then polls in short slices.
bool is_system_clock(const MonotonicClock& clock) {
    const auto* fn = clock.target<double (*)()>();
    return fn && *fn == &monotonic_seconds;
}

#ifdef POLLRDHUP
// Where the platform has it, POLLRDHUP also reports a peer that has shut only its sending side;
// POLLHUP alone comes when both directions are down.
constexpr short PEER_CLOSED = POLLRDHUP | POLLHUP | POLLERR;
#else
constexpr short PEER_CLOSED = POLLHUP | POLLERR;
#endif

bool is_loopback(const sockaddr* sa) {
    if (sa->sa_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(sa);
        return (ntohl(in4->sin_addr.s_addr) >> 24) == 127;
    }
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return in6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// The posted-call queue; shared with every poster handed out, so a poster outlives the client.
struct LoopQueue {
    // Guards calls and closed, and also the pipe traffic, so that a wake byte and the call it
    // announces are added and taken together.
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
    bool closed = false;
    int wake_read = -1;
    int wake_write = -1;

    LoopQueue() {
        int fds[2];
        // If no pipe can be made, both ends stay at -1 and posting still works; the call then
        // waits until the loop's next turn instead of waking the poll.
        if (::pipe(fds) == 0) {
            wake_read = fds[0];
            wake_write = fds[1];
            // Both ends are non-blocking: take reads until the pipe is empty and must not hang
            // there, and post must not block on a full pipe while it holds the mutex.
            for (int fd : fds) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
        }
    }
    ~LoopQueue() {
        if (wake_read >= 0) ::close(wake_read);
        if (wake_write >= 0) ::close(wake_write);
    }
    void post(std::function<void()> fn) {
        std::lock_guard lock(mutex);
        if (closed) throw std::runtime_error("TWS client event loop is closed");
        calls.push_back(std::move(fn));
        if (wake_write >= 0) {
            const char byte = 1;
            // A failed write on a full pipe loses nothing: the bytes already in it wake the poll,
            // and one wake-up takes the whole queue.
            [[maybe_unused]] auto n = ::write(wake_write, &byte, 1);
        }
    }
    // Empties the pipe and the queue under one lock, then hands the calls to the caller, who runs
    // them without the lock. A call may therefore post another one without a deadlock.
    std::deque<std::function<void()>> take() {
        std::lock_guard lock(mutex);
        char buf[64];
        while (wake_read >= 0 && ::read(wake_read, buf, sizeof buf) > 0) {
        }
        return std::exchange(calls, {});
    }
    // Calls still waiting are dropped without being run, and each later post throws.
    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        calls.clear();
    }
};

}  // namespace

struct TwsClient::Impl {
    // Must stay declared before dispatcher, pacer and system_clock: members are built in
    // declaration order, and these three read it in the constructor.
    ClientOptions opt;
    Logger log_client = get_logger("data.providers.ibkr.tws.client");
    Logger log_api = get_logger("data.providers.ibkr.tws.ib");
    std::shared_ptr<LoopQueue> queue = std::make_shared<LoopQueue>();
    Dispatcher dispatcher;

    int fd = -1;
    // True only from an accepted server hello until the loss or the disconnect, so a valid fd
    // alone does not mean a usable session. Atomic, because isConnected reads it without a thread
    // check.
    std::atomic<bool> connected{false};
    bool handshake_done = false;
    int server_version = 0;
    std::string connection_time;
    int client_id = -1;
    // Set by connect. Until the first connect it holds the default id, and check_thread lets every
    // thread through.
    std::thread::id owner;
    // The text require_connected throws once the session is gone; connect clears it, lose and
    // disconnect fill it.
    std::string lost_reason;

    codec::FrameReader reader;
    // A message, numbered in the order it was handed over (the handshake, outside the count, 0).
    struct Outgoing {
        std::string bytes;
        std::uint64_t number = 0;
        int line = 0;  // the line a market-data request opens, so that its cancel can catch it
    };
    // One run of bytes for send; buffered keeps the frame borders that are lost in it. The two
    // must change together, or written_through reports wrong numbers.
    std::string write_buffer;
    // The frames in write_buffer, oldest first: their sizes and numbers.
    std::deque<std::pair<std::size_t, std::uint64_t>> buffered;
    std::size_t front_written = 0;  // bytes of buffered.front() already sent
    std::deque<Outgoing> outbox;     // held by the pacer
    Pacer pacer;
    const bool system_clock;
    // Together with next_req_id this keeps counting across sessions: connect resets neither, so
    // message numbers and request ids do not repeat within one client.
    std::uint64_t queued_count = 0;
    int next_req_id = 1;
    // Above 0 while a posted call or the dispatcher runs. check_can_wait then refuses to wait,
    // which keeps the loop from being entered again from within its own callback.
    int callback_depth = 0;

    explicit Impl(ClientOptions o)
        : opt(std::move(o)),
          dispatcher(0, opt.wall_clock),
          pacer(opt.max_messages_per_second, opt.pacing_burst, opt.pacing_window),
          system_clock(is_system_clock(opt.clock)) {}

    double now() const { return opt.clock(); }

    void check_thread(const char* what) const {
        if (owner != std::thread::id{} && std::this_thread::get_id() != owner) {
            throw TwsError(fmt::format("{} must run on the TWS connection's own thread", what));
        }
    }
    void check_can_wait(const char* what) const {
        check_thread(what);
        if (callback_depth > 0) throw TwsError(fmt::format("{} may not wait inside a TWS loop callback", what));
    }
    void require_connected() const {
        if (!connected.load()) {
            throw TwsConnectionError(lost_reason.empty() ? "Not connected to TWS/IB Gateway" : lost_reason);
        }
    }

    // ---- outgoing ---------------------------------------------------------------------
    void enqueue(std::string payload, int line = 0) {
        // The number is given at hand-over, before the pacer decides. A request later dropped from
        // the outbox leaves a gap in the numbers that are sent, which written_through allows for.
        outbox.push_back(Outgoing{codec::frame(payload), ++queued_count, line});
        flush();
    }

    void buffer(std::string bytes, std::uint64_t number) {
        buffered.emplace_back(bytes.size(), number);
        write_buffer += bytes;
    }

    // Moves what the budget allows from the outbox to the socket.
    void flush() {
        // One clock reading serves the whole batch. The outbox is tested before pacer.take, since
        // take spends a token on success and must not be asked when there is nothing to send.
        const double t = now();
        while (!outbox.empty() && pacer.take(t)) {
            buffer(std::move(outbox.front().bytes), outbox.front().number);
            outbox.pop_front();
        }
        write_some();
    }

    // Turns a byte count from send into finished frames, as one send may end in the middle of a
    // frame. With frames of 10 and 20 bytes, a send of 15 removes the first and leaves
    // front_written at 5; a further 15 makes it 20, which removes the second and leaves 0.
    void account_written(std::size_t n) {
        front_written += n;
        while (!buffered.empty() && front_written >= buffered.front().first) {
            front_written -= buffered.front().first;
            buffered.pop_front();
        }
    }

    // Messages go out in order, so every one before the first still unwritten is out (or was
    // dropped unsent, below).
    std::uint64_t written_through() const {
        // The handshake has number 0 and is skipped. With frames 7 and 8 buffered the answer is 6,
        // even if part of 7 has left. With nothing buffered, the outbox's front sets the limit;
        // with both empty, the answer is queued_count, which is also the case after a lost
        // connection has dropped them.
        for (const auto& [size, number] : buffered)
            if (number > 0) return number - 1;
        return outbox.empty() ? queued_count : outbox.front().number - 1;
    }

    // Ends a line. A request the pacer still holds is dropped instead, and then no cancel is
    // needed: a window moving faster than the budget sends only what is still wanted.
    void end_line(int reqId) {
        dispatcher.remove_line(reqId);
        // Messages that open no line carry 0 here, and request ids start at 1, so only a
        // market-data request can match.
        const auto held = std::find_if(outbox.begin(), outbox.end(), [&](const Outgoing& o) { return o.line == reqId; });
        if (held != outbox.end()) {
            outbox.erase(held);
            // The erased request took no token from the pacer, so its place in the budget goes to
            // the next message.
            return;
        }
        enqueue(codec::encode_cancel_mkt_data(reqId));
    }

    void write_some() {
        while (fd >= 0 && !write_buffer.empty()) {
            const ssize_t n = ::send(fd, write_buffer.data(), write_buffer.size(), MSG_NOSIGNAL);
            if (n > 0) {
                write_buffer.erase(0, static_cast<std::size_t>(n));
                account_written(static_cast<std::size_t>(n));
                continue;
            }
            // The kernel's buffer is full. The rest stays in write_buffer, and turn asks poll for
            // POLLOUT until it has gone.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n < 0 && errno == EINTR) continue;
            lose(fmt::format("TWS connection lost while sending: {}", os_error(errno)));
            return;
        }
    }

    // What is already written out (the last cancels among it) leaves before the socket closes: a
    // send buffer the peer has not emptied yet is waited on, briefly, rather than dropped.
    void flush_written() {
        // This limit runs on the real steady clock and not on opt.clock, since an injected clock
        // need not advance while poll waits.
        constexpr int FLUSH_LIMIT_MS = 250;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(FLUSH_LIMIT_MS);
        write_some();
        // Only frames the pacer has already let through are in write_buffer. Messages still in the
        // outbox are not sent here; disconnect drops them afterwards.
        while (fd >= 0 && !write_buffer.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            write_some();
        }
    }

    // Closing a socket that still holds unread ticks makes the kernel reset the connection, and a
    // reset lets the peer drop what it has not read yet (the last cancels among it). So the write
    // side is shut first and what still arrives is read and dropped until the peer closes too,
    // for a short while at most.
    void close_gracefully() {
        // Real time again, for the same reason as in flush_written; the wait below uses what is
        // left of it, so an interrupted poll does not start the limit anew.
        constexpr int DRAIN_LIMIT_MS = 500;
        ::shutdown(fd, SHUT_WR);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(DRAIN_LIMIT_MS);
        char sink[16384];
        for (;;) {
            const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n > 0) continue;
            if (n == 0) break;  // the peer closed its side
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
        }
        ::close(fd);
    }

    // Seconds until the budget lets the next queued message go, or a large number.
    double pacing_wait() const {
        // Large enough that turn's std::min picks the caller's own wait: with nothing queued, the
        // pacer gives no reason to wake up early.
        if (outbox.empty()) return 1e9;
        return pacer.wait(now());
    }

    // ---- incoming / loop -------------------------------------------------------------
    void lose(const std::string& reason) {
        // Makes a second report harmless and keeps the first reason, for example when a failed
        // send inside a callback is followed by the loop's own checks.
        if (fd < 0) return;
        ::close(fd);
        fd = -1;
        // Before the handshake is accepted this is false, so nothing is logged here; connect
        // throws its own text for that case.
        const bool was_connected = connected.exchange(false);
        lost_reason = reason;
        if (was_connected) log_client->warn("[TWS] {}", reason);
        reset_session_state();
    }

    // Half-received frames, unsent bytes, lines and pending requests all belong to one session.
    // Left in place, the rest of an old frame would be read as the start of the new session's
    // first one.
    void reset_session_state() {
        write_buffer.clear();
        buffered.clear();
        front_written = 0;
        outbox.clear();  // nothing of it will ever be sent
        reader = codec::FrameReader{};
        dispatcher.clear_lines();
        for_each_pending_fail();
    }

    void for_each_pending_fail() { dispatcher.clear_pending(); }

    void run_posted() {
        // Takes the queue as it stands. What these calls post in turn runs at the next run_posted,
        // so a call that keeps reposting itself cannot hold the loop here.
        auto calls = queue->take();
        for (auto& fn : calls) {
            ++callback_depth;
            // An exception from one call is logged and goes no further, so the remaining calls of
            // the batch still run.
            try {
                fn();
            } catch (const std::exception& e) {
                log_client->error("[TWS] Posted call failed: {}", e.what());
            } catch (...) {
                log_client->error("[TWS] Posted call failed");
            }
            --callback_depth;
        }
    }

    void read_available() {
        char buf[65536];
        // Reads until the socket reports that it is empty, and dispatches after each chunk, so
        // complete frames do not pile up in the reader.
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) {
                try {
                    reader.feed(buf, static_cast<std::size_t>(n));
                } catch (const ProtocolError& e) {
                    protocol_failure(e.what());
                    return;
                }
                // The frame must stay in the reader for connect, which takes it with reader.next;
                // dispatch_frames would hand the server's hello to the dispatcher as an ordinary
                // message.
                if (!handshake_done) return;  // the handshake reads its own frame
                dispatch_frames();
                // A callback may have disconnected, or a failed send may have lost the connection,
                // and recv must not run on a descriptor that is already closed.
                if (fd < 0) return;
                continue;
            }
            if (n == 0) {
                lose("TWS/IB Gateway closed the connection");
                return;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            lose(fmt::format("TWS connection lost: {}", os_error(errno)));
            return;
        }
    }

    void dispatch_frames() {
        std::string_view payload;
        try {
            // The descriptor is tested before each frame: once a callback ends the session, the
            // reader has been replaced and no further frame of it is to be handled.
            while (fd >= 0 && reader.next(payload)) {
                ++callback_depth;
                try {
                    // The depth must come back down on both paths. Left raised by an exception, it
                    // would make every later waiting call throw. A ProtocolError ends the
                    // connection below; any other exception goes on to whoever runs the loop.
                    dispatcher.handle(payload);
                } catch (...) {
                    --callback_depth;
                    throw;
                }
                --callback_depth;
            }
        } catch (const ProtocolError& e) {
            protocol_failure(e.what());
        }
    }

    void protocol_failure(const std::string& what) {
        log_client->error("[TWS] Protocol error, closing the connection: {}", what);
        lose(fmt::format("TWS connection ended: {}", what));
    }

    // One turn of the loop, waiting at most `max_wait` seconds for something to happen.
    void turn(double max_wait) {
        // Posted calls come before the flush, so the requests they queue can leave in this same
        // turn.
        run_posted();
        if (fd >= 0) flush();
        double wait = std::max(0.0, std::min(max_wait, pacing_wait()));
        // For instance, a wait of 0.5 s becomes 0.001 s, one poll of 1 ms, after which run_for
        // reads the injected clock again.
        if (!system_clock) wait = std::min(wait, INJECTED_CLOCK_SLICE_S);
        pollfd fds[2];
        nfds_t n = 0;
        if (queue->wake_read >= 0) fds[n++] = pollfd{queue->wake_read, POLLIN, 0};
        const int sock_index = fd >= 0 ? static_cast<int>(n) : -1;
        // POLLOUT is asked for only while bytes remain unsent. An idle socket is nearly always
        // writable, and asking for it then would make poll return at once each time.
        if (fd >= 0) fds[n++] = pollfd{fd, static_cast<short>(POLLIN | (write_buffer.empty() ? 0 : POLLOUT)), 0};
        // Rounded up: 0.0232 s becomes 24 ms. Rounded down, a rest below one millisecond would
        // become a poll of 0 ms and the loop would spin until the time had come.
        const int ms = static_cast<int>(std::ceil(wait * 1000.0));
        const int r = ::poll(fds, n, ms);
        // A time-out and an interrupted poll both end the turn; run_for checks its condition and
        // its deadline and starts another if needed.
        if (r <= 0) return;
        if (sock_index >= 0 && fd >= 0) {
            const short ev = fds[sock_index].revents;
            // write_some may lose the connection, so the descriptor is tested again before
            // reading. Reading on POLLHUP and POLLERR as well lets recv fetch what is left and
            // then report the end.
            if (ev & POLLOUT) write_some();
            if (fd >= 0 && (ev & (POLLIN | POLLHUP | POLLERR))) read_available();
        }
        // The call whose wake byte ended the poll runs now and not one turn later.
        run_posted();
    }

    // Runs the loop until `done` holds or `seconds` pass; at least one turn. True when done.
    template <class Done>
    bool run_for(double seconds, Done done) {
        // The deadline is fixed once on the client's clock, so turns cut short by ticks or posted
        // calls do not lengthen the wait. With 0 seconds and `done` not yet true, one turn still
        // handles what is ready.
        const double deadline = now() + std::max(0.0, seconds);
        for (;;) {
            if (done()) return true;
            const double left = deadline - now();
            turn(std::max(0.0, left));
            if (done()) return true;
            if (now() >= deadline) return false;
        }
    }

    int new_req_id() { return next_req_id++; }

    // For the calls that send without waiting: outside a loop callback, a peer that closed or
    // reset the socket ends the connection now, after what it sent before is dispatched, so the
    // caller hears of it instead of a request going nowhere. Inside a callback the loop is
    // already reading and meets the end itself at once.
    void require_live() {
        // Two checks are needed: the first catches an end already known, the last one an end that
        // the poll between them has just found.
        require_connected();
        if (callback_depth > 0 || fd < 0) return;
        // A zero time-out only looks and does not wait. POLLIN may be reported as well, but
        // ordinary ticks alone leave the socket to the loop.
        pollfd p{fd, static_cast<short>(POLLIN | PEER_CLOSED), 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & PEER_CLOSED)) return;
        read_available();
        // read_available loses the connection itself when it meets the end of the stream; this
        // covers the case where it stopped before that.
        if (connected.load()) lose("TWS/IB Gateway closed the connection");
        require_connected();
    }

    // Waits for a pending request; false on time-out. Throws when the connection is lost.
    bool wait_pending(int reqId, double timeout) {
        const bool finished = run_for(timeout, [&] {
            // A lost connection counts as finished so that the wait stops at once; the code after
            // the loop then turns it into an exception.
            if (!connected.load()) return true;
            const PendingRequest* p = dispatcher.pending(reqId);
            // An entry that has vanished also ends the wait, so callers must look it up again and
            // test for null before they use the result.
            return p == nullptr || p->done;
        });
        if (!connected.load()) {
            dispatcher.remove_pending(reqId);
            require_connected();
        }
        return finished;
    }

    // ---- connect ------------------------------------------------------------------------
    // A loopback address literal (127.0.0.0/8, ::1), or "localhost" resolved to its loopback
    // addresses; every other host is refused before any lookup.
    std::vector<sockaddr_storage> resolve_loopback(const std::string& host, int port) {
        // Builds the exception for three places: a name other than localhost, a literal outside
        // loopback, and localhost resolving to no loopback address.
        const auto refuse = [&] {
            return TwsConnectionError(fmt::format(
                "Refusing to connect to '{}': the TWS API is plaintext and unauthenticated, so only a TWS or IB "
                "Gateway on this computer (127.0.0.1, ::1 or localhost) is accepted",
                host));
        };
        std::vector<sockaddr_storage> out;
        // One storage serves both families. It starts zeroed, so the fields not set below, such as
        // the IPv6 scope, are 0.
        sockaddr_storage ss{};
        auto* in4 = reinterpret_cast<sockaddr_in*>(&ss);
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
        if (::inet_pton(AF_INET, host.c_str(), &in4->sin_addr) == 1) {
            in4->sin_family = AF_INET;
            in4->sin_port = htons(static_cast<std::uint16_t>(port));
        } else if (::inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(static_cast<std::uint16_t>(port));
        } else {
            std::string lower = host;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The comparison ignores case, so "LocalHost" is accepted too. This test stands before
            // getaddrinfo, so no other name is ever looked up.
            if (lower != "localhost") throw refuse();
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* res = nullptr;
            const std::string service = std::to_string(port);
            const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
            if (rc != 0) {
                throw TwsConnectionError(fmt::format("Cannot resolve TWS host '{}': {}", host, resolver_error(rc)));
            }
            for (addrinfo* a = res; a; a = a->ai_next) {
                // What localhost means is set by the computer's own configuration, so each result
                // is checked and those outside loopback are left out.
                if (!is_loopback(a->ai_addr)) continue;
                sockaddr_storage found{};
                std::memcpy(&found, a->ai_addr, a->ai_addrlen);
                out.push_back(found);
            }
            ::freeaddrinfo(res);
            if (out.empty()) throw refuse();
            return out;
        }
        if (!is_loopback(reinterpret_cast<const sockaddr*>(&ss))) throw refuse();
        out.push_back(ss);
        return out;
    }

    void tcp_connect(const std::string& host, int port, double deadline) {
        std::string last_error = "no address";
        for (const sockaddr_storage& ss : resolve_loopback(host, port)) {
            // Non-blocking from the start: connect can then be limited by the deadline, and the
            // later send and recv loops rely on EAGAIN to stop.
            const int s = ::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (s < 0) {
                last_error = os_error(errno);
                continue;
            }
            const socklen_t len = ss.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
            int rc = ::connect(s, reinterpret_cast<const sockaddr*>(&ss), len);
            if (rc != 0 && errno == EINPROGRESS) {
                pollfd p{s, POLLOUT, 0};
                const int ms = static_cast<int>(std::max(0.0, deadline - now()) * 1000.0);
                rc = ::poll(&p, 1, ms);
                // The deadline is shared by all addresses, so once it has passed there is no time
                // for the next one and the whole attempt ends.
                if (rc == 0) {
                    ::close(s);
                    throw TwsConnectionError(fmt::format("Connecting to {}:{} timed out", host, port));
                }
                // Writability only says that the attempt has ended; SO_ERROR tells how. Its code
                // is copied to errno so that the failure path below reads one place for both kinds
                // of failure.
                int err = 0;
                socklen_t elen = sizeof err;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &elen);
                rc = err == 0 ? 0 : -1;
                errno = err;
            }
            if (rc == 0) {
                // TCP_NODELAY sends small requests at once instead of holding them back to be
                // joined with later ones; the pacer alone decides the spacing.
                int one = 1;
                ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                fd = s;
                return;
            }
            last_error = os_error(errno);
            ::close(s);
        }
        throw TwsConnectionError(fmt::format("Failed to connect to {}:{}: {}", host, port, last_error));
    }

    void connect(const std::string& host, int port, int id, double timeout) {
        // A descriptor without `connected` means a handshake is under way, for example when a
        // posted call tries to connect during it; that is refused as well.
        if (connected.load() || fd >= 0) throw TwsError("Already connected to TWS/IB Gateway");
        if (queue->closed) throw TwsError("TWS client event loop is closed");
        // From here on the calling thread owns the client, and check_thread throws on any other
        // until a later connect moves the ownership.
        owner = std::this_thread::get_id();
        lost_reason.clear();
        handshake_done = false;
        dispatcher.reset_session();
        dispatcher.set_server_version(0);
        // One deadline covers the TCP connect, the server's hello and the API start, so a slow
        // first step leaves less time for the others.
        const double deadline = now() + timeout;
        log_client->info("[TWS] Connecting to {}:{} with client id {}", host, port, id);
        tcp_connect(host, port, deadline);
        pacer.refill(now());
        // Goes straight to the buffer with number 0: it passes neither the pacer nor the message
        // count.
        buffer(codec::handshake(MIN_ADVERTISED_VERSION, MAX_CLIENT_VERSION), 0);
        write_some();

        // The server's first frame: its version and connection time.
        std::string_view hello_payload;
        bool have_hello = false;
        while (!have_hello) {
            if (fd < 0) {
                throw TwsConnectionError(lost_reason.empty() ? "TWS/IB Gateway closed the connection" : lost_reason +
                                                                   " during the API handshake");
            }
            // The reader is asked before the wait, because one turn may already have brought the
            // whole frame.
            try {
                have_hello = reader.next(hello_payload);
            } catch (const ProtocolError& e) {
                protocol_failure(e.what());
                throw TwsConnectionError(lost_reason);
            }
            if (have_hello) break;
            const double left = deadline - now();
            if (left <= 0) {
                // Each failure here closes the socket before it throws. Otherwise fd would stay
                // set and the next connect would be refused as already connected.
                lose("handshake timed out");
                throw TwsConnectionError(
                    fmt::format("TWS/IB Gateway at {}:{} did not answer the API handshake (timed out)", host, port));
            }
            turn(left);
        }
        codec::ServerHello hello;
        try {
            hello = codec::decode_server_hello(hello_payload);
        } catch (const ProtocolError& e) {
            protocol_failure(e.what());
            throw TwsConnectionError(lost_reason);
        }
        if (const auto refusal = version_refusal(hello.serverVersion)) {
            lose("version refused");
            log_client->error("[TWS] {}", *refusal);
            throw TwsConnectionError(*refusal);
        }
        server_version = hello.serverVersion;
        connection_time = hello.connectionTime;
        dispatcher.set_server_version(server_version);
        // Must be set before dispatch_frames and the next turn: from now on read_available passes
        // frames to the dispatcher.
        handshake_done = true;
        client_id = id;
        connected.store(true);
        log_client->info("[TWS] Server version {}, connection time {}", server_version, connection_time);

        // The first message through the pacer and the first one numbered in this session;
        // `connected` is already true, so a failed send is logged as a loss.
        enqueue(codec::encode_start_api(id));
        // read_available left these frames in the reader during the handshake. Nothing on the
        // socket would announce them again, so they are handled before the wait.
        dispatch_frames();  // anything that came with the hello
        const bool ready = run_for(std::max(0.0, deadline - now()), [&] {
            // Both the next valid id and the account list are awaited, and a loss ends the wait
            // early.
            return !connected.load() || (dispatcher.next_valid_id() && dispatcher.accounts_received());
        });
        if (!connected.load()) {
            std::string text = "TWS/IB Gateway closed the connection during the API start";
            // An error the server sent before it closed often names the cause, so the last one is
            // added to the text.
            if (auto e = dispatcher.last_error()) text += fmt::format(": TWS error {}: {}", e->first, e->second);
            throw TwsConnectionError(text);
        }
        // Only a missing id is fatal. If the id came but the accounts did not arrive in time, the
        // connection is kept and managedAccounts shows what is known.
        if (!ready && !dispatcher.next_valid_id()) {
            lose("API start timed out");
            throw TwsConnectionError(
                fmt::format("TWS/IB Gateway at {}:{} did not start the API session (timed out)", host, port));
        }
        log_client->info("[TWS] Connected, client id {}", id);
    }

    // Order matters: pending bytes are flushed, the socket is shut and drained, and only then is
    // the state cleared. Does nothing when no socket is open.
    void disconnect() {
        if (fd < 0) return;
        flush_written();
        if (fd < 0) return;  // lost while flushing
        close_gracefully();
        fd = -1;
        connected.store(false);
        // Set so that a later request throws this text and not the reason of an earlier loss.
        lost_reason = "Disconnected from TWS/IB Gateway";
        reset_session_state();
        log_client->info("[TWS] Disconnected");
    }
};

TwsClient::TwsClient(ClientOptions options) : _impl(std::make_unique<Impl>(std::move(options))) {}

TwsClient::~TwsClient() {
    // A destructor that lets an exception out ends the program, so whatever closing throws is
    // swallowed here.
    try {
        close_loop();
    } catch (...) {
    }
}

void TwsClient::connect(const std::string& host, int port, int clientId, bool /*readonly*/,
                        std::optional<double> timeout) {
    _impl->connect(host, port, clientId, timeout.value_or(_impl->opt.connect_timeout));
}

void TwsClient::disconnect() { _impl->disconnect(); }
bool TwsClient::isConnected() const { return _impl->connected.load(); }
int TwsClient::serverVersion() const { return _impl->server_version; }
std::string TwsClient::twsConnectionTime() const { return _impl->connection_time; }
int TwsClient::clientId() const { return _impl->client_id; }
std::vector<std::string> TwsClient::managedAccounts() const { return _impl->dispatcher.managed_accounts(); }

int TwsClient::add_error_handler(ErrorHandler handler) { return _impl->dispatcher.add_error_handler(std::move(handler)); }
void TwsClient::remove_error_handler(int id) { _impl->dispatcher.remove_error_handler(id); }

void TwsClient::sleep(double seconds) {
    _impl->check_can_wait("sleep");
    // The condition is never true, so the full time passes even if the connection is lost
    // meanwhile, and no exception tells of it. Ticks and posted calls are handled throughout.
    _impl->run_for(seconds, [] { return false; });
}

void TwsClient::post(std::function<void()> fn) { _impl->queue->post(std::move(fn)); }

LoopPoster TwsClient::poster() const {
    // The returned function holds the queue and not the client. After the client is gone it may
    // still be called, and throws because the queue is closed.
    std::shared_ptr<LoopQueue> q = _impl->queue;
    return [q](std::function<void()> fn) { q->post(std::move(fn)); };
}

// Final for this client: connect refuses to run once the queue is closed. The disconnect comes
// first, while posting is still allowed.
void TwsClient::close_loop() {
    _impl->disconnect();
    _impl->queue->close();
}

bool TwsClient::loop_closed() const {
    std::lock_guard lock(_impl->queue->mutex);
    return _impl->queue->closed;
}

std::vector<Contract> TwsClient::qualifyContracts(const std::vector<Contract*>& contracts,
                                                  std::optional<double> timeout) {
    Impl& m = *_impl;
    m.check_can_wait("qualifyContracts");
    m.require_connected();
    std::vector<std::pair<int, Contract*>> ids;
    ids.reserve(contracts.size());
    // All requests are queued before the wait, so their answers overlap and share one time-out.
    // Null pointers are skipped, and a contract listed twice is asked for twice.
    for (Contract* c : contracts) {
        if (!c) continue;
        const int id = m.new_req_id();
        PendingRequest p;
        p.kind = PendingRequest::Kind::contract_details;
        p.contract = *c;
        // Registered before the send: if enqueue loses the connection, clearing the pending
        // requests then covers this one too.
        m.dispatcher.add_pending(id, std::move(p));
        m.enqueue(codec::encode_req_contract_details(m.server_version, id, *c));
        ids.emplace_back(id, c);
    }
    const double t = timeout.value_or(m.opt.request_timeout);
    const bool finished = m.run_for(t, [&] {
        if (!m.connected.load()) return true;
        for (const auto& [id, c] : ids) {
            const PendingRequest* p = m.dispatcher.pending(id);
            // One open request keeps the wait going; an entry that has vanished does not.
            if (p && !p->done) return false;
        }
        return true;
    });
    // On a loss nothing is returned, not even contracts already answered: the reset has cleared
    // their entries.
    if (!m.connected.load()) m.require_connected();
    std::vector<Contract> qualified;
    for (const auto& [id, c] : ids) {
        PendingRequest* p = m.dispatcher.pending(id);
        if (!p) continue;
        // Only a single match changes the caller's contract and enters the result. With 3
        // contracts of which one is unknown and one ambiguous, 1 is returned and the other two
        // stay as they were.
        if (!p->done) {
            m.log_api->warn("[TWS] No contract details for {} {} {} within {} s", c->secType, c->symbol,
                               c->lastTradeDateOrContractMonth, t);
        } else if (p->details.empty()) {
            m.log_api->warn("[TWS] Unknown contract: {} {} {} {} {} {}", c->secType, c->symbol,
                               c->lastTradeDateOrContractMonth, c->strike, c->right, c->exchange);
        } else if (p->details.size() > 1) {
            m.log_api->warn("[TWS] Ambiguous contract: {} {} {} ({} matches)", c->secType, c->symbol,
                               c->lastTradeDateOrContractMonth, p->details.size());
        } else {
            *c = p->details.front().contract;
            qualified.push_back(*c);
        }
        // Also removes requests that timed out, so that an answer coming later finds no entry.
        m.dispatcher.remove_pending(id);
    }
    (void)finished;
    return qualified;
}

std::vector<Contract> TwsClient::qualifyContracts(std::vector<Contract>& contracts, std::optional<double> timeout) {
    std::vector<Contract*> ptrs;
    ptrs.reserve(contracts.size());
    for (Contract& c : contracts) ptrs.push_back(&c);
    return qualifyContracts(ptrs, timeout);
}

std::vector<Contract> TwsClient::qualifyContracts(Contract& contract, std::optional<double> timeout) {
    return qualifyContracts(std::vector<Contract*>{&contract}, timeout);
}

std::vector<ContractDetails> TwsClient::reqContractDetails(const Contract& contract, std::optional<double> timeout) {
    Impl& m = *_impl;
    m.check_can_wait("reqContractDetails");
    m.require_connected();
    const int id = m.new_req_id();
    PendingRequest p;
    p.contract = contract;
    m.dispatcher.add_pending(id, std::move(p));
    m.enqueue(codec::encode_req_contract_details(m.server_version, id, contract));
    // The result of the wait is not used: on a time-out the caller gets the details received by
    // then, perhaps none, while a lost connection throws.
    m.wait_pending(id, timeout.value_or(m.opt.request_timeout));
    std::vector<ContractDetails> out;
    if (PendingRequest* q = m.dispatcher.pending(id)) out = std::move(q->details);
    m.dispatcher.remove_pending(id);
    return out;
}

std::shared_ptr<Ticker> TwsClient::reqMktData(const Contract& contract, const std::string& genericTickList,
                                              bool snapshot, bool regulatorySnapshot) {
    Impl& m = *_impl;
    m.check_thread("reqMktData");
    m.require_live();
    std::shared_ptr<Ticker> ticker;
    if (auto old = m.dispatcher.line_of(contract)) {
        // A repeated request keeps the same Ticker object, so holders of the pointer and its
        // handlers follow the new line. The old values stay in it until new ticks replace them.
        ticker = m.dispatcher.ticker_of(*old);
        m.end_line(*old);
    } else {
        ticker = std::make_shared<Ticker>(contract);
    }
    const int id = m.new_req_id();
    // Added before the request is queued: a connection lost inside enqueue then clears this line
    // with the others instead of leaving it open for a dead session.
    m.dispatcher.add_line(id, ticker);
    // The id is passed as the line number too, which lets end_line find and drop the request while
    // the pacer still holds it.
    m.enqueue(codec::encode_req_mkt_data(m.server_version, id, contract, genericTickList, snapshot, regulatorySnapshot),
              id);
    return ticker;
}

void TwsClient::cancelMktData(const Contract& contract) {
    Impl& m = *_impl;
    m.check_thread("cancelMktData");
    m.require_live();
    const auto id = m.dispatcher.line_of(contract);
    // Cancelling a contract with no open line is allowed and sends nothing, so a repeated cancel
    // is harmless.
    if (!id) {
        m.log_api->debug("[TWS] cancelMktData: no open line for {} {}", contract.secType, contract.symbol);
        return;
    }
    m.end_line(*id);
}

std::shared_ptr<Ticker> TwsClient::ticker(const Contract& contract) const {
    const auto id = _impl->dispatcher.line_of(contract);
    // Null once the line has ended, even though a caller may still hold the Ticker itself.
    return id ? _impl->dispatcher.ticker_of(*id) : nullptr;
}

std::vector<std::shared_ptr<Ticker>> TwsClient::tickers() const { return _impl->dispatcher.tickers(); }

std::vector<OptionChain> TwsClient::reqSecDefOptParams(const std::string& underlyingSymbol,
                                                       const std::string& futFopExchange,
                                                       const std::string& underlyingSecType, int underlyingConId,
                                                       std::optional<double> timeout) {
    Impl& m = *_impl;
    m.check_can_wait("reqSecDefOptParams");
    m.require_connected();
    const int id = m.new_req_id();
    PendingRequest p;
    p.kind = PendingRequest::Kind::option_params;
    m.dispatcher.add_pending(id, std::move(p));
    m.enqueue(codec::encode_req_sec_def_opt_params(id, underlyingSymbol, futFopExchange, underlyingSecType,
                                                   underlyingConId));
    const double t = timeout.value_or(m.opt.request_timeout);
    const bool finished = m.wait_pending(id, t);
    std::vector<OptionChain> out;
    if (PendingRequest* q = m.dispatcher.pending(id)) {
        // Chains received before a time-out are still returned, with a warning. An error from TWS,
        // by contrast, gives an empty result.
        if (!finished) {
            m.log_api->warn("[TWS] Option parameters for {} incomplete after {} s ({} received)", underlyingSymbol,
                               t, q->chains.size());
        }
        if (q->error_code == 0) out = std::move(q->chains);
    }
    m.dispatcher.remove_pending(id);
    return out;
}

std::vector<BarData> TwsClient::reqHistoricalData(const Contract& contract, const std::string& endDateTime,
                                                  const std::string& durationStr, const std::string& barSizeSetting,
                                                  const std::string& whatToShow, bool useRTH, int formatDate,
                                                  bool keepUpToDate, double timeout) {
    Impl& m = *_impl;
    m.check_can_wait("reqHistoricalData");
    m.require_connected();
    const int id = m.new_req_id();
    PendingRequest p;
    p.kind = PendingRequest::Kind::historical;
    p.contract = contract;
    m.dispatcher.add_pending(id, std::move(p));
    codec::HistoricalRequest q{contract, endDateTime, durationStr, barSizeSetting, whatToShow, useRTH, formatDate,
                               keepUpToDate};
    m.enqueue(codec::encode_req_historical_data(m.server_version, id, q));
    const bool finished = m.wait_pending(id, timeout);
    std::vector<BarData> out;
    // Unlike option chains, bars that are incomplete at the time-out are not returned. The cancel
    // is queued like any other message, so it may leave a little later.
    if (!finished) {
        m.log_api->warn("[TWS] Historical data for {} timed out after {} s; cancelled", contract.symbol, timeout);
        m.enqueue(codec::encode_cancel_historical_data(id));
    } else if (PendingRequest* r = m.dispatcher.pending(id); r && r->error_code == 0) {
        out = std::move(r->bars);
    }
    m.dispatcher.remove_pending(id);
    return out;
}

void TwsClient::reqMarketDataType(int marketDataType) {
    _impl->check_thread("reqMarketDataType");
    _impl->require_connected();
    _impl->enqueue(codec::encode_req_market_data_type(marketDataType));
}

void TwsClient::reqAccountUpdates(bool subscribe, const std::string& account) {
    _impl->check_thread("reqAccountUpdates");
    _impl->require_connected();
    _impl->enqueue(codec::encode_req_account_updates(subscribe, account));
}

std::optional<std::int64_t> TwsClient::reqCurrentTime(std::optional<double> timeout) {
    Impl& m = *_impl;
    m.check_can_wait("reqCurrentTime");
    m.require_connected();
    // The old answer must go before the request is sent, or the wait would end at once with the
    // time of an earlier call.
    m.dispatcher.reset_current_time();
    m.enqueue(codec::encode_req_current_time());
    m.run_for(timeout.value_or(m.opt.request_timeout),
              [&] { return !m.connected.load() || m.dispatcher.current_time().has_value(); });
    // The wait also ends on a loss, which throws here; a plain time-out gives an empty optional.
    m.require_connected();
    return m.dispatcher.current_time();
}

// Counts only what the pacer holds. Bytes already let through but not yet taken by the kernel are
// not in this number.
std::size_t TwsClient::pending_outgoing() const { return _impl->outbox.size(); }
std::uint64_t TwsClient::queued_messages() const { return _impl->queued_count; }
// Comparable with a value of queued_messages taken earlier: once this reaches it, each message up
// to that one was handed to the kernel or dropped.
std::uint64_t TwsClient::written_messages() const { return _impl->written_through(); }

}  // namespace pelko::tws
