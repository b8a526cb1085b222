// Settings drawer: construction, sections, choice and toggle rows, and the state looks.
// GUI thread only.
#include "gui/panels/settings_drawer.h"

#include <exception>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "gui/fonts.h"
#include "gui/theme/color_math.h"
#include "gui/theme/control_styles.h"
#include "gui/theme/theme_manager.h"
#include "utils/logger.h"

namespace pelko {

namespace {

Logger drawer_log() { return get_logger("gui.panels.settings_drawer"); }

bool is_on_off(const std::vector<std::string>& options) {
    return options.size() == 2 && options[0] == "On" && options[1] == "Off";
}

bool truthy(const DrawerValue& v) {
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
    if (const auto* s = std::get_if<std::string>(&v)) return !s->empty();
    return false;
}

}  // namespace

QFont _drawer_font(std::optional<QFont::Weight> weight) {
    QFont font(QString::fromUtf8(FONT_FAMILY.data(), static_cast<int>(FONT_FAMILY.size())));
    font.setPixelSize(10);
    if (weight) font.setWeight(*weight);
    return font;
}

QVariant to_qvariant(const DrawerValue& value) {
    if (const auto* b = std::get_if<bool>(&value)) return QVariant(*b);
    if (const auto* i = std::get_if<std::int64_t>(&value)) return QVariant(static_cast<qlonglong>(*i));
    if (const auto* s = std::get_if<std::string>(&value)) return QVariant(QString::fromStdString(*s));
    return {};
}

SettingsDrawer::SettingsDrawer(DrawerGetFn get_fn, DrawerSetFn set_fn, QWidget* parent, int width)
    : QFrame(parent), _get(std::move(get_fn)), _set(std::move(set_fn)) {
    setObjectName("settings_drawer");
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(COMPONENT_BORDER_RADIUS, COMPONENT_BORDER_RADIUS, COMPONENT_BORDER_RADIUS,
                              COMPONENT_BORDER_RADIUS);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea();
    scroll->setObjectName("settings_drawer_scroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);
    auto* content = new QWidget();
    content->setObjectName("settings_drawer_content");
    _content_layout = new QVBoxLayout(content);
    _content_layout->setContentsMargins(6, 4, 6, 6);
    _content_layout->setSpacing(5);
    _content_layout->addStretch();
    scroll->setWidget(content);
    apply_theme();
}

void SettingsDrawer::_insert_widget(QWidget* widget) { _content_layout->insertWidget(_content_layout->count() - 1, widget); }

void SettingsDrawer::_insert_layout(QLayout* layout) { _content_layout->insertLayout(_content_layout->count() - 1, layout); }

QLabel* SettingsDrawer::add_section(const std::string& label_text) {
    if (_content_layout->count() > 1) _content_layout->insertSpacing(_content_layout->count() - 1, 12);
    // Panel-given text: plain, never markup.
    auto* label = new QLabel(QString::fromStdString(label_text).toUpper());
    label->setTextFormat(Qt::PlainText);
    label->setObjectName("drawer_section_label");
    label->setFont(_drawer_font(QFont::DemiBold));
    _insert_widget(label);
    auto* line = new QFrame();
    line->setObjectName("drawer_section_line");
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    _insert_widget(line);
    return label;
}

std::vector<QPushButton*> SettingsDrawer::add_choice(const std::string& key, const std::string& label_text,
                                                     const std::vector<std::string>& options,
                                                     const DrawerValue& default_value, bool stacked) {
    DrawerValue value = _get(key, default_value);
    if (is_on_off(options)) {
        if (const auto* b = std::get_if<bool>(&value)) value = std::string(*b ? "On" : "Off");
    }
    const auto* text_value = std::get_if<std::string>(&value);

    auto* label = new QLabel(QString::fromStdString(label_text));
    label->setTextFormat(Qt::PlainText);
    label->setObjectName("drawer_row_label");
    label->setFont(_drawer_font(QFont::DemiBold));
    auto* container = new QWidget();
    container->setObjectName("drawer_choice_row");
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* line = new QHBoxLayout();
    line->setSpacing(SEGMENT_SPACING);
    if (stacked) {
        column->addWidget(label);
    } else {
        line->addWidget(label);
        line->addStretch();
    }
    std::vector<QPushButton*> buttons;
    for (std::size_t i = 0; i < options.size(); ++i) {
        auto* btn = new QPushButton(QString::fromStdString(options[i]));
        btn->setCursor(Qt::PointingHandCursor);
        btn->setFont(_drawer_font());
        btn->setFixedHeight(20);
        btn->setMinimumWidth(30);
        btn->setCheckable(true);
        btn->setChecked(text_value && *text_value == options[i]);
        const int index = static_cast<int>(i);
        connect(btn, &QPushButton::clicked, this, [this, key, index] { _on_choice(key, index); });
        line->addWidget(btn, stacked ? 1 : 0);
        buttons.push_back(btn);
    }
    column->addLayout(line);
    _choice_rows[key] = ChoiceRow{buttons, options};
    if (!stacked) _inline_choice_keys.insert(key);
    _choice_row_labels[key] = label;
    _choice_row_containers[key] = container;
    _insert_widget(container);
    _style_row_label(label);
    _style_choice_row(key);
    return buttons;
}

std::vector<QPushButton*> SettingsDrawer::add_toggle(const std::string& key, const std::string& label_text,
                                                     bool default_value) {
    const std::string d = truthy(_get(key, DrawerValue(default_value))) ? "On" : "Off";
    return add_choice(key, label_text, {"On", "Off"}, DrawerValue(d));
}

void SettingsDrawer::_on_choice(const std::string& key, int index) {
    auto it = _choice_rows.find(key);
    if (it == _choice_rows.end()) return;
    const int n = static_cast<int>(it->second.options.size());
    if (index < 0 || index >= n) return;
    const std::string option = it->second.options[static_cast<std::size_t>(index)];
    const DrawerValue value = is_on_off(it->second.options) ? DrawerValue(option == "On") : DrawerValue(option);
    bool written = true;
    try {
        _set(key, value);
    } catch (const std::exception& e) {
        written = false;
        drawer_log()->error("[DRAWER] Writing setting '{}' failed: {}", key, e.what());
    } catch (...) {
        written = false;
        drawer_log()->error("[DRAWER] Writing setting '{}' failed", key);
    }
    // Look the row up again: the panel's set_fn may have refreshed it while handling the write.
    it = _choice_rows.find(key);
    if (it == _choice_rows.end()) return;
    for (std::size_t i = 0; i < it->second.buttons.size(); ++i) it->second.buttons[i]->setChecked(static_cast<int>(i) == index);
    _style_choice_row(key);
    if (written) emit settings_changed(QString::fromStdString(key), to_qvariant(value));
}

void SettingsDrawer::_style_row_label(QLabel* label, bool enabled) {
    if (enabled) {
        label->setStyleSheet(QString());
        return;
    }
    const std::string c = blend_toward(get_theme_color("text_secondary"), get_theme_color("bg_main"), 0.55);
    label->setStyleSheet(QString::fromStdString("QLabel { color: " + c +
                                                "; font-size: 10px; font-weight: 600; background: transparent; "
                                                "font-family: " +
                                                std::string(FONT_FAMILY_CSS) + "; }"));
}

void SettingsDrawer::_style_choice_row(const std::string& key) {
    const auto it = _choice_rows.find(key);
    if (it == _choice_rows.end()) return;
    const bool row_off = _disabled_keys.contains(key);
    const auto off_it = _disabled_options.find(key);
    const auto w_it = _aligned_button_w.find(key);
    const int each = w_it == _aligned_button_w.end() ? 0 : w_it->second;
    for (QPushButton* btn : it->second.buttons) {
        const bool off = row_off || (off_it != _disabled_options.end() && off_it->second.contains(btn->text().toStdString()));
        btn->setEnabled(!off);
        btn->setCursor(off ? Qt::ArrowCursor : Qt::PointingHandCursor);
        const int min_w = each != 0 ? std::max(0, each - SEGMENT_CHROME_W) : 0;
        btn->setStyleSheet(QString::fromStdString(segmented_button_qss(btn->isChecked(), off, 10, "1px 6px", min_w)));
        if (each != 0) btn->setMaximumWidth(each);
    }
}

void SettingsDrawer::apply_theme() {
    for (const auto& [key, label] : _choice_row_labels) _style_row_label(label, !_disabled_keys.contains(key));
    for (const auto& [key, row] : _choice_rows) _style_choice_row(key);
}

}  // namespace pelko
