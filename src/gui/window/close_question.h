#pragma once
// Whether the window's close goes on now. A user's close with no row unwritten goes on at once;
// one with rows unwritten is held half a second (the window keeps painting and answering,
// nothing is torn down yet); if rows recorded are still unwritten in a writer of the process by
// then, the user is asked before the first step of the shut-down, by a
// window-modal box answered through its signals, so the live loop goes on under it. "Keep
// running" refuses the close; "Quit anyway" gives the rows up at once and the close goes on. A
// close the program makes itself (a close signal, the update's hand-over) is marked before it is
// made and asks nothing. The desktop session's end is this question's too: its session manager's
// request for the program's data (also sent for a session save that ends nothing) gives up no
// row; with the user to ask it asks, in words true for a save and for a logout ("Keep running"
// calls the session's end off), and without it does nothing. The close a logout then makes (the
// application's quit) is a close the program makes: it asks nothing, and what it cannot write
// within its bound is lost there, as at a close signal. GUI thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>

#include "core/logger.h"
#include "data/store_writers.h"

class QAbstractButton;
class QSessionManager;
class QWidget;

namespace pelko {

class HistoryManager;

// The store's answers the window reads outside its session's own steps; a test replaces them.
struct WindowStoreCalls {
    std::function<UnwrittenRows()> unwritten_rows;
    std::function<std::size_t(GiveUp)> give_up_unwritten_rows;
    // The store's one-shot news that a recording note ended.
    std::function<std::optional<std::string>(HistoryManager&)> take_recording_resumed;

    // The store's own functions.
    static WindowStoreCalls real();
};

// How long a user's close waits for rows to land before it asks.
inline constexpr int CLOSE_QUESTION_DELAY_MS = 500;

// The question's words for these rows.
std::string unwritten_rows_question(const UnwrittenRows& rows);
// The question's box, not shown yet: "Keep running" (the default and the escape) and "Quit anyway".
QMessageBox* make_unwritten_rows_box(const UnwrittenRows& rows, QWidget* parent);
// The box's "Quit anyway" button.
QAbstractButton* quit_anyway_button(const QMessageBox& box);
// The desktop session's question's words for these rows: nothing quits while it is asked.
std::string session_end_question(const UnwrittenRows& rows);
// Its box, not shown yet: "Keep running" (the default and the escape) and "Continue".
QMessageBox* make_session_end_box(const UnwrittenRows& rows, QWidget* parent);

// Marks the next close of `window` as the program's own: it asks nothing. With `give_up_rows`
// the rows another program's lock keeps out are given up first (a close that quits whatever it
// answers); the close writes the others within its bound, as any close the program makes.
void mark_program_close(QWidget& window, bool give_up_rows = false);
// How the next close of `window` is marked.
enum class ProgramClose { None, Plain, GivingUpRows };
ProgramClose program_close_mark(const QWidget& window);

// The desktop session's end (a logout, a shut-down) as its session manager offers it; the entry
// adapts the real one, a test gives its own.
struct SessionEnd {
    // Whether the user may be asked now; true must be followed by release() or by cancel().
    std::function<bool()> allows_interaction;
    // The asking is over and the session's end goes on.
    std::function<void()> release;
    // The user keeps the program running: the session's end is called off. Never after release(),
    // which tells the session manager already that it goes on.
    std::function<void()> cancel;
};

#ifndef QT_NO_SESSIONMANAGER
// The session manager as the question asks it; valid while its request is handled.
SessionEnd session_end_of(QSessionManager& manager);
#endif

class CloseQuestion final {
public:
    using Schedule = std::function<void(int ms, std::function<void()> fn)>;

    // `store` is the window's, read at each use (a test may replace it after the construction).
    CloseQuestion(QWidget& window, Logger log, Schedule schedule, const WindowStoreCalls& store);
    ~CloseQuestion();
    CloseQuestion(const CloseQuestion&) = delete;
    CloseQuestion& operator=(const CloseQuestion&) = delete;

    // Told at the start of each close event: true when the close goes on now (its shut-down may
    // begin), false when it is refused for now (the wait, the question, or "Keep running").
    bool close_goes_on();
    // Rows may have landed (the live status was refreshed): a question standing goes once none
    // is unwritten, and the close goes on.
    void rows_may_have_landed();
    // The desktop session's manager asks for the program's data (a logout, a shut-down, or a
    // save that ends nothing; told by the application's signal): no row is given up here.
    // Nothing unwritten, nothing to do; rows unwritten and the user may be asked, the session's
    // question is asked before this returns, in place of a user's close held or asked ("Keep
    // running" calls the session's end off, "Continue" lets it go on); nobody to ask, nothing is
    // done. From then on the application's quit marks the close it makes as the program's own.
    void settle_session_end(const SessionEnd& session);
    // The box standing; null while nothing is asked.
    QMessageBox* box() const { return _box; }
    // The half second is over (what the scheduled wait runs; a test runs it at once).
    void wait_over();

private:
    // Landed: the rows asked about are written, and the close goes on from the event loop.
    // SessionAsking: the desktop session's end asks, and waits for the answer.
    enum class Stage { Idle, Waiting, Asking, SessionAsking, Landed, GoingOn };
    // What the session's end's question came to.
    enum class SessionAnswer { KeepRunning, GoOn, RowsWritten, ClosedMeanwhile };
    class QuitWatch;
    // The application quits (a logout's end): after a request of the session manager the window's
    // close is the program's own.
    void _on_application_quit();
    UnwrittenRows _unwritten() const;
    // A close held or asked stands no longer: its waits change nothing and its box goes.
    void _stand_down();
    void _ask(const UnwrittenRows& rows);
    SessionAnswer _ask_for_session_end(const UnwrittenRows& rows);
    void _recheck_later();
    void _answered(bool quit);
    void _dismiss_box();
    // The close goes on: the window is closed again, and this time its close event proceeds.
    void _go_on();

    QWidget& _window;
    Logger _log;
    Schedule _schedule;
    const WindowStoreCalls& _store;
    Stage _stage = Stage::Idle;
    // A wait from an earlier close (refused since) leaves the stage as it is.
    int _serial = 0;
    QPointer<QMessageBox> _box;
    QMetaObject::Connection _answer;
    // The words the box stands with.
    std::string _asked;
    // The session manager asked for the program's data in this run.
    bool _session_asked = false;
    QMetaObject::Connection _session_request;
    std::unique_ptr<QuitWatch> _quit_watch;
    // Pending waits hold this weakly: they change nothing once the question is gone.
    std::shared_ptr<CloseQuestion*> _self = std::make_shared<CloseQuestion*>(this);
};

}  // namespace pelko
