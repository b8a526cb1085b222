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
// `for_a_lock`: the oldest of them waits for another program's lock (not only in a slow try).
struct UnwrittenRows {
    std::size_t rows = 0;
    std::string file_name;
    bool for_a_lock = false;
};
UnwrittenRows unwritten_rows_of_process();
// Whether a try of a write of `db_path` in a writer of the process is still running a little past
// its busy time-out (the day file does not answer: a disk or folder that stopped answering). Each
// such try is told once in the log, with the file and the row's time.
bool write_not_answering(const std::string& db_path);
// Which rows a give-up takes: every row not written yet (the user's word), or only those another
// program's lock keeps out (a writer whose write in progress met one: every row of it waits
// behind that write); the others are left to the bounded close, which writes them.
enum class GiveUp { All, KeptForALock };
// Gives up at once those rows in every writer of the process, as a bounded close past its bound
// does: each is named in the log with its time ("Rows not saved ... at the close"), and no close or
// exit after it waits for the writers they were in. The count of rows given up.
std::size_t give_up_unwritten_rows(GiveUp which = GiveUp::All);

}  // namespace pelko
