#pragma once
// The history stores' writers that outlive their store: one parked at a close with a write still
// in progress (another program held the file past the busy time-out), or one left to write its
// queue after an instrument switch. Their threads still run, and may still log, so the program's
// exit counts them as it counts its running worker threads.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace pelko {

// Such writers whose thread still runs.
std::size_t running_store_writers();
// Waits at most `timeout` for every one of them to end; true when none runs any more.
bool wait_for_store_writers(std::chrono::milliseconds timeout);
// The writes still queued in them (what an exit past them leaves unwritten).
std::size_t queued_store_writes();

// What the window tells, whichever store is open, of the rows such a writer could not write
// (another program held the file past the busy time-out, the disk was full), since those rows are
// gone and no store of theirs is left to say so: one note per day file, "Rows not saved - <file>
// after the switch: <fault>", kept until the next start.
std::vector<std::string> closed_store_notes();
// Those not yet taken, each handed out once as "<file> after the switch: <fault>", for the window
// to tell as it happens.
std::vector<std::string> take_untold_closed_store_notes();

}  // namespace pelko
