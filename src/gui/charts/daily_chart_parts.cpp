/*
 * Small helpers for fonts, colours, text placement and slot arithmetic that keep no state between
 * calls. The rotated title is measured first, then clear_title_centre looks for a free place along
 * the strip, and the painter is touched once a place is found. The slot helpers turn a pointer
 * position into a bar index and choose which indices get a grid line or label; both need n to be
 * at least 1.
 */
#include "gui/charts/daily_chart_parts.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "gui/charts/text_marks.h"
#include "gui/fonts.h"
#include "gui/theme/chart_settings_index.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"

namespace pelko::daily_chart {

QColor theme_qcolor(const char* token) { return QColor(QString::fromStdString(get_theme_color(token))); }
QColor chart_qcolor(const char* key) { return QColor(QString::fromStdString(chart_color(key))); }

QPen grid_pen() {
    QColor grid = theme_qcolor("chart_grid");
    // The setting is clamped into 0..1 because that is the range QColor takes for a float alpha.
    grid.setAlphaF(static_cast<float>(std::clamp(chart_setting_number("grid_alpha").value_or(0.1), 0.0, 1.0)));
    return QPen(grid, 1, Qt::DotLine);
}

QFont font(int point_size, bool bold) {
    QFont f(QString::fromUtf8(FONT_FAMILY.data(), static_cast<qsizetype>(FONT_FAMILY.size())), point_size);
    f.setBold(bold);
    return f;
}

QFont title_font() {
    QFont f = font(9);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

void paint_waiting(QPainter& painter, const QRect& area, const QFont& font, const QColor& color) {
    painter.setFont(font);
    painter.setPen(color);
    draw_text(painter, area, Qt::AlignCenter,
              QString::fromUtf8(WAITING_FOR_DATA.data(), static_cast<qsizetype>(WAITING_FOR_DATA.size())),
              TextKind::Message);
}

void paint_rotated_title(QPainter& painter, const QFont& font, const QColor& color, double strip_w, double plot_top,
                         double plot_bottom, const char* text) {
    // With no texts to avoid, the middle is the sole candidate, so the title is either centred or
    // left out.
    paint_rotated_title(painter, font, color, strip_w, plot_top, plot_bottom, QString::fromUtf8(text), {});
}

// Example: length 40, lo 0, hi 200, and one text from 90 to 104 reaching into the strip. The
// middle, 100, is blocked; the places beside the text are 69 and 125, and 125 wins, being 25 from
// the middle against 31.
std::optional<double> clear_title_centre(double length, double lo, double hi, double strip_right,
                                         std::span<const QRectF> texts) {
    const double first = lo + length / 2.0, last = hi - length / 2.0;
    if (first > last) return std::nullopt;
    const auto clear = [&](double c) {
        for (const QRectF& r : texts)
            if (r.left() < strip_right && r.bottom() > c - length / 2.0 && r.top() < c + length / 2.0) return false;
        return true;
    };
    // The middle, else a place just above or below a text in the way, nearest the middle first.
    const double middle = (lo + hi) / 2.0;
    std::optional<double> best;
    const auto consider = [&](double c) {
        if (c < first || c > last || !clear(c)) return;
        if (!best || std::abs(c - middle) < std::abs(*best - middle)) best = c;
    };
    consider(middle);
    for (const QRectF& r : texts) {
        consider(r.top() - length / 2.0 - 1.0);
        consider(r.bottom() + length / 2.0 + 1.0);
    }
    return best;
}

void paint_rotated_title(QPainter& painter, const QFont& font, const QColor& color, double strip_w, double plot_top,
                         double plot_bottom, const QString& text, std::span<const QRectF> texts) {
    const QFontMetricsF fm(font, painter.device());
    const double length = fm.horizontalAdvance(text) + 2.0;
    // The text's own right edge in the strip, not the strip's: a label may reach into its margin.
    const double reach = strip_w / 2.0 + fm.height() / 2.0;
    const std::optional<double> centre = clear_title_centre(length, plot_top, plot_bottom, reach, texts);
    if (!centre) return;
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(color);
    // The origin moves to the title's centre before the turn, so the rectangle below can be laid
    // out around zero with its width running up the strip.
    painter.translate(strip_w / 2.0, *centre);
    painter.rotate(-90.0);
    draw_text(painter, QRectF(-length / 2.0, -8, length, 16), Qt::AlignCenter, text, TextKind::Title);
    painter.restore();
}

int slot_at(double x, double plot_left, double slot_w, int n) {
    const double raw = (x - plot_left) / slot_w;
    // The inner clamp works on the double, since converting a value outside int's range is
    // undefined; the outer one then gives a valid index.
    return std::clamp(static_cast<int>(std::clamp(raw, -1.0, static_cast<double>(n))), 0, n - 1);
}

std::vector<int> spread_slots(int n, int max_slots, int max_intervals) {
    std::vector<int> out;
    // Example: n = 63 with limits 10 and 6 gives step 10 and slots 0, 10 .. 60. The last slot, 62,
    // is 2 from 60, so 60 is dropped and the result ends 50, 62.
    const int step = std::max(1, n / std::min(max_slots, max_intervals));
    for (int i = 0; i < n - 1; i += step) out.push_back(i);
    // The last slot would stand closer to the one before it than a step: it takes that one's place.
    if (out.size() > 1 && n - 1 - out.back() < step) out.pop_back();
    out.push_back(n - 1);
    return out;
}

}  // namespace pelko::daily_chart
