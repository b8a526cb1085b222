// The outgoing budget by itself, over long runs of requests at uneven times: no window of its
// length ever holds more than its budget, its own waits are long enough, and a rested pacer lets
// its burst go at once.

#include "data/providers/ibkr/tws/pacer.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace pelko::tws {
namespace {

TEST(TwsPacer, NeverExceedsItsBudgetInAnyWindow) {
    // Requests at uneven times, in clumps and gaps, against the budgets the client may be given.
    struct Case {
        int max, burst;
        double window;
    };
    for (const Case c : {Case{45, 5, 1.0}, Case{45, 1, 1.0}, Case{45, 45, 1.0}, Case{10, 3, 0.5}, Case{3, 9, 1.0}}) {
        Pacer pacer(c.max, c.burst, c.window);
        std::vector<double> sent;
        double t = 50.0;
        unsigned seed = 7;
        int queued = 0;
        for (int i = 0; i < 4000; ++i) {
            seed = seed * 1103515245u + 12345u;
            queued += static_cast<int>((seed >> 16) % 4);      // 0..3 new requests
            t += static_cast<double>((seed >> 8) % 60) / 1000.0;  // 0..59 ms later
            while (queued > 0 && pacer.take(t)) {
                sent.push_back(t);
                --queued;
            }
            if (queued > 0) {
                const double w = pacer.wait(t);
                EXPECT_GT(w, 0.0);
                t += w;
                ASSERT_TRUE(pacer.take(t)) << "the wait it gives is enough";
                sent.push_back(t);
                --queued;
            }
        }
        std::size_t j = 0;
        int most = 0;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            while (j < sent.size() && sent[j] <= sent[i] + c.window) ++j;
            most = std::max(most, static_cast<int>(j - i));
        }
        EXPECT_LE(most, c.max) << c.max << "/" << c.burst;
        // A rested pacer lets the burst go back to back.
        Pacer fresh(c.max, c.burst, c.window);
        int at_once = 0;
        while (at_once < 100 && fresh.take(0.0)) ++at_once;
        EXPECT_EQ(at_once, std::min(c.burst, c.max)) << c.max << "/" << c.burst;
    }
}

}  // namespace
}  // namespace pelko::tws
