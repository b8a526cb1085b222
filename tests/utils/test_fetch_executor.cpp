/*
 * Exercises the executor that runs fetch jobs one after another on a single worker thread, and the
 * futures it hands out. Jobs record what happened in locals captured by reference, so the tests
 * wait for the jobs to settle before reading them. Gates, a latch and a promise fix the moments
 * that matter, without sleeping. The last test runs in a child process, because it checks how a
 * process ends.
 */
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_http_server.h"
#include "utils/fetch_executor.h"
#include "utils/https_client.h"

namespace pelko {
namespace {

using detail::SerialDaemonExecutor;

// A gate a job waits at until the test opens it.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(_m);
            _open = true;
        }
        _cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(_m);
        // The predicate makes the gate stay open: a wait that comes after open() returns at once,
        // and a spurious wake-up goes back to sleep.
        _cv.wait(lock, [this] { return _open; });
    }

private:
    std::mutex _m;
    std::condition_variable _cv;
    bool _open = false;
};

TEST(FetchExecutorConcurrency, TwoFirstSubmitsFromTwoThreadsStartOneWorker) {
    // A fresh executor in each round brings back the state before any submit, so the race between
    // the two first submits gets 25 chances to show.
    for (int round = 0; round < 25; ++round) {
        SerialDaemonExecutor executor("test-fetch");
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        std::mutex ids_lock;
        std::vector<std::thread::id> ids;
        auto job = [&] {
            // fetch_add returns the count before the increment, so anything but 0 means the other
            // job has not yet reached its fetch_sub.
            if (inside.fetch_add(1) != 0) overlapped = true;
            {
                std::lock_guard lock(ids_lock);
                ids.push_back(std::this_thread::get_id());
            }
            inside.fetch_sub(1);
            return 1;
        };
        std::latch go(2);
        FetchFuture<int> a, b;
        std::thread ta([&] {
            go.arrive_and_wait();
            a = executor.submit(job);
        });
        std::thread tb([&] {
            go.arrive_and_wait();
            b = executor.submit(job);
        });
        ta.join();
        tb.join();
        a.wait();
        b.wait();
        EXPECT_EQ(executor.threads_started(), 1);
        EXPECT_FALSE(overlapped.load());
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_EQ(ids[0], ids[1]);
        EXPECT_NE(ids[0], std::this_thread::get_id());
        EXPECT_EQ(a.value(), 1);
        EXPECT_EQ(b.value(), 1);
    }
}

TEST(FetchExecutorConcurrency, RunsInSubmissionOrderAndGoesOnAfterAFailure) {
    SerialDaemonExecutor executor("test-fetch");
    std::vector<int> order;  // written by the worker only, read after the last future is done
    std::vector<FetchFuture<int>> futures;
    for (int i = 0; i < 10; ++i) {
        futures.push_back(executor.submit([&order, i] {
            order.push_back(i);
            if (i == 4) throw std::runtime_error("job four failed");
            return i * i;
        }));
    }
    // Jobs run in submission order, so once the tenth is done the nine before it are too, the
    // failed one included.
    futures.back().wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_TRUE(futures[4].done());
    EXPECT_FALSE(futures[4].value());
    ASSERT_TRUE(futures[4].failure());
    EXPECT_THROW(std::rethrow_exception(futures[4].failure()), std::runtime_error);
    EXPECT_EQ(futures[5].value(), 25);
    EXPECT_FALSE(futures[5].failure());
}

TEST(FetchExecutorConcurrency, CancelWithdrawsOnlyAJobThatHasNotStarted) {
    SerialDaemonExecutor executor("test-fetch");
    Gate started;
    Gate release;
    std::atomic<bool> slow_callback{false};
    std::atomic<bool> queued_ran{false};
    FetchFuture<int> slow = executor.submit([&] {
        started.open();
        release.wait();
        slow_callback = true;  // what a fetch wrapper's callback would be
        return 1;
    });
    FetchFuture<int> queued = executor.submit([&] {
        queued_ran = true;
        return 2;
    });
    // After this the worker is surely inside the slow job, and with one worker the queued job
    // cannot have begun, so both cancel results below are certain.
    started.wait();
    EXPECT_FALSE(slow.cancel());  // running: not cancelled
    EXPECT_FALSE(slow.done());
    EXPECT_TRUE(queued.cancel());
    EXPECT_TRUE(queued.done());
    EXPECT_TRUE(queued.cancelled());
    release.open();
    // Submitted behind the queued job, so when this one finishes the worker has already gone past
    // the withdrawn one and queued_ran is final.
    FetchFuture<int> after = executor.submit([] { return 3; });
    after.wait();
    EXPECT_TRUE(slow_callback.load());
    EXPECT_EQ(slow.value(), 1);
    EXPECT_FALSE(queued_ran.load());
    EXPECT_FALSE(queued.value());
    EXPECT_FALSE(after.cancel());  // finished: not cancelled
    EXPECT_EQ(after.value(), 3);
}

TEST(FetchExecutorExit, AJobStuckInARequestDoesNotHoldTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* server = new test::FakeHttpServer();  // left running, as the process ends
            server->serve("/stuck", "{}");
            server->fail("/stuck", test::FakeFailure::Delay);
            std::promise<void> asked;
            fetch_executor().submit([&asked, url = server->base_url() + "/stuck"] {
                // Signals from inside the job, so the child exits only once the worker has taken
                // it. std::exit does not unwind the block, so the promise is not destroyed while
                // the job still refers to it.
                asked.set_value();
                HttpsRequest request;
                request.url = url;
                request.timeout_s = 60.0;
                return https_get(request).status;
            });
            asked.get_future().wait();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pelko
