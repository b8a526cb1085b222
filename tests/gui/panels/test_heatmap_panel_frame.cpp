// The heatmap panel's frame update: what reaches the chart, the display fallback and its return,
// the empty state and its reason, the far-expiry view with its own levels, a State column that
// flickers frame by frame, and the tab-group and theme hooks.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/panels/base_panel_probe.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/heatmap_panel_fixture.h"
#include "managers/coordinator_fixture.h"

namespace pelko {
namespace {

using test::HmBench;
using test::HmChartProbe;
using test::HmProbe;
using test::chart_of;
using test::drawer_of;
using test::dropdown_current;
using test::hm_view;
using test::legend_names;
using test::shared;
using Strings = std::vector<std::string>;
using Spec = heatmap_spec::HeatmapSpec;

auto& state(HeatmapPanel& p) { return HmChartProbe::state(chart_of(p)); }

// A day recorded through the coordinator, shown live and replayed: the gamma heatmap draws the
// recorded spot and level paths from the chart record alone.
TEST(HeatmapPanelFrame, RecordedDayThroughTheCoordinatorDrawsItsPaths) {
    HmBench bench;
    test::CoordinatorRig rig;
    rig.provider->set_oi({{5800.0, 500.0, 400.0}, {5805.0, 300.0, 200.0}}, "20260108");
    rig.coordinator->initialize_session();
    rig.coordinator->reload_history_series();
    int rows = 0;
    for (int i = 0; i < 12; ++i) {
        rig.clocks.advance(10.0);
        rows += rig.feed(rig.frame().spot(5800.0 + i));
    }
    ASSERT_EQ(rows, 12);
    auto p = bench.panel("heatmap_1", "gamma");
    const ChartParamsPtr live = rig.coordinator->prepare_chart_data(rig.last, false, true);
    ASSERT_EQ(live->series.day_level_paths.size(), 12u);
    p->update_data(live, hm_view());
    ASSERT_TRUE(state(*p)._overlay_spot.has_value());
    EXPECT_EQ(state(*p)._overlay_spot->values->size(), 12u);
    Strings levels;
    for (const auto& [name, path] : state(*p)._overlay_levels) levels.push_back(name);
    EXPECT_FALSE(levels.empty());
    EXPECT_NE(HmChartProbe::overlay_level(chart_of(*p), "call_wall"), nullptr);

    // Replayed at the sixth row: the paths end there.
    test::ReplayTick tick(live->series.day_level_paths[5].time);
    *tick.m = *rig.last.metrics;
    tick.frame.gex_data = rig.last.gex_data;
    p->update_data(rig.coordinator->prepare_chart_data(tick, false, false), hm_view());
    ASSERT_TRUE(state(*p)._overlay_spot.has_value());
    EXPECT_EQ(state(*p)._overlay_spot->values->size(), 6u);
}

TEST(HeatmapPanelFrame, ChartArgumentsFromTheFrame) {
    HmBench bench;
    auto p = bench.panel();
    const ChartParamsPtr frame = shared(test::raw_frame());
    p->update_data(frame, hm_view(30, 900));
    EXPECT_EQ(HmProbe::last_chart_params(*p), frame);
    EXPECT_EQ(HmProbe::last_legend_params(*p), frame);  // 0DTE: the frame itself, no copy
    const auto& s = state(*p);
    EXPECT_EQ(s._series.size(), 3u);
    EXPECT_EQ(s._visual_range, 30);
    EXPECT_DOUBLE_EQ(s._spot_price, 5001.25);
    EXPECT_DOUBLE_EQ(s._strike_step, 5.0);
    EXPECT_FALSE(s._is_history_mode);
    EXPECT_EQ(s._time_window_seconds, 900);
    EXPECT_EQ(s._series_identity, "gamma/zero/vol");
    EXPECT_FALSE(s._suppress_level_paths);
    EXPECT_EQ(s._em_upper, 5030.0);
    ASSERT_TRUE(s._gtbr_forward.has_value());
    EXPECT_EQ(s._gtbr_forward->size(), 1u);
    const std::map<std::string, double, std::less<>> levels = {
        {"zero_gamma", 4995.0}, {"call_wall", 5010.0}, {"put_wall", 4990.0},
        {"max_pain", 5000.0},   {"gtbr_upper", 5020.0}, {"gtbr_lower", 4980.0}};
    EXPECT_EQ(s._levels, levels);
    EXPECT_DOUBLE_EQ(HmChartProbe::value_scale(chart_of(*p)), 1.0);
    EXPECT_EQ(HmChartProbe::value_per(chart_of(*p)), "");

    // Defaults for missing keys; a replayed frame passes its time.
    ChartParams bare = test::raw_frame();
    bare.instrument.strike_step = 0.0;
    bare.frame.spot_price.reset();
    bare.frame.is_live_mode = false;
    bare.frame.snapshot_timestamp = UtcTime{};
    p->update_data(shared(bare), PanelView{});
    EXPECT_DOUBLE_EQ(state(*p)._strike_step, 5.0);
    EXPECT_DOUBLE_EQ(state(*p)._spot_price, 0.0);
    EXPECT_EQ(state(*p)._visual_range, 40);
    EXPECT_TRUE(state(*p)._is_history_mode);

    // A charm source: its unit suffix, no time window.
    HmProbe::set_source(*p, "charm_hist");
    p->update_data(frame, hm_view(30, 900));
    EXPECT_EQ(HmChartProbe::value_per(chart_of(*p)), "/day");
    EXPECT_EQ(state(*p)._time_window_seconds, 900);
}

TEST(HeatmapPanelFrame, DisplayFallbackAndItsReturn) {
    HmBench bench;
    bench.ui().put("heatmap_1_spec", "gex_state/vol/zero");
    auto p = bench.panel();
    ChartParams no_state = test::pre_frame();
    no_state.feed.gex_has_state = false;
    no_state.heatmaps.gex_heatmap_series_state = {};

    p->update_data(shared(no_state), hm_view());
    EXPECT_EQ(HmProbe::traits(*p)->key, "gamma");
    EXPECT_EQ(state(*p)._series.size(), 3u);
    EXPECT_EQ(HmProbe::spec(*p).source, "gex_state");
    EXPECT_EQ(dropdown_current(*p, "source"), "GEX Profile");
    EXPECT_EQ(p->PANEL_TITLE, "GEX Profile Heatmap | 0DTE");
    EXPECT_EQ(bench.ui().get("heatmap_1_spec"), "gex_state/vol/zero");
    EXPECT_EQ(legend_names(*p)[1], "zero_gamma");  // the gamma rows: spot, flip, walls...

    p->update_data(shared(test::pre_frame()), hm_view());
    EXPECT_EQ(HmProbe::traits(*p)->key, "gex_state");
    EXPECT_EQ(legend_names(*p)[1], "call_wall");
    EXPECT_EQ(bench.ui().get("heatmap_1_spec"), "gex_state/vol/zero");
}

TEST(HeatmapPanelFrame, AStateColumnThatFlickersResetsTheChartPerSwitch) {
    HmBench bench;
    bench.ui().put("heatmap_1_spec", "gex_state/vol/zero");
    auto p = bench.panel();
    ChartParams off = test::pre_frame();
    off.feed.gex_has_state = false;
    const ChartParamsPtr on_frame = shared(test::pre_frame());
    const ChartParamsPtr off_frame = shared(off);
    p->update_data(on_frame, hm_view());
    p->update_data(on_frame, hm_view());
    const int before = HmChartProbe::render_gen(chart_of(*p));
    for (int i = 0; i < 3; ++i) {
        p->update_data(off_frame, hm_view());
        p->update_data(on_frame, hm_view());
    }
    // One reset per switch of traits, none for a steady frame; the spec never moves.
    EXPECT_EQ(HmChartProbe::render_gen(chart_of(*p)) - before, 6);
    EXPECT_EQ(HmProbe::spec(*p).source, "gex_state");
}

TEST(HeatmapPanelFrame, NothingToShowKeepsTheState) {
    HmBench bench;
    auto p = bench.panel("heatmap_1", "vanna");
    p->update_data(shared(test::raw_frame()), hm_view());
    const auto sig = HmProbe::legend_sig(*p);

    ChartParams empty = test::raw_frame();
    empty.heatmaps.vanna_heatmap_series = {};
    empty.heatmaps.charm_hist_heatmap_series = {};
    p->update_data(shared(empty), hm_view());
    EXPECT_TRUE(state(*p)._series.empty());
    EXPECT_FALSE(HmChartProbe::empty_message(chart_of(*p)).isEmpty());
    EXPECT_EQ(HmProbe::traits(*p)->key, "vanna");  // no fallback for vanna
    EXPECT_EQ(HmProbe::legend_sig(*p), sig);

    // Both charm and its fallback fail: the fallback's reason, the traits as they were.
    auto charm = bench.panel("heatmap_2");
    ChartParams none = test::raw_frame();
    none.heatmaps.charm_hist_heatmap_series = {};
    none.frame.unfit_reason = "stale";
    charm->update_data(shared(none), hm_view());
    EXPECT_EQ(HmProbe::traits(*charm)->key, "charm");
    EXPECT_TRUE(state(*charm)._series.empty());

    // The keyless frame: the chart empties, nothing is reset.
    p->update_data(nullptr, hm_view());
    EXPECT_TRUE(HmProbe::last_chart_params(*p)->is_keyless());
    EXPECT_EQ(HmProbe::spec(*p).source, "vanna");
}

TEST(HeatmapPanelFrame, FarExpirySeesItsOwnLevels) {
    HmBench bench;
    bench.ui().put("heatmap_1_spec", "gamma/oi/weekly");
    auto p = bench.panel();
    ChartParams f = test::raw_frame();
    f.heatmaps.expiry_heatmap_series[{"gex_heatmap_series_oi", "weekly"}] =
        test::far_surface(4, LiveHeatmapLevels{5020.0, 5040.0, std::nullopt});
    const ChartParamsPtr frame = shared(f);
    p->update_data(frame, hm_view());

    EXPECT_EQ(HmProbe::spec(*p).category, "weekly");
    const auto& s = state(*p);
    EXPECT_EQ(s._series.size(), 4u);
    EXPECT_TRUE(s._suppress_level_paths);
    EXPECT_EQ(s._series_identity, "gamma/weekly/oi");
    EXPECT_EQ(s._em_upper, std::nullopt);
    EXPECT_FALSE(s._gtbr_forward.has_value() && !s._gtbr_forward->empty());
    // Walls and flip from the last far sample; no same-day max pain; no GTBR bounds.
    const std::map<std::string, double, std::less<>> levels = {{"zero_gamma", 5020.0}, {"call_wall", 5040.0}};
    EXPECT_EQ(s._levels, levels);
    EXPECT_EQ(legend_names(*p), (Strings{"spot_price", "zero_gamma", "call_wall"}));
    // The shared frame is untouched for the other panels.
    EXPECT_EQ(frame->levels.max_pain, 5000.0);
    EXPECT_EQ(frame->levels.call_wall, 5010.0);
    EXPECT_EQ(frame->gtbr.upper, 5020.0);
    EXPECT_NE(HmProbe::last_legend_params(*p), frame);
    EXPECT_EQ(HmProbe::last_chart_params(*p), frame);
}

TEST(HeatmapPanelFrame, FarExpiryOfANestedLevelSource) {
    HmBench bench;
    bench.ui().put("heatmap_1_spec", "gex_state/vol/next");
    auto p = bench.panel();
    ChartParams f = test::pre_frame();
    f.heatmaps.expiry_heatmap_series[{"gex_heatmap_series_state", "next"}] =
        test::far_surface(2, LiveHeatmapLevels{5001.0, 5050.0, 4950.0});
    p->update_data(shared(f), hm_view());
    const ChartParams& cp = *HmProbe::last_legend_params(*p);
    ASSERT_TRUE(cp.levels.state_levels.has_value());
    EXPECT_EQ(cp.levels.state_levels->call_wall, 5050.0);
    EXPECT_EQ(cp.levels.call_wall, 5010.0);  // the classic wall keeps the frame's value
    EXPECT_EQ(cp.levels.zero_gamma, std::nullopt);  // borrowed PFlip
    EXPECT_EQ(cp.levels.max_pain, std::nullopt);
    EXPECT_EQ(legend_names(*p), (Strings{"spot_price", "call_wall", "put_wall"}));

    // A far sample without levels: the nested map is empty.
    f.heatmaps.expiry_heatmap_series[{"gex_heatmap_series_state", "next"}] = test::far_surface(2);
    p->update_data(shared(f), hm_view());
    EXPECT_EQ(HmProbe::last_legend_params(*p)->levels.state_levels->call_wall, std::nullopt);
    EXPECT_EQ(legend_names(*p), Strings{"spot_price"});
}

// What the chart is handed for a far expiry of every kind of source: a surface with its own flip
// and walls shows them, a nested-level source reads them from its nested map, a source without
// levels of its own shows none, and none of them borrows the same day's PFlip, max pain, expected
// move or GTBR. A category without a surface shows the same day.
TEST(HeatmapPanelFrame, FarExpiryLevelsOfEverySourceKind) {
    using Levels = std::map<std::string, double, std::less<>>;
    const LiveHeatmapLevels far{5003.0, 5060.0, 4940.0};
    const struct {
        const char* spec;
        bool precomputed;
        const char* series_key;
        Levels levels;
        bool is_expiry;
    } cases[] = {
        {"gamma/oi/next", false, "gex_heatmap_series_oi", {{"zero_gamma", 5003.0}, {"call_wall", 5060.0}, {"put_wall", 4940.0}}, true},
        {"gex_state/vol/next", true, "gex_heatmap_series_state", {{"call_wall", 5060.0}, {"put_wall", 4940.0}}, true},
        {"gamma_state/vol/next", true, "gamma_state_heatmap_series", {}, true},
        {"vanna/vol/next", false, "vanna_heatmap_series", {}, true},
        {"delta/vol/next", false, "delta_heatmap_series", {}, true},
        {"gamma/vol/weekly", false, "gex_heatmap_series_oi",
         {{"zero_gamma", 4995.0}, {"call_wall", 5010.0}, {"put_wall", 4990.0}, {"max_pain", 5000.0},
          {"gtbr_upper", 5020.0}, {"gtbr_lower", 4980.0}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        HmBench bench;
        bench.ui().put("heatmap_1_spec", c.spec);
        auto p = bench.panel();
        ChartParams f = c.precomputed ? test::pre_frame() : test::raw_frame();
        f.heatmaps.expiry_heatmap_series[{c.series_key, "next"}] = test::far_surface(3, far);
        const ChartParamsPtr frame = shared(f);
        p->update_data(frame, hm_view());
        const auto& s = state(*p);
        EXPECT_EQ(s._suppress_level_paths, c.is_expiry);
        EXPECT_EQ(s._levels, c.levels);
        if (c.is_expiry) {
            EXPECT_EQ(s._series.size(), 3u);
            EXPECT_EQ(s._em_upper, std::nullopt);
            EXPECT_FALSE(s._gtbr_forward.has_value() && !s._gtbr_forward->empty());
        }
        EXPECT_EQ(HmProbe::last_chart_params(*p), frame);
    }
}

TEST(HeatmapPanelFrame, TabGroupReachesPanelAndChart) {
    HmBench bench;
    auto p = bench.panel();
    p->set_tabified(true);
    EXPECT_TRUE(detail::BasePanelProbe::is_tabified(*p));
    p->set_tabified(false);
    EXPECT_FALSE(detail::BasePanelProbe::is_tabified(*p));
}

}  // namespace
}  // namespace pelko
