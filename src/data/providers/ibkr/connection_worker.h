#pragma once
// IBKRConnectionWorker: the thread that owns one connection to TWS or IB Gateway. For each connect
// attempt the connection manager builds one worker on the GUI thread, wires its signals and
// starts it; it is never reused. On its own thread the worker creates our TWS client (and with it
// the client's event loop and socket), runs the connect sequence (client-id retry, six months of
// daily history, the spot line with its delayed-data fallback, the expiry, the open interest of a
// strike ring and the multi-expiration chain, the option window, the greeks wait, the paired
// futures and the day's one-minute bars), hands the result over in `connected` and keeps pumping
// the client's loop until it is cancelled or the connection drops. Every exit cancels the lines
// it opened, disconnects and closes the loop on this thread: a teardown from another thread could
// not get the cancels out and would leave TWS holding the client id.
//
// Threads: the constructor, `cancel` and the thread base's start/wait/isRunning run on the GUI
// thread; everything else runs on the worker's thread. `_cancelled` is the only field another
// thread writes. The signals are emitted on the worker's thread; the worker object lives on the
// GUI thread, so receivers there get them queued, in emission order (`backfill_complete` before
// `connected`, `connected` before any `data_lost`). The objects the result hands over (client,
// providers, option window, tickers) are shared: the GUI thread only reads their latest values
// and asks the client whether it is connected; the worker keeps its own references until its
// teardown, and whichever thread drops the last reference after the teardown closed the socket
// destroys them safely.

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QThread>

#include <nlohmann/json.hpp>

#include "core/instruments.h"
#include "core/utc_time.h"
#include "contract/feed_contract.h"
#include "data/provider_protocol.h"
#include "data/providers/ibkr/contract_spec.h"
#include "data/providers/ibkr/expiry_discovery.h"
#include "data/providers/ibkr/futures_provider.h"
#include "data/providers/ibkr/oi_fetch.h"
#include "data/providers/ibkr/options_subscription.h"
#include "data/providers/ibkr/spot_provider.h"
#include "data/providers/ibkr/tws/tws_client.h"
#include "utils/daily_history.h"

namespace pelko {

// What `connected` hands to the GUI thread. Nothing in it is copied from the live objects: the
// client, providers and option window are the worker's own, shared.
struct ConnectionResult {
    std::shared_ptr<tws::TwsClient> ib;
    std::shared_ptr<SpotProvider> spot_provider;
    std::shared_ptr<OptionsSubscriptionManager> options_manager;  // posts its requests to the worker
    std::shared_ptr<FuturesProvider> futures_provider;            // none: no futures, delayed, or mismatch
    double spot_price = 0.0;
    std::optional<double> futures_price;
    std::optional<bool> futures_delayed;
    std::optional<InstrumentConfig> instrument;
    bool using_delayed = false;
    bool options_subscribed = false;
    bool greeks_available = false;
    OiData oi_data;  // an unknown side is NaN, never 0
    std::optional<std::string> oi_expiration;
    WeeklyGexData weekly_gex_data;
    std::vector<std::string> weekly_expirations;
    std::vector<double> index_daily_closes;
    std::vector<std::string> index_daily_dates;  // "YYYY-MM-DD"
    std::vector<DailyBar> index_daily_ohlc;
    std::vector<double> vol_index_daily_closes;  // decimals
    std::vector<std::string> vol_daily_dates;
    std::shared_ptr<QuoteTicker> vol_index_ticker;  // delivered prices only (DeliveredQuote)
};
using ConnectionResultPtr = std::shared_ptr<const ConnectionResult>;

// The daily references a live connection fetched again on request (a new trading day).
struct RefreshedDailyReferences {
    std::vector<double> index_daily_closes;
    std::vector<std::string> index_daily_dates;  // "YYYY-MM-DD"
    std::vector<DailyBar> index_daily_ohlc;
    std::vector<double> vol_index_daily_closes;  // decimals
    std::vector<std::string> vol_daily_dates;
};
using RefreshedDailyReferencesPtr = std::shared_ptr<const RefreshedDailyReferences>;

// One-minute bars as TWS delivered them (each with its instant, read from epoch seconds).
using BarList = std::vector<tws::BarData>;
using BarListPtr = std::shared_ptr<const BarList>;

// The worker's waits, in seconds of the client's clock unless said otherwise. The defaults are
// the production values; tests and the benchmark shrink them.
struct WorkerTiming {
    int min_progress_interval_ms = 100;  // wall clock
    double cancel_flush_s = 0.2;         // after the teardown's cancels
    double cancel_drain_limit_s = 5.0;   // then at most this long while the pacing still holds some
    double close_flush_s = 0.1;          // after the disconnect
    double spot_wait_timeout = 15.0;
    double spot_poll_interval = 0.5;
    int delayed_spot_polls = 10;
    int greeks_polls_live = 10;
    int greeks_polls_delayed = 20;
    double greeks_poll_interval = 0.5;
    double post_connect_pump_s = 0.3;    // lets an error sent after the handshake arrive
    double client_id_retry_wait_s = 1.0; // plain wait of the thread between client-id attempts
    double futures_settle_s = 1.0;
    double vol_line_warmup_s = 2.0;
    double daily_history_timeout_s = 30.0;
    double backfill_timeout_s = 15.0;
    double live_pump_s = 1.0;
    OiFetchTiming oi;
};

// What a worker is built with beside its connect arguments. Every member has the production
// default; tests hand in fast clocks, private registries and settings.
struct WorkerOptions {
    WorkerTiming timing;
    tws::ClientOptions client;       // for each client the worker creates
    WallClock wall_clock;            // the exchange clock's "now" and the progress throttle; empty: system
    // The contract registry; null: the process registry.
    std::shared_ptr<const IbkrContractRegistry> contract_registry;
    // The default instrument when none is given; empty: the catalogue's.
    std::function<std::optional<InstrumentConfig>()> default_instrument;
    // Settings read once per connect; none: the configuration (or its default without a store).
    std::optional<bool> multi_expiration_enabled;
    std::optional<int> market_data_line_limit;
    // The outside daily-history fetch used when TWS has no volatility history; empty: Yahoo.
    std::function<DailyHistory(const std::string& index_yahoo, const std::string& vol_yahoo,
                               const std::string& market_tz)>
        fetch_daily_history;
};

// The six daily references of a connect.
struct VrpData {
    std::vector<double> index_closes;
    std::vector<date::year_month_day> index_dates;
    std::vector<DailyOhlc> index_ohlc;
    std::vector<double> vol_closes;  // decimals
    std::vector<date::year_month_day> vol_dates;
    std::shared_ptr<tws::Ticker> vol_line;
};

// The open interest the connect gathers.
struct ConnectOi {
    OiData oi_data;
    WeeklyGexData weekly_gex_data;
};

class IBKRConnectionWorker final : public QThread {
    Q_OBJECT

public:
    static constexpr int MIN_PROGRESS_INTERVAL_MS = 100;
    static constexpr double CANCEL_FLUSH_S = 0.2;
    static constexpr double CLOSE_FLUSH_S = 0.1;
    static constexpr double SPOT_WAIT_TIMEOUT = 15.0;
    static constexpr double SPOT_POLL_INTERVAL = 0.5;
    static constexpr int MAX_CLIENT_ID_ATTEMPTS = 5;

    // `api_config`: "host", "port" and "client_id", each optional. Fills the state only.
    explicit IBKRConnectionWorker(const nlohmann::ordered_json& api_config,
                                  std::optional<InstrumentConfig> instrument = std::nullopt,
                                  OiData preloaded_oi = {},
                                  std::optional<std::string> preloaded_oi_expiration = std::nullopt,
                                  bool reuse_expiry_chain = false, bool prefer_delayed = false,
                                  WorkerOptions options = {}, QObject* parent = nullptr);
    ~IBKRConnectionWorker() override;

    // GUI thread: asks the worker to stop at its next check point; never waits.
    void cancel();
    bool cancelled() const { return _cancelled.load(); }

    // Any thread: asks the live loop to fetch the daily histories again (between two pumps, on
    // the worker's thread); the answer comes as `daily_references`. False when the worker is not
    // live (before the hand-off or after its loop ended).
    bool request_daily_references();

    // The settings the worker connects with.
    const std::string& host() const { return _host; }
    int port() const { return _port; }
    // The id the connect settled on (the first one tried until then). Any thread.
    int client_id() const { return _client_id.load(); }

    // The payloads of `connected`, `backfill_complete` and `daily_references`, kept here behind a
    // mutex rather than copied into the queued signals: the receiving thread then meets the
    // worker's writes through a lock any checker can see. Any thread; empty until emitted.
    ConnectionResultPtr connection_result() const;
    std::pair<BarListPtr, BarListPtr> backfill_bars() const;
    RefreshedDailyReferencesPtr fetched_daily_references() const;

signals:
    void progress(int percent, QString message);
    // The result: connection_result().
    void connected();
    void error(QString message);
    // The bars: backfill_bars() (the spot list never empty).
    void backfill_complete();
    void data_lost(int error_code, QString message);
    // The references: fetched_daily_references().
    void daily_references();

protected:
    void run() override;

private:
    friend struct IBKRConnectionWorkerProbe;

    // Progress, errors and losses as the sequence reports them (worker thread).
    void _emit_progress(int percent, const std::string& message);
    void _emit_error(const std::string& message);
    void _on_connect_error(int reqId, int errorCode, const std::string& errorString, const tws::Contract* contract);
    void _report_data_lost_during_connect();
    static std::shared_ptr<QuoteTicker> _delivered_vol_quote(const std::shared_ptr<tws::Ticker>& ticker);

    // The sequence; returns normally on success, a check point or an error already reported.
    void _connect_sequence();
    bool _connect_with_retry();
    std::shared_ptr<tws::TwsClient> _new_client();
    bool _check_point() const { return _cancelled.load(); }
    VrpData _fetch_vrp_data(bool open_live_line = true);
    std::pair<std::vector<double>, std::vector<date::year_month_day>> _yahoo_vol_fallback();
    std::optional<double> _wait_for_spot_data();
    // The wait's progress text, led by why when the spot line sent only an implausible price.
    std::string _spot_wait_text(std::string_view waiting);
    bool _wait_for_greeks(double spot_price);
    bool _check_greeks_available(double spot_price) const;
    std::pair<int, std::optional<FopExpiration>> _try_next_fop_contract_months(const std::string& earliest);
    ConnectOi _fetch_connect_oi(double spot, const std::string& expiration, const std::string& fop_trading_class,
                                int fop_con_id, bool is_fop, const std::string& fop_exchange, bool multi_expiration);
    void _do_price_backfill();
    void _teardown();
    void _close_ib_loop();
    void _pump(double seconds);
    UtcTime _now() const;
    // The exchange's calendar date now, by the worker's clock: the futures rollover reads it, so
    // the futures month and the option expiries come from one clock.
    date::year_month_day _market_today() const;
    // True (after the error report) when the client is no longer connected: a drop between two
    // steps ends the connect as what it is, not as the next step's failure.
    bool _connection_lost(const char* during);
    bool _is_spot_line(const tws::Contract* contract) const;
    bool _multi_expiration_enabled() const;
    int _market_data_line_limit() const;

    // Settings and inputs.
    std::string _host;
    int _port;
    std::atomic<int> _client_id;
    std::optional<InstrumentConfig> _instrument;
    bool _instrument_loaded;
    IbkrContractSpecPtr _contract_spec;
    OiData _preloaded_oi;
    std::optional<std::string> _preloaded_oi_expiration;
    std::atomic<bool> _cancelled{false};
    std::atomic<bool> _live{false};
    std::atomic<bool> _references_requested{false};
    bool _reuse_expiry_chain;
    bool _prefer_delayed;
    WorkerOptions _options;

    // The connection (worker thread only).
    std::shared_ptr<tws::TwsClient> _ib;
    std::shared_ptr<SpotProvider> _spot_provider;
    std::shared_ptr<OptionsSubscriptionManager> _options_manager;
    std::shared_ptr<FuturesProvider> _futures_provider;
    std::optional<tws::Contract> _vol_index_contract;
    std::shared_ptr<tws::Ticker> _vol_index_ticker;
    bool _using_delayed_data = false;
    bool _spot_live_refused = false;  // TWS refused live data for the spot line (354 / 10167)
    bool _spot_refusal_logged = false;  // the implausible spot was logged once this connect
    std::int64_t _last_progress_time = 0;
    std::optional<std::pair<int, std::string>> _fatal_connect_error;  // code, "TWS error {code}: {text}"
    bool _handed_off = false;
    std::optional<std::pair<int, std::string>> _data_lost_during_connect;
    bool _error_emitted = false;
    mutable std::mutex _mailbox_mutex;
    ConnectionResultPtr _result;
    BarListPtr _spot_bars, _futures_bars;
    RefreshedDailyReferencesPtr _references;
    // Held by run() from start to end: whoever destroys the worker meets all of its writes.
    std::mutex _run_mutex;
    // Clients whose loops are still open; closed on the way out.
    std::vector<std::shared_ptr<tws::TwsClient>> _open_loops;
};

}  // namespace pelko


