#pragma once
// The pieces the two daily charts (VRP histogram, index candles) paint and read the same way:
// their fonts, the waiting text, the rotated axis title, the slot under the pointer and the
// spread of grid or label slots. GUI thread only.

#include <optional>
#include <span>
#include <vector>

#include <QColor>
#include <QFont>
#include <QPen>
#include <QRectF>
#include <QString>

class QPainter;

namespace pelko::daily_chart {

// A theme token's colour.
QColor theme_qcolor(const char* token);
// An appearance key's colour (chart_color).
QColor chart_qcolor(const char* key);
// The dotted grid pen: the theme's grid colour at the stored grid opacity (0.1 when unset).
QPen grid_pen();

// FONT_FAMILY at `point_size`.
QFont font(int point_size, bool bold = false);
// The rotated title's font: 9 pt, unhinted and antialiased.
QFont title_font();

// An optional live value changed: presence differs, or the value does (NaN never equals itself).
inline bool live_differs(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() != b.has_value() || (a && !(*a == *b));
}

// WAITING_FOR_DATA centred in `area`.
void paint_waiting(QPainter& painter, const QRect& area, const QFont& font, const QColor& color);
// `text` read upwards, centred on the plot's height in the strip `strip_w` px wide at the left edge;
// left out where the plot is shorter than the text.
void paint_rotated_title(QPainter& painter, const QFont& font, const QColor& color, double strip_w, double plot_top,
                         double plot_bottom, const char* text);
// The same, moved along the strip clear of `texts` (the labels drawn beside it, some reaching into
// the strip): centred as near the middle of the plot as they leave room for; left out where none.
void paint_rotated_title(QPainter& painter, const QFont& font, const QColor& color, double strip_w, double plot_top,
                         double plot_bottom, const QString& text, std::span<const QRectF> texts);
// The centre, between `lo` and `hi`, nearest their middle, of a span `length` long that crosses
// none of `texts` that reach left of `strip_right`; none when there is no such place.
std::optional<double> clear_title_centre(double length, double lo, double hi, double strip_right,
                                         std::span<const QRectF> texts);

// The slot under `x`, clamped into 0 .. n - 1.
int slot_at(double x, double plot_left, double slot_w, int n);
// 0, step, 2 step ... below n - 1, then n - 1; step = n / min(max_slots, max_intervals), at least 1.
// A multiple of step less than a step before n - 1 gives way to it (but for 0), so no two slots
// stand closer than a step.
std::vector<int> spread_slots(int n, int max_slots, int max_intervals = 6);

}  // namespace pelko::daily_chart
