#pragma once
// The docking chrome of one dock manager and of each of its dock areas, on the framework's stock
// objects only (no framework subclass, no components factory):
// - WorkspaceChrome, attached once per manager, dresses what the manager creates, runs one layout
//   pass per burst of layout signals (header rounding, splitter handles) and reports separator
//   drags and floating-window moves;
// - AreaChrome puts the current panel's header into the area's title bar, keeps the tab strip
//   under the panel card for a group only, lays the strip out with an overflow revealer, and
//   turns a header drag into a one-panel drag;
// - TabPainter paints every dock tab as a connected tab and hands the panel the gap over it.
//
// GUI thread only. Deferred work is a zero-delay single shot whose context is the chrome object
// that asked for it; nothing of a dock area whose destruction has begun is touched.

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

class QMenu;
class QMouseEvent;

namespace ads {
class CDockAreaTabBar;
class CDockAreaTitleBar;
class CDockAreaWidget;
class CDockManager;
class CDockWidget;
class CDockWidgetTab;
class CFloatingDockContainer;
class CFloatingDragPreview;
class IFloatingWidget;
}  // namespace ads

namespace pelko {

class AreaChrome;
class DropOverlays;
class FramelessFloating;
class TabPainter;
class WorkspaceChrome;

namespace detail {
struct AreaChromeProbe;
struct WorkspaceChromeProbe;
struct OverflowRevealerProbe;
struct TabPainterProbe;
}  // namespace detail

// Called with the dock widget whose header asked to maximize.
using MaximizeHandler = std::function<void(ads::CDockWidget*)>;
// A press that may start dragging this dock widget (null allowed).
using DragNotice = std::function<void(ads::CDockWidget*)>;

// Side padding of every dock tab.
inline constexpr int TAB_PAD_H = 13;
// The revealer's width, and the room the strip gives up to it when tabs overflow.
inline constexpr int OVERFLOW_W = 26;

namespace detail {
// The maximum width of a tab shown at its natural width (Qt's largest widget size).
inline constexpr int NO_MAX = 16777215;
inline constexpr const char* DRESSED = "pelko_dressed";
inline constexpr const char* WIRED = "pelko_wired";
}  // namespace detail

// ---- the overflow pass, as a pure function
struct OverflowPlan {
    std::vector<int> caps;             // per tab: 0 collapsed, NO_MAX natural, else the active tab's cap
    std::vector<int> hidden;           // indices of the collapsed tabs, in order
    std::optional<int> revealer_x;     // where the revealer goes; none when nothing is collapsed
    bool operator==(const OverflowPlan&) const = default;
};
// `widths`: the visible tabs' natural widths; `active`: index of the active tab or -1;
// `available`: the strip's width. Empty tabs or no room: an empty plan (nothing to change).
OverflowPlan plan_overflow(const std::vector<int>& widths, int active, int available);

// Builds the chrome on `manager` before its first dock widget; a child of the manager.
// Throws std::runtime_error when configure_framework() has not run.
WorkspaceChrome* attach_chrome(ads::CDockManager* manager, MaximizeHandler maximize_handler = {});

class WorkspaceChrome final : public QObject {
    Q_OBJECT

public:
    WorkspaceChrome(ads::CDockManager* manager, MaximizeHandler maximize_handler = {});

    void maximize(ads::CDockWidget* dock);
    void note_drag(ads::CDockWidget* dock);
    // Runs now every area's dressing pass still waiting for the event loop.
    void settle();

signals:
    void layout_changed();
    void window_state_changed();

private slots:
    void _area_created(ads::CDockAreaWidget* area);
    void _dock_added(ads::CDockWidget* dock);
    void _schedule_after_layout_change();
    void _after_layout_change();

private:
    friend struct detail::WorkspaceChromeProbe;

    MaximizeHandler _maximize;
    std::vector<QPointer<AreaChrome>> _areas;
    DropOverlays* _drops = nullptr;
    TabPainter* _tabs = nullptr;
    FramelessFloating* _floating = nullptr;
    bool _after_pending = false;
};

// The more-tabs zone right after the last shown tab; a child of the area.
class OverflowRevealer final : public QWidget {
    Q_OBJECT

public:
    explicit OverflowRevealer(ads::CDockAreaWidget* area);
    void show_for(std::vector<QPointer<ads::CDockWidget>> hidden, int x, int y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend struct detail::OverflowRevealerProbe;
    static constexpr int ICON_PX = 14;

    // One entry per collapsed dock widget, titled as its window (never a mnemonic).
    QMenu* _build_menu();

    std::vector<QPointer<ads::CDockWidget>> _hidden;
};

class AreaChrome final : public QObject {
    Q_OBJECT

public:
    // How a group's header drag gets its floating preview of one dock widget.
    using PreviewFactory = std::function<ads::CFloatingDragPreview*(ads::CDockWidget*)>;

    AreaChrome(ads::CDockAreaWidget* area, WorkspaceChrome* workspace);

    void sync_header();
    void sync_tabified();
    void sync_docked();
    void layout_tabs();
    // Runs the dressing pass now when one is waiting for the event loop.
    void settle();

    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void _drag_canceled();

private:
    friend struct detail::AreaChromeProbe;

    void _schedule_changed();
    void _run_changed();
    void _changed();
    bool _alive() const;
    bool _is_group() const;
    ads::CFloatingDockContainer* _lone_floating_window() const;
    void _move(QMouseEvent* event);
    void _relayout_tabs();
    // The strip lives under the card, outside the title bar's row and the area's own layout
    // (the framework swaps the area layout's content item on every tab switch).
    void _place_tab_bar();
    // Holds the area's minimum height at what its panels need now; see area_chrome.cpp.
    void _hold_panels_minimum();

    QPointer<ads::CDockAreaWidget> _area;
    QPointer<ads::CDockAreaTitleBar> _title_bar;
    WorkspaceChrome* _workspace;
    QPointer<QWidget> _header;
    std::optional<QString> _current_name;
    std::optional<QPoint> _press;
    QPointer<QObject> _dragging;
    ads::IFloatingWidget* _dragging_iface = nullptr;  // valid only while _dragging is
    bool _spent = false;
    bool _changed_pending = false;
    OverflowRevealer* _revealer = nullptr;
    QPointer<ads::CDockAreaTabBar> _tab_bar;
    bool _dying = false;
    PreviewFactory _make_preview;
};

// Dresses every dock tab once and paints it: the active tab as a card open into the panel above,
// the others as one faint separator at their left edge.
class TabPainter final : public QObject {
    Q_OBJECT

public:
    TabPainter(QObject* parent, DragNotice on_press);

    void dress(ads::CDockWidgetTab* tab);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct detail::TabPainterProbe;

    static ads::CDockAreaTabBar* _tab_bar(ads::CDockWidgetTab* tab);
    static bool _left_neighbour_is_active(ads::CDockWidgetTab* tab);
    static void _hand_off_gap(ads::CDockWidgetTab* tab);
    static QString _outline_colour(ads::CDockWidgetTab* tab);
    void _paint(ads::CDockWidgetTab* tab);

    DragNotice _on_press;
};

}  // namespace pelko
