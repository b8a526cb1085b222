#include "gui/window/elided_label.h"

#include <algorithm>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QResizeEvent>

#include "gui/widgets/parts_label.h"
#include "gui/widgets/source_badge.h"

namespace pelko {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

void ElidedLabel::setText(const QString& text) {
    _full = text.isNull() ? QStringLiteral("") : text;
    _elide();
}

void ElidedLabel::_elide() {
    const QFontMetricsF fm(font());
    // The status line's texts are joined by " - ": whole ones are left out from the end.
    const std::vector<QString> parts = split_before(_full, STATUS_PART_SEPARATOR);
    const QString shown = fit_parts(
        parts, std::max(0, contentsRect().width()), [&fm](const QString& t) { return fm.horizontalAdvance(t); },
        [&fm](const QString& part, double room) { return fm.elidedText(part, Qt::ElideRight, room); });
    QLabel::setText(shown);
    // Feed and error texts can look like markup: the tooltip always reads as typed.
    setToolTip(shown != _full ? plain_tooltip(_full) : QString());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    _elide();
}

QSize ElidedLabel::sizeHint() const {
    // Room for the whole message when the layout has it to give.
    QSize hint = QLabel::sizeHint();
    const QFontMetrics fm = fontMetrics();
    hint.setWidth(hint.width() - fm.horizontalAdvance(QLabel::text()) + fm.horizontalAdvance(_full));
    return hint;
}

QSize ElidedLabel::minimumSizeHint() const {
    // Down to nothing before the permanent items beside it are squeezed.
    return {0, QLabel::minimumSizeHint().height()};
}

}  // namespace pelko
