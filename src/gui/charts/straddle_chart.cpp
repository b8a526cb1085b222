// Straddle chart: construction, inputs, prepared readings, read-outs, texts, proportions, layout
// and the divider drag.
#include "gui/charts/straddle_chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "gui/appearance_registry.h"
#include "gui/fonts.h"
#include "gui/number_format.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/chart_settings_index.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"

namespace pelko {

namespace {

QColor color_of(const std::string& text) { return QColor(QString::fromStdString(text)); }
// HexRgb leaves the alpha out, so colours blended from this text start from the opaque tone.
std::string hex_of(const QColor& c) { return c.name(QColor::HexRgb).toStdString(); }

// Cuts a layout text at each dash into one style per row, top to bottom. The parts are views into
// the given text, which must outlive them. An empty text gives one empty part, so the result has
// at least one entry.
std::vector<std::string_view> kinds_of(std::string_view layout) {
    std::vector<std::string_view> out;
    std::size_t from = 0;
    while (true) {
        const std::size_t dash = layout.find('-', from);
        out.push_back(layout.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from));
        if (dash == std::string_view::npos) break;
        from = dash + 1;
    }
    return out;
}

// A value with its sign always written: "+0.45", "-0.00".
std::string signed_fixed(double v, int decimals) {
    // The sign comes from the value before rounding, so -0.004 at two decimals reads "-0.00",
    // while a true negative zero is not below 0.0 and gets a plus.
    return finite_or_placeholder([&] { return (v < 0.0 ? "-" : "+") + format_fixed(std::fabs(v), decimals); });
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---------------------------------------------------------------- proportions

std::vector<double> default_shares(std::string_view layout) {
    // The weights are relative and become shares of 1 at the end. A pane, a thin row and a second
    // pane weigh 1.5, 0.13 and 1.0, in total 2.63, which gives about 0.570, 0.049 and 0.380.
    const auto kinds = kinds_of(layout);
    const bool any_pane = std::any_of(kinds.begin(), kinds.end(), [](auto k) { return k == straddle::PANE; });
    std::vector<double> w;
    bool first_pane = true;
    for (auto k : kinds) {
        // Without a pane no row deserves the larger part, so all rows weigh the same.
        if (!any_pane) {
            w.push_back(1.0);
        } else if (k == straddle::PANE) {
            w.push_back(first_pane ? 1.5 : 1.0);
            first_pane = false;
        } else {
            w.push_back(0.13);
        }
    }
    double total = 0.0;
    for (double x : w) total += x;
    for (double& x : w) x /= total;
    return w;
}

// Accepts a stored split only if it can be laid out: two or more known styles, no more rows than
// there are readings, and one finite positive number per row. The sum is not tested, since _fit
// divides by the total anyway.
bool valid_shares(std::string_view layout, const nlohmann::ordered_json& shares) {
    const auto kinds = kinds_of(layout);
    if (kinds.size() < 2 || kinds.size() > straddle::SERIES.size()) return false;
    if (!std::all_of(kinds.begin(), kinds.end(), [](auto k) { return straddle::is_style(k); })) return false;
    if (!shares.is_array() || shares.size() != kinds.size()) return false;
    for (const auto& v : shares) {
        if (!v.is_number()) return false;
        const double d = v.get<double>();
        if (!std::isfinite(d) || !(d > 0.0)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- construction

StraddleChart::StraddleChart(QWidget* parent) : TimeSeriesChart(parent) { _finish_construction(); }

void StraddleChart::_refresh_colors() {
    const int lw = line_thickness();
    _line_color = color_of(chart_color("straddle_line_color"));
    // An absent setting means fully opaque. The clamp comes before the cast, so the alpha stays
    // within 0 to 255.
    _line_color.setAlpha(static_cast<int>(std::clamp(chart_setting_number("straddle_line_alpha").value_or(255.0), 0.0, 255.0)));
    _pen_line = QPen(_line_color, lw, Qt::SolidLine);
    _iv_color = color_of(chart_color("ivhv_iv_color"));
    _iv_color.setAlpha(element_alpha("ivhv_iv"));
    _pen_iv = QPen(_iv_color, lw, element_pen_style("ivhv_iv"));
    // Taken without the alpha set above, so the IV opacity setting affects the pen but not the
    // calm, rise and fall tones derived here.
    const std::string iv_hex = hex_of(_iv_color);
    _calm_color = color_of(blend_toward(get_theme_color("bg_main"), iv_hex, 0.15));
    _iv_rise_color = color_of(iv_hex);
    _iv_fall_color = color_of(blend_toward(iv_hex, "#000000", 0.5));
    _pen_divider = QPen(color_of(get_theme_color("ui_panel_border")), 1);
    _chip_bg = color_of(get_theme_color("bg_main"));
    _chip_bg.setAlpha(170);
    _hatch_color = color_of(get_theme_color("text_secondary"));
    _hatch_color.setAlpha(90);
    _low_color = color_of(chart_color("data_positive_color"));
    _high_color = color_of(chart_color("data_negative_color"));
    // The cached colours and the backdrop were made with the old palette, so they must go whenever
    // the colours are read again.
    _color_cache.clear();
    _strength_cache.clear();
    _backdrop.reset();
    _font_label = QFont(QString::fromUtf8(FONT_FAMILY.data(), static_cast<qsizetype>(FONT_FAMILY.size())));
    _font_label.setPointSize(9);
    _font_label.setHintingPreference(QFont::PreferNoHinting);
    _font_label.setStyleStrategy(QFont::PreferAntialias);
}

void StraddleChart::refresh_theme() {
    TimeSeriesChart::refresh_theme();
    _taxis.refresh_theme();
}

// ---------------------------------------------------------------- inputs

void StraddleChart::set_data(SeriesSlice<StraddlePoint> series) {
    const std::size_t n = series.size();
    // Only the length and the last point are compared, which keeps the test cheap on long series.
    // A series that differs only at earlier points counts as the same one. Two empty series return
    // before back() is reached.
    if (n == _series.size() && (n == 0 || same_straddle_point(series.back(), _series.back()))) return;
    _series = std::move(series);
    update();
}

void StraddleChart::clear_data() {
    _series = SeriesSlice<StraddlePoint>();
    TimeSeriesChart::clear_data();
}

void StraddleChart::set_currency(const QString& symbol) {
    if (symbol == _currency) return;
    _currency = symbol;
    update();
}

// Absent, NaN and infinite input all become 0. Fractions are cut toward zero before the
// comparison, so going from 90.2 to 90.9 seconds leaves 90 and costs no repaint. The clamp keeps
// the cast to int within range.
void StraddleChart::set_time_window(std::optional<double> seconds) {
    int w = 0;
    if (seconds && std::isfinite(*seconds)) {
        const double cut = std::trunc(*seconds);
        w = static_cast<int>(std::clamp(cut, -1e9, 1e9));
    }
    if (w == _time_window) return;
    _time_window = w;
    update();
}

void StraddleChart::set_close_epoch(std::optional<double> epoch) {
    std::optional<double> v;
    // Zero and NaN both mean no close time. A NaN that was kept would differ from itself in the
    // next comparison and cause a repaint on each call.
    if (epoch && *epoch != 0.0 && !std::isnan(*epoch)) v = *epoch;
    if (v == _close_epoch) return;
    _close_epoch = v;
    update();
}

void StraddleChart::set_close_epoch(std::string_view numeric_text) {
    double v = 0.0;
    const auto [end, ec] = std::from_chars(numeric_text.data(), numeric_text.data() + numeric_text.size(), v);
    // The whole text must be one number. Empty text, a leading space or trailing characters clear
    // the close time instead of using the part that parsed.
    if (ec != std::errc() || end != numeric_text.data() + numeric_text.size()) {
        set_close_epoch(std::nullopt);
        return;
    }
    set_close_epoch(v);
}

// Splits the path into parallel time and price arrays for pace_text, which searches them by time
// and so needs ascending epochs. The path is recognised by its length and last print, with two
// NaNs taken as equal. No repaint is requested here.
void StraddleChart::set_spot_path(const SeriesSlice<SpotPrint>& path) {
    std::optional<std::pair<std::size_t, std::pair<double, double>>> key;
    if (!path.empty()) key = {path.size(), {path.back().epoch, path.back().price}};
    const auto same_key = [](const auto& a, const auto& b) {
        if (a.has_value() != b.has_value()) return false;
        if (!a) return true;
        const auto eq = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
        return a->first == b->first && eq(a->second.first, b->second.first) && eq(a->second.second, b->second.second);
    };
    if (same_key(key, _spot_key)) return;
    _spot_key = key;
    _spot_t.clear();
    _spot_v.clear();
    _spot_t.reserve(path.size());
    _spot_v.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const SpotPrint& p = path[i];
        // Written as a negation so that a NaN price is dropped along with zero and negative ones.
        // The key above still counts the unfiltered path.
        if (!(p.price > 0.0)) continue;
        _spot_t.push_back(p.epoch);
        _spot_v.push_back(p.price);
    }
}

// Builds a full entry for each known reading: a missing flag or a missing or unknown style falls
// back to its default, and names outside the series list are dropped. _layout relies on this when
// it looks up a style with at().
void StraddleChart::set_series_state(const straddle::ReadingFlags& visible, const straddle::ReadingStyles& styles) {
    straddle::ReadingFlags shown;
    straddle::ReadingStyles style;
    for (std::string_view r : straddle::SERIES) {
        const std::string key(r);
        const auto v = visible.find(r);
        shown[key] = v != visible.end() ? v->second : straddle::DEFAULT_VISIBLE().at(key);
        const auto s = styles.find(r);
        style[key] = s != styles.end() && straddle::is_style(s->second) ? s->second : straddle::DEFAULT_STYLES().at(key);
    }
    if (shown == _visible && style == _styles) return;
    _visible = std::move(shown);
    _styles = std::move(style);
    update();
}

// Replaces the whole set of splits instead of merging. An entry that fails valid_shares is left
// out, so its layout falls back to default_shares.
void StraddleChart::set_splits(const std::map<std::string, nlohmann::ordered_json, std::less<>>& splits) {
    std::map<std::string, std::vector<double>, std::less<>> kept;
    for (const auto& [layout, shares] : splits) {
        if (!valid_shares(layout, shares)) continue;
        std::vector<double> v;
        for (const auto& x : shares) v.push_back(x.get<double>());
        kept.emplace(layout, std::move(v));
    }
    if (kept == _splits) return;
    _splits = std::move(kept);
    update();
}

// ---------------------------------------------------------------- prepared readings

StraddleChart::Prepared StraddleChart::_prepared() {
    // Without a series everything derived is released, so the const readers find no readings and
    // answer with nothing instead of old values.
    if (_series.empty()) {
        _arr.reset();
        _color_cache.clear();
        _strength_cache.clear();
        _backdrop.reset();
        _readings.reset();
        _prep_key.reset();
        return {};
    }
    PrepKey key{_series.size(), _series.back()};
    const bool unchanged =
        _prep_key && _prep_key->first == key.first && same_straddle_point(_prep_key->second, key.second);
    if (!unchanged) {
        // Readings that only grow rewrite no entry stamped before their last epoch (a later point
        // of that epoch may still rewrite its own), so the colours up to there stay.
        std::optional<double> kept_before;
        // Must be read before _arr is replaced below. The earlier of the two ends is the bound:
        // with prices up to epoch 600 and IV up to 540, only colours before 540 are kept.
        if (_arr && !_arr->price_t.empty()) {
            kept_before = _arr->price_t.back();
            if (!_arr->iv_t.empty()) kept_before = std::min(*kept_before, _arr->iv_t.back());
        }
        const detail::Preparation how = detail::prepare_readings(_readings, _series, P);
        ++_preparations;
        _prep_key = std::move(key);
        const detail::Readings& r = *_readings;
        _arr = Arrays{r.price_t(), r.price_v(), r.iv_t(), r.iv_v(), r.z_p(), r.speed()};
        // Cached colours survive only an extension of the same readings. After any other
        // preparation old entries may belong to different values, so both caches are emptied.
        if (how == detail::Preparation::Extended && kept_before) {
            _keep_cached_before(*kept_before);
        } else {
            _color_cache.clear();
            _strength_cache.clear();
        }
        _backdrop.reset();
    }
    return {_arr->price_t, _arr->price_v, _arr->iv_t, _arr->iv_v};
}

StraddleLatest StraddleChart::latest() {
    const Prepared p = _prepared();
    StraddleLatest out;
    if (p.price_t.empty()) return out;
    out.straddle = p.price_v.back();
    // The IV is reported only if it was read at the same epoch as the last price. With a price at
    // 600 and the last IV at 540 it stays unset, so an older IV is not paired with a newer
    // straddle.
    if (!p.iv_t.empty() && p.iv_t.back() == p.price_t.back()) out.iv = p.iv_v.back();
    return out;
}

std::optional<double> StraddleChart::latest_z() {
    const Prepared p = _prepared();
    if (p.price_t.empty() || p.iv_t.empty() || p.iv_t.back() != p.price_t.back()) return std::nullopt;
    return _readings->iv_z(p.iv_t.back());
}

// Works on the readings left by the last preparation and does not refresh them; z_settling_now
// does that first.
bool StraddleChart::z_settling(double t) const { return _readings && _readings->z_settling(t); }

bool StraddleChart::z_settling_now() {
    _prepared();
    if (_series.empty()) return false;
    return z_settling(std::get<0>(_series.back()));
}

// ---------------------------------------------------------------- texts

QString StraddleChart::fmt(std::string_view series, double v) const {
    return finite_or_placeholder([&] {
        if (series == straddle::IV) return qs(format_fixed(v, 1) + "%");
        return _currency + qs(format_fixed(v, 2));
    });
}

// A negative zero keeps its minus, like any value that rounds to zero from below.
QString StraddleChart::fmt_z(double z) {
    return finite_or_placeholder([&] { return qs((std::signbit(z) ? "-" : "+") + format_fixed(std::fabs(z), 1)) + QChar(0x03C3); });
}

// Moves the label colour toward the high colour for a positive z and the low colour otherwise, in
// proportion to its size and fully from Z_FULL on. At half of Z_FULL the blend is 0.5, and at zero
// the label colour is unchanged. A settling z is then faded halfway into the background. Without a
// z the label colour is returned as it is.
QColor StraddleChart::level_text_color(std::optional<double> z, bool settling) const {
    const QColor label = base_theme().label_color;
    if (!z) return label;
    const double u = std::min(1.0, std::fabs(*z) / P.Z_FULL);
    const QColor& target = *z > 0.0 ? _high_color : _low_color;
    std::string c = blend_toward(hex_of(label), hex_of(target), u);
    if (settling) c = blend_toward(c, get_theme_color("bg_main"), 0.5);
    QColor out = color_of(c);
    out.setAlpha(255);
    return out;
}

// Finds the values in force at t and at t minus back, each being the last one stamped at or before
// that time; ts must ascend. With times 0, 300 and 600, t 650 and back 300, it returns the values
// of 600 and 300. There is no result if either moment lies before the first stamp. Over a long gap
// both can be the same reading, giving a move of zero.
std::optional<std::pair<double, double>> StraddleChart::_value_back(std::span<const double> ts,
                                                                    std::span<const double> vs, double t,
                                                                    double back) {
    const auto at_or_before = [&](double x) -> std::ptrdiff_t {
        return (std::upper_bound(ts.begin(), ts.end(), x) - ts.begin()) - 1;
    };
    const std::ptrdiff_t i = at_or_before(t);
    const std::ptrdiff_t j = at_or_before(t - back);
    if (i < 0 || j < 0) return std::nullopt;
    return std::pair{vs[static_cast<std::size_t>(i)], vs[static_cast<std::size_t>(j)]};
}

// Composes a text such as "Pace 1.8x rising  (IV +0.45 / 5 min, spot -0.12%)" from the readings
// already prepared. It gives none if the IV is hidden, has no pace at t, or does not reach back
// far enough.
std::optional<QString> StraddleChart::pace_text(double t) const {
    if (!_readings || !_arr) return std::nullopt;
    const std::optional<double> pace = _readings->iv_speed(t);
    if (!pace || !_shown(straddle::IV)) return std::nullopt;
    const double back = P.SPEED_LOOKBACK_S;
    const auto iv = _value_back(_arr->iv_t, _arr->iv_v, t, back);
    if (!iv) return std::nullopt;
    const double move = iv->first - iv->second;
    // The direction comes from the IV move over the lookback, because the pace itself is printed
    // without its sign.
    const char* side = move > 0.0 ? " rising" : (move < 0.0 ? " falling" : "");
    const auto spot = _value_back(_spot_t, _spot_v, t, back);
    return finite_or_placeholder([&] {
        // The "5 min" is fixed text, while the span measured is SPEED_LOOKBACK_S, so a change to
        // that constant needs a change here too.
        std::string text = "Pace " + format_fixed(std::fabs(*pace), 1) + "x" + side + "  (IV " +
                           signed_fixed(move, 2) + " / 5 min";
        // The spot part is optional: without prints that far back the text simply ends after the
        // IV. A spot going from 5000 to 5006 reads +0.12%.
        if (spot && spot->second > 0.0)
            text += ", spot " + signed_fixed((spot->first / spot->second - 1.0) * 100.0, 2) + "%";
        return qs(text + ")");
    });
}

// Finds the fewest decimals, at most three, that write the step without loss. For 0.25, zero
// decimals give 0 and one gives 0.3, but two give 0.25 back, so the answer is 2. The tolerance
// absorbs floating-point error.
int StraddleChart::_step_decimals(double step) {
    double scale = 1.0;
    for (int d = 0; d <= 3; ++d) {
        if (std::fabs(std::round(step * scale) / scale - step) < 1e-09) return d;
        scale *= 10.0;
    }
    return 3;
}

// ---------------------------------------------------------------- layout and dividers

bool StraddleChart::_shown(std::string_view series) const {
    const auto it = _visible.find(series);
    return it != _visible.end() && it->second;
}

// Divides the height by share while holding each row to its minimum. With shares 0.9 and 0.1, 200
// px and minimums 60 and 40, the first pass gives 180 and 20; the second row is fixed at 40 and
// the next pass gives the first 160.
std::vector<double> StraddleChart::_fit(std::span<const double> shares, double avail, std::span<const double> mins) {
    const std::size_t n = shares.size();
    double min_sum = 0.0;
    for (double m : mins) min_sum += m;
    std::vector<double> out(n, 0.0);
    // The minimums cannot all be met here, so they are ignored and the rows shrink in plain
    // proportion.
    if (avail < min_sum) {
        double total = 0.0;
        for (double s : shares) total += s;
        for (std::size_t i = 0; i < n; ++i) out[i] = avail * shares[i] / total;
        return out;
    }
    // Fixing a row at its minimum leaves less for the others and may push another below its own,
    // hence the repetition. Each further pass has fixed at least one more row, so the loop ends.
    std::vector<bool> fixed(n, false);
    while (true) {
        double rest = avail;
        double total = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (fixed[i]) rest -= out[i];
            else total += shares[i];
        }
        std::vector<std::size_t> low;
        for (std::size_t i = 0; i < n; ++i) {
            if (fixed[i]) continue;
            out[i] = total > 0.0 ? rest * shares[i] / total : 0.0;
            if (out[i] < mins[i]) low.push_back(i);
        }
        if (low.empty()) break;
        for (std::size_t i : low) {
            fixed[i] = true;
            out[i] = mins[i];
        }
    }
    return out;
}

// Stacks the readings that are both switched on and present in `has`, in series order. The styles
// joined by dashes form the key for stored splits, so a split belongs to a sequence of styles and
// is shared by different readings that produce the same one.
StraddleLayout StraddleChart::_layout(double top, double bottom, const straddle::ReadingFlags& has) {
    std::vector<std::string> order;
    for (std::string_view r : straddle::SERIES) {
        const auto h = has.find(r);
        if (_shown(r) && h != has.end() && h->second) order.emplace_back(r);
    }
    StraddleLayout out;
    if (order.empty()) return out;
    std::vector<std::string> kinds;
    std::vector<double> mins;
    std::string layout;
    for (const std::string& r : order) {
        const std::string& kind = _styles.at(r);
        kinds.push_back(kind);
        mins.push_back(kind == straddle::PANE ? P.MIN_PANE_H : P.MIN_RIBBON_H);
        if (!layout.empty()) layout += "-";
        layout += kind;
    }
    const double avail = bottom - top - P.SPLIT_GAP * static_cast<double>(order.size() - 1);
    std::vector<double> shares;
    // Stored shares have one number per style in their key, through valid_shares or a drag, so
    // they match the rows and minimums passed to _fit.
    if (const auto it = _splits.find(layout); it != _splits.end() && !it->second.empty()) shares = it->second;
    else shares = default_shares(layout);
    const std::vector<double> heights = _fit(shares, avail, mins);
    double y = top;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const double h = heights[i];
        if (kinds[i] == straddle::PANE) out.panes.push_back({order[i], y, y + h});
        else out.ribbons.push_back({order[i], y, h, h >= P.KEY_MIN_H});
        y += h + P.SPLIT_GAP;
    }
    // A single row has nothing to divide, so it carries no split and offers no divider to drag.
    if (order.size() > 1) out.split = StraddleSplit{layout, top, heights, mins};
    return out;
}

// Each divider lies in the middle of the gap below its row. With top 10, a first row of 100 and a
// gap of 6, the first one is at 113.
std::vector<double> StraddleChart::_divider_ys() const {
    std::vector<double> out;
    if (!_split) return out;
    double y = _split->top;
    for (std::size_t i = 0; i + 1 < _split->heights.size(); ++i) {
        y += _split->heights[i];
        out.push_back(y + P.SPLIT_GAP / 2.0);
        y += P.SPLIT_GAP;
    }
    return out;
}

// A hit needs a painted frame, an x within the plot and a y within GRAB_PX of a divider. If two
// are in reach, the upper one wins.
std::optional<std::size_t> StraddleChart::_divider_at(const QPointF& pos) const {
    if (!frame()) return std::nullopt;
    const QRectF& plot = frame()->plot;
    if (pos.x() < plot.left() || pos.x() > plot.right()) return std::nullopt;
    const std::vector<double> ys = _divider_ys();
    for (std::size_t i = 0; i < ys.size(); ++i)
        if (std::fabs(pos.y() - ys[i]) <= P.GRAB_PX) return i;
    return std::nullopt;
}

bool StraddleChart::_handle_hit(const QPointF& pos) { return _divider_at(pos).has_value(); }

void StraddleChart::_handle_press(const QPointF& pos) {
    const auto i = _divider_at(pos);
    if (!i || !_split) return;
    // The layout is stored with the index so that _held_divider can tell when the rows have
    // changed during the drag.
    _drag = std::pair{_split->layout, *i};
    _dragged = false;
}

// The drag counts only while the current split has the layout it began on and a row still lies
// below the divider. Otherwise the index could point at other rows or past the end.
std::optional<std::size_t> StraddleChart::_held_divider() const {
    if (!_drag || !_split || _split->layout != _drag->first) return std::nullopt;
    if (_drag->second + 1 >= _split->heights.size()) return std::nullopt;
    return _drag->second;
}

// Moves height between the two rows beside the divider and keeps their sum, so the other rows stay
// where they are.
void StraddleChart::_handle_drag(const QPointF& pos) {
    const auto held = _held_divider();
    if (!held) return;
    const std::size_t i = *held;
    StraddleSplit& s = *_split;
    const double pair = s.heights[i] + s.heights[i + 1];
    // If the two rows together are shorter than their minimums, the limits below would cross, so
    // the divider does not move.
    if (pair < s.mins[i] + s.mins[i + 1]) return;
    double r_top = s.top + static_cast<double>(i) * P.SPLIT_GAP;
    for (std::size_t k = 0; k < i; ++k) r_top += s.heights[k];
    // Half the gap is taken off because the pointer holds the gap's middle, not the row's edge.
    // With the row's top at 10, a gap of 6 and the pointer at 93, the height is 80; if the pair is
    // 150, the lower row gets 70.
    const double h = std::min(std::max(pos.y() - r_top - P.SPLIT_GAP / 2.0, s.mins[i]), pair - s.mins[i + 1]);
    s.heights[i] = h;
    s.heights[i + 1] = pair - h;
    double sum = 0.0;
    for (double x : s.heights) sum += x;
    std::vector<double> shares;
    // Stored as shares of the row heights without the gaps, so the proportions carry over when the
    // chart is resized.
    for (double x : s.heights) shares.push_back(x / sum);
    _splits.insert_or_assign(s.layout, std::move(shares));
    _dragged = true;
    update();
}

void StraddleChart::_handle_release() {
    // Both this and the layout name must be taken before the drag state is reset below.
    const bool held = _held_divider().has_value() && _dragged;
    const std::optional<std::string> layout = _drag ? std::optional(_drag->first) : std::nullopt;
    _drag.reset();
    _dragged = false;
    // A click without movement, or a drag whose layout has since changed, announces nothing.
    if (!held || !layout) return;
    // The split may have been removed by set_splits during the drag, in which case there are no
    // shares to report.
    const auto it = _splits.find(*layout);
    if (it == _splits.end()) return;
    emit split_changed(qs(*layout), QList<double>(it->second.begin(), it->second.end()));
}

}  // namespace pelko
