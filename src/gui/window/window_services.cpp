/*
 * Works out screenshot names, the crop and the dot's frames from the arguments alone.
 */
#include "gui/window/window_services.h"

#include <algorithm>
#include <cmath>

namespace pelko::window_services {

QString default_screenshot_name(const std::tm& local_time) {
    char stamp[32];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local_time);
    return QStringLiteral("tallmere_pelko_") + QString::fromLatin1(stamp, static_cast<int>(n)) + QStringLiteral(".png");
}

QString with_png_suffix(const QString& path) {
    return path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".png");
}

QRect screenshot_crop(QSize image_px, int status_bar_height, double device_pixel_ratio, bool status_bar_visible) {
    if (!status_bar_visible) return {QPoint(0, 0), image_px};
    // Rounded up, so a fractional scaling leaves no row of the bar behind.
    const int cut = static_cast<int>(std::ceil(status_bar_height * device_pixel_ratio - 1e-9));
    return {0, 0, image_px.width(), std::max(0, image_px.height() - cut)};
}

FlyFrame fly_frame(double progress) {
    // Progress outside 0 to 1 is clamped. Halfway, the size is 60 x 0.575 = 34.5, cut to 34, and
    // the opacity 0.6.
    const double p = std::clamp(progress, 0.0, 1.0);
    return {std::max(8, static_cast<int>(FLY_DOT_SIZE * (1.0 - p * 0.85))), 0.8 * (1.0 - p * 0.5)};
}

}  // namespace pelko::window_services
