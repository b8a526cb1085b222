/*
 * Static forwarders that expose HeatmapChart's private fields and run its private steps one at a
 * time, keeping no state of their own. Rendering can be driven through rebuild_image, which picks
 * the stale stage, or by calling a stage directly. A render or blur job runs on the compute pool,
 * so the surface and its caches change only when the result lands; state read right after the job
 * starts is still the previous one.
 */
#pragma once
// Test and benchmark seam of the heatmap chart: its state record, flags and private steps.

#include <memory>
#include <utility>

#include "gui/charts/heatmap_chart.h"

namespace pelko::detail {

// The chart has to grant this struct friend access. References it returns point into the chart and
// must not outlive it.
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
    // at() throws std::out_of_range for a name that has no entry, rather than adding one.
    static const std::string& display_mode(const HeatmapChart& c, const std::string& name) {
        return c._display_modes.at(name);
    }
    static StrikeView* private_view(const HeatmapChart& c) { return c._private_view; }
    static bool syncs_time(const HeatmapChart& c) { return c._syncs_time(); }
    static double hm(const HeatmapChart& c, std::string_view key) { return c._hm(key); }
    static QString value_text(const HeatmapChart& c, double v) { return c._value_text(v); }
    static const QFont& font_axis(const HeatmapChart& c) { return c._font_axis; }

    static void recompute_visible_strikes(HeatmapChart& c) { c._recompute_visible_strikes(); }
    static void rebuild_normalized_grid(HeatmapChart& c) { c._rebuild_normalized_grid(); }
    // Serves one stage per call: a stale grid is rebuilt first and marks the render stale, then
    // render goes before blur and blur before colours. While a job is active the render and blur
    // flags stay set, and _on_interp_done runs the dispatcher again for them.
    static void rebuild_image(HeatmapChart& c) { c._rebuild_image(); }
    // Without a cached pre-blur surface this starts a full render instead. It does not check for
    // an active job: a second call raises _render_gen, so the earlier result is dropped when it
    // lands.
    static void enqueue_blur(HeatmapChart& c) { c._enqueue_blur(); }
    static void remap_lut(HeatmapChart& c) { c._remap_lut(); }
    // A gen other than the current _render_gen is only logged; a matching one also frees the job
    // slot and drops _job_grid.
    static void on_render_failed(HeatmapChart& c, int gen, const std::string& msg) { c._on_render_failed(gen, msg); }
    // Waits for the rest of the scrub window plus 20 ms: a window ending 0.25 s from now gives 270
    // ms. A timer already running keeps its deadline.
    static void arm_settle_repaint(HeatmapChart& c) { c._arm_settle_repaint(); }
    static void on_settle_timeout(HeatmapChart& c) { c._on_settle_timeout(); }
    static QTimer* settle_timer(const HeatmapChart& c) { return c._settle_timer; }

    // span and labels
    static std::optional<HeatmapSpan> visible_span(const HeatmapChart& c) { return c._visible_span(); }
    // With epochs 0, 10, 20, 30, 40, no span and a count of 3, the candidates are columns 0, 2 and
    // 4; column 2 stays only if it lies at least min_gap from both ends.
    template <class... A>
    static std::vector<std::size_t> time_label_columns(A&&... a) {
        return HeatmapChart::_time_label_columns(std::forward<A>(a)...);
    }
    // overlay paths
    static void compute_overlay_paths(HeatmapChart& c) { c._compute_overlay_paths(); }
    template <class... A>
    static std::vector<HeatmapRun> path_runs(A&&... a) {
        return HeatmapChart::_path_runs(std::forward<A>(a)...);
    }
    template <class... A>
    static void path_runs_into(A&&... a) {
        HeatmapChart::_path_runs_into(std::forward<A>(a)...);
    }
    static std::pair<double, double> endpoint_radii(const HeatmapChart& c) { return c._endpoint_radii(); }
    static const HeatmapPath* overlay_level(const HeatmapChart& c, std::string_view n) { return c._overlay_level(n); }
    static QImage latest_tick_image(HeatmapChart& c, std::optional<double> t) { return c._latest_tick_image(t); }
    static void set_line_thickness(HeatmapChart& c, int px) { c._line_thickness = px; }
    // tags and modes
    static std::vector<LevelTag> axis_tags(const HeatmapChart& c, double lo, double hi, bool spot) {
        return c._axis_tags(lo, hi, spot);
    }
    static std::vector<std::string> drawable_levels(const HeatmapChart& c) { return c._drawable_levels(); }
    static std::string mode(const HeatmapChart& c, std::string_view n) { return c._mode(n); }
    static bool shows_line(const HeatmapChart& c, std::string_view n, bool drawn) { return c._shows_line(n, drawn); }
    static std::map<std::string, QPen, std::less<>>& pens(HeatmapChart& c) { return c._pens; }
    static QPen& pen_grid(HeatmapChart& c) { return c._pen_grid; }
    // Writes the field alone; _lut_gen and the stale flags stay as they were.
    static void set_luminosity(HeatmapChart& c, double v) { c._luminosity = v; }
    static const std::string& axis_side(const HeatmapChart& c) { return c._axis_side; }
    static const HeatmapTagRows& tag_rows(const HeatmapChart& c) { return c._tag_rows; }
    // wheel and resize
    static bool resolution_changed(const HeatmapChart& c) { return c._resolution_changed(); }
    static void on_resize_done(HeatmapChart& c) { c._on_resize_done(); }
    static QTimer* resize_timer(const HeatmapChart& c) { return c._resize_timer; }
    // The chart's result mailbox, held as weakly as its jobs hold it.
    static std::weak_ptr<JobMailbox> mailbox(const HeatmapChart& c) { return c._mailbox; }
};

}  // namespace pelko::detail
