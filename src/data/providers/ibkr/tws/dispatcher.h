#pragma once
// Dispatcher: what the client knows of one connection, fed one decoded payload at a time and
// without any I/O: open lines and their tickers, waiting requests and their replies, error
// handlers, the first order id and the managed accounts. Loop thread only (the client's).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/utc_time.h"
#include "data/providers/ibkr/tws/codec.h"
#include "data/providers/ibkr/tws/contract.h"
#include "data/providers/ibkr/tws/ticker.h"
#include "core/logger.h"

namespace pelko::tws {

using ErrorCallback = std::function<void(int, int, const std::string&, const Contract*)>;

// A request that waits for its replies.
struct PendingRequest {
    enum class Kind { contract_details, option_params, historical };
    Kind kind = Kind::contract_details;
    Contract contract;          // the request's contract (none for option parameters)
    bool done = false;
    int error_code = 0;         // the TWS error that ended it, 0 when it ended normally
    std::string error_text;
    std::vector<ContractDetails> details;
    std::vector<OptionChain> chains;
    std::vector<BarData> bars;
};

class Dispatcher final {
public:
    Dispatcher(int server_version, WallClock wall_clock);

    void set_server_version(int v) { _server_version = v; }
    // Forgets everything of a previous connection; the error handlers stay.
    void reset_session();
    int server_version() const { return _server_version; }

    // Decodes and applies one payload. Throws ProtocolError for a malformed or oversized reply.
    void handle(std::string_view payload);

    // Lines.
    void add_line(int reqId, std::shared_ptr<Ticker> ticker);
    void remove_line(int reqId);
    // The request id of the open line for `contract`, if any.
    std::optional<int> line_of(const Contract& contract) const;
    std::shared_ptr<Ticker> ticker_of(int reqId) const;
    std::vector<std::shared_ptr<Ticker>> tickers() const;
    void clear_lines() { _lines.clear(); }

    // Waiting requests.
    PendingRequest& add_pending(int reqId, PendingRequest request);
    PendingRequest* pending(int reqId);
    void remove_pending(int reqId) { _pending.erase(reqId); }
    void clear_pending() { _pending.clear(); }

    // Error handlers.
    int add_error_handler(ErrorCallback cb);
    void remove_error_handler(int id);

    std::optional<int> next_valid_id() const { return _next_valid_id; }
    bool accounts_received() const { return _accounts_received; }
    const std::vector<std::string>& managed_accounts() const { return _accounts; }
    std::optional<std::int64_t> current_time() const { return _current_time; }
    void reset_current_time() { _current_time.reset(); }
    // The last error TWS sent (code and text), for the connect's failure text.
    std::optional<std::pair<int, std::string>> last_error() const { return _last_error; }
    std::uint64_t unknown_messages() const { return _unknown; }

private:
    void on_error(const codec::ErrorMsg& m);
    Ticker* live_ticker(int reqId) const;

    int _server_version;
    WallClock _wall_clock;
    Logger _log;
    std::unordered_map<int, std::shared_ptr<Ticker>> _lines;
    std::unordered_map<int, PendingRequest> _pending;
    std::vector<std::pair<int, ErrorCallback>> _error_handlers;
    int _next_handler_id = 1;
    std::optional<int> _next_valid_id;
    bool _accounts_received = false;
    std::vector<std::string> _accounts;
    std::optional<std::int64_t> _current_time;
    std::optional<std::pair<int, std::string>> _last_error;
    std::uint64_t _unknown = 0;
};

// True for TWS codes that are notices, not failures of the request they name.
bool is_tws_notice(int code);

}  // namespace pelko::tws
