#pragma once
// Past-only readings of the ATM implied volatility behind the straddle chart: a trailing mean,
// that mean's z-score against its trailing norm, and the speed of the IV's moves against its
// typical earlier move. Every reading of a point uses that point and earlier ones alone, so a
// value once drawn never changes as the day grows, and a day can be extended point by point.
//
// A hole longer than the gap between two consecutive pushes starts a new run: nothing from before
// it is averaged, compared or measured against again, and warm-ups start over.
//
// The accumulators keep their queues as vectors with a head index, so their whole state fits in
// a few numbers: a checkpoint is O(1) and restoring it gives bit-for-bit the state a rebuild
// would reach. The prepared day uses that to take back the live series' last point, which the
// live log replaces in place between commits, instead of preparing the whole day again.
//
// Standard C++ only. Not thread-safe: the chart uses it on the GUI thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace pelko {

// The constants of the straddle chart and of its reading engine. Lengths are chart pixels, times
// seconds, floors IV percentage points.
struct StraddleParams {
    int PAD_LEFT = 48;               // axis column: value labels, pane names, ribbon keys
    int PAD_RIGHT = 8;
    int PAD_TOP = 8;
    int PAD_BOTTOM = 20;             // the time strip
    int SPLIT_GAP = 8;               // between two stacked regions; the divider sits in its middle
    int GRAB_PX = 4;                 // how near a divider the pointer grabs it
    int MIN_PANE_H = 40;
    int MIN_RIBBON_H = 10;
    int KEY_MIN_H = 40;              // a ribbon this tall shows its colour key
    double WINDOW_S = 1800.0;        // trailing norm of the z-score; settling while a run is shorter
    double SMOOTH_S = 60.0;          // trailing mean that smooths the IV before its z-score
    double Z_WARMUP_S = 300.0;       // run length before a point gets a z-score
    double GAP_S = 300.0;            // a longer hole starts a new run
    double Z_FULL = 2.5;             // |z| at which the level colour reaches its end
    double Z_SIGMA_FLOOR = 0.1;      // least deviation the z-score divides by
    double SPEED_LOOKBACK_S = 300.0; // span of one measured move, and of the pace line's moves
    double SPEED_MEMORY_S = 3600.0;  // time constant of the typical move's memory
    double SPEED_WARMUP_S = 1800.0;  // run length before a speed is given
    double SPEED_FLOOR = 0.1;        // floor of the typical move, added in quadrature
    double SPEED_CLIP = 4.0;         // a move counts at most this many typical moves
    double SPEED_CALM_Z = 2.0;       // |speed| up to which the IV ribbon stays calm
    double SPEED_FULL_Z = 4.0;       // |speed| from which its colour is full
    double CLOSE_HATCH_S = 3600.0;   // hatched span before the session close
};

inline constexpr double STRADDLE_NONE = std::numeric_limits<double>::quiet_NaN();

namespace detail {

// A queue kept as a vector and a head index: popping moves the head, so what a checkpoint saw
// is still there to restore. Compacted only when a checkpoint is taken.
template <class T>
class HeadQueue {
public:
    bool empty() const { return _head == _items.size(); }
    std::size_t size() const { return _items.size() - _head; }
    const T& front() const { return _items[_head]; }
    const T& back() const { return _items.back(); }
    void push(const T& v) { _items.push_back(v); }
    void pop() { ++_head; }
    void drop_all() { _head = _items.size(); }

    struct Mark {
        std::size_t head = 0, size = 0;
    };
    Mark mark() {
        if (_head > 4096 && 2 * _head > _items.size()) {
            _items.erase(_items.begin(), _items.begin() + static_cast<std::ptrdiff_t>(_head));
            _head = 0;
        }
        return {_head, _items.size()};
    }
    void restore(const Mark& m) {
        _items.resize(m.size);
        _head = m.head;
    }

private:
    std::vector<T> _items;
    std::size_t _head = 0;
};

struct TimedValue {
    double t = 0.0;
    double v = 0.0;
};

// Each point's mean over its trailing window, the point itself included.
class TrailingMean {
public:
    TrailingMean(double window, double gap) : _window(window), _gap(gap) {}
    double push(double t, double v);

    struct Checkpoint {
        HeadQueue<TimedValue>::Mark q;
        double s1 = 0.0;
    };
    Checkpoint checkpoint() { return {_q.mark(), _s1}; }
    void restore(const Checkpoint& c) {
        _q.restore(c.q);
        _s1 = c.s1;
    }

private:
    friend struct TrailingMeanProbe;
    double _window;
    double _gap;
    HeadQueue<TimedValue> _q;
    double _s1 = 0.0;
};

// A point's z-score against its trailing window (the point included), with a warm-up, a floor on
// the deviation and a flag that is set while the run is shorter than one window.
class RollingZ {
public:
    RollingZ(double window, double warmup, double gap, double sigma_floor)
        : _window(window), _warmup(warmup), _gap(gap), _floor(sigma_floor) {}
    // (z-score or none, settling)
    std::pair<std::optional<double>, bool> push(double t, double v);

    struct Checkpoint {
        std::optional<double> run_start, prev_t;
        HeadQueue<TimedValue>::Mark q;
        double s1 = 0.0, s2 = 0.0;
    };
    Checkpoint checkpoint() { return {_run_start, _prev_t, _q.mark(), _s1, _s2}; }
    void restore(const Checkpoint& c) {
        _run_start = c.run_start;
        _prev_t = c.prev_t;
        _q.restore(c.q);
        _s1 = c.s1;
        _s2 = c.s2;
    }

private:
    double _window, _warmup, _gap, _floor;
    std::optional<double> _run_start;
    std::optional<double> _prev_t;
    HeadQueue<TimedValue> _q;
    double _s1 = 0.0;
    double _s2 = 0.0;
};

// A point's move over the lookback as a multiple of the typical earlier move: the exponentially
// weighted root mean square of earlier moves (each capped at SPEED_CLIP typical moves) with the
// floor added in quadrature. A move joins the typical only once it no longer overlaps the move
// being judged, so a jump is never judged against copies of itself.
class SpeedScore {
public:
    explicit SpeedScore(const StraddleParams& c)
        : _c(c), _floor2(c.SPEED_FLOOR * c.SPEED_FLOOR) {}
    std::optional<double> push(double t, double v);

    struct Pending {
        double te = 0.0;
        double m = 0.0;
        std::optional<double> typical;
    };
    struct Checkpoint {
        std::size_t points = 0;
        std::optional<double> t0;
        std::size_t j = 0;
        HeadQueue<Pending>::Mark pending;
        double s = 0.0, w = 0.0;
        std::optional<double> last;
    };
    Checkpoint checkpoint() { return {_points.size(), _t0, _j, _pending.mark(), _s, _w, _last}; }
    void restore(const Checkpoint& c) {
        _points.resize(c.points);
        _t0 = c.t0;
        _j = c.j;
        _pending.restore(c.pending);
        _s = c.s;
        _w = c.w;
        _last = c.last;
    }

private:
    StraddleParams _c;
    double _floor2;
    std::vector<TimedValue> _points;
    std::optional<double> _t0;
    std::size_t _j = 0;
    HeadQueue<Pending> _pending;
    double _s = 0.0;
    double _w = 0.0;
    std::optional<double> _last;
};

}  // namespace detail

// Whole-series forms, each from one fresh accumulator over (epoch, value) points in time order.
std::vector<std::pair<double, double>> trailing_mean(std::span<const std::pair<double, double>> points, double window,
                                                     double gap = std::numeric_limits<double>::infinity());
std::pair<std::vector<std::optional<double>>, std::vector<bool>> rolling_zscores(
    std::span<const std::pair<double, double>> points, double window, double warmup,
    double gap = std::numeric_limits<double>::infinity(), double sigma_floor = 0.0);
// Epoch to score; of two points at one epoch the later one's score stays.
std::map<double, std::optional<double>> speed_scores(std::span<const std::pair<double, double>> points,
                                                     const StraddleParams& c = {});

// One point of the straddle series: (epoch, straddle, ATM IV as a decimal per year or none).
using StraddleSeriesPoint = std::tuple<double, double, std::optional<double>>;

// Field-by-field equality in which a missing or NaN field equals itself, so a point always
// equals itself.
bool same_straddle_point(const StraddleSeriesPoint& a, const StraddleSeriesPoint& b);

// The value of the last entry keyed exactly `t` in ascending `keys`, or none.
std::optional<std::size_t> last_at(std::span<const double> keys, double t);

namespace detail {

// The prepared day: straddle points, IV points in percent, IV's z-score with its settling flag and
// IV's speed, and the arrays the painters read. Every list is appended in feeding order (epochs
// non-decreasing), so the epoch-keyed maps are the lists themselves, looked up by binary search
// for the last equal entry: a later point with the same epoch wins.
class Readings {
public:
    explicit Readings(const StraddleParams& c = {});

    // The series is the one fed so far plus later points in time order.
    template <class Seq>
    bool extends_to(const Seq& series) const;
    // The series is the one fed so far with its last point replaced (and maybe later points), in
    // time order from the point before it.
    template <class Seq>
    bool replaces_last(const Seq& series) const;
    // Takes the points of `series` not fed yet.
    template <class Seq>
    void feed(const Seq& series);
    // Restores the checkpoint taken before the last fed point and drops that point's entries; the
    // next feed pushes the replacement. Only after replaces_last held.
    void take_back_last();

    std::size_t fed() const { return _n; }

    // (epoch, straddle) per fed point.
    std::span<const double> price_t() const { return _price_t; }
    std::span<const double> price_v() const { return _price_v; }
    // (epoch, IV in percent) per fed point with a priced IV.
    std::span<const double> iv_t() const { return _iv_t; }
    std::span<const double> iv_v() const { return _iv_v; }
    // Aligned with the IV points: z-score (NaN: none), settling, speed score (NaN: none).
    std::span<const double> zs() const { return _zs; }
    std::span<const std::uint8_t> settling() const { return _settling; }
    std::span<const double> speed_of_point() const { return _speed_raw; }
    // The arrays: IV z-score at each straddle point's own epoch (the first IV point of that epoch),
    // and the speed stored last for each IV point's epoch; NaN where none.
    std::span<const double> z_p() const { return _z_p; }
    std::span<const double> speed() const { return _speed; }

    // The maps, by exact epoch.
    std::optional<double> price_at(double t) const;
    std::optional<double> iv_at(double t) const;
    std::optional<double> iv_z(double t) const;
    // Entry present (the IV epoch exists), value none while warming up.
    bool has_iv_z(double t) const { return last_at(_iv_t, t).has_value(); }
    bool z_settling(double t) const;
    std::optional<double> iv_speed(double t) const;

private:
    friend struct ReadingsProbe;

    void _push(double t, double straddle, const std::optional<double>& atm_iv);
    void _fix_tail();

    struct Checkpoint {
        TrailingMean::Checkpoint mean;
        RollingZ::Checkpoint z;
        SpeedScore::Checkpoint speed;
        std::size_t prices = 0, ivs = 0;
    };

    StraddleParams _c;
    TrailingMean _mean;
    RollingZ _z;
    SpeedScore _speed_acc;
    std::size_t _n = 0;
    std::optional<StraddleSeriesPoint> _first;
    std::optional<StraddleSeriesPoint> _last;
    std::optional<StraddleSeriesPoint> _before_last;
    std::optional<Checkpoint> _checkpoint;  // the state before the last fed point

    std::vector<double> _price_t, _price_v, _z_p;
    std::vector<double> _iv_t, _iv_v, _zs, _speed_raw, _speed;
    std::vector<std::uint8_t> _settling;
};

template <class Seq>
bool Readings::extends_to(const Seq& series) const {
    const std::size_t n = std::size(series);
    if (_n == 0 || _n > n) return false;
    if (!same_straddle_point(series[0], *_first)) return false;
    if (!same_straddle_point(series[_n - 1], *_last)) return false;
    for (std::size_t i = _n - 1; i + 1 < n; ++i)
        if (!(std::get<0>(series[i]) <= std::get<0>(series[i + 1]))) return false;
    return true;
}

template <class Seq>
bool Readings::replaces_last(const Seq& series) const {
    const std::size_t n = std::size(series);
    if (_n < 2 || _n > n || !_checkpoint || !_before_last) return false;
    if (!same_straddle_point(series[0], *_first)) return false;
    if (!same_straddle_point(series[_n - 2], *_before_last)) return false;
    if (same_straddle_point(series[_n - 1], *_last)) return false;  // that is an extension
    for (std::size_t i = _n - 2; i + 1 < n; ++i)
        if (!(std::get<0>(series[i]) <= std::get<0>(series[i + 1]))) return false;
    return true;
}

template <class Seq>
void Readings::feed(const Seq& series) {
    const std::size_t n = std::size(series);
    if (n <= _n) return;
    for (std::size_t i = _n; i < n; ++i) {
        if (i + 1 == n) {
            _checkpoint = Checkpoint{_mean.checkpoint(), _z.checkpoint(), _speed_acc.checkpoint(), _price_t.size(),
                                     _iv_t.size()};
            _before_last = i > 0 ? std::optional<StraddleSeriesPoint>(series[i - 1]) : std::nullopt;
        }
        const auto& p = series[i];
        _push(std::get<0>(p), std::get<1>(p), std::get<2>(p));
    }
    _n = n;
    _first = series[0];
    _last = series[n - 1];
}

// A point's epoch for sorting: NaN after everything, so the order stays strict and weak.
inline double sort_epoch(const StraddleSeriesPoint& p) {
    const double t = std::get<0>(p);
    return std::isnan(t) ? std::numeric_limits<double>::infinity() : t;
}

// How a preparation took the series in.
enum class Preparation { Extended, Replaced, Rebuilt };

// Brings `readings` up to `series`: extends them when the series grew, takes back and re-pushes a
// replaced last point, and otherwise prepares the day again from a fresh record, fed in stable
// epoch order (the series itself is never reordered). `series` is not empty.
template <class Seq>
Preparation prepare_readings(std::shared_ptr<Readings>& readings, const Seq& series, const StraddleParams& c) {
    if (readings && readings->extends_to(series)) {
        readings->feed(series);
        return Preparation::Extended;
    }
    if (readings && readings->replaces_last(series)) {
        readings->take_back_last();
        readings->feed(series);
        return Preparation::Replaced;
    }
    readings = std::make_shared<Readings>(c);
    const std::size_t n = std::size(series);
    bool ordered = true;
    for (std::size_t i = 0; i + 1 < n && ordered; ++i)
        ordered = !(std::get<0>(series[i]) > std::get<0>(series[i + 1]));
    if (ordered) {
        readings->feed(series);
    } else {
        std::vector<StraddleSeriesPoint> sorted;
        sorted.reserve(n);
        for (std::size_t i = 0; i < n; ++i) sorted.push_back(series[i]);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return sort_epoch(a) < sort_epoch(b); });
        readings->feed(sorted);
    }
    return Preparation::Rebuilt;
}

}  // namespace detail
}  // namespace pelko
