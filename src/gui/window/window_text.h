#pragma once
// Texts, colours and pictures the window's chrome shows, worked out from what it is given.

#include <string>

#include <QColor>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QString>

#include "data/history_files.h"

namespace pelko {

// A trading day as YYYY-MM-DD.
std::string day_text(TradingDay day);
// "  " + the symbol padded to 8 characters (never cut) + the description.
QString instrument_entry_text(const std::string& symbol, const std::string& description);
// The timeline toggle's fill in history mode while its bar is hidden: a third of the way from
// `background` toward `history`, as #rrggbb.
QString dimmed_history_color(const QColor& history, const QColor& background);

// The grabbed window without the status-bar strip (counted in the picture's own pixels).
QImage screenshot_image(const QMainWindow& window, const QPixmap& grabbed);

}  // namespace pelko
