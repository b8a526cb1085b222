#pragma once
// Small widgets repainted every frame with their panel, drawn again from their last result while
// nothing that shapes them moved.
//
// PixelReplay keeps what a widget's own paint left in the window's backing store together with
// the pixels it painted over. When the widget paints again with the same inputs (the caller's key)
// over the same pixels, the kept result is copied back in place of the paint: by construction the
// very pixels the paint would leave, antialiased edges included. It takes part only when the
// painter draws into a 32-bit image (the raster backing store, a grab) at whole device pixels
// and the repaint covers the whole widget; anything else paints as usual.
//
// ReplayLabel: a QLabel (plain or rich text) painted by QLabel and replayed. CachedToolButton: a
// QToolButton painted by QToolButton and replayed (the sidebar's pin toggles are dozens, each a
// style-sheet border). Both drop what they kept on any style, palette, font, enabled or direction
// change, and key the rest on everything their paint reads.
//
// GUI thread only.

#include <optional>

#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QToolButton>

class QEvent;

namespace pelko {

class PixelReplay {
public:
    // Where `widget`'s painter draws, in device pixels of the image behind it; none when replay
    // cannot take part.
    struct Target {
        QImage* image = nullptr;
        QRect rect;
    };
    static std::optional<Target> target(QPainter& painter, const QWidget& widget);

    // One paint of `widget` through `paint`, or the kept result when `key` equals the one it was
    // kept with and the pixels beneath are unchanged. True when `paint` ran.
    template <class Key, class Paint>
    bool paint(QWidget& widget, std::optional<Key>& kept, Key key, Paint&& paint);

    // Copies the kept result into `t` when it was painted over what `t` holds now.
    bool replay(const Target& t) const;
    // Before the paint: the pixels beneath. After it: the result.
    void note_beneath(const Target& t);
    void keep_result(const Target& t);
    void drop() { _valid = false; }
    // Whether a widget event makes the kept result stale whatever the key says.
    static bool drops_on(const QEvent* event);

private:
    QImage _beneath;
    QImage _result;
    bool _valid = false;
};

template <class Key, class Paint>
bool PixelReplay::paint(QWidget& widget, std::optional<Key>& kept, Key key, Paint&& paint) {
    std::optional<Target> t;
    {
        QPainter probe(&widget);
        t = target(probe, widget);
        if (t && kept == key && replay(*t)) return false;
        if (t) note_beneath(*t);
        else drop();
    }
    paint();
    if (t) {
        keep_result(*t);
        kept = std::move(key);
    } else {
        kept.reset();
    }
    return true;
}

namespace detail {
struct ReplayLabelProbe;
struct CachedToolButtonProbe;
}  // namespace detail

class ReplayLabel : public QLabel {
public:
    explicit ReplayLabel(QWidget* parent = nullptr) : QLabel(parent) {}
    explicit ReplayLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Key {
        QString text;
        int format = 0;
        int alignment = 0;
        int state = 0;
        QSize size;
        QRect contents;
        qint64 palette = 0;
        QFont font;
        const void* style = nullptr;
        qreal dpr = 0.0;
        bool operator==(const Key&) const = default;
    };

    PixelReplay _replay;
    std::optional<Key> _key;
    int _paints = 0;  // how many times the base class painted it
    friend struct detail::ReplayLabelProbe;
};

class CachedToolButton : public QToolButton {
public:
    explicit CachedToolButton(QWidget* parent = nullptr) : QToolButton(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Key {
        int state = 0;
        int features = 0;
        int sub_controls = 0;
        int active_sub_controls = 0;
        int arrow = 0;
        int button_style = 0;
        QString text;
        qint64 icon = 0;
        QSize icon_size;
        QRect rect;
        qint64 palette = 0;
        QFont font;
        const void* style = nullptr;
        qreal dpr = 0.0;
        bool operator==(const Key&) const = default;
    };

    PixelReplay _replay;
    std::optional<Key> _key;
    int _paints = 0;  // how many times the base class painted it
    friend struct detail::CachedToolButtonProbe;
};

}  // namespace pelko
