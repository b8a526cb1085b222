// The monkey mode of the end-to-end driver (PELKO_E2E_MODE=monkey, seeded by PELKO_E2E_SEED):
// on the sample day ("Try Demo" pressed as the demo mode does) it lists every visible, enabled
// thing a user can press where the user is (the main window, the open dialog or the open popup):
// buttons, check boxes, tabs, sliders (a drag and a click), scroll bars (a page each way), combo
// boxes and their entries, menu entries and Escape on a dialog or overlay. It presses them with
// real X input in an order drawn from the seed, first what it has not pressed yet, then what led
// to something not pressed yet, and after each press checks that the window answers a posted
// event within PELKO_E2E_ANSWER_MS (2000), that the program logged no Qt warning and that the
// process lives. At the end it closes the window as a window manager would.
//
// Standard error carries one line per action found ("e2e monkey: found <key>"), skipped ("e2e
// monkey: skipped <key>: <reason>"), pressed ("e2e monkey: pressed <key>") and left unpressed with
// the state that listed it ("e2e monkey: left <key>: <reason>": a dropdown's or menu's entry that
// its list, opened again, no longer holds), the first failure ("e2e monkey: FAILED ..."), the day
// shown last ("e2e monkey: day <text>") and the counts ("e2e monkey: found N, pressed M, skipped
// K, left L"). A key names the window and the widget by object name, text or tool tip, digits
// folded to '#', so keys match from one seed to the next.
//
// PELKO_E2E_MODE=look: waits for the window to open a day (or the welcome card), prints
// "e2e look: day <text>" in the same words and closes the window as a window manager would.
//
// Runs side by side split the work: PELKO_E2E_SHARE of PELKO_E2E_SHARES names this run's own share
// of the actions, pressed first; PELKO_E2E_PEERS (the other runs' outputs, joined by ':') tells
// what they pressed already, which this run leaves for what nobody pressed yet.
//
// Bounds: PELKO_E2E_TIMEOUT_S (whole run), PELKO_E2E_ACTIONS (presses). GUI thread only, but for
// the watchdog thread that ends a process whose window stopped answering.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include "e2e/e2e_support.h"
#include "e2e/monkey_keys.h"

namespace pelko_e2e {
namespace {

constexpr int TICK_MS = 25;
// After the window answered, this long for what the press started to show (animations, fetches).
constexpr int SETTLE_MS = 120;
constexpr int ESCAPE_KEYCODE = 9;
// A run that pressed nothing new for this many presses has seen what it can reach.
constexpr int STALE_LIMIT = 400;
// A run whose every action found was pressed (here or beside it) ends after this many presses
// found nothing new.
constexpr int COVERED_STALE = 100;
constexpr int MAX_COMBO_ROWS = 40;
constexpr int MAX_LEAD_TRIES = 4;
constexpr int MAX_PAGE_TRIES = 12;
constexpr int HIDDEN_WAIT_MS = 1000;
// The next start's day counts once it showed the same for this long.
constexpr int LOOK_STILL_MS = 3000;
constexpr const char* PREFIX = "e2e monkey: ";
// Why an entry found is not pressed after all (no colon: the script cuts the key off at the last).
constexpr const char* LEFT_REASON = "its list, opened again, no longer holds it";

// What is never pressed, and why. Matched as a part of the key.
struct Skip {
    const char* part;
    const char* reason;
};
constexpr Skip SKIPS[] = {
    {"QMessageBox 'Delete all sessions?' > QPushButton 'Yes'", "moves every recorded day to the trash"},
    {"'Open Release Page'", "opens a browser"},
    {"'Tallmere Website'", "opens a browser"},
    {"'Join Tallmere Discord'", "opens a browser"},
    {"'Tallmere YouTube Channel'", "opens a browser"},
    {"'View Documentation'", "opens a browser"},
    {"'Open folder'", "opens the desktop's file manager"},
    {"'Export'", "opens a desktop file dialog"},
    {"QFileDialog", "a desktop file dialog: closed by Escape"},
};

// Pressed only once nothing else new is in reach: each changes the whole session (a feed
// connected, another instrument, a bar hidden), and what the old state showed is gone after it.
constexpr const char* LATER[] = {
    "#connect_button", "#instrument_selector", "#instrument_menu > entry", "'Toggle Control Bar'", "'Toggle Timeline'",
};

// What closes the dialog it is in: whatever else the dialog holds is out of reach after it.
constexpr const char* CLOSERS[] = {"QPushButton 'Save'", "QPushButton 'Cancel'", "QPushButton 'OK'",
                                   "QPushButton 'Close'"};

// Whether Escape on `box` presses one of its buttons, as Qt picks it: the one set, else the Cancel
// button, else the only button, else the one button of the reject role, else the one of the no
// role (a Yes/No question's No).
bool has_escape_button(const QMessageBox& box) {
    if (box.escapeButton() != nullptr || box.button(QMessageBox::Cancel) != nullptr) return true;
    const QList<QAbstractButton*> buttons = box.buttons();
    if (buttons.size() == 1) return true;
    for (const QMessageBox::ButtonRole role : {QMessageBox::RejectRole, QMessageBox::NoRole}) {
        const auto n = std::count_if(buttons.begin(), buttons.end(),
                                     [&](QAbstractButton* b) { return box.buttonRole(b) == role; });
        if (n == 1) return true;
    }
    return false;
}

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The order new actions are taken in: what stays here first, what changes everything next, then
// a dialog's own closing buttons, its Escape last.
int fresh_rank(const std::string& key, bool escape) {
    if (escape) return 3;
    if (key.rfind("main > ", 0) != 0)
        for (const char* closer : CLOSERS)
            if (ends_with(key, closer)) return 2;
    for (const char* part : LATER)
        if (key.find(part) != std::string::npos) return 1;
    return 0;
}

const char* skip_reason(const std::string& key) {
    for (const Skip& s : SKIPS)
        if (key.find(s.part) != std::string::npos && std::string(s.part) != "QFileDialog") return s.reason;
    if (key.find("QFileDialog") != std::string::npos && key.find(" escape") == std::string::npos)
        return SKIPS[std::size(SKIPS) - 1].reason;
    return nullptr;
}

void say(const std::string& line) {
    std::fprintf(stderr, "%s%s\n", PREFIX, line.c_str());
    std::fflush(stderr);
}

// Scroll turns the wheel over a scroll bar until the widget its key names comes into view; it is
// not a press of its own.
enum class Kind { Click, Tab, SliderDrag, SliderClick, PageUp, PageDown, MenuEntry, ComboEntry, Escape, Scroll };

struct Action {
    Action(std::string key, Kind kind, QWidget* widget, int index = -1, QAction* action = nullptr)
        : key(std::move(key)), kind(kind), widget(widget), index(index), action(action) {}
    std::string key;
    Kind kind;
    QPointer<QWidget> widget;
    int index;
    QPointer<QAction> action;
};

// Where an entry of a combo box's list is pressed: its row, inside the list's width (the rows may
// be laid out wider than the popup shows them).
QPoint entry_point(const QAbstractItemView& view, const QModelIndex& index) {
    const QRect r = view.visualRect(index);
    if (r.isEmpty()) return {-1, -1};
    return {std::min(r.center().x(), view.viewport()->width() / 2), r.center().y()};
}

// The press lands on the widget itself, not on something drawn over it.
bool reachable_at(const QWidget* w, QPoint local) {
    if (!w->rect().contains(local)) return false;
    const QWidget* hit = QApplication::widgetAt(w->mapToGlobal(local));
    return hit != nullptr && (hit == w || w->isAncestorOf(hit));
}

bool usable(const QWidget* w) {
    return w->isVisible() && w->isEnabled() && shown_on_screen(w) && w->width() > 2 && w->height() > 2;
}

// The log lines the program wrote for Qt's own warnings and errors.
const QRegularExpression& qt_warning() {
    static const QRegularExpression re(QStringLiteral(R"(\[(WARNING|ERROR|CRITICAL) *\] [^ ]+: \[QT\])"));
    return re;
}

class Monkey final : public QObject {
public:
    explicit Monkey(bool look) : QObject(nullptr), _look(look) {
        _rng.seed(static_cast<unsigned>(env_int("PELKO_E2E_SEED", 1)));
        _overall_ms = env_int("PELKO_E2E_TIMEOUT_S", 240) * 1000;
        _max_actions = env_int("PELKO_E2E_ACTIONS", 600);
        _answer_ms = env_int("PELKO_E2E_ANSWER_MS", 2000);
        _shares = std::max(1, env_int("PELKO_E2E_SHARES", 1));
        _share = env_int("PELKO_E2E_SHARE", 0) % _shares;
        _logs = QString::fromStdString(env_text("TL_PELKO_DATA_DIR")) + QStringLiteral("/logs");
        for (const QString& peer : QString::fromStdString(env_text("PELKO_E2E_PEERS")).split(QLatin1Char(':'), Qt::SkipEmptyParts))
            _peers.emplace_back(peer.toStdString(), 0);
        if (const std::string allow = env_text("PELKO_E2E_QT_ALLOW"); !allow.empty())
            _allow = QRegularExpression(QString::fromStdString(allow));
        _overall.start();
        _phase_clock.start();
        _x = std::make_unique<XInput>();
        connect(&_tick, &QTimer::timeout, this, [this] { tick(); });
        _tick.start(TICK_MS);
        _watchdog = std::thread([this] { watch(); });
    }
    ~Monkey() override {
        _stop = true;
        if (_watchdog.joinable()) _watchdog.join();
    }
    Monkey(const Monkey&) = delete;
    Monkey& operator=(const Monkey&) = delete;

    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        _asked_ns = 0;
        return true;
    }

private:
    enum class Phase { Start, Click, Day, Explore, Answer, Settle, Leave, Close, Done };

    static long long now_ns() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Off the GUI thread: a window that does not answer in time cannot report it itself.
    void watch() {
        while (!_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const long long asked = _asked_ns;
            if (asked != 0 && now_ns() - asked > static_cast<long long>(_answer_ms) * 1000000) {
                std::fprintf(stderr, "%sFAILED after pressing %s: the window did not answer within %d ms\n", PREFIX,
                             _last_pressed_copy.c_str(), _answer_ms);
                std::fflush(stderr);
                ::_exit(4);
            }
        }
    }

    void fail(const std::string& why) {
        if (failed()) return;
        mark_failed();
        _tick.stop();
        say("FAILED after pressing " + (_last.empty() ? std::string("nothing") : _last) + ": " + why);
        report();
        if (QWidget* top = main_window()) QTimer::singleShot(0, top, [top] { top->close(); });
        QCoreApplication::exit(3);
    }

    void tick() {
        if (failed()) return;
        if (_overall.elapsed() > _overall_ms + 60000) return fail("the run did not end in time");
        switch (_phase) {
        case Phase::Start: return start();
        case Phase::Click: return click_demo();
        case Phase::Day: return wait_day();
        case Phase::Explore: return explore();
        case Phase::Answer:
            // The posted event answers; the watchdog bounds the wait.
            if (_asked_ns == 0) to(Phase::Settle);
            return;
        case Phase::Settle: return settle();
        case Phase::Leave: return leave();
        case Phase::Close: return wait_closed();
        case Phase::Done: return;
        }
    }

    void to(Phase phase) {
        _phase = phase;
        _phase_clock.start();
    }

    // ---- getting to the day

    void start() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return fail("the program runs on " + QGuiApplication::platformName().toStdString() + ", not on xcb");
        if (!_x->ok()) return fail("no X server with the test extension (XTest) to send input through");
        if (_look) return look();
        if (day_shown()) return begin_explore();
        // What opens before the day (the update offer at start) is pressed like the rest.
        if (!_look && (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr)) {
            _before_day = true;
            if (!_explore_clock.isValid()) _explore_clock.start();
            return explore();
        }
        auto* button = find_named<QAbstractButton>(TRY_DEMO_BUTTON);
        if (button && shown_on_screen(button) && button->isEnabled() && button->text() == QLatin1String("Try Demo") &&
            reachable_at(button, button->rect().center())) {
            if (_look) return look_done();
            // The pointer first, the press once the program has seen it there (as the demo mode
            // does): a press sent with the move can reach the window before the move is taken.
            const QPoint at = device_point(button, button->rect().center());
            if (QCursor::pos(button->screen()) != button->mapToGlobal(button->rect().center())) {
                _x->move(at);
                return;
            }
            _x->press();
            _x->release();
            return to(Phase::Click);
        }
        if (_phase_clock.isValid() && _phase_clock.elapsed() > 90000) fail("neither the day nor \"Try Demo\" showed");
        if (!_phase_clock.isValid()) _phase_clock.start();
    }

    void click_demo() {
        auto* button = find_named<QAbstractButton>(TRY_DEMO_BUTTON);
        if (!button || !button->isVisible() || !button->isEnabled()) return to(Phase::Day);
        if (_phase_clock.elapsed() <= 5000) return;
        // A press can be lost on its way (a loaded machine, the window manager's first click):
        // pressed again from the start, a few times, before the run counts as failed.
        if (++_demo_presses < DEMO_PRESSES) {
            say("\"Try Demo\" did not take the click; pressing it again");
            return to(Phase::Start);
        }
        fail("\"Try Demo\" did not take the click (" + std::to_string(DEMO_PRESSES) + " presses)");
    }

    bool day_shown() {
        QWidget* card = find_named<QWidget>(CARD);
        QSlider* slider = find_scrubber();
        return (!card || !card->isVisible()) && slider && shown_on_screen(slider) && slider->maximum() > 0 &&
               slider->value() == slider->maximum();
    }

    void wait_day() {
        if (day_shown()) return begin_explore();
        if (_phase_clock.elapsed() > 120000) fail("the sample day did not open");
    }

    // What the window shows as its day, in words both modes print alike.
    static std::string day_text() {
        std::string text;
        if (auto* label = find_named<QLabel>("inst_label")) text += label->text().toStdString();
        if (QSlider* slider = find_scrubber()) text += " / " + std::to_string(slider->maximum() + 1) + " snapshots";
        if (QWidget* card = find_named<QWidget>(CARD); card && card->isVisible()) text += " / welcome card";
        return text;
    }

    // The next start: what opens over the window (the update offer) is closed by Escape; the day
    // counts once its words held for a while (a day still loading shows fewer snapshots).
    void look() {
        if (_phase_clock.elapsed() > 120000) return fail("the window showed no day: " + day_text());
        QWidget* open = QApplication::activePopupWidget();
        if (open == nullptr) open = QApplication::activeModalWidget();
        if (open != nullptr) {
            if (!_look_clock.isValid() || _look_clock.elapsed() > 1000) {
                _x->move(device_point(open, QPoint(4, 4)));
                _x->key(ESCAPE_KEYCODE);
                _look_clock.start();
            }
            _seen.clear();
            return;
        }
        QWidget* top = main_window();
        if (top == nullptr || !shown_on_screen(top)) return;
        const std::string now = day_text();
        if (now != _seen) {
            _seen = now;
            _look_clock.start();
            return;
        }
        if (_look_clock.elapsed() >= LOOK_STILL_MS) look_done();
    }

    void look_done() {
        std::fprintf(stderr, "e2e look: day %s\n", day_text().c_str());
        std::fflush(stderr);
        _look = false;  // closing is the same road as the monkey's own
        _reported = true;
        close_window();
    }

    void begin_explore() {
        _before_day = false;
        say("the day is open: " + day_text());
        if (!_explore_clock.isValid()) _explore_clock.start();
        to(Phase::Explore);
    }

    // ---- what can be pressed here

    // There is no window manager here to keep a dialog above the windows of its program: a main
    // window kept on top ("Always on top") or a floating panel raised when its flags change
    // covers an open dialog. Raised back, as a window manager would, at most once a second;
    // true when it was.
    bool raise_covered_dialog() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || QApplication::activePopupWidget() != nullptr || !shown_on_screen(modal)) return false;
        if (_raised.isValid() && _raised.elapsed() < 1000) return false;
        const QRect r = modal->rect();
        bool covered = false;
        for (int i = 1; i <= 3 && !covered; ++i)
            for (int j = 1; j <= 3 && !covered; ++j) {
                const QWidget* hit = QApplication::widgetAt(
                    modal->mapToGlobal(QPoint(r.width() * i / 4, r.height() * j / 4)));
                if (hit == nullptr || hit->inherits("QTipLabel")) continue;
                const QWidget* top = hit->window();
                bool own = top == modal;
                for (const QWidget* p = top->parentWidget(); p != nullptr && !own; p = p->parentWidget())
                    own = p->window() == modal;
                covered = !own;
            }
        if (!covered) return false;
        say("raised " + describe(modal) + " over a window that covered it");
        modal->raise();
        _raised.start();
        return true;
    }

    // Where the user is: the open popup, else the open dialog, else the main window.
    static QWidget* current_root() {
        QWidget* root = QApplication::activePopupWidget();
        if (root == nullptr) root = QApplication::activeModalWidget();
        if (root == nullptr) root = main_window();
        return root;
    }

    // A widget scrolled out of its area's view: the wheel over the area's scroll bar brings it
    // in, as a user would scroll to it. The notches to turn (negative: up) go in the index.
    static void add_scroll_to(std::vector<Action>& found, QWidget* w, const QWidget* root, const char* what = "") {
        for (QWidget* p = w->parentWidget(); p != nullptr && p != root; p = p->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(p);
            if (area == nullptr) continue;
            QScrollBar* bar = area->verticalScrollBar();
            QWidget* view = area->viewport();
            if (bar == nullptr || !usable(bar) || bar->maximum() <= bar->minimum() ||
                !reachable_at(bar, bar->rect().center()) || !view->isAncestorOf(w))
                return;
            const int y = w->mapTo(view, w->rect().center()).y();
            if (y >= 0 && y < view->height()) return;  // in view, but covered by something else
            const int off = y < 0 ? y - view->height() / 4 : y - view->height() * 3 / 4;
            const int per_notch = std::max(1, 3 * bar->singleStep());
            const int notches = std::clamp(off / per_notch + (off < 0 ? -1 : 1), -15, 15);
            found.emplace_back(key_of(w) + what, Kind::Scroll, bar, notches);
            return;
        }
    }

    std::vector<Action> reachable() {
        std::vector<Action> found;
        QWidget* root = current_root();
        if (root == nullptr || !shown_on_screen(root)) return found;
        if (auto* menu = qobject_cast<QMenu*>(root)) {
            const std::string top = window_key(menu) + " > ";
            for (QAction* a : menu->actions()) {
                if (a->isSeparator() || !a->isVisible() || !a->isEnabled()) continue;
                const QRect r = menu->actionGeometry(a);
                if (r.isEmpty() || !menu->rect().contains(r.center())) continue;
                found.emplace_back(top + "entry " + quoted(a->text()), Kind::MenuEntry, menu, -1, a);
            }
            return found;
        }
        if (root->inherits("QComboBoxPrivateContainer")) {
            auto* combo = qobject_cast<QComboBox*>(root->parentWidget());
            auto* view = root->findChild<QAbstractItemView*>();
            if (combo == nullptr || view == nullptr) return found;
            const std::string top = key_of(combo) + " > entry ";
            for (int row = 0; row < std::min(combo->count(), MAX_COMBO_ROWS); ++row) {
                const QModelIndex index = view->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
                if (!(view->model()->flags(index) & Qt::ItemIsEnabled)) continue;
                const std::string key = top + quoted(combo->itemText(row));
                const int y = entry_point(*view, index).y();
                if (view->viewport()->rect().contains(entry_point(*view, index)))
                    found.emplace_back(key, Kind::ComboEntry, view->viewport(), row, nullptr);
                else if (view->visualRect(index).isValid())
                    // A popup cut by the screen's edge shows a few rows around the current one: the
                    // wheel over the list brings the others into view.
                    found.emplace_back(key, Kind::Scroll, view->viewport(), y < 0 ? -1 : 1);
            }
            return found;
        }
        const bool modal = root != main_window();
        // Escape on a message box that has an escape button is that button, pressed as one of the
        // box's own: not an action of its own.
        const auto* box = qobject_cast<QMessageBox*>(root);
        if (modal && (box == nullptr || !has_escape_button(*box)))
            found.emplace_back(window_key(root) + " > escape", Kind::Escape, root);
        const QList<QWidget*> widgets = root->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            if (w->window() != root || !usable(w)) continue;
            if (auto* tabs = qobject_cast<QTabBar*>(w)) {
                for (int i = 0; i < tabs->count(); ++i)
                    if (tabs->isTabEnabled(i) && tabs->isTabVisible(i) && reachable_at(tabs, tabs->tabRect(i).center()))
                        found.emplace_back(key_of(tabs) + " tab " + quoted(tabs->tabText(i)), Kind::Tab, tabs, i);
                continue;
            }
            if (auto* slider = qobject_cast<QSlider*>(w)) {
                if (!reachable_at(slider, slider->rect().center())) {
                    add_scroll_to(found, slider, root, " drag");
                    continue;
                }
                found.emplace_back(key_of(slider) + " drag", Kind::SliderDrag, slider);
                found.emplace_back(key_of(slider) + " click", Kind::SliderClick, slider);
                continue;
            }
            // A scroll bar pages: what a settings drawer holds below its fold comes into reach.
            if (auto* bar = qobject_cast<QScrollBar*>(w)) {
                if (bar->maximum() <= bar->minimum() || !reachable_at(bar, bar->rect().center())) continue;
                found.emplace_back(key_of(bar) + " page up", Kind::PageUp, bar);
                found.emplace_back(key_of(bar) + " page down", Kind::PageDown, bar);
                continue;
            }
            if (qobject_cast<QComboBox*>(w) != nullptr || qobject_cast<QAbstractButton*>(w) != nullptr) {
                // A tab bar's own scroll arrows come and go with the width: not a user's target.
                if (qobject_cast<QTabBar*>(w->parentWidget()) != nullptr) continue;
                if (!reachable_at(w, w->rect().center())) {
                    add_scroll_to(found, w, root);
                    continue;
                }
                found.emplace_back(key_of(w), Kind::Click, w);
            }
        }
        // A modal surface with nothing of its own to press (the colour picker's screen overlay)
        // takes a click where it is.
        const bool own_nothing =
            std::all_of(found.begin(), found.end(), [](const Action& a) { return a.kind == Kind::Escape; });
        if (modal && own_nothing && reachable_at(root, root->rect().center()))
            found.emplace_back(window_key(root) + " > click", Kind::Click, root);
        return found;
    }

    // Where the user is, for a failure's message.
    static std::string context() {
        std::string text = "popup " + describe(QApplication::activePopupWidget()) + ", dialog " +
                           describe(QApplication::activeModalWidget());
        if (QWidget* popup = QApplication::activePopupWidget())
            text += " (parent " + describe(popup->parentWidget()) + ", " +
                    (shown_on_screen(popup) ? "shown" : "not shown") + ")";
        return text;
    }

    // ---- choosing and pressing

    void explore() {
        if (_before_day && QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr)
            return to(Phase::Start);
        if (_overall.elapsed() > _overall_ms || _pressed_count >= _max_actions || _stale >= STALE_LIMIT)
            return to(Phase::Leave);
        if (raise_covered_dialog()) return;
        std::vector<Action> here = reachable();
        QWidget* root = current_root();
        const bool left_behind = root != _last_root && (_last_root.isNull() || !_last_root->isVisible());
        std::set<std::string> keys_here;
        for (const Action& a : here) {
            keys_here.insert(a.key);
            if (_found.insert(a.key).second) {
                _since_new = 0;
                // What shows once the window of the last press has closed was not opened by it.
                _opener[a.key] = left_behind ? std::string() : _last;
                // Every way back to it is worth a try again.
                std::string at = _opener[a.key];
                for (int depth = 0; depth < 12 && !at.empty(); ++depth) {
                    _lead_tries.erase(at);
                    auto it = _opener.find(at);
                    at = it == _opener.end() ? std::string() : it->second;
                }
                if (const char* reason = skip_reason(a.key)) {
                    _skipped.insert(a.key);
                    say("skipped " + a.key + ": " + reason);
                } else {
                    say("found " + a.key);
                }
            }
        }
        note_list(root);
        std::vector<const Action*> pressable;
        for (const Action& a : here)
            if (_skipped.count(a.key) == 0) pressable.push_back(&a);
        if (pressable.empty()) {
            // Nothing to press here yet (a popup still opening, a dialog still fading in).
            if (_phase_clock.elapsed() > 30000) fail("nothing to press for 30 s in " + context());
            return;
        }
        _waiting = false;
        const Action* chosen = choose(pressable, keys_here);
        if (_waiting) return;  // looked at again on the next tick
        if (chosen == nullptr) return to(Phase::Leave);
        note_combo_return(*chosen, pressable, root);
        press(*chosen);
    }

    // How much a key not pressed here is wanted: 0 in this run's own share, 1 in another's, 2 when
    // a run beside this one pressed it already.
    int want_tier(const std::string& key) const {
        if (_peer_pressed.count(key) != 0) return 2;
        return own(key) ? 0 : 1;
    }

    // First what was not pressed yet (what no run pressed before what another run did; by rank),
    // then what opened something not pressed yet; now and then anything, so states that only a
    // repeat reaches are seen too.
    const Action* choose(const std::vector<const Action*>& pressable, const std::set<std::string>& keys_here) {
        read_peers();
        if (!_combo_return.key.empty()) {
            if (const Action* back = combo_return(pressable)) return back;
            if (_waiting) return nullptr;
        }
        std::vector<const Action*> fresh;
        int best_rank = 1000;
        for (const Action* a : pressable) {
            if (_pressed.count(a->key) != 0) continue;
            const int tier = want_tier(a->key);
            // What a run beside this one pressed comes after everything nobody pressed, a dialog's
            // closers included: that is how this run reaches them.
            const int rank = tier == 2 ? 100 + fresh_rank(a->key, a->kind == Kind::Escape)
                                       : 2 * fresh_rank(a->key, a->kind == Kind::Escape) + tier;
            if (rank < best_rank) fresh.clear();
            if (rank <= best_rank) fresh.push_back(a);
            best_rank = std::min(best_rank, rank);
        }
        if (!fresh.empty()) return pick(fresh);
        if (const Action* page = page_to_hidden(pressable, keys_here)) return page;
        if (_waiting) return nullptr;
        // Each way back with the fewest presses to what it leads to: the nearest are taken first,
        // to the most wanted actions left that a way from here leads to (this run's own share,
        // then what no run pressed yet, then the rest).
        std::map<std::string, int> leads;
        for (int tier = 0; tier <= 2 && leads.empty(); ++tier) {
            for (const std::string& key : _found) {
                if (_pressed.count(key) != 0 || _skipped.count(key) != 0 || want_tier(key) != tier) continue;
                std::string at = key;
                for (int depth = 0; depth < 12 && !at.empty(); ++depth) {
                    auto it = _opener.find(at);
                    if (it == _opener.end()) break;
                    at = it->second;
                    if (keys_here.count(at) != 0) {
                        auto [lead, added] = leads.emplace(at, depth);
                        if (!added) lead->second = std::min(lead->second, depth);
                        break;
                    }
                }
            }
            // A key can name several widgets (one drawer button in each panel): a way back that
            // led nowhere new a few times through each of them is not taken again until something
            // new shows.
            for (auto it = leads.begin(); it != leads.end();)
                it = _lead_tries[it->first] >= MAX_LEAD_TRIES * same_key(pressable, it->first) ? leads.erase(it)
                                                                                               : std::next(it);
        }
        int nearest = 12;
        for (const auto& [key, depth] : leads) nearest = std::min(nearest, depth);
        std::vector<const Action*> leading;
        for (const Action* a : pressable)
            if (auto it = leads.find(a->key); it != leads.end() && it->second == nearest) leading.push_back(a);
        const bool at_main = QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr;
        // Done once every action found here or beside this run was pressed, here or beside it,
        // and a while of pressing found nothing new.
        if (at_main && _since_new >= COVERED_STALE && all_covered()) return nullptr;
        if (!leading.empty() && std::uniform_int_distribution<int>(0, 9)(_rng) != 0) {
            // The widgets one key names are tried in turn, in the tree's order, not at random: a
            // way back through the one panel that holds what is wanted is then reached for sure.
            const std::string& key = pick(leading)->key;
            std::vector<const Action*> named;
            for (const Action* a : pressable)
                if (a->key == key) named.push_back(a);
            const Action* lead = named[static_cast<std::size_t>(_lead_tries[key]) % named.size()];
            ++_lead_tries[lead->key];
            _recent_leads.push_back(lead->key);
            return lead;
        }
        // Nothing new behind this dialog: mostly leave it, rather than wander through it.
        if (!at_main && leading.empty() && std::uniform_int_distribution<int>(0, 9)(_rng) < 7)
            for (const Action* a : pressable)
                if (a->kind == Kind::Escape) return a;
        // A press at random: not one that changes the whole session (an instrument switch costs
        // seconds and shows nothing new the tenth time), unless nothing else is here.
        std::vector<const Action*> light;
        for (const Action* a : pressable)
            if (fresh_rank(a->key, false) != 1) light.push_back(a);
        return pick(light.empty() ? pressable : light);
    }

    // A dialog that lists something new not in reach now: it may still be settling (a popup's
    // fade, a page being laid out), so it is looked at again for a moment; then it is paged
    // through, as what is scrolled out of view comes into reach that way.
    const Action* page_to_hidden(const std::vector<const Action*>& pressable, const std::set<std::string>& keys_here) {
        QWidget* root = current_root();
        if (root == nullptr || root == main_window() || qobject_cast<QMenu*>(root) != nullptr ||
            root->inherits("QComboBoxPrivateContainer"))
            return nullptr;
        const std::string prefix = window_key(root) + " > ";
        bool hidden = false;
        for (const std::string& key : _found)
            if (key.rfind(prefix, 0) == 0 && _pressed.count(key) == 0 && _skipped.count(key) == 0 &&
                keys_here.count(key) == 0) {
                hidden = true;
                break;
            }
        if (!hidden) return nullptr;
        if (std::getenv("PELKO_E2E_DEBUG") != nullptr && !_hidden_wait.isValid()) debug_reach(root);
        if (!_hidden_wait.isValid()) _hidden_wait.start();
        if (_hidden_wait.elapsed() < HIDDEN_WAIT_MS) {
            _waiting = true;
            return nullptr;
        }
        // Bounded for the whole run: what paging did not bring into view a few times is not in
        // this page's scrolled-out part (a row shown only in another state).
        int& tries = _page_tries[prefix];
        if (tries >= MAX_PAGE_TRIES) return nullptr;
        std::vector<const Action*> pages;
        for (const Action* a : pressable)
            if (a->kind == Kind::PageUp || a->kind == Kind::PageDown) pages.push_back(a);
        if (pages.empty()) return nullptr;
        ++tries;
        return pick(pages);
    }

    // Why each button or combo of a surface is out of reach: a look for whoever tunes the walk.
    static void debug_reach(QWidget* root) {
        const QRect g = root->geometry();
        const QRect sc = root->screen() ? root->screen()->geometry() : QRect();
        say("debug root " + describe(root) + " at " + std::to_string(g.x()) + "," + std::to_string(g.y()) + " " +
            std::to_string(g.width()) + "x" + std::to_string(g.height()) + " on screen " + std::to_string(sc.width()) +
            "x" + std::to_string(sc.height()));
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (qobject_cast<QComboBox*>(w) == nullptr && qobject_cast<QAbstractButton*>(w) == nullptr) continue;
            if (!w->isVisible()) continue;
            const QWidget* hit = QApplication::widgetAt(w->mapToGlobal(w->rect().center()));
            say("debug " + key_of(w) + ": enabled " + std::to_string(w->isEnabled()) + " shown " +
                std::to_string(shown_on_screen(w)) + " size " + std::to_string(w->width()) + "x" +
                std::to_string(w->height()) + " at y " + std::to_string(w->mapToGlobal(QPoint(0, 0)).y()) + " hit " +
                describe(hit));
        }
    }

    // Runs side by side split the actions by a hash of the key: each takes its own share first,
    // so together they reach more than each alone (FNV-1a: the same in every run).
    bool own(const std::string& key) const {
        std::uint32_t h = 2166136261u;
        for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return static_cast<int>(h % static_cast<std::uint32_t>(_shares)) == _share;
    }

    // What the runs beside this one pressed, from their outputs (PELKO_E2E_PEERS, files joined by
    // ':'): read at most once a second, whole lines only.
    void read_peers() {
        if (_peers.empty() || (_peers_read.isValid() && _peers_read.elapsed() < 1000)) return;
        _peers_read.start();
        static const std::string pressed = std::string(PREFIX) + "pressed ";
        static const std::string found = std::string(PREFIX) + "found ";
        static const std::string skipped = std::string(PREFIX) + "skipped ";
        static const std::string left = std::string(PREFIX) + "left ";
        for (auto& [path, offset] : _peers) {
            QFile file(QString::fromStdString(path));
            if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) continue;
            const QByteArray more = file.readAll();
            const qsizetype end = more.lastIndexOf('\n');
            if (end < 0) continue;
            offset += end + 1;
            for (const QByteArray& line : more.left(end).split('\n')) {
                if (line.startsWith(pressed.c_str())) {
                    _peer_pressed.insert(line.mid(qsizetype(pressed.size())).toStdString());
                } else if (line.startsWith(found.c_str()) && !line.contains(", pressed ")) {
                    _peer_found.insert(line.mid(qsizetype(found.size())).toStdString());
                } else if (line.startsWith(left.c_str())) {
                    const std::string rest = line.mid(qsizetype(left.size())).toStdString();
                    if (const std::string tail = std::string(": ") + LEFT_REASON; ends_with(rest, tail))
                        _peer_left.insert(rest.substr(0, rest.size() - tail.size()));
                } else if (line.startsWith(skipped.c_str())) {
                    // "skipped <key>: <reason>", the reason one of the skip list's.
                    const std::string rest = line.mid(qsizetype(skipped.size())).toStdString();
                    for (const Skip& skip : SKIPS)
                        if (const std::string tail = std::string(": ") + skip.reason; ends_with(rest, tail)) {
                            _peer_skipped.insert(rest.substr(0, rest.size() - tail.size()));
                            break;
                        }
                }
            }
        }
    }

    // Every action found, here or beside this run, was pressed here or beside it (or skipped, or left
    // with the state whose list held it: the same account the script keeps).
    bool all_covered() const {
        auto covered = [this](const std::string& key) {
            return _pressed.count(key) != 0 || _peer_pressed.count(key) != 0 || _skipped.count(key) != 0 ||
                   _peer_skipped.count(key) != 0 || _left.count(key) != 0 || _peer_left.count(key) != 0;
        };
        return std::all_of(_found.begin(), _found.end(), covered) &&
               std::all_of(_peer_found.begin(), _peer_found.end(), covered);
    }

    // What a dropdown lists can hang on the session's state (the measures a bar chart offers hang on
    // the data of the instrument and feed shown): once one of its entries is pressed, that same
    // dropdown is opened again next while it lists an entry nobody pressed, before anything else
    // changes that state. Only one entry is pressed per opening, and that press may itself change
    // what the list holds: what the list no longer holds then is told left (note_list).
    void note_combo_return(const Action& chosen, const std::vector<const Action*>& pressable, QWidget* root) {
        _combo_return = ComboReturn{};
        if (chosen.kind != Kind::ComboEntry || root == nullptr) return;
        auto* combo = qobject_cast<QComboBox*>(root->parentWidget());
        if (combo == nullptr) return;
        for (const Action* a : pressable)
            if (a != &chosen && _pressed.count(a->key) == 0 && _peer_pressed.count(a->key) == 0) {
                _combo_return = ComboReturn{combo, key_of(combo), {}};
                return;
            }
    }

    // The press that opens the dropdown to return to: the same widget where it is in reach (another
    // of the same key may list other entries), else one of its key in its place (a drawer built
    // anew). One that is not in reach yet (a drawer still laying out after the press) is waited
    // for a moment; after that the ways back take over.
    const Action* combo_return(const std::vector<const Action*>& pressable) {
        QWidget* root = current_root();
        if (root != nullptr && root->inherits("QComboBoxPrivateContainer") &&
            root->parentWidget() == _combo_return.combo.data()) {
            _combo_return = ComboReturn{};
            return nullptr;
        }
        const Action* same_key = nullptr;
        for (const Action* a : pressable) {
            if (a->key != _combo_return.key || a->kind != Kind::Click) continue;
            if (a->widget.data() == _combo_return.combo.data()) {
                _combo_return = ComboReturn{};
                return a;
            }
            if (same_key == nullptr) same_key = a;
        }
        if (same_key != nullptr && _combo_return.combo.isNull()) {
            _combo_return = ComboReturn{};
            return same_key;
        }
        if (!_combo_return.waited.isValid()) _combo_return.waited.start();
        if (_combo_return.waited.elapsed() < HIDDEN_WAIT_MS) {
            _waiting = true;
            return nullptr;
        }
        _combo_return = ComboReturn{};
        return nullptr;
    }

    // What an open list (a dropdown's or a menu's) holds now, by key, whatever of it is scrolled out
    // of view, and the prefix its entries' keys start with. Empty for any other surface.
    static std::pair<std::string, std::set<std::string>> list_of(QWidget* root) {
        std::set<std::string> keys;
        if (auto* menu = qobject_cast<QMenu*>(root)) {
            const std::string top = window_key(menu) + " > entry ";
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && a->isVisible() && a->isEnabled()) keys.insert(top + quoted(a->text()));
            return {top, keys};
        }
        if (root == nullptr || !root->inherits("QComboBoxPrivateContainer")) return {};
        auto* combo = qobject_cast<QComboBox*>(root->parentWidget());
        auto* view = root->findChild<QAbstractItemView*>();
        if (combo == nullptr || view == nullptr) return {};
        const std::string top = key_of(combo) + " > entry ";
        for (int row = 0; row < std::min(combo->count(), MAX_COMBO_ROWS); ++row) {
            const QModelIndex index = view->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
            if (view->model()->flags(index) & Qt::ItemIsEnabled) keys.insert(top + quoted(combo->itemText(row)));
        }
        return {top, keys};
    }

    // A list's entries hang on the state it was opened in (a dropdown of a panel's sources names them
    // for the feed the panel shows): an entry that this list, opened again, no longer holds was left
    // with the state that held it, and is said so ("left <key>: <reason>"), unless it was pressed
    // here or beside. It stays a way back's goal: a later state that lists it again has it pressed.
    // Judged against the very list that held it (another of the same key may list other entries),
    // or one in its place once that one is gone.
    void note_list(QWidget* root) {
        const auto [prefix, keys] = list_of(root);
        if (prefix.empty()) return;
        QObject* owner = qobject_cast<QMenu*>(root) != nullptr ? static_cast<QObject*>(root) : root->parentWidget();
        for (auto& [key, held_by] : _listed_in) {
            if (key.rfind(prefix, 0) != 0 || keys.count(key) != 0 || (held_by != owner && !held_by.isNull())) continue;
            if (_pressed.count(key) != 0 || _peer_pressed.count(key) != 0 || _skipped.count(key) != 0 ||
                !_left.insert(key).second)
                continue;
            say("left " + key + ": " + LEFT_REASON);
        }
        for (const std::string& key : keys) _listed_in[key] = owner;
    }

    static int same_key(const std::vector<const Action*>& pressable, const std::string& key) {
        return std::max(1, static_cast<int>(std::count_if(pressable.begin(), pressable.end(),
                                                          [&key](const Action* a) { return a->key == key; })));
    }

    const Action* pick(const std::vector<const Action*>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(_rng)];
    }

    void press(const Action& a) {
        _hidden_wait.invalidate();
        if (a.kind == Kind::Scroll) {
            // Turning the wheel is not the press the key names: that comes once it is in view.
            ++_pressed_count;
            _last_pressed_copy = "scroll to " + a.key;
            QWidget* bar = a.widget;
            _x->move(device_point(bar, bar->rect().center()));
            const int button = a.index < 0 ? 4 : 5;
            for (int i = 0; i < std::abs(a.index); ++i) {
                _x->press(button);
                _x->release(button);
            }
            ask_answer();
            return;
        }
        _last_root = current_root();
        ++_since_new;
        if (_pressed.insert(a.key).second) {
            _stale = 0;
            // The ways back taken to get here led somewhere: they may be taken again.
            for (const std::string& lead : _recent_leads) _lead_tries.erase(lead);
            _recent_leads.clear();
        } else {
            ++_stale;
        }
        ++_pressed_count;
        _last = a.key;
        _last_pressed_copy = a.key;
        say("pressed " + a.key);
        QWidget* w = a.widget;
        switch (a.kind) {
        case Kind::Click: click_at(device_point(w, w->rect().center())); break;
        case Kind::Tab: {
            auto* tabs = static_cast<QTabBar*>(w);
            click_at(device_point(tabs, tabs->tabRect(a.index).center()));
            break;
        }
        case Kind::MenuEntry: {
            auto* menu = static_cast<QMenu*>(w);
            click_at(device_point(menu, menu->actionGeometry(a.action).center()));
            break;
        }
        case Kind::ComboEntry: {
            auto* view = qobject_cast<QAbstractItemView*>(w->parentWidget());
            auto* combo = view ? qobject_cast<QComboBox*>(view->window()->parentWidget()) : nullptr;
            if (view == nullptr || combo == nullptr) break;
            const QModelIndex index = view->model()->index(a.index, combo->modelColumn(), combo->rootModelIndex());
            click_at(device_point(w, entry_point(*view, index)));
            break;
        }
        case Kind::SliderDrag:
        case Kind::SliderClick: slide(*static_cast<QSlider*>(w), a.kind == Kind::SliderDrag); break;
        case Kind::PageUp:
        case Kind::PageDown: {
            // A fifth of the way from the end: the groove, past the arrows.
            auto* bar = static_cast<QScrollBar*>(w);
            const bool down = a.kind == Kind::PageDown;
            const QPoint p = bar->orientation() == Qt::Vertical
                                 ? QPoint(bar->width() / 2, down ? bar->height() * 4 / 5 : bar->height() / 5)
                                 : QPoint(down ? bar->width() * 4 / 5 : bar->width() / 5, bar->height() / 2);
            click_at(device_point(bar, p));
            break;
        }
        case Kind::Scroll: break;  // turned above
        case Kind::Escape:
            // The key goes to the window under the pointer when nothing holds the focus.
            _x->move(device_point(w, QPoint(4, 4)));
            _x->key(ESCAPE_KEYCODE);
            break;
        }
        ask_answer();
    }

    void click_at(QPoint device) {
        _x->move(device);
        _x->press();
        _x->release();
    }

    // A drag of the handle to a drawn place of the groove, or a click on the groove away from it.
    void slide(const QSlider& slider, bool drag) {
        const SliderGeometry g = slider_geometry(slider);
        const bool horizontal = slider.orientation() == Qt::Horizontal;
        const int length = horizontal ? slider.width() : slider.height();
        const int across = horizontal ? g.handle.center().y() : g.handle.center().x();
        auto at = [&](int along) {
            return device_point(&slider, horizontal ? QPoint(along, across) : QPoint(across, along));
        };
        const int handle_at = horizontal ? g.handle.center().x() : g.handle.center().y();
        const int target = std::uniform_int_distribution<int>(2, std::max(3, length - 3))(_rng);
        if (drag) {
            _x->move(at(handle_at));
            _x->press();
            constexpr int STEPS = 5;
            for (int i = 1; i <= STEPS; ++i) _x->move(at(handle_at + (target - handle_at) * i / STEPS));
            _x->release();
            return;
        }
        const int half = (horizontal ? g.handle.width() : g.handle.height()) / 2 + 2;
        int place = target;
        if (std::abs(place - handle_at) <= half) place = handle_at + (handle_at < length / 2 ? 3 : -3) * half;
        click_at(at(std::clamp(place, 1, length - 2)));
    }

    // ---- after each press

    void ask_answer() {
        _asked_ns = now_ns();
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        to(Phase::Answer);
    }

    void settle() {
        if (_phase_clock.elapsed() < SETTLE_MS) return;
        if (!check_log()) return;
        to(Phase::Explore);
    }

    // New lines of the day's log: a Qt warning not allowed by PELKO_E2E_QT_ALLOW fails the run.
    bool check_log() {
        const QDir dir(_logs);
        for (const QString& name : dir.entryList({QStringLiteral("Pelko_logs_*.log")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) continue;
            qint64& offset = _log_offsets[name.toStdString()];
            if (!file.seek(offset)) continue;
            const QByteArray more = file.readAll();
            const qsizetype end = more.lastIndexOf('\n');
            if (end < 0) continue;
            offset += end + 1;
            for (const QByteArray& line : more.left(end).split('\n')) {
                const QString text = QString::fromUtf8(line);
                if (!qt_warning().match(text).hasMatch()) continue;
                if (_allow && _allow->match(text).hasMatch()) continue;
                fail("the program logged a Qt warning: " + text.toStdString());
                return false;
            }
        }
        return true;
    }

    // ---- the end

    // Popups and dialogs are closed by Escape, bounded, before the window is.
    void leave() {
        QWidget* open = QApplication::activePopupWidget();
        if (open == nullptr) open = QApplication::activeModalWidget();
        if (open == nullptr) {
            if (!check_log()) return;
            // The last press may still be switching the day (an instrument change ends a feed's
            // connection first): the day counts once its words held for a while, as at the next start.
            const std::string now = day_text();
            if (now != _seen || !_look_clock.isValid()) {
                _seen = now;
                _look_clock.start();
                return;
            }
            if (_look_clock.elapsed() < LOOK_STILL_MS) return;
            say("day " + now);
            report();
            return close_window();
        }
        if (_phase_clock.elapsed() < SETTLE_MS) return;
        if (++_escapes > 20) return fail("a popup or dialog did not close on Escape: " + describe(open));
        _last = window_key(open) + " > escape (leaving)";
        _x->move(device_point(open, QPoint(4, 4)));
        _x->key(ESCAPE_KEYCODE);
        _phase_clock.start();
    }

    void close_window() {
        QWidget* top = main_window();
        if (!top || !top->windowHandle()) return fail("no main window to close");
        _x->request_close(static_cast<xcb_window_t>(top->windowHandle()->winId()));
        to(Phase::Close);
    }

    void wait_closed() {
        if (main_window() == nullptr) {
            _tick.stop();
            return to(Phase::Done);
        }
        if (_phase_clock.elapsed() > 30000) return fail("the window did not close");
        // A request that reached a native window the program was just replacing (a flag change
        // makes a new one) is lost: asked again, as a user would click again, and said.
        if (_phase_clock.elapsed() > 5000 * (_close_requests + 1)) {
            QWidget* top = main_window();
            if (!top || !top->windowHandle()) return;
            ++_close_requests;
            say("asked again to close the window (" + std::to_string(_close_requests + 1) + ")");
            _x->request_close(static_cast<xcb_window_t>(top->windowHandle()->winId()));
        }
    }

    void report() {
        if (_look || _reported) return;
        _reported = true;
        say("found " + std::to_string(_found.size()) + ", pressed " + std::to_string(_pressed.size()) + " (" +
            std::to_string(_pressed_count) + " presses), skipped " + std::to_string(_skipped.size()) + ", left " +
            std::to_string(_left.size()) + " in " +
            std::to_string(_explore_clock.isValid() ? _explore_clock.elapsed() / 1000 : 0) + " s");
    }

    bool _look;
    std::mt19937 _rng;
    int _overall_ms = 0;
    int _max_actions = 0;
    int _answer_ms = 0;
    int _shares = 1;
    int _share = 0;
    QString _logs;
    std::optional<QRegularExpression> _allow;
    std::map<std::string, qint64> _log_offsets;
    std::unique_ptr<XInput> _x;
    QTimer _tick;
    QElapsedTimer _overall;
    QElapsedTimer _phase_clock;
    QElapsedTimer _explore_clock;
    QElapsedTimer _look_clock;
    std::string _seen;
    Phase _phase = Phase::Start;

    std::set<std::string> _found;
    std::set<std::string> _pressed;
    std::set<std::string> _skipped;
    // The press after which a key was first seen: the way back to it.
    std::map<std::string, std::string> _opener;
    // The outputs of the runs beside this one, each with how far it was read, and what they pressed.
    std::vector<std::pair<std::string, qint64>> _peers;
    std::set<std::string> _peer_pressed;
    std::set<std::string> _peer_found;
    std::set<std::string> _peer_skipped;
    QElapsedTimer _peers_read;
    // How often each way back was taken since something new was last found.
    std::map<std::string, int> _lead_tries;
    // The dropdown to open again next, when one is, and since when it is waited for.
    struct ComboReturn {
        QPointer<QComboBox> combo;
        std::string key;
        QElapsedTimer waited;
    };
    ComboReturn _combo_return;
    // The list (dropdown or menu) that last held each entry, and the entries left with the state
    // whose list held them, here and beside this run.
    std::map<std::string, QPointer<QObject>> _listed_in;
    std::set<std::string> _left;
    std::set<std::string> _peer_left;
    // How often each dialog page was paged through for what it lists out of reach.
    std::map<std::string, int> _page_tries;
    // The ways back taken since the last press of something not pressed before.
    std::vector<std::string> _recent_leads;
    // Since when the dialog here lists something new out of reach, and whether this tick waits.
    QElapsedTimer _hidden_wait;
    QElapsedTimer _raised;
    bool _waiting = false;
    std::string _last;
    QPointer<QWidget> _last_root;
    int _pressed_count = 0;
    int _stale = 0;
    int _since_new = 0;
    int _escapes = 0;
    int _close_requests = 0;
    bool _reported = false;
    // Pressing what opened before the day; back to waiting for it once that closed.
    bool _before_day = false;
    // Presses of "Try Demo" so far that it did not take.
    int _demo_presses = 0;
    static constexpr int DEMO_PRESSES = 3;

    std::atomic<long long> _asked_ns{0};
    std::atomic<bool> _stop{false};
    // What the watchdog prints: written before each press's question, read only after it.
    std::string _last_pressed_copy;
    std::thread _watchdog;
};

void start(bool look) {
    auto* monkey = new Monkey(look);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, monkey, [monkey] { monkey->deleteLater(); });
}

}  // namespace

void start_monkey() { start(false); }
void start_look() { start(true); }

}  // namespace pelko_e2e
