#pragma once
// The serial job runner behind the background fetches: one worker thread, started by the first
// submit, runs the jobs one at a time in submission order. The worker is detached and never
// joined, so a job stuck in a network request never holds the process open at exit; it runs
// until the process ends. Whatever a job uses it holds by shared ownership, and the queue belongs
// to a shared state the worker keeps alive.
//
// Threads: submit() from any thread; jobs and whatever callbacks they run execute on the worker.
// Futures may be polled, cancelled and waited on from any thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace pelko {

namespace detail {

// The state every future of the executor shares, whatever its job's value.
class FutureState {
public:
    enum class Status { Pending, Running, Finished, Cancelled };

    virtual ~FutureState() = default;

    bool done() const;
    bool cancelled() const;
    // Succeeds (true) only while the job has not started.
    bool cancel();
    // The worker's start step: true and running when pending, false when the job was cancelled.
    bool start();
    void fail(std::exception_ptr error);
    std::exception_ptr failure() const;
    // Blocks until done(); true when done within `seconds` (wait_for).
    void wait() const;
    bool wait_for(double seconds) const;

protected:
    void finish_locked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    Status _status = Status::Pending;
    std::exception_ptr _failure;
};

template <typename T>
class ValueState final : public FutureState {
public:
    void set(T value) {
        std::unique_lock lock(_mutex);
        _value.emplace(std::move(value));
        finish_locked(lock);
    }
    std::optional<T> value() const {
        std::lock_guard lock(_mutex);
        return _value;
    }

private:
    std::optional<T> _value;
};

template <>
class ValueState<void> final : public FutureState {
public:
    void set() {
        std::unique_lock lock(_mutex);
        finish_locked(lock);
    }
};

}  // namespace detail

// One job's future: pending, running, then finished with the job's value or its failure; a
// pending future can instead be cancelled.
template <typename T>
class FetchFuture final {
public:
    FetchFuture() = default;
    explicit FetchFuture(std::shared_ptr<detail::ValueState<T>> state) : _state(std::move(state)) {}

    bool valid() const { return _state != nullptr; }
    bool done() const { return _state->done(); }
    bool cancelled() const { return _state->cancelled(); }
    bool cancel() { return _state->cancel(); }
    void wait() const { _state->wait(); }
    bool wait_for(double seconds) const { return _state->wait_for(seconds); }
    std::exception_ptr failure() const { return _state->failure(); }
    // The job's value once it finished without failing.
    template <typename U = T>
        requires(!std::is_void_v<U>)
    std::optional<U> value() const {
        return _state->value();
    }

private:
    std::shared_ptr<detail::ValueState<T>> _state;
};

namespace detail {

class SerialDaemonExecutor final {
public:
    // Stores the worker's name; starts no thread.
    explicit SerialDaemonExecutor(std::string name);
    // Only a privately built executor ever ends: the idle worker then stops once the queue is
    // drained. The process-wide one is never destroyed.
    ~SerialDaemonExecutor();
    SerialDaemonExecutor(const SerialDaemonExecutor&) = delete;
    SerialDaemonExecutor& operator=(const SerialDaemonExecutor&) = delete;

    // Queues `fn` and answers its future at once.
    template <typename F>
    auto submit(F fn) -> FetchFuture<std::invoke_result_t<F&>> {
        using T = std::invoke_result_t<F&>;
        auto state = std::make_shared<ValueState<T>>();
        std::function<void()> run = [state, fn = std::move(fn)]() mutable {
            if constexpr (std::is_void_v<T>) {
                fn();
                state->set();
            } else {
                state->set(fn());
            }
        };
        _enqueue(Job{state, std::move(run)});
        return FetchFuture<T>(std::move(state));
    }

    const std::string& name() const { return _name; }
    // How many worker threads this executor has started (0 or 1).
    int threads_started() const { return _threads_started.load(); }

    struct Job {
        std::shared_ptr<FutureState> future;
        std::function<void()> run;
    };
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Job> jobs;
        bool closed = false;
    };

private:
    void _enqueue(Job job);
    static void _work(std::shared_ptr<Queue> queue);

    std::string _name;
    std::shared_ptr<Queue> _jobs;
    bool _thread = false;  // the worker was started; guarded by _lock
    std::mutex _lock;      // only the check-and-start of the worker
    std::atomic<int> _threads_started{0};
};

}  // namespace detail

// The process-wide executor of the background fetches, created at the first call and never
// destroyed.
detail::SerialDaemonExecutor& fetch_executor();

}  // namespace pelko
