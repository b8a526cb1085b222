#pragma once
// The process-wide compute pool for heavy display work (greek curves, the charm projection, the
// heatmap's raster and blur jobs), the file pool (data/file_pool.h) for file jobs that may wait on
// another program's lock (an export), and the guarded road by which a job's result comes back to
// the GUI thread.
//
// A job may outlive whoever asked for it (a session closed mid-job). It therefore holds what it
// needs by value or shared pointer and reports through a JobMailbox it only holds weakly: the
// mailbox lives on the GUI thread, its owner closes it before going away, and a result posted to
// a closed or destroyed mailbox is dropped, never delivered.
//
// Thread rules: heavy_pool() and file_pool() are called on the GUI thread (its lazy creation takes no lock).
// start_guarded_job may be called on any thread; the job runs on a pool thread, its `done` or
// `failed` on the mailbox's thread.

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <QObject>
#include <QThreadPool>

#include "data/file_pool.h"
#include "data/job_mailbox.h"

namespace pelko {

inline constexpr const char* HEAVY_POOL_NAME = "HeavyComputePool";

// max(1, min(2, processors - 1)), with an unknown count (0 or less) taken as 2: one thread on one
// or two processors, two on three or more, so the GUI thread always keeps a core.
int heavy_pool_thread_count(int processors);

// The shared pool, created on the first call and kept for the life of the process (the exit path
// may wait on it with waitForDone).
QThreadPool& heavy_pool();

// file_pool() and detail::run_on_pool are the data layer's (data/file_pool.h): the store starts
// its own file jobs there.
// Waits at most `ms` in all for the jobs of both pools; true when none runs any more.
bool wait_for_pool_jobs(int ms);

// Runs `work` on `pool`; its result goes to `done`, an exception's text to `failed`, both on the
// mailbox's thread, nothing at all once the mailbox is closed or gone. Every job reports exactly
// one of the two while its mailbox is open.
template <class Result>
void start_guarded_job(QThreadPool& pool, std::weak_ptr<JobMailbox> mailbox, std::function<Result()> work,
                       std::function<void(Result)> done, std::function<void(std::string)> failed) {
    detail::run_on_pool(pool, [mailbox = std::move(mailbox), work = std::move(work), done = std::move(done),
                failed = std::move(failed)]() mutable {
        std::optional<Result> result;
        std::string error;
        try {
            result.emplace(work());
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown error";
        }
        const std::shared_ptr<JobMailbox> box = mailbox.lock();
        if (!box) return;
        if (result) {
            box->post([done = std::move(done), r = std::move(*result)]() mutable { done(std::move(r)); });
        } else {
            box->post([failed = std::move(failed), error = std::move(error)]() { failed(error); });
        }
    });
}

}  // namespace pelko
