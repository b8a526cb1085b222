// The pools' exit wait: a file job (an export) still running keeps it from answering done.
#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "managers/compute_pool.h"

namespace pelko {
namespace {

TEST(ComputePoolConcurrency, TheExitWaitCountsAFileJobStillRunning) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> ran{false};
    detail::run_on_pool(file_pool(), [opened, &ran] {
        opened.wait();
        ran = true;
    });
    EXPECT_FALSE(wait_for_pool_jobs(0));
    gate.set_value();
    EXPECT_TRUE(wait_for_pool_jobs(60000));
    EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace pelko
