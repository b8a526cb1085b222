#pragma once
// Test and benchmark seam of the heatmap chart: its state record, flags and private steps.

#include "gui/charts/heatmap_chart.h"

namespace pelko::detail {

struct HeatmapChartProbe {
    static auto& state(HeatmapChart& c) { return c._s; }
    static int render_gen(const HeatmapChart& c) { return c._render_gen; }
    static int lut_gen(const HeatmapChart& c) { return c._lut_gen; }
    static const HeatmapChart::Lut& color_lut(const HeatmapChart& c) { return c._color_lut; }
    static const heatmap_render::SharedLut& lut_arr(const HeatmapChart& c) { return c._lut_arr; }
    static double gamma(const HeatmapChart& c) { return c._gamma; }
    static double luminosity(const HeatmapChart& c) { return c._luminosity; }
    static double glow(const HeatmapChart& c) { return c._glow_strength; }
    static double amp(const HeatmapChart& c) { return c._amp_strength; }
    static double blur_sigma(const HeatmapChart& c) { return c._blur_sigma; }
    static const std::string& sampling(const HeatmapChart& c) { return c._sampling; }
    static const QString& empty_message(const HeatmapChart& c) { return c._empty_message; }
    static double value_scale(const HeatmapChart& c) { return c._value_scale; }
    static const std::string& value_per(const HeatmapChart& c) { return c._value_per; }
    static const std::string& display_mode(const HeatmapChart& c, const std::string& name) {
        return c._display_modes.at(name);
    }
    static StrikeView* private_view(const HeatmapChart& c) { return c._private_view; }
    static bool syncs_time(const HeatmapChart& c) { return c._syncs_time(); }
    static double hm(const HeatmapChart& c, std::string_view key) { return c._hm(key); }

    static std::vector<double> camera_ladder(const HeatmapChart& c) { return c._camera_ladder(); }
    static void rebuild_all_strikes(HeatmapChart& c) { c._rebuild_all_strikes(); }
    static void recompute_visible_strikes(HeatmapChart& c) { c._recompute_visible_strikes(); }
    static void rebuild_normalized_grid(HeatmapChart& c) { c._rebuild_normalized_grid(); }
    static void rebuild_image(HeatmapChart& c) { c._rebuild_image(); }
    static void enqueue_blur(HeatmapChart& c) { c._enqueue_blur(); }
    static void remap_lut(HeatmapChart& c) { c._remap_lut(); }
    static void refresh_colors(HeatmapChart& c) { c._refresh_colors(); }
    static void on_render_failed(HeatmapChart& c, int gen, const std::string& msg) { c._on_render_failed(gen, msg); }
    static void arm_settle_repaint(HeatmapChart& c) { c._arm_settle_repaint(); }
    static void on_settle_timeout(HeatmapChart& c) { c._on_settle_timeout(); }
    static QTimer* settle_timer(const HeatmapChart& c) { return c._settle_timer; }
};

}  // namespace pelko::detail
