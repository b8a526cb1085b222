// The pinned band's small widgets: the draggable pill, the drop zone with its drop line, the
// section separator and the sideways-scrolling area.
#include <cmath>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include "gui/theme/qss_color.h"
#include "gui/theme/theme_manager.h"
#include "gui/window/top_control_bar.h"

namespace pelko::detail {

// The host is held as a bare pointer and must outlive the pill.
DraggablePill::DraggablePill(std::string key, PillHost& parent_bar, QWidget* parent)
    : QFrame(parent), _key(std::move(key)), _parent_bar(&parent_bar),
      _run_drag([](QDrag& drag) { drag.exec(Qt::MoveAction); }) {
    setCursor(Qt::OpenHandCursor);
}

void DraggablePill::mousePressEvent(QMouseEvent* event) {
    // Only a left press arms a drag; the stored position is both the armed flag and the origin for
    // the distance test.
    if (event->button() == Qt::LeftButton) _drag_start_pos = event->position().toPoint();
}

void DraggablePill::mouseMoveEvent(QMouseEvent* event) {
    if (!_drag_start_pos) return;
    // The distance is horizontal plus vertical travel. With a start distance of 10, a move of 6
    // right and 3 down makes 9 and is still a click.
    if ((event->position().toPoint() - *_drag_start_pos).manhattanLength() < QApplication::startDragDistance()) return;
    setCursor(Qt::ClosedHandCursor);
    // The drag object can be deleted by Qt while the drag runs, so the guarded pointer is tested
    // again before deleteLater.
    QPointer<QDrag> drag = new QDrag(this);
    auto* mime = new QMimeData();
    mime->setText(QString::fromStdString(_key));
    drag->setMimeData(mime);
    // Blocks until the drag ends by default. A drop on the band is handled inside this call, so
    // the row may already be reordered when it returns.
    _run_drag(*drag);
    if (drag) drag->deleteLater();
    // However the drag ended: back to idle.
    _drag_start_pos.reset();
    setCursor(Qt::OpenHandCursor);
}

void DraggablePill::mouseReleaseEvent(QMouseEvent*) { _drag_start_pos.reset(); }

PillDropZone::PillDropZone(PillHost& parent_bar, QWidget* parent) : QWidget(parent), _parent_bar(&parent_bar) {
    setAcceptDrops(true);
}

void PillDropZone::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    // The text must be the key of a pill pinned here, which turns away text dragged in from
    // elsewhere. Qt sends the later move events only after this accept, so dragMoveEvent does not
    // repeat the check.
    if (mime && mime->hasText() && _parent_bar->is_pinned(mime->text().toStdString()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PillDropZone::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
    _show_drop_indicator(_index_at_x(event->position().x()));
}

void PillDropZone::dragLeaveEvent(QDragLeaveEvent*) { _remove_drop_indicator(); }

void PillDropZone::dropEvent(QDropEvent* event) {
    _remove_drop_indicator();
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasText()) return;
    // The index counts items as they stand before the move, the dragged pill included; the bar
    // corrects for taking that pill out.
    _parent_bar->reorder_pill(mime->text().toStdString(), _index_at_x(event->position().x()));
    event->acceptProposedAction();
}

// With two 110 px pills at x 0 and 114, the middles are 55 and 169: x = 60 gives the second pill's
// position, x = 200 the stretch's. With a separator between them the second pill's position is 2,
// not 1.
int PillDropZone::_index_at_x(double x) const {
    const QHBoxLayout* row = _parent_bar->pill_row();
    const int n = row->count() - 1;  // the last item is the stretch
    for (int i = 0; i < n; ++i) {
        const QWidget* w = row->itemAt(i)->widget();
        if (!qobject_cast<const DraggablePill*>(w)) continue;
        if (x < w->x() + w->width() / 2.0) return i;
    }
    return n;
}

void PillDropZone::_show_drop_indicator(int index) {
    // Each move replaces the line, so at most one is current.
    _remove_drop_indicator();
    const std::string color = qss_color(get_theme_color("accent"));
    // A plain child placed by hand, not a layout item: in the row it would shift the pills and the
    // positions that _index_at_x counts.
    auto* line = new QFrame(this);
    line->setFixedWidth(2);
    // Leaves 2 px free above and below, as the line is moved to y = 2; the clamp keeps a very low
    // band from giving a negative height.
    line->setFixedHeight(std::max(0, height() - 4));
    line->setStyleSheet(QString::fromStdString("QFrame { background-color: " + color + "; border: none; }"));
    const QHBoxLayout* row = _parent_bar->pill_row();
    const int total = row->count() - 1;
    int x = 0;
    // A line before an item starts 2 px left of it: for a pill at x 114 it covers 112 and 113.
    if (index < total) {
        const QLayoutItem* item = index >= 0 ? row->itemAt(index) : nullptr;
        if (item && item->widget()) x = item->widget()->x() - 2;
    } else {
        for (int i = row->count() - 1; i >= 0; --i)
            if (const auto* pill = qobject_cast<const DraggablePill*>(row->itemAt(i)->widget())) {
                x = pill->x() + pill->width() + 1;
                break;
            }
    }
    line->move(x, 2);
    line->show();
    line->raise();
    _drop_indicator = line;
}

void PillDropZone::_remove_drop_indicator() {
    if (!_drop_indicator) return;
    _drop_indicator->deleteLater();
    _drop_indicator = nullptr;
}

PillSeparator::PillSeparator(QWidget* parent) : QWidget(parent) {
    // 4 px of dot plus 4 px of air on each side makes the 12 px.
    setFixedWidth(DOT_DIAMETER + 8);
    // Mouse events over the gap go to the band beneath, as if the separator were not there.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void PillSeparator::set_dot_color(const QColor& color) {
    _dot_color = color;
    update();
}

void PillSeparator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(_dot_color);
    const double cx = width() / 2.0;
    const double cy = height() / 2.0;
    const double r = DOT_DIAMETER / 2.0;
    // In a 12 by 40 px separator the dot's square starts at (4, 18).
    p.drawEllipse(QRect(static_cast<int>(cx - r), static_cast<int>(cy - r), DOT_DIAMETER, DOT_DIAMETER));
}

// Only the width is given up; the height still comes from the scroll area, so the band keeps its
// vertical room.
QSize HScrollArea::minimumSizeHint() const { return QSize(0, QScrollArea::minimumSizeHint().height()); }

void HScrollArea::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    // A purely sideways turn already does the right thing in the base class.
    if (dy == 0) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // Turning the wheel up gives a positive delta and scrolls left; a usual notch of 120 moves 120
    // px. The scroll bar clamps the value at both ends, and accepting the event keeps it from
    // reaching the parent.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - dy);
    event->accept();
}

}  // namespace pelko::detail
