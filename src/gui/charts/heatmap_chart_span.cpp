// The heatmap's visible time span and the columns that get a clock label under the plot.

#include <algorithm>
#include <cmath>

#include "gui/charts/heatmap_chart.h"

namespace pelko {

std::optional<HeatmapSpan> HeatmapChart::_visible_span() const {
    const State& s = _s;
    if (!s._col_epochs || s._col_epochs->size() < 2) return std::nullopt;
    const double c0 = s._col_epochs->front();
    const double cn = s._col_epochs->back();
    const double full = std::max(cn - c0, 1.0);
    const auto clamp_axis = [&](double t) { return std::min(std::max(t, c0), cn); };
    const bool replay = s._is_history_mode && s._snapshot_epoch;
    const bool projection = _traits && _traits->spot_path_source == "param";

    double t_max = cn;
    double anchor = cn;
    if (projection) {
        // A forecast axis keeps its end on screen; only the window's left edge follows the cursor.
        if (replay)
            anchor = clamp_axis(static_cast<double>(*s._snapshot_epoch));
        else if (s._spot_path_param && !s._spot_path_param->empty())
            anchor = clamp_axis(s._spot_path_param->back().first);
    } else {
        if (replay) t_max = clamp_axis(static_cast<double>(*s._snapshot_epoch));  // reveal to the cursor
        anchor = t_max;
    }
    const int tw = s._time_window_seconds;
    const double t_min = tw > 0 ? std::max(c0, anchor - tw) : c0;
    const double f0 = (t_min - c0) / full;
    double f1 = (t_max - c0) / full;
    // The image crop is never empty.
    if (f1 <= f0) f1 = std::min(1.0, f0 + 0.000001);
    return HeatmapSpan{t_min, t_max, f0, f1};
}

std::vector<std::size_t> HeatmapChart::_time_label_columns(std::span<const double> epochs,
                                                           std::optional<std::pair<double, double>> span, int count,
                                                           const std::function<double(std::size_t)>& x_of_col,
                                                           double min_gap) {
    const std::size_t n = epochs.size();
    if (n == 0) return {};
    std::size_t lo = 0;
    std::size_t hi = n - 1;
    if (span) {
        const auto first = std::lower_bound(epochs.begin(), epochs.end(), span->first) - epochs.begin();
        const auto past = std::upper_bound(epochs.begin(), epochs.end(), span->second) - epochs.begin();
        const auto clamp_i = [&](std::ptrdiff_t i) {
            return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(n) - 1));
        };
        lo = clamp_i(first);
        hi = clamp_i(past - 1);
        if (hi < lo) hi = lo;
    }

    // Candidates evenly spread in time, each snapped to its nearest column (a tie keeps the later).
    const int k = std::max(count, 2);
    const double a = epochs[lo];
    const double b = epochs[hi];
    std::vector<std::size_t> wanted;
    for (int j = 0; j < k; ++j) {
        const double t = a + (b - a) * static_cast<double>(j) / static_cast<double>(k - 1);
        std::size_t i = static_cast<std::size_t>(std::lower_bound(epochs.begin(), epochs.end(), t) - epochs.begin());
        i = std::clamp(i, lo, hi);
        if (i > lo && std::fabs(epochs[i - 1] - t) < std::fabs(epochs[i] - t)) --i;
        if (wanted.empty() || wanted.back() != i) wanted.push_back(i);
    }
    if (wanted.back() != hi) wanted.push_back(hi);

    std::vector<std::size_t> kept{wanted.front()};
    if (wanted.size() > 1) kept.push_back(wanted.back());
    for (std::size_t w = 1; w + 1 < wanted.size(); ++w) {
        const double x = x_of_col(wanted[w]);
        const bool clear = std::all_of(kept.begin(), kept.end(),
                                       [&](std::size_t k2) { return std::fabs(x - x_of_col(k2)) >= min_gap; });
        if (clear) kept.push_back(wanted[w]);
    }
    // Two ends that crowd each other: the right one (in replay the cursor's column) wins.
    if (kept.size() == 2 && std::fabs(x_of_col(kept[1]) - x_of_col(kept[0])) < min_gap) kept.erase(kept.begin());
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

}  // namespace pelko
