// Data intake, the strike window and the open-interest scale of the exposure bar chart.
#include "gui/charts/barchart_chart.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "core/logger.h"
#include "gui/charts/finite_sort.h"

namespace pelko {

namespace {

// Holds the full series from the last intake and derives from it the slice that the strike window
// shows. set_data stores the columns, feeds the private view when that one is active, then has
// _apply_window cut the series, and computes the exposure scale from the cut. A view signal
// repeats only the cut, so the scale stays put while the window moves. Open interest runs apart
// from this: set_oi_bars swaps its columns and raises a maximum that lasts until reset_oi_scale or
// clear_data.
Logger chart_log() { return get_logger("gui.panels.barchart_chart"); }

std::size_t column_size(const Column& column) { return column ? column->size() : 0; }

// The length every series is read to: the ladder cut to the value series. A split series shorter
// than that is unusable as a whole.
std::size_t aligned_length(const BarSeries& series) {
    // A null column counts as length 0, so a missing ladder or value series gives 0 and
    // _apply_window then asks for no window.
    return std::min(column_size(series.strikes), column_size(series.values));
}

bool split_usable(const Column& column, std::size_t n) { return column && column->size() >= n; }

}  // namespace

void BarChart::set_data(const BarChartData& data) {
    _all_series = BarSeries{data.strikes, data.values, data.call_values, data.put_values};
    const std::size_t n = aligned_length(_all_series);
    const std::size_t n_strikes = column_size(data.strikes);
    // Measured against the ladder, not against n: with 100 strikes, 98 values and 99 calls the
    // mismatch is logged, yet n is 98 and the calls are still read.
    const bool misaligned = column_size(data.values) != n_strikes ||
                            (data.call_values && data.call_values->size() != n_strikes) ||
                            (data.put_values && data.put_values->size() != n_strikes);
    if (misaligned && !_length_mismatch_logged) {
        _length_mismatch_logged = true;
        chart_log()->warn(
            "[BARCHART] series lengths differ from the strike ladder ({} strikes, {} values, {} calls, {} puts); "
            "reading {} strikes, a short split series is dropped",
            n_strikes, column_size(data.values), column_size(data.call_values), column_size(data.put_values), n);
    }

    _strike_count = data.strike_count && *data.strike_count != 0 ? *data.strike_count
                                                                  : std::max(static_cast<int>(n), 2);
    _spot_price = data.spot_price;
    _flip_level = data.flip_level;
    _futures_xf = data.futures_xf.value_or(IDENTITY_TRANSFORM);
    _futures_price = data.futures_price;
    _strike_decimals = data.strike_decimals;
    // A frame without a hint keeps the previous step, while the spot, flip and futures fields
    // above are overwritten each time.
    if (data.strike_step_hint) _strike_step_hint = data.strike_step_hint;

    if (_view == _private_view) {
        // May emit the view's signals, which already re-select from the new series.
        const std::span<const double> ladder =
            data.strikes ? std::span<const double>(data.strikes->data(), n) : std::span<const double>{};
        _private_view->update(StrikeFrame{.spot = data.spot_price,
                                          .ladder = ladder,
                                          .step = _strike_step_hint,
                                          .count = _strike_count,
                                          .history = data.history,
                                          .session = data.session});
    }
    // Needed even when the view emitted nothing, because the series changed; a repeat after a
    // signal gives the same slice.
    _apply_window();

    // With fewer than two visible strikes _max_abs keeps its old value, which does no harm because
    // the backdrop then paints only the message.
    if (_strikes.size() >= 2 && _values.size() >= 2) {
        if (data.max_abs_override) {
            _max_abs = std::max(*data.max_abs_override, 1e-6);
        } else if (_bar_mode == "split" && _call_values && _put_values) {
            // Calls and puts go into one pool, so both sides are drawn to the same scale.
            std::vector<double> magnitudes;
            magnitudes.reserve(_call_values->size() + _put_values->size());
            for (const double v : *_call_values) magnitudes.push_back(std::abs(v));
            for (const double v : *_put_values) magnitudes.push_back(std::abs(v));
            _max_abs = _robust_max_abs(magnitudes);
        } else {
            _max_abs = _robust_max_abs(_values);
        }
    }
    update();
}

void BarChart::clear_data() {
    _all_series = BarSeries{};
    _strikes.clear();
    _values.clear();
    _call_values.reset();
    _put_values.reset();
    _oi_strikes.reset();
    _session_max_oi = 0.0;
    _max_abs.reset();
    _s_min.reset();
    _s_max.reset();
    _private_view->reset();
    update();
}

// Needs all three columns; if one is missing, dropping the strikes is enough to mark the set as
// absent, and the session maximum stays for the next set.
void BarChart::set_oi_bars(Column oi_strikes, Column call_oi, Column put_oi) {
    if (!oi_strikes || !call_oi || !put_oi) {
        _oi_strikes.reset();
        update();
        return;
    }
    double frame_max = 0.0;
    for (const Column* side : {&call_oi, &put_oi})
        for (const double v : **side)
            if (std::isfinite(v)) frame_max = std::max(frame_max, v);
    // Only grows, so the bars keep their length as the window pans and open interest accrues.
    _session_max_oi = std::max(_session_max_oi, frame_max);
    _oi_strikes = std::move(oi_strikes);
    _call_oi = std::move(call_oi);
    _put_oi = std::move(put_oi);
    update();
}

void BarChart::reset_oi_scale() {
    _session_max_oi = 0.0;
    update();
}

void BarChart::set_strike_view(StrikeView* view) {
    if (!view) view = _private_view;
    // Returning here keeps a repeated call from connecting the same view again.
    if (_view && _view.data() == view) return;
    // The old view must be disconnected first, or its moves would go on re-cutting this chart.
    for (QMetaObject::Connection& connection : _view_connections) {
        disconnect(connection);
        connection = {};
    }
    _view = view;
    _view_connections = {connect(view, &StrikeView::moved, this, &BarChart::_on_view_changed),
                         connect(view, &StrikeView::retargeted, this, &BarChart::_on_view_changed)};
    // The frame's set_data that follows repaints.
    _apply_window();
}

void BarChart::set_tabified(bool tabified) {
    if (tabified == _tabified) return;
    _tabified = tabified;
    update();
}

void BarChart::_on_view_changed() {
    _apply_window();
    update();
}

void BarChart::_apply_window() {
    const BarSeries& all = _all_series;
    const std::size_t n = aligned_length(all);
    // Two aligned strikes are the least a window is asked for; below that the slice ends up empty
    // and the bounds unset.
    const std::optional<StrikeWindow> window =
        _view && n >= 2 ? _view->window(_strike_count) : std::optional<StrikeWindow>{};
    _strikes.clear();
    _values.clear();
    _call_values.reset();
    _put_values.reset();
    if (!window) {
        _s_min.reset();
        _s_max.reset();
        return;
    }
    const auto [low, high] = *window;
    const bool calls = split_usable(all.call_values, n);
    const bool puts = split_usable(all.put_values, n);
    if (calls) _call_values.emplace();
    if (puts) _put_values.emplace();
    const std::vector<double>& strikes = *all.strikes;
    for (std::size_t i = 0; i < n; ++i) {
        const double strike = strikes[i];
        // Both ends are inclusive, and the negated form also skips a NaN strike.
        if (!(low <= strike && strike <= high)) continue;
        // The columns are appended under one index, which keeps the sliced strikes, values and
        // splits parallel.
        _strikes.push_back(strike);
        _values.push_back((*all.values)[i]);
        if (calls) _call_values->push_back((*all.call_values)[i]);
        if (puts) _put_values->push_back((*all.put_values)[i]);
    }
    // The bounds are the window's own edges, not the first and last strike found, so the axis does
    // not shift when the ladder has gaps.
    _s_min = low;
    _s_max = high;
}

// Scales by the 95th percentile so that one spike cannot flatten the other bars. With 21 finite
// magnitudes the index is 19, the second largest: if that is 200 and the largest is 5000, the
// result is 300. Up to 20 values the index lands on the largest.
double BarChart::_robust_max_abs(const std::vector<double>& values) {
    std::vector<double> magnitudes(values.size());
    std::transform(values.begin(), values.end(), magnitudes.begin(), [](double v) { return std::abs(v); });
    const std::vector<double> sorted = sorted_finite(magnitudes);
    if (sorted.empty()) return 1.0;
    const std::size_t n = sorted.size();
    const double top = sorted.back();
    if (n < 5 || top < 1e-10) return std::max(top, 1e-10) * 1.05;
    const double p95 = sorted[static_cast<std::size_t>(0.95 * static_cast<double>(n))];
    // Nearly everything is zero apart from a few spikes, so the percentile says nothing and the
    // peak sets the scale.
    if (p95 < 1e-10) return top * 1.05;
    return p95 * 1.5;
}

}  // namespace pelko
