// MainWindow services: the screenshot and the periodic update notice. (The sidebar pins and the
// usage state read by the usage ping live with the chrome.)

#include <ctime>
#include <exception>

#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QStatusBar>

#include "gui/dialogs/update_dialog.h"
#include "gui/window/main_window.h"
#include "gui/window/main_window_onboarding.h"
#include "gui/window/top_control_bar.h"
#include "gui/window/window_services.h"
#include "managers/update_checker.h"

namespace pelko {

// ============================================================================================
// Screenshot
// ============================================================================================

QImage screenshot_image(const QMainWindow& window, const QPixmap& grabbed) {
    const QImage image = grabbed.toImage();
    const QStatusBar* bar = window.findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    const bool bar_shown = bar != nullptr && bar->isVisibleTo(&window);
    // Everything from the bar's upper edge down goes: the bar, and any window margin below it.
    const int strip = bar_shown ? window.height() - bar->mapTo(&window, QPoint(0, 0)).y() : 0;
    return image.copy(window_services::screenshot_crop(image.size(), strip, grabbed.devicePixelRatio(), bar_shown));
}

void MainWindow::take_screenshot() {
    try {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const QString name = window_services::default_screenshot_name(local);
        const QString answer = _ask_screenshot_path
                                   ? _ask_screenshot_path(name)
                                   : QFileDialog::getSaveFileName(this, QStringLiteral("Save Screenshot"), name,
                                                                  QStringLiteral("PNG Images (*.png);;All Files (*)"));
        if (answer.isEmpty()) return;  // cancelled
        const QString path = window_services::with_png_suffix(answer);
        // Rendered only now, so the closed save dialog is not in the picture.
        const QImage image = screenshot_image(*this, grab());
        const std::string file_name = QFileInfo(path).fileName().toStdString();
        if (!image.save(path, "PNG")) {
            // A folder without write access, a full disk: the user must not believe it was kept.
            _log->warn("[UI] Screenshot could not be saved to {}", path.toStdString());
            show_passing_status("Screenshot failed", file_name);
            return;
        }
        show_passing_status("Screenshot saved", file_name);
    } catch (const std::exception& e) {
        _log->error("Screenshot error: {}", e.what());
    } catch (...) {
        _log->error("Screenshot error: unknown error");
    }
}

// ============================================================================================
// Periodic update notice
// ============================================================================================

void MainWindow::_check_for_update_notification() {
    try {
        // Bound to the window: an answer that arrives after it has gone is dropped.
        auto answer = [this](std::optional<UpdateInfo> info) { _on_update_check_result(info); };
        if (_start_update_check) _start_update_check(this, std::move(answer));
        else update_checker().check_for_update_async(this, std::move(answer));
    } catch (const std::exception& e) {
        _log->error("[UPDATE] Update check failed (non-fatal): {}", e.what());
    }
}

void MainWindow::note_update_check(const std::optional<UpdateInfo>& update_info) {
    _update_check_failed = !update_info || update_info->failure;
}

void MainWindow::_on_update_check_result(const std::optional<UpdateInfo>& update_info) {
    note_update_check(update_info);
    // A failed check or no newer version leaves an earlier positive answer in force.
    if (!update_info || !update_info->update_available) return;
    try {
        _log->info("[UPDATE] New version detected: {}", update_info->latest_version.value_or("None"));
        _update_available = true;
        _latest_version = update_info->latest_version;
        if (top_control_bar) top_control_bar->start_update_pulse();
        if (_update_dialog_shown_this_session) return;
        // Set before the dialog exists: an answer arriving while it is open must not open another.
        _update_dialog_shown_this_session = true;
        auto* dialog = new UpdateDialog(update_info->current_version, update_info->latest_version, std::nullopt,
                                        UPDATE_MODE, this);
        const int result = _exec_update_dialog ? _exec_update_dialog(*dialog) : dialog->exec();
        // "Later", Escape or the close button: a dot flies from where the dialog stood to the
        // home button. The dialog stays until the event loop next runs, for the animation to read.
        if (result == QDialog::Rejected) _onboarding->_animate_fly_to_home(dialog);
        dialog->deleteLater();
    } catch (const std::exception& e) {
        _log->error("[UPDATE] Update notification failed (non-fatal): {}", e.what());
    }
}

}  // namespace pelko
