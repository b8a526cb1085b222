// The roads mode of the end-to-end driver (PELKO_E2E_MODE=roads, under an X server), for the
// measurement scripts run_lock_roads.sh and run_lock_holds.sh: it does what the script's command
// file asks, one line each, in order, and reports what the window tells a person as it changes.
// Every report line on standard error carries the wall clock in Unix milliseconds:
//   e2e roads: <ms> window 0x<main window's X id>
//   e2e roads: <ms> status <the whole status text>
//   e2e roads: <ms> button <the connect button's text>
//   e2e roads: <ms> instrument <the instrument selector's text>
//   e2e roads: <ms> timeline <the timeline's last position> (-1: no timeline)
//   e2e roads: <ms> titles <each shown panel's header title, "; " after each>
//   e2e roads: <ms> box <title>: <text>           (a message box delete_all answered)
//   e2e roads: <ms> shown <title>: <text>         (that box on screen, before it is answered)
//   e2e roads: <ms> trash <the Local Database page's progress text> (empty: gone)
//   e2e roads: <ms> question <title>: <text> [<button> | <button> ...]   (any message box on
//                          screen, answered or not; "question" alone once none is)
//   e2e roads: <ms> done <n> <command>            (or "error <n> <command>: <why>")
// The commands (PELKO_E2E_COMMANDS names the file; the script appends to it):
//   press <object name>    presses the button with real X input (XTest) at its place on screen,
//                          once it is shown, enabled and uncovered (at most 20 s)
//   instrument <symbol>    picks that instrument's entry of the instrument menu
//   load <day file>        asks for the day as the Local Database page's "Load" does
//   delete_all [then <command>]
//                          presses the Local Database page's "Delete ALL sessions" and answers
//                          each message box it opens with Yes (or OK), reporting it as
//                          "box <title>: <text>", and so the box of the result when the moves
//                          end; PELKO_E2E_RESULT_HOLD_MS keeps that one on screen so long first.
//                          With "then", that command runs right after the confirmation's Yes,
//                          while the moves run (reported as "then <n> <command>" as it begins,
//                          and as a command of its own)
//   answer <button text>   presses the button of that text on the message box on screen, with
//                          real X input as press does (at most 20 s for the box to show)
//   settings <tab>         opens Settings from the status bar's button and shows that tab
//   resize <w> <h>         sizes the main window's client area so (its minimum bounds it)
//   key <Right|End|Left>   gives the scrubber the keyboard focus and that key, as a person's
//                          key press on it
//   seek <n|last>          sets the scrubber there, as a drag does
// A command waits for the window only as a person would: a blocked GUI thread runs it once it is
// free again. The run ends by the script's hand; past PELKO_E2E_TIMEOUT_S (600) the mode closes
// the window. GUI thread only.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>

#include "e2e/e2e_support.h"

namespace pelko_e2e {

namespace {

constexpr const char* CONNECT_BUTTON = "connect_button";
constexpr const char* STATUS_LABEL = "status_text_label";
constexpr const char* INSTRUMENT_LABEL = "inst_label";
constexpr const char* INSTRUMENT_MENU = "instrument_menu";
constexpr const char* SETTINGS_DIALOG_CLASS = "pelko::SettingsDialog";
constexpr const char* CONFIRM_DELETE_TITLE = "Delete all sessions?";
constexpr int TICK_MS = 20;
constexpr int BUTTON_WAIT_MS = 20000;
constexpr int POINTER_WAIT_MS = 5000;
// Delete ALL's moves at thousands of files take about a second; past this their box is not coming.
constexpr int RESULT_WAIT_MS = 120000;

long long wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void say(const std::string& text) {
    std::fprintf(stderr, "e2e roads: %lld %s\n", wall_ms(), text.c_str());
    std::fflush(stderr);
}

// The whole status text: the label elides a long one on screen and then carries it in its tooltip.
std::string status_text(const QLabel& label) {
    const QString tip = label.toolTip();
    if (tip.isEmpty()) return label.text().toStdString();
    return (Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip).toStdString();
}

class RoadsDriver final : public QObject {
public:
    RoadsDriver() : QObject(nullptr), _x(std::make_unique<XInput>()) {
        _overall_ms = env_int("PELKO_E2E_TIMEOUT_S", 600) * 1000;
        _commands = env_text("PELKO_E2E_COMMANDS");
        _result_hold_ms = env_int("PELKO_E2E_RESULT_HOLD_MS", 0);
        _overall.start();
        connect(&_tick, &QTimer::timeout, this, [this] { tick(); });
        _tick.start(TICK_MS);
    }

private:
    void tick() {
        report();
        if (_awaiting_result && _result_wait.elapsed() > RESULT_WAIT_MS) {
            _awaiting_result = false;
            say("error no box after the moves within " + std::to_string(RESULT_WAIT_MS / 1000) + " s");
        }
        if (_answering || _awaiting_result) {
            answer_box();
        } else if (!_opening_tab.empty()) {
            open_tab_step();
        } else if (_pressing) {
            press_step();
        } else {
            read_commands();
            if (!_queue.empty()) {
                const std::string line = _queue.front();
                _queue.erase(_queue.begin());
                ++_done;
                run(line);
            }
        }
        if (_overall.elapsed() > _overall_ms && !_closing) {
            _closing = true;
            say("error the run was not ended within its time: closing");
            if (QWidget* top = main_window()) top->close();
        }
    }

    void read_commands() {
        if (_commands.empty()) return;
        std::ifstream in(_commands);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            if (++n > _read) {
                _queue.push_back(line);
                _read = n;
            }
        }
    }

    void run(const std::string& line) {
        const auto space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
        const std::string tag = std::to_string(_done) + " " + line;
        if (verb == "press" || verb == "answer") {
            _pressing = true;
            _aimed = false;
            _press_tag = tag;
            _press_name = arg;
            _press_by_text = verb == "answer";
            _press_wait.start();
            return press_step();
        }
        if (verb == "instrument") {
            auto* menu = qobject_cast<QMenu*>(find_named_widget(INSTRUMENT_MENU));
            if (!menu) return say("error " + tag + ": no instrument menu");
            const QString symbol = QString::fromStdString(arg);
            for (QAction* a : menu->actions()) {
                const QString text = a->text().trimmed();
                if (a->isEnabled() && text.startsWith(symbol) &&
                    (text.size() == symbol.size() || text.at(symbol.size()).isSpace())) {
                    a->trigger();
                    return say("done " + tag);
                }
            }
            return say("error " + tag + ": no entry for " + arg);
        }
        if (verb == "seek") {
            // As a drag of the scrubber to that position ("last": its end).
            QSlider* slider = find_scrubber();
            if (!slider) return say("error " + tag + ": no scrubber");
            slider->setValue(arg == "last" ? slider->maximum() : std::stoi(arg));
            return say("done " + tag + " value " + std::to_string(slider->value()));
        }
        if (verb == "key") {
            // A key on the focused scrubber, as the keyboard gives it: "Right", "End", "Left".
            QSlider* slider = find_scrubber();
            if (!slider) return say("error " + tag + ": no scrubber");
            const int key = arg == "Right" ? Qt::Key_Right : arg == "End" ? Qt::Key_End : arg == "Left" ? Qt::Key_Left : 0;
            if (!key) return say("error " + tag + ": unknown key");
            slider->setFocus(Qt::OtherFocusReason);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(slider, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(slider, &release);
            return say("done " + tag + " value " + std::to_string(slider->value()));
        }
        if (verb == "load") {
            // The page's "Load" button emits this for the selected row; the dialog need not be open.
            for (QWidget* top : QApplication::allWidgets()) {
                if (!top->inherits(SETTINGS_DIALOG_CLASS)) continue;
                const bool ok = QMetaObject::invokeMethod(top, "load_session_requested", Qt::DirectConnection,
                                                          Q_ARG(QString, QString::fromStdString(arg)));
                return say((ok ? "done " : "error ") + tag + (ok ? "" : ": the request was refused"));
            }
            return say("error " + tag + ": no settings dialog built");
        }
        if (verb == "delete_all") {
            // The follow-up runs inside the press's own turn, so the moves have begun and not ended.
            std::string then;
            if (arg.rfind("then ", 0) == 0) then = arg.substr(5);
            for (QWidget* top : QApplication::allWidgets()) {
                if (!top->inherits(SETTINGS_DIALOG_CLASS)) continue;
                for (auto* button : top->findChildren<QPushButton*>()) {
                    if (!button->text().startsWith("Delete ALL")) continue;
                    // Pressed from the event loop, not from this tick: its message boxes run
                    // nested loops, whose ticks answer them and run no other command meanwhile.
                    _answering = true;
                    QTimer::singleShot(0, button, [this, button, tag, then] {
                        button->click();
                        _answering = false;
                        // The moves run on after the press; their end opens the result's box.
                        _awaiting_result = _confirmed;
                        _result_wait.start();
                        _confirmed = false;
                        say("done " + tag);
                        if (!then.empty()) {
                            ++_done;
                            say("then " + std::to_string(_done) + " " + then);
                            run(then);
                        }
                    });
                    return;
                }
                return say("error " + tag + ": no \"Delete ALL\" button");
            }
            return say("error " + tag + ": no settings dialog built");
        }
        if (verb == "resize") {
            QWidget* top = main_window();
            const auto gap = arg.find(' ');
            if (!top || gap == std::string::npos) return say("error " + tag + ": no window or no size");
            top->showNormal();
            top->resize(std::stoi(arg.substr(0, gap)), std::stoi(arg.substr(gap + 1)));
            return say("done " + tag + " size " + std::to_string(top->width()) + " " + std::to_string(top->height()));
        }
        if (verb == "settings") {
            _opening_tab = arg.empty() ? std::string("Local Database") : arg;
            _open_tag = tag;
            _gear_clicked = false;
            _press_wait.start();
            return open_tab_step();
        }
        say("error " + tag + ": unknown command");
    }

    void answer_box() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        QAbstractButton* answer = yes ? yes : ok;
        if (!answer || box == _answered.data()) return;
        const std::string words = box->windowTitle().toStdString() + ": " + box->text().simplified().toStdString();
        const bool confirm = box->windowTitle() == QLatin1String(CONFIRM_DELETE_TITLE);
        if (box != _seen.data()) {
            _seen = box;
            _seen_clock.start();
            say("shown " + words);
        }
        if (!confirm && _seen_clock.elapsed() < _result_hold_ms) return;
        _answered = box;
        if (confirm) _confirmed = true;
        else _awaiting_result = false;
        say("box " + words);
        QTimer::singleShot(0, answer, &QAbstractButton::click);
    }

    // The status bar's Settings button once the window shows it, then the tab once the dialog is up.
    void open_tab_step() {
        if (!_gear_clicked) {
            QPushButton* gear = nullptr;
            if (QWidget* main = main_window())
                for (auto* b : main->findChildren<QPushButton*>())
                    if (b->isVisible() && b->toolTip() == QStringLiteral("Settings")) gear = b;
            if (gear) {
                // The dialog runs its own loop: clicked from the event loop, its tab set from a tick.
                _gear_clicked = true;
                QTimer::singleShot(0, gear, &QPushButton::click);
            } else if (_press_wait.elapsed() > BUTTON_WAIT_MS) {
                _opening_tab.clear();
                say("error " + _open_tag + ": no Settings button on screen");
            }
            return;
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->inherits(SETTINGS_DIALOG_CLASS) || !top->isVisible()) continue;
            auto* tabs = top->findChild<QTabWidget*>();
            if (!tabs) break;
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->tabText(i) != QString::fromStdString(_opening_tab)) continue;
                tabs->setCurrentIndex(i);
                _opening_tab.clear();
                return say("done " + _open_tag);
            }
            _opening_tab.clear();
            return say("error " + _open_tag + ": no such tab");
        }
        if (_press_wait.elapsed() > BUTTON_WAIT_MS) {
            _opening_tab.clear();
            say("error " + _open_tag + ": the Settings dialog never showed");
        }
    }

    // The button first has to be there to take a press (a window still fading in is not), then
    // the pointer on it.
    void press_step() {
        if (!_aimed) {
            QAbstractButton* button =
                _press_by_text ? box_button(_press_name) : find_named<QAbstractButton>(_press_name.c_str());
            if (button && shown_on_screen(button) && button->isEnabled() &&
                QApplication::widgetAt(button->mapToGlobal(button->rect().center())) == button) {
                _aimed = true;
                _point = device_point(button, button->rect().center());
                _x->move(_point);
                _press_wait.start();
            } else if (_press_wait.elapsed() > BUTTON_WAIT_MS) {
                _pressing = false;
                say("error " + _press_tag + ": not an enabled, uncovered button on screen (" + describe(button) + ")");
            }
            return;
        }
        if (QCursor::pos(QGuiApplication::primaryScreen()) == logical(_point)) {
            _x->press();
            _x->release();
            _pressing = false;
            return say("done " + _press_tag);
        }
        if (_press_wait.elapsed() > POINTER_WAIT_MS) {
            _pressing = false;
            say("error " + _press_tag + ": the pointer never reached " + _press_name);
        }
    }

    // The button of that text on a message box on screen (the modal one first).
    static QAbstractButton* box_button(const std::string& text) {
        const QString want = QString::fromStdString(text);
        std::vector<QMessageBox*> boxes;
        if (auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) boxes.push_back(modal);
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) boxes.push_back(box);
        for (QMessageBox* box : boxes)
            for (QAbstractButton* b : box->buttons())
                if (b->isVisible() && b->text().remove(QLatin1Char('&')) == want) return b;
        return nullptr;
    }

    // Every message box on screen, with its buttons, in one line.
    static std::string boxes_on_screen() {
        std::string out;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box || !box->isVisible()) continue;
            std::string buttons;
            for (QAbstractButton* b : box->buttons())
                buttons += (buttons.empty() ? "" : " | ") + b->text().remove(QLatin1Char('&')).toStdString();
            out += (out.empty() ? "" : " // ") + box->windowTitle().toStdString() + ": " +
                   box->text().simplified().toStdString() + " [" + buttons + "]";
        }
        return out;
    }

    void report() {
        if (QWidget* top = main_window(); top && _window == 0 && top->windowHandle()) {
            _window = static_cast<unsigned long long>(top->winId());
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%llx", _window);
            say(std::string("window ") + hex);
        }
        auto* label = find_named<QLabel>(STATUS_LABEL);
        auto* button = find_named<QAbstractButton>(CONNECT_BUTTON);
        auto* inst = find_named<QLabel>(INSTRUMENT_LABEL);
        const std::string status = label ? status_text(*label) : std::string("(no status label)");
        const std::string button_text = button ? button->text().toStdString() : std::string("(no connect button)");
        const std::string inst_text = inst ? inst->text().toStdString() : std::string("(no instrument selector)");
        if (status != _status) say("status " + (_status = status));
        if (button_text != _button) say("button " + (_button = button_text));
        if (inst_text != _instrument) say("instrument " + (_instrument = inst_text));
        QSlider* slider = find_scrubber();
        const int last = slider ? slider->maximum() : -1;
        if (last != _timeline) say("timeline " + std::to_string(_timeline = last));
        const int at = slider ? slider->value() : -1;
        if (at != _at) say("at " + std::to_string(_at = at));
        QLabel* clock = find_clock();
        const std::string clock_text = clock ? clock->text().toStdString() : std::string("(no clock)");
        if (clock_text != _clock) say("clock " + (_clock = clock_text));
        // The panels' header values: "--" everywhere while the panels wait.
        std::string values;
        if (QWidget* top = main_window()) {
            for (auto* l : top->findChildren<QLabel*>()) {
                if (!l->objectName().startsWith(QStringLiteral("full_value_")) || !l->isVisible()) continue;
                values += l->objectName().mid(11).toStdString() + "=" +
                          QTextDocumentFragment::fromHtml(l->text()).toPlainText().toStdString() + "; ";
            }
        }
        if (values != _values) say("values " + (_values = values));
        // The panels' header titles, which name the family of the data on screen.
        std::string titles;
        if (QWidget* top = main_window()) {
            for (auto* l : top->findChildren<QLabel*>(QStringLiteral("panel_header_title")))
                if (l->isVisible()) titles += l->text().toStdString() + "; ";
        }
        if (titles != _titles) say("titles " + (_titles = titles));
        std::string trash;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->inherits(SETTINGS_DIALOG_CLASS)) continue;
            for (auto* l : top->findChildren<QLabel*>())
                if (l->isVisible() && l->text().startsWith(QStringLiteral("Moving "))) trash = l->text().toStdString();
        }
        if (trash != _trash) say("trash " + (_trash = trash));
        const std::string question = boxes_on_screen();
        if (question != _question) say("question " + (_question = question));
    }

    std::unique_ptr<XInput> _x;
    QTimer _tick;
    QElapsedTimer _overall;
    int _overall_ms = 0;
    bool _closing = false;
    std::string _commands;
    int _read = 0;
    int _done = 0;
    std::vector<std::string> _queue;
    bool _pressing = false;
    bool _answering = false;
    bool _confirmed = false;        // the press's confirmation was answered Yes
    bool _awaiting_result = false;  // the moves run; their box is answered when it comes
    int _result_hold_ms = 0;
    QElapsedTimer _result_wait;
    QPointer<QMessageBox> _seen;
    QElapsedTimer _seen_clock;
    std::string _opening_tab;
    std::string _open_tag;
    bool _gear_clicked = false;
    std::string _trash;
    std::string _question;
    QPointer<QMessageBox> _answered;  // a box answered goes; the next may take its place in memory
    bool _aimed = false;
    std::string _press_tag;
    std::string _press_name;
    bool _press_by_text = false;  // an answer: the message box's button of that text
    QPoint _point;
    QElapsedTimer _press_wait;
    unsigned long long _window = 0;
    std::string _status;
    std::string _button;
    std::string _instrument;
    int _timeline = -2;
    int _at = -2;
    std::string _clock;
    std::string _values;
    std::string _titles;
};

}  // namespace

void start_roads() {
    // Dies with the application (a child of it would outlive its widgets).
    auto* driver = new RoadsDriver;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, driver, [driver] { driver->deleteLater(); });
}

}  // namespace pelko_e2e
