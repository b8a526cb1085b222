/*
 * Gives configuration tests a disposable store on real files. A test writes the factory and user
 * files through the sandbox, then calls make() for a ConfigManager bound to those folders, to the
 * shared FakeSecrets and to the test's clock. Managers made from one sandbox share its files,
 * secrets and time, so a second one can stand for a restart.
 */
#pragma once
// A private configuration store in a temp folder: its own config and resource folders, a fake
// vault and a hand-driven monotonic clock.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "config/config_manager.h"
#include "support/temp_dir.h"

namespace pelko::test {

using Json = nlohmann::ordered_json;

class FakeSecrets final : public ConfigSecrets {
public:
    std::map<std::string, std::string> entries;
    bool refuse = false;
    int writes = 0;

    std::optional<std::string> get_secret(std::string_view name) override {
        auto it = entries.find(std::string(name));
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    // A refused write returns before the counter moves, so writes counts accepted calls, erasures
    // included: storing "a" and then "" leaves writes at 2 and no entry. get_secret then reports
    // nullopt, not an empty text.
    bool set_secret(std::string_view name, std::string_view value) override {
        if (refuse) return false;
        ++writes;
        if (value.empty())
            entries.erase(std::string(name));
        else
            entries[std::string(name)] = std::string(value);
        return true;
    }
};

// A small factory file with one key of each kind the rules care about.
inline Json small_defaults() {
    return Json::parse(R"({
      "config_version": 12,
      "DATA_FEEDS": {"active_feed": "ibkr"},
      "IBKR_CONFIG": {"port": 7497, "client_id": 5},
      "GEXBOT_CONFIG": {"autofill_history": true, "api_key": ""},
      "HISTORY_SETTINGS": {"snapshot_interval_seconds": 10, "retention_days": 5},
      "REFRESH_SETTINGS": {"default_interval_seconds": 1},
      "APP_SETTINGS": {"strike_range": 40, "market_data_line_limit": 100},
      "UI_SETTINGS": {"theme": "tallmere", "always_on_top": false, "multi_expiration_enabled": false},
      "CHART_SETTINGS": {"grid_alpha": 0.1, "bar_fill_pct": 60},
      "UI_STATE": {"exposure_open_slots": [{"id": "exposure_1"}],
                   "panels": {"exposure_1": {"settings": {"spec": "classic/gex/zero/oi"},
                                             "chart": {"bar_color": "#00ffb7"}}}}
    })");
}

class ConfigSandbox {
public:
    TempDir tmp;
    // Built from tmp, so tmp must stay declared above both folders: members are initialised in
    // declaration order.
    std::filesystem::path config_dir = tmp.path() / "cfg";
    std::filesystem::path resource_dir = tmp.path() / "res";
    std::shared_ptr<FakeSecrets> secrets = std::make_shared<FakeSecrets>();
    double now = 1000.0;

    ConfigSandbox() {
        std::filesystem::create_directories(config_dir);
        std::filesystem::create_directories(resource_dir);
    }

    std::filesystem::path config_file() const { return config_dir / "config.json"; }
    std::filesystem::path bak_file() const { return config_dir / "config.json.bak"; }
    std::filesystem::path corrupt_file() const { return config_dir / "config.json.corrupt"; }
    std::filesystem::path defaults_file() const { return resource_dir / "default_config.json"; }

    void write_defaults(const Json& defaults) const { write_text(defaults_file(), defaults.dump(2)); }
    void write_user(const Json& user) const { write_text(config_file(), user.dump(2)); }
    void write_user_text(const std::string& text) const { write_text(config_file(), text); }
    // Replaces the whole file; binary mode keeps line ends as given. The stream is a temporary
    // that closes at the end of the statement, so a manager made next reads the full text.
    static void write_text(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }

    std::string read(const std::filesystem::path& file) const { return TempDir::read(file); }
    Json read_json(const std::filesystem::path& file) const { return Json::parse(read(file)); }

    std::unique_ptr<ConfigManager> make(int debounce_ms = 500) {
        ConfigManagerOptions options;
        options.config_dir = config_dir;
        options.resource_dir = resource_dir;
        options.secrets = secrets;
        // The lambda holds the sandbox's address: the sandbox must outlive the managers it makes
        // and must not be moved. Assigning to now moves the time they see.
        options.monotonic_seconds = [this] { return now; };
        options.save_debounce_ms = debounce_ms;
        return std::make_unique<ConfigManager>(options);
    }

    static unsigned mode_of(const std::filesystem::path& file) {
        // Zeroed first, so a file that can't be examined reports mode 0. The mask below drops the
        // file type: 0100600 becomes 0600.
        struct stat st {};
        ::stat(file.c_str(), &st);
        return st.st_mode & 0777;
    }
};

}  // namespace pelko::test
