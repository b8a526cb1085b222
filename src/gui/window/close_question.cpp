// The close's wait for rows still unwritten, its question and its answers.

#include "gui/window/close_question.h"

#include <memory>
#include <utility>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "data/history_manager.h"

namespace pelko {

namespace {

// The window's property that marks its next close as the program's own (1), as one that gives
// up the rows another program's lock keeps out first (2), or as the desktop session's (3, read as
// 1), which stands only until the event loop comes back.
constexpr const char* PROGRAM_CLOSE = "pelko_program_close";
constexpr int SESSION_CLOSE = 3;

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

void mark_session_close(QWidget& window) {
    window.setProperty(PROGRAM_CLOSE, SESSION_CLOSE);
    // A close the session's end makes comes before the loop is back; without one (a logout
    // cancelled) the next close is the user's again. Another mark made meanwhile stands.
    QTimer::singleShot(0, &window, [w = QPointer<QWidget>(&window)] {
        if (w && w->property(PROGRAM_CLOSE).toInt() == SESSION_CLOSE) w->setProperty(PROGRAM_CLOSE, QVariant());
    });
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
        _dismiss_box();
        ++_serial;
        _stage = Stage::Idle;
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
        case Stage::Landed:
            // A second close while the first is held does nothing more.
            return false;
        case Stage::Idle:
            break;
    }
    // Nothing unwritten: nothing to wait for. The half second is for rows that may land.
    if (!_store.unwritten_rows || _store.unwritten_rows().rows == 0) return true;
    _stage = Stage::Waiting;
    const int serial = ++_serial;
    _schedule(CLOSE_QUESTION_DELAY_MS, [self = std::weak_ptr<CloseQuestion*>(_self), serial] {
        const auto question = self.lock();
        if (!question || (*question)->_serial != serial) return;
        (*question)->wait_over();
    });
    return false;
}

void CloseQuestion::wait_over() {
    if (_stage != Stage::Waiting) return;
    const UnwrittenRows rows = _store.unwritten_rows ? _store.unwritten_rows() : UnwrittenRows{};
    if (rows.rows == 0) {
        _go_on();
        return;
    }
    _ask(rows);
}

void CloseQuestion::rows_may_have_landed() {
    if (_stage != Stage::Asking) return;
    const UnwrittenRows rows = _store.unwritten_rows ? _store.unwritten_rows() : UnwrittenRows{};
    if (rows.rows == 0) {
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
        if (!question || (*question)->_serial != serial || (*question)->_stage != Stage::Asking) return;
        (*question)->rows_may_have_landed();
        if ((*question)->_stage == Stage::Asking) (*question)->_recheck_later();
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
