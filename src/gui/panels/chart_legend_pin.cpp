/*
 * Builds and updates a legend card whose cells are found by element name in parallel maps.
 * set_items is the full pass: it fills the maps, lays the rows out, sizes the card and anchors it.
 * set_values, set_row_visible and update_styles then change single cells and skip names that have
 * no row. Colours reach the cells through _restyle_row, which reads _meta and _visible_state, so
 * new state is stored first and the row restyled afterwards. A theme change on a card that is not
 * visible is only flagged, and showEvent carries it out.
 */
#include "gui/panels/chart_legend_pin.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "core/logger.h"
#include "gui/fonts.h"
#include "gui/legend/constants.h"
#include "gui/theme/own_sheet.h"
#include "gui/theme/qss_color.h"
#include "gui/theme/theme_manager.h"
#include "gui/widgets/pixel_replay.h"

namespace pelko {

namespace {

Logger log() { return get_logger("gui.panels.chart_legend_pin"); }

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Stands in for the glyph when _restyle_row finds cells for a name but no stored Meta.
const std::string DEFAULT_SYMBOL = "\u2014\u2014";
// Holds no theme colour, so it is set once when a row is made; the glyph's colour lives in its
// pixmap.
constexpr char GLYPH_QSS[] = "QLabel { background: transparent; border: none; }";

// The title and value cells' sheet in `color` (read as a colour only).
QString label_qss(const std::string& color) {
    // The 10px must agree with pin_font: _widths measures with that font, while this sheet decides
    // what the labels paint with.
    return qs("QLabel { color: " + qss_color(color) +
              "; background: transparent; border: none; font-size: 10px; font-family: " +
              std::string(FONT_FAMILY_CSS) + "; }");
}

// The one colour of a row: a gradient shows its first.
std::string one_color(const LegendColor& color) {
    // An empty gradient gives an empty string, since front() on an empty vector is undefined.
    if (const auto* one = std::get_if<std::string>(&color)) return *one;
    const auto& many = std::get<std::vector<std::string>>(color);
    return many.empty() ? std::string() : many.front();
}

// A plot-rect edge as a whole pixel, truncated toward zero; none for a value no widget can hold.
std::optional<int> edge_px(double v) {
    // The range check comes before the cast because converting NaN or a double beyond int's range
    // is undefined. 57.9 gives 57 and -3.7 gives -3.
    if (!std::isfinite(v) || std::abs(v) > 1e6) return std::nullopt;
    return static_cast<int>(v);
}

}  // namespace

namespace detail {

LegendPinRow::LegendPinRow(std::string name, std::function<void(const std::string&)> on_press)
    : _name(std::move(name)), _on_press(std::move(on_press)) {}

void LegendPinRow::mousePressEvent(QMouseEvent* event) {
    // Accepted before the handler is looked at, so a row without one still keeps the press from
    // its parent widgets.
    event->accept();
    if (!_on_press) return;
    // An exception must not travel through Qt's event dispatch, so it is logged with the row's
    // name and dropped here.
    try {
        _on_press(_name);
    } catch (const std::exception& e) {
        log()->error("[LEGEND] Pinned legend row '{}' press failed: {}", _name, e.what());
    } catch (...) {
        log()->error("[LEGEND] Pinned legend row '{}' press failed", _name);
    }
}

}  // namespace detail

// Both callables are kept for the card's life, so what they capture must live as long.
// _apply_theme_now is called directly because apply_theme would only set the pending flag on a
// card that is not yet visible.
ChartLegendPin::ChartLegendPin(QWidget* parent, ToggleFn on_toggle, PlotRectFn plot_rect)
    : QFrame(parent), _on_toggle(std::move(on_toggle)), _plot_rect(std::move(plot_rect)), _widths(pin_font()) {
    // The sheet in _apply_theme_now selects the card by this name, so the two must change
    // together.
    setObjectName("chart_legend_pin");
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(10, 8, 10, 8);
    _layout->setSpacing(4);
    // At once: the card's border is part of its size.
    _apply_theme_now();
    hide();
}

QFont ChartLegendPin::pin_font(bool bold) {
    QFont font = ui_font(10);
    // Set in both cases, so the result does not depend on the weight ui_font returns.
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

int ChartLegendPin::_value_width_for(const std::string& text) const {
    // Rounded up so that a fraction of a pixel cannot cut the last glyph: 44.2 needs 45. A blank
    // text asks for 0 and leaves the minimum to the callers.
    return text.empty() ? 0 : static_cast<int>(std::ceil(_widths.of(qs(text))));
}

// Parks the current rows in _spare, empties the maps and fills them again from `items`, taking a
// row back by name or making a new one. Names must be unique within `items`, as the maps are keyed
// by them.
void ChartLegendPin::set_items(const std::vector<LegendItem>& items) {
    double widest_label = items.empty() ? 30.0 : 0.0;
    // Starts from the minimum, not from the current width, so a rebuild can also narrow the
    // column.
    int value_w = VALUE_W;
    for (const LegendItem& item : items) {
        widest_label = std::max(widest_label, _widths.of(qs(item.label)));
        value_w = std::max(value_w, _value_width_for(item.value.value_or("")));
    }
    // The cast drops the fraction and the 4 px more than cover it: 61.7 becomes 65. An empty list
    // gives 34.
    _title_w = static_cast<int>(widest_label) + 4;
    _value_w = value_w;

    // Rows are made once per element and rewritten in place by later builds; the row of an
    // element that leaves waits hidden in the card for its return. Making a row and taking one
    // out of the window are what cost (Qt walks the window's focus chain), and a scrub across the
    // day's first row drops and adds one element again and again.
    for (const auto& [name, row] : _rows) _spare.set(name, Cells{row, _syms.at(name), _titles.at(name), _vals.at(name)});
    // Only the maps are emptied; the widgets stay children of the card, reachable through _spare.
    // _samples is left alone, since a returning glyph cell still holds the pixmap it was last
    // drawn with.
    _rows = {};
    _syms = {};
    _titles = {};
    _vals = {};
    _meta = {};
    _values = {};
    _visible_state = {};
    // Gathered before the layout is emptied, so that a row about to be used again is not hidden in
    // between.
    std::vector<std::string> kept;
    for (const LegendItem& item : items)
        if (_spare.contains(item.name)) kept.push_back(item.name);
    // The layout's items are rebuilt in the new order.
    while (QLayoutItem* entry = _layout->takeAt(0)) {
        if (auto* row = qobject_cast<detail::LegendPinRow*>(entry->widget());
            row && std::ranges::find(kept, row->name()) == kept.end())
            row->hide();
        // takeAt hands the layout item to the caller; deleting it leaves the row widget alive.
        delete entry;
    }

    const QFont font = pin_font();
    for (const LegendItem& item : items) {
        const std::string& name = item.name;
        const std::string value = item.value.value_or("");
        // These three are stored before the row is styled, because _restyle_row reads them.
        _meta.set(name, Meta{item.label, one_color(item.color_hex), item.symbol});
        _values.set(name, value);
        _visible_state.set(name, item.visible);

        if (const Cells* spare = _spare.find(name)) {
            const Cells cells = *spare;
            if (cells.title->text() != qs(item.label)) cells.title->setText(qs(item.label));
            cells.title->setFixedWidth(_title_w);
            if (cells.value->text() != qs(value)) cells.value->setText(qs(value));
            cells.value->setFixedWidth(_value_w);
            _rows.set(name, cells.row);
            _syms.set(name, cells.sym);
            _titles.set(name, cells.title);
            _vals.set(name, cells.value);
            // Appends, so reused and new rows alike end up in the order of `items`.
            _layout->addWidget(cells.row);
            cells.row->show();
            // Needed even for an unchanged item: a theme change restyles only the rows in _rows,
            // so one that waited in _spare may carry old colours.
            _restyle_row(name);
            continue;
        }

        auto* row = new detail::LegendPinRow(name, [this](const std::string& n) {
            if (_on_toggle) _on_toggle(n);
        });
        // One name shared by all rows, for the card's sheet to match; an element's row is found
        // through the maps instead.
        row->setObjectName("chart_legend_pin_row");
        row->setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(COL_GAP);

        auto* sym = new ReplayLabel();
        sym->setFixedWidth(SYM_W);
        sym->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        sym->setStyleSheet(QString::fromLatin1(GLYPH_QSS));
        // Panel-given texts: plain, never markup.
        auto* title = new ReplayLabel(qs(item.label));
        title->setTextFormat(Qt::PlainText);
        title->setFixedWidth(_title_w);
        title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        title->setFont(font);
        auto* val = new ReplayLabel(qs(value));
        val->setTextFormat(Qt::PlainText);
        val->setFixedWidth(_value_w);
        val->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        val->setFont(font);
        layout->addWidget(sym);
        layout->addWidget(title);
        layout->addWidget(val);

        _rows.set(name, row);
        _syms.set(name, sym);
        _titles.set(name, title);
        _vals.set(name, val);
        _layout->addWidget(row);
        row->show();
        // Gives the new cells their first pixmap and sheets. The maps must be filled by now, as
        // _restyle_row returns early for a name without a glyph cell.
        _restyle_row(name);
    }
    // Kept rows learn of their cells' new widths now, not on the next event-loop pass.
    for (const std::string& name : kept) {
        _rows.at(name)->layout()->invalidate();
        _rows.at(name)->updateGeometry();
    }
    // The order matters: the layout settles first, adjustSize then reads its final hint, and the
    // anchor comes last.
    _layout->activate();
    adjustSize();
    reposition();
}

void ChartLegendPin::set_values(const Values& values) {
    bool wider = false;
    for (const auto& [name, text] : values) {
        QLabel* const* cell = _vals.find(name);
        if (!cell) continue;
        const std::string t = text.value_or("");
        // A missing text and "" were made equal above, so switching between them writes nothing.
        if (const std::string* stored = _values.find(name); stored && *stored == t) continue;
        (*cell)->setText(qs(t));
        ++_label_writes;
        // Tests for growth only; a narrower text leaves the column as it is.
        wider = wider || _value_width_for(t) > _value_w;
        _values.set(name, t);
    }
    // Runs once after the loop, because it measures the texts in _values and one pass serves
    // several wider ones.
    if (wider) _fit_value_column();
}

// Measures all stored values, not just the one that grew: with the column at 44, a text measuring
// 51.3 gives 52.
void ChartLegendPin::_fit_value_column() {
    int want = VALUE_W;
    for (const auto& [name, cell] : _vals) {
        if (const std::string* text = _values.find(name)) want = std::max(want, _value_width_for(*text));
    }
    if (want == _value_w) return;
    _value_w = want;
    for (const auto& [name, cell] : _vals) {
        cell->setFixedWidth(want);
        ++_label_writes;
    }
    // The rows would learn of their cells' widths only on the next event-loop pass: the card is
    // sized now, from hints measured again.
    for (const auto& [name, row] : _rows) {
        row->layout()->invalidate();
        row->updateGeometry();
    }
    _layout->activate();
    // adjustSize keeps the top-left corner, which is the anchor, so no reposition is needed.
    adjustSize();
}

void ChartLegendPin::set_row_visible(const std::string& name, bool visible) {
    // Without this check a name that has no row would leave an entry in _visible_state.
    if (!_rows.contains(name)) return;
    _visible_state.set(name, visible);
    _restyle_row(name);
}

void ChartLegendPin::update_styles(const Styles& styles) {
    for (const auto& [name, style] : styles) {
        const Meta* meta = _meta.find(name);
        if (!meta) continue;
        const std::string color = one_color(style.first);
        // Compares the reduced colour, so a gradient that changes only after its first colour
        // costs no restyle.
        if (meta->color_hex == color && meta->symbol == style.second) continue;
        // The label is copied out through `meta` before set replaces that entry; do not read
        // `meta` after this.
        _meta.set(name, Meta{meta->label, color, style.second});
        _restyle_row(name);
    }
}

void ChartLegendPin::reposition() {
    if (!parentWidget()) return;
    int x = MARGIN;
    int y = MARGIN;
    if (const std::optional<PlotEdges> plot = _plot_rect ? _plot_rect() : std::nullopt) {
        const std::optional<int> left = edge_px(plot->left);
        const std::optional<int> top = edge_px(plot->top);
        // Both edges must be usable; otherwise the card stays at (10, 10) in the parent rather
        // than mixing a real edge with a default one.
        if (left && top) {
            x = *left + MARGIN;
            y = *top + MARGIN;
        }
    }
    // Keeps the card at least 2 px inside the parent's top-left: a left edge of 52.8 gives x = 62,
    // and one of -20 gives -10, raised to 2.
    move(std::max(2, x), std::max(2, y));
}

void ChartLegendPin::apply_theme() {
    // Also false while an ancestor is hidden; Qt sends the card a show event once it appears, and
    // showEvent picks up the flag.
    if (!isVisible()) {
        _theme_pending = true;
        return;
    }
    _apply_theme_now();
}

void ChartLegendPin::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // However many theme changes came while hidden, they cost one rebuild here.
    if (_theme_pending) _apply_theme_now();
}

void ChartLegendPin::_apply_theme_now() {
    _theme_pending = false;
    // Only red, green and blue are taken from the theme colour; the opacity is fixed at 235 of
    // 255, about 92 %.
    const QColor ground(qs(get_theme_color("bg_overlay")));
    set_own_sheet(*this, qs("QFrame#chart_legend_pin { background: rgba(" + std::to_string(ground.red()) + "," +
                        std::to_string(ground.green()) + "," + std::to_string(ground.blue()) +
                        ",235); border: 1px solid " + qss_color(get_theme_color("ui_panel_border")) +
                        "; border-radius: 4px; }QWidget#chart_legend_pin_row { background: transparent; }"));
    // The sheet above matches the card and its rows, not the labels, whose colours must be renewed
    // one row at a time.
    for (const auto& [name, row] : _rows) _restyle_row(name);
}

// Redraws a row from stored state. A visible element has its own colour on glyph and value and the
// primary text colour on its title; a switched-off one has all three in the secondary text colour.
void ChartLegendPin::_restyle_row(const std::string& name) {
    QLabel* const* sym = _syms.find(name);
    if (!sym) return;
    const Meta* found = _meta.find(name);
    const Meta meta = found ? *found : Meta{"", "#ffffff", DEFAULT_SYMBOL};
    const bool* vis_found = _visible_state.find(name);
    const bool vis = !vis_found || *vis_found;
    const std::string dim = get_theme_color("text_secondary");
    const std::string text = get_theme_color("text_primary");
    // A sample is a pixmap painted afresh: an unchanged one is not drawn again.
    Sample sample{vis ? meta.color_hex : dim, meta.symbol, (*sym)->devicePixelRatioF()};
    if (const Sample* drawn = _samples.find(name); !drawn || *drawn != sample) {
        (*sym)->setPixmap(legend_line_pixmap(sample.color_hex, sample.symbol, sample.dpr));
        _samples.set(name, std::move(sample));
    }
    // at() cannot miss here: set_items fills the glyph, title and value maps together, and the
    // glyph was found above.
    set_own_sheet(*_titles.at(name), label_qss(vis ? text : dim));
    set_own_sheet(*_vals.at(name), label_qss(vis ? meta.color_hex : dim));
    // Counts three for each restyle, even when the glyph was kept.
    _label_writes += 3;
}

}  // namespace pelko
