// Panel base class: construction, titles, card painting, dock state, header, theme pass and
// compact metric rows. GUI thread only.
#include "gui/panels/base_panel.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "gui/fonts.h"
#include "gui/panels/panel_header.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "gui/widgets/icon_label.h"
#include "gui/widgets/subtree_replay.h"
#include "core/logger.h"
#include "core/resource_path.h"

namespace pelko {

namespace {

Logger panel_log() { return get_logger("gui.panels.base_panel"); }

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

BasePanel::BasePanel(const PanelClass& cls, QWidget* parent, std::optional<std::string> panel_id)
    : QFrame(parent),
      PANEL_ID(panel_id ? std::move(*panel_id) : cls.PANEL_ID),
      PANEL_TITLE(cls.PANEL_TITLE),
      PANEL_CATEGORY(cls.PANEL_CATEGORY),
      USES_FUTURES_SCALE(cls.USES_FUTURES_SCALE),
      HAS_SETTINGS_COG(cls.HAS_SETTINGS_COG),
      DOCK_MIN_WIDTH(cls.DOCK_MIN_WIDTH),
      _header_icon_color(get_theme_color("text_secondary")) {
    setObjectName(q("panel_" + PANEL_ID));
    _main_layout = new QVBoxLayout(this);
    // The margins include the border width because _paint_card draws the border inside the panel's
    // own rectangle. With the padding alone, the content would sit that much closer to the border
    // line.
    _main_layout->setContentsMargins(PANEL_BORDER_WIDTH + PANEL_PADDING_H, PANEL_BORDER_WIDTH + PANEL_PADDING_V,
                                     PANEL_BORDER_WIDTH + PANEL_PADDING_H, PANEL_BORDER_WIDTH + PANEL_PADDING_V);
    _main_layout->setSpacing(COMPONENT_GAP);
}

BasePanel::~BasePanel() = default;

void BasePanel::finish_build() {
    // The flag is set before the hooks run, so a finish_build reached again from inside _init_ui
    // returns at once. _init_ui goes first because the theme pass styles the rows and buttons it
    // may have created.
    if (_built) return;
    _built = true;
    _init_ui();
    _apply_theme();
}

std::vector<std::string> BasePanel::_title_parts() const { return {PANEL_TITLE}; }

// Joins the parts in order: {"A", "B"} gives "A | B". The separator depends on the text gathered
// so far, so an empty first part adds none and {"", "B"} gives "B".
std::string BasePanel::_full_title() const {
    std::string out;
    for (const auto& p : _title_parts()) {
        if (!out.empty()) out += " | ";
        out += p;
    }
    return out;
}

std::string BasePanel::_dock_tab_title() const {
    const auto segments = _title_parts();
    return segments.empty() ? std::string{} : segments.front();
}

// Recomputes both titles from _title_parts, then pushes them to the header and the dock tab.
// PANEL_TITLE is overwritten here, and the base _title_parts returns PANEL_TITLE itself, so
// repeated calls leave it unchanged. An override that built its parts from PANEL_TITLE would see
// the joined text of the previous refresh and grow it each time.
void BasePanel::refresh_title() {
    const auto segments = _title_parts();
    PANEL_TITLE = _full_title();
    DOCK_TAB_TITLE = _dock_tab_title();
    if (_header_bar) {
        // The lookup relies on the object name that _create_panel_header gives the title; without
        // a match the header text is left alone.
        auto* title = qobject_cast<detail::HeaderTitle*>(_header_bar->findChild<QLabel*>("panel_header_title"));
        if (title) {
            std::vector<QString> upper;
            for (const auto& p : segments) upper.push_back(q(p).toUpper());
            title->set_segments(std::move(upper), QColor(q(get_theme_color("accent"))));
        }
    }
    // DOCK_TAB_TITLE was assigned above, so the dereference holds. The signal goes out on every
    // call, with or without a header and even when the text is the same.
    emit title_changed(q(*DOCK_TAB_TITLE));
}

QSize BasePanel::minimumSizeHint() const {
    const QSize hint = QFrame::minimumSizeHint();
    // A non-zero DOCK_MIN_WIDTH replaces the layout's width outright, even when it is smaller; the
    // height still comes from the layout.
    return {DOCK_MIN_WIDTH != 0 ? DOCK_MIN_WIDTH : hint.width(), hint.height()};
}

namespace {

// The card's top edge from the end of its left side: the two top arcs and the line between.
void add_top_edge(QPainterPath& path, double x, double y, double w, double top_r) {
    // The path must already stand at (x, y + top_r). Qt counts angles counter-clockwise from three
    // o'clock, so starting at 180 with a sweep of -90 runs clockwise from the left side to the
    // top. With radius 0 the arcs are skipped and the line alone forms square corners.
    if (top_r > 0) path.arcTo(QRectF(x, y, 2 * top_r, 2 * top_r), 180, -90);
    path.lineTo(x + w - top_r, y);
    if (top_r > 0) path.arcTo(QRectF(x + w - 2 * top_r, y, 2 * top_r, 2 * top_r), 90, -90);
}

// Down the right side, the two bottom arcs and the bottom edge between, to the left side.
void add_bottom_edge(QPainterPath& path, double x, double y, double w, double h, double bot_rl, double bot_rr) {
    // Continues clockwise from the end of the top edge, or from any point on the right side above
    // the corner. Each radius is tested separately, so one bottom corner can be square while the
    // other is round.
    path.lineTo(x + w, y + h - bot_rr);
    if (bot_rr > 0) path.arcTo(QRectF(x + w - 2 * bot_rr, y + h - 2 * bot_rr, 2 * bot_rr, 2 * bot_rr), 0, -90);
    path.lineTo(x + bot_rl, y + h);
    if (bot_rl > 0) path.arcTo(QRectF(x, y + h - 2 * bot_rl, 2 * bot_rl, 2 * bot_rl), 270, -90);
}

// The rows of a card's shape above `edge_y`, a whole-pixel row: the same arcs as the whole shape,
// so each row the cap covers gets the very coverage the whole shape gives it.
QPainterPath top_cap(const QRectF& rect, double top_r, double edge_y) {
    // Runs from edge_y up the left side, over the top and back down to edge_y, and closing it
    // draws the flat cut. edge_y must not lie above rect.y() + top_r, or the cut would cross the
    // arcs.
    QPainterPath path;
    path.moveTo(rect.x(), edge_y);
    path.lineTo(rect.x(), rect.y() + top_r);
    add_top_edge(path, rect.x(), rect.y(), rect.width(), top_r);
    path.lineTo(rect.x() + rect.width(), edge_y);
    path.closeSubpath();
    return path;
}

// The rows below `edge_y`, likewise.
QPainterPath bottom_cap(const QRectF& rect, double bot_rl, double bot_rr, double edge_y) {
    // Starts with the flat cut and goes clockwise, so closing it draws the left side back up to
    // edge_y. The cut must lie at or above the point where the larger bottom arc begins.
    QPainterPath path;
    path.moveTo(rect.x(), edge_y);
    path.lineTo(rect.x() + rect.width(), edge_y);
    add_bottom_edge(path, rect.x(), rect.y(), rect.width(), rect.height(), bot_rl, bot_rr);
    path.closeSubpath();
    return path;
}

// Whether `painter` maps whole logical pixels onto whole device pixels.
bool on_whole_pixels(const QPainter& painter) {
    // Rotation, shear, unequal scales and fractional scales or offsets all fail. A scale of 2 with
    // whole offsets passes; at 1.25 the logical column 1 starts at device column 1.25, so a
    // rectangle's edge would cover part of a pixel and no longer match the shape's rows.
    const QTransform t = painter.deviceTransform();
    const auto whole = [](double v) { return v == std::floor(v); };
    return t.m12() == 0.0 && t.m21() == 0.0 && t.m11() == t.m22() && t.m11() >= 1.0 && whole(t.m11()) &&
           whole(t.dx()) && whole(t.dy());
}

}  // namespace

// Goes clockwise from just below the top left corner, and closing the path draws the left side.
// Without a right bottom radius, the left one serves both corners.
QPainterPath BasePanel::_card_path(const QRectF& rect, double top_r, double bot_rl, std::optional<double> bot_rr_in) {
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    QPainterPath path;
    path.moveTo(x, y + top_r);
    add_top_edge(path, x, y, w, top_r);
    add_bottom_edge(path, x, y, w, h, bot_rl, bot_rr_in.value_or(bot_rl));
    path.closeSubpath();
    return path;
}

void BasePanel::paintEvent(QPaintEvent* event) {
    // Both colours are empty until the first theme pass, so a panel painted before finish_build
    // shows the plain frame.
    if (!_card_bg || !_card_border_color) {
        QFrame::paintEvent(event);
        return;
    }
    try {
        // The painter is local to the try block, so unwinding ends painting on this widget before
        // the error is logged.
        QPainter painter(this);
        _paint_card(painter, true);
    } catch (const std::exception& e) {
        panel_log()->error("[PANEL] Card paint error in {}: {}", metaObject()->className(), e.what());
    }
}

// Builds the card in layers, each covering part of the one before: the seam colour behind the top
// corners, the outer shape in the border colour, then the page shape inset by the border width,
// which leaves a ring of border visible. The tab gap comes last because it paints over that ring.
// The order of the fills must therefore stay as it is.
void BasePanel::_paint_card(QPainter& painter, bool by_rows) const {
    const int w = width(), h = height(), bw = PANEL_BORDER_WIDTH;
    const double top_r = _card_top_r;
    double bot_rl = _card_bot_r, bot_rr = _card_bot_r;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // A stored span counts only while the panel is tabified; set_tab_gap may hand one over
    // earlier.
    const bool has_gap = _is_tabified && _tab_gap_span.has_value();
    const TabGapSpan gap = has_gap ? *_tab_gap_span : TabGapSpan{};
    if (has_gap) {
        // A flush side gets a square bottom corner, so the opening can reach the side border
        // instead of stopping at the arc.
        if (gap.flush_l) bot_rl = 0.0;
        if (gap.flush_r) bot_rr = 0.0;
    }
    const QRectF outer(0, 0, w, h), inner(bw, bw, w - 2 * bw, h - 2 * bw);
    // At the top the stored radius belongs to the page shape and the border adds its width; at the
    // bottom it belongs to the outer shape and the page loses the width. With a border of 1 and
    // radii of 6, the top pair is 7 outside and 6 inside, the bottom pair 6 and 5. Each pair
    // shares a centre, which keeps the ring evenly wide around the corner.
    const double outer_top_r = top_r > 0 ? top_r + bw : 0.0;
    const double inner_bot_rl = std::max(0.0, bot_rl - bw), inner_bot_rr = std::max(0.0, bot_rr - bw);
    const double band_h = bw + top_r;
    // Between the top band and the bottom corners every row is a border pixel, the page and a
    // border pixel. On whole device pixels three rectangles fill those rows with the very pixels
    // the shapes leave there, and only the caps above and below are rasterized as shapes.
    const int top_rows = static_cast<int>(std::ceil(band_h));
    // The border width is part of the maximum so that the bottom border row stays in the lower cap
    // even with square corners. For a height of 100, a border of 1 and radii of 6, the caps cover
    // rows 0 to 6 and 94 to 99, leaving 87 middle rows; with a square bottom the lower cap is row
    // 99 alone.
    const int bottom_from = h - static_cast<int>(std::ceil(std::max({bot_rl, bot_rr, double(bw)})));
    // A card too low to have middle rows, or too narrow to have page between its side borders, is
    // drawn as whole shapes.
    const bool rows = by_rows && bottom_from > top_rows && w > 2 * bw && on_whole_pixels(painter);

    // Fills the band across its full width, but only the corner wedges outside the outer arcs
    // remain visible after the next fills.
    if (_seam_wedge_color && top_r > 0) painter.fillRect(QRectF(0, 0, w, band_h), *_seam_wedge_color);
    painter.fillPath(rows ? top_cap(outer, outer_top_r, top_rows) : _card_path(outer, outer_top_r, bot_rl, bot_rr),
                     *_card_border_color);
    // Carries both side borders straight up to the top of the band, over the seam colour and past
    // the outer arcs, while the page inside keeps its rounded corners. The page shape starts one
    // border width in, so it does not cover these strips.
    if (top_r > 0) {
        painter.fillRect(QRectF(0, 0, bw, band_h), *_card_border_color);
        painter.fillRect(QRectF(w - bw, 0, bw, band_h), *_card_border_color);
    }
    painter.fillPath(rows ? top_cap(inner, top_r, top_rows) : _card_path(inner, top_r, inner_bot_rl, inner_bot_rr),
                     *_card_bg);
    if (rows) {
        // The three rectangles meet without overlap and end exactly where the lower caps begin.
        // The outer cap must be filled before the inner one, or it would hide the page.
        const int middle = bottom_from - top_rows;
        painter.fillRect(QRect(0, top_rows, bw, middle), *_card_border_color);
        painter.fillRect(QRect(bw, top_rows, w - 2 * bw, middle), *_card_bg);
        painter.fillRect(QRect(w - bw, top_rows, bw, middle), *_card_border_color);
        painter.fillPath(bottom_cap(outer, bot_rl, bot_rr, bottom_from), *_card_border_color);
        painter.fillPath(bottom_cap(inner, inner_bot_rl, inner_bot_rr, bottom_from), *_card_bg);
    }
    if (has_gap) {
        // Clamps the opening to the straight part of the bottom border. For a width of 200, a
        // border of 1 and radii of 6, the limits are 7 and 193, so a span from 0 to 80 opens 7 to
        // 80. A span wholly outside the limits gives g2 <= g1 and paints nothing.
        const double lo = gap.flush_l ? bw : bw + bot_rl;
        const double hi = gap.flush_r ? w - bw : w - bw - bot_rr;
        const double g1 = std::max(gap.x1, lo), g2 = std::min(gap.x2, hi);
        if (g2 > g1) painter.fillRect(QRectF(g1, h - bw, g2 - g1, bw), *_card_bg);
    }
}

// Leaving the tabified state drops the span, so a later return does not show the old opening
// before a new one is set. The theme pass is virtual and also requests the repaint.
void BasePanel::set_tabified(bool tabified) {
    if (tabified == _is_tabified) return;
    _is_tabified = tabified;
    if (!tabified) _tab_gap_span.reset();
    _apply_theme();
}

void BasePanel::set_tab_gap(std::optional<TabGapSpan> span) {
    // Only painting reads the span, so a change needs a repaint but no theme pass, and an equal
    // span costs nothing.
    if (span == _tab_gap_span) return;
    _tab_gap_span = span;
    update();
    SubtreeReplay::changed(this);
}

// Without a header only the flag is stored: the next bar takes it as a property, and the card's
// bottom corners follow at the next theme pass.
void BasePanel::_set_header_docked(bool docked) {
    _header_is_docked = docked;
    if (_header_bar) _apply_theme();
}

// ---- header -----------------------------------------------------------------------------------

detail::HeaderBar* BasePanel::_create_panel_header() {
    // Each call builds a new bar and points the header references at its widgets, so the getters
    // answer for the newest bar. The maximize and close buttons leave here without icons; a later
    // theme pass paints them.
    auto* bar = new detail::HeaderBar();
    bar->setObjectName("panel_header_bar");
    bar->setProperty(detail::HEADER_BIG_PICTURE_PROPERTY, PANEL_CATEGORY == PanelCategory::BigPicture);
    bar->setProperty(detail::HEADER_DOCKED_PROPERTY, _header_is_docked);
    bar->setFixedHeight(PANEL_HEADER_HEIGHT);
    auto* layout = new QHBoxLayout(bar);
    // The same inset as the panel's side margins, so the header's text lines up with the content
    // below.
    const int inset = PANEL_BORDER_WIDTH + PANEL_PADDING_H;
    layout->setContentsMargins(inset, 0, inset, 0);
    layout->setSpacing(6);

    auto* title = new detail::HeaderTitle(q(PANEL_TITLE).toUpper());
    title->setObjectName("panel_header_title");
    // Mouse events on the title go through to the bar beneath it.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The ignored width hint and the zero minimum let a long title shrink instead of forcing the
    // header, and with it the dock area, to stay wide.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setMinimumWidth(0);
    layout->addWidget(title, 1);

    if (USES_FUTURES_SCALE) {
        auto* pill = new QLabel(QStringLiteral("Futures"));
        pill->setObjectName("futures_mode_pill");
        pill->setFixedHeight(20);
        pill->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The pill exists even while hidden, so set_futures_mode only has to switch its
        // visibility.
        pill->setVisible(_futures_mode);
        _futures_pill = pill;
        layout->addWidget(pill);
    }
    layout->addStretch(0);

    _settings_btn = nullptr;
    _settings_divider = nullptr;
    if (HAS_SETTINGS_COG) {
        auto* btn = new QPushButton(QString::fromLatin1(SETTINGS_LABEL));
        btn->setObjectName("panel_settings_btn");
        btn->setFixedHeight(PANEL_HEADER_BTN);
        QFont font(QString::fromUtf8(FONT_FAMILY.data(), static_cast<int>(FONT_FAMILY.size())));
        font.setPixelSize(10);
        font.setWeight(QFont::Normal);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        btn->setFont(font);
        // Measured with the very font set on the button. The fraction is cut before the padding is
        // added on both sides: an advance of 51.6 with a padding of 8 gives 51 + 16 = 67.
        const double advance = QFontMetricsF(font).horizontalAdvance(QString::fromLatin1(SETTINGS_LABEL));
        btn->setFixedWidth(static_cast<int>(advance) + 2 * PILL_PADDING_H);
        btn->setCursor(Qt::PointingHandCursor);
        btn->setToolTip(QStringLiteral("Panel settings"));
        _settings_btn = btn;
        layout->addWidget(btn);

        auto* divider = new QFrame();
        divider->setFrameShape(QFrame::VLine);
        divider->setObjectName("panel_header_divider");
        divider->setFixedSize(1, 11);
        _settings_divider = divider;
        layout->addWidget(divider);
    }

    // Adding a button to the bar's layout makes the bar its parent, so it is deleted with the bar.
    // The order of the calls is the order from left to right.
    auto make_button = [&](const char* name) {
        auto* btn = new QPushButton();
        btn->setObjectName(name);
        btn->setFixedSize(HEADER_BTN_PX, HEADER_BTN_PX);
        btn->setCursor(Qt::PointingHandCursor);
        layout->addWidget(btn);
        return btn;
    };
    _maximize_btn = make_button("panel_maximize_btn");
    _close_btn = make_button("panel_close_btn");
    // Every reference above is a QPointer: once this bar (or a newer one's widgets) is deleted,
    // the references read as null, and a deferred deletion of an old bar never touches the
    // references of a newer one.
    _header_bar = bar;
    return bar;
}

std::string BasePanel::_maximize_icon_name() const { return _is_maximized ? RESTORE_ICON : MAXIMIZE_ICON; }

void BasePanel::_paint_header_icon(QPushButton* btn, const std::string& asset, const std::string& color) {
    const std::string path = get_resource_path(asset).string();
    auto icon = render_mono_icon(path, color, HEADER_ICON_PX, btn->devicePixelRatioF(), HEADER_BTN_PX);
    // When no icon comes back, the button is cleared rather than left with its previous icon.
    btn->setIcon(icon ? *icon : QIcon());
    btn->setIconSize(QSize(HEADER_BTN_PX, HEADER_BTN_PX));
}

void BasePanel::_update_maximize_icon(bool is_maximized) {
    if (is_maximized == _is_maximized) return;
    // The state is kept even without a button, so a header created later gets the right icon from
    // the theme pass. The colour used below is the one that pass stored last.
    _is_maximized = is_maximized;
    if (_maximize_btn) _paint_header_icon(_maximize_btn, _maximize_icon_name(), _header_icon_color);
}

void BasePanel::set_futures_mode(bool enabled) {
    _futures_mode = enabled;
    if (_futures_pill) _futures_pill->setVisible(enabled);
}

// ---- theme pass -------------------------------------------------------------------------------

std::string BasePanel::_accent_tint_bg(const std::string& accent_hex, int opacity) {
    // "#ff8000" with opacity 30 gives "rgba(255, 128, 0, 30)". Qt style sheets read such an alpha
    // on a scale of 0 to 255, so 30 is about 12 percent.
    const QColor c(q(accent_hex));
    return "rgba(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " + std::to_string(c.blue()) +
           ", " + std::to_string(opacity) + ")";
}

// The colours are written into the button's own sheet, so a subclass must call this again after a
// theme switch and whenever the active state changes. obj_name must equal the button's object
// name, or neither rule matches. The active state alters only the resting background and the
// border, not the text or hover colours.
void BasePanel::_style_header_toggle(QPushButton* btn, const std::string& obj_name, bool active) {
    const std::string accent = get_theme_color("accent");
    const std::string border = get_theme_color("ui_panel_border");
    const std::string rest = get_theme_color("bg_overlay_secondary");
    const std::string hover = get_theme_color("button_hover");
    const bool big = PANEL_CATEGORY == PanelCategory::BigPicture;
    const std::string text = get_theme_color(big ? "bg_main" : "text_secondary");
    const std::string hover_text = get_theme_color(big ? "bg_main" : "text_primary");
    const std::string bg = active ? _accent_tint_bg(accent) : rest;
    const std::string edge = active ? accent : border;
    btn->setStyleSheet(q("QPushButton#" + obj_name + " { border: 1px solid " + edge +
                         "; font-size: 10px; font-weight: 600; color: " + text + "; background: " + bg +
                         "; border-radius: " + std::to_string(HERO_CARD_RADIUS) + "px; padding: 0px 5px; font-family: " +
                         std::string(FONT_FAMILY_CSS) + "; }QPushButton#" + obj_name + ":hover { background: " + hover +
                         "; color: " + hover_text + "; }"));
}

void BasePanel::_apply_theme() {
    // Cached styles hold colours of the theme in force when they were built, so they are dropped
    // before anything is styled again.
    _style_cache.clear();
    try {
        // All colours are read before any card member changes, so a lookup that throws leaves the
        // card as it was.
        const std::string page = get_theme_color("bg_main");
        const std::string overlay = get_theme_color("bg_overlay");
        const std::string muted = get_theme_color("text_secondary");
        const std::string panel_border = get_theme_color("ui_panel_border");
        const int r = COMPONENT_BORDER_RADIUS;
        // The bottom corners are round only while the header is docked; in a floating window they
        // are square.
        const int outer = _header_is_docked ? r : 0;
        const bool big = PANEL_CATEGORY == PanelCategory::BigPicture;
        const std::string border = big ? muted : panel_border;
        const std::string header_bg = big ? muted : overlay;
        const std::string header_text = big ? page : muted;

        _card_bg = QColor(q(page));
        _card_border_color = QColor(q(border));
        _card_top_r = r;
        _card_bot_r = outer;
        _seam_wedge_color = QColor(q(header_bg));
        update();
        SubtreeReplay::changed(this);

        const std::string name_style = compact_name_style(muted);
        for (auto& [key, row] : _metric_rows) {
            if (row.compact_row && row.name) row.name->setStyleSheet(q(name_style));
        }

        // The header's widgets take their looks from the application sheet, by object name and
        // the bar's category and dock state: a sheet of their own would be parsed and matched
        // again on every theme switch and every move of the header between title bars.
        if (_header_bar) detail::set_header_dock_state(*_header_bar, _header_is_docked);
        // Kept so that _update_maximize_icon can repaint its button between theme passes.
        _header_icon_color = header_text;
        const std::pair<QPushButton*, std::string> buttons[] = {
            {_maximize_btn.data(), _maximize_icon_name()},
            {_close_btn.data(), CLOSE_ICON},
        };
        for (const auto& [btn, icon] : buttons)
            if (btn) _paint_header_icon(btn, icon, header_text);
        // The remembered styles came from before this pass, so none may still count as current.
        for (auto& [key, row] : _metric_rows) row.last_style.reset();
    } catch (const std::exception& e) {
        panel_log()->error("[PANEL] Theme error in {}: {}", metaObject()->className(), e.what());
    } catch (...) {
        panel_log()->error("[PANEL] Theme error in {}: unknown error", metaObject()->className());
    }
}

// ---- compact metric rows ----------------------------------------------------------------------

IndexedMap<std::string> BasePanel::_get_semantic_colors() {
    return get_theme_manager().get_current_theme().semantic_colors();
}

QWidget* BasePanel::_create_compact_row(const std::string& key, const std::string& label, MetricFormatter fmt_func,
                                        const std::string& tooltip, int font_size) {
    // Keys must be unique within a panel: a second row with the same key takes over the map entry,
    // and the theme pass then no longer reaches the earlier row's name label.
    auto [row, record] = make_compact_row(key, label, std::move(fmt_func), tooltip, font_size);
    _metric_rows.insert_or_assign(key, std::move(record));
    return row;
}

void BasePanel::_build_compact_list(QVBoxLayout* parent_layout, const std::vector<MetricDescriptor>& metrics) {
    for (const auto& m : metrics) parent_layout->addWidget(_create_compact_row(m.key, m.label, m.fmt_func, m.tooltip));
}

std::string BasePanel::_get_value_style(const std::optional<std::string>& color_type, int font_size, bool bold,
                                        bool centered) {
    try {
        // The fallback takes only the font size; bold and centering are not applied to it.
        if (!color_type) return value_style_fallback(font_size);
        std::string color;
        // A value starting with '#' is used as it stands, without a check. An empty string is
        // looked up like any other key and ends as "neutral" if the palette lacks it.
        if (!color_type->empty() && color_type->front() == '#') {
            color = *color_type;
        } else {
            // The palette is returned by value, so it must stay in a local variable while the
            // found pointer refers into it.
            const auto palette = _get_semantic_colors();
            const std::string* found = palette.find(*color_type);
            color = found ? *found : palette.at("neutral");
        }
        // Keyed by the resolved colour, not the requested name, so two names with the same colour
        // share one entry.
        ValueStyleKey key{color, font_size, bold, centered};
        if (auto it = _style_cache.find(key); it != _style_cache.end()) return it->second;
        std::string text = value_style_text(color, font_size, bold, centered);
        _style_cache.emplace(std::move(key), text);
        return text;
    } catch (const std::exception&) {
        return value_style_fallback(font_size);
    }
}

}  // namespace pelko
