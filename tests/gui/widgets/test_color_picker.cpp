/*
 * Checks the HSV colour picker by exact pixels, stored channel values and the number of
 * colorChanged signals. Input arrives as Qt mouse and key events or as direct calls through the
 * probe, which also reads the internal widgets and counters. Each picker lives inside a
 * ThemeSandbox built before it and destroyed after it, so that a theme manager and a configuration
 * are in place for its whole life. The eyedropper tests replace the screen capture and the cursor
 * position through hooks, which makes the sampled colours known in advance.
 */
#include "gui/widgets/color_picker.h"
#include "gui/widgets/color_picker_probe.h"

#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "gui/theme/theme_test_support.h"
#include "support/log_capture.h"
#include "support/qt_messages.h"

namespace pelko {
namespace {

using Probe = detail::HSVColorPickerProbe;

// Converts a single colour by passing one-element lists and taking the only word that comes back.
std::uint32_t word(int hue, float s, float v) { return hsv_to_argb32(hue, {s}, {v})[0]; }
// Reads the pixmap set on the label, not a grab of the widget, so the coordinates are those of the
// drawn strip, handle included.
std::uint32_t pixel(const QLabel* label, int x, int y) {
    return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

TEST(HsvToArgb32, TruncatesInSinglePrecision) {
    // Hue 12 is a fifth of the way from red to yellow, which is 51 in exact arithmetic; in single
    // precision the result falls just short and truncation makes it 50, or 0x32.
    EXPECT_EQ(word(12, 255, 255), 0xFFFF3200u);  // green 50, not 51
    EXPECT_EQ(word(24, 255, 255), 0xFFFF6500u);  // green 101; double precision gives 102
    EXPECT_EQ(word(0, 0, 255), 0xFFFFFFFFu);
    EXPECT_EQ(word(200, 255, 0), 0xFF000000u);
    const auto samples = even_samples(255, 0, 180);
    // Both ends are hit exactly, so 180 samples make 179 steps and the last row is a true 0.
    EXPECT_EQ(samples.front(), 255.0f);
    EXPECT_EQ(samples.back(), 0.0f);
}

TEST(HSVColorPicker, RendersTheSquareAndStripsPixelExactly) {
    test::ThemeSandbox sandbox;
    HSVColorPicker picker(QColor::fromHsv(0, 255, 255), nullptr, true);
    // Hue strip rows.
    struct Row {
        // The 180 rows cover hues 0 to 359, so row y has hue y * 359 / 179, truncated. Row 1 is
        // hue 2, whose green is 2 / 60 * 255 = 8.5, cut to 0x08.
        int y;
        std::uint32_t w;
    } rows[] = {{0, 0xFFFF0000}, {1, 0xFFFF0800}, {30, 0xFFFFFF00}, {60, 0xFF00FF00}, {90, 0xFF00FFFF},
                {120, 0xFF0000FF}, {150, 0xFFFF00FF}, {179, 0xFFFF0004}};
    // The background is read without the handle, which for hue 0 would cover the top rows of the
    // strip.
    QPixmap hue_bg = *Probe::hue_bg_pixmap(picker);
    const QImage hue_img = hue_bg.toImage().convertToFormat(QImage::Format_ARGB32);
    for (const auto& r : rows) EXPECT_EQ(hue_img.pixel(12, r.y), r.w) << r.y;
    // Square background at hue 0.
    const QImage sq = Probe::sv_bg_pixmap(picker)->toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(sq.pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(sq.pixel(179, 0), 0xFFFF0000u);
    // Column 90 has saturation 90 / 179 * 255 = 128.2 and row 90 has value 126.8. Red is the
    // value, cut to 126 (0x7E); green and blue are 126.8 * (1 - 128.2 / 255) = 63.04, cut to 63
    // (0x3F).
    EXPECT_EQ(sq.pixel(90, 90), 0xFF7E3F3Fu);
    for (int x = 0; x < 180; x += 17) EXPECT_EQ(sq.pixel(x, 179), 0xFF000000u);
    // With a ratio of 1, a pixel of the image is one step of the 180 by 180 grid.
    EXPECT_DOUBLE_EQ(Probe::sv_bg_pixmap(picker)->devicePixelRatio(), 1.0);

    // Value strip: bottom row black, top row the hue at this saturation.
    picker.setColor(QColor::fromHsv(120, 200, 100));
    EXPECT_EQ(pixel(Probe::val_widget(picker), 12, 179), 0xFF000000u);  // the handle sits lower down
    EXPECT_EQ(pixel(Probe::val_widget(picker), 12, 0), word(120, 200, 255));
    // The square depends on the hue alone, so its top right corner is pure green although the
    // colour has saturation 200 and value 100.
    const QImage sq120 = Probe::sv_bg_pixmap(picker)->toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(sq120.pixel(179, 0), 0xFF00FF00u);

    // Alpha strip: top row the colour itself, bottom row the bare checkerboard.
    picker.setColor(QColor::fromHsv(240, 255, 255, 0));  // handle at the bottom
    const QImage alpha_top = Probe::alpha_widget(picker)->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // The top row is opaque blue even though the chosen alpha is 0: the strip shows the whole
    // range, and only the handle shows the choice.
    for (int x : {3, 20}) EXPECT_EQ(alpha_top.pixel(x, 0), 0xFF0000FFu) << x;
    picker.setColor(QColor::fromHsv(240, 255, 255, 255));
    const QImage alpha_bottom = Probe::alpha_widget(picker)->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(alpha_bottom.pixel(0, 179), 0xFFFFFFFFu);
    EXPECT_EQ(alpha_bottom.pixel(4, 179), 0xFFB4B4B4u);
    EXPECT_EQ(alpha_bottom.pixel(9, 179), 0xFFFFFFFFu);

    // Handles: the white outer rectangle spans rows iy-2 .. iy+2 at column 0.
    picker.setColor(QColor::fromHsv(180, 255, 255));
    EXPECT_EQ(pixel(Probe::hue_widget(picker), 0, 89 - 2), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(Probe::hue_widget(picker), 5, 88), 0xFF000000u);  // inner black rectangle
    // Row 89 stands for hue 178, not 180, so blue is 246 (0xF6) and not yet full.
    EXPECT_EQ(pixel(Probe::hue_widget(picker), 5, 89), 0xFF00FFF6u);  // the strip shows inside it
}

TEST(HSVColorPicker, SquareBackgroundIsCachedForOneHue) {
    test::ThemeSandbox sandbox;
    HSVColorPicker picker(QColor::fromHsv(10, 100, 100));
    EXPECT_EQ(Probe::sv_bg_renders(picker), 1);
    // Drawing the square again or moving its handle leaves the hue alone, so the background made
    // in the constructor is used again.
    Probe::render_sv_square(picker);
    Probe::update_sv_from_pos(picker, {40, 40});
    EXPECT_EQ(Probe::sv_bg_renders(picker), 1);
    // Row 100 is hue 200 and row 0 is hue 0: two new hues, two more renders.
    Probe::update_hue_from_pos(picker, {0, 100});
    Probe::update_hue_from_pos(picker, {0, 0});
    EXPECT_EQ(Probe::sv_bg_renders(picker), 3);
}

TEST(HSVColorPicker, ConstructionAndAlphaRules) {
    test::ThemeSandbox sandbox;
    HSVColorPicker plain;
    EXPECT_EQ(plain.currentColor().rgba(), QColor(255, 128, 0).rgba());
    EXPECT_EQ(Probe::hue(plain), QColor(255, 128, 0).hsvHue());

    HSVColorPicker no_alpha(QColor(10, 20, 30, 40), nullptr, false);
    EXPECT_EQ(no_alpha.width(), 264);
    EXPECT_EQ(no_alpha.minimumWidth(), 264);
    // isHidden is asked because the picker itself is never shown, and isVisible would be false for
    // the other strips too.
    EXPECT_TRUE(Probe::alpha_widget(no_alpha)->isHidden());
    EXPECT_EQ(Probe::alpha(no_alpha), 255);
    // Leaving out the alpha strip makes only the constructor's colour opaque; a later setColor
    // keeps the alpha it is given.
    no_alpha.setColor(QColor(10, 20, 30, 40));
    EXPECT_EQ(no_alpha.currentColor().alpha(), 40);

    HSVColorPicker grey(QColor(128, 128, 128));
    // Qt reports hue -1 for a grey; the picker keeps 0 instead, which its strips and its square
    // can draw.
    EXPECT_EQ(Probe::hue(grey), 0);
    EXPECT_EQ(Probe::sv_bg_hue(grey), 0);
}

TEST(HSVColorPicker, PressesDragAndClampPerControl) {
    test::ThemeSandbox sandbox;
    HSVColorPicker picker(QColor::fromHsv(200, 180, 180));
    picker.show();
    QSignalSpy changed(&picker, &HSVColorPicker::colorChanged);

    // A press emits once, each move once more (also without a change), a release nothing.
    QTest::mousePress(Probe::sv_widget(picker), Qt::RightButton, {}, QPoint(0, 50));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(Probe::sat(picker), 0);
    EXPECT_EQ(Probe::hue(picker), 200);  // grey keeps the hue
    // The event is built by hand to carry a position outside the square, as in a drag that leaves
    // the widget; x = -30 and y = 500 clamp to saturation 0 and value 0.
    QMouseEvent move(QEvent::MouseMove, QPointF(-30, 500), QPointF(-30, 500), Qt::NoButton, Qt::RightButton, {});
    QApplication::sendEvent(Probe::sv_widget(picker), &move);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(Probe::val(picker), 0);
    QApplication::sendEvent(Probe::sv_widget(picker), &move);
    EXPECT_EQ(changed.count(), 3);
    // The release is at another corner on purpose: it must end the drag without applying its
    // position.
    QTest::mouseRelease(Probe::sv_widget(picker), Qt::RightButton, {}, QPoint(179, 0));
    EXPECT_EQ(changed.count(), 3);
    QApplication::sendEvent(Probe::sv_widget(picker), &move);  // not dragging any more
    EXPECT_EQ(changed.count(), 3);

    Probe::update_sv_from_pos(picker, {179, 0});
    EXPECT_EQ(Probe::sat(picker), 255);
    EXPECT_EQ(Probe::val(picker), 255);
    EXPECT_EQ(Probe::hue(picker), 200);

    struct Strip {
        // Row 90 gives hue 180.5, stored as 180, and value 126.8, stored as 127. Rows above the
        // strip act as row 0 and rows below it as row 179.
        int y;
        int hue, val;
    } strips[] = {{1, 2, 254}, {90, 180, 127}, {179, 359, 0}, {-40, 0, 255}, {400, 359, 0}};
    for (const auto& s : strips) {
        Probe::update_hue_from_pos(picker, {5, s.y});
        Probe::update_val_from_pos(picker, {5, s.y});
        EXPECT_EQ(Probe::hue(picker), s.hue) << s.y;
        EXPECT_EQ(Probe::val(picker), s.val) << s.y;
        // The alpha strip maps its rows as the value strip does, so the same expected number
        // serves for both.
        Probe::update_alpha_from_pos(picker, {5, s.y});
        EXPECT_EQ(Probe::alpha(picker), s.val) << s.y;
    }
    // During a value drag the hex text follows.
    Probe::update_val_from_pos(picker, {5, 0});
    // The field shows the colour in capitals and without alpha, since name() gives only #rrggbb.
    EXPECT_EQ(Probe::hex_input(picker)->text(), QColor::fromHsv(Probe::hue(picker), Probe::sat(picker), 255).name().toUpper());
}

TEST(HSVColorPicker, HexEntries) {
    test::ThemeSandbox sandbox;
    HSVColorPicker picker(QColor(10, 20, 30, 77));
    QSignalSpy changed(&picker, &HSVColorPicker::colorChanged);
    struct Case {
        // The leading # may be left out and three digits are doubled, but a name such as red is
        // refused although QColor knows it. A refused text stays in the field as typed.
        const char* typed;
        bool parses;
        const char* shown;
    } cases[] = {
        {"#ff8800", true, "#FF8800"}, {"ff8800", true, "#FF8800"}, {"#abc", true, "#AABBCC"},
        {"808080", true, "#808080"},  {"red", false, "red"},        {"#12345", false, "#12345"},
        {"#zzzzzz", false, "#zzzzzz"},
    };
    int emitted = 0;
    for (const auto& c : cases) {
        const QColor before = picker.currentColor();
        Probe::hex_input(picker)->setText(QString::fromLatin1(c.typed));
        Probe::on_hex_changed(picker);
        if (c.parses) ++emitted;
        EXPECT_EQ(changed.count(), emitted) << c.typed;
        EXPECT_EQ(Probe::hex_input(picker)->text(), QString::fromLatin1(c.shown)) << c.typed;
        if (!c.parses) {
            EXPECT_EQ(picker.currentColor(), before) << c.typed;
        }
        // The entries carry no alpha, so the picker's own has to survive both accepted and refused
        // ones.
        EXPECT_EQ(Probe::alpha(picker), 77);
    }
    EXPECT_EQ(Probe::hue(picker), 0);  // the grey entry
    // The same colour again still refreshes and emits.
    Probe::hex_input(picker)->setText("#808080");
    Probe::on_hex_changed(picker);
    EXPECT_EQ(changed.count(), emitted + 1);
}

TEST(HSVColorPicker, PreviewIsRestyledOnlyOnAChange) {
    test::ThemeSandbox sandbox;
    HSVColorPicker picker(QColor(1, 2, 3, 200));
    const QString sheet = Probe::preview(picker)->styleSheet();
    EXPECT_TRUE(sheet.contains("background-color: rgba(1, 2, 3, 200);"));
    EXPECT_TRUE(sheet.contains(QString::fromStdString("border: 1px solid " + get_theme_color("ui_panel_border"))));
    // This sheet is a marker: if the update wrote the preview's style again for the same colour,
    // the marker would be gone.
    Probe::preview(picker)->setStyleSheet("QFrame { }");
    Probe::update_preview(picker);
    EXPECT_EQ(Probe::preview(picker)->styleSheet(), QStringLiteral("QFrame { }"));
}

// A capture of the whole offscreen screen: the left half red, the right half green.
QPixmap fake_capture(QScreen& screen) {
    QPixmap pm(screen.geometry().size());
    pm.fill(Qt::green);
    QPainter p(&pm);
    p.fillRect(QRect(0, 0, pm.width() / 2, pm.height()), QColor(200, 10, 10));
    // The painter has to let go of the pixmap before it is returned.
    p.end();
    return pm;
}

class EyedropperTest : public ::testing::Test {
protected:
    test::ThemeSandbox sandbox;
    // The headless platform cannot raise a window.
    test::ExpectQtWarning no_raise{"does not support raise", 0};
    // The hooks are set outside any one picker and would stay for later tests; clearing them here
    // also covers a test that an ASSERT ended early.
    void TearDown() override { detail::set_eyedropper_hooks_for_testing(std::nullopt); }
};

TEST_F(EyedropperTest, StartSeedsFromTheCursorAndAPressPicksKeepingAlpha) {
    detail::set_eyedropper_hooks_for_testing(detail::EyedropperHooks{&fake_capture, QPoint(10, 10)});
    HSVColorPicker picker(QColor(0, 0, 255, 90));
    QSignalSpy changed(&picker, &HSVColorPicker::colorChanged);
    Probe::show_eyedropper(picker);
    // QPointer turns null when the overlay is deleted, so the test can follow its life without
    // owning it.
    QPointer<detail::EyedropperOverlay> overlay = Probe::eyedropper(picker);
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->current_color(), QColor(200, 10, 10));
    // A press before any move picks what is under the cursor, not black.
    QTest::mousePress(overlay.data(), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(picker.currentColor().alpha(), 90);
    // The picked colour is kept as hue, saturation and value, so the expected one makes the same
    // round trip; 200, the largest channel, is the value.
    EXPECT_EQ(picker.currentColor().rgb(), QColor::fromHsv(QColor(200, 10, 10).hsvHue(), QColor(200, 10, 10).hsvSaturation(),
                                                         200).rgb());
    EXPECT_FALSE(Probe::eyedropper(picker));
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->is_closed());
    EXPECT_FALSE(overlay->holds_capture());  // the screen image is dropped on close
    // The picker drops its pointer at once, but the overlay itself waits for a deferred delete,
    // which is delivered here by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(overlay);
}

TEST_F(EyedropperTest, MovesSampleAndOtherButtonsOrEscapeCancel) {
    detail::set_eyedropper_hooks_for_testing(detail::EyedropperHooks{&fake_capture, QPoint(10, 10)});
    HSVColorPicker picker(QColor(0, 0, 255));
    QSignalSpy changed(&picker, &HSVColorPicker::colorChanged);
    Probe::show_eyedropper(picker);
    QPointer<detail::EyedropperOverlay> overlay = Probe::eyedropper(picker);
    ASSERT_TRUE(overlay);
    const int w = overlay->width();
    QTest::mouseMove(overlay.data(), QPoint(w - 20, 30));
    EXPECT_EQ(overlay->current_color(), QColor(Qt::green));
    // The lens normally sits 20 right of and below the cursor. Here that would start at the
    // screen's edge, so it moves to 140 left of the cursor; from w - 144 it starts at w - 124 and
    // fits.
    EXPECT_EQ(overlay->lens_origin().x(), w - 20 - 140);  // no room on the right
    QTest::mouseMove(overlay.data(), QPoint(w - 144, 30));
    EXPECT_EQ(overlay->lens_origin(), QPoint(w - 124, 50));
    overlay->repaint();  // paints the lens without a Qt warning
    QTest::keyClick(overlay.data(), Qt::Key_A);
    EXPECT_FALSE(overlay->is_closed());
    QTest::mousePress(overlay.data(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(overlay->is_closed());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(picker.currentColor().rgba(), QColor(0, 0, 255).rgba());
    // The closed overlay is still alive here because its deferred delete has not been delivered,
    // so it can be called once more.
    detail::EyedropperOverlayProbe::finish(*overlay);  // a second finish does nothing

    // After a cancel the picker must be able to open a new overlay.
    Probe::show_eyedropper(picker);
    QPointer<detail::EyedropperOverlay> second = Probe::eyedropper(picker);
    ASSERT_TRUE(second);
    QTest::keyClick(second.data(), Qt::Key_Escape);
    EXPECT_TRUE(second->is_closed());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(EyedropperTest, ANullCaptureClosesWithoutPickingAndLogs) {
    test::LogCapture logs;
    // The capture hook returns a null pixmap, as a platform does that cannot grab the screen.
    detail::set_eyedropper_hooks_for_testing(detail::EyedropperHooks{[](QScreen&) { return QPixmap(); }, QPoint(5, 5)});
    HSVColorPicker picker(QColor(0, 0, 255));
    QSignalSpy changed(&picker, &HSVColorPicker::colorChanged);
    Probe::show_eyedropper(picker);
    QPointer<detail::EyedropperOverlay> overlay = Probe::eyedropper(picker);
    ASSERT_TRUE(overlay);
    // The overlay closes itself while it is being opened; the object still exists, so its state
    // can be asked.
    EXPECT_TRUE(overlay->is_closed());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(logs.count("[EYEDROPPER]"), 1);
}

}  // namespace
}  // namespace pelko
