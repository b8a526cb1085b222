#pragma once
// The process's one configuration store: config.json over the shipped default_config.json, nine
// section maps that live for the whole run, debounced atomic saves with a once-per-run backup,
// the appearance preview transaction, reload and the master reset. The GexBot API key lives in
// the OS vault (or, when the vault refuses it, in memory for the session), never in a file.
//
// Threads: every change and every write happens on the GUI thread; worker threads read single
// keys through the sections, which are guarded by the store's lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_model.h"
#include "config/config_section.h"

class QTimer;

namespace pelko {

// An error of the store that reaches its caller (set() on a top-level value that is not a map,
// the accessor without an installed store).
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The vault the store keeps the GexBot API key in; the default forwards to utils/credentials.
class ConfigSecrets {
public:
    virtual ~ConfigSecrets() = default;
    virtual std::optional<std::string> get_secret(std::string_view name) = 0;
    // An empty value deletes the entry. True on success.
    virtual bool set_secret(std::string_view name, std::string_view value) = 0;
};
std::shared_ptr<ConfigSecrets> make_os_config_secrets();

// How a load met a config.json it could not read: settings from config.json.bak, or the
// defaults. `corrupt_copy` is where the unreadable file was kept (empty when it could not be).
struct ConfigRecovery {
    enum class Kind { restored_from_backup, reset_to_defaults };
    Kind kind = Kind::reset_to_defaults;
    std::filesystem::path corrupt_copy;
};

// What the user is told of a recovery: "Settings restored from the last good save" or "Settings
// reset to defaults", then where the unreadable file was kept.
std::string recovery_notice_text(const ConfigRecovery& recovery);

struct ConfigManagerOptions {
    std::filesystem::path config_dir;    // empty: get_config_dir()
    std::filesystem::path resource_dir;  // empty: get_resource_path()
    std::shared_ptr<ConfigSecrets> secrets;         // null: the OS vault
    std::function<double()> monotonic_seconds;      // null: std::chrono::steady_clock
    int save_debounce_ms = 500;
};

class ConfigManager final {
public:
    using Json = config::Json;

    static constexpr int SAVE_DEBOUNCE_MS = 500;
    static constexpr double SAVE_MAX_WAIT_S = 5.0;

    // Resolves the paths, creates config.json on a first launch and loads; never fails on a
    // missing or damaged file (it logs and falls back).
    explicit ConfigManager(ConfigManagerOptions options = {});
    ~ConfigManager();
    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

    const std::filesystem::path& user_data_dir() const { return _user_data_dir; }
    const std::filesystem::path& user_config_file() const { return _user_config_file; }
    const std::filesystem::path& default_config_file() const { return _default_config_file; }
    std::filesystem::path get_default_config_path() const { return _default_config_file; }

private:
    mutable std::shared_mutex _sections_lock;  // guards the nine sections' maps

public:
    Section IBKR_CONFIG{"IBKR_CONFIG", _sections_lock};
    Section APP_SETTINGS{"APP_SETTINGS", _sections_lock};
    Section HISTORY_SETTINGS{"HISTORY_SETTINGS", _sections_lock};
    Section REFRESH_SETTINGS{"REFRESH_SETTINGS", _sections_lock};
    Section UI_SETTINGS{"UI_SETTINGS", _sections_lock};
    Section CHART_SETTINGS{"CHART_SETTINGS", _sections_lock};
    Section DATA_FEEDS{"DATA_FEEDS", _sections_lock};
    Section GEXBOT_CONFIG{"GEXBOT_CONFIG", _sections_lock};
    Section UI_STATE{"UI_STATE", _sections_lock};

    // One of the nine by name; nullptr for any other name.
    Section* section(std::string_view name);

    // The whole configuration as it stands in memory (flat per-slot keys), a copy.
    Json document() const;

    // Stores `value` and makes a save request. A name that is none of the nine becomes a new
    // top-level map of the configuration. Throws ConfigError when that member is not a map, and
    // std::invalid_argument (storing nothing) for a value nested deeper than config.json can hold.
    void set(std::string_view section, std::string_view key, Json value);

    // A save request: debounced by SAVE_DEBOUNCE_MS, written at once when the first unsaved change
    // is SAVE_MAX_WAIT_S old, held while a preview is open. Always true.
    bool save();
    // Writes pending changes now; false when the write failed.
    bool flush();

    // The appearance preview over CHART_SETTINGS.
    void begin_preview();
    bool in_preview() const;
    Json preview_baseline() const;
    void end_preview(bool commit);

    // Reads config.json again and refills the nine maps in place.
    void reload();
    // The master reset: the interface back to the factory defaults, account settings kept.
    bool reset_ui_to_defaults();

    // The GexBot API key: the vault's, or the one kept for this session when the vault refused it.
    std::string get_gexbot_key();
    // Stores the trimmed key (an empty one deletes it). False when the vault refused; the key is
    // then kept in memory for this session.
    bool set_gexbot_key(std::string_view value);

    // The recovery of the last load that met an unreadable config.json, handed out once: the
    // window tells the user, and a later call returns none until another load recovers.
    std::optional<ConfigRecovery> take_recovery();

    // Save state, for the shutdown path and tests.
    bool save_dirty() const;
    bool bak_refreshed() const;
    bool save_timer_active() const;
    int save_timer_interval_ms() const;
    // What the save timer's expiry does: the pending debounced write, run now. False when no
    // timer was running or the write failed.
    bool run_pending_save();

private:
    // The write itself: true when nothing was dirty or the write succeeded.
    bool _flush_save();
    Json _load_config();
    void _ensure_user_config();
    Json _load_defaults();
    std::optional<Json> _recover_from_backup(std::vector<Json>* replaced_secrets);
    // `replaced`: values of earlier "api_key" members that a later duplicate replaced in the file.
    bool _lift_secret_out_of_config(Json& config, const std::vector<Json>& replaced = {});
    void _atomic_write_json(const std::filesystem::path& path, const Json& data, bool sort_keys,
                            bool refresh_backup);
    void _install(Json config);  // shape repair, slot blocks, key lift, then the switch of maps
    void _scrub_disk_if_needed();
    double _now() const;

    std::filesystem::path _user_data_dir;
    std::filesystem::path _user_config_file;
    std::filesystem::path _default_config_file;
    std::shared_ptr<ConfigSecrets> _secrets;
    std::function<double()> _clock;
    int _debounce_ms;

    // Guards everything below; recursive because save requests come from inside set(), the
    // preview and the reset.
    mutable std::recursive_mutex _state_mutex;
    Json _top = Json::object();  // the configuration's members other than the nine sections
    bool _bak_refreshed = false;
    bool _save_dirty = false;
    std::optional<double> _dirty_since;
    std::unique_ptr<QTimer> _save_timer;
    std::optional<Json> _preview_baseline;
    std::optional<std::string> _session_gexbot_key;  // the vault refused it
    std::optional<ConfigRecovery> _recovery;  // set by a load that recovered, until taken
    bool _disk_holds_secret = false;  // config.json still carries a key the load took out
};

// The process-wide store. main() builds it with install_config_manager() before any window;
// config_manager() throws ConfigError until then.
ConfigManager& install_config_manager(ConfigManagerOptions options = {});
ConfigManager& config_manager();
bool has_config_manager();
// Ends the installed store (main, after flush_config() and before the Qt application goes, since
// the save timer belongs to the GUI thread). References to its sections are invalid afterwards.
void release_config_manager();
// Points the accessor at `store` (tests; nullptr detaches). Returns the previous one.
ConfigManager* set_config_manager(ConfigManager* store);

// The module functions, acting on the process-wide store.
namespace config {
bool save_config();
void set(std::string_view section, std::string_view key, Json value);
bool flush_config();
void begin_preview();
void end_preview(bool commit);
Json preview_baseline();
void reload_config();
bool reset_ui_to_defaults();
std::string get_gexbot_key();
bool set_gexbot_key(std::string_view value);
std::filesystem::path get_default_config_path();

inline Section& IBKR_CONFIG() { return config_manager().IBKR_CONFIG; }
inline Section& APP_SETTINGS() { return config_manager().APP_SETTINGS; }
inline Section& HISTORY_SETTINGS() { return config_manager().HISTORY_SETTINGS; }
inline Section& REFRESH_SETTINGS() { return config_manager().REFRESH_SETTINGS; }
inline Section& UI_SETTINGS() { return config_manager().UI_SETTINGS; }
inline Section& CHART_SETTINGS() { return config_manager().CHART_SETTINGS; }
inline Section& DATA_FEEDS() { return config_manager().DATA_FEEDS; }
inline Section& GEXBOT_CONFIG() { return config_manager().GEXBOT_CONFIG; }
inline Section& UI_STATE() { return config_manager().UI_STATE; }
}  // namespace config

}  // namespace pelko
