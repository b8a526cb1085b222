// Test entry point: a Qt application on the offscreen platform, so timers, signals and widgets work.
#include <chrono>
#include <cstdlib>

#include <QApplication>
#include <gtest/gtest.h>

#include "data/history_writer.h"
#include "data/store_writers.h"
#include "managers/compute_pool.h"
#include "support/locale_from_env.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    pelko::test::take_locale_from_env();
    const int rc = RUN_ALL_TESTS();
    // A store closed for an instrument switch leaves its writer to write its queue: it ends, and is
    // joined, before the statics it reads are destroyed (the program's exit waits for it the same way).
    if (pelko::wait_for_store_writers(std::chrono::seconds(60))) pelko::detail::join_parked_writers();
    // The same for a chart computation still on the compute pool (it reads calendars the static
    // teardown frees) and an export on the file pool (it logs).
    pelko::wait_for_pool_jobs(60000);
    return rc;
}
