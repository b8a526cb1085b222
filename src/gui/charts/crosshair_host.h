#pragma once
// The one hover model of every chart widget that paints itself. A chart draws everything in its
// _paint_backdrop hook, which returns the CrosshairFrame the crosshair needs; the host caches that
// drawing in a pixmap (keyed on the logical size and the device pixel ratio) and paints the
// crosshair over a blit of it. A mouse move repaints only this cursor layer.
//
// Invalidation is fail-safe: the host declares its own update() overloads (slots), which mark the
// backdrop stale and then call QWidget::update; only the crosshair's own cursor repaint keeps
// the backdrop. Charts request every repaint through them, and signal connections name the host's
// slot (qOverload<>(&CrosshairHost::update)). Repaints the toolkit issues on its own (expose,
// un-obscure) reuse the backdrop.
//
// A chart with SYNCS_TIME joins a time-sync group when built, publishes the moment of its snapped
// data point when that moment changes, and draws the moment other members publish (dots and value
// box, no horizontal line). It tells the group from its destructor.
//
// Nothing thrown leaves paintEvent or a mouse handler: failures are caught and logged once per
// chart on "gui.panels.crosshair"; a failed backdrop leaves the backdrop stale and no frame.
//
// Theming: one interface for every chart. refresh_theme() re-reads the crosshair's colours, runs
// the chart's _refresh_colors() and repaints; the host runs it on every theme switch, so a later
// explicit call only repeats an idempotent refresh. A chart overrides those two and nothing else.
//
// Two-step build: the host's constructor calls nothing virtual; the chart's constructor calls
// _crosshair_init once. GUI thread only, but for one thing: at a window's screen update, the
// stale backdrops of the charts with PAINTS_OFF_GUI_THREAD shown in it are painted side by side
// on the backdrop team's threads (start_stale_backdrops) while the window paints its other
// widgets; everything around the paint (the image, the frame, the time published) stays on the
// GUI thread. The pixels are those of the paint event's own render.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QPen>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include "gui/charts/crosshair.h"

namespace pelko {

class CrosshairSync;
class TextMarks;

namespace detail {
struct CrosshairHostProbe;
}

// What a chart class declares to the host.
struct CrosshairClass {
    // The chart's x axis is recorded time: it joins the sync group when built.
    bool SYNCS_TIME = false;
    // Cursor shown over a drag handle.
    Qt::CursorShape HANDLE_CURSOR = Qt::SplitVCursor;
    // The chart's _paint_backdrop may run on a backdrop team thread (see start_stale_backdrops):
    // it reads and writes the chart's own state only, emits nothing and touches no other widget.
    bool PAINTS_OFF_GUI_THREAD = false;
};

// The backdrop cache key: logical width and height in whole pixels, and the device pixel ratio.
struct BackdropKey {
    int width = 0;
    int height = 0;
    double dpr = 1.0;
    bool operator==(const BackdropKey&) const = default;
};

class CrosshairHost : public QWidget {
    Q_OBJECT

public:
    explicit CrosshairHost(QWidget* parent = nullptr);
    ~CrosshairHost() override;

    const CrosshairClass& crosshair_class() const { return _cls; }
    // Called by the sync group: the moment to follow, or none to clear it.
    virtual void set_linked_time(std::optional<double> t);

    // Read by charts and tests.
    const std::optional<CrosshairFrame>& frame() const { return _frame; }
    std::optional<QPointF> pointer() const { return _pointer; }
    std::optional<double> linked_time() const { return _linked_t; }
    std::optional<double> published_time() const { return _published_t; }
    bool backdrop_valid() const { return _backdrop_valid; }
    const std::optional<QImage>& backdrop() const { return _backdrop; }
    // The chart's class name without namespaces, for log lines.
    std::string class_name() const { return _class_name(); }

    // Starts painting, on the backdrop team, every stale backdrop of a chart with
    // PAINTS_OFF_GUI_THREAD shown in `window` (a top-level widget), while the window goes on to
    // paint its other widgets; each chart's paint event takes its own result, waiting for it if
    // need be. finish_stale_backdrops waits for the rest and takes them; the window calls the two
    // around each update request, so no paint runs on past it. Those left stale (hidden, on
    // another window, marked stale again) render in their paint event as ever. The team takes them
    // in the order the window paints them. GUI thread.
    static void start_stale_backdrops(const QWidget* window);
    static void finish_stale_backdrops();
    // The charts shown in `window` whose backdrops the team may paint (PAINTS_OFF_GUI_THREAD).
    // GUI thread.
    static std::vector<QWidget*> team_charts(const QWidget* window);

    // Rebuilds every cached paint object from the theme and the chart settings, then repaints.
    virtual void refresh_theme();
    // Rebuilds the chart's own paint objects alone (an element colour changed); the caller repaints.
    void refresh_colors() { _refresh_colors(); }

public slots:
    // The application's repaint requests: mark the backdrop stale, then QWidget::update.
    void update();
    void update(const QRect& rect);
    void update(const QRegion& region);
    void update(int x, int y, int w, int h);

protected:
    // Whether the chart publishes and follows time right now; default SYNCS_TIME.
    virtual bool _syncs_time() const;

    // Sets the fields, enables mouse tracking and, with SYNCS_TIME, joins `sync` (none: the
    // process's group). Called once, from the chart's constructor.
    void _crosshair_init(const CrosshairClass& cls = {}, CrosshairSync* sync = nullptr);

    // Draws the whole chart into the backdrop (widget coordinates), which starts cleared to
    // transparent; the frame, or none for no crosshair. May throw: the host keeps the backdrop
    // stale and logs once.
    virtual std::optional<CrosshairFrame> _paint_backdrop(QPainter& painter) = 0;

    // Drag-handle hooks; _handle_hit is a pure query asked on every move and left press.
    virtual bool _handle_hit(const QPointF& pos);
    virtual void _handle_press(const QPointF& pos);
    virtual void _handle_drag(const QPointF& pos);
    virtual void _handle_release();

    // Runs `fn` on the GUI thread once the backdrop being painted is done, before the time is
    // published: how a paint emits a signal or touches another widget (it may run on a team thread).
    void _after_backdrop(std::function<void()> fn) { _after_paint.push_back(std::move(fn)); }

    // Repaints the cursor layer only: the next paint reuses the backdrop.
    void _update_cursor();
    // The current frame's sample, failures absorbed (logged once per chart).
    std::optional<CrosshairSample> _sample(const CrosshairQuery& query);

    // Re-reads the crosshair's colours; runs at init and on every theme switch.
    void _refresh_crosshair_theme();
    // The chart's own pens, colours and fonts, built from the theme and the chart settings; runs
    // inside refresh_theme. The host itself has none.
    virtual void _refresh_colors();

    void paintEvent(QPaintEvent* event) final;
    void hideEvent(QHideEvent* event) final;
    void mousePressEvent(QMouseEvent* event) final;
    void mouseReleaseEvent(QMouseEvent* event) final;
    void mouseMoveEvent(QMouseEvent* event) final;
    void leaveEvent(QEvent* event) final;

private:
    friend class CrosshairSync;
    friend struct detail::CrosshairHostProbe;

    std::string _class_name() const;

    BackdropKey _current_key() const;
    // What paintEvent paints, for a given key, onto `painter` (the widget, or an image in tests
    // and benchmarks). False when the backdrop render failed.
    bool _paint_host(QPainter& painter, const BackdropKey& key);
    bool _render_backdrop(const BackdropKey& key);
    // A render in three steps: the image made ready (GUI thread), the chart's paint into it (any
    // thread for PAINTS_OFF_GUI_THREAD), the frame taken and the time published (GUI thread).
    struct BackdropPaint {
        std::optional<CrosshairFrame> frame;
        std::optional<std::string> error;
    };
    void _begin_backdrop(const BackdropKey& key);
    // Takes the result of this chart's paint on the team, if one runs: waits, then ends it.
    void _join_backdrop();
    // Runs what the last paint left for after it: the host does at the end of every render, a
    // probe that paints a backdrop directly through CrosshairHostProbe. GUI thread.
    void _run_after_backdrop();
    void _drop_batch_job();
    BackdropPaint _draw_backdrop(TextMarks& marks);
    bool _end_backdrop(BackdropPaint paint);
    // Marks the backdrop stale and lists the chart for the next start_stale_backdrops.
    void _mark_stale();
    // The failure state of a render: stale backdrop, no frame, logged once. Always false.
    bool _backdrop_failed(const char* what);
    void _paint_cursor(QPainter& painter);
    void _draw_crosshair(QPainter& painter, const CrosshairFrame& frame, const CrosshairSample& s,
                         std::optional<double> hline_y);
    void _draw_readout(QPainter& painter, const QRectF& plot, double x, const std::vector<QString>& fields);
    QRectF _clear_of_overlays(QRectF box) const;
    void _on_move(const QPointF& pos);
    void _on_press(QMouseEvent* event);
    void _on_leave();
    void _publish(std::optional<double> t);
    void _publish_pointer_time();
    void _set_handle_cursor(bool on);
    void _log_event_failure(const char* where, const char* what);
    // Runs `body`; whatever it throws is logged (once per chart) as a failure of `where`.
    template <class Body>
    void _guarded(const char* where, Body&& body);

    CrosshairClass _cls;
    CrosshairSync* _sync = nullptr;
    std::optional<QImage> _backdrop;
    bool _listed_stale = false;
    // The last backdrop paint's time, and the team lane it ran on (-1: the GUI thread or none).
    double _paint_ms = 1.0;
    int _lane = -1;
    // The job of the running batch painting this backdrop (-1: none), and its result.
    int _batch_job = -1;
    BackdropPaint _batch_paint;
    std::vector<std::function<void()>> _after_paint;
    std::optional<BackdropKey> _backdrop_key;
    bool _backdrop_valid = false;
    std::optional<CrosshairFrame> _frame;
    std::optional<QPointF> _pointer;
    std::optional<double> _linked_t;
    std::optional<double> _published_t;
    bool _sample_error_logged = false;
    bool _event_error_logged = false;
    bool _handle_dragging = false;
    bool _handle_cursor = false;
    bool _initialised = false;

    // Built in the theme pass, never looked up while painting.
    QPen _line_pen;
    QPen _highlight_pen;
    QPen _box_pen;
    QColor _box_fill;
    QColor _text_color;
};

}  // namespace pelko
