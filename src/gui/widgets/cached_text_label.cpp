#include "gui/widgets/cached_text_label.h"

#include "gui/widgets/subtree_replay.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>
#include <QTextCursor>
#include <QTextDocument>
#include <QtMath>

#include <optional>
#include <vector>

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

constexpr auto SELECTABLE = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;

bool rich_format(const QLabel& l) {
    return l.textFormat() == Qt::RichText || (l.textFormat() == Qt::AutoText && Qt::mightBeRichText(l.text()));
}

// QLabel's hint for an unwrapped text of `box`: the box and the contents margins, at least the
// minimum size.
QSize hint_of(const QLabel& l, QSizeF box) {
    const QMargins m = l.contentsMargins();
    return (QSize(qCeil(box.width()), qCeil(box.height())) + QSize(m.left() + m.right(), m.top() + m.bottom()))
        .expandedTo(l.minimumSize());
}

// One piece of a simple rich text and the format the HTML importer gives it.
struct Run {
    QString text;
    QTextCharFormat format;
};

// A span's style of `color: #rrggbb` and `font-weight: bold` declarations, as the CSS reader
// formats them; none for any other declaration.
std::optional<QTextCharFormat> span_format(QStringView style) {
    QTextCharFormat format;
    for (QStringView decl : style.split(u';')) {
        decl = decl.trimmed();
        if (decl.isEmpty()) continue;
        const qsizetype colon = decl.indexOf(u':');
        if (colon < 0) return std::nullopt;
        const QStringView name = decl.left(colon).trimmed();
        const QStringView value = decl.mid(colon + 1).trimmed();
        if (name == u"color" && value.size() == 7 && value[0] == u'#') {
            for (QChar c : value.mid(1))
                if (!QStringView(u"0123456789abcdefABCDEF").contains(c)) return std::nullopt;
            format.setForeground(QBrush(QColor::fromString(value)));
        } else if (name == u"font-weight" && value == u"bold") {
            format.setFontWeight(QFont::Bold);
        } else {
            return std::nullopt;
        }
    }
    return format;
}

// The runs of a text made of nothing but plain text, unnested spans (bare or with a span_format
// style) and the entities &nbsp; &lt; &gt; &amp; &quot;; none for any other markup, and for any
// whitespace the importer would fold or drop (a run of spaces, a space at either end, a tab, a
// line break), so what is read is read as the importer reads it.
std::optional<std::vector<Run>> simple_runs(QStringView text) {
    static constexpr std::pair<QStringView, QChar> ENTITIES[] = {
        {u"&nbsp;", QChar(QChar::Nbsp)}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&amp;", u'&'}, {u"&quot;", u'"'}};
    std::vector<Run> runs(1);
    bool in_span = false;
    QChar last;  // the last character read, none yet
    bool any = false;
    qsizetype i = 0;
    while (i < text.size()) {
        const QStringView rest = text.mid(i);
        const QChar c = text[i];
        if (c == u'<') {
            if (rest.startsWith(u"</span>")) {
                if (!in_span) return std::nullopt;
                in_span = false;
                runs.emplace_back();
                i += 7;
                continue;
            }
            if (in_span || !rest.startsWith(u"<span")) return std::nullopt;
            const qsizetype close = rest.indexOf(u'>');
            if (close < 0) return std::nullopt;
            QStringView attrs = rest.mid(5, close - 5);
            QTextCharFormat format;
            if (!attrs.isEmpty()) {
                if (!attrs.startsWith(u' ')) return std::nullopt;
                attrs = attrs.trimmed();
                if (!attrs.startsWith(u"style=") || attrs.size() < 8) return std::nullopt;
                const QChar quote = attrs[6];
                if ((quote != u'"' && quote != u'\'') || attrs.back() != quote) return std::nullopt;
                const QStringView style = attrs.mid(7, attrs.size() - 8);
                if (style.contains(quote)) return std::nullopt;
                const std::optional<QTextCharFormat> f = span_format(style);
                if (!f) return std::nullopt;
                format = *f;
            }
            in_span = true;
            runs.push_back(Run{QString(), format});
            i += close + 1;
            continue;
        }
        QChar read = c;
        qsizetype length = 1;
        if (c == u'&') {
            length = 0;
            for (const auto& [name, ch] : ENTITIES)
                if (rest.startsWith(name)) {
                    read = ch;
                    length = name.size();
                    break;
                }
            if (length == 0) return std::nullopt;
        } else if (c == u'>' || c.unicode() < 0x20 || (c.isSpace() && c != u' ' && c != QChar(QChar::Nbsp))) {
            return std::nullopt;
        }
        // A space the importer would fold or drop: its own to read.
        if (read == u' ' && (!any || last.isSpace())) return std::nullopt;
        runs.back().text += read;
        last = read;
        any = true;
        i += length;
    }
    if (in_span || !any || last.isSpace()) return std::nullopt;
    return runs;
}

}  // namespace

// ---------------------------------------------------------------- rich text

RichTextLayout::RichTextLayout() = default;
RichTextLayout::~RichTextLayout() = default;

const QTextDocument& RichTextLayout::at(const QString& text, const QFont& font, Qt::Alignment alignment,
                                        qreal width) {
    if (!_doc) {
        _doc = std::make_unique<QTextDocument>();
        _doc->setUndoRedoEnabled(false);
        // Every root frame the document makes has no margin, as QLabel sets on its own.
        _doc->setDocumentMargin(0);
    }
    if (!_filled || text != _text || !(font == _font) || alignment != _alignment) {
        // Emptied first, so the new font, alignment and width lay out nothing but the new text.
        _doc->clear();
        _doc->setDefaultFont(font);
        QTextOption opt = _doc->defaultTextOption();
        opt.setAlignment(alignment);
        opt.setWrapMode(QTextOption::ManualWrap);
        _doc->setDefaultTextOption(opt);
        _doc->setTextWidth(width);
        const std::optional<std::vector<Run>> runs = simple_runs(text);
        _simple = runs.has_value();
        if (_simple) {
            // One edit, so the document is laid out once, when it ends.
            QTextCursor cursor(_doc.get());
            cursor.beginEditBlock();
            for (const Run& run : *runs)
                if (!run.text.isEmpty()) cursor.insertText(run.text, run.format);
            cursor.endEditBlock();
        } else {
            _doc->setHtml(text);
        }
        _text = text;
        _font = font;
        _alignment = alignment;
        _filled = true;
        ++_fills;
    } else if (_doc->textWidth() != width) {
        _doc->setTextWidth(width);
    }
    return *_doc;
}

QSizeF RichTextLayout::unbounded(const QString& text, const QFont& font, Qt::Alignment alignment) {
    const QTextDocument& doc = at(text, font, alignment, _doc ? _doc->textWidth() : -1);
    if (_simple) return {doc.idealWidth(), doc.size().height()};
    return at(text, font, alignment, -1).size();
}

// ---------------------------------------------------------------- label

bool CachedTextLabel::_plain() const {
    if (textFormat() == Qt::MarkdownText || rich_format(*this)) return false;
    return frameWidth() == 0 && margin() == 0 && indent() <= 0 && !wordWrap() && buddy() == nullptr &&
           !(textInteractionFlags() & SELECTABLE) && pixmap().isNull() && picture().isNull();
}

// An image loads through QLabel's document and a link reacts to the pointer; a disabled label takes
// the palette's disabled colours by QLabel's own rule.
bool CachedTextLabel::own_rich() const {
    if (textFormat() == Qt::MarkdownText || !rich_format(*this)) return false;
    const QString& t = text();
    return !t.contains(QLatin1String("<img"), Qt::CaseInsensitive) &&
           !t.contains(QLatin1String("href"), Qt::CaseInsensitive) && isEnabled() && frameWidth() == 0 &&
           margin() == 0 && indent() <= 0 && !wordWrap() && buddy() == nullptr &&
           !(textInteractionFlags() & SELECTABLE) && pixmap().isNull() && picture().isNull();
}

// A frame without a shape draws nothing in any style (a sheet's border is the background's), and
// asking the style for it costs a style-sheet rule lookup per paint.
void CachedTextLabel::_draw_frame(QPainter& painter) {
    if (frameShape() != QFrame::NoFrame) drawFrame(&painter);
}

QSizeF CachedTextLabel::rich_size() const { return _rich.unbounded(text(), font(), alignment()); }

// An empty text QLabel sizes by a rule of its own.
QSize CachedTextLabel::sizeHint() const {
    ensurePolished();  // the sheet's font first, as QLabel's own hints do
    if (text().isEmpty() || !own_rich()) return QLabel::sizeHint();
    return hint_of(*this, rich_size());
}

// An unwrapped text's minimum is its hint, as QLabel's is.
QSize CachedTextLabel::minimumSizeHint() const {
    ensurePolished();
    if (text().isEmpty() || !own_rich()) return QLabel::minimumSizeHint();
    return sizeHint();
}

// What QLabel's paint draws for a rich text: its document laid out at the contents' width, placed
// by the vertical alignment on a whole pixel, clipped to the contents, with the foreground colour
// as the document's text colour.
void CachedTextLabel::_paint_rich() {
    const QRect cr = contentsRect();
    const QTextDocument& doc = _rich.at(text(), font(), alignment(), cr.width());
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    const qreal rh = layout->documentSize().height();
    qreal yo = 0;
    if (alignment() & Qt::AlignVCenter) yo = qMax((cr.height() - rh) / 2, qreal(0));
    else if (alignment() & Qt::AlignBottom) yo = qMax(cr.height() - rh, qreal(0));
    const QRectF lr = QRectF(cr.x(), yo + cr.y(), cr.width(), cr.height()).toAlignedRect();
    QStyleOption opt;
    opt.initFrom(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = opt.palette;
    if (foregroundRole() != QPalette::Text) context.palette.setColor(QPalette::Text, opt.palette.color(foregroundRole()));
    QPainter painter(this);
    _draw_frame(painter);
    painter.translate(lr.topLeft());
    painter.setClipRect(lr.translated(-lr.x(), -lr.y()));
    layout->draw(&painter, context);
}

CachedTextLabel::Key CachedTextLabel::_key_of(const QStyleOption& opt, int flags) const {
    return Key{.text = text(),
               .font = font(),
               .colour = _colour ? _colour->rgba() : opt.palette.color(foregroundRole()).rgba(),
               .flags = flags,
               .size = size(),
               .contents = contentsRect(),
               .style = style(),
               .dpr = devicePixelRatioF(),
               .enabled = isEnabled(),
               .state = static_cast<int>(opt.state)};
}

void CachedTextLabel::paintEvent(QPaintEvent* event) {
    if (!_plain()) {
        // QLabel's paint, replayed while its inputs hold (the flags tell it from a plain paint).
        _valid = false;
        QStyleOption opt;
        opt.initFrom(this);
        _replay.paint(*this, _replayed, _key_of(opt, RICH_PAINT | static_cast<int>(alignment())), [&] {
            if (own_rich()) _paint_rich();
            else QLabel::paintEvent(event);
        });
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
    const Key key = _key_of(opt, flags);
    std::optional<Key> kept = _valid ? std::optional<Key>(_key) : std::nullopt;
    _replay.paint(*this, _replayed, key, [&] {
        if (!(kept == key)) {
            _pixmap = blank(size(), dpr);
            QPainter p(&_pixmap);
            p.setFont(font());
            p.setLayoutDirection(layoutDirection());
            QPalette palette = opt.palette;  // a copy made only for a new picture
            if (_colour) palette.setColor(foregroundRole(), *_colour);
            st->drawItemText(&p, contentsRect(), flags, palette, isEnabled(), text(), foregroundRole());
            p.end();
            _key = key;
            _valid = true;
            ++_builds;
        }
        QPainter painter(this);
        _draw_frame(painter);
        painter.drawPixmap(0, 0, _pixmap);
    });
}

void CachedTextLabel::set_text_colour(std::optional<QColor> colour) {
    if (colour == _colour) return;
    _colour = std::move(colour);
    update();
    // The panel's kept picture does not see this colour: it is dropped here.
    SubtreeReplay::changed(this);
}

void CachedTextLabel::changeEvent(QEvent* event) {
    if (PixelReplay::drops_on(event)) {
        _valid = false;
        _replayed.reset();
        _rich.drop();
    }
    QLabel::changeEvent(event);
}

// ---------------------------------------------------------------- cell

LabelCell::LabelCell(QLabel* label, QWidget* parent) : QWidget(parent), _label(label) {
    _label->setParent(this);
    setSizePolicy(_label->sizePolicy());
    _label->installEventFilter(this);
}

LabelCell::~LabelCell() = default;

bool LabelCell::_measurable() const {
    const QLabel& l = *_label;
    // An empty text QLabel sizes by a rule of its own; an image is loaded through its own document.
    return !l.text().isEmpty() && !l.text().contains(QLatin1String("<img"), Qt::CaseInsensitive) &&
           l.textFormat() != Qt::MarkdownText && l.frameWidth() == 0 && l.margin() == 0 && l.indent() <= 0 &&
           !l.wordWrap() && l.buddy() == nullptr && !(l.textInteractionFlags() & SELECTABLE) &&
           l.pixmap().isNull() && l.picture().isNull();
}

// QLabel's measure of one unwrapped line: the text's box, of any width (a line that does not
// wrap is as wide in any box), plus the contents margins, at least the minimum size. Its two
// hints are then one size.
QSize LabelCell::_measure(bool rich) const {
    const QLabel& l = *_label;
    if (rich) {
        // A label that draws its rich text itself is measured in the document it then draws.
        auto* own = dynamic_cast<CachedTextLabel*>(_label);
        return hint_of(l, own && own->own_rich() ? own->rich_size()
                                                 : _doc.unbounded(l.text(), l.font(), l.alignment()));
    }
    const QMargins m = l.contentsMargins();
    const Qt::LayoutDirection dir = l.text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    // The centring flags are left out, as QLabel leaves them out, so no half pixel rounds.
    const int flags = static_cast<int>(QStyle::visualAlignment(dir, l.alignment()) &
                                       ~(Qt::AlignVCenter | Qt::AlignHCenter)) |
                      Qt::TextExpandTabs;
    return hint_of(l, l.fontMetrics().boundingRect(0, 0, 2000 - m.left() - m.right(), 2000, flags, l.text()).size());
}

std::pair<QSize, QSize> LabelCell::_hints() const {
    _label->ensurePolished();  // the sheet's font first, as QLabel's own hints do
    if (!_measurable()) {
        _measured.reset();
        return {_label->sizeHint(), _label->minimumSizeHint()};
    }
    const QString& text = _label->text();
    const bool rich = _label->textFormat() == Qt::RichText ||
                      (_label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    const int alignment = static_cast<int>(_label->alignment());
    const QSize minimum = _label->minimumSize();
    if (!_measured || _measured->text != text || _measured->rich != rich || _measured->alignment != alignment ||
        _measured->minimum != minimum)
        _measured = Measured{.text = text, .rich = rich, .alignment = alignment, .minimum = minimum,
                             .hint = _measure(rich)};
    return {_measured->hint, _measured->hint};
}

QSize LabelCell::sizeHint() const {
    _hint = _hints().first;
    return _hint;
}

QSize LabelCell::minimumSizeHint() const {
    _min_hint = _hints().second;
    return _min_hint;
}

void LabelCell::refit() {
    const auto [hint, min_hint] = _hints();
    if (hint != _hint || min_hint != _min_hint) updateGeometry();
}

void LabelCell::resizeEvent(QResizeEvent* event) {
    _label->setGeometry(QRect(QPoint(0, 0), event->size()));
    QWidget::resizeEvent(event);
}

bool LabelCell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _label) {
        const QEvent::Type t = event->type();
        // The label's hints are recomputed after this filter returns: the layout asks again.
        if (t == QEvent::FontChange || t == QEvent::StyleChange || t == QEvent::ContentsRectChange ||
            t == QEvent::LayoutDirectionChange) {
            _measured.reset();
            updateGeometry();
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pelko
