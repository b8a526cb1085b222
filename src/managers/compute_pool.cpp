#include "managers/compute_pool.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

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

QThreadPool& file_pool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(FILE_POOL_NAME);
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

bool wait_for_pool_jobs(int ms) {
    const QDeadlineTimer deadline(ms);
    const bool heavy_done = heavy_pool().waitForDone(ms);
    return file_pool().waitForDone(static_cast<int>(deadline.remainingTime())) && heavy_done;
}

namespace detail {
namespace {

// Jobs waiting for a pool thread, per pool. Never destroyed, like the heavy pool: a job may still
// be taken at exit.
struct Handoff {
    std::mutex lock;
    std::map<QThreadPool*, std::deque<std::function<void()>>> queues;
};
Handoff& handoff() {
    static Handoff* h = new Handoff;
    return *h;
}

}  // namespace

void run_on_pool(QThreadPool& pool, std::function<void()> job) {
    Handoff& h = handoff();
    {
        std::lock_guard lock(h.lock);
        h.queues[&pool].push_back(std::move(job));
    }
    // One start per queued job; whichever thread runs it takes the oldest job of its pool.
    QThreadPool* p = &pool;
    pool.start([p] {
        std::function<void()> next;
        {
            Handoff& hh = handoff();
            std::lock_guard lock(hh.lock);
            auto& q = hh.queues[p];
            next = std::move(q.front());
            q.pop_front();
        }
        next();
    });
}

}  // namespace detail

}  // namespace pelko
