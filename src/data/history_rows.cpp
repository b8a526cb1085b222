/*
 * Translates between frames in memory and the values of the store's SQLite tables. The build
 * functions run no SQL: they turn metrics, strike tables, ladders and expiry bundles into values
 * in the order of a column list, and the insert text must be made from the same list. write_oi and
 * write_expiry_samples run statements on the connection they are given and open no transaction.
 * The way back goes through oi_rows_to_dict for ladders and through ExpirySample and sample_frame
 * for expiry samples. Rows that cannot be built raise RowBuildError, while a missing number
 * becomes NULL, 0 or a column default.
 */
#include "data/history_files.h"
#include "data/history_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "analytics/oi_prep.h"
#include "core/logger.h"

namespace pelko::history_rows {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using history_files::history_log;

std::string join_names(ColumnList cols) {
    std::string out;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (i) out += ", ";
        out += cols[i];
    }
    return out;
}

std::string placeholders(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
    return out;
}

sql::Value tri_value(const Tri<double>& t) {
    if (!t.has_value()) return sql::null_value();
    return sql::real_or_null(t.value());
}

sql::Value tri_text(const Tri<std::string>& t) {
    if (!t.has_value()) return sql::null_value();
    return t.value();
}

// Absent gives 0; present without a value stays unknown.
sql::Value tri_value_or_zero(const Tri<double>& t) {
    // spot_price and net_gamma take this path: a frame without the field stores 0, one that has
    // the field with no value stores NULL.
    if (t.absent()) return 0.0;
    return tri_value(t);
}

sql::Value opt_value(const std::optional<double>& v) { return sql::real_or_null(v); }

struct SnapshotCtx {
    const Metrics& m;
    UtcTime ts;
    const std::optional<std::string>& oi_expiration;
};

using Getter = sql::Value (*)(const SnapshotCtx&);

#define PELKO_TRI(field) [](const SnapshotCtx& c) { return tri_value(c.m.field); }

// One entry per column that does not come from the order-flow set. A column added to the stored
// list needs an entry here too, or build_snapshot_values throws for it. Keys are column names and
// may differ from the field read: vrp_intraday reads vpr and zero_gamma reads feed_zero_gamma. The
// map is built on the first call and shared after that.
const std::unordered_map<std::string_view, Getter>& snapshot_getters() {
    static const std::unordered_map<std::string_view, Getter> getters = {
        {"timestamp", [](const SnapshotCtx& c) -> sql::Value { return format_utc(c.ts); }},
        {"spot_price", [](const SnapshotCtx& c) { return tri_value_or_zero(c.m.spot_price); }},
        {"net_gamma", [](const SnapshotCtx& c) { return tri_value_or_zero(c.m.net_gamma); }},
        // The displayed flip. The pre-computed feed's own zero-gamma level is a separate field
        // (its own column), so it never stands in for the flip.
        {"pflip", PELKO_TRI(pflip)},
        {"call_wall", PELKO_TRI(call_wall)},
        {"put_wall", PELKO_TRI(put_wall)},
        {"atm_iv", PELKO_TRI(atm_iv)},
        {"vrp_intraday", PELKO_TRI(vpr)},
        {"vrp_global", PELKO_TRI(vrp_global)},
        {"vrp_zscore", PELKO_TRI(vrp_zscore)},
        {"atm_straddle", PELKO_TRI(atm_straddle)},
        {"atm_theta", PELKO_TRI(atm_theta)},
        {"daily_change_pct", PELKO_TRI(daily_change_pct)},
        {"max_pain", PELKO_TRI(max_pain)},
        {"expected_move", PELKO_TRI(expected_move)},
        {"expected_move_upper", PELKO_TRI(expected_move_upper)},
        {"expected_move_lower", PELKO_TRI(expected_move_lower)},
        {"futures_price", PELKO_TRI(futures_price)},
        {"futures_mult", PELKO_TRI(futures_mult)},
        {"futures_additive", PELKO_TRI(futures_additive)},
        {"futures_drift", PELKO_TRI(futures_drift)},
        {"oi_expiration", [](const SnapshotCtx& c) { return sql::text_or_null(c.oi_expiration); }},
        {"vol_index_price", PELKO_TRI(vol_index_price)},
        {"hv20", PELKO_TRI(hv20)},
        {"session_rv", PELKO_TRI(session_rv)},
        {"call_sell_pct", PELKO_TRI(call_sell_pct)},
        {"put_sell_pct", PELKO_TRI(put_sell_pct)},
        {"state_call_wall",
         [](const SnapshotCtx& c) { return c.m.state_levels ? opt_value(c.m.state_levels->call_wall) : sql::null_value(); }},
        {"state_put_wall",
         [](const SnapshotCtx& c) { return c.m.state_levels ? opt_value(c.m.state_levels->put_wall) : sql::null_value(); }},
        {"state_net_gamma",
         [](const SnapshotCtx& c) { return c.m.state_levels ? opt_value(c.m.state_levels->net_gamma) : sql::null_value(); }},
        {"charm_total", PELKO_TRI(charm_total)},
        {"data_quality", [](const SnapshotCtx& c) { return tri_text(c.m.data_quality); }},
        {"zero_gamma", PELKO_TRI(feed_zero_gamma)},
        {"net_gamma_vol", PELKO_TRI(net_gamma_vol)},
        {"call_wall_vol", PELKO_TRI(call_wall_vol)},
        {"put_wall_vol", PELKO_TRI(put_wall_vol)},
        {"gtbr_sigma", PELKO_TRI(gtbr_sigma)},
        {"gtbr_anchor", PELKO_TRI(gtbr_anchor)},
        {"gtbr_upper", PELKO_TRI(gtbr_upper)},
        {"gtbr_lower", PELKO_TRI(gtbr_lower)},
    };
    return getters;
}

#undef PELKO_TRI

bool is_orderflow_column(std::string_view name) {
    for (auto c : ORDERFLOW_COLUMNS) {
        if (c == name) return true;
    }
    return false;
}

// The order-flow field of a column: the order-flow response wins over a State level of the
// same key, which fills the four level fields when the order-flow response is missing.
sql::Value orderflow_value(const Metrics& m, std::string_view column) {
    // Drops the three characters of the of_ prefix: of_z_mlgamma looks up z_mlgamma.
    std::string_view field = column.substr(3);
    if (m.orderflow) {
        // A key found here ends the search, whatever its value; the State levels are asked only
        // when the key is missing.
        if (auto v = find_field(*m.orderflow, field)) return sql::real_or_null(*v);
    }
    if (m.state_greek_levels) {
        if (auto v = find_field(*m.state_greek_levels, field)) return sql::real_or_null(*v);
    }
    return sql::null_value();
}

// None means that no source is known for the column, which each caller handles in its own way; a
// NULL value inside means the source exists but has nothing to give.
std::optional<sql::Value> snapshot_source(const SnapshotCtx& ctx, std::string_view name) {
    if (is_orderflow_column(name)) return orderflow_value(ctx.m, name);
    const auto& getters = snapshot_getters();
    auto it = getters.find(name);
    if (it == getters.end()) return std::nullopt;
    return it->second(ctx);
}

// The numeric column of `table` that feeds stored column `stored`: the column already under
// the stored name, else the in-memory name that maps to it.
const std::vector<double>* source_column(const StrikeTable& table, std::string_view stored) {
    // The pointer leads into `table` and lasts only as long as that column does. If a mapped
    // in-memory name is not in the table, the search goes on, in case another name maps to the
    // same stored column.
    if (auto* c = table.find(stored)) return c;
    for (const auto& [mem, st] : CANONICAL_NAMES) {
        if (st == stored) {
            if (auto* c = table.find(mem)) return c;
        }
    }
    return nullptr;
}

bool contains(ColumnList cols, std::string_view name) {
    for (auto c : cols) {
        if (c == name) return true;
    }
    return false;
}


// Projects `table` (in-memory names) onto stored columns, keeps the strikes with any non-zero
// value and emits the rows. `keep_null` columns are not filled and stay unknown when not above 0.
std::vector<sql::Values> project_rows(const StrikeTable& table, ColumnList cols,
                                      const std::vector<const std::vector<double>*>& sources,
                                      const std::vector<double>& defaults, const std::vector<bool>& keep_null) {
    // `cols`, `sources`, `defaults` and `keep_null` run in parallel, one entry per column. A first
    // pass marks the strikes worth keeping, a second writes them. With columns strike, gex_oi and
    // call_iv, the row 100, 0, NaN is dropped; 105, NaN, -1 is kept because -1 is not zero, and is
    // written as 105, the default of gex_oi, NULL.
    const std::size_t rows = table.row_count();
    std::vector<std::uint8_t> keep(rows, 0);
    for (std::size_t j = 0; j < cols.size(); ++j) {
        // The strike is left out of the test, since its own non-zero value would keep the row
        // whatever the other columns hold.
        if (cols[j] == "strike" || !sources[j]) continue;
        const auto& v = *sources[j];
        for (std::size_t r = 0; r < rows; ++r) {
            double x = v[r];
            if (!std::isnan(x) && x != 0.0) keep[r] = 1;
        }
    }
    std::vector<sql::Values> out;
    out.reserve(static_cast<std::size_t>(std::count(keep.begin(), keep.end(), std::uint8_t{1})));
    for (std::size_t r = 0; r < rows; ++r) {
        if (!keep[r]) continue;
        sql::Values row;
        row.reserve(cols.size());
        for (std::size_t j = 0; j < cols.size(); ++j) {
            double x = sources[j] ? (*sources[j])[r] : NaN;
            if (keep_null[j]) {
                if (cols[j] == "strike") {
                    row.push_back(sql::real_or_null(x));
                } else {
                    // An implied volatility that is missing, zero or negative is unknown.
                    row.push_back(std::isnan(x) || !(x > 0.0) ? sql::null_value() : sql::real_or_null(x));
                }
            } else {
                row.push_back(std::isnan(x) ? sql::Value(defaults[j]) : sql::real_or_null(x));
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

double default_of(const ColumnDefaults& defaults, std::string_view name) {
    return defaults.contains(name) ? defaults.at(name) : 0.0;
}

// Leading and trailing blanks are accepted, as a float() of the text would; the decimal mark is a
// point whatever the locale.
std::optional<double> parse_number(std::string_view text) { return pelko::detail::parse_number_text(text); }

}  // namespace

// ================================================================ snapshots and strike_greeks

std::string snapshot_insert_sql(ColumnList cols) {
    // On a conflict SQLite deletes the old row before it inserts the new one, so columns outside
    // `cols` are not carried over from it.
    return "INSERT OR REPLACE INTO snapshots (" + join_names(cols) + ") VALUES (" + placeholders(cols.size()) + ")";
}

// snapshot_id comes ahead of `cols`, hence the extra placeholder. build_gex_tuples does not supply
// it, so the id has to be bound first and the row after it.
std::string gex_insert_sql(ColumnList cols) {
    return "INSERT OR REPLACE INTO strike_greeks (snapshot_id, " + join_names(cols) + ") VALUES (" +
           placeholders(cols.size() + 1) + ")";
}

std::map<std::string, sql::Value, std::less<>> snapshot_value_map(const Metrics& metrics, UtcTime timestamp,
                                                                  const std::optional<std::string>& oi_expiration) {
    SnapshotCtx ctx{metrics, timestamp, oi_expiration};
    std::map<std::string, sql::Value, std::less<>> out;
    for (auto name : SNAPSHOTS_COLUMNS) {
        if (auto v = snapshot_source(ctx, name)) out.emplace(std::string(name), std::move(*v));
    }
    return out;
}

// The values follow `cols` one for one, so they fit snapshot_insert_sql only when it was given the
// same list. A column without a source throws, since skipping it would shift the later values by
// one place.
sql::Values build_snapshot_values(const Metrics& metrics, UtcTime timestamp,
                                  const std::optional<std::string>& oi_expiration, ColumnList cols) {
    SnapshotCtx ctx{metrics, timestamp, oi_expiration};
    sql::Values out;
    out.reserve(cols.size());
    for (auto name : cols) {
        auto v = snapshot_source(ctx, name);
        if (!v) throw RowBuildError("snapshots column without a source: '" + std::string(name) + "'");
        out.push_back(std::move(*v));
    }
    return out;
}

std::vector<sql::Values> build_gex_tuples(const StrikeTable* gex_data, ColumnList cols) {
    if (!contains(cols, "strike")) throw RowBuildError("strike_greeks column set lacks 'strike'");
    if (!gex_data || gex_data->empty()) return {};
    std::vector<const std::vector<double>*> sources;
    std::vector<double> defaults;
    std::vector<bool> keep_null;
    for (auto name : cols) {
        sources.push_back(source_column(*gex_data, name));
        defaults.push_back(default_of(STRIKE_GREEKS_DEFAULTS, name));
        // Strike and the two implied volatilities may be stored as NULL; the other columns take
        // their default for an unknown value.
        keep_null.push_back(name == "strike" || name == "call_iv" || name == "put_iv");
    }
    return project_rows(*gex_data, cols, sources, defaults, keep_null);
}

// ================================================================ open interest

std::optional<std::int64_t> oi_to_db(double value) {
    // NaN and the infinities become none, which is stored as NULL. Other values are cut toward
    // zero: 12.9 becomes 12 and -0.5 becomes 0.
    if (!std::isfinite(value)) return std::nullopt;
    double t = std::trunc(value);
    // The bound lies just under the 64-bit limit of about 9.223e18, because casting a double
    // outside the integer range is undefined.
    if (t > 9.2e18 || t < -9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> oi_to_db(std::string_view text) {
    auto v = parse_number(text);
    if (!v) return std::nullopt;
    return oi_to_db(*v);
}

std::optional<std::int64_t> oi_to_db(const sql::Value& value) {
    if (auto* i = std::get_if<std::int64_t>(&value)) return *i;
    if (auto* d = std::get_if<double>(&value)) return oi_to_db(*d);
    if (auto* s = std::get_if<std::string>(&value)) return oi_to_db(std::string_view(*s));
    return std::nullopt;
}

// Turns NULL and unreadable text into NaN, the unknown of the ladder in memory. A NaN count saved
// through oi_to_db becomes NULL and comes back as NaN here.
double oi_from_db(const sql::Value& value) {
    if (auto r = sql::as_real(value)) return *r;
    if (auto s = sql::as_text(value)) {
        if (auto v = parse_number(*s)) return *v;
    }
    return NaN;
}

std::vector<OiTuple> build_oi_tuples(const OiData* oi_data) {
    std::vector<OiTuple> out;
    if (!oi_data) return out;
    out.reserve(oi_data->size());
    for (const auto& [strike, side] : *oi_data) {
        // One bad strike refuses the whole ladder, whereas a bad count costs just its own cell,
        // which becomes NULL.
        if (!std::isfinite(strike)) throw RowBuildError("open-interest strike is not a number");
        out.push_back(OiTuple{strike, oi_to_db(side.call_oi), oi_to_db(side.put_oi)});
    }
    return out;
}

// Brings the one ladder of the file up to date: if the expiration changed, the old rows go first,
// then the new ones are written and the expiration is recorded. An empty list changes nothing, so
// the last ladder stays. Without an expiration the rows are inserted with no clearing, and the
// recorded expiration is left as it was.
void write_oi(sql::Database& db, std::int64_t snapshot_id, const std::vector<OiTuple>& oi_tuples,
              const std::optional<std::string>& oi_expiration) {
    if (oi_tuples.empty()) return;
    if (oi_expiration) {
        // The expiration of the ladder the table holds: the one recorded with the last ladder
        // written; for a file from before that record, the previous snapshot that names one.
        std::optional<std::string> previous;
        // The fallback looks at earlier snapshots alone, since the row of this frame could already
        // name the new expiration and hide the change.
        if (auto v = db.query_value("SELECT expiration FROM open_interest_expiration WHERE id = 1")) {
            previous = sql::as_text(*v);
        } else if (auto p = db.query_value(
                       "SELECT oi_expiration FROM snapshots WHERE id < ? AND oi_expiration IS NOT NULL "
                       "ORDER BY id DESC LIMIT 1",
                       {snapshot_id})) {
            previous = sql::as_text(*p);
        }
        if (previous && *previous != *oi_expiration) {
            // Without this the ladders would mix: if the old one lists 100 and 105 and the new one
            // 105 and 110, strike 100 would stay with open interest of the old expiration. The
            // delete and the inserts belong in one transaction of the caller, or a failure between
            // them leaves a partial ladder.
            db.exec("DELETE FROM open_interest");
            history_log()->info("[HISTORY] OI ladder for " + *oi_expiration + " replaces " + *previous + "'s");
        }
    }
    auto st = db.prepare(OI_INSERT_SQL);
    for (const auto& t : oi_tuples) {
        st.execute({t.strike, t.call_oi ? sql::Value(*t.call_oi) : sql::null_value(),
                    t.put_oi ? sql::Value(*t.put_oi) : sql::null_value()});
    }
    if (oi_expiration) {
        db.execute("INSERT OR REPLACE INTO open_interest_expiration (id, expiration) VALUES (1, ?)",
                   {*oi_expiration});
    }
}

// A bad count only makes that side NaN, but a strike that is neither a number nor numeric text
// throws, and no ladder is returned.
OiData oi_rows_to_dict(const std::vector<OiRow>& rows) {
    OiData out;
    bool ordered = true;
    for (const auto& r : rows) {
        auto strike = sql::as_real(r.strike);
        if (!strike) {
            if (auto s = sql::as_text(r.strike)) strike = parse_number(*s);
        }
        if (!strike) throw RowBuildError("open-interest row without a numeric strike");
        const StrikeOi oi{oi_from_db(r.call_oi), oi_from_db(r.put_oi)};
        // Ladders are stored by rising strike: a strike above the last goes in at the end without
        // a search. Anything else (a repeat, a lower strike) takes the general insert, and so does
        // everything once a NaN strike has broken the map's order.
        if (std::isnan(*strike)) ordered = false;
        // For rows 100, 105, 105, 95 the first two are appended, the second 105 is not above the
        // last key and overwrites it, and 95 is sorted in before 100.
        if (ordered && (out.empty() || *strike > out.rbegin()->first)) out.emplace_hint(out.end(), *strike, oi);
        else out[*strike] = oi;
    }
    return out;
}

// ================================================================ multi-expiry samples

const std::string& expiry_levels_insert_sql() {
    static const std::string sql = "INSERT INTO expiry_levels (" + join_names(EXPIRY_LEVELS_COLUMNS) +
                                   ") VALUES (" + placeholders(EXPIRY_LEVELS_COLUMNS.size()) + ")";
    return sql;
}

const std::string& expiry_strikes_insert_sql() {
    // A bundle may list one strike twice (the feeds do): its later row wins, as in open
    // interest, and the sample is recorded whole rather than refused.
    static const std::string sql = "INSERT OR REPLACE INTO expiry_strikes (level_id, " +
                                   join_names(EXPIRY_STRIKES_COLUMNS) + ") VALUES (" +
                                   placeholders(EXPIRY_STRIKES_COLUMNS.size() + 1) + ")";
    return sql;
}

// Goes through the columns in their stored order, so the values match expiry_levels_insert_sql. A
// new column needs a branch of its own, or the last one throws.
sql::Values build_expiry_level_tuple(const ExpiryBundle& bundle, std::string_view source, std::string_view category,
                                     std::string_view timestamp_iso) {
    sql::Values out;
    for (auto name : EXPIRY_LEVELS_COLUMNS) {
        if (name == "timestamp") {
            out.emplace_back(std::string(timestamp_iso));
        } else if (name == "source") {
            out.emplace_back(std::string(source));
        } else if (name == "category") {
            out.emplace_back(std::string(category));
        } else if (name == "call_wall") {
            out.push_back(tri_value(bundle.call_wall));
        } else if (name == "put_wall") {
            out.push_back(tri_value(bundle.put_wall));
        } else if (name == "state_call_wall") {
            out.push_back(bundle.state_levels ? opt_value(bundle.state_levels->call_wall) : sql::null_value());
        } else if (name == "state_put_wall") {
            out.push_back(bundle.state_levels ? opt_value(bundle.state_levels->put_wall) : sql::null_value());
        } else {
            throw RowBuildError("expiry_levels column without a source: '" + std::string(name) + "'");
        }
    }
    return out;
}

// Takes the strikes from one of two places: a `curve` source from the named exposure curve, any
// other known source from the bundle's gex_data. No data gives no rows; an unknown source or a
// curve whose strikes and values differ in number throws.
std::vector<sql::Values> build_expiry_strike_tuples(const ExpiryBundle& bundle, std::string_view source) {
    const ExpirySource* spec = find_expiry_source(source);
    if (!spec) throw RowBuildError("unknown expiry source: '" + std::string(source) + "'");
    const ColumnList cols = EXPIRY_STRIKES_COLUMNS;

    StrikeTable curve_table;
    const StrikeTable* table = nullptr;
    if (spec->kind == "curve") {
        auto it = spec->curve ? bundle.curves.find(*spec->curve) : bundle.curves.end();
        if (it == bundle.curves.end() || !it->second) return {};
        const ExposureCurve& curve = *it->second;
        if (curve.strikes.size() != curve.values.size()) {
            throw RowBuildError("curve of '" + std::string(source) + "' has " + std::to_string(curve.strikes.size()) +
                                " strikes and " + std::to_string(curve.values.size()) + " values");
        }
        if (curve.strikes.size() < 2) return {};
        curve_table = StrikeTable::from_strikes(curve.strikes);
        // The values are set under their stored name, so source_column finds them at once; columns
        // the curve cannot supply have no source and take their default.
        curve_table.set_column(*spec->stored_column, curve.values);
        table = &curve_table;
    } else {
        if (!bundle.gex_data || bundle.gex_data->empty()) return {};
        table = bundle.gex_data.get();
    }
    std::vector<const std::vector<double>*> sources;
    std::vector<double> defaults;
    std::vector<bool> keep_null;
    for (auto name : cols) {
        sources.push_back(source_column(*table, name));
        defaults.push_back(default_of(EXPIRY_STRIKES_DEFAULTS, name));
        // Unlike in build_gex_tuples, only the strike may be NULL here; an unknown value in
        // another column takes its default.
        keep_null.push_back(name == "strike");
    }
    return project_rows(*table, cols, sources, defaults, keep_null);
}

// Writes each sample as one expiry_levels row followed by its strikes, which point to it by id. A
// sample with no strikes still leaves its level row.
void write_expiry_samples(sql::Database& db, const std::vector<ExpirySampleRows>& samples) {
    if (samples.empty()) return;
    auto level = db.prepare(expiry_levels_insert_sql());
    auto strikes = db.prepare(expiry_strikes_insert_sql());
    for (const auto& s : samples) {
        level.execute(s.level);
        // Read before the strikes go in, as a later insert on this connection can move the last
        // row id.
        const std::int64_t level_id = db.last_insert_rowid();
        for (const auto& row : s.strikes) {
            sql::Values values;
            values.reserve(row.size() + 1);
            // Puts the id ahead of the built values: a row 100, 5 under level 7 is bound as 7,
            // 100, 5.
            values.emplace_back(level_id);
            values.insert(values.end(), row.begin(), row.end());
            strikes.execute(values);
        }
    }
}

std::optional<std::size_t> es_index(std::string_view column) {
    for (std::size_t i = 0; i < EXPIRY_STRIKES_COLUMNS.size(); ++i) {
        if (EXPIRY_STRIKES_COLUMNS[i] == column) return i;
    }
    return std::nullopt;
}

ExpirySample ExpirySample::from_table(StrikeTable strikes_df) {
    ExpirySample s;
    s._strikes_df = std::move(strikes_df);
    return s;
}

// Hands out the table, building it from the block on the first call and keeping it, so later calls
// return the same object. A sample with neither table nor block throws.
const StrikeTable& ExpirySample::strikes_df() const {
    if (_strikes_df) return *_strikes_df;
    if (!_block) throw RowBuildError("No item with that key: 'strikes_df'");
    const std::size_t ncols = EXPIRY_STRIKES_COLUMNS.size();
    StrikeTable t(_rows);
    for (std::size_t j = 0; j < ncols; ++j) {
        std::vector<double> col(_rows);
        // The block is laid out row by row: with 5 columns, row 2 and column 1 would sit at 2 * 5
        // + 1 = 11.
        for (std::size_t r = 0; r < _rows; ++r) col[r] = (*_block)[r * ncols + j];
        t.set_column(EXPIRY_STRIKES_COLUMNS[j], std::move(col));
    }
    _strikes_df = std::move(t);
    return *_strikes_df;
}

// Picks some columns of a sample, under new names where `rename` has them. A sample with a block
// is read straight from it, so the full table of strikes_df is not built for a few columns.
StrikeTable sample_frame(const ExpirySample& sample, std::span<const std::string_view> cols,
                         const std::map<std::string, std::string, std::less<>>& rename) {
    auto out_name = [&](std::string_view c) -> std::string {
        auto it = rename.find(c);
        return it == rename.end() ? std::string(c) : it->second;
    };
    std::vector<std::size_t> idx;
    for (auto c : cols) {
        auto i = es_index(c);
        if (!i) throw RowBuildError("not an expiry_strikes column: '" + std::string(c) + "'");
        idx.push_back(*i);
    }
    if (const auto* block = sample.block()) {
        const std::size_t rows = sample.block_rows();
        const std::size_t ncols = EXPIRY_STRIKES_COLUMNS.size();
        StrikeTable t(rows);
        for (std::size_t k = 0; k < cols.size(); ++k) {
            std::vector<double> col(rows);
            for (std::size_t r = 0; r < rows; ++r) col[r] = (*block)[r * ncols + idx[k]];
            t.set_column(out_name(cols[k]), std::move(col));
        }
        return t;
    }
    const StrikeTable& df = sample.strikes_df();
    StrikeTable t(df.row_count());
    // The columns are looked up by stored name, so a table given to from_table has to use those
    // names, not the in-memory ones.
    for (auto c : cols) t.set_column(out_name(c), df.column(c));
    return t;
}

}  // namespace pelko::history_rows
