/*
 * Runs queued tasks on detached threads that take them in arrival order from one mutex-guarded
 * queue. create() starts the threads, submit() adds a task and wakes one of them, and shutdown()
 * sets the closed flag under the same lock and wakes them all. The pool and its threads own the
 * state jointly, so a thread can finish the queue after the pool object is gone.
 */
#include "data/providers/gexbot/fetch_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace pelko {

struct GexBotFetchPool::State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    bool closed = false;
    std::atomic<int> live{0};
};

namespace {

void work(std::shared_ptr<GexBotFetchPool::State> state, std::string name) {
#if defined(__linux__)
    // Linux limits a thread name to 16 bytes with its terminator and refuses a longer one, so it
    // is cut to 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#else
    (void)name;
#endif
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->ready.wait(lock, [&] { return state->closed || !state->tasks.empty(); });
            if (state->tasks.empty()) break;  // closed and drained
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        // Runs outside the lock, so a long task blocks neither submit() nor the other threads.
        task();
    }
    state->live.fetch_sub(1);
}

}  // namespace

GexBotFetchPool::GexBotFetchPool(std::size_t threads) : _state(std::make_shared<State>()), _size(threads) {}

std::shared_ptr<GexBotFetchPool> GexBotFetchPool::create(std::size_t threads, std::string prefix) {
    threads = std::max<std::size_t>(threads, 1);
    std::shared_ptr<GexBotFetchPool> pool(new GexBotFetchPool(threads));
    for (std::size_t i = 0; i < threads; ++i) {
        // Counted before the thread starts, so live_threads() cannot miss one that has not begun
        // to run.
        pool->_state->live.fetch_add(1);
        // Detached: the thread keeps the queue alive and ends once the pool is shut down and drained.
        std::thread(work, pool->_state, prefix + "-" + std::to_string(i)).detach();
    }
    return pool;
}

GexBotFetchPool::~GexBotFetchPool() { shutdown(); }

void GexBotFetchPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(_state->mutex);
        if (_state->closed) throw GexBotPoolClosed();
        _state->tasks.push_back(std::move(task));
    }
    _state->ready.notify_one();
}

void GexBotFetchPool::shutdown() {
    {
        std::lock_guard lock(_state->mutex);
        if (_state->closed) return;
        _state->closed = true;
    }
    _state->ready.notify_all();
}

bool GexBotFetchPool::is_shut_down() const {
    std::lock_guard lock(_state->mutex);
    return _state->closed;
}

int GexBotFetchPool::live_threads() const { return _state->live.load(); }

}  // namespace pelko
