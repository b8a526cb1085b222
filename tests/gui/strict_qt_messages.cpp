// Every widget and painting test of this executable fails on a Qt warning it did not expect, and
// the program's font mapping is in place as it is in the window.
#include <gtest/gtest.h>

#include "gui/fonts.h"
#include "support/qt_messages.h"

namespace {

class GuiTestEnvironment final : public ::testing::Environment {
public:
    // Runs inside RUN_ALL_TESTS, once the test entry point's QApplication exists.
    void SetUp() override { pelko::install_font_substitutions(); }
};

bool set_up_gui_tests() {
    pelko::test::install_strict_qt_messages();
    ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment);
    return true;
}

const bool installed = set_up_gui_tests();

}  // namespace
