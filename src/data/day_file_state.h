#pragma once
// What the process knows of one day file by its path, whichever store or writer is at it: here,
// whether the file is on its way out (moved to the Trash by Delete ALL, removed by the retention
// clean-up). No open of the process opens or removes such a file until its move has ended.

#include <filesystem>

namespace pelko::day_file_state {

// Marks `file` on its way. False, and nothing marked, while a connection of the process has it
// open or it is on its way already; checked under the lock every open of a day file checks.
bool begin_way(const std::filesystem::path& file);
// Its move or removal ended, done or not.
void end_way(const std::filesystem::path& file);
// Whether `file` is on its way now.
bool on_its_way(const std::filesystem::path& file);

}  // namespace pelko::day_file_state
