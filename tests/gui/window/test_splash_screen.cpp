/*
 * Checks the splash screen three ways: the numbers splash_layout works out, the pixels painted
 * into the picture, and what create_splash_screen returns and prints. The made-up artwork is one
 * flat colour, so whatever differs from it is the version text, and ink_box finds where that text
 * stands. Windows come through make_splash with a clock that stands still, except in the last
 * test, whose clock looks for a visible splash as it is read. The shipped pictures are compared
 * with fresh renders of their drawings. A QApplication must exist before these tests run.
 */
#include "gui/window/splash_screen.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include "core/resource_path.h"
#include "support/temp_dir.h"
#include "version.h"

namespace pelko {
namespace {

// Red, green and blue differ (16, 24, 40), so white text laid over it at part cover can be
// followed channel by channel.
const QColor GROUND(0x10, 0x18, 0x28);

// PNG keeps colours exactly, so the ground read back from the file still equals GROUND and ink_box
// does not take it for text.
std::string write_artwork(const test::TempDir& dir, int w, int h) {
    QImage art(w, h, QImage::Format_RGB32);
    art.fill(GROUND);
    const std::string path = (dir / "splash.png").string();
    art.save(QString::fromStdString(path));
    return path;
}

// The box of every pixel that is not the ground.
QRect ink_box(const QImage& image) {
    // Starts null, and uniting a null rectangle with a pixel gives that pixel alone. A picture
    // without ink therefore returns a null box, which the callers assert against before they use
    // its edges.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != GROUND) box |= QRect(x, y, 1, 1);
    return box;
}

// The clock gives the same time at each read; a test that cares when it is read passes its own to
// create_splash_screen.
SplashResult make_splash(QApplication& app, const std::string& image, std::ostream& out, double now = 1000.0) {
    return create_splash_screen(app, image, [now] { return now; }, out);
}

// Needs a QApplication that already exists: with none, the cast gives null and the dereference is
// undefined.
QApplication& app() { return *qobject_cast<QApplication*>(QCoreApplication::instance()); }

TEST(SplashScreen, ArtworkIsFittedIntoTheBoxWithTheVersionEndingAtTheRightMargin) {
    const struct {
        int w, h;
        QSize shown;
        double scale;
        // The positions are the shown size less the margins: for 600x400, 600 - 38 = 562 and 400 -
        // 97 = 303. The scale is the shown width over 1600, so 600 gives 0.375 and 400 gives 0.25.
        int font_size, margin_r, margin_b, x_right, y_baseline;
    } cases[] = {
        {1200, 800, {600, 400}, 0.375, 10, 38, 97, 562, 303},
        // Square artwork: fitted by its height; the font meets its floor.
        {800, 800, {400, 400}, 0.25, 8, 25, 65, 375, 335},
        {3200, 1600, {600, 300}, 0.375, 10, 38, 97, 562, 203},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        test::TempDir dir;
        std::ostringstream out;
        SplashResult result = make_splash(app(), write_artwork(dir, c.w, c.h), out);
        // Stops the test here on a null splash, since the lines below dereference it; the console
        // text tells why there was none.
        ASSERT_TRUE(result.splash) << out.str();
        EXPECT_TRUE(out.str().empty()) << out.str();
        EXPECT_TRUE(result.splash->isVisible());
        EXPECT_TRUE(result.splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        const QImage shown = result.splash->pixmap().toImage();
        ASSERT_EQ(shown.size(), c.shown);

        // Text widths can be 0 here because the six values checked below do not depend on them;
        // label_x and version_x do, and have their own test.
        const SplashTextLayout layout = splash_layout(c.shown, VERSION, [](const QString&) { return 0; });
        EXPECT_DOUBLE_EQ(layout.scale, c.scale);
        EXPECT_EQ(layout.font_size, c.font_size);
        EXPECT_EQ(layout.margin_r, c.margin_r);
        EXPECT_EQ(layout.margin_b, c.margin_b);
        EXPECT_EQ(layout.x_right, c.x_right);
        EXPECT_EQ(layout.y_baseline, c.y_baseline);

        // The painted text: its right end at x_right (less the glyph's bearing and the letter
        // spacing after it), sitting on the baseline (the version has no descenders).
        const QRect ink = ink_box(shown);
        ASSERT_FALSE(ink.isNull());
        EXPECT_LE(ink.right(), c.x_right);
        EXPECT_GE(ink.right(), c.x_right - 4);
        EXPECT_LE(ink.bottom(), c.y_baseline);
        EXPECT_GE(ink.bottom(), c.y_baseline - 2);
        // The label at the right end is in the label colour; the number at the left end is white.
        QColor right_end, left_end;
        for (int y = ink.top(); y <= ink.bottom(); ++y) {
            // The right sample is taken one column inside the ink, as the outermost column may
            // hold just a faint edge of the glyph. Over the rows, the greenest and the reddest
            // pixel are kept, which are the ones the text covers most.
            const QColor r = shown.pixelColor(ink.right() - 1, y), l = shown.pixelColor(ink.left(), y);
            if (r.green() > right_end.green()) right_end = r;
            if (l.red() > left_end.red()) left_end = l;
        }
        // The ground's own green is 8 above its red and white's is 0 above, so a difference over
        // 60 can come only from a coloured label.
        EXPECT_GT(right_end.green() - right_end.red(), 60) << right_end.name().toStdString();
        EXPECT_LT(std::abs(left_end.red() - left_end.green()), 40) << left_end.name().toStdString();
        result.splash->close();
    }
}

TEST(SplashScreen, LayoutSplitsTheVersionAtItsLastBlank) {
    // Seven pixels a character, so the positions can be read off.
    const auto advance = [](const QString& text) { return static_cast<int>(text.size()) * 7; };
    const struct {
        const char* version;
        const char* number;
        const char* label;
        // Worked back from x_right = 562. For "v1.6.1 Beta" the label is 4 characters, so it
        // starts at 562 - 28 = 534; the blank takes 7 and the number 42, so the number starts at
        // 485. Without a blank there is no gap to take off and label_x stays at 562. The label is
        // expected in lower case whatever the version's own case.
        int label_x, version_x;
    } cases[] = {
        {"v1.6.1 Beta", "v1.6.1", "beta", 562 - 28, 562 - 28 - 7 - 42},
        {"2.0", "2.0", "", 562, 562 - 21},
        {"v2.0 Release Candidate", "v2.0 Release", "candidate", 562 - 63, 562 - 63 - 7 - 84},
        {"v1 BETA", "v1", "beta", 562 - 28, 562 - 28 - 7 - 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const SplashTextLayout layout = splash_layout({600, 400}, c.version, advance);
        EXPECT_EQ(layout.version_part, QString::fromUtf8(c.number));
        EXPECT_EQ(layout.label_part, QString::fromUtf8(c.label));
        EXPECT_EQ(layout.label_x, c.label_x);
        EXPECT_EQ(layout.version_x, c.version_x);
    }
}

TEST(SplashScreen, VersionWithoutALabelIsDrawnWholeInWhite) {
    QImage art(1200, 800, QImage::Format_RGB32);
    art.fill(GROUND);
    // Paints without a window or a file. The 1200x800 art is shown at 600x400, hence the right
    // margin at 562 below.
    const QImage shown = paint_splash_pixmap(QPixmap::fromImage(art), "2.0.1").toImage();
    const QRect ink = ink_box(shown);
    ASSERT_FALSE(ink.isNull());
    EXPECT_GE(ink.right(), 562 - 4);
    EXPECT_LE(ink.right(), 562);
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            if (c == GROUND) continue;
            // White over the ground: every channel covers the same share of its way to 255.
            const double red_share = (c.red() - GROUND.red()) / (255.0 - GROUND.red());
            const double blue_share = (c.blue() - GROUND.blue()) / (255.0 - GROUND.blue());
            // A half covered pixel has red near 136 and blue near 148, and both shares come to
            // about 0.50. A tinted pixel would drive the two apart; 0.03 leaves room for rounding.
            EXPECT_NEAR(red_share, blue_share, 0.03) << x << "," << y;
        }
}

TEST(SplashScreen, MissingArtworkGivesNoSplashAndAWarningOnTheConsole) {
    test::TempDir dir;
    std::ostringstream out;
    const std::string missing = (dir / "absent.png").string();
    const SplashResult none = make_splash(app(), missing, out);
    EXPECT_FALSE(none.splash);
    // The clock passed in would have given 1000, so 0 shows that its time is not reported when
    // there is no splash.
    EXPECT_EQ(none.start_time, 0.0);
    EXPECT_EQ(out.str(), "[WARNING] Splash image not found: " + missing + "\n");

    // A file that exists but does not decode as a picture ends in the same warning as one that is
    // absent.
    const std::string not_an_image = dir.write("text.png", "not a picture").string();
    std::ostringstream out2;
    EXPECT_FALSE(make_splash(app(), not_an_image, out2).splash);
    EXPECT_EQ(out2.str(), "[WARNING] Splash image not found: " + not_an_image + "\n");
}

TEST(SplashScreen, ShippedArtworkShowsWithoutAWarning) {
    std::ostringstream out;
    SplashResult result = make_splash(app(), splash_image_path().string(), out);
    ASSERT_TRUE(result.splash) << out.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(result.splash->pixmap().size(), QSize(SPLASH_WIDTH, SPLASH_HEIGHT));
    result.splash->close();
}

// Mean difference of two images of one size, in channel steps over every pixel and channel.
double mean_difference(const QImage& a, const QImage& b) {
    // Both go to plain ARGB first, so a premultiplied render and a decoded PNG are compared on the
    // same footing. The sizes must be equal and not empty: b is read at a's coordinates, and the
    // sum is divided by the pixel count.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0.0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) +
                   std::abs(qAlpha(p) - qAlpha(q));
        }
    // Four channels a pixel: a picture whose red alone is off by 4 everywhere gives 1.0.
    return sum / (4.0 * x.width() * x.height());
}

// The shipped PNGs are what their drawings render to (pelko_artwork makes them again after a
// drawing changes), at the sizes the start-up and the About box read them at.
TEST(SplashScreen, ShippedPicturesAreTheRendersOfTheirDrawings) {
    const struct {
        const char* png;
        const char* svg;
        QSize size;
        double tolerance;  // the splash carries text, which another font build may shade apart
    } cases[] = {
        {SPLASH_IMAGE_RESOURCE, "assets/images/TL_Pelko_Splash_Screen.svg", {1600, 1066}, 2.0},
        {"assets/icons/PELKO LOGO 256_256.png", "assets/icons/PELKO LOGO.svg", {256, 256}, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.png);
        const QImage shipped(QString::fromStdString(get_resource_path(c.png).string()));
        // A picture that fails to load has an empty size, so this also stops the test before
        // mean_difference would divide by zero.
        ASSERT_EQ(shipped.size(), c.size);
        QSvgRenderer drawing(QString::fromStdString(get_resource_path(c.svg).string()));
        ASSERT_TRUE(drawing.isValid());
        QImage rendered(c.size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and the drawing need not cover them all.
        rendered.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read.
            QPainter painter(&rendered);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            drawing.render(&painter, QRectF(QPointF(0, 0), QSizeF(c.size)));
        }
        EXPECT_LT(mean_difference(shipped, rendered), c.tolerance);
    }
}

TEST(SplashScreen, StartTimeIsReadOnceTheSplashIsOnScreen) {
    test::TempDir dir;
    std::ostringstream out;
    bool visible_when_read = false;
    int reads = 0;
    SplashResult result = create_splash_screen(
        app(), write_artwork(dir, 1200, 800),
        [&] {
            ++reads;
            // The splash has not been returned yet at this point, so it is looked for among the
            // application's top-level windows.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QSplashScreen*>(w) && w->isVisible()) visible_when_read = true;
            return 1234.5;
        },
        out);
    ASSERT_TRUE(result.splash);
    EXPECT_EQ(result.start_time, 1234.5);
    // A second read could put the reported start apart from the moment the visibility was seen.
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(visible_when_read);
}

}  // namespace
}  // namespace pelko
