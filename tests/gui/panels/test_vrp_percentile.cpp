// The 3M percentile as the Overall View and the Daily VRP panel show it, fed the same frame: the
// live value ranks against the stored days before the live day, never against its own slot.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QWidget>

#include "gui/panels/daily_vrp_panel.h"
#include "gui/panels/daily_vrp_panel_probe.h"
#include "gui/panels/metrics_sidebar.h"
#include "gui/panels/metrics_sidebar_probe.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/theme_test_support.h"
#include "managers/chart_params.h"

namespace pelko::test {
namespace {

using Pairs = std::vector<std::pair<std::string, double>>;
// 2026-03-16 20:00 UTC: the close of the session of Monday 16 March, the live day.
constexpr double CLOSE_0316 = 1'773'691'200.0;
constexpr const char* LIVE_DAY = "2026-03-16";

// `n` stored days 0.010, 0.011, ... on consecutive dates of 2025; the last one dated `last_day`
// when given.
std::shared_ptr<const Pairs> stored_days(int n, const std::string& last_day) {
    auto out = std::make_shared<Pairs>();
    for (int i = 0; i < n; ++i) {
        char date[32];
        std::snprintf(date, sizeof date, "2025-%02d-%02d", 1 + i / 28, 1 + i % 28);
        out->emplace_back(date, 0.01 + 0.001 * i);
    }
    if (!last_day.empty()) out->back().first = last_day;
    return out;
}

TEST(VrpPercentile, BothPanelsRankTheLiveValueAgainstTheDaysBeforeIt) {
    struct Case {
        const char* name;
        int stored;
        std::string last_day;
        double live;
        const char* pct;
    };
    const Case cases[] = {
        // 64 stored, the last the live day's partial row: the 63 days before it are the window.
        {"below every earlier day", 64, LIVE_DAY, 0.001, "0.0%"},
        {"at the lowest earlier day", 64, LIVE_DAY, 0.010, "1.6%"},
        {"above every earlier day", 64, LIVE_DAY, 0.5, "100.0%"},
        // The partial row's own value (0.073) is no reference value.
        {"between the window and its own slot", 64, LIVE_DAY, 0.0725, "100.0%"},
        // No row of the live day: the last 63 stored days.
        {"no row of the live day", 64, "", 0.011, "1.6%"},
        {"only the live day stored", 1, LIVE_DAY, 0.02, "--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThemeSandbox theme;
        auto frame = std::make_shared<ChartParams>();
        frame->daily.vrp_daily_series = stored_days(c.stored, c.last_day);
        frame->levels.vrp_global = c.live;
        frame->gtbr.session_close_epoch = CLOSE_0316;
        const auto now = [] { return UtcTime::from_seconds(CLOSE_0316 - 3600); };

        QWidget host;
        host.resize(1000, 1000);
        auto sidebar = BasePanel::create<MetricsSidebar>(&host, std::nullopt, now);
        sidebar->resize(260, 700);
        host.show();
        auto panel = BasePanel::create<DailyVRPPanel>(nullptr, std::nullopt, now);
        panel->resize(600, 400);

        sidebar->update_data(frame, PanelView{});
        panel->update_data(frame, PanelView{});
        const QString in_sidebar = detail::MetricsSidebarProbe::row(*sidebar, "portrait", "dvp_percentile").value->text();
        const QString in_panel = detail::DailyVRPPanelProbe::row(*panel, "dvp_percentile").full_value->text();
        EXPECT_EQ(in_panel.toStdString(), c.pct);
        EXPECT_EQ(in_sidebar.toStdString(), c.pct);
    }
}

}  // namespace
}  // namespace pelko::test
