#pragma once
// The pre-computed feed's connection lifecycle, driven by the main window. Connecting applies the
// stored API key to the provider, starts one poll worker (whose frames the manager re-emits as
// its own data_ready), fetches the daily references within a 5 s budget and keeps a
// volatility-index quote current with a 60 s poll. Disconnecting stops the worker with a bounded
// wait; a worker still inside a request then drains, listed by running_threads(), and the
// provider's connections are released only once no worker can use them. A key the service
// refuses on the classic endpoint disconnects with a message for the user.
//
// Threads: the manager, its timers and callbacks live on the GUI thread. The daily-history and
// quote results arrive on the serial fetch thread; they reach the manager only through a shared
// link that the manager's destructor cuts, and a generation counter drops superseded results on
// both threads. The quote record is written on the fetch thread as one whole value.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QMetaObject>
#include <QTimer>

#include "data/job_mailbox.h"
#include "data/provider_protocol.h"
#include "data/providers/gexbot/poll_worker.h"
#include "utils/daily_history.h"
#include "core/logger.h"
#include "utils/vol_quote.h"

namespace pelko {

class GexBotClient;
class GexBotConnectionManager;

inline constexpr int VOL_QUOTE_POLL_MS = 60000;
inline constexpr int REFERENCES_BUDGET_MS = 5000;
inline constexpr std::string_view GEXBOT_NO_KEY_MESSAGE = "No GexBot API key - enter it in Settings > API Connection";
inline constexpr std::string_view GEXBOT_KEY_REJECTED_MESSAGE =
    "GexBot rejected the API key - check it in Settings > API Connection, or your GexBot subscription";

// The live volatility-index quote handed to the data coordinator; the record behind it is
// written in place by the quote poll.
class VolQuoteTicker final : public QuoteTicker {
public:
    VolQuoteTicker() : _quote(std::make_shared<VolQuote>()) {}
    double last() const override { return _quote->last(); }
    double close() const override { return _quote->close(); }
    static constexpr bool delayed() { return VolQuote::delayed; }
    const std::shared_ptr<VolQuote>& quote() const { return _quote; }

private:
    std::shared_ptr<VolQuote> _quote;
};

// What the manager reaches outside itself; each is replaceable in tests.
struct GexBotManagerServices {
    // The stored key (empty when none); default: the credential store. Must not throw.
    std::function<std::string()> read_key;
    std::function<FetchFuture<DailyHistory>(std::string index_yahoo, std::string vol_yahoo,
                                            DailyHistoryCallback callback, std::string market_tz)>
        fetch_daily_history;
    std::function<FetchFuture<VolReading>(std::string vol_yahoo, VolReadingCallback callback)> fetch_vol_quote;
    int references_budget_ms = REFERENCES_BUDGET_MS;
    int vol_quote_poll_ms = VOL_QUOTE_POLL_MS;
    GexBotPollWorker::Options worker;
};

namespace detail {
// What the fetch thread's callbacks share with the manager.
struct GexBotFetchLink {
    std::atomic<std::uint64_t> generation{0};
    std::mutex mutex;
    GexBotConnectionManager* owner = nullptr;  // cut by the manager's destructor
    JobMailbox* mailbox = nullptr;             // the owner's, cut with it
    std::shared_ptr<VolQuote> quote;           // the live connection's quote; none between connections
    bool quote_logged = false;
};
}  // namespace detail

class GexBotConnectionManager final : public FeedConnectionManager {
    Q_OBJECT

public:
    explicit GexBotConnectionManager(std::shared_ptr<GexBotClient> provider,
                                     std::shared_ptr<FuturesDataProvider> futures_provider = nullptr,
                                     GexBotManagerServices services = {});
    // Parks workers still running: each deletes itself when its thread ends.
    ~GexBotConnectionManager() override;

    const std::shared_ptr<GexBotClient>& provider() const { return _provider; }
    // The name the window's shared code reads either feed's provider under.
    const std::shared_ptr<GexBotClient>& ibkr() const { return _provider; }

    bool is_connected() const override { return _is_connected; }
    bool auto_reconnect_enabled() const override { return false; }
    bool is_connecting() const override { return false; }

    bool disconnect() override;
    void cancel_connection() override { disconnect(); }
    void refresh_daily_references(std::function<void()> done) override;
    std::vector<QThread*> running_threads() const override;
    Json get_api_config() const override;
    bool supports_refresh_rate() const override { return true; }
    void set_refresh_rate(double seconds) override;

    // ---- looking in (tests)
    double poll_interval() const { return _poll_interval_s; }
    std::uint64_t fetch_generation() const { return _link->generation.load(); }
    bool connection_completed() const { return _connection_completed; }
    bool has_budget_timer() const { return _enrichment_timeout != nullptr; }
    bool has_vol_quote_timer() const { return _vol_quote_timer != nullptr; }
    GexBotPollWorker* live_worker() const { return _worker.worker; }
    std::size_t draining_count() const { return _draining_workers.size(); }
    // The live connection's quote (none when the instrument has no volatility index).
    std::shared_ptr<VolQuoteTicker> vol_quote() const { return _vol_quote_args ? _vol_quote_args->second : nullptr; }
    // One quote poll now, as the timer's tick does.
    void poll_vol_quote_now() { _on_vol_quote_tick(); }

protected:
    void start_connect(const std::optional<Json>& api_config) override;

private:
    struct LiveWorker {
        GexBotPollWorker* worker = nullptr;
        std::uint64_t serial = 0;
        std::vector<QMetaObject::Connection> connections;
    };

    void _fetch_daily_enrichment();
    FetchFuture<DailyHistory> _request_history(const std::string& index, const std::string& vol, const std::string& tz,
                                               std::uint64_t generation);
    static void _on_daily_history_fetched(const std::shared_ptr<detail::GexBotFetchLink>& link,
                                          std::uint64_t generation, const DailyHistory& history);
    void _on_daily_history_ready(std::uint64_t generation, const DailyHistory& history);
    void _apply_daily_history(const DailyHistory* history);
    void _complete_connection(const DailyHistory* history);
    void _on_enrichment_timeout();
    void _drop_budget_timer();

    void _start_vol_quote_poll(bool poll_now);
    void _on_vol_quote_tick();
    void _poll_vol_quote(const std::string& vol_yahoo, const std::shared_ptr<VolQuoteTicker>& ticker);
    void _stop_vol_quote_poll();

    void _on_worker_error(const std::string& message);
    void _on_key_rejected(std::uint64_t serial, const std::string& status);
    // A cycle without a frame whose reason the worker told: "not found", or no answer at all.
    void _on_no_frame(std::uint64_t serial, bool unanswered, const std::string& message);
    void _on_drained_worker_finished(GexBotPollWorker* worker);
    void _close_provider();

    void _progress(int percent, const std::string& text);
    void _fail(const std::string& message);

    std::shared_ptr<GexBotClient> _provider;
    GexBotManagerServices _services;
    Logger _log;
    std::shared_ptr<detail::GexBotFetchLink> _link;
    // Carries the fetch threads' results to this thread.
    std::shared_ptr<JobMailbox> _mailbox = JobMailbox::create();

    LiveWorker _worker;
    std::vector<GexBotPollWorker*> _draining_workers;
    std::uint64_t _worker_serial = 0;
    double _poll_interval_s = 1.0;

    QTimer* _vol_quote_timer = nullptr;
    std::optional<std::pair<std::string, std::shared_ptr<VolQuoteTicker>>> _vol_quote_args;
    std::optional<FetchFuture<VolReading>> _vol_quote_future;

    QTimer* _enrichment_timeout = nullptr;
    bool _connection_completed = false;
    bool _is_connected = false;
    std::function<void()> _on_references_done;
};

// Registers the pre-computed feed's provider and connection manager with the provider factory.
void register_gexbot_feed();

}  // namespace pelko
