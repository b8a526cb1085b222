#pragma once
// Navigation of the recorded snapshots of the day file the history store has open: the start-up
// load, an outside day file the user opens, moving to a timeline position, and re-reading the
// timeline after recording went on. It keeps only its position and count; snapshots and
// timestamps come from the session's history store, the replay series from the data coordinator.
// It is a history navigator only: `mode_changed` always carries false, and the live/history mode
// the window shows is the window's own state.
//
// After a successful load the signals come in the order `timestamps_changed`, `snapshot_loaded`
// (the newest snapshot that reads; `snapshot_unavailable` when none does), `mode_changed(false)`; an outside file's series
// and instrument facts are in the coordinator before its first snapshot is emitted.
//
// Threads: GUI thread only. Signals reach the owner directly, before the emitting operation goes
// on. A row's time goes on the timeline when it is queued; one the writer then fails leaves it
// again through `rows_not_recorded`, so position i stays row i of the file. `refresh_timestamps`
// never waits for the store's writer: it shows the rows written so far and, while rows are still
// queued, reads the timeline again when the writer reports them written (a queued call on the
// GUI thread, `timestamps_changed` once more); the rows still queued stand on it meanwhile,
// where the file will hold them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "core/utc_time.h"
#include "data/history_readers.h"
#include "data/history_write_failure.h"
#include "data/provider_protocol.h"  // the frame's meta-type

namespace pelko {

class DataCoordinator;
class HistoryManager;

// The times of the failed rows that had grown the timeline of `timeline_file`, in report order.
std::vector<UtcTime> unwritten_timeline_rows(const std::vector<HistoryWriteFailure>& failures,
                                             const std::filesystem::path& timeline_file);

class HistoryController final : public QObject {
    Q_OBJECT

public:
    // Neither is owned; either may be null (then nothing loads).
    HistoryController(HistoryManager* history_manager, DataCoordinator* data_coordinator);

    // After an instrument or feed switch: the same controller on the new session's objects.
    // Count and index stay until the next load or count update.
    void set_sources(HistoryManager* history_manager, DataCoordinator* data_coordinator);

    // True when the open day file holds snapshots; the controller then stands on the latest.
    bool load_initial_history();
    // A step of the view. When the file on screen changed on disk since the last step (another
    // program rewrote it), its timeline is read again first and the step lands on the time it
    // asked for in the new one, or the nearest (`position_kept` tells where).
    void go_to_index(std::int64_t index);
    // The count navigation accepts: `count` when above 0, else the length of the store's
    // timeline.
    void sync_snapshot_count(std::int64_t count = 0);
    // The file on screen reads again after a held spell: its timeline and series are read again
    // and the view stands at the time it stood at, or the nearest (not drawn yet: the caller
    // draws it once what else reads the file has read it). False, doing nothing, while no
    // timeline was shown (the view then opens as at the start).
    bool read_again_at_same_time();
    // A writer (this store's or an earlier store's, after a switch) told these rows of
    // `file_name` lost: those that left the open file's timeline go from it now
    // (`rows_not_recorded`).
    void take_lost_rows(const std::string& file_name, const std::vector<UtcTime>& times);
    // Reads the timeline again; the history view stands at the time it stood at, or the nearest.
    std::vector<UtcTime> refresh_timestamps();
    // A step that does not move the view (a key past the timeline's end): the file is looked at
    // as every step looks at it, and asked how many rows it holds, whoever wrote them. True when
    // it had changed (its timeline and series were read again) or holds rows the timeline shown
    // does not (its timeline was read again): the view stands where it stood (not drawn yet: the
    // step goes on from there).
    bool look_at_file();
    // The history view entered without a step (the live view left by its toggle) stands at
    // `index` of the timeline shown, so a timeline read again keeps it there. Nothing is read.
    void stand_at(std::int64_t index);
    // A live row queued for the open file: its time goes on the end of the timeline
    // (`timestamp_appended`), as every saved live frame's does.
    void append_recorded_row(UtcTime timestamp);
    // Takes the store's reports of rows the writer could not write and emits `rows_not_recorded`
    // with the times of those the timeline was given (the open file's new rows). Never blocks on
    // the writer.
    void drop_unwritten_rows();
    // True when the file was opened; the controller then stands on its latest snapshot.
    bool load_external_file(const std::filesystem::path& file_path);

    bool is_live_mode() const { return _is_live_mode; }
    std::int64_t current_index() const { return _current_index; }
    std::int64_t snapshot_count() const { return _snapshot_count; }

signals:
    void snapshot_loaded(pelko::DataPackagePtr snapshot);
    // No frame could be read at `index`: its row is not written yet, or the file is `held` with
    // nothing kept of it. No frame of another row stands under its time: the panels wait.
    void snapshot_unavailable(std::int64_t index, bool held);
    // The row at `index` is in the file but did not read (the log says why): the view stands at
    // its position, with no frame.
    void snapshot_unreadable(std::int64_t index);
    // A new timeline. `standing`: it is the open file's timeline read again, and the view stands
    // at that position of it (the row it stood on, or the nearest); a history view stays there,
    // drawn by the step that read it, and the live view follows the end. None: the view opens on
    // the newest snapshot.
    void timestamps_changed(const std::vector<pelko::UtcTime>& timestamps,
                            std::optional<std::int64_t> standing = std::nullopt);
    // A live row's time went on the end of the timeline.
    void timestamp_appended(pelko::UtcTime timestamp);
    // Times on the timeline whose rows never reached the open file: they leave it.
    void rows_not_recorded(const std::vector<pelko::UtcTime>& timestamps);
    // The view stands at `index` of the timeline it entered (the newest row that reads, or the
    // new end of a changed file the view stood on no time of): the scrubber goes there.
    void position_kept(std::int64_t index);
    void mode_changed(bool is_live);
    void no_data_available();
    void load_error(const QString& message);

private:
    // True when a snapshot was shown.
    bool _load_snapshot_at_index(std::int64_t index);
    std::vector<UtcTime> _all_timestamps();
    void _enter_history_at_latest();
    // Tells why no frame stands at `index`: its row unread, not written yet, or the file held.
    void _tell_no_frame(std::int64_t index);
    // Asks the store to report once the rows queued so far are written, then reads the timeline
    // again; one report at a time.
    void _follow_queued_rows();
    // Reads the timeline of a changed file again: the position in it of the time `index` had.
    std::int64_t _follow_changed_file(std::int64_t index);
    // The time of a position of the timeline shown, if it has one.
    std::optional<UtcTime> _time_at(std::int64_t index) const;
    // Reads the timeline again and, given the time the view stood at, keeps it there.
    std::vector<UtcTime> _refresh_timestamps(std::optional<UtcTime> standing);

    HistoryManager* _history;
    DataCoordinator* _coordinator;
    bool _is_live_mode = false;
    std::int64_t _current_index = 0;
    std::int64_t _snapshot_count = 0;
    // A report of the writer is awaited (one at a time), for the store of this generation of
    // sources.
    bool _awaiting_writer = false;
    std::uint64_t _sources_generation = 0;
    // The timeline as last given to the view.
    std::vector<UtcTime> _timeline;
};

}  // namespace pelko
