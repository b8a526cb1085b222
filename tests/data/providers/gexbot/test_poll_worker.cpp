/*
 * Runs the poll worker's thread against scripted refresh callables instead of a client. The
 * callable runs on the worker's thread and its outcome, a frame, a null or an exception, decides
 * which signals and log lines the tests expect. Signals reach the test queued, so they land while
 * it pumps its event loop; the tests that check them therefore wait for the thread's finished
 * signal first, which is queued behind the earlier ones. A clock moved by the worker's own sleeps
 * removes real waiting from the timing tests, and a gate holds a refresh open where a stop has to
 * arrive in the middle of it.
 */
#include "data/providers/gexbot/poll_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "data/providers/gexbot/gexbot_fixtures.h"
#include "data/providers/gexbot/rest_client.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

// A monotonic clock shared by the worker's thread and the test; the worker's sleeps move it.
struct SharedClock {
    // Shared ownership lets the lambdas from options() read the same counter as the test and keep
    // it alive; it is also why advance() can be const.
    std::shared_ptr<std::atomic<double>> t = std::make_shared<std::atomic<double>>(1000.0);
    double now() const { return t->load(); }
    void advance(double s) const { t->fetch_add(s); }
    // The clock reading, then the sleep. A sleep of 100 ms adds 0.1 to the counter and returns at
    // once; the yield gives the test's thread a turn.
    GexBotPollWorker::Options options() const {
        auto p = t;
        return {[p] { return p->load(); }, [p](int ms) {
                    p->fetch_add(ms / 1000.0);
                    std::this_thread::yield();
                }};
    }
};

using test::pump_until;

// What a GUI-thread receiver saw.
struct Received {
    QObject context;  // lives on the GUI thread: the worker's signals arrive queued
    std::vector<DataPackagePtr> frames;
    std::vector<std::string> errors;
    std::vector<std::string> rejections;
    bool finished = false;
    // Connect before start(), or early signals are missed. With context as receiver the lambdas
    // run on its thread, so the plain members need no lock.
    void watch(GexBotPollWorker& w) {
        QObject::connect(&w, &GexBotPollWorker::data_ready, &context, [this](DataPackagePtr p) { frames.push_back(p); });
        QObject::connect(&w, &GexBotPollWorker::error, &context, [this](const QString& e) { errors.push_back(e.toStdString()); });
        QObject::connect(&w, &GexBotPollWorker::key_rejected, &context,
                         [this](const QString& e) { rejections.push_back(e.toStdString()); });
        QObject::connect(&w, &QThread::finished, &context, [this] { finished = true; });
    }
};

// Empty on purpose: the tests count frames and do not read their contents.
DataPackagePtr a_frame() { return std::make_shared<DataPackage>(); }

// A stop requested before the thread exists succeeds at once and stays in force: the later start()
// logs its start and end but does not call refresh.
TEST(GexBotPollWorker, StopBeforeStartRunsNoCycle) {
    test::LogCapture logs;
    std::atomic<int> calls{0};
    GexBotPollWorker w([&] { ++calls; return a_frame(); });
    EXPECT_TRUE(w.stop());
    w.start();
    ASSERT_TRUE(w.wait(20000));
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(logs.contains("[GEXBOT_POLL] Started", "INFO"));
    EXPECT_TRUE(logs.contains("[GEXBOT_POLL] Stopped", "INFO"));
}

TEST(GexBotPollWorker, IntervalFloor) {
    test::LogCapture logs;
    GexBotPollWorker w([] { return a_frame(); });
    // Values under one second, negative ones included, are raised to 1.0; 2.5 and 5 are kept.
    const std::pair<double, double> cases[] = {{0.2, 1.0}, {5, 5.0}, {-3, 1.0}, {2.5, 2.5}};
    for (const auto& [given, held] : cases) {
        w.set_interval(given);
        EXPECT_EQ(w.interval(), held) << given;
    }
    // The log gives the value held, not the one passed in: 0.2 is reported as 1s.
    EXPECT_TRUE(logs.contains("[GEXBOT_POLL] Poll interval set to 1s", "INFO"));
    EXPECT_TRUE(logs.contains("[GEXBOT_POLL] Poll interval set to 5s", "INFO"));
}

// Cycle starts on the worker's clock: one interval apart for a short refresh, 0.3 s after the end
// (plus at most one 100 ms slice) for a long one.
TEST(GexBotPollWorker, CadenceOnTheInjectedClock) {
    struct Case {
        double refresh_s;
        double min_gap, max_gap;  // start to start
    };
    // A 0.25 s refresh leaves 0.75 s of the interval to sleep, so starts lie 1.0 to 1.1 s apart. A
    // 2.0 s refresh overruns the interval and gets the 0.3 s pause: 2.3 to 2.4 s. The 1e-9 absorbs
    // rounding in the summed sleeps.
    const Case cases[] = {{0.25, 1.0, 1.1 + 1e-9}, {2.0, 2.3, 2.4 + 1e-9}};
    for (const Case& c : cases) {
        SharedClock clock;
        // Needs no lock: the worker's thread fills it and the test reads it after wait() has seen
        // that thread end.
        std::vector<double> starts;
        // The refresh needs the worker it is passed to, so the pointer is filled in after
        // construction and before start().
        std::atomic<GexBotPollWorker*> self{nullptr};
        GexBotPollWorker w(
            [&] {
                starts.push_back(clock.now());
                clock.advance(c.refresh_s);
                // request_stop() and not stop(), which also waits for the thread to end and here
                // would be waiting for its own caller.
                if (starts.size() == 4) self.load()->request_stop();
                return a_frame();
            },
            1.0, clock.options());
        self = &w;
        w.start();
        ASSERT_TRUE(w.wait(20000));
        ASSERT_EQ(starts.size(), 4u);
        for (std::size_t i = 1; i < starts.size(); ++i) {
            const double gap = starts[i] - starts[i - 1];
            EXPECT_GE(gap, c.min_gap - 1e-9) << c.refresh_s;
            EXPECT_LE(gap, c.max_gap) << c.refresh_s;
        }
    }
}

TEST(GexBotPollWorker, FailureStreakReportedOnceAndEndedByAFrameOrByNothing) {
    for (const bool frame : {true, false}) {
        test::LogCapture logs;
        SharedClock clock;
        std::atomic<int> calls{0};
        GexBotPollWorker w(
            [&]() -> DataPackagePtr {
                // Calls 1 to 3 fail; from the fourth on the cycle succeeds, with a frame or with
                // null, and either ends the streak.
                const int n = ++calls;
                if (n <= 3) throw std::runtime_error("down");
                return frame ? a_frame() : nullptr;
            },
            1.0, clock.options());
        Received got;
        got.watch(w);
        w.start();
        // Waits on the log because the null case emits no frame to wait for.
        ASSERT_TRUE(pump_until([&] { return logs.contains("refresh recovered after 3 failed cycle(s)"); }))
            << logs.dump();
        // stop() waits for a bounded time and returns false if the thread is still running; the
        // longer wait then covers a slow machine.
        EXPECT_TRUE(w.stop() || w.wait(20000));
        ASSERT_TRUE(pump_until([&] { return got.finished; }));
        // One WARNING and one signal per streak, DEBUG lines with the count after it.
        EXPECT_EQ(got.errors, (std::vector<std::string>{"down"}));
        // Repeats read "refresh failed again (n)", so this text matches the first failure alone.
        EXPECT_EQ(logs.count("[GEXBOT_POLL] refresh failed: down"), 1);
        EXPECT_TRUE(logs.contains("[GEXBOT_POLL] refresh failed again (2): down", "DEBUG"));
        EXPECT_TRUE(logs.contains("[GEXBOT_POLL] refresh failed again (3): down", "DEBUG"));
        EXPECT_EQ(logs.count("refresh recovered"), 1);
        EXPECT_EQ(got.frames.empty(), !frame);
        if (!frame) {
            EXPECT_TRUE(logs.contains("[GEXBOT_POLL] no data this cycle", "DEBUG"));
        }
        EXPECT_EQ(w.fail_streak(), 0);
    }
}

// Why cycles bring no frame is told once per reason within a streak, again when the reason
// changes and again after a frame ended the streak; "not found" and "no answer" by their own signals.
TEST(GexBotPollWorker, AReasonForNoFrameIsToldOncePerStreakAndAgainWhenItChanges) {
    test::LogCapture logs;
    SharedClock clock;
    using Step = std::function<DataPackagePtr()>;
    const Step refused = []() -> DataPackagePtr { throw GexBotUnanswered(GexBotTransferFault::CannotConnect); };
    const Step timed_out = []() -> DataPackagePtr { throw GexBotUnanswered(GexBotTransferFault::TimedOut); };
    const Step not_found = []() -> DataPackagePtr { throw GexBotNotFound("SPX"); };
    const Step frame = [] { return a_frame(); };
    // Told at steps 1, 3, 5, 6 and 8: step 6 repeats the first reason but follows a different one,
    // and step 8 follows the frame that ended the streak. Steps 2, 4 and 9 repeat the reason just
    // told. Steps 1 to 6 and 8 to 9 are the two streaks.
    const std::vector<Step> steps = {refused, refused, timed_out, timed_out, not_found, refused,
                                     frame,   refused, refused};
    std::atomic<std::size_t> calls{0};
    GexBotPollWorker w(
        [&]() -> DataPackagePtr {
            const std::size_t n = calls++;
            // Past the script, null lets the loop idle until it is stopped without adding a
            // reason.
            return n < steps.size() ? steps[n]() : nullptr;
        },
        1.0, clock.options());
    Received got;
    got.watch(w);
    // Both signals write to one list, so their order relative to each other is checked too.
    std::vector<std::string> told;
    QObject::connect(&w, &GexBotPollWorker::unanswered, &got.context,
                     [&](const QString& m) { told.push_back("unanswered: " + m.toStdString()); });
    QObject::connect(&w, &GexBotPollWorker::not_found, &got.context,
                     [&](const QString& m) { told.push_back("not found: " + m.toStdString()); });
    w.start();
    // A tenth call means the ninth step's outcome has already been handled.
    ASSERT_TRUE(pump_until([&] { return calls.load() > steps.size() && told.size() >= 5; })) << logs.dump();
    EXPECT_TRUE(w.stop() || w.wait(20000));
    ASSERT_TRUE(pump_until([&] { return got.finished; }));
    const std::string cannot = "unanswered: GexBot cannot be reached - the requests fail to connect";
    const std::string no_answer = "unanswered: GexBot does not answer - the requests time out";
    EXPECT_EQ(told, (std::vector<std::string>{cannot, no_answer,
                                              "not found: GexBot has no data for SPX - the service answers \"not found\"",
                                              cannot, cannot}));
    EXPECT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.errors.size(), 2u) << "one error signal per streak";
}

// A refresh that blocks in its requests: refresh is the gate's to release.
struct Gate {
    // Guards both flags. Each wait tests its flag under the lock, so a notify that comes before
    // the wait is not lost.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
    void enter_and_wait() {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    void wait_entered() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    // The gate stays open afterwards, so a later refresh would pass straight through. The inner
    // scope unlocks before notifying, so the woken thread can take the mutex.
    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

TEST(GexBotPollWorkerConcurrency, StopDuringABlockedRefreshDropsItsOutcome) {
    enum class Outcome { Frame, KeyRejected, Error };
    for (const Outcome outcome : {Outcome::Frame, Outcome::KeyRejected, Outcome::Error}) {
        test::LogCapture logs;
        // Declared before the worker, whose refresh uses it, so it is destroyed after it.
        Gate gate;
        GexBotPollWorker w([&]() -> DataPackagePtr {
            gate.enter_and_wait();
            if (outcome == Outcome::KeyRejected) throw GexBotKeyRejected(401);
            if (outcome == Outcome::Error) throw std::runtime_error("late");
            return a_frame();
        });
        Received got;
        got.watch(w);
        w.start();
        // Without this the stop could come before the first cycle, and no refresh would run at
        // all.
        gate.wait_entered();
        EXPECT_FALSE(w.stop());  // the bounded wait ends with the refresh still blocked
        EXPECT_TRUE(w.isRunning());
        gate.release();
        ASSERT_TRUE(pump_until([&] { return got.finished; }));
        // Delivers anything still queued, so the empty lists below mean nothing was emitted.
        QCoreApplication::processEvents();
        EXPECT_TRUE(got.frames.empty());
        EXPECT_TRUE(got.rejections.empty());
        EXPECT_TRUE(got.errors.empty());
        EXPECT_TRUE(logs.contains("[GEXBOT_POLL] Stopped", "INFO"));
        // The stop silences the signals, not the log: a refusal or failure that arrives late still
        // leaves its WARNING.
        if (outcome == Outcome::KeyRejected) {
            EXPECT_TRUE(logs.contains("[GEXBOT_POLL] GexBot rejected the API key (HTTP 401)", "WARNING"));
        } else if (outcome == Outcome::Error) {
            EXPECT_TRUE(logs.contains("[GEXBOT_POLL] refresh failed: late", "WARNING"));
        }
    }
}

// Nobody calls stop() before the thread finishes, so the single call shows that the refusal itself
// ends the loop. It is reported as a rejection and not also as an error, and stop() on the
// finished thread returns true.
TEST(GexBotPollWorkerConcurrency, KeyRefusalEndsTheLoopWithOneSignal) {
    test::LogCapture logs;
    std::atomic<int> calls{0};
    GexBotPollWorker w([&]() -> DataPackagePtr {
        ++calls;
        throw GexBotKeyRejected(403);
    });
    Received got;
    got.watch(w);
    w.start();
    ASSERT_TRUE(pump_until([&] { return got.finished; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(got.rejections, (std::vector<std::string>{"HTTP 403"}));
    EXPECT_TRUE(got.errors.empty());
    EXPECT_TRUE(w.stop());
}

}  // namespace
}  // namespace pelko
