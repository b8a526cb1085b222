#pragma once
// TwsClient: our own client of the TWS / IB Gateway socket API, limited to what the raw feed
// uses (market data, contract details, option-chain parameters, historical bars, market-data
// type, account-update switch-off, current time). It speaks no orders and no account data.
//
// Thread rules: one thread owns the client, the one that calls `connect` (the connection
// worker). Every request and every wait runs there; incoming messages are read and dispatched
// only while that thread is inside `sleep` or a waiting request. Waiting requests may not be
// made from inside a loop callback (a tick handler, an error handler or a posted callable);
// `reqMktData` and `cancelMktData` may. Other threads may call `isConnected`, `post` (and the
// poster it hands out), and read tickers.
//
// Safety: TWS is a plaintext, unauthenticated peer, so only loopback hosts are accepted. A frame
// above 16 MiB or a count field beyond a sane bound ends the connection with an error.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/utc_time.h"
#include "data/providers/ibkr/tws/contract.h"
#include "data/providers/ibkr/tws/ticker.h"
#include "data/providers/ibkr/tws/versions.h"

namespace pelko::tws {

// The client's log channels: the top one, then the incoming side (TWS errors are logged there as
// "Error <code>, reqId <id>: <text>"), the socket side and the request side.
inline constexpr std::array<const char*, 4> TWS_LOG_CHANNELS = {
    "data.providers.ibkr.tws", "data.providers.ibkr.tws.wrapper", "data.providers.ibkr.tws.client",
    "data.providers.ibkr.tws.ib"};

// Any failure of the client.
class TwsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Not connected, connection refused, lost or ended by a protocol error, handshake failed,
// host refused, server too old. The text names the cause (a refused TCP connect carries the
// OS text, "Connection refused").
class TwsConnectionError final : public TwsError {
public:
    using TwsError::TwsError;
};

// Called on the loop thread for every error or notice TWS sends: request id (-1 for notices
// not tied to a request), TWS code, TWS text, and the contract of the request when it had one.
using ErrorHandler = std::function<void(int reqId, int errorCode, const std::string& errorString,
                                        const Contract* contract)>;
// Queues a callable onto the client's loop; throws std::runtime_error once the loop is closed.
using LoopPoster = std::function<void(std::function<void()>)>;

struct ClientOptions {
    double connect_timeout = 4.0;   // TCP connect, handshake and the first ids, seconds
    double request_timeout = 10.0;  // qualification, option parameters, current time, seconds
    // Outgoing budget: at most this many messages in any sliding `pacing_window` (TWS's own
    // limit is 50), `pacing_burst` of them back to back and the rest spread evenly (Pacer).
    int max_messages_per_second = 45;
    int pacing_burst = 5;
    double pacing_window = 1.0;     // seconds over which the message budget counts
    MonotonicClock clock = system_monotonic_clock();
    WallClock wall_clock = system_wall_clock();  // stamps ticker update times
};

class TwsClient final {
public:
    // Lowest and highest server version we speak: the highest keeps every message we use in the
    // plain text format; below the lowest TWS sends sizes as integers and is refused.
    static constexpr int MIN_SERVER_VERSION = tws::MIN_SERVER_VERSION;
    static constexpr int MAX_CLIENT_VERSION = tws::MAX_CLIENT_VERSION;

    explicit TwsClient(ClientOptions options = {});
    ~TwsClient();  // disconnects and closes the loop
    TwsClient(const TwsClient&) = delete;
    TwsClient& operator=(const TwsClient&) = delete;

    // --- connection ---------------------------------------------------------------------
    // Connects to a loopback host, negotiates the version, starts the API with `clientId` and
    // waits for the first order id and the managed accounts. Errors TWS sends meanwhile reach
    // the error handlers. Throws TwsConnectionError ("TWS/IB Gateway too old ..." below
    // MIN_SERVER_VERSION). `readonly` is kept for the caller's record: this client sends no
    // order. The calling thread becomes the loop's thread.
    void connect(const std::string& host, int port, int clientId, bool readonly = true,
                 std::optional<double> timeout = std::nullopt);
    // Closes the socket; waiting requests end with TwsConnectionError. Safe when not connected.
    void disconnect();
    // True while the socket stands and the handshake is done. Any thread; never waits.
    bool isConnected() const;
    int serverVersion() const;
    // The connection time text TWS sent in the handshake.
    std::string twsConnectionTime() const;
    int clientId() const;
    std::vector<std::string> managedAccounts() const;

    // Error handlers, loop thread only; returns an id for remove_error_handler.
    int add_error_handler(ErrorHandler handler);
    void remove_error_handler(int id);

    // --- event loop ---------------------------------------------------------------------
    // Runs the loop for `seconds` of the client's clock (0: one pass): reads and dispatches
    // messages, runs posted callables, sends paced messages. Under a clock other than the
    // system's the loop reads that clock at least every millisecond, so a test clock that jumps
    // ends the sleep at once. Throws TwsError when called inside a loop callback.
    void sleep(double seconds);
    // Any thread: queues `fn` to run on the loop thread at its next turn; throws
    // std::runtime_error once the loop is closed.
    void post(std::function<void()> fn);
    // A poster that stays valid (and keeps failing once closed) after the client is gone.
    LoopPoster poster() const;
    // Closes the loop: later posts throw, queued callables are dropped. Disconnects first.
    void close_loop();
    bool loop_closed() const;

    // --- requests -----------------------------------------------------------------------
    // Resolves each contract through contract details and fills it in place (conId,
    // localSymbol, tradingClass, multiplier, ...). An unknown or ambiguous contract keeps
    // conId 0 (logged) without an error; so does one unanswered within `timeout`. Returns the
    // qualified contracts. Waits; throws TwsConnectionError when not connected or lost.
    std::vector<Contract> qualifyContracts(const std::vector<Contract*>& contracts,
                                           std::optional<double> timeout = std::nullopt);
    std::vector<Contract> qualifyContracts(std::vector<Contract>& contracts,
                                           std::optional<double> timeout = std::nullopt);
    std::vector<Contract> qualifyContracts(Contract& contract, std::optional<double> timeout = std::nullopt);
    // Every contract-details reply for `contract` (empty for an unknown one). Waits.
    std::vector<ContractDetails> reqContractDetails(const Contract& contract,
                                                    std::optional<double> timeout = std::nullopt);

    // Opens a streaming line (or a snapshot) and returns its ticker at once; the ticker fills
    // as ticks arrive. A second request for a contract with an open line replaces that line
    // and keeps its ticker. Generic ticks: "101" option open interest, "106" implied
    // volatility. Throws TwsConnectionError when not connected.
    std::shared_ptr<Ticker> reqMktData(const Contract& contract, const std::string& genericTickList = {},
                                       bool snapshot = false, bool regulatorySnapshot = false);
    // Releases the line of `contract` (matched by same_contract); nothing when none is open.
    // A request for it that the pacing still holds is dropped unsent, with no cancel after it.
    // Returns at once; throws TwsConnectionError when not connected.
    //
    // Outside a loop callback both line calls first look at the socket: a peer that closed or
    // reset it ends the connection there and then (what it sent before is dispatched first) and
    // the call throws TwsConnectionError, rather than a request going nowhere unnoticed.
    void cancelMktData(const Contract& contract);
    // The ticker of the open line for `contract`, if any.
    std::shared_ptr<Ticker> ticker(const Contract& contract) const;
    // Every open line's ticker.
    std::vector<std::shared_ptr<Ticker>> tickers() const;

    // Option-chain parameters of an underlying, one record per exchange and trading class; an
    // empty exchange asks every exchange. Waits for the end marker or `timeout` (what arrived
    // by then is returned, logged); a TWS error for the request gives an empty list.
    std::vector<OptionChain> reqSecDefOptParams(const std::string& underlyingSymbol,
                                                const std::string& futFopExchange,
                                                const std::string& underlyingSecType, int underlyingConId,
                                                std::optional<double> timeout = std::nullopt);

    // Historical bars. formatDate 1 gives intraday times with the zone TWS appends, 2 epoch
    // seconds; daily bars are dates either way. A request unanswered within `timeout` is
    // cancelled and gives no bars, as does a TWS error for it (162, 354, ...). Waits.
    std::vector<BarData> reqHistoricalData(const Contract& contract, const std::string& endDateTime,
                                           const std::string& durationStr, const std::string& barSizeSetting,
                                           const std::string& whatToShow, bool useRTH, int formatDate = 1,
                                           bool keepUpToDate = false, double timeout = 60.0);

    // 1 live, 2 frozen, 3 delayed, 4 delayed frozen: applies to later market-data requests.
    void reqMarketDataType(int marketDataType);
    // Account updates on or off for one account (the program only switches them off).
    void reqAccountUpdates(bool subscribe, const std::string& account);
    // TWS's clock, seconds since the epoch; none when unanswered within `timeout`. Waits.
    std::optional<std::int64_t> reqCurrentTime(std::optional<double> timeout = std::nullopt);

    // Messages queued behind the outgoing budget, not yet written (for tests and logs).
    std::size_t pending_outgoing() const;
    // Messages handed to the client so far, and how far the written ones reach: a request whose
    // number (queued_messages() right after it) written_messages() has reached has left (or was
    // dropped unsent), whatever the pacing held it for. A lost connection counts its unsent ones
    // as done, as nothing will ever send them.
    std::uint64_t queued_messages() const;
    std::uint64_t written_messages() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace pelko::tws
