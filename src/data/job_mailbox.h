#pragma once
// A QObject of one thread that runs, on that thread, what any thread posts to it. The hand-over
// goes through a queue of ours under our own mutex, and only a bare wake (no payload) passes
// through Qt's event queue, so the thread sanitizer sees every hand-over whole.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QObject>

namespace pelko {

// Where finished jobs post their results; lives on the thread that made it.
class JobMailbox final : public QObject {
    Q_OBJECT

public:
    // The owner's handle; the object is deleted on its own thread once the last holder lets go.
    static std::shared_ptr<JobMailbox> create();
    // Takes the hand-over lock once, so whatever a poster left behind is seen whole. A post still
    // waiting runs its `undelivered` here.
    ~JobMailbox() override;

    // Runs `fn` on the mailbox's thread. False when the mailbox is closed already: nothing of the
    // post runs, and the poster is the one left to tell what it carried. Once taken, either `fn`
    // runs or, when the mailbox closes (or goes) first, `undelivered` does, on the closing thread.
    // Any thread; the caller must hold a strong reference for the duration of the call.
    bool post(std::function<void()> fn, std::function<void()> undelivered = {});
    // Nothing posted is delivered any more; what waits runs its `undelivered` now. The mailbox's
    // own thread only.
    void close();
    bool is_open() const;

private:
    struct Post {
        std::function<void()> fn;
        std::function<void()> undelivered;
    };
    JobMailbox() = default;
    // Runs what was posted since the last drain (the mailbox's own thread).
    Q_INVOKABLE void _drain();

    // The hand-over between the posting threads and the mailbox's thread, and whether it takes any.
    mutable std::mutex _queue_lock;
    bool _open = true;
    std::deque<Post> _queue;
};

}  // namespace pelko
