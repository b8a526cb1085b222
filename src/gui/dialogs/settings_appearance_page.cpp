/*
 * Builds the settings page on which chart elements get their line style, colour and opacity, and
 * writes each change straight into CHART_SETTINGS, followed by data_coloring_changed. The rows
 * come from ELEMENT_COLOR_GROUPS, and their swatches and combos are kept in maps by settings key,
 * so later refreshes can find them. A colour or opacity edit is provisional: accepting the picker
 * marks the keys as set by the user, any other result writes the starting values back. A style
 * change is marked at once. A reset drops the marks, applies the theme's defaults and then
 * refreshes the rows.
 */
#include "gui/dialogs/settings_appearance_page.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "core/resource_path.h"
#include "gui/appearance_registry.h"
#include "gui/dialogs/settings_dialog.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "gui/widgets/color_picker.h"

namespace pelko {

namespace {

// The registry lists pairs of element and key, while the page starts from a key. If two elements
// shared a key, the later one would win.
std::map<std::string, std::string> invert(const std::vector<std::pair<std::string, std::string>>& element_keys) {
    std::map<std::string, std::string> out;
    for (const auto& [element, key] : element_keys) out[key] = element;
    return out;
}
const std::map<std::string, std::string>& style_key_element() {
    // Built on the first call and then shared. Returning a reference matters to the callers below,
    // which compare an iterator from one call with the end() of another.
    static const auto map = invert(ELEMENT_STYLE_KEYS);
    return map;
}
const std::map<std::string, std::string>& alpha_key_element() {
    static const auto map = invert(ELEMENT_ALPHA_KEYS);
    return map;
}

int style_index(const std::string& style_key) {
    const auto& options = LINE_STYLE_OPTIONS;
    const auto pos = std::find(options.begin(), options.end(), settings_page::current_style(style_key));
    // A style that is not in the list shows as the first entry; the stored setting is left as it
    // is.
    return pos == options.end() ? 0 : static_cast<int>(pos - options.begin());
}

}  // namespace

// A key tied to an element is answered by the element's own lookup; other keys are read from the
// chart settings, where a missing or non-string value counts as "solid".
std::string settings_page::current_style(const std::string& style_key) {
    const auto it = style_key_element().find(style_key);
    if (it != style_key_element().end()) return element_style_name(it->second);
    const auto v = config_manager().CHART_SETTINGS.get(style_key);
    return v.is_string() ? v.get<std::string>() : std::string("solid");
}

// Follows the same two routes as current_style; a key without an element or a stored value counts
// as 255, fully opaque.
int settings_page::current_alpha(const std::string& alpha_key) {
    const auto it = alpha_key_element().find(alpha_key);
    if (it != alpha_key_element().end()) return element_alpha(it->second);
    return config_manager().CHART_SETTINGS.value(alpha_key, 255);
}

// The border is 1px in both states, so hovering changes its colour without shifting the size.
std::string settings_page::swatch_qss(const std::string& fill, const std::string& border, const std::string& hover) {
    return "QPushButton { background-color: " + fill + "; border: 1px solid " + border +
           "; border-radius: 2px; } QPushButton:hover { border: 1px solid " + hover + "; }";
}

QWidget* SettingsDialog::_build_appearance_page() {
    auto* page = new QFrame;
    page->setObjectName("settings_page");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 10, 8, 8);
    layout->setSpacing(0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(6, 10, 6, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(3);
    grid->setColumnStretch(0, 1);
    // The minimum widths equal those of the combo (80) and the swatch (32) placed below, so the
    // columns keep their place in rows without a style.
    grid->setColumnMinimumWidth(1, 80);
    grid->setColumnMinimumWidth(2, 32);
    int col = 0;
    for (const char* text : {"Item", "Style", "Color"}) {
        auto* h = new QLabel(text);
        h->setProperty("role", "dim-label");
        if (col > 0) h->setAlignment(Qt::AlignCenter);
        grid->addWidget(h, 0, col++);
    }
    // The maps hold plain pointers to this page's widgets, so entries from an earlier build must
    // go before new ones are added.
    _element_swatches.clear();
    _element_combos.clear();
    int row = 1;
    bool first = true;
    for (const auto& group : ELEMENT_COLOR_GROUPS) {
        // Leaves one grid row empty between groups. The first band is in row 1 and its entries
        // start at row 2; with three entries, row 5 stays empty and the next band is in row 6.
        if (!first) ++row;
        first = false;
        auto* band = new QFrame;
        band->setProperty("role", "section-band");
        band->setFixedHeight(24);
        // The band and its header share the same cells. The band is added first, so the header is
        // stacked on top and stays readable.
        grid->addWidget(band, row, 0, 1, 3);
        auto* header = new QLabel(QString::fromStdString(group.label));
        header->setProperty("role", "section-header");
        header->setAlignment(Qt::AlignCenter);
        grid->addWidget(header, row, 0, 1, 3);
        ++row;
        for (const auto& r : group.rows) {
            auto* label = new QLabel(QString::fromStdString(r.label));
            label->setContentsMargins(2, 0, 0, 0);
            label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
            grid->addWidget(label, row, 0);
            if (r.style_key) {
                auto* combo = new QComboBox;
                for (const auto& name : LINE_STYLE_OPTIONS) combo->addItem(QString::fromStdString(name));
                combo->setFixedSize(80, 20);
                // The items and the index are set before the signal is connected; otherwise
                // building the page would store each style and mark it as the user's choice.
                combo->setCurrentIndex(style_index(*r.style_key));
                const std::string key = *r.style_key;
                connect(combo, &QComboBox::currentTextChanged, this,
                        [this, key](const QString& text) { _on_style_combo_changed(key, text); });
                grid->addWidget(combo, row, 1, Qt::AlignCenter);
                _element_combos[key] = combo;
            }
            auto* swatch = new QPushButton;
            swatch->setFixedSize(32, 16);
            swatch->setCursor(Qt::PointingHandCursor);
            swatch->setToolTip("Click to change " + QString::fromStdString(r.label) + " color");
            const std::string color_key = r.color_key;
            // Rows without an opacity key pass an empty optional, and the picker then leaves out
            // its slider.
            const std::optional<std::string> alpha_key = r.alpha_key;
            connect(swatch, &QPushButton::clicked, this,
                    [this, color_key, alpha_key] { _open_element_color_picker(color_key, alpha_key); });
            grid->addWidget(swatch, row, 2, Qt::AlignCenter);
            _element_swatches[color_key] = swatch;
            ++row;
        }
    }
    // The row after the last entry takes the spare height, so the entries stay together at the
    // top.
    grid->setRowStretch(row, 1);
    scroll->setWidget(content);
    layout->addWidget(scroll);
    // The swatches have no colour until this call, which needs the map filled by the loop above.
    _update_element_swatches();
    return page;
}

void SettingsDialog::_update_element_swatches() {
    const std::string border = get_theme_color("ui_panel_border");
    const std::string hover = get_theme_color("text_secondary");
    for (auto& [key, swatch] : _element_swatches)
        swatch->setStyleSheet(QString::fromStdString(settings_page::swatch_qss(chart_color(key), border, hover)));
}

// Brings the widgets in line with the settings after these were changed from elsewhere, such as by
// a reset.
void SettingsDialog::_refresh_element_rows() {
    _update_element_swatches();
    for (auto& [key, combo] : _element_combos) {
        const int i = style_index(key);
        if (i == combo->currentIndex()) continue;
        // With signals on, moving the combo would run _on_style_combo_changed and record a theme
        // value as the user's own. The earlier state is put back, not simply switched to on.
        const bool was = combo->blockSignals(true);
        combo->setCurrentIndex(i);
        combo->blockSignals(was);
    }
}

// Takes optionals so that a caller can pass an opacity key that may be absent; absent and empty
// keys are skipped. Each remaining key is recorded both as an appearance override and in the set
// for this showing.
void SettingsDialog::_mark_user_set(std::initializer_list<std::optional<std::string>> keys) {
    for (const auto& k : keys) {
        if (!k || k->empty()) continue;
        mark_appearance_override({std::optional<std::string_view>(*k)});
        _user_set_this_showing.insert(*k);
    }
}

void SettingsDialog::_open_element_color_picker(const std::string& color_key,
                                                const std::optional<std::string>& alpha_key) {
    auto& chart = config_manager().CHART_SETTINGS;
    // The starting values are read before any handler is connected, because the handlers overwrite
    // the settings while the dialog is open.
    const std::string start_color = chart_color(color_key);
    const int start_alpha = alpha_key ? settings_page::current_alpha(*alpha_key) : 255;

    auto* dialog = new QDialog(this);
    dialog->setWindowTitle("Element Color");
    const auto icon = get_resource_path("assets/icons/TL-PELKO-ICO.ico");
    if (std::filesystem::exists(icon)) dialog->setWindowIcon(QIcon(QString::fromStdString(icon.string())));
    auto* layout = new QVBoxLayout(dialog);
    layout->setSpacing(6);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* picker = new HSVColorPicker(QColor(QString::fromStdString(start_color)), dialog, false);
    layout->addWidget(picker);
    QSlider* alpha_slider = nullptr;
    if (alpha_key) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel("Opacity:");
        label->setStyleSheet("QLabel { font-size: 10px; }");
        alpha_slider = new QSlider(Qt::Horizontal);
        // The range has to come before the value: a slider starts out as 0 to 99 and would clamp
        // 255 to 99.
        alpha_slider->setRange(0, 255);
        alpha_slider->setFixedHeight(18);
        // Set before the handler is connected, so merely opening the dialog stores nothing.
        alpha_slider->setValue(chart.value(*alpha_key, 255));
        auto* value = new QLabel(QString::number(alpha_slider->value()));
        value->setStyleSheet("QLabel { font-size: 10px; min-width: 24px; }");
        row->addWidget(label);
        row->addWidget(alpha_slider);
        row->addWidget(value);
        layout->addLayout(row);
        const std::string key = *alpha_key;
        connect(alpha_slider, &QSlider::valueChanged, this, [this, value, key](int v) {
            value->setText(QString::number(v));
            config_manager().CHART_SETTINGS.put(key, v);
            emit data_coloring_changed();
        });
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    const std::string border = get_theme_color("ui_panel_border");
    const std::string hover = get_theme_color("text_secondary");
    connect(picker, &HSVColorPicker::colorChanged, this, [this, color_key, border, hover](const QColor& c) {
        // The "#rrggbb" form carries no opacity, which is stored under its own key.
        const std::string hex = c.name(QColor::HexRgb).toStdString();
        config_manager().CHART_SETTINGS.put(color_key, hex);
        // Recolours the row behind the dialog as the user drags; a key without a swatch is passed
        // over.
        const auto it = _element_swatches.find(color_key);
        if (it != _element_swatches.end())
            it->second->setStyleSheet(QString::fromStdString(settings_page::swatch_qss(hex, border, hover)));
        emit data_coloring_changed();
    });

    // The handlers above run while this call blocks. With no exec function set, the result counts
    // as a rejection and the starting values are written back.
    const int result = _options.seam.exec ? _options.seam.exec(*dialog) : QDialog::Rejected;
    if (result == QDialog::Accepted) {
        // Only an accepted dialog marks the keys; the values tried out before that leave no mark.
        _mark_user_set({color_key, alpha_key});
    } else {
        chart.put(color_key, start_color);
        if (alpha_key) chart.put(*alpha_key, start_alpha);
        // The preview has already recoloured the swatch, so it must be drawn again from the
        // restored setting.
        _update_element_swatches();
        emit data_coloring_changed();
    }
    // The dialog is a child of the settings dialog, so without this each closed picker would stay
    // in memory as long as its parent.
    dialog->deleteLater();
}

// Reached only by a user's choice, as the page's own index changes happen unconnected or with
// signals blocked. There is no cancel step, so the key is marked immediately.
void SettingsDialog::_on_style_combo_changed(const std::string& style_key, const QString& text) {
    config_manager().CHART_SETTINGS.put(style_key, text.toStdString());
    _mark_user_set({style_key});
    emit data_coloring_changed();
}

void SettingsDialog::_on_reset_to_theme_defaults() {
    // The order matters: the marks go before the defaults are applied, and the rows are refreshed
    // last because they read the resulting settings.
    clear_appearance_overrides();
    _user_set_this_showing.clear();
    apply_chart_defaults(_theme_manager.current_theme_id, false);
    _refresh_element_rows();
    emit data_coloring_changed();
}

}  // namespace pelko
