// Test entry point of the executables whose units use standard C++ only: no Qt application, so
// a Qt include in such a test, or in the units it tests, fails to build.
#include <gtest/gtest.h>

#include "support/locale_from_env.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    pelko::test::take_locale_from_env();
    return RUN_ALL_TESTS();
}
