/*
 * Applies each decoded message to the state of one connection. Ticks go by request id to a ticker
 * in _lines, which is stamped and then notifies its handlers; replies collect in the matching
 * _pending entry until an end message, the bars or an error marks it done. A message whose id has
 * no entry changes neither map, so late replies after a removal are harmless. User handlers run
 * inside handle and may change these maps, which is why shared pointers and copies are taken
 * before calling them.
 */
#include "data/providers/ibkr/tws/dispatcher.h"

#include <algorithm>

namespace pelko::tws {
namespace {

// Tick types as the broker numbers them: live and delayed prices and sizes, the option open
// interest of generic tick 101, the implied volatility of 106, and the model greeks.
std::optional<TickerField> price_field(int tick_type) {
    // A live type and its delayed twin write the same field: 1 and 66 both set the bid. An
    // unmapped type stores no price, though the caller still stamps and notifies the ticker.
    switch (tick_type) {
        case 1: case 66: return TickerField::bid;
        case 2: case 67: return TickerField::ask;
        case 4: case 68: return TickerField::last;
        case 6: case 72: return TickerField::high;
        case 7: case 73: return TickerField::low;
        case 9: case 75: return TickerField::close;
        case 14: case 76: return TickerField::open;
        default: return std::nullopt;
    }
}

// The size a tick-price message carries along: bid size with the bid, and so on.
std::optional<TickerField> size_of_price(int tick_type) {
    // High, low, close and open have no size field here, so a size that comes with them is
    // dropped.
    switch (tick_type) {
        case 1: case 66: return TickerField::bidSize;
        case 2: case 67: return TickerField::askSize;
        case 4: case 68: return TickerField::lastSize;
        default: return std::nullopt;
    }
}

std::optional<TickerField> size_field(int tick_type) {
    switch (tick_type) {
        case 0: case 69: return TickerField::bidSize;
        case 3: case 70: return TickerField::askSize;
        case 5: case 71: return TickerField::lastSize;
        case 8: case 74: return TickerField::volume;
        case 27: return TickerField::callOpenInterest;
        case 28: return TickerField::putOpenInterest;
        default: return std::nullopt;
    }
}

std::optional<TickerField> generic_field(int tick_type) {
    switch (tick_type) {
        case 23: return TickerField::histVolatility;
        case 24: return TickerField::impliedVolatility;
        default: return std::nullopt;
    }
}

// Greeks of other tick types are not stored, so they cannot overwrite the model's.
bool is_model_greeks(int tick_type) { return tick_type == 13 || tick_type == 83; }

// Merges the lambdas into one overload set for std::visit, which picks by message type. A Message
// alternative without a matching lambda does not compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

bool is_tws_notice(int code) {
    // 2100-2199: connection and farm status; 10167: delayed data shown instead of live;
    // 399: order warning; 165: historical data service notice.
    return (code >= 2100 && code < 2200) || code == 10167 || code == 399 || code == 165;
}

Dispatcher::Dispatcher(int server_version, WallClock wall_clock)
    : _server_version(server_version),
      _wall_clock(std::move(wall_clock)),
      _log(get_logger("data.providers.ibkr.tws.wrapper")) {}

// Gives a borrowed pointer, good only while something still owns the ticker; use ticker_of to hold
// it across handler calls.
Ticker* Dispatcher::live_ticker(int reqId) const {
    const auto it = _lines.find(reqId);
    return it == _lines.end() ? nullptr : it->second.get();
}

void Dispatcher::handle(std::string_view payload) {
    // Decoding finishes before any state changes, so a ProtocolError leaves the dispatcher as it
    // was. The message is not const because some lambdas below move its contents out.
    codec::Message message = codec::decode_message(_server_version, payload);
    const auto touched = [this](int reqId, Ticker& t) {
        // The time is set before the handlers run, so they see the new stamp, and it is set even
        // without handlers.
        t.set_time(_wall_clock());
        if (!t.has_update_handlers()) return;
        // This second owner keeps the ticker alive through notify_update if its map entry is
        // erased. Callers must not use their raw pointer after touched returns.
        const std::shared_ptr<Ticker> keep = ticker_of(reqId);  // a handler may cancel its own line
        t.notify_update();
    };
    std::visit(
        Overloaded{
            [&](const codec::TickPriceMsg& m) {
                Ticker* t = live_ticker(m.reqId);
                if (!t) return;
                if (auto f = price_field(m.tickType)) t->set(*f, m.price);
                // A NaN size means none was sent, and the earlier size stays. Type 66 with price
                // 4.2 and size 10 sets bid to 4.2 and bidSize to 10.
                if (auto f = size_of_price(m.tickType); f && !std::isnan(m.size)) t->set(*f, m.size);
                touched(m.reqId, *t);
            },
            [&](const codec::TickSizeMsg& m) {
                Ticker* t = live_ticker(m.reqId);
                if (!t) return;
                if (auto f = size_field(m.tickType)) t->set(*f, m.size);
                touched(m.reqId, *t);
            },
            [&](const codec::TickGenericMsg& m) {
                Ticker* t = live_ticker(m.reqId);
                if (!t) return;
                if (auto f = generic_field(m.tickType)) t->set(*f, m.value);
                touched(m.reqId, *t);
            },
            [&](const codec::TickStringMsg& m) {
                // The text itself is not stored; the message only refreshes the time and notifies.
                if (Ticker* t = live_ticker(m.reqId)) touched(m.reqId, *t);
            },
            [&](const codec::TickOptionComputationMsg& m) {
                Ticker* t = live_ticker(m.reqId);
                if (!t) return;
                if (is_model_greeks(m.tickType)) t->set_model_greeks(m.greeks);
                touched(m.reqId, *t);
            },
            [&](const codec::MarketDataTypeMsg& m) {
                if (Ticker* t = live_ticker(m.reqId)) {
                    t->set_market_data_type(m.marketDataType);
                    touched(m.reqId, *t);
                }
            },
            [&](const codec::ErrorMsg& m) { on_error(m); },
            [&](const codec::NextValidIdMsg& m) { _next_valid_id = m.orderId; },
            [&](const codec::ManagedAccountsMsg& m) {
                _accounts = m.accounts;
                // A separate flag, since an empty account list alone could not tell "received"
                // from "not yet".
                _accounts_received = true;
            },
            [&](codec::ContractDataMsg& m) {
                // Details add up over several messages; done waits for the end message. Option
                // chains work the same way.
                if (PendingRequest* p = pending(m.reqId)) p->details.push_back(std::move(m.details));
            },
            [&](const codec::ContractDataEndMsg& m) {
                if (PendingRequest* p = pending(m.reqId)) p->done = true;
            },
            [&](codec::HistoricalDataMsg& m) {
                if (PendingRequest* p = pending(m.reqId)) {
                    // All bars come in one message, so it both delivers the result and ends the
                    // request.
                    p->bars = std::move(m.bars);
                    p->done = true;
                }
            },
            [&](codec::SecDefOptParamsMsg& m) {
                if (PendingRequest* p = pending(m.reqId)) p->chains.push_back(std::move(m.chain));
            },
            [&](const codec::SecDefOptParamsEndMsg& m) {
                if (PendingRequest* p = pending(m.reqId)) p->done = true;
            },
            [&](const codec::CurrentTimeMsg& m) { _current_time = m.time; },
            [&](const codec::UnknownMsg& m) {
                ++_unknown;
                _log->debug("[TWS] Skipped message id {}", m.msgId);
            },
        },
        message);
}

void Dispatcher::on_error(const codec::ErrorMsg& m) {
    const bool notice = is_tws_notice(m.code);
    // The wording keeps "Error <code>" so that the broker log-noise filter can match it.
    if (notice) {
        _log->info("Error {}, reqId {}: {}", m.code, m.reqId, m.text);
    } else {
        _log->error("Error {}, reqId {}: {}", m.code, m.reqId, m.text);
        // Notices do not get here, so a later status message cannot hide the last real error.
        _last_error = std::make_pair(m.code, m.text);
    }
    // Copies, so that a handler cancelling the line or ending the connection leaves them valid.
    std::optional<Contract> contract;
    if (Ticker* t = live_ticker(m.reqId)) contract = t->contract();
    if (PendingRequest* p = pending(m.reqId)) {
        // Option-parameter requests carry no contract, so theirs must not be passed on. Otherwise
        // the request's contract takes precedence over the line's.
        if (p->kind != PendingRequest::Kind::option_params) contract = p->contract;
        // A notice leaves the request waiting: code 2104 changes nothing here, while code 200 sets
        // done and error_code 200. Replies collected earlier stay in the entry.
        if (!notice) {
            p->done = true;
            p->error_code = m.code;
            p->error_text = m.text;
        }
    }
    // Handlers may detach themselves or others: iterate over a copy.
    const auto handlers = _error_handlers;
    // With the copy, a handler removed during this loop is still called for this error, and one
    // added first runs at the next.
    for (const auto& [id, cb] : handlers) {
        try {
            // The contract pointer is null when none is known and is valid only during the call.
            cb(m.reqId, m.code, m.text, contract ? &*contract : nullptr);
        } catch (const std::exception& e) {
            // Catching here lets the remaining handlers run and keeps the exception out of handle.
            _log->error("[TWS] Error handler failed: {}", e.what());
        } catch (...) {
            _log->error("[TWS] Error handler failed");
        }
    }
}

void Dispatcher::reset_session() {
    // Tickers held elsewhere live on, but pointers and references into _pending dangle from here.
    // The handler ids and the unknown-message count carry on.
    _lines.clear();
    _pending.clear();
    _next_valid_id.reset();
    _accounts_received = false;
    _accounts.clear();
    _current_time.reset();
    _last_error.reset();
}

void Dispatcher::add_line(int reqId, std::shared_ptr<Ticker> ticker) { _lines[reqId] = std::move(ticker); }
void Dispatcher::remove_line(int reqId) { _lines.erase(reqId); }

std::optional<int> Dispatcher::line_of(const Contract& contract) const {
    // A linear scan in unspecified order: if several lines match, any of their ids may be
    // returned.
    for (const auto& [id, t] : _lines) {
        if (same_contract(t->contract(), contract)) return id;
    }
    return std::nullopt;
}

std::shared_ptr<Ticker> Dispatcher::ticker_of(int reqId) const {
    const auto it = _lines.find(reqId);
    return it == _lines.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Ticker>> Dispatcher::tickers() const {
    // Copies the shared pointers, then sorts by request id because the map has no stable order.
    // The result stays usable after lines are removed.
    std::vector<std::pair<int, std::shared_ptr<Ticker>>> v(_lines.begin(), _lines.end());
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<Ticker>> out;
    out.reserve(v.size());
    for (auto& [id, t] : v) out.push_back(std::move(t));
    return out;
}

PendingRequest& Dispatcher::add_pending(int reqId, PendingRequest request) {
    // Replaces an entry with the same id. The reference survives later insertions, but not removal
    // of this entry.
    return _pending[reqId] = std::move(request);
}

PendingRequest* Dispatcher::pending(int reqId) {
    const auto it = _pending.find(reqId);
    return it == _pending.end() ? nullptr : &it->second;
}

int Dispatcher::add_error_handler(ErrorCallback cb) {
    // Ids are not reused, so removing an old id cannot detach a newer handler.
    const int id = _next_handler_id++;
    _error_handlers.emplace_back(id, std::move(cb));
    return id;
}

void Dispatcher::remove_error_handler(int id) {
    std::erase_if(_error_handlers, [id](const auto& h) { return h.first == id; });
}

}  // namespace pelko::tws
