#pragma once
// A small team of threads that paints chart backdrops side by side at a screen update.
//
// start(lanes, work): team thread k runs work(i) for every i of lanes[k], in order, while the
// caller goes on (the window paints its other widgets meanwhile). wait(i) returns once work(i) has
// returned; wait_all() once every call of the batch has. A chart is kept on one lane from frame to
// frame (see plan_lanes), so what it caches per thread (laid-out texts hold the font engine of the
// thread that laid them out) stays valid. One caller (the GUI thread), one batch at a time: start
// waits for the previous batch first. work(i) must not throw. Jobs of lanes beyond the team's
// size run on the caller, inside start.
//
// The hand-over is std::mutex / std::condition_variable (seen by the thread sanitizer), never a
// Qt pool: what the caller wrote before start() is visible to every work(i), and what work(i)
// wrote is visible to the caller after wait(i).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelko {

// Threads for a machine with `processors` cores (0 or less: unknown): max(0, min(6, processors - 3)),
// so the GUI thread, the data worker and the compute pool keep a core each; none on small machines,
// where every backdrop is painted on the GUI thread as before.
int backdrop_team_size(int processors);

// Jobs to lanes: `cost` the expected cost of each job, `previous` its lane last time (-1: none).
// The costliest job first goes to the least loaded lane; a job keeps its previous lane while that
// lane is no more than `slack` above the least loaded one, so lanes stay put from frame to frame.
std::vector<std::vector<std::size_t>> plan_lanes(const std::vector<double>& cost, const std::vector<int>& previous,
                                                 int lanes, double slack);

class BackdropTeam {
public:
    explicit BackdropTeam(int threads);
    ~BackdropTeam();
    BackdropTeam(const BackdropTeam&) = delete;
    BackdropTeam& operator=(const BackdropTeam&) = delete;

    // The process's team, made on the first call (backdrop_team_size of the machine's cores).
    static BackdropTeam& shared();

    int size() const { return static_cast<int>(_threads.size()); }
    void start(std::vector<std::vector<std::size_t>> lanes, std::function<void(std::size_t)> work);
    void wait(std::size_t job);
    void wait_all();

private:
    void _loop(std::size_t lane);

    std::mutex _lock;
    std::condition_variable _wake;
    std::condition_variable _done_cv;
    std::uint64_t _generation = 0;
    std::vector<std::vector<std::size_t>> _lanes;
    std::function<void(std::size_t)> _work;
    std::vector<char> _done;  // per job of the batch
    int _pending = 0;         // lanes of the batch not finished yet
    bool _stop = false;
    std::vector<std::thread> _threads;
};

}  // namespace pelko
