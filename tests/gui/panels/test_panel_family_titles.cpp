// A panel's title follows the family of the data on screen, on every road: the live family judged
// from the frame, a replayed day's from the feed that recorded it, for a panel that draws the
// frame and for one whose tab lies behind another alike, whatever feed was active when the panel
// was built.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/panels/barchart_panel.h"
#include "gui/panels/heatmap_panel.h"
#include "gui/panels/panel_view.h"
#include "gui/panels/timeseries_panel.h"
#include "gui/theme/theme_test_support.h"
#include "managers/chart_assembler.h"
#include "managers/chart_params.h"
#include "support/exposure_fixtures.h"
#include "support/timeseries_frames.h"

namespace pelko {
namespace {

// A live frame of the pre-computed feed: the state column it ships.
DataPackage live_gexbot_frame() {
    DataPackage f;
    f.gex_data = test::table({{"strike", {5790.0, 5791.0}}, {"net_gex", {1.0, -1.0}}, {"net_gex_state", {2.0, -2.0}}});
    return f;
}

// A recorded frame as a replay reads it back: no shipped curves, no state column.
DataPackage recorded_frame() {
    DataPackage f;
    f.gex_data = test::table({{"strike", {5790.0, 5791.0}}, {"net_gex", {1.0, -1.0}}});
    return f;
}

// The chart record of a frame of `family` while GexBot is connected, with the flow series that
// family records.
ChartParamsPtr record_of(FeedFamily family) {
    const bool pre = family == FeedFamily::Precomputed;
    ChartParams p = test::ExposureFrame{}.build();
    p.series = test::TimeseriesFrame{.precomputed = pre, .order_flow = pre ? 0 : 5, .delta_flow = pre ? 5 : 0}.build().series;
    p.feed.precomputed_feed = family;
    p.feed.feed_precomputed = FeedFamily::Precomputed;
    p.feed.gex_has_state = pre;
    return std::make_shared<const ChartParams>(std::move(p));
}

TEST(PanelFamilyTitles, TheTitleFollowsTheFamilyOfTheDataOnScreenOnEveryRoad) {
    test::ThemeSandbox theme;
    Section& ui = theme.store->UI_SETTINGS;
    ui.put("heatmap_1_spec", "charm");
    ui.put("exposure_1_spec", "classic/delta/zero/oi");
    ui.erase("timeseries_1_spec");
    // The panels were built while the broker feed was the active one (a first start on it).
    theme.store->DATA_FEEDS.put("active_feed", "ibkr");
    struct Road {
        const char* what;
        DataPackage frame;
        bool live;
        std::optional<std::string> recorded_feed;  // replay: the feed that recorded the day
        FeedFamily family;
        std::vector<std::string> titles;  // charm heatmap, delta exposure, flow time series
    };
    const std::vector<std::string> state = {"State Charm Heatmap", "State Delta Exposure", "Delta Flow"};
    const std::vector<std::string> broker = {"Charm Heatmap", "Delta Exposure", "Options Activity"};
    const Road roads[] = {
        {"a live GexBot frame", live_gexbot_frame(), true, std::nullopt, FeedFamily::Precomputed, state},
        {"a replayed GexBot day", recorded_frame(), false, "gexbot", FeedFamily::Precomputed, state},
        {"a replayed IBKR day", recorded_frame(), false, "ibkr", FeedFamily::Raw, broker},
        {"back to live", live_gexbot_frame(), true, std::nullopt, FeedFamily::Precomputed, state},
    };
    struct Panels {
        std::unique_ptr<HeatmapPanel> heatmap = BasePanel::create<HeatmapPanel>("heatmap_1");
        std::unique_ptr<BarChartPanel> exposure = BasePanel::create<BarChartPanel>("exposure_1");
        std::unique_ptr<TimeseriesPanel> flow = BasePanel::create<TimeseriesPanel>("timeseries_1");
        std::vector<BasePanel*> all() const { return {heatmap.get(), exposure.get(), flow.get()}; }
    };
    Panels drawn, behind;  // fed every frame, and behind another tab
    for (const Road& r : roads) {
        SCOPED_TRACE(r.what);
        const FeedFamily judged =
            frame_feed_family(r.frame, r.live, r.live ? std::optional<std::string>("gexbot") : r.recorded_feed);
        ASSERT_EQ(judged, r.family);
        const ChartParamsPtr record = record_of(judged);
        for (std::size_t i = 0; i < r.titles.size(); ++i) {
            drawn.all()[i]->update_data(record, PanelView{});
            behind.all()[i]->follow_undrawn_frame(record);
            EXPECT_EQ(drawn.all()[i]->DOCK_TAB_TITLE, r.titles[i]);
            EXPECT_EQ(behind.all()[i]->DOCK_TAB_TITLE, r.titles[i]);
            EXPECT_EQ(drawn.all()[i]->PANEL_TITLE.substr(0, r.titles[i].size()), r.titles[i]);
        }
    }
}

}  // namespace
}  // namespace pelko
