#pragma once
// A private configuration store and a fresh theme manager for one test; both are dropped again
// when the sandbox ends.

#include <memory>

#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "config/test_config_support.h"

namespace pelko::test {

class ThemeSandbox {
public:
    ConfigSandbox cfg;
    std::unique_ptr<ConfigManager> store;

    ThemeSandbox() {
        cfg.write_defaults(small_defaults());
        store = cfg.make();
        _previous = set_config_manager(store.get());
        detail::reset_theme_manager();
        detail::reset_chart_color_warnings();
    }
    ~ThemeSandbox() {
        get_theme_manager().set_app(nullptr);
        detail::reset_theme_manager();
        set_config_manager(_previous);
    }
    Section& chart() { return store->CHART_SETTINGS; }

private:
    ConfigManager* _previous = nullptr;
};

}  // namespace pelko::test
