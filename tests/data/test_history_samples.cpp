/*
 * Follows per-expiry samples from the rows of a day file to the snapshots and bundles a reader
 * gets. DayFile writes the rows, the manager gathers them into one series for each source and
 * category, and a snapshot carries from each series the latest sample that is not newer than
 * itself. The series index is kept between calls: it grows only after a flag is raised and is read
 * afresh on a new connection. HistoryProbe lets the tests see and set that inner state. Files that
 * lack the tables are covered too, as is the rebuilding of a bundle from a single sample.
 */
#include "data/history_manager.h"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "data/history_probe.h"
#include "support/history_fixtures.h"

namespace pelko {
namespace {

using detail::HistoryProbe;

namespace fs = std::filesystem;
using test::DayFile;

std::string ts_at(int seconds) { return format_utc(test::at("2026-01-09T14:30:00+00:00") + seconds); }

// Names the cells of the sample rows below, in this order. put_oi is not among them, so it is NULL
// in the file.
const std::vector<std::string> GEX_COLS = {"strike", "gex_oi", "gex_vol", "call_oi"};

// Samples of one file: gex/90d at 10 s and twice at 30 s, gex/next at 30 s, gex_state/90d at 20 s;
// ticks at 0, 10, 20 and 40 s.
void write_samples(DayFile& f) {
    f.sample("gex", "90d", ts_at(10), {{"call_wall", 6010.0}}, GEX_COLS, {{5000.0, 1.0, 2.0, 100.0}});
    f.sample("gex", "90d", ts_at(30), {{"call_wall", 6030.0}}, GEX_COLS, {{5000.0, 3.0, 4.0, 100.0}});
    // Same series and same time as the line before, so only the order of insertion makes 6031 the
    // later one. Swapping the two lines would change what the tick at 40 s shows.
    f.sample("gex", "90d", ts_at(30), {{"call_wall", 6031.0}}, GEX_COLS, {{5000.0, 5.0, 6.0, 100.0}});
    f.sample("gex", "next", ts_at(30), {{"call_wall", 6100.0}}, GEX_COLS, {{5100.0, 1.0, 1.0, 1.0}});
    f.sample("gex_state", "90d", ts_at(20), {{"state_call_wall", 6020.0}}, {"strike", "gex_state"},
             {{5000.0, 1.5}, {5005.0, -0.5}});
    // The tests address these ticks by index: 0 lies before the samples, 1 and 2 at the times of a
    // sample, and 3 after the last.
    for (int s : {0, 10, 20, 40}) f.snapshot(ts_at(s), {{"net_gamma", 1.0}});
}

// Gives nullopt both for a series the snapshot does not carry and for a wall that is unknown, so a
// test that must tell them apart looks at expiry_bundles itself.
std::optional<double> call_wall_of(const DataPackage& s, const std::string& src, const std::string& cat) {
    auto it = s.expiry_bundles.find({src, cat});
    if (it == s.expiry_bundles.end()) return std::nullopt;
    return it->second->call_wall.opt();
}

TEST(HistorySamples, EachTickCarriesTheLatestSampleAtOrBeforeIt) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    {
        DayFile f(hm->current_file(), true);
        write_samples(f);
    }
    // Before every sample: nothing offered.
    auto before = hm->get_snapshot_at_index(0);
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(before->expiry_bundles.empty());
    EXPECT_TRUE(before->available_expiries.empty());

    // At a sample's own time: that sample.
    auto at = hm->get_snapshot_at_index(1);
    ASSERT_FALSE(at->expiry_bundles.empty());
    EXPECT_EQ(call_wall_of(*at, "gex", "90d"), 6010.0);
    // The gex_state sample is from 20 s and this tick from 10 s. A later sample must not leak into
    // an earlier tick.
    EXPECT_EQ(at->expiry_bundles.count({"gex_state", "90d"}), 0u);
    // No zero sample was written, yet zero is listed as soon as its source has a sample, and it
    // comes first.
    EXPECT_EQ(at->available_expiries.at("gex"), (std::vector<std::string>{"zero", "90d"}));

    auto mid = hm->get_snapshot_at_index(2);
    // This tick is at 20 s and the next gex/90d sample at 30 s, so the one from 10 s still holds.
    EXPECT_EQ(call_wall_of(*mid, "gex", "90d"), 6010.0);
    const auto& state = mid->expiry_bundles.at({"gex_state", "90d"});
    ASSERT_TRUE(state->state_levels.has_value());
    // The sum of gex_state over the strikes: 1.5 - 0.5 = 1.0.
    EXPECT_EQ(state->state_levels->net_gamma, 1.0);
    EXPECT_EQ(state->state_levels->call_wall, 6020.0);
    EXPECT_EQ(state->state_levels->zero_gamma, std::nullopt);

    // After the last sample, however old: the last; of two at the same time, the later one.
    auto after = hm->get_snapshot_at_index(3);
    EXPECT_EQ(call_wall_of(*after, "gex", "90d"), 6031.0);
    EXPECT_EQ(call_wall_of(*after, "gex", "next"), 6100.0);
    // 90d was written before next, so the order of the list does not follow the order of
    // recording.
    EXPECT_EQ(after->available_expiries.at("gex"), (std::vector<std::string>{"zero", "next", "90d"}));
    EXPECT_EQ(after->available_expiries.at("gex_state"), (std::vector<std::string>{"zero", "90d"}));

    const auto& gex = after->expiry_bundles.at({"gex", "90d"});
    ASSERT_NE(gex->gex_data, nullptr);
    // Both members point to the same table, not to two equal copies.
    EXPECT_EQ(gex->gex_data, gex->options_data);
    EXPECT_EQ(gex->gex_data->column_names(), (std::vector<std::string>{"strike", "net_gex", "net_gex_vol", "call_gex",
                                                                        "put_gex", "call_oi", "put_oi"}));
    EXPECT_EQ(gex->gex_data->column("net_gex"), (std::vector<double>{5.0}));
    EXPECT_EQ(gex->gex_data->column("put_oi"), (std::vector<double>{0.0}));  // NULL reads as 0
    EXPECT_TRUE(gex->pflip.is_null());
    EXPECT_FALSE(gex->put_wall.has_value());  // a NULL wall stays unknown
}

TEST(HistorySamples, LoadingIsIncrementalAndBelongsToOneConnection) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    // The writer stays open during the test, so rows can be added after the manager has already
    // read the file.
    auto f = std::make_unique<DayFile>(hm->current_file(), true);
    f->snapshot(ts_at(0));
    // The higher strike is written first, so the ascending order seen below must come from the
    // reading side.
    f->sample("gex", "90d", ts_at(0), {}, GEX_COLS, {{5000.0, 1.0, sql::Value{}, 1.0}, {4995.0, 2.0, 3.0, 1.0}});
    // A level row without strike rows is no sample, but the cursor moves past it.
    f->db.execute("INSERT INTO expiry_levels (source, category, timestamp) VALUES ('gex', '90d', ?)", {ts_at(5)});
    // The highest level id in the file. If the cursor stopped at the last usable sample instead,
    // this row would be looked at again on each load.
    const std::int64_t orphan = f->db.last_insert_rowid();

    auto first = hm->get_expiry_samples();
    ASSERT_EQ(first.size(), 1u);
    const auto& series = first.at({"gex", "90d"});
    ASSERT_EQ(series.samples.size(), 1u);
    EXPECT_EQ(HistoryProbe::samples_max_id(*hm), orphan);
    const auto& block = *series.samples[0]->block();
    ASSERT_EQ(series.samples[0]->block_rows(), 2u);
    EXPECT_EQ(block[0], 4995.0);   // ascending strike
    // Twelve cells for each strike: 5000 is the second row and gex_vol is column 2, so the cell is
    // at 12 + 2 = 14.
    EXPECT_EQ(block[12 + 2], 0.0);  // the NULL gex_vol of 5000
    // Held so that the later checks can compare pointers and tell a kept sample from one that was
    // read again.
    const auto kept = series.samples[0];

    // A new sample is read only once the recording path has raised the flag.
    f->sample("gex", "90d", ts_at(20), {}, GEX_COLS, {{5000.0, 9.0, 9.0, 9.0}});
    // The row is already in the file, but with the flag down the index is returned as it was.
    EXPECT_EQ(hm->get_expiry_samples().at({"gex", "90d"}).samples.size(), 1u);
    HistoryProbe::mark_samples_dirty(*hm);
    // auto copies the series out of the returned map, so it stays valid after this statement.
    auto grown = hm->get_expiry_samples().at({"gex", "90d"});
    ASSERT_EQ(grown.samples.size(), 2u);
    EXPECT_EQ(grown.samples[0], kept);  // earlier samples unchanged, the new one at the end
    EXPECT_EQ(grown.timestamps, (std::vector<std::string>{ts_at(0), ts_at(20)}));
    // Loading lowers the flag again; otherwise each later call would query the file.
    EXPECT_FALSE(HistoryProbe::samples_dirty(*hm));

    // clear_cache leaves the index alone; a new connection reads it again from the start.
    HistoryProbe::clear_cache(*hm);
    EXPECT_EQ(hm->get_expiry_samples().at({"gex", "90d"}).samples[0], kept);
    HistoryProbe::disconnect(*hm);
    auto reread = hm->get_expiry_samples().at({"gex", "90d"});
    ASSERT_EQ(reread.samples.size(), 2u);
    // The contents are the same but the object is new, which proves that the file was read again.
    EXPECT_NE(reread.samples[0], kept);
}

TEST(HistorySamples, FileWithoutTheTablesHasNoSamples) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    const fs::path old = dir / "old.db";
    {
        // This file has only a snapshots table: no expiry tables and no strike_greeks.
        DayFile f(old, "CREATE TABLE snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT, spot_price REAL,"
                       " net_gamma REAL, pflip REAL, call_wall REAL, put_wall REAL)");
        f.snapshot(ts_at(0));
    }
    test::view_file(*hm, old, test::READERS_TODAY);
    // A read-only connection cannot add the missing tables, so the reader has to cope without
    // them.
    HistoryProbe::reopen_read_only(*hm, old);
    test::LogCapture logs;
    EXPECT_TRUE(hm->get_expiry_samples().empty());
    EXPECT_TRUE(HistoryProbe::present_strike_greeks_columns(*hm).empty());
    auto s = hm->get_snapshot_at_index(0);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->expiry_bundles.empty());
    EXPECT_EQ(s->gex_data->column_count(), 0u);
    // An older file is a normal case, so its missing tables must not be reported as errors.
    EXPECT_FALSE(logs.contains("[HISTORY]", "ERROR")) << logs.dump();
}

TEST(HistorySamples, RebuildGivesTheLiveShapeOfEachKind) {
    using history_rows::ExpirySample;
    // Block columns in registry order: strike, gex_oi, gex_vol, gex_state, gamma_state, vex, charm, dex,
    // gex_oi_call, gex_oi_put, call_oi, put_oi.
    std::vector<double> block = {5000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                 5010, 1, 2, 3, 4, -5, 6, 7, 8, 9, 10, 11};
    // Each column has its own value, so a wrong column shows up at once. Only vex differs between
    // the strikes, 5 and -5.
    ExpirySample sample(block, 2);
    sample.call_wall = 6050.0;

    // vanna is a source of the curve kind: its values come from the vex column and no table is
    // made.
    auto curve_bundle = HistoryManager::reconstruct_expiry_bundle("vanna", sample, 5000.0);
    ASSERT_NE(curve_bundle, nullptr);
    EXPECT_EQ(curve_bundle->gex_data, nullptr);
    const auto& curve = curve_bundle->curves.at(CurveKey::Vanna);
    EXPECT_EQ(curve->strikes, (std::vector<double>{5000, 5010}));
    EXPECT_EQ(curve->values, (std::vector<double>{5, -5}));
    EXPECT_FALSE(curve->level.has_value());  // a vanna curve has no level, live or replayed
    EXPECT_EQ(curve->spot_price, 5000.0);

    auto frame = HistoryManager::reconstruct_expiry_bundle("gamma_state", sample, std::nullopt);
    EXPECT_EQ(frame->gex_data->column_names(), (std::vector<std::string>{"strike", "gamma_state"}));
    // gamma_state gives both shapes, a table and a cumulative curve.
    EXPECT_EQ(frame->curves.count(CurveKey::CumGamma), 1u);

    auto gex = HistoryManager::reconstruct_expiry_bundle("gex", sample, std::nullopt);
    EXPECT_EQ(gex->gex_data->column("call_gex"), (std::vector<double>{8, 8}));
    EXPECT_EQ(gex->call_wall.opt(), 6050.0);
    EXPECT_TRUE(gex->max_pain.is_null());

    // The same rebuild from a ready table.
    auto from_table = ExpirySample::from_table(sample.strikes_df());
    auto state = HistoryManager::reconstruct_expiry_bundle("gex_state", from_table, std::nullopt);
    EXPECT_EQ(state->gex_data->column("net_gex_state"), (std::vector<double>{3, 3}));
    // Net gamma is added up from the gex_state column, 3 + 3 = 6, just as it is for a sample read
    // from a file.
    EXPECT_EQ(state->state_levels->net_gamma, 6.0);

    // No rows in a block and no rows in a table both give no bundle. In the last check the sample
    // is good, so the unknown source name alone decides.
    EXPECT_EQ(HistoryManager::reconstruct_expiry_bundle("gex", ExpirySample(std::vector<double>{}, 0), 1.0), nullptr);
    EXPECT_EQ(HistoryManager::reconstruct_expiry_bundle("gex", ExpirySample::from_table(StrikeTable{}), 1.0), nullptr);
    EXPECT_EQ(HistoryManager::reconstruct_expiry_bundle("unheard_of", sample, 1.0), nullptr);
}

TEST(HistorySamples, PresentStrikeGreeksColumnsAreProbedOncePerConnection) {
    test::TempDir dir;
    auto hm = test::readers_manager(dir.path());
    const fs::path old = dir / "old.db";
    {
        DayFile f(old, "CREATE TABLE strike_greeks (snapshot_id INTEGER, strike REAL, gex_oi REAL)");
    }
    test::view_file(*hm, old, test::READERS_TODAY);
    HistoryProbe::reopen_read_only(*hm, old);
    EXPECT_EQ(HistoryProbe::present_strike_greeks_columns(*hm),
              (std::set<std::string, std::less<>>{"snapshot_id", "strike", "gex_oi"}));
    {
        // The column is added through a second connection while the manager keeps its own, so the
        // manager gets no sign of the change.
        sql::Database db(old);
        db.exec("ALTER TABLE strike_greeks ADD COLUMN vex REAL");
    }
    EXPECT_EQ(HistoryProbe::present_strike_greeks_columns(*hm).count("vex"), 0u);  // same connection: cached
    // A new connection drops the remembered set. Code that adds columns must reconnect before it
    // relies on this list.
    HistoryProbe::reopen_read_only(*hm, old);
    EXPECT_EQ(HistoryProbe::present_strike_greeks_columns(*hm).count("vex"), 1u);
}

}  // namespace
}  // namespace pelko
