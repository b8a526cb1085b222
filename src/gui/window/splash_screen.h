#pragma once
// The splash shown while the window is built: the splash artwork scaled into 600 x 400 with the
// version painted into its lower right area at run time, so the artwork carries no number. A
// courtesy: when anything about it fails, start-up goes on without it. GUI thread.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string_view>

#include <QPixmap>
#include <QSize>
#include <QSplashScreen>
#include <QString>

class QApplication;

namespace pelko {

inline constexpr int SPLASH_WIDTH = 600;
inline constexpr int SPLASH_HEIGHT = 400;
inline constexpr const char* SPLASH_IMAGE_RESOURCE = "assets/images/TL_Pelko_Splash_Screen.png";
inline constexpr const char* SPLASH_FONT_RESOURCE = "assets/fonts/PlusJakartaSans-VariableFont_wght.ttf";
inline constexpr const char* SPLASH_FONT_FALLBACK_FAMILY = "Plus Jakarta Sans";
// The artwork is laid out at this width; the text metrics below are given at it.
inline constexpr double SPLASH_DESIGN_WIDTH = 1600.0;
inline constexpr int SPLASH_FONT_SIZE = 28;
inline constexpr int SPLASH_MIN_FONT_SIZE = 8;
inline constexpr int SPLASH_MARGIN_RIGHT = 102;
inline constexpr int SPLASH_MARGIN_BOTTOM = 260;
inline constexpr double SPLASH_LETTER_SPACING = 0.8;
inline constexpr const char* SPLASH_LABEL_COLOR = "#00FFBB";
inline constexpr int SPLASH_VERSION_ALPHA = 180;

// SPLASH_IMAGE_PATH: the artwork among the resources beside the program.
std::filesystem::path splash_image_path();

// Where the version goes on an artwork scaled to `scaled`: the number before the last blank of
// the version in white, the release label after it in lower case and the label colour, the two
// ending together at x_right on one baseline, one blank's width apart.
struct SplashTextLayout {
    double scale = 0.0;
    int font_size = 0;
    int margin_r = 0;
    int margin_b = 0;
    int x_right = 0;
    int y_baseline = 0;
    QString version_part;
    QString label_part;
    int label_x = 0;    // left end of the label (x_right when there is none)
    int version_x = 0;  // left end of the number
};

// `advance` measures a text in the splash font (built at `font_size`).
SplashTextLayout splash_layout(QSize scaled, std::string_view version,
                               const std::function<int(const QString&)>& advance);

// The artwork scaled into SPLASH_WIDTH x SPLASH_HEIGHT with `version` painted on it.
QPixmap paint_splash_pixmap(const QPixmap& artwork, std::string_view version);

struct SplashResult {
    std::unique_ptr<QSplashScreen> splash;  // none when no splash could be made
    double start_time = 0.0;                // wall-clock seconds once it was on screen; 0 without one
};

// Shows the splash and lets `app` process its events once. Warnings go to standard output.
SplashResult create_splash_screen(QApplication& app);
// The same with the artwork, the wall clock (seconds) and the warning stream given.
SplashResult create_splash_screen(QApplication& app, const std::filesystem::path& image,
                                  const std::function<double()>& wall_seconds, std::ostream& out);

}  // namespace pelko
