// The backdrop team: every job of a run is painted once, on its lane's thread (the caller's lane
// and the caller's own share on the caller), what each call wrote is seen by the caller after the
// run, and charts keep their lanes from frame to frame while the lanes stay balanced.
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
        double caller_load;
        Lanes want;
    } cases[] = {
        {"costliest first to the least loaded", {1.0, 3.0, 2.0}, {}, 3, 0.0, {{1}, {2}, {0}}},
        {"the caller's own paints count", {1.0, 1.0}, {}, 2, 5.0, {{}, {0, 1}}},
        {"a previous lane within the slack is kept", {1.0, 1.0}, {1, 1}, 2, 0.0, {{1}, {0}}},
        {"a lane over the slack is left", {2.0, 2.0, 2.0}, {1, 1, 1}, 3, 0.0, {{1}, {0}, {2}}},
        {"a lane the team no longer has is left", {1.0}, {7}, 2, 0.5, {{}, {0}}},
        {"one lane takes everything", {1.0, 2.0}, {-1, 0}, 1, 0.0, {{0, 1}}},
        {"no jobs", {}, {}, 3, 1.0, {{}, {}, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plan_lanes(c.cost, c.previous, c.lanes, c.caller_load, 0.1), c.want) << c.what;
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
                Lanes lanes(static_cast<std::size_t>(threads) + 2);
                for (std::size_t i = 0; i < n; ++i) lanes[(i + static_cast<std::size_t>(run)) % lanes.size()].push_back(i);
                // Plain (not atomic) slots: the run's hand-over must order them for the caller.
                std::vector<int> calls(n, 0);
                std::vector<std::thread::id> ran_on(n);
                std::thread::id first_on;
                int first_calls = 0;
                const std::function<void(std::size_t)> work = [&](std::size_t i) {
                    ++calls[i];
                    ran_on[i] = std::this_thread::get_id();
                };
                const std::function<void()> first = [&] {
                    ++first_calls;
                    first_on = std::this_thread::get_id();
                };
                team.run(lanes, work, first);
                EXPECT_EQ(first_calls, 1);
                EXPECT_EQ(first_on, caller);
                for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(calls[i], 1) << "job " << i << " of " << n;
                // Lane 0 and the lane past the team on the caller, every team lane on one other thread.
                for (std::size_t k = 0; k < lanes.size(); ++k) {
                    const bool on_caller = k == 0 || k > static_cast<std::size_t>(threads);
                    for (const std::size_t i : lanes[k]) {
                        EXPECT_EQ(ran_on[i] == caller, on_caller) << "job " << i << " of lane " << k;
                        EXPECT_EQ(ran_on[i], ran_on[lanes[k].front()]) << "lane " << k << " ran on two threads";
                    }
                }
            }
        }
    }
}

// The caller's own share may be long: the team paints its lanes meanwhile.
TEST(BackdropTeam, ConcurrencyTheTeamPaintsWhileTheCallerPaintsItsOwnShare) {
    BackdropTeam team(2);
    std::atomic<int> done{0};
    const std::function<void(std::size_t)> work = [&](std::size_t) { ++done; };
    // Returns only once the team has painted both of its lanes without the caller.
    const std::function<void()> first = [&] {
        while (done.load() < 4) std::this_thread::yield();
    };
    team.run(Lanes{{}, {0, 1}, {2, 3}}, work, first);
    EXPECT_EQ(done.load(), 4);
}

}  // namespace
}  // namespace pelko::test
