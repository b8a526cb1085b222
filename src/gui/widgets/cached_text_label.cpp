#include "gui/widgets/cached_text_label.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>

namespace pelko {

namespace {

// Outside every text flag: marks a key of QLabel's own paint.
constexpr int RICH_PAINT = 1 << 30;

QPixmap blank(QSize size, qreal dpr) {
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    return pm;
}

}  // namespace

// ---------------------------------------------------------------- label

bool CachedTextLabel::_plain() const {
    if (textFormat() == Qt::RichText || textFormat() == Qt::MarkdownText) return false;
    if (textFormat() == Qt::AutoText && Qt::mightBeRichText(text())) return false;
    constexpr auto SELECTABLE = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    return frameWidth() == 0 && margin() == 0 && indent() <= 0 && !wordWrap() && buddy() == nullptr &&
           !(textInteractionFlags() & SELECTABLE) && pixmap().isNull() && picture().isNull();
}

void CachedTextLabel::paintEvent(QPaintEvent* event) {
    if (!_plain()) {
        // QLabel's own paint, replayed while its inputs hold (the flags tell it from a plain paint).
        _valid = false;
        QStyleOption opt;
        opt.initFrom(this);
        Key key{.text = text(),
                .font = font(),
                .colour = opt.palette.color(foregroundRole()).rgba(),
                .flags = RICH_PAINT | static_cast<int>(alignment()),
                .size = size(),
                .contents = contentsRect(),
                .style = style(),
                .dpr = devicePixelRatioF(),
                .enabled = isEnabled(),
                .state = static_cast<int>(opt.state)};
        _replay.paint(*this, _replayed, std::move(key), [&] { QLabel::paintEvent(event); });
        return;
    }
    QStyle* st = style();
    QStyleOption opt;
    opt.initFrom(this);
    const Qt::LayoutDirection dir = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    // QLabel's own flags for a plain text: its alignment (tabs expanded) and the text's direction.
    const int flags = static_cast<int>(QStyle::visualAlignment(dir, alignment())) | Qt::TextExpandTabs |
                      (dir == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    const qreal dpr = devicePixelRatioF();
    Key key{.text = text(),
            .font = font(),
            .colour = opt.palette.color(foregroundRole()).rgba(),
            .flags = flags,
            .size = size(),
            .contents = contentsRect(),
            .style = st,
            .dpr = dpr,
            .enabled = isEnabled(),
            .state = static_cast<int>(opt.state)};
    std::optional<Key> kept = _valid ? std::optional<Key>(_key) : std::nullopt;
    _replay.paint(*this, _replayed, key, [&] {
        if (!(kept == key)) {
            _pixmap = blank(size(), dpr);
            QPainter p(&_pixmap);
            p.setFont(font());
            p.setLayoutDirection(layoutDirection());
            st->drawItemText(&p, contentsRect(), flags, opt.palette, isEnabled(), text(), foregroundRole());
            p.end();
            _key = key;
            _valid = true;
            ++_builds;
        }
        QPainter painter(this);
        drawFrame(&painter);
        painter.drawPixmap(0, 0, _pixmap);
    });
}

void CachedTextLabel::changeEvent(QEvent* event) {
    if (PixelReplay::drops_on(event)) {
        _valid = false;
        _replayed.reset();
    }
    QLabel::changeEvent(event);
}

// ---------------------------------------------------------------- cell

LabelCell::LabelCell(QLabel* label, QWidget* parent) : QWidget(parent), _label(label) {
    _label->setParent(this);
    setSizePolicy(_label->sizePolicy());
    _label->installEventFilter(this);
}

QSize LabelCell::sizeHint() const {
    _hint = _label->sizeHint();
    return _hint;
}

QSize LabelCell::minimumSizeHint() const {
    _min_hint = _label->minimumSizeHint();
    return _min_hint;
}

void LabelCell::refit() {
    if (_label->sizeHint() != _hint || _label->minimumSizeHint() != _min_hint) updateGeometry();
}

void LabelCell::resizeEvent(QResizeEvent* event) {
    _label->setGeometry(QRect(QPoint(0, 0), event->size()));
    QWidget::resizeEvent(event);
}

bool LabelCell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _label) {
        const QEvent::Type t = event->type();
        // The label's hints are recomputed after this filter returns: the layout asks again.
        if (t == QEvent::FontChange || t == QEvent::StyleChange || t == QEvent::ContentsRectChange) updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pelko
