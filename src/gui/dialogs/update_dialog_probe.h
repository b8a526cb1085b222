#pragma once
// Test seam of the update dialog: its texts, buttons and flags. Only tests include this header.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "gui/dialogs/update_dialog.h"

namespace pelko {

struct UpdateDialogProbe {
    static const std::string& current_version(const UpdateDialog& d) { return d.current_version; }
    static const std::optional<std::string>& latest_version(const UpdateDialog& d) { return d.latest_version; }
    static const std::string& mode(const UpdateDialog& d) { return d._mode; }
    static const std::string& target_version(const UpdateDialog& d) { return d._target_version; }
    static bool download_started(const UpdateDialog& d) { return d._download_started; }
    static bool closed(const UpdateDialog& d) { return d._closed; }
    static UpdaterLink* updater(const UpdateDialog& d) { return d.updater; }
    static QLabel* title(const UpdateDialog& d) { return d.title_label; }
    static QLabel* version(const UpdateDialog& d) { return d.version_label; }
    static QLabel* status(const UpdateDialog& d) { return d.status_label; }
    static QProgressBar* progress(const UpdateDialog& d) { return d.progress_bar; }
    static QPushButton* later(const UpdateDialog& d) { return d.later_btn; }
    static QPushButton* action(const UpdateDialog& d) { return d.update_btn; }
};

}  // namespace pelko
