/*
 * Reads a colour text through QColor and writes it back in a fixed form, so the output is built
 * from the parsed channels and never from the input characters. A text that does not parse falls
 * back to a theme token, then to black.
 */
#include "gui/theme/qss_color.h"

#include <QColor>
#include <QString>

#include "core/logger.h"
#include "gui/theme/theme_manager.h"

namespace pelko {

namespace {

Logger log() { return get_logger("gui.theme.qss_color"); }

// Enough of a bad text to recognise it in the log.
constexpr std::size_t LOGGED_TEXT_MAX = 60;

QColor parse(std::string_view text) {
    return QColor(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace

std::string qss_color(const QColor& color) {
    // HexRgb drops the alpha, so it serves only opaque colours; red at alpha 128 becomes
    // "rgba(255, 0, 0, 128)".
    if (color.alpha() == 255) return color.name(QColor::HexRgb).toStdString();
    return "rgba(" + std::to_string(color.red()) + ", " + std::to_string(color.green()) + ", " +
           std::to_string(color.blue()) + ", " + std::to_string(color.alpha()) + ")";
}

std::string qss_color(std::string_view text, std::string_view fallback_token) {
    if (const QColor color = parse(text); color.isValid()) return qss_color(color);
    if (!text.empty()) {
        const bool cut = text.size() > LOGGED_TEXT_MAX;
        log()->warn("[THEME] Not a colour: '{}{}'; using the theme colour '{}'", text.substr(0, LOGGED_TEXT_MAX),
                    cut ? "..." : "", fallback_token);
    }
    // The token's own text may fail to parse too; black keeps the last call on a valid colour.
    const QColor fallback = parse(get_theme_color(fallback_token));
    return qss_color(fallback.isValid() ? fallback : QColor(Qt::black));
}

}  // namespace pelko
