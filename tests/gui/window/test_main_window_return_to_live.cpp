// The way back to live from another day file, by Go Live and by Delete all: every panel, the
// sidebar and the source badge show today's recorded day as a fresh start on the same files
// shows it, and nothing of the day that was viewed; scrubbed back, today starts at its first row.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <QPushButton>
#include <QSlider>

#include <fmt/format.h>

#include "controllers/session_probe.h"
#include "data/history_manager.h"
#include "data/history_probe.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_probe.h"
#include "gui/charts/timeseries_chart.h"
#include "gui/charts/timeseries_chart_probe.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/dialogs/sample_download.h"
#include "gui/panels/heatmap_panel.h"
#include "gui/panels/heatmap_panel_probe.h"
#include "gui/panels/metrics_sidebar.h"
#include "gui/panels/metrics_sidebar_probe.h"
#include "gui/panels/timeseries_panel_base.h"
#include "gui/panels/timeseries_panel_probe.h"
#include "gui/sliders/time_slider.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/widgets/source_badge.h"
#include "gui/workspace/workspace.h"
#include "gui/workspace/workspace_probe.h"
#include "main_window_fixture.h"
#include "managers/coordinator_probe.h"
#include "managers/data_coordinator.h"
#include "support/frame_builder.h"
#include "support/history_fixtures.h"
#include "support/pump_until.h"

namespace pelko::test {
namespace {

namespace fs = std::filesystem;

// What one look at the window shows, by "what/aspect": each panel's series and their time
// spans, each chart's colour scale and time range, the sidebar's rows and the badge.
using Look = std::map<std::string, std::string>;

template <class Point>
double epoch_of(const Point& p) {
    if constexpr (requires { p.epoch; }) return p.epoch;
    else return std::get<0>(p);
}

template <class Range>
std::string span_of(const Range& points) {
    if (points.size() == 0) return "none";
    return fmt::format("{} from {:.0f} to {:.0f}", points.size(), epoch_of(points.front()), epoch_of(points.back()));
}

// A daily series: its length and its first and last dates.
std::string days_of(const std::vector<std::pair<std::string, double>>& days) {
    if (days.empty()) return "none";
    return fmt::format("{} from {} to {}", days.size(), days.front().first, days.back().first);
}

std::string span_of(const HeatmapSeriesChoice& c) {
    if (c.live) return "live " + span_of(*c.live);
    return c.history ? "file " + span_of(*c.history) : "none";
}

void look_at_frame(Look& look, const std::string& who, const ChartParams& cp) {
    const ChartSeries& s = cp.series;
    look[who + "/straddle"] = span_of(s.straddle_chart_series);
    look[who + "/gamma_regime"] = span_of(s.gamma_regime_series);
    look[who + "/net_gamma_vol"] = span_of(s.net_gamma_vol_series);
    look[who + "/order_flow"] = span_of(s.order_flow_series);
    look[who + "/delta_flow"] = span_of(s.delta_flow_series);
    look[who + "/spot_path"] = span_of(s.full_day_spot_path);
    const ChartHeatmaps& h = cp.heatmaps;
    look[who + "/gex_heatmap"] = span_of(h.gex_heatmap_series);
    look[who + "/gex_heatmap_state"] = span_of(h.gex_heatmap_series_state);
    look[who + "/charm_hist_heatmap"] = span_of(h.charm_hist_heatmap_series);
    look[who + "/charm_projection"] = span_of(*h.charm_heatmap_series);
    look[who + "/vrp_daily"] = days_of(*cp.daily.vrp_daily_series);
    look[who + "/net_charm"] = fmt::format("{}", cp.curves.net_charm.value_or(0.0));
}

Look look_at(MainWindow& w) {
    Look look;
    // What the window handed its panels, shown or behind a tab.
    if (const ChartParamsPtr& cp = detail::WorkspaceProbe::last_chart_params(*P::workspace(w))) look_at_frame(look, "window", *cp);
    for (BasePanel* p : P::workspace(w)->panels()) {
        const std::string who = p->PANEL_ID;
        if (auto* h = dynamic_cast<HeatmapPanel*>(p)) {
            if (const ChartParamsPtr& cp = detail::HeatmapPanelProbe::last_chart_params(*h)) look_at_frame(look, who, *cp);
            HeatmapChart& chart = *detail::HeatmapPanelProbe::chart(*h);
            const auto& st = detail::HeatmapChartProbe::state(chart);
            look[who + "/colour_scale"] = fmt::format("{} {} x{}", st._last_vmax, detail::HeatmapChartProbe::value_per(chart),
                                                      detail::HeatmapChartProbe::value_scale(chart));
            look[who + "/time_range"] = st._grid_epochs && !st._grid_epochs->empty()
                                            ? fmt::format("{} columns from {:.0f} to {:.0f}", st._grid_epochs->size(),
                                                          st._grid_epochs->front(), st._grid_epochs->back())
                                            : "none";
            look[who + "/empty_message"] = detail::HeatmapChartProbe::empty_message(chart).toStdString();
        } else if (auto* t = dynamic_cast<TimeseriesPanelBase*>(p)) {
            if (const ChartParamsPtr& cp = detail::TimeseriesPanelBaseProbe::last_chart_params(*t)) look_at_frame(look, who, *cp);
            const auto& chart = detail::TimeseriesPanelBaseProbe::chart(*t);
            const TimeseriesRowsPtr rows = chart ? detail::TimeSeriesChartProbe::series(*chart) : nullptr;
            look[who + "/rows"] = rows ? span_of(*rows) : "none";
        } else if (auto* s = dynamic_cast<MetricsSidebar*>(p)) {
            using S = detail::MetricsSidebarProbe;
            for (const auto& [key, row] : S::on_screen_rows(*s)) look["sidebar/" + key] = row.last_text.value_or("(unset)");
            look["sidebar/daily_series"] = days_of(*S::last_daily_series(*s));
        }
    }
    const SourceBadge& badge = *P::source_badge(w);
    look["badge"] = fmt::format("{} {} {}", badge.feed_id().toStdString(), badge.live() ? "live" : "recorded",
                                badge.toolTip().toStdString());
    return look;
}

// The keys whose values differ, with both values.
std::string differences(const Look& got, const Look& want) {
    std::string out;
    for (const auto& [key, value] : want) {
        const auto it = got.find(key);
        const std::string mine = it == got.end() ? "(missing)" : it->second;
        if (mine != value) out += "\n  " + key + ": " + mine + "  (a fresh start: " + value + ")";
    }
    for (const auto& [key, value] : got)
        if (!want.contains(key)) out += "\n  " + key + ": " + value + "  (a fresh start has none)";
    return out;
}

class MainWindowReturnToLive : public MainWindowFixture {
public:
    fs::path sample;

    void SetUp() override {
        MainWindowFixture::SetUp();
        config::DATA_FEEDS().put("active_feed", "gexbot");
    }

    MainWindow& start() { return start_with_panels_on_days_clock(); }

    // The shipped day of the broker feed, as the demo offer files it.
    void file_the_sample_day() {
        const fs::path download = data_dir() / SHIPPED_SAMPLE_NAME;
        fs::copy_file(fs::path(PELKO_SAMPLE_DAY), download);
        sample = rename_sample_file(download);
    }

    // The live view of `frame`.
    Look live_look(const DataPackagePtr& frame) {
        window->update_chart_display(frame);
        return look_at(*window);
    }
};

TEST_F(MainWindowReturnToLive, BothRoadsBackShowTodayAsAFreshStartShowsIt) {
    enum class Road { GoLive, DeleteAll };
    for (const Road road : {Road::GoLive, Road::DeleteAll}) {
        SCOPED_TRACE(road == Road::GoLive ? "Go Live" : "Delete all");
        window.reset();
        std::error_code ec;
        fs::remove_all(data_dir(), ec);
        frames_pushed = 0;

        // Live on the pre-computed feed, recording since 10:00.
        MainWindow& w = start();
        connect_live();
        for (int i = 0; i < 12; ++i) push_frame();
        ASSERT_TRUE(SessionProbe::is_live_mode(*w.session()));
        const DataPackagePtr live_frame = P::last_snapshot(w);
        ASSERT_NE(live_frame, nullptr);
        const fs::path today = store().current_file();

        // A day of the broker feed opened from the local database; its charm projection lands.
        file_the_sample_day();
        w.load_history_file(sample);
        ASSERT_FALSE(SessionProbe::is_live_mode(*w.session()));
        ASSERT_TRUE(pump_until([&] { return CoordinatorProbe::charm_heatmap_projection(coordinator()) != nullptr; }))
            << "the viewed day's projection never landed";
        // The live day goes on while the other day is on screen.
        for (int i = 0; i < 6; ++i) push_frame();
        store().wait_for_writes();

        if (road == Road::GoLive) {
            P::time_slider(w)->go_live_button->click();
        } else {
            // As the Local Database page does: every day file to the bin but the one being recorded.
            const fs::path bin = tmp.path() / "bin";
            fs::create_directories(bin);
            detail::HistoryProbe::set_move_to_trash(store(), [bin](const fs::path& f) -> std::optional<fs::path> {
                std::error_code e;
                fs::rename(f, bin / f.filename(), e);
                return e ? std::nullopt : std::optional(bin / f.filename());
            });
            test::delete_all_to_trash(store(), w.session()->recording_file());
            ASSERT_FALSE(fs::exists(sample));
            ASSERT_TRUE(fs::exists(today));
            P::sessions_deleted(w);
        }
        ASSERT_TRUE(SessionProbe::is_live_mode(*w.session()));
        ASSERT_EQ(store().current_file(), today);
        const Look back_live = live_look(live_frame);
        store().wait_for_writes();

        // Scrubbed back to the first recorded moment, today's series are there from their start.
        TimeSlider& timeline = *P::time_slider(w);
        ASSERT_TRUE(pump_until([&] { return timeline.timestamps.size() == 18; })) << timeline.timestamps.size();
        timeline.slider->setValue(0);
        ASSERT_TRUE(pump_until([&] {
            const ChartParamsPtr& cp = detail::WorkspaceProbe::last_chart_params(*P::workspace(w));
            return cp && cp->frame.snapshot_timestamp == first_frame;
        })) << "the first moment was never shown";
        const Look first_moment = look_at(w);
        const double t0 = first_frame.seconds();
        for (const char* series : {"delta_flow", "gamma_regime", "net_gamma_vol", "spot_path"})
            EXPECT_EQ(first_moment.at(std::string("window/") + series), fmt::format("1 from {:.0f} to {:.0f}", t0, t0))
                << series << " at the first moment";
        for (const char* heatmap : {"gex_heatmap", "charm_hist_heatmap"})
            EXPECT_TRUE(first_moment.at(std::string("window/") + heatmap).starts_with(fmt::format("live 18 from {:.0f}", t0)))
                << heatmap << ": " << first_moment.at(std::string("window/") + heatmap);

        // A fresh start on the same files, connected as before.
        window.reset();
        MainWindow& fresh = start();
        ASSERT_EQ(store().current_file(), today) << "the fresh start opened another file";
        connect_live();
        SessionProbe::first_live_data(*fresh.session());
        ASSERT_TRUE(SessionProbe::is_live_mode(*fresh.session()));
        const Look fresh_live = live_look(live_frame);

        EXPECT_EQ(differences(back_live, fresh_live), "") << "live";
    }
}

}  // namespace
}  // namespace pelko::test
