#pragma once
// What the process knows of one day file by its path, whichever store or writer is at it: one
// record per file, beside the commits its connections count (sqlite_db.h), and made for a file
// not made yet too. It holds the file's last refused write and whether another program's lock
// refused it, the rows of the file in the writers and whether a write of it waits for a lock, the
// rows given up over the bound since its last landed commit. A refusal, like a row given up, is
// over once a commit lands in the file at the name after it. Whether the file is on its way out
// (moved to the Trash by Delete ALL, removed by the retention clean-up) is its name's, closed to
// every open of the process (sqlite_db.h) until the way ends with the move or the removal.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/history_write_failure.h"

namespace pelko::day_file_state {

// Marks `file` on its way (the clean-up's removal). False, and nothing marked, while a connection
// of the process has it open or it is on its way already; checked under the lock every open of a
// day file checks.
bool begin_way(const std::filesystem::path& file);
// Its move or removal ended, done or not.
void end_way(const std::filesystem::path& file);
// Whether `file` is on its way now.
bool on_its_way(const std::filesystem::path& file);
// Delete ALL's files, on their way to the Trash from now on, whatever still has them open: their
// handles are being let go, and nothing opens them again.
void begin_trash_ways(const std::vector<std::filesystem::path>& files);
// Every file still on its way to the Trash has got there, or never will.
void end_trash_ways();

struct Fault {
    WriteFault fault = WriteFault::None;
    bool for_lock = false;
};
// A write of `file` was refused (`for_lock`: another program's lock kept it out).
void note_fault(const std::filesystem::path& file, WriteFault fault, bool for_lock);
// The file's last refusal, while no commit of it has landed since.
Fault fault_of(const std::filesystem::path& file);

// One row of a file in a writer of the process (`writer`: which one), queued or in progress,
// counted for as long as the mark lives. Moves with its job; a copy of the job counts nothing.
class RowMark {
public:
    RowMark() = default;
    RowMark(const std::filesystem::path& file, std::uint64_t writer);
    RowMark(RowMark&& other) noexcept : _file(std::move(other._file)), _writer(other._writer) { other._file.clear(); }
    RowMark& operator=(RowMark&& other) noexcept;
    RowMark(const RowMark&) {}
    RowMark& operator=(const RowMark&) { return *this; }
    ~RowMark() { release(); }

private:
    void release() noexcept;
    std::string _file;
    std::uint64_t _writer = 0;
};

// One write of a file kept for another program's lock in `writer`, tried again until it lands or
// is given up: every row that writer holds waits behind it, whatever its file.
class KeptMark {
public:
    KeptMark(const std::filesystem::path& file, std::uint64_t writer);
    KeptMark(const KeptMark&) = delete;
    KeptMark& operator=(const KeptMark&) = delete;
    ~KeptMark();

private:
    std::string _file;
    std::uint64_t _writer;
};

// A set-up of `file` queued or in progress in a writer of the process, counted for as long as the
// mark lives. Moves with its job; a copy of the job counts nothing.
class SetUpMark {
public:
    SetUpMark() = default;
    explicit SetUpMark(const std::filesystem::path& file);
    SetUpMark(SetUpMark&& other) noexcept : _file(std::move(other._file)) { other._file.clear(); }
    SetUpMark& operator=(SetUpMark&& other) noexcept;
    SetUpMark(const SetUpMark&) {}
    SetUpMark& operator=(const SetUpMark&) { return *this; }
    ~SetUpMark() { release(); }

private:
    void release() noexcept;
    std::string _file;
};
// Whether a set-up of `file` is queued or in progress in a writer of the process.
bool set_up_under_way(const std::filesystem::path& file);

// Rows of `file` queued or in progress in the writers of the process.
std::size_t rows_of(const std::filesystem::path& file);
// Whether rows of `file` wait for another program's lock: a writer that holds rows of it has a
// write kept.
bool rows_wait_for(const std::filesystem::path& file);
// The reason recording stopped while rows given up over the bound are lost.
inline constexpr const char* ROWS_LOST_TO_LOCK = "another program holds the day file - new rows are lost";
// A row of `file` was given up as it came, over the bound of rows waiting for a lock.
void row_given_up(const std::filesystem::path& file);
// Whether a row of `file` was given up so since its last landed commit.
bool rows_given_up(const std::filesystem::path& file);
// A try of a write of `file` runs on past its busy time-out (the day file does not answer): the
// rows held behind it are a spell, as rows kept for a lock are, if none is on already.
void try_held_up(const std::filesystem::path& file);
// A recorded row landed in the file at the name `file`.
void row_written(const std::filesystem::path& file);
// Once, when a spell of rows waiting, held up, given up or refused for `file` is over (no row of
// it waits or is held any more, and a recorded row landed in the file at the name after the
// spell's last refusal or row given up): "Recording resumed - N rows written", N the recorded rows
// of the file that landed in the spell, with ", M lost (see log)" for the rows given up over the
// bound in it; "Recording resumed" after a refusal that cost rows (not another program's lock).
std::optional<std::string> take_resumed(const std::filesystem::path& file);

}  // namespace pelko::day_file_state
