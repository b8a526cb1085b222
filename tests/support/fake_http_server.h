#pragma once
// A fake HTTP(S) server of ours on 127.0.0.1 (ephemeral port) for the tests of the outside data
// clients: it serves fixtures by path, records what was asked, and can be switched per path to
// fail the way real services do (error statuses, a stalled answer, a body cut short, a top level
// that is no object, an oversized body, a redirect). Only test executables that link cpp-httplib
// include it.

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#include <httplib.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelko::test {

// The program calls curl_global_init once in main; every test executable that talks to a fake
// server does it once before its first request.
inline const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

enum class FakeFailure {
    None,
    NotFound,         // 404 with a short error body
    ServerError,      // 500
    TooManyRequests,  // 429
    Delay,            // answers only after the stall (or when released): beyond any test time-out
    Truncated,        // announces the whole body, sends half, closes
    NonObject,        // 200 with a JSON array as the whole body
    Oversized,        // 200 with a body of 9 MiB and its length announced
    OversizedChunked, // the same without a length (chunked)
    RedirectToHttp,   // 302 to a plain-http address
};

struct FakeRequest {
    std::string path;    // decoded
    std::string target;  // as sent, query included
    std::string user_agent;
    std::string authorization;  // the Authorization header, empty when none was sent
    bool has_authorization = false;
    int remote_port = 0;  // one per client connection: distinct ports count the connections
    std::string method;        // "GET" or "POST"
    std::string content_type;  // the request's Content-Type header
    std::string body;          // a POST's body
    std::vector<std::pair<std::string, std::string>> headers;  // every request header, as sent
};

// One scripted answer: status, body and extra headers.
struct FakeResponse {
    int status = 200;
    std::string body = "{}";
    std::vector<std::pair<std::string, std::string>> headers;
};

// A 200 whose body leaves in pieces, each after a pause counted from the one before: a peer that
// trickles, or falls silent mid-body. A pause ends early at release(), so a test that has seen
// what it waits for ends a long silence at once.
struct PacedBody {
    struct Piece {
        double pause_s = 0.0;
        std::string bytes;  // empty: only the pause
    };
    std::vector<Piece> pieces;
    // Chunked (no length announced), else the length announced: when the pieces hold less, the
    // connection closes after the last one.
    bool chunked = false;
    std::size_t length = 0;

    std::size_t size() const {
        std::size_t n = 0;
        for (const Piece& p : pieces) n += p.bytes.size();
        return n;
    }
};

// A 200 whose body is made as it leaves, so a large one costs the server no memory: `total` bytes
// of `fill` in writes of `piece` bytes, its length announced (or chunked), falling silent for
// `stall_s` once `stall_after` bytes have left (a silence ends early at release()).
struct StreamedBody {
    std::uint64_t total = 0;
    std::size_t piece = 65536;
    bool chunked = false;
    std::uint64_t stall_after = UINT64_MAX;
    double stall_s = 0.0;
    char fill = 'x';
};

class FakeHttpServer final {
public:
    static constexpr std::size_t OVERSIZE_BYTES = 9u * 1024u * 1024u;
    static constexpr std::size_t WORKER_THREADS = 32;
    // The error body of the status switches: control characters a log line must not carry raw.
    static constexpr const char* ERROR_BODY = "{\"error\":\"nope\"}\n\x1b[31mred\x07";

    // `port`: where to listen; 0 for any free port.
    explicit FakeHttpServer(int port = 0) : _server(std::make_unique<httplib::Server>()), _scheme("http") {
        start(port);
    }
    // Serves TLS with the given PEM certificate and key.
    FakeHttpServer(const std::string& cert_file, const std::string& key_file)
        : _server(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())), _scheme("https") {
        if (!_server->is_valid()) throw std::runtime_error("TLS server could not load its certificate");
        start(0);
    }
    ~FakeHttpServer() {
        release();
        _server->stop();
        if (_thread.joinable()) _thread.join();
    }
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int port() const { return _port; }
    std::string base_url() const { return _scheme + "://127.0.0.1:" + std::to_string(_port); }

    // `key` is a path (decoded), or an exact target as sent ("/p?q=1"), which wins over its path.
    void serve(const std::string& key, std::string body, std::string content_type = "application/json",
               int status = 200) {
        std::lock_guard lock(_mutex);
        _fixtures[key] = Fixture{std::move(body), std::move(content_type), status};
    }
    void fail(const std::string& key, FakeFailure failure) {
        std::lock_guard lock(_mutex);
        _failures[key] = failure;
    }
    void clear_failures() {
        std::lock_guard lock(_mutex);
        _failures.clear();
    }
    // Answers the next requests of `key` with these responses, one each, before its fixture or
    // switch applies again.
    void script(const std::string& key, std::vector<FakeResponse> responses) {
        std::lock_guard lock(_mutex);
        auto& queue = _scripts[key];
        for (auto& r : responses) queue.push_back(std::move(r));
    }
    // Answers every request of `key` with this paced body.
    void pace(const std::string& key, PacedBody body) {
        std::lock_guard lock(_mutex);
        _paced[key] = std::make_shared<const PacedBody>(std::move(body));
    }
    // Answers every request of `key` with this generated body.
    void stream(const std::string& key, StreamedBody body) {
        std::lock_guard lock(_mutex);
        _streamed[key] = std::make_shared<const StreamedBody>(body);
    }
    // The size of the oversized switches' bodies (OVERSIZE_BYTES unless set).
    void set_oversize_bytes(std::size_t bytes) {
        std::lock_guard lock(_mutex);
        _oversize = bytes;
    }
    // Client connections seen so far (distinct remote ports).
    int connections() const {
        std::lock_guard lock(_mutex);
        std::vector<int> ports;
        for (const FakeRequest& r : _requests) ports.push_back(r.remote_port);
        std::sort(ports.begin(), ports.end());
        return static_cast<int>(std::unique(ports.begin(), ports.end()) - ports.begin());
    }
    // Lets every stalled answer go (and every later one pass at once).
    void release() {
        {
            std::lock_guard lock(_mutex);
            _released = true;
        }
        _release.notify_all();
    }

    // Requests whose path, or whose whole target, is `key`.
    int hits(const std::string& key) const {
        std::lock_guard lock(_mutex);
        int n = 0;
        for (const FakeRequest& r : _requests) n += (r.path == key || r.target == key) ? 1 : 0;
        return n;
    }
    std::vector<FakeRequest> requests() const {
        std::lock_guard lock(_mutex);
        return _requests;
    }

private:
    struct Fixture {
        std::string body;
        std::string content_type;
        int status = 200;
    };

    void start(int port) {
        // Like a real service, one connection carries many requests (the library's default is 5),
        // so tests can count connection reuse.
        _server->set_keep_alive_max_count(1000);
        // Headers and body leave at once instead of waiting out the client's delayed ACK.
        _server->set_tcp_nodelay(true);
        // Enough workers for a feed cycle's concurrent keep-alive connections (up to 15 and a few
        // more): the library's default follows the core count, and a connection beyond it would
        // wait out another one's keep-alive time-out.
        _server->new_task_queue = [] { return new httplib::ThreadPool(WORKER_THREADS); };
        _server->set_socket_options([this](socket_t sock) {
            httplib::default_socket_options(sock);
            if (_listen_fd < 0) _listen_fd = sock;
        });
        _server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
        _server->Post(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
        _port = port > 0 ? (_server->bind_to_port("127.0.0.1", port) ? port : -1) : _server->bind_to_any_port("127.0.0.1");
        if (_port <= 0) throw std::runtime_error("fake server could not bind");
        // The library listens with a backlog of 5: a burst of concurrent connects would overflow it
        // and wait out a SYN retransmission (1 s). Listening again raises the backlog.
        if (_listen_fd >= 0) ::listen(_listen_fd, 256);
        _thread = std::thread([this] {
            _server->listen_after_bind();
            _loop_ended = true;
        });
        // stop() only ends a loop that already runs, so the server is not handed out before it does
        // (requests made meanwhile would wait in the listen backlog; the destructor would not).
        while (!_server->is_running() && !_loop_ended) std::this_thread::yield();
    }

    // The entry for the request's exact target (query included), else for its path.
    template <typename T>
    static T lookup(const std::map<std::string, T>& entries, const httplib::Request& req, T fallback) {
        if (auto it = entries.find(req.target); it != entries.end()) return it->second;
        if (auto it = entries.find(req.path); it != entries.end()) return it->second;
        return fallback;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(_mutex);
        FakeRequest seen{req.path, req.target, req.get_header_value("User-Agent"),
                         req.get_header_value("Authorization"), req.has_header("Authorization"),
                         req.remote_port, req.method, req.get_header_value("Content-Type"), req.body, {}};
        for (const auto& [name, value] : req.headers) seen.headers.emplace_back(name, value);
        _requests.push_back(std::move(seen));
        for (const std::string& key : {req.target, req.path}) {
            auto it = _scripts.find(key);
            if (it == _scripts.end() || it->second.empty()) continue;
            FakeResponse r = std::move(it->second.front());
            it->second.erase(it->second.begin());
            res.status = r.status;
            for (const auto& [name, value] : r.headers) res.set_header(name, value);
            if (!r.body.empty()) res.set_content(r.body, "application/json");
            return;
        }
        if (const auto paced = lookup(_paced, req, std::shared_ptr<const PacedBody>())) {
            serve_paced(res, std::move(paced));
            return;
        }
        if (const auto streamed = lookup(_streamed, req, std::shared_ptr<const StreamedBody>())) {
            serve_streamed(res, std::move(streamed));
            return;
        }
        const FakeFailure failure = lookup(_failures, req, FakeFailure::None);
        const Fixture fixture = lookup(_fixtures, req, Fixture{ERROR_BODY, "application/json", 404});
        switch (failure) {
        case FakeFailure::None:
            res.status = fixture.status;
            res.set_content(fixture.body, fixture.content_type.c_str());
            return;
        case FakeFailure::NotFound:
        case FakeFailure::ServerError:
        case FakeFailure::TooManyRequests:
            res.status = failure == FakeFailure::NotFound ? 404 : failure == FakeFailure::ServerError ? 500 : 429;
            res.set_content(ERROR_BODY, "application/json");
            return;
        case FakeFailure::Delay:
            _release.wait_for(lock, std::chrono::seconds(20), [this] { return _released; });
            res.status = fixture.status;
            res.set_content(fixture.body, fixture.content_type.c_str());
            return;
        case FakeFailure::Truncated: {
            auto body = std::make_shared<std::string>(fixture.body);
            res.set_content_provider(body->size(), fixture.content_type.c_str(),
                                     [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         sink.write(body->data(), body->size() / 2);
                                         return false;  // the connection closes mid-body
                                     });
            return;
        }
        case FakeFailure::NonObject:
            res.set_content("[1, 2, 3]", "application/json");
            return;
        case FakeFailure::Oversized:
            res.set_content_provider(_oversize, "text/plain", [](std::size_t offset, std::size_t length,
                                                                      httplib::DataSink& sink) {
                const std::string chunk(length < 65536 ? length : 65536, 'a');
                (void)offset;
                return sink.write(chunk.data(), chunk.size());
            });
            return;
        case FakeFailure::OversizedChunked: {
            auto sent = std::make_shared<std::size_t>(0);
            res.set_chunked_content_provider("text/plain", [sent, total = _oversize](std::size_t, httplib::DataSink& sink) {
                if (*sent >= total) {
                    sink.done();
                    return true;
                }
                const std::string chunk(65536, 'a');
                *sent += chunk.size();
                return sink.write(chunk.data(), chunk.size());
            });
            return;
        }
        case FakeFailure::RedirectToHttp:
            res.set_redirect("http://127.0.0.1:" + std::to_string(_port) + "/elsewhere");
            return;
        }
    }

    // Sends the pieces from the content provider, so the headers have left before the first pause.
    void serve_paced(httplib::Response& res, std::shared_ptr<const PacedBody> body) {
        const auto send = [this, body](httplib::DataSink& sink) {
            for (const PacedBody::Piece& piece : body->pieces) {
                if (piece.pause_s > 0.0) {
                    std::unique_lock lock(_mutex);
                    _release.wait_for(lock, std::chrono::duration<double>(piece.pause_s), [this] { return _released; });
                }
                if (!piece.bytes.empty() && !sink.write(piece.bytes.data(), piece.bytes.size())) return false;
            }
            return true;
        };
        if (body->chunked) {
            res.set_chunked_content_provider("application/json", [send](std::size_t, httplib::DataSink& sink) {
                if (!send(sink)) return false;
                sink.done();
                return true;
            });
            return;
        }
        res.set_content_provider(body->length, "application/json",
                                 [send, whole = body->size() >= body->length](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     return send(sink) && whole;  // false closes the connection
                                 });
    }

    void serve_streamed(httplib::Response& res, std::shared_ptr<const StreamedBody> body) {
        auto piece = std::make_shared<const std::string>(std::max<std::size_t>(body->piece, 1), body->fill);
        auto sent = std::make_shared<std::uint64_t>(0);
        auto silent = std::make_shared<bool>(false);
        // One piece a call; false ends the answer (closing the connection when a length was announced).
        const auto next = [this, body, piece, sent, silent](httplib::DataSink& sink) {
            if (!*silent && *sent >= body->stall_after && body->stall_s > 0.0 && *sent < body->total) {
                *silent = true;
                std::unique_lock lock(_mutex);
                _release.wait_for(lock, std::chrono::duration<double>(body->stall_s), [this] { return _released; });
            }
            const std::uint64_t stop = *sent < body->stall_after ? std::min(body->total, body->stall_after) : body->total;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece->size(), stop - *sent));
            if (!sink.write(piece->data(), n)) return false;
            *sent += n;
            return true;
        };
        if (body->chunked) {
            res.set_chunked_content_provider("application/octet-stream", [body, sent, next](std::size_t, httplib::DataSink& sink) {
                if (*sent >= body->total) {
                    sink.done();
                    return true;
                }
                return next(sink);
            });
            return;
        }
        res.set_content_provider(static_cast<std::size_t>(body->total), "application/octet-stream",
                                 [next](std::size_t, std::size_t, httplib::DataSink& sink) { return next(sink); });
    }

    std::unique_ptr<httplib::Server> _server;
    std::string _scheme;
    int _port = 0;
    int _listen_fd = -1;
    std::thread _thread;
    std::atomic<bool> _loop_ended{false};
    mutable std::mutex _mutex;
    std::condition_variable _release;
    bool _released = false;
    std::map<std::string, Fixture> _fixtures;
    std::map<std::string, FakeFailure> _failures;
    std::map<std::string, std::vector<FakeResponse>> _scripts;
    std::map<std::string, std::shared_ptr<const PacedBody>> _paced;
    std::map<std::string, std::shared_ptr<const StreamedBody>> _streamed;
    std::size_t _oversize = OVERSIZE_BYTES;
    std::vector<FakeRequest> _requests;
};

// A loopback port with nothing listening on it: bound once and closed again unlistened.
inline int unlistened_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("could not reserve a loopback port");
    ::close(fd);
    return ntohs(addr.sin_port);
}

// The address of an unlistened port: every connect is refused.
inline std::string refused_base_url() { return "http://127.0.0.1:" + std::to_string(unlistened_port()); }

}  // namespace pelko::test
