/*
 * Passes callables to the thread the mailbox lives in. post() queues a callback pair and schedules
 * _drain() on that thread's event loop; an accepted post ends in fn there or, after closing or
 * destruction, in undelivered if set. _queue_lock guards the queue and open flag, and is released
 * before callbacks run.
 */
#include "data/job_mailbox.h"

#include <QThread>

namespace pelko {
namespace {

void run_undelivered(std::deque<std::function<void()>>& left) {
    for (auto& fn : left) {
        if (fn) fn();
    }
}

}  // namespace

std::shared_ptr<JobMailbox> JobMailbox::create() {
    return std::shared_ptr<JobMailbox>(new JobMailbox, [](JobMailbox* m) {
        // Deleting a QObject from another thread could race with its event delivery.
        if (QThread::currentThread() == m->thread()) delete m;
        else m->deleteLater();
    });
}

JobMailbox::~JobMailbox() {
    std::deque<std::function<void()>> left;
    {
        std::lock_guard lock(_queue_lock);
        for (Post& p : _queue) left.push_back(std::move(p.undelivered));
        _queue.clear();
    }
    run_undelivered(left);
}

bool JobMailbox::post(std::function<void()> fn, std::function<void()> undelivered) {
    {
        std::lock_guard lock(_queue_lock);
        // A refused post runs neither callback; false is the only signal.
        if (!_open) return false;
        _queue.push_back(Post{std::move(fn), std::move(undelivered)});
    }
    // Events still queued for a deleted object are discarded with it.
    QMetaObject::invokeMethod(this, "_drain", Qt::QueuedConnection);
    return true;
}

void JobMailbox::close() {
    std::deque<std::function<void()>> left;
    {
        std::lock_guard lock(_queue_lock);
        _open = false;
        for (Post& p : _queue) left.push_back(std::move(p.undelivered));
        _queue.clear();
    }
    // Runs on the closing thread, unlocked, so callbacks may call post().
    run_undelivered(left);
}

bool JobMailbox::is_open() const {
    std::lock_guard lock(_queue_lock);
    return _open;
}

void JobMailbox::_drain() {
    std::deque<Post> ready;
    {
        std::lock_guard lock(_queue_lock);
        // Takes the whole batch: after three quick posts, the first drain may run all three and
        // later ones find nothing.
        ready.swap(_queue);
    }
    for (auto& p : ready) {
        // What runs may close the mailbox: the rest is then undelivered.
        if (is_open()) {
            p.fn();
        } else if (p.undelivered) {
            p.undelivered();
        }
    }
}

}  // namespace pelko
