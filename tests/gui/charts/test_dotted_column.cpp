// The blitted dotted grid column: one device pixel on, two off, from the top row to the bottom
// row included, in device pixels under a scale.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "gui/charts/dotted_column.h"

namespace pelko::test {
namespace {

TEST(DottedColumn, DotsEveryThirdDevicePixelOfTheColumn) {
    DottedColumn column;
    column.rebuild(QColor(255, 0, 0));
    for (const double scale : {1.0, 2.0}) {
        QImage image(40, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.scale(scale, scale);
        column.paint(p, 3.4, 5.0, 20.0);
        p.end();
        const int x = static_cast<int>(3.4 * scale);
        const int top = static_cast<int>(5.0 * scale);
        const int bottom = static_cast<int>(20.0 * scale);
        for (int y = 0; y < image.height(); ++y) {
            const bool dot = y >= top && y <= bottom && (y - top) % 3 == 0;
            EXPECT_EQ(image.pixel(x, y) == qRgb(255, 0, 0), dot) << scale << " row " << y;
            EXPECT_EQ(qAlpha(image.pixel(x + 1, y)), 0);
        }
    }
}

}  // namespace
}  // namespace pelko::test
