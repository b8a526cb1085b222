/*
 * Checks the style-sheet text built for sliders and segmented buttons by searching it for exact
 * fragments. Expected mixes are computed with blend_toward, so the tests pin which colours are
 * mixed and by how much, not the arithmetic of mixing. Each test opens a ThemeSandbox before it
 * asks for a look, because a look given no tokens reads the current theme.
 */
#include "gui/theme/control_styles.h"

#include <QFont>
#include <gtest/gtest.h>

#include "gui/fonts.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_test_support.h"

namespace pelko {
namespace {

using test::ThemeSandbox;

TEST(ControlStyles, SliderLookFollowsTheTokensItIsGiven) {
    ThemeSandbox sandbox;
    ThemeManager& tm = get_theme_manager();
    const TokenMap& light = tm.find_theme("light")->colors;
    const std::string own = slider_qss("#2060A0", &light);
    EXPECT_NE(own.find("background: " + blend_toward("#9A9690", "#ffffff", 0.2) + ";"), std::string::npos);
    EXPECT_NE(own.find("border-color: " + blend_toward("#2060A0", "#ffffff", 0.1) + ";"), std::string::npos);
    EXPECT_NE(own.find("border-radius: 9px"), std::string::npos);
    // The pressed rule is written only on request: the third argument is left out here and passed
    // as true further down.
    EXPECT_EQ(own.find(":pressed"), std::string::npos);
    // No map, or an empty one: the current theme's.
    TokenMap empty;
    EXPECT_EQ(slider_qss("#00ffb7"), slider_qss("#00ffb7", &tm.find_theme("tallmere")->colors));
    EXPECT_EQ(slider_qss("#00ffb7", &empty), slider_qss("#00ffb7"));
    const std::string pressed = slider_qss("#FF4063", nullptr, true);
    // A handle held under the mouse matches both states, and between equally specific rules Qt
    // lets the later one win, so pressed has to follow hover.
    EXPECT_GT(pressed.find("QSlider::handle:horizontal:pressed"), pressed.find("QSlider::handle:horizontal:hover"));
    EXPECT_NE(pressed.find("stop:0.50 #FF4063, stop:0.55 #181818"), std::string::npos);
}

TEST(ControlStyles, SegmentLooks) {
    ThemeSandbox sandbox;
    const std::string locked = segmented_button_qss(true, true);
    // Comparing the whole string also pins the order of the properties. A locked active segment
    // gets a 0.09 tint, half the 0.18 of an unlocked one below.
    EXPECT_EQ(locked, "QPushButton { background: " + blend_toward("#181818", "#00ffb7", 0.09) + "; color: " +
                          blend_toward("#00ffb7", "#181818", 0.5) + "; border: 1px solid " +
                          blend_toward("#00ffb7", "#181818", 0.5) +
                          "; border-radius: 2px; padding: 1px 6px; min-width: 0px; font-size: 10px; font-weight: 600;"
                          " font-family: 'Segoe UI', 'Helvetica Neue', 'Arial', sans-serif; }");
    const std::string off = segmented_button_qss(false);
    EXPECT_NE(off.find("background: transparent; color: #929292; border: 1px solid #3A3A3A"), std::string::npos);
    EXPECT_NE(off.find("font-weight: 400"), std::string::npos);
    // The fractional width is cut, not rounded: 37.9 gives 37px.
    const std::string sized = segmented_button_qss(true, false, 11, "0px 5px", 37.9);
    EXPECT_NE(sized.find("padding: 0px 5px; min-width: 37px; font-size: 11px"), std::string::npos);
    EXPECT_NE(sized.find("background: " + blend_toward("#181818", "#00ffb7", 0.18)), std::string::npos);
    QFont f = segmented_button_font();
    EXPECT_EQ(f.pixelSize(), 10);
    EXPECT_EQ(f.family().toStdString(), FONT_FAMILY);
}

}  // namespace
}  // namespace pelko
