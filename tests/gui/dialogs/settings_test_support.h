#pragma once
// A Settings dialog over a private configuration store, with every message box, file dialog, URL
// and nested dialog answered by a script the test holds; beside it an owner that does what the
// main window does with the preview signals (writes the previewed values into CHART_SETTINGS,
// applies a previewed theme after writing its chart defaults).

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDialog>

#include "gui/dialogs/settings_dialog.h"
#include "gui/dialogs/settings_dialog_probe.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "gui/window/window_test_support.h"

namespace pelko::test {

struct ScriptedSeam {
    std::vector<MessageRequest> messages;
    std::deque<QMessageBox::StandardButton> answers;  // then Ok (or NoButton for a question)
    std::vector<QUrl> urls;
    std::vector<SaveFileRequest> save_requests;
    QString save_answer;
    std::function<int(QDialog&)> on_exec = [](QDialog&) { return int(QDialog::Rejected); };

    DialogSeam seam() {
        DialogSeam s;
        s.message = [this](QWidget*, const MessageRequest& r) {
            messages.push_back(r);
            if (!answers.empty()) {
                const auto a = answers.front();
                answers.pop_front();
                return a;
            }
            return r.buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::NoButton;
        };
        s.save_file_name = [this](QWidget*, const SaveFileRequest& r) {
            save_requests.push_back(r);
            return save_answer;
        };
        s.open_url = [this](const QUrl& u) {
            urls.push_back(u);
            return true;
        };
        s.exec = [this](QDialog& d) { return on_exec(d); };
        return s;
    }
};

// The owner's side of the preview signals, as the main window wires them.
inline void wire_like_owner(SettingsDialog& d) {
    auto& chart = config_manager().CHART_SETTINGS;
    QObject::connect(&d, &SettingsDialog::grid_changed, &d, [&chart](double v) { chart.put("grid_alpha", v); });
    QObject::connect(&d, &SettingsDialog::line_thickness_changed, &d,
                     [&chart](double v) { chart.put("line_thickness", v); });
    QObject::connect(&d, &SettingsDialog::bar_style_changed, &d,
                     [&chart](bool v) { chart.put("bar_rounded_caps", v); });
    QObject::connect(&d, &SettingsDialog::bar_fill_changed, &d, [&chart](int v) { chart.put("bar_fill_pct", v); });
    QObject::connect(&d, &SettingsDialog::theme_changed, &d, [](const QString& id) {
        apply_chart_defaults(id.toStdString(), false);
        get_theme_manager().apply_theme(id.toStdString());
    });
}

class SettingsTest : public ::testing::Test {
protected:
    WindowSandbox sandbox;
    ScriptedSeam script;
    std::unique_ptr<SettingsDialog> dialog;
    std::function<HistoryManager*()> history;
    std::function<std::optional<std::filesystem::path>()> recording;
    TrashWording trash = TrashWording::Trash;

    ConfigManager& cfg() { return *sandbox.store; }

    SettingsDialog& make(bool prepare = true) {
        SettingsDialogOptions o;
        o.seam = script.seam();
        o.history = history;
        o.recording_file = recording;
        o.trash = trash;
        dialog = std::make_unique<SettingsDialog>(nullptr, std::move(o));
        if (prepare) dialog->prepare_for_show();
        return *dialog;
    }
    void TearDown() override {
        if (cfg().in_preview()) cfg().end_preview(false);
        dialog.reset();
    }
};

using Probe = detail::SettingsDialogProbe;

}  // namespace pelko::test
