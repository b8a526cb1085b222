// The wide image draw against the raster engine's own drawImage: a translucent source far wider
// than its target, over a busy background, under clips that cut the target at fractional edges,
// device pixel ratios 1, 1.5 and 2, a translated painter, opacity, aliased coordinates, and
// targets running off the device, into an image and a pixmap. Every pixel must equal the direct draw; the cases the detour
// cannot vouch for must take the direct draw.
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "gui/charts/wide_image_draw.h"
#include "gui/charts/wide_image_draw_probe.h"

namespace pelko::test {
namespace {

using Probe = detail::WideImageDrawProbe;

// Fills an image with repeatable noise, since one seed gives one mt19937 sequence. The format is
// premultiplied, so no colour channel may exceed the pixel's alpha; each channel is scaled by
// alpha before packing to keep that rule.
QImage noise(int w, int h, std::uint32_t seed, bool translucent) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* px = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // About a third of the translucent pixels are forced to full alpha and the rest take 0
            // to 255, so opaque, partly clear and nearly clear pixels sit side by side.
            const std::uint32_t a = translucent ? (rng() % 3 == 0 ? 255u : rng() % 256) : 255u;
            // Scales a random byte by alpha with integer division: a byte of 200 under alpha 128
            // gives 200 * 128 / 255 = 100, which stays within the alpha.
            const auto c = [&] { return static_cast<std::uint32_t>(rng() % 256) * a / 255u; };
            px[x] = (a << 24) | (c() << 16) | (c() << 8) | c();
        }
    }
    return img;
}

// One row of the table below. Rows are filled by position, so the order of the fields matters, and
// a row that stops early takes the defaults of the rest.
struct Case {
    const char* name;
    double dpr;
    QRectF clip, target, source;
    double opacity = 1.0;
    bool antialias = true;
    bool smooth = false;
    // Applied before the clip is set, so clip and target move together: a shift of 3.5, -2.25
    // takes a clip corner at 5, 5 to 8.5, 2.75.
    QPointF shift{};
    // Whether the detour is expected to take this case; false means the direct draw.
    bool picked = true;
    // Whether the direct draw changes any pixel at all, so that two untouched images cannot pass
    // as a match unnoticed.
    bool draws = true;
    bool clear = false;  // onto a transparent device, said so
};

TEST(WideImageDraw, EveryPixelEqualsTheDirectDrawAndOnlyVouchedCasesDetour) {
    const QImage wide = noise(3001, 37, 7, true);
    // In device pixels the vouched cases shrink the source at least about four times: at ratio 2,
    // 2900 source pixels land on 350.6 * 2 = 701.2. The refused narrow case puts 600 on 350.6,
    // about 1.7 times.
    const Case cases[] = {
        {"clip cuts all four sides", 1.0, {25.5, 30.25, 300.3, 200.0}, {20.3, 10.7, 350.6, 260.2},
         {100.5, 2.3, 2500.7, 30.1}},
        {"target inside the clip", 1.0, {0.0, 0.0, 400.0, 300.0}, {12.0, 8.0, 331.0, 250.0}, {0.0, 0.0, 3001.0, 37.0}},
        {"dimmed", 1.0, {25.5, 30.25, 300.3, 200.0}, {20.3, 10.7, 350.6, 260.2}, {100.5, 2.3, 2500.7, 30.1}, 0.55},
        {"ratio 2", 2.0, {25.5, 30.25, 300.3, 200.0}, {20.3, 10.7, 350.6, 260.2}, {100.5, 2.3, 2900.0, 30.1}},
        {"ratio 1.5", 1.5, {25.7, 30.1, 300.3, 200.0}, {20.3, 10.7, 350.6, 260.2}, {10.25, 0.0, 2990.0, 37.0}},
        {"translated", 1.0, {5.0, 5.0, 380.0, 280.0}, {20.3, 10.7, 350.6, 260.2}, {100.5, 2.3, 2500.7, 30.1}, 0.8,
         true, false, {3.5, -2.25}},
        {"off both device edges", 1.0, {-40.0, -20.0, 500.0, 400.0}, {-30.6, -12.2, 470.1, 330.0},
         {0.0, 0.0, 3001.0, 37.0}},
        {"aliased", 1.0, {25.5, 30.25, 300.3, 200.0}, {20.3, 10.7, 350.6, 260.2}, {100.5, 2.3, 2500.7, 30.1}, 1.0,
         false},
        {"smooth sampling", 1.0, {25.5, 30.25, 300.3, 200.0}, {20.3, 10.7, 350.6, 260.2}, {100.5, 2.3, 2500.7, 30.1},
         1.0, true, true, {}, false},
        {"source not much wider", 1.0, {0.0, 0.0, 400.0, 300.0}, {20.3, 10.7, 350.6, 260.2}, {0.0, 0.0, 600.0, 37.0},
         1.0, true, false, {}, false},
        {"rows unstretched", 1.0, {0.0, 0.0, 400.0, 300.0}, {20.3, 10.0, 350.6, 37.0}, {0.0, 0.0, 3001.0, 37.0}},
        {"rows squeezed", 2.0, {0.0, 0.0, 400.0, 300.0}, {20.3, 10.2, 350.6, 11.3}, {0.0, 0.5, 3001.0, 36.0}, 0.7},
        {"onto clear pixels", 1.0, {25.5, 30.25, 300.3, 200.0}, {20.3, 10.7, 350.6, 260.2},
         {100.5, 2.3, 2500.7, 30.1}, 1.0, true, false, {}, true, true, true},
        {"onto clear pixels, ratio 2, dimmed", 2.0, {25.5, 30.25, 300.3, 200.0}, {20.3, 10.7, 350.6, 260.2},
         {100.5, 2.3, 2900.0, 30.1}, 0.6, true, false, {}, true, true, true},
        {"clip misses the target", 1.0, {0.0, 0.0, 10.0, 300.0}, {20.3, 10.7, 350.6, 260.2}, {0.0, 0.0, 3001.0, 37.0},
         1.0, true, false, {}, false, false},
    };
    // Covers 400 x 300 logical pixels up to ratio 1.5. At ratio 2 the copy asks for 800 x 600, and
    // QImage::copy fills what lies beyond the source with transparent pixels, so those cases also
    // meet clear ones.
    const QImage background = noise(600, 450, 11, false);
    for (const bool pixmap : {false, true})
        for (const Case& c : cases) {
            const auto make = [&] {
                QImage img = background.copy(0, 0, static_cast<int>(400 * c.dpr), static_cast<int>(300 * c.dpr));
                if (c.clear) img.fill(Qt::transparent);
                // With the ratio set, the device measures 400 x 300 logical pixels in each case,
                // and the rectangles in the table can be shared between ratios.
                img.setDevicePixelRatio(c.dpr);
                return img;
            };
            // Painter state common to both draws. The clip is left out because the direct draw
            // sets it on the painter while the wide draw takes it as an argument.
            const auto setup = [&](QPainter& p) {
                p.setRenderHint(QPainter::Antialiasing, c.antialias);
                p.setRenderHint(QPainter::SmoothPixmapTransform, c.smooth);
                p.setOpacity(c.opacity);
                p.translate(c.shift);
            };
            // Into an image, or a pixmap the way a chart's backdrop is kept.
            const auto paint = [&](const std::function<void(QPainter&)>& draw) {
                // A fresh device for each call; blending a translucent source twice onto one
                // device would change the result.
                QImage img = make();
                if (!pixmap) {
                    QPainter p(&img);
                    setup(p);
                    draw(p);
                    return img;
                }
                QPixmap pm = QPixmap::fromImage(img);
                {
                    // The inner scope ends this painter before the pixmap is read back.
                    QPainter p(&pm);
                    setup(p);
                    draw(p);
                }
                // A pixmap may be stored in another format, so it is brought back to a known one
                // before the comparison.
                return pm.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            };
            const QImage direct = paint([&](QPainter& p) {
                p.setClipRect(c.clip);
                p.drawImage(c.target, wide, c.source);
            });
            // A new object for each case, so neither the kept images nor the recorded choice come
            // from the case before.
            WideImageDraw d;
            QImage drawn;
            for (int pass = 0; pass < 2; ++pass)  // the second pass reuses the kept images
                drawn = paint([&](QPainter& p) { d.draw(p, c.clip, c.target, wide, c.source, c.clear); });
            const std::string name = std::string(c.name) + (pixmap ? " (pixmap)" : "");
            EXPECT_EQ(Probe::last_picked(d), c.picked) << name;
            EXPECT_TRUE(drawn == direct) << name;
            // Painting nothing gives the bare device to compare with. In the last case the clip
            // ends at x = 10 and the target starts at 20.3, so the two must be equal.
            EXPECT_EQ(direct != paint([](QPainter&) {}), c.draws) << name;
        }
}

}  // namespace
}  // namespace pelko::test
