#pragma once
// What the window's status line says, and for how long. It owns the label's text and the
// timers of its passing messages (run through the window's schedule, so a test steps time), and
// is told every write of the label: the view's status, a passing message (an answer to the
// user's press, or news the user did not ask for), a connection step and a direct write (a
// connection's failure, which is not the view's status). It owns the recording notes by day
// file too: told the store's inputs at every live status, it answers the notes the live line
// shows, logs each as it appears, and tells a note as resumed once a row of its file commits.
//
// The rules: the view's status shows while nothing passes. A passing message stands its full
// time. An answer shows at once; it ends early only by a newer answer, another view (mode,
// instrument, day or file), a connection step or a direct write. News is about a day file, not
// the view, and is never dropped: an answer, a connection step or a direct write cuts it short
// (a direct write said again over its own words does not) and it is told again after them, in
// full; news told while something else stands waits its turn, also behind a connection step's
// words, until the view's status is written next, and behind a direct write's for a passing
// message's time at most from when they first stood, however often they are written again.
// News is told in the order it came, whatever ended before it. At most three messages wait
// (more fold into one "and N more messages - see log"), and the same words are told once
// wherever they wait.
//
// The window keeps the label itself, the facts of the view (this class asks for them) and the
// composition of the live line. GUI thread only.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "controllers/session.h"
#include "core/logger.h"
#include "data/history_files.h"

namespace pelko {

// How long a passing status message (a save, a screenshot) stands before the view's status returns.
inline constexpr int PASSING_STATUS_MS = 5000;
// How many passing messages wait at most; more fold into one.
inline constexpr std::size_t PASSING_WAITING_MAX = 3;

// The live line's note while another program holds the day file and its rows wait to be written.
inline constexpr const char* ROWS_WAITING_NOTE = "Rows waiting: another program holds the day file (see log)";
// The same while a try of its write runs on past its busy time-out: the disk holds it up.
inline constexpr const char* ROWS_WAITING_NO_ANSWER_NOTE = "Rows waiting: the day file does not answer (see log)";

class StatusLine final {
public:
    using Schedule = std::function<void(int ms, std::function<void()> fn)>;
    // What a passing message is: the answer to the user's own press (a screenshot saved), or
    // news the user did not ask for (rows the writer could not save).
    enum class Passing { Answer, News };
    // What the status line shows a view of: the mode, the instrument, the day and its file.
    struct View {
        bool live = false;
        std::string instrument;
        TradingDay day{};
        std::filesystem::path file;
        bool operator==(const View&) const = default;
    };

    // `view` answers the view on screen now; `show` puts a text on the label.
    StatusLine(Logger log, Schedule schedule, std::function<View()> view, std::function<void(const QString&)> show);
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // ---- the label's writers
    // The view's status (said again at every frame).
    void view_status(QString text);
    void passing(QString text, Passing kind);
    // A connection step's words: they stand until the view's status is written next.
    void connection_step(QString text);
    // A text written past the view's status (a failed connection); it stands as a step does, but
    // holds news back a passing message's time at most.
    void direct(QString text);
    // What the label says now.
    const QString& text() const { return _shown; }

    // ---- the recording notes
    // The notes the live line shows for these inputs, in order (the recording note of the file
    // recorded into, then the store's lasting notes); each logged as it appears, and the recording
    // note told as resumed once a row of its file commits after it.
    std::vector<std::string> recording_notes(const LiveStatusInputs& in);
    // A new session (a switch): its store has committed nothing yet, so a note from before goes
    // only once this one commits a row of the note's file.
    void session_installed();

private:
    void _show(QString text);
    void _start_passing(QString text, Passing kind);
    // The passing message's time is up: the next one told, else what stands under it.
    void _passing_ended();
    // Queues news at the back, told once whatever its place; past the cap it folds.
    void _wait(QString text);
    // News cut short goes first in the queue, to be told again in full.
    void _wait_first(QString text);
    bool _waits(const QString& text) const;
    // The next waiting message to tell, taken off the queue; empty when none waits.
    QString _take_waiting();
    // The passing message on screen goes (news of it goes back in the queue first).
    void _end_passing();
    // After a passing message or a step: what stands under it.
    void _show_settled();

    Logger _log;
    Schedule _schedule;
    std::function<View()> _view;
    std::function<void(const QString&)> _write;
    // Pending expiries hold this weakly: they change nothing once the line is gone.
    std::shared_ptr<StatusLine*> _self;

    QString _shown;
    QString _view_text = QStringLiteral("Ready");
    // A connection step's or a direct write's words, standing until the view's status is next written.
    QString _step_text;
    bool _step_stands = false;
    // Whether those words are a direct write's: written again they stand on, their hold unchanged.
    bool _step_direct = false;
    // Whether news waits behind those words: a step's, until the view's status is written; a
    // direct write's, a passing message's time. The serial leaves an older write's end without effect.
    bool _step_holds_news = false;
    int _step_serial = 0;
    // The passing message shown, its kind and the view it was told in, and its serial (a newer
    // message or an earlier end leaves an older expiry without effect).
    bool _passing_shown = false;
    Passing _passing_kind = Passing::Answer;
    QString _passing_text;
    View _passing_view;
    int _passing_serial = 0;
    // News waiting to be told, oldest first; past the cap, the messages folded into the last place.
    std::deque<QString> _waiting;
    std::vector<QString> _folded;

    // Why recording into a day file stopped, by that file: logged as it appears, shown while that
    // file is recorded into (by whichever session's store), and told as resumed only once a row
    // of that file commits after it.
    struct RecordingStop {
        std::string reason;
        // Rows of the file wait for another program's lock (not refused).
        bool waiting = false;
        // The session's rows committed when the note appeared (0 for a session installed since).
        std::int64_t rows_committed_at = 0;
    };
    std::map<std::filesystem::path, RecordingStop> _recording_stops;
    // The store's lasting notes shown now (each logged as it appears).
    std::vector<std::string> _lasting_notes;
};

}  // namespace pelko
