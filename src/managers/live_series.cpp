// The live intraday series of a session (see live_series.h).

#include "managers/live_series.h"

#include "managers/live_levels.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <string>
#include <tuple>

#include "core/logger.h"

namespace pelko {
namespace {

Logger& log() {
    static Logger logger = get_logger("managers.data_coordinator");
    return logger;
}

// A reading that counts: set and finite. Null, absent and NaN are all unknown.
std::optional<double> num(const Tri<double>& t) {
    if (!t.has_value() || !std::isfinite(t.value())) return std::nullopt;
    return t.value();
}
std::optional<double> num(const std::optional<double>& v) {
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

template <class Point>
double epoch_of(const Point& p) {
    return std::get<0>(p);
}
double epoch_of(const ScalarPoint& p) { return p.epoch; }
double epoch_of(const LiveHeatmapItem& p) { return p.epoch; }
double epoch_of(const SpotPrint& p) { return p.epoch; }

template <class Log>
typename Log::ViewPtr empty_view() {
    static const typename Log::ViewPtr view = std::make_shared<const typename Log::View>();
    return view;
}

// The items of `history` stamped at or after `start`, in their order (none when `external`).
template <class Point>
std::vector<Point> seeded(std::span<const Point> history, double start, bool external) {
    std::vector<Point> out;
    if (external) return out;
    for (const Point& p : history) {
        if (epoch_of(p) >= start) out.push_back(p);
    }
    return out;
}

void stamp(std::optional<double>& clock, bool received, double now) {
    clock = received ? std::optional<double>(now) : std::nullopt;
}

// What a log takes from its recorded part: the recorded points alone, or (`keep` set: the day
// file read again) the recorded points and then the live points stamped after their last one,
// which the file may not hold yet (their rows still on their way).
template <class Point, class Log>
void take(Log& log, std::vector<Point> recorded, bool keep) {
    if (keep) {
        const typename Log::ViewPtr live = log.view();
        const bool any = !recorded.empty();
        const double last = any ? epoch_of(recorded.back()) : 0.0;
        for (const Point& p : *live) {
            if (!any || epoch_of(p) > last) recorded.push_back(p);
        }
    }
    log.assign(recorded);
}

// A clock after a seed: the seed's stamp, or, keeping the live points, its last commit while it has one.
void stamp(std::optional<double>& clock, bool received, double now, bool keep) {
    if (keep && clock && received) return;
    stamp(clock, received, now);
}

// A recorded heatmap item as a live one, sharing its values and its axis (which joins the pool,
// so live frames on the same strikes share it too); `with_levels` false gives the empty level
// map of the greek heatmaps.
LiveHeatmapItem live_item(StrikeAxisPool& pool, const HeatmapItem& item, bool with_levels) {
    static const std::shared_ptr<const std::vector<double>> no_values = std::make_shared<const std::vector<double>>();
    LiveHeatmapItem out;
    out.epoch = item.epoch;
    out.spot = item.spot;
    // An item whose values do not run along its axis would be read out of bounds: none then.
    const bool whole = item.axis && item.values && item.axis->size() == item.values->size();
    out.axis = whole ? pool.share(item.axis) : pool.intern({});
    out.values = whole ? item.values : no_values;
    if (with_levels) out.levels = LiveHeatmapLevels{item.levels.zero_gamma, item.levels.call_wall, item.levels.put_wall};
    return out;
}

void seed_heatmap(LiveHeatmapLog& log, StrikeAxisPool& pool, std::span<const HeatmapItem> history, double start,
                  bool external, bool with_levels, bool keep) {
    std::vector<LiveHeatmapItem> items;
    if (!external) {
        for (const HeatmapItem& item : history) {
            if (item.epoch >= start) items.push_back(live_item(pool, item, with_levels));
        }
    }
    take(log, std::move(items), keep);
}

std::optional<std::size_t> greek_index(std::string_view key) {
    for (std::size_t i = 0; i < GREEK_HEATMAP_FRAME_COLS.size(); ++i) {
        if (GREEK_HEATMAP_FRAME_COLS[i].first == key) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> orderflow_index(std::string_view series_key, std::string_view category) {
    for (std::size_t i = 0; i < ORDERFLOW_SERIES.size(); ++i) {
        if (ORDERFLOW_SERIES[i].series_key == series_key && ORDERFLOW_SERIES[i].category == category) return i;
    }
    return std::nullopt;
}

// Whether a column holds a value that is known and not zero.
bool any_nonzero(std::span<const double> values) {
    return std::any_of(values.begin(), values.end(), [](double v) { return v != 0.0 && !std::isnan(v); });
}

}  // namespace

OrderflowRegistry orderflow_registry() {
    OrderflowRegistry out;
    for (const OrderflowSeriesSpec& spec : ORDERFLOW_SERIES) {
        if (out.empty() || out.back().first != spec.series_key) {
            out.emplace_back(std::string(spec.series_key), OrderflowRegistry::value_type::second_type{});
        }
        std::vector<std::string> fields{std::string(spec.net_field)};
        for (std::string_view extra : spec.extras()) fields.emplace_back(extra);
        out.back().second.emplace_back(std::string(spec.category), std::move(fields));
    }
    return out;
}

// The frame's values, read once.
struct LiveSeries::Frame {
    double epoch = 0.0;  // the frame's own epoch
    double grid = 0.0;   // the start of its interval slot
    double mono = 0.0;   // "now" of every commit clock
    bool chain_ok = false;
    long long nz_rows = 0;
    std::optional<double> spot;
    std::optional<double> net_gamma;
    std::optional<double> atm_iv;
    std::optional<double> straddle;
    std::optional<double> net_gamma_vol;

    // The spot when it is known and not zero (the gates of the heatmaps and flow series).
    bool has_spot() const { return spot && *spot != 0.0; }
    // The ATM IV a sell-pressure point carries: 0.0 when unknown or zero.
    double iv_or_zero() const { return atm_iv.value_or(0.0); }
};

namespace {

// The commit rule of the scalar series: when due (or the series is empty) a point at the grid
// slot, replacing the last one when it holds the same slot; otherwise the last point takes the
// frame's values and keeps its time.
template <class Log, class Make>
void commit(Log& series, std::optional<double>& clock, double grid, double mono, const CommitCadence& cadence,
            Make make) {
    if (series.empty() || commit_due(mono, clock, cadence)) {
        auto point = make(grid);
        if (!series.empty() && epoch_of(series.back()) == grid) {
            series.replace_last(std::move(point));
        } else {
            series.append(std::move(point));
        }
        clock = mono;
    } else {
        series.replace_last(make(epoch_of(series.back())));
    }
}

}  // namespace


int LiveSeries::clamp_snapshot_interval(double seconds) {
    int interval = DEFAULT_SNAPSHOT_INTERVAL_S;
    if (std::isnan(seconds)) {
        log()->warn("[DATA] Snapshot interval is not a number - using the default {}s", interval);
    } else {
        interval = static_cast<int>(std::clamp(std::trunc(seconds), static_cast<double>(MIN_SNAPSHOT_INTERVAL_S),
                                               static_cast<double>(MAX_SNAPSHOT_INTERVAL_S)));
    }
    log()->info("[DATA] Snapshot interval set to {}s", interval);
    return interval;
}

void LiveSeries::accumulate(const DataPackage& frame, Metrics& metrics, const FrameInputs& in) {
    const CommitCadence& cadence = in.cadence;
    Frame f;
    f.epoch = frame.timestamp ? frame.timestamp->seconds() : in.wall_epoch;
    f.grid = cadence.interval_s > 0.0 ? grid_epoch(f.epoch, cadence.interval_s) : f.epoch;
    f.mono = in.mono_now;
    f.chain_ok = in.chain_ok;
    f.nz_rows = in.chain_nz;
    f.spot = num(metrics.spot_price);
    f.net_gamma = num(metrics.net_gamma);
    f.atm_iv = num(metrics.atm_iv);
    f.straddle = num(metrics.atm_straddle);
    f.net_gamma_vol = num(metrics.net_gamma_vol);

    _straddle_step(f, cadence);
    _pflip_step(f, frame, metrics, in);

    if (f.net_gamma && f.chain_ok) {
        commit(_gamma_regime, _clocks.gamma_regime, f.grid, f.mono, cadence,
               [&](double t) { return GammaRegimePoint{t, *f.net_gamma}; });
    }

    _spot_path_step(f, cadence);
    _heatmap_step(f, frame, metrics, in);

    if (f.net_gamma_vol && f.chain_ok && f.has_spot()) {
        commit(_net_gamma_vol, _clocks.net_gamma_vol, f.grid, f.mono, cadence,
               [&](double t) { return NetGammaVolPoint{t, *f.net_gamma_vol, f.spot, f.net_gamma}; });
    }

    _orderflow_step(f, metrics, cadence);
    _sell_pressure_step(f, frame, metrics, cadence);
}

void LiveSeries::_straddle_step(const Frame& f, const CommitCadence& cadence) {
    if (!f.straddle || *f.straddle <= 0.0 || !f.chain_ok) return;
    // A frame older than the last slot is dropped here only: the line never runs backwards.
    if (!_straddle.empty() && f.epoch < epoch_of(_straddle.back())) return;
    commit(_straddle, _clocks.straddle, f.grid, f.mono, cadence,
           [&](double t) { return StraddlePoint{t, *f.straddle, f.atm_iv}; });
}

void LiveSeries::_pflip_step(const Frame& f, const DataPackage& frame, Metrics& metrics, const FrameInputs& in) {
    if (!in.feed_precomputed || !f.chain_ok || f.nz_rows <= 0 || !in.flip) return;
    try {
        const StrikeTablePtr& table = frame.gex_data;
        if (!table || table->empty()) return;
        const std::vector<double>& strikes = table->column("strike");
        const std::vector<double>& oi = table->column("net_gex");
        // Both shipped weightings summed: gamma x (open interest + cumulative volume), the same
        // model the raw feed's flip comes from.
        const std::vector<double>* vol = table->find("net_gex_vol");

        _order.clear();
        for (std::size_t i = 0; i < strikes.size(); ++i) {
            if (std::isfinite(strikes[i])) _order.push_back(i);
        }
        if (!std::is_sorted(_order.begin(), _order.end(),
                            [&](std::size_t a, std::size_t b) { return strikes[a] < strikes[b]; })) {
            std::stable_sort(_order.begin(), _order.end(),
                             [&](std::size_t a, std::size_t b) { return strikes[a] < strikes[b]; });
        }
        _curve_strikes.clear();
        _curve.clear();
        double running = 0.0;
        for (std::size_t i : _order) {
            double synth = std::isnan(oi[i]) ? 0.0 : oi[i];
            if (vol && !std::isnan((*vol)[i])) synth += (*vol)[i];
            running += synth;
            _curve_strikes.push_back(strikes[i]);
            _curve.push_back(running);
        }
        const std::optional<double> flip = num(in.flip->flip_of(_curve_strikes, _curve));
        if (flip && *flip != 0.0) {
            metrics.pelko_flip = *flip;
            // The flip shown and recorded on this feed is the PFlip, never the feed's spline.
            metrics.pflip = *flip;
        }
    } catch (const std::exception& e) {
        log()->debug("[DATA] PFlip-from-curve error: {}", e.what());
    }
}

void LiveSeries::_spot_path_step(const Frame& f, const CommitCadence& cadence) {
    if (!f.spot || *f.spot <= 0.0 || !f.chain_ok) return;
    const SpotPrint point{f.epoch, *f.spot};
    if (commit_due(f.mono, _clocks.spot_path, cadence) || _spot_path.empty()) {
        _spot_path.append(point);
        _clocks.spot_path = f.mono;
    } else {
        _spot_path.replace_last(point);  // the live end follows the frame, its epoch included
    }
}

void LiveSeries::_heatmap_step(const Frame& f, const DataPackage& frame, const Metrics& metrics,
                               const FrameInputs& in) {
    const CommitCadence& cadence = in.cadence;
    const StrikeTablePtr& table = frame.gex_data;
    const bool due = commit_due(f.mono, _clocks.heatmap, cadence) || _gex_heatmap.empty();
    if (!due || !f.chain_ok || !table || table->empty() || !f.has_spot()) return;

    const std::vector<double>& strikes = table->column("strike");
    const StrikeAxisPtr axis = _axes.intern(strikes);
    auto item = [&](const std::vector<double>& values, std::optional<LiveHeatmapLevels> levels) {
        LiveHeatmapItem out;
        out.epoch = f.epoch;
        out.spot = *f.spot;
        out.axis = axis;
        out.values = std::make_shared<const std::vector<double>>(values);
        out.levels = std::move(levels);
        return out;
    };

    const LiveHeatmapLevels levels{
        num(LiveLevels::displayed_flip(metrics, std::nullopt, true, in.feed_precomputed)),
        num(metrics.call_wall), num(metrics.put_wall)};
    _gex_heatmap.append(item(table->column("net_gex_vol"), levels));
    _gex_heatmap_oi.append(item(table->column("net_gex"), levels));

    if (const std::vector<double>* state = table->find("net_gex_state")) {
        LiveHeatmapLevels state_levels;  // the state model's walls; its flip is never drawn
        if (metrics.state_levels) {
            state_levels.call_wall = num(metrics.state_levels->call_wall);
            state_levels.put_wall = num(metrics.state_levels->put_wall);
        }
        _gex_heatmap_state.append(item(*state, state_levels));
    }
    for (std::size_t i = 0; i < GREEK_HEATMAP_FRAME_COLS.size(); ++i) {
        const std::vector<double>* column = table->find(GREEK_HEATMAP_FRAME_COLS[i].second);
        if (column && any_nonzero(*column)) _greek_heatmaps[i].append(item(*column, std::nullopt));
    }
    _clocks.heatmap = f.mono;
}

void LiveSeries::_orderflow_step(const Frame& f, const Metrics& metrics, const CommitCadence& cadence) {
    if (!metrics.orderflow || metrics.orderflow->empty() || !f.chain_ok || !f.has_spot()) return;
    const NumberFields& flow = *metrics.orderflow;
    for (std::size_t i = 0; i < ORDERFLOW_SERIES.size(); ++i) {
        const OrderflowSeriesSpec& spec = ORDERFLOW_SERIES[i];
        const std::optional<double> net = num(find_field(flow, spec.net_field));
        if (!net) continue;
        std::vector<std::optional<double>> extras;
        extras.reserve(spec.extra_count);
        for (std::string_view field : spec.extras()) extras.push_back(num(find_field(flow, field)));
        commit(_orderflow[i], _orderflow_clocks[i], f.grid, f.mono, cadence,
               [&](double t) { return ScalarPoint{t, *net, f.spot, extras}; });
    }
}

void LiveSeries::_sell_pressure_step(const Frame& f, const DataPackage& frame, Metrics& metrics,
                                     const CommitCadence& cadence) {
    const StrikeTablePtr& options = frame.options_data;
    // A pre-computed frame (it carries its curves) never reaches the tracker.
    if (!options || options->empty() || !f.has_spot() || !f.chain_ok || !frame.provided_curves.empty()) return;

    const bool due = commit_due(f.mono, _clocks.order_flow, cadence) || _order_flow.empty();
    if (due) {
        // The tracker samples the chain once per interval, and on every frame only while a side
        // cannot be formed (nothing is committed then, so the next frame tries again).
        _strike_tracker.record(f.epoch, *options);
        const StrikeTablePtr rolling = _strike_tracker.build_rolling_df(options);
        const SellPressure sp = compute_sell_pressure(rolling.get());
        const std::optional<double> csp = num(sp.call_sell_pct);
        const std::optional<double> psp = num(sp.put_sell_pct);
        if (csp && psp) {
            _cached_of_values = SellPressurePair{*csp, *psp};
            OrderFlowPoint point{f.grid, *csp, *psp, f.spot, f.iv_or_zero()};
            if (!_order_flow.empty() && epoch_of(_order_flow.back()) == f.grid) {
                _order_flow.replace_last(std::move(point));
            } else {
                _order_flow.append(std::move(point));
            }
            _clocks.order_flow = f.mono;
        }
    } else if (!_order_flow.empty() && _cached_of_values) {
        _order_flow.replace_last(OrderFlowPoint{epoch_of(_order_flow.back()), _cached_of_values->first,
                                                _cached_of_values->second, f.spot, f.iv_or_zero()});
    }
    if (_cached_of_values) {
        metrics.call_sell_pct = _cached_of_values->first;
        metrics.put_sell_pct = _cached_of_values->second;
    } else {
        metrics.call_sell_pct = std::nullopt;
        metrics.put_sell_pct = std::nullopt;
    }
}

void LiveSeries::seed(const LiveSeriesHistory& history, double today_start_epoch, bool seed_external,
                      double mono_now, std::vector<SpotPrint> live_spot_path) {
    _seed(history, today_start_epoch, seed_external, mono_now, std::move(live_spot_path), false);
}

void LiveSeries::take_up_recorded(const LiveSeriesHistory& history, double today_start_epoch, double mono_now,
                                  std::vector<SpotPrint> live_spot_path) {
    _seed(history, today_start_epoch, false, mono_now, std::move(live_spot_path), true);
}

void LiveSeries::_seed(const LiveSeriesHistory& history, double today_start_epoch, bool seed_external,
                       double mono_now, std::vector<SpotPrint> live_spot_path, bool keep) {
    const double start = today_start_epoch;
    const bool ext = seed_external;

    take(_straddle, seeded(history.straddle, start, ext), keep);
    stamp(_clocks.straddle, !_straddle.empty(), mono_now, keep);

    seed_heatmap(_gex_heatmap, _axes, history.gex_heatmap, start, ext, true, keep);
    seed_heatmap(_gex_heatmap_oi, _axes, history.gex_heatmap_oi, start, ext, true, keep);
    seed_heatmap(_gex_heatmap_state, _axes, history.gex_heatmap_state, start, ext, true, keep);
    for (std::size_t i = 0; i < _greek_heatmaps.size(); ++i) {
        const HeatmapSeries* series = nullptr;
        if (history.greek_heatmaps) {
            auto it = history.greek_heatmaps->find(GREEK_HEATMAP_FRAME_COLS[i].first);
            if (it != history.greek_heatmaps->end()) series = &it->second;
        }
        seed_heatmap(_greek_heatmaps[i], _axes, series ? std::span<const HeatmapItem>(*series) : std::span<const HeatmapItem>(),
                     start, ext, false, keep);
    }
    // One clock paces every heatmap; it follows the net GEX heatmap alone.
    stamp(_clocks.heatmap, !_gex_heatmap.empty(), mono_now, keep);

    take(_gamma_regime, seeded(history.gamma_regime, start, ext), keep);
    stamp(_clocks.gamma_regime, !_gamma_regime.empty(), mono_now, keep);
    take(_net_gamma_vol, seeded(history.net_gamma_vol, start, ext), keep);
    stamp(_clocks.net_gamma_vol, !_net_gamma_vol.empty(), mono_now, keep);

    std::array<std::vector<ScalarPoint>, ORDERFLOW_SERIES.size()> recorded_flow;
    if (history.orderflow) {
        for (const auto& [key, series] : *history.orderflow) {
            const auto i = orderflow_index(key.first, key.second);
            if (!i) continue;  // a series this build does not accumulate
            recorded_flow[*i] = seeded(std::span<const ScalarPoint>(series), start, ext);
        }
    }
    for (std::size_t i = 0; i < _orderflow.size(); ++i) {
        take(_orderflow[i], std::move(recorded_flow[i]), keep);
        stamp(_orderflow_clocks[i], !_orderflow[i].empty(), mono_now, keep);
    }

    take(_order_flow, seeded(history.order_flow, start, ext), keep);
    stamp(_clocks.order_flow, !_order_flow.empty(), mono_now, keep);

    // The price path always comes from the live session's own day file, whatever is viewed.
    take(_spot_path, std::move(live_spot_path), keep);
    stamp(_clocks.spot_path, !_spot_path.empty(), mono_now, keep);
}

void LiveSeries::seed_spot_path(std::vector<SpotPrint> path) { _spot_path.assign(std::move(path)); }

void LiveSeries::reset() {
    _straddle.clear();
    _gamma_regime.clear();
    _order_flow.clear();
    _net_gamma_vol.clear();
    for (auto& series : _orderflow) series.clear();
    _orderflow_clocks.fill(std::nullopt);
    _cached_of_values.reset();
    _strike_tracker.reset();
    _gex_heatmap.clear();
    _gex_heatmap_oi.clear();
    _gex_heatmap_state.clear();
    for (auto& series : _greek_heatmaps) series.clear();
    _spot_path.clear();
    _axes.clear();
}

LiveHeatmapLog::ViewPtr LiveSeries::greek_heatmap(std::string_view key) const {
    const auto i = greek_index(key);
    return i ? _greek_heatmaps[*i].view() : empty_view<LiveHeatmapLog>();
}

LiveSeries::OrderflowLog::ViewPtr LiveSeries::orderflow_series(std::string_view series_key,
                                                                std::string_view category) const {
    const auto i = orderflow_index(series_key, category);
    return i ? _orderflow[*i].view() : empty_view<OrderflowLog>();
}

std::vector<std::string_view> LiveSeries::greek_heatmap_keys() const {
    std::vector<std::string_view> keys;
    for (std::size_t i = 0; i < _greek_heatmaps.size(); ++i) {
        if (!_greek_heatmaps[i].empty()) keys.push_back(GREEK_HEATMAP_FRAME_COLS[i].first);
    }
    return keys;
}

std::vector<std::pair<std::string_view, std::string_view>> LiveSeries::orderflow_keys() const {
    std::vector<std::pair<std::string_view, std::string_view>> keys;
    for (std::size_t i = 0; i < _orderflow.size(); ++i) {
        if (!_orderflow[i].empty()) keys.emplace_back(ORDERFLOW_SERIES[i].series_key, ORDERFLOW_SERIES[i].category);
    }
    return keys;
}

std::optional<double> LiveSeries::orderflow_clock(std::string_view series_key, std::string_view category) const {
    const auto i = orderflow_index(series_key, category);
    return i ? _orderflow_clocks[*i] : std::nullopt;
}

}  // namespace pelko
