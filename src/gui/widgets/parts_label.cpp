// Lines that leave out whole parts from their end. GUI thread only.
#include "gui/widgets/parts_label.h"

#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QTextDocument>
#include <QtMath>

#include "gui/widgets/source_badge.h"

namespace pelko {

std::vector<QString> split_before(const QString& text, QStringView separator) {
    if (separator.isEmpty()) return {text};
    std::vector<QString> out;
    qsizetype start = 0;
    // From the second character on, so no part is empty.
    for (qsizetype at = text.indexOf(separator, 1); at > 0; at = text.indexOf(separator, at + separator.size())) {
        out.push_back(text.mid(start, at - start));
        start = at;
    }
    out.push_back(text.mid(start));
    return out;
}

QString fit_parts(std::span<const QString> parts, double room, const std::function<double(const QString&)>& width_of,
                  const std::function<QString(const QString&, double)>& shorten) {
    if (parts.empty()) return {};
    QString line;
    for (const QString& p : parts) line += p;
    // The whole line first, which is what fits at almost every call; each shorter one drops the last part.
    for (std::size_t n = parts.size(); n > 0; --n) {
        if (width_of(line) <= room) return line;
        line.chop(parts[n - 1].size());
    }
    return shorten(parts.front(), room);
}

// ---------------------------------------------------------------- label

PartsLabel::PartsLabel(const QString& text, QWidget* parent) : CachedTextLabel(parent) { setText(text); }

void PartsLabel::set_parts(std::vector<QString> parts) {
    QString whole;
    for (const QString& p : parts) whole += p;
    const bool same = whole == _whole && parts == _parts;
    _parts = std::move(parts);
    if (same) return;
    _whole = std::move(whole);
    _whole_w.reset();
    _first_w.reset();
    _fit();
    // The hints follow the whole text, which the shown one may not tell.
    updateGeometry();
}

bool PartsLabel::_rich() const {
    return textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(_whole));
}

double PartsLabel::_width_of(const QString& text) const {
    if (text.isEmpty()) return 0.0;
    if (_rich()) return _measure.unbounded(text, font(), alignment()).width();
    return QFontMetricsF(font()).horizontalAdvance(text);
}

QSize PartsLabel::_hint_for(double width) const {
    const QMargins m = contentsMargins();
    const QSize base = CachedTextLabel::sizeHint();
    return QSize(qCeil(width) + m.left() + m.right(), base.height()).expandedTo(minimumSize());
}

QSize PartsLabel::sizeHint() const {
    ensurePolished();  // the sheet's font first
    if (_whole.isEmpty()) return CachedTextLabel::sizeHint();
    if (!_whole_w) _whole_w = _width_of(_whole);
    return _hint_for(*_whole_w);
}

QSize PartsLabel::minimumSizeHint() const {
    ensurePolished();
    if (_whole.isEmpty()) return CachedTextLabel::minimumSizeHint();
    if (!_first_w) _first_w = _width_of(_parts.front());
    return _hint_for(*_first_w);
}

// Measured in the font the label has now: its polish, which may set another, refits it.
void PartsLabel::_fit() {
    const bool rich = _rich();
    const auto width_of = [this](const QString& text) {
        const double w = _width_of(text);
        if (text.size() == _whole.size()) _whole_w = w;
        return w;
    };
    const auto shorten = [this, rich](const QString& part, double room) {
        const QString plain = rich ? _measure.at(part, font(), alignment(), -1).toPlainText() : part;
        const QString cut = QFontMetricsF(font()).elidedText(plain, Qt::ElideRight, room);
        // A rich label shows the shortened words as typed, never as markup.
        return rich && !cut.isEmpty() ? QStringLiteral("<span>") + cut.toHtmlEscaped() + QStringLiteral("</span>") : cut;
    };
    const QString shown = fit_parts(_parts, std::max(0, contentsRect().width()), width_of, shorten);
    if (shown != QLabel::text()) QLabel::setText(shown);
    if (shown == _whole) {
        setToolTip(QString());
    } else {
        // Feed texts can look like markup: the tooltip reads as typed, a rich line as it reads on screen.
        setToolTip(plain_tooltip(rich ? _measure.at(_whole, font(), alignment(), -1).toPlainText() : _whole));
    }
}

void PartsLabel::resizeEvent(QResizeEvent* event) {
    CachedTextLabel::resizeEvent(event);
    _fit();
}

void PartsLabel::changeEvent(QEvent* event) {
    CachedTextLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        _whole_w.reset();
        _first_w.reset();
        _measure.drop();
        _fit();
    }
}

}  // namespace pelko
