#pragma once
// What a history store holds: the state it shares with its background writer, its parts (the day
// files, the recorder, the reader of the open file, the session library), which file is open and
// what is being viewed, and the live day file's own connection. `HistoryManager` is built on it
// and is the only class that reaches it; the helpers here touch nothing but this state.
//
// Threads and locking as the store's: the GUI thread, under `_db_lock`, which binds to the shared
// state's lock and so is declared last.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/instruments.h"
#include "core/market_time.h"
#include "core/utc_time.h"
#include "data/history_day_files.h"
#include "data/history_files.h"
#include "data/history_library.h"
#include "data/history_price_path.h"
#include "data/history_readers.h"
#include "data/history_recorder.h"
#include "data/history_schema.h"
#include "data/history_writer.h"
#include "data/sqlite_db.h"

namespace pelko::detail {

class HistoryState {
protected:
    HistoryState(std::filesystem::path data_dir, std::string instrument_id, std::string feed,
                 MarketSession market_session, WallClock clock, HistoryReader::Opener opener)
        : _shared(std::make_shared<HistoryShared>()),
          _snapshot_count_cache(_shared->snapshot_count_cache),
          _clock(std::move(clock)),
          _market_session(std::move(market_session)),
          _files(std::move(data_dir), std::move(instrument_id), std::move(feed)),
          _recorder(_shared),
          _reader(_shared->db_lock, std::move(opener)),
          _library(_files),
          _db_lock(_shared->db_lock) {}
    ~HistoryState() = default;
    HistoryState(const HistoryState&) = delete;
    HistoryState& operator=(const HistoryState&) = delete;

    const std::string& instrument_id() const { return _files.instrument_id(); }
    UtcTime now() const { return _clock ? _clock() : utc_now(); }
    // Whether the open file's connection is open.
    bool connected() const { return _reader.conn.has_value(); }
    void _set_current_trading_day(TradingDay day) { _current_trading_day = day; }
    // Runs a reader of the open file under `_db_lock`; a failure to open it gives the empty value.
    template <class Fn>
    auto read(Fn&& fn) -> decltype(fn()) {
        std::lock_guard lock(_db_lock);
        forget_set_aside_files();
        auto answer = fn();
        follow_held_spell();
        return answer;
    }
    // The writer set files aside as unreadable, or found them removed, renamed or replaced: this
    // store's own connections to them go (a read would show the old file, a write would change
    // it), and rows counted in them are new again in the fresh file that takes their name. Files
    // whose log was removed keep what they hold; only the connections, which share the removed
    // log, are opened again. Either way the close leaves what lies at the name alone.
    void forget_set_aside_files() {
        if (_shared->set_aside_generation.load() == _set_aside_seen.load()) return;
        std::lock_guard lock(_db_lock);
        _set_aside_seen.store(_shared->set_aside_generation.load());
        std::vector<std::pair<std::string, HistoryShared::FileAction>> actions;
        {
            std::lock_guard failures_lock(_shared->failures_mutex);
            actions.swap(_shared->file_actions);
        }
        // A refusal's connections close first, then the relinked ones', then what was set aside.
        std::stable_sort(actions.begin(), actions.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        const auto close_connections_to = [this](const std::string& name, bool keep_logs = true) {
            if (_reader.file().string() == name && _reader.conn) {
                if (keep_logs) _reader.conn->keep_logs_on_close();
                _reader.close(false);
            }
            close_live_save_conn(&name, keep_logs);
        };
        // A file a write was refused for (read-only, a full disk) holds what it held: only the
        // connections go, none of them keeping the refusal for the writer's next open.
        for (const auto& [name, action] : actions) {
            using Action = HistoryShared::FileAction;
            close_connections_to(name, /*keep_logs=*/action != Action::Reconnect);
            if (action != Action::SetAside) continue;
            if (_reader.file().string() == name) {
                forget_open_file_reads();
                _open_file_replaced = true;
            }
            if (_files.filepath(trading_day_of_now()).string() == name) {
                // The live day starts again in the new file: its far-expiry samples go in whole.
                _recorder.forget_recorded_samples();
                _live_file_replaced = true;
            }
            _recorder.forget_rows_of(name);
            _recorder.forget_stamp(name);
        }
    }
    // The writer's news of a set-up (posted to this store's thread): a file that landed set up is
    // read afresh, the store's connections that read it as it lay going (the next read opens it
    // set up), and the open one's rows are read again whole (another program may have written
    // while it held the file); its rows are the same, so the timeline stands. News of a set-up
    // since queued anew, or dropped, is old.
    void take_set_up_news(const std::string& name, std::uint64_t id, SetUpOutcome outcome) {
        std::lock_guard lock(_db_lock);
        const auto it = _set_ups.find(name);
        if (it == _set_ups.end() || it->second.id != id) return;
        it->second.news = outcome;
        if (outcome == SetUpOutcome::Landed) {
            close_live_save_conn(&name);
            if (_reader.file().string() == name) {
                if (_reader.conn) _reader.close(false);
                _snapshot_count_cache.store(-1);
                if (it->second.existed) _open_file_replaced = true;
            }
        }
        follow_held_spell();
    }
    // Closes the live day file's own connection; given a `name`, only while it is on that file
    // (`keep_logs`: the close leaves the file's logs at the name).
    void close_live_save_conn(const std::string* name = nullptr, bool keep_logs = false) {
        std::lock_guard lock(_db_lock);
        if (name && !(_live_save_conn && _live_save_day && _files.filepath(*_live_save_day).string() == *name)) return;
        if (keep_logs && _live_save_conn) _live_save_conn->keep_logs_on_close();
        history_schema::close_quietly(_live_save_conn);
        _live_save_day.reset();
    }
    // How the writer makes or upgrades `path` before its first write.
    FileTarget target_for(const std::filesystem::path& path) const;
    // Hands the set-up of `path` to the writer (`existed`: a file with rows the window shows
    // once it is done).
    void _queue_set_up(const std::filesystem::path& path, bool existed);
    // Throws, creating nothing, while the old logs of a file gone from `path` lie there.
    static void _refuse_new_file_beside_old_logs(const std::filesystem::path& path);
    // While the recorded file's writes stand refused for a cause that can pass (read-only, a full
    // disk, a file that cannot be opened), this store's connections to it open afresh before each
    // row: one opened while the cause stood would keep refusing the writer once it is gone, SQLite
    // sharing a file's index among every connection of the process.
    void reopen_while_refused();
    // Whether the set-up of `path` is with the writer: queued, or held by another program.
    bool set_up_pending(const std::string& path) const {
        const auto it = _set_ups.find(path);
        return it != _set_ups.end() && (!it->second.news || *it->second.news == SetUpOutcome::Held);
    }
    bool set_up_held(const std::string& path) const {
        const auto it = _set_ups.find(path);
        return it != _set_ups.end() && it->second.news == SetUpOutcome::Held;
    }
    // Tells `_on_held_spell` when the open file's held spell begins or ends: its set-up held by
    // another program's lock, or its last read met it busy. Only the file's own news ends its
    // spell: one of a file left for another (a Load) is dropped untold, as it may be held still.
    void follow_held_spell() {
        std::optional<std::filesystem::path> held;
        if (set_up_held(_current_file.string()) || _reader.kept().held()) held = _current_file;
        if (held == _held_spell) return;
        const std::optional<std::filesystem::path> ended = std::exchange(_held_spell, held);
        if (ended && *ended == _current_file) tell_held_spell(ended->filename().string(), false);
        if (held) tell_held_spell(held->filename().string(), true);
    }
    // From this thread's event loop, so the window it reaches never runs inside a store call.
    void tell_held_spell(std::string name, bool held) {
        _recorder.mailbox()->post([alive = std::weak_ptr<const bool>(_alive), this, name = std::move(name), held] {
            if (!alive.lock()) return;
            std::function<void(const std::string&, bool)> tell;
            {
                std::lock_guard lock(_db_lock);
                tell = _on_held_spell;
            }
            if (tell) tell(name, held);
        });
    }
    // What was read of the open file: its timeline and snapshots, its count and its day frames.
    void forget_open_file_reads() {
        _reader.clear_reader_caches();
        clear_day_frames();
        _snapshot_count_cache.store(-1);
    }
    // The next read of either day frame is a full rebuild.
    void clear_day_frames() { _spot_data_cache = _level_data_cache = DayFrameCache{}; }
    // The kept answers of a read of the live day file: the open file's while it is that file
    // and not viewed as another session's (the read then goes over its connection), else those of
    // the live day file's own connection, of today's file.
    KeptAnswers& live_kept() {
        const std::filesystem::path live = _files.filepath(trading_day_of_now());
        const bool viewing_other = _viewing_loaded_file || _viewing_historical || _viewing_foreign_feed;
        if (!viewing_other && history_files::same_file_or_literal(_current_file, live)) return _reader.kept();
        _live_kept.follow(live);
        return _live_kept;
    }
    // The live trading day, as `HistoryManager::get_current_trading_day` gives it.
    TradingDay trading_day_of_now() const { return pelko::trading_day_of(Moment(now()), SessionRef(_market_session)); }

    std::shared_ptr<HistoryShared> _shared;
    CountCache& _snapshot_count_cache;
    WallClock _clock;
    MarketSession _market_session;
    int _busy_timeout_ms = 10000;

    DayFiles _files;
    HistoryRecorder _recorder;
    HistoryReader _reader;
    SessionLibrary _library;

    std::filesystem::path _current_file;
    TradingDay _current_trading_day{};
    bool _viewing_historical = false;
    bool _viewing_foreign_feed = false;
    bool _viewing_loaded_file = false;
    // The live day file's own connection while another file is open.
    std::optional<sql::Database> _live_save_conn;
    std::optional<TradingDay> _live_save_day;
    // The full-day price path and level frames of the open file (history_price_path.cpp).
    DayFrameCache _spot_data_cache;
    DayFrameCache _level_data_cache;
    // Told on the GUI thread after a back-fill replaced the live day file's bars.
    std::function<void()> _on_price_backfill;

    // Set-ups of day files of ours handed to the writer by the opener, by file, and the writer's
    // last news of each (none while queued; held: another program's lock keeps it out, and the
    // writer tries it again on its own while the day is read as it lies). Under `_db_lock`.
    struct SetUp {
        std::uint64_t id = 0;
        bool existed = false;
        std::optional<SetUpOutcome> news;
    };
    std::map<std::string, SetUp> _set_ups;
    std::uint64_t _set_ups_queued = 0;
    // Lives as long as this store: the writer's news reaches it only while it does.
    std::shared_ptr<const bool> _alive = std::make_shared<const bool>(true);
    // The open file while it is told held (follow_held_spell), and whom it is told to.
    std::optional<std::filesystem::path> _held_spell;
    std::function<void(const std::string& file_name, bool held)> _on_held_spell;
    // The last answers of the reads of the live day file over its own connection (the live
    // frame, today's open interest, the live price path), for that file only.
    KeptAnswers _live_kept;

    // The writer's set-aside generation this store has caught up with. Written under the lock,
    // on whichever thread reads the store (a broker worker's included); read first without it.
    std::atomic<std::int64_t> _set_aside_seen = 0;
    // The open file was replaced by a fresh one since the owner last asked: its timeline is stale.
    // Atomic: asked at every live frame without the store's lock.
    std::atomic<bool> _open_file_replaced = false;
    // The live day's file was replaced by a fresh one since the owner last asked: the day's
    // start (its session event, its daily references) belongs in it again.
    std::atomic<bool> _live_file_replaced = false;

    // Last, so it binds to the parts above.
    std::recursive_mutex& _db_lock;
};

}  // namespace pelko::detail
