/*
 * Checks the legend label that hides or shows a series: a left click or a direct toggle flips its
 * flag, recolours its text, writes a log line and emits a signal with the name and the new state.
 * The second test fixes the order of these steps.
 */
#include "gui/legend/color_label.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "gui/theme/theme_test_support.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

TEST(ClickableColorLabel, LeftClicksToggleAndReportOtherButtonsDoNot) {
    test::ThemeSandbox sandbox;
    test::LogCapture logs;
    ClickableColorLabel label(QStringLiteral("smile_line"), QStringLiteral("#ffffff"));
    const auto primary = QString::fromStdString(get_theme_color("text_primary"));
    const auto secondary = QString::fromStdString(get_theme_color("text_secondary"));
    EXPECT_TRUE(label.is_visible);
    EXPECT_TRUE(label.text().isEmpty());
    EXPECT_EQ(label.textFormat(), Qt::RichText);
    EXPECT_EQ(label.toolTip(), QStringLiteral("Click to toggle visibility"));
    EXPECT_TRUE(label.styleSheet().contains("color: " + primary));

    // The spy must be attached before the clicks, as it records only later emissions.
    QSignalSpy spy(&label, &ClickableColorLabel::visibility_changed);
    QTest::mouseClick(&label, Qt::RightButton);
    QTest::mouseClick(&label, Qt::MiddleButton);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(label.is_visible);

    QTest::mouseClick(&label, Qt::LeftButton);
    // The count is asserted because indexing an empty spy would be out of range.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), QStringLiteral("smile_line"));
    EXPECT_FALSE(spy[0][1].toBool());
    EXPECT_TRUE(label.styleSheet().contains("color: " + secondary));
    EXPECT_TRUE(logs.contains("[LEGEND] smile_line is now HIDDEN", "INFO"));

    // Toggling in code takes the same road as a click, signal included.
    label.toggle_visibility();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy[1][1].toBool());
    EXPECT_TRUE(label.is_visible);
    EXPECT_TRUE(label.styleSheet().contains("color: " + primary));
    EXPECT_TRUE(logs.contains("[LEGEND] smile_line is now VISIBLE"));
}

TEST(ClickableColorLabel, TheSignalArrivesAfterTheFlagAndTheOwnerMayRestyle) {
    test::ThemeSandbox sandbox;
    ClickableColorLabel label(QStringLiteral("raw_dots"), QStringLiteral("#ffffff"));
    // Starts as the opposite of the expected value, so a slot that never runs fails the test.
    bool seen_flag = true;
    QObject::connect(&label, &ClickableColorLabel::visibility_changed, [&](const QString&, bool) {
        seen_flag = label.is_visible;
        // This style survives only if the label applies its own colour before emitting; restyling
        // afterwards would overwrite the owner's choice.
        label.setStyleSheet(QStringLiteral("QLabel { color: #123456; }"));
    });
    label.toggle_visibility();
    EXPECT_FALSE(seen_flag);
    EXPECT_EQ(label.styleSheet(), QStringLiteral("QLabel { color: #123456; }"));
}

}  // namespace
}  // namespace pelko
