#pragma once
// The values one backdrop paint of the heatmap works with: its layout, strike window, visible
// span and the mappings over them. Shared by the paint's units only.

#include "gui/charts/heatmap_chart.h"

namespace pelko {

struct HeatmapChart::Paint {
    heatmap_layout::Geometry g;
    std::size_t n_cols = 0;
    double s_min = 0.0;
    double s_max = 0.0;
    double s_span = 1.0;
    bool show_spot = true;
    bool right_axis = false;
    std::vector<LevelTag> sized;  // every tag that could show, strike units
    std::vector<LevelTag> tags;   // those in the window, strike units
    TagColumns tag_cols;
    double dot_r = 0.0;
    double halo_r = 0.0;
    std::shared_ptr<const std::vector<double>> col_epochs;
    std::optional<HeatmapSpan> span;
    bool timed = false;
    double t_min = 0.0;
    double t_max = 0.0;
    double t_range = 1.0;
    double vf0 = 0.0;
    double vf1 = 1.0;
    double vdenom = 1.0;
    std::map<std::string, QColor, std::less<>> drawn_paths;
    std::vector<std::string> drawn_order;

    QRectF plot_clip() const { return QRectF(g.plot_left, g.plot_top, g.plot_w, g.plot_h); }
    double y_of_strike(double strike) const { return y_mapper()(strike); }
    double x_of_t(double f) const { return g.plot_left + (f - vf0) / vdenom * g.time_w; }
    double x_of_col(std::size_t ci) const {
        if (timed) return g.plot_left + ((*col_epochs)[ci] - t_min) / t_range * g.time_w;
        return g.plot_left + (static_cast<double>(ci) + 0.5) / static_cast<double>(n_cols) * g.time_w;
    }
    YOfStrike y_mapper() const { return YOfStrike{g.plot_bottom, s_min, s_span, g.plot_h}; }
};

}  // namespace pelko
