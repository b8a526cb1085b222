/*
 * Runs queued jobs one after another on a background thread and records how each one ended. A job
 * goes through _enqueue into the shared queue; _work takes it out, claims it with start() and runs
 * it. The job's own closure stores the value, while a thrown exception goes to fail(). Each status
 * change happens under the future's mutex, and both endings wake its waiters.
 */
#include "utils/fetch_executor.h"

#include <chrono>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace pelko {
namespace detail {

bool FutureState::done() const {
    std::lock_guard lock(_mutex);
    return _status == Status::Finished || _status == Status::Cancelled;
}

bool FutureState::cancelled() const {
    std::lock_guard lock(_mutex);
    return _status == Status::Cancelled;
}

bool FutureState::cancel() {
    std::unique_lock lock(_mutex);
    // Repeating a cancel answers true again; a running or finished job answers false and is left
    // alone.
    if (_status != Status::Pending) return _status == Status::Cancelled;
    _status = Status::Cancelled;
    lock.unlock();
    _changed.notify_all();
    return true;
}

bool FutureState::start() {
    std::lock_guard lock(_mutex);
    if (_status != Status::Pending) return false;
    _status = Status::Running;
    return true;
}

void FutureState::fail(std::exception_ptr error) {
    std::unique_lock lock(_mutex);
    _failure = std::move(error);
    finish_locked(lock);
}

std::exception_ptr FutureState::failure() const {
    std::lock_guard lock(_mutex);
    return _failure;
}

void FutureState::wait() const {
    std::unique_lock lock(_mutex);
    // The condition is spelled out because done() would lock _mutex again, which this thread
    // already holds here.
    _changed.wait(lock, [this] { return _status == Status::Finished || _status == Status::Cancelled; });
}

bool FutureState::wait_for(double seconds) const {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, std::chrono::duration<double>(seconds),
                             [this] { return _status == Status::Finished || _status == Status::Cancelled; });
}

// The caller must hold _mutex and have stored the value or failure first, so a woken waiter finds
// the result in place.
void FutureState::finish_locked(std::unique_lock<std::mutex>& lock) {
    _status = Status::Finished;
    lock.unlock();
    _changed.notify_all();
}

SerialDaemonExecutor::SerialDaemonExecutor(std::string name)
    : _name(std::move(name)), _jobs(std::make_shared<Queue>()) {}

SerialDaemonExecutor::~SerialDaemonExecutor() {
    {
        std::lock_guard lock(_jobs->mutex);
        _jobs->closed = true;
    }
    _jobs->ready.notify_all();
}

void SerialDaemonExecutor::_enqueue(Job job) {
    // Queued before the thread check, so a job submitted while the worker starts is never lost.
    {
        std::lock_guard lock(_jobs->mutex);
        _jobs->jobs.push_back(std::move(job));
    }
    _jobs->ready.notify_one();
    std::lock_guard lock(_lock);
    if (_thread) return;
    std::thread worker([queue = _jobs, name = _name] {
#if defined(__linux__)
        // Linux refuses thread names over 15 characters plus the terminator, so a longer name is
        // cut rather than lost.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
        _work(queue);
    });
    worker.detach();
    _thread = true;
    ++_threads_started;
}

void SerialDaemonExecutor::_work(std::shared_ptr<Queue> queue) {
    for (;;) {
        // Declared inside the loop, so whatever the job holds is released before the next wait.
        Job job;
        {
            std::unique_lock lock(queue->mutex);
            queue->ready.wait(lock, [&] { return !queue->jobs.empty() || queue->closed; });
            if (queue->jobs.empty()) return;  // closed and drained
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
        }
        if (!job.future->start()) continue;  // cancelled before it started
        try {
            job.run();
        } catch (...) {
            job.future->fail(std::current_exception());
        }
    }
}

}  // namespace detail

detail::SerialDaemonExecutor& fetch_executor() {
    static auto* const executor = new detail::SerialDaemonExecutor("pelko-fetch");
    return *executor;
}

}  // namespace pelko
