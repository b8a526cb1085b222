#pragma once
// One line of text made of parts that shows as many whole parts as its room holds, from the
// first: a line too wide for its label leaves out whole parts from its end, and only a first part
// that does not fit by itself ends in "…". No glyph is ever cut. While parts are left out, the
// whole text is the tooltip. The panels' header values (a straddle, its move, IV, Z, a note) and
// the window's status line (texts joined by " - ") follow this one rule.
//
// GUI thread only.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <QString>
#include <QStringView>

#include "gui/widgets/cached_text_label.h"

namespace pelko {

// The parts of `text` cut before each `separator`: "a - b - c" gives "a", " - b", " - c", which
// joined give the text again. A text without the separator is one part.
std::vector<QString> split_before(const QString& text, QStringView separator);

// What a line `room` px wide shows of the text the `parts` make: the longest run of whole parts
// from the first whose width (`width_of`) fits the room; when not even the first part fits, that
// part shortened by `shorten` to the room. No parts: the empty text.
QString fit_parts(std::span<const QString> parts, double room, const std::function<double(const QString&)>& width_of,
                  const std::function<QString(const QString&, double)>& shorten);

// A CachedTextLabel whose text is made of parts, plain or rich (each part of a rich text whole
// markup, such as whole spans). The base label holds what is shown; `text` and `setText` of this
// type hold the whole text, so callers hold this type, never the base label, to read or write it.
// Its size hint asks for the whole text, its minimum size hint for the first part.
class PartsLabel final : public CachedTextLabel {
public:
    explicit PartsLabel(const QString& text = {}, QWidget* parent = nullptr);

    // The whole text is the parts joined.
    void set_parts(std::vector<QString> parts);
    // A text of one part.
    void setText(const QString& text) { set_parts({text}); }
    QString text() const { return _whole; }
    const std::vector<QString>& parts() const { return _parts; }
    // What the label shows now.
    QString shown() const { return QLabel::text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool _rich() const;
    // The width of `text` drawn in this label's font, as the label draws it.
    double _width_of(const QString& text) const;
    // The hint of the base label, its width that of a text `width` px wide.
    QSize _hint_for(double width) const;
    void _fit();

    std::vector<QString> _parts;
    QString _whole;
    // Widths of the whole text and of the first part; none until measured.
    mutable std::optional<double> _whole_w, _first_w;
    // Measures rich texts apart from the document the label paints.
    mutable RichTextLayout _measure;
};

}  // namespace pelko
