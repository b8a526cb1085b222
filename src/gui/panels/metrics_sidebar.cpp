/*
 * Shows a catalogue of metrics as rows in collapsible sections, built twice, as a portrait and a
 * landscape tree, with the panel's shape choosing the one on screen. A frame enters through
 * update_data, which adds statistics of the daily series, writes changed texts and colours to the
 * shown tree and emits the pinned metrics as pills. metric_rows() belongs to the shown tree and is
 * swapped with _offscreen_rows on a layout switch, which then replays the last frame. Pins and
 * collapsed sections apply to both trees and are stored in the settings. When the panel is too
 * short, a viewport scrolls the rows and clips them to whole lines of text.
 */
#include "gui/panels/metrics_sidebar.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "gui/fonts.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "gui/widgets/pixel_replay.h"
#include "gui/widgets/subtree_replay.h"
#include "gui/widgets/icon_label.h"
#include "managers/chart_params.h"
#include "managers/daily_live.h"

namespace pelko {

using namespace metrics_sidebar_format;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
// A string_view need not end in a null character, so the length is passed along.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr const char* PORTRAIT = "portrait";
constexpr const char* LANDSCAPE = "landscape";
constexpr const char* PIN_TIP = "Pin to toolbar";
constexpr const char* UNPIN_TIP = "Unpin from toolbar";
constexpr const char* FULL_TIP = "Toolbar full - unpin a metric first";
constexpr const char* VOL_INDEX_KEY = "vol_index_price";

// First index of the trailing window: 0 while the series fits, 3 for a series three entries longer
// than the window. The test comes first because the unsigned subtraction would wrap. For a series
// that is not empty, n - window_from(n) is at least 1, so it can serve as a divisor.
std::size_t window_from(std::size_t n) {
    return n > static_cast<std::size_t>(DAILY_VRP_WINDOW) ? n - DAILY_VRP_WINDOW : std::size_t{0};
}

// One pixel thick across its direction and free to stretch along it. The role property is what a
// style sheet can select it by.
QFrame* divider(bool vertical, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("role", "divider");
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    if (vertical) line->setFixedWidth(1);
    else line->setFixedHeight(1);
    return line;
}

}  // namespace

// ---------------------------------------------------------------- section header

namespace detail {

// The left margin keeps room for the chevron, which paintEvent draws outside the label's contents.
SectionHeader::SectionHeader(const QString& title, bool collapsed, std::function<void()> on_press, QWidget* parent)
    : CachedTextLabel(title, parent), _collapsed(collapsed), _on_press(std::move(on_press)) {
    setContentsMargins(CHEVRON_PX + GAP, 0, 0, 0);
}

// The panel replays a kept picture of its whole subtree, so update() alone is not enough: the
// replay must also hear that this header looks different.
void SectionHeader::set_collapsed(bool collapsed) {
    if (collapsed == _collapsed) return;
    _collapsed = collapsed;
    ++_repaint_requests;
    update();
    SubtreeReplay::changed(this);
}

// Look gathers what the picture depends on: the title's key, the collapsed state and the chevron's
// colour. Something new drawn in the lambda must be added to it, or a change of that input would
// go unnoticed.
void SectionHeader::paintEvent(QPaintEvent* event) {
    QStyleOption opt;
    opt.initFrom(this);
    const QColor chevron = palette().color(foregroundRole());
    Look look{.title = _key_of(opt, static_cast<int>(alignment())), .collapsed = _collapsed, .chevron = chevron.rgba()};
    _replay.paint(*this, _replayed, std::move(look), [&] {
        CachedTextLabel::paintEvent(event);
        QPainter painter(this);
        const QRect r = contentsRect();
        // With contents starting at CHEVRON_PX + GAP the centre lies at CHEVRON_PX / 2, so the
        // icon fills the margin from its left edge. QRect::center() is an integer; for a height of
        // 15 it gives 7, and the half pixel makes it the true middle, 7.5.
        const QPointF centre(r.left() - GAP - CHEVRON_PX / 2.0, r.center().y() + 0.5);
        draw_mono_icon(painter, _collapsed ? ICON_CHEVRON_RIGHT : ICON_CHEVRON_DOWN, chevron.name().toStdString(),
                       CHEVRON_PX, centre, devicePixelRatioF());
    });
}

void SectionHeader::changeEvent(QEvent* event) {
    if (PixelReplay::drops_on(event)) _replayed.reset();
    CachedTextLabel::changeEvent(event);
}

// Acts on the press, not on the release, and accepts the event so that it does not travel on to
// the parent.
void SectionHeader::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (_on_press) _on_press();
}

}  // namespace detail

// ---------------------------------------------------------------- construction

const PanelClass MetricsSidebar::CLASS = {
    .PANEL_ID = "metrics",
    .PANEL_TITLE = "Overall View",
};

// An empty clock is allowed; _now() then reads the system's time.
MetricsSidebar::MetricsSidebar(QWidget* parent, std::optional<std::string> panel_id, WallClock clock)
    : BasePanel(CLASS, parent, std::move(panel_id)), _clock(std::move(clock)) {}

MetricsSidebar::~MetricsSidebar() = default;

namespace detail {

// WA_Hover makes Qt send the hover events that event() below listens for.
RowsScrollBar::RowsScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    setObjectName(QStringLiteral("metrics_sidebar_rows_bar"));
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
}

// Qt calls this for changes of range, step and value, also while the bar's signals are blocked as
// in _place, so the panel's kept picture learns of those moves too.
void RowsScrollBar::sliderChange(SliderChange change) {
    SubtreeReplay::changed(this);
    QScrollBar::sliderChange(change);
}

// Hovering and pressing change the bar's look without changing the slider, so sliderChange does
// not report them.
bool RowsScrollBar::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::HoverMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            SubtreeReplay::changed(this);  // the hovered or pressed part of the bar
            break;
        default:
            break;
    }
    return QScrollBar::event(event);
}

// The rows live inside _clip, which cuts them to the visible band. The bar is a child of `parent`,
// not of the viewport, because it stands to the right of the viewport's own area and would be cut
// off inside it; `parent` must therefore be the widget that holds the viewport.
RowsViewport::RowsViewport(QWidget* rows, QWidget* parent)
    : QWidget(parent), _rows(rows), _clip(new QWidget(this)), _bar(new RowsScrollBar(parent)) {
    rows->setParent(_clip);
    rows->installEventFilter(this);
    // A section collapsed in one tree moves rows without changing the rows' own height.
    for (QWidget* tree : rows->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) tree->installEventFilter(this);
    _bar->setSingleStep(ROW_STEP);
    _bar->hide();
    // A drag of the bar comes in here. _place writes the offset back with the bar's signals
    // blocked, so the two do not call each other in a circle.
    connect(_bar, &QScrollBar::valueChanged, this, [this](int value) {
        _offset = value;
        _place();
    });
}

QSize RowsViewport::sizeHint() const { return _rows->sizeHint(); }

// A minimum height of zero is what lets a layout make the viewport shorter than its rows; the
// width is still demanded in full.
QSize RowsViewport::minimumSizeHint() const { return {_rows->minimumSizeHint().width(), 0}; }

// How far the rows can scroll: rows needing 300 pixels in a view of 200 leave 100, and rows that
// fit leave 0.
int RowsViewport::scroll_room() const { return std::max(0, _rows->minimumSizeHint().height() - height()); }

QRect RowsViewport::shown() const { return _clip->geometry(); }

namespace {

// The band [top, bottom) of the rows' own coordinates narrowed until no span crosses its edges;
// none when no whole span is left.
std::optional<std::pair<int, int>> whole_band(const std::vector<std::pair<int, int>>& spans, int top, int bottom) {
    // Moving one edge can make it cut another span, so the passes repeat until nothing moves.
    // Edges move inwards only, which ends the loop. Spans 0-20, 23-43 and 46-66 with a band of
    // 10-60: the first lifts the top to 20, the third pulls the bottom to 46, and the second pass
    // changes nothing.
    for (bool moved = true; moved && top < bottom;) {
        moved = false;
        for (const auto& [from, to] : spans) {
            if (from < bottom && to > bottom) {
                bottom = from;
                moved = true;
            }
            if (from < top && to > top) {
                top = to;
                moved = true;
            }
        }
    }
    if (top >= bottom) return std::nullopt;
    return std::pair{top, bottom};
}

}  // namespace

// The one place that turns _offset and the current sizes into geometry for bar, clip and rows. It
// can be called repeatedly: with nothing changed it sets no geometry anew.
void RowsViewport::_place() {
    const int need = _rows->minimumSizeHint().height();
    const int room = std::max(0, need - height());
    // A taller view or a collapsed section shrinks the room, so an offset that was valid before
    // can now lie past the end.
    _offset = std::clamp(_offset, 0, room);
    {
        // Without the blocker setRange or setValue could emit valueChanged and enter _place again
        // halfway through.
        const QSignalBlocker quiet(_bar);
        _bar->setRange(0, room);
        _bar->setPageStep(std::max(1, height()));
        _bar->setValue(_offset);
    }
    // In the parent's coordinates. QRect::right() is the last column inside, so the bar begins one
    // further.
    const QRect bar_at(geometry().right() + 1, y(), BAR_PX, height());
    if (_bar->geometry() != bar_at) _bar->setGeometry(bar_at);
    // isHidden() tells the bar's own state; isVisible() would also be false while the whole panel
    // is hidden. The bar is switched only when its state differs from what the room asks for.
    if (_bar->isHidden() == (room > 0)) _bar->setVisible(room > 0);

    int top = 0, bottom = height();
    if (room > 0) {
        // Every text of the rows on screen, as spans of the rows' own height.
        std::vector<std::pair<int, int>> spans;
        for (const QLabel* label : _rows->findChildren<QLabel*>()) {
            // Leaves out labels of collapsed sections and of the tree not shown. Asking relative
            // to _rows gives the same answer while the panel itself is off screen.
            if (!label->isVisibleTo(_rows)) continue;
            const int y0 = label->mapTo(_rows, QPoint(0, 0)).y();
            spans.emplace_back(y0, y0 + label->height());
        }
        // With no whole label in view the full height stays, so a label taller than the view is
        // shown cut rather than not at all.
        if (const auto band = whole_band(spans, _offset, _offset + height())) {
            top = band->first - _offset;
            bottom = band->second - _offset;
        }
    }
    const QRect clip_at(0, top, width(), bottom - top);
    if (_clip->geometry() != clip_at) _clip->setGeometry(clip_at);
    // Subtracting top cancels the clip's own position, so narrowing the clip does not shift the
    // rows. With offset 10 and a band of 20-46, the clip sits at y 10 and the rows at -20 inside
    // it: row pixel 20 appears at viewport y 10, as it would unclipped.
    const QRect rows_at(0, -_offset - top, width(), std::max(height(), need));
    if (_rows->geometry() != rows_at) _rows->setGeometry(rows_at);
}

// Places the rows once more when control is back in the event loop, after pending layouts have
// moved the labels that _place measures. Requests made before then share one call.
void RowsViewport::_post_place() {
    if (_place_posted) return;
    _place_posted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before _place, so a request raised during the placing is posted anew instead
            // of being swallowed.
            _place_posted = false;
            _place();
        },
        Qt::QueuedConnection);
}

// Places at once, to follow the new size without delay, and again later, when the rows' layouts
// have settled.
void RowsViewport::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _place();
    _post_place();
}

// The bar is a sibling, so it does not move along with the viewport by itself.
void RowsViewport::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    _place();
}

void RowsViewport::wheelEvent(QWheelEvent* event) {
    const int room = scroll_room();
    // With nothing to scroll the event is ignored, and Qt offers it to the parent.
    if (room == 0) {
        event->ignore();
        return;
    }
    // Qt counts 120 for a wheel notch, positive when turned away from the user: a delta of 240
    // takes two ROW_STEPs off the offset. _place brings an overshoot back into range.
    _offset -= event->angleDelta().y() / 120 * ROW_STEP;
    _place();
    event->accept();
}

bool RowsViewport::eventFilter(QObject* watched, QEvent* event) {
    // The rows' own minimum changes with a collapsed or opened section, and their layouts move
    // them after this event is through.
    if (event->type() == QEvent::LayoutRequest || (watched == _rows && event->type() == QEvent::Show)) {
        // A change of the rows themselves is placed right away and again later; one of a single
        // tree waits for the posted call. The event itself goes on to its widget.
        if (watched == _rows) _place();
        _post_place();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace detail

UtcTime MetricsSidebar::_now() const { return _clock ? _clock() : utc_now(); }

// Derives the narrowest width at which no row is cut from the catalogue and the font, not from
// current readings, so the panel's minimum does not change with the data.
int MetricsSidebar::_compute_min_width() {
    const QFontMetrics fm(ui_font(VALUE_FONT_PX));
    // A label asks for its text's bounding box, which can be a pixel wider than the advance.
    const auto text_w = [&fm](std::string_view text) {
        const QString t = q(text);
        return std::max(fm.horizontalAdvance(t), fm.boundingRect(QRect(0, 0, 2000, 200), Qt::TextSingleLine, t).width());
    };
    // The widest label beside the widest sample: a section whose labels are short can still hold
    // the widest value (the Vol Index reading with its ranks), and the name column is not narrower
    // for it.
    int label_w = 0, value_w = 0;
    for (const SidebarSectionSpec& section : SECTIONS)
        for (const SidebarRowSpec& row : section.rows) {
            // The two maxima are taken independently, so they may come from different rows; their
            // sum then holds for each pairing.
            label_w = std::max(label_w, text_w(row.label));
            value_w = std::max(value_w, text_w(widest_sample(row.formatter)));
        }
    // Two pixels for the rounding of the grid's column split.
    return ROW_CHROME + label_w + value_w + 2 + PANEL_PADDING_H + 2 * PANEL_PADDING_H + 2 * PANEL_BORDER_WIDTH;
}

// Pins and collapsed sections are read before the trees are built, because the building code
// checks the pin buttons and hides the containers by them. The lookup maps are keyed by row key
// and serve both trees.
void MetricsSidebar::_init_ui() {
    DOCK_MIN_WIDTH = _compute_min_width();
    _pinned_keys = saved_pinned_keys();
    for (const SidebarSectionSpec& section : SECTIONS)
        for (const SidebarRowSpec& row : section.rows) {
            _key_labels[std::string(row.key)] = std::string(row.label);
            _key_to_section[std::string(row.key)] = std::string(section.title);
            _row_formatters[std::string(row.key)] = formatter_of(row.formatter);
        }
    _collapsed_sections = saved_collapsed_sections();

    _portrait_widget = _build_portrait_widget();
    _landscape_widget = _build_landscape_widget();
    _portrait_widget->setMinimumWidth(0);
    _landscape_widget->setMinimumWidth(0);
    _landscape_widget->setMinimumHeight(0);

    _stacked_host = new QWidget(this);
    _stacked = new QStackedLayout(_stacked_host);
    _stacked->setContentsMargins(0, 0, 0, 0);
    _stacked->addWidget(_portrait_widget);
    _stacked->addWidget(_landscape_widget);
    _stacked->setCurrentIndex(0);
    // A stacked layout asks for the largest of its pages. Ignored takes the page not shown out of
    // that, so the landscape tree does not dictate the portrait size; _switch_layout_mode
    // exchanges the policies.
    _landscape_widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // A column shorter than the rows (a laptop's screen) scrolls them rather than holding the
    // window taller than the screen; their bar stands in the panel's padding, beside the values.
    _rows_view = new detail::RowsViewport(_stacked_host, this);
    _rows_view->setObjectName(QStringLiteral("metrics_sidebar_rows"));
    main_layout()->addWidget(_rows_view, 1);
    _layout_mode = PORTRAIT;
    _rows_tree = PORTRAIT;
    // Repainted every frame, mostly with nothing new: the whole panel replays its last picture.
    new SubtreeReplay(*this);
}

// Rows change places on a layout switch, so code that needs a certain tree's rows must ask here.
// metric_rows() alone means the tree on screen. Headers and containers, below, stay with their
// tree.
MetricsSidebar::Rows& MetricsSidebar::_rows_of(const std::string& tree) {
    return tree == _rows_tree ? metric_rows() : _offscreen_rows;
}
std::vector<detail::SectionHeader*>& MetricsSidebar::_headers_of(const std::string& tree) {
    return tree == PORTRAIT ? _portrait_headers : _landscape_headers;
}
std::map<std::string, QWidget*>& MetricsSidebar::_containers_of(const std::string& tree) {
    return tree == PORTRAIT ? _portrait_section_containers : _landscape_section_containers;
}

// Fills `rows` and _pin_buttons for one section of one tree and returns the grid without a parent;
// the caller's addLayout takes it over along with the widgets in it.
QGridLayout* MetricsSidebar::_build_section_rows(const SidebarSectionSpec& section, Rows& rows, const std::string& tree) {
    auto* grid = new QGridLayout;
    const int h = PANEL_PADDING_H / 2;
    grid->setContentsMargins(h, 0, h, 0);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(3);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 0);
    // The spare width goes to the value column, so the names stay next to their pins and the
    // values line up at the right.
    grid->setColumnStretch(2, 1);
    int i = 0;
    for (const SidebarRowSpec& spec : section.rows) {
        const std::string key(spec.key);
        auto* pin = new CachedToolButton;
        pin->setCheckable(true);
        pin->setChecked(std::ranges::find(_pinned_keys, key) != _pinned_keys.end());
        pin->setFixedSize(PIN_PX, PIN_PX);
        pin->setCursor(Qt::PointingHandCursor);
        pin->setToolTip(PIN_TIP);
        // The connection ends with the button, so the raw pointer held by the lambda is valid
        // whenever the lambda runs.
        QToolButton* raw = pin;
        connect(pin, &QToolButton::clicked, this, [this, key, raw](bool checked) { _on_pin_clicked(key, checked, raw); });
        _pin_buttons[{tree, key}] = pin;

        const QString tip = q(spec.tooltip);
        auto* name = new CachedTextLabel(q(spec.label));
        name->setProperty("role", "sidebar-row-name");
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        name->setContentsMargins(4, 0, 0, 0);
        name->setToolTip(tip);
        // Lets the name shrink below its text instead of pushing the panel wider.
        name->setMinimumWidth(0);

        auto* value = new CachedTextLabel(q(MISSING));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setToolTip(tip);
        // A plain value takes its colour as the label's own (_write_value_look).
        value->setTextFormat(_rich(spec.key) ? Qt::RichText : Qt::PlainText);
        // The value sits in a cell of its own, so a new reading of the same width re-runs no layout.
        auto* cell = new LabelCell(value);

        grid->addWidget(pin, i, 0);
        grid->addWidget(name, i, 1);
        grid->addWidget(cell, i, 2);

        MetricRow row;
        row.name = name;
        row.value = value;
        const SidebarFormatter fn = formatter_of(spec.formatter);
        // The framework's record keeps a formatter of its own shape; the cycle calls the catalogue's.
        row.format = [fn, key](double raw, const std::string&, const ChartParams& params) {
            SidebarParams p;
            // Carries the frame alone; the daily statistics and exposure nets that update_data
            // works out are not filled in here.
            p.frame = &params;
            // NaN stands for a missing number in the framework's signature and becomes an empty
            // Reading.
            return fn(std::isnan(raw) ? Reading{} : Reading{raw}, key, p);
        };
        rows[key] = std::move(row);
        ++i;
    }
    return grid;
}

// The title identifies the section throughout: in the collapsed set, in the container map and in
// the header's property, by which _apply_section_collapsed finds the header again. Two sections
// must therefore not share one title.
void MetricsSidebar::_add_section(QVBoxLayout* layout, const SidebarSectionSpec& section, const std::string& tree) {
    const std::string title(section.title);
    const bool collapsed = _collapsed_sections.contains(title);
    auto* header = new detail::SectionHeader(q(title), collapsed, [this, title] { _on_section_header_clicked(title); });
    header->setProperty("role", "sidebar-header");
    header->setProperty("section_title", q(title));
    header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setCursor(Qt::PointingHandCursor);
    layout->addWidget(header);
    _headers_of(tree).push_back(header);

    auto* container = new QWidget;
    auto* box = new QVBoxLayout(container);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addLayout(_build_section_rows(section, _rows_of(tree), tree));
    layout->addWidget(container);
    _containers_of(tree)[title] = container;
    // Only the container hides; the header stays visible, as it is what opens the section again.
    if (collapsed) container->hide();
}

QWidget* MetricsSidebar::_build_portrait_widget() {
    auto* container = new QWidget;
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(COMPONENT_GAP);
    for (std::size_t s = 0; s < SECTIONS.size(); ++s) {
        if (s > 0) layout->addWidget(divider(false, container));
        _add_section(layout, SECTIONS[s], PORTRAIT);
    }
    // Takes up the spare height, so the sections stay together at the top.
    layout->addStretch();
    return container;
}

// LANDSCAPE_COLS holds indexes into SECTIONS, column by column. A section must be listed there to
// appear in this tree.
QWidget* MetricsSidebar::_build_landscape_widget() {
    auto* container = new QWidget;
    auto* columns = new QHBoxLayout(container);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    const int h = PANEL_PADDING_H / 2;
    for (std::size_t c = 0; c < LANDSCAPE_COLS.size(); ++c) {
        if (c > 0) columns->addWidget(divider(true, container));
        auto* column = new QWidget(container);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(h, 0, h, 0);
        layout->setSpacing(COMPONENT_GAP);
        for (std::size_t j = 0; j < LANDSCAPE_COLS[c].size(); ++j) {
            if (j > 0) layout->addWidget(divider(false, column));
            _add_section(layout, SECTIONS[static_cast<std::size_t>(LANDSCAPE_COLS[c][j])], LANDSCAPE);
        }
        layout->addStretch();
        // Equal stretch shares the spare width evenly between the columns.
        columns->addWidget(column, 1);
    }
    return container;
}

// The pinned state comes as an argument because the button's own check mark may not have been
// updated yet. The button has no text; its fill tells the state.
void MetricsSidebar::_apply_pin_button_style(QToolButton* btn, bool is_pinned) {
    if (!btn) return;
    const std::string accent = get_theme_color("accent");
    btn->setText(QString());
    if (is_pinned) {
        btn->setStyleSheet(q("QToolButton { background: " + accent + "; border: 1px solid " + accent +
                             "; border-radius: 2px; }QToolButton:hover { background: " + accent +
                             "; border: 1px solid " + accent + "; }"));
    } else {
        const std::string muted = get_theme_color("text_secondary");
        const std::string hover = get_theme_color("button_hover");
        const std::string border = get_theme_color("ui_panel_border");
        btn->setStyleSheet(q("QToolButton { background: transparent; border: 1px solid " + border +
                             "; border-radius: 2px; }QToolButton:hover { background: " + hover +
                             "; border: 1px solid " + muted + "; }"));
    }
    btn->setToolTip(is_pinned ? UNPIN_TIP : PIN_TIP);
    ++_writes.styles;
    ++_writes.tooltips;
}

void MetricsSidebar::_apply_theme() {
    BasePanel::_apply_theme();
    // Colours worked out under the old theme are dropped.
    _gradient.reset();
    for (auto& [id, btn] : _pin_buttons)
        _apply_pin_button_style(btn, std::ranges::find(_pinned_keys, id.second) != _pinned_keys.end());
    // This label carries its colours inside its rich text, so a new style sheet would not reach
    // them and the text is built again. The default label is plain and needs nothing.
    if (_vol_index_symbol && !_vol_index_symbol->empty()) _update_vol_index_label(*_vol_index_symbol, _vol_index_tag);
    if (_rows_view) {
        const std::string thumb = get_theme_color("button_hover");
        const std::string hover = get_theme_color("text_secondary");
        _rows_view->bar()->setStyleSheet(q(
            "QScrollBar:vertical { background: transparent; border: none; margin: 0px; width: " +
            std::to_string(detail::RowsViewport::BAR_PX) + "px; }QScrollBar::handle:vertical { background: " + thumb +
            "; border-radius: 2px; min-height: 24px; }QScrollBar::handle:vertical:hover, "
            "QScrollBar::handle:vertical:pressed { background: " + hover +
            "; }QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    }
}

// ---------------------------------------------------------------- pinning

std::string MetricsSidebar::_label_of(const std::string& key) const {
    // An unknown key serves as its own label.
    auto it = _key_labels.find(key);
    return it == _key_labels.end() ? key : it->second;
}
std::string MetricsSidebar::_section_of(const std::string& key) const {
    auto it = _key_to_section.find(key);
    return it == _key_to_section.end() ? std::string() : it->second;
}

// A "#" colour passes through, a semantic name is looked up, and an unknown name becomes neutral.
// Empty comes back when the palette lacks neutral too, and _write_value_look then uses its grey.
std::string MetricsSidebar::_color_hex(const std::string& color, const IndexedMap<std::string>& palette) const {
    if (!color.empty() && color.front() == '#') return color;
    if (const std::string* hex = palette.find(color)) return *hex;
    const std::string* neutral = palette.find("neutral");
    return neutral ? *neutral : std::string();
}

void MetricsSidebar::_set_pin_checked(QToolButton* btn, bool checked) {
    // Puts back the earlier blocking state instead of simply unblocking, so a caller that had
    // blocked the button keeps it blocked.
    const bool blocked = btn->blockSignals(true);
    btn->setChecked(checked);
    btn->blockSignals(blocked);
}

// The clicked button has already toggled itself, so the list and its twin in the other tree are
// brought in line. The list is changed only when needed, which keeps a key from being entered
// twice.
void MetricsSidebar::_on_pin_clicked(const std::string& key, bool checked, QToolButton* btn) {
    const auto at = std::ranges::find(_pinned_keys, key);
    if (checked && at == _pinned_keys.end()) _pinned_keys.push_back(key);
    else if (!checked && at != _pinned_keys.end()) _pinned_keys.erase(at);
    for (const char* tree : {PORTRAIT, LANDSCAPE}) {
        auto it = _pin_buttons.find({tree, key});
        if (it == _pin_buttons.end() || !it->second || it->second == btn) continue;
        _set_pin_checked(it->second, checked);
        _apply_pin_button_style(it->second, checked);
    }
    _apply_pin_button_style(btn, checked);
    const std::string label = _label_of(key);
    const std::string section = _section_of(key);
    // Saved before the signal: a receiver that calls revert_pin then changes and saves the
    // finished list, and nothing here writes the old one over it.
    _save_pinned_config();
    // A receiver may refuse the pin and call revert_pin from inside this emission.
    emit metric_pinned(key, label, section, checked);
    // Gives a new pin its pill at once instead of at the next frame. Before the first frame there
    // is no value to show, and update_data will deliver it.
    if (!checked || !_last_local_params) return;
    auto row = metric_rows().find(key);
    if (row == metric_rows().end()) return;
    const SidebarParams& params = *_last_local_params;
    const FormattedValue fv = _row_formatters.at(key)(row_value(key, params), key, params);
    const IndexedMap<std::string> palette = _get_semantic_colors();
    PinnedPills one;
    // Holds this one key, while update_data sends the whole set, so a key absent from a payload
    // does not mean that it was unpinned.
    one[key] = PinnedPill{label, pill_text(key, fv.text, params), _color_hex(fv.color, palette), section};
    emit pinned_metrics_updated(one);
}

// Keeps the stored order for pins that remain and appends new ones. With a, b, c stored and c, a,
// d pinned the result is a, c, d. The list in memory takes this order even when there is no config
// manager to write it.
void MetricsSidebar::_save_pinned_config() {
    const std::vector<std::string> stored = saved_pinned_keys();
    std::vector<std::string> ordered;
    for (const std::string& k : stored)
        if (std::ranges::find(_pinned_keys, k) != _pinned_keys.end() && std::ranges::find(ordered, k) == ordered.end())
            ordered.push_back(k);
    for (const std::string& k : _pinned_keys)
        if (std::ranges::find(ordered, k) == ordered.end()) ordered.push_back(k);
    _pinned_keys = ordered;
    if (!has_config_manager()) return;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Each entry is an array of key, label and section.
    for (const std::string& k : ordered) list.push_back({k, _label_of(k), _section_of(k)});
    config::UI_SETTINGS().put(PINNED_METRICS_KEY, std::move(list));
    config::save_config();
}

// Undoes a pin that a receiver refused. The buttons are unchecked with signals blocked and
// metric_pinned is not emitted, so the refusal does not start another round.
void MetricsSidebar::revert_pin(const std::string& key) {
    const auto at = std::ranges::find(_pinned_keys, key);
    if (at != _pinned_keys.end()) _pinned_keys.erase(at);
    for (const char* tree : {PORTRAIT, LANDSCAPE}) {
        auto it = _pin_buttons.find({tree, key});
        if (it == _pin_buttons.end() || !it->second) continue;
        _set_pin_checked(it->second, false);
        _apply_pin_button_style(it->second, false);
    }
    _save_pinned_config();
    // Only the button of the layout on screen flashes; its twin is already back to the plain look.
    auto it = _pin_buttons.find({_layout_mode, key});
    if (it != _pin_buttons.end() && it->second) _flash_pin_warning(it->second);
}

void MetricsSidebar::_flash_pin_warning(QToolButton* btn) {
    const std::string c = get_theme_color("accent_warning");
    btn->setStyleSheet(q("QToolButton { background: " + c + "; border: 1px solid " + c + "; border-radius: 2px; }"));
    btn->setToolTip(FULL_TIP);
    ++_writes.styles;
    ++_writes.tooltips;
    // The button is the timer's context: a destroyed button ends the flash with it.
    QTimer::singleShot(FLASH_MS, btn, [this, btn] { _end_pin_flash(btn); });
}

// Reads the check mark when the flash ends, not when it began, so a click made in between keeps
// its look.
void MetricsSidebar::_end_pin_flash(QToolButton* btn) { _apply_pin_button_style(btn, btn->isChecked()); }

// ---------------------------------------------------------------- volatility-index label

void MetricsSidebar::_update_vol_index_label(const std::string& symbol, const std::optional<std::string>& tag) {
    // The colours are written into the text, so the label has to be rendered again when the theme
    // or the quote's status changes.
    const QString text = q(vol_index_label_text(symbol, tag, get_theme_color("accent"),
                                                 get_theme_color("text_secondary"), chart_color("metric_alert_color")));
    for (const char* tree : {PORTRAIT, LANDSCAPE}) {
        Rows& rows = _rows_of(tree);
        auto it = rows.find(VOL_INDEX_KEY);
        if (it == rows.end() || !it->second.name) continue;
        it->second.name->setTextFormat(Qt::RichText);
        it->second.name->setText(text);
        ++_writes.texts;
    }
}

// Back to the plain default when a frame names no index. The text format goes back too, since the
// other function leaves it on rich.
void MetricsSidebar::_reset_vol_index_label() {
    for (const char* tree : {PORTRAIT, LANDSCAPE}) {
        Rows& rows = _rows_of(tree);
        auto it = rows.find(VOL_INDEX_KEY);
        if (it == rows.end() || !it->second.name) continue;
        it->second.name->setTextFormat(Qt::PlainText);
        it->second.name->setText(QStringLiteral("IV (30d)"));
        ++_writes.texts;
    }
}

void MetricsSidebar::_update_vol_index_tooltip(const SidebarParams& params) {
    // The tip also depends on the current time, so it is built on each cycle and compared. The
    // last tip is kept per tree because each tree has labels of its own.
    const std::string tip = vol_index_tooltip(params, _now());
    for (const char* tree : {PORTRAIT, LANDSCAPE}) {
        Rows& rows = _rows_of(tree);
        auto it = rows.find(VOL_INDEX_KEY);
        if (it == rows.end()) continue;
        std::optional<std::string>& last = _last_tooltip[tree];
        if (last == tip) continue;
        last = tip;
        const QString t = q(tip);
        if (it->second.name) it->second.name->setToolTip(t);
        if (it->second.value) it->second.value->setToolTip(t);
        _writes.tooltips += 2;
    }
}

// ---------------------------------------------------------------- update cycle

bool MetricsSidebar::_rich(std::string_view key) { return std::ranges::find(RICH_KEYS, key) != std::end(RICH_KEYS); }

// A rich value takes its colour by style sheet, as QLabel paints it; a plain one keeps one sheet
// (font and ground) and takes each colour as the label's own, which restyles nothing. The row's
// last style is then the colour it got.
void MetricsSidebar::_write_value_look(MetricRow& row, std::string_view key, const std::string& color,
                                       const IndexedMap<std::string>& palette) {
    if (_rich(key)) {
        std::string style = _get_value_style(color, VALUE_FONT_PX);
        // For a rich row last_style holds the whole sheet, for a plain one just the colour. A key
        // is always of the same kind, so the two are not mixed within a row.
        if (style == row.last_style) return;
        row.value->setStyleSheet(q(style));
        row.last_style = std::move(style);
        ++_writes.styles;
        return;
    }
    std::string hex = _color_hex(color, palette);
    if (hex.empty()) hex = "#888888";  // the grey of a value whose colour cannot be resolved
    if (hex == row.last_style) return;
    // The cast relies on _build_section_rows having put a CachedTextLabel into the row; a
    // different label type there must change this line as well.
    auto* label = static_cast<CachedTextLabel*>(row.value.data());
    static const QString sheet = q(value_style_text(std::string(), VALUE_FONT_PX, false, false));
    // True at the first write, and again if something else has replaced the sheet; afterwards a
    // colour change costs no restyling.
    if (label->styleSheet() != sheet) {
        label->setStyleSheet(sheet);
        ++_writes.styles;
    }
    const QColor colour(q(hex));
    if (label->text_colour() != colour) {
        label->set_text_colour(colour);
        ++_writes.colours;
    }
    row.last_style = std::move(hex);
}

// LabelCell keeps a new text from re-running the layout, so it has to be told to fit its label
// again. A value in another kind of parent is left to its layout.
void MetricsSidebar::_refit(const MetricRow& row) {
    if (auto* cell = row.value ? dynamic_cast<LabelCell*>(row.value->parentWidget()) : nullptr) cell->refit();
}

const std::string& MetricsSidebar::_live_day(const ChartParams& params) {
    const std::optional<double> close = params.gtbr.session_close_epoch;
    // A day read from the session close holds for that close; one read from the clock is read again.
    if (!close || _live_day_text.empty() || _live_day_close != close) {
        // Reached on each call when the frame has no session close, since the clock may have
        // passed into another day.
        _live_day_text = live_day(params, _clock);
        _live_day_close = close;
    }
    return _live_day_text;
}

std::tuple<std::optional<double>, std::optional<double>, std::optional<double>> MetricsSidebar::_compute_exposure_nets(
    const ChartParams& params) {
    // The order is vanna, charm, delta. The three types are alike, so a mix-up with the caller's
    // binding would still compile.
    return {params.curves.net_vanna, params.curves.net_charm, params.curves.net_delta};
}

// Returns the series' stored statistics, or recomputes them with the live value in today's slot
// when the last pair is dated the live day. Stored 10, 20, 30 with the last dated today and live
// 40 count as 10, 20, 40: lowest 10, highest 40 and, if the window holds all three, a mean of 70 /
// 3.
MetricsSidebar::DailyStats MetricsSidebar::_daily_stats(const ChartParams& params, std::optional<double> live) {
    const auto& stored = *_last_daily_series;
    if (stored.empty()) return {};
    // Today's slot: a stored pair dated the live day is the live value's, so the day counts once.
    std::string day;
    if (live) {
        const std::string& d = _live_day(params);
        if (is_day(stored.back().first, d)) day = d;
    }
    // The address tells one series from another only while both exist, as freed memory can be used
    // again; that is why update_data clears the key whenever it replaces the series.
    const std::tuple<const void*, std::optional<double>, std::string> key{stored.data(), live, day};
    if (key == _stats_key && _stats.mean) return _stats;
    _stats_key = key;
    DailyStats s{.mean = _last_daily_mean, .lo = _vrp_data_min, .hi = _vrp_data_max, .percentile = std::nullopt};
    const std::size_t n = stored.size();
    const auto value_at = [&](std::size_t i) { return !day.empty() && i == n - 1 ? *live : stored[i].second; };
    if (!day.empty()) {
        double sum = 0.0;
        double lo = value_at(0), hi = lo;
        for (std::size_t i = 0; i < n; ++i) {
            const double v = value_at(i);
            // The mean covers the trailing window, while the lowest and highest value cover the
            // whole series.
            if (i >= window_from(n)) sum += v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        s.mean = sum / static_cast<double>(n - window_from(n));
        s.lo = lo;
        s.hi = hi;
    }
    if (live) s.percentile = live_percentile(stored, live, day, PCT_WINDOW);
    _stats = s;
    return s;
}

// Order matters: the series' statistics are settled first, then the live value joins them, then
// the rows are written, and the pills are made last from what the rows hold. A null frame is
// treated as the keyless one.
void MetricsSidebar::update_data(const ChartParamsPtr& chart_params, const PanelView& /*view*/) {
    const ChartParamsPtr frame = chart_params ? chart_params : ChartParams::keyless();
    // Also keeps the frame alive for _last_local_params, which holds a bare pointer to it.
    _last_chart_params = frame;
    const ChartParams& params = *frame;

    // Volatility-index label: re-rendered only when its key changes.
    const std::optional<std::string>& symbol = params.daily.vol_index_symbol;
    const std::optional<VolQuoteStatus>& quote = params.daily.vol_index_quote;
    std::optional<std::string> tag;
    if (quote) tag = quote->current ? "delayed" : "stale";
    // The alert colour is part of the key for a stale quote only, because no other state shows it:
    // a new alert colour re-renders a stale label and leaves a delayed one alone.
    LabelKey label_key{symbol, tag, tag == "stale" ? std::optional(chart_color("metric_alert_color")) : std::nullopt};
    if (label_key != _vol_index_label_key) {
        _vol_index_label_key = std::move(label_key);
        _vol_index_symbol = symbol;
        _vol_index_tag = tag;
        if (symbol && !symbol->empty()) _update_vol_index_label(*symbol, tag);
        else _reset_vol_index_label();
    }

    // Window statistics: a replaced series is a new list object, even at the same length. Frames
    // without a series keep the stored one only within its own data session: after another file
    // was opened, or the live day resumed, it is no longer the shown day's.
    const DailyVrpSeries& series = params.daily.vrp_daily_series;
    const std::uint64_t data_session = params.frame.data_session_token;
    const bool carries_series = series && !series->empty();
    // Noted for each frame with a series, so that later frames without one can tell whether the
    // kept series is still of their session.
    if (carries_series) _daily_series_session = data_session;
    if (carries_series && series != _last_daily_series) {
        _last_daily_series = series;
        const std::size_t n = series->size();
        double sum = 0.0;
        // The first element exists, as carries_series rules out an empty series.
        double lo = (*series)[0].second, hi = lo;
        for (std::size_t i = 0; i < n; ++i) {
            const double v = (*series)[i].second;
            if (i >= window_from(n)) sum += v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        _last_daily_mean = sum / static_cast<double>(n - window_from(n));
        _vrp_data_min = lo;
        _vrp_data_max = hi;
        _stats_key = {};
    } else if (!carries_series && (params.is_keyless() || data_session != _daily_series_session)) {
        _daily_series_session = data_session;
        // An empty list rather than null, because _daily_stats dereferences it without a check.
        _last_daily_series = empty_series<std::pair<std::string, double>>();
        _last_daily_mean = 0.0;
        _vrp_data_min.reset();
        _vrp_data_max.reset();
        _stats_key = {};
    }

    std::optional<double> live = params.levels.vrp_global;
    // NaN equals nothing, itself included, so it would miss the statistics cache on each frame and
    // spoil the minimum and maximum.
    if (live && std::isnan(*live)) live.reset();
    const DailyStats stats = _daily_stats(params, live);
    const auto [vanna, charm, delta] = _compute_exposure_nets(params);

    SidebarParams local{.frame = frame.get(),
                        .dvp_vrp_daily = live,
                        .dvp_percentile = stats.percentile,
                        .dvp_regime = live && stats.mean ? std::optional(*live - *stats.mean) : std::nullopt,
                        .dvp_mean = stats.mean,
                        .net_vanna = vanna,
                        .net_charm = charm,
                        .net_delta = delta};

    std::optional<double> lo = stats.lo, hi = stats.hi;
    // Stretches the colour scale to take in the live value: with 10 to 30 stored and live 40 it
    // runs from 10 to 40. The lowest and highest value are set and cleared together, so testing
    // one is enough.
    if (live && lo) {
        lo = std::min(*lo, *live);
        hi = std::max(*hi, *live);
    }
    _last_local_params = local;

    const bool visible = isVisible();
    const IndexedMap<std::string> palette = _get_semantic_colors();
    Rows& rows = metric_rows();
    for (const SidebarSectionSpec& section : SECTIONS) {
        for (const SidebarRowSpec& spec : section.rows) {
            auto it = rows.find(std::string(spec.key));
            if (it == rows.end()) continue;
            MetricRow& row = it->second;
            // A hidden panel computes only the pinned rows, which the pills still need. Forgetting
            // what the others showed makes the first visible pass write them in full; showEvent
            // starts that pass.
            if (!visible && std::ranges::find(_pinned_keys, it->first) == _pinned_keys.end()) {
                row.last_text.reset();
                row.last_style.reset();
                continue;
            }
            const Reading value = row_value(spec.key, local);
            FormattedValue fv = _row_formatters.at(it->first)(value, spec.key, local);
            if (fv.text != row.last_text) {
                row.last_text = fv.text;
                row.value->setText(q(fv.text));
                _refit(row);
                ++_writes.texts;
            }
            // Gray marks a missing reading and gets no gradient. The regime is a difference, so it
            // takes the colour of the live value it was made from. The percentile is laid along
            // the scale: 75 between 10 and 50 gives 10 + 40 * 75 / 100 = 40.
            if (fv.color != "gray" && lo) {
                const bool has = value.has_value() && !std::isnan(*value);
                if (spec.key == "dvp_vrp_daily" && has) fv.color = _gradient.vrp_gradient_hex(*value, *lo, *hi);
                else if (spec.key == "dvp_regime" && live) fv.color = _gradient.vrp_gradient_hex(*live, *lo, *hi);
                else if (spec.key == "dvp_mean" && has) fv.color = _gradient.vrp_gradient_hex(*value, *lo, *hi);
                else if (spec.key == "dvp_percentile" && has)
                    fv.color = _gradient.vrp_gradient_hex(*lo + (*hi - *lo) * *value / 100.0, *lo, *hi);
            }
            _write_value_look(row, spec.key, fv.color, palette);
            // Kept for the pills below. It comes after the write because the move empties
            // fv.color.
            row.last_color_type = std::move(fv.color);
        }
    }

    _update_vol_index_tooltip(local);

    if (_pinned_keys.empty()) return;
    PinnedPills payload;
    for (const std::string& key : _pinned_keys) {
        auto it = rows.find(key);
        if (it == rows.end()) continue;
        // The pills reuse what the rows just got, so a pill and its row agree. A row without a
        // text so far gives the missing sign in gray.
        const std::string text = it->second.last_text.value_or(std::string(MISSING));
        const std::string color = it->second.last_color_type.value_or("gray");
        payload[key] =
            PinnedPill{_label_of(key), pill_text(key, text, local), _color_hex(color, palette), _section_of(key)};
    }
    emit pinned_metrics_updated(payload);
}

// An empty last frame is not replayed: the rows keep what they show.
void MetricsSidebar::_replay_last_frame() {
    if (_last_chart_params && !_last_chart_params->is_keyless()) update_data(_last_chart_params, PanelView{});
}

void MetricsSidebar::showEvent(QShowEvent* event) {
    // Qt marks a widget visible before it sends the show event, so the replay finds isVisible()
    // true and fills the rows skipped while hidden.
    BasePanel::showEvent(event);
    _replay_last_frame();
}

// The texts compare equal in the replay, so in effect just the colours are written again.
void MetricsSidebar::refresh_colors() {
    _gradient.reset();
    _replay_last_frame();
}

// ---------------------------------------------------------------- collapse, switch, size

void MetricsSidebar::_apply_section_collapsed(const std::string& section_title, bool collapsed) {
    // Both trees change together, so a later layout switch shows the same sections open.
    for (const char* tree : {PORTRAIT, LANDSCAPE}) {
        auto& containers = _containers_of(tree);
        if (auto it = containers.find(section_title); it != containers.end()) it->second->setVisible(!collapsed);
        for (detail::SectionHeader* header : _headers_of(tree))
            if (header->property("section_title").toString() == q(section_title)) header->set_collapsed(collapsed);
    }
}

void MetricsSidebar::_on_section_header_clicked(const std::string& section_title) {
    bool collapsed = true;
    // erase returns 1 when the title was in the set, meaning the section was collapsed and now
    // opens; otherwise the title goes in and it closes.
    if (_collapsed_sections.erase(section_title) > 0) collapsed = false;
    else _collapsed_sections.insert(section_title);
    _apply_section_collapsed(section_title, collapsed);
    if (!has_config_manager()) return;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const std::string& t : _collapsed_sections) list.push_back(t);
    config::UI_SETTINGS().put(COLLAPSED_SECTIONS_KEY, std::move(list));
    config::save_config();
}

// Takes over the stored state without saving it back and without emitting metric_pinned.
void MetricsSidebar::reload_from_config() {
    _pinned_keys = saved_pinned_keys();
    for (auto& [id, btn] : _pin_buttons) {
        if (!btn) continue;
        const bool pinned = std::ranges::find(_pinned_keys, id.second) != _pinned_keys.end();
        _set_pin_checked(btn, pinned);
        _apply_pin_button_style(btn, pinned);
    }
    const std::set<std::string> stored = saved_collapsed_sections();
    // The union also reaches sections that are collapsed now but not in the store. With A and B
    // collapsed and B and C stored, A opens, B stays closed and C closes.
    std::set<std::string> all = _collapsed_sections;
    all.insert(stored.begin(), stored.end());
    for (const std::string& title : all) _apply_section_collapsed(title, stored.contains(title));
    _collapsed_sections = stored;
}

// Depends on _layout_mode, which is why a switch calls updateGeometry.
QSize MetricsSidebar::minimumSizeHint() const {
    const QWidget* tree = _layout_mode == LANDSCAPE ? _landscape_widget : _portrait_widget;
    // The rows' own height up to a cap; below it they scroll.
    const int h = tree ? std::min(tree->minimumSizeHint().height(), SCROLLED_MIN_HEIGHT) : 0;
    return {DOCK_MIN_WIDTH, h + 2 * PANEL_PADDING_V};
}

void MetricsSidebar::resizeEvent(QResizeEvent* event) {
    BasePanel::resizeEvent(event);
    const int w = width(), h = height();
    // Without a height there is no shape to judge, so the layout stays as it is.
    if (h <= 0) return;
    const std::string target = w > h * LANDSCAPE_RATIO ? LANDSCAPE : PORTRAIT;
    if (target != _layout_mode) _switch_layout_mode(target);
}

// The new mode has to be in place before the last two calls, as styling and replay work on
// metric_rows(), which must already mean the tree now shown.
void MetricsSidebar::_switch_layout_mode(const std::string& mode) {
    const bool landscape = mode == LANDSCAPE;
    _stacked->setCurrentIndex(landscape ? 1 : 0);
    (landscape ? _portrait_widget : _landscape_widget)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    (landscape ? _landscape_widget : _portrait_widget)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    const std::string tree = landscape ? LANDSCAPE : PORTRAIT;
    if (tree != _rows_tree) {
        // The swap and _rows_tree belong together: _rows_of would hand out the wrong tree's rows
        // if one changed without the other.
        std::swap(metric_rows(), _offscreen_rows);
        _rows_tree = tree;
    }
    _layout_mode = mode;
    updateGeometry();
    for (auto& [key, row] : metric_rows()) {
        // While off screen these rows missed the frames since they were last shown. With the
        // records cleared, the replay writes each text and colour afresh.
        row.last_style.reset();
        row.last_text.reset();
    }
    _apply_theme();
    _replay_last_frame();
}

}  // namespace pelko
