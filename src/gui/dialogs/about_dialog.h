#pragma once
// The About box: who made the program and which version runs, the maker's links, an optional
// Try Demo entry, the update button, the Rollback button with its menu of the versions on offer,
// and Close. Built once after the main window's first show and reused: prepare_for_show refreshes
// what changes between showings (the update offer, the demo entry, the height); nothing is rebuilt.
//
// The rollback menu is filled anew each time it opens, from the version list the update check
// keeps cached; on a cold cache it shows a placeholder while the list is fetched in the
// background, and the answer fills the menu only while it is still open. Choosing a version (or
// the update button) closes the box and runs the update dialog modally over the main window.
//
// GUI thread only.

#include <filesystem>
#include <optional>
#include <string>

#include <QDialog>

#include "gui/dialogs/update_services.h"

class QLabel;
class QFrame;
class QMenu;
class QPushButton;
class QToolButton;

namespace pelko {

class IconLabel;

inline constexpr int ABOUT_DIALOG_WIDTH = 420;
inline constexpr int ABOUT_LOGO_PX = 48;
inline constexpr const char* MAKER_LOGO_FILE = "assets/icons/TALLMERE LOGO 256_256.png";
inline constexpr const char* PRODUCT_LOGO_FILE = "assets/icons/PELKO LOGO 256_256.png";
// The update button's tooltip after a failed check; the reason itself is in the log.
inline constexpr const char* UPDATE_CHECK_FAILED_TIP =
    "The update service could not be reached. It is asked again at the next check.";

// What one showing offers; every field may be left out.
struct AboutShowState {
    bool update_available = false;
    std::optional<std::string> latest_version = std::nullopt;
    bool demo_available = false;
    // The latest version check failed (false when it succeeded or has not run).
    bool check_failed = false;
};

class AboutDialog final : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr, UpdateDialogServices services = {});

    void prepare_for_show(const AboutShowState& state = {});

Q_SIGNALS:
    void try_demo_requested();

private:
    friend struct AboutDialogProbe;
    void _init_ui();
    QLabel* _logo(const char* file);
    QPushButton* _resource_button(const char* text, const char* role, void (AboutDialog::*action)());
    void _open(const char* url);
    void _open_website();
    void _open_discord();
    void _open_youtube();
    void _open_docs();
    void _on_try_demo();
    void _show_update_dialog();
    void _fit_height();

    void _populate_rollback_menu();
    void _on_versions_fetched(const VersionList& versions);
    void _fill_rollback_menu(const VersionList& versions);
    void _install_version(const std::string& version);

    UpdateDialogServices _services;
    std::optional<std::string> _latest_version;
    QLabel* _copyright_label = nullptr;
    QPushButton* _demo_btn = nullptr;
    QPushButton* _update_btn = nullptr;
    QToolButton* _rollback_btn = nullptr;
    QLabel* _rb_label = nullptr;
    QFrame* _rb_sep = nullptr;
    IconLabel* _rb_arrow = nullptr;
    QMenu* _rollback_menu = nullptr;
    QPushButton* _close_btn = nullptr;
};

}  // namespace pelko
