#pragma once
// The history store's one background writer: a thread with its own SQLite connection that writes
// queued frames and session events into the day files, so the GUI thread never waits on a disk
// write. Jobs are plain immutable data; each names its file and the feed family that file gets
// when the writer has to create it.
//
// Lock rule: `detail::CommitTally` below, the one place where a write and the store's `_db_lock`
// meet.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/utc_time.h"
#include "data/day_file_state.h"
#include "data/history_rows.h"
#include "data/history_schema.h"
#include "data/history_write_failure.h"
#include "data/job_mailbox.h"
#include "data/sqlite_db.h"
#include "data/store_writers.h"

namespace pelko {

// A file under a day-file name that this store did not create: it is never written.
class ForeignDayFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fault an exception of a failed write stands for: the file's or the disk's where SQLite
// says so, else "write refused" (a constraint, an I/O error, a lock held past the busy wait), so
// that no lost row goes without a word.
WriteFault write_fault_of(const std::exception& error);

// Where a store's writer tells the rows it could not write, while its store records as well as
// after it closed: posted through `mailbox`, run on the mailbox's thread. It outlives the store,
// so a writer left to write its queue after an instrument switch still reaches it.
struct WriterNews {
    std::shared_ptr<JobMailbox> mailbox;
    std::function<void(const RowsNotSaved&)> rows_not_saved;
};

namespace detail {

// The store's lock rule for a write, and the commit and tally that hold it. The GUI thread takes
// the store's `db_lock` at every live frame, so nothing holds it while SQLite waits for a file's
// write lock (another program's transaction) or for the disk: the writer begins, writes and
// commits without it, and takes it only for the short updates of the shared state that follow (the
// tally here, the news of a moved or unreadable file). The GUI thread's own writes of a day file
// come to the writer as jobs, and nothing waits for the writer while holding `db_lock`.
//
// The file locks: SQLite's locks on a day file are POSIX locks, which belong to the process and
// go with the close of any descriptor of the file. So no code of the program opens a day file, its
// -wal or its -shm but through SQLite while a connection of this process may have it open: the
// header is read through the connection's own descriptor, and a log without its index is never
// copied to be read (in a file of ours it is the writer's to recover).
//
// The tally: a commit's row joins the open file's known count under `db_lock`, after the COMMIT.
// A count the GUI thread takes from the file in between may hold that row already, so it is kept
// only while no commit is in flight, and no row is counted twice.
class CommitTally final {
public:
    explicit CommitTally(std::recursive_mutex& db_lock) : _db_lock(db_lock) {}
    CommitTally(const CommitTally&) = delete;
    CommitTally& operator=(const CommitTally&) = delete;

    // Writer thread: commits `txn` without `db_lock`, runs `landed` (its rows are in the file
    // now), then `tally` under `db_lock`. A commit that fails tallies nothing and rethrows.
    void commit(sql::Transaction& txn, const std::function<void()>& tally, const std::function<void()>& landed = {});
    // Under `db_lock`: whether a count of the open file just taken from the file may be kept.
    bool count_may_be_kept() const { return !_in_flight.load(); }

    // Test seam: runs on the writer thread between a COMMIT and its tally, without `db_lock`. Set
    // while the writer is idle; empty in the program.
    std::function<void()> before_tally;
    // Test seam: runs on the writer thread as a COMMIT runs (its write is Committing), before
    // SQLite's, without `db_lock`: a COMMIT the disk holds up. Set while the writer is idle;
    // empty in the program.
    std::function<void()> in_commit;

private:
    std::recursive_mutex& _db_lock;
    std::atomic<bool> _in_flight{false};
};

// The open file's row count as the store knows it, -1 while unknown. A count stands as of the
// commits this process had landed in the file when it was read: those of every connection, this
// store's writer, a writer parked after a switch, the set-up, the live save. Any commit of this
// process that lands after it makes it unknown again, but for the writer's own row, which joins
// it (one writer per file: nothing else of this process lands in the file between the writer's
// commit and its tally). Another program's commits drop it through the reader's look. Read
// without the store's lock. Its lock comes before the file's record's (sqlite_db): it reads the
// record's commits while it holds its own, and the record's holder never waits for it.
class CountCache final {
public:
    // The count, as last kept or grown (the writer's tally, a test).
    std::int64_t load() const {
        std::lock_guard lock(_m);
        return _count;
    }
    // The count while no commit of this process landed in its file since it was kept; else -1.
    std::int64_t current() const {
        std::lock_guard lock(_m);
        if (_count < 0 || !_file) return _count;
        return sql::Database::process_commits_of(*_file).landed == _landed ? _count : -1;
    }
    // Forgets the count (-1), or sets it as of the commits landed in its file now.
    void store(std::int64_t count) {
        std::lock_guard lock(_m);
        _count = count;
        if (count < 0) _file.reset();
        else if (_file) _landed = sql::Database::process_commits_of(*_file).landed;
    }
    // Keeps `count` of `file`, read once `landed` of this process's commits had landed in it.
    void keep(std::int64_t count, const sql::FileIdentity& file, std::uint64_t landed) {
        std::lock_guard lock(_m);
        _count = count;
        _file = file;
        _landed = landed;
    }
    // The writer's own row, committed just now: a count that stood until that commit grows by
    // it; one that a commit before it made unknown stays unknown.
    void fetch_add(std::int64_t rows) {
        std::lock_guard lock(_m);
        if (_count < 0) return;
        if (!_file) {
            _count += rows;
            return;
        }
        const std::uint64_t landed = sql::Database::process_commits_of(*_file).landed;
        if (landed == _landed + 1) {
            _count += rows;
            _landed = landed;
        } else {
            _count = -1;
            _file.reset();
        }
    }

private:
    mutable std::mutex _m;
    std::int64_t _count = -1;
    std::optional<sql::FileIdentity> _file;
    std::uint64_t _landed = 0;
};

// State the store and its writer share. It outlives whichever of the two ends last.
struct HistoryShared {
    // The store's re-entrant lock around its connections, caches and viewing state.
    std::recursive_mutex db_lock;
    // Row count of the open file, -1 while unknown. Read without the lock on the fast path.
    CountCache snapshot_count_cache;
    // Every commit of the writer, and the tally of its row into snapshot_count_cache.
    CommitTally commits{db_lock};
    // The clock a write in progress is measured on. Set before the writer starts working (a test
    // steps its own).
    MonotonicClock monotonic = system_monotonic_clock();
    // Text form of the open file; written and read under db_lock.
    std::string current_file;

    // Failed writes, collected for the GUI thread (see HistoryManager::take_write_failures).
    std::mutex failures_mutex;
    std::vector<HistoryWriteFailure> failures;
    // Called on the writer thread after a failed job; set and read under failures_mutex.
    std::function<void(const HistoryWriteFailure&)> on_write_failed;
    // Set as the store closes (under failures_mutex): a row failed from then on is told as lost
    // after the switch or at the close, its store being gone.
    bool store_closed = false;
    // Where lost rows are told; none: only logged (under failures_mutex).
    std::shared_ptr<const WriterNews> news;
    // Rows this store's writer committed.
    std::atomic<std::int64_t> rows_committed{0};
    // (file, timestamp) of every failed snapshot, for the store's own duplicate bookkeeping.
    std::vector<std::pair<std::string, std::string>> failed_rows;
    // Files whose provenance stamp failed, to be stamped again (under failures_mutex).
    std::vector<std::string> unstamped_files;

    // Test seam: runs on the writer thread just before it begins a write transaction (without
    // db_lock); what it throws fails the write. Set before the writer starts working; empty in
    // the program, but for development_write_fault.
    std::function<void()> before_begin;

    // What the store's own connections to a file are to do, as the writer found it and the store
    // has not seen yet (under failures_mutex); the generation moves with each one. SetAside: the
    // file was set aside as unreadable, or removed, renamed or replaced under the writer, and a
    // fresh file takes its name. Relinked: its log was removed under the store's connections, the
    // writer wrote every row of it into the file; they reopen before their next use. Reconnect: a
    // write was refused for a cause that can pass (read-only, a full disk); they reopen before
    // their next use, so that none of them keeps the refusal once the cause is gone.
    enum class FileAction { Reconnect, Relinked, SetAside };
    std::vector<std::pair<std::string, FileAction>> file_actions;
    std::atomic<std::int64_t> set_aside_generation{0};
    // Adds one (under failures_mutex), once, and moves the generation.
    void tell_store(const std::string& file, FileAction what) {
        const std::pair<std::string, FileAction> action{file, what};
        if (std::find(file_actions.begin(), file_actions.end(), action) == file_actions.end())
            file_actions.push_back(action);
        set_aside_generation.fetch_add(1);
    }

    // What the window keeps telling after the fault itself is over, until the next start (under
    // failures_mutex): the last day file found removed or renamed while recording (its path; the
    // note lasts while it is the live day's), and the name the last unreadable one was kept as.
    std::string moved_file;
    // The moved file's name holds another file, into which recording went on; the rows of the
    // file it replaced, as the status line counts them (empty when none or not known).
    bool moved_file_replaced = false;
    std::string moved_file_rows;
    std::string kept_unreadable_as;
};

// The before_begin of a development run with a non-empty TL_PELKO_WRITE_FAULT_FILE: while a file
// exists at that path, every write fails as on a full disk and is reported as such, so a test can
// make recording stop and resume in the running program. Empty otherwise (the shipped build).
std::function<void()> development_write_fault();
// The same for TL_PELKO_WRITE_DELAY_FILE: while a file exists at that path, every write is held
// before it begins, as by a disk that does not answer, and goes on once the file is gone. `then`:
// the before_begin it runs after (the fault's, say).
std::function<void()> development_write_delay(std::function<void()> then);

// How the writer creates or upgrades a file before its first write.
struct FileTarget {
    std::string db_path;
    bool precomputed = false;    // family for a file whose meta names no feed
    std::string instrument_id;   // meta.ticker of a new file
};

struct SnapshotJob {
    FileTarget target;
    std::string snapshot_sql;
    std::string gex_sql;
    sql::Values snapshot_values;
    std::vector<sql::Values> gex_tuples;
    std::vector<history_rows::OiTuple> oi_tuples;
    std::optional<std::string> oi_expiration;
    std::vector<history_rows::ExpirySampleRows> expiry_samples;
    bool new_row = false;
    std::string timestamp;  // the stored timestamp text, for failure reports
    // Counts the row among its file's rows in the writers of the process while it is queued.
    day_file_state::RowMark row_mark;
};

struct EventJob {
    FileTarget target;
    std::string timestamp;
    std::string kind;
    std::string detail;
};

// A write of the GUI thread into a day file (the daily reference tables): run in the writer's
// turn, in one transaction. A failure is logged as a WARNING after `failure_prefix`; it stops no
// recording. `write` holds its own copy of what it writes.
struct TablesJob {
    FileTarget target;
    std::string failure_prefix;
    std::function<void(sql::Database&)> write;
    // Called on the writer thread after a failure; may be empty.
    std::function<void()> on_failure;
    // Called on the writer thread once the transaction committed; may be empty.
    std::function<void()> on_commit;
};

// How a set-up went: written, failed, or held (another program's lock keeps it out; the writer
// tries it again on its own).
enum class SetUpOutcome { Landed, Failed, Held };

// The set-up of a file the GUI thread found not yet as this build writes it (a new file, an older
// layout, a view, dictionary row or family column missing). Like every connection of the writer,
// its connection opens once the older writers of the file are done with it; it never waits for
// the file's lock and switches it to WAL in one try: while another program holds it, the set-up
// is tried again after a back-off that doubles up to SET_UP_BACK_OFF_CEILING_S, and the jobs behind
// it go on meanwhile. A set-up of the file the rows go to next opens the writer's connection to it,
// which the rows then go through; any other runs on a connection of its own, closed after it, and
// neither closes nor sets up again the writer's connection. `done` is told on this thread how it
// went (Held once, then Landed or Failed); may be empty.
struct SetUpJob {
    FileTarget target;
    std::function<void(SetUpOutcome)> done;
    // The writer's: the back-off before its next try, 0 before its first.
    double back_off_s = 0.0;
    // The writer's: counts the set-up under way in the file's record from its queueing to its end.
    day_file_state::SetUpMark under_way{};
};
inline constexpr double SET_UP_FIRST_BACK_OFF_S = 0.25;
inline constexpr double SET_UP_BACK_OFF_CEILING_S = 2.0;

// Rows of one file that may wait, in all the writers of the process, while another program's lock
// keeps one of them out (an hour at the finest recording interval); a row beyond that is given up
// when it comes.
inline constexpr std::size_t MAX_ROWS_WAITING_PER_FILE = 360;

// How long past its busy time-out a try still running is told as one the day file does not
// answer (SQLite's own I/O has no time-out; a lock's wait ends within the busy time-out).
inline constexpr double NO_ANSWER_PAST_BUSY_S = 1.0;

// The least wait between two tries of a write another program's lock keeps out, whatever the
// busy time-out.
inline constexpr std::chrono::milliseconds MIN_WAIT_BETWEEN_TRIES{50};

struct CloseConnJob {};
struct StopJob {};
// Runs `fn` on the writer thread once every job queued before it was processed (written or
// failed): how the writer reports that the rows queued so far are in their files.
struct NotifyJob {
    std::function<void()> fn;
};
// The files Delete ALL takes away: the writer closes its connection to them and forgets them as
// files it has written, so the name's next file is no news. Queued ahead of every job.
struct ReleaseJob {
    std::set<std::string> files;
};

using WriterJob =
    std::variant<SnapshotJob, EventJob, TablesJob, SetUpJob, CloseConnJob, StopJob, NotifyJob, ReleaseJob>;

// Opens (creating when missing) and prepares a file for the writer; the store's schema step, its
// WAL switch retried as the caller says, every wait of it out of the try's busy wait (`budget`; none:
// a set-up's one try, which waits for no lock).
using ConnectionSetup =
    std::function<void(sql::Database&, const FileTarget&, history_schema::WalRetry, history_schema::BusyBudget*)>;

class HistoryWriter final {
public:
    // `busy_timeout_ms`: how long a write waits for another connection's lock.
    HistoryWriter(std::shared_ptr<HistoryShared> shared, ConnectionSetup setup, int busy_timeout_ms = 10000);
    ~HistoryWriter();  // close()
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Puts the job at the tail; never blocks. Dropped once close() has begun. A row of a file that
    // has MAX_ROWS_WAITING_PER_FILE rows waiting for another program's lock already is given up
    // instead, on the calling thread, and told as a failed row.
    void enqueue(WriterJob job);
    // Blocks until every job queued so far was processed (written or failed); a row kept for
    // another program's lock is unfinished until it lands or is given up.
    void wait();
    // As wait(), for at most `timeout`; false when jobs were still unfinished then.
    bool wait_for(std::chrono::milliseconds timeout);
    // Lets go of `files` without waiting for anything: the queued jobs for them are dropped (they
    // never make a removed file again; their count is returned), the job in progress, should it
    // be one of theirs, neither opens nor reports its file, and the connection to them closes
    // right after it. Jobs for other files are written as usual.
    std::size_t release_files(std::set<std::string> files);
    // Queues the stop marker behind every queued job and joins the thread. With a `bound`, waits
    // at most that long in all (on the shared monotonic clock): a writer still busy then is left
    // to end the job in progress on its own, never stopped inside a commit, and every job still
    // queued is refused (logged with its count); a row in progress whose commit has not begun is
    // given up with them, never written after (a row kept for another program's lock is not tried
    // again); the rows lost so far, the queued ones and the one in progress are told through the
    // news before it returns. False when it was left so: the caller then parks this writer
    // (park_writer) instead of destroying it. Without a bound it waits as long as the queue takes,
    // rows kept for a lock included.
    bool close(std::optional<std::chrono::milliseconds> bound = std::nullopt);
    // Queues the stop marker behind every queued job and returns at once: the thread writes its
    // queue as it would have (each write waits its busy time-out, a row kept for another
    // program's lock until it lets go) and ends when the queue is empty. Its store is gone by
    // then; a store open on the file counts its commits as any of this process's. The caller
    // parks this writer.
    void stop_when_drained();
    // The stored times of the frames queued for `db_path` and not yet written or failed, the
    // one in progress included.
    void queued_row_times(const std::string& db_path, std::vector<std::string>& out);
    // Writes not written yet: those queued and the one in progress; the stored times of the rows
    // among them are added to `row_times`.
    std::size_t unwritten_writes(std::vector<UtcTime>& row_times);
    // Whether a job queued or in progress is for `db_path` (a held set-up, tried only while this
    // writer runs on, is not).
    bool has_jobs_for(const std::string& db_path);
    // Its close waited its bound for it in vain, or its rows were given up at the user's word: no
    // close waits for it any more, and the exit does not wait for it.
    bool waited_out() const { return _waited_out.load(); }
    // The oldest row not written yet of the writers asked: its time, its file, and whether it
    // waits for another program's lock (its writer's write in progress met one).
    struct OldestRow {
        UtcTime time;
        std::string file;
        bool for_a_lock = false;
    };
    // Rows not in their files yet: queued, or in progress (kept for a lock, or in a try that has
    // not ended, its commit included) and not given up. The oldest of them goes to `oldest` when it is older than what
    // `oldest` holds.
    std::size_t unwritten_rows(std::optional<OldestRow>& oldest);
    // Gives up at once every row not written yet, the ones unwritten_rows counts (with
    // `GiveUp::KeptForALock`, only when its write in progress met another program's lock: every
    // row of it waits behind that write; a row in its commit is left to land), as a close past its
    // bound does, and names each with its time; from then on its close waits for nothing, and the
    // exit does not wait for it. The count of rows given up.
    std::size_t give_up_unwritten(GiveUp which);
    // Whether its try in progress of a write of `db_path` is still running NO_ANSWER_PAST_BUSY_S
    // past its busy time-out, measured from the try's own start on the shared clock: the day file
    // does not answer. Told once a try in a WARNING that names the file and the row's time.
    bool try_not_answering(const std::string& db_path);

    bool running() const { return _thread.joinable(); }
    // The thread is done with its last job (a parked writer may then be destroyed).
    bool finished() const { return _finished.load(); }

private:
    // Blocks, told by the parked writers as they go (never by polling), until no writer parked
    // before this one was made has a job for `db_path`: one writer at a time on a file, so its
    // rows land in the order they were made. True when it waited.
    bool wait_for_older_writers(const std::string& db_path);
    // Tells the writers waiting in wait_for_older_writers to look again.
    static void tell_writers_moved();
    // The stop marker behind every queued job, once; later jobs are dropped.
    void queue_stop();
    // Under _q_mutex: the row in progress given up (unless its commit has begun) and the queued
    // writes dropped (`whole_queue`: every queued job), each row of them noted lost at the close;
    // every loss not told yet goes to `lost`. The count of the queued writes dropped.
    // `with_commit`: a row whose COMMIT has begun is given up too (not waited for; should it land
    // after all, the log says so).
    // `when`: the road the rows are told lost on (given up at the user's word, or refused by the
    // close's bound).
    std::size_t give_up_locked(std::vector<RowsNotSaved>& lost, bool whole_queue, bool with_commit,
                               LostWhen when);
    void run();
    void process(WriterJob& job);
    // The writer's connection to `target`, opened and set up when it is not the one open, or when
    // its last write met a cause that can pass: the only connection that writes rows.
    // `set_up_try`: a set-up's one try (SetUpJob), which waits for no lock.
    sql::Database& conn_for(const FileTarget& target, bool set_up_try = false);
    // Every connection of this writer to a file, a set-up's own included: opened (with the busy
    // wait `wait_ms`) once no older writer has a job for the file any more, and set up. One whose
    // set-up failed is kept in _failed_conn.
    // `budget`: the try's busy wait (none: a set-up's one try); it begins again once the older
    // writers are done, as does the try's own start.
    sql::Database connect(const FileTarget& target, int wait_ms, history_schema::WalRetry retry,
                          history_schema::BusyBudget* budget = nullptr);
    // Whether the rows written next go to `db_path`, which is not the file open: none is, or the
    // first write queued is for it.
    bool rows_go_next_to(const std::string& db_path);
    // Opens `target` (creating it when missing) with the busy wait `wait_ms`, under the store's
    // lock. Logs found at a name without its file, or a file this writer had open gone from its
    // name, are told as a file found moved (once).
    sql::Database open_file(const FileTarget& target, int wait_ms);
    // A connection to `db_path` was set up (by any job), `db`: its file is known, its held set-ups
    // land.
    void set_up_done(const std::string& db_path, const sql::Database& db);
    // The rows of the writer's connection's file, read once per file at the name.
    void read_known_rows(const std::string& db_path);
    // A row of `timestamp` landed in the file at `db_path` (`new_in_file`: it added one).
    void note_row_landed(const std::string& db_path, const std::string& timestamp, bool new_in_file);
    // The rows of the file known at `db_path`, as the status line counts them ("2 rows, 10:00:00,
    // 10:00:01"); empty when none or not known.
    std::string known_rows_text(const std::string& db_path) const;
    // The rows of the file known at `db_path` whose times the file now at the name lacks, told as
    // `known_rows_text` tells them: what a file that replaced it took from the name. All of them
    // when the new file cannot be read; empty when it holds every one.
    std::string replaced_rows_text(const std::string& db_path) const;
    // `keep_logs`: the close leaves what lies at the file's name alone.
    void close_conn(bool keep_logs = false);
    // As close_conn, for a close that ends the connection's use: a file that left its name meanwhile
    // (another took it, say) has its log written into it first and is told as a row finds it, so
    // that the close leaves no log of its at the name, for the file there to read.
    void close_conn_after_moves();
    // A write to `db_path` was refused for a cause that can pass (a read-only file or folder, a
    // full disk, a file that cannot be opened): nothing that met it is kept. The writer's
    // connection closes at once, and the store's own connections to the file reopen before their
    // next use: SQLite shares a file's index among every connection of the process, and one
    // opened read-only stays so while any of them holds it.
    void forget_connections_after(const std::exception& e, const std::string& db_path);
    template <class Body, class After>
    void in_write_transaction(const std::string& db_path, sql::Database& db, Body&& body, After&& after_commit);
    // Just before the COMMIT of the write in progress, the one place that decides how it ends: it
    // is Committing from here on (no close gives it up, no release drops it), or, given up or let
    // go of already, it is not committed (throws).
    void claim_commit();
    // Its COMMIT returned: the write is Landed, nothing of it unwritten.
    void write_landed(const std::string& db_path);
    // One try of a job; false when it is a write another program's lock keeps out, kept to be
    // tried again.
    bool process_once(WriterJob& job);
    // A try of a write begins (its start on the shared clock, its busy wait) and ends.
    void begin_try();
    void end_try();
    // The watch of a try's busy wait (lock_met, pause_busy_wait), a set-up's one try's too.
    history_schema::BusyBudget::Watch try_watch();
    // The try's busy wait: SQLite's busy handler was called for it (the row waits for that lock
    // from now on), and the pause between its looks, cut short when a close gives the row up.
    void lock_met();
    bool pause_busy_wait(std::chrono::steady_clock::time_point until);
    // A try of the write in progress (a row, an event, a reference table) that another program's
    // lock kept out past the busy time-out: kept to be tried again, unless a close gave it up or
    // Delete ALL let go of its file. True when it is kept.
    bool keep_write(const WriterJob& job, const std::exception& error);
    // A kept write no longer tried: a row is told lost by the close that gave it up, a write of a
    // file Delete ALL let go of goes unsaid, any other is logged as given up (a reference table's
    // failure told as a failed write's is).
    void drop_kept_write(WriterJob& job);
    // "The row of <time> in <file>", "The <kind> event of <time> in <file>", for the log.
    static std::string kept_write_text(const WriterJob& job);
    // Between two tries of a kept row: until the busy time-out since the last
    // try began has passed (MIN_WAIT_BETWEEN_TRIES at least), so each try waits as long as the
    // first did. Ends on the write's state: false when a close gave the row up or Delete ALL let go
    // of its file meanwhile.
    bool wait_for_next_try(std::chrono::steady_clock::time_point try_began);
    // Whether the write in progress is no longer to be written: a close gave it up (told there)
    // or Delete ALL let go of its file.
    bool dropped();
    // Gives up a row that finds MAX_ROWS_WAITING_PER_FILE rows of its file waiting already (the
    // calling thread).
    void give_up_over_cap(const SnapshotJob& job);
    void write_snapshot(SnapshotJob& job);
    void write_event(EventJob& job);
    void write_tables(TablesJob& job);
    void set_up(SetUpJob& job);
    // A set-up another program's lock kept out waits for its next try (told Held the first time).
    void hold_set_up(SetUpJob job);
    // Whether a held set-up is due for its next try (on the shared monotonic clock).
    bool held_set_up_due() const;
    // When the first held set-up is due, as a time of the steady clock, for the queue's wait. A
    // test that steps the shared clock past it wakes the writer with any job.
    std::chrono::steady_clock::time_point next_set_up_try() const;
    // Tries the held set-up due first again.
    void retry_held_set_up();
    // A connection to `db_path` was set up (by any job): its held set-ups have landed.
    void land_held_set_ups(const std::string& db_path);
    double now_s() const;
    // Before and after each write: when the connection's file or log is no longer the one at its
    // name (removed, renamed, replaced), every later row would go where nobody finds it. The log
    // is written into the file, the connection goes and the store is told; the next row opens
    // the name afresh. A checkpoint that is blocked leaves everything open for the next try, and
    // refuses a row for a file that left its name.
    void follow_if_moved(const FileTarget& target, bool before_write);
    enum class Gone { File, Replaced, Log };
    // Logs what went and tells the store (its connections to the file go, the window's note)
    // under db_lock.
    void announce_moved(const std::string& db_path, Gone how);
    // `refused_for_lock`: the write waited out the busy time-out for another connection's lock.
    // `in_progress`: the failed job is the one in progress (not a row given up as it came).
    void report_failure(const WriterJob& job, const std::string& error, WriteFault fault, bool refused_for_lock,
                        std::string set_aside_as, bool in_progress = true);
    // Rows lost, told per file when no job for it is left (writer thread).
    void tell_lost_rows(bool all);
    // Posts `rows` to the store's news; where it has none, or its mailbox is closed, logs them itself
    // in the same words (any thread).
    void tell(RowsNotSaved rows) const;
    // Files the report for the GUI thread (under failures_mutex), and a lost row among the losses
    // to tell as lost `when`; `written_later`: a queued job still writes its row's time.
    void record_failure(const HistoryWriteFailure& failure, bool written_later, LostWhen when, bool in_progress);
    // Whether a job still queued writes the failed row's file and time; if so, and the failed row
    // was new to its producer, that job now carries it as new. Under db_lock.
    bool pass_row_to_queued_job(const SnapshotJob& failed);
    // Moves a file SQLite reported as not a database or corrupt out of the day's way, under
    // db_lock, when the name still holds the file the failed job opened. The new name, or empty.
    std::string set_aside_unreadable(const std::string& db_path);

    std::shared_ptr<HistoryShared> _shared;
    ConnectionSetup _setup;
    int _busy_timeout_ms;

    std::mutex _q_mutex;
    std::condition_variable _q_cv;
    std::condition_variable _done_cv;
    std::deque<WriterJob> _q;
    std::size_t _unfinished = 0;
    bool _closing = false;
    // Files let go of by release_files whose ReleaseJob the writer has not reached yet: only the
    // job in progress can still be one of theirs (under _q_mutex).
    std::set<std::string> _releasing;
    // Whether the job in progress is for a file let go of: it is dropped, not written.
    bool released(const std::string& db_path);
    std::atomic<bool> _finished{false};
    std::atomic<bool> _waited_out{false};
    // Its place among the writers made: it waits only for older ones.
    const std::uint64_t _age;
    // Its store let go of it with its queue still to write (stop_when_drained).
    std::atomic<bool> _detached{false};
    // The file and stored time of the frame in progress, while one is (under _q_mutex).
    std::optional<std::pair<std::string, std::string>> _row_in_progress;
    // The file of the job in progress (under _q_mutex).
    std::optional<std::string> _file_in_progress;
    // The write in progress met another program's lock: kept, from its first try kept out until
    // the job ends, and every row of this writer waits behind it (set by the writer, under
    // _q_mutex; the writer reads it without).
    std::optional<day_file_state::KeptMark> _kept_mark;
    // The write in progress met another program's lock in a try (SQLite's busy handler was called
    // for it), until the job ends (under _q_mutex).
    bool _lock_met = false;
    // Whether rows of this writer wait for another program's lock: kept, or met in a try.
    bool waits_for_a_lock() const { return _kept_mark.has_value() || _lock_met; }
    // When the try in progress of a write began, on the shared clock, and whether it was told as
    // one the day file does not answer (under _q_mutex).
    std::optional<double> _try_began_s;
    bool _try_told = false;
    // The job in progress waits behind an older writer of its file (wait_for_older_writers): no
    // try of the disk's runs meanwhile (under _q_mutex).
    bool _behind_older = false;
    // The "Rows not saved" line that counted the row in progress lost, given up in its COMMIT:
    // the line its landing after all corrects (under _q_mutex).
    std::optional<std::string> _counted_lost_in;
    // The state of the job in progress (under _q_mutex). A write (a row, an event, a reference
    // table) is Trying from the moment it is taken, through every try and the waits between
    // them (whether a lock kept it out is _kept_mark's), and back from Committing when a commit
    // meets the lock; a close moves it to GivenUp, Delete ALL to Released, either only before its
    // COMMIT. claim_commit decides at the COMMIT, in one step: Committing, or the write is
    // dropped; Landed once the COMMIT returned (its rows are in the file; nothing unwritten). The
    // user's give-up moves a Committing write to GivenUp too (not waited for). The wait between
    // tries ends when it is GivenUp or Released. Any other job is None; the stop marker is
    // Stopped, and nothing queued is run after it.
    enum class WriteState { None, Trying, Committing, Landed, GivenUp, Released, Stopped };
    WriteState _write = WriteState::None;
    // Whether the job in progress is a write (whatever became of it since).
    bool write_in_progress() const;
    // Whether the write in progress is dropped, not written: given up by a close or released.
    bool write_dropped() const { return _write == WriteState::GivenUp || _write == WriteState::Released; }
    // Rows lost and not told yet, one entry per file and road (under _q_mutex); every one is told
    // by the time a close that gave up waiting returns, and none is noted after that (none then).
    std::optional<std::vector<RowsNotSaved>> _untold_losses{std::in_place};

    // Writer-thread only.
    // The busy wait of the try in progress of a write.
    std::optional<history_schema::BusyBudget> _try_budget;
    std::optional<sql::Database> _conn;
    std::optional<std::string> _conn_path;
    // The connection whose set-up failed, kept until its job's failure is handled: it tells
    // whether the name still holds the file it opened.
    std::optional<sql::Database> _failed_conn;
    // A file this writer has set up at a name: which file it was, and the rows it held as its
    // connection found them and as they landed since (their count, first and last stored time),
    // for the telling of another file that takes the name.
    struct KnownFile {
        std::optional<sql::FileIdentity> id;
        bool rows_read = false;
        std::int64_t rows = 0;
        std::string first, last;
        // Every row's time, for the rows a file that takes the name lacks.
        std::vector<UtcTime> times;
    };
    // Files this writer has set up, and those of them told gone and not made again since.
    std::map<std::string, KnownFile> _known_files;
    std::set<std::string> _told_gone;
    // A blocked checkpoint of a moved file was logged; once until the next set-up.
    bool _told_blocked = false;
    // Set-ups held by another program's lock, each with the time of its next try.
    std::vector<std::pair<SetUpJob, double>> _held_set_ups;

    std::mutex _close_mutex;
    std::thread _thread;
};

// Keeps a writer that did not stop in time, or one left to write its queue after an instrument
// switch, until its thread ends (it is joined then, by a later park or by join_parked_writers);
// never destroys it while its thread runs.
void park_writer(std::unique_ptr<HistoryWriter> writer);
// Parked writers whose thread still runs.
std::size_t parked_writers();
// The stored times of the frames the parked writers still hold for `db_path` (a store opened
// again on a file whose old writer still writes its queue puts them on its timeline).
std::vector<std::string> parked_row_times(const std::string& db_path);
// Joins every parked writer; blocks until their jobs in progress end (tests, and a process that
// wants to wait for them).
void join_parked_writers();
// The parked writers let go of `files` as the store's own writer does (Delete ALL moved them):
// their queued jobs and rows kept for them are dropped, never to make a file at those names again.
// The count of the queued jobs dropped.
std::size_t release_parked_files(const std::set<std::string>& files);

}  // namespace detail
}  // namespace pelko
