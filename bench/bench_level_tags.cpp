// Costs of the strike axis and the level tags per chart frame, and of the drawer legend's
// per-frame readout update:
// - one tag backdrop: 16 tags drawn from a vocabulary of 20 names on a 600 px wide chart with an
//   800 px tall plot: stable_columns + ranges + place + paint_ranges + paint_side into an ARGB32
//   (premultiplied, as widgets paint) image at device pixel ratio 1 and 2, with warm caches (the
//   steady state) and cold ones (every cache emptied each frame);
// - the strike ladder with 200 strikes in view at device pixel ratio 1 and 2;
// - set_legend_values on 16 rows when no text changed; `widget_writes` counts the writes the
//   legend made to its widgets per call (0: nothing was touched).
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "gui/fonts.h"
#include "gui/number_format.h"
#include "gui/charts/level_tags.h"
#include "gui/charts/level_tags_probe.h"
#include "gui/panels/settings_drawer.h"
#include "gui/charts/strike_axis.h"
#include "gui_bench_support.h"

namespace {

using namespace pelko;

void ensure_fonts() {
    bench::ensure_gui();
    static const bool once = install_font_substitutions();
    (void)once;
}

constexpr double CHART_W = 600;
constexpr double PLOT_TOP = 8;
constexpr double PLOT_BOTTOM = PLOT_TOP + 800;
constexpr double VIEW_LO = 5700;
constexpr double VIEW_HI = 6000;

double y_of(double strike) { return PLOT_BOTTOM - (strike - VIEW_LO) / (VIEW_HI - VIEW_LO) * (PLOT_BOTTOM - PLOT_TOP); }

std::vector<QString> vocabulary() {
    return {"Spot", "PFlip", "Call Wall", "Put Wall", "Max Pain", "EM High", "EM Low", "GTBR High", "GTBR Low",
            "Vanna Flip", "Charm Flip", "Delta Flip", "Zero Gamma", "HVL", "Call Wall 2", "Put Wall 2",
            "Open Close", "Prior Close", "VWAP", "Gamma Peak"};
}

// The frame's tags in priority order, at their strikes: the spot, then 15 levels, two bands.
std::vector<LevelTag> frame_tags() {
    const auto names = vocabulary();
    std::vector<LevelTag> tags;
    tags.push_back({.pos = 5851.37, .value = "5851.37", .color = QColor("#ffffff"), .label = "Spot",
                    .long_value = true, .solid = true});
    const char* colors[] = {"#00ffb7", "#ff4063", "#ffb300", "#2f6fd6", "#a87cdb"};
    for (int i = 1; i < 16; ++i) {
        const double strike = 5715 + i * 17.5;
        LevelTag t{.pos = strike, .value = format_fixed_q(strike, 0), .color = QColor(colors[i % 5]),
                   .label = names[static_cast<std::size_t>(i)]};
        if (i == 5 || i == 6) t.band = "em";
        if (i == 7 || i == 8) t.band = "gtbr";
        tags.push_back(std::move(t));
    }
    return tags;
}

void tag_backdrop(LevelTags& tags, const std::vector<LevelTag>& priced, QImage& img) {
    const TagColumns cols = tags.stable_columns(
        priced, {.named = true, .value_sample = "6000", .long_sample = std::pair<QString, QString>{"Spot", "5851.37"},
                 .chart_w = CHART_W});
    const auto ranges = LevelTags::ranges(priced);
    std::vector<LevelTag> mapped = priced;
    for (auto& t : mapped) t.pos = y_of(t.pos);
    const TagPlacement placed = tags.place(mapped, PLOT_TOP + 1, PLOT_BOTTOM - 1);
    std::vector<TagSpan> spans;
    for (const auto& r : ranges) spans.push_back({r.color, y_of(r.a), y_of(r.b)});
    const double edge = LevelTags::side_width(cols, true) + STRIKE_AXIS_OUTER_PAD;
    QPainter p(&img);
    tags.paint_ranges(p, spans, {.edge_x = edge, .side = AxisSide::left, .cols = cols, .lo = PLOT_TOP, .hi = PLOT_BOTTOM});
    tags.paint_side(p, placed.kept, placed.centers, {.edge_x = edge, .side = AxisSide::left, .cols = cols});
}

QImage chart_image(double dpr) {
    QImage img(static_cast<int>(CHART_W * dpr), static_cast<int>((PLOT_BOTTOM + 48) * dpr),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::black);
    return img;
}

void BM_TagBackdropWarm(benchmark::State& state) {
    ensure_fonts();
    LevelTags tags;
    tags.set_vocabulary(vocabulary());
    const auto priced = frame_tags();
    QImage img = chart_image(static_cast<double>(state.range(0)));
    tag_backdrop(tags, priced, img);  // fills the caches
    for (auto _ : state) tag_backdrop(tags, priced, img);
}
BENCHMARK(BM_TagBackdropWarm)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_TagBackdropCold(benchmark::State& state) {
    ensure_fonts();
    LevelTags tags;
    tags.set_vocabulary(vocabulary());
    const auto priced = frame_tags();
    QImage img = chart_image(static_cast<double>(state.range(0)));
    for (auto _ : state) {
        detail::LevelTagsProbe::widths(tags).clear();
        detail::LevelTagsProbe::texts(tags).clear();
        tags.refresh_theme();
        tag_backdrop(tags, priced, img);
    }
}
BENCHMARK(BM_TagBackdropCold)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_PaintLadder(benchmark::State& state) {
    ensure_fonts();
    const double dpr = static_cast<double>(state.range(0));
    StrikeAxis axis;
    QImage img = chart_image(dpr);
    // 200 strikes of 5 points in an 800 px plot: 4 px per step.
    const double lo = 5000, hi = lo + 199 * 5;
    const auto map = [=](double s) { return PLOT_BOTTOM - (s - lo) / (hi - lo) * (PLOT_BOTTOM - PLOT_TOP); };
    const StrikeAxis::LadderArgs args{.y_of = map, .step = 5.0, .view_lo = lo, .view_hi = hi, .decimals = 0,
                                      .plot_left = 60, .plot_right = CHART_W - 8, .y_min = PLOT_TOP + 2,
                                      .y_max = PLOT_BOTTOM - 2};
    for (auto _ : state) {
        QPainter p(&img);
        axis.paint_ladder(p, args);
    }
    state.counters["labels"] = static_cast<double>((hi - lo) / axis.grid_step(5.0, 4.0));
}
BENCHMARK(BM_PaintLadder)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_DrawerLegendValuesUnchanged(benchmark::State& state) {
    ensure_fonts();
    SettingsDrawer drawer([](const std::string&, const DrawerValue& d) { return d; },
                          [](const std::string&, const DrawerValue&) {});
    std::vector<LegendItem> items;
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 0; i < 16; ++i) {
        const std::string name = "row" + std::to_string(i);
        items.push_back({.name = name, .label = "Level " + std::to_string(i), .color_hex = std::string("#00ffb7"),
                         .value = std::string("--"), .mode = std::string("Line")});
        values.emplace_back(name, format_fixed(5800.0 + i * 12.5, 2));
    }
    drawer.set_legend(items);
    drawer.set_legend_values(values);
    const auto before = drawer.legend_widget_writes();
    for (auto _ : state) drawer.set_legend_values(values);
    state.counters["widget_writes"] =
        benchmark::Counter(static_cast<double>(drawer.legend_widget_writes() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DrawerLegendValuesUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
