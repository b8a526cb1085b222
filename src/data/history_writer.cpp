#include "data/history_files.h"
#include "data/history_writer.h"
#include "data/store_writers.h"

#if defined(__linux__)
#include <pthread.h>
#endif
#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include "data/history_rows.h"
#include "data/history_sessions.h"
#include "core/logger.h"
#include "core/resource_path.h"
#include "core/utc_time.h"

namespace pelko {

WriteFault write_fault_of(const std::exception& error) {
    if (dynamic_cast<const ForeignDayFileError*>(&error)) return WriteFault::DayFileUnreadable;
    const auto* e = dynamic_cast<const sql::SqliteError*>(&error);
    if (!e) return WriteFault::WriteRefused;
    if (e->is_corrupt()) return WriteFault::DayFileUnreadable;
    if (e->is_disk_full()) return WriteFault::DiskFull;
    if (e->is_read_only()) return WriteFault::FolderReadOnly;
    if (e->is_cannot_open()) return WriteFault::DayFileCannotOpen;
    return WriteFault::WriteRefused;
}

}  // namespace pelko

namespace pelko::detail {
namespace {

using history_files::history_log;
using history_files::name_of;

// "20261228T171500Z": a UTC time that is safe in a file name everywhere.
std::string file_name_time() {
    const std::string text = format_utc(utc_now());  // YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00
    std::string out;
    for (char c : text.substr(0, 19))
        if (c != '-' && c != ':') out.push_back(c);
    return out + "Z";
}

void remove_logs(const std::filesystem::path& path) {
    for (const char* suffix : history_sessions::SIBLING_SUFFIXES) {
        const std::filesystem::path sibling = history_sessions::with_suffix(path, suffix);
        std::error_code ec;
        if (!std::filesystem::remove(sibling, ec) && ec)
            history_log()->error("[HISTORY] Could not remove the old " + name_of(sibling) + ": " + ec.message());
    }
}

// SQLite leaves a file's logs at its name when the file is removed or renamed under an open
// connection. A new file there would take them for its own and replay the old pages into itself,
// so logs at a name that holds no file go before one is created. A file at the name keeps its own.
// True when there were some: the file went while a connection had it open.
bool remove_orphan_logs(const std::filesystem::path& path) {
    if (!history_sessions::logs_without_file(path)) return false;
    remove_logs(path);
    return true;
}

const std::string* path_of(const WriterJob& job) {
    if (auto* s = std::get_if<SnapshotJob>(&job)) return &s->target.db_path;
    if (auto* e = std::get_if<EventJob>(&job)) return &e->target.db_path;
    if (auto* t = std::get_if<TablesJob>(&job)) return &t->target.db_path;
    return nullptr;
}

// The write waited out the busy time-out for a lock another connection held.
bool lock_refused(const std::exception& error) {
    const auto* e = dynamic_cast<const sql::SqliteError*>(&error);
    return e && (e->code() == SQLITE_BUSY || e->code() == SQLITE_LOCKED);
}

// Thrown inside a job for a file Delete ALL took away: the job is dropped, neither written nor
// reported.
struct ReleasedFile {};

// Whether a job writes rows into a file (what a shutdown that leaves it queued refuses).
bool is_write(const WriterJob& job) { return path_of(job) != nullptr; }

// Counts the row of `db_path` stored at `timestamp` among the losses to tell, one entry per file
// and road; a time that does not parse is logged with its failure already.
void note_loss(std::vector<RowsNotSaved>& losses, const std::string& db_path, const std::string& timestamp,
               WriteFault fault, LostWhen when) {
    const std::optional<UtcTime> t = parse_utc(timestamp);
    if (!t) return;
    const std::string file = name_of(std::filesystem::path(db_path));
    auto it = std::find_if(losses.begin(), losses.end(),
                           [&](const RowsNotSaved& r) { return r.file_name == file && r.when == when; });
    if (it == losses.end()) it = losses.insert(losses.end(), RowsNotSaved{file, {}, fault, when});
    it->times.push_back(*t);
    it->fault = fault == WriteFault::None ? WriteFault::WriteRefused : fault;
}

struct ParkedWriters {
    std::mutex mutex;
    // Told whenever a writer is done with a job, and when its thread is done with its last one.
    std::condition_variable moved;
    std::vector<std::unique_ptr<HistoryWriter>> writers;
};

// Never destroyed: a writer parked at exit still runs, and no joinable thread may be destroyed.
ParkedWriters& parked_registry() {
    static auto* registry = new ParkedWriters;
    return *registry;
}

// Every writer of the process while it lives, its store's own and the parked ones: whom the
// questions of a close about the rows not written yet go to. Its lock comes before a writer's queue
// lock, and nothing takes it under one.
struct LiveWriters {
    std::mutex mutex;
    std::vector<HistoryWriter*> writers;
};

LiveWriters& live_registry() {
    static auto* registry = new LiveWriters;  // outlives every writer thread at exit
    return *registry;
}

// Writers in the order they were made: a writer waits only for older ones, so no two wait for
// each other.
std::atomic<std::uint64_t>& writer_count() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

}  // namespace

std::function<void()> development_write_fault() {
    std::optional<std::string> flag = development_setting("TL_PELKO_WRITE_FAULT_FILE");
    if (!flag) return {};
    history_log()->warn("[HISTORY] Development run: writes fail as on a full disk while " + *flag + " exists");
    return [flag = std::filesystem::path(*flag)] {
        std::error_code ec;
        if (std::filesystem::exists(flag, ec)) throw sql::SqliteError(SQLITE_FULL, SQLITE_FULL, "database or disk is full");
    };
}

std::function<void()> development_write_delay(std::function<void()> then) {
    std::optional<std::string> flag = development_setting("TL_PELKO_WRITE_DELAY_FILE");
    if (!flag) return then;
    history_log()->warn("[HISTORY] Development run: writes are held, as by a disk that does not answer, while " + *flag +
                        " exists");
    return [flag = std::filesystem::path(*flag), then = std::move(then)] {
        std::error_code ec;
        while (std::filesystem::exists(flag, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (then) then();
    };
}

HistoryWriter::HistoryWriter(std::shared_ptr<HistoryShared> shared, ConnectionSetup setup, int busy_timeout_ms)
    : _shared(std::move(shared)), _setup(std::move(setup)), _busy_timeout_ms(busy_timeout_ms),
      _age(writer_count().fetch_add(1)) {
    {
        LiveWriters& live = live_registry();
        std::lock_guard lock(live.mutex);
        live.writers.push_back(this);
    }
    _thread = std::thread([this] {
#if defined(__linux__)
        pthread_setname_np(pthread_self(), "HistoryWriter");
#endif
        run();
    });
}

HistoryWriter::~HistoryWriter() {
    close();
    LiveWriters& live = live_registry();
    std::lock_guard lock(live.mutex);
    std::erase(live.writers, this);
}

void HistoryWriter::enqueue(WriterJob job) {
    if (const auto* s = std::get_if<SnapshotJob>(&job)) {
        // Rows wait behind another program's lock up to a bound, in all the writers of the file.
        if (day_file_state::rows_wait_for(s->target.db_path) &&
            day_file_state::rows_of(s->target.db_path) >= MAX_ROWS_WAITING_PER_FILE) {
            bool closing = false;
            {
                std::lock_guard lock(_q_mutex);
                closing = _closing;
            }
            if (!closing) give_up_over_cap(*s);
            return;
        }
    }
    {
        std::lock_guard lock(_q_mutex);
        if (_closing) return;
        if (auto* s = std::get_if<SnapshotJob>(&job)) s->row_mark = day_file_state::RowMark(s->target.db_path, _age);
        if (auto* u = std::get_if<SetUpJob>(&job)) u->under_way = day_file_state::SetUpMark(u->target.db_path);
        _q.push_back(std::move(job));
        ++_unfinished;
    }
    _q_cv.notify_one();
}

void HistoryWriter::give_up_over_cap(const SnapshotJob& job) {
    const std::string what = std::to_string(MAX_ROWS_WAITING_PER_FILE) + " rows of " +
                             name_of(std::filesystem::path(job.target.db_path)) +
                             " wait for another program's lock already; the row of " + job.timestamp + " is given up";
    history_log()->error("[HISTORY] async snapshot write failed: " + what);
    day_file_state::row_given_up(job.target.db_path);
    report_failure(WriterJob(job), what, WriteFault::WriteRefused, /*refused_for_lock=*/true, {},
                   /*in_progress=*/false);
}

void HistoryWriter::wait() {
    std::unique_lock lock(_q_mutex);
    _done_cv.wait(lock, [this] { return _unfinished == 0; });
}

bool HistoryWriter::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_q_mutex);
    return _done_cv.wait_for(lock, timeout, [this] { return _unfinished == 0; });
}

std::size_t HistoryWriter::release_files(std::set<std::string> files) {
    if (files.empty()) return 0;
    std::size_t dropped = 0;
    {
        std::lock_guard lock(_q_mutex);
        for (auto it = _q.begin(); it != _q.end();) {
            // A queued set-up of a removed file would make it again.
            const auto* set_up = std::get_if<SetUpJob>(&*it);
            const std::string* path = set_up ? &set_up->target.db_path : path_of(*it);
            if (path && files.count(*path)) {
                it = _q.erase(it);
                --_unfinished;
                ++dropped;
            } else {
                ++it;
            }
        }
        _releasing.insert(files.begin(), files.end());
        // The write in progress, should it be one of theirs, is dropped unless its commit began.
        if (_write == WriteState::Trying && _file_in_progress && files.count(*_file_in_progress))
            _write = WriteState::Released;
        // Right after the job in progress: the connection to a removed file goes at once, in a
        // writer left to write its queue too (its close would take the logs at the name along).
        if (_write != WriteState::Stopped) {
            _q.push_front(ReleaseJob{std::move(files)});
            ++_unfinished;
        }
    }
    _q_cv.notify_one();
    _done_cv.notify_all();
    return dropped;
}

bool HistoryWriter::released(const std::string& db_path) {
    std::lock_guard lock(_q_mutex);
    return _releasing.count(db_path) > 0;
}

void HistoryWriter::queue_stop() {
    {
        std::lock_guard lock(_q_mutex);
        if (!_closing) {
            _closing = true;
            _q.push_back(StopJob{});
            ++_unfinished;
        }
    }
    _q_cv.notify_one();
}

std::size_t HistoryWriter::give_up_locked(std::vector<RowsNotSaved>& lost, bool whole_queue, bool with_commit,
                                          LostWhen when) {
    // The row in progress is not waited for any longer: it is lost at the close with the queued
    // ones, and never tried again (one whose commit has begun lands).
    if (_untold_losses) {
        for (RowsNotSaved& rows : *_untold_losses) lost.push_back(std::move(rows));
        _untold_losses->clear();
    }
    if (_write == WriteState::Trying || (with_commit && _write == WriteState::Committing)) {
        if (_row_in_progress)
            note_loss(lost, _row_in_progress->first, _row_in_progress->second, WriteFault::WriteRefused, when);
        _write = WriteState::GivenUp;
    }
    std::size_t refused = 0;
    for (auto it = _q.begin(); it != _q.end();) {
        if (!whole_queue && !is_write(*it)) {
            ++it;
            continue;
        }
        refused += is_write(*it) ? 1 : 0;
        if (const auto* s = std::get_if<SnapshotJob>(&*it))
            note_loss(lost, s->target.db_path, s->timestamp, WriteFault::WriteRefused, when);
        it = _q.erase(it);
        --_unfinished;
    }
    return refused;
}

std::size_t HistoryWriter::give_up_unwritten(GiveUp which) {
    std::vector<RowsNotSaved> lost;
    std::size_t rows = 0;
    {
        std::lock_guard lock(_q_mutex);
        if (_finished.load()) return 0;
        // Rows no lock keeps out are left to the bounded close, which writes them. A row whose try
        // has met the lock waits for it from then on, before the try ends.
        const bool all = which == GiveUp::All;
        if (!all && !waits_for_a_lock()) return 0;
        // The rows unwritten_rows counts: the row in progress (at the user's word also one in its
        // commit, which the close no longer waits for), and every queued row.
        const bool in_commit = _write == WriteState::Committing;
        rows = (_row_in_progress && (_write == WriteState::Trying || (all && in_commit)) ? 1 : 0) +
               static_cast<std::size_t>(std::count_if(_q.begin(), _q.end(), [](const WriterJob& job) {
                   return std::holds_alternative<SnapshotJob>(job);
               }));
        give_up_locked(lost, /*whole_queue=*/false, /*with_commit=*/all, LostWhen::GivenUpAtClose);
        // A row given up in its COMMIT may land after all: the line that counts it lost is the
        // one its landing corrects.
        if (all && in_commit && _row_in_progress) {
            const std::string file = name_of(std::filesystem::path(_row_in_progress->first));
            const auto counted = std::find_if(lost.begin(), lost.end(), [&](const RowsNotSaved& r) {
                return r.file_name == file && r.when == LostWhen::GivenUpAtClose;
            });
            if (counted != lost.end()) _counted_lost_in = "Rows not saved - " + rows_not_saved_log_text(*counted);
        }
        _waited_out.store(true);
    }
    _q_cv.notify_all();
    _done_cv.notify_all();
    // The count is told by whoever gave them up; each row is named here with its time.
    for (RowsNotSaved& r : lost) tell(std::move(r));
    return rows;
}

bool HistoryWriter::close(std::optional<std::chrono::milliseconds> bound) {
    std::lock_guard close_lock(_close_mutex);
    queue_stop();
    if (bound && _thread.joinable()) {
        // One bound for the whole queue, on the clock the store measures a write in progress on,
        // so a queue of writes that each wait the busy time-out never adds up.
        const double limit_s = std::chrono::duration<double>(*bound).count();
        const double start_s = now_s();
        std::unique_lock lock(_q_mutex);
        while (_unfinished > 0) {
            // Rows given up at the user's word already: this close waits for nothing.
            const bool given_up = _waited_out.load();
            if (given_up || now_s() - start_s >= limit_s) {
                // Every loss not told yet is told now, while a window is still there to show it;
                // none is told after this.
                std::vector<RowsNotSaved> lost;
                // After the user's word the rows still queued go by it; else the bound refuses them.
                const std::size_t refused = give_up_locked(lost, /*whole_queue=*/true, /*with_commit=*/false,
                                                           given_up ? LostWhen::GivenUpAtClose : LostWhen::AtClose);
                _untold_losses.reset();
                _q.push_back(StopJob{});
                ++_unfinished;
                // A writer given up on that is between jobs is joined as usual.
                const bool busy = _file_in_progress.has_value();
                lock.unlock();
                _q_cv.notify_all();
                if (given_up && !busy) {
                    for (RowsNotSaved& rows : lost) tell(std::move(rows));
                    break;
                }
                _waited_out.store(true);
                if (given_up) {
                    // Its rows were given up, and told, by whoever gave them up.
                    history_log()->debug("[HISTORY] The close does not wait for the writer: its try ends on its own");
                } else {
                    history_log()->error("[HISTORY] The writer is still busy " + std::to_string(bound->count()) +
                                         " ms after the shutdown began: " + std::to_string(refused) +
                                         (refused == 1 ? " queued write" : " queued writes") +
                                         " refused; the write in progress ends on its own");
                }
                for (RowsNotSaved& rows : lost) tell(std::move(rows));
                return false;
            }
            _done_cv.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    // Always joined: the thread touches only the shared state, but it must not outlive the
    // object that owns its queue.
    if (_thread.joinable()) _thread.join();
    return true;
}

void HistoryWriter::stop_when_drained() {
    std::lock_guard close_lock(_close_mutex);
    _detached.store(true);
    queue_stop();
}

void HistoryWriter::queued_row_times(const std::string& db_path, std::vector<std::string>& out) {
    std::lock_guard lock(_q_mutex);
    if (_row_in_progress && _row_in_progress->first == db_path) out.push_back(_row_in_progress->second);
    for (const WriterJob& job : _q) {
        const auto* s = std::get_if<SnapshotJob>(&job);
        if (s && s->target.db_path == db_path) out.push_back(s->timestamp);
    }
}

std::size_t HistoryWriter::unwritten_writes(std::vector<UtcTime>& row_times) {
    std::lock_guard lock(_q_mutex);
    const auto add_time = [&](const std::string& text) {
        if (std::optional<UtcTime> t = parse_utc(text)) row_times.push_back(*t);
    };
    // A write in progress that a close gave up was told lost there, and one whose COMMIT returned
    // is in its file: neither is a write left.
    const bool in_progress = write_in_progress() && _write != WriteState::GivenUp && _write != WriteState::Landed;
    if (_row_in_progress && in_progress) add_time(_row_in_progress->second);
    for (const WriterJob& job : _q) {
        if (const auto* s = std::get_if<SnapshotJob>(&job)) add_time(s->timestamp);
    }
    const auto queued = std::count_if(_q.begin(), _q.end(), is_write);
    return static_cast<std::size_t>(queued) + (in_progress ? 1 : 0);
}

std::size_t HistoryWriter::unwritten_rows(std::optional<OldestRow>& oldest) {
    std::lock_guard lock(_q_mutex);
    std::size_t n = 0;
    const auto add = [&](const std::string& db_path, const std::string& timestamp) {
        ++n;
        const std::optional<UtcTime> t = parse_utc(timestamp);
        // Every row of a writer whose write met the lock waits behind it, whatever its file.
        if (t && (!oldest || *t < oldest->time)) oldest.emplace(OldestRow{*t, db_path, waits_for_a_lock()});
    };
    if (_row_in_progress && (_write == WriteState::Trying || _write == WriteState::Committing))
        add(_row_in_progress->first, _row_in_progress->second);
    for (const WriterJob& job : _q) {
        if (const auto* s = std::get_if<SnapshotJob>(&job)) add(s->target.db_path, s->timestamp);
    }
    return n;
}

bool HistoryWriter::has_jobs_for(const std::string& db_path) {
    std::lock_guard lock(_q_mutex);
    if (_file_in_progress == db_path) return true;
    return std::any_of(_q.begin(), _q.end(), [&](const WriterJob& job) {
        const auto* set_up = std::get_if<SetUpJob>(&job);
        const std::string* path = set_up ? &set_up->target.db_path : path_of(job);
        return path && *path == db_path;
    });
}

bool HistoryWriter::wait_for_older_writers(const std::string& db_path) {
    ParkedWriters& parked = parked_registry();
    std::unique_lock lock(parked.mutex);
    const auto older_busy = [&] {
        return std::any_of(parked.writers.begin(), parked.writers.end(), [&](const auto& w) {
            return w.get() != this && w->_age < _age && !w->finished() && w->has_jobs_for(db_path);
        });
    };
    if (!older_busy()) return false;
    history_log()->info("[HISTORY] " + name_of(std::filesystem::path(db_path)) +
                        ": the rows of the store closed before are written first");
    {
        std::lock_guard q_lock(_q_mutex);
        _behind_older = true;
    }
    parked.moved.wait(lock, [&] { return !older_busy(); });
    std::lock_guard q_lock(_q_mutex);
    _behind_older = false;
    return true;
}

void park_writer(std::unique_ptr<HistoryWriter> writer) {
    if (!writer) return;
    std::vector<std::unique_ptr<HistoryWriter>> done;
    {
        ParkedWriters& parked = parked_registry();
        std::lock_guard lock(parked.mutex);
        auto& list = parked.writers;
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->finished()) {
                done.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        list.push_back(std::move(writer));
    }
    // Their threads are done: the joins return at once.
    for (auto& w : done) w->close();
}

std::size_t parked_writers() {
    ParkedWriters& parked = parked_registry();
    std::lock_guard lock(parked.mutex);
    std::size_t running = 0;
    for (const auto& w : parked.writers) running += w->finished() ? 0 : 1;
    return running;
}

std::vector<std::string> parked_row_times(const std::string& db_path) {
    std::vector<std::string> out;
    ParkedWriters& parked = parked_registry();
    std::lock_guard lock(parked.mutex);
    for (const auto& w : parked.writers) {
        if (!w->finished()) w->queued_row_times(db_path, out);
    }
    return out;
}

std::size_t release_parked_files(const std::set<std::string>& files) {
    if (files.empty()) return 0;
    std::size_t dropped = 0;
    ParkedWriters& parked = parked_registry();
    std::lock_guard lock(parked.mutex);
    for (const auto& w : parked.writers) {
        if (!w->finished()) dropped += w->release_files(files);
    }
    return dropped;
}

void join_parked_writers() {
    std::vector<std::unique_ptr<HistoryWriter>> all;
    {
        ParkedWriters& parked = parked_registry();
        std::lock_guard lock(parked.mutex);
        all.swap(parked.writers);
    }
    for (auto& w : all) w->close();
}

void HistoryWriter::run() {
    while (true) {
        WriterJob job;
        bool retry = false;
        {
            std::unique_lock lock(_q_mutex);
            for (;;) {
                retry = held_set_up_due();
                if (retry || !_q.empty()) break;
                // Asleep until a job comes or the next held set-up is due.
                if (_held_set_ups.empty()) {
                    _q_cv.wait(lock);
                } else {
                    _q_cv.wait_until(lock, next_set_up_try());
                }
            }
            if (!retry) {
                job = std::move(_q.front());
                _q.pop_front();
                // Still due to its file until it is written or its failure is filed.
                if (const auto* s = std::get_if<SnapshotJob>(&job)) _row_in_progress.emplace(s->target.db_path, s->timestamp);
                const auto* set_up = std::get_if<SetUpJob>(&job);
                if (const std::string* path = set_up ? &set_up->target.db_path : path_of(job)) _file_in_progress = *path;
                _write = std::holds_alternative<StopJob>(job) ? WriteState::Stopped
                         : is_write(job)                     ? WriteState::Trying
                                                             : WriteState::None;
            }
        }
        if (retry) {
            // Outside the queue: it waits for nothing, and nobody waits for it.
            retry_held_set_up();
            continue;
        }
        const bool stop = std::holds_alternative<StopJob>(job);
        if (!stop) process(job);
        // The file's record counts the job no more before a wait for the queue may end.
        {
            std::lock_guard lock(_q_mutex);
            _kept_mark.reset();
            _lock_met = false;
        }
        if (auto* s = std::get_if<SnapshotJob>(&job)) s->row_mark = day_file_state::RowMark();
        if (auto* u = std::get_if<SetUpJob>(&job)) u->under_way = day_file_state::SetUpMark();
        {
            std::lock_guard lock(_q_mutex);
            _row_in_progress.reset();
            _file_in_progress.reset();
            _counted_lost_in.reset();
            if (_write != WriteState::Stopped) _write = WriteState::None;
            --_unfinished;
        }
        _done_cv.notify_all();
        tell_lost_rows(/*all=*/stop);
        if (stop) break;
        tell_writers_moved();
    }
    close_conn_after_moves();
    {
        ParkedWriters& parked = parked_registry();
        std::lock_guard lock(parked.mutex);
        _finished.store(true);
    }
    parked_registry().moved.notify_all();
}

void HistoryWriter::tell_lost_rows(bool all) {
    std::vector<RowsNotSaved> due;
    {
        std::lock_guard lock(_q_mutex);
        if (!_untold_losses) return;
        for (auto it = _untold_losses->begin(); it != _untold_losses->end();) {
            // One message per spell: told once no job for the file is left in hand.
            const bool more = !all && std::any_of(_q.begin(), _q.end(), [&](const WriterJob& job) {
                const std::string* path = path_of(job);
                return path && name_of(std::filesystem::path(*path)) == it->file_name;
            });
            if (more) {
                ++it;
                continue;
            }
            due.push_back(std::move(*it));
            it = _untold_losses->erase(it);
        }
    }
    for (RowsNotSaved& rows : due) tell(std::move(rows));
}

void HistoryWriter::tell(RowsNotSaved rows) const {
    if (rows.times.empty()) return;
    std::shared_ptr<const WriterNews> news;
    {
        std::lock_guard lock(_shared->failures_mutex);
        news = _shared->news;
    }
    // Where the news has nowhere to go (none set, or the window's mailbox closed before it came),
    // the writer logs the rows with their times itself, in the window's words.
    auto told = std::make_shared<const RowsNotSaved>(std::move(rows));
    const auto log_here = [told] { history_log()->warn("[HISTORY] Rows not saved - " + rows_not_saved_log_text(*told)); };
    if (news && news->mailbox && news->rows_not_saved &&
        news->mailbox->post([fn = news->rows_not_saved, told] { fn(*told); }, log_here))
        return;
    log_here();
}

void HistoryWriter::tell_writers_moved() {
    // Taken and let go, so that a writer between its look at the parked ones and its wait is told.
    ParkedWriters& parked = parked_registry();
    { std::lock_guard lock(parked.mutex); }
    parked.moved.notify_all();
}

void HistoryWriter::process(WriterJob& job) {
    if (auto* n = std::get_if<NotifyJob>(&job)) {
        try {
            if (n->fn) n->fn();
        } catch (...) {
        }
        return;
    }
    if (auto* r = std::get_if<ReleaseJob>(&job)) {
        if (_conn_path && r->files.count(*_conn_path)) {
            // The file is on its way to the recycle bin, its logs with it, and a new file may
            // take the name meanwhile: the close deletes nothing at the name, ever.
            close_conn(/*keep_logs=*/true);
        }
        for (const std::string& f : r->files) {
            _known_files.erase(f);
            _told_gone.erase(f);
        }
        // A held set-up of a removed file would make it again.
        std::erase_if(_held_set_ups, [&](const auto& held) { return r->files.count(held.first.target.db_path) > 0; });
        std::lock_guard lock(_q_mutex);
        for (const std::string& f : r->files) _releasing.erase(f);
        return;
    }
    // A write another program's lock keeps out (a row, an event, a reference table) stays the job
    // in progress, tried again until it lands or is given up.
    for (;;) {
        const auto try_began = std::chrono::steady_clock::now();
        const bool write = is_write(job);
        if (write) begin_try();
        const bool done = process_once(job);
        if (write) end_try();
        if (done) return;
        if (!wait_for_next_try(try_began)) {
            drop_kept_write(job);
            return;
        }
    }
}

void HistoryWriter::drop_kept_write(WriterJob& job) {
    const std::string what = kept_write_text(job);
    if (std::holds_alternative<SnapshotJob>(job) || released(*path_of(job))) {
        // A row given up is told lost by the close; Delete ALL's files take nothing along.
        history_log()->debug("[HISTORY] " + what + " was dropped (its file deleted, or given up at the close)");
        return;
    }
    history_log()->warn("[HISTORY] " + what + " was given up at the close: another program still held the file");
    if (auto* t = std::get_if<TablesJob>(&job); t && t->on_failure) t->on_failure();
}

bool HistoryWriter::process_once(WriterJob& job) {
    try {
        if (std::holds_alternative<CloseConnJob>(job)) {
            close_conn_after_moves();
        } else if (is_write(job) && dropped()) {
            // Given up by a close while it waited: never tried again.
            throw ReleasedFile{};
        } else if (auto* s = std::get_if<SnapshotJob>(&job)) {
            write_snapshot(*s);
        } else if (auto* e = std::get_if<EventJob>(&job)) {
            write_event(*e);
        } else if (auto* t = std::get_if<TablesJob>(&job)) {
            write_tables(*t);
        } else if (auto* u = std::get_if<SetUpJob>(&job)) {
            set_up(*u);
        }
    } catch (const ReleasedFile&) {
        // Delete ALL took its file away while it waited, or a close gave the row up: nothing of
        // it is written or told (again).
        if (_conn) _conn->rollback_quietly();
        _failed_conn.reset();
        if (const std::string* path = path_of(job))
            history_log()->debug("[HISTORY] A queued write for " + name_of(std::filesystem::path(*path)) +
                                 " was dropped (its file deleted, or the write given up at the close)");
    } catch (const std::exception& e) {
        if (is_write(job) && lock_refused(e)) {
            if (keep_write(job, e)) return false;
            if (_conn) _conn->rollback_quietly();
            _failed_conn.reset();
            drop_kept_write(job);
            return true;
        }
        if (auto* t = std::get_if<TablesJob>(&job)) {
            history_log()->warn(t->failure_prefix + e.what());
            if (t->on_failure) t->on_failure();
        } else if (auto* u = std::get_if<SetUpJob>(&job)) {
            if (lock_refused(e)) {
                // Another program holds the file: tried again on its own, the queue going on.
                SetUpJob held = std::move(*u);
                if (held.back_off_s == 0.0) {
                    history_log()->warn("[HISTORY] Set-up of " + name_of(std::filesystem::path(held.target.db_path)) +
                                        " waits: another program holds the file (" + e.what() +
                                        "); tried again on its own, the day read as it lies meanwhile");
                }
                _failed_conn.reset();
                hold_set_up(std::move(held));
                return true;
            }
            history_log()->warn("[HISTORY] Set-up of " + name_of(std::filesystem::path(u->target.db_path)) +
                                " failed: " + e.what() + "; tried again at its next read");
            if (u->done) u->done(SetUpOutcome::Failed);
        } else {
            history_log()->error(std::string("[HISTORY] async snapshot write failed: ") + e.what());
        }
        if (_conn) _conn->rollback_quietly();
        std::string set_aside_as;
        const auto* sqlite_error = dynamic_cast<const sql::SqliteError*>(&e);
        if (const std::string* path = path_of(job); path && sqlite_error && sqlite_error->is_corrupt()) {
            // SQLite cannot read the file: no later job can write it either. It goes out of the
            // day's way with its bytes as they are, so the day's next rows start a fresh file.
            set_aside_as = set_aside_unreadable(*path);
        }
        _failed_conn.reset();
        report_failure(job, e.what(), write_fault_of(e), lock_refused(e), std::move(set_aside_as));
    } catch (...) {
        if (auto* t = std::get_if<TablesJob>(&job)) {
            history_log()->warn(t->failure_prefix + "unknown error");
            if (t->on_failure) t->on_failure();
        } else if (auto* u = std::get_if<SetUpJob>(&job)) {
            if (u->done) u->done(SetUpOutcome::Failed);
        } else {
            history_log()->error("[HISTORY] async snapshot write failed: unknown error");
        }
        if (_conn) _conn->rollback_quietly();
        _failed_conn.reset();
        report_failure(job, "unknown error", WriteFault::WriteRefused, false, {});
    }
    return true;
}

history_schema::BusyBudget::Watch HistoryWriter::try_watch() {
    return history_schema::BusyBudget::Watch{[this] { lock_met(); },
                                             [this](std::chrono::steady_clock::time_point until) {
                                                 return pause_busy_wait(until);
                                             }};
}

void HistoryWriter::begin_try() {
    _try_budget.emplace(_busy_timeout_ms, try_watch());
    const double began = now_s();
    std::lock_guard lock(_q_mutex);
    _try_began_s = began;
    _try_told = false;
}

void HistoryWriter::end_try() {
    {
        std::lock_guard lock(_q_mutex);
        _try_began_s.reset();
    }
    _try_budget.reset();
}

void HistoryWriter::lock_met() {
    std::lock_guard lock(_q_mutex);
    _lock_met = true;
}

bool HistoryWriter::pause_busy_wait(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(_q_mutex);
    _q_cv.wait_until(lock, until, [&] { return write_dropped(); });
    return !write_dropped();
}

bool HistoryWriter::try_not_answering(const std::string& db_path) {
    std::string what;
    double held_s = 0.0;
    {
        std::lock_guard lock(_q_mutex);
        // Behind an older writer of the file no try of the disk's runs: what holds the row is
        // what holds that writer.
        if (!_try_began_s || _behind_older || _file_in_progress != db_path) return false;
        held_s = now_s() - *_try_began_s;
        if (held_s <= _busy_timeout_ms / 1000.0 + NO_ANSWER_PAST_BUSY_S) return false;
        if (_try_told) return true;
        _try_told = true;
        const std::string file = name_of(std::filesystem::path(db_path));
        what = _row_in_progress ? "The row of " + _row_in_progress->second + " in " + file : "A write of " + file;
    }
    history_log()->warn("[HISTORY] " + what + " is still being written " + std::to_string(static_cast<int>(held_s)) +
                        " s after its try began (a busy time-out of " + std::to_string(_busy_timeout_ms) +
                        " ms): the day file does not answer; it is written once it does");
    return true;
}

bool HistoryWriter::dropped() {
    std::lock_guard lock(_q_mutex);
    return write_dropped();
}

bool HistoryWriter::write_in_progress() const {
    return _write != WriteState::None && _write != WriteState::Stopped;
}

std::string HistoryWriter::kept_write_text(const WriterJob& job) {
    const std::string file = name_of(std::filesystem::path(*path_of(job)));
    if (const auto* s = std::get_if<SnapshotJob>(&job)) return "The row of " + s->timestamp + " in " + file;
    if (const auto* e = std::get_if<EventJob>(&job)) return "The " + e->kind + " event of " + e->timestamp + " in " + file;
    return "A reference write of " + file;
}

bool HistoryWriter::keep_write(const WriterJob& job, const std::exception& error) {
    if (_conn) _conn->rollback_quietly();
    _failed_conn.reset();
    const std::string& path = *path_of(job);
    bool first = false;
    {
        std::lock_guard lock(_q_mutex);
        // Given up at the close (told there), or its file moved away by Delete ALL: no more tries.
        if (write_dropped()) return false;
        // A commit that met the lock is a try again.
        _write = WriteState::Trying;
        first = !_kept_mark;
        if (first) _kept_mark.emplace(path, _age);
    }
    const std::string row = kept_write_text(job);
    if (first) {
        history_log()->warn("[HISTORY] " + row +
                            " waits: another program holds the file; kept and written once it lets go");
    } else {
        history_log()->debug("[HISTORY] " + row + " is still kept out (" + error.what() + "); tried again");
    }
    return true;
}

bool HistoryWriter::wait_for_next_try(std::chrono::steady_clock::time_point try_began) {
    // Each try waits the busy time-out, even one SQLite refused at once: no try follows another
    // sooner, and never sooner than the floor (a busy time-out of 0 would spin). A close that
    // gives the row up, or Delete ALL, ends the wait.
    const auto next_try = try_began + std::max(std::chrono::milliseconds(_busy_timeout_ms), MIN_WAIT_BETWEEN_TRIES);
    std::unique_lock lock(_q_mutex);
    _q_cv.wait_until(lock, next_try, [&] { return write_dropped(); });
    return !write_dropped();
}

std::string HistoryWriter::set_aside_unreadable(const std::string& db_path) {
    std::lock_guard lock(_shared->db_lock);
    // Only the file the failed job opened: a name that holds another file by now is left alone.
    std::optional<sql::Database>& failed = _conn ? _conn : _failed_conn;
    const bool same_file = failed && failed->path() == std::filesystem::path(db_path) && !failed->file_has_moved();
    close_conn();
    _failed_conn.reset();
    if (!same_file) return {};
    const std::filesystem::path from(db_path);
    const std::string stamp = file_name_time();
    std::filesystem::path to;
    for (int n = 1;; ++n) {
        to = from;
        to += ".unreadable-" + stamp + (n > 1 ? "-" + std::to_string(n) : std::string());
        if (!history_sessions::file_or_sibling_exists(to)) break;
        if (n >= 100) return {};
    }
    try {
        // Its logs travel with it: one left beside the fresh file would be replayed into it.
        history_sessions::rename_with_siblings(from, to);
        // Set aside on purpose: the name's next file is no news.
        _known_files.erase(db_path);
    } catch (const std::exception& e) {
        history_log()->error("[HISTORY] Could not set aside the unreadable " + name_of(from) + ": " + e.what());
        return {};
    }
    history_log()->warn("[HISTORY] " + name_of(from) + " cannot be read as a database: set aside unchanged as " +
                        name_of(to) + "; the day's next rows go to a fresh file");
    {
        std::lock_guard failures_lock(_shared->failures_mutex);
        _shared->tell_store(db_path, HistoryShared::FileAction::SetAside);
        _shared->kept_unreadable_as = name_of(to);
    }
    if (db_path == _shared->current_file) _shared->snapshot_count_cache.store(-1);
    return to.string();
}

void HistoryWriter::report_failure(const WriterJob& job, const std::string& error, WriteFault fault,
                                   bool refused_for_lock, std::string set_aside_as, bool in_progress) {
    const auto* snapshot = std::get_if<SnapshotJob>(&job);
    // A row that did not reach its file stops the recording note's clock, and so does any write
    // the file's lock kept out (the reconnect's events, a reference table, a stamp): the file's
    // record says so from this write on, for every store, until a commit of the file lands. Told
    // before anything here waits for the store's lock.
    if (const std::string* path = path_of(job); path && ((snapshot && fault != WriteFault::None) || refused_for_lock))
        day_file_state::note_fault(*path, snapshot ? fault : WriteFault::WriteRefused, refused_for_lock);
    HistoryWriteFailure failure;
    failure.error = error;
    failure.fault = fault;
    failure.set_aside_as = std::move(set_aside_as);
    std::function<void(const HistoryWriteFailure&)> callback;
    bool store_closed = false;
    {
        std::lock_guard lock(_shared->failures_mutex);
        callback = _shared->on_write_failed;
        store_closed = _shared->store_closed;
    }
    const LostWhen when = !store_closed ? LostWhen::Recording : _detached.load() ? LostWhen::AfterSwitch : LostWhen::AtClose;
    // Whether a later job writes this row's time into its file after all.
    bool written_later = false;
    if (snapshot) {
        failure.db_path = snapshot->target.db_path;
        failure.timestamp = snapshot->timestamp;
        failure.new_row = snapshot->new_row;
        // Under the store's lock, which a frame is queued under: a frame of this time is queued
        // before the look below, or counted against the failure filed here.
        std::lock_guard lock(_shared->db_lock);
        written_later = pass_row_to_queued_job(*snapshot);
        // A row its producer counted stays counted when a frame of the same time, queued as the
        // row it replaces, is still to come: that job answers for it now, and the time stays.
        if (written_later) failure.new_row = false;
        // The producer may have counted this row: make the open file's count unknown so the
        // next read takes it from the file.
        if (snapshot->target.db_path == _shared->current_file) _shared->snapshot_count_cache.store(-1);
        record_failure(failure, written_later, when, in_progress);
    } else if (auto* e = std::get_if<EventJob>(&job)) {
        failure.db_path = e->target.db_path;
        record_failure(failure, false, when, in_progress);
    } else {
        return;
    }
    if (callback) {
        try {
            callback(failure);
        } catch (...) {
        }
    }
}

void HistoryWriter::record_failure(const HistoryWriteFailure& failure, bool written_later, LostWhen when,
                                   bool in_progress) {
    // A row given up as it came (over the bound) is told at once: its hold may last an hour.
    std::vector<RowsNotSaved> told_now;
    {
        // A failure the store has in hand is no row to come; a lost row is one to tell, in the
        // same step, so that a close that tells the row in progress counts it once.
        std::lock_guard lock(_q_mutex);
        // A row in progress given up was told lost as it was given up.
        const bool told_already = in_progress && _write == WriteState::GivenUp;
        if (in_progress) _row_in_progress.reset();
        if (!failure.timestamp.empty() && !written_later && _untold_losses && !told_already)
            note_loss(in_progress ? *_untold_losses : told_now, failure.db_path, failure.timestamp, failure.fault, when);
    }
    for (RowsNotSaved& rows : told_now) tell(std::move(rows));
    std::lock_guard lock(_shared->failures_mutex);
    _shared->failures.push_back(failure);
    // A time a queued job still writes is not free again for the store's duplicate bookkeeping.
    if (!failure.timestamp.empty() && !written_later) _shared->failed_rows.emplace_back(failure.db_path, failure.timestamp);
}

bool HistoryWriter::pass_row_to_queued_job(const SnapshotJob& failed) {
    std::lock_guard lock(_q_mutex);
    for (WriterJob& queued : _q) {
        auto* later = std::get_if<SnapshotJob>(&queued);
        if (!later || later->target.db_path != failed.target.db_path || later->timestamp != failed.timestamp) continue;
        if (failed.new_row) later->new_row = true;
        return true;
    }
    return false;
}

sql::Database& HistoryWriter::conn_for(const FileTarget& target, bool set_up_try) {
    if (_conn_path && *_conn_path == target.db_path && _conn) return *_conn;
    close_conn();
    // Remembered only once set up: a connection whose set-up failed is dropped here.
    // A row's try that meets another program's lock in the WAL switch ends within its one busy
    // wait there too, the row then kept. A set-up's one try waits for no lock, and tells the
    // one it meets as every try does.
    std::optional<history_schema::BusyBudget> set_up_budget;
    if (set_up_try) set_up_budget.emplace(0, try_watch());
    _conn.emplace(connect(target, set_up_try ? 0 : _busy_timeout_ms,
                          set_up_try ? history_schema::WalRetry::Once : history_schema::WalRetry::WhileLocked,
                          set_up_try ? &*set_up_budget : _try_budget ? &*_try_budget : nullptr));
    // The rows after a set-up's one try wait for the file's lock as every row does.
    if (set_up_try) sqlite3_busy_timeout(_conn->handle(), _busy_timeout_ms);
    _conn_path = target.db_path;
    _told_blocked = false;
    set_up_done(target.db_path, *_conn);
    read_known_rows(target.db_path);
    return *_conn;
}

sql::Database HistoryWriter::connect(const FileTarget& target, int wait_ms, history_schema::WalRetry retry,
                                     history_schema::BusyBudget* budget) {
    // One writer at a time on a file: rows a closed store's writer still holds for it land first.
    // That wait is no wait of the try's own: its busy wait and its start begin after it.
    if (wait_for_older_writers(target.db_path)) {
        if (budget) budget->restart();
        const double began = now_s();
        std::lock_guard lock(_q_mutex);
        if (_try_began_s) _try_began_s = began;
    }
    sql::Database db = open_file(target, wait_ms);
    try {
        _setup(db, target, retry, budget);
    } catch (const std::exception& e) {
        db.rollback_quietly();
        _failed_conn.emplace(std::move(db));
        forget_connections_after(e, target.db_path);
        throw;
    } catch (...) {
        db.rollback_quietly();
        _failed_conn.emplace(std::move(db));
        throw;
    }
    // The set-up wrote to the file, so its log lies at the name now.
    db.remember_log();
    return db;
}

bool HistoryWriter::rows_go_next_to(const std::string& db_path) {
    if (!_conn) return true;
    if (_conn_path == db_path) return false;
    std::lock_guard lock(_q_mutex);
    const auto next_write = std::find_if(_q.begin(), _q.end(), is_write);
    return next_write != _q.end() && *path_of(*next_write) == db_path;
}

sql::Database HistoryWriter::open_file(const FileTarget& target, int wait_ms) {
    // The open runs under the store's lock, so that no other connection of the store creates
    // the file meanwhile; the set-up waits for the file's write lock and so runs without it.
    std::lock_guard lock(_shared->db_lock);
    // Delete ALL took it away: its jobs never make it again.
    if (released(target.db_path)) throw ReleasedFile{};
    // Logs without their file: it was removed while a connection (the store's reader, say) had
    // it open. A file this writer had open that is gone without them: removed while every
    // connection was closed. Either way this is a new file the store must learn of, once.
    const bool had_logs = remove_orphan_logs(target.db_path);
    std::error_code ec;
    const auto known = _known_files.find(target.db_path);
    const bool vanished = known != _known_files.end() && !std::filesystem::exists(target.db_path, ec) && !ec;
    if ((had_logs || vanished) && !_told_gone.count(target.db_path)) announce_moved(target.db_path, Gone::File);
    // Another file that took the name while no connection of the writer was on it (a refusal
    // closed it, say) is told as one found by the connection is: rows go into it from now on.
    if (!had_logs && !vanished && known != _known_files.end() && known->second.id) {
        const auto at_name = sql::Database::identity_at(target.db_path);
        if (at_name && at_name != known->second.id) announce_moved(target.db_path, Gone::Replaced);
    }
    return sql::Database(target.db_path, sql::OpenMode::ReadWriteCreate, wait_ms);
}

void HistoryWriter::set_up_done(const std::string& db_path, const sql::Database& db) {
    KnownFile& known = _known_files[db_path];
    if (!known.id || known.id != db.file_identity()) {
        known = KnownFile{};
        known.id = db.file_identity();
    }
    _told_gone.erase(db_path);
    land_held_set_ups(db_path);
}

void HistoryWriter::read_known_rows(const std::string& db_path) {
    KnownFile& known = _known_files[db_path];
    if (known.rows_read || !_conn) return;
    try {
        auto st = _conn->prepare("SELECT timestamp FROM snapshots");
        KnownFile read;
        read.id = known.id;
        while (st.step()) {
            const std::string text = st.get_text(0);
            // Stored times sort as text in time order.
            if (read.rows == 0 || text < read.first) read.first = text;
            if (read.rows == 0 || text > read.last) read.last = text;
            ++read.rows;
            if (const auto t = parse_utc(text)) read.times.push_back(*t);
        }
        read.rows_read = true;
        known = std::move(read);
    } catch (const std::exception& e) {
        // Not told then: the file's rows are unknown, not missing.
        history_log()->debug("[HISTORY] The rows of " + name_of(std::filesystem::path(db_path)) +
                             " could not be counted: " + e.what());
    }
}

void HistoryWriter::note_row_landed(const std::string& db_path, const std::string& timestamp, bool new_in_file) {
    const auto it = _known_files.find(db_path);
    if (it == _known_files.end() || !it->second.rows_read || !new_in_file) return;
    KnownFile& known = it->second;
    // Stored times sort as text in time order.
    if (known.rows == 0 || timestamp < known.first) known.first = timestamp;
    if (known.rows == 0 || timestamp > known.last) known.last = timestamp;
    ++known.rows;
    if (const auto t = parse_utc(timestamp)) known.times.push_back(*t);
}

std::string HistoryWriter::replaced_rows_text(const std::string& db_path) const {
    const auto it = _known_files.find(db_path);
    if (it == _known_files.end() || !it->second.rows_read || it->second.rows <= 0) return {};
    std::vector<UtcTime> now_there;
    try {
        // Whatever took the name is read as a file nobody vouches for is.
        sql::Database db = history_sessions::open_untrusted(db_path, 0);
        auto st = db.prepare("SELECT timestamp FROM snapshots");
        while (st.step())
            if (const auto t = parse_utc(st.get_text(0))) now_there.push_back(*t);
    } catch (const std::exception& e) {
        history_log()->debug("[HISTORY] The rows of the file now at " + name_of(std::filesystem::path(db_path)) +
                             " could not be read: " + e.what());
        return known_rows_text(db_path);
    }
    std::sort(now_there.begin(), now_there.end());
    std::vector<UtcTime> gone;
    for (const UtcTime t : it->second.times)
        if (!std::binary_search(now_there.begin(), now_there.end(), t)) gone.push_back(t);
    std::sort(gone.begin(), gone.end());
    return gone.empty() ? std::string() : rows_and_times(gone);
}

std::string HistoryWriter::known_rows_text(const std::string& db_path) const {
    const auto it = _known_files.find(db_path);
    if (it == _known_files.end() || !it->second.rows_read || it->second.rows <= 0) return {};
    const KnownFile& known = it->second;
    const auto first = parse_utc(known.first);
    const auto last = parse_utc(known.last);
    if (!first || !last) return {};
    return rows_and_times(static_cast<std::size_t>(known.rows), *first, *last);
}

void HistoryWriter::close_conn_after_moves() {
    if (_conn && _conn_path) {
        try {
            FileTarget target;
            target.db_path = *_conn_path;
            follow_if_moved(target, /*before_write=*/false);
        } catch (...) {
        }
    }
    close_conn();
}

void HistoryWriter::close_conn(bool keep_logs) {
    if (_conn) {
        try {
            if (keep_logs) _conn->keep_logs_on_close();
            _conn->rollback_quietly();
            _conn->close();
        } catch (...) {
        }
    }
    _conn.reset();
    _conn_path.reset();
}

void HistoryWriter::forget_connections_after(const std::exception& e, const std::string& db_path) {
    const auto* error = dynamic_cast<const sql::SqliteError*>(&e);
    if (!error || !(error->is_read_only() || error->is_disk_full() || error->is_cannot_open())) return;
    // A file Delete ALL let go of is opened by nobody again; a connection whose file or log left
    // its name holds rows not yet written back into the file, and stays until they are.
    if (released(db_path)) return;
    if (_conn && _conn_path == db_path && (_conn->file_has_moved() || _conn->log_has_moved())) return;
    // Closed at once rather than at the next job: while it stands, any connection of the store
    // opened meanwhile would share its read-only index.
    if (_conn_path == db_path) close_conn();
    _failed_conn.reset();
    std::lock_guard lock(_shared->failures_mutex);
    _shared->tell_store(db_path, HistoryShared::FileAction::Reconnect);
}

void CommitTally::commit(sql::Transaction& txn, const std::function<void()>& tally,
                         const std::function<void()>& landed) {
    _in_flight.store(true);
    try {
        if (in_commit) in_commit();
        txn.commit();
    } catch (...) {
        _in_flight.store(false);
        throw;
    }
    if (landed) landed();
    if (before_tally) before_tally();
    std::lock_guard lock(_db_lock);
    _in_flight.store(false);
    if (tally) tally();
}

template <class Body, class After>
void HistoryWriter::in_write_transaction(const std::string& db_path, sql::Database& db, Body&& body,
                                         After&& after_commit) {
    // Without the store's lock (CommitTally): `after_commit` is the tally, under it.
    try {
        // A refusal the seam makes takes the road of the file's own.
        if (_shared->before_begin) _shared->before_begin();
        // Every wait of the write for the file's lock comes out of the try's one busy wait.
        const history_schema::BusyBudget::Use use(_try_budget ? &*_try_budget : nullptr, db);
        sql::Transaction txn(db, sql::TxnKind::Immediate);
        body();
        claim_commit();
        _shared->commits.commit(txn, std::forward<After>(after_commit), [&] { write_landed(db_path); });
    } catch (const std::exception& e) {
        forget_connections_after(e, db_path);
        throw;
    }
}

void HistoryWriter::write_landed(const std::string& db_path) {
    std::optional<std::string> given_up_row;
    std::optional<std::string> counted_in;
    {
        std::lock_guard lock(_q_mutex);
        if (_write == WriteState::GivenUp) {
            given_up_row = _row_in_progress ? _row_in_progress->second : std::string();
            counted_in = std::exchange(_counted_lost_in, std::nullopt);
        }
        _write = WriteState::Landed;
    }
    // Given up at the user's word while its COMMIT ran, and told lost then: in its file after all,
    // which the line that counted it lost is told here, by its own words.
    if (given_up_row) {
        const std::string file = name_of(std::filesystem::path(db_path));
        history_log()->info("[HISTORY] " +
                            (given_up_row->empty() ? std::string("A write") : "The row of " + *given_up_row) + " in " +
                            file + ", given up at the close, was written after all" +
                            (counted_in ? ": it is in " + file + ", not lost as \"" + *counted_in + "\" counted it"
                                        : std::string()));
    }
}

void HistoryWriter::claim_commit() {
    std::lock_guard lock(_q_mutex);
    // A row the close told lost never lands after it; nor does a write into a file let go of.
    if (write_dropped()) throw ReleasedFile{};
    _write = WriteState::Committing;
}

void HistoryWriter::write_snapshot(SnapshotJob& job) {
    // Asked before the write as well as after it: no frame goes into a file that left its name.
    conn_for(job.target);
    follow_if_moved(job.target, /*before_write=*/true);
    sql::Database& db = conn_for(job.target);
    // Whether this commit adds a row to its file, told by the file itself: a frame queued while
    // another file was open (not counted by its producer) may reach a file that became the open
    // one, and was counted, before this commit.
    bool new_in_file = false;
    auto body = [&] {
        new_in_file = !db.query_value("SELECT 1 FROM snapshots WHERE timestamp = ? LIMIT 1", {job.timestamp});
        db.execute(job.snapshot_sql, job.snapshot_values);
        const std::int64_t snapshot_id = db.last_insert_rowid();
        if (!job.gex_tuples.empty()) {
            auto st = db.prepare(job.gex_sql);
            sql::Values row;
            for (const auto& t : job.gex_tuples) {
                row.clear();
                row.reserve(t.size() + 1);
                row.emplace_back(snapshot_id);
                row.insert(row.end(), t.begin(), t.end());
                st.execute(row);
            }
        }
        history_rows::write_oi(db, snapshot_id, job.oi_tuples, job.oi_expiration);
        history_rows::write_expiry_samples(db, job.expiry_samples);
    };
    // A known count of the open file grows by the new row; a count taken while the commit was
    // in flight was not kept, so the row is never counted twice.
    in_write_transaction(job.target.db_path, db, body, [&] {
        if (new_in_file && job.target.db_path == _shared->current_file && _shared->snapshot_count_cache.load() >= 0)
            _shared->snapshot_count_cache.fetch_add(1);
    });
    _shared->rows_committed.fetch_add(1);
    // A row that landed in a file that left the name meanwhile is not one of the name's.
    if (!db.file_has_moved()) {
        day_file_state::row_written(job.target.db_path);
        note_row_landed(job.target.db_path, job.timestamp, new_in_file);
    }
    if (_kept_mark)
        history_log()->info("[HISTORY] The row of " + job.timestamp + " in " +
                            name_of(std::filesystem::path(job.target.db_path)) +
                            " is written: the other program let go of the file");
    follow_if_moved(job.target, /*before_write=*/false);
}

void HistoryWriter::write_event(EventJob& job) {
    conn_for(job.target);
    follow_if_moved(job.target, /*before_write=*/true);
    sql::Database& db = conn_for(job.target);
    in_write_transaction(job.target.db_path, db, [&] {
        db.execute("INSERT INTO events (timestamp, kind, detail) VALUES (?, ?, ?)", {job.timestamp, job.kind, job.detail});
    }, [] {});
    follow_if_moved(job.target, /*before_write=*/false);
}

void HistoryWriter::write_tables(TablesJob& job) {
    conn_for(job.target);
    follow_if_moved(job.target, /*before_write=*/true);
    sql::Database& db = conn_for(job.target);
    in_write_transaction(job.target.db_path, db, [&] { job.write(db); }, [] {});
    if (job.on_commit) job.on_commit();
    follow_if_moved(job.target, /*before_write=*/false);
}

void HistoryWriter::set_up(SetUpJob& job) {
    if (rows_go_next_to(job.target.db_path)) {
        // The file the rows go to next (a new day's, say): its set-up's connection is the one they
        // go through, so the file is under this process's lock from its set-up on.
        conn_for(job.target, /*set_up_try=*/true);
    } else {
        // Its own connection: another program's lock holds up this set-up alone, never the rows
        // of the file the writer's connection records into, which stays open as it is.
        sql::Database own = connect(job.target, /*wait_ms=*/0, history_schema::WalRetry::Once);
        set_up_done(job.target.db_path, own);
        own.close_quietly();
    }
    if (job.back_off_s > 0.0)
        history_log()->info("[HISTORY] " + name_of(std::filesystem::path(job.target.db_path)) +
                            " is set up now; it is read whole");
    if (job.done) job.done(SetUpOutcome::Landed);
}

double HistoryWriter::now_s() const { return _shared->monotonic ? _shared->monotonic() : monotonic_seconds(); }

void HistoryWriter::hold_set_up(SetUpJob job) {
    const bool first = job.back_off_s == 0.0;
    job.back_off_s = first ? SET_UP_FIRST_BACK_OFF_S : std::min(2.0 * job.back_off_s, SET_UP_BACK_OFF_CEILING_S);
    // Timed from the failed try, before anything is told of it.
    const double due = now_s() + job.back_off_s;
    history_log()->debug("[HISTORY] Set-up of " + name_of(std::filesystem::path(job.target.db_path)) +
                         " held; next try in " + std::to_string(static_cast<int>(job.back_off_s * 1000.0)) + " ms");
    if (first && job.done) job.done(SetUpOutcome::Held);
    _held_set_ups.emplace_back(std::move(job), due);
}

std::chrono::steady_clock::time_point HistoryWriter::next_set_up_try() const {
    double due = _held_set_ups.front().second;
    for (const auto& held : _held_set_ups) due = std::min(due, held.second);
    const auto wait = std::chrono::duration<double>(std::max(0.0, due - now_s()));
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait);
}

bool HistoryWriter::held_set_up_due() const {
    if (_held_set_ups.empty()) return false;
    const double now = now_s();
    return std::any_of(_held_set_ups.begin(), _held_set_ups.end(), [&](const auto& held) { return held.second <= now; });
}

void HistoryWriter::retry_held_set_up() {
    const auto first = std::min_element(_held_set_ups.begin(), _held_set_ups.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
    if (first == _held_set_ups.end()) return;
    WriterJob job = std::move(first->first);
    _held_set_ups.erase(first);
    process(job);
}

void HistoryWriter::land_held_set_ups(const std::string& db_path) {
    for (auto it = _held_set_ups.begin(); it != _held_set_ups.end();) {
        if (it->first.target.db_path != db_path) {
            ++it;
            continue;
        }
        history_log()->info("[HISTORY] " + name_of(std::filesystem::path(db_path)) + " is set up now; it is read whole");
        if (it->first.done) it->first.done(SetUpOutcome::Landed);
        it = _held_set_ups.erase(it);
    }
}

void HistoryWriter::announce_moved(const std::string& db_path, Gone how) {
    std::lock_guard lock(_shared->db_lock);
    const std::string name = name_of(std::filesystem::path(db_path));
    const std::string replaced_rows = how == Gone::Replaced ? replaced_rows_text(db_path) : std::string();
    switch (how) {
        case Gone::File:
            history_log()->warn("[HISTORY] " + name + " was removed or renamed while recording: the rows recorded so "
                                "far went with it; recording goes on in a new " + name);
            _told_gone.insert(db_path);
            // Told gone with it: a file that takes the name next replaces none of them.
            if (const auto known = _known_files.find(db_path); known != _known_files.end()) {
                known->second.rows_read = false;
                known->second.rows = 0;
                known->second.times.clear();
            }
            break;
        case Gone::Replaced:
            history_log()->warn("[HISTORY] " + name + " was replaced by another file while recording: recording goes "
                                "on in the file now under that name" +
                                (replaced_rows.empty() ? std::string()
                                                       : "; the rows of the file it replaced (" + replaced_rows +
                                                             ") are no longer in any file at that name"));
            // Told once: the file that took the name is the one known there from its open on.
            if (const auto known = _known_files.find(db_path); known != _known_files.end()) known->second = KnownFile{};
            break;
        case Gone::Log:
            history_log()->warn("[HISTORY] The log of " + name + " was removed while recording: every row it held is "
                                "in " + name + " now, and recording goes on");
            break;
    }
    {
        std::lock_guard failures_lock(_shared->failures_mutex);
        if (how == Gone::Log) {
            _shared->tell_store(db_path, HistoryShared::FileAction::Relinked);
        } else {
            _shared->tell_store(db_path, HistoryShared::FileAction::SetAside);
            _shared->moved_file = db_path;
            _shared->moved_file_replaced = how == Gone::Replaced;
            _shared->moved_file_rows = replaced_rows;
        }
    }
    if (how != Gone::Log && db_path == _shared->current_file) _shared->snapshot_count_cache.store(-1);
}

void HistoryWriter::follow_if_moved(const FileTarget& target, bool before_write) {
    if (!_conn || _conn_path != target.db_path) return;
    // A file Delete ALL took away is no news: the job is dropped, its connection goes next.
    if (released(target.db_path)) throw ReleasedFile{};
    const bool file_moved = _conn->file_has_moved();
    if (!file_moved && !_conn->log_has_moved()) return;
    const std::filesystem::path path(target.db_path);
    std::error_code ec;
    const Gone how = !file_moved ? Gone::Log : std::filesystem::exists(path, ec) ? Gone::Replaced : Gone::File;
    // The log holds committed rows the file may not have yet; they go into the file first,
    // wherever it went (a renamed file keeps every row, an unlinked log loses none). Neither step
    // waits for anybody: the bulk goes without the store's lock, the rest, and the log's reset,
    // under it; a reader in the way leaves the checkpoint blocked, and so not done.
    bool done = false;
    std::string why;
    try {
        _conn->query_rows("PRAGMA wal_checkpoint(PASSIVE)");
        std::lock_guard lock(_shared->db_lock);
        const sql::Database::Checkpoint last = _conn->checkpoint_without_waiting();
        done = last.complete();
        if (done) {
            // Its close deletes nothing at the name (the store's own connections close so too):
            // what lies there may be another file's by now. The old logs go here, emptied and
            // never to be taken for a new file's: at a name that holds no file, or beside the file
            // that took the name while the log there is still this connection's.
            const bool logs_are_ours = how == Gone::Replaced && !_conn->log_has_moved();
            close_conn(/*keep_logs=*/true);
            if (how == Gone::File) remove_orphan_logs(path);
            if (logs_are_ours) remove_logs(path);
            announce_moved(target.db_path, how);
            // Every connection of the store on that file goes (the store's own at their next use)
            // and the next row opens the name afresh: a day that gets no more rows gets no new file.
        } else {
            why = "another connection reads it";
        }
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (done) return;
    if (!_told_blocked) {
        const std::string what = how == Gone::Log ? "The log of " + name_of(path) + " was removed"
                                                  : name_of(path) + " left its name";
        history_log()->warn("[HISTORY] " + what + ": the rows of the log could not be written into the file yet (" +
                            why + "); trying again at the next row");
        _told_blocked = true;
    }
    // The log's rows are safe in the open file meanwhile; a file that left its name takes no more.
    if (before_write && how != Gone::Log) {
        throw sql::SqliteError(SQLITE_BUSY, SQLITE_BUSY,
                               name_of(path) + " left its name and its log could not be written into it yet");
    }
}

}  // namespace pelko::detail

namespace pelko {

std::size_t running_store_writers() { return detail::parked_writers(); }

bool wait_for_store_writers(std::chrono::milliseconds timeout) {
    detail::ParkedWriters& parked = detail::parked_registry();
    std::unique_lock lock(parked.mutex);
    // A writer its store's close already waited one busy time-out for is not waited for again
    // (the process ends without it, should it still run); every other one gets the whole wait.
    const auto waited_for = [](const auto& w) { return !w->finished() && !w->waited_out(); };
    auto& writers = parked.writers;
    if (const auto n = std::count_if(writers.begin(), writers.end(), waited_for); n > 0) {
        history_files::history_log()->info(
            "[HISTORY] The exit waits up to " + std::to_string(timeout.count()) + " ms for " + std::to_string(n) +
            (n == 1 ? " day file writer of a closed store" : " day file writers of closed stores"));
    }
    parked.moved.wait_for(lock, timeout, [&] { return std::none_of(writers.begin(), writers.end(), waited_for); });
    return std::all_of(writers.begin(), writers.end(), [](const auto& w) { return w->finished(); });
}

UnwrittenStoreWrites queued_store_writes() {
    detail::ParkedWriters& parked = detail::parked_registry();
    std::lock_guard lock(parked.mutex);
    UnwrittenStoreWrites out;
    for (const auto& w : parked.writers) out.writes += w->finished() ? 0 : w->unwritten_writes(out.row_times);
    std::sort(out.row_times.begin(), out.row_times.end());
    return out;
}

UnwrittenRows unwritten_rows_of_process() {
    detail::LiveWriters& live = detail::live_registry();
    std::lock_guard lock(live.mutex);
    UnwrittenRows out;
    std::optional<detail::HistoryWriter::OldestRow> oldest;
    for (detail::HistoryWriter* w : live.writers) out.rows += w->finished() ? 0 : w->unwritten_rows(oldest);
    if (oldest) {
        out.file_name = history_files::name_of(std::filesystem::path(oldest->file));
        out.for_a_lock = oldest->for_a_lock;
    }
    return out;
}

bool write_not_answering(const std::string& db_path) {
    detail::LiveWriters& live = detail::live_registry();
    std::lock_guard lock(live.mutex);
    bool any = false;
    // Each writer is asked (and tells its own try once).
    for (detail::HistoryWriter* w : live.writers) any = (!w->finished() && w->try_not_answering(db_path)) || any;
    return any;
}

std::size_t give_up_unwritten_rows(GiveUp which) {
    detail::LiveWriters& live = detail::live_registry();
    std::lock_guard lock(live.mutex);
    std::size_t rows = 0;
    for (detail::HistoryWriter* w : live.writers) rows += w->give_up_unwritten(which);
    return rows;
}

}  // namespace pelko
