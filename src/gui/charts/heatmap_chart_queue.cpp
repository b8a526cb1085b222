// The heatmap's dispatcher and render queue: which stale stage to serve, single-flight render
// jobs on the compute pool with coalescing, the landing of results, and the settle repaint that
// follows a history scrub.

#include <cmath>
#include <cstdlib>
#include <memory>

#include <QTimer>

#include "core/logger.h"
#include "gui/charts/heatmap_chart.h"
#include "managers/compute_pool.h"

namespace pelko {

namespace hr = heatmap_render;

namespace {

Logger chart_log() { return get_logger("gui.panels.heatmap_chart"); }

// The column-major normalised grid (one row per series column) as the upsample reads it:
// strikes x columns. Runs on the pool thread, so the GUI thread never pays for the layout.
Grid2D<double> strikes_by_columns(const Grid2D<double>& by_column) {
    const std::size_t n_cols = by_column.rows();
    const std::size_t n_rows = by_column.cols();
    Grid2D<double> out = Grid2D<double>::uninitialized(n_rows, n_cols);
    double* dst = out.mutable_data();
    for (std::size_t j = 0; j < n_cols; ++j) {
        const double* col = by_column.row(j);
        for (std::size_t r = 0; r < n_rows; ++r) dst[r * n_cols + j] = col[r];
    }
    return out;
}

}  // namespace

QThreadPool& HeatmapChart::_pool() const { return _deps.pool ? *_deps.pool : heavy_pool(); }

bool HeatmapChart::_zero_contour_on() const { return _traits && _traits->zero_contour && _visible("charm_flip"); }

hr::RenderSize HeatmapChart::_wanted_render_size() const {
    const std::size_t n_cols = _s._normalized_grid ? _s._normalized_grid->rows() : 0;
    const std::size_t n_rows = _s._normalized_grid ? _s._normalized_grid->cols() : 0;
    return hr::heatmap_render_size(static_cast<int>(n_rows), static_cast<int>(n_cols), width(), height(), RENDER_W,
                                   RENDER_H, MIN_PX_PER_COL, MAX_RENDER_PX);
}

// ---- dispatcher

void HeatmapChart::_rebuild_image() {
    State& s = _s;
    if (s._grid_dirty) {
        _rebuild_normalized_grid();
        s._grid_dirty = false;
        s._render_dirty = true;
    }
    if (s._render_dirty) {
        if (!s._render_job_active) _enqueue_render();
    } else if (s._blur_dirty) {
        if (!s._render_job_active) _enqueue_blur();
    } else if (s._lut_dirty) {
        // The surface on screen coloured again with the colouring it already has would be the
        // same pixels: a new strike window marks the colours stale along with the grid, and the
        // render that follows brings its own colouring.
        if (s._image.isNull() || s._colored_lut_gen != _lut_gen) _remap_lut();
        s._lut_dirty = false;
    }
}

// ---- job starts

// What a job does after its surface exists, with the colouring as it stands now.
hr::HeatmapTail HeatmapChart::_job_tail(double strike_lo, double strike_hi) const {
    return hr::HeatmapTail{.blur_sigma = _blur_sigma,
                           .blur_aspect = BLUR_ASPECT,
                           .strike_lo = strike_lo,
                           .strike_hi = strike_hi,
                           .gamma = _gamma,
                           .lut_arr = _lut_arr,
                           .amp_strength = _amp_strength,
                           .lut_gen = _lut_gen,
                           .zero_contour = _zero_contour_on(),
                           .strike_step = _s._strike_step};
}

void HeatmapChart::_enqueue_render() {
    State& s = _s;
    if (!s._normalized_grid || !s._grid_epochs) {
        s._image = QImage();
        s._render_dirty = false;
        return;
    }
    s._render_dirty = false;
    s._blur_dirty = false;
    s._render_job_active = true;
    s._render_size = _wanted_render_size();
    s._job_grid = s._normalized_grid;
    const int gen = ++_render_gen;

    hr::HeatmapInterpJob job;
    job.gen = gen;
    job.args.epochs = s._grid_epochs;
    job.args.width = width();
    job.args.height = height();
    job.args.render_w_floor = RENDER_W;
    job.args.render_h_floor = RENDER_H;
    job.args.min_px_per_col = MIN_PX_PER_COL;
    job.args.max_render_px = MAX_RENDER_PX;
    job.args.sampling = hr::sampling_of(_sampling);
    job.tail = _job_tail(*s._grid_s_lo, *s._grid_s_hi);
    start_guarded_job<hr::HeatmapRenderResult>(
        _pool(), _mailbox,
        [grid = *s._normalized_grid, job = std::move(job)]() mutable {
            job.args.grid = strikes_by_columns(grid);
            return job.run();
        },
        [this](hr::HeatmapRenderResult r) { _on_interp_done(std::move(r)); },
        [this, gen](std::string msg) { _on_render_failed(gen, msg); });
}

void HeatmapChart::_enqueue_blur() {
    State& s = _s;
    s._blur_dirty = false;
    if (!s._cached_preblur) {
        s._render_dirty = true;
        _enqueue_render();
        return;
    }
    s._render_job_active = true;
    const int gen = ++_render_gen;
    hr::HeatmapBlurJob job;
    job.gen = gen;
    job.preblur = *s._cached_preblur;
    job.gaps = s._gap_positions;
    job.px_per_row = s._preblur_px_per_row.value_or(1.0);
    // The extent and gaps of the surface on screen, which the cached pre-blur surface belongs to.
    job.tail = _job_tail(s._img_s_lo.value_or(0.0), s._img_s_hi.value_or(0.0));
    start_guarded_job<hr::HeatmapRenderResult>(
        _pool(), _mailbox, [job = std::move(job)]() { return job.run(); },
        [this](hr::HeatmapRenderResult r) { _on_interp_done(std::move(r)); },
        [this, gen](std::string msg) { _on_render_failed(gen, msg); });
}

// ---- landing

void HeatmapChart::_wrap_colored() {
    State& s = _s;
    s._image = QImage();
    if (!s._colored_buf || s._colored_buf->empty()) return;
    const Grid2D<std::uint32_t>& buf = *s._colored_buf;
    // The image keeps the storage alive itself, so the pixels outlive any replacement of the
    // buffer while a paint still holds the image.
    auto* keep = new std::shared_ptr<const std::uint32_t[]>(buf.storage());
    s._image = QImage(
        reinterpret_cast<const uchar*>(buf.data()), static_cast<int>(buf.cols()), static_cast<int>(buf.rows()),
        static_cast<qsizetype>(buf.cols() * 4), QImage::Format_ARGB32_Premultiplied,
        [](void* info) { delete static_cast<std::shared_ptr<const std::uint32_t[]>*>(info); }, keep);
}

void HeatmapChart::_on_interp_done(hr::HeatmapRenderResult r) {
    State& s = _s;
    if (r.gen != _render_gen) return;
    s._render_job_active = false;
    s._job_grid.reset();
    s._cached_interp = std::move(r.interp);
    s._gap_positions = std::move(r.gap_positions);
    s._cached_blur_sigma = r.blur_sigma;
    if (std::fabs(_blur_sigma - r.blur_sigma) > 0.01) s._blur_dirty = true;
    s._img_s_lo = r.s_lo;
    s._img_s_hi = r.s_hi;
    if (r.payload.preblur) {
        s._cached_preblur = std::move(*r.payload.preblur);
        s._preblur_px_per_row = r.payload.px_per_row;
    }
    s._lut_index = std::move(r.payload.lut_index);
    if (r.payload.colored && r.lut_gen == _lut_gen) {
        s._image = QImage();
        s._colored_buf = std::move(*r.payload.colored);
        s._colored_lut_gen = r.lut_gen;
        _wrap_colored();
        s._cached_colorbar_img = QImage();
    } else {
        _remap_lut();
    }
    s._lut_dirty = false;
    s._overlay_zero_contours = std::move(r.payload.zero_contours);
    update();
    if (s._render_dirty || s._grid_dirty || s._blur_dirty) _rebuild_image();
}

void HeatmapChart::_on_render_failed(int gen, const std::string& msg) {
    chart_log()->error("[HEATMAP] async render failed: {}", msg);
    if (gen != _render_gen) return;
    _s._render_job_active = false;
    _s._job_grid.reset();
}

// ---- settle repaint after a scrub

void HeatmapChart::_arm_settle_repaint() {
    if (!_settle_timer) {
        _settle_timer = new QTimer(this);
        _settle_timer->setSingleShot(true);
        connect(_settle_timer, &QTimer::timeout, this, &HeatmapChart::_on_settle_timeout);
    }
    if (_settle_timer->isActive()) return;
    const double wait_ms = std::trunc((_s._scrub_hot_until - _deps.clock()) * 1000.0) + 20.0;
    _settle_timer->start(static_cast<int>(std::clamp(wait_ms, 0.0, 60'000.0)));
}

void HeatmapChart::_on_settle_timeout() {
    if (_deps.clock() < _s._scrub_hot_until) _arm_settle_repaint();
    else update();
}

}  // namespace pelko
