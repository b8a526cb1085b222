#pragma once
// FakeTws: the server side of the TWS socket API on 127.0.0.1 (an ephemeral port), scripted by
// tests. It decodes every client message by the documented request layouts (its own decoder,
// independent of the client's codec) into a log, and answers from tables: contracts (unknown
// and ambiguous entries included), option parameters per exchange, historical bars, market-data
// scripts. It can delay, silence or close the handshake, refuse a client id (326 then close),
// inject errors, enforce a line budget (101), refuse live data on a line (354) and drop the
// connection abruptly, at once or at a chosen request. Every message it logs carries its arrival
// time, so a test can count what arrived in any sliding window.
//
// Thread rules: the server runs on its own thread; every public method is thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pelko::test {

// Builds a server message's fields (independent of the client's own writer).
class ServerMessage final {
public:
    explicit ServerMessage(int msg_id) { add(msg_id); }
    ServerMessage& add(const std::string& s) { _payload.append(s).push_back('\0'); return *this; }
    ServerMessage& add(const char* s) { return add(std::string(s)); }
    ServerMessage& add(int v) { return add(std::to_string(v)); }
    ServerMessage& add(std::int64_t v) { return add(std::to_string(v)); }
    ServerMessage& add(double v);
    const std::string& payload() const { return _payload; }
private:
    std::string _payload;
};

// One decoded client message: its id, a name and its fields by the documented layout.
struct ClientMessage {
    int id = 0;
    std::string name;
    std::vector<std::pair<std::string, std::string>> fields;
    bool malformed = false;  // fields missing or left over
    double arrival = 0.0;    // when the read that brought it returned, by the script's arrival clock
    std::string get(const std::string& key) const;
};

// One row of the contract table: what TWS would send back.
struct FakeContract {
    int conId = 0;
    std::string symbol, secType, lastTradeDateOrContractMonth;  // the last may hold "YYYYMMDD HH:MM"
    double strike = 0.0;
    std::string right, exchange = "SMART", currency = "USD", localSymbol, marketName, tradingClass;
    std::string multiplier, primaryExchange, longName, timeZoneId = "US/Eastern";
    double minTick = 0.01;
};

struct FakeChain {
    std::string exchange, tradingClass, multiplier;
    int underlyingConId = 0;
    std::vector<std::string> expirations;
    std::vector<std::string> strikes;  // as text, sent as written
};

struct FakeBar {
    std::string date1;  // the date as formatDate 1 shows it ("20250102" or "20250102 09:30:00 US/Eastern")
    std::string date2;  // as formatDate 2 shows it (epoch seconds, or the date for daily bars)
    std::string open, high, low, close, volume, wap;
    int count = 0;
};

// One scripted market-data message for a line, with tick types of live data; with delayed data
// requested the fake sends the delayed ids instead.
struct FakeTick {
    enum class Kind { price, size, generic, string, option } kind = Kind::price;
    int tickType = 0;
    std::string value;        // price, size, generic value or string
    std::string size;         // the size carried with a price
    int attrMask = 0;
    std::vector<std::string> greeks;  // impliedVol, delta, optPrice, pvDividend, gamma, vega, theta, undPrice
};

// The server message that carries one scripted tick for line `reqId`.
ServerMessage tick_message(int reqId, const FakeTick& tick);

class FakeTws final {
public:
    enum class Handshake { answer, delay, silent, close };

    struct Script {
        int server_version = 176;
        Handshake handshake = Handshake::answer;
        int handshake_delay_ms = 0;
        std::set<int> client_ids_in_use;
        // Errors sent right after the API start's answer (code, text).
        std::vector<std::pair<int, std::string>> errors_after_start;
        std::string accounts = "DU1234567";
        std::vector<FakeContract> contracts;
        // Option parameters by underlying symbol.
        std::map<std::string, std::vector<FakeChain>> chains;
        // Historical bars by "symbol|barSize|whatToShow", else "symbol|barSize"; a missing key
        // answers error 162.
        std::map<std::string, std::vector<FakeBar>> bars;
        std::set<std::string> silent_history;  // "symbol|barSize" never answered
        // Market-data scripts by symbol, or "symbol|strike|right" for options.
        std::map<std::string, std::vector<FakeTick>> market;
        // Lines that answer only once delayed data was requested (no real-time subscription).
        std::set<std::string> delayed_only;
        int line_budget = 0;  // 0: no budget; else error 101 past this many open lines
        // Above 0: after the API start, a tick for a line nobody holds every this many ms, the way
        // a live TWS never falls silent.
        int noise_interval_ms = 0;
        // Lines refused on live data with error 354 (no live permission); delayed data answers.
        std::set<std::string> live_refused;
        // "name|symbol" ("reqMktData|SPX"): the session ends, unanswered, at the `drop_at_nth`
        // such message, the way a TWS that goes away mid-connect does.
        std::string drop_at;
        int drop_at_nth = 1;
        // Seconds on the clock that stamps arrivals; empty: the steady clock. A test that runs the
        // client on a clock of its own passes that clock (callable from the server's thread).
        std::function<double()> arrival_clock;
    };

    FakeTws();
    explicit FakeTws(Script script);
    ~FakeTws();
    FakeTws(const FakeTws&) = delete;
    FakeTws& operator=(const FakeTws&) = delete;

    int port() const { return _port; }
    void set_script(Script script);

    // The decoded client messages of every session so far, in arrival order.
    std::vector<ClientMessage> log() const;
    std::vector<ClientMessage> log_of(const std::string& name) const;
    // Waits (on a condition, not a sleep) until `pred(log)` holds; false after `timeout`.
    bool wait_for(const std::function<bool(const std::vector<ClientMessage>&)>& pred,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const;
    bool wait_for_count(const std::string& name, std::size_t n,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const;
    // Waits until no client is connected; false after `timeout`.
    bool wait_for_disconnect(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const;
    // Raw bytes of every session, client to server (for wire checks).
    std::string raw_received() const;
    // Raw bytes sent to the client.
    std::string raw_sent() const;
    int sessions() const;

    // To the connected client (queued, sent by the server thread).
    void send(const ServerMessage& message);
    void send_raw(const std::string& bytes);
    void send_error(int reqId, int code, const std::string& text);
    void send_ticks(int reqId, const std::vector<FakeTick>& ticks);
    // Closes the client's socket at once, without a goodbye.
    void drop();
    bool client_connected() const;

    // The request id of the latest reqMktData for `symbol` (and strike/right), if any.
    std::optional<int> mkt_req_id(const std::string& symbol, double strike = 0.0, const std::string& right = {}) const;

private:
    struct Session;
    void serve();
    void handle_client(int fd);
    void on_message(Session& s, const std::string& payload);
    void respond(Session& s, const ClientMessage& m);
    void write_frame(Session& s, const std::string& payload);

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    Script _script;
    std::vector<ClientMessage> _log;
    std::string _raw_in, _raw_out;
    std::vector<std::string> _outgoing;  // queued frames/bytes for the current session
    bool _drop = false;
    bool _client_connected = false;
    int _sessions = 0;
    std::vector<std::pair<int, ClientMessage>> _mkt_requests;  // reqId, request

    int _listen_fd = -1;
    int _wake[2] = {-1, -1};
    int _port = 0;
    bool _stop = false;
    std::thread _thread;
};

}  // namespace pelko::test
