// Entry point. Until the main window exists, a start sets up logging, loads the configuration and
// the instrument catalogue, and exits with a one-line notice.
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "core/instruments.h"
#include "contract/feed_contract.h"
#include "data/providers/gexbot/connection_manager.h"
#include "data/providers/ibkr/connection_manager.h"
#include "data/providers/ibkr/contract_spec.h"
#include "data/providers/ibkr/logging_setup.h"
#include "config/config_manager.h"
#include "config/fetch_config.h"
#include "managers/updater_self_check.h"
#include "utils/log_policy.h"
#include "core/logger.h"
#include "core/resource_path.h"
#include "version.h"

namespace {

std::string local_date_stamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &local);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // The release check of the updater: nothing else first, no logging, no instance guard.
    for (const std::string& a : args)
        if (a == pelko::SELF_CHECK_SWITCH) return pelko::run_updater_self_check(args);
    // Once, before any thread exists; never cleaned up, since the fetch thread is never joined.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto log = pelko::get_logger("main");
    try {
        auto logs_dir = pelko::get_logs_dir();
        int pruned = pelko::prune_old_logs(logs_dir);
        auto log_file = logs_dir / ("Pelko_logs_" + local_date_stamp() + ".log");
        if (!pelko::setup_logging(log_file.string(), pelko::file_log_level(args, pelko::is_compiled())))
            std::cerr << "WARNING: cannot open the log file " << log_file.string() << "\n";
        pelko::quiet_third_party_loggers();
        pelko::suppress_ibkr_log_noise();
        log->info("[STARTUP] {} {} starting", pelko::APP_NAME, pelko::VERSION);
        if (pruned > 0) log->info("[STARTUP] Removed {} old log file(s)", pruned);
        pelko::cleanup_old_files();

        pelko::install_config_manager();
        pelko::apply_fetch_config(pelko::config_manager());
        pelko::verify_feed_registries();
        pelko::register_contract_registry_with_factory();
        pelko::register_gexbot_feed();
        pelko::register_ibkr_feed();
        const auto& registry = pelko::get_registry();
        log->info("[STARTUP] Configuration and {} instruments loaded", registry.size());

        std::cout << pelko::APP_NAME << " " << pelko::VERSION
                  << ": configuration and logging are set up; the window is not built yet.\n";
        pelko::config::flush_config();
        pelko::release_config_manager();
        log->info("[STARTUP] Exiting");
        pelko::flush_logs();
        return 0;
    } catch (const std::exception& e) {
        log->critical("[STARTUP] Fatal error during start-up: {}", e.what());
        pelko::flush_logs();
        return 1;
    }
}
