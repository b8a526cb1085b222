#include "managers/compute_pool.h"

#include <algorithm>

#include <QThread>

namespace pelko {

int heavy_pool_thread_count(int processors) {
    const int n = processors > 0 ? processors : 2;
    return std::max(1, std::min(2, n - 1));
}

QThreadPool& heavy_pool() {
    // Never destroyed: a job still running at exit must not meet a pool being torn down.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(HEAVY_POOL_NAME);
        p->setMaxThreadCount(heavy_pool_thread_count(QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

std::shared_ptr<JobMailbox> JobMailbox::create() {
    return std::shared_ptr<JobMailbox>(new JobMailbox, [](JobMailbox* m) {
        if (QThread::currentThread() == m->thread()) delete m;
        else m->deleteLater();
    });
}

void JobMailbox::post(std::function<void()> fn) {
    // Events still queued for a deleted object are discarded with it.
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            if (_open) fn();
        },
        Qt::QueuedConnection);
}

}  // namespace pelko
