#pragma once
// The pre-computed feed's provider: one fetch cycle (refresh) asks the GexBot service for every
// endpoint one snapshot needs, all at once on a small owned pool of "gexbot-fetch" threads, maps
// the bodies with the field mapper, keeps the result as one immutable snapshot and returns the
// frame built from it. It learns which optional endpoints the account's tier serves, asks for
// the next-expiry and 90-day paths on their own cadences, and keeps the service's
// index-to-futures conversion fresh. Every elapsed time is read on the injected monotonic clock.
//
// Threads: refresh() runs on the poll worker's thread, one cycle at a time (a second caller
// waits). The getters run on the GUI thread and read the latest published snapshot under a short
// lock; set_api_key(), set_previous_close(), disconnect() and close() run on the GUI thread and
// never wait for a running cycle.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/instruments.h"
#include "core/utc_time.h"
#include "contract/feed_contract.h"
#include "data/provider_protocol.h"
#include "data/providers/gexbot/field_mapper.h"
#include "core/logger.h"

namespace pelko {

class GexBotFetchPool;
class GexBotRest;
enum class GexBotTransferFault;  // rest_client.h

// Where a cycle's bodies come from. get() never throws; the other members are optional services
// a source may offer (the defaults do nothing).
class GexBotSource {
public:
    virtual ~GexBotSource() = default;
    // The parsed object body of one endpoint path, none on any failure.
    virtual std::optional<GexJson> get(const std::string& path) = 0;
    // The status with which the service last refused the key on `path`.
    virtual std::optional<int> rejected_status(const std::string& /*path*/) const { return std::nullopt; }
    // True while the service answers "not found" on `path`.
    virtual bool not_found(const std::string& /*path*/) const { return false; }
    // Why the last request on `path` got no answer at all; none once one came.
    virtual std::optional<GexBotTransferFault> transfer_fault(const std::string& /*path*/) const { return std::nullopt; }
    // True while get() sends nothing (a back-off window is open).
    virtual bool holding_back() const { return false; }
    // False when the key was refused before it was stored.
    virtual bool set_api_key(std::string_view /*api_key*/) { return true; }
    // The poll interval: where the back-off after a failing service starts.
    virtual void set_poll_interval(double /*seconds*/) {}
    virtual void close() {}
};

// The REST client as a cycle's source.
std::shared_ptr<GexBotSource> make_rest_source(std::shared_ptr<GexBotRest> rest);

inline constexpr std::string_view EXP_0DTE = "zero";
// The host the service's API is reached at.
inline constexpr std::string_view GEXBOT_HOST = "api.gexbot.com";

inline constexpr double MULTI_EXP_NEXT_S = 30.0;
inline constexpr double MULTI_EXP_FULL_S = 60.0;
inline constexpr int ENDPOINT_FAIL_THRESHOLD = 3;
inline constexpr double ENDPOINT_REPROBE_S = 600.0;
inline constexpr double CONV_REFRESH_S = 900.0;
inline constexpr double CONV_RETRY_S = 60.0;
inline constexpr double SAME_SCALE_TOL = 0.02;
inline constexpr double EPOCH_FLOOR = 946684800.0;      // 2000-01-01T00:00:00Z
inline constexpr double EPOCH_CEILING = 253402300799.0;  // 9999-12-31T23:59:59Z

// One endpoint of a cycle: its name (the key it is requested, logged and learned under) and path.
struct GexBotEndpoint {
    std::string name;
    std::string path;
    bool operator==(const GexBotEndpoint&) const = default;
};

// The latest complete cycle, published whole.
struct GexBotSnapshot {
    StrikeTablePtr gex_data;
    MetricsPtr metrics;
    CurveMap curves;
    std::optional<StateLevels> state_levels;
    std::optional<double> spot;
    UtcTime timestamp;
};

struct GexBotClientOptions {
    MonotonicClock clock = system_monotonic_clock();
};

class GexBotClient final : public MarketDataProvider {
public:
    GexBotClient(std::shared_ptr<GexBotSource> source, InstrumentConfig instrument, std::string ticker,
                 std::string expiration = std::string(EXP_0DTE), GexBotClientOptions options = {});
    ~GexBotClient() override;
    GexBotClient(const GexBotClient&) = delete;
    GexBotClient& operator=(const GexBotClient&) = delete;

    // ---- MarketDataProvider
    const InstrumentConfig& instrument() const override { return _instrument; }
    bool using_delayed_data() const override { return false; }
    bool is_connected() const override;
    // Not connected until the next complete cycle of a later session; the pool is shut down
    // without waiting (a cycle still handing over its requests then fails). The source stays open.
    void disconnect() override;
    std::optional<double> get_current_spot_price() const override;
    std::optional<UtcTime> get_data_time() const override;
    std::optional<double> get_previous_close() const override;
    std::optional<double> get_implied_volatility() const override { return std::nullopt; }
    std::optional<int> get_market_data_type() const override { return 1; }
    int get_data_delay_minutes() const override { return 0; }
    std::optional<std::string> get_active_contract_symbol() const override { return std::nullopt; }
    StrikeTablePtr get_current_options_data() override;
    Metrics get_market_metrics() const override;
    bool has_subscribed_options() const override;
    std::set<double> get_streamed_strikes() const override { return {}; }
    OiData get_oi_data() const override { return {}; }
    std::optional<std::string> get_oi_expiration() const override { return std::nullopt; }
    bool has_oi_data() const override { return false; }
    bool pre_load_oi_from_history() override { return false; }
    void set_oi_ready_callback(std::function<void()> callback) override { _oi_ready_cb = std::move(callback); }
    Capabilities get_capabilities() const override { return Capabilities::all(true); }

    std::string host() const { return std::string(GEXBOT_HOST); }
    int port() const { return 443; }
    int client_id() const { return 0; }
    // The service ships no previous close; the connection manager sets it from the daily history.
    void set_previous_close(double value);

    // ---- the fetch cycle
    // One cycle: the frame, or none when this cycle has no usable snapshot. While the source holds
    // its requests back it asks nothing and throws GexBotHeldBack. When the classic body is missing
    // it throws what the source recorded on the classic path: GexBotKeyRejected for a
    // key refusal, GexBotNotFound for "not found", GexBotUnanswered for no answer at all. A
    // mapping error or a closed pool reaches the caller as it is.
    DataPackagePtr refresh();
    // Forgets the endpoint learning (the next cycle asks for every endpoint) and hands the key to
    // the source; false when the source refused the key.
    bool set_api_key(std::string_view api_key);
    // Hands the poll interval to the source.
    void set_poll_interval(double seconds);
    // Releases the pool and the source's connections; only once no cycle runs.
    void close();

    // ---- looking in (tests, status lines)
    std::shared_ptr<const GexBotSnapshot> snapshot() const;
    const std::string& ticker() const { return _ticker; }
    const std::string& expiration() const { return _exp; }
    // The zone frame times are shown in: the session's, or "UTC" when it cannot be looked up.
    const std::string& frame_zone() const { return _tz; }
    // The paths of the seven endpoints every cycle asks for, then the six next-expiry and the two
    // 90-day ones.
    const std::vector<GexBotEndpoint>& base_endpoints() const { return _base; }
    const std::vector<GexBotEndpoint>& next_endpoints() const { return _next; }
    const std::vector<GexBotEndpoint>& full_endpoints() const { return _full; }
    // Optional endpoints left out, with the monotonic time they were marked.
    std::map<std::string, double> unavailable_endpoints() const;
    std::size_t pool_size() const;

    // A raw "timestamp" value as a frame time: a finite number (no boolean, no text) of epoch
    // seconds from 2000-01-01 to the end of year 9999; microseconds rounded to even.
    static std::optional<UtcTime> epoch_to_time(const GexJson* value);

private:
    using Responses = std::vector<std::optional<GexJson>>;

    DataPackagePtr _refresh();
    Responses _fetch_all(const std::vector<GexBotEndpoint>& paths);
    void _note_endpoint_availability(const std::vector<GexBotEndpoint>& paths, const Responses& responses,
                                     std::uint64_t learning_epoch);
    void _maybe_refresh_futures_conversion();
    DataPackagePtr _build_data_package(const GexBotSnapshot& snap) const;

    std::shared_ptr<GexBotSource> _source;
    InstrumentConfig _instrument;
    std::string _ticker;
    std::string _exp;
    std::string _tz;
    MonotonicClock _clock;
    Logger _log;
    std::vector<GexBotEndpoint> _base, _next, _full;

    std::mutex _refresh_lock;  // one cycle at a time

    mutable std::mutex _pool_lock;
    std::shared_ptr<GexBotFetchPool> _pool;
    std::size_t _pool_size = 0;

    // The published snapshot and the provider's own small fields.
    mutable std::mutex _snapshot_lock;
    std::shared_ptr<const GexBotSnapshot> _snapshot;
    std::optional<double> _previous_close;

    // Connected, and the session a cycle belongs to: disconnect() starts a new one, so a cycle
    // that began before it never reports the feed connected again.
    mutable std::mutex _connected_lock;
    bool _connected = false;
    std::uint64_t _session = 0;

    // Endpoint learning; cleared by set_api_key() from the GUI thread while a cycle may run. A
    // cycle that began before the clearing does not write its results back.
    mutable std::mutex _learning_lock;
    std::map<std::string, int> _endpoint_fail;
    std::map<std::string, double> _unavailable_endpoints;
    std::uint64_t _learning_epoch = 0;

    // State of the cycle's own thread (guarded by _refresh_lock).
    std::map<ExpiryBundleKey, ExpiryBundlePtr> _expiry_bundles;
    std::map<std::string, std::vector<std::string>, std::less<>> _available_expiries;
    std::map<ExpiryBundleKey, UtcTime> _expiry_stamps;
    std::vector<ExpiryBundleKey> _refreshed_expiry_keys;
    std::optional<double> _last_next_at, _last_full_at;
    std::optional<FuturesConversion> _futures_conv;
    std::optional<double> _futures_conv_ts;  // none: no attempt yet
    bool _bad_timestamp_warned = false;

    std::function<void()> _oi_ready_cb;  // never called: the feed ships no open interest
};

// The name the rest of the program knows the pre-computed feed's provider by.
using GexBotProvider = GexBotClient;

}  // namespace pelko
