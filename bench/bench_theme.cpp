// Costs of the theme engine: the level colour search with a cold memo, the per-frame chart colour
// lookup, a theme switch over a window of twelve panels' worth of widgets, and one themed icon
// render. The GUI parts run on the offscreen platform.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>


#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <benchmark/benchmark.h>

#include "gui/theme/chart_colors.h"
#include "gui/theme/control_styles.h"
#include "gui/theme/level_colours.h"
#include "gui/theme/theme_manager.h"
#include "gui/theme/themed_icon.h"
#include "gui_bench_support.h"
#include "config/config_manager.h"

namespace {

using namespace pelko;

using bench::bench_dir;
using bench::ensure_gui;

// Four benchmarks share one pattern: fixtures are built before the timed loop, and the loop holds
// just the call being measured plus any reset it needs. Chart settings, the current theme and the
// icon root are reached through process-wide accessors, so what one benchmark sets can be seen by
// those that run after it. The GUI ones call ensure_gui() before they touch widgets, settings or
// icons.
void BM_DeriveLevelsColdMemo(benchmark::State& state) {
    const ThemeSpec& spec = builtin_theme_specs().at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(spec.theme_id);
    for (auto _ : state) {
        // Cleared inside the loop so that every iteration searches from an empty memo; cleared
        // once outside, later iterations could be answered from the memo. The clear is part of the
        // measured time.
        detail::clear_level_memo();
        benchmark::DoNotOptimize(derive_level_colours(spec.colors, spec.data.first, spec.data.second));
    }
}
// The argument indexes builtin_theme_specs() through at(), so 0 to 7 needs at least eight specs; a
// shorter list throws.
BENCHMARK(BM_DeriveLevelsColdMemo)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// 10,000 lookups over the 70 appearance keys with 370 keys in the chart settings.
void BM_ChartColor(benchmark::State& state) {
    ensure_gui();
    Section& chart = config::CHART_SETTINGS();
    apply_chart_defaults("tallmere", false);
    // The bound is the section's size, not i, which only makes the key unique. Starting from 70
    // keys, this adds heatmap_0_spec to heatmap_299_spec.
    for (int i = 0; chart.size() < 370; ++i) chart.put("heatmap_" + std::to_string(i) + "_spec", "classic/gex");
    std::vector<std::string> keys;
    for (const auto& [k, v] : get_chart_defaults()) keys.push_back(k);
    for (auto _ : state) {
        // The modulo cycles through the keys, so the list must not be empty. With 70 keys, i = 70
        // reads the first one again.
        for (int i = 0; i < 10'000; ++i) benchmark::DoNotOptimize(chart_color(keys[static_cast<std::size_t>(i) % keys.size()]));
    }
    // This count and the one in per_call must equal the inner loop's 10,000, or the per-lookup
    // figures are scaled wrongly.
    state.SetItemsProcessed(state.iterations() * 10'000);
    // Seconds per call, shown in the time unit of the counter's formatting.
    state.counters["per_call"] = benchmark::Counter(10'000.0, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChartColor)->Unit(benchmark::kMillisecond);

// Twelve panels of 125 widgets each, shown on the offscreen platform.
std::unique_ptr<QWidget> twelve_panels() {
    // The unique_ptr owns only the window; the layouts and widgets below are freed through their
    // Qt parents.
    auto window = std::make_unique<QWidget>();
    auto* grid = new QGridLayout(window.get());
    for (int p = 0; p < 12; ++p) {
        auto* panel = new QFrame(window.get());
        panel->setProperty("role", "legend-card");
        auto* g = new QGridLayout(panel);
        for (int r = 0; r < 31; ++r) {
            auto* l = new QLabel("Net GEX", panel);
            // Rows alternate: even ones pair a legend label with a checkbox, odd ones a sidebar
            // name with a slider. 31 rows of four widgets plus the frame make 125.
            l->setProperty("role", r % 2 ? "sidebar-row-name" : "legend-label");
            g->addWidget(l, r, 0);
            g->addWidget(new QLabel("1.25B", panel), r, 1);
            auto* b = new QPushButton("On", panel);
            b->setCheckable(true);
            b->setStyleSheet(QString::fromStdString(segmented_button_qss(r % 3 == 0)));
            g->addWidget(b, r, 2);
            if (r % 2)
                g->addWidget(new QSlider(Qt::Horizontal, panel), r, 3);
            else
                g->addWidget(new QCheckBox("Show", panel), r, 3);
        }
        grid->addWidget(panel, p / 4, p % 4);
    }
    window->resize(1600, 1000);
    // Qt puts off polishing and layout for widgets not yet shown, so a hidden window would leave
    // part of the styling work unmeasured.
    window->show();
    return window;
}

void BM_ApplyTheme(benchmark::State& state) {
    ensure_gui();
    auto window = twelve_panels();
    const int widgets = static_cast<int>(window->findChildren<QWidget*>().size());
    ThemeManager& tm = get_theme_manager();
    // Fixes the starting theme, then drains the events left by showing the window, so neither
    // falls into the first iteration.
    tm.apply_theme("tallmere");
    QCoreApplication::processEvents();
    // Starts false because the window is already on tallmere: the first pass goes to light, and
    // each later one switches back or forth.
    bool flip = false;
    for (auto _ : state) {
        tm.apply_theme(flip ? "tallmere" : "light");
        flip = !flip;
    }
    state.counters["widgets"] = widgets;
    // An odd number of iterations ends on light, so the starting theme is put back.
    tm.apply_theme("tallmere");
}
BENCHMARK(BM_ApplyTheme)->Unit(benchmark::kMillisecond);

// About 3 KB of artwork with all four data and chrome roles, gradients and packed alpha.
std::filesystem::path four_role_svg() {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                      "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#00ffb7\"/>"
                      "<stop offset=\"1\" style=\"stop-color:#8800ff;stop-opacity:0.8\"/></linearGradient></defs>"
                      "<rect id=\"surface\" width=\"24\" height=\"24\" rx=\"3\" fill=\"#313131\"/>";
    const char* roles[] = {"neutral", "positive", "negative", "emphasis"};
    // Grows by size, cycling the four roles into ids such as neutral_0 and positive_1. The modulos
    // keep x within 2 to 23 and y within 3 to 21, inside the 24-unit view box.
    for (int i = 0; svg.size() < 2900; ++i) {
        svg += "<g id=\"" + std::string(roles[i % 4]) + "_" + std::to_string(i) + "\">";
        svg += "<path d=\"M" + std::to_string(2 + i % 20) + " 3v" + std::to_string(4 + i % 15) +
               "h2\" stroke=\"#ffffff\" fill=\"#00ffb780\" stroke-width=\"1\"/></g>";
    }
    svg += "<path d=\"M3 20h18\" stroke=\"url(#g)\" stroke-width=\"2\" fill=\"none\"/></svg>";
    auto path = bench_dir() / "four_roles.svg";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // size is read or it is rendered.
    std::ofstream(path) << svg;
    return path;
}

void BM_RenderThemedIcon(benchmark::State& state) {
    ensure_gui();
    reconcile_chart_defaults();
    const auto path = four_role_svg();
    // The artwork lies in the bench directory, so the icon root points there for the run and is
    // reset after the loop.
    detail::set_icon_root_for_testing(bench_dir());
    state.counters["svg_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    for (auto _ : state) benchmark::DoNotOptimize(render_themed_icon(path, 24, 1.5));
    detail::set_icon_root_for_testing({});
}
BENCHMARK(BM_RenderThemedIcon)->Unit(benchmark::kMicrosecond);

}  // namespace
