#pragma once
// The fixtures of the window's slider routing and of its services, shared by the files whose
// tests belong to those suites (the pure wheel and screenshot arithmetic, and the window-level
// routing and services), since one suite runs on one fixture. Header-only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDialog>
#include <QSlider>
#include <QStatusBar>

#include "config/config_manager.h"
#include "gui/dialogs/update_dialog.h"
#include "gui/dialogs/update_dialog_probe.h"
#include "gui/sliders/strike_range_slider.h"
#include "gui/sliders/time_window_slider.h"
#include "gui/window/top_control_bar.h"
#include "gui/window/top_control_bar_probe.h"
#include "gui/workspace/workspace_probe.h"
#include "main_window_fixture.h"
#include "managers/update_checker.h"

namespace pelko::test {

class SliderRouting : public MainWindowFixture {
protected:
    TopControlBar& bar() { return *P::top_bar(*window); }
    QSlider& strikes() { return *bar().strike_range_slider(); }
    QSlider& times() { return *bar().time_window_slider(); }
    void set_linked(bool linked) { detail::TopControlBarProbe::link_btn(bar())->setChecked(linked); }
    // The record shown last, held so that a later record cannot reuse its address.
    const ChartParams* shown_params() {
        held_params = detail::WorkspaceProbe::last_chart_params(*P::workspace(*window));
        return held_params.get();
    }
    ChartParamsPtr held_params;
    // Builds the window with a frame on screen; the re-render check compares the params shown.
    MainWindow& build_showing() {
        MainWindow& w = build();
        w.update_chart_display(std::make_shared<DataPackage>());
        return w;
    }
    bool rerendered(const ChartParams*& before) {
        const ChartParams* now = shown_params();
        const bool changed = now != before;
        before = now;
        return changed;
    }
    static int stored(const char* key) { return config::APP_SETTINGS().value<int>(key, -1); }
};

class WindowServices : public MainWindowFixture {
protected:
    // Laid out at a fixed size, so the status bar has its real place.
    MainWindow& build_shown() {
        MainWindow& w = build();
        w.resize(1000, 760);
        w.show();
        QCoreApplication::processEvents();
        return w;
    }
    QStatusBar& status_bar() { return *window->findChild<QStatusBar*>(); }
    // The status bar's upper edge in the window.
    int bar_top() { return status_bar().mapTo(window.get(), QPoint(0, 0)).y(); }

    // The update dialogs run, by the latest version each offered, and what each one answers.
    std::vector<std::string> dialogs;
    int dialog_result = QDialog::Rejected;
    std::function<void()> while_open;

    MainWindow& build_counting() {
        MainWindow& w = build();
        P::exec_update_dialog(w) = [this](QWidget& d) {
            auto* dialog = qobject_cast<UpdateDialog*>(&d);
            EXPECT_NE(dialog, nullptr);
            EXPECT_EQ(d.parentWidget(), window.get());
            EXPECT_EQ(dialog ? UpdateDialogProbe::mode(*dialog) : "", UPDATE_MODE);
            EXPECT_EQ(dialog ? UpdateDialogProbe::current_version(*dialog) : "", "1.0.0");
            dialogs.push_back(dialog ? UpdateDialogProbe::latest_version(*dialog).value_or("?") : "?");
            if (while_open) while_open();
            return dialog_result;
        };
        return w;
    }
    static std::optional<UpdateInfo> answer(bool available, std::string latest) {
        return UpdateInfo{available, "1.0.0", std::move(latest), std::nullopt};
    }
    bool pulsing() { return detail::TopControlBarProbe::notif_sources(*P::top_bar(*window)).count("update") == 1; }
};

}  // namespace pelko::test
