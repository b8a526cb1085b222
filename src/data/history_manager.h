#pragma once
// The history store: the one object of a session that records every live frame of one
// instrument and one feed into SQLite day files, one per trading day, and holds one day file open
// for replay (the open file). Every operation runs on the GUI thread; the only other thread is the
// background writer, which owns its own connection.
//
// Locking: `_db_lock` (re-entrant) guards the connections, caches and viewing state. Every write
// transaction on any connection takes it before its first statement and holds it to the commit,
// so no two connections of the store ever contend for SQLite's write lock. Nothing waits for the
// writer to drain while holding it.

#include <array>
#include <atomic>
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

#include <date/tz.h>

#include "core/instruments.h"
#include "core/utc_time.h"
#include "contract/feed_contract.h"
#include "data/history_files.h"
#include "data/history_readers.h"  // Replay readers
#include "data/history_rows.h"
#include "data/history_schema.h"
#include "data/history_writer.h"
#include "data/sqlite_db.h"
#include "contract/strike_table.h"

namespace pelko {

// A construction that cannot proceed (malformed session, unusable history folder).
class HistoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using history_schema::MAX_SNAPSHOTS_PER_DAY;
using history_schema::SCHEMA_VERSION;

using ExpiryBundles = std::map<ExpiryBundleKey, ExpiryBundlePtr>;
using ExpiryStamps = std::map<ExpiryBundleKey, UtcTime>;

class HistoryManager final {
public:
    // Every argument optional: the history folder (default the per-user "historical_data"), the
    // instrument id ("SPX"), its exchange session (default MarketSession{}), the feed id
    // ("ibkr" when absent) and the wall clock that says what "now" is (tests inject one).
    explicit HistoryManager(std::optional<std::filesystem::path> data_dir = std::nullopt,
                            std::string_view instrument_id = "SPX",
                            std::optional<MarketSession> market_session = std::nullopt,
                            std::optional<std::string_view> feed = std::nullopt, WallClock clock = {});
    ~HistoryManager();
    HistoryManager(const HistoryManager&) = delete;
    HistoryManager& operator=(const HistoryManager&) = delete;

    // The order in which recorded expiry categories follow the same-day expiry.
    static constexpr std::array<std::string_view, 3> _EXPIRY_CATEGORY_ORDER = {"next", "weekly", "90d"};
    // Columns, in order, of the intraday level table.
    static constexpr std::array<std::string_view, 8> _LEVEL_COLS = {
        "price", "zero_gamma", "call_wall", "put_wall", "state_call_wall", "state_put_wall", "gtbr_upper", "gtbr_lower"};

    // ---------------------------------------------------------------- day files and names
    static std::string _sanitize_feed(std::optional<std::string_view> feed) { return history_files::sanitize_feed(feed); }
    std::string _make_filename(TradingDay trading_day, std::optional<std::string_view> feed = std::nullopt) const;
    std::filesystem::path _make_filepath(TradingDay trading_day, std::optional<std::string_view> feed = std::nullopt) const;
    // The file this manager records that trading day into.
    std::filesystem::path file_for_day(TradingDay trading_day) const { return _make_filepath(trading_day); }
    std::string _glob_pattern_for_instrument() const;
    std::string _glob_pattern_for_day(TradingDay trading_day) const;
    bool has_any_history_files() const { return history_files::has_any_history_files(data_dir); }
    static std::optional<TradingDay> _parse_date_from_new_filename(std::string_view stem) {
        return history_files::parse_date_from_new_filename(stem);
    }
    static std::optional<TradingDay> _parse_date_from_legacy_filename(std::string_view stem) {
        return history_files::parse_date_from_legacy_filename(stem);
    }
    std::vector<std::filesystem::path> _iter_all_history_files() const {
        return history_files::iter_all_history_files(data_dir);
    }
    static bool _same_file(const std::filesystem::path& a, const std::optional<std::filesystem::path>& b) {
        return history_files::same_file(a, b);
    }

    // ---------------------------------------------------------------- connections
    // Opens the primary connection on the open file (creating it) and sets its schema up. A
    // connection whose set-up failed is closed, not kept; the failure is logged and rethrown.
    void open_database();
    // True with a connection; false, creating nothing, when the open file does not exist.
    bool _ensure_connection();
    static void _apply_pragmas(sql::Database& conn) { history_schema::apply_pragmas(conn); }
    void _create_tables_on_connection(sql::Database& conn, std::optional<bool> precomputed = std::nullopt);
    // Start-up candidates of this instrument and feed, best first (Algorithms of the start-up file).
    std::vector<std::filesystem::path> _startup_candidates() const;
    std::optional<std::filesystem::path> _find_most_recent_database() const;
    std::optional<std::filesystem::path> _find_existing_database(TradingDay trading_day) const;
    static bool _db_has_snapshots(const std::filesystem::path& path);
    bool day_has_snapshots(TradingDay trading_day, std::optional<std::string_view> feed = std::nullopt) const;

    // ---------------------------------------------------------------- trading day and viewing
    TradingDay get_current_trading_day() const;
    // The trading day of an instant (converted to the exchange zone first).
    TradingDay _get_trading_day_from_timestamp(UtcTime timestamp) const;
    TradingDay trading_day_of(double epoch_seconds) const;
    double trading_day_start_epoch(TradingDay trading_day) const;

    void start_trading_day(TradingDay trading_day);
    void keep_viewing_past_day();
    void _rotate_to_new_day(TradingDay new_trading_day);
    void _reload_feed_schema();

    bool viewing_external_file() const;
    bool viewing_other_session() const;
    bool _open_file_is_ours_for(TradingDay day) const;

    const std::string& feed() const { return _feed; }
    const std::filesystem::path& current_file() const { return _current_file; }
    TradingDay current_trading_day() const { return _current_trading_day; }

    // ---------------------------------------------------------------- provenance and events
    void _ensure_meta();
    void _stamp_provenance(sql::Database& conn, const std::filesystem::path& path);
    // Queues an events row for today's file of this feed (whatever file is open). Never throws.
    void log_event(std::string_view kind, std::string_view detail = "");

    // ---------------------------------------------------------------- write path
    // Records one frame; true only when the viewed day file gained a row with a new timestamp
    // (the caller then grows the replay timeline). Never throws.
    bool save_snapshot(UtcTime timestamp, const StrikeTable* gex_data, const Metrics& metrics,
                       const OiData* oi_data = nullptr, const std::optional<std::string>& oi_expiration = std::nullopt,
                       const ExpiryBundles* expiry_bundles = nullptr, const ExpiryStamps* expiry_stamps = nullptr);
    bool _day_file_full(std::int64_t count, const std::filesystem::path& path);
    bool recording_stopped() const;
    sql::Database* _ensure_live_save_conn(std::optional<TradingDay> trading_day = std::nullopt,
                                          bool create_if_missing = true);
    std::pair<sql::Database*, bool> _scoped_day_conn(std::string_view scope);
    sql::Database* _live_write_conn();
    // Runs `body` as one write transaction on `db` in the store's lock order: `_db_lock` first,
    // then SQLite's write lock (BEGIN IMMEDIATE), both held to the commit; rolled back when
    // `body` throws. Every GUI-thread write (panel saves, price backfill, provenance) goes
    // through here so it can never deadlock against the writer thread.
    void _write_transaction(sql::Database& db, const std::function<void(sql::Database&)>& body);
    void _save_to_live_database(TradingDay trading_day, UtcTime timestamp, const StrikeTable* gex_data,
                                const Metrics& metrics, const OiData* oi_data = nullptr,
                                const std::optional<std::string>& oi_expiration = std::nullopt,
                                const ExpiryBundles* expiry_bundles = nullptr,
                                const ExpiryStamps* expiry_stamps = nullptr);
    std::vector<detail::ExpirySampleRows> _build_expiry_samples(const ExpiryBundles* expiry_bundles,
                                                                const ExpiryStamps* expiry_stamps);
    static std::optional<std::string> _to_utc_iso(std::optional<UtcTime> ts);

    // Failed background writes since the last call. A failure of a row the caller had counted
    // (new_row) means the replay timeline must be rebuilt from the file (wait_for_writes, then
    // re-read); the count of the open file is already reset to unknown.
    std::vector<HistoryWriteFailure> take_write_failures();
    // Called on the WRITER THREAD right after a failed job; the receiver moves the report onto
    // its own thread. Cleared by close().
    void set_on_write_failed(std::function<void(const HistoryWriteFailure&)> callback);

    // Replay readers
    // Replay access over the open file (positions are ranks in ascending timestamp order).
    SnapshotPtr get_latest_snapshot();
    // The newest row of the live day file of this instrument and feed, whatever file is open
    // (live inputs such as the expected-move row never come from a viewed file). Recorded
    // expiry bundles are attached only when the live file is the open one.
    SnapshotPtr get_latest_live_snapshot();
    SnapshotPtr get_snapshot_at_index(std::int64_t index_position);
    void _add_to_cache(std::int64_t index, SnapshotPtr snapshot);
    std::vector<UtcTime> get_all_timestamps();
    std::int64_t get_max_strike_count();
    // The stored row the statement stands on, turned into a snapshot over `conn`; nullptr on failure.
    SnapshotPtr _row_to_snapshot(const sql::Statement& row, std::int64_t snapshot_id);
    // Intraday scalar series of the open file.
    std::vector<StraddlePoint> get_straddle_chart_series();
    std::vector<GammaRegimePoint> get_gamma_regime_series();
    std::vector<OrderFlowPoint> get_order_flow_series();
    std::vector<NetGammaVolPoint> get_net_gamma_vol_series();
    // `column` and `extra_cols` must be program constants (they are checked against the registry).
    std::vector<ScalarPoint> _scalar_spot_series(std::string_view column, std::string_view label,
                                                 const std::vector<std::string>& extra_cols = {});
    OrderflowBundle get_orderflow_series_bundle(const OrderflowRegistry& registry);
    // Per-strike heatmap series of the open file, one join scan for every column.
    HeatmapBundle get_heatmap_series_bundle(const std::vector<std::string>& columns);
    HeatmapSeries get_gex_heatmap_series(std::string_view column = "gex_oi");
    HeatmapBundle _load_heatmap_series_scan(const std::vector<std::string>& columns);
    // Today's open-interest ladder and its expiration, from the live day file.
    std::pair<OiData, std::optional<std::string>> get_todays_oi();
    // Recorded multi-expiry samples of the open file.
    ExpirySampleIndex get_expiry_samples();
    static ExpiryBundlePtr reconstruct_expiry_bundle(std::string_view source, const history_rows::ExpirySample& sample,
                                                     std::optional<double> spot);
    static ExpiryBundlePtr _reconstruct_expiry_bundle(std::string_view source, const history_rows::ExpirySample& sample,
                                                      std::optional<double> spot);
    const ExpirySampleIndex& _load_expiry_samples();
    void _attach_expiry_bundles(ReplayedSnapshot& snapshot, std::string_view tick_ts_iso, std::optional<double> spot);
    const std::set<std::string, std::less<>>& _present_strike_greeks_columns();
    // The reader caches that clear_cache() empties.
    void _clear_reader_caches();
    SnapshotLru _snapshot_cache{30};
    std::optional<ExpirySampleIndex> _expiry_samples_cache;
    std::uint64_t _expiry_samples_cache_conn = 0;
    std::int64_t _expiry_samples_max_id = 0;
    std::set<std::string, std::less<>> _sg_cols_cache;
    std::uint64_t _sg_cols_cache_conn = 0;
    // Full-day scans of a table with at least this many rows run in parallel rowid ranges, each
    // on a read-only connection of its own (0: never).
    std::int64_t _parallel_scan_min_rows = 200000;
    // End of replay readers

    // ---------------------------------------------------------------- counts, caches, lifecycle
    std::int64_t get_count();
    void clear_cache();
    // Blocks until the writer has processed every queued job. Never call it holding _db_lock.
    void wait_for_writes();
    void _release_all_file_handles();
    // Stops and joins the writer, then closes every connection. Idempotent.
    void close();
    // Retention of expired day files; runs after construction and after every day roll.
    void cleanup_expired_files();

    // Sessions, outside files, retention and export
    // ---- provenance of any file (no store needed; short read-only connections of their own)
    static std::optional<std::string> read_instrument_from_db(const std::filesystem::path& db_path);
    static std::optional<std::string> _read_feed_from_db(const std::filesystem::path& db_path);
    static std::optional<std::string> infer_instrument_from_db(const std::filesystem::path& db_path);
    static std::optional<std::string> instrument_id_of_file(const std::filesystem::path& file_path);
    void set_session_feed(std::string_view feed);
    std::optional<std::string> get_session_feed();
    bool detect_precomputed_gex();
    // ---- renaming of older day-file names (constructor only)
    void _migrate_legacy_files();
    void _migrate_unlabeled_to_feed_named();
    // ---- session operations
    bool return_to_live();
    bool load_date(TradingDay date);
    void clear();
    void save_to_disk();
    // ---- opening an outside day file
    struct ExternalLoadResult {
        bool success = false;
        std::string date;  // YYYY-MM-DD
        std::int64_t count = 0;
        std::optional<std::string> instrument_id;
        std::optional<double> detected_strike_step;
        std::string error;
    };
    ExternalLoadResult load_external_history(const std::filesystem::path& source_path);
    // ---- retention, storage summary, session list, recycle bin
    struct SessionEntry {
        std::filesystem::path path;
        std::string name;
        std::string instrument;
        std::optional<TradingDay> date;
        std::int64_t size_bytes = 0;
        std::optional<std::string> feed;
    };
    struct TrashResult {
        std::int64_t count = 0;
        std::int64_t bytes = 0;
        std::int64_t errors = 0;
    };
    static std::int64_t _file_size_with_siblings(const std::filesystem::path& db_file);
    std::pair<std::int64_t, std::int64_t> get_storage_summary(std::optional<std::filesystem::path> keep = std::nullopt);
    std::vector<SessionEntry> list_sessions() const;
    TrashResult delete_all_sessions_to_trash(std::optional<std::filesystem::path> keep = std::nullopt);
    // Seams: where retention reads `retention_days` (default: HISTORY_SETTINGS, nothing deleted
    // while no configuration store exists) and how a piece goes to the recycle bin (default
    // QFile::moveToTrash; answers where it landed, none when it did not reach a trash folder).
    std::function<std::optional<nlohmann::ordered_json>()> _retention_days_source;
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> _move_to_trash;
    // The open file is a user's file (opened from outside, not this store's own day file): its
    // connection is read-only and hardened, also when it is reopened lazily.
    bool _open_file_untrusted = false;
    // ---- export
    struct ExportResult {
        bool success = false;
        std::string filename;
        std::string error;
    };
    ExportResult export_session_file(const std::filesystem::path& source_path,
                                     const std::filesystem::path& destination_path) const;
    // ---- daily panel reference tables (saved into the live day's own file, read from the open file)
    struct PanelOhlcBar {
        std::string date;
        double open = 0, high = 0, low = 0, close = 0;
    };
    struct PanelIvHv {
        std::string date;
        double iv = 0, hv = 0;
    };
    struct PanelVrp {
        std::vector<std::pair<std::string, double>> series;
        double mean = 0.0;
        double std = 0.0;
    };
    void save_panel_daily_ohlc(const std::vector<PanelOhlcBar>& ohlc_bars);
    void save_panel_daily_vrp(const std::vector<std::pair<std::string, double>>& vrp_series, double mean, double std);
    void save_panel_daily_iv_hv(const std::vector<PanelIvHv>& iv_hv_series);
    void save_panel_vol_index_daily(const std::vector<double>& vol_daily_closes,
                                    const std::vector<std::string>& vol_daily_dates);
    std::vector<PanelOhlcBar> get_panel_daily_ohlc();
    PanelVrp get_panel_daily_vrp();
    std::vector<PanelIvHv> get_panel_daily_iv_hv();
    std::vector<double> get_panel_vol_index_daily();

    // ---------------------------------------------------------------- state (the store's own
    // units and tests; other code reads the accessors above)
    std::filesystem::path data_dir;
    std::string _instrument_id;
    std::string _feed;
    MarketSession _market_session;
    const date::time_zone* _exchange_tz = nullptr;
    int _session_start_hour = 0;
    int _session_start_minute = 0;
    bool _feed_precomputed = false;
    std::vector<std::string_view> _snapshot_cols;
    std::vector<std::string_view> _sg_cols;
    std::string _snapshot_sql;
    std::string _gex_sql;

    std::shared_ptr<detail::HistoryShared> _shared;
    std::recursive_mutex& _db_lock;
    std::atomic<std::int64_t>& _snapshot_count_cache;

    std::optional<sql::Database> conn;
    bool _viewing_historical = false;
    bool _viewing_foreign_feed = false;
    bool _viewing_loaded_file = false;
    std::unique_ptr<detail::HistoryWriter> _writer;
    std::optional<sql::Database> _live_save_conn;
    std::optional<TradingDay> _live_save_day;

    std::set<std::pair<std::string, std::string>> _enqueued_snapshot_ts;
    std::set<std::string> _full_files;
    std::set<std::string> _stamped_files;
    std::map<std::pair<std::string, std::string>, std::string> _recorded_expiry_ts;
    bool _expiry_samples_dirty = false;
    std::int64_t _day_cache_gen = 0;
    std::size_t _cache_max_size = 30;

    // Changes the open file (and the writer's view of it) under _db_lock.
    void _set_current_file(std::filesystem::path path);
    void _set_current_trading_day(TradingDay day) { _current_trading_day = day; }

private:
    UtcTime now() const { return _clock ? _clock() : utc_now(); }
    detail::FileTarget target_for(const std::filesystem::path& path) const;
    void drain_failed_rows();

    WallClock _clock;
    std::filesystem::path _current_file;
    TradingDay _current_trading_day{};
};

}  // namespace pelko
