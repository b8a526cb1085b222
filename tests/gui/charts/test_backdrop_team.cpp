// The backdrop team: every job of a batch is painted once, on its lane's thread, what each call
// wrote is seen by the caller once it waited for it, and charts keep their lanes from frame to
// frame while the lanes stay balanced.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gui/charts/backdrop_team.h"

namespace pelko::test {
namespace {

using Lanes = std::vector<std::vector<std::size_t>>;

TEST(BackdropTeam, SizeLeavesTheGuiThreadAndTheWorkersACoreEach) {
    const struct {
        int processors;
        int threads;
    } cases[] = {{0, 0}, {-1, 0}, {1, 0}, {3, 0}, {4, 1}, {8, 5}, {9, 6}, {64, 6}};
    for (const auto& c : cases) EXPECT_EQ(backdrop_team_size(c.processors), c.threads) << c.processors << " cores";
}

TEST(BackdropTeam, PlanSpreadsTheCostAndKeepsLanesWithinTheSlack) {
    const struct {
        const char* what;
        std::vector<double> cost;
        std::vector<int> previous;
        int lanes;
        Lanes want;
    } cases[] = {
        {"costliest first to the least loaded", {1.0, 3.0, 2.0}, {}, 3, {{1}, {2}, {0}}},
        {"a previous lane within the slack is kept", {1.0, 1.0}, {1, 1}, 2, {{1}, {0}}},
        {"a lane over the slack is left", {2.0, 2.0, 2.0}, {1, 1, 1}, 3, {{1}, {0}, {2}}},
        {"a lane the team no longer has is left", {1.0, 0.5}, {7, 1}, 2, {{0}, {1}}},
        {"one lane takes everything", {1.0, 2.0}, {-1, 0}, 1, {{0, 1}}},
        {"no jobs", {}, {}, 3, {{}, {}, {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(plan_lanes(c.cost, c.previous, c.lanes, 0.1), c.want) << c.what;
}

TEST(BackdropTeam, ConcurrencyEveryJobRunsOnceOnItsLaneAndItsWritesReachTheCaller) {
    for (const int threads : {0, 1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        BackdropTeam team(threads);
        EXPECT_EQ(team.size(), threads);
        const std::thread::id caller = std::this_thread::get_id();
        for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
            for (int run = 0; run < 20; ++run) {
                // Round-robin over one lane more than the team has: the extra lane runs on the caller.
                Lanes lanes(static_cast<std::size_t>(threads) + 1);
                for (std::size_t i = 0; i < n; ++i) lanes[(i + static_cast<std::size_t>(run)) % lanes.size()].push_back(i);
                // Plain (not atomic) slots: the batch's hand-over must order them for the caller.
                std::vector<int> calls(n, 0);
                std::vector<std::thread::id> ran_on(n);
                team.start(lanes, [&](std::size_t i) {
                    ++calls[i];
                    ran_on[i] = std::this_thread::get_id();
                });
                // One job taken alone first (as a chart's paint event takes its own), then the rest.
                if (n > 0) {
                    team.wait(n / 2);
                    ASSERT_EQ(calls[n / 2], 1);
                }
                team.wait_all();
                for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(calls[i], 1) << "job " << i << " of " << n;
                // Every team lane on one thread of its own; the lane past the team on the caller.
                for (std::size_t k = 0; k < lanes.size(); ++k) {
                    const bool on_caller = k >= static_cast<std::size_t>(threads);
                    for (const std::size_t i : lanes[k]) {
                        EXPECT_EQ(ran_on[i] == caller, on_caller) << "job " << i << " of lane " << k;
                        EXPECT_EQ(ran_on[i], ran_on[lanes[k].front()]) << "lane " << k << " ran on two threads";
                    }
                }
            }
        }
    }
}

// The caller goes on while the team paints: a batch started is painted without the caller, and
// the next start waits for the batch before it.
TEST(BackdropTeam, ConcurrencyTheTeamPaintsWhileTheCallerGoesOn) {
    BackdropTeam team(2);
    std::atomic<int> done{0};
    team.start(Lanes{{0, 1}, {2, 3}}, [&](std::size_t) { ++done; });
    while (done.load() < 4) std::this_thread::yield();
    int second = 0;
    team.start(Lanes{{0}}, [&](std::size_t) { ++second; });
    team.wait_all();
    EXPECT_EQ(done.load(), 4);
    EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace pelko::test
