#pragma once
// The legend vocabulary every chart legend shares: line-style glyphs and their pen styles, the
// swatch size, the painted line sample, the rich-text swatch tag, the value-column bounds and the
// one text form of a spot price. Colours always come from the caller.
//
// GUI thread only (the painters work on QPixmap; the tag cache has no lock).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPixmap>
#include <QString>

namespace pelko {

// Line-style name of the appearance registry -> glyph text.
inline const std::vector<std::pair<std::string, std::string>> LINE_STYLE_SYMBOLS = {
    {"solid", "\u2014\u2014"},
    {"dash", "\u2013 \u2013 \u2013"},
    {"dot", "\u00b7 \u00b7 \u00b7 \u00b7"},
    {"dashdot", "\u2013\u00b7\u2013"},
};

// Glyph text -> pen style of the line sample, in table order.
const std::vector<std::pair<std::string, Qt::PenStyle>>& legend_glyph_styles();
// The glyph of a line-style name; "——" for a name the table lacks.
std::string line_style_symbol(std::string_view style_name);

inline constexpr int LEGEND_SWATCH_W = 18;
inline constexpr int LEGEND_SWATCH_H = 12;
inline constexpr int LEGEND_SWATCH_LINE_PX = 2;
inline constexpr int LEGEND_VALUE_MIN_W = 34;
inline constexpr int LEGEND_VALUE_MAX_W = 106;
inline constexpr int SPOT_VALUE_DECIMALS = 2;
inline constexpr std::string_view SWATCH_FILL = "fill";
inline constexpr std::size_t SWATCH_IMG_CACHE_MAX = 256;

// The spot price with SPOT_VALUE_DECIMALS decimals and no grouping: 29309.56 -> "29309.56".
std::string format_spot(double value);

// The 18 x 12 logical-pixel line sample at `dpr` in one colour, or in a left-to-right gradient of
// several. A glyph outside the style table draws a solid line.
QPixmap legend_line_pixmap(const std::string& color_hex, const std::string& symbol = "\u2014\u2014", double dpr = 1.0);
QPixmap legend_line_pixmap(const std::vector<std::string>& colors, const std::string& symbol = "\u2014\u2014",
                           double dpr = 1.0);

// The swatch as a rich-text img tag (an embedded PNG shown at 18 x 12); `style` is a glyph text or
// SWATCH_FILL. Cached per (colour, style, dpr to the hundredth); the cache is emptied when full.
QString legend_swatch_img(const std::string& color_hex, const std::string& style = "\u2014\u2014", double dpr = 1.0);

namespace detail {
std::size_t swatch_img_cache_size();
void clear_swatch_img_cache();
}  // namespace detail

}  // namespace pelko
