#pragma once
// The pieces the two daily charts (VRP histogram, index candles) paint and read the same way:
// their fonts, the waiting text, the rotated axis title, the slot under the pointer and the
// spread of grid or label slots. GUI thread only.

#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QPen>
#include <QRectF>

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
// `text` read upwards, centred on the plot's height in the strip `strip_w` px wide at the left edge.
void paint_rotated_title(QPainter& painter, const QFont& font, const QColor& color, double strip_w, double plot_top,
                         double plot_bottom, const char* text);

// The slot under `x`, clamped into 0 .. n - 1.
int slot_at(double x, double plot_left, double slot_w, int n);
// 0, step, 2 step ... below n - 1, then n - 1; step = n / min(max_slots, max_intervals), at least 1.
std::vector<int> spread_slots(int n, int max_slots, int max_intervals = 6);

}  // namespace pelko::daily_chart
