#pragma once
// The recorder of the history store: the save path from a frame to a job of the background
// writer. It builds the rows on the calling (GUI) thread, tells a new row from one that
// replaces a stored time, keeps the per-file cap and the provenance stamp, and hands every
// write of a frame (the open file's or, while another file is viewed, the live day file's) to
// the writer, whose transaction is the only one that writes a frame.
//
// Threads: called on the GUI thread under the store's `_db_lock`; the writer thread sees only
// the shared state and the jobs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/utc_time.h"
#include "contract/feed_contract.h"
#include "data/history_rows.h"
#include "data/history_writer.h"
#include "data/job_mailbox.h"
#include "data/sqlite_db.h"
#include "contract/strike_table.h"

namespace pelko {

using ExpiryBundles = std::map<ExpiryBundleKey, ExpiryBundlePtr>;
using ExpiryStamps = std::map<ExpiryBundleKey, UtcTime>;

namespace detail {

// What a frame gives the store: the fields it records, borrowed for the call.
struct RecordedFrame {
    UtcTime timestamp;
    const StrikeTable* gex_data = nullptr;
    const Metrics* metrics = nullptr;
    const OiData* oi_data = nullptr;
    const std::optional<std::string>* oi_expiration = nullptr;
    const ExpiryBundles* expiry_bundles = nullptr;
    const ExpiryStamps* expiry_stamps = nullptr;
};

// Where the writer's reports for the store's own thread go: a mailbox of that thread, posted to
// from the writer thread while it is there (the store clears it before it goes).
struct ReportRelay {
    std::mutex mutex;
    JobMailbox* target = nullptr;
};

class HistoryRecorder final {
public:
    // Built on the store's (the GUI) thread: its reports are run there.
    explicit HistoryRecorder(std::shared_ptr<HistoryShared> shared);
    ~HistoryRecorder();
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    // The columns and statements of a feed family.
    void set_family(bool precomputed);
    bool precomputed() const { return _precomputed; }
    const std::vector<std::string_view>& snapshot_cols() const { return _snapshot_cols; }
    const std::vector<std::string_view>& sg_cols() const { return _sg_cols; }
    const std::string& snapshot_sql() const { return _snapshot_sql; }

    // Starts the writer; `busy_timeout_ms` for its connections.
    void start_writer(int busy_timeout_ms);
    bool writer_open() const { return _writer != nullptr; }
    void enqueue(WriterJob job);
    // Queues a write of the daily reference tables into `target`; dropped when no writer runs.
    void enqueue_tables(const FileTarget& target, std::string failure_prefix,
                        std::function<void(sql::Database&)> write);
    // As stamp_provenance, for a file of ours whose connection is not open yet (its set-up is
    // queued ahead of the stamp).
    void stamp_own_file(const FileTarget& target, const std::string& feed, UtcTime now);
    void wait();
    bool wait_for(std::chrono::milliseconds timeout);
    // Whether every job queued so far was processed (no wait).
    bool idle();
    // Queues `fn` to run on the writer thread once every job queued before it was processed;
    // false (and `fn` never runs) when no writer runs.
    bool enqueue_notify(std::function<void()> fn);
    // As enqueue_notify, but `fn` runs on the thread that built this recorder, from its event
    // loop; never once the recorder closed.
    bool enqueue_report(std::function<void()> fn);
    // The mailbox of the thread that built this recorder, for news the writer posts at any time; a
    // job that holds it keeps it alive.
    const std::shared_ptr<JobMailbox>& mailbox() const { return _relay_object; }
    // The writer, and every parked writer, let go of `files` without a wait
    // (HistoryWriter::release_files); the count of the queued jobs they dropped.
    std::size_t release_files(std::set<std::string> files);
    // Stops the writer, waiting for its queue at most `bound` in all when one is given; a writer
    // still busy then is parked (see HistoryWriter::close).
    void close(std::optional<std::chrono::milliseconds> bound = std::nullopt);
    // Lets the writer go without a wait: it writes its whole queue on its own thread, parked, and
    // ends when that is done (HistoryWriter::stop_when_drained).
    void close_without_wait();
    // The stored times of the frames queued for `file` and not yet written or failed, in this
    // writer and in the parked ones.
    std::vector<std::string> queued_row_times(const std::filesystem::path& file);

    // Queues the frame for `target`. With `probe` (a connection to that file) a time already
    // stored counts as a replaced row. Answers whether the row is new; a rerouted frame
    // (`track` false) is not remembered and answers false (should its file be the open one by
    // the time it commits, the writer counts it then).
    bool enqueue_frame(const FileTarget& target, const RecordedFrame& frame, sql::Database* probe, bool track);
    // The far-expiry samples of the frame whose stamps are new since the last recorded one.
    std::vector<history_rows::ExpirySampleRows> build_expiry_samples(const ExpiryBundles* expiry_bundles,
                                                                     const ExpiryStamps* expiry_stamps);
    // Whether the file is at its row cap; the first time, logs it and queues an event for
    // `event_target` at `now`.
    bool day_file_full(std::int64_t count, const std::filesystem::path& path, const FileTarget& event_target,
                       UtcTime now);
    bool is_full(const std::filesystem::path& path) const { return _full_files.count(path.string()) > 0; }
    void log_event(const FileTarget& target, UtcTime now, std::string_view kind, std::string_view detail);
    // Writes this session's feed, version and time into the file's meta row once per file; a
    // file of another feed is left alone. It never waits for the file: the stamp is queued to the
    // writer, and one the writer could not write is queued again with the next frame.
    void stamp_provenance(sql::Database& conn, const FileTarget& target, const std::string& feed, UtcTime now);

    // Rows whose write failed are not in their file: a later frame of that time is new.
    void drain_failed_rows();
    // By the file's name, as the rows are kept.
    void forget_rows_of(const std::string& file);
    // Whether rows were queued for the file in this session (and not forgotten since).
    bool has_queued_rows_for(const std::filesystem::path& file) const;
    void forget_recorded_samples() { _recorded_expiry_ts.clear(); }
    void forget_stamps() { _stamped_files.clear(); }
    void forget_stamp(const std::string& file) { _stamped_files.erase(file); }
    // The feed this recorder stamps into `file` (queued with its first row, or written); none
    // for a file it has not stamped.
    std::optional<std::string> stamped_feed(const std::string& file) const {
        const auto it = _stamped_files.find(file);
        if (it == _stamped_files.end()) return std::nullopt;
        return it->second;
    }
    // Whether far-expiry samples were queued since the last call (the readers then re-read).
    bool take_samples_queued() { return std::exchange(_samples_queued, false); }

private:
    std::shared_ptr<HistoryShared> _shared;
    std::shared_ptr<JobMailbox> _relay_object;
    std::shared_ptr<ReportRelay> _relay;
    std::unique_ptr<HistoryWriter> _writer;
    bool _precomputed = false;
    std::vector<std::string_view> _snapshot_cols;
    std::vector<std::string_view> _sg_cols;
    std::string _snapshot_sql;
    std::string _gex_sql;
    std::size_t _timestamp_pos = 0;
    bool _samples_queued = false;

    std::set<std::pair<std::string, std::string>> _enqueued_snapshot_ts;
    std::set<std::string> _full_files;
    // Each file stamped, with the feed stamped into it.
    std::map<std::string, std::string> _stamped_files;
    std::map<std::pair<std::string, std::string>, std::string> _recorded_expiry_ts;
};

}  // namespace detail
}  // namespace pelko
