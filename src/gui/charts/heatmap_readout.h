#pragma once
// The heatmap's crosshair read-out: what lies under the pointer or at a synced moment, over the
// values one backdrop paint captured (its geometry, span, series and the paths it drew). A hover
// reads no field of the chart, so the read-out always agrees with the pixels on screen.
//
// GUI thread only (a TimeLookup caches its gap tolerance on first follow).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QString>

#include "contract/futures_transform.h"
#include "gui/charts/crosshair.h"
#include "gui/charts/heatmap_layout.h"
#include "gui/charts/heatmap_spec.h"
#include "gui/charts/time_lookup.h"

namespace pelko {

struct HeatmapReadout {
    heatmap_layout::Geometry g;
    std::size_t n_cols = 0;
    heatmap_spec::HeatmapSeriesRef series;
    std::shared_ptr<const std::vector<double>> col_epochs;  // with `timed`, n_cols entries
    bool timed = false;
    double t_min = 0.0;
    double t_max = 0.0;
    TimeLookup cols;
    // The recording gaps the paint left empty, as x spans (ascending): no column reads there.
    std::vector<std::pair<double, double>> gap_xs;
    double s_min = 0.0;
    double s_span = 1.0;
    std::vector<double> strikes;  // ascending grid strikes
    FuturesTransform xf = IDENTITY_TRANSFORM;
    int decimals = 0;
    QString vlabel = QStringLiteral("Value");
    double value_scale = 1.0;
    std::string value_per;
    std::vector<std::pair<std::string, QString>> labels;  // spot first, then the level elements
    std::map<std::string, QColor, std::less<>> drawn_paths;
    std::vector<std::string> path_order;
    std::map<std::string, TimeLookup, std::less<>> path_times;
    std::map<std::string, std::shared_ptr<const std::vector<double>>, std::less<>> path_vals;

    // x of column ci's centre: by its epoch on a timed axis, else the centre of its equal cell.
    double x_of_col(std::size_t ci) const;
    double y_of_strike(double strike) const { return heatmap_layout::StrikeY{g.plot_bottom, s_min, s_span, g.plot_h}(strike); }
    // The named drawn path's value at epoch t_at; none without a lookup or off its recorded points.
    std::optional<double> path_value(const std::string& name, double t_at) const;
    // Builds path_order from labels and drawn_paths.
    void order_paths();
    std::optional<CrosshairSample> sample(const CrosshairQuery& q) const;
};

}  // namespace pelko
