#include "gui/widgets/icon_label.h"

#include <filesystem>
#include <fstream>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/qt_messages.h"
#include "support/temp_dir.h"
#include "core/resource_path.h"

namespace pelko {
namespace {

// A full square: coverage 1 everywhere, so the pixel colours show the recolouring exactly.
std::string write_square(const test::TempDir& dir, const std::string& name) {
    const auto p = dir.path() / name;
    std::ofstream(p) << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                        "<rect width=\"10\" height=\"10\" fill=\"#00ff00\"/></svg>";
    return p.string();
}

TEST(MonoIcon, SideArtworkAndOffsetFollowPxCanvasAndRatio) {
    test::TempDir dir;
    const std::string svg = write_square(dir, "sq.svg");
    struct Case {
        int px, canvas;
        double dpr;
        int side;
        int first_painted;  // first fully covered device column
    } cases[] = {
        {12, 0, 1.5, 18, 0},   // art 18, offset 0
        {13, 0, 1.5, 20, 1},   // 19.5 -> 20, art 19.5, offset 0.25
        {15, 0, 1.5, 22, 0},   // 22.5 -> 22, offset -0.25: clipped at the edges
        {16, 26, 1.25, 32, 6}, // 32.5 -> 32, art 20, offset 6
        {12, 5, 1.0, 12, 0},   // a canvas below px counts as px
    };
    for (const auto& c : cases) {
        auto pm = mono_pixmap(svg, "#ff0000", c.px, c.dpr, c.canvas);
        ASSERT_TRUE(pm) << c.px;
        EXPECT_EQ(pm->width(), c.side) << c.px << "@" << c.dpr;
        EXPECT_EQ(pm->height(), c.side);
        EXPECT_DOUBLE_EQ(pm->devicePixelRatio(), c.dpr);
        const QImage img = pm->toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(img.pixelColor(c.first_painted, c.side / 2), QColor(255, 0, 0)) << c.px;
    }
    // The fractional offsets show at the edges: a quarter pixel uncovered, then a clean margin.
    const QImage quarter = mono_pixmap(svg, "#ff0000", 13, 1.5)->toImage();
    EXPECT_NEAR(quarter.pixelColor(0, 10).alpha(), 191, 2);
    const QImage canvas = mono_pixmap(svg, "#ff0000", 16, 1.25, 26)->toImage();
    EXPECT_EQ(canvas.pixelColor(5, 16).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(26, 16).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(25, 16).alpha(), 255);
    // An alpha in the colour scales the coverage.
    auto half = mono_pixmap(svg, "#80ff0000", 10, 1.0);
    ASSERT_TRUE(half);
    EXPECT_NEAR(half->toImage().pixelColor(5, 5).alpha(), 128, 2);
    EXPECT_TRUE(render_mono_icon(svg, "#ff0000", 12, 1.0));
}

TEST(MonoIcon, MissingFileLogsOnceAndGivesNothing) {
    test::LogCapture logs;
    // A path of this run's own: a path logged once stays quiet for the rest of the process.
    const test::TempDir dir;
    const std::string missing = (dir / "pelko-icon.svg").string();
    {
        test::ExpectQtWarning qt("Cannot open file", 0);
        EXPECT_FALSE(mono_pixmap(missing, "#ffffff", 12, 1.0));
        EXPECT_FALSE(render_mono_icon(missing, "#ffffff", 12, 1.0));
    }
    EXPECT_EQ(logs.count("[ICON] Invalid SVG: " + missing), 1);
}

TEST(MonoIcon, DrawLandsOnWholeDevicePixels) {
    struct Case {
        int px;
        double dpr;
        int corner_device;  // device column of the corner
    } cases[] = {{9, 1.0, 6}, {9, 2.0, 11}, {11, 1.0, 4}};
    for (const auto& c : cases) {
        QImage target(int(40 * c.dpr), int(40 * c.dpr), QImage::Format_ARGB32);
        target.setDevicePixelRatio(c.dpr);
        target.fill(Qt::transparent);
        QPainter p(&target);
        draw_mono_icon(p, ICON_MORE, "#ffffff", c.px, QPointF(10, 10), c.dpr);
        p.end();
        // The icon's bounding box starts at the corner, or after it (the artwork has margins).
        int first = -1;
        for (int x = 0; x < target.width() && first < 0; ++x)
            for (int y = 0; y < target.height(); ++y)
                if (target.pixelColor(x, y).alpha() > 0) {
                    first = x;
                    break;
                }
        EXPECT_GE(first, c.corner_device) << c.px << "@" << c.dpr;
        EXPECT_LT(first, c.corner_device + int(c.px * c.dpr / 2)) << c.px << "@" << c.dpr;
    }
}

TEST(MonoIcon, ShippedAssetsRenderAndTheLabelPaintsInItsTextColour) {
    for (auto asset : {ICON_MORE, ICON_CHEVRON_DOWN, ICON_CHEVRON_RIGHT, ICON_EYEDROPPER})
        EXPECT_TRUE(mono_pixmap(get_resource_path(std::string(asset)).string(), "#ffffff", 16, 1.0)) << asset;
    IconLabel label(ICON_CHEVRON_DOWN, 10);
    label.setContentsMargins(3, 3, 3, 3);
    EXPECT_EQ(label.sizeHint(), QSize(10, 10));
    label.setStyleSheet("QLabel { color: #ff0000; }");
    label.resize(30, 30);
    const QImage img = label.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60) ++red;
        }
    EXPECT_GT(red, 5);
}

}  // namespace
}  // namespace pelko
