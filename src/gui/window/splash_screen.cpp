/*
 * Builds the start-up splash: loads the artwork, scales it, draws the version on it and shows it
 * before the event loop runs. The text positions are computed apart from the painting, with text
 * widths supplied by a callback, so the layout itself needs no font. The painter measures and
 * draws with one font, whose size comes from the same scaled width the layout uses. A missing
 * image or a standard exception ends in a warning and an empty result.
 */
#include "gui/window/splash_screen.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include "core/resource_path.h"
#include "version.h"

namespace pelko {
namespace {

double system_wall_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Registered once; the family stays registered for the life of the process.
QString splash_font_family() {
    // The initializer runs on the first call only, so a failed registration is not tried again and
    // the fallback name stays.
    static const QString family = [] {
        const QString file = QString::fromStdString(get_resource_path(SPLASH_FONT_RESOURCE).string());
        const int id = QFontDatabase::addApplicationFont(file);
        // Qt returns -1 when the font cannot be loaded.
        if (id >= 0) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty()) return families.front();
        }
        return QString::fromLatin1(SPLASH_FONT_FALLBACK_FAMILY);
    }();
    return family;
}

QFont splash_font(int point_size) {
    QFont font(splash_font_family(), point_size);
    font.setWeight(QFont::Thin);
    font.setLetterSpacing(QFont::AbsoluteSpacing, SPLASH_LETTER_SPACING);
    return font;
}

int splash_font_size(double scale) {
    // The cast drops the fraction: at 600 wide the scale is 0.375 and 28 becomes 10. The minimum
    // takes over once the scale falls below about 0.286.
    return std::max(SPLASH_MIN_FONT_SIZE, static_cast<int>(SPLASH_FONT_SIZE * scale));
}

}  // namespace

std::filesystem::path splash_image_path() { return get_resource_path(SPLASH_IMAGE_RESOURCE); }

SplashTextLayout splash_layout(QSize scaled, std::string_view version,
                               const std::function<int(const QString&)>& advance) {
    SplashTextLayout layout;
    layout.scale = scaled.width() / SPLASH_DESIGN_WIDTH;
    layout.font_size = splash_font_size(layout.scale);
    const QString text = QString::fromUtf8(version.data(), static_cast<qsizetype>(version.size()));
    // Splitting at the last blank keeps earlier ones in the number: "1.2 Beta" gives "1.2" and
    // "beta". A trailing blank leaves the label empty, which the code below treats as no label.
    const qsizetype blank = text.lastIndexOf(QLatin1Char(' '));
    if (blank < 0) {
        layout.version_part = text;
    } else {
        layout.version_part = text.left(blank);
        layout.label_part = text.mid(blank + 1).toLower();
    }
    // At scale 0.375 the margins are 38 and 97, so a 600 x 400 pixmap has x_right 562 and the
    // baseline at 303.
    layout.margin_r = static_cast<int>(SPLASH_MARGIN_RIGHT * layout.scale);
    layout.margin_b = static_cast<int>(SPLASH_MARGIN_BOTTOM * layout.scale);
    layout.x_right = scaled.width() - layout.margin_r;
    layout.y_baseline = scaled.height() - layout.margin_b;
    const bool labelled = !layout.label_part.isEmpty();
    const int label_w = labelled ? advance(layout.label_part) : 0;
    const int space_w = labelled ? advance(QStringLiteral(" ")) : 0;
    // Laid out from the right: with x_right 562, a label 40 wide, a blank of 4 and a number 30
    // wide, the label starts at 522 and the number at 488.
    layout.label_x = layout.x_right - label_w;
    layout.version_x = layout.x_right - label_w - space_w - advance(layout.version_part);
    return layout;
}

QPixmap paint_splash_pixmap(const QPixmap& artwork, std::string_view version) {
    // Keeping the aspect ratio can leave one side shorter than asked, so everything below reads
    // the pixmap's real size.
    QPixmap pixmap = artwork.scaled(SPLASH_WIDTH, SPLASH_HEIGHT, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The font must exist before the layout, which measures with it; both derive the size from the
    // same width and must keep doing so.
    const QFont font = splash_font(splash_font_size(pixmap.width() / SPLASH_DESIGN_WIDTH));
    const QFontMetrics metrics(font);
    const SplashTextLayout layout = splash_layout(
        pixmap.size(), version, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    if (!layout.label_part.isEmpty()) {
        painter.setPen(QColor(QString::fromLatin1(SPLASH_LABEL_COLOR)));
        painter.drawText(QPoint(layout.label_x, layout.y_baseline), layout.label_part);
    }
    painter.setPen(QColor(255, 255, 255, SPLASH_VERSION_ALPHA));
    painter.drawText(QPoint(layout.version_x, layout.y_baseline), layout.version_part);
    // Painting has to finish before the pixmap is handed back, as the painter would otherwise
    // still be active on it.
    painter.end();
    return pixmap;
}

SplashResult create_splash_screen(QApplication& app) {
    return create_splash_screen(app, splash_image_path(), system_wall_seconds, std::cout);
}

SplashResult create_splash_screen(QApplication& app, const std::filesystem::path& image,
                                  const std::function<double()>& wall_seconds, std::ostream& out) {
    try {
        const QPixmap artwork(QString::fromStdString(image.string()));
        // A file that exists but cannot be decoded also gives a null pixmap and lands here.
        if (artwork.isNull()) {
            out << "[WARNING] Splash image not found: " << image.string() << std::endl;
            return {};
        }
        SplashResult result;
        result.splash = std::make_unique<QSplashScreen>(paint_splash_pixmap(artwork, VERSION), Qt::WindowStaysOnTopHint);
        result.splash->show();
        // The event loop is not running yet, so the splash's pending paint events are delivered
        // here; the clock is read only afterwards.
        app.processEvents();
        result.start_time = wall_seconds();
        return result;
    } catch (const std::exception& e) {
        out << "[WARNING] Failed to create splash screen: " << e.what() << std::endl;
        return {};
    }
}

}  // namespace pelko
