// Straddle chart painting: reading colours, strip images, areas, strokes, labels, ribbons, panes,
// the close hatch, the backdrop and its crosshair sample.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include "gui/charts/daily_chart_parts.h"
#include "gui/charts/series_stroke.h"
#include "gui/charts/straddle_chart.h"
#include "gui/charts/text_marks.h"
#include "gui/charts/tick_labels.h"
#include "gui/charts/time_lookup.h"
#include "gui/number_format.h"

namespace pelko {

namespace {

constexpr double DMAX = std::numeric_limits<double>::max();

// NaN to 0, the infinities to the largest finite doubles.
double tame(double z) {
    // NaN has to be caught before the clamp, because every comparison with NaN is false and
    // std::clamp would hand it back unchanged. Taken as 0, a missing z-score gets the midpoint
    // colour in _level_rgba rather than a channel value that cannot be converted to an integer.
    if (std::isnan(z)) return 0.0;
    return std::clamp(z, -DMAX, DMAX);
}

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

using Regions = std::vector<std::pair<double, QPainterPath>>;

// The boxes of the label column's texts: a tick label, a value tag.
constexpr double TICK_BOX_H = 14.0;
// Both heights size the text rectangles in _paint_pane and also feed tag_reach there, so changing
// one also changes the inputs that decide when a tick label gives way to a value tag.
constexpr double TAG_BOX_H = 12.0;

}  // namespace

// ---------------------------------------------------------------- colours

RgbaRows StraddleChart::_level_rgba(std::span<const double> z, int alpha) const {
    // Blends from the low colour to the high colour by z, one row per point in the order given, so
    // a caller may colour just a tail and append it. The alpha is the same for every row; only
    // red, green and blue depend on z.
    RgbaRows out(z.size());
    const double r0 = _low_color.red(), g0 = _low_color.green(), b0 = _low_color.blue();
    const double r1 = _high_color.red(), g1 = _high_color.green(), b1 = _high_color.blue();
    for (std::size_t i = 0; i < z.size(); ++i) {
        // Places z on 0..1: minus Z_FULL or lower gives 0, zero gives 0.5, and Z_FULL or higher
        // gives 1. Half of Z_FULL gives 0.75.
        double t = 0.5 + 0.5 * std::clamp(tame(z[i]) / P.Z_FULL, -1.0, 1.0);
        // This S-curve leaves 0, 0.5 and 1 where they are and pushes what lies between toward the
        // nearer end: 0.75 becomes 0.5625 * 1.5 = 0.84375, so a moderate z already shows clearly.
        t = t * t * (3.0 - 2.0 * t);
        // Whole-number channels make neighbouring z-scores land on exactly equal rows, which
        // kept_points depends on when it compares rows with == to thin runs of one colour.
        out[i] = {std::trunc(r0 + (r1 - r0) * t), std::trunc(g0 + (g1 - g0) * t), std::trunc(b0 + (b1 - b0) * t),
                  static_cast<double>(alpha)};
    }
    return out;
}

RgbaRows StraddleChart::_ramp_rgba(std::span<const double> z, double calm, double full, const QColor& up,
                                   const QColor& down) const {
    // Blends from the calm colour toward one of two targets: the sign of z picks the target and
    // its size picks how far to go. Unlike _level_rgba, it has a dead band around zero in which
    // nothing but the calm colour shows.
    RgbaRows out(z.size());
    const double base[3] = {static_cast<double>(_calm_color.red()), static_cast<double>(_calm_color.green()),
                            static_cast<double>(_calm_color.blue())};
    const double ups[3] = {static_cast<double>(up.red()), static_cast<double>(up.green()),
                           static_cast<double>(up.blue())};
    const double downs[3] = {static_cast<double>(down.red()), static_cast<double>(down.green()),
                             static_cast<double>(down.blue())};
    for (std::size_t i = 0; i < z.size(); ++i) {
        const double zz = tame(z[i]);
        // The share is 0 up to `calm` and 1 from `full` on, which needs `full` above `calm`. With
        // calm 1 and full 3, a z of -2 gives (2 - 1) / 2 = 0.5, halfway to the falling colour.
        const double u = std::max(0.0, std::min(1.0, (std::fabs(zz) - calm) / (full - calm)));
        const double* target = zz > 0.0 ? ups : downs;
        for (int c = 0; c < 3; ++c) out[i][static_cast<std::size_t>(c)] = nearest(base[c] + (target[c] - base[c]) * u);
        out[i][3] = 255.0;
    }
    return out;
}

namespace {

// Which arrays a cached kind runs along: the straddle points' (else the IV points').
bool along_prices(std::string_view kind) {
    // A kind not named here counts as running along the IV points, as "iv_speed" and "speed" do. A
    // new kind that follows the straddle points must be added, or _colors, _strengths and
    // _keep_cached_before would measure it against the wrong array.
    return kind == "straddle_area" || kind == "straddle_strip" || kind == "level" || kind == "z_p" ||
           kind == "price_v";
}

}  // namespace

// Keeps one list of rows per kind and colours only what is missing: with 100 rows kept and 103
// points, three are coloured and appended. It needs _arr to be set. The returned reference
// survives calls for other kinds, because adding a key to a std::map moves no existing entry.
const RgbaRows& StraddleChart::_colors(std::string_view kind) {
    auto it = _color_cache.find(kind);
    if (it == _color_cache.end()) it = _color_cache.emplace(std::string(kind), RgbaRows{}).first;
    RgbaRows& rows = it->second;
    const std::span<const double> src = along_prices(kind) ? _arr->z_p : _arr->speed;
    if (rows.size() > src.size()) rows.clear();
    // Only the lengths are compared. A point replaced without changing the count goes unnoticed
    // here unless _keep_cached_before has cut the rows back first.
    if (rows.size() == src.size()) return rows;
    const std::span<const double> tail = src.subspan(rows.size());
    RgbaRows more;
    // Both straddle kinds share one colour scale and differ in alpha: 70 keeps the pane's area
    // faint beneath its line, 215 makes the ribbon strip nearly solid. Any other kind gets the
    // speed ramp.
    if (kind == "straddle_area") more = _level_rgba(tail, 70);
    else if (kind == "straddle_strip") more = _level_rgba(tail, 215);
    else more = _ramp_rgba(tail, P.SPEED_CALM_Z, P.SPEED_FULL_Z, _iv_rise_color, _iv_fall_color);
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// Strength decides which point stands for a pixel column in kept_points, so it is a magnitude
// without sign: a strong fall counts as much as a strong rise. A kind not listed leaves the source
// empty and gives an empty result.
std::vector<double> StraddleChart::_strength(std::string_view kind, std::size_t from) const {
    std::span<const double> src;
    if (kind == "level" || kind == "z_p") src = _arr->z_p;
    else if (kind == "speed") src = _arr->speed;
    else if (kind == "price_v") src = _arr->price_v;
    else if (kind == "iv_v") src = _arr->iv_v;
    // The start is held to the array's size because a subspan that begins past the end is
    // undefined; a start at or beyond the end gives no strengths.
    src = src.subspan(std::min(from, src.size()));
    std::vector<double> out(src.size());
    const bool level = kind == "level";
    for (std::size_t i = 0; i < src.size(); ++i) {
        const double v = src[i];
        // A NaN strength would lose no comparison in kept_points, so a column that began with one
        // would keep it over real readings; 0 lets any real strength win. For "level" the strength
        // stops at 1, so points beyond Z_FULL tie and the earliest of them is kept.
        if (std::isnan(v)) out[i] = 0.0;
        else out[i] = level ? std::fabs(std::clamp(v / P.Z_FULL, -1.0, 1.0)) : std::fabs(v);
    }
    return out;
}

// Grows its list the way _colors does, computing only the points past the kept length. The two
// lists are used side by side by index, so a cut must reach both, as _keep_cached_before does.
const std::vector<double>& StraddleChart::_strengths(std::string_view kind) {
    auto it = _strength_cache.find(kind);
    if (it == _strength_cache.end()) it = _strength_cache.emplace(std::string(kind), std::vector<double>{}).first;
    std::vector<double>& kept = it->second;
    const std::size_t n = along_prices(kind) ? _arr->z_p.size() : _arr->speed.size();
    if (kept.size() > n) kept.clear();
    if (kept.size() < n) {
        const std::vector<double> more = _strength(kind, kept.size());
        kept.insert(kept.end(), more.begin(), more.end());
    }
    return kept;
}

void StraddleChart::_keep_cached_before(double epoch) {
    // Relies on ascending timestamps. A point stamped exactly at the epoch is not counted: with
    // stamps 10, 20, 30 and epoch 20, one point stays.
    const auto before = [epoch](std::span<const double> ts) {
        return static_cast<std::size_t>(std::lower_bound(ts.begin(), ts.end(), epoch) - ts.begin());
    };
    // An epoch that is NaN or infinite names no usable cut, so the count becomes 0 and every kept
    // row is dropped and computed again on demand.
    const std::size_t prices = std::isfinite(epoch) ? before(_arr->price_t) : 0;
    const std::size_t ivs = std::isfinite(epoch) ? before(_arr->iv_t) : 0;
    // Taking the smaller size means the resize can only shorten. Without it, a list that had not
    // yet caught up would be padded with zero rows, which _colors would then take for finished
    // colours.
    for (auto& [kind, rows] : _color_cache) rows.resize(std::min(rows.size(), along_prices(kind) ? prices : ivs));
    for (auto& [kind, kept] : _strength_cache) kept.resize(std::min(kept.size(), along_prices(kind) ? prices : ivs));
}

StraddleChart::BackdropCache& StraddleChart::_backdrop_cache(std::size_t p0, std::size_t i0, double left,
                                                             double right) {
    // The key is the window's two start indices and the plot's two edges, compared exactly. It
    // does not cover the points, the colours or the time mapping's last epoch, so whatever changes
    // those has to drop _backdrop itself.
    if (!_backdrop || _backdrop->p0 != p0 || _backdrop->i0 != i0 || _backdrop->left != left ||
        _backdrop->right != right) {
        // This destroys the old record, so references taken from an earlier call are no longer
        // valid. The epochs and the lookup are shared pointers and live on in any crosshair sample
        // that still holds them.
        _backdrop.emplace();
        _backdrop->p0 = p0;
        _backdrop->i0 = i0;
        _backdrop->left = left;
        _backdrop->right = right;
    }
    return *_backdrop;
}

namespace {

// The points a fill keeps: per pixel bucket the first of its strongest points, then runs of one
// colour thinned to their ends.
template <class Pixel>
std::vector<std::size_t> kept_points(std::span<const Pixel> pixel, std::span<const double> strength,
                                     std::span<const RgbaRow> rgba) {
    // A bucket is a run of neighbouring equal pixels, so the points must come in x order. Pixels
    // 0, 0, 1, 2 with strengths 1, 3, 2, 2 choose points 1, 2 and 3. The strict comparison lets
    // the first point win a tie.
    std::vector<std::size_t> chosen;
    const std::size_t n = pixel.size();
    for (std::size_t i = 0; i < n;) {
        std::size_t best = i;
        std::size_t j = i + 1;
        for (; j < n && pixel[j] == pixel[i]; ++j)
            if (strength[j] > strength[best]) best = j;
        chosen.push_back(best);
        i = j;
    }
    std::vector<std::size_t> kept;
    kept.reserve(chosen.size());
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const bool inner = k > 0 && k + 1 < chosen.size();
        // A point whose two chosen neighbours have its own colour adds nothing, as blending
        // between the run's ends gives that colour anyway. For colours A A A A B the first and
        // fourth A and the B stay. The first and last chosen points are always kept, so input with
        // points never yields an empty list.
        if (inner && rgba[chosen[k]] == rgba[chosen[k - 1]] && rgba[chosen[k]] == rgba[chosen[k + 1]]) continue;
        kept.push_back(chosen[k]);
    }
    return kept;
}

}  // namespace

QColor StraddleChart::_qcolor(const RgbaRow& c) {
    return QColor(static_cast<int>(std::trunc(c[0])), static_cast<int>(std::trunc(c[1])),
                  static_cast<int>(std::trunc(c[2])), static_cast<int>(std::trunc(c[3])));
}

QLinearGradient StraddleChart::_gradient(std::span<const double> xs, std::span<const double> strength,
                                         std::span<const RgbaRow> rgba) {
    // Needs at least one point, since the first and last x are read without a test; those two set
    // the gradient's ends.
    const std::size_t n = xs.size();
    const double gx0 = xs[0], gx1 = xs[n - 1];
    // When all points share one x the span would be 0 and the division below would give NaN; the
    // tiny floor puts them all at position 0 instead.
    const double gspan = std::max(gx1 - gx0, 1e-06);
    std::vector<double> pos(n), px(n);
    for (std::size_t i = 0; i < n; ++i) {
        pos[i] = std::clamp((xs[i] - gx0) / gspan, 0.0, 1.0);
        // The bucket is the whole pixel counted from the first point, used only to pick points.
        // The stop itself sits at the exact position of the point picked, not at the pixel's edge.
        px[i] = std::trunc(pos[i] * gspan);
    }
    QLinearGradient g(QPointF(gx0, 0.0), QPointF(gx1, 0.0));
    QGradientStops stops;
    for (std::size_t k : kept_points(std::span<const double>(px), strength, rgba))
        stops.append({pos[k], _qcolor(rgba[k])});
    g.setStops(stops);
    return g;
}

QImage StraddleChart::_strip_image(std::span<const double> xs, std::span<const double> strength,
                                   std::span<const RgbaRow> rgba, double x_left, double x_right, double dpr) {
    // The small subtraction takes back rounding noise: a width of 200.0000000001 device pixels
    // gives 200 columns, not 201, while a true part of a pixel still gets its own column, 150.75
    // becoming 151. At least one column is kept because an image of width 0 would be null.
    const int w = std::max(1, static_cast<int>(std::ceil((x_right - x_left) * dpr - 1e-9)));
    QImage img(w, 1, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const std::size_t n = xs.size();
    // Besides leaving the strip transparent, this guards the front() and back() reads below, which
    // need at least one kept point.
    if (n == 0) return img;
    // Device column of each point, held inside the strip; truncation is the floor there.
    std::vector<int> col(n);
    const double last_column = static_cast<double>(w - 1);
    for (std::size_t i = 0; i < n; ++i) {
        double c = (xs[i] - x_left) * dpr;
        if (!(c >= 0.0)) c = 0.0;  // NaN too
        // The limits are applied while the column is still a double, since converting an
        // out-of-range double to int is undefined. Points beyond an edge gather in the outermost
        // column and compete there by strength.
        if (c > last_column) c = last_column;
        col[i] = static_cast<int>(c);
    }
    const std::vector<std::size_t> kept = kept_points(std::span<const int>(col), strength, rgba);
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(0));
    // The image format stores premultiplied colour, so each row is converted just before it is
    // written. Blending below works on the plain channels, and premultiplying comes last.
    const auto rgb_of = [&](const RgbaRow& c) {
        return qPremultiply(qRgba(static_cast<int>(c[0]), static_cast<int>(c[1]), static_cast<int>(c[2]),
                                  static_cast<int>(c[3])));
    };
    const int first_col = col[kept.front()];
    const int last_col = col[kept.back()];
    const QRgb first = rgb_of(rgba[kept.front()]);
    const QRgb last = rgb_of(rgba[kept.back()]);
    // Columns before the first kept point and after the last take the colour at that end, so a
    // fill that reaches slightly past its points shows no transparent gap.
    for (int c = 0; c <= first_col; ++c) line[c] = first;
    for (int c = last_col; c < w; ++c) line[c] = last;
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        const RgbaRow& a = rgba[kept[k]];
        const RgbaRow& b = rgba[kept[k + 1]];
        const int ca = col[kept[k]];
        const int cb = col[kept[k + 1]];
        line[ca] = rgb_of(a);
        for (int c = ca + 1; c < cb; ++c) {
            // The inner loop runs only when at least one column lies between the two points, so
            // the divisor cannot be 0. Between columns 10 and 14, column 12 gets f = 0.5, and red
            // 100 and 200 blend to 150.
            const double f = static_cast<double>(c - ca) / static_cast<double>(cb - ca);
            RgbaRow m;
            for (std::size_t q = 0; q < 4; ++q) m[q] = std::round(a[q] + (b[q] - a[q]) * f);
            line[c] = rgb_of(m);
        }
        line[cb] = rgb_of(b);
    }
    return img;
}

QColor StraddleChart::_level_point_color(std::optional<double> z) const {
    // A single value goes through _level_rgba, so an end dot, a tag or a crosshair dot has the
    // same colour scale as the fill, at full opacity.
    const double v = z.value_or(STRADDLE_NONE);
    return _qcolor(_level_rgba(std::span<const double>(&v, 1), 255)[0]);
}

// ---------------------------------------------------------------- window arrays, point colours, bounds

std::pair<std::span<const double>, std::span<const double>> StraddleChart::_series_arrays(std::string_view series,
                                                                                         std::size_t start) const {
    // Every name other than STRADDLE reads the IV arrays. The spans returned are views into the
    // prepared day and must not be kept beyond it.
    const bool s = series == straddle::STRADDLE;
    const std::span<const double> t = s ? _arr->price_t : _arr->iv_t;
    const std::span<const double> v = s ? _arr->price_v : _arr->iv_v;
    start = std::min(start, t.size());
    return {t.subspan(start), v.subspan(start)};
}

QColor StraddleChart::_point_color(std::string_view series, double t) const {
    if (series == straddle::IV) {
        QColor c = _iv_color;
        c.setAlpha(255);
        return c;
    }
    // The straddle's colour at t comes from the IV's z-score at that time, not from the straddle's
    // own value; with no readings or no score it falls to the colour for a missing z.
    return _level_point_color(_readings ? _readings->iv_z(t) : std::nullopt);
}

ValueBounds StraddleChart::_pane_bounds(std::string_view series, std::span<const double> values) {
    const auto scan = [values] {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (double v : values) {
            if (!std::isfinite(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // Low is still above high only when no finite value was seen. The range then becomes 0 to
        // 0 and is widened below like any flat stretch.
        if (lo > hi) lo = hi = 0.0;
        return std::pair{lo, hi};
    };
    // The window's values are the backdrop cache's while it stands.
    std::pair<double, double> range;
    // The cached range is found by the reading's name alone, so while the cache stands `values`
    // has to be the same window the cache was opened for. What is stored is the raw range; the
    // widening below is applied anew each time.
    if (_backdrop) {
        auto it = _backdrop->ranges.find(series);
        if (it == _backdrop->ranges.end()) it = _backdrop->ranges.emplace(std::string(series), scan()).first;
        range = it->second;
    } else {
        range = scan();
    }
    auto [lo, hi] = range;
    // A flat stretch of the day is drawn on a span a few ticks wide, centred on it, so that its
    // ticks step no finer than the reading's own text.
    const double least = 4.0 * _tick_floor(series);
    // For the IV the least span is 4 * 0.1 = 0.4, so a flat 15.0 is shown from 14.8 to 15.2; for
    // the straddle it is 0.04, so 24.95 is shown from 24.93 to 24.97.
    if (hi - lo < least) {
        const double mid = (lo + hi) / 2.0;
        lo = mid - least / 2.0;
        hi = mid + least / 2.0;
    }
    return _stable_bounds(std::string(series), lo, hi, 0.1, 5, 0.0);
}

double StraddleChart::_tick_floor(std::string_view series) { return series == straddle::IV ? 0.1 : 0.01; }

std::vector<StraddleChart::PaneTick> StraddleChart::_pane_ticks(std::string_view series, const ValueBounds& b,
                                                                double height) const {
    const double v_span = std::max(b.hi - b.lo, 0.01);
    // Aims at one tick per 32 px, held between 2 and 5: a pane of 40 px asks for 2, 100 px for 3
    // and 200 px for 5.
    const int target = std::max(2, std::min(5, static_cast<int>(height / 32.0)));
    const double tick_step = std::max(_nice_tick(v_span, target), _tick_floor(series));
    const int decimals = _step_decimals(tick_step);
    const bool iv = series == straddle::IV;
    std::vector<PaneTick> out;
    // Starts at the first multiple of the step strictly above the lower bound, so no tick sits on
    // the pane's bottom edge: from 14.83 with step 0.1 the first is floor(148.3) + 1 = 149 steps,
    // or 14.9.
    for (double tick = (std::floor(b.lo / tick_step) + 1.0) * tick_step; tick <= b.hi; tick += tick_step) {
        out.push_back({tick, finite_or_placeholder([&] {
                           return iv ? QString::fromStdString(format_fixed(tick, decimals) + "%")
                                     : _currency + QString::fromStdString(format_fixed(tick, decimals));
                       })});
    }
    return out;
}

// Measures the labels from _pane_ticks and _pane_bounds, the same calls _paint_pane makes, so what
// is sized is what gets drawn. Ribbon names are not measured.
bool StraddleChart::_fit_gutter(const StraddleLayout& lay, std::size_t p0, std::size_t i0) {
    const TimeSeriesTheme& th = base_theme();
    const QFontMetricsF ticks(th.font_ax);
    const QFontMetricsF tags(th.font_val);
    double widest = 0.0;
    for (const StraddlePane& p : lay.panes) {
        const auto [ts, vs] = _series_arrays(p.series, p.series == straddle::STRADDLE ? p0 : i0);
        (void)ts;
        // A reading without points has no last value to measure, and back() on an empty span is
        // undefined.
        if (vs.empty()) continue;
        for (const PaneTick& t : _pane_ticks(p.series, _pane_bounds(p.series, vs), p.bottom - p.top))
            widest = std::max(widest, ticks.horizontalAdvance(t.label));
        widest = std::max(widest, tags.horizontalAdvance(fmt(p.series, vs.back())));
    }
    // The labels end 4 px left of the plot and keep 2 px off the widget's edge.
    const int need = std::max(P.PAD_LEFT, static_cast<int>(std::ceil(widest)) + 6);
    if (need == _pad_left) return false;
    _pad_left = need;
    return true;
}

// ---------------------------------------------------------------- strokes, areas, labels, ribbons

QPainterPath StraddleChart::_area_path(std::span<const double> xs, std::span<const double> ys, double bottom) {
    // Builds the closed outline under a line: down at the first x, along one top point per pixel
    // column, and down at the last x. The outline's size thus follows the plot's width, not the
    // number of points in the day.
    const std::size_t n = std::min(xs.size(), ys.size());
    std::vector<double> px, py;
    px.reserve(std::min<std::size_t>(n, 4096) + 2);
    py.reserve(px.capacity());
    // The x of this first corner is a placeholder, replaced by the first point's x once that is
    // known.
    px.push_back(0.0);
    py.push_back(bottom);
    for (std::size_t i = 0; i < n;) {
        const double col = std::trunc(xs[i]);
        double top = ys[i];
        std::size_t j = i + 1;
        // Rows grow downward, so the smallest y is the highest point. With xs 10.1, 10.6, 11.2 and
        // ys 50, 40, 45 the outline gets (10.1, 40) and (11.2, 45), which keeps a spike visible
        // inside its column.
        for (; j < n && std::trunc(xs[j]) == col; ++j) top = std::min(top, ys[j]);
        px.push_back(xs[i]);
        py.push_back(top);
        i = j;
    }
    if (px.size() < 2) return {};
    px[0] = px[1];
    px.push_back(px.back());
    py.push_back(bottom);
    QPainterPath path;
    path.addPolygon(polygon_of(px, py));
    path.closeSubpath();
    return path;
}

void StraddleChart::_stroke(QPainter& painter, const QPen& pen, std::span<const double> xs,
                            std::span<const double> ys) const {
    if (xs.size() < 2) return;
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    stroke_series(painter, pen, xs, ys);
}

void StraddleChart::_paint_pane_label(QPainter& painter, std::string_view series, double top, double bottom,
                                      std::span<const QRectF> column) const {
    const QString name = series == straddle::STRADDLE ? QStringLiteral("Straddle ") + _currency : QStringLiteral("IV %");
    daily_chart::paint_rotated_title(painter, _font_label, base_theme().label_color, 18.0, top, bottom, name, column);
}

double StraddleChart::_paint_dpr(const QPainter& painter) const {
    const QPaintDevice* d = painter.device();
    return d ? d->devicePixelRatioF() : 1.0;
}

void StraddleChart::_fill_strip(QPainter& painter, const QPainterPath& clip, const QRectF& band,
                                std::string_view kind, std::span<const double> xs, std::span<const double> strength,
                                std::span<const RgbaRow> rgba) {
    const double dpr = _paint_dpr(painter);
    // The strip depends on the band's edges, which are the plot's the cache is kept for.
    const bool cached = _backdrop && band.left() == _backdrop->left && band.right() == _backdrop->right;
    QImage strip;
    if (cached) {
        // The pixel ratio is part of the key because a strip has one column per device pixel and
        // cannot serve another ratio. The points and colours are not part of it, so a strip stays
        // right only while the cache is dropped whenever they change.
        const auto key = std::pair{std::string(kind), dpr};
        auto it = _backdrop->strips.find(key);
        if (it == _backdrop->strips.end())
            it = _backdrop->strips.emplace(key, _strip_image(xs, strength, rgba, band.left(), band.right(), dpr)).first;
        strip = it->second;
    } else {
        strip = _strip_image(xs, strength, rgba, band.left(), band.right(), dpr);
    }
    // A texture brush of the one-row strip: the rasteriser fills the shape span by span with the
    // strip's columns, device pixel for device pixel.
    QBrush brush(strip);
    // Column 0 lands on the band's left edge and each column is 1/dpr logical pixels wide. With
    // left 50 and dpr 2, column 100 falls at 50 + 100 / 2 = 100. The vertical axis needs no
    // mapping, as the one-row texture repeats down every row.
    brush.setTransform(QTransform::fromTranslate(band.left(), 0.0).scale(1.0 / dpr, 1.0));
    painter.save();
    // Coverage antialiasing quadruples the cost of a textured fill; the fill's top edge lies
    // under the antialiased line and its other edges on whole rows and columns.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Smooth sampling could blend neighbouring columns and so soften the one-pixel spikes the
    // strip was built to keep.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.fillPath(clip, brush);
    painter.restore();
}

void StraddleChart::_paint_ribbon(QPainter& painter, std::string_view series, std::size_t start, double top,
                                  double h, bool tall, std::span<const double> xs, double plot_left,
                                  double plot_right) {
    const auto [ts, vs] = _series_arrays(series, start);
    (void)ts;
    const bool s = series == straddle::STRADDLE;
    // Strengths and colours cover the whole day, while `xs` begins at the window's first point.
    // Both are cut at `start` before the fill so that one index means the same point in all three.
    const std::vector<double>& strength = _strengths(s ? "level" : "speed");
    const RgbaRows& rows = _colors(s ? "straddle_strip" : "iv_speed");
    QColor name_color = s ? _line_color : _iv_color;
    const std::pair<const char*, QColor> keys[2] = {
        s ? std::pair{"IV high", _high_color} : std::pair{"rising", _iv_rise_color},
        s ? std::pair{"IV low", _low_color} : std::pair{"falling", _iv_fall_color}};
    const QRectF band(plot_left, top, plot_right - plot_left, h);
    QPainterPath strip;
    strip.addRoundedRect(band, 2.0, 2.0);
    painter.setPen(Qt::NoPen);
    _fill_strip(painter, strip, band, s ? "straddle_strip" : "iv_speed", xs,
                std::span<const double>(strength).subspan(std::min(start, strength.size())),
                std::span<const RgbaRow>(rows).subspan(std::min(start, rows.size())));
    name_color.setAlpha(255);
    painter.setFont(base_theme().font_ax);
    painter.setPen(name_color);
    const QRectF gutter(0.0, top, PAD_LEFT() - 4, h);
    const int flags = Qt::AlignRight;
    draw_text(painter, gutter, flags | Qt::AlignVCenter, qs(straddle::SHORT().at(std::string(series))),
              TextKind::Label);
    // A low ribbon shows only its name, which is centred in the same gutter; the two key words at
    // the top and bottom would run into it there.
    if (tall) {
        const Qt::Alignment edges[2] = {Qt::AlignTop, Qt::AlignBottom};
        for (int k = 0; k < 2; ++k) {
            painter.setPen(keys[k].second);
            draw_text(painter, gutter, flags | static_cast<int>(edges[k]), QString::fromUtf8(keys[k].first),
                      TextKind::Label);
        }
    }
    // Reads the newest value without a test, so the window must hold at least one point of this
    // reading.
    const QString text = fmt(series, vs.back());
    painter.setFont(base_theme().font_val);
    const double tw = QFontMetricsF(painter.font()).horizontalAdvance(text) + 8;
    // The chip ends 3 px inside the plot's right edge and is centred on the ribbon's height; its
    // width leaves 4 px on each side of the text.
    const QRectF chip(plot_right - tw - 3.0, top + (h - 13.0) / 2.0, tw, 13.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(_chip_bg));
    painter.drawRoundedRect(chip, 2.0, 2.0);
    painter.setPen(base_theme().label_color);
    draw_text(painter, chip, Qt::AlignCenter, text, TextKind::Tag);
}

// ---------------------------------------------------------------- panes and the close hatch

AffineMap StraddleChart::_pane_map(std::string_view series, std::size_t start, double top, double bottom) {
    const ValueBounds b = _pane_bounds(series, _series_arrays(series, start).second);
    const double v_span = std::max(b.hi - b.lo, 0.01);
    // The low bound sits on the pane's bottom row, and the slope is negative because rows grow
    // downward. With bounds 10 to 20 over rows 0 to 100 the slope is -10, so 15 lands on row 100 -
    // 50 = 50.
    return AffineMap::through(b.lo, bottom, -(bottom - top) / v_span);
}

double StraddleChart::_pane_tag_y(std::string_view series, std::size_t start, double top, double bottom) {
    const std::span<const double> vs = _series_arrays(series, start).second;
    return vs.empty() ? std::nan("") : _pane_map(series, start, top, bottom)(vs.back());
}

AffineMap StraddleChart::_paint_pane(QPainter& painter, std::string_view series, std::size_t start, double top,
                                     double bottom, std::span<const double> xs, double plot_left, double plot_right,
                                     std::span<const double> tag_ys, Regions& coloured) {
    // Draws from back to front: grid and tick labels, area, line, end dot, value tag, name. It
    // needs a non-empty window, as the last time, value and position are read without a test.
    const auto [ts, vs] = _series_arrays(series, start);
    const ValueBounds b = _pane_bounds(series, vs);
    const double height = bottom - top;
    const AffineMap y_of = _pane_map(series, start, top, bottom);
    const TimeSeriesTheme& th = base_theme();
    const bool iv = series == straddle::IV;

    // The labels of the left column, which the pane's name keeps clear of.
    std::vector<QRectF> column;
    // A tick label any pane's value tag would touch is left out: they share the label column.
    const double reach = tag_reach({QFontMetricsF(th.font_ax, painter.device()).height(), TICK_BOX_H},
                                   {QFontMetricsF(th.font_val, painter.device()).height(), TAG_BOX_H});
    painter.setFont(th.font_ax);
    const std::vector<PaneTick> ticks = _pane_ticks(series, b, height);
    // A short pane keeps every grid line and labels every k-th one.
    std::vector<double> values;
    values.reserve(ticks.size());
    for (const PaneTick& tick : ticks) values.push_back(tick.value);
    // With fewer than two ticks there is no distance to measure, so the step, and with it the
    // pixel distance passed on below, is 0.
    const double step = ticks.size() >= 2 ? ticks[1].value - ticks[0].value : 0.0;
    // The difference of two mapped values cancels the offset and leaves the pixel distance of one
    // step: a slope of -10 px per unit and a step of 2 give 20 px.
    const std::vector<bool> labelled = stacked_tick_labels(painter, values, step, std::abs(y_of(step) - y_of(0.0)));
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        const PaneTick& tick = ticks[k];
        const double gy = y_of(tick.value);
        painter.setPen(th.pen_grid);
        painter.drawLine(QPointF(plot_left, gy), QPointF(plot_right, gy));
        painter.setPen(th.axis_color);
        // The grid line above is drawn for every tick; only the text can be dropped, by the
        // thinning or by a nearby tag. Labels that are drawn are recorded so that the pane's name
        // can avoid them.
        if (labelled[k] && !under_a_tag(gy, tag_ys, reach))
            column.push_back(draw_text(painter, QRectF(0.0, gy - TICK_BOX_H / 2.0, PAD_LEFT() - 4, TICK_BOX_H),
                                       Qt::AlignRight | Qt::AlignVCenter, tick.label, TextKind::Tick));
    }

    // The pixel rows and the area stand while the pane keeps its mapping (a repaint without a
    // drag or a new point).
    PaneShape fresh;
    // Without a backdrop cache the shape lives in the local object for this paint only; with one,
    // the pointer moves to the cached entry and the work carries over to the next paint.
    PaneShape* shape = &fresh;
    if (_backdrop) {
        auto [it, added] = _backdrop->shapes.try_emplace(std::string(series));
        shape = &it->second;
        if (!added && (shape->y_of.offset != y_of.offset || shape->y_of.scale != y_of.scale || shape->bottom != bottom))
            *shape = PaneShape{};
    }
    // Empty rows mark a shape that is new or was just reset because the mapping or the bottom
    // changed. The x positions are not compared here, as the cache is already tied to the window
    // and the plot's edges.
    if (shape->ys.empty() && !vs.empty()) {
        shape->y_of = y_of;
        shape->bottom = bottom;
        shape->ys = y_of.map(vs);
        shape->area = _area_path(xs, shape->ys, bottom);
    }
    const std::vector<double>& ys = shape->ys;
    const QPainterPath& area = shape->area;
    const QPen* pen = &_pen_line;
    painter.setPen(Qt::NoPen);
    if (!iv) {
        const std::vector<double>& strength = _strengths("level");
        const RgbaRows& rows = _colors("straddle_area");
        _fill_strip(painter, area, QRectF(plot_left, top, plot_right - plot_left, height), "straddle_area", xs,
                    std::span<const double>(strength).subspan(std::min(start, strength.size())),
                    std::span<const RgbaRow>(rows).subspan(std::min(start, rows.size())));
        // Of the panes, only the straddle's area is handed on to the close hatch; an IV pane adds
        // no region, so it stays unhatched.
        coloured.emplace_back(top, area);
    } else {
        QLinearGradient g(QPointF(0.0, top), QPointF(0.0, bottom));
        QColor c0 = _iv_color, c1 = _iv_color;
        c0.setAlpha(76);
        c1.setAlpha(0);
        g.setColorAt(0.0, c0);
        g.setColorAt(1.0, c1);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);  // as the coloured fills
        painter.fillPath(area, QBrush(g));
        painter.restore();
        pen = &_pen_iv;
    }
    painter.setBrush(Qt::NoBrush);
    // The line comes after the fill because the fill is drawn without antialiasing, and the line
    // hides its stepped top edge.
    _stroke(painter, *pen, xs, ys);

    const double last_t = ts.back();
    const double last_v = vs.back();
    const double ex = xs.back(), ey = ys.back();
    const QColor end_color = _point_color(series, last_t);
    // The dot never falls below 3 px in radius, which gives a halo of 7.5 px; a line thickness of
    // 2 gives 4 and 10.
    const double dot_r = std::max(3.0, line_thickness() * 2.0);
    QColor halo = end_color;
    halo.setAlpha(50);
    if (std::isfinite(ex) && std::isfinite(ey)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(QPointF(ex, ey), dot_r * 2.5, dot_r * 2.5);
        painter.setBrush(end_color);
        painter.drawEllipse(QPointF(ex, ey), dot_r, dot_r);
    }
    painter.setFont(th.font_val);
    painter.setPen(end_color);
    column.push_back(draw_text(painter, QRectF(0.0, ey - TAG_BOX_H / 2.0, PAD_LEFT() - 4, TAG_BOX_H), Qt::AlignRight | Qt::AlignVCenter,
                               fmt(series, last_v), TextKind::Tag));
    // The name comes last because it needs the finished list of boxes, the value tag included, to
    // find a free place.
    _paint_pane_label(painter, series, top, bottom, column);
    return y_of;
}

void StraddleChart::_paint_close_hatch(QPainter& painter, const Regions& regions, const AffineMap& x_of,
                                       double t_first, double t_last, double plot_left, double plot_right) const {
    // Overlays the straddle area and the ribbons with hatching from a fixed time before the close
    // up to the right edge. Without a close, or when the window ends at or before that time,
    // nothing is drawn.
    if (!_close_epoch || regions.empty()) return;
    const double cut = *_close_epoch - P.CLOSE_HATCH_S;
    if (t_last <= cut) return;
    // When the window itself starts inside the last stretch, the later of the two times is its
    // first point, and the hatch then begins there rather than left of the plot.
    const double x0 = std::max(plot_left, x_of(std::max(cut, t_first)));
    if (plot_right - x0 < 1.0) return;
    painter.save();
    // The clip only sets the horizontal range, hence the full widget height; the region paths
    // limit the hatch vertically.
    painter.setClipRect(QRectF(x0, 0.0, plot_right - x0, height()));
    painter.setRenderHint(QPainter::Antialiasing, false);  // a pixel pattern: coverage adds only cost
    const QBrush hatch(_hatch_color, Qt::BDiagPattern);
    for (const auto& [top, path] : regions) painter.fillPath(path, hatch);
    // Lifts the clip before the dotted line is drawn: the line is centred on x0, the clip's own
    // edge, and would lose part of its width.
    painter.restore();
    // Finds the highest top and the lowest bottom over all regions, so that one dotted line runs
    // through the whole stack, including any unhatched pane between them.
    double top = regions.front().first;
    double bottom = regions.front().second.boundingRect().bottom();
    for (const auto& [t, path] : regions) {
        top = std::min(top, t);
        bottom = std::max(bottom, path.boundingRect().bottom());
    }
    painter.setPen(QPen(_hatch_color, 1, Qt::DotLine));
    painter.drawLine(QPointF(x0, top), QPointF(x0, bottom));
    painter.setFont(base_theme().font_ax);
    const QString label = QStringLiteral("last hour");
    if (plot_right - x0 >= QFontMetricsF(painter.font()).horizontalAdvance(label) + 8) {
        painter.setPen(base_theme().axis_color);
        draw_text(painter, QRectF(x0 + 4.0, top + 2.0, plot_right - x0 - 8.0, 14.0), Qt::AlignLeft | Qt::AlignTop, label,
                  TextKind::Label);
    }
}

// ---------------------------------------------------------------- backdrop and sample

std::optional<CrosshairFrame> StraddleChart::_paint_backdrop(QPainter& painter) {
    // Has to come first: it brings the readings up to date, and the colours, arrays and bounds
    // used below all read them. An empty return means that there is nothing for the crosshair to
    // sample.
    const Prepared prep = _prepared();
    std::size_t p0 = 0, i0 = 0;
    if (_time_window > 0 && !prep.price_t.empty()) {
        // Both readings are cut at one time, counted back from the last straddle point. With a
        // last stamp of 1000 and a window of 300 the cutoff is 700, and a point stamped exactly
        // 700 stays in.
        const double cutoff = prep.price_t.back() - _time_window;
        p0 = static_cast<std::size_t>(std::lower_bound(prep.price_t.begin(), prep.price_t.end(), cutoff) -
                                      prep.price_t.begin());
        i0 = static_cast<std::size_t>(std::lower_bound(prep.iv_t.begin(), prep.iv_t.end(), cutoff) - prep.iv_t.begin());
    }
    const std::size_t min_points = static_cast<std::size_t>(MIN_POINTS());
    if (prep.price_t.size() - p0 < min_points) {
        _paint_placeholder(painter);
        return std::nullopt;
    }
    auto plot = _plot_rect();
    if (!plot) return std::nullopt;
    PlotRect r = *plot;
    const std::size_t n_price = prep.price_t.size() - p0;
    const std::size_t n_iv = prep.iv_t.size() - i0;
    const straddle::ReadingFlags has{{std::string(straddle::STRADDLE), n_price >= min_points},
                                     {std::string(straddle::IV), n_iv >= min_points}};
    const StraddleLayout lay = _layout(r.pt, r.pb, has);
    // Keeps the split of the layout actually being painted, which the divider lines below and the
    // mouse handling work from.
    _split = lay.split;
    if (lay.panes.empty() && lay.ribbons.empty()) {
        painter.setPen(base_theme().axis_color);
        painter.setFont(base_theme().font_ph);
        draw_text(painter, QRectF(rect()), Qt::AlignCenter, QStringLiteral("No ATM IV in this data"),
                  TextKind::Message);
        return std::nullopt;
    }
    // The window's value ranges, for the labels the axis column is sized to; a wider column
    // moves the plot and so starts the cache afresh below.
    _backdrop_cache(p0, i0, r.pl, r.pr);
    // A new column width moves only the plot's left edge, so the rectangle is read again while the
    // layout, which depends on top and bottom, still holds.
    if (_fit_gutter(lay, p0, i0)) {
        plot = _plot_rect();
        if (!plot) return std::nullopt;
        r = *plot;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double t_first = prep.price_t[p0];
    const double t_last = prep.price_t.back();
    const TimeAxis& taxis = _taxis.set_view(t_first, t_last, r.pl, r.pr);
    const AffineMap x_of = taxis.mapping();
    BackdropCache& cache = _backdrop_cache(p0, i0, r.pl, r.pr);
    // A missing epoch list marks a cache that was just started; otherwise the mapped positions and
    // the lookup are taken over as they are. The epochs are copied so that a sample can outlive
    // the prepared day's arrays.
    if (!cache.epochs) {
        cache.xs_straddle = taxis.x_of(prep.price_t.subspan(p0));
        cache.xs_iv = taxis.x_of(prep.iv_t.subspan(i0));
        cache.epochs = std::make_shared<const std::vector<double>>(
            prep.price_t.begin() + static_cast<std::ptrdiff_t>(p0), prep.price_t.end());
        cache.lookup = std::make_shared<TimeLookup>(cache.epochs);
    }
    const std::vector<double>& xs_straddle = cache.xs_straddle;
    const std::vector<double>& xs_iv = cache.xs_iv;
    const auto xs_of = [&](std::string_view s) -> std::span<const double> {
        return s == straddle::STRADDLE ? std::span<const double>(xs_straddle) : std::span<const double>(xs_iv);
    };
    const auto start_of = [&](std::string_view s) { return s == straddle::STRADDLE ? p0 : i0; };
    std::vector<std::pair<std::string, AffineMap>> pane_y;
    Regions coloured;
    std::vector<double> tag_ys;
    // Every tag row is worked out before any pane is painted, since a pane's tick labels must keep
    // clear of the tags of panes drawn after it as well.
    for (const StraddlePane& p : lay.panes) tag_ys.push_back(_pane_tag_y(p.series, start_of(p.series), p.top, p.bottom));
    for (const StraddlePane& p : lay.panes)
        pane_y.emplace_back(p.series, _paint_pane(painter, p.series, start_of(p.series), p.top, p.bottom,
                                                  xs_of(p.series), r.pl, r.pr, tag_ys, coloured));
    for (const StraddleRibbon& rb : lay.ribbons) {
        _paint_ribbon(painter, rb.series, start_of(rb.series), rb.top, rb.h, rb.tall, xs_of(rb.series), r.pl, r.pr);
        QPainterPath band;
        band.addRect(QRectF(r.pl, rb.top, r.pr - r.pl, rb.h));
        coloured.emplace_back(rb.top, band);
    }
    // Runs after all panes and ribbons, as it needs their regions and lies on top of their fills.
    _paint_close_hatch(painter, coloured, x_of, t_first, t_last, r.pl, r.pr);
    painter.setPen(_pen_divider);
    for (double y : _divider_ys()) painter.drawLine(QPointF(r.pl, y), QPointF(r.pr, y));
    taxis.draw_strip(painter, r.pb);

    // The sample keeps this paint's mappings and window; the readings it reads are shared.
    const std::shared_ptr<const std::vector<double>> epochs = cache.epochs;
    const std::shared_ptr<TimeLookup> lookup = cache.lookup;
    std::vector<std::string> shown;
    for (std::string_view s : straddle::SERIES)
        if (_shown(s)) shown.emplace_back(s);
    const AffineMap t_of = x_of.inverse();
    std::shared_ptr<const detail::Readings> values = _readings;
    // Captures its mappings and lists by value, so it keeps answering for this paint. It also
    // captures the chart itself for texts and colours, so it must not be called once the chart is
    // gone.
    SampleFn sample = [this, epochs, lookup, values, shown, x_of, t_of,
                       pane_y](const CrosshairQuery& q) -> std::optional<CrosshairSample> {
        std::optional<std::size_t> i;
        if (q.t) i = lookup->follow(*q.t);
        else if (q.x) i = lookup->nearest(t_of(*q.x));
        if (!i || *i >= epochs->size()) return std::nullopt;
        // Everything below is read at the snapped straddle time rather than at the cursor's own
        // position, so the line, the dots and the texts all speak of one moment.
        const double snap_t = (*epochs)[*i];
        const auto value_of = [&](std::string_view s) {
            return s == straddle::STRADDLE ? values->price_at(snap_t) : values->iv_at(snap_t);
        };
        CrosshairSample out;
        out.readout.push_back(QString::fromStdString(local_clock_text(snap_t, "%H:%M")));
        for (const std::string& s : shown)
            if (const auto v = value_of(s)) out.readout.push_back(qs(straddle::SHORT().at(s)) + " " + fmt(s, *v));
        if (const auto z = _readings ? _readings->iv_z(snap_t) : std::nullopt)
            out.readout.push_back(QStringLiteral("Z ") + fmt_z(*z) +
                                  (z_settling(snap_t) ? QStringLiteral(" (settling)") : QString()));
        if (const auto pace = pace_text(snap_t); pace && !pace->isEmpty()) out.readout.push_back(*pace);
        // Only panes have a value axis and so a dot; a ribbon contributes text alone. A missing
        // value or a row that is not finite adds no dot.
        for (const auto& [s, y_of] : pane_y) {
            const auto v = value_of(s);
            if (v && std::isfinite(y_of(*v))) out.dots.push_back({y_of(*v), _point_color(s, snap_t)});
        }
        out.x = x_of(snap_t);
        out.t = snap_t;
        // A single dot gives one clear row to snap to; with two panes or none the magnet stays
        // unset.
        if (out.dots.size() == 1) out.magnet_y = out.dots.front().y;
        return out;
    };
    return CrosshairFrame{QRectF(r.pl, r.pt, r.pr - r.pl, r.pb - r.pt), std::move(sample), std::nullopt};
}

}  // namespace pelko
