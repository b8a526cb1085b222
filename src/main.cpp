// Entry point: the start-up, the event loop and the exit, with the feeds this program ships.
#include "config/config_manager.h"
#include "config/fetch_config.h"
#include "contract/feed_contract.h"
#include "core/instruments.h"
#include "core/logger.h"
#include "data/providers/gexbot/connection_manager.h"
#include "data/providers/ibkr/connection_manager.h"
#include "data/providers/ibkr/contract_spec.h"
#include "data/providers/ibkr/logging_setup.h"
#include "gui/window/app_entry.h"
#include "gui/window/main_window_app.h"
#include "utils/app_logging.h"

int main(int argc, char** argv) {
    pelko::StartupHooks hooks;
    hooks.quiet_broker_loggers = pelko::suppress_ibkr_log_noise;
    hooks.load_config = [] {
        pelko::install_config_manager();
        pelko::apply_fetch_config(pelko::config_manager());
        pelko::verify_feed_registries();
        pelko::register_contract_registry_with_factory();
        pelko::register_gexbot_feed();
        pelko::register_ibkr_feed();
        pelko::get_logger(pelko::ENTRY_LOGGER)
            ->info("[STARTUP] Configuration and {} instruments loaded", pelko::get_registry().size());
    };
    hooks.make_window = [] { return std::make_unique<pelko::MainWindowApp>(); };
    return pelko::run_app(argc, argv, std::move(hooks));
}
