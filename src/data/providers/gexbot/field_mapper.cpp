/*
 * Turns the feed's JSON bodies into strike tables, metrics, curves and per-expiry bundles. Numbers
 * are read through gex_num(), which yields nothing for a missing or unusable value, while a body
 * or row list of the wrong shape throws GexMapError. build_gex_package() starts from the classic
 * body, which it cannot do without, and lays the optional state bodies over that table one by one.
 * The bundle builders first turn away bodies without rows and answer those with a null pointer.
 * The only shared state is the mutex-guarded set of responses already warned about.
 */
#include "data/providers/gexbot/field_mapper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <set>

#include "core/logger.h"
#include "utils/outside_text.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

const Logger& log() {
    static const Logger logger = get_logger("data.providers.gexbot.field_mapper");
    return logger;
}

std::mutex& warned_lock() {
    static std::mutex m;
    return m;
}
std::set<std::string, std::less<>>& warned_responses() {
    static std::set<std::string, std::less<>> responses;
    return responses;
}

const GexJson& require_object(const GexJson& body, std::string_view what) {
    if (!body.is_object()) throw GexMapError(std::string(what) + " body is not a JSON object");
    return body;
}

const GexJson* member(const GexJson& body, std::string_view key) {
    const auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
}

// The body's row list: none when the key is missing; a null or a non-list is the wrong shape.
const GexJson* rows_of(const GexJson& body, std::string_view key) {
    const GexJson* rows = member(body, key);
    if (!rows) return nullptr;
    if (!rows->is_array()) throw GexMapError(std::string(key) + " is " + (rows->is_null() ? "null" : "not a list"));
    return rows;
}

template <class Fn>
void for_each_row(const GexJson& body, std::string_view key, Fn&& fn) {
    if (const GexJson* rows = rows_of(body, key))
        for (const GexJson& row : *rows) fn(row);
}

bool is_price_field(std::string_view key) {
    return std::find(OF_PRICE_FIELDS.begin(), OF_PRICE_FIELDS.end(), key) != OF_PRICE_FIELDS.end();
}

// An absent sum stays absent instead of turning into a reported 0.
std::optional<double> scaled(std::optional<double> v) {
    return v ? std::optional<double>(*v * GEX_UNIT_SCALE) : std::nullopt;
}

// For fields where the feed's 0 is taken as no value: the result is then empty, not 0.0.
std::optional<double> nonzero(std::optional<double> v) { return v && *v != 0.0 ? v : std::nullopt; }

// A copy of the table with columns written from the body's rows by strike, or the table as it
// is when the body has no usable row. The shape is checked before the copy is made.
template <class Value, class Write>
StrikeTable merge_by_strike(const StrikeTable& table, const GexJson& state, Value&& value_of, Write&& write) {
    require_object(state, "state greek");
    using V = std::decay_t<std::invoke_result_t<Value, const GexJson&>>;
    // Strikes are matched by exact double equality with no tolerance, so a body row at 4500.5 does
    // not touch a table row at 4500.
    std::unordered_map<double, V> by_strike;
    for_each_row(state, "mini_contracts", [&](const GexJson& row) {
        const auto strike = gex_at(row, 0);
        if (strike) by_strike[*strike] = value_of(row);  // a later row of the strike wins
    });
    StrikeTable out = table;
    // Without a usable row the copy goes back as it was, with no column added or overwritten.
    if (!by_strike.empty()) write(out, by_strike);
    return out;
}

// A body that the bundle guards turn away: missing, an empty object, or without rows under
// `key`. A non-empty body that is no object is the wrong shape and throws.
bool guarded_out(const GexJson* body, std::string_view key) {
    if (!body) return true;
    if (!body->is_object()) {
        // A JSON null or an empty array counts as empty and is turned away quietly; a number or a
        // string is not empty and throws.
        if (body->empty()) return true;
        throw GexMapError("body is not a JSON object");
    }
    if (body->empty()) return true;
    const GexJson* rows = member(*body, key);
    // A null row list is turned away here, whereas rows_of() throws on it, so the guard has to run
    // before the mapping.
    if (!rows || rows->is_null()) return true;
    if (!rows->is_array()) throw GexMapError(std::string(key) + " is not a list");
    return rows->empty();
}

// The two vectors run in parallel: values[i] belongs to strikes[i], so callers fill both in the
// same pass.
StrikeTable two_column_table(std::string_view value_column, std::vector<double> strikes, std::vector<double> values) {
    StrikeTable t = StrikeTable::from_strikes(std::move(strikes));
    t.set_column(value_column, std::move(values));
    return t;
}

// Sets what the table-carrying bundles have in common. The nulls and the empty CumGamma entry are
// written out on purpose; build_greek_expiry_bundle() does not come through here and leaves those
// fields untouched.
ExpiryBundlePtr finish_bundle(std::shared_ptr<ExpiryBundle> b, StrikeTable table) {
    b->gex_data = share(std::move(table));
    b->options_data = b->gex_data;  // no option chain and no open interest on this feed
    b->max_pain = Tri<double>::null();
    b->curves[CurveKey::CumGamma] = nullptr;
    return b;
}

}  // namespace

// Every number taken from a body passes through here, so later code sees only finite values. A
// null pointer, a string, a boolean, NaN or infinity all give no value.
std::optional<double> gex_num(const GexJson* value) {
    if (!value || !value->is_number()) return std::nullopt;  // is_number excludes booleans
    const double d = value->get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

std::optional<double> gex_num_at_key(const GexJson& body, std::string_view key) {
    return body.is_object() ? gex_num(member(body, key)) : std::nullopt;
}

// A row may be shorter than expected: index 2 of [4500, 1.2] gives no value instead of reading
// past the end.
std::optional<double> gex_at(const GexJson& row, std::size_t i) {
    if (!row.is_array() || row.size() <= i) return std::nullopt;
    return gex_num(row[i]);
}

namespace detail {

// Warns once for each response name and logs later failures at debug level, so a body that fails
// on every poll does not flood the log. The name alone decides: a different error for the same
// response is also logged at debug level. The lock covers only the set and is released before
// logging.
void note_unmapped_response(std::string_view response, std::string_view error) {
    bool first = false;
    {
        std::lock_guard lock(warned_lock());
        first = warned_responses().emplace(response).second;
    }
    const std::string text = outside_text(error);
    if (first) log()->warn("[GEXBOT_MAP] {} response could not be mapped, skipped this frame: {}", response, text);
    else log()->debug("[GEXBOT_MAP] {} skipped again: {}", response, text);
}

// After this the next failure of each response is logged as a warning again.
void reset_warned_responses() {
    std::lock_guard lock(warned_lock());
    warned_responses().clear();
}

}  // namespace detail

// Builds the base table and metrics. A row is read as strike, volume value, open-interest value:
// [4500, 1.5, 2.0] puts 2.0 times GEX_UNIT_SCALE into net_gex and 1.5 times it into net_gex_vol.
// Rows keep the body's order and repeated strikes stay separate rows. A missing row list gives an
// empty table, not an error.
ClassicMapping map_classic(const GexJson& classic) {
    require_object(classic, "classic");
    std::vector<double> strikes, oi, vol;
    if (const GexJson* rows = rows_of(classic, "strikes")) {
        strikes.reserve(rows->size());
        oi.reserve(rows->size());
        vol.reserve(rows->size());
        for (const GexJson& row : *rows) {
            const auto strike = gex_at(row, 0);
            // Skips the row before anything is pushed, which keeps the three vectors equally long
            // and aligned by index.
            if (!strike) continue;
            strikes.push_back(*strike);
            vol.push_back(gex_at(row, 1).value_or(0.0) * GEX_UNIT_SCALE);
            oi.push_back(gex_at(row, 2).value_or(0.0) * GEX_UNIT_SCALE);
        }
    }
    ClassicMapping out;
    out.table = StrikeTable::from_strikes(std::move(strikes));
    out.table.set_column("net_gex", std::move(oi));
    out.table.set_column("net_gex_vol", std::move(vol));

    Metrics& m = out.metrics;
    m.spot_price = Tri<double>::from_optional(gex_num_at_key(classic, "spot"));
    // Only this level drops a zero; the walls below keep a 0 the feed sends.
    m.feed_zero_gamma = Tri<double>::from_optional(nonzero(gex_num_at_key(classic, "zero_gamma")));
    m.call_wall = Tri<double>::from_optional(gex_num_at_key(classic, "major_pos_oi"));
    m.put_wall = Tri<double>::from_optional(gex_num_at_key(classic, "major_neg_oi"));
    m.call_wall_vol = Tri<double>::from_optional(gex_num_at_key(classic, "major_pos_vol"));
    m.put_wall_vol = Tri<double>::from_optional(gex_num_at_key(classic, "major_neg_vol"));
    m.net_gamma = Tri<double>::from_optional(scaled(gex_num_at_key(classic, "sum_gex_oi")));
    m.net_gamma_vol = Tri<double>::from_optional(scaled(gex_num_at_key(classic, "sum_gex_vol")));
    // An absent net gamma counts as 0 here and so reads "positive", while net_gamma itself still
    // shows that no value came.
    m.gamma_regime = std::string(m.net_gamma.value_or(0.0) >= 0.0 ? "positive" : "negative");
    m.max_pain = Tri<double>::null();  // the service ships none
    return out;
}

// Reads the value from index 1 of each row and keys it by strike, so the last row of a repeated
// strike wins, unlike in map_classic(). The result has no order; callers look strikes up or sort
// them. Rows without a numeric strike are dropped.
StateGexMapping map_state_gex(const GexJson& state) {
    require_object(state, "state GEX");
    StateGexMapping out;
    for_each_row(state, "strikes", [&](const GexJson& row) {
        const auto strike = gex_at(row, 0);
        if (strike) out.by_strike[*strike] = gex_at(row, 1).value_or(0.0) * GEX_UNIT_SCALE;
    });
    out.levels.zero_gamma = nonzero(gex_num_at_key(state, "zero_gamma"));
    // The walls and the net gamma come from the volume fields; no open-interest field is read from
    // this body.
    out.levels.call_wall = gex_num_at_key(state, "major_pos_vol");
    out.levels.put_wall = gex_num_at_key(state, "major_neg_vol");
    out.levels.net_gamma = scaled(gex_num_at_key(state, "sum_gex_vol"));
    return out;
}

// Takes the call IV from index 1 and the put IV from index 2 of each row. Only strikes already in
// the table get a value; strikes found only in the body are dropped.
StrikeTable merge_state_iv(const StrikeTable& gex_df, const GexJson& state) {
    return merge_by_strike(
        gex_df, state, [](const GexJson& row) { return std::pair(gex_at(row, 1), gex_at(row, 2)); },
        [](StrikeTable& t, const auto& ivs) {
            const auto& strikes = t.column("strike");
            // A strike without an IV stays NaN and not 0, so an unknown volatility cannot pass for
            // a real one. Call and put are filled separately, so one may be NaN while the other is
            // set.
            std::vector<double> call(strikes.size(), NaN), put(strikes.size(), NaN);
            for (std::size_t i = 0; i < strikes.size(); ++i) {
                const auto it = ivs.find(strikes[i]);
                if (it == ivs.end()) continue;
                call[i] = it->second.first.value_or(NaN);
                put[i] = it->second.second.value_or(NaN);
            }
            t.set_column("call_iv", std::move(call));
            t.set_column("put_iv", std::move(put));
        });
}

// Writes index 3 of each row into the named column, unscaled. A table strike the body lacks gets
// 0.0: with table strikes 4500 and 4505 and the single row [4505, 0.2, 0.21, 3.0], the column
// becomes 0.0, 3.0.
StrikeTable merge_state_greek(const StrikeTable& gex_df, const GexJson& state, std::string_view column) {
    return merge_by_strike(
        gex_df, state, [](const GexJson& row) { return gex_at(row, 3).value_or(0.0); },
        [column](StrikeTable& t, const auto& values) {
            const auto& strikes = t.column("strike");
            std::vector<double> out(strikes.size(), 0.0);
            for (std::size_t i = 0; i < strikes.size(); ++i) {
                const auto it = values.find(strikes[i]);
                if (it != values.end()) out[i] = it->second;
            }
            t.set_column(column, std::move(out));
        });
}

// Renames the feed's level fields to the names used in the metrics. Absent and zero levels are
// left out, so an empty result means that the body named no level; build_gex_package() relies on
// that to move on to the next body.
NumberFields state_greek_levels(const GexJson& state) {
    require_object(state, "state greek");
    static constexpr std::pair<std::string_view, std::string_view> pairs[] = {
        {"major_long_gamma", "z_mlgamma"},
        {"major_short_gamma", "z_msgamma"},
        {"major_positive", "zero_mcall"},
        {"major_negative", "zero_mput"},
    };
    NumberFields out;
    for (const auto& [from, to] : pairs) {
        const auto v = gex_num_at_key(state, from);
        if (v && *v != 0.0) out.emplace_back(std::string(to), *v);
    }
    return out;
}

// Returns nothing for a missing, null or empty body, and also when none of the known fields holds
// a number. Other non-objects, an empty array among them, throw.
std::optional<NumberFields> map_orderflow(const GexJson* orderflow) {
    if (!orderflow || orderflow->is_null() || (orderflow->is_object() && orderflow->empty())) return std::nullopt;
    require_object(*orderflow, "order-flow");
    NumberFields out;
    for (std::string_view key : ORDERFLOW_FIELDS) {
        const auto v = gex_num_at_key(*orderflow, key);
        if (!v) continue;
        // Price fields are already in price units; multiplying them by GEX_UNIT_SCALE would move
        // the levels off the price axis.
        out.emplace_back(std::string(key), is_price_field(key) ? *v : *v * GEX_UNIT_SCALE);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// Runs last in build_gex_package(), once the optional columns have been merged, so the completion
// sees which of them are present.
StrikeTable to_feed_contract(StrikeTable gex_df) {
    complete_live_gex_columns(gex_df);
    return gex_df;
}

// Only the classic body may fail the whole call: its GexMapError reaches the caller. A null
// pointer for a state body skips that part, and the steps for state bodies run inside
// map_optional(), so one bad body costs only its own columns or levels.
GexPackage build_gex_package(const GexJson& classic, const GexJson* state_gamma, const GexJson* state_vanna,
                             const GexJson* state_charm, const GexJson* state_delta, const GexJson* state_gex) {
    ClassicMapping base = map_classic(classic);  // not guarded: no classic, no frame
    StrikeTable& table = base.table;
    Metrics& metrics = base.metrics;
    // Each merge starts from the table the steps before made and is taken only when it mapped,
    // so a failing part leaves the table exactly as they made it.
    const auto adopt = [&table](std::optional<StrikeTable> merged) {
        if (merged) table = std::move(*merged);
    };
    if (state_gamma) {
        adopt(map_optional("state IV", [&] { return merge_state_iv(table, *state_gamma); }));
        // Reads the table that already holds the IV columns. Merging from the table as it was
        // before would lose them when the copy is adopted.
        adopt(map_optional("state gamma", [&] { return merge_state_greek(table, *state_gamma, "gamma_state"); }));
    }
    const std::pair<const GexJson*, std::string_view> greeks[] = {
        {state_vanna, "net_vanna"}, {state_charm, "net_charm"}, {state_delta, "net_delta"}};
    for (const auto& greek : greeks) {
        const GexJson* body = greek.first;
        const std::string_view column = greek.second;
        if (body) adopt(map_optional(column, [&] { return merge_state_greek(table, *body, column); }));
    }
    // The levels come from one body only, the first in the order gamma, vanna, charm, delta that
    // names a nonzero level. The break keeps levels of different greeks from being mixed.
    for (const GexJson* body : {state_gamma, state_vanna, state_charm, state_delta}) {
        if (!body) continue;
        const auto levels = map_optional("state greek levels", [&] { return state_greek_levels(*body); });
        if (levels && !levels->empty()) {
            metrics.state_greek_levels = *levels;
            break;
        }
    }
    if (state_gex) {
        if (const auto mapped = map_optional("state GEX", [&] { return map_state_gex(*state_gex); })) {
            const auto& strikes = table.column("strike");
            // The classic strikes set the rows: one that the state body lacks gets 0.0, and a
            // strike found only in the state body is not added.
            std::vector<double> values(strikes.size(), 0.0);
            for (std::size_t i = 0; i < strikes.size(); ++i) {
                const auto it = mapped->by_strike.find(strikes[i]);
                if (it != mapped->by_strike.end()) values[i] = it->second;
            }
            table.set_column("net_gex_state", std::move(values));
            metrics.state_levels = mapped->levels;
        }
    }
    return GexPackage{to_feed_contract(std::move(table)), std::move(metrics)};
}

// Builds one greek's curve from strike and index 3, sorted by strike. Values are not scaled, and a
// row with a strike but no value counts as 0.0.
ExposureCurve map_state_curve(const GexJson& state) {
    require_object(state, "state greek");
    std::vector<std::pair<double, double>> pairs;
    for_each_row(state, "mini_contracts", [&](const GexJson& row) {
        if (const auto strike = gex_at(row, 0)) pairs.emplace_back(*strike, gex_at(row, 3).value_or(0.0));
    });
    // The stable sort compares strikes only, so rows of the same strike keep the feed's order:
    // (4505, 1), (4500, 2), (4500, -1) becomes (4500, 2), (4500, -1), (4505, 1).
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ExposureCurve curve;
    curve.strikes.reserve(pairs.size());
    curve.values.reserve(pairs.size());
    for (const auto& [s, v] : pairs) {
        curve.strikes.push_back(s);
        curve.values.push_back(v);
    }
    // The curve holds a plain number, so 0.0 stands for an unknown spot.
    curve.spot_price = nonzero(gex_num_at_key(state, "spot")).value_or(0.0);
    return curve;
}

// Returns null when there is nothing to show and throws when the body has the wrong shape, so
// callers must handle both.
ExpiryBundlePtr build_expiry_bundle(const GexJson* classic) {
    if (guarded_out(classic, "strikes")) return nullptr;
    ClassicMapping mapped = map_classic(*classic);
    // The guard only proves that rows exist; if none has a numeric strike, the table is still
    // empty here.
    if (mapped.table.empty()) return nullptr;
    auto b = std::make_shared<ExpiryBundle>();
    b->call_wall = mapped.metrics.call_wall;
    b->put_wall = mapped.metrics.put_wall;
    b->feed_zero_gamma = mapped.metrics.feed_zero_gamma;
    b->pflip = Tri<double>::null();  // derived downstream from net_gex and net_gex_vol
    return finish_bundle(std::move(b), std::move(mapped.table));
}

ExpiryBundlePtr build_state_expiry_bundle(const GexJson* state) {
    if (guarded_out(state, "strikes")) return nullptr;
    StateGexMapping mapped = map_state_gex(*state);
    if (mapped.by_strike.empty()) return nullptr;
    std::vector<std::pair<double, double>> rows(mapped.by_strike.begin(), mapped.by_strike.end());
    // The map's order is arbitrary, so the rows are sorted for the table. Strikes are unique as
    // map keys, so the values never decide the order.
    std::sort(rows.begin(), rows.end());
    std::vector<double> strikes, values;
    for (const auto& [s, v] : rows) {
        strikes.push_back(s);
        values.push_back(v);
    }
    auto b = std::make_shared<ExpiryBundle>();
    // The levels go into state_levels, and the wall fields that build_expiry_bundle() fills are
    // left alone.
    b->state_levels = mapped.levels;
    return finish_bundle(std::move(b), two_column_table("net_gex_state", std::move(strikes), std::move(values)));
}

ExpiryBundlePtr build_greek_expiry_bundle(const GexJson* state_greek, CurveKey curve_key) {
    if (guarded_out(state_greek, "mini_contracts")) return nullptr;
    auto curve = std::make_shared<ExposureCurve>(map_state_curve(*state_greek));
    // A curve needs two points to draw a line, so a single usable row gives no bundle.
    if (curve->strikes.size() < 2) return nullptr;
    // Only the curve travels: the bundle overrides nothing else of the front expiry.
    auto b = std::make_shared<ExpiryBundle>();
    b->curves[curve_key] = std::move(curve);
    return b;
}

// Like build_greek_expiry_bundle() it needs two usable rows, but it delivers them as a gamma_state
// table with levels, not as a curve. Repeated strikes stay separate rows.
ExpiryBundlePtr build_state_gamma_expiry_bundle(const GexJson* state_gamma) {
    if (guarded_out(state_gamma, "mini_contracts")) return nullptr;
    std::vector<std::pair<double, double>> rows;
    for_each_row(*state_gamma, "mini_contracts", [&](const GexJson& row) {
        if (const auto strike = gex_at(row, 0)) rows.emplace_back(*strike, gex_at(row, 3).value_or(0.0));
    });
    if (rows.size() < 2) return nullptr;
    std::sort(rows.begin(), rows.end());  // by strike, then by value
    std::vector<double> strikes, values;
    for (const auto& [s, v] : rows) {
        strikes.push_back(s);
        values.push_back(v);
    }
    auto b = std::make_shared<ExpiryBundle>();
    NumberFields levels = state_greek_levels(*state_gamma);
    // Set only when a level was found; otherwise the field keeps its default and does not carry an
    // empty list.
    if (!levels.empty()) b->state_greek_levels = std::move(levels);
    return finish_bundle(std::move(b), two_column_table("gamma_state", std::move(strikes), std::move(values)));
}

}  // namespace pelko
