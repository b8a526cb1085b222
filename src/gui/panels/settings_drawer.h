#pragma once
// The fixed-width settings column of a panel with local settings: section headers, segmented
// choice rows (On/Off toggles among them), dropdown and slider rows in a vertically scrolling
// column, with silent programmatic updates, greying, hiding and captions. Storage is the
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
class QComboBox;

namespace pelko {
class WheelSlider;
}

namespace pelko {

// A stored setting: text, a bool or an integer; monostate is "nothing".
using DrawerValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
// The text form a value is compared in: text unchanged, an integer in plain decimal.
std::string drawer_text(const DrawerValue& value);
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
    QComboBox* add_dropdown(const std::string& key, const std::string& label_text,
                            const std::vector<std::string>& options, const DrawerValue& default_value);
    void align_dropdown_widths(const std::vector<std::string>& keys,
                               const std::vector<std::string>& extra_samples = {});
    WheelSlider* add_slider(const std::string& key, const std::string& label_text, int lo, int hi, int default_value,
                            std::function<std::string(int)> fmt_fn = nullptr,
                            const std::string& tooltip = {});

    // Programmatic updates: they never write the store and never emit.
    void set_dropdown_options(const std::string& key, const std::vector<std::string>& options,
                              const DrawerValue& current);
    void refresh(const std::string& key, const DrawerValue& value);
    void relabel_choice(const std::string& key, const std::vector<std::string>& options, const DrawerValue& current);
    void set_row_enabled(const std::string& key, bool enabled);
    void set_row_visible(const std::string& key, bool visible);
    void set_option_enabled(const std::string& key, const std::string& label, bool enabled);
    void set_row_caption(const std::string& key, const std::string& text);
    void _refresh_row_enabled(const std::string& key);

    void _on_choice(const std::string& key, int index);
    void _on_dropdown(const std::string& key, const QString& text);
    void _on_slider(const std::string& key, int value);
    static void _style_row_label(QLabel* label, bool enabled = true);
    void _style_choice_row(const std::string& key);
    void apply_theme();

    // Registries, read by the panel's update operations and by tests.
    std::map<std::string, ChoiceRow> _choice_rows;
    std::set<std::string> _inline_choice_keys;
    std::map<std::string, int> _aligned_button_w;
    std::map<std::string, QLabel*> _choice_row_labels;
    std::map<std::string, QWidget*> _choice_row_containers;
    std::map<std::string, QLabel*> _choice_row_captions;
    std::map<std::string, QComboBox*> _dropdowns;
    struct SliderRow {
        WheelSlider* slider;
        QLabel* value_label;
        std::function<std::string(int)> format;
    };
    std::map<std::string, SliderRow> _sliders;
    std::set<std::string> _disabled_keys;
    std::map<std::string, std::set<std::string>> _disabled_options;
    QVBoxLayout* _content_layout = nullptr;

signals:
    void settings_changed(const QString& key, const QVariant& value);

private:
    void _insert_widget(QWidget* widget);
    void _insert_layout(QLayout* layout);
    // Runs a store write from a control's handler; false (logged) when it threw.
    bool _write(const std::string& key, const DrawerValue& value);

    DrawerGetFn _get;
    DrawerSetFn _set;
};

// The value as Qt carries it in settings_changed.
QVariant to_qvariant(const DrawerValue& value);

}  // namespace pelko
