// The outside day file: the fuzzer's bytes written as a SQLite file outside the data folder,
// opened through HistoryManager's public load (validation, instrument and strike-step detection,
// the hardened read-only reopen), then every replay reader over it, and back to live.
//
// Two kinds of input. Bytes that start with the SQLite header are the file itself (bit-level
// damage). Anything else is SQL run on a copy of a day file the store recorded (the seeds of that
// kind start with "--gexbot" for the pre-computed family), which gives well-formed files with
// hostile contents: values of the wrong type, NULLs, extremes, odd times, missing tables. The
// harness's own connection may only change rows and tables: no ATTACH, no PRAGMA, and a cap on
// the work a statement may do.
//
// Even sizes use a name that carries the date and instrument, odd sizes a plain name, so both
// the name-based and the content-based detections run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "contract/feed_contract.h"
#include "data/history_manager.h"
#include "data/history_probe.h"
#include "fuzz_support.h"

namespace {

using namespace pelko;

const std::vector<std::string>& heatmap_columns() {
    static const std::vector<std::string> cols = [] {
        std::vector<std::string> out;
        for (std::string_view c : STRIKE_GREEKS_COLUMNS)
            if (c != "strike") out.emplace_back(c);
        out.emplace_back("no_such_column");
        return out;
    }();
    return cols;
}

const OrderflowRegistry& orderflow_registry() {
    static const OrderflowRegistry registry = {
        {"delta_flow_series", {{"zero", {"agg_dex", "agg_call_dex", "agg_put_dex"}}, {"next", {"one_agg_dex", "nope"}}}},
        {"gamma_flow_series", {{"zero", {"zgr"}}, {"next", {"ogr"}}}},
        {"vanna_flow_series", {{"zero", {"zvanna"}}, {"next", {"ovanna"}}}},
    };
    return registry;
}

void read_everything(HistoryManager& m) {
    const std::int64_t count = m.get_count();
    (void)m.get_latest_snapshot();
    for (std::int64_t i : {std::int64_t{0}, count / 2, count - 1, count, std::int64_t{-1}}) (void)m.get_snapshot_at_index(i);
    (void)m.get_all_timestamps();
    (void)m.get_max_strike_count();
    (void)m.get_straddle_chart_series();
    (void)m.get_gamma_regime_series();
    (void)m.get_order_flow_series();
    (void)m.get_net_gamma_vol_series();
    (void)m.get_orderflow_series_bundle(orderflow_registry());
    (void)m.get_heatmap_series_bundle(heatmap_columns());
    (void)detail::HistoryProbe::gex_heatmap_series(m);
    (void)m.get_expiry_samples();
    (void)m.get_panel_daily_ohlc();
    (void)m.get_panel_daily_vrp();
    (void)m.get_panel_daily_iv_hv();
    (void)m.get_panel_vol_index_daily();
    (void)m.get_session_feed();
    (void)m.detect_precomputed_gex();
}

int authorize(void*, int action, const char*, const char*, const char*, const char*) {
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
        case SQLITE_PRAGMA:
            return SQLITE_DENY;
        default:
            return SQLITE_OK;
    }
}

// Writes `sql` applied to a copy of a recorded day file into `file`.
void write_edited_day_file(const std::filesystem::path& file, std::string_view sql) {
    const bool pre = sql.substr(0, 8) == "--gexbot";
    std::filesystem::copy_file(fuzz::source_dir() / "fuzz" / "corpus" / "day_file" /
                                   (pre ? "recorded_gexbot.db" : "recorded_ibkr.db"),
                               file, std::filesystem::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_set_authorizer(db, authorize, nullptr);
    int steps = 0;
    sqlite3_progress_handler(db, 1000, [](void* n) { return ++*static_cast<int*>(n) > 2000 ? 1 : 0; }, &steps);
    const std::string text(sql);
    (void)sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr);  // a failing statement ends the edit
    sqlite3_close_v2(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto data_dir = fuzz::fresh_dir("day-file-data");
    const auto outside = fuzz::fresh_dir("day-file-outside");
    const auto file = outside / (size % 2 == 0 ? "SPX_Pelko_IBKR_07012026.db" : "mydata.db");
    const std::string_view input = fuzz::as_text(data, size);
    constexpr std::string_view SQLITE_HEADER("SQLite format 3\0", 16);
    if (input.substr(0, SQLITE_HEADER.size()) == SQLITE_HEADER)
        fuzz::write_file(file, input);
    else
        write_edited_day_file(file, input);
    const std::string before = fuzz::read_file(file);

    // The provenance readers open any file on their own short connections.
    (void)HistoryManager::read_instrument_from_db(file);
    (void)HistoryManager::infer_instrument_from_db(file);
    (void)HistoryManager::instrument_id_of_file(file);

    HistoryManager m(data_dir, "SPX", std::nullopt, "ibkr", [] { return UtcTime::from_unix(1'767'970'800); });
    const auto result = m.load_external_history(file);
    if (result.success) {
        read_everything(m);
        detail::HistoryProbe::clear_cache(m);
        read_everything(m);  // once more through the reopened connection and cold caches
    }
    m.return_to_live();
    m.close();
    // A user's file is read as it is and never changed.
    if (fuzz::read_file(file) != before) {
        std::fprintf(stderr, "the outside day file was changed\n");
        std::abort();
    }
    return 0;
}
