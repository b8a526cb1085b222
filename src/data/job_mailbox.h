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
    // Takes the hand-over lock once, so whatever a poster left behind is seen whole.
    ~JobMailbox() override;

    // Runs `fn` on the mailbox's thread unless the mailbox is closed by then. Any thread; the
    // caller must hold a strong reference for the duration of the call.
    void post(std::function<void()> fn);
    // Nothing posted is delivered any more. The mailbox's own thread only.
    void close() { _open = false; }
    bool is_open() const { return _open; }

private:
    JobMailbox() = default;
    // Runs what was posted since the last drain (the mailbox's own thread).
    Q_INVOKABLE void _drain();

    bool _open = true;
    // The hand-over between the posting threads and the mailbox's thread.
    std::mutex _queue_lock;
    std::deque<std::function<void()>> _queue;
};

}  // namespace pelko
