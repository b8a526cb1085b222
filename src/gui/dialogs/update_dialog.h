#pragma once
// The modal dialog through which the program replaces itself with one version: it confirms,
// downloads and verifies the installer through its own updater, and once the user confirms again
// hands the install to the restart watcher and leaves through the main window's normal close.
// Two modes share that road: "update" (a newer version was found) and "version_history" (one
// version picked from the rollback menu). On the release-page road the action button only opens
// the release page in the browser and closes the dialog; nothing is downloaded or run.
//
// Every way out ends as Rejected and passes through done(), which cancels a running download.
// The updater's results are queued, so one may land after the close: from then on they are
// dropped (an error only logged).
//
// Version texts come from the network: one reaches the download address (percent-encoded) and
// the rich-text labels (escaped) only when it is a plain version.

#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "core/logger.h"
#include "gui/dialogs/update_services.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace pelko {

inline constexpr const char* UPDATE_MODE = "update";
inline constexpr const char* VERSION_HISTORY_MODE = "version_history";
inline constexpr int UPDATE_DIALOG_WIDTH = 400;

// URL_DOWNLOAD_VERSIONED for `version` percent-encoded; empty when it is not a plain version.
std::string update_download_url(const std::string& version);

class UpdateDialog final : public QDialog {
    Q_OBJECT
public:
    UpdateDialog(std::string current_version, std::optional<std::string> latest_version,
                 std::optional<std::vector<std::string>> available_versions = std::nullopt,
                 std::string mode = UPDATE_MODE, QWidget* parent = nullptr, UpdateDialogServices services = {});

    void done(int result) override;

private:
    friend struct UpdateDialogProbe;
    bool _history() const { return _mode == VERSION_HISTORY_MODE; }
    std::string _way_out_text() const;
    void _setup_ui();
    void _connect_signals();
    void _apply_theme();
    void _update_version_label();
    void _on_update_clicked();
    void _on_progress(int percent);
    void _on_download_complete();
    void _on_error(const QString& message);
    void _on_update_ready();
    void _install_update();
    void _shutdown_and_quit();

    std::string current_version;
    std::optional<std::string> latest_version;
    std::string _mode;
    std::string _target_version;
    bool _download_started = false;
    bool _closed = false;
    UpdateDialogServices _services;
    std::string _download_url;
    UpdaterLink* updater = nullptr;  // a child of the dialog; none on the release-page road
    QLabel* title_label = nullptr;
    QLabel* version_label = nullptr;  // "update" mode only
    QLabel* status_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPushButton* later_btn = nullptr;
    QPushButton* update_btn = nullptr;
    Logger _log;
};

}  // namespace pelko
