// The status line's state: the view's status, passing messages and the news waiting, the
// recording notes by day file.

#include "gui/window/status_line.h"

#include <algorithm>
#include <utility>

namespace pelko {

namespace {

// The reason of a recording note while a try the disk holds up keeps its rows waiting.
constexpr const char* NO_ANSWER = "the day file does not answer";

QString folded_text(std::size_t count) {
    return count == 1 ? QStringLiteral("and 1 more message - see log")
                      : QStringLiteral("and %1 more messages - see log").arg(static_cast<qulonglong>(count));
}

}  // namespace

StatusLine::StatusLine(Logger log, Schedule schedule, std::function<View()> view,
                       std::function<void(const QString&)> show)
    : _log(std::move(log)),
      _schedule(std::move(schedule)),
      _view(std::move(view)),
      _write(std::move(show)),
      _self(std::make_shared<StatusLine*>(this)) {
    _shown = _view_text;
}

// ============================================================================================
// The label's writers
// ============================================================================================

void StatusLine::view_status(QString text) {
    _view_text = std::move(text);
    // The view's status written: a connection step's words have done their part.
    _step_stands = false;
    if (_passing_shown) {
        // The display step says the view's status at every frame, and a note it gains (a
        // recording stopped) shows once the passing message's time is up. Another view ends an
        // answer at once; news is about a file, not the view, and stands its time.
        if (_passing_kind == Passing::News || _view() == _passing_view) return;
        _passing_shown = false;
        ++_passing_serial;
    }
    _show_settled();
}

void StatusLine::passing(QString text, Passing kind) {
    // What was answered in a view before it was left is over.
    if (_passing_shown && _passing_kind == Passing::Answer && _view() != _passing_view) {
        _passing_shown = false;
        ++_passing_serial;
    }
    if (kind == Passing::Answer) {
        // The user looks for the answer to a press now: news it cuts short is told again after
        // it, in full; an older answer is done, and so are a connection step's words.
        if (_passing_shown && _passing_kind == Passing::News) _wait_first(std::move(_passing_text));
        _step_stands = false;
        _start_passing(std::move(text), kind);
        return;
    }
    if (_passing_shown) {
        // The same words said again while they stand start their time again; while others wait
        // they have been told.
        if (_passing_kind == Passing::News && text == _passing_text) {
            if (_waiting.empty() && _folded.empty()) _start_passing(std::move(text), kind);
            return;
        }
        _wait(std::move(text));
        return;
    }
    // A connection step's words stand: the news is told once the view's status is written next.
    if (_step_stands && _step_holds_news) {
        _wait(std::move(text));
        return;
    }
    // News keeps its order: what waits already (behind an answer of a view since left, or a
    // direct write whose hold is over) is told first.
    _wait(std::move(text));
    _show_settled();
}

void StatusLine::connection_step(QString text) {
    // A connection step stands in place of any passing message; news it cuts short waits.
    _end_passing();
    _step_text = std::move(text);
    _step_stands = true;
    _step_direct = false;
    _step_holds_news = true;
    ++_step_serial;
    _show(_step_text);
}

void StatusLine::direct(QString text) {
    // A feed whose every poll fails writes its words again at each one: they stand on, and the
    // news they hold back waits from when they first stood, not from the last writing; news on
    // screen stands its time, the newest words after it.
    if (_step_stands && _step_direct) {
        _step_text = std::move(text);
        if (!_passing_shown) _show_settled();
        return;
    }
    // Not the view's status: the view's own returns once it is written again. A failed
    // connection may see no view's status for long: news waits behind it a passing message's
    // time at most, and the words stand again after it.
    connection_step(std::move(text));
    _step_direct = true;
    const int serial = _step_serial;
    _schedule(PASSING_STATUS_MS, [self = std::weak_ptr<StatusLine*>(_self), serial] {
        const auto line = self.lock();
        if (!line || !(*line)->_step_stands || serial != (*line)->_step_serial) return;
        (*line)->_step_holds_news = false;
        if (!(*line)->_passing_shown) (*line)->_show_settled();
    });
}

void StatusLine::_show(QString text) {
    _shown = std::move(text);
    if (_write) _write(_shown);
}

void StatusLine::_start_passing(QString text, Passing kind) {
    _passing_shown = true;
    _passing_kind = kind;
    _passing_view = _view();
    _passing_text = std::move(text);
    const int serial = ++_passing_serial;
    _show(_passing_text);
    _schedule(PASSING_STATUS_MS, [self = std::weak_ptr<StatusLine*>(_self), serial] {
        const auto line = self.lock();
        if (!line || !(*line)->_passing_shown || serial != (*line)->_passing_serial) return;
        (*line)->_passing_ended();
    });
}

void StatusLine::_passing_ended() {
    _passing_shown = false;
    _passing_text.clear();
    _show_settled();
}

void StatusLine::_end_passing() {
    if (!_passing_shown) return;
    if (_passing_kind == Passing::News) _wait_first(std::move(_passing_text));
    _passing_shown = false;
    _passing_text.clear();
    // An expiry still pending finds a newer serial and changes nothing.
    ++_passing_serial;
}

void StatusLine::_show_settled() {
    if (!_step_stands || !_step_holds_news) {
        if (QString next = _take_waiting(); !next.isEmpty()) {
            _start_passing(std::move(next), Passing::News);
            return;
        }
    }
    _show(_step_stands ? _step_text : _view_text);
}

// ============================================================================================
// The news waiting
// ============================================================================================

bool StatusLine::_waits(const QString& text) const {
    return std::find(_waiting.begin(), _waiting.end(), text) != _waiting.end() ||
           std::find(_folded.begin(), _folded.end(), text) != _folded.end();
}

void StatusLine::_wait(QString text) {
    if (_waits(text)) return;
    // Once messages fold, what comes after them folds too, so the order told stays the order.
    if (!_folded.empty()) {
        _folded.push_back(std::move(text));
        return;
    }
    if (_waiting.size() < PASSING_WAITING_MAX) {
        _waiting.push_back(std::move(text));
        return;
    }
    // The last place becomes the fold of the message there and this one.
    _folded.push_back(std::move(_waiting.back()));
    _waiting.pop_back();
    _folded.push_back(std::move(text));
}

void StatusLine::_wait_first(QString text) {
    if (text.isEmpty() || _waits(text)) return;
    _waiting.push_front(std::move(text));
    // The fold holds a place of its own; the newest messages fold into it, in order.
    while (_waiting.size() + (_folded.empty() ? 0 : 1) > PASSING_WAITING_MAX) {
        _folded.insert(_folded.begin(), std::move(_waiting.back()));
        _waiting.pop_back();
    }
}

QString StatusLine::_take_waiting() {
    if (!_waiting.empty()) {
        QString next = std::move(_waiting.front());
        _waiting.pop_front();
        return next;
    }
    if (_folded.empty()) return {};
    // Each folded message was logged where it arose.
    QString fold = folded_text(_folded.size());
    _folded.clear();
    return fold;
}

// ============================================================================================
// The recording notes
// ============================================================================================

std::vector<std::string> StatusLine::recording_notes(const LiveStatusInputs& in) {
    // The note is about the file recorded into, and is logged once as it appears and once as it
    // goes, not at every frame. It goes once a row of that file commits after it appeared: a
    // store opened by a switch has committed none yet, and another instrument's rows are another
    // file's. While any writer of the process has the file's rows refused or waiting (behind a
    // store closed before, too), the inputs say so and the note stands: only a commit after they
    // say so no more ends it.
    auto stop = _recording_stops.find(in.recording_file);
    if (in.recording_rows_waiting || in.recording_file_not_answering) {
        // A try the disk holds up is the news of the moment, kept for a lock or not; the store
        // logged it with the row's time.
        const char* why = in.recording_file_not_answering ? NO_ANSWER : "rows waiting";
        if (stop == _recording_stops.end() || !stop->second.waiting || stop->second.reason != why) {
            if (in.recording_file_not_answering) {
                _log->info("[STATUS] Rows waiting: {} does not answer - each row is written once it does",
                           in.recording_file.filename().string());
            } else {
                _log->warn("[STATUS] Rows waiting: another program holds {} - each row is written once it lets go",
                           in.recording_file.filename().string());
            }
            stop = _recording_stops.insert_or_assign(in.recording_file, RecordingStop{why, true, in.rows_committed})
                       .first;
        }
        // Rows committed while others of the file wait do not end the note.
        stop->second.rows_committed_at = in.rows_committed;
    } else if (in.recording_stopped_reason) {
        if (stop == _recording_stops.end() || stop->second.waiting ||
            stop->second.reason != *in.recording_stopped_reason) {
            _log->warn("[STATUS] Recording stopped: {} - live rows are not being saved", *in.recording_stopped_reason);
            stop = _recording_stops
                       .insert_or_assign(in.recording_file,
                                         RecordingStop{*in.recording_stopped_reason, false, in.rows_committed})
                       .first;
        }
        stop->second.rows_committed_at = in.rows_committed;
    } else if (stop != _recording_stops.end() && in.rows_committed > stop->second.rows_committed_at) {
        _log->info("[STATUS] Recording resumed ({} cleared)", stop->second.reason);
        _recording_stops.erase(stop);
        stop = _recording_stops.end();
    }

    std::vector<std::string> notes;
    if (stop != _recording_stops.end())
        notes.push_back(!stop->second.waiting          ? "Recording stopped: " + stop->second.reason + " (see log)"
                        : stop->second.reason == NO_ANSWER ? std::string(ROWS_WAITING_NO_ANSWER_NOTE)
                                                           : std::string(ROWS_WAITING_NOTE));
    // Notes that outlast their fault stand after the recording note, each logged as it appears.
    for (const std::string& note : in.recording_notes) {
        if (std::find(_lasting_notes.begin(), _lasting_notes.end(), note) == _lasting_notes.end())
            _log->info("[STATUS] {}", note);
        notes.push_back(note);
    }
    _lasting_notes = in.recording_notes;
    return notes;
}

void StatusLine::session_installed() {
    for (auto& [file, stop] : _recording_stops) stop.rows_committed_at = 0;
}

}  // namespace pelko
