#pragma once
// Frameless floating windows: every floating window a dock manager creates loses the system frame
// before it first shows (the panel header is its only bar), is resized from its edges by the
// application (a frameless window has no system resize borders, and on Windows cannot get them
// back), and reports its moves, resizes and window-state changes, on which the saved layout
// depends. The windows stay the framework's own objects. GUI thread only.

#include <map>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace ads {
class CDockManager;
class CFloatingDockContainer;
}  // namespace ads

namespace pelko {

namespace detail {
struct EdgeResizerProbe;
}

namespace edge_zone {
// Depth of the left, right and bottom resize zones, and of the thinner top zone (the header stays
// a drag surface).
inline constexpr int EDGE = 8;
inline constexpr int TOP_EDGE = 4;
}  // namespace edge_zone

// The edges of `window` whose zone holds (x, y): none, one, or two at a corner.
Qt::Edges edges_at(const QRect& window, int x, int y, int edge = edge_zone::EDGE, int top = edge_zone::TOP_EDGE);
// The window's geometry after `edges` were dragged by `delta` from `start`, never below `minimum`.
QRect resized(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum);

// The one application-wide filter that resizes watched frameless windows from their edges. It is
// installed only while a watched window is shown or a resize runs.
class EdgeResizer final : public QObject {
    Q_OBJECT

public:
    EdgeResizer() = default;
    ~EdgeResizer() override;

    void watch(QWidget* window);
    void unwatch(QWidget* window);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct detail::EdgeResizerProbe;
    struct Hit {
        QWidget* window = nullptr;
        Qt::Edges edges;
    };

    void _sync_filter();
    Hit _window_at(QPoint pos, QObject* receiver) const;
    void _show_cursor(Qt::Edges edges);
    void _hide_cursor();

    QPointer<QWidget> _window;
    bool _resizing = false;  // from the press that starts a resize to the next release
    Qt::Edges _edges;
    QRect _start;
    QPoint _press;
    bool _cursor_shown = false;
    std::vector<QPointer<QWidget>> _watched;
    bool _installed = false;
};

// The process's one resizer, created on first use and kept to the end of the process.
EdgeResizer* _shared_resizer();

class FramelessFloating final : public QObject {
    Q_OBJECT

public:
    explicit FramelessFloating(ads::CDockManager* manager, QObject* parent = nullptr);
    bool eventFilter(QObject* window, QEvent* event) override;

signals:
    void window_moved();
    void window_state_changed();

private slots:
    void _created(ads::CFloatingDockContainer* window);

private:
    void _tell_transient_once_main_is_managed(QWidget* window);
    void _tell_transient(QWidget* window) const;

    EdgeResizer* _resizer;
    // The main window every floating window is transient for, and the floating windows shown
    // before the window manager managed it (a layout restored while the main window shows).
    QPointer<QWidget> _main;
    std::vector<QPointer<QWidget>> _untold;
};

}  // namespace pelko
