/*
 * Loads the user's configuration over the shipped defaults, holds it in memory as nine section
 * maps plus one map for other members, and writes it back to disk. A load goes from reading, or
 * recovery from the backup, through the version gate and the merge to _install, which switches the
 * section maps together. Changes return through save(), which delays, and _flush_save, which
 * writes. The flags _save_dirty, _bak_refreshed and _disk_holds_secret link these paths under the
 * recursive _state_mutex, which is taken before _sections_lock where both are held. The free
 * functions at the end reach the store through one atomic pointer, which must be set before they
 * are called.
 */
#include "config/config_manager.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <utility>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "config/config_files.h"
#include "utils/atomic_write.h"
#include "utils/credentials.h"
#include "core/logger.h"
#include "core/resource_path.h"

namespace pelko {
namespace {

using Json = config::Json;

// The function-local static looks the logger up once, on first use; later calls return a copy of
// it.
Logger log() {
    static Logger logger = get_logger("managers.config_manager");
    return logger;
}

class OsConfigSecrets final : public ConfigSecrets {
public:
    // The pelko:: prefix is needed: inside the class the plain name would find this method and
    // call itself without end.
    std::optional<std::string> get_secret(std::string_view name) override { return pelko::get_secret(name); }
    bool set_secret(std::string_view name, std::string_view value) override {
        return pelko::set_secret(name, value);
    }
};

// With the error_code overload a path that cannot be examined gives false instead of an exception,
// so callers treat it as an absent file.
bool file_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// += appends to the file name without a path separator, so config.json with ".bak" gives
// config.json.bak in the same directory; /= would make it a child path.
std::filesystem::path sibling(const std::filesystem::path& file, const char* suffix) {
    std::filesystem::path out = file;
    out += suffix;
    return out;
}

// Non-owning, and kept apart from owned_store() because set_config_manager can point it at a store
// owned elsewhere.
std::atomic<ConfigManager*> g_store{nullptr};

std::unique_ptr<ConfigManager>& owned_store() {
    static std::unique_ptr<ConfigManager> store;
    return store;
}

}  // namespace

std::shared_ptr<ConfigSecrets> make_os_config_secrets() { return std::make_shared<OsConfigSecrets>(); }

// The steps are ordered: the file is created first so that the load can find it, and the scrub
// comes after _install because it writes what the sections hold. The file steps catch and log
// their own errors, so a missing or damaged file still ends in a usable store.
ConfigManager::ConfigManager(ConfigManagerOptions options)
    : _secrets(options.secrets ? options.secrets : make_os_config_secrets()),
      _clock(options.monotonic_seconds),
      _debounce_ms(options.save_debounce_ms) {
    std::lock_guard state(_state_mutex);
    _user_data_dir = options.config_dir.empty() ? get_config_dir() : options.config_dir;
    _user_config_file = _user_data_dir / config::USER_CONFIG_NAME;
    _default_config_file = options.resource_dir.empty() ? get_resource_path(config::DEFAULT_CONFIG_NAME)
                                                        : options.resource_dir / config::DEFAULT_CONFIG_NAME;
    log()->info("[CONFIG] User data directory: {}", _user_data_dir.string());
    log()->info("[CONFIG] User config: {}", _user_config_file.string());
    log()->info("[CONFIG] Default config: {}", _default_config_file.string());
    _ensure_user_config();
    // Must come before the load, which sets the flag when it migrated the file or found it
    // unreadable. Cleared afterwards, it would let the next save replace the backup a second time
    // or with the damaged file.
    _bak_refreshed = false;
    _install(_load_config());
    _scrub_disk_if_needed();
}

ConfigManager::~ConfigManager() {
    // Only stops the timer and writes nothing: a change still waiting for its delay is lost unless
    // flush() ran before.
    if (_save_timer) _save_timer->stop();
}

// Seconds from an arbitrary start, fit only for differences. The steady clock does not jump when
// the system time is changed, which keeps the wait in save() right.
double ConfigManager::_now() const {
    if (_clock) return _clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The result points at a member of the store, so it stays valid as long as the store does, reloads
// included.
Section* ConfigManager::section(std::string_view name) {
    for (Section* s : {&IBKR_CONFIG, &APP_SETTINGS, &HISTORY_SETTINGS, &REFRESH_SETTINGS, &UI_SETTINGS,
                       &CHART_SETTINGS, &DATA_FEEDS, &GEXBOT_CONFIG, &UI_STATE})
        if (s->name() == name) return s;
    return nullptr;
}

Json ConfigManager::document() const {
    std::lock_guard state(_state_mutex);
    Json doc = _top;
    // One shared lock over all nine copies gives a document from a single moment. The maps are
    // read directly, since the lock is already held and a thread may not take a shared_mutex
    // twice.
    std::shared_lock lock(_sections_lock);
    for (const Section* s : {&IBKR_CONFIG, &APP_SETTINGS, &HISTORY_SETTINGS, &REFRESH_SETTINGS, &UI_SETTINGS,
                             &CHART_SETTINGS, &DATA_FEEDS, &GEXBOT_CONFIG, &UI_STATE})
        doc[s->name()] = s->_data;
    return doc;
}

// ---- loading ---------------------------------------------------------------------------------

void ConfigManager::_ensure_user_config() {
    // An existing file is left alone, even a damaged one; _load_config deals with that. When no
    // file can be created, the load finds none and uses the defaults.
    if (file_exists(_user_config_file)) return;
    log()->info("[CONFIG] First launch - creating user config");
    if (!file_exists(_default_config_file)) {
        log()->error("[CONFIG] Default config not found: {}", _default_config_file.string());
        return;
    }
    try {
        config::copy_config_file(_default_config_file, _user_config_file, false);
        log()->info("[CONFIG] Created config.json from defaults");
    } catch (const std::exception& e) {
        log()->error("[CONFIG] Failed to create user config: {}", e.what());
    }
}

// An empty object stands for "no defaults", whether the file is missing or unreadable;
// _load_config and its fallbacks test for it with empty().
Json ConfigManager::_load_defaults() {
    if (!file_exists(_default_config_file)) {
        log()->error("[CONFIG] Default config not found: {}", _default_config_file.string());
        return Json::object();
    }
    try {
        return config::read_json_object(_default_config_file);
    } catch (const std::exception& e) {
        log()->error("[CONFIG] Failed to load defaults: {}", e.what());
        return Json::object();
    }
}

// Keeps a redacted copy of the damaged file, then tries the backup; nullopt means there is no
// usable one. _recovery starts as a reset to defaults and changes only once the backup has parsed,
// so each early return leaves the right kind. Failing to keep the copy does not stop the recovery.
std::optional<Json> ConfigManager::_recover_from_backup(std::vector<Json>* replaced_secrets) {
    auto corrupt = sibling(_user_config_file, ".corrupt");
    _recovery = ConfigRecovery{};
    try {
        bool secret_found = false;
        config::copy_config_file(_user_config_file, corrupt, true, &secret_found);
        // The damaged file itself still carries the key; the first write replaces it.
        if (secret_found) _disk_holds_secret = true;
        log()->warn("[CONFIG] Corrupt config preserved at {}", corrupt.string());
        _recovery->corrupt_copy = corrupt;
    } catch (const std::exception& e) {
        log()->warn("[CONFIG] Could not preserve corrupt config: {}", e.what());
    }
    auto bak = sibling(_user_config_file, ".bak");
    if (!file_exists(bak)) return std::nullopt;
    try {
        Json recovered = config::read_json_object(bak, replaced_secrets);
        log()->warn("[CONFIG] RECOVERED user config from backup (last good save before the corruption)");
        _recovery->kind = ConfigRecovery::Kind::restored_from_backup;
        // A backup written by an older version may still carry the key in the clear.
        if (config::file_holds_secret(bak)) {
            try {
                // Source and target may be the same file, since the redacted text goes to a
                // staging file that is then renamed over it. The parsed `recovered` still holds
                // the key, which _load_config lifts out next.
                config::copy_config_file(bak, bak, true);
            } catch (const std::exception& e) {
                log()->warn("[CONFIG] Could not scrub the GexBot key from config.json.bak: {}", e.what());
            }
        }
        return recovered;
    } catch (const std::exception& e) {
        log()->error("[CONFIG] Backup also unusable: {}", e.what());
        return std::nullopt;
    }
}

// Returns the configuration to install, choosing by what could be read: both files give the merge,
// one gives that one alone, none gives an empty object. It may also write config.json, when the
// merge brought in settings the user's file did not have.
Json ConfigManager::_load_config() {
    Json defaults = _load_defaults();
    Json user = Json::object();
    if (file_exists(_user_config_file)) {
        // Keys that a later duplicate replaced still stand in the file; they count as keys too.
        std::vector<Json> replaced;
        try {
            user = config::read_json_object(_user_config_file, &replaced);
            log()->info("[CONFIG] Loaded config.json");
            // Out of memory before anything is written, so no write of this run carries it.
            if (_lift_secret_out_of_config(user, replaced)) _disk_holds_secret = true;
        } catch (const std::exception& e) {
            log()->error("[CONFIG] User config unreadable: {}", e.what());
            // Blocks the backup refresh for the rest of the run. Otherwise the next write would
            // copy the damaged config.json over the last good backup.
            _bak_refreshed = true;
            // Drops anything the failed read had already added, so that only the backup's own
            // duplicates are considered below.
            replaced.clear();
            auto recovered = _recover_from_backup(&replaced);
            if (!recovered) {
                log()->warn("[CONFIG] Using defaults (user config corrupted, no usable backup)");
                return defaults;
            }
            user = std::move(*recovered);
            // The result is not needed here: _disk_holds_secret speaks of config.json, and
            // _recover_from_backup has already set it if the damaged file held a key.
            _lift_secret_out_of_config(user, replaced);
        }
    }
    // Reached with no file, with a file holding just {}, and with an empty backup; all three count
    // as having no user settings.
    if (user.empty()) {
        // A backup that holds nothing restores nothing.
        if (_recovery) _recovery->kind = ConfigRecovery::Kind::reset_to_defaults;
        if (!defaults.empty()) {
            log()->warn("[CONFIG] Using defaults (no user config)");
            return defaults;
        }
        log()->critical("[CONFIG] No config file found!");
        return Json::object();
    }
    if (defaults.empty()) {
        log()->warn("[CONFIG] No defaults available - using user config as-is");
        config::_validate_config(user);
        return user;
    }
    // Runs before the merge, while `user` still holds only the user's own members and not yet
    // those filled in from the defaults.
    user = config::apply_version_gate(std::move(user), defaults);
    auto [merged, added] = config::_deep_merge(config::_mergeable_defaults(defaults), user);
    // `added` lists the paths the user's file lacked. With one new setting in the defaults it
    // holds one path and the file is rewritten; with none the load leaves the file as it is.
    if (!added.empty()) {
        log()->info("[CONFIG] Migrated {} new setting(s) from defaults:", added.size());
        for (const auto& path : added) log()->info("[CONFIG]   + {}", path);
        try {
            _atomic_write_json(_user_config_file, merged, false, !_bak_refreshed);
            _bak_refreshed = true;
            // The document just written had its secrets stripped, so the file is clear of the key.
            // If the write throws, the flag stays set and _scrub_disk_if_needed tries again after
            // _install.
            _disk_holds_secret = false;
            log()->info("[CONFIG] Saved migrated config");
        } catch (const std::exception& e) {
            log()->error("[CONFIG] Failed to save migrated config: {}", e.what());
        }
    }
    config::_validate_config(merged);
    return merged;
}

std::optional<ConfigRecovery> ConfigManager::take_recovery() {
    std::lock_guard state(_state_mutex);
    return std::exchange(_recovery, std::nullopt);
}

std::string recovery_notice_text(const ConfigRecovery& recovery) {
    std::string text = recovery.kind == ConfigRecovery::Kind::restored_from_backup
                           ? "Settings restored from the last good save"
                           : "Settings reset to defaults";
    text += recovery.corrupt_copy.empty()
                ? "\n\nThe settings file could not be read, and no copy of it could be kept."
                : "\n\nThe settings file could not be read. It was kept at:\n" + recovery.corrupt_copy.string();
    return text;
}

// Removes the key from `cfg` and hands it to the vault, or to session memory if the vault refuses.
// True means that a non-empty value was found, even one that is not text and was dropped; a blank
// one is erased but gives false.
bool ConfigManager::_lift_secret_out_of_config(Json& cfg, const std::vector<Json>& replaced) {
    if (!cfg.is_object()) return false;
    Json raw;
    if (cfg.contains("GEXBOT_CONFIG") && cfg["GEXBOT_CONFIG"].is_object()) {
        Json& section = cfg["GEXBOT_CONFIG"];
        if (section.contains("api_key")) {
            raw = std::move(section["api_key"]);
            section.erase("api_key");
        }
    }
    // The last key that is not empty wins, the file's earlier duplicates included.
    for (auto it = replaced.rbegin(); config::is_empty_secret(raw) && it != replaced.rend(); ++it) raw = *it;
    // Leaving here on a blank value also keeps it from set_secret, where an empty value would
    // delete the key already in the vault.
    if (config::is_empty_secret(raw)) return false;
    _save_dirty = true;
    if (!raw.is_string()) {
        log()->warn("[CONFIG] GexBot API key in config.json is not text - removed");
        return true;
    }
    std::string key = config::trimmed(raw.get_ref<const std::string&>());
    if (_secrets->set_secret(config::GEXBOT_SECRET_NAME, key)) {
        // get_gexbot_key prefers the session key, so an old one left here would hide the key just
        // stored.
        _session_gexbot_key.reset();
        log()->info("[CONFIG] GexBot API key moved to the OS credential store and scrubbed from config.json");
    } else {
        _session_gexbot_key = key;
        log()->warn("[CONFIG] Could not store the GexBot key in the OS store - keeping it in memory for this session only");
    }
    return true;
}

// Repairs the shape of `cfg`, then moves each section into its map; what is left over becomes
// _top. All work that can take long or log is done before the lock, so readers on other threads
// wait only for the moves.
void ConfigManager::_install(Json cfg) {
    if (!cfg.is_object()) cfg = Json::object();
    if (cfg.contains("UI_STATE")) {
        if (!cfg["UI_STATE"].is_object()) {
            log()->warn("[CONFIG] UI_STATE is not an object - starting from an empty state");
            cfg["UI_STATE"] = Json::object();
        }
    } else {
        cfg["UI_STATE"] = Json::object();
    }
    // A section of another kind can only come from a file read without defaults to merge against;
    // the store keeps every section a map so that it can always save.
    for (const char* name : config::SECTION_NAMES) {
        if (cfg.contains(name) && !cfg[name].is_object()) {
            log()->warn("[CONFIG] {} is not an object - starting from an empty section", name);
            cfg[name] = Json::object();
        }
    }
    // These point into `cfg`, whose ordered members lie in a vector, so inserting a new member
    // would invalidate them. That is why UI_STATE is given a value above: cfg["UI_STATE"] in the
    // call below then only looks it up.
    Json* ui = cfg.contains("UI_SETTINGS") ? &cfg["UI_SETTINGS"] : nullptr;
    Json* chart = cfg.contains("CHART_SETTINGS") ? &cfg["CHART_SETTINGS"] : nullptr;
    config::_explode_panel_blocks(cfg["UI_STATE"], ui, chart);
    config::_drop_settings_too_deep(cfg);  // per-slot keys now stand where the next save puts them
    // The load lifts the key only from the user's file or the backup. Defaults returned in their
    // place have not been through this step.
    _lift_secret_out_of_config(cfg);

    // Every map is built; switch them all at once.
    std::unique_lock lock(_sections_lock);
    for (const char* name : config::SECTION_NAMES) {
        // SECTION_NAMES and the list in section() must name the same sections, as `s` is
        // dereferenced right away.
        Section* s = section(name);
        if (cfg.contains(name)) {
            s->_data = std::move(cfg[name]);
            cfg.erase(name);
        } else {
            // A section absent from the new configuration is emptied, so that a reload does not
            // keep its old values.
            s->_data = Json::object();
        }
        s->_touch();
    }
    _top = std::move(cfg);
}

// Rewrites config.json at once, without the delay, when the load found a key in it. The dirty flag
// has to be set first, because _flush_save returns without writing when nothing is dirty.
void ConfigManager::_scrub_disk_if_needed() {
    if (!_disk_holds_secret) return;
    _save_dirty = true;
    _flush_save();
}

// ---- saving ----------------------------------------------------------------------------------

void ConfigManager::_atomic_write_json(const std::filesystem::path& path, const Json& data, bool sort_keys,
                                       bool refresh_backup) {
    // Strips a copy, so the caller's data stays as it was.
    Json doc = data;
    config::strip_secrets(doc);
    // The backup is taken before the write and so holds the previous contents. As callers ask for
    // it only until _bak_refreshed is set, later saves of the run leave it alone. Its failure is
    // logged and the save goes on, while a failure of the write itself reaches the caller.
    if (refresh_backup && file_exists(path)) {
        try {
            config::copy_config_file(path, sibling(path, ".bak"), true);
        } catch (const std::exception& e) {
            log()->warn("[CONFIG] Backup refresh failed (continuing): {}", e.what());
        }
    }
    AtomicWriteOptions options;
    options.sort_keys = sort_keys;
    atomic_write_json(path, doc, options);
}

bool ConfigManager::_flush_save() {
    std::lock_guard state(_state_mutex);
    if (!_save_dirty) return true;
    // Cleared even if the write then fails, so the longest wait counts anew from the next request.
    // _save_dirty is cleared only after success, which lets a later flush() try again.
    _dirty_since.reset();
    try {
        Json doc = config::build_file_document(document());
        _atomic_write_json(_user_config_file, doc, true, !_bak_refreshed);
        _bak_refreshed = true;
        _save_dirty = false;
        _disk_holds_secret = false;
        return true;
    } catch (const std::exception& e) {
        log()->error("[CONFIG] Save failed: {}", e.what());
        return false;
    }
}

// Each request restarts the timer, so a burst of changes ends in one write. With requests every
// 0.4 s and a 500 ms delay the timer would never expire; _dirty_since keeps the time of the first
// one, and the request that comes 5 s or more after it writes directly. The result is true even if
// that write failed; flush() reports failure.
bool ConfigManager::save() {
    std::lock_guard state(_state_mutex);
    _save_dirty = true;
    if (!_dirty_since) _dirty_since = _now();
    // The change stays marked as dirty, and end_preview makes the request again once the preview
    // is closed.
    if (_preview_baseline) return true;
    try {
        auto* app = QCoreApplication::instance();
        // A QTimer needs an application and a thread with an event loop. Without them the throw
        // leads to the handler below, which writes immediately instead of delaying.
        if (!app || QThread::currentThread() != app->thread())
            throw ConfigError("no save timer on this thread");
        if (!_save_timer) {
            // Created on the first request rather than in the constructor, so the store can be
            // built before the Qt application, and the timer belongs to the application's thread.
            _save_timer = std::make_unique<QTimer>();
            _save_timer->setSingleShot(true);
            QObject::connect(_save_timer.get(), &QTimer::timeout, _save_timer.get(), [this] { _flush_save(); });
        }
        if (_now() - *_dirty_since >= SAVE_MAX_WAIT_S) {
            // Without the stop, a timer left running from an earlier request would fire after this
            // write.
            _save_timer->stop();
            _flush_save();
        } else {
            _save_timer->start(_debounce_ms);
        }
    } catch (const std::exception&) {
        _flush_save();
    }
    return true;
}

bool ConfigManager::flush() {
    std::lock_guard state(_state_mutex);
    if (_save_timer) _save_timer->stop();
    return _flush_save();
}

// Unlike flush(), does nothing without a running timer, even if changes are dirty.
bool ConfigManager::run_pending_save() {
    std::lock_guard state(_state_mutex);
    if (!_save_timer || !_save_timer->isActive()) return false;
    _save_timer->stop();
    return _flush_save();
}

bool ConfigManager::save_dirty() const {
    std::lock_guard state(_state_mutex);
    return _save_dirty;
}

bool ConfigManager::bak_refreshed() const {
    std::lock_guard state(_state_mutex);
    return _bak_refreshed;
}

bool ConfigManager::save_timer_active() const {
    std::lock_guard state(_state_mutex);
    return _save_timer && _save_timer->isActive();
}

// -1 means that no timer has been created yet.
int ConfigManager::save_timer_interval_ms() const {
    std::lock_guard state(_state_mutex);
    return _save_timer ? _save_timer->interval() : -1;
}

void ConfigManager::set(std::string_view section_name, std::string_view key, Json value) {
    std::lock_guard state(_state_mutex);
    if (Section* s = section(section_name)) {
        s->put(key, std::move(value));
    } else {
        std::string name(section_name);
        // Checked before _top is touched, so a value nested too deep leaves no empty map behind
        // under a new name.
        config::require_setting_fits(name, key, value);
        if (!_top.contains(name)) _top[name] = Json::object();
        if (!_top[name].is_object()) throw ConfigError("configuration member '" + name + "' is not a map");
        _top[name][std::string(key)] = std::move(value);
    }
    save();
}

// ---- preview, reload, reset ------------------------------------------------------------------

void ConfigManager::begin_preview() {
    std::lock_guard state(_state_mutex);
    // The saved copy is both what a cancel puts back and the sign that a preview is open. Calling
    // this again during a preview takes a new baseline.
    _preview_baseline = CHART_SETTINGS.snapshot();
}

bool ConfigManager::in_preview() const {
    std::lock_guard state(_state_mutex);
    return _preview_baseline.has_value();
}

Json ConfigManager::preview_baseline() const {
    std::lock_guard state(_state_mutex);
    // Outside a preview the current settings are the baseline, so callers need not ask
    // in_preview() first.
    return _preview_baseline ? *_preview_baseline : CHART_SETTINGS.snapshot();
}

void ConfigManager::end_preview(bool commit) {
    std::lock_guard state(_state_mutex);
    if (!_preview_baseline) return;
    Json baseline = std::move(*_preview_baseline);
    // Has to be cleared before save() below, which returns early while a baseline is set.
    _preview_baseline.reset();
    if (!commit) CHART_SETTINGS.update([&](Json& data) { data = std::move(baseline); });
    // After a cancel, save() still runs if something was marked dirty during the preview, since
    // those requests were held back.
    if (_save_dirty || commit) save();
}

// Section values in memory that were not yet written are replaced by those of the file; call
// flush() first to keep them. _bak_refreshed is not cleared, so the backup remains one per run.
void ConfigManager::reload() {
    std::lock_guard state(_state_mutex);
    _install(_load_config());
    _scrub_disk_if_needed();
    log()->info("[CONFIG] Reloaded");
}

// Builds the new maps from the default file and switches them only when all are ready, so an error
// on the way returns false with the settings unchanged. A section missing from the defaults keeps
// its current values, except UI_STATE, which becomes empty.
bool ConfigManager::reset_ui_to_defaults() {
    std::lock_guard state(_state_mutex);
    if (!file_exists(_default_config_file)) {
        log()->error("[CONFIG] Cannot reset UI: defaults not found");
        return false;
    }
    try {
        Json defaults = config::read_json_object(_default_config_file);
        // nullptr means that the section is absent; one that is no object throws, which ends the
        // whole reset. The pointers refer into `defaults`, which must not be changed while they
        // are in use.
        auto factory = [&](const char* name) -> const Json* {
            if (!defaults.contains(name)) return nullptr;
            if (!defaults[name].is_object()) throw ConfigError(std::string("factory ") + name + " is not an object");
            return &defaults[name];
        };
        const Json* f_ui = factory("UI_SETTINGS");
        const Json* f_chart = factory("CHART_SETTINGS");
        const Json* f_app = factory("APP_SETTINGS");
        const Json* f_refresh = factory("REFRESH_SETTINGS");
        const Json* f_state = factory("UI_STATE");

        // Account settings are read before the factory map replaces them. With a limit of 250 set
        // and 100 in the defaults, `app` starts with 100 and is put back to 250. The usage choice
        // is carried over only if it was set, so a user who never chose gets whatever the defaults
        // hold.
        Json line_limit = APP_SETTINGS.get("market_data_line_limit", 100);
        std::optional<Json> usage;
        if (APP_SETTINGS.contains(config::USAGE_STATISTICS_KEY)) usage = APP_SETTINGS.get(config::USAGE_STATISTICS_KEY);
        Json choices = config::_connection_ui_settings(UI_SETTINGS.snapshot());

        // Build every new map first, then switch them together.
        Json ui = f_ui ? *f_ui : UI_SETTINGS.snapshot();
        if (f_ui)
            for (auto it = choices.begin(); it != choices.end(); ++it) ui[it.key()] = it.value();
        Json chart = f_chart ? *f_chart : CHART_SETTINGS.snapshot();
        Json app = f_app ? *f_app : APP_SETTINGS.snapshot();
        if (f_app) {
            app["market_data_line_limit"] = line_limit;
            if (usage) app[config::USAGE_STATISTICS_KEY] = *usage;
        }
        Json refresh = f_refresh ? *f_refresh : REFRESH_SETTINGS.snapshot();
        Json ui_state = f_state ? *f_state : Json::object();
        config::_explode_panel_blocks(ui_state, &ui, &chart);
        {
            // Taken only after the last get() and snapshot(), since reading through a section uses
            // this same lock. Holding it over all five moves keeps readers from seeing some
            // sections reset and others not.
            std::unique_lock lock(_sections_lock);
            UI_SETTINGS._data = std::move(ui);
            CHART_SETTINGS._data = std::move(chart);
            APP_SETTINGS._data = std::move(app);
            REFRESH_SETTINGS._data = std::move(refresh);
            UI_STATE._data = std::move(ui_state);
            for (Section* s : {&UI_SETTINGS, &CHART_SETTINGS, &APP_SETTINGS, &REFRESH_SETTINGS, &UI_STATE}) s->_touch();
        }
        save();
        log()->info("[CONFIG] Reset settings to defaults (connection and instrument preserved)");
        return true;
    } catch (const std::exception& e) {
        log()->error("[CONFIG] Reset failed: {}", e.what());
        return false;
    }
}

// ---- the GexBot API key ----------------------------------------------------------------------

std::string ConfigManager::get_gexbot_key() {
    std::lock_guard state(_state_mutex);
    // Set only when the vault refused a key, so it is newer than the vault's entry. It may be
    // empty: if a deletion is refused, this returns "" although the vault still holds the old key.
    if (_session_gexbot_key) return *_session_gexbot_key;
    return _secrets->get_secret(config::GEXBOT_SECRET_NAME).value_or("");
}

bool ConfigManager::set_gexbot_key(std::string_view value) {
    std::lock_guard state(_state_mutex);
    std::string key = config::trimmed(value);
    if (_secrets->set_secret(config::GEXBOT_SECRET_NAME, key)) {
        _session_gexbot_key.reset();
        return true;
    }
    // Refused: the session goes on with the key the user gave, and nothing reaches a file.
    _session_gexbot_key = key;
    log()->warn("[CONFIG] Could not store the GexBot key in the OS store - keeping it in memory for this session only");
    return false;
}

// ---- the process-wide store ------------------------------------------------------------------

ConfigManager& install_config_manager(ConfigManagerOptions options) {
    // Also refuses when set_config_manager has installed a store. The pointer is set only after
    // construction, so nothing that runs during the load may call config_manager().
    if (g_store.load()) throw ConfigError("the configuration store is already built");
    owned_store() = std::make_unique<ConfigManager>(std::move(options));
    g_store.store(owned_store().get());
    return *owned_store();
}

ConfigManager& config_manager() {
    ConfigManager* store = g_store.load();
    if (!store) throw ConfigError("the configuration store is not built yet");
    return *store;
}

bool has_config_manager() { return g_store.load() != nullptr; }

void release_config_manager() {
    // Detaches before destroying, so the accessor does not hand out a dead store. A store set
    // through set_config_manager is left in place.
    if (g_store.load() == owned_store().get()) g_store.store(nullptr);
    owned_store().reset();
}

// Takes no ownership in either direction: the caller keeps `store` alive while it is installed,
// and can pass the returned pointer back to restore the earlier one.
ConfigManager* set_config_manager(ConfigManager* store) { return g_store.exchange(store); }

namespace config {
// These forwarders throw ConfigError when no store is installed, because each goes through
// config_manager().
bool save_config() { return config_manager().save(); }
void set(std::string_view section, std::string_view key, Json value) {
    config_manager().set(section, key, std::move(value));
}
bool flush_config() { return config_manager().flush(); }
void begin_preview() { config_manager().begin_preview(); }
void end_preview(bool commit) { config_manager().end_preview(commit); }
Json preview_baseline() { return config_manager().preview_baseline(); }
void reload_config() { config_manager().reload(); }
bool reset_ui_to_defaults() { return config_manager().reset_ui_to_defaults(); }
std::string get_gexbot_key() { return config_manager().get_gexbot_key(); }
bool set_gexbot_key(std::string_view value) { return config_manager().set_gexbot_key(value); }
std::filesystem::path get_default_config_path() { return config_manager().get_default_config_path(); }
}  // namespace config

}  // namespace pelko
