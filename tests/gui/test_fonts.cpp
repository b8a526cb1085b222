#include "gui/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "gui/theme/control_styles.h"
#include "gui/theme/theme_test_support.h"

namespace pelko {
namespace {

TEST(Fonts, UiFamilyResolvesToTheStandIn) {
    EXPECT_EQ(FONT_FAMILY, "Segoe UI");
    EXPECT_EQ(FONT_FAMILY_CSS, "'Segoe UI', 'Helvetica Neue', 'Arial', sans-serif");
    QFont f = ui_font(12);
    EXPECT_EQ(f.family().toStdString(), "Segoe UI");
    EXPECT_EQ(f.pixelSize(), 12);
    QFontInfo info(f);
    if (!QFontDatabase::hasFamily("Segoe UI")) {
        EXPECT_EQ(info.family().toStdString(), FONT_STAND_IN_FAMILY);
    }
}

// A segment's size hint follows the font it is given, so a row of them fits what is drawn.
TEST(Fonts, SegmentWidthFollowsItsFont) {
    test::ThemeSandbox sandbox;
    QPushButton b("Calls");
    b.setFont(segmented_button_font());
    b.setStyleSheet(QString::fromStdString(segmented_button_qss(false)));
    const double text = QFontMetricsF(segmented_button_font()).horizontalAdvance("Calls");
    const int hint = b.sizeHint().width();
    EXPECT_GE(hint, text + 12);      // 6px padding each side
    EXPECT_LE(hint, text + 12 + 8);  // border and rounding, no more
}

}  // namespace
}  // namespace pelko
