/*
 * Pins the contract between the feeds, the in-memory frames and the day files: column names,
 * order, units, defaults and SQL text. The first tests compare the registries with literal lists,
 * so a changed column must be changed here as well. The middle ones cover label units, table
 * completion, metric lookup and copy-on-change frames. The last ones build real SQLite files from
 * the generated declarations and views, then query them. Two families run throughout, raw (false)
 * and pre-computed (true), which share most names but not all columns.
 */
#include "contract/feed_contract.h"

#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/temp_dir.h"

namespace pelko {
namespace {

using Names = std::vector<std::string_view>;

// Copies a list of names into a vector so that it compares with a braced list. The views don't own
// their text, which must outlive the result.
template <typename C>
Names names(const C& c) {
    return Names(c.begin(), c.end());
}

// ---------------------------------------------------------------------------------------------
// Column lists per family

TEST(FeedContractRegistry, SnapshotColumnsPerFamily) {
    // The exact order counts, not just the set of names: the comparison is element by element over
    // 34 columns.
    const Names raw = {"timestamp", "spot_price", "net_gamma", "pflip", "call_wall", "put_wall", "atm_iv",
                       "vrp_intraday", "vrp_global", "vrp_zscore", "atm_straddle", "atm_theta",
                       "daily_change_pct", "max_pain", "expected_move", "expected_move_upper",
                       "expected_move_lower", "futures_price", "futures_mult", "futures_additive",
                       "futures_drift", "oi_expiration", "vol_index_price", "hv20", "session_rv",
                       "call_sell_pct", "put_sell_pct", "charm_total", "data_quality", "net_gamma_vol",
                       "gtbr_sigma", "gtbr_anchor", "gtbr_upper", "gtbr_lower"};
    EXPECT_EQ(snapshots_columns_for(false), raw);

    // The pre-computed family is the full list without charm_total, in the same order, which gives
    // 69 - 1 = 68. The raw family leaves out the 35 columns of the pre-computed-only list: 69 - 35
    // = 34.
    Names pre;
    for (auto n : SNAPSHOTS_COLUMNS) {
        if (n != "charm_total") pre.push_back(n);
    }
    EXPECT_EQ(snapshots_columns_for(true), pre);
    EXPECT_EQ(pre.size(), 68u);
    EXPECT_EQ(SNAPSHOTS_COLUMNS.size(), 69u);
    EXPECT_EQ(SNAPSHOTS_PRECOMPUTED_ONLY.size(), 35u);
    // Both families begin with the same four columns and end with the same one. A set drops
    // repeats, so equal sizes prove that no name occurs twice.
    for (const auto* fam : {&snapshots_columns_for(false), &snapshots_columns_for(true)}) {
        EXPECT_EQ(Names(fam->begin(), fam->begin() + 4), (Names{"timestamp", "spot_price", "net_gamma", "pflip"}));
        EXPECT_EQ(fam->back(), "gtbr_lower");
        EXPECT_EQ(std::set<std::string_view>(fam->begin(), fam->end()).size(), fam->size());
    }

    // Compares addresses, not contents: the lookup must hand out the schema's own entry and not a
    // copy. Index 3 is pflip, the fourth column.
    EXPECT_EQ(&SNAPSHOTS_SPECS.at("pflip"), &SNAPSHOTS_SCHEMA[3]);
    Names not_nullable;
    for (const auto& s : SNAPSHOTS_SCHEMA) {
        if (!s.nullable) not_nullable.push_back(s.name);
    }
    EXPECT_EQ(not_nullable, (Names{"timestamp", "spot_price"}));
    EXPECT_THROW(SNAPSHOTS_SPECS.at("nope"), std::out_of_range);
}

TEST(FeedContractRegistry, StrikeColumnsNamesAndDefaults) {
    // The raw feed splits exposure into calls and puts and has a flip curve; the pre-computed one
    // has the state columns instead.
    EXPECT_EQ(strike_greeks_columns_for(false),
              (Names{"strike", "gex_oi_call", "gex_oi_put", "gex_oi", "call_iv", "put_iv", "call_delta", "put_delta",
                     "gex_vol", "vex", "charm", "dex", "pflip_curve", "gex_vol_call", "gex_vol_put", "call_volume",
                     "put_volume"}));
    EXPECT_EQ(strike_greeks_columns_for(true),
              (Names{"strike", "gex_oi", "call_iv", "put_iv", "gex_vol", "gex_state", "vex", "charm", "dex",
                     "gamma_state"}));
    // Tables in memory use other names than the files: net_gex here is gex_oi on disk.
    // canonical(), checked below, translates between them.
    EXPECT_EQ(names(LIVE_GEX_COLUMNS),
              (Names{"strike", "call_gex", "put_gex", "net_gex", "call_iv", "put_iv", "call_delta", "put_delta",
                     "net_gex_vol", "net_gex_state", "net_vanna", "net_charm", "net_delta", "cum_gamma",
                     "call_gex_vol", "put_gex_vol", "call_volume", "put_volume", "gamma_state"}));
    EXPECT_EQ(EXPIRY_LEVELS_COLUMNS.size(), 7u);
    EXPECT_EQ(names(EXPIRY_STRIKES_COLUMNS),
              (Names{"strike", "gex_oi", "gex_vol", "gex_state", "gamma_state", "vex", "charm", "dex", "gex_oi_call",
                     "gex_oi_put", "call_oi", "put_oi"}));
    EXPECT_EQ(names(OPEN_INTEREST_COLUMNS), (Names{"strike", "call_oi", "put_oi"}));
    EXPECT_EQ(names(EVENTS_COLUMNS), (Names{"timestamp", "kind", "detail"}));

    // A name that is already the stored one comes back unchanged, so canonical() can be applied
    // twice without harm: net_gex gives gex_oi, and gex_oi gives gex_oi.
    struct Case { std::string_view in, out; };
    for (auto c : {Case{"net_gex", "gex_oi"}, Case{"cum_gamma", "pflip_curve"}, Case{"zero_gamma", "pflip"},
                   Case{"strike", "strike"}, Case{"gex_oi", "gex_oi"}, Case{"vpr", "vrp_intraday"}}) {
        EXPECT_EQ(canonical(c.in), c.out) << c.in;
    }
    // In-memory defaults: 0 everywhere, strike included (readers and row builders fill with it).
    EXPECT_EQ(STRIKE_GREEKS_DEFAULTS.at("strike"), 0.0);
    EXPECT_EQ(EXPIRY_STRIKES_DEFAULTS.at("strike"), 0.0);
    EXPECT_EQ(EXPIRY_STRIKES_DEFAULTS.at("call_oi"), 0.0);
    EXPECT_EQ(LIVE_GEX_DEFAULTS.at("cum_gamma"), 0.0);
    // These defaults are keyed by the in-memory names, so the stored name gex_oi is unknown here;
    // at() throws instead of inventing a 0.
    EXPECT_FALSE(LIVE_GEX_DEFAULTS.contains("gex_oi"));
    EXPECT_THROW(LIVE_GEX_DEFAULTS.at("gex_oi"), std::out_of_range);
}

TEST(FeedContractRegistry, StoredUnitsNameWhatIsOnDisk) {
    // Exposure is stored in dollars, raw-feed charm per day, the pre-computed flows in dollars.
    EXPECT_EQ(SNAPSHOTS_SPECS.at("net_gamma").unit, "$/1%");
    EXPECT_EQ(STRIKE_GREEKS_SPECS.at("gex_oi").unit, "$/1%");
    EXPECT_EQ(EXPIRY_STRIKES_SPECS.at("gex_state").unit, "$/1%");
    EXPECT_EQ(SNAPSHOTS_SPECS.at("charm_total").unit, "$/day");
    EXPECT_EQ(SNAPSHOTS_SPECS.at("of_agg_dex").unit, "$");
    EXPECT_EQ(SNAPSHOTS_SPECS.at("of_zcharm").unit, "$/hr");
    EXPECT_EQ(STRIKE_GREEKS_SPECS.at("vex").unit, "feed");
    // The vol index is kept in its own points (18.5 is 18.5 %), sell pressure as a fraction.
    EXPECT_EQ(SNAPSHOTS_SPECS.at("vol_index_price").unit, "%");
    EXPECT_EQ(SNAPSHOTS_SPECS.at("call_sell_pct").unit, "decimal");
    EXPECT_EQ(SNAPSHOTS_SPECS.at("put_sell_pct").unit, "decimal");
    // Searches for the text anywhere in the unit, so "$MM/1%" would fail as well as "$MM". Scaling
    // to millions belongs to labels, not to stored values.
    for (const auto& s : SNAPSHOTS_SCHEMA) EXPECT_EQ(s.unit.find("$MM"), std::string_view::npos) << s.name;
}

// ---------------------------------------------------------------------------------------------
// Start-up invariants on deliberately broken registries

TEST(FeedContractRegistry, BrokenRegistriesStopWithTheirMessages) {
    // y occurs three times and x twice, with y first. The expected message names each once and in
    // alphabetical order, so neither the number of repeats nor the registry's order shows in it.
    const std::array<ColumnSpec, 5> dup = {{{.name = "y", .sql_type = "REAL", .category = "level"},
                                            {.name = "x", .sql_type = "REAL", .category = "level"},
                                            {.name = "y", .sql_type = "REAL", .category = "level"},
                                            {.name = "x", .sql_type = "REAL", .category = "level"},
                                            {.name = "y", .sql_type = "REAL", .category = "level"}}};
    try {
        check_unique_columns("strike_greeks", dup);
        // Reached only if the check did not throw; without it a check that accepts everything
        // would pass the test.
        FAIL() << "duplicates accepted";
    } catch (const RegistryError& e) {
        EXPECT_STREQ(e.what(), "strike_greeks schema registry has duplicate column(s): ['x', 'y']");
    }

    // x is in the registry and must not be reported. zeta and alpha are missing, and alpha is in
    // both lists but is named once, again in sorted order.
    const std::array<std::string_view, 3> ext_a = {"zeta", "x", "alpha"};
    const std::array<std::string_view, 1> ext_b = {"alpha"};
    const std::array<ExtensionList, 2> lists = {{{dup, ext_a}, {dup, ext_b}}};
    try {
        check_extensions(lists);
        FAIL() << "missing extension accepted";
    } catch (const RegistryError& e) {
        EXPECT_STREQ(e.what(), "extension column(s) missing from the registry: ['alpha', 'zeta']");
    }

    // Only the first name is acceptable; the others break the rule by their quote and spaces or by
    // a capital letter.
    const std::array<ColumnSpec, 3> bad = {{{.name = "ok_1", .sql_type = "REAL", .category = "level"},
                                            {.name = "x\"; DROP TABLE t; --", .sql_type = "REAL", .category = "level"},
                                            {.name = "Upper", .sql_type = "REAL", .category = "level"}}};
    EXPECT_THROW(check_identifiers("snapshots", bad), RegistryError);
    // A safe name begins with a lower-case letter or an underscore and goes on with those or
    // digits. The empty name, a leading digit, a dash, a space, a capital and a non-ASCII letter
    // all fail.
    for (auto n : {"a", "_x", "of_z_mlgamma", "col9"}) EXPECT_TRUE(is_safe_identifier(n)) << n;
    for (auto n : {"", "9a", "a-b", "A", "a b", "é"}) EXPECT_FALSE(is_safe_identifier(n)) << n;
    // An embedded quote is rejected, not doubled, so a name that breaks the rule never gets into
    // SQL text by this route.
    EXPECT_THROW(quote_identifier("a\"b"), RegistryError);
    EXPECT_EQ(quote_identifier("gex_oi"), "\"gex_oi\"");

    // The shipped registries pass every check.
    EXPECT_NO_THROW(verify_feed_registries());
}

// ---------------------------------------------------------------------------------------------
// Exposure units and vocabulary

TEST(FeedContractUnits, LabelUnitOnBothFeeds) {
    struct Case { bool greek, per_time; double raw_scale; const char* raw_suffix; double pre_scale; const char* pre_suffix; };
    // The suffix follows per_time and the feed: "/day" for raw, "/hr" for pre-computed. The
    // divisor-like scale of 1000000 appears only for the pre-computed feed's greeks, with or
    // without a time suffix; the rest have 1.
    const Case cases[] = {
        {true, true, 1.0, "/day", 1000000.0, "/hr"},
        {true, false, 1.0, "", 1000000.0, ""},
        {false, true, 1.0, "/day", 1.0, "/hr"},
        {false, false, 1.0, "", 1.0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RAW_EXPOSURE_UNITS.label_unit(c.greek, c.per_time), std::make_pair(c.raw_scale, std::string(c.raw_suffix)));
        EXPECT_EQ(PRECOMPUTED_EXPOSURE_UNITS.label_unit(c.greek, c.per_time),
                  std::make_pair(c.pre_scale, std::string(c.pre_suffix)));
    }
    // Default-built units equal the raw feed's, so code that sets nothing gets the raw rules.
    EXPECT_EQ(ExposureUnits{}, RAW_EXPOSURE_UNITS);
    EXPECT_FALSE(ExposureUnits{} == PRECOMPUTED_EXPOSURE_UNITS);

    // The lookup returns null for an unknown key, hence the assertion before the fields are read.
    const auto* charm = find_expiry_source("charm");
    ASSERT_NE(charm, nullptr);
    EXPECT_EQ(charm->kind, "curve");
    EXPECT_EQ(charm->stored_column, std::optional<std::string_view>("charm"));
    EXPECT_EQ(charm->curve, CurveKey::Charm);
    // A source may lack a stored column, so callers must test the optional before they use it. The
    // loop below makes sure that a column which is named exists in the per-expiry table.
    EXPECT_FALSE(find_expiry_source("gex")->stored_column.has_value());
    EXPECT_EQ(find_expiry_source("nope"), nullptr);
    for (const auto& s : EXPIRY_SOURCE_SPEC) {
        if (s.stored_column) {
            EXPECT_TRUE(EXPIRY_STRIKES_SPECS.contains(*s.stored_column));
        }
    }
}

TEST(FeedContractFrame, MinimalTableCompletesToTheLiveColumns) {
    StrikeTable t = StrikeTable::from_strikes({100.0, 105.0});
    // The second value is NaN on purpose: completion must turn it into 0.0, because this column
    // belongs to the contract. The NaN in feed_extra must survive.
    t.set_column("net_gex", std::vector<double>{1.0, std::nan("")});
    t.set_column("feed_extra", std::vector<double>{std::nan(""), 2.0});
    complete_live_gex_columns(t);
    auto cols = t.column_names();
    // 19 contract columns and the one extra. The contract's come first in their fixed order,
    // although net_gex and feed_extra were the only ones set by hand; the extra moves to the end.
    ASSERT_EQ(cols.size(), 20u);
    for (std::size_t i = 0; i < LIVE_GEX_COLUMNS.size(); ++i) EXPECT_EQ(cols[i], LIVE_GEX_COLUMNS[i]);
    EXPECT_EQ(cols.back(), "feed_extra");
    EXPECT_EQ(t.column("net_gex"), (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(t.column("gamma_state"), (std::vector<double>{0.0, 0.0}));
    EXPECT_TRUE(std::isnan(t.value("feed_extra", 0)));  // not the contract's to fill
}

TEST(FeedContractFrame, MetricsKeepThePflipAndTheFeedLevelApart) {
    Metrics m;
    EXPECT_TRUE(m.pflip.absent());
    m.pflip = 5800.0;
    // Assigning nullopt makes the value present but null, which differs from never having been
    // set. The checks below rely on the three states: absent, null and a number.
    m.feed_zero_gamma = std::nullopt;
    // number() goes by the in-memory key and stored_number() by the column name, so the same text
    // "zero_gamma" leads to two different fields. Comparing addresses proves which field was
    // found; comparing values could not.
    EXPECT_EQ(m.number("zero_gamma"), &m.pflip);        // in-memory key: the flip
    EXPECT_EQ(m.stored_number("pflip"), &m.pflip);
    EXPECT_EQ(m.stored_number("zero_gamma"), &m.feed_zero_gamma);  // stored column: the feed's level
    EXPECT_EQ(m.stored_number("vrp_intraday"), &m.vpr);
    EXPECT_EQ(m.number("pelko_flip"), &m.pelko_flip);  // the pre-computed feed's computed PFlip
    // A key with no numeric field yields null instead of an error, so callers must test the
    // pointer.
    EXPECT_EQ(m.number("regime"), nullptr);
    EXPECT_TRUE(m.feed_zero_gamma.is_null());
    EXPECT_TRUE(m.feed_zero_gamma.present());
    EXPECT_EQ(m.pflip.value_or(0.0), 5800.0);
    for (auto key : ENRICHMENT_METRIC_KEYS) EXPECT_NE(m.number(key), nullptr) << key;
    for (auto key : FEED_METRIC_KEYS) {
        // The one feed key left out of the numeric check; the other keys must each lead to a
        // field.
        if (key != "gamma_regime") {
            EXPECT_NE(m.number(key), nullptr) << key;
        }
    }
    for (auto col : SNAPSHOTS_COLUMNS) {
        const auto& spec = SNAPSHOTS_SPECS.at(col);
        // Picks the stored columns that need a field in Metrics: REAL type and neither of the two
        // prefixes. A new REAL column without a matching field fails here, with its name in the
        // message.
        const bool numeric = spec.sql_type == "REAL" && !col.starts_with("of_") && !col.starts_with("state_");
        if (numeric) {
            EXPECT_NE(m.stored_number(col), nullptr) << col;
        }
    }
    // A literal must become text. A character pointer also converts to bool in C++, so without
    // proper handling "x" could turn into true.
    EXPECT_EQ(Value("x"), Value(std::string("x")));
    // Literals are written in Python's style, so the number 2.0 keeps its decimal part and text
    // gets single quotes.
    EXPECT_EQ(to_literal(Value()), "None");
    EXPECT_EQ(to_literal(Value(true)), "True");
    EXPECT_EQ(to_literal(Value(2.0)), "2.0");
    EXPECT_EQ(to_literal(Value("a")), "'a'");
}

// ---------------------------------------------------------------------------------------------
// Dictionary rows

TEST(FeedContractFrame, CurveKeysPrintAndParseTheirStoredNames) {
    const std::pair<CurveKey, std::string_view> names[] = {{CurveKey::Vanna, "_cached_vanna_curve"},
                                                           {CurveKey::Charm, "_cached_charm_curve"},
                                                           {CurveKey::Delta, "_cached_delta_curve"},
                                                           {CurveKey::CumGamma, "_cached_cum_gamma_curve"}};
    // Checks both directions for each key, since printing and parsing must stay inverse to each
    // other.
    for (const auto& [key, name] : names) {
        EXPECT_EQ(to_string(key), name);
        EXPECT_EQ(curve_key_from_name(name), key);
    }
    // The short form is not accepted: the full stored name is required, and anything else gives an
    // empty result.
    EXPECT_FALSE(curve_key_from_name("vanna"));

}

TEST(FeedContractFrame, ChangesMakeANewFrameAndLeaveTheSharedOneAlone) {
    auto base_metrics = std::make_shared<Metrics>();
    base_metrics->spot_price = 5800.0;
    auto base = std::make_shared<DataPackage>();
    base->metrics = base_metrics;
    base->gex_data = share(StrikeTable::from_strikes({5800}));
    // Another handle on the same frame, as other holders would have it; the checks at the end look
    // through it for unwanted changes.
    const DataPackagePtr shared = base;

    // with_changes passes the callback a new frame and its own metrics to edit, then returns the
    // result as a shared pointer. Values that are not touched, such as the 5800 spot price, carry
    // over.
    const DataPackagePtr enriched = with_changes(*shared, [](DataPackage& frame, Metrics& m) {
        m.expected_move = 25.0;
        frame.chain_ok = true;
    });
    EXPECT_EQ(enriched->metrics->spot_price, 5800.0);
    EXPECT_EQ(enriched->metrics->expected_move, 25.0);
    EXPECT_EQ(enriched->chain_ok, true);
    EXPECT_EQ(enriched->gex_data, shared->gex_data);  // tables are shared, not copied
    EXPECT_EQ(enriched->origin, FrameOrigin::Live);
    // The shared frame and its metrics are as they were.
    EXPECT_TRUE(shared->metrics->expected_move.absent());
    EXPECT_FALSE(shared->chain_ok);
    // Pointer equality: the old frame still refers to the very same metrics object and was not
    // given a replacement.
    EXPECT_EQ(shared->metrics, base_metrics);

    // A frame without metrics gets a store of its own.
    DataPackage bare;
    bare.origin = FrameOrigin::Replay;
    // Reading through metrics_or_empty() works although the pointer is null. It must not fill in
    // the frame, as the last check of the test confirms.
    EXPECT_TRUE(bare.metrics_or_empty().spot_price.absent());
    const DataPackagePtr filled = with_changes(bare, [](DataPackage&, Metrics& m) { m.spot_price = 1.0; });
    EXPECT_EQ(filled->metrics->spot_price, 1.0);
    EXPECT_EQ(filled->origin, FrameOrigin::Replay);
    EXPECT_EQ(bare.metrics, nullptr);
}

TEST(FeedContractDictionary, RowsPerFamily) {
    const auto raw = column_dictionary_rows(false);
    const auto pre = column_dictionary_rows(true);
    // The totals agree with the column counts. Raw: 34 + 17 + 7 + 12 + 3 + 3 in the tables plus 36
    // + 23 in the two views is 135. Pre-computed: 68 + 10 + 7 + 12 + 3 + 3 plus 70 + 16 is 189. A
    // new column therefore changes these numbers, and a snapshot column counts twice.
    EXPECT_EQ(raw.size(), 135u);
    EXPECT_EQ(pre.size(), 189u);

    // A key column has no unit, perspective or model, which are left empty rather than set to "",
    // and its nullable flag is the integer 0.
    const DictionaryRow ts{"snapshots", "timestamp", "key", std::nullopt, std::nullopt, std::nullopt, 0,
                           "Tick time, UTC ISO-8601 (converted at the write boundary for every feed)"};
    EXPECT_EQ(raw[0], ts);
    const auto& ng = raw[2];
    EXPECT_EQ(ng.column_name, "net_gamma");
    EXPECT_EQ(ng.category, "exposure");
    EXPECT_EQ(ng.unit, std::optional<std::string>("$/1%"));
    EXPECT_EQ(ng.perspective, std::optional<std::string>("dealer"));
    EXPECT_EQ(ng.model, std::optional<std::string>("naive"));
    EXPECT_EQ(ng.nullable, 1);
    EXPECT_EQ(ng.description,
              "Net gamma exposure of the chain, weighted by open interest: gex_oi summed over the strikes, dollars "
              "per 1% move of the underlying");
    EXPECT_EQ(raw[3].column_name, "pflip");
    EXPECT_TRUE(raw[3].description.starts_with("The displayed gamma flip (PFlip), index points"));
    EXPECT_TRUE(std::string(SNAPSHOTS_SPECS.at("zero_gamma").description).find("kept for analysis, not displayed") !=
                std::string::npos);

    for (const auto* rows : {&raw, &pre}) {
        std::set<std::pair<std::string, std::string>> keys;
        std::vector<const DictionaryRow*> snaps, levels;
        for (const auto& r : *rows) {
            // insert() reports false for a pair already seen, so a repeated table and column fails
            // with its name.
            EXPECT_TRUE(keys.insert({r.table_name, r.column_name}).second) << r.table_name << "." << r.column_name;
            if (r.table_name == "snapshots") snaps.push_back(&r);
            // v_levels adds two columns of its own to those of snapshots. With them skipped, the
            // two lists must match one to one and in order.
            if (r.table_name == "v_levels" && r.column_name != "ts_epoch" && r.column_name != "snapshot_id")
                levels.push_back(&r);
        }
        // An assertion that stops the test, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(snaps.size(), levels.size());
        for (std::size_t i = 0; i < snaps.size(); ++i) {
            // Relabels a copy and compares whole rows, so the unit, description and other fields
            // of the view must equal the table's.
            DictionaryRow a = *snaps[i];
            a.table_name = "v_levels";
            EXPECT_EQ(a, *levels[i]);
        }
        EXPECT_EQ(rows->back().column_name, "put_oi");
        EXPECT_EQ(rows->back().description, "Static EOD put OI (joined)");
    }
    // Looks through the rows of all tables, so a false result means that the column is nowhere in
    // that family's dictionary.
    auto has = [](const std::vector<DictionaryRow>& rows, std::string_view col) {
        for (const auto& r : rows) {
            if (r.column_name == col) return true;
        }
        return false;
    };
    EXPECT_FALSE(has(raw, "zero_gamma"));
    for (auto of : ORDERFLOW_COLUMNS) EXPECT_FALSE(has(raw, of)) << of;
    EXPECT_FALSE(has(pre, "charm_total"));
    EXPECT_FALSE(has(pre, "pflip_curve"));
    EXPECT_TRUE(has(pre, "of_delta_risk_reversal"));
}

// ---------------------------------------------------------------------------------------------
// Views on a real SQLite file

class Db {
public:
    // Creates the file if it is not there. A constructor can't use the fatal ASSERT macros, which
    // return from a void function, so a failure is recorded and the test goes on.
    explicit Db(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &_db), SQLITE_OK); }
    ~Db() { sqlite3_close(_db); }
    // A failed assertion leaves this helper only, not the calling test, and prints SQLite's
    // message with the statement.
    void exec(const std::string& sql) {
        char* err = nullptr;
        const int rc = sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, &err);
        ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "") << "\n" << sql;
    }
    // Every row of a query as text cells ("NULL" for a null).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        // Stays null if the statement doesn't compile. Stepping a null statement doesn't yield a
        // row and finalizing it does nothing, so the result is then empty and the failure is
        // already recorded.
        sqlite3_stmt* st = nullptr;
        std::vector<std::vector<std::string>> out;
        EXPECT_EQ(sqlite3_prepare_v2(_db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(_db);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> r;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                // The pointer is good only until the next step, so the text is copied into a
                // string at once. SQLite returns a null pointer for a NULL cell.
                const auto* t = sqlite3_column_text(st, i);
                r.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
            out.push_back(std::move(r));
        }
        sqlite3_finalize(st);
        return out;
    }
    double number(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(_db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(_db);
        // Starts as NaN so that a query without rows can't match an expected number: each
        // comparison with NaN fails. A NULL cell, however, reads as 0.0; use rows() to tell them
        // apart.
        double v = std::nan("");
        if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_double(st, 0);
        sqlite3_finalize(st);
        return v;
    }
    std::vector<std::string> columns_of(const std::string& table) {
        std::vector<std::string> out;
        for (auto& r : rows("PRAGMA table_info(" + table + ")")) out.push_back(r[1]);
        return out;
    }
    sqlite3* handle() { return _db; }

private:
    sqlite3* _db = nullptr;
};

// Puts the separator before each item but the first: "a" and "b" with ", " give "a, b". An empty
// list gives "".
std::string join(const std::vector<std::string>& items, const std::string& sep) {
    std::string s;
    for (std::size_t i = 0; i < items.size(); ++i) s += (i ? sep : "") + items[i];
    return s;
}

// The store's own parts of the schema (row ids, links) around the registry's column lines.
void build_day_file(Db& db, bool precomputed) {
    db.exec("CREATE TABLE snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT, " +
            join(column_declarations("snapshots", precomputed), ", ") + ")");
    // The key allows one row for each strike within a tick, and the same strike again in later
    // ticks.
    db.exec("CREATE TABLE strike_greeks (snapshot_id INTEGER NOT NULL, " +
            join(column_declarations("strike_greeks", precomputed), ", ") + ", PRIMARY KEY (snapshot_id, strike))");
    db.exec("CREATE TABLE open_interest (" + join(column_declarations("open_interest", precomputed), ", ") + ")");
    db.exec("CREATE TABLE column_dictionary (table_name TEXT NOT NULL, column_name TEXT NOT NULL, category TEXT, "
            "unit TEXT, perspective TEXT, model TEXT, nullable INTEGER, description TEXT, "
            "PRIMARY KEY (table_name, column_name))");
    // SQLite accepts a view without looking up its columns, so a wrong name doesn't fail here. It
    // shows when the view is first read, which is why the tests below query both views.
    for (const auto& [name, sql] : view_sql(precomputed)) db.exec(sql);
}

TEST(FeedContractViews, RawStatementText) {
    const auto views = view_sql(false);
    // Stops the test before the entries are indexed.
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].first, "v_levels");
    EXPECT_EQ(views[1].first, "v_profile");
    const std::string& sql = views[0].second;
    // rfind with position 0 can match only at the start, so this is a test of the prefix.
    EXPECT_EQ(sql.rfind("CREATE VIEW v_levels AS SELECT\n"
                        "  s.id AS snapshot_id,\n"
                        "  (julianday(s.timestamp) - 2440587.5) * 86400.0 AS ts_epoch,\n"
                        "  s.\"timestamp\",\n",
                        0),
              0u);
    EXPECT_TRUE(sql.ends_with("  s.\"gtbr_lower\"\nFROM snapshots s"));
    // The 36 items are the two computed columns and the 34 raw snapshot columns. The header and
    // each item end in a line break and the FROM line does not: 1 + 36 = 37.
    EXPECT_EQ(std::count(sql.begin(), sql.end(), '\n'), 37);  // header, 36 items, FROM
    EXPECT_TRUE(views[1].second.ends_with("  oi.put_oi AS put_oi\nFROM strike_greeks g\n"
                                          "JOIN snapshots s ON s.id = g.snapshot_id\n"
                                          "LEFT JOIN open_interest oi ON oi.strike = g.strike"));
}

TEST(FeedContractViews, ViewsQueryOnARealDayFile) {
    // Expected column counts. v_levels has two more than snapshots: 34 + 2 = 36 and 68 + 2 = 70.
    // v_profile adds four columns before the strike columns and two open-interest ones after them:
    // 17 + 6 = 23 and 10 + 6 = 16.
    struct Case { bool precomputed; std::size_t levels, profile; };
    for (auto c : {Case{false, 36, 23}, Case{true, 70, 16}}) {
        SCOPED_TRACE(c.precomputed ? "pre-computed" : "raw");
        // Declared before db, so the database is closed before the folder object goes away.
        test::TempDir dir;
        Db db((dir / "day.db").string());
        build_day_file(db, c.precomputed);

        auto lv = db.columns_of("v_levels");
        ASSERT_EQ(lv.size(), c.levels);
        EXPECT_EQ(lv[0], "snapshot_id");
        EXPECT_EQ(lv[1], "ts_epoch");
        EXPECT_EQ(lv[2], "timestamp");  // quoted identifiers still name the view column plainly
        EXPECT_EQ(lv.back(), "gtbr_lower");
        auto pv = db.columns_of("v_profile");
        ASSERT_EQ(pv.size(), c.profile);
        EXPECT_EQ(std::vector<std::string>(pv.begin(), pv.begin() + 5),
                  (std::vector<std::string>{"snapshot_id", "timestamp", "ts_epoch", "spot_price", "strike"}));
        EXPECT_EQ(pv[pv.size() - 2], "call_oi");
        EXPECT_EQ(pv.back(), "put_oi");

        // Every dictionary row fits the table's key (no repeated pair).
        sqlite3_stmt* ins = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.handle(), "INSERT INTO column_dictionary VALUES (?,?,?,?,?,?,?,?)", -1, &ins,
                                     nullptr),
                  SQLITE_OK);
        // Binds NULL explicitly when the value is missing. Bindings survive a reset, so a skipped
        // bind would leave the previous row's text in place. SQLITE_TRANSIENT makes SQLite copy
        // the text.
        auto bind_opt = [&](int i, const std::optional<std::string>& v) {
            if (v) sqlite3_bind_text(ins, i, v->c_str(), -1, SQLITE_TRANSIENT);
            else sqlite3_bind_null(ins, i);
        };
        for (const auto& r : column_dictionary_rows(c.precomputed)) {
            sqlite3_bind_text(ins, 1, r.table_name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 2, r.column_name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 3, r.category.c_str(), -1, SQLITE_TRANSIENT);
            bind_opt(4, r.unit);
            bind_opt(5, r.perspective);
            bind_opt(6, r.model);
            sqlite3_bind_int(ins, 7, r.nullable);
            sqlite3_bind_text(ins, 8, r.description.c_str(), -1, SQLITE_TRANSIENT);
            // A repeated table and column pair would break the primary key, and the step would
            // then return an error instead of SQLITE_DONE.
            ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE) << r.table_name << "." << r.column_name;
            // Makes the statement ready to run again with the next row's values.
            sqlite3_reset(ins);
        }
        // Must come before the database is closed: sqlite3_close refuses while a statement is
        // still open.
        sqlite3_finalize(ins);
        EXPECT_EQ(db.number("SELECT COUNT(*) FROM column_dictionary"), c.precomputed ? 189.0 : 135.0);
        EXPECT_EQ(db.rows("SELECT unit FROM column_dictionary WHERE table_name='v_levels' AND column_name='net_gamma'")[0][0],
                  "$/1%");

        // Two ticks: the first with two strikes (one without an OI row), the second with none.
        db.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('1970-01-02T00:00:00+00:00', 5800.0)");
        // Gets id 2 although its time is earlier: ids follow the order of insertion, not the
        // timestamps. The fraction of a second tests the conversion below.
        db.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('1970-01-01T00:00:01.500000+00:00', 5801.0)");
        // Strike 5805 has an unknown gex_oi and gets no open-interest row, so it covers both
        // sources of NULL in the profile.
        db.exec("INSERT INTO strike_greeks (snapshot_id, strike, gex_oi) VALUES (1, 5800.0, 12.5), (1, 5805.0, NULL)");
        db.exec("INSERT INTO open_interest (strike, call_oi, put_oi) VALUES (5800.0, 10, 0)");

        // 2440587.5 in the view is the Julian day of the Unix epoch. One day later gives 1 * 86400
        // seconds, and the second tick gives 1.5. The tolerance allows for the rounding of a
        // Julian day held as a double.
        EXPECT_NEAR(db.number("SELECT ts_epoch FROM v_levels WHERE snapshot_id = 1"), 86400.0, 1e-3);
        EXPECT_NEAR(db.number("SELECT ts_epoch FROM v_levels WHERE snapshot_id = 2"), 1.5, 1e-3);
        // Sorted by strike, so row 0 is 5800 and row 1 is 5805.
        auto prof = db.rows("SELECT snapshot_id, strike, gex_oi, call_oi, put_oi, ts_epoch FROM v_profile ORDER BY strike");
        ASSERT_EQ(prof.size(), 2u);  // the tick without strike rows has none
        // "10" and not "10.0": the count is kept as an integer. The 0 beside it is a real zero and
        // must stay distinct from NULL.
        EXPECT_EQ(prof[0][3], "10");
        EXPECT_EQ(prof[0][4], "0");
        EXPECT_EQ(prof[1][2], "NULL");  // unknown stays unknown: no column default
        // The outer join keeps a strike that has no open interest and leaves both counts NULL; an
        // inner join would lose the row.
        EXPECT_EQ(prof[1][3], "NULL");
        EXPECT_EQ(prof[1][4], "NULL");
        double span = 0.0;
        const std::string& span_text = prof[0][5];
        // The cell is text, so it is parsed here without regard to the locale. If parsing fails,
        // span keeps its 0.0 and the check below fails.
        std::from_chars(span_text.data(), span_text.data() + span_text.size(), span);
        EXPECT_NEAR(span, 86400.0, 1e-3) << span_text;

        // A measured column left out of an insert reads back NULL, never a made-up 0.
        EXPECT_EQ(db.rows("SELECT call_iv, vex FROM strike_greeks WHERE strike = 5800.0")[0],
                  (std::vector<std::string>{"NULL", "NULL"}));
        // The view passes the missing values on as NULL too; it must not replace them with a
        // number.
        EXPECT_EQ(db.rows("SELECT pflip, net_gamma FROM v_levels WHERE snapshot_id = 1")[0],
                  (std::vector<std::string>{"NULL", "NULL"}));
    }
}

TEST(FeedContractViews, DeclarationsCarryNoFabricatedDefaults) {
    for (bool pre : {false, true}) {
        // Covers the six stored tables in both families. A DEFAULT clause would turn a value left
        // out of an insert into an apparent measurement.
        for (auto table : {"snapshots", "strike_greeks", "expiry_levels", "expiry_strikes", "open_interest", "events"}) {
            for (const auto& line : column_declarations(table, pre)) {
                EXPECT_EQ(line.find("DEFAULT"), std::string::npos) << table << ": " << line;
            }
        }
    }
    const auto sg = column_declarations("strike_greeks", false);
    // Key columns are declared NOT NULL while measured ones may be empty, which lets a row be
    // stored with only part of its values known.
    EXPECT_EQ(sg[0], "\"strike\" REAL NOT NULL");
    EXPECT_EQ(sg[3], "\"gex_oi\" REAL");
    const auto snap = column_declarations("snapshots", true);
    // UNIQUE means that a second snapshot with the same timestamp text is refused by the database.
    EXPECT_EQ(snap[0], "\"timestamp\" TEXT NOT NULL UNIQUE");
    EXPECT_EQ(snap[1], "\"spot_price\" REAL NOT NULL");
    EXPECT_EQ(snap.size(), 68u);
    EXPECT_EQ(column_declarations("expiry_levels", false)[2], "\"category\" TEXT NOT NULL");
    // An unknown table name is an error, not an empty list, so a misspelt name can't produce a
    // table without its columns.
    EXPECT_THROW(column_declarations("nope", false), RegistryError);
}

}  // namespace
}  // namespace pelko
