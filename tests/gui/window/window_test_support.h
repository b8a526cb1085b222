#pragma once
// A private configuration store installed as the process's store, on the "tallmere" theme, for
// the top bar and instrument card tests; the previous store comes back when the sandbox ends.
// Beside it, a switch that hides the shipped resources (the program folder of the test stands
// in for the resource folder, and it holds no assets).

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "config/test_config_support.h"
#include "core/resource_path.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"

namespace pelko::test {

class WindowSandbox {
public:
    ConfigSandbox cfg;
    std::unique_ptr<ConfigManager> store;

    WindowSandbox() {
        cfg.write_defaults(small_defaults());
        store = cfg.make();
        _previous = set_config_manager(store.get());
        get_theme_manager().apply_theme("tallmere");
    }
    ~WindowSandbox() {
        get_theme_manager().apply_theme("tallmere");
        set_config_manager(_previous);
    }
    WindowSandbox(const WindowSandbox&) = delete;
    WindowSandbox& operator=(const WindowSandbox&) = delete;

private:
    ConfigManager* _previous = nullptr;
};

// While it lives, get_resource_path answers from the test program's own folder, where no asset
// lies; the constructor checks that the given files are indeed missing there.
class ResourcesHidden {
public:
    explicit ResourcesHidden(std::initializer_list<const char*> files) {
        detail::set_compiled_for_testing(true);
        for (const char* f : files) EXPECT_FALSE(std::filesystem::exists(get_resource_path(f))) << f;
    }
    ~ResourcesHidden() { detail::set_compiled_for_testing(std::nullopt); }
    ResourcesHidden(const ResourcesHidden&) = delete;
    ResourcesHidden& operator=(const ResourcesHidden&) = delete;
};

}  // namespace pelko::test
