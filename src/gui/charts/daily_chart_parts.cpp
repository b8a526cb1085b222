#include "gui/charts/daily_chart_parts.h"

#include <algorithm>

#include <QPainter>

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
    painter.drawText(area, Qt::AlignCenter,
                     QString::fromUtf8(WAITING_FOR_DATA.data(), static_cast<qsizetype>(WAITING_FOR_DATA.size())));
}

void paint_rotated_title(QPainter& painter, const QFont& font, const QColor& color, double strip_w, double plot_top,
                         double plot_bottom, const char* text) {
    const double plot_h = plot_bottom - plot_top;
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(color);
    painter.translate(strip_w / 2.0, (plot_top + plot_bottom) / 2.0);
    painter.rotate(-90.0);
    painter.drawText(QRectF(-plot_h / 2.0, -8, plot_h, 16), Qt::AlignCenter, QString::fromUtf8(text));
    painter.restore();
}

int slot_at(double x, double plot_left, double slot_w, int n) {
    const double raw = (x - plot_left) / slot_w;
    return std::clamp(static_cast<int>(std::clamp(raw, -1.0, static_cast<double>(n))), 0, n - 1);
}

std::vector<int> spread_slots(int n, int max_slots, int max_intervals) {
    std::vector<int> out;
    const int step = std::max(1, n / std::min(max_slots, max_intervals));
    for (int i = 0; i < n - 1; i += step) out.push_back(i);
    out.push_back(n - 1);
    return out;
}

}  // namespace pelko::daily_chart
