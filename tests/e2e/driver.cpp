// A test library preloaded into the real program (LD_PRELOAD), never linked into it. It starts
// with the Qt application, finds the program's widgets by object and class name, and works the
// window as a person would.
//
// PELKO_E2E_MODE=demo (under an X server): waits for the welcome card, presses "Try Demo" with
// real X input at the button's screen position (XTest), waits for the timeline to span the day,
// drags the scrubber to 10 %, 50 % and 90 % of it, and after each render grabs the X screen into
// e2e_sample_day_<pct>.png in PELKO_E2E_OUT; then closes the window as a window manager would.
//
// PELKO_E2E_MODE=bench (any platform, offscreen included): notes when the first paint of a chart
// showing the whole day ends, steps the scrubber through every position with one render each,
// and prints one report line (see REPORT_PREFIX) with the times and the process's memory.
//
// Every wait polls the widget tree on a timer and is bounded (PELKO_E2E_TIMEOUT_S in all, and
// each step its own limit); a step that runs out of time is reported on standard error with what
// was seen, and the process ends with a non-zero code. PELKO_E2E_SNAPSHOTS is the day's length
// (2340); PELKO_E2E_VERBOSE prints progress. Without PELKO_E2E_MODE the library does nothing.
//
// PELKO_E2E_MODE=monkey and PELKO_E2E_MODE=look: see monkey.cpp. PELKO_E2E_MODE=live: see
// live_gexbot.cpp. PELKO_E2E_MODE=wm: see window_manager.cpp. PELKO_E2E_MODE=roads: see
// lock_roads.cpp.
//
// GUI thread only (the timer, the event filter and the X connection all live on it).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "e2e/e2e_support.h"

namespace {

using namespace pelko_e2e;

// The prefix of the benchmark mode's report line on standard error.
constexpr const char* REPORT_PREFIX = "pelko-e2e-report:";
constexpr const char* CHART_BASE_CLASS = "pelko::CrosshairHost";
constexpr int TICK_MS = 20;
// A chart the probes compare must be at least this large (a legend swatch is not a chart).
constexpr int MIN_CHART_SIDE = 80;
// Two screen grabs this far apart that show the same charts: the render has settled.
constexpr int SETTLE_GAP_MS = 150;
// Settling is for the picture only: past this the shot is taken anyway.
constexpr int SETTLE_LIMIT_MS = 3000;
// How long a pointer move that leaves the scrubber's value as it was gets before the hand moves on.
constexpr int UNMOVED_GAP_MS = 1000;

long long monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// VmRSS and VmHWM of this process in kB.
std::pair<long, long> memory_kb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long rss = 0;
    long hwm = 0;
    while (status >> key) {
        if (key == "VmRSS:") status >> rss;
        if (key == "VmHWM:") status >> hwm;
        status.ignore(256, '\n');
    }
    return {rss, hwm};
}

std::vector<QWidget*> visible_charts() {
    std::vector<QWidget*> charts;
    QWidget* top = main_window();
    if (top == nullptr) return charts;
    for (QWidget* w : top->findChildren<QWidget*>())
        if (w->inherits(CHART_BASE_CLASS) && w->isVisible() && w->width() >= MIN_CHART_SIDE &&
            w->height() >= MIN_CHART_SIDE)
            charts.push_back(w);
    return charts;
}

// One wait of the script: `enter` runs once when the step begins, then `done` is polled every
// tick until it answers true or the step's time runs out (then `state` says what was seen).
struct Step {
    std::string what;
    int timeout_ms = 10000;
    std::function<void()> enter;
    std::function<bool()> done;
};

class Driver final : public QObject {
public:
    Driver() : QObject(nullptr) {
        _mode = env_text("PELKO_E2E_MODE");
        _out_dir = env_text("PELKO_E2E_OUT");
        _snapshots = env_int("PELKO_E2E_SNAPSHOTS", 2340);
        _overall_ms = env_int("PELKO_E2E_TIMEOUT_S", 150) * 1000;
        _verbose = !env_text("PELKO_E2E_VERBOSE").empty();
        _timing_paints = _mode == "bench";
        qApp->installEventFilter(this);
        _overall.start();
        if (_mode == "demo") build_demo_script();
        else build_bench_script();
        connect(&_tick, &QTimer::timeout, this, [this] { tick(); });
        _tick.start(TICK_MS);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The main window's first show: the end of the splash's readability floor.
        if (_timing_paints && _window_shown_ns == 0 && event->type() == QEvent::Show && watched->isWidgetType() &&
            watched->inherits("QMainWindow"))
            _window_shown_ns = monotonic_ns();
        // Only the benchmark times paints; the demo leaves them alone.
        if (!_timing_paints || event->type() != QEvent::Paint || _in_chart_paint || !watched->isWidgetType() ||
            !watched->inherits(CHART_BASE_CLASS))
            return false;
        // The paint is delivered here in full, so the time taken after it is its end.
        _in_chart_paint = true;
        QCoreApplication::sendEvent(watched, event);
        _in_chart_paint = false;
        ++_chart_paints;
        if (_first_paint_ns == 0 && day_on_timeline()) {
            _first_paint_ns = monotonic_ns();
            if (_verbose) std::fprintf(stderr, "e2e driver: first chart paint of the day: %s\n", describe(watched).c_str());
        }
        return true;
    }

private:
    // The timeline spans the whole day: the day was loaded and its snapshot handed to the panels.
    bool day_on_timeline() {
        if (!_scrubber) _scrubber = find_scrubber();
        return _scrubber && _scrubber->minimum() == 0 && _scrubber->maximum() == _snapshots - 1;
    }

    void fail(const std::string& why) {
        if (failed()) return;
        mark_failed();
        _tick.stop();
        std::fprintf(stderr, "e2e driver: FAILED: %s\n", why.c_str());
        std::fflush(stderr);
        // The window's own close still saves and ends the loop; the exit code says it failed.
        if (QWidget* top = main_window()) QTimer::singleShot(0, top, [top] { top->close(); });
        QCoreApplication::exit(3);
    }

    void tick() {
        if (_steps.empty()) {
            _tick.stop();
            return;
        }
        Step& step = _steps.front();
        if (!_entered) {
            _entered = true;
            _step_clock.start();
            if (step.enter) step.enter();
            if (failed()) return;
        }
        if (step.done()) {
            _steps.pop_front();
            _entered = false;
            return;
        }
        if (failed()) return;
        if (_step_clock.elapsed() > step.timeout_ms || _overall.elapsed() > _overall_ms)
            fail("timed out waiting for " + step.what + " (" + state() + ")");
    }

    std::string state() {
        std::string s;
        QWidget* card = find_named<QWidget>(CARD);
        s += "card " + std::string(card && card->isVisible() ? "shown" : "not shown");
        if (auto* button = find_named<QAbstractButton>(TRY_DEMO_BUTTON)) {
            s += ", button '" + button->text().toStdString() + "'";
            if (button->isVisible()) {
                const QPoint centre = button->mapToGlobal(button->rect().center());
                s += " under " + describe(QApplication::widgetAt(centre));
            }
        }
        if (QSlider* slider = find_scrubber())
            s += ", scrubber " + std::to_string(slider->minimum()) + ".." + std::to_string(slider->maximum()) +
                 " at " + std::to_string(slider->value()) + (slider->isSliderDown() ? " (held)" : "");
        else
            s += ", no scrubber";
        if (QLabel* clock = find_clock()) s += ", clock " + clock->text().toStdString();
        s += ", " + std::to_string(visible_charts().size()) + " charts";
        return s;
    }

    // ---- the demo script

    void add(Step step) { _steps.push_back(std::move(step)); }

    void build_demo_script() {
        _x = std::make_unique<XInput>();
        add({"the X test extension", 1000, nullptr, [this] {
                 if (QGuiApplication::platformName() != QLatin1String("xcb"))
                     fail("the program runs on " + QGuiApplication::platformName().toStdString() + ", not on xcb");
                 else if (!_x->ok())
                     fail("no X server with the test extension (XTest) to send input through");
                 return !failed();
             }});
        add({"the welcome card's \"Try Demo\" on screen and uncovered", 60000, nullptr, [this] {
                 auto* button = find_named<QAbstractButton>(TRY_DEMO_BUTTON);
                 if (!button || !shown_on_screen(button) || !button->isEnabled() ||
                     button->text() != QLatin1String("Try Demo"))
                     return false;
                 const QPoint centre = button->mapToGlobal(button->rect().center());
                 if (QApplication::widgetAt(centre) != button) return false;
                 _button_point = device_point(button, button->rect().center());
                 return true;
             }});
        add({"the pointer on \"Try Demo\"", 5000, [this] { _x->move(_button_point); },
             [this] { return QCursor::pos(QGuiApplication::primaryScreen()) == logical(_button_point); }});
        add({"\"Try Demo\" to take the click", 5000,
             [this] {
                 _x->press();
                 _x->release();
             },
             [] {
                 auto* button = find_named<QAbstractButton>(TRY_DEMO_BUTTON);
                 return !button || !button->isVisible() || !button->isEnabled();
             }});
        add({"the day on the timeline (" + std::to_string(_snapshots) + " snapshots, at the last) with the card gone",
             90000, nullptr, [this] {
                 QWidget* card = find_named<QWidget>(CARD);
                 QSlider* slider = find_scrubber();
                 return (!card || !card->isVisible()) && slider && shown_on_screen(slider) && day_on_timeline() &&
                        slider->value() == slider->maximum() && find_clock() != nullptr;
             }});
        add_settle("the first render to settle");
        for (const int percent : {10, 50, 90}) add_drag(percent);
        add({"the window to close", 30000,
             [this] {
                 QWidget* top = main_window();
                 if (!top || !top->windowHandle()) return fail("no main window to close");
                 _x->request_close(static_cast<xcb_window_t>(top->windowHandle()->winId()));
             },
             [] { return main_window() == nullptr; }});
    }

    // The screen as the X server shows it now.
    static QImage grab_screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    // The charts' pixels on a screen grab, one image per chart in a fixed order.
    std::vector<QImage> chart_pixels(const QImage& screen) {
        std::vector<QImage> parts;
        for (QWidget* chart : visible_charts()) parts.push_back(screen.copy(device_rect(chart)));
        return parts;
    }

    // Waits until two grabs SETTLE_GAP_MS apart show the same charts; bounded, never a failure.
    // What it saw last becomes the "before" of the next change.
    void add_settle(const std::string& what) {
        add({what, SETTLE_LIMIT_MS + 2000,
             [this] {
                 _last_grab.invalidate();
                 _before_charts.clear();
             },
             [this] {
                 if (_last_grab.isValid() && _last_grab.elapsed() < SETTLE_GAP_MS) return false;
                 const bool first = !_last_grab.isValid();
                 _last_grab.start();
                 std::vector<QImage> now = chart_pixels(grab_screen());
                 const bool same = !first && now == _before_charts;
                 _before_charts = std::move(now);
                 return same || _step_clock.elapsed() > SETTLE_LIMIT_MS;
             }});
    }

    // Moves the held pointer and starts watching for the position it lands on to be shown. A move
    // that may stay is one that can leave the scrubber's value as it was (a correction's pixel).
    void move_and_watch(const QPoint& to, bool may_stay) {
        QSlider* slider = find_scrubber();
        QLabel* clock = find_clock();
        _moved_from_value = slider ? slider->sliderPosition() : -1;
        _moved_from_clock = clock ? clock->text() : QString();
        _move_may_stay = may_stay;
        _move_change_seen = false;
        _move_pending = true;
        _move_start_charts = chart_pixels(grab_screen());
        _last_grab.start();
        _x->move(to);
        _last_move.start();
    }

    // True once the last move's position was shown (the clock and a chart changed) and the render
    // settled, or once a move that may stay left the scrubber where it was.
    bool move_shown() {
        if (!_move_pending) return true;
        QSlider* slider = find_scrubber();
        QLabel* clock = find_clock();
        if (!slider || !clock) return false;
        if (!_move_change_seen && slider->sliderPosition() == _moved_from_value) {
            if (!_move_may_stay || _last_move.elapsed() < UNMOVED_GAP_MS) return false;
            _move_pending = false;
            return true;
        }
        if (_last_grab.elapsed() < SETTLE_GAP_MS) return false;
        _last_grab.start();
        std::vector<QImage> now = chart_pixels(grab_screen());
        if (!_move_change_seen) {
            _move_change_seen = clock->text() != _moved_from_clock && now != _move_start_charts;
            _before_charts = std::move(now);
            return false;
        }
        const bool same = now == _before_charts;
        _before_charts = std::move(now);
        if (!same && _last_move.elapsed() < SETTLE_LIMIT_MS) return false;
        _move_pending = false;
        return true;
    }

    void add_drag(int percent) {
        add({"the scrubber's handle to be held", 5000,
             [this, percent] {
                 QSlider* slider = find_scrubber();
                 QLabel* clock = find_clock();
                 if (!slider || !clock) return fail("the scrubber or its clock is gone");
                 _before_clock = clock->text();
                 const SliderGeometry g = slider_geometry(*slider);
                 _target_value = static_cast<int>(std::lround(slider->maximum() * percent / 100.0));
                 // Where the handle's centre sits for the target, the same offset the press has.
                 const int target_x = g.groove_left +
                                      QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(),
                                                                      _target_value, g.span) +
                                      g.handle.width() / 2;
                 // One pixel of the groove covers this many values: the drag lands within it.
                 _value_tolerance = g.span > 0 ? slider->maximum() / g.span + 1 : slider->maximum();
                 _pixels_per_value = slider->maximum() > 0 ? static_cast<double>(g.span) / slider->maximum() : 1.0;
                 _drag_from = device_point(slider, g.handle.center());
                 _drag_to = device_point(slider, QPoint(target_x, g.handle.center().y()));
                 _drag_start_charts = _before_charts;
                 _x->move(_drag_from);
                 _x->press();
             },
             [] {
                 QSlider* slider = find_scrubber();
                 return slider && slider->isSliderDown();
             }});
        // A hand moves in steps, not in one jump. Each step is shown and settled before the next:
        // the strike window follows the spot through the positions shown, so a run that skipped
        // one (a loaded machine's scrub throttle) would show another window at the same value.
        constexpr int STEPS = 6;
        for (int i = 1; i <= STEPS; ++i)
            add({"the drag's move " + std::to_string(i) + " of " + std::to_string(STEPS) + " to " +
                     std::to_string(percent) + " %",
                 20000, [this, i] { move_and_watch(_drag_from + (_drag_to - _drag_from) * i / STEPS, false); },
                 [this] { return move_shown(); }});
        add({"the drag to " + std::to_string(percent) + " %", 20000, nullptr,
             [this] {
                 QSlider* slider = find_scrubber();
                 if (!slider) return false;
                 if (!move_shown()) return false;
                 const int off = _target_value - slider->sliderPosition();
                 if (std::abs(off) <= _value_tolerance) return true;
                 // The held handle may be drawn larger than the resting one, which shifts the
                 // groove's scale a little: the hand corrects by what it sees, once the last move
                 // has been shown.
                 int dx = static_cast<int>(std::lround(off * _pixels_per_value));
                 if (dx == 0) dx = off > 0 ? 1 : -1;
                 _drag_to.rx() += dx;
                 move_and_watch(_drag_to, true);
                 return false;
             }});
        add({"the scrubber's release", 5000, [this] { _x->release(); },
             [] {
                 QSlider* slider = find_scrubber();
                 return slider && !slider->isSliderDown();
             }});
        add({"the clock and a chart to show the new position", 20000, nullptr, [this] {
                 QLabel* clock = find_clock();
                 if (!clock || clock->text() == _before_clock) return false;
                 if (_last_grab.isValid() && _last_grab.elapsed() < SETTLE_GAP_MS) return false;
                 _last_grab.start();
                 const std::vector<QImage> now = chart_pixels(grab_screen());
                 if (now.size() != _drag_start_charts.size()) return !now.empty();
                 for (std::size_t i = 0; i < now.size(); ++i)
                     if (now[i] != _drag_start_charts[i]) return true;
                 return false;
             }});
        add_settle("the render at " + std::to_string(percent) + " % to settle");
        add({"the screen grab at " + std::to_string(percent) + " %", 5000,
             [this, percent] {
                 const std::string path = _out_dir + "/e2e_sample_day_" + std::to_string(percent) + ".png";
                 if (_out_dir.empty() || !grab_screen().save(QString::fromStdString(path), "PNG"))
                     return fail("the screen grab could not be written to " + path);
                 std::fprintf(stderr, "e2e driver: %d %% at value %d, clock %s -> %s\n", percent,
                              find_scrubber()->value(), _before_clock.toStdString().c_str(),
                              find_clock()->text().toStdString().c_str());
             },
             [] { return true; }});
    }

    // ---- the benchmark script

    void build_bench_script() {
        add({"the first paint of a chart showing the day", 60000, nullptr, [this] { return _first_paint_ns != 0; }});
        add({"a render of every position", 600000,
             [this] {
                 _step_position = 0;
                 _step_clock.start();
                 _stepping.start();
                 step_to(0);
             },
             [this] {
                 QSlider* slider = find_scrubber();
                 if (!slider) return false;
                 // One render per position: the next position only after a chart has painted
                 // since the last one was set (or after a bounded wait, counted).
                 const bool rendered = _chart_paints > _paints_at_step;
                 if (!rendered && _position_clock.elapsed() < 2000) return false;
                 if (!rendered) ++_unrendered;
                 if (_verbose && _step_position % 100 == 0)
                     std::fprintf(stderr, "e2e driver: position %d, %lld chart paints, %d unrendered\n", _step_position,
                                  _chart_paints, _unrendered);
                 if (++_step_position >= _snapshots) return true;
                 step_to(_step_position);
                 return false;
             }});
        add({"the report", 1000, [this] { report(); }, [] { return true; }});
        add({"the window to close", 30000,
             [] {
                 if (QWidget* top = main_window()) top->close();
             },
             [] { return main_window() == nullptr; }});
    }

    void step_to(int position) {
        _paints_at_step = _chart_paints;
        _position_clock.start();
        _scrubber->setValue(position);
        // Keep polling at once rather than at the next tick: the render is what sets the pace.
        _tick.setInterval(0);
    }

    void report() {
        _tick.setInterval(TICK_MS);
        const auto [rss, hwm] = memory_kb();
        std::fprintf(stderr,
                     "%s first_paint_end_ns=%lld window_shown_ns=%lld positions=%d unrendered=%d stepping_ms=%lld "
                     "rss_kb=%ld hwm_kb=%ld\n",
                     REPORT_PREFIX, _first_paint_ns, _window_shown_ns, _step_position, _unrendered,
                     static_cast<long long>(_stepping.elapsed()), rss, hwm);
        std::fflush(stderr);
    }

    std::string _mode;
    bool _verbose = false;
    std::string _out_dir;
    int _snapshots = 0;
    int _overall_ms = 0;
    QTimer _tick;
    QElapsedTimer _overall;
    QElapsedTimer _step_clock;
    std::deque<Step> _steps;
    bool _entered = false;
    std::unique_ptr<XInput> _x;
    QPointer<QSlider> _scrubber;

    QPoint _button_point;
    QPoint _drag_from;
    QPoint _drag_to;
    int _target_value = 0;
    int _value_tolerance = 0;
    double _pixels_per_value = 1.0;
    QElapsedTimer _last_move;
    QString _before_clock;
    std::vector<QImage> _before_charts;
    std::vector<QImage> _drag_start_charts;
    std::vector<QImage> _move_start_charts;
    int _moved_from_value = -1;
    QString _moved_from_clock;
    bool _move_may_stay = false;
    bool _move_change_seen = false;
    bool _move_pending = false;
    QElapsedTimer _last_grab;

    bool _timing_paints = false;
    bool _in_chart_paint = false;
    long long _chart_paints = 0;
    long long _first_paint_ns = 0;
    long long _window_shown_ns = 0;
    long long _paints_at_step = 0;
    int _step_position = 0;
    int _unrendered = 0;
    QElapsedTimer _position_clock;
    QElapsedTimer _stepping;
};

void start_driver() {
    const std::string mode = env_text("PELKO_E2E_MODE");
    if (mode != "demo" && mode != "bench" && mode != "monkey" && mode != "look" && mode != "live" && mode != "wm" &&
        mode != "roads")
        return;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "e2e driver: FAILED: the program made no QApplication\n");
        mark_failed();
        return;
    }
    if (mode == "monkey") return start_monkey();
    if (mode == "look") return start_look();
    if (mode == "live") return start_live();
    if (mode == "wm") return start_wm();
    if (mode == "roads") return start_roads();
    // Dies with the application (a child of it would outlive its widgets' event filter).
    auto* driver = new Driver;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, driver, [driver] {
        qApp->removeEventFilter(driver);
        driver->deleteLater();
    });
}

// A failed step ends the process with a non-zero code, whatever the loop returned. Registered
// before main, so it runs after the program's own exit handlers (the lock removal among them).
void force_failure_code() {
    if (failed()) {
        std::fflush(nullptr);
        ::_exit(3);
    }
}

[[gnu::constructor]] void on_load() {
    // The program's own child processes must not start the driver again.
    ::unsetenv("LD_PRELOAD");
    std::atexit(force_failure_code);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start_driver)
