/*
 * Rebuilds the frame a replay shows from one stored tick: the snapshots row gives the scalars,
 * strike_greeks the per-strike table and open_interest the ladder. A call enters at
 * _row_to_snapshot, which takes the database lock, has convert_row do the work and then attaches
 * the expiry bundles. The ladder is read before the strike table, because build_table joins open
 * interest to the recorded strikes and adds ladder strikes they lack. Differences between day
 * files are settled by which columns are present. Failures travel as exceptions up to
 * _row_to_snapshot, which logs them and returns null.
 */
#include "data/history_files.h"
#include "data/history_replay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "analytics/oi_prep.h"
#include "data/history_readers.h"
#include "data/history_schema.h"
#include "core/logger.h"

namespace pelko {
namespace {

using history_files::history_log;

// Columns of the replayed per-strike table, in order, with the stored column each comes from.
struct TableColumn {
    std::string_view name;
    std::string_view stored;
};
// Position matters here: build_table takes entry 0 as the strike and entries 6 and 7 as the two
// deltas, so a new column belongs at the end.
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

// The query has no snapshot id: the file holds one ladder, so each replayed tick gets the open
// interest the table holds now, not what it held at that tick.
OiData read_ladder(sql::Database& db) {
    std::vector<history_rows::OiRow> rows;
    try {
        auto st = db.prepare_cached("SELECT strike, call_oi, put_oi FROM open_interest");
        while (st.step()) rows.push_back({st.get_value(0), st.get_value(1), st.get_value(2)});
    } catch (const sql::SqliteError& e) {
        // An outside file recorded without a ladder table has no open interest.
        if (!e.is_operational() || std::string_view(e.what()).find("no such table") == std::string_view::npos) throw;
        rows.clear();
    }
    return history_rows::oi_rows_to_dict(rows);
}

// The strike_greeks read of one set of present columns: the query text and where each table
// column comes from, worked out once per file rather than once per replayed tick.
struct TablePlan {
    std::set<std::string, std::less<>> present;
    std::string select;  // empty when the file has none of the columns read
    std::array<int, N_TABLE> pos{};
    std::array<double, N_TABLE> fill{};     // the column is absent from the file
    std::array<double, N_TABLE> if_null{};  // the stored value is NULL
};

// Keeps one plan per thread, so the reference holds until this thread asks for a different column
// set; build_table is done with it before that can happen.
const TablePlan& table_plan(const std::set<std::string, std::less<>>& present) {
    // Per thread, since readers of other files may run on other threads.
    thread_local std::optional<TablePlan> plan;
    if (plan && plan->present == present) return *plan;
    TablePlan p;
    p.present = present;
    std::vector<std::string_view> selected;
    for (auto c : STRIKE_GREEKS_COLUMNS) {
        if (present.count(c)) selected.push_back(c);
    }
    if (!selected.empty()) {
        // Bare columns: a NULL takes what the COALESCE projection would have read (sg_null_read).
        p.select = "SELECT ";
        for (std::size_t i = 0; i < selected.size(); ++i) {
            p.select += (i ? ", " : "") + std::string(selected[i]);
        }
        p.select += " FROM strike_greeks WHERE snapshot_id = ? ORDER BY strike ASC";
    }
    for (std::size_t k = 0; k < N_TABLE; ++k) {
        auto it = std::find(selected.begin(), selected.end(), TABLE_COLUMNS[k].stored);
        // With only strike and gex_oi present, those two find their places in the select list,
        // while the other 17 table columns get -1 and take their fill.
        p.pos[k] = it == selected.end() ? -1 : static_cast<int>(it - selected.begin());
        p.fill[k] = STRIKE_GREEKS_DEFAULTS.at(TABLE_COLUMNS[k].stored);
        p.if_null[k] = history_schema::sg_null_read(TABLE_COLUMNS[k].stored);
    }
    plan = std::move(p);
    return *plan;
}

// Fills the columns from strike_greeks, looks up each strike's open interest, then appends ladder
// strikes the chain lacks. All columns must grow together, since row r is the same strike in each
// of them.
StrikeTablePtr build_table(sql::Database& db, std::int64_t snapshot_id,
                           const std::set<std::string, std::less<>>& present, const OiData& ladder) {
    const TablePlan& plan = table_plan(present);
    std::array<std::vector<double>, N_TABLE> cols;
    if (!plan.select.empty()) {
        // The chain and the ladder usually list the same strikes.
        for (auto& c : cols) c.reserve(ladder.size());
        auto st = db.prepare_cached(plan.select);
        st.bind(1, snapshot_id);
        while (st.step()) {
            for (std::size_t k = 0; k < N_TABLE; ++k) {
                double v = plan.fill[k];
                if (plan.pos[k] >= 0) v = st.is_null(plan.pos[k]) ? plan.if_null[k] : st.get_double(plan.pos[k]);
                if ((k == 6 || k == 7) && !(v != 0.0 && !std::isnan(v))) v = 0.0;  // deltas: 0 for 0 or unknown
                cols[k].push_back(v);
            }
        }
    }
    const std::size_t rows = cols[0].size();
    // With no recorded strikes the result is empty even if the ladder has open interest: wings
    // only extend a chain.
    if (rows == 0) return share(StrikeTable{});

    std::vector<double> call_oi(rows), put_oi(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        // The match is on the exact double. A strike the ladder lacks gets 0, while a listed
        // strike whose stored count is NULL or unreadable brings the NaN that oi_from_db gave it.
        auto it = ladder.find(cols[0][r]);
        call_oi[r] = it == ladder.end() ? 0.0 : it->second.call_oi;
        put_oi[r] = it == ladder.end() ? 0.0 : it->second.put_oi;
    }
    // Wing strikes: ladder strikes with known open interest beyond the recorded chain.
    bool wings = false;
    {
        // The search runs on a sorted copy because cols[0] grows in the loop. With a chain of 100,
        // 105 and 110 and a ladder of 95 (40 calls), 105 and 115 (no open interest), 95 is
        // appended, 105 is found and 115 is skipped.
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
    // The query returns rising strikes, so only appended wings, such as a 95 behind a 110, call
    // for a sort.
    if (wings) table = table.sorted_by("strike");
    return share(std::move(table));
}

Tri<double> tri(std::optional<double> v) { return Tri<double>::from_optional(v); }

}  // namespace

namespace history_replay {

// Reads the timestamp first, so a row without a usable time fails before the ladder and strike
// queries run. An exception leaves the caller with no package rather than a half-filled one.
std::shared_ptr<DataPackage> convert_row(sql::Database& db, const sql::Statement& row, std::int64_t snapshot_id,
                                         const std::set<std::string, std::less<>>& present) {
    RowReader r(row);
    auto s = std::make_shared<DataPackage>();
    s->origin = FrameOrigin::Replay;

    const auto ts_text = r.text("timestamp");
    if (!r.has("timestamp")) throw std::runtime_error("No item with that key: 'timestamp'");
    if (!ts_text) throw std::runtime_error("timestamp is NULL");
    auto ts = parse_utc(*ts_text);
    if (!ts) throw std::runtime_error("Invalid isoformat string: '" + *ts_text + "'");
    s->timestamp = *ts;

    OiData& oi = s->oi_data.emplace(read_ladder(db));
    s->gex_data = build_table(db, snapshot_id, present, oi);
    s->options_data = s->gex_data;

    // Scalars: a NULL stays unknown, and so does a column the file lacks.
    auto m = std::make_shared<Metrics>();
    m->atm_iv = tri(r.get("atm_iv"));
    // The choice goes by the column, not the value: a NULL vrp_intraday stays unknown even where
    // gex_efficiency holds a number.
    m->vpr = tri(r.has("vrp_intraday") ? r.get("vrp_intraday") : r.get("gex_efficiency"));
    m->daily_change_pct = tri(r.get("daily_change_pct"));
    m->vrp_global = tri(r.get("vrp_global"));
    m->vrp_zscore = tri(r.get("vrp_zscore"));
    m->atm_straddle = tri(r.get("atm_straddle"));
    m->vol_index_price = tri(r.get("vol_index_price"));
    m->hv20 = tri(r.get("hv20"));
    m->session_rv = tri(r.get("session_rv"));
    m->max_pain = tri(r.get("max_pain"));
    // The three come as a set: if the file lacks one column, the other two are dropped as well.
    if (r.has("expected_move") && r.has("expected_move_upper") && r.has("expected_move_lower")) {
        m->expected_move = tri(r.get("expected_move"));
        m->expected_move_upper = tri(r.get("expected_move_upper"));
        m->expected_move_lower = tri(r.get("expected_move_lower"));
    } else {
        m->expected_move = Tri<double>::null();
        m->expected_move_upper = Tri<double>::null();
        m->expected_move_lower = Tri<double>::null();
    }
    m->gtbr_sigma = tri(r.get("gtbr_sigma"));
    m->gtbr_anchor = tri(r.get("gtbr_anchor"));
    m->gtbr_upper = tri(r.get("gtbr_upper"));
    m->gtbr_lower = tri(r.get("gtbr_lower"));

    // Futures conversion, with the older single ratio as a fallback.
    std::optional<double> mult, additive;
    if (r.has("futures_mult") && r.has("futures_additive")) {
        mult = r.get("futures_mult");
        additive = r.get("futures_additive");
    }
    // The single ratio counts when the multiplier is missing or NULL: a futures_scale of 1.002
    // gives a multiplier of 1.002 and an additive of 0, replacing any additive read above.
    if (!mult) {
        if (auto scale = r.get("futures_scale")) {
            mult = scale;
            additive = 0.0;
        }
    }
    m->futures_mult = tri(mult);
    m->futures_additive = tri(additive);
    m->futures_drift = tri(r.get("futures_drift"));
    m->futures_price = tri(r.get("futures_price"));

    // The displayed flip, falling back to the feed-published level in files that recorded one.
    std::optional<double> flip = r.required("pflip");
    if (!flip && r.has("zero_gamma")) flip = r.get("zero_gamma");
    m->pflip = tri(flip);
    m->spot_price = tri(r.required("spot_price"));
    m->net_gamma = tri(r.required("net_gamma"));
    m->call_wall = tri(r.required("call_wall"));
    m->put_wall = tri(r.required("put_wall"));

    s->oi_expiration = r.text("oi_expiration");
    auto scw = r.get("state_call_wall"), spw = r.get("state_put_wall"), sng = r.get("state_net_gamma");
    // One known level is enough to create the set; with all three unknown, state_levels stays
    // unset. The first member has no column read here and is left empty.
    if (scw || spw || sng) m->state_levels = StateLevels{std::nullopt, scw, spw, sng};
    // orderflow_value may have filled these columns from the order-flow response or from the State
    // levels. The column does not tell which, so both come back as state_greek_levels, under the
    // key without of_.
    auto zml = r.get("of_z_mlgamma"), zms = r.get("of_z_msgamma");
    if (zml || zms) {
        NumberFields fields;
        if (zml) fields.emplace_back("z_mlgamma", *zml);
        if (zms) fields.emplace_back("z_msgamma", *zms);
        m->state_greek_levels = std::move(fields);
    }
    m->charm_total = tri(r.get("charm_total"));
    s->metrics = std::move(m);
    return s;
}

}  // namespace history_replay

// The lock spans the check of conn and the reads through it, so code that takes the same lock
// cannot swap the connection midway. A failure gives null, so callers must test the result.
DataPackagePtr detail::HistoryReader::_row_to_snapshot(const sql::Statement& row, std::int64_t snapshot_id) {
    std::lock_guard lock(_db_lock);
    if (!conn) {
        history_log()->error("[HISTORY] Cannot convert row to snapshot - no database connection");
        return nullptr;
    }
    try {
        const auto& present = _present_strike_greeks_columns();
        auto snapshot = history_replay::convert_row(*conn, row, snapshot_id, present);
        auto i = row.column_index("timestamp");
        _attach_expiry_bundles(*snapshot, row.get_text(*i), snapshot->metrics->spot_price.opt());
        return snapshot;
    } catch (const std::exception& e) {
        history_log()->error(std::string("[HISTORY] Failed to convert row to snapshot: ") + e.what());
        return nullptr;
    }
}

}  // namespace pelko
