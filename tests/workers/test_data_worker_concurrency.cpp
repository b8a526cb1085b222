// The data worker on its own thread: frames computed there and delivered in order on the GUI
// thread, failures that leave it working, and the stop paths (a job in flight, a thread that does
// not end in time and is parked, an owner that lets go of a parked thread).
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QPointer>
#include <QThread>
#include <gtest/gtest.h>

#include "support/clocks.h"
#include "support/log_capture.h"
#include "workers/data_worker.h"
#include "support/chain_fixtures.h"
#include "workers/worker_fixtures.h"

namespace pelko {
namespace {

using test::pump_until;
using test::utc;

// What reaches the GUI thread, and on which thread it arrived.
struct Receiver {
    explicit Receiver(DataWorkerThread& wt) {
        QObject::connect(&wt, &DataWorkerThread::data_ready, &context, [this](DataPackagePtr p) {
            frames.push_back(p);
            on_gui &= QThread::currentThread() == context.thread();
        });
        QObject::connect(&wt, &DataWorkerThread::error_occurred, &context, [this](const QString& m) {
            errors.push_back(m.toStdString());
            on_gui &= QThread::currentThread() == context.thread();
        });
    }
    QObject context;
    std::vector<DataPackagePtr> frames;
    std::vector<std::string> errors;
    bool on_gui = true;
};

StrikeTablePtr chain() { return share(test::raw_option_chain()); }

// A clock that holds the worker's job inside it until the gate opens.
WallClock gated_clock(std::shared_ptr<test::Gate> gate) {
    return [gate] {
        gate->pass();
        return utc(2026, 12, 21, 15, 0);
    };
}

TEST(DataWorkerConcurrency, FramesComputedOffTheGuiThreadArriveInOrderOnIt) {
    DataWorkerThread wt(std::make_shared<GammaCalculator>(), 100);
    Receiver rx(wt);
    std::atomic<QThread*> computed_on{nullptr};
    QObject::connect(wt.worker(), &DataWorker::results_ready, wt.worker(),
                     [&] { computed_on.store(QThread::currentThread()); }, Qt::DirectConnection);
    wt.start();

    // Each job finishes before the next is offered, and none is delivered before the last is
    // queued: the GUI thread then finds them all waiting, in order.
    const int n = 5;
    for (int i = 0; i < n; ++i) {
        OiData oi;
        if (i > 0) oi[5000.0] = {double(i), double(i)};
        ASSERT_TRUE(wt.queue_work(5000.0 + i, chain(), oi, "20261221", std::nullopt, utc(2026, 12, 21, 15, i)));
        QDeadlineTimer deadline(10000);
        while (wt.worker()->is_processing()) {
            ASSERT_FALSE(deadline.hasExpired());
            QThread::yieldCurrentThread();
        }
    }
    ASSERT_TRUE(pump_until([&] { return rx.frames.size() == n; })) << rx.frames.size();
    EXPECT_TRUE(rx.on_gui);
    EXPECT_NE(computed_on.load(), QThread::currentThread());
    EXPECT_EQ(computed_on.load(), wt.worker_thread());
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(rx.frames[i]->timestamp, utc(2026, 12, 21, 15, i));
        EXPECT_EQ(rx.frames[i]->metrics->spot_price.value(), 5000.0 + i);
        EXPECT_EQ(rx.frames[i]->oi_data.has_value(), i > 0) << "an empty open-interest map travels as none";
    }
    wt.stop();
    EXPECT_TRUE(wt.running_threads().empty());
}

TEST(DataWorkerConcurrency, FailedJobIsReportedAndTheWorkerGoesOn) {
    test::LogCapture logs;
    DataWorkerThread wt(std::make_shared<GammaCalculator>());
    Receiver rx(wt);
    wt.start();
    StrikeTable broken = test::raw_option_chain();
    broken.remove_column("call_volume");
    ASSERT_TRUE(wt.queue_work(5000.0, share(std::move(broken))));
    ASSERT_TRUE(pump_until([&] { return !rx.errors.empty() && !wt.worker()->is_processing(); }));
    EXPECT_NE(rx.errors[0].find("Missing required columns: "), std::string::npos) << rx.errors[0];
    EXPECT_TRUE(logs.contains("[WORKER] Processing failed: ", "ERROR"));
    ASSERT_TRUE(wt.queue_work(5000.0, chain()));
    ASSERT_TRUE(pump_until([&] { return rx.frames.size() == 1; }));
    EXPECT_EQ(rx.errors.size(), 1u);
    EXPECT_TRUE(rx.on_gui);
    wt.stop();
}

TEST(DataWorkerConcurrency, StopWhileAJobRunsDropsItsFrameAndEndsTheThread) {
    test::LogCapture logs;
    auto gate = std::make_shared<test::Gate>();
    DataWorkerThread wt(std::make_shared<GammaCalculator>(), 100, std::nullopt, {.wall_clock = gated_clock(gate)});
    Receiver rx(wt);
    wt.start();
    ASSERT_TRUE(wt.queue_work(5000.0, chain()));  // no data time: the job asks the clock
    ASSERT_TRUE(gate->wait_entered());

    // The job is let go only once stop() has asked it to stop, so it ends inside the wait.
    std::thread releaser([&] {
        QDeadlineTimer deadline(10000);
        while (!wt.worker()->stop_requested() && !deadline.hasExpired()) std::this_thread::yield();
        gate->open();
    });
    wt.stop();
    releaser.join();
    EXPECT_FALSE(wt.is_running());
    EXPECT_FALSE(wt.is_parked());
    EXPECT_TRUE(logs.contains("[WORKER] Background data worker stopped", "INFO"));
    EXPECT_FALSE(wt.queue_work(5000.0, chain()));
    test::drain_events();  // the thread has ended: whatever it sent is queued already
    EXPECT_TRUE(rx.frames.empty());
    EXPECT_TRUE(rx.errors.empty());
    EXPECT_FALSE(wt.worker()->is_processing());
}

TEST(DataWorkerConcurrency, FrameAlreadyQueuedForTheGuiThreadIsDroppedByStop) {
    DataWorkerThread wt(std::make_shared<GammaCalculator>());
    Receiver rx(wt);
    wt.start();
    ASSERT_TRUE(wt.queue_work(5000.0, chain()));
    QDeadlineTimer deadline(10000);
    while (wt.worker()->is_processing()) {  // the frame now waits in the GUI thread's queue
        ASSERT_FALSE(deadline.hasExpired());
        QThread::yieldCurrentThread();
    }
    wt.stop();
    test::drain_events();
    EXPECT_TRUE(rx.frames.empty());
}

TEST(DataWorkerConcurrency, ThreadThatDoesNotStopInTimeIsParkedNotDestroyed) {
    test::LogCapture logs;
    auto gate = std::make_shared<test::Gate>();
    DataWorkerThread wt(std::make_shared<GammaCalculator>(), 100, std::nullopt, {.wall_clock = gated_clock(gate)});
    Receiver rx(wt);
    wt.start();
    ASSERT_TRUE(wt.queue_work(5000.0, chain()));
    ASSERT_TRUE(gate->wait_entered());

    wt.stop(20);  // the exit path's share of its budget
    EXPECT_TRUE(wt.is_parked());
    ASSERT_EQ(wt.running_threads().size(), 1u);
    EXPECT_EQ(wt.running_threads()[0], wt.worker_thread());
    EXPECT_TRUE(logs.contains("[WORKER] Thread didn't stop within 20 ms; parked until it ends", "WARNING"));
    EXPECT_FALSE(logs.contains("[WORKER] Background data worker stopped"));
    EXPECT_FALSE(wt.queue_work(5000.0, chain()));

    gate->open();
    ASSERT_TRUE(pump_until([&] { return !wt.is_running(); }));
    EXPECT_TRUE(logs.contains("[WORKER] Worker thread ended"));
    EXPECT_TRUE(wt.running_threads().empty());
    EXPECT_TRUE(rx.frames.empty()) << "the abandoned job delivers nothing";
    EXPECT_TRUE(rx.errors.empty());
}

TEST(DataWorkerConcurrency, OwnerLettingGoOfAParkedThreadLeavesItToEndAndCleanUp) {
    test::LogCapture logs;
    auto gate = std::make_shared<test::Gate>();
    auto calc = std::make_shared<GammaCalculator>();
    auto wt = std::make_unique<DataWorkerThread>(calc, 100, std::nullopt,
                                                 DataWorkerThreadOptions{.wall_clock = gated_clock(gate), .stop_wait_ms = 20});
    wt->start();
    ASSERT_TRUE(wt->queue_work(5000.0, chain()));
    ASSERT_TRUE(gate->wait_entered());
    QPointer<QThread> thread = wt->worker_thread();
    QPointer<DataWorker> worker = wt->worker();

    wt.reset();  // stops, times out, and lets go without destroying the running thread
    EXPECT_TRUE(logs.contains("parked until it ends", "WARNING"));
    EXPECT_TRUE(logs.contains("[WORKER] Released while its thread still runs", "WARNING"));
    ASSERT_FALSE(thread.isNull());
    EXPECT_TRUE(thread->isRunning());
    calc.reset();  // the job still holds the calculator it computes with

    EXPECT_EQ(DataWorkerThread::released_threads(), std::vector<QThread*>{thread.data()});

    gate->open();
    EXPECT_TRUE(pump_until([&] { return DataWorkerThread::released_threads().empty(); }));
    EXPECT_TRUE(thread.isNull());
    EXPECT_TRUE(worker.isNull());
}

}  // namespace
}  // namespace pelko
