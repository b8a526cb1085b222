#pragma once
// The docking framework's look: its containers vanish (the panel paints its own card), the
// splitter handle between two panels is the gap between their cards with a thin accent line on
// hover, and tab labels take the theme's text colours. GUI thread.

#include <string>
#include <vector>

#include <QPointer>
#include <QSplitter>

#include "gui/theme/chart_defaults.h"

namespace pelko {

// Reads "bg_main", "accent", "text_secondary" and "text_primary" of `colors`.
std::string docking_stylesheet(const TokenMap& colors);

// Turns on hover tracking for every handle the splitters show (1 .. count-1); splitters already
// destroyed are skipped.
void dress_handles(const std::vector<QPointer<QSplitter>>& splitters);

}  // namespace pelko
