#pragma once
// Test seams of the history store: the few places where a test steers or observes a part of a
// `HistoryManager` that no public operation reaches (the writer's queue and its moment between
// the store's lock and BEGIN, the reader's connection and caches, the viewing state, the
// retention and recycle-bin seams). Only tests and benchmarks include this header; the
// program never calls it. Same thread rules as the store: the GUI thread, under `_db_lock`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "data/history_manager.h"

namespace pelko::detail {

struct HistoryProbe {
    // Opens `path` as the open file of `day`, as the session operations do (the viewing state
    // follows the day); `read_only` adopts a plain read-only connection, as a viewed file has.
    static void view(HistoryManager& m, const std::filesystem::path& path, TradingDay day, bool read_only = false) {
        std::lock_guard lock(m._db_lock);
        m._set_current_file(path);
        m._set_current_trading_day(day);
        m._viewing_historical = day != m.get_current_trading_day();
        m.clear_cache();
        if (read_only) reopen_read_only(m);
    }
    // Opens `path` with the given viewing state (the open day stays), as the session operations
    // leave it.
    static void view_as(HistoryManager& m, const std::filesystem::path& path, bool historical, bool foreign_feed,
                        bool loaded_file) {
        std::lock_guard lock(m._db_lock);
        m._set_current_file(path);
        m._viewing_historical = historical;
        m._viewing_foreign_feed = foreign_feed;
        m._viewing_loaded_file = loaded_file;
        m.open_database();
    }
    // A plain read-only connection as the open file's (on `path`, else the open file).
    static void reopen_read_only(HistoryManager& m, const std::optional<std::filesystem::path>& path = std::nullopt) {
        std::lock_guard lock(m._db_lock);
        m._reader.adopt(sql::Database(path.value_or(m._current_file), sql::OpenMode::ReadOnly));
    }
    // Closes the open file's connection; the next read opens a new one.
    static void disconnect(HistoryManager& m) { m._reader.close(false); }
    static sql::Database* connection(HistoryManager& m) { return m._reader.connection(); }
    static bool open_file_is_ours_for(const HistoryManager& m, TradingDay day) { return m._open_file_is_ours_for(day); }

    // ---- day files, connections and the open file
    static const std::string& instrument_id(const HistoryManager& m) { return m.instrument_id(); }
    // Whether that day's file of this feed exists and holds a snapshot row.
    static bool day_has_snapshots(const HistoryManager& m, TradingDay day) {
        const auto path = m._files.filepath(day);
        std::error_code ec;
        return std::filesystem::exists(path, ec) && DayFiles::has_snapshots(path);
    }
    static bool connected(const HistoryManager& m) { return m.connected(); }
    static void clear_cache(HistoryManager& m) { m.clear_cache(); }
    static void clear(HistoryManager& m) { m.clear(); }
    // The retention clean-up as the store starts it (on the file pool), waited for until it has
    // ended (a generous bound, only against a hang): false when it has not.
    static bool cleanup_expired_files(HistoryManager& m) {
        m.cleanup_expired_files();
        return wait_for_cleanup(m);
    }
    // The clean-up as the store starts it, not waited for.
    static void start_cleanup(HistoryManager& m) { m.cleanup_expired_files(); }
    // The same clean-up run on the calling thread.
    static void run_cleanup_here(HistoryManager& m) {
        if (auto job = m._library.cleanup_job(m.get_current_trading_day(), m._current_file)) job();
    }
    // Until every clean-up the store started has ended (at most `timeout`, against a hang).
    static bool wait_for_cleanup(const HistoryManager& m, std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
        return m._library.wait_for_cleanup(timeout);
    }
    static std::string bar_ts_utc(const HistoryManager& m, Moment dt) { return m._bar_ts_utc(dt); }

    static bool viewing_historical(const HistoryManager& m) { return m._viewing_historical; }
    static bool viewing_foreign_feed(const HistoryManager& m) { return m._viewing_foreign_feed; }
    static bool viewing_loaded_file(const HistoryManager& m) { return m._viewing_loaded_file; }
    static void set_viewing_foreign_feed(HistoryManager& m, bool on) { m._viewing_foreign_feed = on; }
    static bool has_live_save_conn(const HistoryManager& m) { return m._live_save_conn.has_value(); }
    static sql::Database* open_live_save_conn(HistoryManager& m, TradingDay day) { return m._ensure_live_save_conn(day); }
    static std::pair<sql::Database*, bool> scoped_day_conn(HistoryManager& m, std::string_view scope) {
        return m._scoped_day_conn(scope);
    }

    static std::int64_t count_cache(const HistoryManager& m) { return m._snapshot_count_cache.load(); }
    static void set_count_cache(HistoryManager& m, std::int64_t n) { m._snapshot_count_cache.store(n); }

    // ---- recorder and writer
    static bool writer_open(const HistoryManager& m) { return m._recorder.writer_open(); }
    static void enqueue(HistoryManager& m, WriterJob job) { m._recorder.enqueue(std::move(job)); }
    static const std::string& snapshot_sql(const HistoryManager& m) { return m._recorder.snapshot_sql(); }
    static const std::vector<std::string_view>& snapshot_cols(const HistoryManager& m) {
        return m._recorder.snapshot_cols();
    }
    static const std::vector<std::string_view>& sg_cols(const HistoryManager& m) { return m._recorder.sg_cols(); }
    static bool precomputed(const HistoryManager& m) { return m._recorder.precomputed(); }
    static std::vector<history_rows::ExpirySampleRows> build_expiry_samples(HistoryManager& m,
                                                                            const ExpiryBundles* bundles,
                                                                            const ExpiryStamps* stamps) {
        return m._recorder.build_expiry_samples(bundles, stamps);
    }
    // Called on the WRITER THREAD right after a failed job; the receiver moves the report onto
    // its own thread. Cleared by close().
    static void set_on_write_failed(HistoryManager& m, std::function<void(const HistoryWriteFailure&)> callback) {
        std::lock_guard lock(m._shared->failures_mutex);
        m._shared->on_write_failed = std::move(callback);
    }
    // Runs on the writer thread just before BEGIN of each write, without `_db_lock`. Set while
    // the writer is idle.
    static void set_before_begin(HistoryManager& m, std::function<void()> hook) {
        std::lock_guard lock(m._db_lock);
        m._shared->before_begin = std::move(hook);
    }
    // Runs on the writer thread between each COMMIT and its tally into the row count, without
    // `_db_lock`. Set while the writer is idle.
    static void set_before_tally(HistoryManager& m, std::function<void()> hook) {
        std::lock_guard lock(m._db_lock);
        m._shared->commits.before_tally = std::move(hook);
    }
    // Runs on the writer thread as each COMMIT runs, before SQLite's (the write claimed its
    // COMMIT already), without `_db_lock`. Set while the writer is idle.
    static void set_in_commit(HistoryManager& m, std::function<void()> hook) {
        std::lock_guard lock(m._db_lock);
        m._shared->commits.in_commit = std::move(hook);
    }
    // The clock the store measures a write in progress on (how long the writer has been waiting
    // for the file). Set while the writer is idle.
    static void set_monotonic_clock(HistoryManager& m, MonotonicClock clock) {
        std::lock_guard lock(m._db_lock);
        m._shared->monotonic = std::move(clock);
    }
    // Holds `_db_lock` as a GUI-thread operation does: the writer may commit meanwhile, but it
    // counts its commit only once the lock is released, so a test can place an operation
    // between a frame's commit and the writer's tally of it.
    static std::unique_lock<std::recursive_mutex> hold_lock(HistoryManager& m) {
        return std::unique_lock<std::recursive_mutex>(m._db_lock);
    }
    // Whether another thread could take `_db_lock` now.
    static bool store_lock_free(HistoryManager& m) {
        bool free = false;
        std::thread([&] {
            free = m._db_lock.try_lock();
            if (free) m._db_lock.unlock();
        }).join();
        return free;
    }
    // Lets go of every connection (the writer's included) and waits for the writer to have let
    // go, remembering every file as before: as a close of every connection for a while does.
    static void release_all_file_handles(HistoryManager& m) {
        {
            std::lock_guard lock(m._db_lock);
            m._reader.close(false);
            m.close_live_save_conn();
        }
        m._recorder.enqueue(CloseConnJob{});
        m._recorder.wait();
        m.clear_cache();
        std::lock_guard lock(m._db_lock);
        m._recorder.forget_stamps();
    }

    // ---- reader of the open file
    // The times of the frames queued for the open file and not yet written (nor failed), this
    // store's writer's and those a closed store's writer still holds: the file's rows to come.
    static std::vector<UtcTime> queued_row_times(HistoryManager& m) {
        std::vector<UtcTime> out;
        std::lock_guard lock(m._db_lock);
        for (const std::string& text : m._recorder.queued_row_times(m._current_file)) {
            if (const std::optional<UtcTime> t = parse_utc(text)) out.push_back(*t);
        }
        return out;
    }
    static HeatmapSeries gex_heatmap_series(HistoryManager& m, std::string_view column = "gex_oi") {
        std::lock_guard lock(m._db_lock);
        return m._reader.get_gex_heatmap_series(column);
    }
    static std::vector<std::int64_t> cached_positions(HistoryManager& m) {
        std::lock_guard lock(m._db_lock);
        return m._reader._timeline._snapshots.keys();
    }
    // Rows of the file the reader's timeline holds (-1 while it has read none).
    static std::int64_t seek_table_size(HistoryManager& m) {
        std::lock_guard lock(m._db_lock);
        const auto& rows = m._reader._timeline._rows;
        return rows ? static_cast<std::int64_t>(rows->rows.size()) : -1;
    }
    // Empties the snapshot cache alone (the timeline's rows stay).
    static void clear_snapshot_cache(HistoryManager& m) {
        std::lock_guard lock(m._db_lock);
        m._reader._timeline.drop_snapshots();
    }
    // The seek by OFFSET the keyed seek replaced (for benchmarks to compare).
    static DataPackagePtr snapshot_at_offset(HistoryManager& m, std::int64_t index) {
        std::lock_guard lock(m._db_lock);
        if (!m._reader.ensure_connection()) return nullptr;
        return m._reader._snapshot_at_offset(index);
    }
    static void set_parallel_scan_min_rows(HistoryManager& m, std::int64_t rows) {
        m._reader.set_parallel_scan_min_rows(rows);
    }
    static std::int64_t samples_max_id(const HistoryManager& m) { return m._reader.samples_max_id(); }
    static bool samples_dirty(const HistoryManager& m) { return m._reader.samples_dirty(); }
    static void mark_samples_dirty(HistoryManager& m) { m._reader.samples_changed(); }
    static std::set<std::string, std::less<>> present_strike_greeks_columns(HistoryManager& m) {
        std::lock_guard lock(m._db_lock);
        return m._reader._present_strike_greeks_columns();
    }
    static DataPackagePtr row_to_snapshot(HistoryManager& m, const sql::Statement& row, std::int64_t id) {
        std::lock_guard lock(m._db_lock);
        return m._reader._row_to_snapshot(row, id);
    }

    // ---- session library
    static void set_retention_days_source(HistoryManager& m,
                                          std::function<std::optional<nlohmann::ordered_json>()> source) {
        m._library.retention_days_source = std::move(source);
    }
    static void set_provenance_memory(HistoryManager& m, std::shared_ptr<history_library::ProvenanceMemory> memory) {
        m._library.provenance = std::move(memory);
    }
    // Runs on the clean-up's thread before each expired file, with the files done so far.
    static void set_before_expired_file(HistoryManager& m, std::function<void(std::int64_t done)> hook) {
        m._library.before_expired_file = std::move(hook);
    }
    // The files a provenance memory keeps an entry for.
    static std::vector<std::filesystem::path> provenance_known(history_library::ProvenanceMemory& memory) {
        std::lock_guard lock(memory._lock);
        std::vector<std::filesystem::path> out;
        for (const auto& [file, entry] : memory._known) out.push_back(file);
        return out;
    }
    // The names the store keeps as taken away by Delete ALL.
    static std::set<std::string> deleted_names(const HistoryManager& m) { return m._deleted_names; }
    static void set_move_to_trash(HistoryManager& m,
                                  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> move) {
        m._library.move_to_trash = std::move(move);
    }
    static void set_back_from_trash(HistoryManager& m,
                                    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> back) {
        m._library.back_from_trash = std::move(back);
    }
};

}  // namespace pelko::detail
