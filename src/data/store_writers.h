#pragma once
// The history stores' writers that outlive their store: one parked at a close with a write still
// in progress (another program held the file past the busy time-out), or one left to write its
// queue after an instrument switch. Their threads still run, and may still log, so the program's
// exit counts them as it counts its running worker threads.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/utc_time.h"

namespace pelko {

// Such writers whose thread still runs.
std::size_t running_store_writers();
// Waits at most `timeout` for every one of them to end, but for one that its store's close waited
// its busy time-out for already: that one is not waited for again, and the others get the whole
// wait. True when none runs any more.
bool wait_for_store_writers(std::chrono::milliseconds timeout);
// What an exit past them leaves unwritten: the writes not written in them yet, queued or in
// progress, and the stored times of the rows among them, oldest first.
struct UnwrittenStoreWrites {
    std::size_t writes = 0;
    std::vector<UtcTime> row_times;
};
UnwrittenStoreWrites queued_store_writes();

// Rows recorded and not in their files yet in any writer of the process (a store's own or a
// parked one): queued, kept for another program's lock, or in a try that has not ended. The name
// (file name only) of the file the oldest of them is for; empty when there are none.
struct UnwrittenRows {
    std::size_t rows = 0;
    std::string file_name;
};
UnwrittenRows unwritten_rows_of_process();
// Gives up at once every row not written yet in every writer of the process, as a bounded close
// past its bound does: each is named in the log with its time ("Rows not saved ... at the close"),
// and no close or exit after it waits for those writers.
void give_up_unwritten_rows();

}  // namespace pelko
