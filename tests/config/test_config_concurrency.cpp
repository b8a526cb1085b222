// Worker threads read single keys while the GUI thread changes, reloads, resets and saves.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_config_support.h"

namespace pelko::test {
namespace {

TEST(ConfigConcurrency, ReadersSeeWholeValuesWhileTheGuiThreadRewritesTheStore) {
    ConfigSandbox box;
    box.write_defaults(small_defaults());
    box.write_user(small_defaults());
    auto store = box.make();
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                int port = store->IBKR_CONFIG.value("port", -1);
                Json theme = store->UI_SETTINGS.get("theme", "none");
                double alpha = store->CHART_SETTINGS.value("grid_alpha", 0.1);
                Json spec = store->UI_SETTINGS.get("exposure_1_spec", "absent");
                // The fallback of -1 makes a port that is missing for a moment, say in the middle
                // of a reload, count as bad. The other three fallbacks pass their own checks, so
                // for those keys it takes a value of the wrong kind or range to count.
                if (port != 7497 || !theme.is_string() || alpha < 0.0 || alpha > 1.0 || !spec.is_string()) ++bad;
                (void)store->UI_STATE.snapshot();
                reads.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        store->set("UI_SETTINGS", "theme", "t" + std::to_string(i));
        store->CHART_SETTINGS.put("grid_alpha", (i % 10) / 10.0);
        switch (i % 5) {
            case 0: store->reload(); break;
            case 1: store->reset_ui_to_defaults(); break;
            // A preview opened at i = 2 is closed at i = 3, so the two writes at the top of the
            // next pass land inside it.
            case 2: store->begin_preview(); break;
            case 3: store->end_preview(false); break;
            case 4: store->flush(); break;
        }
    }
    while (reads.load() < 1000) std::this_thread::yield();
    // Set after at least 1000 reads, so the readers have really run even if the 200 passes finish
    // first. Without it the readers would loop on and join() would never return.
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_TRUE(store->flush());
}

}  // namespace
}  // namespace pelko::test
