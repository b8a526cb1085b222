/*
 * Spreads jobs over lanes by cost and runs the lanes on waiting threads. start publishes a batch
 * under _lock by raising _generation, which _loop compares with the last number it saw, so a
 * thread that was not waiting at the notify still finds the batch. _done marks single jobs for
 * wait, while _pending counts lanes for wait_all. start replaces _lanes and _work only once
 * _pending is 0, which lets the threads use both with the lock released.
 */
#include "gui/charts/backdrop_team.h"

#include <algorithm>
#include <numeric>

namespace pelko {

// 8 cores give 5 threads, 16 give 6, and 3 or fewer give none.
int backdrop_team_size(int processors) { return std::max(0, std::min(6, processors - 3)); }

// With costs 5, 3, 3 on two lanes and no previous lanes, job 0 takes lane 0 and jobs 1 and 2 take
// lane 1. Had job 2 been on lane 0 before, a slack of 2 would keep it there, as 5 <= 3 + 2.
std::vector<std::vector<std::size_t>> plan_lanes(const std::vector<double>& cost, const std::vector<int>& previous,
                                                 int lanes, double slack) {
    const auto n_lanes = static_cast<std::size_t>(std::max(1, lanes));
    std::vector<std::vector<std::size_t>> out(n_lanes);
    std::vector<double> load(n_lanes, 0.0);
    std::vector<std::size_t> order(cost.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
    for (const std::size_t i : order) {
        const auto least = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        std::size_t lane = least;
        // A new job, or one whose old lane no longer exists, goes to the least loaded lane.
        if (i < previous.size() && previous[i] >= 0 && static_cast<std::size_t>(previous[i]) < n_lanes) {
            const auto was = static_cast<std::size_t>(previous[i]);
            if (load[was] <= load[least] + slack) lane = was;
        }
        out[lane].push_back(i);
        load[lane] += cost[i];
    }
    // In the order the jobs came in, on every lane.
    for (auto& l : out) std::sort(l.begin(), l.end());
    return out;
}

BackdropTeam::BackdropTeam(int threads) {
    _threads.reserve(static_cast<std::size_t>(std::max(0, threads)));
    for (int i = 0; i < threads; ++i) _threads.emplace_back([this, i] { _loop(static_cast<std::size_t>(i)); });
}

BackdropTeam::~BackdropTeam() {
    {
        std::lock_guard lk(_lock);
        _stop = true;
    }
    _wake.notify_all();
    // Idle threads wait on the condition only: they end at once.
    for (std::thread& t : _threads) t.join();
}

BackdropTeam& BackdropTeam::shared() {
    static BackdropTeam team(backdrop_team_size(static_cast<int>(std::thread::hardware_concurrency())));
    return team;
}

void BackdropTeam::_loop(std::size_t lane) {
    std::uint64_t seen = 0;
    std::unique_lock lk(_lock);
    for (;;) {
        _wake.wait(lk, [&] { return _stop || _generation != seen; });
        if (_stop) return;
        seen = _generation;
        // The batch waits for every non-empty lane: a thread that wakes late still finds its own.
        if (lane >= _lanes.size() || _lanes[lane].empty()) continue;
        // The reference holds through the unlocked stretches below, because this lane still counts
        // in _pending and start waits for that.
        const std::vector<std::size_t>& mine = _lanes[lane];
        for (const std::size_t i : mine) {
            lk.unlock();
            _work(i);
            lk.lock();
            _done[i] = 1;
            _done_cv.notify_all();
        }
        --_pending;
        _done_cv.notify_all();
    }
}

void BackdropTeam::start(std::vector<std::vector<std::size_t>> lanes, std::function<void(std::size_t)> work) {
    wait_all();
    std::size_t jobs = 0;
    for (const auto& l : lanes)
        for (const std::size_t i : l) jobs = std::max(jobs, i + 1);
    // Lanes the team has no thread for run here, now.
    std::vector<std::size_t> here;
    // With no threads at all, every job lands here and the batch is done when start returns.
    for (std::size_t k = _threads.size(); k < lanes.size(); ++k) here.insert(here.end(), lanes[k].begin(), lanes[k].end());
    if (lanes.size() > _threads.size()) lanes.resize(_threads.size());
    int pending = 0;
    for (const auto& l : lanes) pending += l.empty() ? 0 : 1;
    {
        std::lock_guard lk(_lock);
        _lanes = std::move(lanes);
        _work = std::move(work);
        _done.assign(jobs, 0);
        _pending = pending;
        ++_generation;
    }
    if (pending > 0) _wake.notify_all();
    for (const std::size_t i : here) {
        _work(i);
        std::lock_guard lk(_lock);
        _done[i] = 1;
    }
}

// An index past the batch returns at once; one below its highest index must be on some lane, or
// nothing would ever mark it done.
void BackdropTeam::wait(std::size_t job) {
    std::unique_lock lk(_lock);
    _done_cv.wait(lk, [&] { return job >= _done.size() || _done[job] != 0; });
}

void BackdropTeam::wait_all() {
    std::unique_lock lk(_lock);
    _done_cv.wait(lk, [&] { return _pending == 0; });
}

}  // namespace pelko
