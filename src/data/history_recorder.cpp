#include "data/history_recorder.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "data/day_file_state.h"
#include "data/history_files.h"
#include "data/history_schema.h"
#include "data/history_sessions.h"
#include "core/logger.h"
#include "version.h"

namespace pelko::detail {
namespace {

using history_files::history_log;

using history_files::name_of;

}  // namespace

HistoryRecorder::HistoryRecorder(std::shared_ptr<HistoryShared> shared)
    : _shared(std::move(shared)), _relay_object(JobMailbox::create()), _relay(std::make_shared<ReportRelay>()) {
    _relay->target = _relay_object.get();
}

HistoryRecorder::~HistoryRecorder() {
    close();
    std::lock_guard lock(_relay->mutex);
    _relay->target = nullptr;
}

void HistoryRecorder::set_family(bool precomputed) {
    _precomputed = precomputed;
    _snapshot_cols = snapshots_columns_for(precomputed);
    _sg_cols = strike_greeks_columns_for(precomputed);
    _snapshot_sql = history_rows::snapshot_insert_sql(_snapshot_cols);
    _gex_sql = history_rows::gex_insert_sql(_sg_cols);
    _timestamp_pos = static_cast<std::size_t>(std::find(_snapshot_cols.begin(), _snapshot_cols.end(), "timestamp") -
                                              _snapshot_cols.begin());
}

void HistoryRecorder::start_writer(int busy_timeout_ms) {
    _writer = std::make_unique<HistoryWriter>(
        _shared, [](sql::Database& db, const FileTarget& t, history_schema::WalRetry retry,
                    history_schema::BusyBudget* budget) {
            // A try has one busy wait (`budget`) for all of its waits, each told to it as a lock
            // met: the look at the file's owner takes what it needs of it, the WAL switch and the
            // set-up's transaction what is left. A set-up's one try (a budget of nothing) waits for
            // none of them. The rows after the set-up wait for the file's lock with the
            // connection's own busy wait again, whichever way it went.
            const history_schema::BusyBudget::Use use(budget, db);
            // A file that someone else put under the day's name is never written, so the schema
            // step never touches it (a missing or empty file is the day's new one).
            if (history_sessions::ownership_for_set_up(t.db_path, budget ? budget->left_ms() : 0, budget) ==
                history_sessions::FileOwnership::Foreign) {
                throw ForeignDayFileError(name_of(t.db_path) +
                                          " is not a day file of this program: left as it is, nothing recorded into it");
            }
            // From here to its end the file is this set-up's: no look takes it for another's.
            const day_file_state::SetUpMark under_way(t.db_path);
            history_schema::create_tables_on_connection(db, std::nullopt, t.precomputed, t.instrument_id, retry, budget);
        },
        busy_timeout_ms);
}

void HistoryRecorder::enqueue(WriterJob job) {
    if (_writer) _writer->enqueue(std::move(job));
}

void HistoryRecorder::enqueue_tables(const FileTarget& target, std::string failure_prefix,
                                     std::function<void(sql::Database&)> write) {
    if (_writer) _writer->enqueue(TablesJob{target, std::move(failure_prefix), std::move(write), {}, {}});
}

void HistoryRecorder::wait() {
    if (_writer) _writer->wait();
}

bool HistoryRecorder::wait_for(std::chrono::milliseconds timeout) {
    return _writer ? _writer->wait_for(timeout) : true;
}

bool HistoryRecorder::idle() { return _writer ? _writer->wait_for(std::chrono::milliseconds(0)) : true; }

bool HistoryRecorder::enqueue_notify(std::function<void()> fn) {
    if (!_writer) return false;
    _writer->enqueue(NotifyJob{std::move(fn)});
    return true;
}

bool HistoryRecorder::enqueue_report(std::function<void()> fn) {
    return enqueue_notify([relay = _relay, fn = std::move(fn)] {
        std::lock_guard lock(relay->mutex);
        if (relay->target) relay->target->post(fn);
    });
}

std::size_t HistoryRecorder::release_files(std::set<std::string> files) {
    for (const std::string& f : files) {
        forget_rows_of(f);
        forget_stamp(f);
        _full_files.erase(f);
    }
    // A writer of a closed store would make a removed file again with a row it keeps or queues.
    std::size_t dropped = release_parked_files(files);
    return dropped + (_writer ? _writer->release_files(std::move(files)) : 0);
}

void HistoryRecorder::close(std::optional<std::chrono::milliseconds> bound) {
    if (!_writer) return;
    bool stopped = true;
    try {
        stopped = _writer->close(bound);
    } catch (...) {
    }
    if (stopped) {
        _writer.reset();
    } else {
        park_writer(std::move(_writer));
    }
    // A parked writer reports nothing more to a store that is closing.
    std::lock_guard lock(_relay->mutex);
    _relay->target = nullptr;
}

void HistoryRecorder::close_without_wait() {
    if (_writer) {
        _writer->stop_when_drained();
        park_writer(std::move(_writer));
    }
    // Its reports were for a store that is closing.
    std::lock_guard lock(_relay->mutex);
    _relay->target = nullptr;
}

std::vector<std::string> HistoryRecorder::queued_row_times(const std::filesystem::path& file) {
    std::vector<std::string> out = parked_row_times(file.string());
    if (_writer) _writer->queued_row_times(file.string(), out);
    return out;
}

bool HistoryRecorder::enqueue_frame(const FileTarget& target, const RecordedFrame& frame, sql::Database* probe,
                                    bool track) {
    static const std::optional<std::string> no_expiration;
    const auto& oi_expiration = frame.oi_expiration ? *frame.oi_expiration : no_expiration;
    SnapshotJob job;
    job.target = target;
    job.snapshot_sql = _snapshot_sql;
    job.gex_sql = _gex_sql;
    job.snapshot_values = history_rows::build_snapshot_values(*frame.metrics, frame.timestamp, oi_expiration,
                                                              _snapshot_cols);
    job.gex_tuples = history_rows::build_gex_tuples(frame.gex_data, _sg_cols);
    job.oi_tuples = history_rows::build_oi_tuples(frame.oi_data);
    job.oi_expiration = oi_expiration;
    job.expiry_samples = build_expiry_samples(frame.expiry_bundles, frame.expiry_stamps);
    if (!job.expiry_samples.empty()) _samples_queued = true;

    const std::string ts_iso = std::get<std::string>(job.snapshot_values.at(_timestamp_pos));
    auto row_key = std::make_pair(target.db_path, ts_iso);
    bool is_new_row = false;
    if (track) {
        is_new_row = !_enqueued_snapshot_ts.count(row_key);
        if (is_new_row && probe) {
            try {
                is_new_row = !probe->query_value("SELECT 1 FROM snapshots WHERE timestamp = ? LIMIT 1", {ts_iso});
            } catch (...) {
                is_new_row = true;
            }
        }
    }
    job.new_row = is_new_row;
    job.timestamp = ts_iso;
    _writer->enqueue(std::move(job));
    if (!track) return false;
    _enqueued_snapshot_ts.insert(std::move(row_key));
    if (!is_new_row) {
        history_log()->debug("[HISTORY] Duplicate event time " + ts_iso + " \u2014 row replaced, timeline not extended");
    }
    return is_new_row;
}

std::vector<history_rows::ExpirySampleRows> HistoryRecorder::build_expiry_samples(const ExpiryBundles* expiry_bundles,
                                                                                  const ExpiryStamps* expiry_stamps) {
    std::vector<history_rows::ExpirySampleRows> out;
    if (!expiry_bundles || !expiry_stamps || expiry_bundles->empty() || expiry_stamps->empty()) return out;
    for (const auto& [key, bundle] : *expiry_bundles) {
        const auto& [source, category] = key;
        if (!find_expiry_source(source) || !bundle) continue;
        auto stamp_it = expiry_stamps->find(key);
        if (stamp_it == expiry_stamps->end()) continue;
        const std::string stamp_iso = format_utc(stamp_it->second);
        if (stamp_iso.empty()) continue;
        auto rec = _recorded_expiry_ts.find(key);
        if (rec != _recorded_expiry_ts.end() && rec->second == stamp_iso) continue;
        auto strikes = history_rows::build_expiry_strike_tuples(*bundle, source);
        if (strikes.empty()) continue;
        out.push_back({history_rows::build_expiry_level_tuple(*bundle, source, category, stamp_iso), std::move(strikes)});
        _recorded_expiry_ts[key] = stamp_iso;
    }
    return out;
}

bool HistoryRecorder::day_file_full(std::int64_t count, const std::filesystem::path& path,
                                    const FileTarget& event_target, UtcTime now) {
    if (count < history_schema::MAX_SNAPSHOTS_PER_DAY) return false;
    const std::string key = path.string();
    if (!_full_files.count(key)) {
        _full_files.insert(key);
        history_log()->error("[HISTORY] " + name_of(path) + " holds " + std::to_string(count) +
                     " snapshots, more than a full day at the finest recording interval allows (" +
                     std::to_string(history_schema::MAX_SNAPSHOTS_PER_DAY) +
                     "): recording stopped for this file. The save throttle or the day rotation is not working.");
        log_event(event_target, now, "recording_stopped", "day file full: " + std::to_string(count) + " snapshots");
    }
    return true;
}

void HistoryRecorder::log_event(const FileTarget& target, UtcTime now, std::string_view kind,
                                std::string_view detail) {
    if (!_writer) return;
    try {
        _writer->enqueue(EventJob{target, format_utc(now), std::string(kind), std::string(detail)});
    } catch (const std::exception& e) {
        history_log()->debug(std::string("[HISTORY] event log skipped: ") + e.what());
    }
}

void HistoryRecorder::stamp_provenance(sql::Database& c, const FileTarget& target, const std::string& feed,
                                       UtcTime now) {
    const std::string& key = target.db_path;
    if (_stamped_files.count(key)) return;
    // A connection opened as for a file nobody vouches for (query-only) is on a file that is not
    // ours to stamp; the store's own readers are read-only too, and their files are stamped.
    if (history_sessions::is_query_only(c)) return;
    stamp_own_file(target, feed, now);
}

void HistoryRecorder::stamp_own_file(const FileTarget& target, const std::string& feed, UtcTime now) {
    const std::string& key = target.db_path;
    if (_stamped_files.count(key)) return;
    _stamped_files.emplace(key, feed);
    // A job of the writer's, in queue order with the frame's row: the GUI thread never waits
    // for the file.
    // A stamp that fails is tried again with the next frame.
    auto write = [feed, key, recorded = format_utc(now)](sql::Database& db) {
        std::optional<std::string> existing;
        if (auto v = db.query_value("SELECT data_provider FROM meta WHERE id = 1")) existing = sql::as_text(*v);
        if (existing && !existing->empty() && *existing != feed) {
            history_log()->warn("[HISTORY] Not stamping provenance: " + name_of(std::filesystem::path(key)) +
                                " already belongs to feed '" + history_sessions::escaped(*existing) +
                                "' (manager feed '" + feed + "')");
            return;
        }
        db.execute("UPDATE meta SET data_provider = ?, app_version = ?, recorded_utc = ? WHERE id = 1",
                   {feed, std::string(VERSION), recorded});
    };
    if (!_writer) return;
    TablesJob job{target, "[HISTORY] meta provenance write skipped: ", std::move(write), {}, {}};
    job.on_failure = [shared = _shared, key] {
        std::lock_guard lock(shared->failures_mutex);
        shared->unstamped_files.push_back(key);
    };
    _writer->enqueue(std::move(job));
}

void HistoryRecorder::drain_failed_rows() {
    std::vector<std::pair<std::string, std::string>> failed;
    std::vector<std::string> unstamped;
    {
        std::lock_guard lock(_shared->failures_mutex);
        failed.swap(_shared->failed_rows);
        unstamped.swap(_shared->unstamped_files);
    }
    for (auto& key : failed) _enqueued_snapshot_ts.erase(key);
    for (auto& file : unstamped) _stamped_files.erase(file);
}

void HistoryRecorder::forget_rows_of(const std::string& file) {
    // The file's rows lie together in the set: a Delete ALL of thousands of files while the day
    // records walks only theirs, never the day's rows once per file.
    const auto first = _enqueued_snapshot_ts.lower_bound(std::make_pair(file, std::string()));
    auto last = first;
    while (last != _enqueued_snapshot_ts.end() && last->first == file) ++last;
    _enqueued_snapshot_ts.erase(first, last);
}

bool HistoryRecorder::has_queued_rows_for(const std::filesystem::path& file) const {
    const auto it = _enqueued_snapshot_ts.lower_bound(std::make_pair(file.string(), std::string()));
    return it != _enqueued_snapshot_ts.end() && it->first == file.string();
}

}  // namespace pelko::detail
