#include "data/history_files.h"
#include "data/history_replay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "analytics/oi_prep.h"
#include "data/history_readers.h"
#include "data/history_schema.h"
#include "core/logger.h"

namespace pelko {
namespace {

using history_files::history_log;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Columns of the replayed per-strike table, in order, with the stored column each comes from.
struct TableColumn {
    std::string_view name;
    std::string_view stored;
};
constexpr TableColumn TABLE_COLUMNS[] = {
    {"strike", "strike"},           {"call_gex", "gex_oi_call"},    {"put_gex", "gex_oi_put"},
    {"net_gex", "gex_oi"},          {"call_iv", "call_iv"},         {"put_iv", "put_iv"},
    {"call_delta", "call_delta"},   {"put_delta", "put_delta"},     {"net_gex_vol", "gex_vol"},
    {"net_gex_state", "gex_state"}, {"gamma_state", "gamma_state"}, {"net_vanna", "vex"},
    {"net_charm", "charm"},         {"net_delta", "dex"},           {"cum_gamma", "pflip_curve"},
    {"call_gex_vol", "gex_vol_call"}, {"put_gex_vol", "gex_vol_put"}, {"call_volume", "call_volume"},
    {"put_volume", "put_volume"},
};
constexpr std::size_t N_TABLE = std::size(TABLE_COLUMNS);

// Reads of the tick row by column name; a column the row lacks is told apart from a NULL.
class RowReader {
public:
    explicit RowReader(const sql::Statement& row) : _row(row) {}
    bool has(std::string_view name) const { return _row.column_index(name).has_value(); }
    // NULL or missing: none.
    std::optional<double> get(std::string_view name) const {
        auto i = _row.column_index(name);
        if (!i || _row.is_null(*i)) return std::nullopt;
        return sql::as_real(_row.get_value(*i));
    }
    // A column every day file has: missing fails the conversion.
    std::optional<double> required(std::string_view name) const {
        if (!has(name)) throw std::runtime_error("No item with that key: '" + std::string(name) + "'");
        return get(name);
    }
    std::optional<std::string> text(std::string_view name) const {
        auto i = _row.column_index(name);
        if (!i || _row.is_null(*i)) return std::nullopt;
        return _row.get_text(*i);
    }

private:
    const sql::Statement& _row;
};

OiData read_ladder(sql::Database& db) {
    std::vector<history_rows::OiRow> rows;
    try {
        auto st = db.prepare("SELECT strike, call_oi, put_oi FROM open_interest");
        while (st.step()) rows.push_back({st.get_value(0), st.get_value(1), st.get_value(2)});
    } catch (const sql::SqliteError& e) {
        // An outside file recorded without a ladder table has no open interest.
        if (!e.is_operational() || std::string_view(e.what()).find("no such table") == std::string_view::npos) throw;
        rows.clear();
    }
    return history_rows::oi_rows_to_dict(rows);
}

StrikeTablePtr build_table(sql::Database& db, std::int64_t snapshot_id,
                           const std::set<std::string, std::less<>>& present, const OiData& ladder) {
    std::vector<std::string_view> selected;
    for (auto c : STRIKE_GREEKS_COLUMNS) {
        if (present.count(c)) selected.push_back(c);
    }
    std::array<std::vector<double>, N_TABLE> cols;
    if (!selected.empty()) {
        std::string select = "SELECT ";
        for (std::size_t i = 0; i < selected.size(); ++i) {
            select += (i ? ", " : "") + history_schema::sg_read(selected[i]);
        }
        select += " FROM strike_greeks WHERE snapshot_id = ? ORDER BY strike ASC";
        // Position of each table column in the result, or the registry default.
        std::array<int, N_TABLE> pos{};
        std::array<double, N_TABLE> fill{};
        for (std::size_t k = 0; k < N_TABLE; ++k) {
            auto it = std::find(selected.begin(), selected.end(), TABLE_COLUMNS[k].stored);
            pos[k] = it == selected.end() ? -1 : static_cast<int>(it - selected.begin());
            fill[k] = STRIKE_GREEKS_DEFAULTS.at(TABLE_COLUMNS[k].stored);
        }
        auto st = db.prepare(select);
        st.bind(1, snapshot_id);
        while (st.step()) {
            for (std::size_t k = 0; k < N_TABLE; ++k) {
                double v = fill[k];
                if (pos[k] >= 0) v = st.is_null(pos[k]) ? NaN : st.get_double(pos[k]);
                if ((k == 6 || k == 7) && !(v != 0.0 && !std::isnan(v))) v = 0.0;  // deltas: 0 for 0 or unknown
                cols[k].push_back(v);
            }
        }
    }
    const std::size_t rows = cols[0].size();
    if (rows == 0) return share(StrikeTable{});

    std::vector<double> call_oi(rows), put_oi(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        auto it = ladder.find(cols[0][r]);
        call_oi[r] = it == ladder.end() ? 0.0 : it->second.call_oi;
        put_oi[r] = it == ladder.end() ? 0.0 : it->second.put_oi;
    }
    // Wing strikes: ladder strikes with known open interest beyond the recorded chain.
    bool wings = false;
    {
        std::vector<double> strikes = cols[0];
        std::sort(strikes.begin(), strikes.end());
        for (const auto& [strike, oi] : ladder) {
            if (std::binary_search(strikes.begin(), strikes.end(), strike)) continue;
            if (!oi_known_positive(oi.call_oi) && !oi_known_positive(oi.put_oi)) continue;
            cols[0].push_back(strike);
            for (std::size_t k = 1; k < N_TABLE; ++k) cols[k].push_back(0.0);
            call_oi.push_back(oi.call_oi);
            put_oi.push_back(oi.put_oi);
            wings = true;
        }
    }
    StrikeTable table;
    for (std::size_t k = 0; k < N_TABLE; ++k) table.set_column(TABLE_COLUMNS[k].name, std::move(cols[k]));
    table.set_column("call_oi", std::move(call_oi));
    table.set_column("put_oi", std::move(put_oi));
    if (wings) table = table.sorted_by("strike");
    return share(std::move(table));
}

Tri<double> tri(std::optional<double> v) { return Tri<double>::from_optional(v); }

}  // namespace

namespace history_replay {

std::shared_ptr<ReplayedSnapshot> convert_row(sql::Database& db, const sql::Statement& row, std::int64_t snapshot_id,
                                              const std::set<std::string, std::less<>>& present) {
    RowReader r(row);
    auto s = std::make_shared<ReplayedSnapshot>();

    const auto ts_text = r.text("timestamp");
    if (!r.has("timestamp")) throw std::runtime_error("No item with that key: 'timestamp'");
    if (!ts_text) throw std::runtime_error("timestamp is NULL");
    auto ts = parse_utc(*ts_text);
    if (!ts) throw std::runtime_error("Invalid isoformat string: '" + *ts_text + "'");
    s->timestamp = *ts;

    s->oi_data = read_ladder(db);
    s->gex_data = build_table(db, snapshot_id, present, s->oi_data);
    s->options_data = s->gex_data;

    // Scalars; a NULL is a value, a missing column takes its fallback.
    s->atm_iv = r.get("atm_iv").value_or(0.0);
    if (r.has("vrp_intraday")) s->vpr = r.get("vrp_intraday").value_or(0.0);
    else s->vpr = r.get("gex_efficiency").value_or(0.0);
    s->daily_change_pct = r.get("daily_change_pct");
    s->vrp_global = r.get("vrp_global");
    s->vrp_zscore = r.get("vrp_zscore");
    s->atm_straddle = r.get("atm_straddle");
    s->vol_index_price = r.get("vol_index_price");
    s->hv20 = r.get("hv20");
    s->session_rv = r.get("session_rv");
    s->max_pain = r.get("max_pain");
    if (r.has("expected_move") && r.has("expected_move_upper") && r.has("expected_move_lower")) {
        s->expected_move = r.get("expected_move").value_or(0.0);
        s->expected_move_upper = r.get("expected_move_upper");
        s->expected_move_lower = r.get("expected_move_lower");
    }
    s->gtbr_sigma = r.get("gtbr_sigma");
    s->gtbr_anchor = r.get("gtbr_anchor");
    s->gtbr_upper = r.get("gtbr_upper");
    s->gtbr_lower = r.get("gtbr_lower");

    // Futures conversion, with the older single ratio as a fallback.
    if (r.has("futures_mult") && r.has("futures_additive")) {
        s->futures_mult = r.get("futures_mult");
        s->futures_additive = r.get("futures_additive");
    }
    if (!s->futures_mult) {
        if (auto scale = r.get("futures_scale")) {
            s->futures_mult = scale;
            s->futures_additive = 0.0;
        }
    }
    s->futures_drift = r.get("futures_drift");
    s->futures_price = r.get("futures_price");

    // The displayed flip, falling back to the feed-published level in files that recorded one.
    s->zero_gamma = r.required("pflip");
    if (!s->zero_gamma && r.has("zero_gamma")) s->zero_gamma = r.get("zero_gamma");
    s->spot_price = r.required("spot_price");
    s->net_gamma = r.required("net_gamma");
    s->call_wall = r.required("call_wall");
    s->put_wall = r.required("put_wall");

    auto m = std::make_shared<Metrics>();
    m->spot_price = tri(s->spot_price);
    m->net_gamma = tri(s->net_gamma);
    m->pflip = tri(s->zero_gamma);
    m->call_wall = tri(s->call_wall);
    m->put_wall = tri(s->put_wall);
    m->futures_price = tri(s->futures_price);
    m->futures_mult = tri(s->futures_mult);
    m->futures_additive = tri(s->futures_additive);
    m->futures_drift = tri(s->futures_drift);
    m->atm_iv = s->atm_iv;
    m->vpr = s->vpr;
    m->vrp_global = tri(s->vrp_global);
    m->vrp_zscore = tri(s->vrp_zscore);
    m->atm_straddle = tri(s->atm_straddle);
    m->daily_change_pct = tri(s->daily_change_pct);
    m->expected_move = s->expected_move;
    m->expected_move_upper = tri(s->expected_move_upper);
    m->expected_move_lower = tri(s->expected_move_lower);
    m->gtbr_sigma = tri(s->gtbr_sigma);
    m->gtbr_anchor = tri(s->gtbr_anchor);
    m->gtbr_upper = tri(s->gtbr_upper);
    m->gtbr_lower = tri(s->gtbr_lower);
    m->vol_index_price = tri(s->vol_index_price);
    m->hv20 = tri(s->hv20);
    m->session_rv = tri(s->session_rv);
    s->metrics = std::move(m);

    s->oi_expiration = r.text("oi_expiration");
    auto scw = r.get("state_call_wall"), spw = r.get("state_put_wall"), sng = r.get("state_net_gamma");
    if (scw || spw || sng) s->state_levels = StateLevels{std::nullopt, scw, spw, sng};
    auto zml = r.get("of_z_mlgamma"), zms = r.get("of_z_msgamma");
    if (zml || zms) s->state_greek_levels = ReplayedGreekLevels{zml, zms};
    s->charm_total = r.get("charm_total");
    return s;
}

}  // namespace history_replay

SnapshotPtr detail::HistoryReader::_row_to_snapshot(const sql::Statement& row, std::int64_t snapshot_id) {
    std::lock_guard lock(_db_lock);
    if (!conn) {
        history_log()->error("[HISTORY] Cannot convert row to snapshot - no database connection");
        return nullptr;
    }
    try {
        const auto& present = _present_strike_greeks_columns();
        auto snapshot = history_replay::convert_row(*conn, row, snapshot_id, present);
        auto i = row.column_index("timestamp");
        _attach_expiry_bundles(*snapshot, row.get_text(*i), snapshot->spot_price);
        return snapshot;
    } catch (const std::exception& e) {
        history_log()->error(std::string("[HISTORY] Failed to convert row to snapshot: ") + e.what());
        return nullptr;
    }
}

}  // namespace pelko
