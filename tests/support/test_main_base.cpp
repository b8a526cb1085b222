// Test entry point of the executables whose units use standard C++ only: no Qt application, so
// a Qt include in such a test, or in the units it tests, fails to build.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
