// The assembled program on the shipped sample day: the real main window over the shipped feeds and
// the real store, in fresh data and configuration folders, with one panel of every registered type
// on screen. At three moments of the day every panel must hold the frame of that moment and have
// drawn its data; then the feed is switched away and back through the Settings dialog, and the
// same holds again. The window is reached as a user reaches it (its timeline, its launchers, its
// Settings button) and each panel is read through its own probe.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <DockAreaWidget.h>
#include <DockWidget.h>
#include <gtest/gtest.h>

#include "config/config_manager.h"
#include "config/test_config_support.h"
#include "core/resource_path.h"
#include "data/history_library.h"
#include "data/providers/factory.h"
#include "data/providers/gexbot/connection_manager.h"
#include "data/providers/ibkr/connection_manager.h"
#include "data/providers/ibkr/contract_spec.h"
#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/daily_vrp_chart_probe.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_probe.h"
#include "gui/charts/heatmap_spec.h"
#include "gui/charts/iv_hv_chart.h"
#include "gui/charts/iv_hv_chart_probe.h"
#include "gui/charts/skew_chart_probe.h"
#include "gui/charts/straddle_chart_probe.h"
#include "gui/charts/timeseries_chart_probe.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/dialogs/sample_download.h"
#include "gui/dialogs/settings_database_page.h"
#include "gui/dialogs/settings_dialog.h"
#include "gui/dialogs/settings_dialog_probe.h"
#include "gui/panels/atm_straddle_panel.h"
#include "gui/panels/atm_straddle_panel_probe.h"
#include "gui/panels/barchart_elements.h"
#include "gui/panels/barchart_panel.h"
#include "gui/panels/barchart_panel_probe.h"
#include "gui/panels/barchart_spec.h"
#include "gui/panels/daily_vrp_panel.h"
#include "gui/panels/daily_vrp_panel_probe.h"
#include "gui/panels/gamma_regime_panel.h"
#include "gui/panels/heatmap_panel.h"
#include "gui/panels/heatmap_panel_probe.h"
#include "gui/panels/metrics_sidebar.h"
#include "gui/panels/metrics_sidebar_probe.h"
#include "gui/panels/risk_premium_panel.h"
#include "gui/panels/timeseries_panel.h"
#include "gui/panels/timeseries_panel_probe.h"
#include "gui/panels/vol_skew_panel.h"
#include "gui/panels/vol_skew_panel_probe.h"
#include "gui/sliders/time_slider.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/theme/theme_manager.h"
#include "gui/window/main_window.h"
#include "gui/window/top_control_bar.h"
#include "gui/workspace/panel_families.h"
#include "support/pump_until.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;
using test::pump_until;

// The moments of the day the checks run at, as fractions of the timeline.
constexpr double MOMENTS[] = {0.10, 0.50, 0.90};

bool is_placeholder(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() || t == QStringLiteral("\u2014") || t == QStringLiteral("--") || t == QStringLiteral("-");
}

// ---- what one panel holds and has drawn, by panel type

// The frame the panel last took; null before any.
const ChartParams* frame_of(BasePanel& p) {
    const auto get = [](const ChartParamsPtr& cp) { return cp.get(); };
    if (auto* s = dynamic_cast<MetricsSidebar*>(&p)) return get(detail::MetricsSidebarProbe::last_chart_params(*s));
    if (auto* b = dynamic_cast<BarChartPanel*>(&p)) return get(detail::BarChartPanelProbe::last_chart_params(*b));
    if (auto* h = dynamic_cast<HeatmapPanel*>(&p)) return get(detail::HeatmapPanelProbe::last_chart_params(*h));
    if (auto* t = dynamic_cast<TimeseriesPanelBase*>(&p))
        return get(detail::TimeseriesPanelBaseProbe::last_chart_params(*t));
    if (auto* a = dynamic_cast<ATMStraddlePanel*>(&p)) return get(detail::ATMStraddlePanelProbe::last_chart_params(*a));
    if (auto* v = dynamic_cast<VolSkewPanel*>(&p)) return get(detail::VolSkewPanelProbe::last_chart_params(*v));
    if (auto* d = dynamic_cast<DailyVRPPanel*>(&p)) return get(detail::DailyVRPPanelProbe::last_chart_params(*d));
    if (auto* r = dynamic_cast<VolatilitySpreadPanel*>(&p)) return get(r->last_chart_params());
    return nullptr;
}

bool holds_frame_at(BasePanel& p, UtcTime moment) {
    const ChartParams* cp = frame_of(p);
    return cp != nullptr && cp->frame.snapshot_timestamp == moment;
}

// Every drawn fault is one line of text; none: the panel drew what its frame carries.
using Faults = std::vector<std::string>;

std::string plain(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText().toStdString();
}

// Every row on screen: the sample day carries what each of them reads. The volatility index's
// daily change is measured from the close before the file's last (11.48 to 10.43).
void sidebar_shows_values(MetricsSidebar& s, Faults& out) {
    const auto& rows = detail::MetricsSidebarProbe::on_screen_rows(s);
    if (rows.empty()) out.push_back("the sidebar has no rows on screen");
    for (const auto& [key, row] : rows)
        if (!row.value || is_placeholder(row.value->text())) out.push_back("sidebar row " + key + " shows no value");
    const auto vol = rows.find("vol_index_price");
    if (vol == rows.end() || !vol->second.value) {
        out.push_back("the sidebar shows no Vol Index row");
        return;
    }
    if (const std::string text = plain(vol->second.value->text()); text != "10.43 (-9.1%) (R9 P15)")
        out.push_back("the Vol Index row reads " + text);
    if (const QString tip = vol->second.value->toolTip();
        !tip.contains(QStringLiteral("\nPrev Close: 11.48  |  Change: -1.05 (-9.1%)")))
        out.push_back("the Vol Index tooltip reads " + tip.toStdString());
}

bool borrows_levels(BasePanel* p) {
    auto* b = dynamic_cast<BarChartPanel*>(p);
    return b != nullptr && !barchart_spec::borrowed_market_levels(*detail::BarChartPanelProbe::traits(*b)).empty();
}

// The market levels the source borrows are drawn as level lines at the frame's values.
void bar_chart_draws_borrowed_levels(BarChartPanel& p, const ChartParams& cp, Faults& out) {
    BarChart& chart = *detail::BarChartPanelProbe::chart(p);
    const auto& overlays = detail::BarChartProbe::level_overlays(chart);
    if (detail::BarChartProbe::strikes(chart).empty()) out.push_back(p.PANEL_ID + " draws no bars");
    for (const MarketLevel& m : barchart_spec::borrowed_market_levels(*detail::BarChartPanelProbe::traits(p))) {
        const std::optional<double> want = m.element == "zero_gamma" ? cp.levels.zero_gamma : cp.levels.max_pain;
        const auto it = std::find_if(overlays.begin(), overlays.end(),
                                     [&](const auto& e) { return e.first == m.element; });
        if (!want) out.push_back(p.PANEL_ID + ": the frame has no " + std::string(m.element));
        else if (it == overlays.end() || it->second == nullptr || !it->second->wants())
            out.push_back(p.PANEL_ID + " draws no borrowed " + std::string(m.element));
        else if (it->second->value() != want)
            out.push_back(p.PANEL_ID + " draws borrowed " + std::string(m.element) + " off the frame's value");
    }
}

std::size_t points_of(const HeatmapPath& path) { return path.values ? path.values->size() : 0; }

// The spot path moves with the day, and every level the source draws as a path has points.
void heatmap_draws_paths(HeatmapPanel& p, Faults& out) {
    HeatmapChart& chart = *detail::HeatmapPanelProbe::chart(p);
    auto& s = detail::HeatmapChartProbe::state(chart);
    if (s._image.isNull()) out.push_back(p.PANEL_ID + " draws no surface");
    if (!s._overlay_spot || points_of(*s._overlay_spot) < 2) {
        out.push_back(p.PANEL_ID + " spot path has no points");
    } else {
        const auto& v = *s._overlay_spot->values;
        if (std::all_of(v.begin(), v.end(), [&](double x) { return x == v.front(); }))
            out.push_back(p.PANEL_ID + " spot path is flat");
    }
    for (const auto& [name, column] : heatmap_spec::path_columns_of(*detail::HeatmapPanelProbe::traits(p))) {
        if (name == "spot_price") continue;
        const auto it = std::find_if(s._overlay_levels.begin(), s._overlay_levels.end(),
                                     [&](const auto& e) { return e.first == name; });
        if (it == s._overlay_levels.end() || points_of(it->second) < 2)
            out.push_back(p.PANEL_ID + " level path " + name + " has no points");
    }
}

// The rows a time-series panel's chart was handed last.
const TimeseriesRowsPtr& chart_rows(TimeseriesPanelBase& p) {
    return detail::TimeSeriesChartProbe::series(*detail::TimeseriesPanelBaseProbe::chart(p));
}

void timeseries_draws_rows(TimeseriesPanelBase& p, Faults& out) {
    if (const TimeseriesRowsPtr& rows = chart_rows(p); !rows || rows->size() < 2)
        out.push_back(p.PANEL_ID + " draws no series");
}

// Options Activity: the sample's recorded sell shares, both sides, in every row drawn.
void options_activity_draws_sell_shares(TimeseriesPanel& p, Faults& out) {
    const TimeseriesRowsPtr& rows = chart_rows(p);
    if (!rows || rows->size() < 2) {
        out.push_back(p.PANEL_ID + " draws no series");
        return;
    }
    for (const TimeseriesRow& row : *rows)
        if (!row.field(1) || !row.field(2)) {
            out.push_back(p.PANEL_ID + " draws a row without its call and put sell shares");
            return;
        }
}

void straddle_draws_path(ATMStraddlePanel& p, Faults& out) {
    if (detail::StraddleChartProbe::spot_t(*detail::ATMStraddlePanelProbe::chart(p)).size() < 2)
        out.push_back(p.PANEL_ID + " draws no path");
}

void skew_draws_smile(VolSkewPanel& p, Faults& out) {
    const SkewChart& chart = *detail::VolSkewPanelProbe::chart(p);
    const auto& ivs = detail::SkewChartProbe::call_ivs(chart);
    if (detail::SkewChartProbe::strikes(chart).size() < 2 ||
        std::none_of(ivs.begin(), ivs.end(), [](double x) { return std::isfinite(x) && x > 0.0; }))
        out.push_back(p.PANEL_ID + " draws no smile");
}

void daily_vrp_draws_bars(DailyVRPPanel& p, Faults& out) {
    const auto& bars = detail::DailyVRPChartProbe::bars(*detail::DailyVRPPanelProbe::chart(p));
    if (!bars || bars->empty()) out.push_back(p.PANEL_ID + " draws no daily bars");
}

void spread_draws_daily_series(VolatilitySpreadPanel& p, Faults& out) {
    const auto& daily = detail::IVvsHVChartProbe::daily_series(*p.iv_hv_chart());
    if (!daily || daily->empty()) out.push_back(p.PANEL_ID + " draws no daily series");
}

Faults drawn_faults(BasePanel& p) {
    Faults out;
    const ChartParams* cp = frame_of(p);
    if (cp == nullptr) return {p.PANEL_ID + " holds no frame"};
    if (auto* s = dynamic_cast<MetricsSidebar*>(&p)) sidebar_shows_values(*s, out);
    else if (auto* b = dynamic_cast<BarChartPanel*>(&p)) bar_chart_draws_borrowed_levels(*b, *cp, out);
    else if (auto* h = dynamic_cast<HeatmapPanel*>(&p)) heatmap_draws_paths(*h, out);
    else if (auto* t = dynamic_cast<TimeseriesPanel*>(&p)) options_activity_draws_sell_shares(*t, out);
    else if (auto* g = dynamic_cast<GammaRegimePanel*>(&p)) timeseries_draws_rows(*g, out);
    else if (auto* a = dynamic_cast<ATMStraddlePanel*>(&p)) straddle_draws_path(*a, out);
    else if (auto* v = dynamic_cast<VolSkewPanel*>(&p)) skew_draws_smile(*v, out);
    else if (auto* d = dynamic_cast<DailyVRPPanel*>(&p)) daily_vrp_draws_bars(*d, out);
    else if (auto* r = dynamic_cast<VolatilitySpreadPanel*>(&p)) spread_draws_daily_series(*r, out);
    else out.push_back(p.PANEL_ID + " is a panel type these checks do not know");
    return out;
}

// ---- the window as a user reaches it

// An environment variable set while it lives, then put back as it was.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const fs::path& value) : _name(name) {
        if (const char* old = std::getenv(name)) _previous = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (_previous) ::setenv(_name, _previous->c_str(), 1);
        else ::unsetenv(_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* _name;
    std::optional<std::string> _previous;
};

class ScreenComposition : public ::testing::Test {
protected:
    test::TempDir tmp;
    // Whatever the program keeps of its own (logs, lock, exports) stays in the test's folders.
    ScopedEnv data_dir_env{"TL_PELKO_DATA_DIR", tmp.path()};
    ScopedEnv config_dir_env{"TL_PELKO_CONFIG_DIR", tmp.path() / "config"};
    test::ConfigSandbox cfg;
    std::unique_ptr<ConfigManager> store;
    ConfigManager* previous_store = nullptr;
    fs::path sample_file;
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        // The shipped factory configuration in an empty configuration folder.
        cfg.write_defaults(nlohmann::ordered_json::parse(
            test::TempDir::read(fs::path(PELKO_RESOURCE_DIR) / "default_config.json")));
        store = cfg.make();
        previous_store = set_config_manager(store.get());
        get_theme_manager().apply_theme("tallmere");
        // The feeds the program ships, registered as its start-up does.
        register_contract_registry_with_factory();
        register_gexbot_feed();
        register_ibkr_feed();
        // The demo offer's road: the shipped day lands in an empty data folder and is renamed.
        const fs::path data = tmp.path() / "historical_data";
        fs::create_directories(data);
        const fs::path download = data / SHIPPED_SAMPLE_NAME;
        fs::copy_file(fs::path(PELKO_SAMPLE_DAY), download);
        sample_file = rename_sample_file(download);
        ASSERT_NE(sample_file, download) << "the sample kept its download name";
        ASSERT_TRUE(fs::exists(get_resource_path("data/providers/ibkr/contracts.json")))
            << "no resources at " << get_resource_path("").string();

        MainWindow::Options options;
        options.data_dir = data;
        window = std::make_unique<MainWindow>(options);
        window->resize(1600, 900);
        window->show();
        ASSERT_TRUE(pump_until([&] { return window->first_show_completed(); }));
    }
    void TearDown() override {
        window.reset();
        test::pump_qt_events();
        clear_feed_registrations();
        get_theme_manager().apply_theme("tallmere");
        set_config_manager(previous_store);
    }

    TimeSlider& timeline() const {
        auto* t = window->findChild<TimeSlider*>();
        EXPECT_NE(t, nullptr);
        return *t;
    }
    bool day_is_open() const {
        const TimeSlider& t = timeline();
        return t.has_history_data() && t.timestamps.size() > 100 && t.slider != nullptr &&
               t.slider->maximum() + 1 == static_cast<int>(t.timestamps.size());
    }

    std::vector<BasePanel*> panels() const {
        std::vector<BasePanel*> out;
        for (BasePanel* p : window->findChildren<BasePanel*>()) out.push_back(p);
        return out;
    }
    static ads::CDockWidget* dock_of(QWidget* w) {
        for (QWidget* up = w; up != nullptr; up = up->parentWidget())
            if (auto* d = qobject_cast<ads::CDockWidget*>(up)) return d;
        return nullptr;
    }

    // One instance of every registered panel type: the default layout's, and a launcher click for
    // each type it lacks. Every instance is brought to the front of its dock area.
    void open_every_panel_type() {
        const auto has = [&](const std::function<bool(const std::string&)>& is_of) {
            const auto all = panels();
            return std::any_of(all.begin(), all.end(), [&](BasePanel* p) { return is_of(p->PANEL_ID); });
        };
        for (const PanelFamily& f : FAMILIES()) {
            const auto of_family = [&](const std::string& id) {
                return std::find(f.slot_ids.begin(), f.slot_ids.end(), id) != f.slot_ids.end();
            };
            if (has(of_family)) continue;
            emit window->control_bar()->launcher_clicked(QString::fromStdString(f.launcher_id));
            ASSERT_TRUE(pump_until([&] { return has(of_family); })) << "no " << f.key << " panel opened";
        }
        for (const SingletonFamily& f : SINGLETON_FAMILIES()) {
            const auto of_base = [&](const std::string& id) { return singleton_base(id) == f.base; };
            if (has(of_base)) continue;
            emit window->control_bar()->launcher_clicked(QString::fromStdString(f.base));
            ASSERT_TRUE(pump_until([&] { return has(of_base); })) << "no " << f.base << " panel opened";
        }
        open_an_exposure_panel_that_borrows_levels();
        for (BasePanel* p : panels())
            if (ads::CDockWidget* d = dock_of(p)) {
                if (d->isClosed()) d->toggleView(true);
                d->setAsCurrentTab();
            }
        test::pump_qt_events();
    }

    // A source that carries neither PFlip nor Max Pain borrows them: one more exposure panel from
    // the launcher, switched to such a source in its drawer, unless one is open already.
    void open_an_exposure_panel_that_borrows_levels() {
        auto all = panels();
        if (std::any_of(all.begin(), all.end(), borrows_levels)) return;
        const PanelFamily& exposure = FAMILIES().at("exposure");
        const auto before = all.size();
        emit window->control_bar()->launcher_clicked(QString::fromStdString(exposure.launcher_id));
        ASSERT_TRUE(pump_until([&] { return panels().size() > before; })) << "no second exposure panel opened";
        for (BasePanel* p : panels())
            if (auto* b = dynamic_cast<BarChartPanel*>(p); b != nullptr && detail::BarChartPanelProbe::drawer(*b) &&
                                                            std::find(all.begin(), all.end(), p) == all.end())
                detail::BarChartPanelProbe::drawer_set(*b, "source", DrawerValue(barchart_spec::source_label("delta", false)));
        all = panels();
        ASSERT_TRUE(std::any_of(all.begin(), all.end(), borrows_levels)) << "no exposure panel borrows levels";
    }

    // Moves the scrubber to `fraction` of the day, as a drag would, and answers the moment shown.
    UtcTime scrub_to(double fraction) {
        TimeSlider& t = timeline();
        const int last = t.slider->maximum();
        const int position = static_cast<int>(std::lround(fraction * last));
        t.slider->setValue(position);
        return t.timestamps.at(static_cast<std::size_t>(position)).time;
    }

    std::string not_holding(UtcTime moment) const {
        std::string out;
        for (BasePanel* p : panels())
            if (!holds_frame_at(*p, moment)) out += " " + p->PANEL_ID;
        return out;
    }
    // Render jobs of the heatmaps in flight: their surfaces land when these end.
    bool heatmaps_settled() const {
        for (BasePanel* p : panels())
            if (auto* h = dynamic_cast<HeatmapPanel*>(p))
                if (detail::HeatmapChartProbe::state(*detail::HeatmapPanelProbe::chart(*h))._render_job_active)
                    return false;
        return true;
    }

    // At each moment every panel holds that moment's frame and drew its data.
    void check_every_panel_at_every_moment(const char* phase) {
        for (const double fraction : MOMENTS) {
            SCOPED_TRACE(std::string(phase) + " at " + std::to_string(static_cast<int>(fraction * 100)) + " %");
            const UtcTime moment = scrub_to(fraction);
            ASSERT_TRUE(pump_until([&] { return not_holding(moment).empty(); }))
                << "panels without the frame of the moment:" << not_holding(moment);
            ASSERT_TRUE(pump_until([&] { return heatmaps_settled(); }));
            for (BasePanel* p : panels())
                for (const std::string& fault : drawn_faults(*p)) ADD_FAILURE() << fault;
        }
    }

    // Presses the status bar's Settings button and runs `body` inside the open dialog; `body`
    // ends it (Save or Cancel). A body that leaves it open has it cancelled.
    void in_settings_dialog(const std::function<void(SettingsDialog&)>& body) {
        QPushButton* button = nullptr;
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->toolTip() == QStringLiteral("Settings")) button = b;
        ASSERT_NE(button, nullptr) << "no Settings button";
        bool ran = false;
        // Ends any look still queued when the press returns.
        QObject scope;
        std::function<void()> when_open;
        when_open = [&] {
            auto* dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) dialog = window->findChild<SettingsDialog*>();
            if (dialog == nullptr || !dialog->isVisible()) {
                QTimer::singleShot(0, &scope, when_open);
                return;
            }
            ran = true;
            body(*dialog);
            if (dialog->isVisible()) dialog->on_cancel();
        };
        QTimer::singleShot(0, &scope, when_open);
        button->click();
        EXPECT_TRUE(ran) << "the Settings dialog never opened";
    }

    // The Local Database page lists the sample day with its size; selecting it enables Load and
    // Export.
    void check_local_database_page() {
        in_settings_dialog([&](SettingsDialog& d) {
            using P = detail::SettingsDialogProbe;
            QListWidget* list = P::sessions_list(d);
            QListWidgetItem* sample = nullptr;
            for (int i = 0; i < list->count(); ++i)
                if (fs::path(list->item(i)->data(Qt::UserRole).toString().toStdString()) == sample_file)
                    sample = list->item(i);
            if (sample == nullptr) {
                ADD_FAILURE() << "the Local Database page does not list " << sample_file.filename() << " ("
                              << list->count() << " sessions listed)";
                return;
            }
            const QString size = settings_page::format_size(history_library::file_size_with_siblings(sample_file));
            EXPECT_TRUE(sample->text().contains(size)) << sample->text().toStdString() << " lacks " << size.toStdString();
            list->setCurrentItem(sample);
            EXPECT_TRUE(P::session_load_btn(d)->isEnabled());
            EXPECT_TRUE(P::session_export_btn(d)->isEnabled());
        });
    }

    // Chooses `feed` in the Settings dialog and saves: the window rebuilds its session.
    void switch_feed(const std::string& feed) {
        in_settings_dialog([&](SettingsDialog& d) {
            detail::SettingsDialogProbe::set_feed(d, feed);
            d.on_save();
        });
        ASSERT_NE(window->session(), nullptr);
        ASSERT_EQ(window->session()->feed(), feed);
    }
};

TEST_F(ScreenComposition, EveryPanelTypeDrawsTheSampleDayBeforeAndAfterAFeedSwitch) {
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened";
    ASSERT_NO_FATAL_FAILURE(open_every_panel_type());
    ASSERT_NO_FATAL_FAILURE(check_every_panel_at_every_moment("on the sample day"));
    ASSERT_NO_FATAL_FAILURE(check_local_database_page());

    ASSERT_NO_FATAL_FAILURE(switch_feed("gexbot"));
    ASSERT_TRUE(pump_until([&] { return !timeline().has_history_data(); }))
        << "the other feed opened a day it has not recorded";
    ASSERT_NO_FATAL_FAILURE(switch_feed("ibkr"));
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened again";
    ASSERT_NO_FATAL_FAILURE(open_every_panel_type());
    ASSERT_NO_FATAL_FAILURE(check_every_panel_at_every_moment("after a feed switch and back"));
    ASSERT_NO_FATAL_FAILURE(check_local_database_page());
}

// ---- Settings → General → "Reset to Defaults", answered through the real message boxes

// Clicks `button` of the next message box titled `title` once it runs its own loop; the box is
// looked for again on each turn of that loop.
void answer_box(QObject* scope, const QString& title, QMessageBox::StandardButton button, bool* answered) {
    QTimer::singleShot(10, scope, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->windowTitle() != title || !box->isVisible()) {
            answer_box(scope, title, button, answered);
            return;
        }
        *answered = true;
        box->button(button)->click();
    });
}

std::vector<std::string> panel_ids(const MainWindow& w) {
    std::vector<std::string> out;
    for (BasePanel* p : w.findChildren<BasePanel*>()) out.push_back(p->PANEL_ID);
    std::sort(out.begin(), out.end());
    return out;
}

class ResetInTheWindow : public ScreenComposition {
protected:
    // The window as a user leaves it: more panels, another theme and strike range, a drawer
    // setting changed; and what the reset keeps: the feed's port, the recording interval.
    void change_what_a_user_changes() {
        emit window->control_bar()->launcher_clicked(QString::fromStdString(FAMILIES().at("exposure").launcher_id));
        const auto before = defaults.size();
        ASSERT_TRUE(pump_until([&] { return panel_ids(*window).size() > before; }));
        config::UI_SETTINGS().put("theme", std::string("forest"));
        config::APP_SETTINGS().put("strike_range", 120);
        config::IBKR_CONFIG().put("port", 4002);
        config::HISTORY_SETTINGS().put("snapshot_interval_seconds", 30);
        config::save_config();
    }
    // Presses the button in the open dialog and answers the boxes; the dialog is left by Cancel.
    void press_reset(QMessageBox::StandardButton answer) {
        in_settings_dialog([&](SettingsDialog& d) {
            QObject scope;
            bool confirmed = false, told = false;
            answer_box(&scope, QStringLiteral("Reset to Defaults"), answer, &confirmed);
            if (answer == QMessageBox::Yes) answer_box(&scope, QStringLiteral("Reset Complete"), QMessageBox::Ok, &told);
            detail::SettingsDialogProbe::factory_reset_btn(d)->click();
            EXPECT_TRUE(confirmed) << "no confirmation box";
            EXPECT_EQ(told, answer == QMessageBox::Yes);
            test::pump_qt_events();
        });
        test::pump_qt_events();
    }
    std::vector<std::string> defaults;
};

TEST_F(ResetInTheWindow, YesPutsTheInterfaceBackAndKeepsTheFeedAndRecordingAfterARestart) {
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened";
    defaults = panel_ids(*window);
    ASSERT_NO_FATAL_FAILURE(change_what_a_user_changes());
    ASSERT_NO_FATAL_FAILURE(press_reset(QMessageBox::Yes));

    const auto check = [&](const MainWindow& w, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(panel_ids(w), defaults);
        EXPECT_EQ(config::UI_SETTINGS().value<std::string>("theme", ""), "tallmere");
        EXPECT_EQ(config::APP_SETTINGS().value<int>("strike_range", 0), 40);
        EXPECT_EQ(config::IBKR_CONFIG().value<int>("port", 0), 4002);
        EXPECT_EQ(config::HISTORY_SETTINGS().value<int>("snapshot_interval_seconds", 0), 30);
    };
    check(*window, "at once");
    const auto stored_layout = config::UI_STATE().value<std::string>("workspace_state", "");
    EXPECT_FALSE(stored_layout.empty());

    // A restart: the window closes, the configuration is read again from its file.
    window.reset();
    test::pump_qt_events();
    set_config_manager(previous_store);
    store = cfg.make();
    set_config_manager(store.get());
    MainWindow::Options options;
    options.data_dir = tmp.path() / "historical_data";
    window = std::make_unique<MainWindow>(options);
    window->resize(1600, 900);
    window->show();
    ASSERT_TRUE(pump_until([&] { return window->first_show_completed(); }));
    check(*window, "after a restart");
}

TEST_F(ResetInTheWindow, NoChangesNothing) {
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened";
    defaults = panel_ids(*window);
    ASSERT_NO_FATAL_FAILURE(change_what_a_user_changes());
    const auto opened = panel_ids(*window);
    ASSERT_NO_FATAL_FAILURE(press_reset(QMessageBox::No));
    EXPECT_EQ(panel_ids(*window), opened);
    EXPECT_EQ(config::UI_SETTINGS().value<std::string>("theme", ""), "forest");
    EXPECT_EQ(config::APP_SETTINGS().value<int>("strike_range", 0), 120);
}

}  // namespace
}  // namespace pelko
