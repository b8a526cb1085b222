#pragma once
// The assembled program on the shipped sample day, as a test fixture: the real main window over
// the shipped feeds and the real store, in fresh data and configuration folders, reached as a
// user reaches it (its timeline, its launchers, its Settings button). Header-only, but for
// drawn_faults, which the composition test defines.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <DockAreaWidget.h>
#include <DockWidget.h>
#include <gtest/gtest.h>

#include "config/config_manager.h"
#include "config/test_config_support.h"
#include "core/resource_path.h"
#include "data/history_library.h"
#include "data/history_probe.h"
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

namespace pelko::composition {

namespace fs = std::filesystem;
using test::pump_until;

// The moments of the day the checks run at, as fractions of the timeline.
constexpr double MOMENTS[] = {0.10, 0.50, 0.90};

// The frame the panel last took; null before any.
inline const ChartParams* frame_of(BasePanel& p) {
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

inline bool holds_frame_at(BasePanel& p, UtcTime moment) {
    const ChartParams* cp = frame_of(p);
    return cp != nullptr && cp->frame.snapshot_timestamp == moment;
}

// Every drawn fault is one line of text; none: the panel drew what its frame carries.
using Faults = std::vector<std::string>;
// What `p` failed to draw of its frame; none: the panel drew what its frame carries.
Faults drawn_faults(BasePanel& p);

inline bool borrows_levels(BasePanel* p) {
    auto* b = dynamic_cast<BarChartPanel*>(p);
    return b != nullptr && !barchart_spec::borrowed_market_levels(*detail::BarChartPanelProbe::traits(*b)).empty();
}

// ---- the window as a user reaches it

// Clicks `button` of the next message box titled `title` once it runs its own loop; the box is
// looked for again on each turn of that loop.
inline void answer_box(QObject* scope, const QString& title, QMessageBox::StandardButton button, bool* answered) {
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
    // The size the window is shown at (clamped to its minimum), and its minimum as it was shown.
    QSize start_size{1600, 900};
    QSize shown_minimum;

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
        window->resize(start_size);
        window->show();
        // What the window system was given as the window appeared.
        shown_minimum = window->windowHandle()->minimumSize();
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

    bool heatmaps_drawn() const {
        for (BasePanel* p : panels())
            if (auto* h = dynamic_cast<HeatmapPanel*>(p))
                if (detail::HeatmapChartProbe::state(*detail::HeatmapPanelProbe::chart(*h))._image.isNull()) return false;
        return true;
    }

    // At each moment every panel holds that moment's frame and drew its data.
    void check_every_panel_at_every_moment(const char* phase) {
        for (const double fraction : MOMENTS) {
            SCOPED_TRACE(std::string(phase) + " at " + std::to_string(static_cast<int>(fraction * 100)) + " %");
            const UtcTime moment = scrub_to(fraction);
            ASSERT_TRUE(pump_until([&] { return not_holding(moment).empty(); }))
                << "panels without the frame of the moment:" << not_holding(moment);
            // A heatmap's surface comes from a render job that may be queued behind a redraw the
            // timeline's late re-read asked for: the look waits for the surface, not a pause.
            ASSERT_TRUE(pump_until([&] { return heatmaps_settled() && heatmaps_drawn(); }));
            for (BasePanel* p : panels())
                for (const std::string& fault : drawn_faults(*p)) ADD_FAILURE() << fault;
        }
    }

    // Clicks `button`, which opens a modal `Dialog`, and runs `body` inside it once it shows;
    // `body` ends it, and a body that leaves it open has it rejected.
    template <class Dialog>
    void in_dialog(QAbstractButton* button, const std::function<void(Dialog&)>& body) {
        ASSERT_NE(button, nullptr);
        bool ran = false;
        // Ends any look still queued when the press returns.
        QObject scope;
        std::function<void()> when_open;
        when_open = [&] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) dialog = window->findChild<Dialog*>();
            if (dialog == nullptr || !dialog->isVisible()) {
                QTimer::singleShot(0, &scope, when_open);
                return;
            }
            ran = true;
            body(*dialog);
            if (dialog->isVisible()) dialog->reject();
        };
        QTimer::singleShot(0, &scope, when_open);
        button->click();
        EXPECT_TRUE(ran) << Dialog::staticMetaObject.className() << " never opened";
    }

    // Presses the status bar's Settings button and runs `body` inside the open dialog; `body`
    // ends it (Save or Cancel). A body that leaves it open has it cancelled.
    void in_settings_dialog(const std::function<void(SettingsDialog&)>& body) {
        QPushButton* button = nullptr;
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->toolTip() == QStringLiteral("Settings")) button = b;
        ASSERT_NE(button, nullptr) << "no Settings button";
        in_dialog<SettingsDialog>(button, [&](SettingsDialog& d) {
            body(d);
            if (d.isVisible()) d.on_cancel();
        });
    }

    // The Local Database page lists the sample day with its size; selecting it enables Load and
    // Export.
    void check_local_database_page() {
        in_settings_dialog([&](SettingsDialog& d) {
            using P = detail::SettingsDialogProbe;
            // The rows are read on the file pool.
            EXPECT_TRUE(pump_until([&] { return !P::sessions_awaited(d); }));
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

    // Settings → Local Database → "Delete ALL sessions", both boxes answered as a user answers
    // them; the files go to a bin of the test's own.
    void delete_all_sessions() {
        const fs::path bin = tmp.path() / "bin";
        fs::create_directories(bin);
        detail::HistoryProbe::set_move_to_trash(window->session()->store(), [bin](const fs::path& f) -> std::optional<fs::path> {
            std::error_code ec;
            fs::rename(f, bin / f.filename(), ec);
            return ec ? std::nullopt : std::optional(bin / f.filename());
        });
        in_settings_dialog([&](SettingsDialog& d) {
            QObject scope;
            bool confirmed = false, told = false;
            answer_box(&scope, QStringLiteral("Delete all sessions?"), QMessageBox::Yes, &confirmed);
            answer_box(&scope, QStringLiteral("Sessions deleted"), QMessageBox::Ok, &told);
            detail::SettingsDialogProbe::delete_all_btn(d)->click();
            EXPECT_TRUE(confirmed) << "no confirmation box";
            // The files move on the file pool; the closing box opens once they have.
            EXPECT_TRUE(test::pump_until([&] { return told; })) << "no closing box";
            d.on_cancel();
        });
        test::pump_qt_events();
        ASSERT_FALSE(fs::exists(sample_file));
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

}  // namespace pelko::composition
