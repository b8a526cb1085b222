// A cache kept for one thread: read again on its thread it holds what it held; read from another
// thread it starts empty there, and back on the first thread empty again.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gui/charts/thread_bound.h"

namespace pelko::test {
namespace {

TEST(ThreadBound, ConcurrencyACacheReadOnAnotherThreadStartsEmpty) {
    ThreadBound<std::vector<int>> cache;
    cache.here().push_back(1);
    EXPECT_EQ(cache.here().size(), 1u);
    std::size_t seen_there = 99;
    std::thread other([&] {
        seen_there = cache.here().size();
        cache.here().push_back(2);
        cache.here().push_back(3);
    });
    other.join();
    EXPECT_EQ(seen_there, 0u);
    EXPECT_TRUE(cache.here().empty());
}

}  // namespace
}  // namespace pelko::test
