#pragma once
// The small arithmetic of the main window's services, kept pure: the screenshot's name, its ".png"
// rule and the status-bar crop, and the frames of the fly-to-home dot.

#include <ctime>

#include <QRect>
#include <QSize>
#include <QString>

namespace pelko::window_services {

// "tallmere_pelko_" + local "%Y%m%d_%H%M%S" + ".png".
QString default_screenshot_name(const std::tm& local_time);

// A path that does not end in ".png" (any letter case) gains it; "shot.jpg" becomes "shot.jpg.png".
QString with_png_suffix(const QString& path);

// The part of a grabbed window image that is saved: everything above the status bar when it is
// visible, its height counted in the image's own pixels so no row of it remains at any scaling.
QRect screenshot_crop(QSize image_px, int status_bar_height, double device_pixel_ratio, bool status_bar_visible);

// The fly-to-home dot at `progress` (elapsed / duration, 0..1, linear whatever the easing).
inline constexpr int FLY_DOT_SIZE = 60;
inline constexpr int FLY_DURATION_MS = 600;
struct FlyFrame {
    int size;        // px a side, at least 8
    double opacity;  // 0.8 shrinking to 0.4
};
FlyFrame fly_frame(double progress);

}  // namespace pelko::window_services
