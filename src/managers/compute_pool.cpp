#include "managers/compute_pool.h"

#include <algorithm>

#include <QDeadlineTimer>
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

bool wait_for_pool_jobs(int ms) {
    const QDeadlineTimer deadline(ms);
    const bool heavy_done = heavy_pool().waitForDone(ms);
    return file_pool().waitForDone(static_cast<int>(deadline.remainingTime())) && heavy_done;
}

}  // namespace pelko
