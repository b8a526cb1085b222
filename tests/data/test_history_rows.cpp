/*
 * Checks how in-memory values become database cells and come back, with one question running
 * through the cases: when a missing number is stored as 0 and when it stays NULL. The builders for
 * snapshots and strikes take a column list and return cells in that order, so a test looks a cell
 * up by name with the same list it passed in. The open-interest tests go both ways, and the
 * HistoryOiLadder fixture adds a real file to show when a new ladder merges with the stored one
 * and when it replaces it. The last tests cover per-expiry samples, which may rest on a flat block
 * of numbers or on a table.
 */
#include "data/history_rows.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "data/history_schema.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/history_fixtures.h"

namespace pelko::history_rows {
namespace {

// Stands for an unknown number. It compares unequal even to itself, so results are checked with
// is_null or isnan, not with EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Pairs cols[i] with cell i, so cols must be the list the row was built from; another list would
// silently read the wrong cell. A name that is not there records a failure and yields a default
// value, so the rest of the test still runs.
sql::Value value_of(const sql::Values& row, std::span<const std::string_view> cols, std::string_view name) {
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (cols[i] == name) return row.at(i);
    }
    ADD_FAILURE() << "no column " << name;
    return {};
}

// A cell that has no numeric reading becomes NaN, which equals nothing: an EXPECT_EQ on it fails
// instead of throwing.
double real(const sql::Value& v) { return sql::as_real(v).value_or(NaN); }

TEST(HistoryRows, SnapshotValuesFollowTheFrame) {
    Metrics m;
    m.pflip = 500.0;
    m.feed_zero_gamma = 480.0;
    m.vpr = 0.03;
    m.orderflow = NumberFields{{"z_mlgamma", 1.0}};
    // z_mlgamma is given here as 2.0 and in orderflow as 1.0, while zero_mcall is given only here.
    // The first shows which source has priority, the second that the other one is used as a
    // fallback.
    m.state_greek_levels = NumberFields{{"z_mlgamma", 2.0}, {"zero_mcall", 3.0}};
    m.state_levels = StateLevels{std::nullopt, 6010.0, std::nullopt, 1.5};
    m.atm_iv = NaN;  // unknown stays unknown
    // 10:30 at offset -05:00 is 15:30 UTC, and the timestamp cell must show the converted time.
    const UtcTime ts = test::at("2026-01-09T10:30:00-05:00");

    const auto& raw = snapshots_columns_for(false);
    auto r = build_snapshot_values(m, ts, std::string("20260109"), raw);
    // One cell for each listed column. The snapshots table is two columns wider, 36 here and 70
    // for the 68 below, because id and created_at are not written by the builder.
    ASSERT_EQ(r.size(), 34u);
    EXPECT_EQ(std::get<std::string>(value_of(r, raw, "timestamp")), "2026-01-09T15:30:00+00:00");
    EXPECT_EQ(real(value_of(r, raw, "spot_price")), 0.0);  // absent: 0
    EXPECT_EQ(real(value_of(r, raw, "net_gamma")), 0.0);
    EXPECT_EQ(real(value_of(r, raw, "pflip")), 500.0);
    // The vpr metric is stored under the column name vrp_intraday.
    EXPECT_NEAR(real(value_of(r, raw, "vrp_intraday")), 0.03, 1e-12);
    EXPECT_TRUE(sql::is_null(value_of(r, raw, "atm_iv")));
    EXPECT_EQ(std::get<std::string>(value_of(r, raw, "oi_expiration")), "20260109");

    const auto& pre = snapshots_columns_for(true);
    auto p = build_snapshot_values(m, ts, std::nullopt, pre);
    ASSERT_EQ(p.size(), 68u);
    EXPECT_EQ(real(value_of(p, pre, "pflip")), 500.0);
    // In the pre-computed family feed_zero_gamma has a column of its own, zero_gamma, beside
    // pflip, so neither value may overwrite the other.
    EXPECT_EQ(real(value_of(p, pre, "zero_gamma")), 480.0);
    EXPECT_EQ(real(value_of(p, pre, "of_z_mlgamma")), 1.0);   // order flow wins
    EXPECT_EQ(real(value_of(p, pre, "of_zero_mcall")), 3.0);  // State level fills in
    EXPECT_TRUE(sql::is_null(value_of(p, pre, "of_agg_dex")));
    EXPECT_EQ(real(value_of(p, pre, "state_call_wall")), 6010.0);
    EXPECT_TRUE(sql::is_null(value_of(p, pre, "state_put_wall")));
    EXPECT_TRUE(sql::is_null(value_of(p, pre, "oi_expiration")));

    // Present without a value is not absent: no 0 is invented.
    Metrics nulls;
    // Assigning nullopt counts as setting the metric and gives NULL. In m above spot_price was
    // never touched, and that gives 0.
    nulls.spot_price = std::nullopt;
    auto n = build_snapshot_values(nulls, UtcTime{0}, std::nullopt, raw);
    EXPECT_TRUE(sql::is_null(value_of(n, raw, "spot_price")));
    EXPECT_EQ(std::get<std::string>(value_of(n, raw, "timestamp")), "1970-01-01T00:00:00+00:00");
    // UtcTime counts microseconds, so 1'500'000 is 1.5 s. A fraction is written with six digits,
    // while a whole second, as in the check before, carries none.
    auto frac = build_snapshot_values(nulls, UtcTime{1'500'000}, std::nullopt, raw);
    EXPECT_EQ(std::get<std::string>(value_of(frac, raw, "timestamp")), "1970-01-01T00:00:01.500000+00:00");

    // Every registry column has a source, and a set naming another column is refused.
    EXPECT_EQ(snapshot_value_map(m, ts, std::nullopt).size(), SNAPSHOTS_COLUMNS.size());
    // The first name is valid, so the refusal can come only from the second.
    const std::string_view bogus[] = {"timestamp", "no_such_column"};
    EXPECT_THROW(build_snapshot_values(m, ts, std::nullopt, bogus), RowBuildError);
}

TEST(HistoryRows, StrikeTuplesAreSparseAndKeepUnknownIv) {
    // Strike 100 has only zeros and 115 only zeros and a NaN IV, so both are dropped. 105 is kept
    // by net_gex 2, and 110 by net_vanna 1 and call_gex 1 although its net_gex is unknown.
    StrikeTable t = StrikeTable::from_strikes({100, 105, 110, 115});
    t.set_column("net_gex", std::vector<double>{0.0, 2.0, NaN, 0.0});
    t.set_column("call_iv", std::vector<double>{0.0, 0.18, -0.1, NaN});
    t.set_column("net_vanna", std::vector<double>{0.0, NaN, 1.0, 0.0});
    t.set_column("call_gex", std::vector<double>{0.0, 1.0, 1.0, 0.0});
    // If this column counted as content, its 9s would keep 100 and 115 as well and four rows would
    // come out.
    t.set_column("synthetic_call_oi", std::vector<double>{9, 9, 9, 9});  // not persisted
    const StrikeTable before = t;

    const auto& raw = strike_greeks_columns_for(false);
    auto rows = build_gex_tuples(&t, raw);
    // The builder must not change its input. The table holds NaN, so this check also relies on a
    // table equality in which NaN matches NaN.
    EXPECT_EQ(t, before);
    ASSERT_EQ(rows.size(), 2u);  // 100 and 115 hold nothing
    EXPECT_EQ(real(value_of(rows[0], raw, "strike")), 105.0);
    EXPECT_NEAR(real(value_of(rows[0], raw, "call_iv")), 0.18, 1e-12);
    EXPECT_TRUE(sql::is_null(value_of(rows[0], raw, "put_iv")));  // missing column
    EXPECT_EQ(real(value_of(rows[0], raw, "vex")), 0.0);           // missing value filled
    // net_gex is NaN at 110 and is written as 0: exposures are filled, whereas an IV that is
    // missing or negative is stored as NULL.
    EXPECT_EQ(real(value_of(rows[1], raw, "gex_oi")), 0.0);
    EXPECT_TRUE(sql::is_null(value_of(rows[1], raw, "call_iv")));  // negative IV is unknown
    EXPECT_EQ(real(value_of(rows[1], raw, "gex_oi_call")), 1.0);

    // The pre-computed family stores no call_gex: a strike holding only that is dropped.
    const auto& pre = strike_greeks_columns_for(true);
    StrikeTable only_call = StrikeTable::from_strikes({100});
    only_call.set_column("call_gex", std::vector<double>{4.0});
    EXPECT_TRUE(build_gex_tuples(&only_call, pre).empty());

    // No table and an empty table both mean no rows and are not errors. A column list without
    // strike is one, since such a row could not be placed.
    EXPECT_TRUE(build_gex_tuples(nullptr, raw).empty());
    StrikeTable empty;
    EXPECT_TRUE(build_gex_tuples(&empty, raw).empty());
    const std::string_view no_strike[] = {"gex_oi"};
    EXPECT_THROW(build_gex_tuples(&t, no_strike), RowBuildError);
}

TEST(HistoryRows, OpenInterestSidesStayUnknown) {
    struct Case {
        sql::Value in;
        std::optional<std::int64_t> out;
    };
    // A fraction is cut off, not rounded: 12.9 gives 12. A real zero stays 0, while NaN, infinity,
    // NULL and text that is no number give nullopt, so unknown cannot be mistaken for zero.
    const Case cases[] = {
        {120.0, 120}, {12.9, 12}, {0.0, 0}, {std::string("37"), 37}, {std::string("abc"), std::nullopt},
        {NaN, std::nullopt}, {std::numeric_limits<double>::infinity(), std::nullopt}, {sql::null_value(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(oi_to_db(c.in), c.out);

    // Only the put side is unknown. The strike is still written, with 120 and an empty put cell.
    OiData ladder{{100.0, StrikeOi{120.0, NaN}}};
    auto tuples = build_oi_tuples(&ladder);
    ASSERT_EQ(tuples.size(), 1u);
    EXPECT_EQ(tuples[0], (OiTuple{100.0, 120, std::nullopt}));
    EXPECT_TRUE(build_oi_tuples(nullptr).empty());

    // Two rows for one strike: the second replaces both sides together, so 120 and NULL become 5
    // and 0.
    auto back = oi_rows_to_dict({{100.0, std::int64_t{120}, sql::null_value()}, {100.0, std::int64_t{5}, std::int64_t{0}}});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[100.0].call_oi, 5.0);  // later row wins
    EXPECT_EQ(back[100.0].put_oi, 0.0);
    auto unknown = oi_rows_to_dict({{100.0, std::int64_t{120}, sql::null_value()}});
    // NULL is read back as NaN, the same form the unknown put side had before build_oi_tuples
    // stored it.
    EXPECT_TRUE(std::isnan(unknown[100.0].put_oi));
}

// Rising ladders skip the search; every other order must read as the plain keyed insert does.
TEST(HistoryRows, OiLadderInAnyOrderReadsAsAKeyedInsert) {
    // The lists cover no rows, rising order, mixed order, repeated strikes, the two zeros, and NaN
    // in the middle, at the start and before a later drop and repeat. NaN breaks ordinary
    // ordering, so a shortcut that only checks for rising strikes could go wrong there.
    const std::vector<std::vector<double>> cases = {
        {},
        {100.0, 105.0, 110.0},
        {110.0, 100.0, 105.0},
        {100.0, 105.0, 105.0, 110.0, 100.0},
        {-0.0, 0.0, 5.0},
        {100.0, NaN, 105.0, 95.0},
        {NaN, 100.0, NaN, 110.0},
        {100.0, 110.0, NaN, 120.0, 90.0, 120.0},
    };
    // NaN == NaN is false, so two NaN keys need a case of their own to count as equal.
    auto same_key = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b && !std::isnan(b); };
    for (const auto& strikes : cases) {
        std::vector<OiRow> rows;
        OiData expected;
        for (std::size_t i = 0; i < strikes.size(); ++i) {
            const auto n = static_cast<std::int64_t>(i);
            // A text strike parses as a number does.
            const bool text = i == 0 && strikes[i] > 0.0;
            rows.emplace_back();
            // Only a positive first strike goes in as text, for example 100 as 100.000000. The
            // test is false for -0.0 and NaN, which stay numbers.
            rows.back().strike = text ? sql::Value(fmt::format("{:.6f}", strikes[i])) : sql::Value(strikes[i]);
            // The row index is stored as the call side and 100 plus the index as the put side, so
            // the result shows which row won. In the fourth list strike 100 occurs at rows 0 and 4
            // and must end with 4 and 104.
            rows.back().call_oi = n;
            rows.back().put_oi = std::int64_t{100} + n;
            expected[strikes[i]] = StrikeOi{static_cast<double>(n), 100.0 + static_cast<double>(n)};
        }
        const OiData got = oi_rows_to_dict(rows);
        ASSERT_EQ(got.size(), expected.size()) << "case of " << strikes.size() << " rows";
        // Both containers are walked in step, so order counts as well as content. The size check
        // above has to be fatal, or e could run past its end.
        for (auto g = got.begin(), e = expected.cbegin(); g != got.end(); ++g, ++e) {
            EXPECT_TRUE(same_key(g->first, e->first)) << g->first << " vs " << e->first;
            // -0.0 == 0.0 is true, so only the sign bit shows which of the two zeros was kept as
            // the key.
            EXPECT_EQ(std::signbit(g->first), std::signbit(e->first));
            EXPECT_EQ(g->second.call_oi, e->second.call_oi) << "at strike " << g->first;
            EXPECT_EQ(g->second.put_oi, e->second.put_oi) << "at strike " << g->first;
        }
    }
}

class HistoryOiLadder : public ::testing::Test {
protected:
    // Each test starts with a new file of the raw family, so no ladder is left over from another
    // test.
    void SetUp() override {
        db = sql::Database(dir / "f.db");
        history_schema::create_tables_on_connection(db, false, false, "SPX");
    }
    // Inserts a snapshot row naming `expiration` and writes `ladder` with it.
    void frame(const std::optional<std::string>& expiration, const std::vector<OiTuple>& ladder) {
        // Shared by the tests of the fixture, so the texts t1, t2 and so on do not repeat within a
        // file. The snapshots table refuses a second row with the same timestamp.
        static int n = 0;
        db.execute("INSERT INTO snapshots (timestamp, spot_price, oi_expiration) VALUES (?, 1, ?)",
                   {"t" + std::to_string(++n), sql::text_or_null(expiration)});
        // The row id must be the one of the snapshot just inserted; another insert on this
        // connection in between would tie the ladder to the wrong row.
        write_oi(db, db.last_insert_rowid(), ladder, expiration);
    }
    std::vector<double> strikes() {
        std::vector<double> out;
        for (auto& r : db.query_rows("SELECT strike FROM open_interest ORDER BY strike")) out.push_back(*sql::as_real(r[0]));
        return out;
    }
    // Declared before db, so db is destroyed first and the file is closed by the time the
    // directory goes away.
    test::TempDir dir;
    sql::Database db;
};

TEST_F(HistoryOiLadder, NewExpirationReplacesSameMerges) {
    test::LogCapture logs;
    frame("20260109", {{100, 1, 1}, {105, 2, 2}});  // first ladder: nothing to replace
    frame("20260109", {{100, 3, std::nullopt}});     // same expiration: merged
    EXPECT_EQ(strikes(), (std::vector<double>{100, 105}));
    // The merge replaces the row of strike 100 whole: the put side was 1 and is now NULL, not kept
    // from the earlier frame.
    EXPECT_TRUE(sql::is_null(*db.query_value("SELECT put_oi FROM open_interest WHERE strike = 100")));
    frame(std::nullopt, {{110, 1, 1}});  // no expiration named: merged without a check
    EXPECT_EQ(strikes(), (std::vector<double>{100, 105, 110}));
    // The frame just before named no expiration, yet the log line below names 20260109: the
    // comparison reaches back to the last expiration that was named.
    frame("20260112", {{200, 1, 1}});
    EXPECT_EQ(strikes(), (std::vector<double>{200}));
    EXPECT_EQ(logs.count("[HISTORY] OI ladder for 20260112 replaces 20260109's"), 1);
}

TEST_F(HistoryOiLadder, ExpiredLadderIsNeverMergedIntoANewExpiration) {
    frame("20260109", {{100, 1, 1}, {105, 2, 2}});
    // If this frame alone made 20260112 the ladder's expiration, the next one would look like a
    // repeat and 200 would be merged with the stale 100 and 105.
    frame("20260112", {});  // names the new expiration but brings no ladder
    frame("20260112", {{200, 1, 1}});
    EXPECT_EQ(strikes(), (std::vector<double>{200}));
}

TEST_F(HistoryOiLadder, OlderFileFallsBackToThePreviousSnapshot) {
    // This row goes in without write_oi, so the only hint of the ladder's expiration is the
    // snapshot inserted next. 20260108 differs from 20260109, and strike 100 must go.
    db.exec("INSERT INTO open_interest VALUES (100, 1, 1)");
    db.exec("INSERT INTO snapshots (timestamp, spot_price, oi_expiration) VALUES ('old', 1, '20260108')");
    frame("20260109", {{200, 1, 1}});
    EXPECT_EQ(strikes(), (std::vector<double>{200}));
}

TEST(HistoryRows, ExpirySampleTuples) {
    auto curve = std::make_shared<ExposureCurve>();
    curve->strikes = {100, 105};
    // The value at 100 is zero, so only 105 gives a row.
    curve->values = {0.0, 2.5};
    ExpiryBundle vanna;
    vanna.curves[CurveKey::Vanna] = curve;
    auto rows = build_expiry_strike_tuples(vanna, "vanna");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(real(rows[0][0]), 105.0);
    EXPECT_EQ(real(rows[0][*es_index("vex")]), 2.5);
    EXPECT_EQ(real(rows[0][*es_index("charm")]), 0.0);
    // A single point is not enough for a curve: 2.5 is not zero, and still no row comes out.
    // Strikes and values of different lengths, tried next, throw instead.
    auto short_curve = std::make_shared<ExposureCurve>();
    short_curve->strikes = {100};
    short_curve->values = {2.5};
    vanna.curves[CurveKey::Vanna] = short_curve;
    EXPECT_TRUE(build_expiry_strike_tuples(vanna, "vanna").empty());
    auto bad = std::make_shared<ExposureCurve>();
    bad->strikes = {1, 2};
    bad->values = {1};
    vanna.curves[CurveKey::Vanna] = bad;
    EXPECT_THROW(build_expiry_strike_tuples(vanna, "vanna"), RowBuildError);
    EXPECT_THROW(build_expiry_strike_tuples(vanna, "nope"), RowBuildError);

    ExpiryBundle gex;
    auto table = StrikeTable::from_strikes({100, 105});
    table.set_column("net_gex", std::vector<double>{1.0, 0.0});
    gex.gex_data = share(table);
    gex.call_wall = 110.0;
    auto level = build_expiry_level_tuple(gex, "gex", "next", "2026-01-09T15:00:00+00:00");
    // Cell 3 is the call wall; cells 4 to 6 belong to levels the bundle never set and stay NULL.
    ASSERT_EQ(level.size(), 7u);
    EXPECT_EQ(real(level[3]), 110.0);
    EXPECT_TRUE(sql::is_null(level[4]) && sql::is_null(level[5]) && sql::is_null(level[6]));
    auto gex_rows = build_expiry_strike_tuples(gex, "gex");
    ASSERT_EQ(gex_rows.size(), 1u);
    // Unlike build_oi_tuples, which keeps an unknown side as NULL, the expiry rows store 0 for it.
    EXPECT_EQ(real(gex_rows[0][*es_index("call_oi")]), 0.0);  // missing OI is 0 here
    ExpiryBundle charm;
    auto charm_level = build_expiry_level_tuple(charm, "charm", "weekly", "x");
    EXPECT_TRUE(sql::is_null(charm_level[3]) && sql::is_null(charm_level[6]));

    test::TempDir dir;
    sql::Database db(dir / "f.db");
    history_schema::create_tables_on_connection(db, false, false, "SPX");
    // The middle sample has a level but no strikes, so level ids 1 and 3 own strike rows and 2
    // owns none. The first and third are identical, which shows that a repeated source, category
    // and time is accepted as a new level.
    write_expiry_samples(db, {{level, gex_rows}, {charm_level, {}}, {level, gex_rows}});
    EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM expiry_levels"), 3);
    EXPECT_EQ(test::count_rows(db, "SELECT COUNT(DISTINCT level_id) FROM expiry_strikes"), 2);
    EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM expiry_strikes WHERE level_id = 2"), 0);
}

TEST(HistoryRows, SampleFrameFromBlockOrTable) {
    EXPECT_EQ(es_index("strike"), 0u);
    EXPECT_EQ(es_index("call_oi"), 10u);
    EXPECT_EQ(es_index("put_oi"), 11u);
    const std::size_t n = EXPIRY_STRIKES_COLUMNS.size();
    // The block is laid out row after row with n cells each, so column c of row r sits at r * n +
    // c. Strike 105 is therefore at block[n].
    std::vector<double> block(2 * n, 0.0);
    block[0] = 100;
    block[*es_index("gex_state")] = 1.5;
    block[n] = 105;
    block[n + *es_index("gex_state")] = -2.0;
    ExpirySample sample(block, 2);
    const std::string_view cols[] = {"strike", "gex_state"};
    const std::map<std::string, std::string, std::less<>> rename{{"gex_state", "net_gex_state"}};
    auto from_block = sample_frame(sample, cols, rename);
    // Reading columns straight from the block must not build the table as a side effect.
    EXPECT_FALSE(sample.strikes_df_built());
    EXPECT_EQ(from_block.column_names(), (std::vector<std::string>{"strike", "net_gex_state"}));
    EXPECT_EQ(from_block.column("net_gex_state"), (std::vector<double>{1.5, -2.0}));

    const StrikeTable* first = &sample.strikes_df();
    EXPECT_EQ(first, &sample.strikes_df());  // built once, then kept
    // A sample that holds only a table has to give the same frame as one that holds only a block,
    // including the renamed column.
    auto from_table = sample_frame(ExpirySample::from_table(sample.strikes_df()), cols, rename);
    EXPECT_EQ(from_table, from_block);
    // A default sample has neither block nor table, so there is nothing to build from.
    EXPECT_THROW(ExpirySample().strikes_df(), RowBuildError);
    const std::string_view bad[] = {"nope"};
    EXPECT_THROW(sample_frame(sample, bad), RowBuildError);
}

}  // namespace
}  // namespace pelko::history_rows
