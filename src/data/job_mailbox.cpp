#include "data/job_mailbox.h"

#include <QThread>

namespace pelko {

std::shared_ptr<JobMailbox> JobMailbox::create() {
    return std::shared_ptr<JobMailbox>(new JobMailbox, [](JobMailbox* m) {
        if (QThread::currentThread() == m->thread()) delete m;
        else m->deleteLater();
    });
}

JobMailbox::~JobMailbox() {
    std::lock_guard lock(_queue_lock);
    _queue.clear();
}

void JobMailbox::post(std::function<void()> fn) {
    {
        std::lock_guard lock(_queue_lock);
        _queue.push_back(std::move(fn));
    }
    // Events still queued for a deleted object are discarded with it.
    QMetaObject::invokeMethod(this, "_drain", Qt::QueuedConnection);
}

void JobMailbox::_drain() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard lock(_queue_lock);
        ready.swap(_queue);
    }
    for (auto& fn : ready) {
        if (_open) fn();
    }
}

}  // namespace pelko
