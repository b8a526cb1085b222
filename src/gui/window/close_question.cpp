// The close's wait for rows still unwritten, its question and its answers.

#include "gui/window/close_question.h"

#include <memory>
#include <utility>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QVariant>
#include <QWidget>

#include "data/history_manager.h"

namespace pelko {

namespace {

// The window's property that marks its next close as the program's own (1), or as one that gives
// up the rows another program's lock keeps out first (2).
constexpr const char* PROGRAM_CLOSE = "pelko_program_close";

std::string rows_text(std::size_t rows) {
    return rows == 1 ? std::string("1 recorded row") : std::to_string(rows) + " recorded rows";
}

// The rows and what keeps them: the first words of every question about them.
std::string rows_wait_text(const UnwrittenRows& rows) {
    const std::string file = rows.file_name.empty() ? std::string("the day file") : rows.file_name;
    const bool one = rows.rows == 1;
    // The lock is named only where one keeps the rows out; a slow try is only slow.
    const std::string what = rows.for_a_lock
                                 ? (one ? " waits for another program that holds " : " wait for another program that holds ")
                                 : (one ? " is still being written to " : " are still being written to ");
    return rows_text(rows.rows) + what + file + ".";
}

}  // namespace

// The application's quit, as the desktop session's end reaches the program after its session
// manager asked for the program's data: the close it makes is marked as the program's own first.
class CloseQuestion::QuitWatch final : public QObject {
public:
    explicit QuitWatch(CloseQuestion& question) : _question(question) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) _question._on_application_quit();
        return false;
    }

private:
    CloseQuestion& _question;
};

#ifndef QT_NO_SESSIONMANAGER
SessionEnd session_end_of(QSessionManager& manager) {
    SessionEnd end;
    end.allows_interaction = [&manager] { return manager.allowsInteraction(); };
    end.release = [&manager] { manager.release(); };
    end.cancel = [&manager] { manager.cancel(); };
    return end;
}
#endif

WindowStoreCalls WindowStoreCalls::real() {
    WindowStoreCalls calls;
    calls.unwritten_rows = [] { return unwritten_rows_of_process(); };
    calls.give_up_unwritten_rows = [](GiveUp which) { return pelko::give_up_unwritten_rows(which); };
    calls.take_recording_resumed = [](HistoryManager& store) { return store.take_recording_resumed(); };
    return calls;
}

std::string unwritten_rows_question(const UnwrittenRows& rows) {
    return rows_wait_text(rows) + (rows.rows == 1 ? " Quitting now loses it." : " Quitting now loses them.");
}

std::string session_end_question(const UnwrittenRows& rows) {
    return rows_wait_text(rows) +
           (rows.rows == 1 ? " If the desktop session ends now, it is lost." : " If the desktop session ends now, they are lost.");
}

QMessageBox* make_unwritten_rows_box(const UnwrittenRows& rows, QWidget* parent) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Rows not written yet"),
                                QString::fromStdString(unwritten_rows_question(rows)), QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("close_question_box"));
    QPushButton* keep = box->addButton(QStringLiteral("Keep running"), QMessageBox::RejectRole);
    QPushButton* quit = box->addButton(QStringLiteral("Quit anyway"), QMessageBox::DestructiveRole);
    quit->setObjectName(QStringLiteral("quit_anyway_button"));
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    return box;
}

QAbstractButton* quit_anyway_button(const QMessageBox& box) {
    return box.findChild<QAbstractButton*>(QStringLiteral("quit_anyway_button"));
}

QMessageBox* make_session_end_box(const UnwrittenRows& rows, QWidget* parent) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Rows not written yet"),
                                QString::fromStdString(session_end_question(rows)), QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("session_end_box"));
    QPushButton* keep = box->addButton(QStringLiteral("Keep running"), QMessageBox::RejectRole);
    QPushButton* go_on = box->addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    go_on->setObjectName(QStringLiteral("session_end_continue_button"));
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    return box;
}

void mark_program_close(QWidget& window, bool give_up_rows) {
    window.setProperty(PROGRAM_CLOSE, give_up_rows ? 2 : 1);
}

ProgramClose program_close_mark(const QWidget& window) {
    const QVariant mark = window.property(PROGRAM_CLOSE);
    if (!mark.isValid()) return ProgramClose::None;
    return mark.toInt() == 2 ? ProgramClose::GivingUpRows : ProgramClose::Plain;
}

CloseQuestion::CloseQuestion(QWidget& window, Logger log, Schedule schedule, const WindowStoreCalls& store)
    : _window(window), _log(std::move(log)), _schedule(std::move(schedule)), _store(store) {
    // The desktop session's end is this question's: its session manager's request for the
    // program's data, and the application's quit a logout ends with.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
#ifndef QT_NO_SESSIONMANAGER
        _session_request = QObject::connect(app, &QGuiApplication::commitDataRequest, &_window,
                                            [this](QSessionManager& manager) { settle_session_end(session_end_of(manager)); });
#endif
        _quit_watch = std::make_unique<QuitWatch>(*this);
        app->installEventFilter(_quit_watch.get());
    }
}

CloseQuestion::~CloseQuestion() {
    QObject::disconnect(_session_request);
    // The box is the window's child; its answer must not reach this object once it is gone.
    if (_box) {
        QObject::disconnect(_answer);
        delete _box;
    }
}

bool CloseQuestion::close_goes_on() {
    if (const ProgramClose mark = program_close_mark(_window); mark != ProgramClose::None) {
        // The program closes: no question, and one standing goes.
        _window.setProperty(PROGRAM_CLOSE, QVariant());
        _stand_down();
        if (mark == ProgramClose::GivingUpRows && _store.give_up_unwritten_rows) {
            // Only what another program's lock keeps out; the bounded close writes the others.
            if (const std::size_t rows = _store.give_up_unwritten_rows(GiveUp::KeptForALock); rows > 0)
                _log->warn("[MAIN] Closing for the update: {} kept for another program's lock given up",
                           rows_text(rows));
        }
        return true;
    }
    switch (_stage) {
        case Stage::GoingOn:
            // A later close (the window shown again) is a close of its own.
            _stage = Stage::Idle;
            return true;
        case Stage::Waiting:
        case Stage::Asking:
        case Stage::SessionAsking:
        case Stage::Landed:
            // A second close while the first is held does nothing more.
            return false;
        case Stage::Idle:
            break;
    }
    // Nothing unwritten: nothing to wait for. The half second is for rows that may land.
    if (_unwritten().rows == 0) return true;
    _stage = Stage::Waiting;
    const int serial = ++_serial;
    _schedule(CLOSE_QUESTION_DELAY_MS, [self = std::weak_ptr<CloseQuestion*>(_self), serial] {
        const auto question = self.lock();
        if (!question || (*question)->_serial != serial) return;
        (*question)->wait_over();
    });
    return false;
}

void CloseQuestion::settle_session_end(const SessionEnd& session) {
    // A logout's quit may follow: its close is the program's own from now on.
    _session_asked = true;
    if (const UnwrittenRows rows = _unwritten(); rows.rows == 0) {
        _log->info("[MAIN] The desktop session asks for the program's data: every recorded row is written");
        return;
    }
    if (!session.allows_interaction || !session.allows_interaction()) {
        // Nobody to ask, and the request may be a session save that ends nothing: no row goes
        // here, and a close held or asked stands as it is. A logout closes the window afterwards,
        // a close the program makes, which gives up only what another program's lock keeps out,
        // as a close signal's close does.
        _log->info("[MAIN] The desktop session asks for the program's data without asking: {} not written yet, "
                   "none given up",
                   rows_text(_unwritten().rows));
        return;
    }
    // The permission may take a while (other programs ask first): the rows are read again after it.
    const UnwrittenRows rows = _unwritten();
    const SessionAnswer answer = rows.rows == 0 ? SessionAnswer::RowsWritten : _ask_for_session_end(rows);
    if (answer == SessionAnswer::KeepRunning) {
        _log->info("[MAIN] Keep running: the desktop session's end is called off, recording goes on");
        if (session.cancel) session.cancel();
        return;
    }
    if (session.release) session.release();
    // Nothing is given up at the answer: a save ends nothing, and a logout's close comes after.
    if (answer == SessionAnswer::GoOn)
        _log->info("[MAIN] The desktop session goes on: {} not written yet; what its close cannot write is lost there",
                   rows_text(_unwritten().rows));
}

void CloseQuestion::_on_application_quit() {
    if (!_session_asked || !_window.isVisible() || program_close_mark(_window) != ProgramClose::None) return;
    // The quit closes the window next: a close the program makes, asking nothing.
    _log->info("[MAIN] The desktop session ends: the window closes as the program's own close");
    mark_program_close(_window);
}

CloseQuestion::SessionAnswer CloseQuestion::_ask_for_session_end(const UnwrittenRows& rows) {
    _stand_down();
    _stage = Stage::SessionAsking;
    _asked = session_end_question(rows);
    _log->warn("[MAIN] The desktop session asks for the program's data: {} recorded row(s) wait for {} - asking",
               rows.rows, rows.file_name);
    QMessageBox* box = make_session_end_box(rows, &_window);
    _box = box;
    const QPointer<QAbstractButton> go_on =
        box->findChild<QAbstractButton*>(QStringLiteral("session_end_continue_button"));
    _recheck_later();
    // The session manager waits for the answer: it is given before this returns. The frames go
    // on under the box, and rows that land end it as they end a user's question.
    box->exec();
    if (_stage != Stage::SessionAsking || _box != box) {
        // Ended meanwhile: by rows that landed (told there), or by a close the program made.
        const bool written = _stage == Stage::Landed;
        _stage = Stage::Idle;
        return written ? SessionAnswer::RowsWritten : SessionAnswer::ClosedMeanwhile;
    }
    const bool goes_on = go_on && box->clickedButton() == go_on;
    _dismiss_box();
    _stage = Stage::Idle;
    return goes_on ? SessionAnswer::GoOn : SessionAnswer::KeepRunning;
}

UnwrittenRows CloseQuestion::_unwritten() const {
    return _store.unwritten_rows ? _store.unwritten_rows() : UnwrittenRows{};
}

void CloseQuestion::_stand_down() {
    _dismiss_box();
    ++_serial;
    _stage = Stage::Idle;
}

void CloseQuestion::wait_over() {
    if (_stage != Stage::Waiting) return;
    const UnwrittenRows rows = _unwritten();
    if (rows.rows == 0) {
        _go_on();
        return;
    }
    _ask(rows);
}

void CloseQuestion::rows_may_have_landed() {
    if (_stage != Stage::Asking && _stage != Stage::SessionAsking) return;
    const UnwrittenRows rows = _unwritten();
    if (rows.rows == 0) {
        if (_stage == Stage::SessionAsking) {
            // The session's end goes on from its own question, which the box's going ends.
            _log->info("[MAIN] The rows that waited are written: the desktop session's end goes on");
            _stage = Stage::Landed;
            _dismiss_box();
            return;
        }
        _log->info("[MAIN] The rows that waited are written: the close goes on");
        _dismiss_box();
        // Told from inside a frame's handling: the shut-down starts from the event loop, once
        // the session's own step has returned.
        _stage = Stage::Landed;
        _schedule(0, [self = std::weak_ptr<CloseQuestion*>(_self), serial = _serial] {
            const auto question = self.lock();
            if (!question || (*question)->_serial != serial || (*question)->_stage != Stage::Landed) return;
            (*question)->_go_on();
        });
        return;
    }
    const std::string words =
        _stage == Stage::SessionAsking ? session_end_question(rows) : unwritten_rows_question(rows);
    if (_box && words != _asked) {
        _asked = words;
        _box->setText(QString::fromStdString(words));
    }
}

void CloseQuestion::_ask(const UnwrittenRows& rows) {
    _stage = Stage::Asking;
    _asked = unwritten_rows_question(rows);
    _log->warn("[MAIN] Close held: {} recorded row(s) wait for {} - asking before the shut-down", rows.rows,
               rows.file_name);
    QMessageBox* box = make_unwritten_rows_box(rows, &_window);
    QAbstractButton* quit = quit_anyway_button(*box);
    _answer = QObject::connect(box, &QDialog::finished, box,
                               [this, box, quit](int) { _answered(box->clickedButton() == quit); });
    _box = box;
    // Window-modal and answered by its signal: no nested loop, the frames go on under it.
    box->open();
    _recheck_later();
}

void CloseQuestion::_recheck_later() {
    // The live line's refresh looks at each frame; this looks also while no frame is shown (the
    // history view, a feed that stopped).
    _schedule(CLOSE_QUESTION_DELAY_MS, [self = std::weak_ptr<CloseQuestion*>(_self), serial = _serial] {
        const auto question = self.lock();
        if (!question || (*question)->_serial != serial) return;
        const auto asking = [&] {
            return (*question)->_stage == Stage::Asking || (*question)->_stage == Stage::SessionAsking;
        };
        if (!asking()) return;
        (*question)->rows_may_have_landed();
        if (asking()) (*question)->_recheck_later();
    });
}

void CloseQuestion::_answered(bool quit) {
    if (_stage != Stage::Asking) return;
    _dismiss_box();
    if (!quit) {
        _log->info("[MAIN] Close refused: recording goes on");
        _stage = Stage::Idle;
        return;
    }
    // The user's choice, told once; the store names each row it cost.
    const std::size_t rows = _store.give_up_unwritten_rows ? _store.give_up_unwritten_rows(GiveUp::All) : 0;
    _log->warn("[MAIN] Quit anyway: {} not written yet given up", rows_text(rows));
    _go_on();
}

void CloseQuestion::_dismiss_box() {
    if (!_box) return;
    QMessageBox* box = _box;
    _box = nullptr;
    QObject::disconnect(_answer);
    box->hide();
    box->deleteLater();
}

void CloseQuestion::_go_on() {
    _stage = Stage::GoingOn;
    _window.close();
    // Closed or not, a close after this one is a close of its own.
    _stage = Stage::Idle;
}

}  // namespace pelko
