#pragma once
// The live session's volatility: the daily references fixed at a connect (HV20, the VRP
// distribution and its daily series, the volatility index's 30-day mean and previous closes) and
// the per-frame readings built on them (the frame's ATM IV, the one ATM straddle with its theta,
// the intraday VRP, the slowly refreshed global VRP, its z-score and the session RV).
//
// Everything that goes into a live row is measured against the live instrument's own session
// (the provider instrument's market session, handed in) and the references set here; nothing of
// a day file being viewed reaches this unit. Elapsed-time decisions (the 30 s straddle ages, the
// 2 s and 15 s refreshes) run on the monotonic seconds the caller passes in, so a wall-clock step
// cannot freeze or hurry them; the injected wall clock answers only calendar questions (today's
// trading day, the moment of a frame without a timestamp, whether a delayed quote is current).
//
// A missing volatility is none, never 0.0.
//
// Threads: the GUI thread only (the data coordinator owns one). The volatility-index quote is
// written by its own source's thread; it is only read here, one reading at a time, and a reading
// that is NaN or not above 0 counts as absent.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analytics/volatility.h"
#include "contract/feed_contract.h"
#include "core/instruments.h"
#include "core/utc_time.h"
#include "data/history_price_path.h"
#include "data/provider_protocol.h"
#include "core/market_clock.h"
#include "core/market_time.h"
#include "utils/vol_quote.h"

namespace pelko {

// The live volatility-index quote object: a view of the broker's real-time ticker (no delay
// flag), or the pre-computed feed's exchange-delayed polled quote. Empty when none was handed in.
class VolIndexQuote final {
public:
    VolIndexQuote() = default;
    VolIndexQuote(std::shared_ptr<const QuoteTicker> realtime) : _realtime(std::move(realtime)) {}
    VolIndexQuote(std::shared_ptr<const VolQuote> delayed) : _delayed(std::move(delayed)) {}

    bool held() const { return _realtime || _delayed; }
    // Only the polled quote carries the delay flag; a ticker view counts as real time.
    bool delayed() const { return _delayed && VolQuote::delayed; }
    // Index points; NaN while there is none (or no quote is held).
    double last() const;
    double close() const;
    // {as_of, current} of the delayed quote's current print; none for a real-time quote, or while
    // the delayed quote has no positive price.
    std::optional<VolQuoteStatus> status(const WallClock& clock = {}) const;

private:
    std::shared_ptr<const QuoteTicker> _realtime;
    std::shared_ptr<const VolQuote> _delayed;
};

// The connection's daily references, as the connection manager holds them. Dates are ISO
// "YYYY-MM-DD" text aligned with their closes (or empty).
struct DailyReferences {
    std::vector<double> index_daily_closes;      // index points, oldest first
    std::vector<double> vol_index_daily_closes;  // decimals (0.185 for 18.5), oldest first
    VolIndexQuote vol_index_ticker;
    std::vector<std::string> vol_daily_dates;
    std::vector<DailyBar> index_daily_ohlc;
    std::vector<std::string> index_daily_dates;

    // The manager's fields, with its ticker as the quote object (a real-time view).
    static DailyReferences of(const FeedConnectionManager& manager);
};

// One frame's straddle reading: index points and points per day.
struct StraddleReading {
    std::optional<double> value;
    std::optional<double> theta;
    bool operator==(const StraddleReading&) const = default;
};

// The slow pair: the volatility index over HV20, and its z-score in the daily VRP distribution.
struct SlowVolMetrics {
    std::optional<double> vrp_global;
    std::optional<double> vrp_zscore;
    bool operator==(const SlowVolMetrics&) const = default;
};

// The volatility index ranked against its daily closes: fractions 0..1.
struct VolIndexRank {
    std::optional<double> iv_rank;
    std::optional<double> iv_percentile;
    bool operator==(const VolIndexRank&) const = default;
};

class LiveVolatility final {
public:
    // How long a straddle quote, or a substitute derived from the ATM IV, may stand in.
    static constexpr double STRADDLE_MAX_AGE_S = 30.0;
    // Refresh periods of the slow pair and of the session RV.
    static constexpr double VOL_CALC_INTERVAL_S = 2.0;
    static constexpr double RV_CALC_INTERVAL_S = 15.0;
    // The session RV reads this much of the day's price path and measures its last hour.
    static constexpr double RV_PATH_MINUTES = 90.0;
    static constexpr int RV_WINDOW_MINUTES = 60;
    static constexpr std::size_t MIN_BARS_FOR_RV = 5;
    // A per-frame debug line is written only when its value moved by more than this.
    static constexpr double LOG_MOVE_THRESHOLD = 0.005;
    // The volatility index's mean over this many daily closes.
    static constexpr std::size_t VOL_MEAN_DAYS = 30;

    // The newest `minutes` of the live day's spot path (a "price" column); empty = no store.
    using RecentSpotReader = std::function<DayFramePtr(double minutes)>;

    struct Inputs {
        // The live feed, not owned; null without one.
        const MarketDataProvider* provider = nullptr;
        // The live instrument's session (the provider instrument's market session); none means
        // the market clock's plain US equity session.
        std::optional<MarketSession> live_session;
        // Reads the live day file's recent spot path; empty while there is no history store.
        RecentSpotReader recent_spot;
        // Calendar questions only; empty = the system clock.
        WallClock wall_clock;
    };

    LiveVolatility();
    explicit LiveVolatility(Inputs inputs);

    // ---- wiring
    void set_recent_spot_reader(RecentSpotReader reader) { _recent_spot = std::move(reader); }
    const std::optional<MarketSession>& live_session() const { return _live_session; }

    // ---- daily references (connect, new trading day, late daily history)
    // Takes the quote object and the daily lists and derives what stays fixed for the day: the
    // 30-day mean, HV20 from the completed closes, the VRP distribution and its daily series, the
    // previous closes. Too little data logs a warning: HV20 is then unknown (never the previous
    // day's), the distribution and its daily series stay as they were.
    void initialize_vrp(const DailyReferences& refs);

    // Previous trading day's closes for the expected-move manager: index points, and
    // volatility-index points (19.85); none when the lists cannot tell.
    std::optional<double> prev_index_close() const { return _prev_index_close; }
    std::optional<double> prev_iv_close() const { return _prev_iv_close; }

    // Volatility-index level in points: the quote's last, its close, the last daily close x 100,
    // the provider's implied volatility x 100, first usable one wins.
    std::optional<double> vol_index_price() const;
    // The delayed quote's print status; none for a real-time quote or one without a price.
    std::optional<VolQuoteStatus> vol_quote_status() const { return _vol_quote_status(); }
    // Previous volatility-index close in points.
    std::optional<double> vol_prev_close() const { return _get_vol_prev_close(); }
    // Annualised decimal above 0, else none.
    std::optional<double> hv20() const;
    std::optional<double> session_rv() const { return _cached_session_rv; }
    // HV20 restated on the session RV's calendar clock. `displayed_session` is the session of the
    // instrument on display (a display value: the sidebar colours the session RV against it);
    // without one, or with no trading hours, a 6.5-hour session.
    static std::optional<double> session_rv_reference(std::optional<double> hv20,
                                                      SessionRef displayed_session = {});

    // ---- the display's daily series
    const std::vector<std::pair<std::string, double>>& vrp_daily_series() const { return _vrp_daily_series; }
    const std::vector<std::tuple<std::string, double, double>>& iv_hv_daily_series() const {
        return _iv_hv_daily_series;
    }
    const std::vector<DailyBar>& index_daily_ohlc() const { return _index_daily_ohlc; }
    const std::vector<double>& vol_index_daily_closes() const { return _vol_index_daily_closes; }
    const std::vector<std::string>& vol_daily_dates() const { return _vol_daily_dates; }
    const std::vector<std::string>& index_daily_dates() const { return _index_daily_dates; }
    std::optional<double> vol_index_30d_mean() const { return _vol_index_30d_mean; }
    // The distribution of the last build; none until one was built.
    const std::optional<VrpDistribution>& vrp_distribution() const { return _vrp_distribution; }
    const VolIndexQuote& vol_index_ticker() const { return _vol_index_ticker; }

    // ---- per frame (`mono_now`: monotonic seconds, read once per frame by the caller)
    // Steps of the live enrichment in their order: the straddle quote, the ATM IV, the straddle,
    // the intraday VRP, the slow pair, then the reference values; writes `atm_iv`,
    // `atm_straddle`, `atm_theta`, `vpr`, `vrp_global`, `vrp_zscore`, `vol_index_price`, `hv20`
    // and `session_rv` into `metrics` (null where unknown). `chain_ok` is the frame's fitness
    // verdict.
    void enrich_frame(DataPackage& frame, Metrics& metrics, bool chain_ok, double mono_now);

    // The frame's ATM IV, memoised on `frame.cached_atm_iv` (null included); an unfit frame, or
    // one without a per-strike table, has none.
    std::optional<double> package_atm_iv(DataPackage& frame, bool chain_ok);
    // The same rank against any (date, IV, HV) daily series (a viewed file's references).
    static VolIndexRank rank_vol_index(std::span<const std::tuple<std::string, double, double>> iv_hv_daily,
                                       std::optional<double> vol_index_now);
    // The same previous close in points from any daily closes (decimals) and their dates: a
    // viewed file's closes come without dates, so their previous close is the one before the last.
    static std::optional<double> vol_prev_close_of(const std::vector<std::string>& dates,
                                                   const std::vector<double>& closes, SessionRef session,
                                                   const WallClock& clock = {});

private:
    friend struct LiveVolatilityProbe;

    // Position (-1 or -2) of the previous trading day's close in a daily list whose last bar may
    // be today's (on `session`'s clock; none = the US equity session); -2 when the dates cannot
    // tell; none for fewer than 2 closes.
    static std::optional<int> _prev_close_index(const std::vector<std::string>& dates,
                                                const std::vector<double>& closes, SessionRef session,
                                                const WallClock& clock = {});

    std::optional<VolQuoteStatus> _vol_quote_status() const;
    std::optional<double> _get_vol_prev_close() const;
    // Reads the feed's ATM straddle quote and theta (every frame).
    void _read_straddle_quote(double mono_now);
    bool _quote_is_fresh(double mono_now) const;
    // A fresh quote, else a substitute from this frame's ATM IV on the live session's clock, else
    // a substitute held up to 30 s, else unknown.
    StraddleReading _resolve_live_straddle(const DataPackage& frame, std::optional<double> atm_iv, double mono_now);
    // ATM IV minus the session RV of the last refresh.
    std::optional<double> _vrp_intraday(std::optional<double> atm_iv);
    // The slow pair, refreshed at most every 2 s; the session RV at most every 15 s.
    SlowVolMetrics _slow_vol_metrics(double mono_now);
    // `vol_index_now` as a decimal, against the last 252 daily IVs (at least 20 usable ones).
    VolIndexRank _vol_index_rank(std::optional<double> vol_index_now) const;

    std::optional<double> _session_rv_from(const DayFrame& path);

    const MarketDataProvider* _provider = nullptr;
    std::optional<MarketSession> _live_session;
    MarketClock _live_clock;
    RecentSpotReader _recent_spot;
    WallClock _wall_clock;
    VolatilityAnalytics vol_analytics;

    // Daily references.
    VolIndexQuote _vol_index_ticker;
    std::vector<double> _vol_index_daily_closes;
    std::vector<std::string> _vol_daily_dates;
    std::vector<std::string> _index_daily_dates;
    std::vector<DailyBar> _index_daily_ohlc;
    std::optional<double> _vol_index_30d_mean;
    double _hv20 = 0.0;  // 0.0 while unknown; hv20() reports that as none
    std::optional<VrpDistribution> _vrp_distribution;
    std::vector<std::pair<std::string, double>> _vrp_daily_series;
    std::vector<std::tuple<std::string, double, double>> _iv_hv_daily_series;
    std::optional<double> _prev_index_close;
    std::optional<double> _prev_iv_close;

    // Straddle state; times are monotonic seconds, none = never.
    std::optional<double> _last_atm_straddle;
    std::optional<double> _last_atm_theta;
    std::optional<double> _last_atm_straddle_at;
    std::optional<double> _last_substitute;
    std::optional<double> _last_substitute_theta;
    std::optional<double> _last_substitute_at;

    // Log damping.
    std::optional<double> _last_atm_iv;
    std::optional<bool> _last_atm_iv_valid;
    std::optional<double> _last_vpr;
    std::optional<double> _last_rv;

    // Slow refresh; times are monotonic seconds, none = never.
    SlowVolMetrics _cached_slow_vol;
    std::optional<double> _last_vol_calc_time;
    std::optional<double> _cached_session_rv;
    std::optional<double> _last_rv_calc_time;
};

}  // namespace pelko
