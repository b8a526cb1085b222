// Colour texts written into style sheets: every colour form comes back plain, and a text that is
// no colour (one that would close the rule and open another) gives the theme's fallback.
#include "gui/theme/qss_color.h"

#include <gtest/gtest.h>

#include "gui/theme/theme_manager.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

TEST(QssColor, ColoursComeBackPlainAndOtherTextsFallBack) {
    get_theme_manager().apply_theme("tallmere");
    const std::string primary = get_theme_color("text_primary");
    const std::string secondary = get_theme_color("text_secondary");
    struct Case {
        const char* text;
        const char* token;
        std::string expected;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"#FF8800", "text_primary", "#ff8800", false},
        {"#f80", "text_primary", "#ff8800", false},
        {"red", "text_primary", "#ff0000", false},
        {"#80ff0000", "text_primary", "rgba(255, 0, 0, 128)", false},  // #aarrggbb
        {"transparent", "text_primary", "rgba(0, 0, 0, 0)", false},
        {"#ff0000; } QWidget { background: red", "text_primary", primary, true},
        {"#ff0000;}", "text_secondary", secondary, true},
        {"rgb(1,2,3)", "text_primary", primary, true},
        {"", "text_primary", primary, false},
    };
    for (const Case& c : cases) {
        test::LogCapture logs;
        EXPECT_EQ(qss_color(c.text, c.token), c.expected) << c.text;
        EXPECT_EQ(logs.contains("[THEME] Not a colour", "WARNING"), c.logged) << c.text << logs.dump();
    }
}

}  // namespace
}  // namespace pelko
