#pragma once
// The history store: records every live frame of one instrument and one feed into SQLite day
// files, one per trading day, and holds one day file open for replay (the open file). A façade
// over its parts: the day files (history_day_files.h), the recorder and its background writer
// (history_recorder.h, history_writer.h), the reader of the open file (history_readers.h), the
// session library (history_library.h) and the daily reference tables (history_panel_tables.h).
// The façade keeps what a session is: which file is open, what is being viewed, and the live day
// file's own connection, held in its base `detail::HistoryState` (history_state.h). Its public
// face is what the rest of the program calls; tests and benchmarks reach the rest through
// `detail::HistoryProbe` (history_probe.h).
//
// Threads: every operation runs on the GUI thread; the only other thread is the background
// writer, with its own connection. `get_todays_oi` may also run on a connection worker's thread.
// `_db_lock` (re-entrant) guards the connections, caches and viewing state. No wait for another
// connection's lock on a file runs while it is held: how the writer's commits and their tally
// keep to it is told once, at `detail::CommitTally` (history_writer.h); reads need no writer's
// lock (WAL). Every connection of the store but the writer's opens through one opener,
// `open_for_reading`, read-only and with no busy wait: a file whose set-up must write first is
// the writer's job, read whole once it reports (as it lies meanwhile).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/feed_contract.h"
#include "data/history_files.h"
#include "data/history_library.h"
#include "data/history_panel_tables.h"
#include "data/history_price_path.h"
#include "data/history_readers.h"
#include "data/history_schema.h"
#include "data/history_state.h"
#include "data/sqlite_db.h"
#include "contract/strike_table.h"
#include "data/todays_oi_source.h"

class QTimer;

namespace pelko {

// A construction that cannot proceed (malformed session, unusable history folder).
class HistoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using history_schema::MAX_SNAPSHOTS_PER_DAY;
using history_schema::SCHEMA_VERSION;

// How long a write of the store waits for another connection's lock on a day file.
inline constexpr int DEFAULT_BUSY_TIMEOUT_MS = 10000;

namespace detail {
struct HistoryProbe;
}

class HistoryManager final : public TodaysOiSource, private detail::HistoryState {
public:
    // Every argument optional: the history folder (default the per-user "historical_data"), the
    // instrument id ("SPX"), its exchange session (default MarketSession{}), the feed id
    // ("ibkr" when absent) and the wall clock that says what "now" is (tests inject one), and how
    // long a write waits for another program's lock on a day file before it tries again (tests
    // shorten it).
    explicit HistoryManager(std::optional<std::filesystem::path> data_dir = std::nullopt,
                            std::string_view instrument_id = "SPX",
                            std::optional<MarketSession> market_session = std::nullopt,
                            std::optional<std::string_view> feed = std::nullopt, WallClock clock = {},
                            int busy_timeout_ms = DEFAULT_BUSY_TIMEOUT_MS);
    ~HistoryManager() override;
    HistoryManager(const HistoryManager&) = delete;
    HistoryManager& operator=(const HistoryManager&) = delete;

    using SessionEntry = HistorySessionEntry;
    using TrashResult = HistoryTrashResult;
    using TrashMoves = HistoryTrashMoves;
    using ExportResult = HistoryExportResult;
    using ExternalLoadResult = HistoryExternalLoadResult;
    using PanelOhlcBar = history_panel_tables::OhlcBar;
    using PanelIvHv = history_panel_tables::IvHv;
    using PanelVrp = history_panel_tables::Vrp;

    // ---------------------------------------------------------------- the folder and its files
    const std::filesystem::path& data_dir() const { return _files.data_dir(); }
    const std::string& feed() const { return _files.feed(); }
    // The file this manager records that trading day into (of another feed when one is given).
    std::filesystem::path file_for_day(TradingDay trading_day, std::optional<std::string_view> feed = std::nullopt) const;
    bool has_any_history_files() const;
    static std::optional<std::string> read_instrument_from_db(const std::filesystem::path& db_path);
    static std::optional<std::string> infer_instrument_from_db(const std::filesystem::path& db_path);
    static std::optional<std::string> instrument_id_of_file(const std::filesystem::path& file_path);

    // ---------------------------------------------------------------- trading day and the open file
    TradingDay get_current_trading_day() const;
    TradingDay trading_day_of(double epoch_seconds) const;
    TradingDay trading_day_of(UtcTime timestamp) const;
    double trading_day_start_epoch(TradingDay trading_day) const;
    void start_trading_day(TradingDay trading_day);
    void keep_viewing_past_day();

    bool viewing_external_file() const;
    bool viewing_other_session() const;
    const std::filesystem::path& current_file() const { return _current_file; }
    // The files this store holds open (today's live file, the open file), which nothing else may
    // replace or delete. A name whose file Delete ALL took away is not among them until a file
    // is there again.
    std::vector<std::filesystem::path> files_in_use() const;
    TradingDay current_trading_day() const { return _current_trading_day; }

    // ---------------------------------------------------------------- recording
    // Records one frame (its timestamp, per-strike table, metrics, open-interest ladder and
    // far-expiry bundles); true only when the viewed day file gained a row with a new timestamp
    // (the caller then grows the replay timeline). Never throws.
    bool save_snapshot(const DataPackage& frame);
    bool recording_stopped() const;
    // Why recording into today's file stopped: "day file full"; "another program holds the day
    // file - new rows are lost" from a row given up over the bound of rows waiting; the file's
    // last refused write in any writer of the process ("disk full", "folder read-only", "day file
    // unreadable", "write refused") until a commit of it lands, one refused by another program's
    // lock not told while rows wait for that lock. None while recording goes on, and while a try
    // is still running, however long it takes (recording_file_not_answering).
    std::optional<std::string> recording_stopped_reason() const;
    // Whether rows of today's file wait for another program's lock, in any writer of the process.
    bool recording_rows_waiting() const;
    // Whether a try of a write of today's file, in any writer of the process, is still running a
    // little past its busy time-out (NO_ANSWER_PAST_BUSY_S): the day file does not answer. Its
    // rows wait; the first look past that point logs a WARNING with the file and the row's time.
    bool recording_file_not_answering() const;
    // How long a write waits for another connection's lock on a day file.
    int busy_timeout_ms() const { return _busy_timeout_ms; }
    // What the window keeps telling about this start's recording once the fault itself is
    // over: that today's unreadable file was kept under another name, and (while that day lasts)
    // that the live day file was removed or renamed and a new one took the rows. Oldest first.
    std::vector<std::string> recording_notes() const;
    // Where the writer tells the rows it could not write (while recording, after an instrument
    // switch, or at the close): a receiver that outlives the store.
    void set_writer_news(std::shared_ptr<const WriterNews> news);
    // Rows this store's writer has committed (the window tells "resumed" only after one).
    std::int64_t rows_committed() const;
    // True once after the open file was replaced by a fresh day file under its name (the old
    // one removed, renamed or set aside as unreadable): the timeline must be read again.
    bool take_open_file_replaced();
    // Whether another program holds the open file: its set-up waits for that program's lock (the
    // day is read as it lies meanwhile, and is read again whole once the writer has set it up), or
    // its last read met it busy (each read then keeps its last answer). Asked again, a held read
    // is tried once more without a wait.
    bool open_file_held();
    // Told on this store's thread once when a held spell of the open file begins (`held` true:
    // another program's lock holds its set-up, or its reads meet it busy) and once when it ends,
    // with the file's name. The writer's news comes through the store's job mailbox: nothing polls.
    void set_on_held_spell(std::function<void(const std::string& file_name, bool held)> callback);
    // One cheap look at the file on screen (by stat: an open would drop this process's locks),
    // for each step of the view: true once after the file changed on disk since it was opened
    // (another program rewrote it). Every answer read of it by position is forgotten by then;
    // the timeline is to be read again.
    bool take_open_file_changed();
    // True once after the live day's file was replaced by a fresh one under its name: the day's
    // start (the session event, the daily reference tables) is to be written into it again.
    bool take_live_file_replaced();
    // Once, when a "Rows waiting" or recording-stop note ends: "Recording resumed - N rows
    // written" (the recorded rows landed since the note began, and any lost), or "Recording resumed".
    std::optional<std::string> take_recording_resumed();
    // Queues an events row for today's file of this feed (whatever file is open). Never throws.
    void log_event(std::string_view kind, std::string_view detail = "");
    void set_session_feed(std::string_view feed);

    // Failed background writes since the last call. A failure of a row the caller had counted
    // (new_row) means that row's time must leave the replay timeline (or the timeline be read
    // again from the file); the count of the open file is already reset to unknown.
    std::vector<HistoryWriteFailure> take_write_failures();
    // Blocks until the writer has processed every queued job. Never call it holding _db_lock.
    void wait_for_writes();
    // As wait_for_writes(), for at most `timeout`; false when the writer had not drained by then.
    bool wait_for_writes(std::chrono::milliseconds timeout);
    // Runs `fn` on this store's (the GUI) thread, from its event loop, once the writer has
    // processed every job queued so far: how the window learns that queued rows are in the file,
    // without waiting for them. False, and `fn` never runs, when no writer runs; it never runs
    // after close() either.
    bool after_queued_writes(std::function<void()> fn);

    // ---------------------------------------------------------------- replay readers of the open file
    DataPackagePtr get_latest_snapshot();
    DataPackagePtr get_snapshot_at_index(std::int64_t index_position);
    // Whether a position of the timeline is a row still queued (true) or a row of the file
    // (false), as the last read of the timeline found it; none where it does not tell.
    std::optional<bool> position_queued(std::int64_t index_position) const;
    // The timeline: the open file's rows and the rows still queued for it (this store's writer's
    // and a closed store's), in time order, each time once; get_snapshot_at_index takes its
    // positions from the same list (none for a row still queued).
    std::vector<UtcTime> get_all_timestamps();
    std::int64_t get_count();
    std::int64_t get_max_strike_count();
    // The feed the open file records: its meta's, or, before that is written (a new file, or
    // one held), the feed this store stamps into it with its first row; none otherwise.
    std::optional<std::string> get_session_feed();
    bool detect_precomputed_gex();

    std::vector<StraddlePoint> get_straddle_chart_series();
    std::vector<GammaRegimePoint> get_gamma_regime_series();
    std::vector<OrderFlowPoint> get_order_flow_series();
    std::vector<NetGammaVolPoint> get_net_gamma_vol_series();
    OrderflowBundle get_orderflow_series_bundle(const OrderflowRegistry& registry);
    // Per-strike heatmap series of the open file: its ticks, then every column's strike rows in one
    // pass by rowid ranges; where pages are damaged, the rows that read.
    HeatmapBundle get_heatmap_series_bundle(const std::vector<std::string>& columns);
    // Recorded multi-expiry samples of the open file.
    ExpirySampleIndex get_expiry_samples();
    static ExpiryBundlePtr reconstruct_expiry_bundle(std::string_view source, const history_rows::ExpirySample& sample,
                                                     std::optional<double> spot);

    // The day's price path and level frames of the scoped file ("view": the open file, cached on
    // its snapshot count; "live": the live day file); the empty frame on any failure.
    DayFramePtr get_full_day_spot_data(std::string_view scope = "view");
    DayFramePtr get_full_day_level_data(std::string_view scope = "view");
    // The newest part of the session's spot path, at most max(600, minutes x 18) rows; uncached.
    DayFramePtr get_recent_spot_data(double minutes = 90, std::string_view scope = "live");

    // ---------------------------------------------------------------- live inputs
    // Today's open-interest ladder and its expiration, from the live day file.
    std::pair<OiData, std::optional<std::string>> get_todays_oi() override;
    // Runs `fn` on a connection to the live day file of this instrument and feed (the open one
    // when that is it; never creating the file), under `_db_lock`. False when the file does not
    // exist yet; errors of `fn` reach the caller.
    bool read_live_day_file(const std::function<void(sql::Database&)>& fn);

    // ---------------------------------------------------------------- session operations
    bool return_to_live();
    // Opens a day file from anywhere in place for viewing; live frames still go to today's file.
    ExternalLoadResult load_external_history(const std::filesystem::path& source_path);
    void save_to_disk();
    // Stops the writer, then closes every connection. Idempotent. The writer's queue is waited
    // for one busy time-out in all: a writer still busy then is parked with its write in
    // progress (never stopped inside a commit) and what is still queued is refused, logged with
    // its count.
    void close();
    // As close(), but never waits for the writer, which may be waiting for another program's
    // lock: it goes on writing its whole queue on its own thread and ends when that is done
    // (only the program's exit cuts it short). For an instrument switch.
    void close_for_switch();

    // ---------------------------------------------------------------- the session library
    // The session list as a job for another thread (the file pool): it reads nothing of this store
    // and may outlive it; a file unchanged since the process last read it is not opened again.
    std::function<std::vector<SessionEntry>()> list_sessions_job() const;
    std::pair<std::int64_t, std::int64_t> get_storage_summary(std::optional<std::filesystem::path> keep = std::nullopt);
    // Delete ALL in two steps. Now: the day files but `keep` listed, on their way for the whole
    // process (no open of it reaches one until its move has ended), and every handle on them let
    // go. The moves are the job returned, for the file pool: it reads nothing of this store and
    // may outlive it. A past day of the store's that went is not made again by its reads.
    TrashMoves delete_all_sessions_job(std::optional<std::filesystem::path> keep = std::nullopt);
    // The moves ended (or never ran): no file is on its way to the bin any more.
    void trash_moves_ended();
    // An export as a job for another thread: the files it must not overwrite are taken now;
    // the job reads nothing of this store and may outlive it.
    std::function<ExportResult()> export_session_job(const std::filesystem::path& source_path,
                                                     const std::filesystem::path& destination_path) const;

    // ---------------------------------------------------------------- daily panel reference tables
    // Saved into the live day's own file by the background writer (a save returns once queued;
    // wait_for_writes() to see it), read from the open file.
    void save_panel_daily_ohlc(const std::vector<PanelOhlcBar>& ohlc_bars);
    void save_panel_daily_vrp(const std::vector<std::pair<std::string, double>>& vrp_series, double mean, double std);
    void save_panel_daily_iv_hv(const std::vector<PanelIvHv>& iv_hv_series);
    void save_panel_vol_index_daily(const std::vector<double>& vol_daily_closes,
                                    const std::vector<std::string>& vol_daily_dates);
    std::vector<PanelOhlcBar> get_panel_daily_ohlc();
    PanelVrp get_panel_daily_vrp();
    std::vector<PanelIvHv> get_panel_daily_iv_hv();
    std::vector<double> get_panel_vol_index_daily();

    // ---------------------------------------------------------------- price backfill
    // Replaces the live day file's backfilled bars with the given fetch's bars of the live
    // trading day (whatever file is open), in the writer's turn: it returns at once, with the
    // number of bars of the day handed to the writer (0 when none belongs to the day). A futures
    // bar without a time throws, before anything is queued. Once the writer has replaced them,
    // `on_stored` and then the back-fill callback are told on the GUI thread, with the number of
    // rows inserted (0 when the write failed, which is logged).
    int backfill_price_data(const std::vector<PriceBar>& spot_bars, const std::vector<PriceBar>& futures_bars = {},
                            std::function<void(int inserted)> on_stored = {});
    void set_on_price_backfill(std::function<void()> callback) { _on_price_backfill = std::move(callback); }

private:
    friend struct detail::HistoryProbe;

    // ---- day files and connections
    // Opens the open file's connection; false while its set-up is with the writer. A failure is
    // logged and rethrown.
    bool open_database();
    // The one opener of the GUI thread's connections (the open file's, the live day file's), and
    // of get_todays_oi's: it never writes and never waits (which file opens how: at its
    // definition). SQLITE_BUSY is thrown without a wait; the read that meets it keeps what it had.
    std::optional<sql::Database> open_for_reading(const std::filesystem::path& path, bool untrusted);
    // The open file's row count read from it (kept while it is busy).
    std::int64_t _read_count();
    // The open file's reads are held (`held`) or get through again: the retry runs while they
    // are held, and the owner is told.
    void _open_file_held_changed(bool held);
    // The kept answers of a day-series read of `scope` (see _scoped_day_conn).
    detail::KeptAnswers& _kept_answers_for(std::string_view scope);

    // ---- the save path: the frame as the recorder takes it, and the steps of save_snapshot
    bool record(const detail::RecordedFrame& frame);
    void _save_to_live_database(TradingDay trading_day, const detail::RecordedFrame& frame);
    void _ensure_meta();
    // Which connection a day-series read uses ("view": the open file's; "live": the live day
    // file's) and whether its answer may be cached.
    std::pair<sql::Database*, bool> _scoped_day_conn(std::string_view scope);
    template <typename Body>
    void save_panel(const char* failure_prefix, Body&& body);
    template <typename Read>
    auto read_panel(const char* failure_prefix, Read&& read) -> decltype(read(std::declval<sql::Database&>()));
    // A bar's start as the stored UTC text; throws on a bar without a time.
    std::string _bar_ts_utc(Moment dt) const;

    // ---- the open file and the day roll
    void _rotate_to_new_day(TradingDay new_trading_day);
    void _reload_feed_schema();
    // Lets go of every connection to `removed` (the writer's without a wait: it drops the jobs
    // queued for them) and of the store's own connections, before the files move.
    void _release_all_file_handles(const std::vector<std::filesystem::path>& removed);
    void _close(bool wait_for_writer);
    // The files Delete ALL took away (GUI thread): nothing under those names is in use while no
    // file is there.
    std::set<std::string> _deleted_names;
    // Changes the open file (and the writer's view of it) under _db_lock; closes its connection.
    void _set_current_file(std::filesystem::path path, bool untrusted = false);
    bool _open_file_is_ours_for(TradingDay day) const;
    sql::Database* _ensure_live_save_conn(std::optional<TradingDay> trading_day = std::nullopt,
                                          bool create_if_missing = true);
    void clear();
    // Empties the replay caches, the row count and the day frames; every change of the open
    // file calls it.
    void clear_cache();
    // Retention of expired day files; runs after construction and after every day roll.
    void cleanup_expired_files();

    // The full-day price path and level frames of the open file (history_price_path.cpp).
    DayFramePtr _full_day_frame(std::string_view scope, bool level);
    // The same, its last answer given again while the file is held.
    DayFramePtr _kept_full_day_frame(std::string_view scope, bool level);

    // The one next try of a held open file's reads; runs only while they are held.
    std::unique_ptr<QTimer> _held_retry;
    // The file on screen changed on disk since the view last looked (any read may notice).
    bool _open_file_changed = false;
};

}  // namespace pelko
