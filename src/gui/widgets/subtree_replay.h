#pragma once
// A widget and everything inside it drawn again from their last result while nothing that shapes
// them moved, so a panel repainted every frame with nothing new sends no paint event to any of its
// dozens of children: one copy of the kept pixels stands for the whole tree's paint.
//
// SubtreeReplay is the widget's graphics effect. When the widget is repainted whole into a 32-bit
// image (the raster backing store, a grab) and the tree looks as it did at its last whole paint,
// the kept result is copied back over the same pixels beneath (pixel_replay.h). Anything else
// paints the tree through Qt's own drawing of the widget and its children, so what shows is what
// the same tree without the effect shows. A whole paint of a tree that looked as at the one before
// is kept; one that moved is not (it is likely to move again, as on every frame of a running
// feed, and keeping would copy its pixels twice for nothing), so the first unchanged repaint after
// a change paints and keeps, and the next ones replay.
//
// The key is read from the tree itself: the device pixel ratio and the window's activation, and
// for every widget of the tree in order (a hidden widget without its children, windows left out)
// its class, geometry, hidden, enabled, under-mouse and focus state, direction, palette, font,
// style and own style sheet; a frame's contents rectangle, style and line widths; a label's
// text, format, alignment, margin, indent, wrap and pixmap; a button's text, icon (and its size
// when it has one), checked and down state; a tool button's style, arrow and raise. The kept
// result is dropped on a style, palette, font, enabled, direction or parent change of the widget
// itself (a new application style sheet reaches it too) and by `changed`: a widget of the tree,
// the widget itself included, whose paint reads state none of the above shows (a flag of its
// own, a colour it keeps, a dynamic property a style sheet selector reads) calls
// SubtreeReplay::changed(this) where it calls update().
//
// GUI thread only.

#include <cstdint>
#include <vector>

#include <QFont>
#include <QGraphicsEffect>
#include <QRect>
#include <QSize>
#include <QString>

#include "gui/widgets/pixel_replay.h"

class QEvent;
class QMetaObject;
class QPainter;
class QStyle;
class QWidget;

namespace pelko {

namespace detail {
struct SubtreeReplayProbe;
}  // namespace detail

class SubtreeReplay final : public QGraphicsEffect {
public:
    // Installs itself as `widget`'s graphics effect; the widget owns it.
    explicit SubtreeReplay(QWidget& widget);

    // Drops what every SubtreeReplay on `inside` or on an ancestor of it kept.
    static void changed(const QWidget* inside);

protected:
    void draw(QPainter* painter) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Kind : std::uint8_t { Plain, Frame, Label, Button, ToolButton };
    // One widget of the tree as its paint sees it.
    struct Look {
        const QWidget* widget = nullptr;
        const QMetaObject* type = nullptr;
        Kind kind = Kind::Plain;
        QRect geometry;
        QRect contents;
        std::uint32_t state = 0;
        qint64 palette = 0;
        QFont font;
        const QStyle* style = nullptr;
        QString sheet;
        QString text;
        qint64 picture = 0;  // a button's icon, a label's pixmap
        int shape = 0;       // a frame's style; a label's also its format and alignment; a tool button's style
        QSize lines;         // a frame's line widths
        QSize margins;       // a label's margin and indent
        QSize icon_size;     // a button's, when it has an icon
        bool operator==(const Look&) const = default;
    };
    static Kind _kind_of(const QWidget& w);
    // `focus`: the application's focus widget.
    static Look _look_of(const QWidget& w, Kind kind, const QWidget* focus);
    // Notes the looks of `w` and of its shown children, in order, from `at` on; `at` moves past them.
    void _note(const QWidget& w, const QWidget* focus, std::size_t& at);
    // Whether the tree from `w` on matches the noted looks from `at` on; `at` moves past it.
    bool _same_from(const QWidget& w, const QWidget* focus, std::size_t& at) const;
    bool _same() const;

    QWidget* _widget;
    PixelReplay _replay;
    std::vector<Look> _looks;
    qreal _dpr = 0.0;
    bool _active = false;
    bool _kept = false;
    int _paints = 0;   // how many times the tree was painted
    int _replays = 0;  // how many times the kept result stood for it
    friend struct detail::SubtreeReplayProbe;
};

}  // namespace pelko
