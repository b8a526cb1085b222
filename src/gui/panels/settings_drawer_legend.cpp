// Settings drawer: the LEGEND section. One framed list with a row per chart element (line
// sample, title, optional readout, optional mode combo); a press on a row toggles the element,
// the header carries the LABELS and PIN toggles. The panel owns every persisted choice: the
// section shows state, reports user actions through four signals and takes state back through
// setters that never signal. GUI thread only.
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <set>
#include <type_traits>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/fonts.h"
#include "gui/legend/constants.h"
#include "gui/panels/settings_drawer.h"
#include "gui/theme/control_styles.h"
#include "gui/theme/own_sheet.h"
#include "gui/theme/qss_color.h"
#include "gui/theme/theme_manager.h"
#include "core/logger.h"

namespace pelko {

namespace {

Logger legend_log() { return get_logger("gui.panels.settings_drawer"); }

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Floor and padding for the mode combos: set_legend adds LEGEND_COMBO_CHROME_W to each option's
// text width and never goes below LEGEND_COMBO_MIN_W. An option 20.4 wide gives 50.4 and so stays
// at 56; one 31.2 wide gives 61.2, rounded up to 62.
constexpr int LEGEND_ROW_SPACING = 4;
constexpr int LEGEND_COMBO_MIN_W = 56;
constexpr int LEGEND_COMBO_CHROME_W = 30;

// A legend row: any press outside its combo toggles the element and goes no further.
class LegendRow final : public QWidget {
public:
    explicit LegendRow(std::function<void()> on_press) : _on_press(std::move(on_press)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Accepting the event keeps the press from travelling on to the parent widget. The
        // callback's exceptions end here because Qt does not support throwing through its event
        // dispatch.
        event->accept();
        try {
            _on_press();
        } catch (const std::exception& e) {
            legend_log()->error("[DRAWER] Legend row press failed: {}", e.what());
        } catch (...) {
            legend_log()->error("[DRAWER] Legend row press failed");
        }
    }

private:
    std::function<void()> _on_press;
};

// "path" and "PATH" both read "Path".
QString capitalized(const std::string& mode) {
    const QString m = qs(mode);
    return m.isEmpty() ? m : m.left(1).toUpper() + m.mid(1).toLower();
}

// LegendColor holds either one colour or a list of them, and legend_line_pixmap is called with
// whichever is present. The list branch relies on those being the sole alternatives.
QPixmap line_sample(const LegendColor& color, const std::string& symbol, double dpr) {
    if (const auto* one = std::get_if<std::string>(&color)) return legend_line_pixmap(*one, symbol, dpr);
    return legend_line_pixmap(std::get<std::vector<std::string>>(color), symbol, dpr);
}

}  // namespace

// The colour may come from the configuration: only its plain colour form reaches the sheet.
QString SettingsDrawer::_legend_label_qss(const std::string& color) {
    return qs("QLabel { color: " + qss_color(color) + "; font-size: 10px; font-family: " + std::string(FONT_FAMILY_CSS) +
              "; background: transparent; border: none; }");
}

QPushButton* SettingsDrawer::_header_toggle(const QString& text, const QString& name, bool checked,
                                            void (SettingsDrawer::*signal)(bool)) {
    auto* btn = new QPushButton(text);
    btn->setObjectName(name);
    btn->setCursor(Qt::PointingHandCursor);
    btn->setFont(_drawer_font());
    btn->setFixedHeight(16);
    btn->setMinimumWidth(30);
    btn->setCheckable(true);
    // Set before the two connections below, so giving the button its starting state neither emits
    // the signal nor restyles anything.
    btn->setChecked(checked);
    // clicked is the user's; toggled also follows the setters, which restyle on their own.
    connect(btn, &QPushButton::clicked, this, [this, signal](bool on) { emit (this->*signal)(on); });
    // Runs for a user's click as well, before clicked is emitted, so the button already wears its
    // new look when the panel hears of the press.
    connect(btn, &QPushButton::toggled, this, [this](bool) { _style_legend_pin(); });
    return btn;
}

void SettingsDrawer::_style_legend_pin() {
    for (QPushButton* btn : {_legend_pin_btn, _legend_labels_btn}) {
        // A toggle the options did not ask for stays null.
        if (!btn) continue;
        btn->setStyleSheet(qs(segmented_button_qss(btn->isChecked(), false, 10, "0px 5px")));
        ++_legend_writes;
    }
}

// Builds the section on the first call and refills it on later ones. The options' labelable and
// pinnable flags count on the first call only, while mode_options is read each time. Item names
// key every map here, so they must be unique within one call. The order matters: old rows become
// spares, unfit spares go, the layout is emptied, then rows are placed in item order and the
// readout column is fitted last.
void SettingsDrawer::set_legend(const std::vector<LegendItem>& items, const LegendOptions& options) {
    if (!_legend_box) {
        // New sections go in before the layout's last item, hence count() - 1. The 12 px gap is
        // added only when something already stands above.
        if (_content_layout->count() > 1) _content_layout->insertSpacing(_content_layout->count() - 1, 12);
        auto* header = new QHBoxLayout();
        header->setSpacing(4);
        auto* title = new QLabel(QStringLiteral("LEGEND"));
        title->setObjectName("drawer_section_label");
        title->setFont(_drawer_font(QFont::DemiBold));
        header->addWidget(title);
        header->addStretch();
        _legend_pin_btn = nullptr;
        _legend_labels_btn = nullptr;
        if (options.labelable) {
            // The starting state is the remembered one, so a set_legend_labels call made before
            // the first build still takes effect. The PIN toggle below works the same way.
            _legend_labels_btn = _header_toggle(QStringLiteral("LABELS"), QStringLiteral("drawer_legend_labels"),
                                                _legend_labels_state, &SettingsDrawer::legend_labels_toggled);
            header->addWidget(_legend_labels_btn);
        }
        if (options.pinnable) {
            _legend_pin_btn = _header_toggle(QStringLiteral("PIN"), QStringLiteral("drawer_legend_pin"),
                                             _legend_pinned_state, &SettingsDrawer::legend_pin_toggled);
            header->addWidget(_legend_pin_btn);
        }
        _insert_layout(header);
        auto* line = new QFrame();
        line->setObjectName("drawer_section_line");
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(1);
        _insert_widget(line);
        // Needed once here, after both pointers are set: the buttons were checked before their
        // toggled connection existed, so nothing has styled them yet.
        _style_legend_pin();
        _legend_box = new QFrame();
        _legend_box->setObjectName("drawer_legend_box");
        _legend_layout = new QVBoxLayout(_legend_box);
        _legend_layout->setContentsMargins(5, 5, 5, 5);
        _legend_layout->setSpacing(4);
        _insert_widget(_legend_box);
    }

    // One element with a mode is enough to make all rows without a combo reserve its width.
    const bool has_modes = std::any_of(items.begin(), items.end(), [](const LegendItem& i) { return i.mode.has_value(); });
    const QFont font = _drawer_font();
    _legend_text_w.use(font);
    double widest = LEGEND_COMBO_MIN_W;
    for (const auto& option : options.mode_options)
        widest = std::max(widest, _legend_text_w.of(qs(option)) + LEGEND_COMBO_CHROME_W);
    const int combo_w = static_cast<int>(std::ceil(widest));
    // Describes the cells a row needs; a row may be reused only if its old shape equals the new
    // one. With combo_w 56, a combo row has trailing_w 56, a row without one has 56 + 4 = 60 while
    // others carry combos, and 0 when none do. So the first mode to appear also rebuilds the plain
    // rows.
    const auto shape_of = [&](const LegendItem& item) {
        LegendRowShape shape;
        shape.readout = item.value && !item.value->empty();
        shape.combo = item.mode.has_value();
        shape.trailing_w = shape.combo ? combo_w : has_modes ? combo_w + LEGEND_ROW_SPACING : 0;
        // The options belong to the shape because a combo is filled only when it is created; a
        // changed list must lead to a new row.
        if (shape.combo) shape.options = options.mode_options;
        return shape;
    };

    // Every row of the last build joins the spares; a row of an element in the new build, with
    // the same cells, is rewritten in place and shown again. A spare whose element now asks for
    // other cells leaves the screen and the widget tree at once and is destroyed on the return to
    // the event loop, since a row's own press may have started the rebuild; the other spares wait,
    // hidden in the box, for their element's return (a scrub across the day's first row drops and
    // adds an element again and again). Making rows and taking them out of the window are what
    // cost (Qt walks the window's focus chain).
    for (const auto& entry : _legend_rows) {
        const std::string& name = entry.first;
        // Gives null for a cell the row does not have, such as a missing readout or combo; the
        // reuse code below tests for that.
        const auto pick = [&name](const auto& map) -> typename std::decay_t<decltype(map)>::mapped_type {
            const auto at = map.find(name);
            return at == map.end() ? nullptr : at->second;
        };
        // A name taken from the spares is erased there before its row is registered, so this
        // assignment does not overwrite a waiting row. The at() call relies on every build storing
        // a shape for each row.
        _legend_spares[name] = SpareLegendRow{entry.second,
                                              pick(_legend_syms),
                                              pick(_legend_titles),
                                              pick(_legend_values),
                                              pick(_legend_modes),
                                              _legend_shapes.at(name)};
    }
    // These maps describe the current build only. _legend_visible and _legend_value_colors are
    // left alone, so elements without a row keep their state, and _legend_samples stays because it
    // records what is painted on the labels of waiting rows.
    _legend_rows.clear();
    _legend_syms.clear();
    _legend_titles.clear();
    _legend_values.clear();
    _legend_modes.clear();
    _legend_meta.clear();
    _legend_shapes.clear();
    for (const LegendItem& item : items) {
        const auto spare = _legend_spares.find(item.name);
        if (spare == _legend_spares.end() || spare->second.shape == shape_of(item)) continue;
        QWidget* w = spare->second.row;
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
        // The key describes the pixmap on the label being dropped. If it stayed, _style_legend_row
        // could take the new label for one already drawn and leave it blank.
        _legend_samples.erase(item.name);
        _legend_spares.erase(spare);
    }
    // Rows that come back in this build stay shown while the layout is emptied, which spares them
    // a hide and show.
    std::set<QWidget*> returning;
    for (const LegendItem& item : items)
        if (const auto spare = _legend_spares.find(item.name); spare != _legend_spares.end())
            returning.insert(spare->second.row);
    // takeAt hands over the layout item, so it must be deleted here. That does not delete the row,
    // which remains a child of the box.
    while (_legend_layout->count() > 0) {
        QLayoutItem* entry = _legend_layout->takeAt(0);
        if (QWidget* w = entry->widget(); w && !returning.contains(w)) w->hide();
        delete entry;
    }

    for (const LegendItem& item : items) {
        const std::string name = item.name;
        // The look, visibility and shape are stored before the row is styled, since
        // _style_legend_row reads the first two. The item's visibility replaces whatever a click
        // or setter left behind.
        _legend_meta[name] = LegendMeta{item.label, item.color_hex, item.symbol};
        _legend_visible[name] = item.visible;
        _legend_shapes[name] = shape_of(item);

        if (const auto spare = _legend_spares.find(name); spare != _legend_spares.end()) {
            // Copied, not referenced: the erase on the next line destroys the map entry.
            const SpareLegendRow cells = spare->second;
            _legend_spares.erase(spare);
            if (cells.title->text() != qs(item.label)) cells.title->setText(qs(item.label));
            // Equal shapes guarantee that a readout label exists exactly when item.value is set
            // and not empty, so it can be dereferenced here. The same holds for the combo and
            // item.mode.
            if (cells.value) {
                if (cells.value->text() != qs(*item.value)) cells.value->setText(qs(*item.value));
                // The column may have widened or narrowed while the row waited.
                if (cells.value->minimumWidth() != _legend_value_w || cells.value->maximumWidth() != _legend_value_w)
                    cells.value->setFixedWidth(_legend_value_w);
                _legend_values[name] = cells.value;
            }
            if (cells.mode) {
                // The search is case-sensitive, so the mode is first brought to the options' form:
                // "path" finds "Path". A mode not in the list gives -1 and falls back to the first
                // option.
                const int at = cells.mode->findText(capitalized(*item.mode), Qt::MatchExactly | Qt::MatchCaseSensitive);
                // A build emits nothing.
                const QSignalBlocker quiet(cells.mode);
                cells.mode->setCurrentIndex(at >= 0 ? at : 0);
                cells.mode->setEnabled(_legend_modes_enabled);
                _legend_modes[name] = cells.mode;
            }
            _legend_rows[name] = cells.row;
            _legend_syms[name] = cells.sym;
            _legend_titles[name] = cells.title;
            _legend_layout->addWidget(cells.row);
            // isHidden tells whether the row itself was hidden, not whether it can be seen, so
            // rows in a closed drawer are not shown again for nothing.
            if (cells.row->isHidden()) cells.row->show();
            _style_legend_row(name);
            continue;
        }
        _legend_samples.erase(name);

        // The name is captured by value because the row outlives the caller's item vector.
        auto* row = new LegendRow([this, name] { _on_legend_click(name); });
        row->setObjectName("drawer_legend_row");
        row->setCursor(Qt::PointingHandCursor);
        // Ignored horizontally, so a long title cannot widen the drawer; the row takes the width
        // it is given.
        row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(LEGEND_ROW_SPACING);

        auto* sym = new QLabel();
        sym->setObjectName("drawer_legend_sym");
        sym->setFixedWidth(LEGEND_SWATCH_W);
        sym->setFont(font);
        sym->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(sym);
        // Panel-given text: plain, never markup.
        auto* title = new QLabel(qs(item.label));
        title->setTextFormat(Qt::PlainText);
        title->setObjectName("drawer_legend_title");
        title->setFont(font);
        // A small explicit minimum lets the title shrink below its text width, leaving room for
        // the fixed-width cells beside it.
        title->setMinimumWidth(12);
        layout->addWidget(title, 1);

        if (item.value && !item.value->empty()) {
            auto* readout = new QLabel(qs(*item.value));
            readout->setTextFormat(Qt::PlainText);
            readout->setObjectName("drawer_legend_value");
            readout->setFont(font);
            readout->setFixedWidth(_legend_value_w);
            readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            layout->addWidget(readout);
            _legend_values[name] = readout;
        }
        if (item.mode) {
            auto* combo = new QComboBox();
            combo->setObjectName("drawer_legend_mode");
            combo->setCursor(Qt::PointingHandCursor);
            combo->setFont(font);
            combo->setFixedWidth(combo_w);
            combo->setFixedHeight(20);
            for (const auto& option : options.mode_options) combo->addItem(qs(option));
            const int at = combo->findText(capitalized(*item.mode), Qt::MatchExactly | Qt::MatchCaseSensitive);
            combo->setCurrentIndex(at >= 0 ? at : 0);
            // Connected only now, so the build itself emits nothing.
            connect(combo, &QComboBox::currentTextChanged, this,
                    [this, name](const QString& text) { emit legend_mode_changed(qs(name), text.toLower()); });
            // A new combo takes the remembered flag, so a set_legend_modes_enabled call made
            // before this build still holds.
            combo->setEnabled(_legend_modes_enabled);
            layout->addWidget(combo);
            _legend_modes[name] = combo;
        } else if (has_modes) {
            // Readouts line up with those of rows that carry a combo.
            layout->addSpacing(combo_w + LEGEND_ROW_SPACING);
        }
        _legend_rows[name] = row;
        _legend_syms[name] = sym;
        _legend_titles[name] = title;
        _legend_layout->addWidget(row);
        _style_legend_row(name);
    }
    // Only now are all readouts present; the rows above were given the width of the previous fit.
    _fit_legend_value_column();
}

// Gives all readouts one width: the widest text plus 2, held between the two limits and rounded
// up. A widest text of 33.2 gives 35.2 and then 36, if the limits allow it. Without readouts the
// last width is kept for the next build.
void SettingsDrawer::_fit_legend_value_column() {
    if (_legend_values.empty()) return;
    _legend_text_w.use(_drawer_font());
    double need = 0.0;
    for (const auto& [name, readout] : _legend_values) {
        const QString text = readout->text();
        if (!text.isEmpty()) need = std::max(need, _legend_text_w.of(text));
    }
    const double clamped = std::max<double>(LEGEND_VALUE_MIN_W, std::min<double>(need + 2, LEGEND_VALUE_MAX_W));
    const int want = static_cast<int>(std::ceil(clamped));
    // An unchanged width needs no work, since reused rows were already brought to _legend_value_w
    // when they returned.
    if (want == _legend_value_w) return;
    _legend_value_w = want;
    for (const auto& [name, readout] : _legend_values) {
        readout->setFixedWidth(want);
        ++_legend_writes;
    }
}

void SettingsDrawer::set_legend_values(const std::vector<std::pair<std::string, std::string>>& values) {
    bool changed = false;
    for (const auto& [name, text] : values) {
        const auto it = _legend_values.find(name);
        // Only rows built with a readout can be updated; a name without one is skipped, and
        // gaining a readout takes a new set_legend call.
        if (it == _legend_values.end()) continue;
        const QString q = qs(text);
        if (it->second->text() == q) continue;
        it->second->setText(q);
        ++_legend_writes;
        changed = true;
    }
    // Fitted once after the whole batch, and not at all when every text was the same.
    if (changed) _fit_legend_value_column();
}

// Colours are remembered even for names without a row and apply when such a row is built. They
// take precedence over the line's own colour in the readout.
void SettingsDrawer::set_legend_value_colors(const std::vector<std::pair<std::string, std::string>>& colors) {
    for (const auto& [name, color] : colors) {
        const auto it = _legend_value_colors.find(name);
        if (it != _legend_value_colors.end() && it->second == color) continue;
        _legend_value_colors[name] = color;
        if (_legend_rows.contains(name)) _style_legend_row(name);
    }
}

// Changes colour and symbol without a rebuild. Names outside the current build are skipped,
// because set_legend clears _legend_meta.
void SettingsDrawer::update_legend_styles(
    const std::vector<std::pair<std::string, std::pair<LegendColor, std::string>>>& styles) {
    for (const auto& [name, style] : styles) {
        const auto it = _legend_meta.find(name);
        if (it == _legend_meta.end()) continue;
        if (it->second.color_hex == style.first && it->second.symbol == style.second) continue;
        it->second.color_hex = style.first;
        it->second.symbol = style.second;
        _style_legend_row(name);
    }
}

// Brings one row's sample, title and readout in line with the stored state; a hidden element gets
// the secondary text colour in all three. Does nothing for a name without a row.
void SettingsDrawer::_style_legend_row(const std::string& name) {
    const auto sym_it = _legend_syms.find(name);
    const auto title_it = _legend_titles.find(name);
    if (sym_it == _legend_syms.end() || title_it == _legend_titles.end()) return;
    const auto meta_it = _legend_meta.find(name);
    const LegendMeta meta = meta_it != _legend_meta.end() ? meta_it->second
                                                          : LegendMeta{"", std::string("#ffffff"), "\u2014\u2014"};
    const auto vis_it = _legend_visible.find(name);
    // An element whose visibility was never set counts as shown; _on_legend_click and legend_row
    // follow the same rule.
    const bool vis = vis_it == _legend_visible.end() || vis_it->second;
    const std::string dim = get_theme_color("text_secondary");
    QLabel* sym = sym_it->second;
    // The key holds all that the pixmap depends on, so it is redrawn only when one part differs.
    // The pixel ratio is included because a sample drawn for one screen does not fit another, and
    // a new dim colour from the theme changes the key too.
    LegendSampleKey sample{vis ? meta.color_hex : LegendColor(dim), meta.symbol, sym->devicePixelRatioF()};
    if (const auto drawn = _legend_samples.find(name); drawn == _legend_samples.end() || drawn->second != sample) {
        sym->setPixmap(line_sample(sample.color, sample.symbol, sample.dpr));
        _legend_samples[name] = std::move(sample);
    }
    set_own_sheet(*title_it->second, vis ? QString() : _legend_label_qss(dim));
    // Advances by a fixed amount per call, even when the sample was reused.
    _legend_writes += 2;
    const auto value_it = _legend_values.find(name);
    if (value_it == _legend_values.end()) return;
    std::string value_color;
    // The readout's colour is the one given for it, else the line's single colour, else the
    // primary text colour, as a list of colours offers no single choice.
    if (const auto c = _legend_value_colors.find(name); c != _legend_value_colors.end()) {
        value_color = c->second;
    } else if (const auto* one = std::get_if<std::string>(&meta.color_hex)) {
        value_color = *one;
    } else {
        value_color = get_theme_color("text_primary");
    }
    set_own_sheet(*value_it->second, _legend_label_qss(vis ? value_color : dim));
    ++_legend_writes;
}

void SettingsDrawer::_on_legend_click(const std::string& name) {
    const auto it = _legend_visible.find(name);
    // Flips the state, with unset read as shown: the first press on an unknown name gives false.
    const bool vis = !(it == _legend_visible.end() || it->second);
    _legend_visible[name] = vis;
    _style_legend_row(name);
    // Emitted last, so a slot that rebuilds the legend or reads the row finds the new state
    // already in place.
    emit legend_toggled(qs(name), vis);
}

// Stored even when the element has no row, but the next set_legend that lists the element replaces
// it with the item's own value.
void SettingsDrawer::set_legend_visible(const std::string& name, bool visible) {
    _legend_visible[name] = visible;
    if (_legend_rows.contains(name)) _style_legend_row(name);
}

namespace {

// Sets a header toggle's checked state without its signals (the restyle they would run is the
// caller's).
void set_silently(QPushButton* toggle, bool checked) {
    const QSignalBlocker block(toggle);
    toggle->setChecked(checked);
}

}  // namespace

void SettingsDrawer::set_legend_pinned(bool pinned) {
    // Kept even while there is no button, because set_legend reads it when it creates one.
    _legend_pinned_state = pinned;
    if (!_legend_pin_btn) return;
    set_silently(_legend_pin_btn, pinned);
    _style_legend_pin();
}

void SettingsDrawer::set_legend_labels(bool shown) {
    _legend_labels_state = shown;
    if (!_legend_labels_btn) return;
    set_silently(_legend_labels_btn, shown);
    _style_legend_pin();
}

void SettingsDrawer::set_legend_modes_enabled(bool enabled) {
    _legend_modes_enabled = enabled;
    // Reaches the combos of the current build only; waiting spares take the flag when set_legend
    // brings them back.
    for (const auto& [name, combo] : _legend_modes) combo->setEnabled(enabled);
}

// Takes the same path as a press, so unlike the setters it emits legend_toggled.
void SettingsDrawer::toggle_legend_row(const std::string& name) { _on_legend_click(name); }

// Empty when the element has no row in the current build. The pointers are borrowed from the
// drawer and null for cells the row lacks; a later set_legend may destroy the widgets, so they
// should not be kept across it.
std::optional<SettingsDrawer::LegendRowHandle> SettingsDrawer::legend_row(const std::string& name) const {
    const auto it = _legend_rows.find(name);
    if (it == _legend_rows.end()) return std::nullopt;
    const auto pick = [&name](const auto& map) -> typename std::decay_t<decltype(map)>::mapped_type {
        const auto at = map.find(name);
        return at == map.end() ? nullptr : at->second;
    };
    const auto vis = _legend_visible.find(name);
    return LegendRowHandle{it->second,           pick(_legend_syms),  pick(_legend_titles),
                           pick(_legend_values), pick(_legend_modes), vis == _legend_visible.end() || vis->second};
}

// Names come in the map's key order, not in the order of the rows on screen, and waiting spares
// are not included.
std::vector<std::string> SettingsDrawer::legend_names() const {
    std::vector<std::string> names;
    names.reserve(_legend_rows.size());
    for (const auto& [name, row] : _legend_rows) names.push_back(name);
    return names;
}

}  // namespace pelko
