// Test entry point: a Qt application on the offscreen platform, so timers, signals and widgets work.
#include <cstdlib>

#include <QApplication>
#include <gtest/gtest.h>

#include "support/locale_from_env.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    pelko::test::take_locale_from_env();
    return RUN_ALL_TESTS();
}
