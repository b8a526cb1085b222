#pragma once
// OptionsSubscriptionManager: streams one expiry's option chain from TWS as a call line and a put
// line per strike of a window around spot, moves the window when spot moves far enough, turns the
// streamed quotes into the per-tick options frame, hands the open interest the live lines carry
// to the day's store and quotes the ATM straddle.
//
// Threads: the connection worker's thread owns the client: `subscribe`, `unsubscribe_all` and the
// window moves (posted there through `set_ib_thread`) make every request. The GUI thread builds
// frames (`get_current_data`), quotes the straddle and calls the recentre trigger. The line table
// is guarded by the re-entrant `_tickers_lock`; readers copy it under the lock and read ticker
// fields afterwards, one whole value at a time. Every other field read on both threads is an
// atomic or sits behind a mutex of its own.

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/instruments.h"
#include "core/utc_time.h"
#include "data/providers/ibkr/contract_spec.h"
#include "data/providers/ibkr/oi_manager.h"
#include "data/providers/ibkr/tws/contract.h"
#include "data/providers/ibkr/tws/ticker.h"
#include "data/providers/ibkr/tws/tws_client.h"
#include "contract/strike_table.h"

namespace pelko {

// Generic ticks of every live option line: 101 open interest, 106 implied volatility.
inline constexpr const char* LIVE_OPTION_TICKS = "101,106";
inline constexpr double LIVE_OI_REPORT_AFTER_S = 15.0;

// The 23 columns of the options frame, in order.
inline constexpr std::array<const char*, 23> OPTIONS_FRAME_COLUMNS = {
    "strike",       "call_volume",   "put_volume",   "call_oi",       "put_oi",    "call_gamma",
    "put_gamma",    "call_iv",       "put_iv",       "call_delta",    "put_delta", "call_bid_size",
    "call_ask_size", "put_bid_size", "put_ask_size", "call_open",     "call_high", "call_low",
    "call_last",    "put_open",      "put_high",     "put_low",       "put_last"};

// The manager's waits, in seconds of its monotonic clock; tests shrink them.
struct OptionsTiming {
    double live_oi_report_after_s = LIVE_OI_REPORT_AFTER_S;
};

// The straddle quote: the spot passed in, the ATM call's plus put's mid and their model thetas.
struct StraddleQuote {
    double spot_price = 0.0;
    std::optional<double> atm_straddle;
    std::optional<double> atm_theta;
};

struct OptionsSubscriptionArgs {
    int max_data_lines = 0;  // 0: unlimited
    int reserved_lines = 1;
    std::string currency = "USD";
    bool is_fop = false;
    std::string fop_exchange;
    int underlying_con_id = 0;
    std::string underlying_sec_type = "IND";
    OptionsTiming timing;
    MonotonicClock clock = system_monotonic_clock();
    // Opens one live line; empty: the client's reqMktData with LIVE_OPTION_TICKS. A seam for
    // wrapping the request (tests make one fail part-way through a window move).
    std::function<std::shared_ptr<tws::Ticker>(tws::TwsClient&, const tws::Contract&)> request_line;
};

// Hold it in a std::shared_ptr once `set_ib_thread` is called: a posted window move then keeps
// only a weak reference and is dropped if the manager is gone before it runs.
class OptionsSubscriptionManager final : public std::enable_shared_from_this<OptionsSubscriptionManager> {
public:
    using TickerPtr = std::shared_ptr<tws::Ticker>;
    using TickerPair = std::pair<TickerPtr, TickerPtr>;  // call, put
    // Strike to its two lines, in the order the strikes entered (the straddle's ATM tie rule).
    using LineTable = std::vector<std::pair<double, TickerPair>>;

    // Sends nothing to TWS. `ib` may be a client not yet connected; it must outlive the manager.
    OptionsSubscriptionManager(tws::TwsClient& ib, OptionsConfig options_config, IbkrOptionsContract ibkr_options_spec,
                               std::shared_ptr<OIManager> oi_manager = nullptr, OptionsSubscriptionArgs args = {});
    OptionsSubscriptionManager(const OptionsSubscriptionManager&) = delete;
    OptionsSubscriptionManager& operator=(const OptionsSubscriptionManager&) = delete;

    // --- connect (worker thread) ----------------------------------------------------------
    // Qualifies and subscribes the first window; false on invalid input or an error.
    bool subscribe(double spot_price, const std::optional<std::string>& expiration,
                   const std::optional<std::string>& trading_class = std::nullopt);
    std::vector<double> window_strikes(double spot_price) const;
    // Cancels every line and forgets the volumes; expiry, centre and window size stay.
    void unsubscribe_all();

    // --- frames (GUI thread) --------------------------------------------------------------
    // The per-tick options frame; nullptr while the window holds no line. `spot_price` 0 or
    // none is no spot.
    StrikeTablePtr get_current_data(std::optional<double> spot_price = std::nullopt);
    // The ATM straddle and theta; none when nothing can be quoted.
    std::optional<StraddleQuote> get_market_metrics(double spot_price) const;

    // --- rolling window -------------------------------------------------------------------
    void set_ib_thread(tws::LoopPoster post);
    bool auto_recenter_if_needed(double current_spot);

    // --- properties -----------------------------------------------------------------------
    LineTable subscribed_tickers() const;
    std::set<double> subscribed_strikes() const;
    std::optional<std::string> current_expiration() const;
    std::optional<double> current_center() const;
    double strike_range() const { return _strike_range; }
    double strike_step() const { return _strike_step; }
    // The day's store; the provider facade sets its own at hand-off.
    void set_oi_manager(std::shared_ptr<OIManager> oi_manager) { _oi_manager.store(std::move(oi_manager)); }
    std::shared_ptr<OIManager> oi_manager() const { return _oi_manager.load(); }

private:
    friend struct OptionsSubscriptionProbe;

    std::string _resolve_trading_class() const;
    std::pair<tws::Contract, tws::Contract> _make_option_pair(const std::string& symbol, const std::string& expiration,
                                                              double strike, int multiplier,
                                                              const std::string& trading_class) const;

    void _subscribe_to_strikes(const std::vector<tws::Contract>& contracts,
                               const std::vector<std::pair<double, std::size_t>>& strike_to_contract_index);
    void _cancel_all_subscriptions();
    bool _update_rolling_window(double new_center_spot);
    void _add_new_strikes(const std::set<double>& strikes_to_add);
    void _absorb_live_oi(const LineTable& tickers_snapshot);
    void _report_live_oi(int carried, int total);
    double _volume(double strike, const std::string& right, const tws::Ticker* ticker);

    tws::TwsClient& _ib;
    const OptionsConfig _options_config;
    const IbkrOptionsContract _ibkr;
    std::atomic<std::shared_ptr<OIManager>> _oi_manager;
    const int _max_data_lines;
    const std::string _currency;
    const bool _is_fop;
    const std::string _fop_exchange;
    const int _underlying_con_id;
    const std::string _underlying_sec_type;
    const OptionsTiming _timing;
    const MonotonicClock _clock;
    const std::function<std::shared_ptr<tws::Ticker>(tws::TwsClient&, const tws::Contract&)> _request_line;

    std::shared_ptr<tws::Ticker> request_live_line(const tws::Contract& contract);

    mutable std::mutex _state_lock;  // trading class, expiry, poster
    std::optional<std::string> _fop_trading_class;
    std::optional<std::string> _current_expiration;
    tws::LoopPoster _ib_thread_call;

    LineTable _subscribed_tickers;
    mutable std::recursive_mutex _tickers_lock;
    std::atomic<double> _current_center;  // NaN: none

    const double _strike_step;
    const double _oi_range;
    const int _reserved_lines;
    const double _strike_range;

    std::atomic<bool> _warned_no_subscriptions{false};
    std::atomic<bool> _oi_quality_logged{false};
    std::mutex _volume_lock;  // _last_volume and _placeholders_logged
    std::map<std::pair<double, std::string>, double> _last_volume;
    std::set<std::pair<double, std::string>> _placeholders_logged;
    std::optional<double> _live_oi_first_frame;  // GUI thread only
    std::atomic<bool> _live_oi_reported{false};
};

}  // namespace pelko
