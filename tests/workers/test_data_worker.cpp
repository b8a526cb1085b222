// The data worker's job, run directly on the test thread: what a frame holds, its time and time to
// expiry, the dishes, Net Charm, and the failures that end a job.
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <date/tz.h>
#include <gtest/gtest.h>

#include "analytics/charm_curve.h"
#include "analytics/vanna_curve.h"
#include "support/clocks.h"
#include "support/log_capture.h"
#include "core/market_time.h"
#include "workers/data_worker.h"
#include "workers/data_worker_probe.h"
#include "support/chain_fixtures.h"
#include "workers/worker_fixtures.h"

namespace pelko {
namespace {

using test::utc;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A worker run on this thread, its results sorted into two lists.
struct Harness {
    // The calculator and the worker each get a clock fixed at the same moment, so no result
    // depends on when the test runs. The default, 15:00 UTC on 21 December, is 10:00 in New York.
    explicit Harness(UtcTime now = utc(2026, 12, 21, 15, 0))
        : calc(std::make_shared<GammaCalculator>(100, 5.0, test::fixed_clock(now))),
          worker(calc, 100, std::nullopt, test::fixed_clock(now)) {}
    // Runs the job here and collects what it put in the result box.
    void run(const WorkData& w) {
        // The job runs to its end inside this call, so the result box can be emptied straight
        // afterwards without waiting or pumping events.
        worker.process(w);
        collect();
    }
    // Results are appended, so a test that runs two jobs on one harness finds both outcomes in the
    // lists. A result without a frame counts as an error.
    void collect() {
        for (WorkerResult& r : worker.take_results()) {
            if (r.frame) frames.push_back(r.frame);
            else errors.push_back(r.error);
        }
    }
    // A job that succeeds as it stands; the tests then change the fields they are about. It sets
    // no futures price, open interest, time zone or delay.
    WorkData job(double spot = 5000.0) const {
        WorkData w;
        w.spot_price = spot;
        w.options_df = share(test::raw_option_chain());
        w.oi_expiration = "20261221";
        w.data_time = utc(2026, 12, 21, 15, 0);
        return w;
    }
    // Must stay above the worker: members are initialised in declaration order, and the worker is
    // built from this pointer.
    std::shared_ptr<GammaCalculator> calc;
    DataWorker worker;
    std::vector<DataPackagePtr> frames;
    std::vector<std::string> errors;
};

// The curve's value at each row's strike, 0.0 where the curve has none.
std::vector<double> expected_dish(const StrikeTable& gex, const ExposureCurve& curve) {
    std::map<double, double> by;
    // Strikes match only on the exact double. If the curve lists a strike twice, the later value
    // wins.
    for (std::size_t i = 0; i < curve.strikes.size(); ++i) by[curve.strikes[i]] = curve.values[i];
    std::vector<double> out;
    // Walks the table's rows in order, so the result lines up with a dish column element by
    // element.
    for (double k : gex.column("strike")) out.push_back(by.count(k) ? by[k] : 0.0);
    return out;
}

TEST(DataWorker, FrameCarriesTheLevelsTheDishesAndTheWorksInputs) {
    Harness h;
    WorkData w = h.job();
    w.futures_price = 5021.25;
    w.oi_data = OiData{{5000.0, {10.0, 20.0}}};
    h.run(w);
    ASSERT_EQ(h.frames.size(), 1u);
    ASSERT_TRUE(h.errors.empty());
    EXPECT_FALSE(h.worker.is_processing());
    const DataPackage& f = *h.frames[0];
    EXPECT_EQ(f.options_data, w.options_df) << "the chain travels on, never copied";
    ASSERT_TRUE(f.oi_data.has_value());
    EXPECT_EQ(f.oi_data->at(5000.0).put_oi, 20.0);
    EXPECT_EQ(f.oi_expiration, "20261221");
    EXPECT_EQ(f.timestamp, utc(2026, 12, 21, 15, 0));

    const Metrics& m = *f.metrics;
    EXPECT_EQ(m.spot_price.value(), 5000.0);
    EXPECT_EQ(m.futures_price.value(), 5021.25);
    // present() also holds for a field set to no number, as the all-zero case of the net charm
    // test shows. This loop therefore checks that the levels were filled in, not what they are.
    for (const Tri<double>* level : {&m.pflip, &m.call_wall, &m.put_wall, &m.net_gamma})
        EXPECT_TRUE(level->present());

    const StrikeTable& gex = *f.gex_data;
    ASSERT_EQ(gex.row_count(), 40u);
    for (const char* dish : {"net_vanna", "net_charm", "net_delta", "cum_gamma"}) EXPECT_TRUE(gex.has_number(dish)) << dish;
    const StrikeTable chain = test::raw_option_chain();
    // The column comparisons below are exact, so this time to expiry and the curves' constructor
    // arguments must agree with the ones the worker uses. A change on one side needs the same
    // change on the other.
    const double ttm = time_to_expiry("20261221", utc(2026, 12, 21, 15, 0));
    EXPECT_EQ(gex.column("net_vanna"), expected_dish(gex, VannaCurve(0.05, 0.0, 1.0 / 365, 100).calculate_curve_at(chain, 5000.0, ttm)));
    const std::vector<double> charm = expected_dish(gex, CharmCurve(0.05, 0.0, 1.0 / 365, 100).calculate_curve_at(chain, 5000.0, ttm));
    EXPECT_EQ(gex.column("net_charm"), charm);
    double sum = 0.0;
    for (double v : charm) sum += v;
    // A column of nothing but zeros yields no total, so a non-zero sum is needed before the total
    // can be compared as a number.
    ASSERT_NE(sum, 0.0);
    EXPECT_DOUBLE_EQ(m.charm_total.value(), sum);
    // The cumulative curve runs over the GEX table: its last value is the sum of every strike.
    EXPECT_NE(gex.column("cum_gamma").back(), 0.0);
}

TEST(DataWorker, TimestampKeepsTheDataTimeAndTheDelayMovesOnlyTheExpiryClock) {
    const date::time_zone* berlin = date::locate_zone("Europe/Berlin");
    struct Case {
        const char* name;
        Moment data_time;
        const date::time_zone* tz;
        int delay;
        UtcTime timestamp;
    };
    // Differs from the data times below, so a worker that read its clock when it had a data time
    // would give the wrong timestamp.
    const UtcTime now = utc(2026, 12, 21, 16, 30);
    // In December Berlin is at UTC+1 and New York at UTC-5, so 16:00 and 10:00 on the wall are
    // both 15:00 UTC. The first case also passes Berlin with a time that is already UTC, and the
    // zone must not shift it.
    const Case cases[] = {
        {"aware UTC", utc(2026, 12, 21, 15, 0), berlin, 0, utc(2026, 12, 21, 15, 0)},
        {"naive in Berlin", Moment::wall(2026, 12, 21, 16, 0), berlin, 0, utc(2026, 12, 21, 15, 0)},
        {"naive, no zone: New York", Moment::wall(2026, 12, 21, 10, 0), nullptr, 0, utc(2026, 12, 21, 15, 0)},
        {"none: now", Moment{}, nullptr, 0, now},
        {"delayed 15 min", utc(2026, 12, 21, 15, 0), nullptr, 15, utc(2026, 12, 21, 15, 0)},
        {"past the close", utc(2026, 12, 21, 21, 30), nullptr, 0, utc(2026, 12, 21, 21, 30)},
    };
    for (const Case& c : cases) {
        Harness h(now);
        WorkData w = h.job();
        w.data_time = c.data_time;
        w.exchange_tz = c.tz;
        w.data_delay_minutes = c.delay;
        h.run(w);
        ASSERT_EQ(h.frames.size(), 1u) << c.name;
        EXPECT_EQ(h.frames[0]->timestamp, c.timestamp) << c.name;
        // The delay is turned into seconds and taken off: 15 minutes is 900 seconds, so expiry is
        // measured from 14:45 while the frame's timestamp stays at 15:00.
        const double ttm = time_to_expiry("20261221", c.timestamp - 60.0 * c.delay);
        // 21:30 UTC is 16:30 in New York on the expiry day, so no time is left and the floor
        // stands in for zero or a negative value.
        if (std::string(c.name) == "past the close") {
            EXPECT_EQ(ttm, TTM_FLOOR_YEARS);
        }
        const StrikeTable& gex = *h.frames[0]->gex_data;
        // The vanna column stands in for the time to expiry the worker used: it matches exactly
        // only if both sides started from the same value.
        EXPECT_EQ(gex.column("net_vanna"),
                  expected_dish(gex, VannaCurve(0.05, 0.0, 1.0 / 365, 100).calculate_curve_at(test::raw_option_chain(), 5000.0, ttm)))
            << c.name;
    }
}

// Three ways to have nothing to compute: no spot, a chain with no rows, and no chain at all. They
// count as neither a frame nor an error, unlike a spot that is given but is NaN, which is
// reported.
TEST(DataWorker, JobWithoutSpotOrRowsEndsSilentlyAndFreesTheWorker) {
    Harness h;
    WorkData no_spot = h.job();
    no_spot.spot_price.reset();
    WorkData no_rows = h.job();
    no_rows.options_df = share(StrikeTable());
    WorkData no_chain = h.job();
    no_chain.options_df.reset();
    for (const WorkData& w : {no_spot, no_rows, no_chain}) {
        // Goes through the queue, not run(), because the busy flag is the point. All three jobs
        // share one worker, so a job that left the flag set would make the next offer fail here.
        ASSERT_TRUE(h.worker.queue_work(w));
        EXPECT_TRUE(h.worker.is_processing());
        EXPECT_TRUE(DataWorkerProbe::run_pending(h.worker));
        h.collect();
        EXPECT_FALSE(h.worker.is_processing());
    }
    EXPECT_TRUE(h.frames.empty());
    EXPECT_TRUE(h.errors.empty());
}

TEST(DataWorker, FailedJobReportsItsMessageAndTheNextJobRuns) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(WorkData&);
        const char* message;
    };
    const Case cases[] = {
        {"chain without gamma", [](WorkData& w) {
             StrikeTable t = test::raw_option_chain();
             t.remove_column("put_gamma");
             w.options_df = share(std::move(t));
         }, "Missing required columns: "},
        {"NaN spot", [](WorkData& w) { w.spot_price = NaN; }, "Invalid spot price: "},
        {"expiry not a date", [](WorkData& w) { w.oi_expiration = "soon"; }, "does not match format"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a log line from an earlier failure cannot satisfy the
        // check.
        test::LogCapture logs;
        Harness h;
        WorkData bad = h.job();
        c.spoil(bad);
        h.run(bad);
        ASSERT_EQ(h.errors.size(), 1u) << c.name;
        EXPECT_NE(h.errors[0].find(c.message), std::string::npos) << c.name << ": " << h.errors[0];
        EXPECT_TRUE(logs.contains("[WORKER] Processing failed: " + h.errors[0], "ERROR")) << logs.dump();
        EXPECT_TRUE(h.frames.empty());
        EXPECT_FALSE(h.worker.is_processing());
        // The same worker gets an unspoiled job, which shows that the failure left nothing behind
        // to block it.
        h.run(h.job());
        EXPECT_EQ(h.frames.size(), 1u) << c.name;
    }
}

TEST(DataWorker, DishesAlignOnStrikesAndAnEmptyCurveGivesZerosOrNoColumn) {
    Harness h;
    // A GEX table with one strike the chain lacks, and no open-interest columns: the cumulative
    // curve has nothing to build on.
    StrikeTable gex = StrikeTable::from_strikes({4990.0, 5000.0, 5003.0});
    StrikeTable chain = test::raw_option_chain();
    chain.remove_column("call_delta");  // the delta curve then answers empty
    test::LogCapture logs;
    DataWorkerProbe::cook_exposure_curves(h.worker, gex, chain, 5000.0, 1.0 / 365);
    // The column is still written when its curve is empty, with a zero for each row. The
    // cumulative curve differs: without its inputs it adds no column.
    EXPECT_EQ(gex.column("net_delta"), (std::vector<double>{0.0, 0.0, 0.0}));
    const std::vector<double>& vanna = gex.column("net_vanna");
    EXPECT_NE(vanna[0], 0.0);
    EXPECT_NE(vanna[1], 0.0);
    EXPECT_EQ(vanna[2], 0.0) << "a strike the curve lacks";
    EXPECT_FALSE(gex.has_column("cum_gamma"));

    // No rows: nothing is written.
    StrikeTable empty;
    DataWorkerProbe::cook_exposure_curves(h.worker, empty, chain, 5000.0, 1.0 / 365);
    EXPECT_EQ(empty.column_count(), 0u);
}

TEST(DataWorker, NetCharmIsTheDishSumAndNeverAnInventedZero) {
    struct Case {
        const char* name;
        std::optional<std::vector<double>> charm;  // none: no column
        std::optional<double> total;
    };
    const Case cases[] = {
        {"all zero", std::vector<double>{0.0, 0.0}, std::nullopt},
        {"one non-zero", std::vector<double>{0.0, -2.5}, -2.5},
        {"two", std::vector<double>{1.0, 2.0}, 3.0},
        {"no column", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        StrikeTable gex = StrikeTable::from_strikes({5000.0, 5005.0});
        if (c.charm) gex.set_column("net_charm", *c.charm);
        Metrics m;
        // A stale total that must be overwritten: if the field were left alone, 99.0 would show up
        // in the comparison below.
        m.charm_total = 99.0;
        DataWorkerProbe::cook_net_charm(m, &gex);
        EXPECT_TRUE(m.charm_total.present()) << c.name;
        // 0.0 and -2.5 add up to -2.5, but two zeros give no total, the same answer as a missing
        // column.
        EXPECT_EQ(m.charm_total.opt(), c.total) << c.name;
    }
    test::LogCapture logs;
    Metrics m;
    // Without a table the total becomes null and a debug line says why; the call must not fail.
    DataWorkerProbe::cook_net_charm(m, nullptr);
    EXPECT_TRUE(m.charm_total.is_null());
    EXPECT_TRUE(logs.contains("[WORKER] Net charm cook skipped: ", "DEBUG"));
}

TEST(DataWorker, SecondTickWhileTheFirstIsQueuedIsRefused) {
    test::LogCapture logs;
    Harness h;
    EXPECT_TRUE(h.worker.queue_work(h.job()));
    // The refused job is dropped, not kept for later, which is why the second run_pending() below
    // finds nothing to run.
    EXPECT_FALSE(h.worker.queue_work(h.job()));
    EXPECT_TRUE(logs.contains("[WORKER] Skipping - already processing", "DEBUG"));
    EXPECT_TRUE(DataWorkerProbe::run_pending(h.worker));
    EXPECT_FALSE(DataWorkerProbe::run_pending(h.worker));
    EXPECT_FALSE(h.worker.is_processing());
    h.collect();
    EXPECT_EQ(h.frames.size(), 1u) << "only the accepted job ran";
    h.worker.request_stop();
    // The worker is idle by now, so this refusal comes from the stop request and not from the busy
    // flag.
    EXPECT_FALSE(h.worker.queue_work(h.job())) << "no job after a stop";
}

TEST(DataWorkerThread, StopOnAThreadNeverStartedDoesNothing) {
    test::LogCapture logs;
    DataWorkerThread wt(std::make_shared<GammaCalculator>());
    wt.stop();
    EXPECT_TRUE(logs.lines().empty()) << logs.dump();
    EXPECT_TRUE(wt.running_threads().empty());
    // A stop before the start leaves the worker without a stop request, which would otherwise make
    // it refuse jobs.
    EXPECT_FALSE(wt.worker()->stop_requested());
}

}  // namespace
}  // namespace pelko
