/*
 * Forwards static calls straight to the members of the SettingsDialog passed in, so a caller can
 * inspect its controls, read its flags and run its private operations through one struct. The
 * struct holds no state of its own; what a call returns is the dialog's live state at that moment.
 * The widget pointers are borrowed: don't delete them or use them once the dialog is gone. For the
 * members that are private, SettingsDialog has to grant this struct access.
 */
#pragma once
// Test access to the Settings dialog's private state: its controls, flags and operations.

#include "gui/dialogs/settings_dialog.h"

namespace pelko::detail {

struct SettingsDialogProbe {
    using D = SettingsDialog;
    // Returns a mutable reference, so assigning through it moves the baseline the dialog compares
    // with. With feed set to "gexbot" here, the next _on_feed_changed() shows "Applies on save"
    // for "ibkr" and an empty hint for "gexbot".
    static SettingsSnapshot& original(D& d) { return d._original; }
    // The store and the recording file the owner hands the Local Database page.
    static HistoryManager* history(D& d) { return d._history(); }
    // The option may be unset, so it is tested before the call. An unset option and one that
    // returns no path both read as std::nullopt.
    static std::optional<std::filesystem::path> recording_file(D& d) {
        return d._options.recording_file ? d._options.recording_file() : std::nullopt;
    }
    static bool saved(D& d) { return d._saved; }
    static QTabWidget* tab_widget(D& d) { return d._tab_widget; }
    static QPushButton* reset_colors_btn(D& d) { return d._reset_colors_btn; }
    static int appearance_tab_index(D& d) { return d._appearance_tab_index; }
    static ConnectedTabBarPainter* tabbar_painter(D& d) { return d._tabbar_painter; }
    static void style_tabs(D& d) { d._style_tabs(); }
    static int content_height(D& d) { return d._content_height(); }

    // A reference into the dialog: it follows later _set_feed() calls, so copy the string to
    // compare before with after.
    static const std::string& selected_feed(D& d) { return d._selected_feed; }
    // Takes the same path as a pick in the feed menu: stores the feed, rewrites the button's label
    // and swaps the connection widgets.
    static void set_feed(D& d, const std::string& f) { d._set_feed(f); }
    static QToolButton* feed_button(D& d) { return d._feed_button; }
    static QMenu* feed_menu(D& d) { return d._feed_menu; }
    static QLabel* feed_btn_label(D& d) { return d._feed_btn_label; }
    static QLabel* feed_reconnect_hint(D& d) { return d._feed_reconnect_hint; }
    static QWidget* ibkr_conn_widget(D& d) { return d._ibkr_conn_widget; }
    static QWidget* gexbot_conn_widget(D& d) { return d._gexbot_conn_widget; }
    static QSpinBox* client_id_spin(D& d) { return d._client_id_spin; }
    static QSpinBox* port_spin(D& d) { return d._port_spin; }
    static WheelSlider* line_limit_slider(D& d) { return d._line_limit_slider; }
    static QLabel* line_limit_value(D& d) { return d._line_limit_value; }
    static QCheckBox* multi_expiration_checkbox(D& d) { return d._multi_expiration_checkbox; }
    static QLineEdit* gexbot_key_edit(D& d) { return d._gexbot_key_edit; }
    static QPushButton* gexbot_key_reveal(D& d) { return d._gexbot_key_reveal; }

    static WheelSlider* grid_opacity_slider(D& d) { return d._grid_opacity_slider; }
    static QLabel* grid_opacity_value(D& d) { return d._grid_opacity_value; }
    static WheelSlider* line_thickness_slider(D& d) { return d._line_thickness_slider; }
    static QLabel* line_thickness_value(D& d) { return d._line_thickness_value; }
    // Each button is paired with the flag it stands for, false for Square and true for Rounded, in
    // that order. The flag is fixed; the current choice is the button's isChecked().
    static const std::vector<std::pair<QPushButton*, bool>>& bar_type_buttons(D& d) { return d._bar_type_buttons; }
    static WheelSlider* bar_fill_slider(D& d) { return d._bar_fill_slider; }
    static QLabel* bar_fill_value(D& d) { return d._bar_fill_value; }
    static QCheckBox* always_on_top_checkbox(D& d) { return d._always_on_top_checkbox; }
    static QPushButton* factory_reset_btn(D& d) { return d._factory_reset_btn; }
    static QComboBox* theme_combo(D& d) { return d._theme_combo; }

    // The maps are const, so look a key up with find() or at(); operator[] would not compile.
    static const std::map<std::string, QPushButton*>& element_swatches(D& d) { return d._element_swatches; }
    static const std::map<std::string, QComboBox*>& element_combos(D& d) { return d._element_combos; }
    static void open_color_picker(D& d, const std::string& color_key, const std::optional<std::string>& alpha_key) {
        d._open_element_color_picker(color_key, alpha_key);
    }

    static QComboBox* snapshot_interval_combo(D& d) { return d._snapshot_interval_combo; }
    static WheelSlider* retention_slider(D& d) { return d._retention_slider; }
    static QLabel* retention_value_label(D& d) { return d._retention_value_label; }
    static QLabel* storage_summary_label(D& d) { return d._storage_summary_label; }
    static QPushButton* open_folder_btn(D& d) { return d._open_folder_btn; }
    static QListWidget* sessions_list(D& d) { return d._sessions_list; }
    static QPushButton* session_load_btn(D& d) { return d._session_load_btn; }
    static QPushButton* session_export_btn(D& d) { return d._session_export_btn; }
    static QPushButton* delete_all_btn(D& d) { return d._delete_all_btn; }
    static QLabel* danger_hint(D& d) { return d._danger_hint; }
    static QLabel* export_status_label(D& d) { return d._export_status_label; }
    static QLabel* trash_status_label(D& d) { return d._trash_status_label; }
    // Only tests the pointer, so it stays true for as long as the dialog holds the object,
    // whatever stage the work has reached.
    static bool trash_moves_running(D& d) { return d._trash_moves != nullptr; }
    // Whether the session list waits for a read's rows (its placeholder row shown).
    static bool sessions_awaited(D& d) { return d._sessions_awaited != 0; }
    static bool sessions_read_running(D& d) { return d._sessions_read_running; }
    static void refresh_local_database(D& d) { d._refresh_local_database(); }
};

}  // namespace pelko::detail
