// The history view of a day reads in the family and units of the feed its file records, on
// every road to that day: a day begun in this run (with yesterday's day in the folder or not),
// the next day after a day roll, another instrument's day after a switch, the first day again
// after a switch back, today's day after a Delete ALL that kept it. What the panels are handed is
// compared with what a start again on the same folder hands them for the same row.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <QSlider>

#include <fmt/format.h>

#include "config/config_manager.h"
#include "controllers/session_probe.h"
#include "data/history_manager.h"
#include "data/history_probe.h"
#include "gui/panels/metrics_sidebar.h"
#include "gui/panels/metrics_sidebar_probe.h"
#include "gui/sliders/time_slider.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/workspace/workspace.h"
#include "gui/workspace/workspace_probe.h"
#include "main_window_fixture.h"
#include "managers/chart_params.h"
#include "support/frame_builder.h"
#include "support/history_fixtures.h"
#include "support/pump_until.h"

namespace pelko::test {
namespace {

namespace fs = std::filesystem;

// What the panels show of a frame's family, by "what/aspect": each panel's titles and the
// family and units of the chart record it was handed, the sidebar's exposure rows.
using Look = std::map<std::string, std::string>;

std::string family_of(const ChartParams& cp) {
    return fmt::format("{} x{} per {}", cp.feed.frame_precomputed() ? "pre-computed" : "raw",
                       cp.feed.exposure_units.dollars_per_unit, cp.feed.exposure_units.charm_per);
}

Look look_at(MainWindow& w) {
    Look look;
    if (const ChartParamsPtr& cp = detail::WorkspaceProbe::last_chart_params(*P::workspace(w)))
        look["window/family"] = family_of(*cp);
    for (BasePanel* p : P::workspace(w)->panels()) {
        const std::string who = p->PANEL_ID;
        look[who + "/title"] = p->PANEL_TITLE;
        look[who + "/tab"] = p->DOCK_TAB_TITLE.value_or("(none)");
        if (auto* s = dynamic_cast<MetricsSidebar*>(p)) {
            using S = detail::MetricsSidebarProbe;
            if (const ChartParamsPtr& cp = S::last_chart_params(*s)) look["sidebar/family"] = family_of(*cp);
            for (const char* key : {"ov_net_vanna", "ov_net_charm", "ov_net_delta"}) {
                const auto& rows = S::on_screen_rows(*s);
                const auto it = rows.find(key);
                look[std::string("sidebar/") + key] =
                    it == rows.end() ? "(not on screen)" : it->second.last_text.value_or("(unset)");
            }
        }
    }
    return look;
}

// The keys whose values differ, with both values.
std::string differences(const Look& got, const Look& want) {
    std::string out;
    for (const auto& [key, value] : want) {
        const auto it = got.find(key);
        const std::string mine = it == got.end() ? "(missing)" : it->second;
        if (mine != value) out += "\n  " + key + ": " + mine + "  (wanted: " + value + ")";
    }
    return out;
}

class MainWindowDayFamily : public MainWindowFixture {
public:
    void SetUp() override {
        MainWindowFixture::SetUp();
        config::DATA_FEEDS().put("active_feed", "gexbot");
    }

    MainWindow& start() { return start_with_panels_on_days_clock(); }

    // A live frame of the pre-computed feed at `t`, on the clock of its own moment; its vanna,
    // charm and delta sum to 30 stored units each (30M on the feed's scale), so the sidebar
    // shows their units.
    void push_at(UtcTime t) {
        clock.set(t);
        auto f = std::make_shared<DataPackage>(FrameBuilder().precomputed().at(t).spot(5800.0 + 0.5 * frames_pushed).build());
        StrikeTable gex = *f->gex_data;
        for (const char* column : {"net_vanna", "net_charm", "net_delta"}) {
            std::vector<double> values = gex.column(column);
            for (double& v : values) v += 30.0 / static_cast<double>(values.size());
            gex.set_column(column, std::move(values));
        }
        f->gex_data = std::make_shared<const StrikeTable>(std::move(gex));
        mgr().push(std::move(f));
        ++frames_pushed;
    }

    // The history view of the open day at its first row, as a click on the timeline opens it.
    Look history_view_at_first_row(UtcTime first) {
        MainWindow& w = *window;
        TimeSlider& timeline = *P::time_slider(w);
        store().wait_for_writes();
        pump_qt_events();
        timeline.slider->setValue(1);
        timeline.slider->setValue(0);
        const bool shown = pump_until([&] {
            const ChartParamsPtr& cp = detail::WorkspaceProbe::last_chart_params(*P::workspace(w));
            return !w.session()->is_live_mode() && cp && cp->frame.snapshot_timestamp == first;
        });
        EXPECT_TRUE(shown) << "the day's first row was never shown";
        return look_at(w);
    }
};

TEST_F(MainWindowDayFamily, TheHistoryViewOfADayReadsInItsFeedsFamilyOnEveryRoad) {
    enum class Road { FreshDay, AfterYesterday, DayRoll, Switch, SwitchBack, DeleteAll };
    struct Case {
        Road road;
        const char* what;
    } cases[] = {
        {Road::FreshDay, "a day begun in this run"},
        {Road::AfterYesterday, "a day begun in this run, yesterday's file in the folder"},
        {Road::DayRoll, "the next day after a day roll"},
        {Road::Switch, "another instrument's day begun after a switch"},
        {Road::SwitchBack, "the first day again after a switch back"},
        {Road::DeleteAll, "today's day after a Delete ALL that kept it"},
    };
    const UtcTime monday = at("2026-01-12T15:00:00+00:00");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.reset();
        logs.clear();
        std::error_code ec;
        fs::remove_all(data_dir(), ec);
        config::UI_SETTINGS().erase("last_instrument_gexbot");  // each road starts on SPX
        clock.set(first_frame);
        frames_pushed = 0;

        // A fresh data folder (or one with yesterday's day), the pre-computed feed connected,
        // three rows recorded.
        if (c.road == Road::AfterYesterday) {
            fs::create_directories(data_dir());
            make_day_file(data_dir() / "SPX_Pelko_GEXBOT_08012026.db",
                          DaySpec{}.with_rows(3).with_feed("gexbot").with_first_ts("2026-01-08T15:00:00+00:00"));
        }
        MainWindow& w = start();
        connect_live();
        for (int i = 0; i < 3; ++i) push_at(first_frame + STEP_S * i);
        UtcTime first = first_frame;
        std::string instrument = "SPX";
        switch (c.road) {
            case Road::FreshDay:
            case Road::AfterYesterday: break;
            case Road::DayRoll:
                for (int i = 0; i < 3; ++i) push_at(monday + STEP_S * i);
                first = monday;
                break;
            case Road::Switch:
            case Road::SwitchBack:
                store().wait_for_writes();
                P::switch_instrument(w, get_registry().get("NDX"), true);
                mgr().succeed();
                for (int i = 3; i < 6; ++i) push_at(first_frame + STEP_S * i);
                first = first_frame + STEP_S * 3;
                instrument = "NDX";
                if (c.road == Road::Switch) break;
                store().wait_for_writes();
                P::switch_instrument(w, get_registry().get("SPX"), true);
                mgr().succeed();
                for (int i = 6; i < 9; ++i) push_at(first_frame + STEP_S * i);
                first = first_frame;
                instrument = "SPX";
                break;
            case Road::DeleteAll: {
                store().wait_for_writes();
                const fs::path bin = tmp.path() / "bin";
                fs::create_directories(bin);
                detail::HistoryProbe::set_move_to_trash(store(), [bin](const fs::path& f) -> std::optional<fs::path> {
                    std::error_code e;
                    fs::rename(f, bin / f.filename(), e);
                    return e ? std::nullopt : std::optional(bin / f.filename());
                });
                const fs::path today = store().current_file();
                test::delete_all_to_trash(store(), w.session()->recording_file());
                ASSERT_TRUE(fs::exists(today));
                P::sessions_deleted(w);
                for (int i = 3; i < 6; ++i) push_at(first_frame + STEP_S * i);
                break;
            }
        }
        ASSERT_TRUE(SessionProbe::is_live_mode(*w.session()));
        ASSERT_EQ(w.session()->instrument().id(), instrument);

        const Look in_this_run = history_view_at_first_row(first);
        const fs::path day = store().current_file();

        // A start again on the same folder, on the same day and row.
        window.reset();
        start();
        ASSERT_EQ(store().current_file(), day) << "the start again opened another day";
        const Look again = history_view_at_first_row(first);
        // The pre-computed family's titles and units, as the start again shows them.
        const Look family = {
            {"window/family", "pre-computed x1000000 per hr"},
            {"sidebar/family", "pre-computed x1000000 per hr"},
            {"exposure_1/tab", "Classic Exposure"},
            {"heatmap_1/tab", "Classic Heatmap"},
            {"sidebar/ov_net_vanna", "+30.0M"},
            {"sidebar/ov_net_charm", "+30.0M/hr"},
            {"sidebar/ov_net_delta", "+30.0M"},
        };
        EXPECT_EQ(differences(again, family), "") << "the start again";
        EXPECT_EQ(differences(in_this_run, again), "") << fmt::format("{} aspects looked at", in_this_run.size());
    }
}

}  // namespace
}  // namespace pelko::test
