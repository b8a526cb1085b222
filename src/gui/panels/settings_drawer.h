#pragma once
// The fixed-width settings column of a panel with local settings: section headers, segmented
// choice rows (On/Off toggles among them), dropdown and slider rows in a vertically scrolling
// column, with silent programmatic updates, greying, hiding and captions, and the panel's LEGEND
// section (line samples, titles, live readouts, mode combos, PIN and LABELS). Storage is the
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

#include "gui/legend/constants.h"
#include "gui/panels/legend_text_widths.h"
#include "gui/ui_constants.h"

class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;
class QComboBox;

namespace pelko {
class WheelSlider;
namespace detail {
struct SettingsDrawerProbe;
}
}  // namespace pelko

namespace pelko {

// A stored setting: text, a bool or an integer; monostate is "nothing".
using DrawerValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
// The text form a value is compared in: text unchanged, an integer in plain decimal.
std::string drawer_text(const DrawerValue& value);
using DrawerGetFn = std::function<DrawerValue(const std::string& key, const DrawerValue& default_value)>;
using DrawerSetFn = std::function<void(const std::string& key, const DrawerValue& value)>;

// The drawer's 10 px font of FONT_FAMILY, with `weight` when given.
QFont _drawer_font(std::optional<QFont::Weight> weight = std::nullopt);

// A legend row's colour: one "#rrggbb", or several for a line coloured by level (a gradient).
using LegendColor = std::variant<std::string, std::vector<std::string>>;

// One chart element of the drawer's LEGEND section. `name` keys every per-row operation.
struct LegendItem {
    std::string name{};
    std::string label{};  // the row's title, shown as plain text
    LegendColor color_hex{};
    std::string symbol = "\u2014\u2014";  // the line glyph naming the sample's pen style
    bool visible = true;
    std::optional<std::string> value{};  // empty or none: the row has no readout until the next build
    std::optional<std::string> mode{};   // none: the row has no mode combo
};

struct LegendOptions {
    std::vector<std::string> mode_options = {"Line", "Path", "Both"};
    bool pinnable = true;    // read on the first build only
    bool labelable = false;  // read on the first build only
};

class SettingsDrawer final : public QFrame {
    Q_OBJECT

public:
    static constexpr int SEGMENT_SPACING = 3;
    static constexpr int SEGMENT_CHROME_W = 14;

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
    // A closed drawer takes the theme's looks when it next opens: its rows' sheets would re-style
    // the whole hidden subtree now, and again when the application sheet reaches it on show.
    void apply_theme();

    // ---- LEGEND section (settings_drawer_legend.cpp) ----
    // Builds the section on the first call (below everything the drawer holds by then) and
    // rebuilds every row on each call. Nothing here emits: only user actions reach the panel.
    void set_legend(const std::vector<LegendItem>& items, const LegendOptions& options = {});
    // Per frame: touches only readouts whose text changed; "" leaves a blank cell.
    void set_legend_values(const std::vector<std::pair<std::string, std::string>>& values);
    void set_legend_value_colors(const std::vector<std::pair<std::string, std::string>>& colors);
    void update_legend_styles(const std::vector<std::pair<std::string, std::pair<LegendColor, std::string>>>& styles);
    void set_legend_visible(const std::string& name, bool visible);
    void set_legend_pinned(bool pinned);
    void set_legend_labels(bool shown);
    void set_legend_modes_enabled(bool enabled);
    // A press on the element's row, also reached from the chart's own legend: flips its
    // visibility and emits legend_toggled.
    void toggle_legend_row(const std::string& name);
    // Writes the legend code has made to its widgets (texts, widths, sheets, pixmaps) since the
    // drawer was built: a per-frame update that changes nothing leaves it unchanged.
    std::uint64_t legend_widget_writes() const { return _legend_writes; }

    // ---- row handles: what the drawer built for one key; none for a key it holds no such row for.
    // Any row with a container (choice, toggle, dropdown, slider).
    struct RowHandle {
        QWidget* container = nullptr;
        QLabel* label = nullptr;
        QLabel* caption = nullptr;  // none until a caption is first set
        bool enabled = true;        // false while set_row_enabled(key, false) holds
    };
    // A choice or toggle row: its buttons in option order and the looks set on it.
    struct ChoiceRow {
        std::vector<QPushButton*> buttons;
        std::vector<std::string> options;
        bool inline_row = false;                   // label and buttons on one line
        std::optional<int> aligned_width{};        // each button's width once aligned to the dropdowns
        std::set<std::string> disabled_options{};  // by button text
    };
    struct SliderHandle {
        WheelSlider* slider = nullptr;
        QLabel* readout = nullptr;
    };
    struct LegendRowHandle {
        QWidget* row = nullptr;
        QLabel* sym = nullptr;
        QLabel* title = nullptr;
        QLabel* readout = nullptr;  // none for a row built without a value
        QComboBox* mode = nullptr;  // none for a row without a mode
        bool visible = true;
    };
    std::optional<RowHandle> row(const std::string& key) const;
    const ChoiceRow* choice(const std::string& key) const;
    QComboBox* dropdown(const std::string& key) const;
    std::optional<SliderHandle> slider(const std::string& key) const;
    std::optional<LegendRowHandle> legend_row(const std::string& name) const;
    // The legend's elements in name order.
    std::vector<std::string> legend_names() const;
    // The header toggles; none when the section was built without them (or not yet).
    QPushButton* legend_pin_button() const { return _legend_pin_btn; }
    QPushButton* legend_labels_button() const { return _legend_labels_btn; }

signals:
    void settings_changed(const QString& key, const QVariant& value);
    void legend_toggled(const QString& name, bool visible);
    void legend_mode_changed(const QString& name, const QString& mode);
    void legend_pin_toggled(bool pinned);
    void legend_labels_toggled(bool shown);

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend struct detail::SettingsDrawerProbe;

    struct SliderRow {
        WheelSlider* slider;
        QLabel* value_label;
        std::function<std::string(int)> format;
    };
    struct LegendMeta {
        std::string label{};
        LegendColor color_hex{};
        std::string symbol{};
    };
    // The cells a legend row was built with: a later build rewrites a row of the same element in
    // place only when it asks for the same cells.
    struct LegendRowShape {
        bool readout = false;
        bool combo = false;
        int trailing_w = 0;  // the combo's width, or the spacing that lines readouts up; 0: none
        std::vector<std::string> options{};
        bool operator==(const LegendRowShape&) const = default;
    };
    // A row out of the current build, hidden in the box for its element's return.
    struct SpareLegendRow {
        QWidget* row = nullptr;
        QLabel* sym = nullptr;
        QLabel* title = nullptr;
        QLabel* value = nullptr;
        QComboBox* mode = nullptr;
        LegendRowShape shape{};
    };
    // What a row's glyph cell was last drawn with: a sample is a pixmap painted afresh, so an
    // unchanged one is not drawn again.
    struct LegendSampleKey {
        LegendColor color{};
        std::string symbol{};
        double dpr = 0.0;
        bool operator==(const LegendSampleKey&) const = default;
    };

    void _insert_widget(QWidget* widget);
    void _insert_layout(QLayout* layout);
    // Runs a store write from a control's handler; false (logged) when it threw.
    bool _write(const std::string& key, const DrawerValue& value);
    void _refresh_row_enabled(const std::string& key);
    void _on_choice(const std::string& key, int index);
    void _on_dropdown(const std::string& key, const QString& text);
    void _on_slider(const std::string& key, int value);
    static void _style_row_label(QLabel* label, bool enabled = true);
    void _style_choice_row(const std::string& key);

    void _fit_legend_value_column();
    QPushButton* _header_toggle(const QString& text, const QString& name, bool checked,
                                void (SettingsDrawer::*signal)(bool));
    void _style_legend_pin();
    void _on_legend_click(const std::string& name);
    void _style_legend_row(const std::string& name);
    static QString _legend_label_qss(const std::string& color);

    DrawerGetFn _get;
    DrawerSetFn _set;
    std::uint64_t _legend_writes = 0;
    bool _theme_pending = false;  // a theme pass waits for the drawer's next show

    QFrame* _legend_box = nullptr;
    QVBoxLayout* _legend_layout = nullptr;
    std::map<std::string, QWidget*> _legend_rows;
    std::map<std::string, QLabel*> _legend_syms;
    std::map<std::string, QLabel*> _legend_titles;
    std::map<std::string, QLabel*> _legend_values;
    std::map<std::string, QComboBox*> _legend_modes;
    std::map<std::string, LegendMeta> _legend_meta;
    std::map<std::string, LegendRowShape> _legend_shapes;
    std::map<std::string, SpareLegendRow> _legend_spares;
    std::map<std::string, LegendSampleKey> _legend_samples;
    LegendTextWidths _legend_text_w{QFont()};  // in the drawer font, set before each use
    std::map<std::string, bool> _legend_visible;
    std::map<std::string, std::string> _legend_value_colors;
    int _legend_value_w = LEGEND_VALUE_MIN_W;  // the one readout width; kept across rebuilds
    bool _legend_modes_enabled = true;
    QPushButton* _legend_pin_btn = nullptr;
    bool _legend_pinned_state = false;
    QPushButton* _legend_labels_btn = nullptr;
    bool _legend_labels_state = false;

    // Rows by key, read by the update operations and the handles.
    std::map<std::string, ChoiceRow> _choice_rows;
    std::map<std::string, QLabel*> _choice_row_labels;
    std::map<std::string, QWidget*> _choice_row_containers;
    std::map<std::string, QLabel*> _choice_row_captions;
    std::map<std::string, QComboBox*> _dropdowns;
    std::map<std::string, SliderRow> _sliders;
    std::set<std::string> _disabled_keys;
    QVBoxLayout* _content_layout = nullptr;
};

// The value as Qt carries it in settings_changed.
QVariant to_qvariant(const DrawerValue& value);

}  // namespace pelko
