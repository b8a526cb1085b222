#pragma once
// Labels that keep their last picture and draw it again while nothing that shapes it moved, so a
// panel repainted every frame lays out no unchanged text, and a cell that keeps a label's new text
// from re-running the layouts.
//
// CachedTextLabel: a QLabel whose plain text is drawn once into a pixmap with the same style call
// QLabel makes (same rectangle, flags, palette and font), then blitted. The pixmap is keyed on the
// text, font, text colour, alignment, size, contents rectangle, style and pixel ratio, and
// dropped on any style, palette or font change; the whole paint is replayed (pixel_replay.h)
// while nothing moved. Rich text, a frame, a margin or indent, a buddy
// or selectable text take QLabel's own paint; so does a rich text with an image or a link, or in a
// disabled label. Any other rich text is laid out once per text, font and alignment in a document
// of the label's own (RichTextLayout), which the label's own hints (and a cell's) measure and the
// paint draws as QLabel's own document draws. The text colour is the widget palette's, which a
// style sheet sets when it polishes the label; a palette set by hand afterwards under a style
// sheet that names a colour would show here and not in QLabel, so set colours by style sheet, or
// by `set_text_colour`: a colour of the label's own, drawn in place of the palette's, which
// spares a label whose colour moves every frame a new style sheet (a whole restyle) per colour.
// It reaches plain text only (a rich text draws in the palette's colour, as QLabel's does).
//
// LabelCell: a layout cell that holds one label at the cell's full size. The cell has no layout
// of its own, so a new text invalidates none (the label's request ends at the cell); the cell
// reports the label's size hints and asks for a new layout only when they moved from what it last
// told (`refit`, called after a write); the label's own font, style or margin change always asks.
// For a non-empty, unwrapped plain or rich text (no image) in a label without frame, margin,
// indent, pixmap, buddy or selectable text, the cell measures the text itself as QLabel would (one
// measure, where QLabel's pair of hints lays the text out three times) and keeps it while the
// label's text, format, alignment and minimum size hold; a font, style, margin or direction
// change of the label drops it. A rich text of a CachedTextLabel is measured in the label's own
// document, the one its paint then draws, so the text is parsed and shaped once per change, not
// once for the measure and again for the paint. Any other label reports QLabel's own hints.
//
// GUI thread only.

#include <memory>
#include <optional>
#include <utility>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QString>

#include "gui/widgets/pixel_replay.h"

class QStyleOption;
class QTextDocument;

namespace pelko {

// One rich text laid out as QLabel's own document lays it out: the label's font, its alignment, no
// wrap and no margin, at a width (-1: unbounded). The document is kept while the text, font and
// alignment hold (`drop` forgets it); a new width lays the kept text out again, a new text is
// parsed into an emptied document, so nothing but the new text is laid out. A text of nothing but
// plain or styled spans (a colour, a bold weight) and the common entities is read by a reader of
// its own into the very fragments and formats the HTML importer makes, without the HTML and CSS
// parsers; any other text goes to the importer.
class RichTextLayout {
public:
    RichTextLayout();
    ~RichTextLayout();
    RichTextLayout(const RichTextLayout&) = delete;
    RichTextLayout& operator=(const RichTextLayout&) = delete;

    const QTextDocument& at(const QString& text, const QFont& font, Qt::Alignment alignment, qreal width);
    // The size `at` gives at width -1. A text the reader took is measured at the width the
    // document holds (an unwrapped line is as wide and as tall at any width), so a measure
    // between two paints at one width lays nothing out again.
    QSizeF unbounded(const QString& text, const QFont& font, Qt::Alignment alignment);
    void drop() { _filled = false; }
    // Whether the text it holds was read without the HTML importer, for tests.
    bool read_simply() const { return _simple; }
    // How many times a text was parsed anew, for tests and benchmarks.
    int fills() const { return _fills; }

private:
    std::unique_ptr<QTextDocument> _doc;
    // What the document holds.
    QString _text;
    QFont _font;
    Qt::Alignment _alignment;
    bool _filled = false;
    bool _simple = false;
    int _fills = 0;
};

class CachedTextLabel : public QLabel {
public:
    explicit CachedTextLabel(QWidget* parent = nullptr) : QLabel(parent) {}
    explicit CachedTextLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {}

    // How many times the picture was drawn anew, for tests and benchmarks.
    int cache_builds() const { return _builds; }
    // A text colour of the label's own in place of its palette's; none: the palette's.
    void set_text_colour(std::optional<QColor> colour);
    const std::optional<QColor>& text_colour() const { return _colour; }
    // Whether its rich text is laid out and drawn in its own document rather than by QLabel.
    bool own_rich() const;
    // The unbounded size of its rich text in that document (own_rich only): QLabel's measure.
    QSizeF rich_size() const;
    // How many times its rich text was parsed anew, for tests and benchmarks.
    int rich_fills() const { return _rich.fills(); }
    // Whether that document was read without the HTML importer, for tests.
    bool rich_read_simply() const { return _rich.read_simply(); }
    // QLabel's hints; for a rich text of its own, measured in the document its paint draws, so the
    // layouts' questions after a new text parse and lay out nothing more.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Everything a paint of the label reads; `flags` tell one way of drawing the text from another.
    struct Key {
        QString text;
        QFont font;
        QRgb colour = 0;
        int flags = 0;
        QSize size;
        QRect contents;
        const void* style = nullptr;
        qreal dpr = 0.0;
        bool enabled = true;
        int state = 0;
        bool operator==(const Key&) const = default;
    };
    // The key of a paint with `flags`, the colour its own or else `opt`'s (initialised from the label).
    Key _key_of(const QStyleOption& opt, int flags) const;

    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool _plain() const;
    // QLabel's paint of a rich text, from the label's own document.
    void _paint_rich();
    void _draw_frame(QPainter& painter);

    std::optional<QColor> _colour;
    // Filled by the hints (const) as by the paint.
    mutable RichTextLayout _rich;
    QPixmap _pixmap;
    Key _key;
    bool _valid = false;
    int _builds = 0;
    // The whole paint, frame included, replayed while the key and the pixels beneath hold.
    PixelReplay _replay;
    std::optional<Key> _replayed;
};

class LabelCell final : public QWidget {
public:
    // Takes `label` as its child.
    explicit LabelCell(QLabel* label, QWidget* parent = nullptr);
    ~LabelCell() override;

    QLabel* label() const { return _label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // After a write to the label: a new layout only when its size hints changed.
    void refit();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The label's (size hint, minimum size hint), measured here when the label allows it.
    std::pair<QSize, QSize> _hints() const;
    bool _measurable() const;
    QSize _measure(bool rich) const;

    QLabel* _label;
    // What the layout was last told.
    mutable QSize _hint, _min_hint;
    // The last measure and what it was taken of.
    struct Measured {
        QString text;
        bool rich = false;
        int alignment = 0;
        QSize minimum;
        QSize hint;
    };
    mutable std::optional<Measured> _measured;
    // Lays out a rich text of a label other than a CachedTextLabel as QLabel's document does.
    mutable RichTextLayout _doc;
};

}  // namespace pelko
