// The start-up splash over a generated picture with a flat ground (so the probes read the version
// alone; the shipped artwork is held by its own tests): the version painted into the lower right,
// the number in white and the release label in the label colour, ending together at the right margin.
#include <sstream>

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "gui/window/splash_screen.h"
#include "screenshots/scene.h"
#include "support/temp_dir.h"
#include "version.h"

namespace {

const QColor SPLASH_GROUND(0x0b, 0x10, 0x20);

// 1200 x 800, shown at 600 x 400: a glow and a few rising lines on the left, the lower right left
// flat for the version.
std::string generated_artwork(const pelko::test::TempDir& dir) {
    QImage art(1200, 800, QImage::Format_RGB32);
    art.fill(SPLASH_GROUND);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(QPointF(300, 260), 420);
    glow.setColorAt(0, QColor(0x1e, 0x3a, 0x5f));
    glow.setColorAt(1, SPLASH_GROUND);
    p.fillRect(art.rect(), glow);
    for (int i = 0; i < 5; ++i) {
        QPen pen(QColor(0x00, 0xff, 0xbb, 60 + i * 30), 3 + i);
        p.setPen(pen);
        p.drawLine(QPointF(80 + i * 90, 520 - i * 20), QPointF(260 + i * 90, 180 + i * 25));
    }
    p.setPen(QColor(0xe6, 0xed, 0xf3));
    QFont title;
    title.setPixelSize(72);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QPoint(90, 660), QStringLiteral("Splash artwork"));
    p.end();
    const std::string path = (dir / "splash.png").string();
    art.save(QString::fromStdString(path));
    return path;
}

}  // namespace

PELKO_SCREENSHOT_SCENE(splash) {
    using namespace pelko;
    scene.build = [](const screenshots::SceneContext&) -> std::unique_ptr<QWidget> {
        static test::TempDir dir;
        std::ostringstream warnings;
        SplashResult result = create_splash_screen(*qobject_cast<QApplication*>(QCoreApplication::instance()),
                                                   generated_artwork(dir), [] { return 0.0; }, warnings);
        if (!result.splash) return std::make_unique<QWidget>();  // the probes then report it
        return std::unique_ptr<QWidget>(result.splash.release());
    };
    scene.probe = [](QWidget& window, screenshots::Probes& p, const screenshots::SceneContext&) {
        const SplashTextLayout at = splash_layout({SPLASH_WIDTH, SPLASH_HEIGHT}, VERSION, [](const QString&) { return 0; });
        const std::string ground = SPLASH_GROUND.name().toStdString();
        p.expect_pixel("splash size", &window, {SPLASH_WIDTH - 1, SPLASH_HEIGHT - 1}, ground);
        p.expect_pixel("nothing right of the version", &window, {at.x_right + 2, at.y_baseline - 4}, ground);
        p.expect_pixel("nothing below the baseline", &window, {at.x_right - 10, at.y_baseline + 3}, ground);
        p.expect_contrast("label at the right margin", &window, QRect(at.x_right - 20, at.y_baseline - 10, 20, 10),
                          ground, 4.5);
        p.expect_contrast("number before the label", &window, QRect(at.x_right - 70, at.y_baseline - 10, 30, 10),
                          ground, 4.5);
    };
}
