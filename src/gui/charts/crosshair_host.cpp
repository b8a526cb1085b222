// Crosshair host: cached backdrop, cursor layer, value box, hover and time-sync plumbing.
#include "gui/charts/crosshair_host.h"
#include "gui/charts/painter_state.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <vector>

#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>

#include "gui/charts/backdrop_team.h"
#include "gui/charts/crosshair_sync.h"
#include "gui/charts/text_marks.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "core/logger.h"

namespace pelko {

namespace {

// Keeps a chart's drawing in an image, the backdrop, and lays the crosshair over it, so a mouse
// move redraws only the cursor layer. update() marks the image stale; it is then redrawn in the
// chart's own paint event or ahead of it on the team's lanes. Both ways run _begin_backdrop,
// _draw_backdrop and _end_backdrop in that order, and only the middle step may leave the GUI
// thread. The frame that the drawing returns answers the pointer and time queries, and the sampled
// time is published to the sync object.
Logger crosshair_log() { return get_logger("gui.panels.crosshair"); }

QColor theme_color(const char* token) { return QColor(QString::fromStdString(get_theme_color(token))); }

bool finite(double v) { return std::isfinite(v); }

}  // namespace

CrosshairHost::CrosshairHost(QWidget* parent) : QWidget(parent) {}

namespace {

// Charts whose backdrop went stale since the last screen update, in the order they did; GUI thread.
std::vector<CrosshairHost*>& stale_hosts() {
    static std::vector<CrosshairHost*> hosts;
    return hosts;
}
// Every chart built with PAINTS_OFF_GUI_THREAD, alive; GUI thread.
std::vector<CrosshairHost*>& team_hosts() {
    static std::vector<CrosshairHost*> hosts;
    return hosts;
}

}  // namespace

CrosshairHost::~CrosshairHost() {
    // A chart is not deleted inside a screen update (the batch ends with it); were it, its paint
    // would be waited for and dropped.
    if (_batch_job >= 0) _drop_batch_job();
    // The static lists hold plain pointers, so a destroyed chart must leave them before anything
    // walks them again.
    if (_listed_stale) std::erase(stale_hosts(), this);
    if (_initialised && _cls.PAINTS_OFF_GUI_THREAD) std::erase(team_hosts(), this);
    if (_sync) _sync->leave(this);
    forget_text_marks(this);
}

void CrosshairHost::_crosshair_init(const CrosshairClass& cls, CrosshairSync* sync) {
    // A second call changes nothing, even with other arguments, so the chart cannot enter the team
    // list twice.
    if (_initialised) return;
    _initialised = true;
    _cls = cls;
    if (_cls.PAINTS_OFF_GUI_THREAD) team_hosts().push_back(this);
    _backdrop.reset();
    _backdrop_key.reset();
    _backdrop_valid = false;
    _frame.reset();
    _pointer.reset();
    _linked_t.reset();
    _published_t.reset();
    _sample_error_logged = false;
    _handle_dragging = false;
    _handle_cursor = false;
    setMouseTracking(true);
    _refresh_crosshair_theme();
    connect_theme_listener(this, "theme of " + _class_name(), [this](const std::string&) { refresh_theme(); });
    if (_cls.SYNCS_TIME) {
        // _sync is set only for charts that sync time, which is why its users test it for null.
        _sync = sync ? sync : &crosshair_sync();
        _sync->join(this);
    }
}

void CrosshairHost::_refresh_crosshair_theme() {
    QColor line = theme_color("text_secondary");
    line.setAlpha(CROSSHAIR_ALPHA);
    _line_pen = QPen(line, 1.0, Qt::DashLine);
    QColor outline = theme_color("text_primary");
    outline.setAlpha(HIGHLIGHT_ALPHA);
    _highlight_pen = QPen(outline, 1.0, Qt::SolidLine);
    _box_pen = QPen(theme_color("ui_panel_border"), 1.0);
    _box_fill = theme_color("bg_overlay");
    _text_color = theme_color("text_primary");
}

void CrosshairHost::refresh_theme() {
    _refresh_crosshair_theme();
    _refresh_colors();
    // Comes last, since it marks the backdrop stale and the redraw must find the new colours.
    update();
}

void CrosshairHost::_refresh_colors() {}

std::string CrosshairHost::_class_name() const {
    const std::string name = metaObject()->className();
    const auto cut = name.rfind("::");
    // Drops the namespaces: "a::b::Chart" becomes "Chart".
    return cut == std::string::npos ? name : name.substr(cut + 2);
}

bool CrosshairHost::_syncs_time() const { return _cls.SYNCS_TIME; }

void CrosshairHost::_mark_stale() {
    // Cleared even when the chart is already listed: it may have been repainted in its own paint
    // event since then, which made the flag true again while the listing stayed.
    _backdrop_valid = false;
    if (_listed_stale) return;
    _listed_stale = true;
    stale_hosts().push_back(this);
}

// Hides QWidget::update, which is not virtual: a call through a plain QWidget pointer repaints
// without marking the backdrop stale. The overloads with a region also mark the whole image stale,
// as it is redrawn only as a whole.
void CrosshairHost::update() {
    _mark_stale();
    QWidget::update();
}
void CrosshairHost::update(const QRect& rect) {
    _mark_stale();
    QWidget::update(rect);
}
void CrosshairHost::update(const QRegion& region) {
    _mark_stale();
    QWidget::update(region);
}
void CrosshairHost::update(int x, int y, int w, int h) {
    _mark_stale();
    QWidget::update(x, y, w, h);
}

// Calls the base class directly so the backdrop stays valid and only the cursor layer is drawn
// anew.
void CrosshairHost::_update_cursor() { QWidget::update(); }

// By default a chart has no handle: with no hit, a press never starts a drag and the three hooks
// below are not reached.
bool CrosshairHost::_handle_hit(const QPointF&) { return false; }
void CrosshairHost::_handle_press(const QPointF&) {}
void CrosshairHost::_handle_drag(const QPointF&) {}
void CrosshairHost::_handle_release() {}

void CrosshairHost::_log_event_failure(const char* where, const char* what) {
    // One flag serves every event and the backdrop, so a chart that fails on each paint writes a
    // single line. Later failures of another kind stay silent too.
    if (_event_error_logged) return;
    _event_error_logged = true;
    crosshair_log()->error("[CROSSHAIR] {} {} failed: {}", _class_name(), where, what);
}

// Runs an event handler's body and turns any exception into a log entry, because Qt does not
// support exceptions passing through its event loop.
template <class Body>
void CrosshairHost::_guarded(const char* where, Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        _log_event_failure(where, e.what());
    } catch (...) {
        _log_event_failure(where, "unknown error");
    }
}

// --- painting ---------------------------------------------------------------------------------

BackdropKey CrosshairHost::_current_key() const { return {width(), height(), devicePixelRatioF()}; }

// Leaves the flag false so the next paint tries again, and drops the frame so no query is answered
// for a drawing that failed. Returns false so that callers can pass the result straight on.
bool CrosshairHost::_backdrop_failed(const char* what) {
    _backdrop_valid = false;
    _frame.reset();
    _log_event_failure("backdrop", what);
    return false;
}

void CrosshairHost::_begin_backdrop(const BackdropKey& key) {
    // The image is reused while size and scale stay the same.
    if (!_backdrop || _backdrop_key != key) {
        // The image is sized in device pixels: a width of 301 at a ratio of 1.5 gives 451, with
        // the fraction cut off. The ratio set below lets the chart paint in widget coordinates.
        const int pw = std::max(1, static_cast<int>(key.width * key.dpr));
        const int ph = std::max(1, static_cast<int>(key.height * key.dpr));
        QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(key.dpr);
        _backdrop = std::move(image);
    }
    // Valid before the chart paints: an update() it issues meanwhile leaves it stale again.
    _backdrop_valid = true;
    _backdrop_key = key;
}

// Runs on a team lane or on the GUI thread. A failure is returned as text instead of thrown, so
// that logging and the change of host state wait for _end_backdrop on the GUI thread.
CrosshairHost::BackdropPaint CrosshairHost::_draw_backdrop(TextMarks& marks) {
    BackdropPaint out;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        // A new QImage holds undefined pixels and a reused one the previous drawing, so both are
        // cleared first.
        _backdrop->fill(Qt::transparent);
        QPainter painter(&*_backdrop);
        const WholeDeviceClip fast_strokes(painter);
        const TextMarks::Recording recording(marks);
        out.frame = _paint_backdrop(painter);
    } catch (const std::exception& e) {
        out.error = e.what();
    } catch (...) {
        out.error = "unknown error";
    }
    // Kept as the cost estimate by which the next batch spreads the charts over the lanes.
    _paint_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return out;
}

void CrosshairHost::_run_after_backdrop() {
    std::vector<std::function<void()>> after;
    // Swapped out before the calls, so a function that queues another does not change the list
    // being walked; the new one waits for the next backdrop.
    after.swap(_after_paint);
    for (const std::function<void()>& fn : after) fn();
}

bool CrosshairHost::_end_backdrop(BackdropPaint paint) {
    _run_after_backdrop();
    if (paint.error) return _backdrop_failed(paint.error->c_str());
    _frame = std::move(paint.frame);
    // The data under a resting pointer may have changed.
    if (_pointer && (!_frame || !_frame->plot.contains(*_pointer))) {
        // The new plot no longer covers the pointer, or there is no frame: the crosshair goes, and
        // following charts are told that there is no time.
        _pointer.reset();
        _publish(std::nullopt);
    } else {
        _publish_pointer_time();
    }
    return true;
}

bool CrosshairHost::_render_backdrop(const BackdropKey& key) {
    _begin_backdrop(key);
    return _end_backdrop(_draw_backdrop(text_marks_of(this)));
}

namespace {

// The backdrops being painted on the team since the window's update began; GUI thread.
struct BackdropBatch {
    struct Job {
        // Null once the chart was destroyed before its result was taken.
        CrosshairHost* host;
        TextMarks* marks;
    };
    std::vector<Job> jobs;
};
BackdropBatch& backdrop_batch() {
    static BackdropBatch batch;
    return batch;
}

// Where a widget stands in the order Qt paints its window: the position of each widget on the
// way down from the window among its siblings.
std::vector<qsizetype> paint_position(const QWidget* w) {
    std::vector<qsizetype> out;
    // A widget at index 0 in a panel at index 2 of the window gets {2, 0}. Compared as vectors, a
    // parent's {2} sorts before its children.
    for (; w != nullptr && !w->isWindow(); w = w->parentWidget()) out.push_back(w->parentWidget()->children().indexOf(w));
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<QWidget*> CrosshairHost::team_charts(const QWidget* window) {
    std::vector<QWidget*> out;
    for (CrosshairHost* h : team_hosts())
        if (h->window() == window && h->isVisible()) out.push_back(h);
    return out;
}

void CrosshairHost::start_stale_backdrops(const QWidget* window) {
    // The previous batch must be taken first, because job numbers are positions in the batch and
    // start again at zero.
    finish_stale_backdrops();
    std::vector<CrosshairHost*> listed;
    listed.swap(stale_hosts());
    BackdropTeam& team = BackdropTeam::shared();
    // Without a team every backdrop paints in its own paint event, as it always did.
    if (team.size() == 0) {
        // Without this, _mark_stale would take the chart for listed and never list it again.
        for (CrosshairHost* h : listed) h->_listed_stale = false;
        return;
    }
    // Each lane paints its charts in the order the window's paint reaches them, so the chart
    // painted first is ready first.
    std::vector<std::pair<std::vector<qsizetype>, CrosshairHost*>> by_position;
    by_position.reserve(listed.size());
    for (CrosshairHost* h : listed) by_position.emplace_back(paint_position(h), h);
    std::stable_sort(by_position.begin(), by_position.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < listed.size(); ++i) listed[i] = by_position[i].second;

    BackdropBatch& batch = backdrop_batch();
    std::vector<double> cost;
    std::vector<int> previous;
    for (CrosshairHost* h : listed) {
        h->_listed_stale = false;
        // Charts passed over here, such as those of another window, have left the list but are
        // still marked stale, so their own paint event draws them.
        if (!h->_cls.PAINTS_OFF_GUI_THREAD || h->_backdrop_valid || !h->_initialised || h->window() != window ||
            !h->isVisible())
            continue;
        const BackdropKey key = h->_current_key();
        if (key.width <= 0 || key.height <= 0) continue;
        // Image and flags are prepared here on the GUI thread, before any lane starts. An update()
        // that arrives during the paint can then clear the flag and have the chart drawn again.
        h->_begin_backdrop(key);
        // Must be read before the push: it is the index the job is about to get, and later the
        // number to wait for.
        h->_batch_job = static_cast<int>(batch.jobs.size());
        // The marks are looked up here so that a lane only receives a ready pointer.
        batch.jobs.push_back({h, &text_marks_of(h)});
        cost.push_back(h->_paint_ms);
        previous.push_back(h->_lane);
    }
    if (batch.jobs.empty()) return;
    // A lane is kept while it is at most a tenth of a millisecond above the least loaded one.
    std::vector<std::vector<std::size_t>> lanes = plan_lanes(cost, previous, team.size(), 0.1);
    for (std::size_t lane = 0; lane < lanes.size(); ++lane)
        for (const std::size_t i : lanes[lane]) batch.jobs[i].host->_lane = static_cast<int>(lane);
    // The paint's result waits in the host until the GUI thread takes it (_join_backdrop).
    team.start(std::move(lanes), [jobs = batch.jobs](std::size_t i) {
        // The lanes read their own copy of the job list, so _drop_batch_job can null an entry of
        // the batch while other jobs still run.
        CrosshairHost& h = *jobs[i].host;
        h._batch_paint = h._draw_backdrop(*jobs[i].marks);
    });
}

void CrosshairHost::_join_backdrop() {
    if (_batch_job < 0) return;
    // After the wait the lane is done with the image and _batch_paint, and the GUI thread may read
    // both.
    BackdropTeam::shared().wait(static_cast<std::size_t>(_batch_job));
    // Reset before _end_backdrop, whose queued functions may lead back here; the result is then
    // not taken twice.
    _batch_job = -1;
    _end_backdrop(std::move(_batch_paint));
    _batch_paint = {};
}

void CrosshairHost::_drop_batch_job() {
    // The lane writes into this object, so destruction waits for it. The result is not passed to
    // _end_backdrop, so no queued function runs and nothing is published for a chart that is going
    // away.
    BackdropTeam::shared().wait(static_cast<std::size_t>(_batch_job));
    for (BackdropBatch::Job& j : backdrop_batch().jobs)
        if (j.host == this) j.host = nullptr;
    _batch_job = -1;
}

void CrosshairHost::finish_stale_backdrops() {
    BackdropBatch& batch = backdrop_batch();
    if (batch.jobs.empty()) return;
    BackdropTeam::shared().wait_all();
    // In paint order; those whose paint event took theirs already are done.
    const std::vector<BackdropBatch::Job> jobs = std::move(batch.jobs);
    // A moved-from vector has no guaranteed content; clearing it makes the batch empty before the
    // queued functions run.
    batch.jobs.clear();
    for (const BackdropBatch::Job& j : jobs)
        if (j.host != nullptr) j.host->_join_backdrop();
}

// Draws the chart through a painter supplied by the caller. A key that differs from the widget's
// own redraws the backdrop at that size, and the next paint event then redraws it again. False
// means nothing was drawn.
bool CrosshairHost::_paint_host(QPainter& painter, const BackdropKey& key) {
    _join_backdrop();
    if ((!_backdrop_valid || _backdrop_key != key) && !_render_backdrop(key)) return false;
    if (_backdrop) painter.drawImage(QPointF(0.0, 0.0), *_backdrop);
    _paint_cursor(painter);
    return true;
}

void CrosshairHost::paintEvent(QPaintEvent*) {
    _guarded("paint", [this] {
        // Must precede the test of the flag: _begin_backdrop sets it when the job starts, so
        // without the wait the image could be shown while a lane is still painting it.
        _join_backdrop();
        const BackdropKey key = _current_key();
        if ((!_backdrop_valid || _backdrop_key != key) && !_render_backdrop(key)) return;
        QPainter painter(this);
        if (_backdrop) painter.drawImage(QPointF(0.0, 0.0), *_backdrop);
        _paint_cursor(painter);
    });
}

// A missing frame, a missing function and an exception all read as no sample. Queries come with
// every mouse move, so a failure is logged once, under a flag of its own.
std::optional<CrosshairSample> CrosshairHost::_sample(const CrosshairQuery& query) {
    if (!_frame || !_frame->sample) return std::nullopt;
    const auto log_once = [this](const char* what) {
        if (_sample_error_logged) return;
        _sample_error_logged = true;
        crosshair_log()->error("[CROSSHAIR] {} sample failed: {}", _class_name(), what);
    };
    try {
        return _frame->sample(query);
    } catch (const std::exception& e) {
        log_once(e.what());
    } catch (...) {
        log_once("unknown error");
    }
    return std::nullopt;
}

void CrosshairHost::_paint_cursor(QPainter& painter) {
    if (!_frame) return;
    std::optional<CrosshairSample> s;
    std::optional<double> hline_y;
    // The chart's own pointer wins over a linked time, even when it yields no sample. A linked
    // time leaves hline_y empty and so draws no horizontal line.
    if (_pointer) {
        s = _sample({.x = _pointer->x(), .y = _pointer->y()});
        if (!s) return;
        hline_y = s->magnet_y ? *s->magnet_y : _pointer->y();
    } else if (_linked_t && _syncs_time()) {
        s = _sample({.t = _linked_t});
        if (!s) return;
    } else {
        return;
    }
    _draw_crosshair(painter, *_frame, *s, hline_y);
}

void CrosshairHost::_draw_crosshair(QPainter& painter, const CrosshairFrame& frame, const CrosshairSample& s,
                                    std::optional<double> hline_y) {
    const QRectF plot = frame.plot;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (s.highlight) {
        painter.setPen(_highlight_pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(*s.highlight);
    }
    painter.setPen(_line_pen);
    if (s.x >= plot.left() && s.x <= plot.right())
        painter.drawLine(QPointF(s.x, plot.top()), QPointF(s.x, plot.bottom()));
    if (hline_y && *hline_y >= plot.top() && *hline_y <= plot.bottom()) {
        const double right = frame.hline_right.value_or(plot.right());
        if (finite(right)) painter.drawLine(QPointF(plot.left(), *hline_y), QPointF(right, *hline_y));
    }
    // Dots at a non-finite coordinate are skipped: Qt warns on every such ellipse.
    if (finite(s.x)) {
        painter.setPen(Qt::NoPen);
        for (const CrosshairDot& dot : s.dots) {
            if (!(dot.y >= plot.top() && dot.y <= plot.bottom())) continue;
            painter.setBrush(dot.color);
            painter.drawEllipse(QPointF(s.x, dot.y), DOT_RADIUS, DOT_RADIUS);
        }
        if (!s.readout.empty()) _draw_readout(painter, plot, s.x, s.readout);
    }
    painter.restore();
}

void CrosshairHost::_draw_readout(QPainter& painter, const QRectF& plot, double x, const std::vector<QString>& fields) {
    const auto& [font, fm] = _readout_font();
    // The padding is taken off first: in a plot 300 wide, lines of several fields stay within 288
    // and the box within 300.
    const std::vector<QString> lines = readout_lines(fields, plot.width() - READOUT_PAD_X, fm);
    double widest = 0.0;
    for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
    const double w = widest + READOUT_PAD_X;
    const double line_h = fm.height();
    const double h = line_h * static_cast<double>(lines.size()) + READOUT_PAD_Y;
    // Centres the box on x and keeps it in the plot. For a plot from 0 to 300 and a box of 80, x =
    // 20 gives 0 and x = 290 gives 220. If the box is wider than the plot, the right edge is the
    // one kept.
    const double left = std::min(std::max(x - w / 2.0, plot.left()), plot.right() - w);
    const QRectF box = _clear_of_overlays(QRectF(left, plot.top() + READOUT_GAP, w, h));
    painter.setPen(_box_pen);
    painter.setBrush(_box_fill);
    painter.drawRoundedRect(box, READOUT_RADIUS, READOUT_RADIUS);
    painter.setFont(font);
    painter.setPen(_text_color);
    double top = box.top() + READOUT_PAD_Y / 2.0;
    for (const QString& line : lines) {
        painter.drawText(QRectF(box.left() + READOUT_PAD_X / 2.0, top, w - READOUT_PAD_X, line_h),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        top += line_h;
    }
}

QRectF CrosshairHost::_clear_of_overlays(QRectF box) const {
    std::vector<QRectF> overlays;
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Visibility is asked relative to this chart, so its child widgets count even while the
        // chart itself is not on screen.
        if (w && !w->isWindow() && w->isVisibleTo(this)) overlays.emplace_back(w->geometry());
    }
    // The box only moves down, so an overlay once passed is not hit again and one pass per overlay
    // is enough. With a gap of 6, an overlay from 10 to 30 sends the box to 36, and one from 35 to
    // 55 then sends it to 61.
    for (std::size_t pass = 0; pass < overlays.size(); ++pass) {
        const auto hit = std::find_if(overlays.begin(), overlays.end(),
                                      [&box](const QRectF& r) { return !r.intersected(box).isEmpty(); });
        if (hit == overlays.end()) break;
        box.moveTop(hit->top() + hit->height() + READOUT_GAP);
    }
    return box;
}

// --- input ------------------------------------------------------------------------------------

void CrosshairHost::_on_move(const QPointF& pos) {
    // During a drag each move belongs to the handle, and no crosshair is shown or published.
    if (_handle_dragging) {
        _handle_drag(pos);
        return;
    }
    _set_handle_cursor(_handle_hit(pos));
    if (!_frame || !_frame->plot.contains(pos)) {
        // A repaint is requested only if a crosshair was showing; _publish drops repeats by
        // itself.
        if (_pointer) {
            _pointer.reset();
            _update_cursor();
        }
        _publish(std::nullopt);
        return;
    }
    _pointer = pos;
    _update_cursor();
    _publish_pointer_time();
}

void CrosshairHost::mouseMoveEvent(QMouseEvent* event) {
    _guarded("mouse move", [&] { _on_move(event->position()); });
}

void CrosshairHost::_on_press(QMouseEvent* event) {
    const QPointF pos = event->position();
    if (event->button() == Qt::LeftButton && _handle_hit(pos)) {
        // Set before the hook, so that the release ends the drag even if the hook throws.
        _handle_dragging = true;
        _handle_press(pos);
        if (_pointer) {
            _pointer.reset();
            _update_cursor();
        }
        _publish(std::nullopt);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CrosshairHost::mousePressEvent(QMouseEvent* event) {
    _guarded("mouse press", [&] { _on_press(event); });
}

void CrosshairHost::mouseReleaseEvent(QMouseEvent* event) {
    _guarded("mouse release", [&] {
        if (_handle_dragging) {
            // Cleared before the hook, so that an exception there cannot leave the chart dragging.
            _handle_dragging = false;
            _handle_release();
            event->accept();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    });
}

void CrosshairHost::_on_leave() {
    // A drag may go on outside the widget, so the handle's cursor is kept until it ends.
    if (!_handle_dragging) _set_handle_cursor(false);
    if (_pointer) {
        _pointer.reset();
        _update_cursor();
    }
    _publish(std::nullopt);
}

void CrosshairHost::leaveEvent(QEvent* event) {
    _guarded("leave", [this] { _on_leave(); });
    // Outside the guard, so the base class gets the event even when the body failed.
    QWidget::leaveEvent(event);
}

void CrosshairHost::hideEvent(QHideEvent* event) {
    // A lane may still be painting into the image, so its job is taken before the image is freed.
    _join_backdrop();
    _backdrop.reset();
    _backdrop_valid = false;
    QWidget::hideEvent(event);
}

void CrosshairHost::_set_handle_cursor(bool on) {
    if (on == _handle_cursor) return;
    _handle_cursor = on;
    if (on)
        setCursor(_cls.HANDLE_CURSOR);
    else
        unsetCursor();
}

// --- time sync --------------------------------------------------------------------------------

void CrosshairHost::_publish(std::optional<double> t) {
    // A non-finite time becomes none. A NaN is unequal to itself, so it would pass the test for
    // repeats below and be published on every move.
    if (!_syncs_time() || (t && !finite(*t))) t.reset();
    // Moves that stay on the same data point end here and do not reach the other charts.
    if (t == _published_t) return;
    _published_t = t;
    if (_sync) _sync->publish(this, t);
}

void CrosshairHost::_publish_pointer_time() {
    if (!_pointer) return;
    const auto s = _sample({.x = _pointer->x(), .y = _pointer->y()});
    // A sample without a time, or no sample at all, clears the time on the following charts.
    _publish(s ? s->t : std::nullopt);
}

void CrosshairHost::set_linked_time(std::optional<double> t) {
    if (t == _linked_t) return;
    _linked_t = t;
    // The chart's own pointer hides a linked time, so no repaint is needed while it is there. The
    // time is still stored and shows once the pointer leaves.
    if (!_pointer) _update_cursor();
}

}  // namespace pelko
