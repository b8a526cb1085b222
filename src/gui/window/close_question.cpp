// The close's wait for rows still unwritten, its question and its answers.

#include "gui/window/close_question.h"

#include <memory>
#include <utility>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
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

}  // namespace

WindowStoreCalls WindowStoreCalls::real() {
    WindowStoreCalls calls;
    calls.unwritten_rows = [] { return unwritten_rows_of_process(); };
    calls.give_up_unwritten_rows = [](GiveUp which) { return pelko::give_up_unwritten_rows(which); };
    calls.take_recording_resumed = [](HistoryManager& store) { return store.take_recording_resumed(); };
    return calls;
}

std::string unwritten_rows_question(const UnwrittenRows& rows) {
    const std::string file = rows.file_name.empty() ? std::string("the day file") : rows.file_name;
    const bool one = rows.rows == 1;
    // The lock is named only where one keeps the rows out; a slow try is only slow.
    const std::string what = rows.for_a_lock
                                 ? (one ? " waits for another program that holds " : " wait for another program that holds ")
                                 : (one ? " is still being written to " : " are still being written to ");
    return rows_text(rows.rows) + what + file + (one ? ". Quitting now loses it." : ". Quitting now loses them.");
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

void mark_program_close(QWidget& window, bool give_up_rows) {
    window.setProperty(PROGRAM_CLOSE, give_up_rows ? 2 : 1);
}

ProgramClose program_close_mark(const QWidget& window) {
    const QVariant mark = window.property(PROGRAM_CLOSE);
    if (!mark.isValid()) return ProgramClose::None;
    return mark.toInt() == 2 ? ProgramClose::GivingUpRows : ProgramClose::Plain;
}

CloseQuestion::CloseQuestion(QWidget& window, Logger log, Schedule schedule, const WindowStoreCalls& store)
    : _window(window), _log(std::move(log)), _schedule(std::move(schedule)), _store(store) {}

CloseQuestion::~CloseQuestion() {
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
    if (_unwritten().rows == 0) {
        // Nothing to settle; a user's close held meanwhile goes on by itself.
        _log->info("[MAIN] The desktop session ends with every recorded row written");
        return;
    }
    // Whatever a user's close waited for or asked, this answer is its answer too.
    _stand_down();
    if (!session.allows_interaction || !session.allows_interaction()) {
        // Nobody to ask: as at a close signal's close, only the rows another program's lock keeps
        // out go, each named by the store; the others land on their own within moments. A session
        // save that is no logout comes this way too, and must cost no row that can still be written.
        const std::size_t rows =
            _store.give_up_unwritten_rows ? _store.give_up_unwritten_rows(GiveUp::KeptForALock) : 0;
        _log->warn("[MAIN] The desktop session ends without asking: {} not written yet given up", rows_text(rows));
        return;
    }
    // The permission may take a while (other programs ask first): the rows are read again after it.
    const UnwrittenRows rows = _unwritten();
    const SessionAnswer answer = rows.rows == 0 ? SessionAnswer::RowsWritten : _ask_for_session_end(rows);
    if (answer == SessionAnswer::KeepRunning) {
        _log->info("[MAIN] Logout refused: recording goes on");
        if (session.cancel) session.cancel();
        return;
    }
    if (session.release) session.release();
    if (answer != SessionAnswer::QuitAnyway) return;
    // The user's choice, told as at the user's own close; the store names each row it cost.
    const std::size_t given_up = _store.give_up_unwritten_rows ? _store.give_up_unwritten_rows(GiveUp::All) : 0;
    _log->warn("[MAIN] Quit anyway: {} not written yet given up", rows_text(given_up));
}

CloseQuestion::SessionAnswer CloseQuestion::_ask_for_session_end(const UnwrittenRows& rows) {
    _stand_down();
    _stage = Stage::SessionAsking;
    _asked = unwritten_rows_question(rows);
    _log->warn("[MAIN] The desktop session ends: {} recorded row(s) wait for {} - asking before it goes on", rows.rows,
               rows.file_name);
    QMessageBox* box = make_unwritten_rows_box(rows, &_window);
    _box = box;
    const QPointer<QAbstractButton> quit = quit_anyway_button(*box);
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
    const bool quit_anyway = quit && box->clickedButton() == quit;
    _dismiss_box();
    _stage = Stage::Idle;
    return quit_anyway ? SessionAnswer::QuitAnyway : SessionAnswer::KeepRunning;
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
    if (const std::string words = unwritten_rows_question(rows); _box && words != _asked) {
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
