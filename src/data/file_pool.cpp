#include "data/file_pool.h"

#include <deque>
#include <map>
#include <mutex>

namespace pelko {

QThreadPool& file_pool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(FILE_POOL_NAME);
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

namespace detail {
namespace {

// Jobs waiting for a pool thread, per pool. Never destroyed, like the pools: a job may still be
// taken at exit.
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
