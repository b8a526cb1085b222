#include "data/history_write_failure.h"

namespace pelko {

std::string_view write_fault_text(WriteFault fault) {
    switch (fault) {
        case WriteFault::DiskFull: return "disk full";
        case WriteFault::FolderReadOnly: return "folder read-only";
        case WriteFault::DayFileUnreadable: return "day file unreadable";
        case WriteFault::DayFileCannotOpen: return "day file cannot be opened";
        case WriteFault::WriteRefused: return "write refused";
        case WriteFault::None: break;
    }
    return {};
}

}  // namespace pelko
