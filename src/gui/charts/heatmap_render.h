#pragma once
// The heatmap's render core: the normalised strike x time grid becomes the surface image in four
// steps, each a pure function: the upsample with time-proportional columns and blanked recording
// gaps, the Gaussian diffusion, the mapping through the colour table into premultiplied ARGB
// pixels, and the zero contour traced on the diffused surface. The two render jobs chain them;
// the chart runs the jobs on the compute pool and keeps their results.
//
// Standard C++ only, no Qt type, so everything here runs on pool threads as well as on the GUI
// thread. Inputs are only read; every result is a fresh array owned by the caller (grids share
// storage, see grid2d.h).
//
// Non-finite values never reach an integer cast: a NaN surface value takes the zero colour, an
// infinite one the end colour; a non-finite contour endpoint ends the contour (logged, empty).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gui/charts/grid2d.h"

namespace pelko::heatmap_render {

// A render input the functions refuse (empty grid, epochs of another length, ...). The jobs let
// it through; the chart turns it into its failure path.
class HeatmapRenderError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------- constants

inline constexpr std::size_t LUT_SIZE = 512;
// The colour table: LUT_SIZE opaque 0xAARRGGBB words, entry 0 the strongest negative value,
// 255 and 256 zero (the background), 511 the strongest positive. Built by the chart; a rebuild
// makes a new table, so one a job holds never changes.
using HeatmapLut = std::array<std::uint32_t, LUT_SIZE>;
using SharedLut = std::shared_ptr<const HeatmapLut>;

// Row height (render pixels per grid row) at which the vertical sigma is blur_sigma x aspect.
inline constexpr double REF_PX_PER_ROW = 10.0;
// Focus: the weakest cell's opacity at full strength, and the magnitude from which a cell stays
// fully opaque.
inline constexpr double AMP_MIN_OPACITY = 0.1;
inline constexpr double AMP_FULL_LEVEL = 0.7;
inline constexpr double AMP_POWER = 2.5;
// A surface's render size never exceeds this many times the pixel budget, whatever its cells.
inline constexpr int MAX_RENDER_OVERSHOOT = 4;

// Cell sampling of the upsample: bilinear, or one flat value per cell (the Pixel style).
enum class Sampling { smooth, nearest };
// "nearest" selects flat cells; any other text bilinear.
Sampling sampling_of(std::string_view text);

// ---------------------------------------------------------------- colour mapping

// The table index of every surface value: sign(v) |v|^gamma (no power when gamma is within 0.01
// of 1) scaled onto [0, lut_size - 1] by truncation, clamped; and, once added, the Focus curve of
// every value. Both depend only on the values (and gamma), so a change of the table alone (glow,
// theme) or of Focus recolours through a cached index image without a power per pixel.
struct HeatmapLutIndex {
    Grid2D<std::uint16_t> indices;
    double gamma = 1.0;
    std::size_t lut_size = LUT_SIZE;
    // min(|v| / AMP_FULL_LEVEL, 1) ^ curve_power of every value (Focus), which does not depend
    // on gamma; empty until add_focus_curve (the colouring then computes it per call).
    Grid2D<float> focus_curve;
    double curve_power = AMP_POWER;
    // Whether this image maps values for `gamma_` into a table of `size` entries.
    bool serves(double gamma_, std::size_t size) const;
};
HeatmapLutIndex heatmap_lut_index(const Grid2D<float>& interp, double gamma, std::size_t lut_size);
HeatmapLutIndex heatmap_lut_index(const Grid2D<double>& interp, double gamma, std::size_t lut_size);
// Adds the Focus curve of `interp` to its index image (kept across a new gamma, since it does
// not depend on it): the GUI thread's remaps during a slider drag then skip a root per pixel.
// The render jobs leave it out, keeping their own pass lean.
void add_focus_curve(HeatmapLutIndex& index, const Grid2D<float>& interp);

// The pixels of `interp` through `lut` at the cached `index` (which must have interp's shape and
// serve lut's size): table words, and under Focus (amp_strength above 0.01) every byte scaled by
// an opacity that grows with the raw magnitude. Writes into `out_buf` when it has interp's shape
// (copying first if its storage is shared), else into a new grid; returns the grid written.
Grid2D<std::uint32_t> colour_heatmap(const Grid2D<float>& interp, const HeatmapLutIndex& index,
                                     std::span<const std::uint32_t> lut, Grid2D<std::uint32_t> out_buf = {},
                                     double amp_strength = 0.0, double amp_power = AMP_POWER);
Grid2D<std::uint32_t> colour_heatmap(const Grid2D<double>& interp, const HeatmapLutIndex& index,
                                     std::span<const std::uint32_t> lut, Grid2D<std::uint32_t> out_buf = {},
                                     double amp_strength = 0.0, double amp_power = AMP_POWER);

// Both steps at once: premultiplied ARGB words (QImage's Format_ARGB32_Premultiplied) of every
// value. Single precision for surfaces, double for the colour bar. Throws HeatmapRenderError on
// an empty table.
Grid2D<std::uint32_t> map_heatmap_lut(const Grid2D<float>& interp, double gamma, std::span<const std::uint32_t> lut,
                                      Grid2D<std::uint32_t> out_buf = {}, double amp_strength = 0.0,
                                      double amp_power = AMP_POWER);
Grid2D<std::uint32_t> map_heatmap_lut(const Grid2D<double>& interp, double gamma, std::span<const std::uint32_t> lut,
                                      Grid2D<std::uint32_t> out_buf = {}, double amp_strength = 0.0,
                                      double amp_power = AMP_POWER);

// How far (degrees, >= 0) each pole's weak end may drift along the hue circle into the arc from
// the negative hue up to the positive hue, keeping min_separation_deg of it untouched. A
// non-finite argument gives 0 (no drift).
double bounded_hue_drift(double pos_hue_deg, double neg_hue_deg, double requested_deg,
                         double min_separation_deg = 50.0);

// ---------------------------------------------------------------- size, upsample, blur

struct RenderSize {
    int w = 0;
    int h = 0;
    bool operator==(const RenderSize&) const = default;
};

// The render resolution: the widget size, at least the floors and min_px_per_col pixels per cell,
// scaled into max_render_px (never below one pixel per cell), and in any case within
// MAX_RENDER_OVERSHOOT x max_render_px.
RenderSize heatmap_render_size(int n_rows, int n_cols, int width, int height, int render_w_floor, int render_h_floor,
                               int min_px_per_col, int max_render_px);

// The fractional grid row of every render row: render_h even steps from -0.5 to n_rows - 0.5,
// clamped to [0, n_rows - 1].
std::vector<double> _row_coords(int n_rows, int render_h);

// The vertical sigma in render pixels: blur_sigma x blur_aspect x px_per_row / REF_PX_PER_ROW.
double _sigma_y(double blur_sigma, double blur_aspect, double px_per_row);

// A recording gap as fractions of the surface width.
struct GapSpan {
    double start = 0.0;
    double end = 0.0;
    bool operator==(const GapSpan&) const = default;
};

struct HeatmapInterp {
    Grid2D<float> interp;          // render_h x render_w, row 0 the highest strike
    std::vector<GapSpan> gaps;     // ascending
    double px_per_row = 1.0;       // render_h / n_rows
};

// Upsamples the grid (rows = strikes, row 0 the highest; columns = snapshots at `epochs`) to the
// render size and blanks the pixel columns strictly inside recording gaps to 0. Throws
// HeatmapRenderError for an empty grid, epochs of another length than the columns, or a
// non-finite epoch.
HeatmapInterp compute_heatmap_interp(const Grid2D<double>& grid, std::span<const double> epochs, int width, int height,
                                     int render_w_floor, int render_h_floor, int min_px_per_col, int max_render_px,
                                     Sampling sampling = Sampling::smooth);

// Gaussian diffusion: strikes with _sigma_y, then time with blur_sigma (render pixels), kernel
// radius trunc(4 sigma + 0.5) capped at the axis length, mirrored edges, clamped to [-1, 1].
// blur_sigma <= 0.05 gives an unclamped copy. Always a new grid.
Grid2D<float> apply_heatmap_blur(const Grid2D<float>& preblur, double blur_sigma, double blur_aspect,
                                 double px_per_row);

// The Latest Tick band: one snapshot's grid column sampled onto the surface's rows, diffused
// along strikes only, mapped through the table; render_h x 1 pixels.
Grid2D<std::uint32_t> render_latest_tick(std::span<const double> column, int render_h, Sampling sampling,
                                         double blur_sigma, double blur_aspect, double gamma,
                                         std::span<const std::uint32_t> lut, double amp_strength = 0.0);

// ---------------------------------------------------------------- zero contour

// t: fraction of the surface width; s: a strike.
struct ContourPoint {
    double t = 0.0;
    double s = 0.0;
    bool operator==(const ContourPoint&) const = default;
};
using Polyline = std::vector<ContourPoint>;
struct ContourSegment {
    ContourPoint start;
    ContourPoint end;
};

// Where `interp` crosses `level`, as chained polylines placed with the strike extent the image
// was rendered for (s_lo, s_hi: its bottom and top edges; absent gives no contour). Marching
// squares on a copy sampled down to 300..599 points per axis; a saddle keeps its corners above
// the level connected. Never throws: a failure is logged at debug level and gives no polylines.
std::vector<Polyline> iso_polylines(const Grid2D<float>& interp, double level, std::optional<double> s_lo,
                                    std::optional<double> s_hi, double strike_step = 5.0);

// Joins segments that share an endpoint into polylines, in the order of their first segments,
// each in its first segment's direction; a closed contour repeats its first point at the end.
// Throws HeatmapRenderError for a non-finite endpoint.
std::vector<Polyline> chain_segments(std::span<const ContourSegment> segments);

// ---------------------------------------------------------------- read-out

// A cell value as whole units with sign and thousands separators ("+1,235", "-1,234,567"); a
// value that rounds (half to even) to zero reads "0". Throws HeatmapRenderError for a value that
// is not finite or has no 64-bit whole form.
std::string signed_whole(double value);

// ---------------------------------------------------------------- render jobs

// What both jobs do after the surface exists: the blur, the colours and the contour.
struct HeatmapTail {
    double blur_sigma = 0.0;
    double blur_aspect = 1.2;
    double strike_lo = 0.0;   // strike at the surface's bottom edge
    double strike_hi = 0.0;   // and at its top edge
    double gamma = 1.0;
    SharedLut lut_arr;        // none: the job lands without colours
    double amp_strength = 0.0;
    int lut_gen = 0;          // echoed, so colours of an outdated table are recognised
    bool zero_contour = false;
    double strike_step = 5.0;
};

struct HeatmapRenderPayload {
    std::optional<Grid2D<std::uint32_t>> colored;  // none when the job had no table
    std::vector<Polyline> zero_contours;           // empty when no contour was asked for
    std::optional<Grid2D<float>> preblur;          // after a full render only
    double px_per_row = 1.0;
    // The index image `colored` was mapped through, for the chart's next colour-only remap.
    std::optional<HeatmapLutIndex> lut_index;
};

struct HeatmapRenderResult {
    int gen = 0;
    Grid2D<float> interp;  // the blurred surface `colored` was mapped from
    std::vector<GapSpan> gap_positions;
    double blur_sigma = 0.0;
    double s_lo = 0.0;
    double s_hi = 0.0;
    int lut_gen = 0;
    HeatmapRenderPayload payload;
};

// The upsample's arguments, in its parameter order.
struct HeatmapInterpArgs {
    Grid2D<double> grid;
    std::shared_ptr<const std::vector<double>> epochs;
    int width = 0;
    int height = 0;
    int render_w_floor = 600;
    int render_h_floor = 400;
    int min_px_per_col = 3;
    int max_render_px = 800'000;
    Sampling sampling = Sampling::smooth;
};

// The full render: upsample and gaps, then the tail. Holds its arrays shared and never writes
// them. run() throws what the upsample refuses.
struct HeatmapInterpJob {
    int gen = 0;
    HeatmapInterpArgs args;
    HeatmapTail tail;
    HeatmapRenderResult run() const;
};

// The blur-only render from a cached pre-blur surface with the gaps and px_per_row that came
// with it; lands without a pre-blur surface.
struct HeatmapBlurJob {
    int gen = 0;
    Grid2D<float> preblur;
    std::vector<GapSpan> gaps;
    double px_per_row = 1.0;
    HeatmapTail tail;
    HeatmapRenderResult run() const;
};

// The tail both jobs share; gaps pass through unchanged.
HeatmapRenderResult _finish_render(int gen, const Grid2D<float>& preblur, std::vector<GapSpan> gaps, double px_per_row,
                                   const HeatmapTail& tail, bool include_preblur);

}  // namespace pelko::heatmap_render
