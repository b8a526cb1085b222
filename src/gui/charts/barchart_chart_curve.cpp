// The cumulative curve of the exposure bar chart.
#include "gui/charts/barchart_chart.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/logger.h"
#include "gui/appearance_registry.h"
#include "gui/theme/chart_settings_index.h"
#include "utils/math_utils.h"

namespace pelko {

namespace {

// The panel's colour for a curve it does not name; also stands in for a colour text QColor
// cannot read.
constexpr const char* FALLBACK_CURVE_COLOR = "#dcc320";

}  // namespace

void BarChart::set_source_curve(const std::optional<SourceCurve>& curve, const std::string& color_hex) {
    auto hide = [this] {
        _curve_overlay->set_data(nullptr, nullptr);
        _curve_overlay->set_visible(false);
    };
    if (curve && curve->strikes.size() != curve->values.size()) {
        if (!_curve_error_logged) {
            _curve_error_logged = true;
            get_logger("gui.panels.barchart_chart")
                ->warn("[BARCHART] cumulative curve hidden: {} strikes against {} values",
                          curve->strikes.size(), curve->values.size());
        }
        hide();
        return;
    }
    // Only whole (strike, value) pairs take part, so one gap cannot poison the range or the
    // interpolation.
    std::vector<double> strikes;
    std::vector<double> values;
    if (curve) {
        strikes.reserve(curve->strikes.size());
        values.reserve(curve->values.size());
        for (std::size_t i = 0; i < curve->strikes.size(); ++i) {
            if (!std::isfinite(curve->strikes[i]) || !std::isfinite(curve->values[i])) continue;
            strikes.push_back(curve->strikes[i]);
            values.push_back(curve->values[i]);
        }
    }
    const std::optional<double> max_abs = _max_abs;
    if (strikes.size() < 3 || !max_abs || *max_abs == 0.0) {
        hide();
        return;
    }

    const auto [min_it, max_it] = std::minmax_element(values.begin(), values.end());
    const double min_v = *min_it;
    const double rng = *max_it - min_v;
    if (rng > 0.0) {
        // The curve spans a fixed share of the exposure axis, its minimum a little below zero.
        const double scale = *max_abs * CUM_SCALE_RATIO / rng;
        const double offset = *max_abs * CUM_OFFSET_RATIO;
        for (double& v : values) v = (v - min_v) * scale - offset;
    }

    const std::size_t n_smooth = std::min<std::size_t>(strikes.size() * 20, 800);
    const auto [lo_it, hi_it] = std::minmax_element(strikes.begin(), strikes.end());
    const double lo = *lo_it;
    const double hi = *hi_it;
    auto grid = std::make_shared<std::vector<double>>(n_smooth);
    for (std::size_t i = 0; i < n_smooth; ++i)
        (*grid)[i] = lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(n_smooth - 1);
    grid->back() = hi;
    auto smooth = std::make_shared<std::vector<double>>(cubic_interp(strikes, values, *grid));

    QColor color(QString::fromStdString(color_hex));
    if (!color.isValid()) color = QColor(FALLBACK_CURVE_COLOR);
    color.setAlpha(element_alpha("cumulative_gamma_curve"));
    _curve_overlay->set_pen(QPen(color, chart_line_thickness(), _element_pen_style("cum_gamma")));
    _curve_overlay->set_data(std::move(smooth), std::move(grid));
    _curve_overlay->set_visible(true);
    update();
}

}  // namespace pelko
