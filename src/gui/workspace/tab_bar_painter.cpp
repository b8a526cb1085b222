/*
 * Takes over the painting of a tab bar: the event filter answers a Paint event by running paint()
 * and keeps the bar from drawing itself. paint() works from back to front: the before_tabs hook,
 * the selected tab's card, the separators, the labels, then the after_labels hook. The card's
 * geometry travels as a Span from selected_span() to tab_path(), which share the meaning of open_y
 * and closed_y. Colours and font are fetched anew on each paint.
 */
#include "gui/workspace/tab_bar_painter.h"

#include <algorithm>

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTabBar>

#include "gui/fonts.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"

namespace pelko {
namespace {

QColor token(const char* name) { return QColor(QString::fromStdString(get_theme_color(name))); }

}  // namespace

QFont ConnectedTabBarPainter::tab_font() {
    QFont font(QString::fromUtf8(FONT_FAMILY.data(), static_cast<int>(FONT_FAMILY.size())));
    font.setPointSize(8);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

// arcTo() counts angles counter-clockwise from three o'clock, so a sweep of -90 turns clockwise.
// With x1 = 0, x2 = 100, open_y = 0, closed_y = 30 and r = 4 the bottom form runs along the open
// edge, down to (100, 26), round to (96, 30), back to (4, 30), round to (0, 26) and up. The other
// form expects closed_y above open_y. A radius of 0 skips the arcs and gives square corners.
QPainterPath ConnectedTabBarPainter::tab_path(double x1, double x2, double open_y, double closed_y, double r,
                                              std::string_view edge) {
    QPainterPath path;
    if (edge == EDGE_BOTTOM) {
        path.moveTo(x1, open_y);
        path.lineTo(x2, open_y);
        path.lineTo(x2, closed_y - r);
        if (r > 0) path.arcTo(x2 - 2 * r, closed_y - 2 * r, 2 * r, 2 * r, 0.0, -90.0);
        path.lineTo(x1 + r, closed_y);
        if (r > 0) path.arcTo(x1, closed_y - 2 * r, 2 * r, 2 * r, 270.0, -90.0);
        path.lineTo(x1, open_y);
    } else {
        path.moveTo(x1, open_y);
        path.lineTo(x1, closed_y + r);
        if (r > 0) path.arcTo(x1, closed_y, 2 * r, 2 * r, 180.0, -90.0);
        path.lineTo(x2 - r, closed_y);
        if (r > 0) path.arcTo(x2 - 2 * r, closed_y, 2 * r, 2 * r, 90.0, -90.0);
        path.lineTo(x2, open_y);
    }
    path.closeSubpath();
    return path;
}

QColor ConnectedTabBarPainter::border_color(QTabBar*) { return token("ui_panel_border"); }
void ConnectedTabBarPainter::before_tabs(QPainter*, QTabBar*, int, const QPen&) {}
void ConnectedTabBarPainter::after_labels(QPainter*, QTabBar*, int) {}
bool ConnectedTabBarPainter::tab_visible(QTabBar*, int) { return true; }
QString ConnectedTabBarPainter::tab_label(const QFontMetrics&, QTabBar* bar, int i, const QRectF&) {
    return bar->tabText(i);
}

ConnectedTabBarPainter::Span ConnectedTabBarPainter::selected_span(QTabBar* bar, int sel) const {
    const QRect tr = bar->tabRect(sel);
    const double h = bar->height();
    // x() + width() rather than QRect::right(), which is the last column inside the tab and so one
    // less.
    Span s{tr.x(), tr.x() + tr.width(), 0.0, h};
    if (edge() != EDGE_BOTTOM) {
        s.open_y = h;
        s.closed_y = 1.0;
    }
    return s;
}

bool ConnectedTabBarPainter::eventFilter(QObject* obj, QEvent* event) {
    switch (event->type()) {
    case QEvent::Paint:
        if (auto* bar = qobject_cast<QTabBar*>(obj)) paint(bar);
        // True ends the event here, so the bar's own paintEvent() does not run.
        return true;
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
        // The hovered label has its own colour, hence the repaint; returning false leaves the bar
        // its normal pointer handling.
        if (auto* w = qobject_cast<QWidget*>(obj)) w->update();
        return false;
    default:
        return false;
    }
}

void ConnectedTabBarPainter::paint(QTabBar* bar) {
    QPainter p(bar);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor border_c = border_color(bar);
    const QColor bg_c = token("bg_main");
    const QColor text_pri = token("text_primary");
    const QColor text_sec = token("text_secondary");
    const int h = bar->height();
    const int sel = bar->currentIndex();
    const int count = bar->count();

    // The pointer's place now, not the one the event that caused the repaint carried.
    const QPoint cursor_pos = bar->mapFromGlobal(QCursor::pos());
    const int hover = bar->rect().contains(cursor_pos) ? bar->tabAt(cursor_pos) : -1;

    before_tabs(&p, bar, sel, QPen(border_c, 1.0));
    const double rt = COMPONENT_BORDER_RADIUS;

    // currentIndex() is -1 on a bar without tabs; then no card is drawn.
    if (sel >= 0 && sel < count) {
        const Span s = selected_span(bar, sel);
        // The outline is the difference of two fills, not a stroke. On a bottom-edge bar 30 high
        // the border colour fills 0 to 30 and the background 0 to 29, one pixel in on each side.
        // The open edge is not inset, so no line is left there.
        const double inset = edge() == EDGE_BOTTOM ? 1.0 : -1.0;
        p.setPen(Qt::NoPen);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(tab_path(s.left, s.right, s.open_y, s.closed_y, rt, edge()), border_c);
        p.fillPath(tab_path(s.left + 1, s.right - 1, s.open_y, s.closed_y - inset, std::max(0.0, rt - 1), edge()),
                   bg_c);
        p.setRenderHint(QPainter::Antialiasing, false);
    }

    QColor sep_c = text_sec;
    // Fades the copy alone; text_sec stays opaque for the labels below.
    sep_c.setAlphaF(0.35f);
    p.setPen(QPen(sep_c, 1.0));
    // A bar 30 high gives a gap of 7 and a line from 7 to 23; under 20 the minimum of 4 applies.
    const int gap = std::max(4, h / 4);
    for (int i = 0; i + 1 < count; ++i) {
        // The card's own outline already parts the selected tab from both neighbours.
        if (i == sel || i + 1 == sel) continue;
        if (!tab_visible(bar, i) || !tab_visible(bar, i + 1)) continue;
        const QRect r = bar->tabRect(i);
        const int sep_x = r.x() + r.width();
        p.drawLine(sep_x, gap, sep_x, h - gap);
    }

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(tab_font());
    const QFontMetrics fm = p.fontMetrics();
    for (int i = 0; i < count; ++i) {
        if (!tab_visible(bar, i)) continue;
        const QRectF rect(bar->tabRect(i));
        p.setPen(i == sel || i == hover ? text_pri : text_sec);
        p.drawText(rect, Qt::AlignCenter, tab_label(fm, bar, i, rect));
    }
    after_labels(&p, bar, hover);
    p.end();
}

}  // namespace pelko
