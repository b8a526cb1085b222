// Header bar and accent-separator title of a panel. GUI thread only.
#include "gui/panels/panel_header.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include "gui/ui_constants.h"

namespace pelko::detail {

// An unset property reads as false, so a new bar told it is undocked returns here with nothing set
// or polished.
void set_header_dock_state(HeaderBar& bar, bool docked) {
    if (bar.property(HEADER_DOCKED_PROPERTY).toBool() == docked) return;
    bar.setProperty(HEADER_DOCKED_PROPERTY, docked);
    bar.style()->unpolish(&bar);
    bar.style()->polish(&bar);
    bar.update();
}

HeaderBar::HeaderBar(QWidget* parent) : QFrame(parent) {}

// Only the width comes from the frame; the height is fixed whatever the bar's contents ask for.
QSize HeaderBar::sizeHint() const { return {QFrame::sizeHint().width(), PANEL_HEADER_HEIGHT}; }

QSize HeaderBar::minimumSizeHint() const { return {QFrame::minimumSizeHint().width(), PANEL_HEADER_HEIGHT}; }

HeaderTitle::HeaderTitle(const QString& text, QWidget* parent) : QLabel(text, parent), _segments{text} {
    // Plain text keeps a title containing markup characters from being drawn as rich text, which
    // would not match the widths measured in separator_slots.
    setTextFormat(Qt::PlainText);
}

// The label's own text is the joined segments, so the size hints inherited from QLabel cover the
// separators too. The explicit update() is needed when only the accent changed, since the text is
// then the same.
void HeaderTitle::set_segments(std::vector<QString> segments, QColor accent) {
    _segments = std::move(segments);
    _accent = accent;
    QStringList list;
    for (const auto& p : _segments) list << p;
    setText(list.join(QString::fromLatin1(SEPARATOR)));
    update();
}

QRegion HeaderTitle::separator_slots(const std::vector<QString>& segments, const QFont& font, const QRectF& rect) {
    QRegion seps;
    const QFontMetricsF metrics(font);
    QString prefix;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        prefix += segments[i];
        // Measuring the whole prefix, not each piece, keeps rounding from adding up. With left 0
        // and advances of 40.3 before and 52.8 after the separator, the slot starts at 41, ends at
        // 52 and is 11 pixels wide. Positions count from the rect's left edge, so they fit
        // left-aligned text.
        const int start = static_cast<int>(std::ceil(rect.left() + metrics.horizontalAdvance(prefix)));
        prefix += QString::fromLatin1(SEPARATOR);
        const int end = static_cast<int>(std::floor(rect.left() + metrics.horizontalAdvance(prefix)));
        const int width = std::max(0, end - start);
        if (width > 0) seps += QRect(start, static_cast<int>(rect.top()), width, static_cast<int>(rect.height()));
    }
    return seps;
}

void HeaderTitle::paintEvent(QPaintEvent* event) {
    if (_segments.size() < 2) {
        QLabel::paintEvent(event);
        return;
    }
    const QRect rect = contentsRect();
    const QRegion seps = separator_slots(_segments, font(), QRectF(rect));
    const Qt::Alignment flags = alignment();
    QPainter painter(this);
    painter.setFont(font());
    // The same full string is drawn twice under complementary clips, first outside the slots in
    // the label colour, then inside them in the accent. Neither pass moves a glyph.
    painter.setClipRegion(QRegion(rect).subtracted(seps));
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect, static_cast<int>(flags), text());
    painter.setClipRegion(seps);
    painter.setPen(_accent);
    painter.drawText(rect, static_cast<int>(flags), text());
}

}  // namespace pelko::detail
