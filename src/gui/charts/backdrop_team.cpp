#include "gui/charts/backdrop_team.h"

#include <algorithm>
#include <numeric>

namespace pelko {

int backdrop_team_size(int processors) { return std::max(0, std::min(6, processors - 3)); }

std::vector<std::vector<std::size_t>> plan_lanes(const std::vector<double>& cost, const std::vector<int>& previous,
                                                 int lanes, double caller_load, double slack) {
    const auto n_lanes = static_cast<std::size_t>(std::max(1, lanes));
    std::vector<std::vector<std::size_t>> out(n_lanes);
    std::vector<double> load(n_lanes, 0.0);
    load[0] = caller_load;
    std::vector<std::size_t> order(cost.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
    for (const std::size_t i : order) {
        const auto least = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        std::size_t lane = least;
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
    for (int i = 0; i < threads; ++i) _threads.emplace_back([this, i] { _loop(static_cast<std::size_t>(i) + 1); });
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
        // The caller waits for every non-empty lane: a thread that wakes late still finds its own.
        if (_lanes == nullptr || lane >= _lanes->size() || (*_lanes)[lane].empty()) continue;
        const std::vector<std::size_t>& mine = (*_lanes)[lane];
        const std::function<void(std::size_t)>& work = *_work;
        lk.unlock();
        for (const std::size_t i : mine) work(i);
        lk.lock();
        if (--_pending == 0) _idle.notify_all();
    }
}

void BackdropTeam::run(const std::vector<std::vector<std::size_t>>& lanes, const std::function<void(std::size_t)>& work,
                       const std::function<void()>& first) {
    const std::size_t shared_lanes = std::min(lanes.size() > 0 ? lanes.size() - 1 : 0, _threads.size());
    int pending = 0;
    for (std::size_t k = 1; k <= shared_lanes; ++k) pending += lanes[k].empty() ? 0 : 1;
    const bool shared_out = pending > 0;
    if (shared_out) {
        {
            std::lock_guard lk(_lock);
            _pending = pending;
            _lanes = &lanes;
            _work = &work;
            ++_generation;
        }
        _wake.notify_all();
    }
    if (first) first();
    // The caller's lane, and any lane the team has no thread for.
    for (std::size_t k = 0; k < lanes.size(); ++k)
        if (k == 0 || k > shared_lanes)
            for (const std::size_t i : lanes[k]) work(i);
    if (!shared_out) return;
    std::unique_lock lk(_lock);
    _idle.wait(lk, [&] { return _pending == 0; });
    _lanes = nullptr;
    _work = nullptr;
}

}  // namespace pelko
