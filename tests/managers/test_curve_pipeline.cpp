/*
 * Drives a CurvePipeline with job bodies that the tests hold and release by hand, so a request, a
 * reset or a close can be placed at an exact point of a running job. A request launches a job on
 * the pool, waits as the pending one, or starts nothing when the cached keys already cover it.
 * Results come back through the Qt event loop of the test thread, so a test pumps events before it
 * looks for them. Key buckets, pool size and the rules for live and playback frames are tested as
 * well.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "managers/compute_pool.h"
#include "managers/curve_pipeline.h"
#include "support/log_capture.h"
#include "support/pump_until.h"

namespace pelko {
namespace {

using Pipeline = CurvePipeline<double, std::vector<double>>;

using test::pump_until;

// Job bodies that block until the test lets them finish, recording what each was asked.
struct Jobs {
    struct Call {
        double spot;
        bool bundle;
        bool proj;
    };
    // Everything here is read and written under `m`, by the test and by the job threads.
    std::mutex m;
    // Signals both ways: a job announces its start to wait_started, and release_one wakes the
    // waiting jobs. Since both kinds of waiter share it, every wake-up uses notify_all.
    std::condition_variable cv;
    // A running total, not a flag: the job with start index i may finish once released is greater
    // than i. Jobs are therefore let go in start order, and a release given before its job starts
    // still counts.
    int released = 0;
    std::vector<Call> calls;  // in start order
    // Taken and cleared by the next job to start, so exactly one job fails however many follow.
    bool fail_next = false;
    bool empty_projection = false;

    // The returned body keeps a pointer to this object, so Jobs has to outlive every job that runs
    // it. The payload echoes the job's spot price, which lets a test tell whose result has landed.
    Pipeline::Body body() {
        return [this](CurveJobArgs& args, bool bundle, bool proj) {
            std::unique_lock lock(m);
            // Taken before the push under the same lock, so it is this job's own position in
            // calls: the first job gets 0 and waits for released to reach 1.
            const int index = static_cast<int>(calls.size());
            calls.push_back({args.spot_price, bundle, proj});
            const bool fail = fail_next;
            fail_next = false;
            cv.notify_all();
            cv.wait(lock, [&] { return released > index; });
            const bool empty = empty_projection;
            // Unlocked before the calculators are written, so that two released jobs can really
            // overlap there. Holding the lock would put them in turn and hide shared state from
            // the thread sanitizer.
            lock.unlock();
            // The job's own calculators: overlapping jobs write theirs without a lock.
            args.calculators.vanna_calc.ttm = args.ttm;
            args.calculators.charm_profile.ttm = args.ttm;
            if (fail) throw std::runtime_error("chain unusable");
            Pipeline::Payload p;
            // A half that was not asked for stays null in the payload, which is how the pipeline
            // can tell it from a computed one.
            if (bundle) p.bundle = std::make_shared<const double>(args.spot_price);
            if (proj) {
                p.projection = std::make_shared<const std::vector<double>>(
                    empty ? std::vector<double>{} : std::vector<double>{args.spot_price});
            }
            return p;
        };
    }
    void release_one() {
        std::lock_guard lock(m);
        ++released;
        cv.notify_all();
    }
    std::size_t started() {
        std::lock_guard lock(m);
        return calls.size();
    }
    // Returns a copy made under the lock, because a job starting meanwhile may reallocate the
    // vector.
    Call call(std::size_t i) {
        std::lock_guard lock(m);
        return calls.at(i);
    }
    // Blocks without running Qt events. It suits jobs that a request launches directly; a job that
    // starts only after an earlier result has landed needs pump_until instead. Gives false after
    // 10 seconds rather than hanging.
    bool wait_started(std::size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= n; });
    }
};

// Builds strikes 5 apart from 5900, so 6 rows run from 5900 to 5925. Without open interest both
// columns still exist but hold zeros.
StrikeTablePtr chain(std::size_t rows, bool with_oi = true) {
    StrikeTable t = StrikeTable::from_strikes({});
    std::vector<double> strikes, oi;
    for (std::size_t i = 0; i < rows; ++i) {
        strikes.push_back(5900.0 + 5.0 * static_cast<double>(i));
        oi.push_back(with_oi ? 100.0 : 0.0);
    }
    StrikeTable s = StrikeTable::from_strikes(strikes);
    s.set_column("call_oi", oi);
    s.set_column("put_oi", oi);
    return share(std::move(s));
}

// The spot price serves as the request's identity, since it comes back in the recorded call and in
// the payload. The keys are passed separately, so a test can change the spot and keep the keys.
CurveRequest req(double spot, std::optional<CurveBundleKey> b, std::optional<CurveProjectionKey> p) {
    CurveRequest r;
    r.bundle_key = b;
    r.proj_key = p;
    r.charm_open = true;
    r.args.spot_price = spot;
    r.args.ttm = spot / 1e6;
    return r;
}
// Only the spot field varies, so two keys are equal exactly when their arguments are.
CurveBundleKey bkey(std::int64_t spot) { return {10, spot, 3, true}; }
CurveProjectionKey pkey(std::int64_t spot) { return {10, spot, 100, "20260109"}; }

// Members are destroyed in reverse order, jobs before pool, while job bodies still point into
// jobs. TearDown must therefore drain the pool first.
struct PipelineTest : ::testing::Test {
    QThreadPool pool;
    Jobs jobs;
    std::unique_ptr<Pipeline> pipe;
    int ready = 0;
    void SetUp() override {
        // Two threads let a superseded job stay blocked while its successor starts; with one,
        // wait_started(2) would time out after a reset.
        pool.setMaxThreadCount(2);
        pipe = std::make_unique<Pipeline>(jobs.body(), &pool);
        pipe->on_curves_ready = [this] { ++ready; };
    }
    void TearDown() override {
        // Let any job still waiting finish before the pool goes.
        for (int i = 0; i < 8; ++i) jobs.release_one();
        // The releases above come first because this wait has no time limit and a job still held
        // would block it for good.
        pool.waitForDone();
        // The pool's own wait is invisible to the thread sanitizer; the jobs' lock is not.
        std::lock_guard lock(jobs.m);
    }
};

TEST(CurveKeys, BucketsAndPanels) {
    // Either side of a 300 second edge: 299 s falls in bucket 0 and 301 s in bucket 1, while 3610
    // s and 3620 s share one.
    EXPECT_EQ(ttm_bucket(299.0 / 31536000.0), 0);
    EXPECT_EQ(ttm_bucket(301.0 / 31536000.0), 1);
    EXPECT_EQ(ttm_bucket(3610.0 / 31536000.0), ttm_bucket(3620.0 / 31536000.0));
    EXPECT_EQ(minute_bucket(std::nullopt), 0);
    EXPECT_EQ(minute_bucket(0.0), 0);
    // Whole minutes, rounded down: 29466150 * 60 is 1767969000, and the 59 seconds left over are
    // dropped.
    EXPECT_EQ(minute_bucket(1767969059.0), 29466150);
    // An unknown panel list counts as open. A known list is matched by the kind before the number,
    // so heatmap_2 opens "heatmap".
    EXPECT_TRUE(panel_open(std::nullopt, "heatmap"));
    EXPECT_TRUE(panel_open(std::vector<std::string>{"exposure_1", "heatmap_2"}, "heatmap"));
    EXPECT_FALSE(panel_open(std::vector<std::string>{"exposure_1"}, "heatmap"));
    EXPECT_FALSE(charm_proj_ready(chain(5, false).get()));
    EXPECT_TRUE(charm_proj_ready(chain(5).get()));
}

TEST(CurveKeys, PoolThreadCount) {
    // One core is left free, with the result held between 1 and 2: 3 cores give 2 threads, 8 still
    // give 2, and 0 or -1 give 1.
    for (auto [cores, threads] : std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 2}, {8, 2}, {0, 1}, {-1, 1}}) {
        EXPECT_EQ(heavy_pool_thread_count(cores), threads) << cores;
    }
    EXPECT_EQ(heavy_pool().objectName().toStdString(), "HeavyComputePool");
    EXPECT_EQ(&heavy_pool(), &heavy_pool());
}

// Each new request replaces the pending one, and what to compute is decided when it launches, not
// when it was made.
TEST_F(PipelineTest, ThreeRequestsDuringOneJobOnlyTheLastWaitsAndComputesWhatIsStillStale) {
    pipe->request(req(1, bkey(1), pkey(1)));
    ASSERT_TRUE(jobs.wait_started(1));
    EXPECT_TRUE(pipe->job_active());
    pipe->request(req(2, bkey(2), pkey(2)));
    pipe->request(req(3, bkey(3), pkey(3)));
    pipe->request(req(4, bkey(1), pkey(4)));  // its bundle half lands with the running job
    ASSERT_TRUE(pipe->pending());
    EXPECT_EQ(pipe->pending()->args.spot_price, 4);
    EXPECT_EQ(jobs.started(), 1u);

    jobs.release_one();
    // Both the landing and the follow-up launch happen while events are pumped, so one wait covers
    // the two.
    ASSERT_TRUE(pump_until([&] { return ready == 1 && jobs.started() == 2; }));
    EXPECT_EQ(*pipe->bundle(), 1);
    EXPECT_EQ(pipe->bundle_key(), bkey(1));
    const auto second = jobs.call(1);
    EXPECT_EQ(second.spot, 4);
    EXPECT_FALSE(second.bundle);
    EXPECT_TRUE(second.proj);
    EXPECT_FALSE(pipe->pending());

    jobs.release_one();
    ASSERT_TRUE(pump_until([&] { return ready == 2; }));
    EXPECT_EQ(*pipe->projection(), std::vector<double>{4});
    EXPECT_EQ(pipe->proj_key(), pkey(4));
    EXPECT_EQ(*pipe->bundle(), 1) << "a half not computed keeps its cache";
    EXPECT_FALSE(pipe->job_active());
    EXPECT_EQ(jobs.started(), 2u);

    // Clearing drops the projection's key along with its data, otherwise the identical request
    // below would count as covered. The bundle half is untouched and is not computed again.
    pipe->clear_projection();
    EXPECT_FALSE(pipe->projection());
    pipe->request(req(4, bkey(1), pkey(4)));  // the same frame asks for its projection again
    ASSERT_TRUE(jobs.wait_started(3));
    EXPECT_TRUE(jobs.call(2).proj);
    EXPECT_FALSE(jobs.call(2).bundle);
}

TEST_F(PipelineTest, APendingRequestCoveredByTheLandedResultLaunchesNothing) {
    pipe->request(req(1, bkey(1), pkey(1)));
    ASSERT_TRUE(jobs.wait_started(1));
    // Spot 9 differs from the running job's 1 but the keys are the same, and keys alone decide
    // whether a result covers a request.
    pipe->request(req(9, bkey(1), pkey(1)));
    jobs.release_one();
    ASSERT_TRUE(pump_until([&] { return ready == 1; }));
    EXPECT_FALSE(pipe->job_active());
    EXPECT_FALSE(pipe->pending());
    // An unchanged generation shows that the covered request did not even begin a launch.
    const auto gen = pipe->generation();
    pipe->request(req(9, bkey(1), pkey(1)));  // an idle request matching both caches
    EXPECT_FALSE(pipe->job_active());
    EXPECT_EQ(pipe->generation(), gen);
    EXPECT_EQ(jobs.started(), 1u);
}

// The superseded job and the next one overlap on the pool, each writing its own calculators.
TEST_F(PipelineTest, CurveConcurrencyResetMidJobDropsTheOldResultAndKeepsTheNewGuard) {
    pipe->request(req(1, bkey(1), pkey(1)));
    ASSERT_TRUE(jobs.wait_started(1));
    pipe->reset();
    EXPECT_FALSE(pipe->job_active());
    pipe->request(req(2, bkey(2), pkey(2)));  // launches at once
    EXPECT_TRUE(pipe->job_active());
    ASSERT_TRUE(jobs.wait_started(2));

    jobs.release_one();  // the first job finishes
    jobs.release_one();  // and the second
    ASSERT_TRUE(pump_until([&] { return ready == 1; }));
    // With both jobs done and the events run once more, a late delivery from the superseded job
    // would show as a second ready call.
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(*pipe->bundle(), 2);
    EXPECT_EQ(pipe->bundle_key(), bkey(2));
    EXPECT_FALSE(pipe->job_active());
}

TEST_F(PipelineTest, ResetWhileTheOldJobStillRunsKeepsTheNewJobsGuard) {
    pipe->request(req(1, bkey(1), pkey(1)));
    ASSERT_TRUE(jobs.wait_started(1));
    pipe->reset();
    pipe->request(req(2, bkey(2), pkey(2)));
    ASSERT_TRUE(jobs.wait_started(2));
    // One release lets go of start index 0 only, so the second job stays blocked.
    jobs.release_one();  // only the superseded job ends
    // Its result arrives and is dropped; the second job still holds the guard.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    EXPECT_TRUE(pipe->job_active());
    EXPECT_FALSE(pipe->bundle());
    EXPECT_EQ(ready, 0);
}

TEST_F(PipelineTest, AFailingJobIsLoggedAndThePendingRequestLaunches) {
    test::LogCapture logs;
    jobs.fail_next = true;
    pipe->request(req(1, bkey(1), pkey(1)));
    ASSERT_TRUE(jobs.wait_started(1));
    pipe->request(req(2, bkey(2), pkey(2)));
    jobs.release_one();
    ASSERT_TRUE(pump_until([&] {
        return jobs.started() == 2 && logs.contains("[DATA] async curve compute failed: chain unusable", "ERROR");
    }));
    EXPECT_TRUE(pipe->job_active()) << "the pending request runs";
    EXPECT_FALSE(pipe->bundle());
    jobs.release_one();
    // The count reaching 1 only here shows that the failed job did not call on_curves_ready.
    ASSERT_TRUE(pump_until([&] { return ready == 1; }));
    EXPECT_EQ(*pipe->bundle(), 2);
}

TEST_F(PipelineTest, AnEmptyProjectionIsShownButAskedForAgain) {
    jobs.empty_projection = true;
    pipe->request(req(1, bkey(1), pkey(1)));
    // May run before the job has started; the release is counted and the job then passes straight
    // through.
    jobs.release_one();
    ASSERT_TRUE(pump_until([&] { return ready == 1; }));
    ASSERT_TRUE(pipe->projection());
    EXPECT_TRUE(pipe->projection()->empty());
    // The data is stored without its key, so the same request finds the bundle covered and the
    // projection still stale.
    EXPECT_FALSE(pipe->proj_key());
    pipe->request(req(1, bkey(1), pkey(1)));
    ASSERT_TRUE(jobs.wait_started(2));
    EXPECT_FALSE(jobs.call(1).bundle);
    EXPECT_TRUE(jobs.call(1).proj);
}

// A session closed mid-job: the result never reaches the gone owner.
TEST_F(PipelineTest, CurveConcurrencyClosingMidJobDeliversNothing) {
    // Shared with the callback, so the counter stays valid whatever happens to the pipeline that
    // holds the callback.
    auto delivered = std::make_shared<std::atomic<int>>(0);
    pipe->on_curves_ready = [delivered] { ++*delivered; };
    pipe->request(req(1, bkey(1), pkey(1)));
    ASSERT_TRUE(jobs.wait_started(1));
    // Destroys the pipeline while its job is held, so the job finishes with no owner to deliver
    // to.
    pipe.reset();
    jobs.release_one();
    pool.waitForDone();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(*delivered, 0);
}

TEST_F(PipelineTest, RequestRulesOfLiveAndPlaybackFrames) {
    struct Case {
        const char* name;
        bool playback;
        std::optional<std::vector<std::string>> panels;
        bool with_oi;
        bool projectable;
        bool launches;
        bool bundle;
        bool proj;
        bool vanna;
    };
    using Panels = std::vector<std::string>;
    // A live frame asks for the bundle in every case here, and panels only drop the projection or
    // the vanna bars. A playback frame asks just for the halves whose panel is open, and for
    // nothing without open interest.
    const std::vector<Case> cases = {
        {"live, panels unknown", false, std::nullopt, true, true, true, true, true, true},
        {"live, no heatmap: no projection", false, Panels{"exposure_1"}, true, true, true, true, false, true},
        {"live, no exposure: bundle without vanna bars", false, Panels{"heatmap_1"}, true, true, true, true, true, false},
        {"live, no open interest yet: bundle only", false, std::nullopt, false, true, true, true, false, true},
        {"live, pre-computed feed: never a projection", false, std::nullopt, true, false, true, true, false, true},
        {"playback, no exposure: projection only", true, Panels{"heatmap_1"}, true, true, true, false, true, false},
        {"playback, no heatmap", true, Panels{"exposure_1"}, true, true, true, true, false, false},
        {"playback, no open interest: nothing", true, std::nullopt, false, true, false, false, false, false},
        {"playback, nothing open", true, Panels{}, true, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        // The order of these three matters: the pipeline goes first, then the pool, whose
        // destructor waits for its jobs, and last the state those jobs use.
        Jobs local;
        QThreadPool p;
        Pipeline pl(local.body(), &p);
        CurveFrame f;
        f.options_data = chain(6, c.with_oi);
        f.spot_price = 5987.4;
        f.ttm = 3600.0 / 31536000.0;
        f.epoch = 1767969059.0;
        f.expiration = "20260109";
        f.active_panels = c.panels;
        f.charm_projectable = c.projectable;
        f.step = 5.0;
        bool factory_called = false;
        // Stands for the costly building of job arguments. The flag is checked right after the
        // request, so the factory must run inside that call, and only when a job launches.
        const auto make = [&] {
            factory_called = true;
            CurveJobArgs a;
            a.spot_price = f.spot_price;
            return a;
        };
        if (c.playback) pl.request_playback(f, make);
        else pl.request_live(f, make);
        EXPECT_EQ(factory_called, c.launches) << c.name;
        if (c.launches) {
            ASSERT_TRUE(local.wait_started(1)) << c.name;
            EXPECT_EQ(local.call(0).bundle, c.bundle) << c.name;
            EXPECT_EQ(local.call(0).proj, c.proj) << c.name;
            ASSERT_TRUE(pl.pending() || pl.job_active());
        }
        local.release_one();
        p.waitForDone();
        { std::lock_guard lock(local.m); }
        if (c.launches && c.bundle && !c.playback) {
            // The key the bundle lands under carries the vanna-bars flag and the buckets.
            pump_until([&] { return pl.bundle_key().has_value(); });
            ASSERT_TRUE(pl.bundle_key()) << c.name;
            // 6 is the row count, 1197 the spot in steps (5987.4 / 5 = 1197.48) and 12 the time
            // bucket (3600 s / 300 s).
            EXPECT_EQ(*pl.bundle_key(), (CurveBundleKey{6, 1197, 12, c.vanna})) << c.name;
        }
    }
}

}  // namespace
}  // namespace pelko
