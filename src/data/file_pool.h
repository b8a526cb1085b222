#pragma once
// The process's file pool: one thread for file jobs that may wait on another program's lock or
// walk thousands of files (an export, the session list, Delete ALL's moves, the retention
// clean-up), so none of them holds up the GUI thread or a chart's computation, and file jobs run
// one after the other. Also the hand-over by which a job reaches any pool.

#include <functional>

#include <QThreadPool>

namespace pelko {

inline constexpr const char* FILE_POOL_NAME = "FileJobPool";
// Created on the first call and kept for the life of the process: a job still running at exit
// must not meet a pool being torn down.
QThreadPool& file_pool();

namespace detail {
// Starts `job` on `pool`. The job itself passes through a queue of ours under our own mutex,
// never through the pool's queue, so the hand-over is one the thread sanitizer can see.
void run_on_pool(QThreadPool& pool, std::function<void()> job);
}  // namespace detail

}  // namespace pelko
