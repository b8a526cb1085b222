/*
 * Feeds hand-built expiry bundles and recorded samples through ExpiryHeatmapSurfaces and checks
 * which series, items, spots and levels come out. Bundles reach the live side through accumulate,
 * which goes by fetch stamps; recorded samples reach the history side through load_history, which
 * takes spots from the same-day heatmaps. Both sides are read back through surfaces, whose two
 * flags choose live, history or both, and seed_live copies part of the history into the live side.
 * The flip function is injected, so a test can note the streams it was asked for or share one
 * calculator between a live and a replaying object.
 */
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "managers/expiry_chain_fixture.h"
#include "managers/expiry_heatmap.h"
#include "support/clocks.h"

namespace pelko {
namespace {

// Fills recorded columns that hold NULL. It compares unequal to itself, so no expected value below
// may contain it.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using Keys = std::set<ExpirySurfaceKey>;

// A flip without debounce (the running sum's minimum) that notes the streams it was asked in.
struct FlipSpy {
    // Grows by one with every call and is never emptied by the spy, so a test that counts calls
    // has to clear it first.
    std::vector<FlipKey> streams;
    BundleFlipFn fn() {
        // Captures the spy by pointer, so the spy must outlive the surfaces object that holds the
        // function; the tests declare it first for that reason.
        return [this](std::span<const double> s, std::span<const double> v, const FlipKey& k) -> std::optional<double> {
            streams.push_back(k);
            // The curve must not be empty, since an empty one would still index element 0. Equal
            // minima give the lowest index. For net values -1, -2, 1 the running sums are -1, -3,
            // -2, so the flip is the middle strike, 6000.
            return s[static_cast<std::size_t>(std::min_element(v.begin(), v.end()) - v.begin())];
        };
    }
};

// Both lists need three values, one per strike. Leaving vol out gives a table with no net_gex_vol
// column at all, which is a different input from a column full of NaN; the tests use both.
ExpiryBundlePtr gex_bundle(std::vector<double> net, std::optional<std::vector<double>> vol = std::nullopt) {
    auto b = std::make_shared<ExpiryBundle>();
    StrikeTable t = StrikeTable::from_strikes({5990, 6000, 6010});
    t.set_column("net_gex", std::move(net));
    if (vol) t.set_column("net_gex_vol", std::move(*vol));
    b->gex_data = share(std::move(t));
    b->call_wall = 6010.0;
    // An explicit null wall has to come out as an absent level, not as 0.
    b->put_wall = Tri<double>::null();
    return b;
}
// The two lists may differ in length on purpose: nothing is checked here, so a test can see how
// the code under test pairs them.
ExpiryBundlePtr curve_bundle(CurveKey key, std::vector<double> strikes, std::vector<double> values) {
    auto b = std::make_shared<ExpiryBundle>();
    auto c = std::make_shared<ExposureCurve>();
    c->strikes = std::move(strikes);
    c->values = std::move(values);
    b->curves[key] = c;
    return b;
}

// Drops the items and the order, so tests can compare which surfaces exist separately from what
// they hold.
Keys keys_of(const ExpirySurfaceViews& v) {
    Keys out;
    for (const auto& [k, view] : v) out.insert(k);
    return out;
}

TEST(ExpiryHeatmapPoints, TargetsPerSource) {
    FlipSpy spy;
    ExpiryHeatmapSurfaces s(spy.fn());
    auto state = std::make_shared<ExpiryBundle>();
    {
        StrikeTable t = StrikeTable::from_strikes({6000, 6010});
        t.set_column("net_gex_state", std::vector<double>{1, -1});
        state->gex_data = share(std::move(t));
        // Of these four values only 6010 shows up in the item levels checked at the end of the
        // test; 6005 and 0.0 do not.
        state->state_levels = StateLevels{6005.0, 6010.0, std::nullopt, 0.0};
    }
    struct Case {
        const char* source;
        ExpiryBundlePtr bundle;
        std::vector<std::string_view> series;
    };
    // Each row names the series expected, in order. A weighting appears only if some value in it
    // is neither missing throughout nor zero throughout: one NaN among zeros is enough, three NaNs
    // are not. A delta curve of zeros gives nothing, and charm gives nothing even from a non-zero
    // curve of its own.
    const Case cases[] = {
        {"gex", gex_bundle({-1, -2, 1}, std::vector<double>{1, 0, 0}), {"gex_heatmap_series", "gex_heatmap_series_oi"}},
        // The raw feed's dishes have no volume weighting, live (no column) or replayed (NULLs).
        {"gex", gex_bundle({-1, -2, 1}), {"gex_heatmap_series_oi"}},
        {"gex", gex_bundle({-1, -2, 1}, std::vector<double>{NaN, NaN, NaN}), {"gex_heatmap_series_oi"}},
        {"gex", gex_bundle({0, 0, 0}, std::vector<double>{0, NaN, 0}), {"gex_heatmap_series"}},  // NaN is a value
        {"gex_state", state, {"gex_heatmap_series_state"}},
        {"vanna", curve_bundle(CurveKey::Vanna, {6000, 6010, 6000}, {1, 2, 3, 4}), {"vanna_heatmap_series"}},
        {"delta", curve_bundle(CurveKey::Delta, {6000}, {0}), {}},
        {"delta", curve_bundle(CurveKey::Vanna, {6000}, {1}), {}},  // not its own curve
        {"charm", curve_bundle(CurveKey::Charm, {6000}, {1}), {}},
        {"gex", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.series));
        // The spy is shared by all rows, so without this the call count below would add up over
        // the table.
        spy.streams.clear();
        const auto points = s.expiry_hm_points(c.source, c.bundle.get(), 100.0, 6001.0, FlipKey{"gex", "next"});
        std::vector<std::string_view> series;
        for (const auto& [key, item] : points) {
            series.push_back(key);
            EXPECT_EQ(item.epoch, 100.0);
            EXPECT_EQ(item.spot, 6001.0);
        }
        // Compares vectors, so the order counts too: the volume weighting comes before the
        // open-interest one.
        EXPECT_EQ(series, c.series);
        if (c.source == std::string_view("gex") && !points.empty()) {
            EXPECT_EQ(spy.streams.size(), 1u);  // one flip for both weightings
            // When both weightings are present this is the open-interest item.
            const LiveHeatmapLevels& lv = *points.back().second.levels;
            EXPECT_EQ(lv.call_wall, 6010.0);
            EXPECT_EQ(lv.put_wall, std::nullopt);
            EXPECT_TRUE(lv.zero_gamma.has_value());
        }
    }
    const auto st = s.expiry_hm_points("gex_state", state.get(), 1.0, 1.0, FlipKey{"x"});
    EXPECT_EQ(st[0].second.levels, (LiveHeatmapLevels{std::nullopt, 6010.0, std::nullopt}));
    // Index 5 is the vanna row, so a row inserted above it in the table shifts this lookup. Its
    // pairs are 6000:1, 6010:2, 6000:3; the fourth value has no strike, and the 3 replaces the 1.
    const auto vn = s.expiry_hm_points("vanna", cases[5].bundle.get(), 1.0, 1.0, FlipKey{"x"});
    EXPECT_FALSE(vn[0].second.levels.has_value());
    EXPECT_EQ(*vn[0].second.axis, (std::vector<double>{6000, 6010}));  // pairing stops at the shorter list
    EXPECT_EQ(*vn[0].second.values, (std::vector<double>{3, 2}));      // a repeated strike keeps its later value
}

TEST(ExpiryHeatmapLive, OneItemPerNewFetchStamp) {
    FlipSpy spy;
    ExpiryHeatmapSurfaces s(spy.fn());
    // The charm pair gets the same bundle and a valid stamp in every row, to show that it yields
    // neither a surface nor a remembered stamp.
    const ExpiryBundleKey next{"gex", "next"}, charm{"charm", "next"};
    const ExpiryBundlePtr filled = gex_bundle({-1, -2, 1}), zeros = gex_bundle({0, 0, 0});
    const UtcTime t1 = UtcTime::from_unix(1000), t2 = UtcTime::from_unix(1030), t3 = UtcTime::from_unix(1060);
    struct Row {
        ExpiryBundlePtr bundle;
        std::optional<UtcTime> stamp;
        double spot;
        std::size_t items;  // in the OI-weighted NEXT surface after the row
    };
    // The rows depend on each other and must run in this order, because each starts from the items
    // and stamps the earlier ones left. Row 4 can add an item at t2 only because row 3, without a
    // spot, did not use t2 up.
    const Row rows[] = {
        {filled, t1, 6000, 1},  {filled, t1, 6000, 1},          // the same fetch twice: one item
        {filled, t2, 0.0, 1},   {filled, t2, 6000, 2},          // no spot: not even the stamp moves
        {filled, std::nullopt, 6000, 2},                        // no stamp for the pair
        {zeros, t3, 6000, 2},   {filled, t3, 6000, 2},          // an empty dish still uses its stamp up
    };
    // Rises by 10 before each call, so row 1 runs at 2010 and row 4 at 2040, the two times checked
    // after the loop.
    double epoch = 2000;
    for (const Row& r : rows) {
        ExpiryStampMap stamps = {{charm, t3}};
        if (r.stamp) stamps[next] = *r.stamp;
        s.accumulate({{next, r.bundle}, {charm, r.bundle}}, stamps, epoch += 10, r.spot);
        const ExpirySurfaceViews v = s.surfaces(true, false);
        // Has to stop the test on failure, as the lookup on the next line throws for a missing
        // key.
        ASSERT_EQ(keys_of(v), (Keys{{"gex_heatmap_series_oi", "next"}}));
        EXPECT_EQ(v.at({"gex_heatmap_series_oi", "next"})->size(), r.items) << epoch;
    }
    const auto items = s.surfaces(true, false).at({"gex_heatmap_series_oi", "next"});
    EXPECT_EQ((*items)[0].epoch, 2010.0);  // a live item sits at its row's time
    EXPECT_EQ((*items)[1].epoch, 2040.0);
    for (const FlipKey& k : spy.streams) EXPECT_EQ(k, FlipKey(next));  // the exposure panel's stream
    // t3 was taken by the all-zero dish, though that dish added no item.
    EXPECT_EQ(s.last_stamps().at(next), t3);
    EXPECT_EQ(s.last_stamps().count(charm), 0u);
    s.accumulate({}, {{next, t1}}, 1.0, 6000);  // nothing without bundles
    EXPECT_EQ(s.last_stamps().at(next), t3);

    // Clears the stamps together with the items; a stamp left behind would make the next
    // accumulate skip a fetch it had already seen.
    s.reset_live();
    EXPECT_TRUE(s.surfaces(true, false).empty());
    EXPECT_TRUE(s.last_stamps().empty());
}

// A recorded dish as the store keeps it: every expiry_strikes column, NULL (NaN) unless given.
history_rows::ExpirySample recorded(const std::map<std::string_view, std::vector<double>>& cols) {
    // The strike column sets the row count and is required: at() throws without it. Every other
    // column given must have at least as many values.
    const std::size_t rows = cols.at("strike").size();
    const std::size_t width = EXPIRY_STRIKES_COLUMNS.size();
    std::vector<double> block(rows * width, NaN);
    // Walks the store's columns, not the caller's, so a name that is not in EXPIRY_STRIKES_COLUMNS
    // is dropped without an error and its data stays NaN.
    for (std::size_t c = 0; c < width; ++c) {
        const auto it = cols.find(EXPIRY_STRIKES_COLUMNS[c]);
        if (it == cols.end()) continue;
        // The block is row by row: with width w, row 1 of column 2 sits at w + 2.
        for (std::size_t r = 0; r < rows; ++r) block[r * width + c] = it->second[r];
    }
    return history_rows::ExpirySample(std::move(block), rows);
}

// The single strike is filler; only the epoch and the spot matter, as these items serve as the
// path from which history takes its spots.
HeatmapItem same_day(double epoch, double spot) { return HeatmapItem::from_pairs(epoch, spot, {{6000.0, 1.0}}, {}); }

TEST(ExpiryHeatmapHistory, RecordedSamplesOnTheSameDaySpotPath) {
    FlipSpy spy;
    ExpiryHeatmapSurfaces s(spy.fn());
    const double t0 = test::utc(2026, 12, 28, 15).seconds();
    auto dish = std::make_shared<const history_rows::ExpirySample>(
        recorded({{"strike", {5990, 6000, 6010}}, {"gex_oi", {-1, -2, 1}}, {"call_oi", {1, 1, 1}}}));
    auto empty = std::make_shared<const history_rows::ExpirySample>(std::vector<double>{}, 0);
    ExpirySampleIndex samples;
    // Timestamps and samples are parallel lists, so the bad time and the empty dish each take a
    // place in both.
    samples[{"gex", "next"}] = {{"2026-12-28T15:00:00+00:00", "not a time", "2026-12-28T15:10:00+00:00",
                                 "2026-12-28T15:20:00+00:00", "2026-12-28T16:00:00+00:00"},
                                {dish, dish, dish, empty, dish}};
    samples[{"charm", "next"}] = {{"2026-12-28T15:00:00+00:00"}, {dish}};
    // The spot changes at 15:05 and 15:15. The dish at 15:00 is before both and takes the first
    // spot, 6000; the one at 15:10 still gets 6000, and the one at 16:00 gets 6010.
    const std::vector<HeatmapItem> vol = {same_day(t0 + 300, 6000), same_day(t0 + 900, 6010)};

    s.load_history(samples, vol, {});
    const ExpirySurfaceViews v = s.surfaces(false, true);
    ASSERT_EQ(keys_of(v), (Keys{{"gex_heatmap_series_oi", "next"}}));
    const auto& items = *v.at({"gex_heatmap_series_oi", "next"});
    ASSERT_EQ(items.size(), 3u);  // the unparsable time and the dish without strikes skipped
    const std::pair<double, double> expected[] = {{t0, 6000}, {t0 + 600, 6000}, {t0 + 3600, 6010}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].epoch, expected[i].first);  // a replayed item sits at its stored time
        EXPECT_EQ(items[i].spot, expected[i].second);
        EXPECT_EQ(items[i].levels->zero_gamma, 6000.0);
    }
    // The prefix keeps replayed curves on a stream of their own, apart from the live one that uses
    // the bare bundle key.
    for (const FlipKey& k : spy.streams) EXPECT_EQ(k, (FlipKey{"hm_history", "gex", "next"}));

    // Without same-day history every spot is 0; the OI-weighted series stands in for the other.
    s.load_history(samples, {}, {});
    // Item 0 had spot 6000 after the first load, so reading 0 here also shows that a load replaces
    // the previous one.
    EXPECT_EQ((*s.surfaces(false, true).at({"gex_heatmap_series_oi", "next"}))[0].spot, 0.0);
    s.load_history(samples, {}, vol);
    EXPECT_EQ((*s.surfaces(false, true).at({"gex_heatmap_series_oi", "next"}))[2].spot, 6010.0);
    s.clear_history();
    EXPECT_TRUE(s.surfaces(false, true).empty());
}

// A raw-feed day replayed shows the surfaces it showed live: the record's dish appended live,
// and the same dish as the store keeps it (volume weighting NULL) rebuilt from the file.
TEST(ExpiryHeatmapHistory, RawFeedDishReplaysAsItWasShownLive) {
    test::ManualMonotonic mono;
    MultiExpiryManager manager(100, MarketClock(std::nullopt, test::fixed_clock(test::MONDAY_NOON)));
    for (const auto& [exp, data] : test::chain_of({"20261228", "20261229"})) manager.store_expiration(exp, data);
    RawExpiryRecorder recorder(mono.fn());
    const RawExpiryRecord record =
        recorder.build_raw_expiry_record(&manager, 6001.0, test::MONDAY_NOON, test::MONDAY_NOON);
    ASSERT_TRUE(record.bundles);
    GammaCalculator calc(100, 5.0, test::fixed_clock(test::MONDAY_NOON));
    FlipHolds holds;
    // Holds references to calc and holds, so both must outlive the two surfaces objects. They
    // share one set of holds, but live and replay ask under different keys.
    const BundleFlipFn flip = [&](std::span<const double> s, std::span<const double> v, const FlipKey& k) {
        return calc.flip_from_curve(holds, s, v, k);
    };
    ExpiryHeatmapSurfaces live(flip), replay(flip);
    const double epoch = test::MONDAY_NOON.seconds();
    live.accumulate(*record.bundles, *record.stamps, epoch, 6001.0);

    ExpirySampleIndex samples;
    for (const auto& [key, bundle] : *record.bundles) {
        const StrikeTable& t = *bundle->gex_data;
        // Maps the live table's column names to the stored ones. Columns not named here, the
        // volume weighting among them, stay NaN.
        history_rows::ExpirySample sample = recorded(
            {{"strike", t.column("strike")}, {"gex_oi", t.column("net_gex")}, {"gex_oi_call", t.column("call_gex")},
             {"gex_oi_put", t.column("put_gex")}, {"call_oi", t.column("call_oi")}, {"put_oi", t.column("put_oi")}});
        sample.call_wall = bundle->call_wall.opt();  // the recorded walls travel beside the strikes
        sample.put_wall = bundle->put_wall.opt();
        samples[key].timestamps.push_back(format_utc(test::MONDAY_NOON));
        samples[key].samples.push_back(std::make_shared<const history_rows::ExpirySample>(std::move(sample)));
    }
    // One point at the record's own time gives the replayed dish the live spot, 6001.
    const std::vector<HeatmapItem> path = {same_day(epoch, 6001.0)};
    replay.load_history(samples, path, {});

    const ExpirySurfaceViews shown = live.surfaces(true, false), replayed = replay.surfaces(false, true);
    // Equal key sets are required first, since the loop looks up each live key in the replayed
    // views.
    ASSERT_EQ(keys_of(shown), keys_of(replayed));
    EXPECT_EQ(keys_of(shown), (Keys{{"gex_heatmap_series_oi", "next"}, {"gex_heatmap_series_oi", "weekly"}}));
    for (const auto& [key, view] : shown) {
        const LiveHeatmapItem& a = (*view)[0];
        const LiveHeatmapItem& b = (*replayed.at(key))[0];
        // Compares the contents behind the pointers, as the two sides built their lists
        // separately.
        EXPECT_EQ(*a.axis, *b.axis);
        EXPECT_EQ(*a.values, *b.values);
        EXPECT_EQ(a.levels, b.levels);
        // Without this, two items that both lack a flip would count as equal.
        EXPECT_TRUE(a.levels->zero_gamma.has_value());
    }
}

TEST(ExpiryHeatmapChoice, LiveHistoryAndSeeding) {
    ExpiryHeatmapSurfaces s;
    const double t0 = test::utc(2026, 12, 28, 15).seconds();
    ExpirySampleIndex samples;
    // One dish serves both keys: the pair it is filed under decides whether gex_oi or dex is read.
    auto dish = std::make_shared<const history_rows::ExpirySample>(
        recorded({{"strike", {6000, 6010}}, {"gex_oi", {1, 2}}, {"dex", {3, 4}}}));
    samples[{"gex", "weekly"}] = {{"2026-12-28T15:00:00+00:00", "2026-12-28T15:30:00+00:00"}, {dish, dish}};
    samples[{"delta", "next"}] = {{"2026-12-28T15:00:00+00:00"}, {dish}};
    s.load_history(samples, {}, {});
    s.accumulate({{{"gex", "next"}, gex_bundle({1, 1, 1})}}, {{{"gex", "next"}, UtcTime::from_unix(1)}}, t0, 6000);

    const ExpirySurfaceKey live_key{"gex_heatmap_series_oi", "next"}, weekly{"gex_heatmap_series_oi", "weekly"},
        delta{"delta_heatmap_series", "next"};
    struct Case {
        bool is_live, external;
        Keys keys;
    };
    // The three keys are disjoint, so the last case, with both flags false, shows the union of the
    // two sides.
    for (const Case& c : {Case{true, false, {live_key}}, Case{false, true, {weekly, delta}},
                          Case{false, false, {live_key, weekly, delta}}}) {
        EXPECT_EQ(keys_of(s.surfaces(c.is_live, c.external)), c.keys) << c.is_live << c.external;
    }

    // A session start seeds the live side with today's recorded part, key by key.
    const auto before = s.surfaces(false, false).at(live_key);
    // Replaces the live items by history from 15:01 on. Weekly keeps its 15:30 item and loses
    // 15:00; delta, recorded only at 15:00, drops out, as does the live item itself.
    s.seed_live(t0 + 60, false);
    const ExpirySurfaceViews seeded = s.surfaces(true, false);
    EXPECT_EQ(keys_of(seeded), (Keys{weekly}));
    EXPECT_EQ(seeded.at(weekly)->size(), 1u);
    EXPECT_EQ(before->size(), 1u);  // a view handed out earlier keeps its items
    EXPECT_EQ(s.last_stamps().size(), 1u);  // stamps are not seeded
    // With the flag set nothing is seeded, although the history holds items from t0 on, and the
    // earlier seed is cleared as well.
    s.seed_live(t0, true);
    EXPECT_TRUE(s.surfaces(true, false).empty());
}

TEST(ExpiryHeatmapSpot, LastItemNotAfterTheEpoch) {
    const std::vector<HeatmapItem> vol = {same_day(100, 1.0), same_day(200, 2.0), same_day(300, 3.0)};
    const HistorySpotLookup at(vol, {});
    // Covers both sides of a boundary: 199.9 still reads the item at 100, while 200 reads its own.
    // A time before the first item gets the first spot, and one after the last gets the last.
    const std::pair<double, double> cases[] = {{50, 1.0}, {100, 1.0}, {199.9, 1.0}, {200, 2.0}, {1e9, 3.0}};
    for (auto [epoch, spot] : cases) EXPECT_EQ(at(epoch), spot) << epoch;
    // With both series empty there is no item to fall back on, and the answer is 0.
    EXPECT_EQ(HistorySpotLookup({}, {})(100), 0.0);
}

}  // namespace
}  // namespace pelko
