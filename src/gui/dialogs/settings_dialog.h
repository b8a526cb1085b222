#pragma once
// The modal Settings window: three pages (General, Appearance, Local Database) over a row of
// buttons (reset colours, Cancel, Save). The owner builds it once, calls prepare_for_show() before
// every showing and runs it modally; the dialog talks back only through its signals and the
// configuration store. Chart display, theme and appearance changes preview live inside the
// store's preview transaction; Save writes every value and commits it, every rejection rolls it
// back and re-announces the values the dialog opened with. Actions on recorded day files act at
// once.
//
// The pages live in their own units (settings_general_page, settings_appearance_page,
// settings_database_page); they are parts of this one class because they share its snapshot,
// its signals and its transaction.
//
// GUI thread only.

#include <filesystem>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>
#include <QString>

#include "gui/dialogs/dialog_seam.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace pelko {

class ConnectedTabBarPainter;
class HistoryManager;
struct HistoryExportResult;
struct HistorySessionEntry;
struct HistoryTrashResult;
class IconLabel;
class JobMailbox;
class ThemeManager;
class WheelSlider;

namespace detail {
struct SettingsDialogProbe;
class SettingsTabBarPainter;
}  // namespace detail
namespace settings_page {
struct TrashMovesRun;
}  // namespace settings_page

// A secret carried in memory: it prints as "***" wherever it is streamed or logged.
struct SecretText {
    std::string value;
    bool empty() const { return value.empty(); }
    void clear() { value.clear(); }
    friend bool operator==(const SecretText&, const SecretText&) = default;
    friend std::ostream& operator<<(std::ostream& os, const SecretText&) { return os << "***"; }
};

// The values the dialog opened with.
struct SettingsSnapshot {
    std::string feed = "ibkr";
    SecretText gexbot_api_key;
    int client_id = 5;
    int port = 7497;
    std::string theme;
    bool always_on_top = false;
    bool multi_expiration_enabled = false;
    double grid_alpha = 0.1;
    bool bar_rounded_caps = true;
    int line_thickness = 1;
    int bar_fill_pct = 60;
    int market_data_line_limit = 100;
    int snapshot_interval = 10;
};

// What one Save stored, handed to the owner by settings_saved.
struct SavedSettings {
    std::string feed;
    SecretText gexbot_api_key;
    int client_id = 0;
    int port = 0;
    int market_data_line_limit = 0;
    std::string theme;
    double grid_opacity = 0.0;  // the configuration's grid_alpha
    bool bar_rounded_caps = true;
    int line_thickness = 1;
    int bar_fill_pct = 60;
    int snapshot_interval = 10;
    int retention_days = 0;  // 0: never delete
};

// What the Local Database page calls the place deleted sessions go to.
enum class TrashWording { RecycleBin, Trash };
TrashWording platform_trash_wording();
QString trash_name(TrashWording wording);

struct SettingsDialogOptions {
    DialogSeam seam = DialogSeam::qt();
    // The owner's current history store (null when it has none) and the day file it records into.
    std::function<HistoryManager*()> history;
    std::function<std::optional<std::filesystem::path>()> recording_file;
    TrashWording trash = platform_trash_wording();
};

class SettingsDialog final : public QDialog {
    Q_OBJECT

public:
    static constexpr int API_ROW_HEIGHT = 26;
    static const std::map<std::string, QString>& FEED_NAMES();

    explicit SettingsDialog(QWidget* parent = nullptr, SettingsDialogOptions options = {});
    ~SettingsDialog() override;

    // Before every showing: a new snapshot, the preview transaction opened (or re-baselined), every
    // control refreshed from the configuration and the key masked again.
    void prepare_for_show();
    void on_save();
    void on_cancel();
    void reject() override;
    // Every way the dialog closes: a session list still being read is no longer waited for.
    void done(int result) override;

    const SettingsSnapshot& original_values() const { return _original; }
    bool bar_type_is_rounded() const;

signals:
    void settings_saved(const pelko::SavedSettings& settings);
    void grid_changed(double alpha);
    void theme_changed(const QString& theme_id);
    void bar_style_changed(bool rounded);
    void line_thickness_changed(double px);
    void bar_fill_changed(int pct);
    void data_coloring_changed();
    void factory_reset_done();
    void feed_changed(const QString& feed);
    void load_session_requested(const QString& path);
    void sessions_deleted();

private:
    friend struct detail::SettingsDialogProbe;

    // ---- the dialog: its snapshot, tabs, buttons, height and restore on cancel
    SettingsSnapshot _take_snapshot() const;
    void init_ui();
    void _update_controls_from_config();
    void _restore_original_values();
    // Runs _update_controls_from_config with the mirrored controls' notifications blocked (the
    // retention slider's too unless `retention_notifies`), so the refresh previews and writes nothing.
    void _refresh_controls_silently(bool retention_notifies);
    void _style_tabs();
    void _refresh_themed_styles();
    void _on_app_theme_changed(const QString& theme_id);
    void _sync_reset_colors_visibility(int index);
    int _content_height();
    void _refit_height();
    QMessageBox::StandardButton _message(const MessageRequest& request);
    int _effective_line_limit() const;

    // ---- General page: the feed and its key, the broker's client id and port, the line budget
    void _build_connection_group(QVBoxLayout* page);
    void _set_feed(const std::string& feed);
    void _on_feed_changed();
    void on_line_limit_changed(int value);
    void _toggle_key_visibility(bool on);
    void _on_multi_expiration_changed(bool checked);

    // ---- reset of every setting to its default
    void on_factory_reset();

    // ---- General page: chart display (opacity, lines, bars) and the application's theme and window
    void _build_display_groups(QVBoxLayout* page);
    void on_opacity_changed(int value);
    void on_line_thickness_changed(int value);
    void on_bar_fill_changed(int value);
    void _set_bar_type(bool rounded);
    void _sync_bar_type(bool rounded);
    void _style_bar_type();
    void _select_theme(const std::string& theme_id);
    void on_theme_changed(const std::string& theme_id);
    void on_always_on_top_changed(bool checked);

    // ---- Appearance page: the colours and styles of chart elements
    QWidget* _build_appearance_page();
    void _update_element_swatches();
    void _refresh_element_rows();
    void _open_element_color_picker(const std::string& color_key, const std::optional<std::string>& alpha_key);
    void _on_style_combo_changed(const std::string& style_key, const QString& text);
    void _on_reset_to_theme_defaults();
    void _mark_user_set(std::initializer_list<std::optional<std::string>> keys);

    // ---- Local Database page: recording settings, storage and the session list
    QWidget* _build_local_database_page();
    HistoryManager* _history() const;
    void _select_snapshot_interval(int interval);
    int _retention_days() const;
    void _update_retention_label();
    void _apply_storage_color();
    // The storage line at once; the session rows from a read on the file pool, a placeholder row
    // holding their place meanwhile. A read still running for the same folder is reused, unless
    // `files_changed` (the page itself just moved them).
    void _refresh_local_database(bool files_changed = false);
    void _start_sessions_read(HistoryManager& store);
    // A read's rows, back on the GUI thread: shown when the page still waits for that read.
    void _on_sessions_read(std::uint64_t read, const std::filesystem::path& folder,
                           const std::vector<HistorySessionEntry>& records);
    void _show_sessions(const std::vector<HistorySessionEntry>& records);
    void _update_session_buttons();
    std::optional<std::filesystem::path> _selected_session_path() const;
    void _on_load_selected_session();
    void _on_export_selected_session();
    // The export's result, back on the GUI thread: the page takes its actions back and says how it went.
    void _on_export_done(const HistoryExportResult& result);
    void _on_open_history_folder();
    void _on_delete_all_sessions();
    // The file in hand of the moves, shown once back on the GUI thread.
    void _show_trash_progress();
    // The moves ended (or stopped): the store may read what is left, the page and then the window
    // read the folder again, and the result box says how it went.
    void _on_trash_moves_done(const HistoryTrashResult& result);
    // The program quits: the moves stop after the file in hand, which the exit waits for.
    void _stop_trash_moves();

    SettingsDialogOptions _options;
    ThemeManager& _theme_manager;
    QWidget* _parent_window = nullptr;
    SettingsSnapshot _original;
    bool _saved = false;
    bool _ui_ready = false;
    QTabWidget* _tab_widget = nullptr;
    QPushButton* _reset_colors_btn = nullptr;
    QPushButton* _cancel_btn = nullptr;
    QPushButton* _save_btn = nullptr;
    int _appearance_tab_index = -1;
    ConnectedTabBarPainter* _tabbar_painter = nullptr;  // the one painter of the tab bar

    // connection
    std::string _selected_feed;
    QToolButton* _feed_button = nullptr;
    QMenu* _feed_menu = nullptr;
    QLabel* _feed_btn_label = nullptr;
    QFrame* _feed_sep = nullptr;
    IconLabel* _feed_arrow = nullptr;
    QLabel* _feed_reconnect_hint = nullptr;
    QWidget* _ibkr_conn_widget = nullptr;
    QSpinBox* _client_id_spin = nullptr;
    QSpinBox* _port_spin = nullptr;
    WheelSlider* _line_limit_slider = nullptr;
    QLabel* _line_limit_value = nullptr;
    QLabel* _line_limit_warning = nullptr;
    bool _line_limit_moved = false;  // the user moved the budget slider since the last refresh
    QCheckBox* _multi_expiration_checkbox = nullptr;
    QWidget* _gexbot_conn_widget = nullptr;
    QLineEdit* _gexbot_key_edit = nullptr;
    QPushButton* _gexbot_key_reveal = nullptr;

    // chart display and application
    WheelSlider* _grid_opacity_slider = nullptr;
    QLabel* _grid_opacity_value = nullptr;
    WheelSlider* _line_thickness_slider = nullptr;
    QLabel* _line_thickness_value = nullptr;
    std::vector<std::pair<QPushButton*, bool>> _bar_type_buttons;
    WheelSlider* _bar_fill_slider = nullptr;
    QLabel* _bar_fill_value = nullptr;
    QCheckBox* _always_on_top_checkbox = nullptr;
    QPushButton* _factory_reset_btn = nullptr;
    QComboBox* _theme_combo = nullptr;

    // appearance
    std::map<std::string, QPushButton*> _element_swatches;
    std::map<std::string, QComboBox*> _element_combos;
    // Keys this showing marked user-set (colour dialog OK, style change), kept across a return to
    // the opening theme.
    std::set<std::string> _user_set_this_showing;

    // local database
    QComboBox* _snapshot_interval_combo = nullptr;
    WheelSlider* _retention_slider = nullptr;
    QLabel* _retention_value_label = nullptr;
    QLabel* _storage_summary_label = nullptr;
    QPushButton* _open_folder_btn = nullptr;
    QListWidget* _sessions_list = nullptr;
    QPushButton* _session_load_btn = nullptr;
    QPushButton* _session_export_btn = nullptr;
    QPushButton* _delete_all_btn = nullptr;
    QLabel* _danger_hint = nullptr;
    long long _storage_bytes = 0;
    // An export runs on the file pool: while it does, Export and Delete ALL are off and this label
    // says so. Its result comes back through the mailbox, which the destructor closes, so a job
    // that outlives the dialog reports to no one.
    QLabel* _export_status_label = nullptr;
    bool _export_running = false;
    // Delete ALL's moves run on the file pool: while they do, Load, Export and Delete ALL are off
    // and this label says how far they are. Their result comes through the same mailbox, also
    // while the dialog is closed.
    QLabel* _trash_status_label = nullptr;
    std::shared_ptr<settings_page::TrashMovesRun> _trash_moves;
    // The session list's reads on the file pool, numbered: the last one started, its folder and
    // whether it still runs, and the one whose rows the list waits for (0: none, as once the
    // dialog closed). A read that comes back to a page no longer waiting for it is dropped.
    std::uint64_t _sessions_read = 0;
    std::filesystem::path _sessions_read_folder;
    bool _sessions_read_running = false;
    std::uint64_t _sessions_awaited = 0;
    std::shared_ptr<JobMailbox> _jobs;
};

}  // namespace pelko
