#pragma once
// The history stores' writers that outlive their store: one parked at a close with a write still
// in progress (another program held the file past the busy time-out), or one left to write its
// queue after an instrument switch. Their threads still run, and may still log, so the program's
// exit counts them as it counts its running worker threads.

#include <chrono>
#include <cstddef>

namespace pelko {

// Such writers whose thread still runs.
std::size_t running_store_writers();
// Waits at most `timeout` for every one of them to end; true when none runs. Not at all while one
// runs that its store's close waited its busy time-out for already: it is not waited for again,
// and the process ends without it (and so without the others) anyway.
bool wait_for_store_writers(std::chrono::milliseconds timeout);
// The writes not written in them yet, queued or in progress (what an exit past them leaves
// unwritten).
std::size_t queued_store_writes();

}  // namespace pelko
