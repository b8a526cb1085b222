#pragma once
// What the history store's writer tells of a write it could not make: the fault, in the words the
// live status line gives it, the report of a lost row and its words. Kept apart from the writer so
// that whoever takes the reports (the replay controller) needs nothing else of it, and so that the
// writer, when nobody takes its report, logs the very words the window would.

#include <string>
#include <string_view>
#include <vector>

#include "core/utc_time.h"

namespace pelko {

// Why recording into a day file stopped, in the words the live status line gives it.
enum class WriteFault { None, DiskFull, FolderReadOnly, DayFileUnreadable, DayFileCannotOpen, WriteRefused };
// "disk full", "folder read-only", "day file unreadable", "day file cannot be opened", "write
// refused"; empty for None.
std::string_view write_fault_text(WriteFault fault);

// A snapshot job the writer could not write. The file then lacks the row the producer counted.
struct HistoryWriteFailure {
    std::string db_path;
    std::string timestamp;  // stored timestamp text of the lost row; empty for an event
    bool new_row = false;   // the producer had grown the timeline for it
    std::string error;
    WriteFault fault = WriteFault::None;
    // Where the file went when SQLite could not read it as a database: the writer set it aside
    // under that name and the next job of the day starts a fresh file. Empty otherwise.
    std::string set_aside_as;
};

// When the rows of a RowsNotSaved were lost: while their store recorded, after an instrument
// switch (its writer left to write its queue), at the close (refused by it, or left in progress
// by a close that did not wait for it any longer), or given up at the close at the user's word
// ("Quit anyway") or the program's (rows another program's lock keeps out at its own close): no
// write of theirs was refused, whatever their fault says.
enum class LostWhen { Recording, AfterSwitch, AtClose, GivenUpAtClose };

// Rows of one day file its writer could not write, told once per spell so that every lost row is
// counted once in what the user is told, whichever road lost it.
struct RowsNotSaved {
    std::string file_name;
    std::vector<UtcTime> times;  // in the order they were lost
    WriteFault fault = WriteFault::WriteRefused;
    LostWhen when = LostWhen::Recording;
};

// A count of rows and their times on the computer's clock: "1 row, 15:39:06"; two rows give both
// times ("2 rows, 15:39:06, 15:39:16"), more the first and the last ("4 rows, 15:39:06-15:39:09").
std::string rows_and_times(const std::vector<UtcTime>& times);
// The same of `n` rows known by their first and last time alone.
std::string rows_and_times(std::size_t n, UtcTime first, UtcTime last);
// The count of rows and every one of their times, for the log, where each lost row is named by
// its own time: "3 rows, 15:39:06, 15:39:16, 15:39:27".
std::string rows_and_every_time(const std::vector<UtcTime>& times);
// The detail of rows a store's writer could not write, with their count and times, as the status
// line gives it: "1 row, 15:39:06: write refused - <file> after the switch" (or "while
// recording", "at the close"); rows given up: "1 row, 15:39:06: given up - <file> at the close".
std::string rows_not_saved_status(const RowsNotSaved& rows);
// The same detail for the log, every row named by its time (rows_and_every_time).
std::string rows_not_saved_log_text(const RowsNotSaved& rows);

}  // namespace pelko
