#pragma once
// The small pool of threads on which one fetch cycle of the pre-computed feed runs its requests
// at the same time. Each pool is held by shared pointer; its threads are detached and share the
// pool's queue, so shutting a pool down never waits and never destroys a running task: a task
// already handed over runs to its end, the threads then end by themselves, and the queue lives as
// long as any of them.
//
// Threads: submit() from the thread running the cycle; shutdown() from any thread (the GUI thread
// at disconnect) without blocking. Tasks run on the pool's threads, named "<prefix>-<n>".

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace pelko {

// A task handed to a pool that was shut down.
class GexBotPoolClosed : public std::runtime_error {
public:
    GexBotPoolClosed() : std::runtime_error("the fetch pool was shut down") {}
};

class GexBotFetchPool final {
public:
    struct State;

    // Starts `threads` threads (at least one) named after `prefix`.
    static std::shared_ptr<GexBotFetchPool> create(std::size_t threads, std::string prefix = "gexbot-fetch");
    // Shuts the pool down without waiting.
    ~GexBotFetchPool();
    GexBotFetchPool(const GexBotFetchPool&) = delete;
    GexBotFetchPool& operator=(const GexBotFetchPool&) = delete;

    // Queues one task; throws GexBotPoolClosed once the pool was shut down. A task must not throw.
    void submit(std::function<void()> task);
    // Refuses further tasks; queued and running ones still run. Returns at once.
    void shutdown();

    std::size_t size() const { return _size; }
    bool is_shut_down() const;
    // Threads of this pool that have not ended yet.
    int live_threads() const;

private:
    explicit GexBotFetchPool(std::size_t threads);

    std::shared_ptr<State> _state;
    std::size_t _size;
};

}  // namespace pelko
