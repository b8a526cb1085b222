/*
 * Moves the daily reference series between vectors and five SQLite tables, one pair of write and
 * read functions for each series. A writer prepares one statement and executes it again for each
 * row; a reader steps a query ordered by date into a new vector. The functions keep no state
 * between calls and open no transaction, so a write is complete only when the caller commits it.
 * Dates stored earlier and absent from a new series stay in the table.
 */
#include "data/history_panel_tables.h"

#include "data/history_files.h"
#include "core/logger.h"

namespace pelko::history_panel_tables {
namespace {

using history_files::history_log;

}  // namespace

void write_daily_ohlc(sql::Database& db, const std::vector<OhlcBar>& ohlc_bars) {
    auto st = db.prepare("INSERT OR REPLACE INTO panel_daily_ohlc (bar_date, open, high, low, close) VALUES (?, ?, ?, ?, ?)");
    for (const auto& b : ohlc_bars) {
        st.execute({b.date, sql::real_or_null(b.open), sql::real_or_null(b.high), sql::real_or_null(b.low),
                    sql::real_or_null(b.close)});
    }
    // Logged before the caller commits, so this line tells that the statements ran, not that the
    // rows are kept.
    history_log()->info("[HISTORY] Saved " + std::to_string(ohlc_bars.size()) + " daily OHLC bars to panel_daily_ohlc");
}

// The series goes to its own table, the mean and deviation to the key/value table, so an empty
// series still updates both figures. One transaction of the caller must cover all of it, or the
// figures could describe another series.
void write_daily_vrp(sql::Database& db, const std::vector<std::pair<std::string, double>>& vrp_series, double mean,
                     double std) {
    auto st = db.prepare("INSERT OR REPLACE INTO panel_daily_vrp (bar_date, vrp_value) VALUES (?, ?)");
    for (const auto& [d, v] : vrp_series) st.execute({d, sql::real_or_null(v)});
    auto meta = db.prepare("INSERT OR REPLACE INTO panel_metadata (key, value) VALUES (?, ?)");
    meta.execute({std::string("vrp_dist_mean"), sql::real_or_null(mean)});
    meta.execute({std::string("vrp_dist_std"), sql::real_or_null(std)});
    history_log()->info("[HISTORY] Saved " + std::to_string(vrp_series.size()) +
                        " daily VRP bars + stats to panel_daily_vrp");
}

void write_daily_iv_hv(sql::Database& db, const std::vector<IvHv>& iv_hv_series) {
    auto st = db.prepare("INSERT OR REPLACE INTO panel_daily_iv_hv (bar_date, iv_value, hv_value) VALUES (?, ?, ?)");
    for (const auto& r : iv_hv_series) st.execute({r.date, sql::real_or_null(r.iv), sql::real_or_null(r.hv)});
    history_log()->info("[HISTORY] Saved " + std::to_string(iv_hv_series.size()) +
                        " daily IV/HV bars to panel_daily_iv_hv");
}

// The loop runs over the closes and takes the date at the same index, hence the need for equal
// lengths.
void write_vol_index_daily(sql::Database& db, const std::vector<double>& closes, const std::vector<std::string>& dates) {
    auto st = db.prepare("INSERT OR REPLACE INTO panel_vol_index_daily (bar_date, close) VALUES (?, ?)");
    for (std::size_t i = 0; i < closes.size(); ++i) st.execute({dates[i], sql::real_or_null(closes[i])});
    history_log()->info("[HISTORY] Saved " + std::to_string(closes.size()) + " vol index daily closes");
}

std::vector<OhlcBar> read_daily_ohlc(sql::Database& db) {
    std::vector<OhlcBar> out;
    auto st = db.prepare("SELECT bar_date, open, high, low, close FROM panel_daily_ohlc ORDER BY bar_date");
    while (st.step()) {
        out.push_back(OhlcBar{st.get_text(0), st.get_double(1), st.get_double(2), st.get_double(3), st.get_double(4)});
    }
    return out;
}

Vrp read_daily_vrp(sql::Database& db) {
    Vrp out;
    auto st = db.prepare("SELECT bar_date, vrp_value FROM panel_daily_vrp ORDER BY bar_date");
    while (st.step()) out.series.emplace_back(st.get_text(0), st.get_double(1));
    // The rows may come in either order, so the key picks the field; the IN list admits two keys,
    // so whatever is not the mean is the deviation. A key not stored leaves its field at 0.0.
    auto meta = db.prepare("SELECT key, value FROM panel_metadata WHERE key IN ('vrp_dist_mean', 'vrp_dist_std')");
    while (meta.step()) (meta.get_text(0) == "vrp_dist_mean" ? out.mean : out.std) = meta.get_double(1);
    return out;
}

std::vector<IvHv> read_daily_iv_hv(sql::Database& db) {
    std::vector<IvHv> out;
    auto st = db.prepare("SELECT bar_date, iv_value, hv_value FROM panel_daily_iv_hv ORDER BY bar_date");
    while (st.step()) out.push_back(IvHv{st.get_text(0), st.get_double(1), st.get_double(2)});
    return out;
}

// The dates serve only to order the closes, oldest first, and are not returned.
std::vector<double> read_vol_index_daily(sql::Database& db) {
    std::vector<double> out;
    auto st = db.prepare("SELECT close FROM panel_vol_index_daily ORDER BY bar_date");
    while (st.step()) out.push_back(st.get_double(0));
    return out;
}

}  // namespace pelko::history_panel_tables
