// Settings drawer: construction, sections, choice and toggle rows, and the state looks.
// GUI thread only.
#include "gui/panels/settings_drawer.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <cmath>
#include <exception>

#include <QComboBox>
#include <QTextDocument>
#include <QFontMetricsF>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "gui/fonts.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/theme/color_math.h"
#include "gui/theme/control_styles.h"
#include "gui/theme/own_sheet.h"
#include "gui/theme/theme_manager.h"
#include "core/logger.h"

namespace pelko {

namespace {

Logger drawer_log() { return get_logger("gui.panels.settings_drawer"); }

// Matches just this spelling and order. Rows that pass are stored as a bool and shown as "On" or
// "Off"; a pair such as {"Off", "On"} is stored as text like other choices.
bool is_on_off(const std::vector<std::string>& options) {
    return options.size() == 2 && options[0] == "On" && options[1] == "Off";
}

// Reads a stored value as a toggle state: an integer counts when it is not 0 and text when it is
// not empty. Nothing stored gives false.
bool truthy(const DrawerValue& v) {
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
    if (const auto* s = std::get_if<std::string>(&v)) return !s->empty();
    return false;
}

// A stored number as a slider position: fractions cut toward zero; not a number: none.
std::optional<std::int64_t> as_integer(const DrawerValue& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) {
        // std::clamp passes NaN through, and converting NaN to an integer is undefined, so values
        // that are not finite are turned away first.
        if (!std::isfinite(*d)) return std::nullopt;
        // The bounds lie just inside the 64-bit range (about 9.22e18), which keeps the cast
        // defined for huge doubles. Truncation goes toward zero: 2.7 gives 2 and -2.7 gives -2.
        return static_cast<std::int64_t>(std::trunc(std::clamp(*d, -9.0e18, 9.0e18)));
    }
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    return std::nullopt;
}

// Sliders work in int, so a wider stored number stops at the nearest int limit instead of
// wrapping: 3000000000 becomes 2147483647.
int clamp_int(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Widest text in pixels, rounded up so that a fractional advance is not cut: 41.2 gives 42. An
// empty list gives 60, so a dropdown without options still gets a usable width.
int widest_advance(const QFontMetricsF& metrics, const std::vector<QString>& texts) {
    if (texts.empty()) return 60;
    double widest = 0.0;
    for (const auto& t : texts) widest = std::max(widest, metrics.horizontalAdvance(t));
    return static_cast<int>(std::ceil(widest));
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A row's container (object name "drawer_choice_row") and its vertical layout.
std::pair<QWidget*, QVBoxLayout*> row_container() {
    // Created without a parent. The row builder must pass it to _insert_widget, whose layout gives
    // it a parent and so an owner.
    auto* container = new QWidget();
    container->setObjectName("drawer_choice_row");
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    return {container, column};
}

// A row's name label: panel-given text, shown plain.
QLabel* row_label(const std::string& text) {
    auto* label = new QLabel(qs(text));
    label->setTextFormat(Qt::PlainText);
    label->setObjectName("drawer_row_label");
    return label;
}

}  // namespace

// Gives the text that dropdown items and choice options are compared with. A bool becomes "True"
// or "False", not "On" or "Off", so code that serves On/Off rows converts bools itself before
// comparing. Nothing stored gives an empty string.
std::string drawer_text(const DrawerValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
    if (const auto* d = std::get_if<double>(&value)) {
        char buf[32];
        // Writes the shortest form that reads back as the same double, so 0.1 gives "0.1". That
        // form needs at most 24 characters, so 32 are enough. No terminating zero is written,
        // hence the string is built up to r.ptr.
        const auto r = std::to_chars(buf, buf + sizeof buf, *d);
        return std::string(buf, r.ptr);
    }
    return {};
}

// Rows are drawn and measured with this font: widest_advance gets its metrics from widgets that
// carry it, so a size change here also moves the computed dropdown and button widths.
QFont _drawer_font(std::optional<QFont::Weight> weight) {
    QFont font(QString::fromUtf8(FONT_FAMILY.data(), static_cast<int>(FONT_FAMILY.size())));
    font.setPixelSize(10);
    if (weight) font.setWeight(*weight);
    return font;
}

QVariant to_qvariant(const DrawerValue& value) {
    if (const auto* b = std::get_if<bool>(&value)) return QVariant(*b);
    // The cast picks one QVariant constructor; where std::int64_t is long, the call would be
    // ambiguous without it.
    if (const auto* i = std::get_if<std::int64_t>(&value)) return QVariant(static_cast<qlonglong>(*i));
    if (const auto* d = std::get_if<double>(&value)) return QVariant(*d);
    if (const auto* s = std::get_if<std::string>(&value)) return QVariant(QString::fromStdString(*s));
    // Nothing stored becomes an invalid QVariant.
    return {};
}

// Builds the empty column: a scroll area whose content widget holds the rows. The get and set
// functions are only stored here; get_fn is first called when a row is added, and set_fn when a
// control's handler runs.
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
    // The content follows the viewport's width. With the horizontal bar switched off, a row whose
    // minimum width exceeds the drawer is cut at the edge rather than scrolled to.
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
    // This stretch must stay the last item: it pushes the rows to the top, and both insert helpers
    // place new items directly before it.
    _content_layout->addStretch();
    // The content's layout has to exist before this call, or the scroll area would not show the
    // content. The scroll area takes ownership of the widget.
    scroll->setWidget(content);
    // The drawer is not visible yet, so this call only sets _theme_pending, and the first show
    // does the styling.
    apply_theme();
}

// The index count() - 1 is that of the closing stretch, so rows appear in the order they are
// added. In an empty drawer count() is 1 and the first row goes in at index 0.
void SettingsDrawer::_insert_widget(QWidget* widget) { _content_layout->insertWidget(_content_layout->count() - 1, widget); }

void SettingsDrawer::_insert_layout(QLayout* layout) { _content_layout->insertLayout(_content_layout->count() - 1, layout); }

QLabel* SettingsDrawer::add_section(const std::string& label_text) {
    // A count above 1 means something stands before the closing stretch. The first section
    // therefore gets no gap, while later ones get 12 px above their title.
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

// Builds one checkable button per option and checks the one whose text equals the stored value.
// When no option matches, none is checked and the store is left as it is. The returned buttons
// belong to the row's container, not to the caller.
std::vector<QPushButton*> SettingsDrawer::add_choice(const std::string& key, const std::string& label_text,
                                                     const std::vector<std::string>& options,
                                                     const DrawerValue& default_value, bool stacked) {
    DrawerValue value = _get(key, default_value);
    // On/Off rows are stored as a bool while the buttons are compared by text, so true has to
    // become "On" before the comparison below.
    if (is_on_off(options)) {
        if (const auto* b = std::get_if<bool>(&value)) value = std::string(*b ? "On" : "Off");
    }
    // Points into value, which must stay unchanged until the loop ends. It is null when the value
    // is not text, and then no button is checked.
    const auto* text_value = std::get_if<std::string>(&value);

    auto* label = row_label(label_text);
    label->setFont(_drawer_font(QFont::DemiBold));
    auto [container, column] = row_container();
    auto* line = new QHBoxLayout();
    line->setSpacing(SEGMENT_SPACING);
    // A stacked row has its label on a line of its own and buttons that share the full width
    // equally, through stretch factor 1. An inline row keeps the label at the left and the buttons
    // at their own width at the right.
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
        // The handler captures the position, not the option's text, so relabel_choice can rename
        // the buttons without connecting them again. Connecting to clicked rather than toggled
        // keeps setChecked calls from code out of this handler.
        connect(btn, &QPushButton::clicked, this, [this, key, index] { _on_choice(key, index); });
        line->addWidget(btn, stacked ? 1 : 0);
        buttons.push_back(btn);
    }
    column->addLayout(line);
    // The row must be registered before _style_choice_row runs, since that looks it up by key. The
    // last field marks inline rows, the only ones align_dropdown_widths resizes.
    _choice_rows[key] = ChoiceRow{buttons, options, !stacked};
    _choice_row_labels[key] = label;
    _choice_row_containers[key] = container;
    _insert_widget(container);
    _style_row_label(label);
    _style_choice_row(key);
    return buttons;
}

// Reduces the start state to "On" or "Off", because add_choice compares texts. add_choice then
// reads the key again, with that text as the default it hands to get_fn.
std::vector<QPushButton*> SettingsDrawer::add_toggle(const std::string& key, const std::string& label_text,
                                                     bool default_value) {
    const std::string d = truthy(_get(key, DrawerValue(default_value))) ? "On" : "Off";
    return add_choice(key, label_text, {"On", "Off"}, DrawerValue(d));
}

// Handles a click in the order write, selection, looks, signal, so a slot of settings_changed
// finds the store and the row already updated. A key or index that no longer fits a row is
// ignored.
void SettingsDrawer::_on_choice(const std::string& key, int index) {
    auto it = _choice_rows.find(key);
    if (it == _choice_rows.end()) return;
    const int n = static_cast<int>(it->second.options.size());
    if (index < 0 || index >= n) return;
    // A copy, because set_fn may change the row's options during the write. In an On/Off row,
    // index 1 gives "Off", which is stored as false.
    const std::string option = it->second.options[static_cast<std::size_t>(index)];
    const DrawerValue value = is_on_off(it->second.options) ? DrawerValue(option == "On") : DrawerValue(option);
    const bool written = _write(key, value);
    // Look the row up again: the panel's set_fn may have refreshed it while handling the write.
    it = _choice_rows.find(key);
    if (it == _choice_rows.end()) return;
    // Sets every button, since they are in no exclusive group. A click on the button already
    // selected has just unchecked it, and this checks it again.
    for (std::size_t i = 0; i < it->second.buttons.size(); ++i) it->second.buttons[i]->setChecked(static_cast<int>(i) == index);
    _style_choice_row(key);
    if (written) emit settings_changed(QString::fromStdString(key), to_qvariant(value));
}

// Keeps exceptions from set_fn out of Qt's event handling, which does not support them. An empty
// set_fn ends up here too, as std::bad_function_call. Handlers emit settings_changed only when
// this returns true.
bool SettingsDrawer::_write(const std::string& key, const DrawerValue& value) {
    try {
        _set(key, value);
        return true;
    } catch (const std::exception& e) {
        drawer_log()->error("[DRAWER] Writing setting '{}' failed: {}", key, e.what());
    } catch (...) {
        drawer_log()->error("[DRAWER] Writing setting '{}' failed", key);
    }
    return false;
}

void SettingsDrawer::_style_row_label(QLabel* label, bool enabled) {
    if (enabled) {
        // An empty own sheet hands the label back to the application style sheet, which finds it
        // by object name. Only a greyed label carries a sheet of its own.
        set_own_sheet(*label, QString());
        return;
    }
    const std::string c = blend_toward(get_theme_color("text_secondary"), get_theme_color("bg_main"), 0.55);
    set_own_sheet(*label, QString::fromStdString("QLabel { color: " + c +
                                            "; font-size: 10px; font-weight: 600; background: transparent; "
                                            "font-family: " +
                                            std::string(FONT_FAMILY_CSS) + "; }"));
}

// The one place that turns a choice row's state into looks. Code that changes the checked button,
// the off states or the aligned width must call it afterwards, because the sheet is built from all
// of them.
void SettingsDrawer::_style_choice_row(const std::string& key) {
    const auto it = _choice_rows.find(key);
    if (it == _choice_rows.end()) return;
    const bool row_off = _disabled_keys.contains(key);
    const std::set<std::string>& off_options = it->second.disabled_options;
    // 0 stands for a row that has not been aligned; its buttons then get neither a minimum width
    // in the sheet nor a maximum width.
    const int each = it->second.aligned_width.value_or(0);
    for (QPushButton* btn : it->second.buttons) {
        // A button is off when its whole row is off or its own text is among the disabled options.
        // Enabling the row again therefore leaves separately disabled options off.
        const bool off = row_off || off_options.contains(btn->text().toStdString());
        btn->setEnabled(!off);
        if (const Qt::CursorShape shape = off ? Qt::ArrowCursor : Qt::PointingHandCursor; btn->cursor().shape() != shape)
            btn->setCursor(shape);
        // A style sheet's min-width covers the content only, so padding and border are taken off
        // first. An aligned width of 80 gives 80 - 14 = 66 here, while the maximum width below
        // limits the whole button to 80.
        const int min_w = each != 0 ? std::max(0, each - SEGMENT_CHROME_W) : 0;
        set_own_sheet(*btn, QString::fromStdString(segmented_button_qss(btn->isChecked(), off, 10, "1px 6px", min_w)));
        if (each != 0) btn->setMaximumWidth(each);
    }
}

void SettingsDrawer::apply_theme() {
    // isVisible is also false when a parent is hidden, so a drawer inside a hidden panel waits as
    // well. Several theme changes while it is hidden lead to a single pass on the next show.
    if (!isVisible()) {
        _theme_pending = true;
        return;
    }
    _theme_pending = false;
    // The off state is passed along so that a greyed label stays greyed in the new theme's
    // colours. The map also holds the labels of dropdown and slider rows.
    for (const auto& [key, label] : _choice_row_labels) _style_row_label(label, !_disabled_keys.contains(key));
    for (const auto& [key, row] : _choice_rows) _style_choice_row(key);
    // The LEGEND section, when built: its toggles, then every row (hidden rows and readouts
    // take the new theme's colours; visible titles follow the application sheet).
    _style_legend_pin();
    for (const auto& [name, row] : _legend_rows) _style_legend_row(name);
}

void SettingsDrawer::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // Qt already counts the widget as visible when it delivers this event, so apply_theme runs in
    // full here. Later shows without a theme change skip the pass.
    if (_theme_pending) apply_theme();
}

// ---- dropdown and slider rows ----------------------------------------------------------------

QComboBox* SettingsDrawer::add_dropdown(const std::string& key, const std::string& label_text,
                                        const std::vector<std::string>& options, const DrawerValue& default_value) {
    // Compared as text, so a stored integer 30 selects the item "30".
    const std::string value = drawer_text(_get(key, default_value));
    // Like slider rows, a dropdown row has a container, so that it can be hidden and captioned.
    auto [container, column] = row_container();
    auto* line = new QHBoxLayout();
    line->setSpacing(2);
    auto* label = row_label(label_text);
    line->addWidget(label);
    line->addStretch();
    auto* combo = new QComboBox();
    combo->setObjectName("drawer_dropdown");
    combo->setCursor(Qt::PointingHandCursor);
    combo->setFont(_drawer_font());
    combo->setFixedHeight(20);
    std::vector<QString> texts;
    for (const auto& o : options) texts.push_back(qs(o));
    // align_dropdown_widths adds the same 34 px to the widest text; change both together, or
    // aligned and unaligned dropdowns will leave different room.
    combo->setMinimumWidth(widest_advance(QFontMetricsF(combo->font()), texts) + 34);
    for (const auto& t : texts) combo->addItem(t);
    const int at = combo->findText(qs(value), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A value that is not in the list leaves the first item showing, which the combo selected when
    // it was added.
    if (at >= 0) combo->setCurrentIndex(at);
    // Connected only after the items and the start index are set. Both change the current text,
    // and an earlier connection would write to the store while the row is being built.
    connect(combo, &QComboBox::currentTextChanged, this, [this, key](const QString& text) { _on_dropdown(key, text); });
    line->addWidget(combo);
    column->addLayout(line);
    _dropdowns[key] = combo;
    _choice_row_labels[key] = label;
    _choice_row_containers[key] = container;
    _insert_widget(container);
    _style_row_label(label);
    return combo;
}

// Stores the item's text whatever type the setting had before: choosing "30" writes the string
// "30", not a number. currentTextChanged also fires for changes made by code, so those must block
// the combo's signals.
void SettingsDrawer::_on_dropdown(const std::string& key, const QString& text) {
    const DrawerValue value(text.toStdString());
    if (_write(key, value)) emit settings_changed(qs(key), to_qvariant(value));
}

// Gives the named dropdowns one common width, then makes the named inline choice rows as wide as
// that. Keys without such a row are skipped, and without any dropdown among the keys nothing
// changes. extra_samples reserves room for texts that no combo holds now.
void SettingsDrawer::align_dropdown_widths(const std::vector<std::string>& keys,
                                           const std::vector<std::string>& extra_samples) {
    std::vector<QComboBox*> combos;
    for (const auto& k : keys) {
        if (auto it = _dropdowns.find(k); it != _dropdowns.end()) combos.push_back(it->second);
    }
    if (combos.empty()) return;
    std::vector<QString> samples;
    for (const auto& s : extra_samples) samples.push_back(qs(s));
    for (auto* c : combos) {
        for (int i = 0; i < c->count(); ++i) samples.push_back(c->itemText(i));
    }
    const int w = widest_advance(QFontMetricsF(combos.front()->font()), samples) + 34;
    for (auto* c : combos) c->setFixedWidth(w);
    for (const auto& k : keys) {
        auto it = _choice_rows.find(k);
        // The check for empty buttons also protects the division by n below.
        if (it == _choice_rows.end() || !it->second.inline_row || it->second.buttons.empty()) continue;
        const auto& buttons = it->second.buttons;
        const int n = static_cast<int>(buttons.size());
        // The buttons share the width left after the gaps. For w = 120 and three buttons that is
        // (120 - 3 * 2) / 3 = 38; a remainder from the integer division stays unused.
        const int each = (w - SEGMENT_SPACING * (n - 1)) / n;
        std::vector<QString> texts;
        for (auto* b : buttons) texts.push_back(b->text());
        const int need = widest_advance(QFontMetricsF(buttons.front()->font()), texts) + SEGMENT_CHROME_W;
        // A row whose longest text would not fit keeps its present width. With a widest text of 30
        // px the need is 30 + 14 = 44, so a share of 38 is refused.
        if (each < need) continue;
        it->second.aligned_width = each;
        _style_choice_row(k);
    }
}

WheelSlider* SettingsDrawer::add_slider(const std::string& key, const std::string& label_text, int lo, int hi,
                                        int default_value, std::function<std::string(int)> fmt_fn,
                                        const std::string& tooltip) {
    // Without a formatter the readout shows the plain number.
    auto format = fmt_fn ? std::move(fmt_fn) : [](int v) { return std::to_string(v); };
    // A stored value that is not a number starts the row at its default.
    const int value = clamp_int(as_integer(_get(key, DrawerValue(std::int64_t{default_value}))).value_or(default_value));
    auto [container, column] = row_container();
    auto* head = new QHBoxLayout();
    head->setSpacing(4);
    auto* label = row_label(label_text);
    label->setFont(_drawer_font(QFont::DemiBold));
    // A tooltip is shown as plain text, its newlines as line breaks, whatever tags it holds.
    const QString tip = tooltip.empty() ? QString() : Qt::convertFromPlainText(qs(tooltip), Qt::WhiteSpaceNormal);
    if (!tip.isEmpty()) label->setToolTip(tip);
    auto* readout = new QLabel(qs(format(value)));
    readout->setTextFormat(Qt::PlainText);
    readout->setObjectName("drawer_slider_value");
    readout->setFont(_drawer_font());
    readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    head->addWidget(label);
    head->addStretch();
    head->addWidget(readout);
    column->addLayout(head);
    auto* slider = new WheelSlider(Qt::Horizontal);
    slider->setObjectName("drawer_slider");
    if (!tip.isEmpty()) slider->setToolTip(tip);
    // The range must come before the value: a slider starts with 0 to 99 and cuts values to its
    // current range, so a value of 150 set first would become 99.
    slider->setRange(lo, hi);
    slider->setValue(value);
    slider->setFixedHeight(18);
    // With an ignored width the slider's own size hint does not widen the column; it takes the
    // width the row offers.
    slider->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Connected after setValue, so that building the row does not write the start value back.
    connect(slider, &QSlider::valueChanged, this, [this, key](int v) { _on_slider(key, v); });
    column->addWidget(slider);
    _insert_widget(container);
    // The formatter is moved away here, so the readout's first text has to be made before this
    // line.
    _sliders[key] = SliderRow{slider, readout, std::move(format)};
    _choice_row_containers[key] = container;
    _choice_row_labels[key] = label;
    _style_row_label(label);
    return slider;
}

// Runs for each valueChanged. The readout is looked up after the write, because set_fn is panel
// code and may touch the drawer meanwhile.
void SettingsDrawer::_on_slider(const std::string& key, int value) {
    const DrawerValue stored(std::int64_t{value});
    const bool written = _write(key, stored);
    if (auto it = _sliders.find(key); it != _sliders.end()) {
        // The formatter comes from the panel too. If it throws, the readout keeps its old text and
        // a successful write is still announced.
        try {
            it->second.value_label->setText(qs(it->second.format(value)));
        } catch (const std::exception& e) {
            drawer_log()->error("[DRAWER] Formatting slider '{}' failed: {}", key, e.what());
        }
    }
    if (written) emit settings_changed(qs(key), to_qvariant(stored));
}

// ---- programmatic updates ---------------------------------------------------------------------

void SettingsDrawer::set_dropdown_options(const std::string& key, const std::vector<std::string>& options,
                                          const DrawerValue& current) {
    auto it = _dropdowns.find(key);
    if (it == _dropdowns.end()) return;
    QComboBox* combo = it->second;
    QStringList texts;
    for (const auto& o : options) texts << qs(o);
    QStringList present;
    for (int i = 0; i < combo->count(); ++i) present << combo->itemText(i);
    // With an unchanged list only the selection is updated, and refresh keeps the present item
    // when current is not in the list. The rebuild below falls back to the first item instead.
    if (texts == present) {
        refresh(key, current);
        return;
    }
    // clear and addItems change the current text, which would otherwise reach _on_dropdown and
    // write an item the user never chose.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(texts);
    const int at = combo->findText(qs(drawer_text(current)), Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(at >= 0 ? at : 0);
}

// Shows a value that was changed elsewhere. The key is looked up among sliders, then dropdowns,
// then choice rows, and an unknown key does nothing. A slider value that is not a number throws
// std::invalid_argument, so callers must be ready for it.
void SettingsDrawer::refresh(const std::string& key, const DrawerValue& value) {
    if (auto it = _sliders.find(key); it != _sliders.end()) {
        const auto number = as_integer(value);
        if (!number) throw std::invalid_argument("slider setting '" + key + "' is not a number");
        const int v = clamp_int(*number);
        if (it->second.slider->value() != v) {
            const QSignalBlocker block(it->second.slider);
            it->second.slider->setValue(v);
        }
        // Set here because the blocked signal keeps _on_slider from updating the readout.
        it->second.value_label->setText(qs(it->second.format(v)));
        return;
    }
    if (auto it = _dropdowns.find(key); it != _dropdowns.end()) {
        const int at = it->second->findText(qs(drawer_text(value)), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at >= 0 && at != it->second->currentIndex()) {
            const QSignalBlocker block(it->second);
            it->second->setCurrentIndex(at);
        }
        return;
    }
    auto it = _choice_rows.find(key);
    if (it == _choice_rows.end()) return;
    std::string display = drawer_text(value);
    if (is_on_off(it->second.options)) {
        // drawer_text would give "True" or "False", which match neither button of an On/Off row.
        if (const auto* b = std::get_if<bool>(&value)) display = *b ? "On" : "Off";
    }
    // A value that matches no option leaves every button unchecked. No signal blocker is needed,
    // as setChecked does not emit clicked.
    for (auto* btn : it->second.buttons) btn->setChecked(btn->text().toStdString() == display);
    _style_choice_row(key);
}

// Renames the options in place and needs exactly as many as there are buttons; any other count is
// ignored. Buttons and connections survive, since handlers go by position.
void SettingsDrawer::relabel_choice(const std::string& key, const std::vector<std::string>& options,
                                    const DrawerValue& current) {
    auto it = _choice_rows.find(key);
    if (it == _choice_rows.end() || options.size() != it->second.buttons.size()) return;
    const std::string current_text = drawer_text(current);
    for (std::size_t i = 0; i < options.size(); ++i) {
        it->second.buttons[i]->setText(qs(options[i]));
        it->second.buttons[i]->setChecked(options[i] == current_text);
    }
    // _on_choice takes the text it stores from this list, so it must change together with the
    // button texts.
    it->second.options = options;
    _style_choice_row(key);
}

// Works for choice and toggle rows only; keys of dropdowns and sliders are ignored. The selection
// and the stored value stay as they are.
void SettingsDrawer::set_row_enabled(const std::string& key, bool enabled) {
    if (!_choice_rows.contains(key)) return;
    if (enabled) {
        _disabled_keys.erase(key);
    } else {
        _disabled_keys.insert(key);
    }
    _refresh_row_enabled(key);
}

// The state is kept by button text. A label that no button has at the moment is remembered and
// takes effect once relabel_choice gives a button that text.
void SettingsDrawer::set_option_enabled(const std::string& key, const std::string& label, bool enabled) {
    const auto it = _choice_rows.find(key);
    if (it == _choice_rows.end()) return;
    std::set<std::string>& off = it->second.disabled_options;
    if (enabled) {
        off.erase(label);
    } else {
        off.insert(label);
    }
    _refresh_row_enabled(key);
}

void SettingsDrawer::_refresh_row_enabled(const std::string& key) {
    if (!_choice_rows.contains(key)) return;
    // _style_choice_row sets each button's enabled flag and cursor from the off states.
    if (auto it = _choice_row_labels.find(key); it != _choice_row_labels.end()) {
        _style_row_label(it->second, !_disabled_keys.contains(key));
    }
    _style_choice_row(key);
}

void SettingsDrawer::set_row_visible(const std::string& key, bool visible) {
    auto it = _choice_row_containers.find(key);
    if (it == _choice_row_containers.end()) return;
    // isHidden tells whether the row itself was hidden, while isVisible would also be false for
    // each row of a closed drawer. The two are equal exactly when the row has to change.
    if (it->second->isHidden() == visible) it->second->setVisible(visible);
}

// Works for any row with a container. Empty text hides the caption but keeps its label, which the
// next text uses again.
void SettingsDrawer::set_row_caption(const std::string& key, const std::string& text) {
    auto it = _choice_row_containers.find(key);
    if (it == _choice_row_containers.end()) return;
    auto cap = _choice_row_captions.find(key);
    if (text.empty()) {
        if (cap != _choice_row_captions.end()) cap->second->hide();
        return;
    }
    if (cap == _choice_row_captions.end()) {
        auto* label = new QLabel(qs(text));
        label->setTextFormat(Qt::PlainText);
        label->setObjectName("drawer_row_caption");
        label->setWordWrap(true);
        // Appends the caption below the row's controls; the container becomes its owner.
        it->second->layout()->addWidget(label);
        cap = _choice_row_captions.emplace(key, label).first;
    } else {
        cap->second->setText(qs(text));
    }
    cap->second->show();
}

// ---- row handles ------------------------------------------------------------------------------

namespace {

// For maps with pointer values: a missing key gives nullptr, and the map gains no entry as it
// would through operator[].
template <class Map>
auto found(const Map& map, const std::string& key) -> typename Map::mapped_type {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

}  // namespace

// The container decides whether the row exists; the caption is null until one has been set.
// Dropdown and slider rows report enabled, since set_row_enabled ignores their keys.
std::optional<SettingsDrawer::RowHandle> SettingsDrawer::row(const std::string& key) const {
    QWidget* container = found(_choice_row_containers, key);
    if (!container) return std::nullopt;
    return RowHandle{container, found(_choice_row_labels, key), found(_choice_row_captions, key),
                     !_disabled_keys.contains(key)};
}

// Points at the drawer's own entry, so later changes to the row show through it. Adding other rows
// does not move it, because std::map keeps its elements in place.
const SettingsDrawer::ChoiceRow* SettingsDrawer::choice(const std::string& key) const {
    const auto it = _choice_rows.find(key);
    return it == _choice_rows.end() ? nullptr : &it->second;
}

QComboBox* SettingsDrawer::dropdown(const std::string& key) const { return found(_dropdowns, key); }

std::optional<SettingsDrawer::SliderHandle> SettingsDrawer::slider(const std::string& key) const {
    const auto it = _sliders.find(key);
    if (it == _sliders.end()) return std::nullopt;
    return SliderHandle{it->second.slider, it->second.value_label};
}

}  // namespace pelko
