#pragma once
// The strike x time heatmap: one exposure quantity of the trading day as colour over strike
// (vertical) and time (horizontal). Every heatmap source is drawn by this one class; what
// differs between sources reaches it only as a HeatmapTraits row.
//
// The pipeline is lazy. Inputs store values, keep the strike rows current, raise dirty flags and
// repaint; the next backdrop paint runs the dispatcher _rebuild_image, which rebuilds the
// normalised grid on the GUI thread (Stage A), starts at most one render job on the compute pool
// (Stage B: upsample, gaps, blur, colours, contour) and remaps colours on the GUI thread when
// only the colour table changed. It never waits for a job.
//
// Grids. The per-column caches (raw grid, normalised grid) are column-major Grid2D objects: one
// Grid2D row per series column. A live tick rewrites one row, an append adds one into reserved
// room, a backward scrub is a shorter row count. The normalised grid handed to a job is that
// column-major grid; the job lays it out strikes x columns on its own thread. A job holds the
// storage shared and the chart's copy-on-write leaves it untouched (no locks).
//
// Results come back through a JobMailbox the jobs hold weakly; the destructor closes it, so a
// result that lands after the chart is gone is dropped. Generation tokens (_render_gen for a
// result, _lut_gen for its colours) decide what a landing result may change.
//
// Units by concern: heatmap_chart.cpp (construction, state, setters, the backdrop),
// _strikes.cpp (strike sets and the two normalisations), _queue.cpp (dispatcher, render queue,
// settle repaint), _colors.cpp (colour table and palette), _intake.cpp (set_data).
//
// GUI thread only.

#include <array>
#include <functional>
#include <span>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QString>
#include <QTransform>

#include "contract/futures_transform.h"
#include "core/utc_time.h"
#include "gui/charts/chart_geometry.h"
#include "gui/charts/crosshair_host.h"
#include "gui/charts/grid2d.h"
#include "gui/charts/heatmap_layout.h"
#include "gui/charts/heatmap_readout.h"
#include "gui/charts/heatmap_render.h"
#include "gui/charts/heatmap_spec.h"
#include "gui/charts/level_tags.h"
#include "gui/charts/series_stroke.h"
#include "gui/charts/source_vocabulary.h"
#include "gui/charts/strike_axis.h"
#include "gui/charts/strike_view.h"
#include "gui/charts/wide_image_draw.h"
#include "managers/day_level_paths.h"
#include "managers/series_slice.h"

class QResizeEvent;
class QThreadPool;
class QTimer;
class QWheelEvent;

namespace pelko {

class JobMailbox;

namespace detail {
struct HeatmapChartProbe;
}

// One forward GTBR row: a time and the two bounds (upper first, as GTBR_BOUNDS).
struct GtbrForwardRow {
    double epoch = 0.0;
    double upper = 0.0;
    double lower = 0.0;
    bool operator==(const GtbrForwardRow&) const = default;
};

// Everything a frame brings besides its series, named at the call.
struct HeatmapFrame {
    int visual_range = 40;
    double spot = 0.0;
    double strike_step = 5.0;
    std::optional<FuturesTransform> futures_xf = std::nullopt;  // none: the identity
    int strike_decimals = 0;
    std::optional<UtcTime> snapshot_timestamp = std::nullopt;  // none: live
    std::map<std::string, double, std::less<>> levels{};
    std::optional<double> expected_move_upper = std::nullopt;
    std::optional<double> expected_move_lower = std::nullopt;
    std::vector<GtbrForwardRow> gtbr_forward{};
    std::vector<std::pair<double, double>> spot_path{};  // (epoch, price); projection sources only
    std::vector<double> window_strikes{};
    int time_window_seconds = 0;
    std::optional<std::string> series_identity = std::nullopt;
    bool suppress_level_paths = false;
    std::optional<StrikeSession> session_token = std::nullopt;
    // The viewed day's recorded spot and level paths, up to the shown moment.
    SeriesSlice<LevelPathPoint> day_paths{};
};

// What a test or a benchmark injects: the pool the render jobs run on (none: heavy_pool()) and
// the monotonic clock of the scrub window.
struct HeatmapChartDeps {
    QThreadPool* pool = nullptr;
    MonotonicClock clock = system_monotonic_clock();
};

// The plot's time window: epochs at its two edges and the same moments as fractions of the
// whole-session image (0 its first column, 1 its last).
struct HeatmapSpan {
    double t_min = 0.0;
    double t_max = 0.0;
    double f0 = 0.0;
    double f1 = 1.0;
    bool operator==(const HeatmapSpan&) const = default;
};

// One overlay path: times as fractions of the visible span, values in strike units (0 or below:
// missing), the end dot, and the indices g after which the path breaks. The arrays are never
// written once built, so a crosshair frame shares them.
struct HeatmapPath {
    std::shared_ptr<const std::vector<double>> t_norm;
    std::shared_ptr<const std::vector<double>> values;
    std::optional<std::pair<double, double>> endpoint;
    std::vector<std::size_t> gaps;
};

// One unbroken stretch of a path, in pixels. A thinned run holds only the points its stroke's
// column reduction reads, and the counts of the whole run.
struct HeatmapRun {
    std::vector<double> xs;
    std::vector<double> ys;
    std::optional<SeriesCounts> whole;
};

// What one overlay path strokes to, with everything its pixels depend on: the path's arrays
// (never rewritten, so their identity is their content), the plot mapping, the pen and the
// device pixel ratio. A repaint that changes none of these draws the strokes again as they are.
struct HeatmapPathStrokes {
    std::shared_ptr<const std::vector<double>> t_norm;
    std::shared_ptr<const std::vector<double>> values;
    std::vector<std::size_t> gaps;
    double plot_left = 0.0;
    double width = 0.0;
    heatmap_layout::StrikeY y_of_strike{};
    QPen pen;
    double dpr = 1.0;
    std::vector<PreparedStroke> runs;  // one per unbroken run
    std::vector<HeatmapRun> scratch;   // the pixel runs last prepared, kept for their storage
};

// A piece of the backdrop kept as device pixels and composited 1:1 while everything its pixels
// depend on holds: the caller's inputs, the surface image's identity, and the painter's transform,
// render hints, opacity and device pixel ratio. Tiles are built on the second paint in a row with
// one key, so what changes every frame (a scrub, a pan) is drawn directly as before.
struct HeatmapLayer {
    struct Key {
        std::vector<double> inputs;
        qint64 image = 0;
        QTransform world;
        QPainter::RenderHints hints;
        double opacity = 1.0;
        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
        double dpr = 1.0;
        bool operator==(const Key&) const = default;
    };
    enum class Use { direct, build, blit };
    std::optional<Key> key;
    bool built = false;
    std::vector<std::pair<QPoint, QImage>> tiles;  // device origin, pixels

    static Key key_of(const QPainter& painter, std::vector<double> inputs, qint64 image = 0);
    Use use(Key k);
    // Draws `draw` into a new transparent tile over `area` (logical px) exactly as it would draw
    // into `painter`, keeps the tile and composites it.
    void build_tile(QPainter& painter, const QRectF& area, const std::function<void(QPainter&)>& draw);
    void blit(QPainter& painter, std::size_t i) const;
    void clear() { *this = HeatmapLayer{}; }
};

// The strike-axis tags of the last backdrop paint as the tag painter got them: a copy of the tags
// in view and the band ranges, both mapped to pixel rows, and what placement kept of the copy.
struct HeatmapTagRows {
    std::vector<LevelTag> rows;
    std::vector<TagSpan> spans;
    TagPlacement placed;
};

// The largest surface intake accepts (strikes x columns); a day file of ours stays far below.
inline constexpr std::size_t MAX_SURFACE_CELLS = 16'000'000;

class HeatmapChart final : public CrosshairHost, public PlotRectBroadcaster<HeatmapChart> {
    Q_OBJECT

public:
    using Traits = heatmap_spec::HeatmapTraits;
    using Series = heatmap_spec::HeatmapSeriesRef;
    using Lut = heatmap_render::HeatmapLut;

    static constexpr bool SYNCS_TIME = true;
    static constexpr int RESIZE_SETTLE_MS = 100;
    static constexpr int MIN_HEIGHT = 80;

    // Layout, px (heatmap_layout.h holds the values and the layout itself).
    static constexpr int AXIS_OUTER_PAD = heatmap_layout::AXIS_OUTER_PAD;
    static constexpr int TICK_GAP = heatmap_layout::TICK_GAP;
    static constexpr int TICK_BAND_W = heatmap_layout::TICK_BAND_W;
    static constexpr int TICK_BAND_GAP = heatmap_layout::TICK_BAND_GAP;
    static constexpr int PAD_TOP = heatmap_layout::PAD_TOP;
    static constexpr int PAD_RIGHT = heatmap_layout::PAD_RIGHT;
    static constexpr int PAD_BOTTOM = heatmap_layout::PAD_BOTTOM;
    static constexpr int COLORBAR_H = heatmap_layout::COLORBAR_H;
    static constexpr int COLORBAR_GAP = heatmap_layout::COLORBAR_GAP;
    static constexpr int COLORBAR_LABEL_H = heatmap_layout::COLORBAR_LABEL_H;
    static constexpr int BOTTOM_STRIP = PAD_BOTTOM + COLORBAR_GAP + COLORBAR_H + COLORBAR_LABEL_H;
    static_assert(BOTTOM_STRIP <= STRIKE_PLOT_BOTTOM, "heatmap strip outgrew the strike plot band");

    // Colour table.
    static constexpr std::size_t LUT_SIZE = heatmap_render::LUT_SIZE;
    static constexpr double ZERO_BLEND_END = 0.2;
    static constexpr double LOW_END_TOWARD_BG = 0.7;
    static constexpr double LOW_END_SAT = 0.5;
    static constexpr double CORE_SPAN = 0.25;
    static constexpr double HOT_HUE_DEG = 60.0;
    static constexpr double HOT_TURN_CAP_DEG = 70.0;
    static constexpr double VIVID_L = 0.5;
    static constexpr double VIVID_PULL = 0.8;
    static constexpr double CORE_EASE = 1.5;
    static constexpr double ACHROMATIC_SAT = 0.05;
    static constexpr double HUE_JOURNEY_DEG = 100.0;
    static constexpr double JOURNEY_EASE = 3.0;

    // Rendering.
    static constexpr int RENDER_W = 600;
    static constexpr int RENDER_H = 400;
    static constexpr int MIN_PX_PER_COL = 3;
    static constexpr int MAX_RENDER_PX = 800'000;
    static constexpr double BLUR_ASPECT = 1.2;

    // The level pinned at the plot edge when it lies outside the strike window.
    static constexpr std::string_view FLIP_LEVEL = "zero_gamma";

    explicit HeatmapChart(QWidget* parent = nullptr, HeatmapChartDeps deps = {});
    ~HeatmapChart() override;

    // --- inputs (the heatmap panel) ---
    void set_traits(const Traits* traits, std::string config_prefix);
    void set_data(const Series& series, const HeatmapFrame& frame = {});
    void clear_data();
    void set_empty_message(const QString& message);
    void set_value_unit(std::optional<double> scale, std::string per = "");
    void set_latest_tick(bool on);
    void set_element_visible(const std::string& name, bool visible);
    void set_level_display_mode(const std::string& name, const std::string& mode);
    void set_strike_view(StrikeView* view);
    void set_tabified(bool tabified);
    // Re-reads the drawer settings; only the work the change needs is marked.
    void invalidate_render();
    void refresh_theme() override;

    // --- strike axis and its tags ---
    // "left" or "right"; anything else is ignored.
    void set_strike_label_position(const std::string& side);
    void set_tag_vocabulary(const std::vector<QString>& names);
    void set_level_tags_shown(bool shown);
    // Element name -> legend name; the tags use these and never derive their own.
    void set_level_labels(const std::map<std::string, std::string, std::less<>>& labels);

    // Read by the panel, tests and scenes.
    const std::optional<PlotEdges>& px_bounds() const { return _px_bounds; }
    const QImage& surface_image() const { return _s._image; }
    StrikeView* strike_view() const { return _view.data(); }

signals:
    void strike_range_step(int steps);
    void time_window_step(int steps);
    void resized();

protected:
    bool _syncs_time() const override;
    std::optional<CrosshairFrame> _paint_backdrop(QPainter& painter) override;
    void _refresh_colors() override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend struct detail::HeatmapChartProbe;
    friend class PlotRectBroadcaster<HeatmapChart>;
    using Grid = Grid2D<double>;

    // Read by PlotRectBroadcaster.
    std::optional<PlotEdges> _px_bounds;

    // The incremental caches' window: (n_all, n_rows, lowest and highest visible strike).
    struct WindowSig {
        std::size_t n_all = 0;
        std::size_t n_rows = 0;
        double lo = 0.0;
        double hi = 0.0;
        bool operator==(const WindowSig&) const = default;
    };
    struct EpochKey {
        std::size_t count = 0;
        double first = 0.0;
        double last = 0.0;
        bool operator==(const EpochKey&) const = default;
    };
    struct LutSig {
        QRgb pos = 0;
        QRgb neg = 0;
        double glow = 0.0;
        std::string bg;
        double gamma = 0.0;
        bool operator==(const LutSig&) const = default;
    };
    struct ColouringSig {
        LutSig lut;
        double gamma = 0.0;
        double amp = 0.0;
        bool operator==(const ColouringSig&) const = default;
    };

    // Every data-dependent field (frame inputs, strike sets and grids, render state and flags,
    // overlay caches): one value-initialised record, so a reset cannot forget a field.
    struct State {
        // frame inputs
        Series _series;
        double _spot_price = 0.0;
        double _strike_step = 5.0;
        int _visual_range = 40;
        FuturesTransform _futures_xf = IDENTITY_TRANSFORM;
        int _strike_decimals = 0;
        std::map<std::string, double, std::less<>> _levels;
        std::optional<double> _em_upper;
        std::optional<double> _em_lower;
        std::optional<std::vector<GtbrForwardRow>> _gtbr_forward;
        bool _is_history_mode = false;
        std::optional<std::int64_t> _snapshot_epoch;
        int _time_window_seconds = 0;
        std::optional<std::vector<std::pair<double, double>>> _spot_path_param;
        std::optional<std::vector<double>> _window_strikes;
        std::optional<std::string> _series_identity;
        bool _suppress_level_paths = false;
        std::shared_ptr<const std::vector<double>> _col_epochs;
        std::optional<EpochKey> _series_epoch_key;
        double _scrub_hot_until = 0.0;
        int _scroll_delta_accum = 0;

        // strike sets and grids; the grids are column-major (one Grid2D row per series column)
        std::vector<double> _sorted_strikes;
        std::vector<double> _all_strikes_sorted;
        std::size_t _prev_series_len = 0;
        std::optional<Grid> _raw_grid;               // n_cols x n_all
        std::optional<std::vector<double>> _col_max_cache;
        std::optional<Grid> _norm_grid_cache;        // n_cols x n_rows, row 0 of a column the highest strike
        std::optional<WindowSig> _norm_window_sig;
        // The normalised grid of the window shown before, kept for a return to it (a scrub that
        // jumps between the day's first and last rows swaps two windows): valid while the raw
        // grid took no write but the refill of its last column.
        std::optional<Grid> _norm_grid_prev;
        std::optional<WindowSig> _norm_prev_sig;
        std::uint64_t _norm_prev_raw_gen = 0;
        std::uint64_t _norm_raw_gen = 0;  // the raw grid's writes _norm_grid_cache has seen
        std::uint64_t _raw_gen = 0;       // writes to the raw grid but refills of its last column
        std::optional<Grid> _normalized_grid;        // n_cols x n_rows, values in [-1, 1]
        double _last_vmax = 1.0;
        std::shared_ptr<const std::vector<double>> _grid_epochs;
        std::optional<double> _grid_s_lo;
        std::optional<double> _grid_s_hi;

        // render state and dirty flags
        QImage _image;  // null: no surface
        std::optional<Grid2D<float>> _cached_interp;
        std::optional<Grid2D<float>> _cached_preblur;
        std::optional<double> _preblur_px_per_row;
        double _cached_blur_sigma = -1.0;
        std::optional<double> _img_s_lo;
        std::optional<double> _img_s_hi;
        std::optional<Grid2D<std::uint32_t>> _colored_buf;
        std::optional<int> _colored_lut_gen;  // the colouring (_lut_gen) _colored_buf was made with
        std::optional<heatmap_render::HeatmapLutIndex> _lut_index;  // the index image of _cached_interp
        std::optional<Grid2D<std::uint32_t>> _tick_buf;  // the Latest Tick image's pixels
        QImage _cached_colorbar_img;
        bool _grid_dirty = true;
        bool _render_dirty = true;
        bool _blur_dirty = false;
        bool _lut_dirty = true;
        bool _render_job_active = false;
        std::optional<Grid> _job_grid;  // the grid the full render in flight reads
        std::optional<heatmap_render::RenderSize> _render_size;
        bool _resize_render_spent = false;
        std::vector<heatmap_render::GapSpan> _gap_positions;

        // overlay caches
        std::optional<HeatmapPath> _overlay_spot;
        std::optional<std::pair<double, double>> _overlay_spot_endpoint;
        std::vector<std::pair<std::string, HeatmapPath>> _overlay_levels;  // in path-column order
        std::map<std::string, std::shared_ptr<const std::vector<double>>, std::less<>> _overlay_epochs;
        SeriesSlice<LevelPathPoint> _day_paths;  // as the last frame handed it in
        std::vector<heatmap_render::Polyline> _overlay_zero_contours;
        std::map<std::string, HeatmapPathStrokes, std::less<>> _path_strokes;  // by path name

        // backdrop layers
        HeatmapLayer _surface_layer;
        HeatmapLayer _grid_layer;
        HeatmapLayer _colorbar_layer;  // the bar with its outline
        WideImageDraw _surface_draw;  // the day's columns into the plot, the scratch kept
    };

    // --- state and setters ---
    void _init_state();
    void _on_view_retargeted();
    void _on_resize_done();
    bool _visible(std::string_view name) const;

    // --- span and labels ---
    std::optional<HeatmapSpan> _visible_span() const;
    static std::vector<std::size_t> _time_label_columns(std::span<const double> epochs,
                                                        std::optional<std::pair<double, double>> span, int count,
                                                        const std::function<double(std::size_t)>& x_of_col,
                                                        double min_gap);

    // --- overlay paths ---
    using YOfStrike = heatmap_layout::StrikeY;
    void _compute_overlay_paths();
    PathColumnMap _path_cols() const;
    void _compute_param_spot_path();
    void _compute_db_paths(bool include_spot = true);
    static std::vector<HeatmapRun> _path_runs(std::span<const double> t_norm, std::span<const double> values,
                                              double plot_left, double width, const YOfStrike& y_of_strike,
                                              std::span<const std::size_t> gaps);
    // The same runs written over `runs`, reusing the storage of the runs it already holds. `thin`:
    // a run dense enough for the stroke's column reduction keeps only the points it reads (each
    // pixel column's first and last point and its highest and lowest, a break where a missing
    // value splits one), so a day of points costs what the plot is wide; stroked with its counts
    // it draws what the whole run draws.
    static void _path_runs_into(std::vector<HeatmapRun>& runs, std::span<const double> t_norm,
                                std::span<const double> values, double plot_left, double width,
                                const YOfStrike& y_of_strike, std::span<const std::size_t> gaps, bool thin = false);
    std::pair<double, double> _endpoint_radii() const;
    // `name` picks the path's stroke cache.
    void _draw_overlay_path(QPainter& painter, std::string_view name, const HeatmapPath& path, const QPen& pen,
                            const QColor& dot_color, double plot_left, double plot_w, const YOfStrike& y_of_strike,
                            double dot_r, double halo_r, std::optional<std::pair<double, double>> endpoint);
    void _draw_gtbr_forward(QPainter& painter, std::string_view name, const QPen& pen, double from_t_norm,
                            double plot_left, double plot_w, const YOfStrike& y_of_strike) const;
    QImage _latest_tick_image(std::optional<double> t_max);
    const HeatmapPath* _overlay_level(std::string_view name) const;

    // --- tags and modes ---
    QString _value_text(double v) const;
    QString _spot_text(double v) const;
    std::vector<LevelTag> _axis_tags(double s_min, double s_max, bool show_spot) const;
    TagColumns _tag_columns(std::span<const LevelTag> sized, double spot, double s_min, double s_max, double w);
    std::string _level_label(std::string_view name) const;
    std::vector<std::string> _drawable_levels() const;
    std::string _mode(std::string_view name) const;
    bool _shows_line(std::string_view name, bool path_drawn) const;

    // --- wheel and resize ---
    bool _resolution_changed() const;

    // --- backdrop: one paint's values and steps ---
    struct Paint;
    void _paint_surface(QPainter& painter, const Paint& p);
    void _paint_axis(QPainter& painter, Paint& p);
    void _paint_time_labels(QPainter& painter, const Paint& p) const;
    void _paint_colorbar(QPainter& painter, const Paint& p);
    void _paint_overlays(QPainter& painter, Paint& p);
    CrosshairFrame _crosshair_frame(const Paint& p) const;

    // --- strikes and grids ---
    std::vector<double> _camera_ladder() const;
    void _rebuild_all_strikes();
    void _recompute_visible_strikes();
    void _rebuild_normalized_grid();
    void _rebuild_grid_per_column();
    void _rebuild_grid_global_sqrt();

    // --- dispatcher and render queue ---
    void _rebuild_image();
    void _enqueue_render();
    void _enqueue_blur();
    void _on_interp_done(heatmap_render::HeatmapRenderResult result);
    void _on_render_failed(int gen, const std::string& msg);
    void _arm_settle_repaint();
    void _on_settle_timeout();
    bool _zero_contour_on() const;
    heatmap_render::RenderSize _wanted_render_size() const;
    QThreadPool& _pool() const;
    heatmap_render::HeatmapTail _job_tail(double strike_lo, double strike_hi) const;
    // Wraps _colored_buf into _image without copying.
    void _wrap_colored();

    // --- colour table ---
    double _hm(std::string_view key) const;
    void _build_color_lut();
    void _remap_lut();

    // --- configuration (survives every reset) ---
    const Traits* _traits = nullptr;
    std::string _config_prefix = "heatmap";
    bool _latest_tick = true;
    std::optional<StrikeSession> _session_token;
    QString _empty_message;
    std::map<std::string, bool, std::less<>> _element_visible;
    std::map<std::string, std::string, std::less<>> _display_modes;
    std::map<std::string, std::string, std::less<>> _level_labels;
    LevelTags _tags;
    HeatmapTagRows _tag_rows;
    StrikeAxis _axis;
    bool _level_tags_shown = true;
    std::string _axis_side = "left";
    std::optional<LutSig> _lut_sig;
    std::string _sampling = "smooth";
    std::optional<ColouringSig> _colouring_sig;
    int _lut_gen = 0;
    double _value_scale = 1.0;
    std::string _value_per;
    bool _tabified = false;
    StrikeView* _private_view = nullptr;
    QPointer<StrikeView> _view;
    std::array<QMetaObject::Connection, 2> _view_connections{};
    std::shared_ptr<JobMailbox> _mailbox;
    QTimer* _resize_timer = nullptr;
    QTimer* _settle_timer = nullptr;
    HeatmapChartDeps _deps;

    // generation of the newest job; every reset and job start raises it, nothing lowers it
    int _render_gen = 0;
    State _s;

    // --- palette and paint objects (built by _refresh_colors) ---
    double _gamma = 1.0;
    double _luminosity = 1.0;
    double _glow_strength = 0.5;
    double _amp_strength = 0.8;
    double _hue_drift_deg = HUE_JOURNEY_DEG;
    double _blur_sigma = 0.8;
    QColor _pos_color;
    QColor _neg_color;
    Lut _color_lut{};
    heatmap_render::SharedLut _lut_arr;
    int _line_thickness = 1;
    std::map<std::string, QPen, std::less<>> _pens;
    QColor _spot_color;
    QColor _spot_label_color;
    QPen _pen_contour;
    QPen _no_pen;
    QColor _em_marker_color;
    QBrush _brush_em;
    QColor _grid_color;
    QPen _pen_grid;
    QPen _pen_frame;
    QColor _axis_color;
    QPen _pen_gap;
    QColor _bg_color;
    QFont _font_placeholder;
    QFont _font_axis;
    std::optional<QFontMetrics> _fm_axis;
};

}  // namespace pelko
