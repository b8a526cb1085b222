// The blitted grid lines: dotted ones one device pixel on, two off, from the first pixel to the
// last included, in device pixels under a scale, a row and a column alike; solid ones every pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "gui/charts/dotted_grid.h"

namespace pelko::test {
namespace {

TEST(DottedGrid, DotsEveryThirdDevicePixelOfTheLine) {
    DottedGrid grid;
    grid.rebuild(QColor(255, 0, 0));
    for (const bool vertical : {true, false}) {
        for (const double scale : {1.0, 2.0}) {
            QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.scale(scale, scale);
            if (vertical)
                grid.vline(p, 3.4, 5.0, 20.0);
            else
                grid.hline(p, 3.4, 5.0, 20.0);
            p.end();
            const int across = static_cast<int>(3.4 * scale);
            const int first = static_cast<int>(5.0 * scale);
            const int last = static_cast<int>(20.0 * scale);
            for (int i = 0; i < 80; ++i) {
                const bool dot = i >= first && i <= last && (i - first) % 3 == 0;
                const QRgb at = vertical ? image.pixel(across, i) : image.pixel(i, across);
                const QRgb beside = vertical ? image.pixel(across + 1, i) : image.pixel(i, across + 1);
                EXPECT_EQ(at == qRgb(255, 0, 0), dot) << vertical << " " << scale << " at " << i;
                EXPECT_EQ(qAlpha(beside), 0);
            }
        }
    }
}

// A solid line is every pixel, as wide as its width in device pixels, centred on its x.
TEST(DottedGrid, SolidLinesKeepTheirWidthInDevicePixels) {
    DottedGrid zero;
    zero.rebuild(QColor(0, 255, 0), false, 1.0);
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(2.0, 2.0);
    zero.vline(p, 10.0, 2.0, 12.0);
    p.end();
    for (int y = 4; y <= 24; ++y) {
        EXPECT_EQ(image.pixel(19, y), qRgb(0, 255, 0)) << y;
        EXPECT_EQ(image.pixel(20, y), qRgb(0, 255, 0)) << y;
        EXPECT_EQ(qAlpha(image.pixel(21, y)), 0) << y;
    }
    EXPECT_EQ(qAlpha(image.pixel(19, 25)), 0);
}

}  // namespace
}  // namespace pelko::test
