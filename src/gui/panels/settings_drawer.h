#pragma once
// The fixed-width settings column of a panel with local settings: section headers and segmented
// choice rows (On/Off toggles among them) in a vertically scrolling column. Storage is the
// panel's: every row reads through get_fn at build time and writes through set_fn on a user's
// action only; building never writes. The static look comes from the application style sheet
// by object name; only state looks (selected, off, greyed) are set on single widgets.
//
// GUI thread only; nothing is locked. Nothing thrown by set_fn leaves a click handler.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QFont>
#include <QFrame>
#include <QVariant>

#include "gui/ui_constants.h"

class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace pelko {

// A stored setting: text, a bool or an integer; monostate is "nothing".
using DrawerValue = std::variant<std::monostate, bool, std::int64_t, std::string>;
using DrawerGetFn = std::function<DrawerValue(const std::string& key, const DrawerValue& default_value)>;
using DrawerSetFn = std::function<void(const std::string& key, const DrawerValue& value)>;

// The drawer's 10 px font of FONT_FAMILY, with `weight` when given.
QFont _drawer_font(std::optional<QFont::Weight> weight = std::nullopt);

class SettingsDrawer final : public QFrame {
    Q_OBJECT

public:
    static constexpr int SEGMENT_SPACING = 3;
    static constexpr int SEGMENT_CHROME_W = 14;

    struct ChoiceRow {
        std::vector<QPushButton*> buttons;
        std::vector<std::string> options;
    };

    SettingsDrawer(DrawerGetFn get_fn, DrawerSetFn set_fn, QWidget* parent = nullptr,
                   int width = PANEL_DRAWER_WIDTH);

    QLabel* add_section(const std::string& label_text);
    std::vector<QPushButton*> add_choice(const std::string& key, const std::string& label_text,
                                         const std::vector<std::string>& options, const DrawerValue& default_value,
                                         bool stacked = false);
    std::vector<QPushButton*> add_toggle(const std::string& key, const std::string& label_text,
                                         bool default_value = true);

    void _on_choice(const std::string& key, int index);
    static void _style_row_label(QLabel* label, bool enabled = true);
    void _style_choice_row(const std::string& key);
    void apply_theme();

    // Registries, read by the panel's update operations and by tests.
    std::map<std::string, ChoiceRow> _choice_rows;
    std::set<std::string> _inline_choice_keys;
    std::map<std::string, int> _aligned_button_w;
    std::map<std::string, QLabel*> _choice_row_labels;
    std::map<std::string, QWidget*> _choice_row_containers;
    std::set<std::string> _disabled_keys;
    std::map<std::string, std::set<std::string>> _disabled_options;
    QVBoxLayout* _content_layout = nullptr;

signals:
    void settings_changed(const QString& key, const QVariant& value);

private:
    void _insert_widget(QWidget* widget);
    void _insert_layout(QLayout* layout);

    DrawerGetFn _get;
    DrawerSetFn _set;
};

// The value as Qt carries it in settings_changed.
QVariant to_qvariant(const DrawerValue& value);

}  // namespace pelko
