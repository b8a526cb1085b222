// Cost of one heatmap render job off the GUI thread (upsample with gaps, blur, colours, zero
// contour) on a full recorded day of 12,960 snapshots over 204 visible strikes, at the weakest
// and the strongest smoothing; and of the GUI thread's colour-only remap of a cached surface of
// 12,960 x 128 (Glow, Focus or theme: a gather through the cached index image; Contrast: a new
// index image), which must equal the job's own mapping bit for bit.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "gui/charts/heatmap_render.h"

namespace {

using namespace pelko;
using namespace pelko::heatmap_render;

constexpr std::size_t DAY_COLUMNS = 12'960;
constexpr std::size_t VISIBLE_ROWS = 204;

// A signed surface with structure on both axes and a ten-minute recording gap.
Grid2D<double> day_grid(std::size_t rows, std::size_t cols) {
    Grid2D<double> g(rows, cols);
    for (std::size_t r = 0; r < rows; ++r) {
        double* line = g.mutable_row(r);
        for (std::size_t c = 0; c < cols; ++c)
            line[c] = std::clamp(std::sin(0.045 * r + 0.0007 * c) * std::cos(0.002 * c) * 1.2, -1.0, 1.0);
    }
    return g;
}

std::shared_ptr<const std::vector<double>> day_epochs(std::size_t cols) {
    auto e = std::make_shared<std::vector<double>>(cols);
    for (std::size_t c = 0; c < cols; ++c) (*e)[c] = 1772461800.0 + 2.0 * c + (c >= cols / 2 ? 600.0 : 0.0);
    return e;
}

SharedLut synthetic_lut() {
    auto lut = std::make_shared<HeatmapLut>();
    for (std::size_t k = 0; k < LUT_SIZE; ++k)
        (*lut)[k] = 0xFF000000u | static_cast<std::uint32_t>((k * 2654435761u) & 0xFFFFFFu);
    return lut;
}

// Default sliders: Contrast 1 (gamma 3^-0.98), Focus 80.
HeatmapInterpJob day_job(double blur_sigma) {
    HeatmapInterpJob job;
    job.args.grid = day_grid(VISIBLE_ROWS, DAY_COLUMNS);
    job.args.epochs = day_epochs(DAY_COLUMNS);
    job.args.width = 1600;
    job.args.height = 600;
    job.tail.blur_sigma = blur_sigma;
    job.tail.strike_lo = 4997.5;
    job.tail.strike_hi = 4997.5 + 5.0 * VISIBLE_ROWS;
    job.tail.gamma = std::pow(3.0, -0.98);
    job.tail.lut_arr = synthetic_lut();
    job.tail.amp_strength = 0.8;
    job.tail.zero_contour = true;
    return job;
}

void BM_HeatmapRenderJob(benchmark::State& state) {
    const double sigma = static_cast<double>(state.range(0)) / 10.0;
    const HeatmapInterpJob job = day_job(sigma);
    std::size_t pixels = 0;
    for (auto _ : state) {
        HeatmapRenderResult out = job.run();
        pixels = out.interp.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["px"] = static_cast<double>(pixels);
    state.SetLabel("sigma " + std::to_string(sigma).substr(0, 3));
}
BENCHMARK(BM_HeatmapRenderJob)->Arg(8)->Arg(96)->Unit(benchmark::kMillisecond)->UseRealTime();

// A cached surface of 12,960 x 128 rendered by a job.
struct CachedSurface {
    HeatmapRenderResult result;
    HeatmapTail tail;
};
const CachedSurface& cached_surface() {
    static const CachedSurface surface = [] {
        HeatmapInterpJob job = day_job(0.8);
        job.args.grid = day_grid(128, DAY_COLUMNS);
        job.args.height = 128;
        job.args.render_h_floor = 128;
        job.args.min_px_per_col = 1;
        job.tail.zero_contour = false;
        return CachedSurface{job.run(), job.tail};
    }();
    return surface;
}

// mode 0: a new table (Glow, theme); 1: a new Focus strength; 2: a new Contrast (index image);
// 3: the first remap of a landed surface, which adds the Focus curve to the job's index image.
// Modes 0 and 1 are the ticks of a slider drag, with the curve already added.
void BM_HeatmapRemapLut(benchmark::State& state) {
    const CachedSurface& s = cached_surface();
    const Grid2D<float>& interp = s.result.interp;
    auto other_lut = std::make_shared<HeatmapLut>(*s.tail.lut_arr);
    for (std::uint32_t& w : *other_lut) w ^= 0x00335577u;
    const int mode = static_cast<int>(state.range(0));
    const double gamma = mode == 2 ? 1.4 : s.tail.gamma;
    const double amp = mode == 1 ? 0.35 : s.tail.amp_strength;
    const HeatmapLut& lut = mode == 0 ? *other_lut : *s.tail.lut_arr;

    const Grid2D<std::uint32_t> reference = map_heatmap_lut(interp, gamma, lut, {}, amp);
    HeatmapLutIndex index = *s.result.payload.lut_index;
    add_focus_curve(index, interp);
    Grid2D<std::uint32_t> buf(interp.rows(), interp.cols());
    for (auto _ : state) {
        if (mode == 3) {
            index = *s.result.payload.lut_index;
            add_focus_curve(index, interp);
        }
        if (!index.serves(gamma, lut.size())) {
            Grid2D<float> curve = index.focus_curve;
            index = heatmap_lut_index(interp, gamma, lut.size());
            index.focus_curve = std::move(curve);
        }
        buf = colour_heatmap(interp, index, lut, std::move(buf), amp);
        benchmark::DoNotOptimize(buf.data());
        if (mode == 2) index.gamma = s.tail.gamma;  // every iteration pays the new index
    }
    if (std::memcmp(buf.data(), reference.data(), buf.size() * sizeof(std::uint32_t)) != 0)
        state.SkipWithError("remap differs from map_heatmap_lut");
    state.counters["px"] = static_cast<double>(interp.size());
    state.SetLabel(mode == 0 ? "table" : mode == 1 ? "focus" : mode == 2 ? "contrast" : "first remap");
}
BENCHMARK(BM_HeatmapRemapLut)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
