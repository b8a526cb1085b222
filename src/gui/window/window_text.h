#pragma once
// Texts, colours and pictures the window's chrome shows, worked out from what it is given.

#include <string>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QFontMetricsF>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QString>

#include "data/history_files.h"

namespace pelko {

// A trading day as YYYY-MM-DD.
std::string day_text(TradingDay day);
// The instrument menu's item font, as the menu's item rule sets it.
inline constexpr int INSTRUMENT_MENU_ITEM_FONT_PX = 12;
// Where the menu's descriptions start, in `fm`: the widest "  " + symbol, plus two spaces.
double instrument_description_column(const std::vector<std::string>& symbols, const QFontMetricsF& fm);
// "  " + the symbol, padded in `fm` to `column` pixels, + the description. A proportional font
// cannot line up by counting characters: the padding is plain spaces while a whole one fits, then
// hair spaces (U+200A), so every description starts within a hair space of the column. A symbol
// that reaches the column gets no padding.
QString instrument_entry_text(const std::string& symbol, const std::string& description, const QFontMetricsF& fm,
                              double column);
// The timeline toggle's fill in history mode while its bar is hidden: a third of the way from
// `background` toward `history`, as #rrggbb.
QString dimmed_history_color(const QColor& history, const QColor& background);

// An icon in one colour, keeping the image's size and alpha; none for a missing file (said once).
QIcon colored_icon(const QString& icon_path, const QString& color);
// The version label's rich text: the version in the secondary text colour, an edition word
// "Beta" as a "beta" tag in the accent colour.
QString version_label_html(const QString& version);
// The connect button's style sheet for its `connect_state` ("idle", "connecting", "connected",
// "stale", "disconnecting"), from the theme's tokens as they are now.
QString connect_button_style(const QString& state);

// The grabbed window without the status-bar strip (counted in the picture's own pixels).
QImage screenshot_image(const QMainWindow& window, const QPixmap& grabbed);

}  // namespace pelko
