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
// up the unwritten rows first (2).
constexpr const char* PROGRAM_CLOSE = "pelko_program_close";

}  // namespace

WindowStoreCalls WindowStoreCalls::real() {
    WindowStoreCalls calls;
    calls.unwritten_rows = [] { return unwritten_rows_of_process(); };
    calls.give_up_unwritten_rows = [] { pelko::give_up_unwritten_rows(); };
    calls.take_recording_resumed = [](HistoryManager& store) { return store.take_recording_resumed(); };
    return calls;
}

std::string unwritten_rows_question(const UnwrittenRows& rows) {
    const std::string file = rows.file_name.empty() ? std::string("the day file") : rows.file_name;
    if (rows.rows == 1)
        return "1 recorded row waits for another program that holds " + file + ". Quitting now loses it.";
    return std::to_string(rows.rows) + " recorded rows wait for another program that holds " + file +
           ". Quitting now loses them.";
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
        _dismiss_box();
        ++_serial;
        _stage = Stage::Idle;
        if (mark == ProgramClose::GivingUpRows && _store.give_up_unwritten_rows) {
            _log->info("[MAIN] Closing for the update: rows not written yet are given up");
            _store.give_up_unwritten_rows();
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
    if (_box && rows.rows != _asked_rows) {
        _asked_rows = rows.rows;
        _box->setText(QString::fromStdString(unwritten_rows_question(rows)));
    }
}

void CloseQuestion::_ask(const UnwrittenRows& rows) {
    _stage = Stage::Asking;
    _asked_rows = rows.rows;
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
    _log->warn("[MAIN] Quit anyway: the rows not written yet are given up");
    if (_store.give_up_unwritten_rows) _store.give_up_unwritten_rows();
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
