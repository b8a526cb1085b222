/*
 * Checks the legend's drawing helpers down to single pixels: the glyph for each line style, the
 * line sample pixmap and its scaling, and the swatch embedded as an image tag. Swatch tags are
 * kept in a cache shared across calls, so the tests that depend on it clear it first.
 */
#include "gui/legend/constants.h"

#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace pelko {
namespace {

// One known format with plain alpha lets colours and transparency be compared whatever format the
// pixmap uses.
QImage image_of(const QPixmap& pm) { return pm.toImage().convertToFormat(QImage::Format_ARGB32); }

TEST(LegendConstants, GlyphTablesAndSizes) {
    EXPECT_EQ(line_style_symbol("solid"), "\u2014\u2014");
    EXPECT_EQ(line_style_symbol("dash"), "\u2013 \u2013 \u2013");
    EXPECT_EQ(line_style_symbol("dot"), "\u00b7 \u00b7 \u00b7 \u00b7");
    EXPECT_EQ(line_style_symbol("dashdot"), "\u2013\u00b7\u2013");
    // An unknown style name falls back to the solid glyph.
    EXPECT_EQ(line_style_symbol("zigzag"), "\u2014\u2014");
    ASSERT_EQ(legend_glyph_styles().size(), 6u);
    EXPECT_EQ(legend_glyph_styles()[4], (std::pair<std::string, Qt::PenStyle>{"- -", Qt::DashLine}));
    EXPECT_EQ(legend_glyph_styles()[5], (std::pair<std::string, Qt::PenStyle>{"\u00b7\u00b7\u00b7", Qt::DotLine}));
}

// The sample is 18 by 12 logical pixels times the ratio. At 1.25 the width 22.5 becomes 22, not
// 23, and the height is exactly 15. Ratios below one, zero included, are treated as 1.0.
TEST(LegendConstants, LineSampleSizeFollowsTheDevicePixelRatio) {
    struct Case {
        double dpr;
        int w, h;
        double ratio;
    } cases[] = {{1.25, 22, 15, 1.25}, {1.5, 27, 18, 1.5}, {2.0, 36, 24, 2.0}, {0.0, 18, 12, 1.0}, {0.8, 18, 12, 1.0}};
    for (const auto& c : cases) {
        QPixmap pm = legend_line_pixmap("#ff0000", "\u2014\u2014", c.dpr);
        EXPECT_EQ(pm.width(), c.w) << c.dpr;
        EXPECT_EQ(pm.height(), c.h) << c.dpr;
        EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), c.ratio);
    }
}

TEST(LegendConstants, LineSampleGeometryAndStyles) {
    QImage solid = image_of(legend_line_pixmap("#ff0000"));
    // A 16 px line on rows 5 and 6, one transparent pixel at each end, nothing above or below.
    for (int x = 1; x <= 16; ++x) {
        EXPECT_EQ(solid.pixelColor(x, 5), QColor(255, 0, 0)) << x;
        EXPECT_EQ(solid.pixelColor(x, 6), QColor(255, 0, 0)) << x;
    }
    EXPECT_EQ(solid.pixelColor(0, 5).alpha(), 0);
    EXPECT_EQ(solid.pixelColor(17, 5).alpha(), 0);
    EXPECT_EQ(solid.pixelColor(8, 4).alpha(), 0);
    EXPECT_EQ(solid.pixelColor(8, 7).alpha(), 0);
    // A dash of the 2 px pen is 8 px, then a 4 px gap.
    QImage dash = image_of(legend_line_pixmap("#ff0000", "- -"));
    // The line starts at x = 1, so the dash covers 1 to 8 and the gap 9 to 12: pixel 8 is the last
    // opaque one and 10 lies in the gap.
    EXPECT_EQ(dash.pixelColor(8, 5).alpha(), 255);
    EXPECT_EQ(dash.pixelColor(10, 5).alpha(), 0);
    // Unknown glyphs (the bar glyph) draw solid.
    QImage bar = image_of(legend_line_pixmap("#ff0000", "\u2587\u2587"));
    // The same pixel that is a gap in the dashed sample.
    EXPECT_EQ(bar.pixelColor(10, 5).alpha(), 255);
    // Two colours: the left end is the first, the right end the second.
    QImage grad = image_of(legend_line_pixmap(std::vector<std::string>{"#ff0000", "#0000ff"}));
    // A threshold rather than an exact colour, because the end pixels may already carry a little
    // of the blend.
    EXPECT_GT(grad.pixelColor(1, 5).red(), 230);
    EXPECT_GT(grad.pixelColor(16, 5).blue(), 230);
    // A list with a single colour gives a plain line up to its right end.
    QImage one = image_of(legend_line_pixmap(std::vector<std::string>{"#00ff00"}));
    EXPECT_EQ(one.pixelColor(16, 5), QColor(0, 255, 0));
}

TEST(LegendConstants, SwatchTagIsAnEmbeddedPngAtLogicalSizeAndCached) {
    detail::clear_swatch_img_cache();
    const QString tag = legend_swatch_img("#336699", std::string(SWATCH_FILL), 1.0);
    static const QRegularExpression form(
        R"re(^<img src="data:image/png;base64,([A-Za-z0-9+/=]+)" width="18" height="12" align="middle">$)re");
    const auto m = form.match(tag);
    ASSERT_TRUE(m.hasMatch()) << tag.toStdString();
    QImage png;
    ASSERT_TRUE(png.loadFromData(QByteArray::fromBase64(m.captured(1).toLatin1()), "PNG"));
    png = png.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(png.size(), QSize(18, 12));
    // A 10 x 10 square at (4, 1), transparent around it.
    EXPECT_EQ(png.pixelColor(4, 1), QColor("#336699"));
    // The far corner of the square: 4 + 10 - 1 = 13 and 1 + 10 - 1 = 10.
    EXPECT_EQ(png.pixelColor(13, 10), QColor("#336699"));
    EXPECT_EQ(png.pixelColor(3, 5).alpha(), 0);
    EXPECT_EQ(png.pixelColor(14, 5).alpha(), 0);
    EXPECT_EQ(png.pixelColor(8, 0).alpha(), 0);
    EXPECT_EQ(png.pixelColor(8, 11).alpha(), 0);

    EXPECT_EQ(legend_swatch_img("#336699", std::string(SWATCH_FILL), 1.0), tag);
    // Tiny differences in ratio must not produce separate images, and 0.8 is raised to 1.0 as for
    // the line sample.
    EXPECT_EQ(legend_swatch_img("#336699", "\u2014\u2014", 1.254), legend_swatch_img("#336699", "\u2014\u2014", 1.25));
    EXPECT_EQ(legend_swatch_img("#336699", "\u2014\u2014", 0.8), legend_swatch_img("#336699", "\u2014\u2014", 1.0));
}

TEST(LegendConstants, SwatchCacheIsEmptiedWholeWhenFull) {
    detail::clear_swatch_img_cache();
    // The red values 0 to 255 give 256 different colours, which fill the cache exactly.
    for (int i = 0; i < 256; ++i) legend_swatch_img(QColor(i, 0, 0).name().toStdString());
    EXPECT_EQ(detail::swatch_img_cache_size(), 256u);
    legend_swatch_img("#000000");  // already there: nothing changes
    EXPECT_EQ(detail::swatch_img_cache_size(), 256u);
    // The 257th colour empties the cache before it is stored, so it is the only entry left.
    legend_swatch_img("#00ff00");
    EXPECT_EQ(detail::swatch_img_cache_size(), 1u);
}

}  // namespace
}  // namespace pelko
