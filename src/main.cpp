// Entry point. Until the main window exists, a start sets up logging, loads the configuration and
// the instrument catalogue, and exits with a one-line notice.
#include <exception>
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
#include "utils/app_logging.h"
#include "core/logger.h"
#include "version.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // The release check of the updater: nothing else first, no logging, no instance guard.
    for (const std::string& a : args)
        if (a == pelko::SELF_CHECK_SWITCH) return pelko::run_updater_self_check(args);
    // Once, before any thread exists; never cleaned up, since the fetch thread is never joined.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto log = pelko::get_logger(pelko::ENTRY_LOGGER);
    try {
        pelko::AppLoggingOptions logging;
        logging.args = args;
        logging.quiet_broker_loggers = pelko::suppress_ibkr_log_noise;
        pelko::setup_logging(logging);
        pelko::install_terminate_hook();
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
