#pragma once
// Ticker: the live record of one market-data line. Thread rules: the client's event loop (the
// connection worker's thread) writes the fields and runs the update handlers; any other thread
// may read the fields at any time, one at a time. Each read gives a whole value, old or new;
// two reads may come from different updates. A ticker outlives its line: after a cancel it
// simply stops changing.

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/utc_time.h"
#include "data/providers/ibkr/tws/contract.h"

namespace pelko::tws {

// The numeric fields of a ticker, each NaN until TWS delivers it. Values are stored as TWS sent
// them, placeholders included (sizes of 2^31-1 or more, prices of UNSET_DOUBLE, -1).
enum class TickerField : int {
    bid, ask, last, close, open, high, low, volume,
    bidSize, askSize, lastSize,
    callOpenInterest, putOpenInterest,
    impliedVolatility, histVolatility,
    count
};

class Ticker final {
public:
    using UpdateHandler = std::function<void(Ticker&)>;

    explicit Ticker(Contract contract);
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // The contract the line was requested for (as qualification left it); fixed for life.
    const Contract& contract() const { return _contract; }

    double bid() const { return get(TickerField::bid); }
    double ask() const { return get(TickerField::ask); }
    double last() const { return get(TickerField::last); }
    double close() const { return get(TickerField::close); }
    double open() const { return get(TickerField::open); }
    double high() const { return get(TickerField::high); }
    double low() const { return get(TickerField::low); }
    double volume() const { return get(TickerField::volume); }
    double bidSize() const { return get(TickerField::bidSize); }
    double askSize() const { return get(TickerField::askSize); }
    double lastSize() const { return get(TickerField::lastSize); }
    double callOpenInterest() const { return get(TickerField::callOpenInterest); }
    double putOpenInterest() const { return get(TickerField::putOpenInterest); }
    // The underlying's 30-day option-implied volatility (generic tick 106), a decimal per year.
    double impliedVolatility() const { return get(TickerField::impliedVolatility); }
    double histVolatility() const { return get(TickerField::histVolatility); }

    // 1 live, 2 frozen, 3 delayed, 4 delayed frozen; none until TWS reports the line's type.
    std::optional<int> marketDataType() const;
    // When the latest update of this line arrived, by our own clock (not an exchange time).
    std::optional<UtcTime> time() const;
    // The model greeks (tick types 13 and 83); none until TWS computes them.
    std::optional<OptionComputation> modelGreeks() const;

    double get(TickerField f) const { return _fields[static_cast<int>(f)].load(std::memory_order_relaxed); }

    // Writers: the client's loop calls these; tests may build tickers by hand with them.
    void set(TickerField f, double value) { _fields[static_cast<int>(f)].store(value, std::memory_order_relaxed); }
    void set_market_data_type(int type) { _market_data_type.store(type, std::memory_order_relaxed); }
    void set_time(UtcTime t) { _time_us.store(t.us, std::memory_order_relaxed); }
    void set_model_greeks(const OptionComputation& greeks);

    // Update notification (loop thread only): attach returns an id for detaching. Handlers run
    // after each message that changed the ticker; a handler may detach itself or others.
    int add_update_handler(UpdateHandler handler);
    void remove_update_handler(int id);
    bool has_update_handlers() const { return _live_handlers > 0; }
    // Runs the attached handlers. An exception from one never stops the dispatch: the first
    // failure of each handler is logged (an error on every tick would flood the log).
    void notify_update();

private:
    static constexpr int GREEK_COUNT = 8;
    static constexpr int NO_TYPE = 0;
    static constexpr std::int64_t NO_TIME = std::numeric_limits<std::int64_t>::min();

    Contract _contract;
    std::array<std::atomic<double>, static_cast<int>(TickerField::count)> _fields;
    std::atomic<int> _market_data_type{NO_TYPE};
    std::atomic<std::int64_t> _time_us{NO_TIME};
    std::atomic<bool> _has_greeks{false};
    std::atomic<int> _greeks_attrib{0};
    std::array<std::atomic<double>, GREEK_COUNT> _greeks;

    struct Handler {
        int id = 0;
        UpdateHandler fn;  // empty once detached
        bool failure_logged = false;
    };
    std::vector<Handler> _handlers;  // loop thread only
    int _next_handler_id = 1;
    int _live_handlers = 0;
    int _dispatch_depth = 0;
};

}  // namespace pelko::tws
