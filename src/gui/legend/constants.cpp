#include "gui/legend/constants.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include <QBrush>
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include "gui/number_format.h"

namespace pelko {
namespace {

using SwatchKey = std::tuple<std::string, std::string, double>;

std::map<SwatchKey, QString>& swatch_cache() {
    static std::map<SwatchKey, QString> cache;
    return cache;
}

QPixmap blank_swatch(double dpr) {
    QPixmap pm(static_cast<int>(LEGEND_SWATCH_W * dpr), static_cast<int>(LEGEND_SWATCH_H * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    return pm;
}

double clean_dpr(double dpr) { return std::isfinite(dpr) ? std::max(1.0, dpr) : 1.0; }

Qt::PenStyle pen_style_of(const std::string& symbol) {
    for (const auto& [glyph, style] : legend_glyph_styles())
        if (glyph == symbol) return style;
    return Qt::SolidLine;
}

QPixmap paint_line(const QBrush& paint, const std::string& symbol, double dpr) {
    QPixmap pm = blank_swatch(dpr);
    QPainter p(&pm);
    QPen pen(paint, LEGEND_SWATCH_LINE_PX, pen_style_of(symbol), Qt::FlatCap);
    p.setPen(pen);
    const double y = LEGEND_SWATCH_H / 2.0;
    p.drawLine(QPointF(1.0, y), QPointF(LEGEND_SWATCH_W - 1.0, y));
    p.end();
    return pm;
}

}  // namespace

const std::vector<std::pair<std::string, Qt::PenStyle>>& legend_glyph_styles() {
    static const std::vector<std::pair<std::string, Qt::PenStyle>> table = {
        {"\u2014\u2014", Qt::SolidLine},          {"\u2013 \u2013 \u2013", Qt::DashLine},
        {"\u00b7 \u00b7 \u00b7 \u00b7", Qt::DotLine}, {"\u2013\u00b7\u2013", Qt::DashDotLine},
        {"- -", Qt::DashLine},                    {"\u00b7\u00b7\u00b7", Qt::DotLine},
    };
    return table;
}

std::string line_style_symbol(std::string_view style_name) {
    for (const auto& [name, glyph] : LINE_STYLE_SYMBOLS)
        if (name == style_name) return glyph;
    return LINE_STYLE_SYMBOLS.front().second;
}

std::string format_spot(double value) { return format_fixed(value, SPOT_VALUE_DECIMALS); }

QPixmap legend_line_pixmap(const std::string& color_hex, const std::string& symbol, double dpr) {
    return paint_line(QBrush(QColor(QString::fromStdString(color_hex))), symbol, clean_dpr(dpr));
}

QPixmap legend_line_pixmap(const std::vector<std::string>& colors, const std::string& symbol, double dpr) {
    QLinearGradient grad(QPointF(1.0, 0), QPointF(LEGEND_SWATCH_W - 1.0, 0));
    const double span = static_cast<double>(std::max<std::size_t>(colors.size() > 0 ? colors.size() - 1 : 0, 1));
    for (std::size_t i = 0; i < colors.size(); ++i)
        grad.setColorAt(static_cast<double>(i) / span, QColor(QString::fromStdString(colors[i])));
    return paint_line(QBrush(grad), symbol, clean_dpr(dpr));
}

QString legend_swatch_img(const std::string& color_hex, const std::string& style, double dpr) {
    const double key_dpr = clean_dpr(std::isfinite(dpr) ? std::round(dpr * 100.0) / 100.0 : 1.0);
    SwatchKey key{color_hex, style, key_dpr};
    auto& cache = swatch_cache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    QPixmap pm;
    if (style == SWATCH_FILL) {
        pm = blank_swatch(key_dpr);
        QPainter p(&pm);
        const int side = LEGEND_SWATCH_H - 2;
        p.fillRect(QRectF((LEGEND_SWATCH_W - side) / 2.0, 1, side, side), QColor(QString::fromStdString(color_hex)));
        p.end();
    } else {
        pm = legend_line_pixmap(color_hex, style, key_dpr);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pm.save(&buffer, "PNG");
    const QString tag = QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%3\" align=\"middle\">")
                            .arg(QString::fromLatin1(bytes.toBase64()))
                            .arg(LEGEND_SWATCH_W)
                            .arg(LEGEND_SWATCH_H);
    if (cache.size() >= SWATCH_IMG_CACHE_MAX) cache.clear();
    cache.emplace(std::move(key), tag);
    return tag;
}

namespace detail {
std::size_t swatch_img_cache_size() { return swatch_cache().size(); }
void clear_swatch_img_cache() { swatch_cache().clear(); }
}  // namespace detail

}  // namespace pelko
