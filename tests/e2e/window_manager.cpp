// PELKO_E2E_MODE=wm (under an X server with a window manager): the driver side of
// run_window_manager.sh. Waits for the main window to show on screen and settle; when no panel
// floats yet, clicks the first family's launcher chip (real X input) and waits for the floating window it
// opens; then, with no click of its own on the main window (none at all when the panel was restored
// from the saved layout), prints
//   wm-shown main=<X id of the main window> floating=<X id of the floating window>
// and, once the script has read the stacking and left the file PELKO_E2E_OUT/shown-now, clicks the
// main window's status bar, away from the floating window, and prints one line the script reads:
//   wm-ready main=<X id of the main window> floating=<X id of the floating window>
// Then, each once the script has read the screen and left the file PELKO_E2E_OUT/<word>-now:
//   settings: moves the floating window over the middle of the main window, where the Settings
//     dialog opens, clicks the status bar's Settings button and, with the dialog on screen, prints
//       wm-settings settings=<X id of the dialog>
//   box: presses the dialog's "Delete ALL sessions" (nothing to delete: a message box) and prints
//       wm-box box=<X id of the message box>
//   dialogs-close: answers the box, cancels the dialog and, a few turns later, prints wm-closed.
// The driver closes the window as a window manager would once PELKO_E2E_OUT/close-now appears.
// Every step is bounded (PELKO_E2E_TIMEOUT_S in all); a step that runs out of time is reported on
// standard error and the process ends with a non-zero code.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include "e2e/e2e_support.h"

namespace pelko_e2e {

namespace {

// The visible floating window a dock manager opened, or null.
QWidget* floating_window() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("ads::CFloatingDockContainer") && shown_on_screen(top)) return top;
    return nullptr;
}

// The top bar's second launcher chip, the first family's: a click always opens a new instance
// (the first chip's sidebar is open already and only comes to the front).
QToolButton* family_chip() {
    QWidget* group = find_named_widget("intraday_group");
    if (group == nullptr) return nullptr;
    int seen = 0;
    for (auto* chip : group->findChildren<QToolButton*>())
        if (chip->isVisible() && chip->property("role").toString() == QStringLiteral("toolbar-chip") && seen++ == 1)
            return chip;
    return nullptr;
}

// The visible top-level window of this class, or null.
QWidget* shown_top(const char* class_name) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits(class_name) && shown_on_screen(top)) return top;
    return nullptr;
}

// The status bar's Settings button (known by its tooltip), or null.
QPushButton* settings_button() {
    QWidget* w = main_window();
    if (w == nullptr) return nullptr;
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isVisible() && b->toolTip() == QStringLiteral("Settings")) return b;
    return nullptr;
}

class WindowManagerRun final : public QObject {
public:
    WindowManagerRun() {
        _out = env_text("PELKO_E2E_OUT");
        _limit_ms = env_int("PELKO_E2E_TIMEOUT_S", 120) * 1000;
        _clock.start();
        _steps = {
            {"the main window on screen", [] { return shown_on_screen(main_window()); }},
            // The window manager places and frames the window after the map: a few quiet turns.
            {"the main window settled", [this] { return settled(); }},
            {"a floating panel", [this] { return open_floating(); }},
            {"the floating panel settled", [this] { return ++_turns > 10; }},
            {"the report before a click", [this] { return report("wm-shown"); }},
            {"the word to click", [this] { return word("shown"); }},
            {"a click on the main window", [this] { return click_main(); }},
            {"the click taken", [this] { return ++_turns > 10; }},
            {"the report", [this] { return report("wm-ready"); }},
            {"the word to open Settings", [this] { return word("settings"); }},
            {"the floating panel over the middle", [this] { return float_to_middle(); }},
            {"the panel moved", [this] { return ++_turns > 10; }},
            {"a click on the Settings button", [this] { return click_settings(); }},
            {"the Settings dialog on screen", [this] { return dialog_shown("pelko::SettingsDialog", "settings", _settings); }},
            {"the word to open a message box", [this] { return word("box"); }},
            {"a press on Delete ALL sessions", [this] { return press_delete_all(); }},
            {"the message box on screen", [this] { return dialog_shown("QMessageBox", "box", _box); }},
            {"the word to close the dialogs", [this] { return word("dialogs-close"); }},
            {"the message box answered", [this] { return finish(_box, QDialog::Accepted); }},
            {"the Settings dialog cancelled", [this] { return finish(_settings, QDialog::Rejected); }},
            {"the dialogs gone", [this] { return ++_turns > 10; }},
            {"the report of the closed dialogs", [] { return say("wm-closed"); }},
            {"the word to close", [this] { return word("close"); }},
            {"the close", [this] { return close_main(); }},
        };
        _timer.setInterval(100);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] { tick(); });
        _timer.start();
    }

private:
    struct Step {
        const char* what;
        std::function<bool()> done;
    };

    void tick() {
        if (_step >= _steps.size()) {
            _timer.stop();
            return;
        }
        if (_clock.elapsed() > _limit_ms) {
            std::fprintf(stderr, "e2e wm: FAILED: timed out waiting for %s\n", _steps[_step].what);
            mark_failed();
            _timer.stop();
            QApplication::exit(3);
            return;
        }
        if (_steps[_step].done()) {
            _turns = 0;
            ++_step;
        }
    }

    bool settled() {
        QWidget* w = main_window();
        if (w == nullptr) return false;
        const QRect now = w->frameGeometry();
        if (now != _last_frame) {
            _last_frame = now;
            _turns = 0;
            return false;
        }
        return ++_turns > 10;
    }

    bool open_floating() {
        if (QWidget* f = floating_window()) {
            _floating = f;
            return true;
        }
        if (_clicked_chip) return false;
        QToolButton* chip = family_chip();
        if (chip == nullptr || !_input.ok()) return false;
        _input.move(device_point(chip, chip->rect().center()));
        _input.press();
        _input.release();
        _clicked_chip = true;
        return false;
    }

    bool click_main() {
        QWidget* w = main_window();
        auto* bar = w != nullptr ? w->findChild<QStatusBar*>() : nullptr;
        if (bar == nullptr || !_input.ok()) return false;
        // The middle of the status bar's left half: the status line, which the floating window
        // (centred on the main window, above the bottom rows) does not cover.
        _input.move(device_point(bar, QPoint(bar->width() / 4, bar->height() / 2)));
        _input.press();
        _input.release();
        return true;
    }

    bool report(const char* word) {
        QWidget* w = main_window();
        if (w == nullptr || _floating == nullptr) return false;
        std::printf("%s main=%llu floating=%llu\n", word, static_cast<unsigned long long>(w->winId()),
                    static_cast<unsigned long long>(_floating->winId()));
        std::fflush(stdout);
        return true;
    }

    bool word(const char* what) const { return std::filesystem::exists(_out + "/" + what + "-now"); }

    static bool say(const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return true;
    }

    // The floating window's centre on the main window's: the place the Settings dialog opens at.
    bool float_to_middle() {
        QWidget* w = main_window();
        if (w == nullptr || _floating == nullptr) return false;
        QRect r = _floating->geometry();
        r.moveCenter(w->geometry().center());
        _floating->setGeometry(r);
        return true;
    }

    bool click_settings() {
        QPushButton* gear = settings_button();
        if (gear == nullptr || !_input.ok()) return false;
        _input.move(device_point(gear, gear->rect().center()));
        _input.press();
        _input.release();
        return true;
    }

    // Its dialog shown and still for a few turns (the window manager places it after the map).
    bool dialog_shown(const char* class_name, const char* word, QPointer<QDialog>& kept) {
        auto* dialog = qobject_cast<QDialog*>(shown_top(class_name));
        if (dialog == nullptr) return false;
        if (dialog != kept || dialog->frameGeometry() != _last_frame) {
            kept = dialog;
            _last_frame = dialog->frameGeometry();
            _turns = 0;
            return false;
        }
        if (++_turns <= 10) return false;
        const auto id = static_cast<unsigned long long>(dialog->winId());
        return say("wm-" + std::string(word) + " " + word + "=" + std::to_string(id));
    }

    bool press_delete_all() {
        if (_settings == nullptr) return false;
        // On the Local Database page, which need not be the page shown.
        QPushButton* button = nullptr;
        for (QPushButton* b : _settings->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Delete ALL sessions")) button = b;
        if (button == nullptr) return false;
        // Queued: the press runs the box's own modal loop, inside which these steps go on.
        QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
        return true;
    }

    static bool finish(QPointer<QDialog>& dialog, int result) {
        if (dialog && dialog->isVisible()) dialog->done(result);
        return true;
    }

    bool close_main() {
        QWidget* w = main_window();
        if (w == nullptr) return true;
        _input.request_close(static_cast<xcb_window_t>(w->winId()));
        return true;
    }

    std::string _out;
    int _limit_ms = 0;
    QElapsedTimer _clock;
    std::vector<Step> _steps;
    std::size_t _step = 0;
    int _turns = 0;
    QRect _last_frame;
    bool _clicked_chip = false;
    QPointer<QWidget> _floating;
    QPointer<QDialog> _settings;
    QPointer<QDialog> _box;
    XInput _input;
    QTimer _timer;
};

}  // namespace

void start_wm() {
    auto* run = new WindowManagerRun;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, run, [run] { run->deleteLater(); });
}

}  // namespace pelko_e2e
