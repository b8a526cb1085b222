#pragma once
// The live intraday series of a session: the ATM straddle, gamma regime, net GEX by volume,
// sell-pressure and feed order-flow series, the strike-by-time heatmaps and the live day's price
// path, grown from every live frame at the recording cadence. The same step derives the
// pre-computed feed's PFlip (`pelko_flip`) and the raw feed's sell pressure into the frame's
// metrics.
//
// Every series is an append-only log handing out immutable views, so the display takes a fresh
// picture per frame in O(chunks). Scalar points sit on the recording grid; heatmap items and the
// price path keep the frame's own epoch. Commit clocks are monotonic seconds (a wall-clock step
// can neither stop nor hurry the series); the points carry market-time epochs.
//
// Thread rules: GUI thread only, no locks (the data coordinator owns one and calls it from
// process_live_frame). Views may be read from any thread, also after the series moved on.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "analytics/gtbr.h"
#include "analytics/order_flow.h"
#include "contract/feed_contract.h"
#include "data/history_readers.h"
#include "managers/commit_rule.h"
#include "managers/live_heatmap.h"
#include "managers/series_log.h"

namespace pelko {

// ---- Tables

// One classified order-flow series: its (series key, category), the order-flow field of its net
// value and the fields that follow the spot in each point.
struct OrderflowSeriesSpec {
    std::string_view series_key;
    std::string_view category;
    std::string_view net_field;
    std::array<std::string_view, 2> extra_fields{};
    std::size_t extra_count = 0;

    std::span<const std::string_view> extras() const { return {extra_fields.data(), extra_count}; }
};

// Visited in this order; a delta-flow point has five fields, every other one three.
inline constexpr std::array<OrderflowSeriesSpec, 10> ORDERFLOW_SERIES = {{
    {"delta_flow_series", "zero", "agg_dex", {"agg_call_dex", "agg_put_dex"}, 2},
    {"delta_flow_series", "next", "one_agg_dex", {"one_agg_call_dex", "one_agg_put_dex"}, 2},
    {"gamma_flow_series", "zero", "zgr"},
    {"gamma_flow_series", "next", "ogr"},
    {"convexity_flow_series", "zero", "zcvr"},
    {"convexity_flow_series", "next", "ocvr"},
    {"vanna_flow_series", "zero", "zvanna"},
    {"vanna_flow_series", "next", "ovanna"},
    {"charm_flow_series", "zero", "zcharm"},
    {"charm_flow_series", "next", "ocharm"},
}};

// The same table in the form the day-file reader takes (get_orderflow_series_bundle).
OrderflowRegistry orderflow_registry();

// Greek heatmap key -> the per-strike column it reads, visited in this order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> GREEK_HEATMAP_FRAME_COLS = {{
    {"vanna", "net_vanna"},
    {"delta", "net_delta"},
    {"charm_hist", "net_charm"},
    {"gamma_state", "gamma_state"},
}};

// ---- What one frame's step is given

// The flip of a cumulative curve by strike (strikes ascending); none when it has none. The
// coordinator's holds it in the GUI thread's flip store.
class CurveFlip {
public:
    virtual ~CurveFlip() = default;
    virtual std::optional<double> flip_of(std::span<const double> strikes, std::span<const double> curve) = 0;
};

struct LiveSeriesFrameInputs {
    // The frame's verdict.
    bool chain_ok = false;
    long long chain_nz = 0;
    CommitCadence cadence;
    double mono_now = 0.0;    // the processing time on the monotonic clock
    double wall_epoch = 0.0;  // places a frame without a timestamp
    // The provider ships its exposure computed (its frames get the PFlip from their weightings).
    bool feed_precomputed = false;
    // Null: no PFlip is derived.
    CurveFlip* flip = nullptr;
};

// The recorded series of today's part of the day file, read back by the history store; the
// seeding takes what it needs and never alters them.
struct LiveSeriesHistory {
    std::span<const StraddlePoint> straddle;
    std::span<const GammaRegimePoint> gamma_regime;
    std::span<const NetGammaVolPoint> net_gamma_vol;
    std::span<const OrderFlowPoint> order_flow;  // as stored (epochs as recorded)
    std::span<const HeatmapItem> gex_heatmap;      // net GEX by volume
    std::span<const HeatmapItem> gex_heatmap_oi;   // net GEX by open interest
    std::span<const HeatmapItem> gex_heatmap_state;
    const HeatmapBundle* greek_heatmaps = nullptr;  // keys of GREEK_HEATMAP_FRAME_COLS
    const OrderflowBundle* orderflow = nullptr;     // keys of ORDERFLOW_SERIES
};

// The last-commit time of each scalar clock, monotonic seconds; none = never (due at once).
struct LiveSeriesClocks {
    std::optional<double> straddle;
    std::optional<double> gamma_regime;
    std::optional<double> net_gamma_vol;
    std::optional<double> order_flow;
    std::optional<double> heatmap;  // one clock paces every heatmap
    std::optional<double> spot_path;
    bool operator==(const LiveSeriesClocks&) const = default;
};

// ---- The series

class LiveSeries final {
public:
    using StraddleLog = SeriesLog<StraddlePoint>;
    using GammaRegimeLog = SeriesLog<GammaRegimePoint>;
    using NetGammaVolLog = SeriesLog<NetGammaVolPoint>;
    using OrderFlowLog = SeriesLog<OrderFlowPoint>;
    using OrderflowLog = SeriesLog<ScalarPoint>;
    using SpotPathLog = SeriesLog<SpotPrint>;
    using SellPressurePair = std::pair<double, double>;  // (call, put), fractions 0..1

    // The recording interval's bounds, whole seconds.
    static constexpr int MIN_SNAPSHOT_INTERVAL_S = 1;
    static constexpr int MAX_SNAPSHOT_INTERVAL_S = 300;
    static constexpr int DEFAULT_SNAPSHOT_INTERVAL_S = 10;

    using FrameInputs = LiveSeriesFrameInputs;

    LiveSeries() = default;

    // The whole seconds of `seconds` clamped to 1..300 (0 gives 1, 1000 gives 300, 7.9 gives 7),
    // logged at info as "[DATA] Snapshot interval set to 7s". A reading that is not a number
    // gives the default interval, with a warning.
    static int clamp_snapshot_interval(double seconds);

    // One live frame (every frame, fit or not). `metrics` is the frame's metrics store being
    // built (written: pelko_flip and pflip, call_sell_pct/put_sell_pct). Errors other than the
    // PFlip step's propagate; the steps done stay done.
    void accumulate(const DataPackage& frame, Metrics& metrics, const FrameInputs& in);

    // Starts the series from today's recorded part: fresh copies of the items stamped at or
    // after `today_start_epoch` (nothing when `seed_external`: the open file is another
    // session's), and `live_spot_path`, the live day file's price path. A clock is `mono_now`
    // when its series received points, else none.
    void seed(const LiveSeriesHistory& history, double today_start_epoch, bool seed_external, double mono_now,
              std::vector<SpotPrint> live_spot_path = {});
    // The live day file read again once another program let it go: every series takes today's
    // recorded part as `seed` does, then keeps its own points stamped after the part's last one
    // (rows the file does not hold yet); a clock keeps its last commit.
    void take_up_recorded(const LiveSeriesHistory& history, double today_start_epoch, double mono_now,
                          std::vector<SpotPrint> live_spot_path);
    // The price path from the live day file, for a series that has none yet.
    void seed_spot_path(std::vector<SpotPrint> path);
    bool spot_path_empty() const { return _spot_path.empty(); }

    // Empties every series, the order-flow clocks, the cached sell pressure and the tracker; the
    // scalar clocks keep their values. Views handed out before keep their points.
    void reset();

    // ---- Views
    StraddleLog::ViewPtr straddle_series() const { return _straddle.view(); }
    GammaRegimeLog::ViewPtr gamma_regime_series() const { return _gamma_regime.view(); }
    NetGammaVolLog::ViewPtr net_gamma_vol_series() const { return _net_gamma_vol.view(); }
    OrderFlowLog::ViewPtr order_flow_series() const { return _order_flow.view(); }
    SpotPathLog::ViewPtr spot_path() const { return _spot_path.view(); }
    LiveHeatmapLog::ViewPtr gex_heatmap() const { return _gex_heatmap.view(); }
    LiveHeatmapLog::ViewPtr gex_heatmap_oi() const { return _gex_heatmap_oi.view(); }
    LiveHeatmapLog::ViewPtr gex_heatmap_state() const { return _gex_heatmap_state.view(); }
    // A key outside GREEK_HEATMAP_FRAME_COLS / ORDERFLOW_SERIES gives an empty view.
    LiveHeatmapLog::ViewPtr greek_heatmap(std::string_view key) const;
    OrderflowLog::ViewPtr orderflow_series(std::string_view series_key, std::string_view category) const;
    // The keys whose series hold at least one item, in table order.
    std::vector<std::string_view> greek_heatmap_keys() const;
    std::vector<std::pair<std::string_view, std::string_view>> orderflow_keys() const;

    // ---- State
    const LiveSeriesClocks& clocks() const { return _clocks; }
    std::optional<double> orderflow_clock(std::string_view series_key, std::string_view category) const;
    const std::optional<SellPressurePair>& cached_sell_pressure() const { return _cached_of_values; }
    const RollingStrikeTracker& strike_tracker() const { return _strike_tracker; }

private:
    struct Frame;  // the frame's values, read once

    // `seed` and `take_up_recorded`: `keep`, the live points after the recorded part stay.
    void _seed(const LiveSeriesHistory& history, double today_start_epoch, bool seed_external, double mono_now,
               std::vector<SpotPrint> live_spot_path, bool keep);

    void _straddle_step(const Frame& f, const CommitCadence& cadence);
    void _pflip_step(const Frame& f, const DataPackage& frame, Metrics& metrics, const FrameInputs& in);
    void _spot_path_step(const Frame& f, const CommitCadence& cadence);
    void _heatmap_step(const Frame& f, const DataPackage& frame, const Metrics& metrics, const FrameInputs& in);
    void _orderflow_step(const Frame& f, const Metrics& metrics, const CommitCadence& cadence);
    void _sell_pressure_step(const Frame& f, const DataPackage& frame, Metrics& metrics,
                             const CommitCadence& cadence);

    StraddleLog _straddle;
    GammaRegimeLog _gamma_regime;
    NetGammaVolLog _net_gamma_vol;
    OrderFlowLog _order_flow;
    SpotPathLog _spot_path;
    LiveHeatmapLog _gex_heatmap;
    LiveHeatmapLog _gex_heatmap_oi;
    LiveHeatmapLog _gex_heatmap_state;
    // Parallel to GREEK_HEATMAP_FRAME_COLS and ORDERFLOW_SERIES. Logs are emptied in place, never
    // replaced, so a log's version never repeats for a reader comparing views.
    std::array<LiveHeatmapLog, GREEK_HEATMAP_FRAME_COLS.size()> _greek_heatmaps;
    std::array<OrderflowLog, ORDERFLOW_SERIES.size()> _orderflow;
    std::array<std::optional<double>, ORDERFLOW_SERIES.size()> _orderflow_clocks{};

    LiveSeriesClocks _clocks;
    std::optional<SellPressurePair> _cached_of_values;
    RollingStrikeTracker _strike_tracker;
    StrikeAxisPool _axes;
    // Scratch of the PFlip step, kept to spare an allocation per frame.
    std::vector<std::size_t> _order;
    std::vector<double> _curve_strikes;
    std::vector<double> _curve;
};

}  // namespace pelko
