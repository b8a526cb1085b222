#include "gui_bench_support.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include <QApplication>

#include "gui/theme/theme_manager.h"
#include "config/config_manager.h"

namespace pelko::bench {
namespace {

class NoSecrets final : public ConfigSecrets {
public:
    std::optional<std::string> get_secret(std::string_view) override { return std::nullopt; }
    bool set_secret(std::string_view, std::string_view) override { return true; }
};

}  // namespace

const std::filesystem::path& bench_dir() {
    // Removed at exit: each run wrote its day files there (about 120 MB) and left them behind. What
    // is made after the folder (the settings store) ends before it does.
    struct Folder {
        std::filesystem::path path;
        Folder() : path(std::filesystem::temp_directory_path() / ("pelko_bench_gui_" + std::to_string(::getpid()))) {
            std::filesystem::create_directories(path);
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder dir;
    return dir.path;
}

void ensure_gui() {
    static bool ready = [] {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "pelko_bench";
        static char* argv[] = {name, nullptr};
        auto* app = new QApplication(argc, argv);
        ConfigManagerOptions options;
        options.config_dir = bench_dir();
        options.secrets = std::make_shared<NoSecrets>();
        install_config_manager(options);
        get_theme_manager().set_app(app);
        return true;
    }();
    (void)ready;
}

}  // namespace pelko::bench
