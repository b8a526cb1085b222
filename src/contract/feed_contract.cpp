/*
 * Turns the constexpr column registries into what a day file needs: column lists per feed family,
 * table declarations, view statements and dictionary rows. The registries are checked twice, by
 * static assertions during the build and by `verify_feed_registries` before the generators answer,
 * so names are known to be unique and fit for SQL text before any is used. The family selectors
 * are the common source for declarations, views and dictionary, which keeps the three in
 * agreement. The remaining code converts single readings, completes live per-strike tables and
 * finds metrics fields by key, where in-memory and stored names must be kept apart.
 */
#include "contract/feed_contract.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "core/literal.h"

namespace pelko {

namespace {

// ---- Compile-time checks of the shipped registries: a broken edit fails the build before it
// can fail the start-up.

template <std::size_t N>
constexpr bool unique_names(const std::array<ColumnSpec, N>& specs) {
    // Starting j after i compares each pair once and never a column with itself; for 69 columns
    // that is at most 2346 comparisons, all done by the compiler.
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (specs[i].name == specs[j].name) return false;
        }
    }
    return true;
}

// Shared by the static assertions and the run-time checks, so both apply one rule. The empty name
// is refused first because `front` on an empty view is undefined. "_x1" passes; "1x", "Strike" and
// "a-b" do not.
constexpr bool safe_identifier(std::string_view name) {
    if (name.empty()) return false;
    const char c0 = name.front();
    if (!(c0 == '_' || (c0 >= 'a' && c0 <= 'z'))) return false;
    for (char c : name) {
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

template <std::size_t N>
constexpr bool safe_names(const std::array<ColumnSpec, N>& specs) {
    for (const auto& s : specs) {
        if (!safe_identifier(s.name)) return false;
    }
    return true;
}

template <std::size_t N, std::size_t M>
constexpr bool all_in(const std::array<std::string_view, N>& names, const std::array<ColumnSpec, M>& specs) {
    for (auto n : names) {
        if (!SpecMap(specs).contains(n)) return false;
    }
    return true;
}

// Pins the column counts, so adding or removing a column fails the build until these numbers are
// changed on purpose.
static_assert(SNAPSHOTS_SCHEMA.size() == 69 && STRIKE_GREEKS_SCHEMA.size() == 19);
static_assert(unique_names(SNAPSHOTS_SCHEMA) && unique_names(STRIKE_GREEKS_SCHEMA) &&
              unique_names(EXPIRY_LEVELS_SCHEMA) && unique_names(EXPIRY_STRIKES_SCHEMA));
static_assert(safe_names(SNAPSHOTS_SCHEMA) && safe_names(STRIKE_GREEKS_SCHEMA) && safe_names(OPEN_INTEREST_SCHEMA) &&
              safe_names(EXPIRY_LEVELS_SCHEMA) && safe_names(EXPIRY_STRIKES_SCHEMA) && safe_names(EVENTS_SCHEMA));
// The sanitizer build cannot evaluate the lookup map at compile time; verify_feed_registries()
// still checks the same at run time there.
#ifndef __SANITIZE_ADDRESS__
static_assert(all_in(SNAPSHOTS_RAW_ONLY, SNAPSHOTS_SCHEMA) && all_in(SNAPSHOTS_PRECOMPUTED_ONLY, SNAPSHOTS_SCHEMA) &&
              all_in(ORDERFLOW_COLUMNS, SNAPSHOTS_SCHEMA) && all_in(STRIKE_GREEKS_RAW_ONLY, STRIKE_GREEKS_SCHEMA) &&
              all_in(STRIKE_GREEKS_PRECOMPUTED_ONLY, STRIKE_GREEKS_SCHEMA));
#endif
// The order-flow names are written out in two lists; this keeps them equal and in the same order,
// so an edit to one alone does not compile.
static_assert([] {
    for (std::size_t i = 0; i < ORDERFLOW_COLUMNS.size(); ++i) {
        // The first six entries are the State and other non-order-flow columns; the 29 order-flow
        // names follow, and 6 + 29 is the list's whole length of 35.
        if (SNAPSHOTS_PRECOMPUTED_ONLY[6 + i] != ORDERFLOW_COLUMNS[i]) return false;
    }
    return true;
}());
// Spot-checks the renaming at two positions: registry entry 3 is gex_oi, which lives in memory as
// net_gex, and entry 13 is pflip_curve, which lives as cum_gamma. Moving either column trips this.
static_assert(LIVE_GEX_COLUMNS[3] == "net_gex" && LIVE_GEX_COLUMNS[13] == "cum_gamma");

// Taking a set gives error messages a fixed order and lists each name once, however the registry
// is arranged.
std::string sorted_literal(std::set<std::string> names) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& n : names) list.push_back(n);  // std::set iterates sorted
    return literal(list);
}

// Turns the dash placeholder into none, which the dictionary row carries as an empty optional;
// other text is kept unchanged.
std::optional<std::string> normalised(std::string_view v) {
    if (v == NO_VALUE) return std::nullopt;
    return std::string(v);
}

// Removes the other family's exclusive columns and keeps the registry order. For snapshots, 69 -
// 35 leaves 34 raw columns and 69 - 1 leaves 68 pre-computed ones. A column named in neither list
// therefore lands in both families. The returned views point at the constexpr registry text, so
// they stay valid.
template <std::size_t N, std::size_t A, std::size_t B>
std::vector<std::string_view> family_columns(const std::array<std::string_view, N>& all, bool precomputed,
                                             const std::array<std::string_view, A>& raw_only,
                                             const std::array<std::string_view, B>& precomputed_only) {
    std::vector<std::string_view> out;
    for (auto n : all) {
        const bool drop = precomputed ? std::find(raw_only.begin(), raw_only.end(), n) != raw_only.end()
                                      : std::find(precomputed_only.begin(), precomputed_only.end(), n) !=
                                            precomputed_only.end();
        if (!drop) out.push_back(n);
    }
    return out;
}

// 2440587.5 is the Julian day of 1970-01-01 00:00 UTC, so the difference is days since the Unix
// epoch and 86400 turns it into seconds: Julian day 2440588.5 gives 86400. The expression names
// the alias s, so a view using it must join snapshots under that alias.
constexpr std::string_view TS_EPOCH = "(julianday(s.timestamp) - 2440587.5) * 86400.0 AS ts_epoch";

std::string statement(std::string_view view, const std::vector<std::string>& items,
                      const std::vector<std::string_view>& from) {
    std::string sql = "CREATE VIEW ";
    sql += view;
    sql += " AS SELECT\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        sql += "  ";
        sql += items[i];
        // SQL allows no comma after the last select item, so it is written only between items.
        if (i + 1 < items.size()) sql += ",";
        sql += "\n";
    }
    for (std::size_t i = 0; i < from.size(); ++i) {
        sql += from[i];
        if (i + 1 < from.size()) sql += "\n";
    }
    return sql;
}

}  // namespace

// ---- Value

std::optional<bool> Value::as_bool() const {
    // The three typed readers never convert: a stored 1.0 is no boolean and a text "1" is no
    // number. Callers that accept several kinds, such as `truthy`, ask for them one after another.
    if (auto* b = std::get_if<bool>(&_v)) return *b;
    return std::nullopt;
}
std::optional<double> Value::as_number() const {
    if (auto* d = std::get_if<double>(&_v)) return *d;
    return std::nullopt;
}
std::optional<std::string> Value::as_text() const {
    if (auto* s = std::get_if<std::string>(&_v)) return *s;
    return std::nullopt;
}

bool truthy(const Value& v) {
    if (auto b = v.as_bool()) return *b;
    // NaN compares unequal to 0.0 and so counts as true, as does any text that is not empty,
    // "false" included.
    if (auto d = v.as_number()) return *d != 0.0;
    if (auto s = v.as_text()) return !s->empty();
    return false;
}

std::string to_literal(const Value& v) {
    if (auto b = v.as_bool()) return literal(*b);
    if (auto d = v.as_number()) return literal(*d);
    if (auto s = v.as_text()) return literal(*s);
    return "None";
}

// ---- Lookups

const ExpirySource* find_expiry_source(std::string_view source) {
    for (const auto& s : EXPIRY_SOURCE_SPEC) {
        // The pointer refers to the constexpr table, so it stays valid for the whole run and needs
        // no owner.
        if (s.source == source) return &s;
    }
    return nullptr;
}

const ColumnSpec& SpecMap::at(std::string_view name) const {
    const auto* s = find(name);
    if (!s) throw std::out_of_range("no column '" + std::string(name) + "' in the registry");
    return *s;
}

double ColumnDefaults::at(std::string_view name) const {
    return SpecMap(_specs).at(name).default_value;
}

double LiveGexDefaults::at(std::string_view name) const {
    // Checked before translating, because `canonical` returns unknown names unchanged: without
    // this a stored name such as "gex_oi" would be accepted, though only its live name "net_gex"
    // belongs here.
    if (!contains(name)) throw std::out_of_range("no live column '" + std::string(name) + "'");
    return STRIKE_GREEKS_DEFAULTS.at(canonical(name));
}

void complete_live_gex_columns(StrikeTable& table) {
    // Builds the completed table beside the old one. Given two rows with only strike and net_gex =
    // [1.5, NaN], the result has net_gex = [1.5, 0.0] and the other 17 contract columns filled
    // with 0.0, since no column of that registry sets another default.
    StrikeTable out(table.row_count());
    for (auto name : LIVE_GEX_COLUMNS) {
        const double fill = LIVE_GEX_DEFAULTS.at(name);
        // Flag columns are looked up first and copied as flags; the NaN replacement below concerns
        // numeric columns only.
        if (const auto* flags = table.find_flag(name)) {
            out.set_flag(name, *flags);
        } else if (const auto* values = table.find(name)) {
            // A copy, since the source table must stay unchanged until the final move.
            std::vector<double> v = *values;
            for (double& x : v) {
                if (std::isnan(x)) x = fill;
            }
            out.set_column(name, std::move(v));
        } else {
            out.set_column(name, fill);
        }
    }
    // The feed's own further columns follow the contract's, in their order, untouched.
    for (const auto& name : table.column_names()) {
        if (out.has_column(name)) continue;
        if (const auto* flags = table.find_flag(name)) out.set_flag(name, *flags);
        else out.set_column(name, table.column(name));
    }
    // Replaced only once everything is built, so an exception on the way leaves the caller's table
    // as it was.
    table = std::move(out);
}

std::optional<double> find_field(const NumberFields& fields, std::string_view key) {
    for (const auto& [k, v] : fields) {
        // The list may hold a key twice; the first delivered entry wins.
        if (k == key) return v;
    }
    return std::nullopt;
}

// ---- Family selection

const std::vector<std::string_view>& snapshots_columns_for(bool precomputed_gex) {
    // Runs ahead of the static lists, so a broken registry throws instead of producing a column
    // list. Both family lists are built on the first successful call, whichever is asked for, and
    // the returned reference stays valid for the rest of the run.
    verify_feed_registries();
    static const std::vector<std::string_view> raw =
        family_columns(SNAPSHOTS_COLUMNS, false, SNAPSHOTS_RAW_ONLY, SNAPSHOTS_PRECOMPUTED_ONLY);
    static const std::vector<std::string_view> pre =
        family_columns(SNAPSHOTS_COLUMNS, true, SNAPSHOTS_RAW_ONLY, SNAPSHOTS_PRECOMPUTED_ONLY);
    return precomputed_gex ? pre : raw;
}

const std::vector<std::string_view>& strike_greeks_columns_for(bool precomputed_gex) {
    verify_feed_registries();
    static const std::vector<std::string_view> raw =
        family_columns(STRIKE_GREEKS_COLUMNS, false, STRIKE_GREEKS_RAW_ONLY, STRIKE_GREEKS_PRECOMPUTED_ONLY);
    static const std::vector<std::string_view> pre =
        family_columns(STRIKE_GREEKS_COLUMNS, true, STRIKE_GREEKS_RAW_ONLY, STRIKE_GREEKS_PRECOMPUTED_ONLY);
    return precomputed_gex ? pre : raw;
}

// ---- Invariants

bool is_safe_identifier(std::string_view name) { return safe_identifier(name); }

void check_unique_columns(std::string_view table, std::span<const ColumnSpec> registry) {
    std::set<std::string> seen, dups;
    for (const auto& s : registry) {
        // `insert` reports false for a name already seen. Collecting these in a second set names a
        // column once even if it occurs three times.
        if (!seen.insert(std::string(s.name)).second) dups.insert(std::string(s.name));
    }
    if (!dups.empty()) {
        throw RegistryError(std::string(table) + " schema registry has duplicate column(s): " +
                            sorted_literal(std::move(dups)));
    }
}

void check_identifiers(std::string_view table, std::span<const ColumnSpec> registry) {
    // Gathers every offending name before throwing, so one start-up attempt shows all that has to
    // be corrected.
    std::set<std::string> bad;
    for (const auto& s : registry) {
        if (!safe_identifier(s.name)) bad.insert(std::string(s.name));
    }
    if (!bad.empty()) {
        throw RegistryError(std::string(table) + " schema registry has invalid column name(s): " +
                            sorted_literal(std::move(bad)));
    }
}

void check_extensions(std::span<const ExtensionList> lists) {
    // One set for all lists: a name missing from several of them is reported a single time,
    // without saying which list it came from.
    std::set<std::string> missing;
    for (const auto& l : lists) {
        const SpecMap specs(l.registry);
        for (auto n : l.names) {
            if (!specs.contains(n)) missing.insert(std::string(n));
        }
    }
    if (!missing.empty()) {
        throw RegistryError("extension column(s) missing from the registry: " + sorted_literal(std::move(missing)));
    }
}

void verify_feed_registries() {
    static std::once_flag once;
    // `call_once` marks the flag done only when the function returns normally. If a check throws,
    // the exception reaches the caller and the next call runs the checks again, so a failed
    // verification is never taken for a passed one. Threads arriving meanwhile wait for the
    // outcome.
    std::call_once(once, [] {
        check_unique_columns("snapshots", SNAPSHOTS_SCHEMA);
        check_unique_columns("strike_greeks", STRIKE_GREEKS_SCHEMA);
        check_unique_columns("expiry_levels", EXPIRY_LEVELS_SCHEMA);
        check_unique_columns("expiry_strikes", EXPIRY_STRIKES_SCHEMA);
        const std::array<ExtensionList, 5> ext = {{
            {SNAPSHOTS_SCHEMA, SNAPSHOTS_RAW_ONLY},
            {SNAPSHOTS_SCHEMA, SNAPSHOTS_PRECOMPUTED_ONLY},
            {SNAPSHOTS_SCHEMA, ORDERFLOW_COLUMNS},
            {STRIKE_GREEKS_SCHEMA, STRIKE_GREEKS_RAW_ONLY},
            {STRIKE_GREEKS_SCHEMA, STRIKE_GREEKS_PRECOMPUTED_ONLY},
        }};
        check_extensions(ext);
        check_identifiers("snapshots", SNAPSHOTS_SCHEMA);
        check_identifiers("strike_greeks", STRIKE_GREEKS_SCHEMA);
        check_identifiers("open_interest", OPEN_INTEREST_SCHEMA);
        check_identifiers("expiry_levels", EXPIRY_LEVELS_SCHEMA);
        check_identifiers("expiry_strikes", EXPIRY_STRIKES_SCHEMA);
        check_identifiers("events", EVENTS_SCHEMA);
    });
}

// ---- SQL generation

std::string quote_identifier(std::string_view name) {
    // Refuses rather than escapes: a name that passes cannot contain a double quote, so wrapping
    // it in quotes is enough.
    if (!safe_identifier(name)) throw RegistryError("unsafe SQL identifier: " + literal(name));
    std::string q = "\"";
    q += name;
    q += "\"";
    return q;
}

std::vector<std::string> column_declarations(std::string_view table, bool precomputed_gex) {
    verify_feed_registries();
    // `specs` and `names` must describe the same table, because each name is looked up again below
    // and a missing one throws. The two tables that differ by family take their names from the
    // selectors; the rest use their whole registry through `all`, whatever the family.
    SpecMap specs;
    std::vector<std::string_view> names;
    auto all = [&](std::span<const ColumnSpec> reg) {
        specs = SpecMap(reg);
        for (const auto& s : reg) names.push_back(s.name);
    };
    if (table == "snapshots") {
        specs = SNAPSHOTS_SPECS;
        names = snapshots_columns_for(precomputed_gex);
    } else if (table == "strike_greeks") {
        specs = STRIKE_GREEKS_SPECS;
        names = strike_greeks_columns_for(precomputed_gex);
    } else if (table == "expiry_levels") {
        all(EXPIRY_LEVELS_SCHEMA);
    } else if (table == "expiry_strikes") {
        all(EXPIRY_STRIKES_SCHEMA);
    } else if (table == "open_interest") {
        all(OPEN_INTEREST_SCHEMA);
    } else if (table == "events") {
        all(EVENTS_SCHEMA);
    } else {
        throw RegistryError("no column registry for table " + literal(table));
    }
    const bool per_strike = table == "strike_greeks" || table == "expiry_strikes";
    std::vector<std::string> out;
    out.reserve(names.size());
    for (auto n : names) {
        const ColumnSpec& s = specs.at(n);
        std::string line = quote_identifier(s.name) + " " + std::string(s.sql_type);
        // Per-strike tables go by the name strike and ignore the registry's nullable flag, so
        // clearing that flag on another of their columns would not add NOT NULL here. Elsewhere
        // the flag decides.
        if (per_strike) {
            if (s.name == "strike") line += " NOT NULL";
        } else if (!s.nullable) {
            line += " NOT NULL";
        }
        // Allows one snapshot per timestamp, giving "timestamp" TEXT NOT NULL UNIQUE. The
        // timestamps of expiry_levels and events stay without it, so rows there can share a time.
        if (table == "snapshots" && s.name == "timestamp") line += " UNIQUE";
        out.push_back(std::move(line));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> view_sql(bool precomputed_gex) {
    verify_feed_registries();
    // These leading items, and the joined ones of the profile below, are not taken from the view's
    // registry list; each needs a handwritten row in `column_dictionary_rows`, so change both
    // places together.
    std::vector<std::string> levels = {"s.id AS snapshot_id", std::string(TS_EPOCH)};
    for (auto n : snapshots_columns_for(precomputed_gex)) levels.push_back("s." + quote_identifier(n));

    std::vector<std::string> profile = {"g.snapshot_id", "s.timestamp", std::string(TS_EPOCH), "s.spot_price"};
    for (auto n : strike_greeks_columns_for(precomputed_gex)) profile.push_back("g." + quote_identifier(n));
    profile.push_back("oi.call_oi AS call_oi");
    profile.push_back("oi.put_oi AS put_oi");

    return {
        {"v_levels", statement("v_levels", levels, {"FROM snapshots s"})},
        {"v_profile", statement("v_profile", profile,
                                {"FROM strike_greeks g", "JOIN snapshots s ON s.id = g.snapshot_id",
                                 "LEFT JOIN open_interest oi ON oi.strike = g.strike"})},
    };
}

std::vector<DictionaryRow> column_dictionary_rows(bool precomputed_gex) {
    verify_feed_registries();
    std::vector<DictionaryRow> rows;
    // Writes one row per name under the given table label. The views pass their base table's
    // specs, so a column reads the same in snapshots and in v_levels, and the wording is kept in
    // one place.
    auto add = [&](std::string_view table, const SpecMap& specs, std::span<const std::string_view> names) {
        for (auto n : names) {
            const ColumnSpec& s = specs.at(n);
            rows.push_back(DictionaryRow{std::string(table), std::string(s.name), std::string(s.category),
                                         normalised(s.unit), normalised(s.perspective), normalised(s.model),
                                         s.nullable ? 1 : 0, std::string(s.description)});
        }
    };
    const auto& snap = snapshots_columns_for(precomputed_gex);
    const auto& sg = strike_greeks_columns_for(precomputed_gex);
    add("snapshots", SNAPSHOTS_SPECS, snap);
    add("strike_greeks", STRIKE_GREEKS_SPECS, sg);
    add("open_interest", OPEN_INTEREST_SPECS, OPEN_INTEREST_COLUMNS);
    add("events", EVENTS_SPECS, EVENTS_COLUMNS);
    add("v_levels", SNAPSHOTS_SPECS, snap);
    add("v_profile", STRIKE_GREEKS_SPECS, sg);
    add("expiry_levels", EXPIRY_LEVELS_SPECS, EXPIRY_LEVELS_COLUMNS);
    add("expiry_strikes", EXPIRY_STRIKES_SPECS, EXPIRY_STRIKES_COLUMNS);

    // The rows from here on cover the view columns that `add` did not supply: two for v_levels and
    // six for v_profile. With them the raw total is 127 + 8 = 135.
    const std::string ts_desc = "Numeric UTC epoch derived from timestamp (fractional seconds kept)";
    const std::string id_desc = "Tick id \u2014 join/order key";
    const std::string secs = "seconds";
    rows.push_back({"v_levels", "ts_epoch", "key", secs, std::nullopt, std::nullopt, 0, ts_desc});
    rows.push_back({"v_levels", "snapshot_id", "key", std::nullopt, std::nullopt, std::nullopt, 0, id_desc});
    rows.push_back({"v_profile", "ts_epoch", "key", secs, std::nullopt, std::nullopt, 0, ts_desc});
    rows.push_back({"v_profile", "snapshot_id", "key", std::nullopt, std::nullopt, std::nullopt, 0, id_desc});
    rows.push_back({"v_profile", "timestamp", "key", std::nullopt, std::nullopt, std::nullopt, 0,
                    "Tick time (joined from snapshots)"});
    rows.push_back({"v_profile", "spot_price", "market", std::string("index_pts"), std::nullopt, std::nullopt, 0,
                    "Underlying price at the tick (joined from snapshots)"});
    rows.push_back({"v_profile", "call_oi", "raw", std::string("contracts"), std::nullopt, std::nullopt, 1,
                    "Static EOD call OI (joined from open_interest; NULL if no OI row)"});
    rows.push_back({"v_profile", "put_oi", "raw", std::string("contracts"), std::nullopt, std::nullopt, 1,
                    "Static EOD put OI (joined)"});
    return rows;
}

// ---- Metrics fields by key

namespace {

// Pairs a key with a pointer to member, so one table serves both the reading and the writing
// lookup on any Metrics object.
struct MetricField {
    std::string_view key;
    Tri<double> Metrics::*member;
};

// Keys are the in-memory names, hence "zero_gamma" leads to `pflip`. A numeric field left out here
// cannot be reached by `number`; `feed_zero_gamma` is such a case and is reached through
// `stored_number`.
constexpr MetricField METRIC_FIELDS[] = {
    {"spot_price", &Metrics::spot_price},
    {"net_gamma", &Metrics::net_gamma},
    {"zero_gamma", &Metrics::pflip},
    {"call_wall", &Metrics::call_wall},
    {"put_wall", &Metrics::put_wall},
    {"atm_iv", &Metrics::atm_iv},
    {"max_pain", &Metrics::max_pain},
    {"net_gamma_vol", &Metrics::net_gamma_vol},
    {"call_wall_vol", &Metrics::call_wall_vol},
    {"put_wall_vol", &Metrics::put_wall_vol},
    {"gex_by_oi", &Metrics::gex_by_oi},
    {"gex_by_volume", &Metrics::gex_by_volume},
    {"gex_abs_oi", &Metrics::gex_abs_oi},
    {"gex_abs_volume", &Metrics::gex_abs_volume},
    {"strike_range_min", &Metrics::strike_range_min},
    {"strike_range_max", &Metrics::strike_range_max},
    {"strikes_analyzed", &Metrics::strikes_analyzed},
    {"charm_total", &Metrics::charm_total},
    {"vpr", &Metrics::vpr},
    {"vrp_global", &Metrics::vrp_global},
    {"vrp_zscore", &Metrics::vrp_zscore},
    {"session_rv", &Metrics::session_rv},
    {"hv20", &Metrics::hv20},
    {"vol_index_price", &Metrics::vol_index_price},
    {"daily_change_pct", &Metrics::daily_change_pct},
    {"expected_move", &Metrics::expected_move},
    {"expected_move_upper", &Metrics::expected_move_upper},
    {"expected_move_lower", &Metrics::expected_move_lower},
    {"futures_price", &Metrics::futures_price},
    {"futures_mult", &Metrics::futures_mult},
    {"futures_additive", &Metrics::futures_additive},
    {"futures_drift", &Metrics::futures_drift},
    {"atm_straddle", &Metrics::atm_straddle},
    {"atm_theta", &Metrics::atm_theta},
    {"call_sell_pct", &Metrics::call_sell_pct},
    {"put_sell_pct", &Metrics::put_sell_pct},
    {"gtbr_sigma", &Metrics::gtbr_sigma},
    {"gtbr_anchor", &Metrics::gtbr_anchor},
    {"gtbr_upper", &Metrics::gtbr_upper},
    {"gtbr_lower", &Metrics::gtbr_lower},
    {"pelko_flip", &Metrics::pelko_flip},
};

}  // namespace

const Tri<double>* Metrics::number(std::string_view key) const {
    for (const auto& f : METRIC_FIELDS) {
        // Points into this object, so it is valid only as long as the Metrics lives. A known key
        // gives a pointer even when the field is absent or null; only an unknown key gives
        // nullptr.
        if (f.key == key) return &(this->*(f.member));
    }
    return nullptr;
}

Tri<double>* Metrics::number(std::string_view key) {
    // `as_const` selects the const overload, without which this would call itself endlessly.
    // Casting const away is allowed because the object is not const in this overload.
    return const_cast<Tri<double>*>(std::as_const(*this).number(key));
}

const Tri<double>* Metrics::stored_number(std::string_view column) const {
    // The stored zero_gamma is the pre-computed feed's own level, not the flip.
    if (column == "zero_gamma") return &feed_zero_gamma;
    // Must come after the zero_gamma case: that name has no entry as a stored name, would pass
    // through unchanged and then find `pflip`. Here "pflip" becomes "zero_gamma" and finds the
    // flip, "vrp_intraday" becomes "vpr", and "hv20" stays as it is.
    return number(in_memory_name(column));
}

Tri<double>* Metrics::stored_number(std::string_view column) {
    return const_cast<Tri<double>*>(std::as_const(*this).stored_number(column));
}

// ---- Curves and frames

const Metrics& DataPackage::metrics_or_empty() const {
    // One shared, immutable store with every field absent, so the returned reference remains valid
    // after the frame is gone when the frame had no metrics; otherwise it lives as long as the
    // frame's own store.
    static const Metrics empty;
    return metrics ? *metrics : empty;
}

}  // namespace pelko
