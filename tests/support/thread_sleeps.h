#pragma once
// Counts every sleep of the C library a thread runs (nanosleep, clock_nanosleep, usleep, sleep),
// whoever calls it: SQLite's busy waits as much as a retry loop of ours. The test executable that
// links it defines those functions over the C library's, which they then call.

namespace pelko::test {

// The sleeps the calling thread has run since it began. Read on the thread in question (a
// writer's, through a job it runs).
int sleeps_on_this_thread();

}  // namespace pelko::test
