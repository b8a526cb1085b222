// The heatmap vocabulary: spec strings, the drawer's settings resolution, the per-source derived
// levels and paths, and the series resolution (weighting fallback, far expiries, reasons), which
// hands out the frame's own series without copying an item.
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/test_config_support.h"
#include "gui/charts/heatmap_spec.h"

namespace pelko::heatmap_spec {
namespace {

// ---------------------------------------------------------------- HeatmapSpec

TEST(HeatmapSpec, FromStringIsTolerantAndCaseSensitive) {
    const HeatmapSpec def;
    // Weighting and category fall back separately, to "vol" and "zero", so one bad part leaves the
    // other intact. An unknown source discards the whole string: "nosuch/oi/next" keeps neither
    // "oi" nor "next". Spaces are not trimmed, and a fourth part is ignored.
    const std::pair<std::optional<std::string_view>, HeatmapSpec> cases[] = {
        {"gamma/oi/next", {"gamma", "oi", "next"}},
        {"gamma", {"gamma", "vol", "zero"}},
        {"gamma//weekly", {"gamma", "vol", "weekly"}},
        {"gamma/OI/next", {"gamma", "vol", "next"}},
        {"gamma/vol/monthly", {"gamma", "vol", "zero"}},
        {"gamma/oi/30d", {"gamma", "oi", "zero"}},  // the exposure panel's category, not the heatmap's
        {"nosuch/oi/next", def},
        {"", def},
        {std::nullopt, def},
        {" gamma/oi/zero", def},
        {"charm_hist/vol/zero", {"charm_hist", "vol", "zero"}},
        {"gamma/oi/zero/extra", {"gamma", "oi", "zero"}},
        {"vanna/oi/90d", {"vanna", "oi", "90d"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(HeatmapSpec::from_string(text), expected) << (text ? *text : "<none>");

    const HeatmapSpec vanna{"vanna", "vol", "zero"};
    EXPECT_EQ(vanna.to_string(), "vanna/vol/zero");
    EXPECT_EQ(HeatmapSpec::from_string(vanna.to_string()), vanna);
}

TEST(HeatmapSpec, DerivedLevelsAndPaths) {
    using Names = std::vector<std::string_view>;
    const auto names = [](const std::vector<MarketLevel>& levels) {
        Names out;
        for (const MarketLevel& l : levels) out.push_back(l.element);
        return out;
    };
    // Order counts as well as content: gex_state lists the walls before zero_gamma, gamma lists
    // zero_gamma first.
    EXPECT_EQ(names(level_elements_of(*find_traits("gex_state"))), (Names{"call_wall", "put_wall", "zero_gamma", "max_pain"}));
    EXPECT_EQ(names(level_elements_of(*find_traits("gamma"))), (Names{"zero_gamma", "call_wall", "put_wall", "max_pain"}));
    EXPECT_TRUE(borrowed_market_levels(*find_traits("gamma")).empty());

    PathColumnMap delta = path_columns_of(*find_traits("delta"));
    EXPECT_EQ(delta, (PathColumnMap{{"spot_price", "price"}, {"zero_gamma", "zero_gamma"}}));
    // The map is the caller's own copy. Clearing it must not empty what the next call for the same
    // source returns.
    delta.clear();
    EXPECT_EQ(path_columns_of(*find_traits("delta")).size(), 2u);
    // The keys are the path names shared by the sources, the values the columns they are read
    // from. Here the walls come from state_ columns, while zero_gamma keeps its plain one.
    EXPECT_EQ(path_columns_of(*find_traits("gex_state")),
              (PathColumnMap{{"spot_price", "price"}, {"call_wall", "state_call_wall"}, {"put_wall", "state_put_wall"},
                             {"zero_gamma", "zero_gamma"}}));

    EXPECT_EQ(default_path_mode("spot_price"), "path");
    EXPECT_EQ(default_path_mode("gtbr"), "path");
    EXPECT_EQ(default_path_mode("zero_gamma"), "line");
    // A zero reads "Off" or "0%" depending on the slider. HEATMAP_SLIDERS is indexed by position,
    // so reordering it breaks these lines.
    EXPECT_EQ(HEATMAP_SLIDERS[2].value_text(0), "Off");
    EXPECT_EQ(HEATMAP_SLIDERS[2].value_text(35), "35%");
    EXPECT_EQ(HEATMAP_SLIDERS[4].value_text(0), "0%");
}

TEST(HeatmapSpec, SettingsResolveFromTheChartSettings) {
    test::ConfigSandbox cfg;
    cfg.write_defaults(test::small_defaults());
    auto store = cfg.make();
    // resolve_setting is given no store, so the sandbox's manager has to be installed globally
    // first. The previous one is put back at the end; the checks in between are EXPECTs, which do
    // not return early and skip that step.
    ConfigManager* previous = set_config_manager(store.get());
    Section& chart = store->CHART_SETTINGS;

    EXPECT_EQ(slider_default(find_traits("charm"), "blur"), 100);
    EXPECT_EQ(slider_default(find_traits("vanna"), "blur"), 0);
    EXPECT_EQ(slider_default(nullptr, "blur"), 0);
    EXPECT_EQ(slider_default(nullptr, "amplitude"), 80);

    EXPECT_EQ(resolve_setting(find_traits("charm"), "heatmap_1", "blur"), 100);  // nothing stored
    // A stored 0 is a real choice and beats charm's default of 100; it must not be taken for a
    // missing value.
    chart.put("heatmap_1_blur", 0);
    EXPECT_EQ(resolve_setting(find_traits("charm"), "heatmap_1", "blur"), 0);
    chart.put("heatmap_1_luminosity", 250);
    EXPECT_EQ(resolve_setting(nullptr, "heatmap_1", "luminosity"), 250);  // not clamped
    // A stored null counts as nothing stored, so the slider's default of 50 applies.
    chart.put("heatmap_1_glow", nullptr);
    EXPECT_EQ(resolve_setting(nullptr, "heatmap_1", "glow"), 50);

    EXPECT_EQ(resolved_style("heatmap_1", chart), "pixel");
    // Styles match exactly, including case. "Smooth", an empty string and even a number fall back
    // to "pixel" instead of failing.
    for (const auto& [stored, style] : std::vector<std::pair<Section::Json, std::string_view>>{
             {"thermal", "thermal"}, {"pixel", "pixel"}, {"Smooth", "pixel"}, {"", "pixel"}, {3, "pixel"}}) {
        chart.put("heatmap_1_style", stored);
        EXPECT_EQ(resolved_style("heatmap_1", chart), style) << stored.dump();
    }
    set_config_manager(previous);
}

// ---------------------------------------------------------------- HeatmapSeries

SharedHeatmap history(std::vector<std::vector<double>> columns) {
    // Columns are 10 s apart and strikes 5 apart from 5000, so {1, 2} becomes 5000: 1 and 5005: 2.
    // The last inner vector is the newest column, the one the weighting fallback looks at.
    std::vector<HeatmapItem> items;
    double epoch = 1000.0;
    for (const auto& column : columns) {
        StrikeValues pairs;
        for (std::size_t i = 0; i < column.size(); ++i) pairs.emplace_back(5000.0 + 5.0 * static_cast<double>(i), column[i]);
        items.push_back(HeatmapItem::from_pairs(epoch, 5000.0, pairs, {}));
        epoch += 10.0;
    }
    return std::make_shared<const std::vector<HeatmapItem>>(std::move(items));
}

HeatmapSeriesChoice recorded(std::vector<std::vector<double>> columns) {
    // Fills just the recorded half of the choice and leaves the live half null.
    return HeatmapSeriesChoice{nullptr, history(std::move(columns))};
}

LiveHeatmapLog::ViewPtr live_surface(std::vector<double> column) {
    // Static, so the pool outlives the views returned from here and is shared by successive
    // surfaces.
    static StrikeAxisPool pool;
    LiveHeatmapLog log;
    std::vector<double> strikes;
    for (std::size_t i = 0; i < column.size(); ++i) strikes.push_back(5000.0 + 5.0 * static_cast<double>(i));
    // The strikes are counted from `column` above, before it is moved from here; the two steps
    // cannot be swapped.
    log.append(make_heatmap_item(pool, 2000.0, 5000.0, strikes, std::move(column), std::nullopt));
    return log.view();
}

// Series are compared by source() address rather than by content, which proves both which one was
// picked and that it was handed out without a copy.
TEST(HeatmapSeries, WeightingFallbackAndFarExpiry) {
    ChartParams p;
    // The older column holds data, yet the series still counts as all zero: the newest column
    // alone decides, so "vol" gives way to "oi".
    p.heatmaps.gex_heatmap_series = recorded({{1, 2}, {0, 0}});  // newest column all zero
    p.heatmaps.gex_heatmap_series_oi = recorded({{3, 4}});

    // vol resolves to oi, and the far-expiry lookup follows the series actually shown.
    const auto far_oi = live_surface({7, 8});
    // The key names the oi series. A lookup under the series asked for, gex_heatmap_series, would
    // find nothing and end at "zero".
    p.heatmaps.expiry_heatmap_series[{"gex_heatmap_series_oi", "next"}] = far_oi;
    const auto vol_next = resolve_heatmap_series({"gamma", "vol", "next"}, p);
    ASSERT_TRUE(vol_next.ok());
    EXPECT_EQ(vol_next.category, "next");
    EXPECT_EQ(vol_next.series.source(), far_oi.get());

    const auto vol_zero = resolve_heatmap_series({"gamma", "vol", "zero"}, p);
    EXPECT_EQ(vol_zero.category, "zero");
    EXPECT_EQ(vol_zero.series.source(), p.heatmaps.gex_heatmap_series_oi.history.get());  // shared, not copied

    // Both all zero: the asked-for series stays.
    p.heatmaps.gex_heatmap_series_oi = recorded({{0, 0}});
    EXPECT_EQ(resolve_heatmap_series({"gamma", "vol", "zero"}, p).series.source(),
              p.heatmaps.gex_heatmap_series.history.get());

    // oi absent while vol has data: the vol series, and its far surface.
    p.heatmaps.gex_heatmap_series = recorded({{1, 2}});
    // An absent series falls back like an all-zero one, and in this direction too: "oi" asked for,
    // "vol" shown.
    p.heatmaps.gex_heatmap_series_oi = {};
    const auto far_vol = live_surface({9, 9});
    p.heatmaps.expiry_heatmap_series[{"gex_heatmap_series", "weekly"}] = far_vol;
    const auto oi_weekly = resolve_heatmap_series({"gamma", "oi", "weekly"}, p);
    EXPECT_EQ(oi_weekly.series.source(), far_vol.get());
    EXPECT_EQ(oi_weekly.category, "weekly");
    // No surface for the category: the same-day series and "zero".
    const auto oi_90d = resolve_heatmap_series({"gamma", "oi", "90d"}, p);
    // The returned category says what is shown, not what was asked for, so a caller can tell that
    // "90d" was not available.
    EXPECT_EQ(oi_90d.category, "zero");
    EXPECT_EQ(oi_90d.series.source(), p.heatmaps.gex_heatmap_series.history.get());

    // No weighting fallback without weighting series: vanna's all-zero series is returned.
    p.heatmaps.vanna_heatmap_series = recorded({{0, 0}});
    const auto vanna = resolve_heatmap_series({"vanna", "oi", "zero"}, p);
    ASSERT_TRUE(vanna.ok());
    EXPECT_EQ(vanna.series.size(), 1u);

    EXPECT_EQ(series_key_for({"gamma", "oi", "zero"}), "gex_heatmap_series_oi");
    // "monthly" is no weighting, so the key is that of the "vol" series. Vanna has a single
    // series, so its key ignores the weighting, and an unknown source has no key.
    EXPECT_EQ(series_key_for({"gamma", "monthly", "zero"}), "gex_heatmap_series");
    EXPECT_EQ(series_key_for({"vanna", "oi", "zero"}), "vanna_heatmap_series");
    EXPECT_EQ(series_key_for({"nosuch", "oi", "zero"}), std::nullopt);
}

TEST(HeatmapSeries, UnfitReasons) {
    ChartParams p;
    EXPECT_EQ(resolve_heatmap_series({"nosuch", "vol", "zero"}, p).reason, "Unknown source");

    // gex_state needs the frame's State flag, whatever its series holds.
    p.heatmaps.gex_heatmap_series_state = recorded({{1, 2}});
    // The series has data, so the missing flag alone blocks it. The result carries no series, and
    // setting gex_has_state below is enough to make the same request succeed.
    const auto blocked = resolve_heatmap_series({"gex_state", "vol", "zero"}, p);
    EXPECT_EQ(blocked.reason, "Waiting for data...");
    EXPECT_EQ(blocked.category, "zero");
    EXPECT_TRUE(blocked.series.empty());
    EXPECT_FALSE(source_available("gex_state", {}, p));
    p.feed.gex_has_state = true;
    EXPECT_TRUE(resolve_heatmap_series({"gex_state", "vol", "zero"}, p).ok());

    // An empty same-day series gives the frame's reason, even with a far surface recorded.
    p.heatmaps.expiry_heatmap_series[{"delta_heatmap_series", "next"}] = live_surface({1, 1});
    const std::pair<std::optional<std::string>, std::string> reasons[] = {
        {std::nullopt, "Waiting for data..."},
        {"no_oi", "No open interest yet for Mar14"},
        {"day_closed", "Day closed"},
        {"nosuch", "Waiting for data..."},
    };
    // Set once for the whole loop, but just the "no_oi" text uses it: 20260314 is shown as Mar14.
    // An unknown code reads the same as no code.
    p.frame.oi_expiration = "20260314";
    for (const auto& [code, text] : reasons) {
        p.frame.unfit_reason = code;
        const auto r = resolve_heatmap_series({"delta", "vol", "next"}, p);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.reason, text);
        EXPECT_EQ(r.category, "zero");
    }
}

TEST(HeatmapSeries, SourceAvailability) {
    ChartParams p;
    // charm without a surface: recorded history, else whether the frame may project.
    EXPECT_TRUE(source_available("charm", {}, p));  // a raw feed may project
    // A precomputed feed rules out projection, so from here charm depends on recorded history or
    // on a surface.
    p.feed.precomputed_feed = FeedFamily::Precomputed;
    EXPECT_FALSE(source_available("charm", {}, p));
    p.heatmaps.charm_hist_heatmap_series = recorded({{1}});
    EXPECT_TRUE(source_available("charm", {}, p));

    // gamma on "oi": either weighting's series; an all-zero series is available.
    const HeatmapSpec oi{"gamma", "oi", "zero"};
    EXPECT_FALSE(source_available("gamma", oi, p));
    // Being available asks whether a series exists, not whether it has non-zero cells. The request
    // is for "oi" while just the "vol" series is filled, so either one is enough.
    p.heatmaps.gex_heatmap_series = recorded({{0, 0}});
    EXPECT_TRUE(source_available("gamma", oi, p));
    p.heatmaps.gex_heatmap_series = {};
    // With the vol series cleared, a choice that has a live view and a null history must count by
    // itself.
    p.heatmaps.gex_heatmap_series_oi = HeatmapSeriesChoice{live_surface({1}), nullptr};
    EXPECT_TRUE(source_available("gamma", oi, p));
    EXPECT_FALSE(source_available("nosuch", oi, p));

    // The projection surface itself.
    p.heatmaps.charm_hist_heatmap_series = {};
    StrikeAxisPool pool;
    p.heatmaps.charm_heatmap_series = std::make_shared<const std::vector<LiveHeatmapItem>>(
        std::vector{make_heatmap_item(pool, 1.0, 5000.0, std::vector<double>{5000.0}, {2.0}, std::nullopt)});
    EXPECT_TRUE(source_available("charm", {}, p));
    EXPECT_TRUE(resolve_heatmap_series({"charm", "vol", "zero"}, p).ok());
}

}  // namespace
}  // namespace pelko::heatmap_spec
