// The live mode of the end-to-end driver (PELKO_E2E_MODE=live, under an X server): waits for the
// status bar's connect button, presses it with real X input (XTest), and from then on reports
// what the window tells a person about the live feed: every change of the live status text and
// of the connect button, one line each on standard error,
//   e2e live: status <the whole status text>
//   e2e live: button <the button's text>
// so the script that runs it can wait for a notice to appear and to go. Once the file that
// PELKO_E2E_SCRUB_FILE names exists, it holds the timeline's handle with real X input, drags it to
// the start (leaving the live view) and then through every position, and reports the clock at
// each, then "e2e live: scrub done" once it let go:
//   e2e live: scrub <position> of <last position> clock <the clock's text>
// The run ends by the script's hand (the script kills the program); past PELKO_E2E_TIMEOUT_S
// (150) the mode fails and closes the window. GUI thread only.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>

#include "e2e/e2e_support.h"

namespace pelko_e2e {

namespace {

constexpr const char* CONNECT_BUTTON = "connect_button";
constexpr const char* STATUS_LABEL = "status_text_label";
constexpr int TICK_MS = 20;
// Each step before the reporting has its own limit, beside the run's.
constexpr int BUTTON_WAIT_MS = 60000;
constexpr int POINTER_WAIT_MS = 5000;
constexpr int PRESS_WAIT_MS = 5000;
// Each position of the scrub gets this long to be reached, and the hand this long between two
// corrections of its aim.
constexpr int SCRUB_STEP_MS = 5000;
constexpr int CORRECTION_GAP_MS = 120;

// The whole status text: the label elides a long one on screen and then carries it in its
// tooltip, escaped when it could read as markup.
std::string status_text(const QLabel& label) {
    const QString tip = label.toolTip();
    if (tip.isEmpty()) return label.text().toStdString();
    return (Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip).toStdString();
}

class LiveDriver final : public QObject {
public:
    LiveDriver() : QObject(nullptr), _x(std::make_unique<XInput>()) {
        _overall_ms = env_int("PELKO_E2E_TIMEOUT_S", 150) * 1000;
        _scrub_switch = env_text("PELKO_E2E_SCRUB_FILE");
        _overall.start();
        _step.start();
        connect(&_tick, &QTimer::timeout, this, [this] { tick(); });
        _tick.start(TICK_MS);
    }

private:
    enum class Phase { Button, Pointer, Press, Report, ScrubHold, ScrubStep };

    void fail(const std::string& why) {
        if (failed()) return;
        mark_failed();
        _tick.stop();
        std::fprintf(stderr, "e2e live: FAILED: %s\n", why.c_str());
        std::fflush(stderr);
        if (QWidget* top = main_window()) QTimer::singleShot(0, top, [top] { top->close(); });
        QCoreApplication::exit(3);
    }

    void next(Phase phase) {
        _phase = phase;
        _step.start();
    }

    void tick() {
        auto* button = find_named<QAbstractButton>(CONNECT_BUTTON);
        switch (_phase) {
            case Phase::Button: {
                if (QGuiApplication::platformName() != QLatin1String("xcb"))
                    return fail("the program runs on " + QGuiApplication::platformName().toStdString() + ", not on xcb");
                if (!_x->ok()) return fail("no X server with the test extension (XTest) to send input through");
                if (button && shown_on_screen(button) && button->isEnabled() &&
                    button->text() == QLatin1String("Connect") &&
                    QApplication::widgetAt(button->mapToGlobal(button->rect().center())) == button) {
                    _point = device_point(button, button->rect().center());
                    _x->move(_point);
                    return next(Phase::Pointer);
                }
                if (_step.elapsed() > BUTTON_WAIT_MS)
                    return fail("no uncovered \"Connect\" button on screen (" + describe(button) + ")");
                break;
            }
            case Phase::Pointer:
                if (QCursor::pos(QGuiApplication::primaryScreen()) == logical(_point)) {
                    _x->press();
                    _x->release();
                    return next(Phase::Press);
                }
                if (_step.elapsed() > POINTER_WAIT_MS) return fail("the pointer never reached \"Connect\"");
                break;
            case Phase::Press:
                if (button && button->text() != QLatin1String("Connect")) {
                    std::fprintf(stderr, "e2e live: pressed Connect\n");
                    next(Phase::Report);
                    report();
                    return;
                }
                if (_step.elapsed() > PRESS_WAIT_MS) return fail("\"Connect\" did not take the click");
                break;
            case Phase::Report:
                report();
                if (!_scrubbed && !_scrub_switch.empty() && std::filesystem::exists(_scrub_switch)) start_scrub();
                break;
            case Phase::ScrubHold:
                if (QSlider* slider = find_scrubber(); slider && slider->isSliderDown()) {
                    aim_at(0);
                    return next(Phase::ScrubStep);
                }
                if (_step.elapsed() > PRESS_WAIT_MS) return fail("the timeline's handle was not held");
                break;
            case Phase::ScrubStep:
                scrub_step();
                break;
        }
        if (_overall.elapsed() > _overall_ms) fail("the run was not ended within its time");
    }

    // Holds the handle where it stands.
    void start_scrub() {
        _scrubbed = true;
        QSlider* slider = find_scrubber();
        if (!slider || !shown_on_screen(slider)) return fail("no timeline handle on screen to scrub");
        const SliderGeometry g = slider_geometry(*slider);
        _point = device_point(slider, g.handle.center());
        _x->move(_point);
        _x->press();
        next(Phase::ScrubHold);
    }

    // Moves the held handle's pointer to where position `target` sits.
    void aim_at(int target) {
        QSlider* slider = find_scrubber();
        if (!slider) return fail("the timeline's handle is gone");
        _target = target;
        const SliderGeometry g = slider_geometry(*slider);
        const int x = g.groove_left + QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), target, g.span) +
                      g.handle.width() / 2;
        _pixels_per_value = slider->maximum() > 0 ? static_cast<double>(g.span) / slider->maximum() : 1.0;
        _point = device_point(slider, QPoint(x, g.handle.center().y()));
        _x->move(_point);
        _last_move.start();
        _step.start();
    }

    void scrub_step() {
        QSlider* slider = find_scrubber();
        QLabel* clock = find_clock();
        if (!slider || !clock) return fail("the timeline's handle or clock is gone");
        const int off = _target - slider->sliderPosition();
        if (off == 0) {
            std::fprintf(stderr, "e2e live: scrub %d of %d clock %s\n", _target, slider->maximum(),
                         clock->text().toStdString().c_str());
            std::fflush(stderr);
            if (_target >= slider->maximum()) {
                _x->release();
                std::fprintf(stderr, "e2e live: scrub done\n");
                std::fflush(stderr);
                return next(Phase::Report);
            }
            return aim_at(_target + 1);
        }
        // The held handle may be drawn larger than the resting one: the hand corrects by what it
        // sees once its last move has landed.
        if (_last_move.elapsed() >= CORRECTION_GAP_MS) {
            int dx = static_cast<int>(std::lround(off * _pixels_per_value / 2.0));
            if (dx == 0) dx = off > 0 ? 1 : -1;
            _point.rx() += dx;
            _x->move(_point);
            _last_move.start();
        }
        if (_step.elapsed() > SCRUB_STEP_MS) fail("the handle never reached position " + std::to_string(_target));
    }

    // One line per change of what the window shows about the feed.
    void report() {
        auto* label = find_named<QLabel>(STATUS_LABEL);
        auto* button = find_named<QAbstractButton>(CONNECT_BUTTON);
        const std::string status = label ? status_text(*label) : std::string("(no status label)");
        const std::string button_text = button ? button->text().toStdString() : std::string("(no connect button)");
        if (status != _status) {
            _status = status;
            std::fprintf(stderr, "e2e live: status %s\n", status.c_str());
        }
        if (button_text != _button) {
            _button = button_text;
            std::fprintf(stderr, "e2e live: button %s\n", button_text.c_str());
        }
        std::fflush(stderr);
    }

    std::unique_ptr<XInput> _x;
    QTimer _tick;
    QElapsedTimer _overall;
    QElapsedTimer _step;
    int _overall_ms = 0;
    Phase _phase = Phase::Button;
    QPoint _point;
    std::string _scrub_switch;
    bool _scrubbed = false;
    int _target = 0;
    double _pixels_per_value = 1.0;
    QElapsedTimer _last_move;
    std::string _status;
    std::string _button;
};

}  // namespace

void start_live() {
    // Dies with the application (a child of it would outlive its widgets).
    auto* driver = new LiveDriver;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, driver, [driver] { driver->deleteLater(); });
}

}  // namespace pelko_e2e
