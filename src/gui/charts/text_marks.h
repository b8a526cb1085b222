#pragma once
// What a chart's last backdrop painted as text: for every string its box, the rectangle the string
// itself covers (its bounding rectangle placed by the alignment in the box) and the kind of text.
// Tests read it to find a text wider than its box, one that leaves the widget, or one drawn over
// another; the host records one list per chart and clears it when the backdrop is painted again.
//
// Recording is a scope: while a Recording lives, every draw_text on its thread lands in its
// list, so the axis, tag and overlay helpers a chart paints through need no list of their own.
// Outside one, draw_text is QPainter::drawText and nothing more. Recording costs the bounding
// rectangle drawText computes anyway and a slot of a vector kept from paint to paint.

#include <cstdint>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace pelko {

enum class TextKind : std::uint8_t {
    Tick,     // a value label of an axis
    Date,     // a time or date label of an axis
    Title,    // an axis title
    Tag,      // a value tag at a series' last value, a level's label
    Range,    // a range label (highest, lowest, mean)
    Label,    // any other text inside the plot
    Message,  // the whole-chart message of an empty state
    Badge,    // a level-tag badge; stacked badges may touch
};

const char* text_kind_name(TextKind kind);

// In widget coordinates: the painter's transform is applied to both rectangles.
struct TextMark {
    QString text;
    QRectF box;
    QRectF covered;
    TextKind kind = TextKind::Label;
};

class TextMarks {
public:
    const std::vector<TextMark>& marks() const { return _marks; }

    // Clears `marks` and makes it the list draw_text records into until it ends.
    class Recording {
    public:
        explicit Recording(TextMarks& marks);
        ~Recording();
        Recording(const Recording&) = delete;
        Recording& operator=(const Recording&) = delete;

    private:
        TextMarks* _previous;
    };

    // Records a text drawn by other means (static text, a glyph run) when a recording runs.
    static void note(const QPainter& painter, const QRectF& box, const QRectF& covered, const QString& text,
                     TextKind kind);
    // Records again, into a running recording, the texts of a cached layer painted earlier.
    static void replay(const TextMarks& layer);

private:
    std::vector<TextMark> _marks;
};

// The marks of `owner`'s last paint, made empty on first use; forget_text_marks drops them when
// the owner goes. A chart host keeps its list here rather than in itself.
TextMarks& text_marks_of(const void* owner);
void forget_text_marks(const void* owner);

// QPainter::drawText in `box` with `flags`, recorded; the rectangle the text covers, in the
// painter's coordinates.
QRectF draw_text(QPainter& painter, const QRectF& box, int flags, const QString& text, TextKind kind);
// QPainter::drawText at a baseline point, recorded with the string's bounding rectangle as its box.
void draw_text(QPainter& painter, const QPointF& baseline, const QString& text, TextKind kind);

}  // namespace pelko
