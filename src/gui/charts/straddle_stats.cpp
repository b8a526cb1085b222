// Past-only IV readings: trailing mean, rolling z-score, speed score and the prepared day.
#include "gui/charts/straddle_stats.h"

#include "analytics/iv_prep.h"

namespace pelko {

namespace detail {

// Keeps a running sum beside the queue, so a push costs only the points that enter and leave. With
// a 60 s window and points at 0, 30 and 70 s, the third push drops the first point and returns the
// mean of the other two.
double TrailingMean::push(double t, double v) {
    // Strictly greater: a hole of exactly the gap continues the run.
    if (!_q.empty() && t - _q.back().t > _gap) {
        _q.drop_all();
        _s1 = 0.0;
    }
    _q.push({t, v});
    _s1 += v;
    // The point just pushed has age zero, so with a non-negative window the loop stops before the
    // queue is empty and the division below has at least one entry.
    while (t - _q.front().t > _window) {
        _s1 -= _q.front().v;
        _q.pop();
    }
    return _s1 / static_cast<double>(_q.size());
}

// Works from running sums of v and v squared. The run's start is stored apart from the queue
// because warm-up and settling count from it, while the queue forgets everything older than the
// window.
std::pair<std::optional<double>, bool> RollingZ::push(double t, double v) {
    // _prev_t is set in the same call as _run_start, so it holds a value whenever the second test
    // is reached.
    if (!_run_start || t - *_prev_t > _gap) {
        _run_start = t;
        _q.drop_all();
        _s1 = 0.0;
        _s2 = 0.0;
    }
    _prev_t = t;
    _q.push({t, v});
    _s1 += v;
    _s2 += v * v;
    while (t - _q.front().t > _window) {
        const double old = _q.front().v;
        _s1 -= old;
        _s2 -= old * old;
        _q.pop();
    }
    const double n = static_cast<double>(_q.size());
    const double mean = _s1 / n;
    // Mean square minus squared mean can come out slightly negative through rounding, hence the
    // clamp to zero before the root below.
    const double var = _s2 / n - mean * mean;
    // Flatness is relative to the mean square: around a value of 20 (mean square 400) a variance
    // up to 4e-10 counts as rounding noise and gives no score.
    const bool flat = var <= 1e-12 * (_s2 / n);
    const double covered = t - *_run_start;
    // The floor tames quiet windows: 0.2 above the mean with a deviation of 0.05 and a floor of
    // 0.1 scores 2, not 4.
    const double sd = std::max(var > 0.0 ? std::sqrt(var) : 0.0, _floor);
    std::optional<double> z;
    if (covered >= _warmup && !flat) z = (v - mean) / sd;
    // Settling is independent of the score: with a 300 s warm-up and an 1800 s window, a point 600
    // s into its run can have a z-score and still be settling.
    return {z, covered < _window};
}

// The order matters: old moves join the memory first, then the new move is measured against it,
// and only then is it queued itself.
std::optional<double> SpeedScore::push(double t, double v) {
    const std::size_t i = _points.size();
    _points.push_back({t, v});
    if (i == 0) {
        _t0 = t;
    } else if (t - _points[i - 1].t > _c.GAP_S) {
        _t0 = t;
        // Earlier points stay in _points, so indices remain valid for checkpoints; moving _j here
        // is what stops a move from reaching back across the hole.
        _j = i;
        _pending.drop_all();
        _s = 0.0;
        _w = 0.0;
        _last.reset();
    }
    const double lookback = _c.SPEED_LOOKBACK_S;
    // With a 300 s lookback, a push at 1000 s admits the moves that ended at 700 s or before.
    while (!_pending.empty() && _pending.front().te <= t - lookback) {
        Pending p = _pending.front();
        _pending.pop();
        if (_last) {
            // Sum and weight fade by the same factor, so their ratio stays a weighted mean square
            // however unevenly the moves arrive.
            const double decay = std::exp(-(p.te - *_last) / _c.SPEED_MEMORY_S);
            _s *= decay;
            _w *= decay;
        }
        // The cap uses the typical move known when this move was measured: with 0.5 and a clip of
        // 4, a move of 5 enters as 2. Moves measured before any typical existed enter uncapped.
        if (p.typical) {
            const double cap = _c.SPEED_CLIP * *p.typical;
            p.m = std::max(-cap, std::min(cap, p.m));
        }
        _s += p.m * p.m;
        _w += 1.0;
        _last = p.te;
    }
    while (_j + 1 < _points.size() && _points[_j + 1].t <= t - lookback) ++_j;
    // The run has no point a full lookback old yet, so there is no move to measure or queue.
    if (_points[_j].t > t - lookback) return std::nullopt;
    const double move = v - _points[_j].v;
    std::optional<double> typical;
    if (_w > 0.0) typical = std::sqrt(_s / _w + _floor2);
    // Queued before the readiness test, so moves made during warm-up already build the memory.
    _pending.push({t, move, typical});
    const bool ready = t - *_t0 >= _c.SPEED_WARMUP_S && typical.has_value();
    if (!ready) return std::nullopt;
    return move / *typical;
}

}  // namespace detail

std::vector<std::pair<double, double>> trailing_mean(std::span<const std::pair<double, double>> points, double window,
                                                     double gap) {
    detail::TrailingMean acc(window, gap);
    std::vector<std::pair<double, double>> out;
    out.reserve(points.size());
    for (const auto& [t, v] : points) out.emplace_back(t, acc.push(t, v));
    return out;
}

std::pair<std::vector<std::optional<double>>, std::vector<bool>> rolling_zscores(
    std::span<const std::pair<double, double>> points, double window, double warmup, double gap, double sigma_floor) {
    detail::RollingZ acc(window, warmup, gap, sigma_floor);
    std::pair<std::vector<std::optional<double>>, std::vector<bool>> out;
    out.first.reserve(points.size());
    out.second.reserve(points.size());
    for (const auto& [t, v] : points) {
        const auto [z, settling] = acc.push(t, v);
        out.first.push_back(z);
        out.second.push_back(settling);
    }
    return out;
}

std::map<double, std::optional<double>> speed_scores(std::span<const std::pair<double, double>> points,
                                                     const StraddleParams& c) {
    detail::SpeedScore acc(c);
    std::map<double, std::optional<double>> out;
    for (const auto& [t, v] : points) out.insert_or_assign(t, acc.push(t, v));
    return out;
}

namespace {

bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

bool same_straddle_point(const StraddleSeriesPoint& a, const StraddleSeriesPoint& b) {
    if (!same_number(std::get<0>(a), std::get<0>(b)) || !same_number(std::get<1>(a), std::get<1>(b))) return false;
    const auto& ia = std::get<2>(a);
    const auto& ib = std::get<2>(b);
    if (ia.has_value() != ib.has_value()) return false;
    return !ia || same_number(*ia, *ib);
}

// upper_bound lands just past the last equal key: in {1, 2, 2, 3}, looking up 2 gives index 2. A
// NaN epoch equals no key and gives none.
std::optional<std::size_t> last_at(std::span<const double> keys, double t) {
    const auto it = std::upper_bound(keys.begin(), keys.end(), t);
    if (it == keys.begin() || *(it - 1) != t) return std::nullopt;
    return static_cast<std::size_t>(it - keys.begin() - 1);
}

namespace detail {

Readings::Readings(const StraddleParams& c)
    : _c(c), _mean(c.SMOOTH_S, c.GAP_S), _z(c.WINDOW_S, c.Z_WARMUP_S, c.GAP_S, c.Z_SIGMA_FLOOR), _speed_acc(c) {}

// Price arrays grow on each call, IV arrays only for a priced IV, so the two groups have their own
// indices and meet only through the epoch.
void Readings::_push(double t, double straddle, const std::optional<double>& atm_iv) {
    _price_t.push_back(t);
    _price_v.push_back(straddle);
    _z_p.push_back(STRADDLE_NONE);
    if (atm_iv && is_priced_iv(*atm_iv)) {
        // Percent is the unit of the deviation and speed floors: 0.182 becomes 18.2.
        const double v = *atm_iv * 100.0;
        _iv_t.push_back(t);
        _iv_v.push_back(v);
        const double m = _mean.push(t, v);
        // The z-score judges the smoothed IV, while the speed below takes the raw one.
        const auto [z, settling] = _z.push(t, m);
        _zs.push_back(z.value_or(STRADDLE_NONE));
        _settling.push_back(settling ? 1 : 0);
        _speed_raw.push_back(_speed_acc.push(t, v).value_or(STRADDLE_NONE));
        _speed.push_back(STRADDLE_NONE);
    }
    _fix_tail();
}

// The entries that a point at the newest epoch can change in earlier rows: the straddle points of
// that epoch take the z-score of its first IV point, and the IV points of the newest IV epoch
// take the speed stored last for it. Runs of one epoch are short, so this stays O(1) in practice.
void Readings::_fix_tail() {
    if (!_price_t.empty()) {
        const double t = _price_t.back();
        const auto first = std::lower_bound(_iv_t.begin(), _iv_t.end(), t);
        const double z = first != _iv_t.end() && *first == t ? _zs[static_cast<std::size_t>(first - _iv_t.begin())]
                                                            : STRADDLE_NONE;
        for (std::size_t j = _price_t.size(); j-- > 0 && _price_t[j] == t;) {
            _z_p[j] = z;
        }
    }
    if (!_iv_t.empty()) {
        const double t = _iv_t.back();
        const double s = _speed_raw.back();
        for (std::size_t k = _iv_t.size(); k-- > 0 && _iv_t[k] == t;) _speed[k] = s;
    }
}

// A checkpoint serves once: it is cleared at the end, and a second call before the next feed
// returns without effect.
void Readings::take_back_last() {
    if (!_checkpoint || _n == 0) return;
    const Checkpoint& c = *_checkpoint;
    _mean.restore(c.mean);
    _z.restore(c.z);
    _speed_acc.restore(c.speed);
    _price_t.resize(c.prices);
    _price_v.resize(c.prices);
    _z_p.resize(c.prices);
    _iv_t.resize(c.ivs);
    _iv_v.resize(c.ivs);
    _zs.resize(c.ivs);
    _settling.resize(c.ivs);
    _speed_raw.resize(c.ivs);
    _speed.resize(c.ivs);
    // An earlier row sharing the dropped point's epoch may have taken its z-score or speed from
    // it, so the new tail is settled again.
    _fix_tail();
    --_n;
    _last = _before_last;
    _before_last.reset();
    _checkpoint.reset();
}

std::optional<double> Readings::price_at(double t) const {
    const auto i = last_at(_price_t, t);
    if (!i) return std::nullopt;
    return _price_v[*i];
}

std::optional<double> Readings::iv_at(double t) const {
    const auto i = last_at(_iv_t, t);
    if (!i) return std::nullopt;
    return _iv_v[*i];
}

// None means either no IV point at this epoch or one without a score; has_iv_z tells the two
// apart.
std::optional<double> Readings::iv_z(double t) const {
    const auto i = last_at(_iv_t, t);
    if (!i || std::isnan(_zs[*i])) return std::nullopt;
    return _zs[*i];
}

bool Readings::z_settling(double t) const {
    const auto i = last_at(_iv_t, t);
    return i && _settling[*i] != 0;
}

std::optional<double> Readings::iv_speed(double t) const {
    const auto i = last_at(_iv_t, t);
    if (!i || std::isnan(_speed_raw[*i])) return std::nullopt;
    return _speed_raw[*i];
}

}  // namespace detail
}  // namespace pelko
