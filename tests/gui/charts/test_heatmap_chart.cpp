#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include "config/test_config_support.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_probe.h"
#include "gui/charts/time_axis.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "support/log_capture.h"
#include "support/pump_until.h"

namespace pelko {
namespace {

using Probe = detail::HeatmapChartProbe;
using Series = heatmap_spec::HeatmapSeriesRef;

using test::pump_until;

// A one-thread pool whose thread the test holds, so render jobs queue until it lets go.
struct GatedPool {
    QThreadPool pool;
    std::mutex m;
    std::condition_variable cv;
    bool open = false;

    GatedPool() { pool.setMaxThreadCount(1); }
    ~GatedPool() {
        release();
        pool.waitForDone();
    }
    void hold() {
        {
            std::lock_guard lock(m);
            open = false;
        }
        pool.start([this] {
            std::unique_lock lock(m);
            cv.wait(lock, [this] { return open; });
        });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    // Lets every queued job run and waits for the pool to drain.
    void drain() {
        release();
        pool.waitForDone();
    }
};

// Strike columns on one shared axis, epochs 60 s apart from 1000.
struct SeriesBuilder {
    StrikeAxisPtr axis;
    std::vector<HeatmapItem> items;

    explicit SeriesBuilder(std::vector<double> strikes) : axis(std::make_shared<const std::vector<double>>(std::move(strikes))) {}
    SeriesBuilder& add(std::vector<double> values, double spot = 5850.0) {
        HeatmapItem item;
        item.epoch = 1000.0 + 60.0 * static_cast<double>(items.size());
        item.spot = spot;
        item.axis = axis;
        item.values = std::make_shared<const std::vector<double>>(std::move(values));
        items.push_back(std::move(item));
        return *this;
    }
    Series ref() const { return Series(std::make_shared<const std::vector<HeatmapItem>>(items)); }
};

std::vector<double> ladder(double lo, double hi, double step) {
    std::vector<double> out;
    for (double s = lo; s <= hi + 1e-9; s += step) out.push_back(s);
    return out;
}

// A ramp of n values over the 5800..5900 ladder with a sign change in the middle.
std::vector<double> ramp(double scale) {
    std::vector<double> out;
    for (int i = 0; i <= 20; ++i) out.push_back(scale * (i - 10));
    return out;
}

HeatmapFrame frame(double spot = 5850.0) {
    HeatmapFrame f;
    f.spot = spot;
    f.visual_range = 20;
    return f;
}

// Column j (series column) of the column-major grid.
std::vector<double> column(const Grid2D<double>& g, std::size_t j) { return {g.row(j), g.row(j) + g.cols()}; }

// A private configuration store installed for one test, so the test may write chart settings.
struct SettingsSandbox {
    test::ConfigSandbox cfg;
    std::unique_ptr<ConfigManager> store;
    ConfigManager* previous = nullptr;

    SettingsSandbox() {
        cfg.write_defaults(test::small_defaults());
        store = cfg.make();
        previous = set_config_manager(store.get());
    }
    ~SettingsSandbox() { set_config_manager(previous); }
    Section& settings() { return store->CHART_SETTINGS; }
};

struct HeatmapChartFixture : ::testing::Test {
    GatedPool gate;
    double now = 100.0;
    std::unique_ptr<HeatmapChart> chart;
    SeriesBuilder sb{ladder(5800.0, 5900.0, 5.0)};

    void SetUp() override {
        chart = std::make_unique<HeatmapChart>(nullptr, HeatmapChartDeps{&gate.pool, [this] { return now; }});
        chart->resize(400, 300);
    }
    auto& st() { return Probe::state(*chart); }
    void feed(int columns, double scale = 1.0) {
        for (int i = 0; i < columns; ++i) sb.add(ramp(scale * (i + 1)));
        chart->set_data(sb.ref(), frame());
    }
};

// ---------------------------------------------------------------- state and setters

TEST_F(HeatmapChartFixture, HeatmapChartStateConstructionLeavesGridRenderAndColoursStale) {
    auto& s = st();
    EXPECT_EQ(Probe::render_gen(*chart), 1);
    EXPECT_EQ(Probe::lut_gen(*chart), 1);
    EXPECT_TRUE(s._grid_dirty && s._render_dirty && s._lut_dirty);
    EXPECT_TRUE(s._blur_dirty);  // no blurred surface is cached yet
    EXPECT_FALSE(s._render_job_active);
    EXPECT_EQ(chart->strike_view(), Probe::private_view(*chart));
    EXPECT_EQ(Probe::empty_message(*chart), QString("Waiting for data..."));
    EXPECT_TRUE(Probe::syncs_time(*chart));  // no traits bound
    chart->set_traits(heatmap_spec::find_traits("charm"), "heatmap_1");
    EXPECT_FALSE(Probe::syncs_time(*chart));  // projected time
    EXPECT_EQ(Probe::render_gen(*chart), 2);
    chart->set_traits(heatmap_spec::find_traits("gamma"), "heatmap_1");
    EXPECT_TRUE(Probe::syncs_time(*chart));
}

TEST_F(HeatmapChartFixture, HeatmapChartStateSettersStoreTheirFallbacks) {
    struct Unit {
        std::optional<double> scale;
        std::string per;
        double want;
    };
    for (const Unit& u : {Unit{std::nullopt, "", 1.0}, Unit{0.0, "/h", 1.0}, Unit{-3.0, "", 1.0}, Unit{1e6, "/h", 1e6},
                          Unit{std::numeric_limits<double>::quiet_NaN(), "", 1.0}}) {
        chart->set_value_unit(u.scale, u.per);
        EXPECT_EQ(Probe::value_scale(*chart), u.want);
        EXPECT_EQ(Probe::value_per(*chart), u.per);
    }
    chart->set_level_display_mode("zero_gamma", "path");
    EXPECT_EQ(Probe::display_mode(*chart, "zero_gamma"), "path");
    chart->set_level_display_mode("zero_gamma", "dotted");
    EXPECT_EQ(Probe::display_mode(*chart, "zero_gamma"), "line");
    chart->set_empty_message("No surface");
    chart->set_empty_message("");
    EXPECT_EQ(Probe::empty_message(*chart), QString("No surface"));

    // Showing the contour asks for one blur-only job; showing it again asks for nothing.
    st()._blur_dirty = false;
    chart->set_element_visible("charm_flip", true);  // absent already counts as visible
    EXPECT_FALSE(st()._blur_dirty);
    chart->set_element_visible("charm_flip", false);
    chart->set_element_visible("charm_flip", true);
    EXPECT_TRUE(st()._blur_dirty);
    st()._blur_dirty = false;
    chart->set_element_visible("charm_flip", true);
    EXPECT_FALSE(st()._blur_dirty);
}

TEST(HeatmapChartSliders, StoredValuesAreClampedToTheSliderRanges) {
    SettingsSandbox sandbox;
    Section& settings = sandbox.settings();
    struct Case {
        const char* key;
        Section::Json stored;
        double want;
    };
    const std::vector<Case> cases = {
        {"blur", 1'000'000, 100.0},   {"blur", -4, 0.0},          {"luminosity", 250, 100.0},
        {"luminosity", 3, 10.0},      {"sensitivity", 0, 1.0},    {"amplitude", "loud", 80.0},
        {"glow", nullptr, 50.0},      {"glow", 35, 35.0},         {"sensitivity", 1e300, 100.0},
    };
    {
        HeatmapChart chart;
        for (const Case& c : cases) {
            settings.put(std::string("heatmap_") + c.key, c.stored);
            EXPECT_EQ(Probe::hm(chart, c.key), c.want) << c.key << " " << c.stored.dump();
        }
        // The smooth style's blur radius stays bounded whatever is stored.
        settings.put("heatmap_style", "thermal");
        settings.put("heatmap_blur", 1e9);
        chart.invalidate_render();
        EXPECT_EQ(Probe::sampling(chart), "smooth");
        EXPECT_DOUBLE_EQ(Probe::blur_sigma(chart), 0.8 + 0.088 * 100.0);
        settings.put("heatmap_sensitivity", 50);
        chart.invalidate_render();
        EXPECT_DOUBLE_EQ(Probe::gamma(chart), 1.0);
    }
}

// ---------------------------------------------------------------- strikes

TEST_F(HeatmapChartFixture, HeatmapChartStrikesVisibleLadderIsWholeMultiplesWithGutters) {
    feed(1);
    const auto& rows = st()._sorted_strikes;
    ASSERT_FALSE(rows.empty());
    const auto dest = chart->strike_view()->destination(20);
    ASSERT_TRUE(dest);
    EXPECT_LE(rows.front(), dest->first - 5.0);  // gutter rows beyond the window
    EXPECT_GE(rows.back(), dest->second + 5.0);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(std::fmod(rows[i], 5.0), 0.0) << rows[i];

    // A repeated retarget to the same destination raises nothing.
    st()._grid_dirty = st()._render_dirty = st()._lut_dirty = false;
    Probe::recompute_visible_strikes(*chart);
    EXPECT_FALSE(st()._grid_dirty || st()._render_dirty || st()._lut_dirty);
}

TEST(HeatmapChartStrikes, HalfStepRowsRoundToTheChainStrikes) {
    HeatmapChart chart;
    SeriesBuilder sb{ladder(100.0, 120.0, 0.5)};
    sb.add(std::vector<double>(41, 1.0), 110.3);
    HeatmapFrame f = frame(110.3);
    f.strike_step = 0.5;
    chart.set_data(sb.ref(), f);
    const auto& rows = Probe::state(chart)._sorted_strikes;
    ASSERT_GT(rows.size(), 3u);
    for (const double r : rows) EXPECT_EQ(r * 2.0, std::round(r * 2.0)) << r;
    // 0.1 steps would show the float error of first + i x step without the rounding.
    EXPECT_TRUE(std::binary_search(rows.begin(), rows.end(), 110.5));
}

// Strike labels and level tag values round a half to the even neighbour on the binary value.
TEST(HeatmapChartStrikes, StrikeAndTagTextsRoundHalvesToEven) {
    HeatmapChart chart;
    struct Case {
        int decimals;
        double v;
        const char* text;
    };
    for (const Case& c : {Case{0, 5002.5, "5002"}, Case{0, 5003.5, "5004"}, Case{1, 5002.25, "5002.2"},
                          Case{1, 5002.35, "5002.4"}, Case{2, -0.125, "-0.12"}}) {
        Probe::state(chart)._strike_decimals = c.decimals;
        EXPECT_EQ(Probe::value_text(chart, c.v).toStdString(), c.text) << c.v;
    }
}

TEST_F(HeatmapChartFixture, HeatmapChartStrikesGlobalSetGrowsOnlyByNewStrikes) {
    feed(2);
    Probe::rebuild_image(*chart);  // builds the raw grid
    ASSERT_TRUE(st()._raw_grid);
    EXPECT_EQ(st()._all_strikes_sorted.size(), 21u);
    // An item on known strikes keeps the caches.
    sb.add(ramp(3.0));
    chart->set_data(sb.ref(), frame());
    EXPECT_TRUE(st()._raw_grid);
    // An item carrying a strike never seen before joins the set and drops the raw grid.
    SeriesBuilder wider{ladder(5800.0, 5905.0, 5.0)};
    HeatmapItem extra = wider.add(std::vector<double>(22, 1.0)).items.back();
    extra.epoch = 1000.0 + 60.0 * 3;
    sb.items.push_back(extra);
    chart->set_data(sb.ref(), frame());
    EXPECT_FALSE(st()._raw_grid);
    EXPECT_EQ(st()._all_strikes_sorted.size(), 22u);
    // A shorter series rescans.
    sb.items.resize(1);
    chart->set_data(sb.ref(), frame());
    EXPECT_EQ(st()._all_strikes_sorted.size(), 21u);
}

// ---------------------------------------------------------------- per-column normalisation

TEST_F(HeatmapChartFixture, HeatmapChartStageAEachColumnScaledByItsOwnLargestMagnitude) {
    sb.add(ramp(1.0)).add(std::vector<double>(21, 0.0)).add(ramp(1000.0));
    chart->set_data(sb.ref(), frame());
    Probe::rebuild_image(*chart);
    const auto& g = *st()._normalized_grid;
    ASSERT_EQ(g.rows(), 3u);
    const auto& rows = st()._sorted_strikes;
    ASSERT_EQ(g.cols(), rows.size());
    for (const std::size_t j : {0u, 2u}) {
        const auto c = column(g, j);
        double lo = 1.0, hi = -1.0;
        for (const double v : c) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_EQ(lo, -1.0);
        EXPECT_EQ(hi, 1.0);
        // Row 0 is the highest visible strike; 5900 carries the column's maximum.
        const std::size_t k5900 = static_cast<std::size_t>(std::find(rows.begin(), rows.end(), 5900.0) - rows.begin());
        EXPECT_EQ(c[rows.size() - 1 - k5900], 1.0);
    }
    for (const double v : column(g, 1)) EXPECT_EQ(v, 0.0);  // an all-zero column scales by 1
    EXPECT_EQ(st()._last_vmax, 10'000.0);
}

// A recorded tick that lost strike rows (damaged pages) has no scale of its own: where each
// column is scaled by its own largest value its column is a gap, read as 0 in every row, and
// moves neither the colour bar's end nor any whole column; where one scale serves the whole
// surface its values are drawn as they read.
TEST_F(HeatmapChartFixture, HeatmapChartStageATickShortOfStrikeRowsIsAGapWhereEachColumnHasItsOwnScale) {
    std::vector<double> cut = ramp(3.0);
    cut.resize(12);  // its strongest strikes did not read
    SeriesBuilder part{ladder(5800.0, 5855.0, 5.0)};
    part.add(cut);
    sb.add(ramp(1.0)).add(ramp(2.0)).add(ramp(4.0));
    sb.items[1].axis = part.axis;
    sb.items[1].values = part.items[0].values;
    const auto grid_of = [&](const char* traits, bool left_out, double* vmax = nullptr) {
        SeriesBuilder b = sb;
        b.items[1].rows_left_out = left_out;
        HeatmapChart c(nullptr, HeatmapChartDeps{&gate.pool, [this] { return now; }});
        c.resize(400, 300);
        if (traits) c.set_traits(heatmap_spec::find_traits(traits), "heatmap");
        c.set_data(b.ref(), frame());
        Probe::rebuild_normalized_grid(c);
        if (vmax) *vmax = Probe::state(c)._last_vmax;
        EXPECT_EQ(Probe::state(c)._sorted_strikes, Probe::state(*chart)._sorted_strikes);
        return *Probe::state(c)._normalized_grid;
    };
    chart->set_data(sb.ref(), frame());
    Probe::recompute_visible_strikes(*chart);

    double vmax = 0.0;
    const Grid2D<double> gap = grid_of(nullptr, true, &vmax);
    ASSERT_EQ(gap.rows(), 3u);
    for (const double v : column(gap, 1)) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(vmax, 40.0);
    SeriesBuilder without{ladder(5800.0, 5900.0, 5.0)};
    without.add(ramp(1.0)).add({}).add(ramp(4.0));
    chart->set_data(without.ref(), frame());
    Probe::rebuild_normalized_grid(*chart);
    for (const std::size_t j : {0u, 2u}) EXPECT_EQ(column(gap, j), column(*st()._normalized_grid, j)) << j;

    double as_read_vmax = 0.0, whole_vmax = 0.0;
    const Grid2D<double> as_read = grid_of("charm", true, &as_read_vmax);
    const Grid2D<double> whole = grid_of("charm", false, &whole_vmax);
    for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(column(as_read, j), column(whole, j)) << j;
    EXPECT_EQ(as_read_vmax, whole_vmax);
    const auto c = column(as_read, 1);
    EXPECT_LT(*std::min_element(c.begin(), c.end()), 0.0);
}

// The newest tick told short of strike rows, then the same values told whole: each frame redraws it.
TEST_F(HeatmapChartFixture, HeatmapChartIntakeANewestTickToldWholeAgainIsDrawn) {
    sb.add(ramp(1.0)).add(ramp(2.0));
    for (const bool left_out : {false, true, false}) {
        sb.items.back().rows_left_out = left_out;
        chart->set_data(sb.ref(), frame());
        Probe::rebuild_image(*chart);
        const auto c = column(*st()._normalized_grid, 1);
        EXPECT_EQ(*std::min_element(c.begin(), c.end()), left_out ? 0.0 : -1.0) << left_out;
    }
}

TEST_F(HeatmapChartFixture, HeatmapChartStageANonFiniteCellsCountAsZero) {
    std::vector<double> v = ramp(1.0);
    v[3] = std::numeric_limits<double>::quiet_NaN();
    v[20] = std::numeric_limits<double>::infinity();  // would be the column's maximum
    sb.add(v);
    chart->set_data(sb.ref(), frame());
    Probe::rebuild_image(*chart);
    const auto c = column(*st()._normalized_grid, 0);
    for (const double x : c) EXPECT_TRUE(std::isfinite(x));
    EXPECT_EQ(st()._last_vmax, 10.0);  // 5800's -10, the infinity skipped
    EXPECT_EQ(*std::min_element(c.begin(), c.end()), -1.0);
}

TEST_F(HeatmapChartFixture, HeatmapChartStageABackwardScrubCutsWithoutCopyingAndForwardExtends) {
    feed(10);
    Probe::rebuild_image(*chart);
    const double* raw = st()._raw_grid->data();
    const double* norm = st()._norm_grid_cache->data();
    const std::vector<double> col7 = column(*st()._normalized_grid, 7);
    gate.drain();  // let the first render land, so no job holds the grid
    ASSERT_TRUE(pump_until([&] { return !st()._render_job_active; }));

    SeriesBuilder shorter = sb;
    shorter.items.resize(8);
    chart->set_data(shorter.ref(), frame());
    Probe::rebuild_normalized_grid(*chart);
    EXPECT_EQ(st()._normalized_grid->rows(), 8u);
    EXPECT_EQ(st()._raw_grid->data(), raw);
    EXPECT_EQ(st()._norm_grid_cache->data(), norm);

    shorter.items.push_back(sb.items[8]);
    chart->set_data(shorter.ref(), frame());
    Probe::rebuild_normalized_grid(*chart);
    ASSERT_EQ(st()._normalized_grid->rows(), 9u);
    EXPECT_EQ(column(*st()._normalized_grid, 7), col7);
}

// A return to the window shown before takes that window's grid back instead of gathering every
// column again, while the raw grid took no write but the refill of its last column; whatever
// came between, the grid equals the one a chart fed the same frame from scratch builds.
TEST_F(HeatmapChartFixture, HeatmapChartStageAReturnToThePreviousWindowReusesItsGrid) {
    struct Case {
        const char* what;
        std::function<void(SeriesBuilder&)> away;  // what changes while the other window shows
        bool reused;
    };
    const std::vector<Case> cases = {
        {"nothing", [](SeriesBuilder&) {}, true},
        {"the last column refilled",
         [](SeriesBuilder& b) {
             const double epoch = b.items.back().epoch;
             b.items.pop_back();
             b.add(ramp(-7.0));
             b.items.back().epoch = epoch;
         },
         true},
        {"a column added", [](SeriesBuilder& b) { b.add(ramp(4.0)); }, false},
        {"a column cut", [](SeriesBuilder& b) { b.items.pop_back(); }, false},
    };
    const auto show = [](HeatmapChart& c, const SeriesBuilder& b, double spot) {
        HeatmapFrame f = frame(spot);
        f.visual_range = 6;
        c.set_data(b.ref(), f);
        Probe::recompute_visible_strikes(c);
        Probe::rebuild_normalized_grid(c);
    };
    constexpr double MARK = 42.0;  // no normalised value: a cell of the kept grid marked so
    for (const Case& c : cases) {
        // Once as it is, once with the kept grid marked to see whether the return took it.
        for (const bool mark : {false, true}) {
            SeriesBuilder b{ladder(5800.0, 5900.0, 5.0)};
            for (int i = 0; i < 6; ++i) b.add(ramp(i + 1.0));
            HeatmapChart chart(nullptr, HeatmapChartDeps{&gate.pool, [this] { return now; }});
            chart.resize(400, 300);
            show(chart, b, 5815.0);
            const std::vector<double> low_window = Probe::state(chart)._sorted_strikes;
            show(chart, b, 5885.0);
            ASSERT_NE(Probe::state(chart)._sorted_strikes, low_window) << c.what;
            if (mark) Probe::state(chart)._norm_grid_prev->mutable_row(0)[0] = MARK;
            c.away(b);
            show(chart, b, 5885.0);
            show(chart, b, 5815.0);
            ASSERT_EQ(Probe::state(chart)._sorted_strikes, low_window) << c.what;
            const Grid2D<double>& got = *Probe::state(chart)._normalized_grid;
            if (mark) {
                EXPECT_EQ(got.row(0)[0] == MARK, c.reused) << c.what;
                continue;
            }
            HeatmapChart fresh(nullptr, HeatmapChartDeps{&gate.pool, [this] { return now; }});
            fresh.resize(400, 300);
            show(fresh, b, 5815.0);
            ASSERT_EQ(Probe::state(fresh)._sorted_strikes, low_window) << c.what;
            const Grid2D<double>& want = *Probe::state(fresh)._normalized_grid;
            ASSERT_EQ(got.rows(), want.rows()) << c.what;
            for (std::size_t j = 0; j < want.rows(); ++j)
                EXPECT_EQ(column(got, j), column(want, j)) << c.what << " " << j;
            EXPECT_EQ(Probe::state(chart)._last_vmax, Probe::state(fresh)._last_vmax) << c.what;
        }
    }
}

TEST_F(HeatmapChartFixture, HeatmapChartStageAHalfwayStrikeTakesTheUpperNeighbour) {
    // Chain at 10 apart; the 5 ladder falls halfway between two chain strikes.
    SeriesBuilder coarse{ladder(5800.0, 5900.0, 10.0)};
    std::vector<double> v;
    for (int i = 0; i <= 10; ++i) v.push_back(i + 1.0);
    coarse.add(v);
    chart->set_data(coarse.ref(), frame());
    Probe::rebuild_image(*chart);
    const auto& rows = st()._sorted_strikes;
    const auto c = column(*st()._normalized_grid, 0);
    const auto at = [&](double strike) {
        const auto k = static_cast<std::size_t>(std::find(rows.begin(), rows.end(), strike) - rows.begin());
        return c[rows.size() - 1 - k];
    };
    EXPECT_DOUBLE_EQ(at(5845.0), 6.0 / 11.0);  // 5850's value, not 5840's
    EXPECT_DOUBLE_EQ(at(5840.0), 5.0 / 11.0);
}

// ---------------------------------------------------------------- global signed sqrt

TEST_F(HeatmapChartFixture, HeatmapChartGlobalSqrtOneValueReadsRootOfAThird) {
    chart->set_traits(heatmap_spec::find_traits("charm"), "heatmap");
    std::vector<double> v(21, 0.0);
    v[10] = -8.0;
    sb.add(v);
    chart->set_data(sb.ref(), frame());
    Probe::rebuild_image(*chart);
    EXPECT_EQ(st()._last_vmax, 24.0);
    const auto& rows = st()._sorted_strikes;
    const auto k = static_cast<std::size_t>(std::find(rows.begin(), rows.end(), 5850.0) - rows.begin());
    EXPECT_DOUBLE_EQ(column(*st()._normalized_grid, 0)[rows.size() - 1 - k], -std::sqrt(1.0 / 3.0));
    EXPECT_FALSE(st()._raw_grid);  // the projection keeps no per-column cache

    sb.items.clear();
    sb.add(std::vector<double>(21, 0.0));
    chart->set_data(sb.ref(), frame());
    Probe::rebuild_normalized_grid(*chart);
    EXPECT_EQ(st()._last_vmax, 1.0);
}

// ---------------------------------------------------------------- render queue

TEST_F(HeatmapChartFixture, HeatmapChartQueueFirstRenderLandsAsAWrappedImage) {
    gate.hold();
    feed(4);
    Probe::rebuild_image(*chart);
    EXPECT_TRUE(st()._render_job_active);
    EXPECT_FALSE(st()._render_dirty || st()._blur_dirty);
    EXPECT_TRUE(st()._lut_dirty);  // the render's landing clears it
    gate.release();
    ASSERT_TRUE(pump_until([&] { return !st()._render_job_active; }));
    ASSERT_FALSE(chart->surface_image().isNull());
    EXPECT_FALSE(st()._lut_dirty);
    // No copy: the image reads the buffer's own pixels.
    EXPECT_EQ(reinterpret_cast<const void*>(chart->surface_image().constBits()),
              reinterpret_cast<const void*>(st()._colored_buf->data()));
    EXPECT_TRUE(st()._cached_preblur);
}

// Paints while a render is in flight keep the surface on screen as it is: colouring it again
// with the colouring it has would give the same pixels. A change of colouring meanwhile recolours
// it at once.
TEST_F(HeatmapChartFixture, HeatmapChartQueuePaintsDuringAJobRecolourOnlyForANewColouring) {
    SettingsSandbox sandbox;
    feed(4);
    Probe::rebuild_image(*chart);
    gate.drain();
    ASSERT_TRUE(pump_until([&] { return !st()._render_job_active; }));
    const qint64 landed = chart->surface_image().cacheKey();
    ASSERT_FALSE(chart->surface_image().isNull());

    gate.hold();
    feed(1);  // a new column: grid, render and colours stale
    Probe::rebuild_image(*chart);
    ASSERT_TRUE(st()._render_job_active);
    Probe::rebuild_image(*chart);  // the next paint, the job still out
    EXPECT_FALSE(st()._lut_dirty);
    EXPECT_EQ(chart->surface_image().cacheKey(), landed);

    sandbox.settings().put("heatmap_glow", 90);
    chart->invalidate_render();
    ASSERT_TRUE(st()._lut_dirty);
    Probe::rebuild_image(*chart);
    EXPECT_FALSE(st()._lut_dirty);
    EXPECT_NE(chart->surface_image().cacheKey(), landed);
    gate.release();
    ASSERT_TRUE(pump_until([&] { return !st()._render_job_active; }));
}

TEST_F(HeatmapChartFixture, HeatmapChartQueueResultAfterClearDataIsIgnored) {
    gate.hold();
    feed(3);
    Probe::rebuild_image(*chart);
    ASSERT_TRUE(st()._render_job_active);
    chart->clear_data();
    EXPECT_FALSE(st()._render_job_active);
    feed(2);
    Probe::rebuild_image(*chart);  // the new session's job, queued behind the orphan
    const int gen = Probe::render_gen(*chart);
    gate.release();
    ASSERT_TRUE(pump_until([&] { return !st()._render_job_active; }));
    EXPECT_EQ(Probe::render_gen(*chart), gen);
    EXPECT_EQ(st()._cached_interp->cols() > 0, true);
    // The landed surface is the two-column one: its strike extent is the current grid's.
    EXPECT_EQ(st()._img_s_lo, st()._grid_s_lo);
}

TEST_F(HeatmapChartFixture, HeatmapChartQueueSeveralChangesDuringAJobGiveOneFollowUp) {
    gate.hold();
    feed(3);
    Probe::rebuild_image(*chart);
    const int first = Probe::render_gen(*chart);
    for (int i = 0; i < 4; ++i) {
        sb.add(ramp(10.0 + i));
        chart->set_data(sb.ref(), frame());
        Probe::rebuild_image(*chart);  // rebuilds the grid, starts nothing
        EXPECT_EQ(Probe::render_gen(*chart), first);
    }
    // The first landing starts exactly one follow-up, from the newest grid.
    gate.release();
    ASSERT_TRUE(pump_until([&] { return Probe::render_gen(*chart) == first + 1; }));
    ASSERT_TRUE(pump_until([&] { return !st()._render_job_active; }));
    gate.pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(Probe::render_gen(*chart), first + 1);
    EXPECT_FALSE(st()._render_dirty || st()._grid_dirty || st()._blur_dirty);
}

TEST_F(HeatmapChartFixture, HeatmapChartQueueBlurOnlyWithoutPreblurRendersInFull) {
    gate.hold();
    feed(2);
    Probe::rebuild_normalized_grid(*chart);
    st()._grid_dirty = false;
    st()._render_dirty = false;
    ASSERT_FALSE(st()._cached_preblur);
    Probe::enqueue_blur(*chart);
    EXPECT_TRUE(st()._render_job_active);
    EXPECT_TRUE(st()._job_grid);  // the full render marks the grid it reads
    gate.release();
    ASSERT_TRUE(pump_until([&] { return !st()._render_job_active; }));
    EXPECT_TRUE(st()._cached_preblur);

    // Now a blur-only job keeps the cached pre-blur surface.
    const float* preblur = st()._cached_preblur->data();
    Probe::enqueue_blur(*chart);
    EXPECT_FALSE(st()._job_grid);
    ASSERT_TRUE(pump_until([&] { return !st()._render_job_active; }));
    EXPECT_EQ(st()._cached_preblur->data(), preblur);
}

TEST_F(HeatmapChartFixture, HeatmapChartQueueConcurrencyTailUpdateLeavesTheJobsGridAlone) {
    gate.hold();
    feed(5);
    Probe::rebuild_image(*chart);
    ASSERT_TRUE(st()._job_grid);
    const Grid2D<double> held = *st()._job_grid;
    const std::vector<double> before(held.values().begin(), held.values().end());
    // A tail tick of equal length while the job holds the grid.
    sb.items.pop_back();
    sb.add(ramp(-7.0));
    chart->set_data(sb.ref(), frame());
    Probe::rebuild_image(*chart);
    const auto& now_grid = *st()._normalized_grid;
    EXPECT_FALSE(now_grid.shares_storage_with(held));
    EXPECT_EQ(std::vector<double>(held.values().begin(), held.values().end()), before);
    EXPECT_NE(column(now_grid, 4), column(held, 4));
    EXPECT_EQ(column(now_grid, 3), column(held, 3));
    gate.release();
    ASSERT_TRUE(pump_until([&] { return !st()._render_job_active; }));
    gate.pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(chart->surface_image().isNull());
}

TEST_F(HeatmapChartFixture, HeatmapChartQueueConcurrencyRealPoolRendersWhileTicking) {
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    HeatmapChart c(nullptr, HeatmapChartDeps{&pool, [this] { return now; }});
    c.resize(400, 300);
    SeriesBuilder b{ladder(5800.0, 5900.0, 5.0)};
    for (int i = 0; i < 6; ++i) b.add(ramp(i + 1.0));
    for (int tick = 0; tick < 20; ++tick) {
        b.items.pop_back();
        b.add(ramp(tick % 2 ? 3.0 : -3.0));
        c.set_data(b.ref(), frame());
        Probe::rebuild_image(c);
        QCoreApplication::processEvents();
    }
    pool.waitForDone();
    ASSERT_TRUE(pump_until([&] { return !Probe::state(c)._render_job_active; }));
}

TEST(HeatmapChartQueue, AChartDestroyedWithAJobInFlightReceivesNothing) {
    test::LogCapture log;
    GatedPool gate;
    gate.hold();
    SeriesBuilder sb{ladder(5800.0, 5900.0, 5.0)};
    sb.add(ramp(1.0));
    const auto started_chart = [&] {
        auto c = std::make_unique<HeatmapChart>(nullptr, HeatmapChartDeps{&gate.pool, [] { return 0.0; }});
        c->resize(400, 300);
        c->set_data(sb.ref(), frame());
        Probe::rebuild_image(*c);
        return c;
    };
    auto doomed = started_chart();
    ASSERT_TRUE(Probe::state(*doomed)._render_job_active);
    const std::weak_ptr<JobMailbox> doomed_box = Probe::mailbox(*doomed);
    // A second chart's job queues behind the doomed one's on the one pool thread.
    auto witness = started_chart();
    ASSERT_TRUE(Probe::state(*witness)._render_job_active);

    doomed.reset();
    // Nothing can post to the gone chart: its job holds the mailbox only weakly.
    EXPECT_TRUE(doomed_box.expired());
    gate.drain();
    // The witness's result lands, so the doomed job, which ran before it, has been dealt with.
    ASSERT_TRUE(pump_until([&] { return !Probe::state(*witness)._render_job_active; }));
    EXPECT_FALSE(Probe::state(*witness)._image.isNull());
    EXPECT_TRUE(doomed_box.expired());
    EXPECT_FALSE(log.contains("async render failed", "ERROR"));
}

TEST_F(HeatmapChartFixture, HeatmapChartQueueFailureIsLoggedAndFreesOnlyTheCurrentGeneration) {
    test::LogCapture log;
    gate.hold();
    feed(2);
    Probe::rebuild_image(*chart);
    const int gen = Probe::render_gen(*chart);
    Probe::on_render_failed(*chart, gen - 1, "old");
    EXPECT_TRUE(st()._render_job_active);
    Probe::on_render_failed(*chart, gen, "grid and epochs differ");
    EXPECT_FALSE(st()._render_job_active);
    EXPECT_FALSE(st()._job_grid);
    EXPECT_TRUE(log.contains("[HEATMAP] async render failed: grid and epochs differ", "ERROR"));
    EXPECT_TRUE(log.contains("[HEATMAP] async render failed: old", "ERROR"));
}

TEST_F(HeatmapChartFixture, HeatmapChartQueueSettleRepaintWaitsOutTheScrubWindow) {
    chart->set_traits(heatmap_spec::find_traits("gamma"), "heatmap");
    feed(3);
    HeatmapFrame f = frame();
    f.snapshot_timestamp = UtcTime::from_unix(1000);
    chart->set_data(sb.ref(), f);
    EXPECT_DOUBLE_EQ(st()._scrub_hot_until, 100.3);
    QTimer* timer = Probe::settle_timer(*chart);
    ASSERT_TRUE(timer && timer->isActive());
    EXPECT_EQ(timer->interval(), 319);  // trunc(299.99...) + 20
    // A later scrub does not restart the running timer.
    now = 100.1;
    f.snapshot_timestamp = UtcTime::from_unix(1060);
    chart->set_data(sb.ref(), f);
    EXPECT_EQ(timer->interval(), 319);
    // The timeout while the window is still open re-arms for the rest.
    timer->stop();
    now = 100.2;
    Probe::on_settle_timeout(*chart);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 219);  // the window now ends 0.2 s later
    // The timeout after the window closed repaints and stops.
    timer->stop();
    now = st()._scrub_hot_until;
    Probe::on_settle_timeout(*chart);
    EXPECT_FALSE(timer->isActive());
    // Armed after the window closed: 20 ms less the overrun.
    now = st()._scrub_hot_until + 0.0054;
    Probe::arm_settle_repaint(*chart);
    EXPECT_EQ(timer->interval(), 15);
    timer->stop();
    now = st()._scrub_hot_until + 1.0;
    Probe::arm_settle_repaint(*chart);
    EXPECT_EQ(timer->interval(), 0);
}

// ---------------------------------------------------------------- colour table

TEST_F(HeatmapChartFixture, HeatmapChartColorsTableInvariants) {
    const auto& lut = Probe::color_lut(*chart);
    const QColor bg(QString::fromStdString(get_theme_color("bg_main")));
    EXPECT_EQ(lut[255], bg.rgba() | 0xFF000000u);
    EXPECT_EQ(lut[256], bg.rgba() | 0xFF000000u);
    for (const std::uint32_t w : lut) EXPECT_EQ(w >> 24, 0xFFu);
    EXPECT_EQ(*Probe::lut_arr(*chart), lut);
    // Default sliders.
    EXPECT_NEAR(Probe::gamma(*chart), std::pow(3.0, -0.98), 1e-12);
    EXPECT_EQ(Probe::luminosity(*chart), 1.0);
    EXPECT_EQ(Probe::glow(*chart), 0.5);
    EXPECT_EQ(Probe::amp(*chart), 0.8);
}

TEST(HeatmapChartColors, GlowZeroEndsAreThePoleColoursAndOnlyNeededWorkIsMarked) {
    SettingsSandbox sandbox;
    Section& settings = sandbox.settings();
    {
        HeatmapChart chart;
        settings.put("heatmap_glow", 0);
        chart.invalidate_render();
        const auto& lut = Probe::color_lut(chart);
        const auto near = [](std::uint32_t word, const QColor& want) {
            const QColor got = QColor::fromRgba(word);
            return std::abs(got.red() - want.red()) <= 1 && std::abs(got.green() - want.green()) <= 1 &&
                   std::abs(got.blue() - want.blue()) <= 1;
        };
        EXPECT_TRUE(near(lut[511], QColor(QString::fromStdString(chart_color("data_positive_color")))));
        EXPECT_TRUE(near(lut[0], QColor(QString::fromStdString(chart_color("data_negative_color")))));

        // Focus alone: same table, recoloured.
        auto lut_before = Probe::lut_arr(chart);
        const int gen = Probe::lut_gen(chart);
        auto& s = Probe::state(chart);
        s._lut_dirty = s._blur_dirty = s._render_dirty = false;
        settings.put("heatmap_amplitude", 20);
        chart.invalidate_render();
        EXPECT_EQ(Probe::lut_arr(chart), lut_before);
        EXPECT_TRUE(s._lut_dirty);
        EXPECT_EQ(Probe::lut_gen(chart), gen + 1);
        // Opacity alone: nothing to redo.
        s._lut_dirty = false;
        settings.put("heatmap_luminosity", 40);
        chart.invalidate_render();
        EXPECT_FALSE(s._lut_dirty || s._render_dirty);
        EXPECT_EQ(Probe::lut_gen(chart), gen + 1);
        EXPECT_EQ(Probe::luminosity(chart), 0.4);
        // Blur under Grid sampling stays 0 and re-renders nothing.
        settings.put("heatmap_style", "pixel");
        chart.invalidate_render();
        s._blur_dirty = s._render_dirty = false;
        s._cached_blur_sigma = 0.0;  // a surface on screen, unblurred
        settings.put("heatmap_blur", 70);
        chart.invalidate_render();
        EXPECT_EQ(Probe::blur_sigma(chart), 0.0);
        EXPECT_FALSE(s._blur_dirty || s._render_dirty);
        // Switching to Smooth needs a full render and a new blur.
        settings.put("heatmap_style", "thermal");
        chart.invalidate_render();
        EXPECT_TRUE(s._render_dirty && s._blur_dirty);
    }
}

TEST(HeatmapChartColors, GuiThreadRemapPaintsWhatARenderJobPaints) {
    // A slider drag recolours on the GUI thread through the cached index image; the pixels must be
    // the ones a full render at the same settings would land, so releasing the slider never flickers.
    SettingsSandbox sandbox;
    Section& settings = sandbox.settings();
    GatedPool gate;
    HeatmapChart chart(nullptr, HeatmapChartDeps{&gate.pool, [] { return 100.0; }});
    chart.resize(400, 300);
    SeriesBuilder sb{ladder(5800.0, 5900.0, 5.0)};
    for (int i = 0; i < 6; ++i) sb.add(ramp(0.3 * (i + 1)));
    chart.set_data(sb.ref(), frame());
    const auto bits_of = [](const QImage& img) {
        return std::vector<std::uint32_t>(reinterpret_cast<const std::uint32_t*>(img.constBits()),
                                          reinterpret_cast<const std::uint32_t*>(img.constBits()) +
                                              static_cast<std::size_t>(img.width()) * img.height());
    };
    const auto render = [&] {
        Probe::rebuild_image(chart);
        gate.drain();
        EXPECT_TRUE(pump_until([&] { return !Probe::state(chart)._render_job_active; }));
        return bits_of(chart.surface_image());
    };
    const std::vector<std::uint32_t> first = render();
    ASSERT_FALSE(first.empty());
    for (const auto& [key, value] : std::vector<std::pair<std::string, int>>{
             {"heatmap_glow", 90}, {"heatmap_amplitude", 20}, {"heatmap_amplitude", 100}, {"heatmap_glow", 0}}) {
        settings.put(key, value);
        chart.invalidate_render();
        auto& s = Probe::state(chart);
        ASSERT_TRUE(s._lut_dirty) << key;
        ASSERT_FALSE(s._render_dirty) << key;
        Probe::remap_lut(chart);
        const std::vector<std::uint32_t> remapped = bits_of(chart.surface_image());
        s._render_dirty = true;  // the same settings through a render job
        const std::vector<std::uint32_t> rendered = render();
        EXPECT_EQ(remapped, rendered) << key << " " << value;
        EXPECT_NE(remapped, first) << key << " " << value;
    }
}

TEST_F(HeatmapChartFixture, HeatmapChartColorsRemapWithoutSurfaceLeavesNoImage) {
    st()._cached_colorbar_img = QImage(4, 4, QImage::Format_ARGB32);
    Probe::remap_lut(*chart);
    EXPECT_TRUE(chart->surface_image().isNull());
    EXPECT_FALSE(st()._cached_colorbar_img.isNull());
}

// ---------------------------------------------------------------- intake

TEST_F(HeatmapChartFixture, HeatmapChartIntakeEqualFrameRaisesNothing) {
    feed(3);
    auto& s = st();
    s._grid_dirty = s._render_dirty = s._lut_dirty = false;
    chart->set_data(sb.ref(), frame());  // the same items in a new handle
    EXPECT_FALSE(s._grid_dirty || s._render_dirty || s._lut_dirty);
    // Equal length, last map changed: the grid is stale, the caches stay.
    Probe::rebuild_normalized_grid(*chart);
    ASSERT_TRUE(s._raw_grid);
    const double* raw = s._raw_grid->data();
    sb.items.pop_back();
    sb.add(ramp(9.0));
    chart->set_data(sb.ref(), frame());
    EXPECT_TRUE(s._grid_dirty);
    ASSERT_TRUE(s._raw_grid);
    EXPECT_EQ(s._raw_grid->data(), raw);
    // A replaced series (another first epoch) drops them.
    sb.items.erase(sb.items.begin());
    sb.add(ramp(2.0));
    chart->set_data(sb.ref(), frame());
    EXPECT_FALSE(s._raw_grid || s._norm_grid_cache || s._col_max_cache);
}

TEST_F(HeatmapChartFixture, HeatmapChartIntakeSessionAndEmptySeriesReset) {
    feed(2);
    const int gen = Probe::render_gen(*chart);
    HeatmapFrame f = frame();
    f.session_token = StrikeSession{"day2", "SPX", false};
    chart->set_data(sb.ref(), f);
    EXPECT_EQ(Probe::render_gen(*chart), gen + 1);
    EXPECT_EQ(st()._series.size(), 2u);
    chart->set_data(Series{}, f);
    EXPECT_TRUE(st()._series.empty());
    const int cleared = Probe::render_gen(*chart);
    chart->set_data(Series{}, f);  // already empty: nothing at all
    EXPECT_EQ(Probe::render_gen(*chart), cleared);
}

// The session token holds the instrument and the feed kind beside the day: a switch of either on
// the same day starts from a clean state too, so one instrument's strikes never carry over.
TEST_F(HeatmapChartFixture, HeatmapChartIntakeEachPartOfTheSessionTokenResets) {
    HeatmapFrame f = frame();
    f.session_token = StrikeSession{"day1", "SPX", false};
    feed(2);
    chart->set_data(sb.ref(), f);
    struct Step {
        StrikeSession token;
        bool resets;
    };
    const Step steps[] = {
        {{"day1", "SPX", false}, false},
        {{"day1", "NDX", false}, true},
        {{"day1", "NDX", true}, true},
        {{"day2", "NDX", true}, true},
    };
    for (const Step& step : steps) {
        const int gen = Probe::render_gen(*chart);
        f.session_token = step.token;
        chart->set_data(sb.ref(), f);
        EXPECT_EQ(Probe::render_gen(*chart) > gen, step.resets) << step.token.data_session << step.token.index_symbol;
    }
}

TEST(HeatmapChartIntake, ASurfaceAboveTheCellCapIsRefused) {
    test::LogCapture log;
    HeatmapChart chart;
    auto axis = std::make_shared<const std::vector<double>>(ladder(1.0, 4000.0, 1.0));
    auto values = std::make_shared<const std::vector<double>>(axis->size(), 1.0);
    std::vector<HeatmapItem> items(4001);
    for (std::size_t j = 0; j < items.size(); ++j) items[j] = HeatmapItem{1000.0 + static_cast<double>(j), 2000.0, axis, values, {}};
    HeatmapFrame f = frame(2000.0);
    f.strike_step = 1.0;
    chart.set_data(Series(std::make_shared<const std::vector<HeatmapItem>>(std::move(items))), f);
    EXPECT_TRUE(Probe::state(chart)._series.empty());
    EXPECT_TRUE(log.contains("[HEATMAP] surface refused: 4000 strikes x 4001 columns", "WARNING"));
}

// ---------------------------------------------------------------- time labels

// A span of seconds (a live day's first minute) or of a few minutes puts several label columns in
// one minute: each clock text is drawn once, the latest column of its minute keeping it.
TEST_F(HeatmapChartFixture, HeatmapChartTimeLabelsNameEachMinuteOnce) {
    struct Case {
        const char* name;
        int columns;
        double gap_s;
    };
    for (const Case& k : {Case{"40 s", 9, 5.0}, Case{"3 min", 37, 5.0}, Case{"an hour", 61, 60.0}}) {
        sb = SeriesBuilder{ladder(5800.0, 5900.0, 5.0)};
        for (int i = 0; i < k.columns; ++i) sb.add(ramp(i + 1));
        // Whole minutes from the first column, in every time zone.
        for (int i = 0; i < k.columns; ++i) sb.items[static_cast<std::size_t>(i)].epoch = 1'700'000'040.0 + k.gap_s * i;
        chart->set_data(sb.ref(), frame());
        Probe::rebuild_image(*chart);
        gate.drain();
        ASSERT_TRUE(pump_until([&] { return !st()._render_job_active; })) << k.name;
        QImage image(chart->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        {
            QPainter p(&image);
            ASSERT_TRUE(detail::CrosshairHostProbe::paint(*chart, p, {chart->width(), chart->height(), 1.0})) << k.name;
        }
        std::vector<std::string> dates;
        for (const TextMark& m : detail::CrosshairHostProbe::text_marks(*chart))
            if (m.kind == TextKind::Date) dates.push_back(m.text.toStdString());
        ASSERT_FALSE(dates.empty()) << k.name;
        std::vector<std::string> sorted = dates;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
            << k.name << ": " << ::testing::PrintToString(dates);
        // The last column's minute is always named.
        EXPECT_EQ(dates.back(), local_clock_text(sb.items.back().epoch)) << k.name;
    }
}

// At every width the axis takes, no two time labels' boxes touch, the end ones moved in to the
// plot's edges included, and each box holds its text: on a day recorded every 5 s and on one whose
// feed was away for 40 minutes after its first 10.
TEST_F(HeatmapChartFixture, HeatmapChartTimeLabelBoxesNeverTouchAtAnyWidth) {
    struct Case {
        const char* name;
        int columns;
        int outage_after;  // columns before the outage; 0: none
    };
    for (const Case& k : {Case{"every 5 s", 240, 0}, Case{"after an outage", 180, 120}}) {
        sb = SeriesBuilder{ladder(5800.0, 5900.0, 5.0)};
        for (int i = 0; i < k.columns; ++i) sb.add(ramp(i + 1));
        double t = 1'700'000'000.0;
        for (int i = 0; i < k.columns; ++i) {
            sb.items[static_cast<std::size_t>(i)].epoch = t;
            t += (k.outage_after > 0 && i + 1 == k.outage_after) ? 2400.0 : 5.0;
        }
        chart->resize(400, 300);
        chart->set_data(sb.ref(), frame());
        Probe::rebuild_image(*chart);
        gate.drain();
        ASSERT_TRUE(pump_until([&] { return !st()._render_job_active; })) << k.name;
        const QFontMetricsF fm(Probe::font_axis(*chart));
        int labelled = 0;
        std::vector<std::string> faults;
        for (int w = 160; w <= 1400; w += 3) {
            chart->resize(w, 300);
            QImage image(chart->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            {
                QPainter p(&image);
                detail::CrosshairHostProbe::paint(*chart, p, {chart->width(), chart->height(), 1.0});
            }
            std::vector<TextMark> dates;
            for (const TextMark& m : detail::CrosshairHostProbe::text_marks(*chart))
                if (m.kind == TextKind::Date) dates.push_back(m);
            std::sort(dates.begin(), dates.end(),
                      [](const TextMark& a, const TextMark& b) { return a.box.left() < b.box.left(); });
            if (dates.size() >= 2) ++labelled;
            const std::string at = std::string(k.name) + " at " + std::to_string(w) + ": ";
            for (std::size_t i = 0; i < dates.size(); ++i) {
                const TextMark& m = dates[i];
                if (fm.horizontalAdvance(m.text) > m.box.width() || m.covered.left() < m.box.left() ||
                    m.covered.right() > m.box.right())
                    faults.push_back(at + m.text.toStdString() + " wider than its box");
                if (i > 0 && !(dates[i - 1].box.right() < m.box.left()))
                    faults.push_back(at + dates[i - 1].text.toStdString() + " touches " + m.text.toStdString());
            }
        }
        EXPECT_GT(labelled, 300) << k.name;
        EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << (faults.empty() ? "" : faults.front());
    }
}

}  // namespace
}  // namespace pelko
