#pragma once
// The docking framework's process-wide configuration: one table of flags, applied once before the
// first dock manager exists. Every flag the table does not name keeps its value of the framework's
// opaque default configuration. GUI thread.

#include <span>

#include <DockManager.h>

#include "gui/theme/docking_style.h"
#include "gui/ui_constants.h"

namespace pelko {

struct DockFlagRow {
    ads::CDockManager::eConfigFlag flag;
    bool value;
    const char* reason;  // carried with the row for the reader; never shown or logged
};

// The rows, in the order they are applied.
std::span<const DockFlagRow> dock_flags();

// Applies the table once per process; later calls change nothing.
void configure_framework();
// Whether configure_framework has run in this process.
bool is_configured();

}  // namespace pelko
