/*
 * Paints a widget tree, or copies back its last picture when the tree still looks the same. draw
 * compares the live tree with the list in _looks, which holds one entry per widget in depth-first
 * order, and then replays, paints and keeps, or paints and notes the new looks. The comparison and
 * the noting walk the tree by the same rules, so an index into the list names the same widget in
 * both. _kept says whether the stored pixels may be used; events and changed clear it without
 * touching the noted looks.
 */
#include "gui/widgets/subtree_replay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QWidget>

namespace pelko {

namespace {

enum State : std::uint32_t {
    HIDDEN = 1u << 0,
    ENABLED = 1u << 1,
    UNDER_MOUSE = 1u << 2,
    FOCUS = 1u << 3,
    CHECKED = 1u << 4,
    DOWN = 1u << 5,
    WORD_WRAP = 1u << 6,
    RIGHT_TO_LEFT = 1u << 7,
};

}  // namespace

SubtreeReplay::SubtreeReplay(QWidget& widget) : _widget(&widget) {
    widget.setGraphicsEffect(this);
    widget.installEventFilter(this);
}

// The walk goes up through every ancestor, since each effect on the way holds a picture that
// includes this widget. The cast is dynamic_cast because SubtreeReplay declares no Q_OBJECT.
void SubtreeReplay::changed(const QWidget* inside) {
    for (const QWidget* w = inside; w != nullptr; w = w->parentWidget())
        if (auto* replay = dynamic_cast<SubtreeReplay*>(w->graphicsEffect())) replay->_kept = false;
}

// Derived classes are asked first: a QToolButton is also a QAbstractButton, and a QLabel is also a
// QFrame, so the reverse order would lose their extra fields.
SubtreeReplay::Kind SubtreeReplay::_kind_of(const QWidget& w) {
    if (qobject_cast<const QToolButton*>(&w)) return Kind::ToolButton;
    if (qobject_cast<const QAbstractButton*>(&w)) return Kind::Button;
    if (qobject_cast<const QLabel*>(&w)) return Kind::Label;
    if (qobject_cast<const QFrame*>(&w)) return Kind::Frame;
    return Kind::Plain;
}

SubtreeReplay::Look SubtreeReplay::_look_of(const QWidget& w, Kind kind, const QWidget* focus) {
    Look look{.widget = &w,
              .type = w.metaObject(),
              .kind = kind,
              .geometry = w.geometry(),
              .contents = QRect(),
              .state = (w.isHidden() ? HIDDEN : 0u) | (w.isEnabled() ? ENABLED : 0u) |
                       (w.underMouse() ? UNDER_MOUSE : 0u) | (&w == focus ? FOCUS : 0u) |
                       (w.layoutDirection() == Qt::RightToLeft ? RIGHT_TO_LEFT : 0u),
              .palette = w.palette().cacheKey(),
              .font = w.font(),
              .style = w.style(),
              .sheet = w.styleSheet(),
              .text = QString(),
              .picture = 0,
              .shape = 0,
              .lines = QSize(),
              .margins = QSize(),
              .icon_size = QSize()};
    switch (kind) {
        case Kind::Plain:
            break;
        case Kind::Frame:
        case Kind::Label: {
            const auto& frame = static_cast<const QFrame&>(w);
            look.contents = frame.contentsRect();
            look.shape = frame.frameStyle();
            look.lines = QSize(frame.lineWidth(), frame.midLineWidth());
            if (kind == Kind::Frame) break;
            const auto& label = static_cast<const QLabel&>(w);
            look.text = label.text();
            // Three values share one int without overlap: frame style in the low byte, alignment
            // from bit 8, format from bit 24. Style 0x10, alignment 0x81 and format 2 give
            // 0x02008110.
            look.shape |= static_cast<int>(label.textFormat()) << 24 | static_cast<int>(label.alignment()) << 8;
            look.margins = QSize(label.margin(), label.indent());
            look.picture = label.pixmap().cacheKey();
            if (label.wordWrap()) look.state |= WORD_WRAP;
            break;
        }
        case Kind::Button:
        case Kind::ToolButton: {
            const auto& button = static_cast<const QAbstractButton&>(w);
            look.text = button.text();
            const QIcon icon = button.icon();
            look.picture = icon.cacheKey();
            // Without an icon its size draws nothing; asking for it runs the style.
            if (!icon.isNull()) look.icon_size = button.iconSize();
            look.state |= (button.isChecked() ? CHECKED : 0u) | (button.isDown() ? DOWN : 0u);
            if (kind == Kind::ToolButton) {
                const auto& tool = static_cast<const QToolButton&>(w);
                look.shape = static_cast<int>(tool.toolButtonStyle()) << 16 | static_cast<int>(tool.arrowType()) << 8 |
                             (tool.autoRaise() ? 1 : 0);
            }
            break;
        }
    }
    return look;
}

void SubtreeReplay::_note(const QWidget& w, const QWidget* focus, std::size_t& at) {
    // A widget noted at the same place before keeps its class: no casts for it again.
    const bool known = at < _looks.size() && _looks[at].widget == &w && _looks[at].type == w.metaObject();
    Look look = _look_of(w, known ? _looks[at].kind : _kind_of(w), focus);
    if (at < _looks.size()) _looks[at] = std::move(look);
    else _looks.push_back(std::move(look));
    ++at;
    // The children of a hidden widget paint nothing and are not noted; _same_from has to stop at
    // the same place or the indexes would drift apart.
    if (w.isHidden()) return;
    for (const QObject* child : w.children())
        if (child->isWidgetType()) {
            const auto& c = static_cast<const QWidget&>(*child);
            if (!c.isWindow()) _note(c, focus, at);
        }
}

bool SubtreeReplay::_same_from(const QWidget& w, const QWidget* focus, std::size_t& at) const {
    if (at >= _looks.size()) return false;
    const Look& kept = _looks[at];
    // The order matters: _look_of casts by the kept kind, so the pointer and class must match
    // before it runs.
    if (kept.widget != &w || kept.type != w.metaObject() || !(kept == _look_of(w, kept.kind, focus))) return false;
    ++at;
    if (w.isHidden()) return true;
    for (const QObject* child : w.children())
        if (child->isWidgetType()) {
            const auto& c = static_cast<const QWidget&>(*child);
            if (!c.isWindow() && !_same_from(c, focus, at)) return false;
        }
    return true;
}

bool SubtreeReplay::_same() const {
    if (_widget->devicePixelRatioF() != _dpr || _widget->isActiveWindow() != _active) return false;
    std::size_t at = 0;
    // The final size check catches widgets that were removed from the end of the tree, where the
    // walk finishes with noted looks left over.
    return _same_from(*_widget, QApplication::focusWidget(), at) && at == _looks.size();
}

void SubtreeReplay::draw(QPainter* painter) {
    const std::optional<PixelReplay::Target> t = PixelReplay::target(*painter, *_widget);
    // A tree that moved since the last whole paint is likely to move again: its paint is not kept,
    // which spares two copies of its pixels on every frame of a running feed.
    const bool same = t && _same();
    // On an unchanging tree the first whole paint only notes the looks, the second paints and
    // keeps, and the third replays, leaving _paints at 2 and _replays at 1.
    if (same && _kept && _replay.replay(*t)) {
        ++_replays;
        return;
    }
    _kept = false;
    if (same) _replay.note_beneath(*t);
    else _replay.drop();
    drawSource(painter);
    ++_paints;
    if (!t) return;
    if (same) {
        _replay.keep_result(*t);
        _kept = true;
        return;
    }
    // Overwrites the list in place and then cuts it to the number of widgets visited, so entries
    // of a formerly larger tree do not linger.
    std::size_t at = 0;
    _note(*_widget, QApplication::focusWidget(), at);
    _looks.resize(at);
    _dpr = _widget->devicePixelRatioF();
    _active = _widget->isActiveWindow();
}

bool SubtreeReplay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _widget && (PixelReplay::drops_on(event) || event->type() == QEvent::ParentChange)) _kept = false;
    return QGraphicsEffect::eventFilter(watched, event);
}

}  // namespace pelko
