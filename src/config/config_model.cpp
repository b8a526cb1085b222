/*
 * Turns a saved configuration map into one the program can work with, and back into the document
 * that goes to disk. On the way in, the version gate sorts a map by its config_version, the merge
 * lays it over the factory defaults, per-slot panel blocks are spread into flat keys, and bad
 * values are repaired. On the way out, the flat keys are grouped again and secrets removed. Slot
 * prefixes tie the two directions together, since both rely on the form slot, underscore, rest.
 * Most faults in the data cost a warning and a default rather than an exception.
 */
#include "config/config_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/json_reader.h"
#include "core/literal.h"
#include "core/logger.h"

namespace pelko::config {
namespace {

Logger log() {
    static Logger logger = get_logger("managers.config_manager");
    return logger;
}

// Two naming schemes are in use: the first three families number all their slots (heatmap_1 to
// heatmap_3), while the others leave the first bare and mark the rest (metrics, metrics#2,
// metrics#3). That makes 3 x 3 + 6 x 3 = 27 ids. They appear in saved keys, so renaming one
// orphans the settings stored under it.
std::vector<std::string> build_slot_ids() {
    std::vector<std::string> ids;
    for (const char* family : {"exposure", "heatmap", "timeseries"})
        for (const char* n : {"_1", "_2", "_3"}) ids.push_back(std::string(family) + n);
    for (const char* family : {"metrics", "gamma_regime", "atm_straddle", "vol_skew", "vol_spread", "daily_vrp"})
        for (const char* n : {"", "#2", "#3"}) ids.push_back(std::string(family) + n);
    return ids;
}

std::vector<std::string> build_prefixes() {
    std::vector<std::string> prefixes;
    for (const auto& id : panel_slot_ids()) prefixes.push_back(id + "_");
    // With longer prefixes first, the first match in _panel_slot_of is also the most specific one,
    // should an id ever be added that begins with another id and an underscore.
    std::stable_sort(prefixes.begin(), prefixes.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return prefixes;
}

// "absent" reads as 0; a value that is not an integer is unreadable.
std::optional<std::int64_t> integer_of(const Json& v) {
    // This test has to come first, because the library's is_number_integer is also true for
    // unsigned values. Values above the signed maximum are clamped to it, so a huge number stays
    // huge instead of wrapping to a negative one.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    // Floats end here too, even whole ones: 12.0 does not count as an integer.
    return std::nullopt;
}

std::int64_t version_of(const Json& map) {
    // Indexing a const map with a missing key is undefined in this JSON library, hence the
    // contains test before each such read.
    if (!map.is_object() || !map.contains("config_version")) return 0;
    return integer_of(map["config_version"]).value_or(0);
}

std::int64_t target_version(const Json& defaults) {
    if (defaults.is_object() && defaults.contains("config_version")) {
        if (auto v = integer_of(defaults["config_version"])) return *v;
    }
    return CURRENT_CONFIG_VERSION;
}

void spread_group(const Json& block, const char* group, const std::string& slot, MemberIndex* target) {
    if (!block.contains(group)) return;
    const Json& value = block[group];
    if (value.is_null()) return;
    if (!value.is_object()) {
        log()->warn("[CONFIG] Saved {} of '{}' are not an object - ignored", group, slot);
        return;
    }
    // Tested after the shape checks, so a malformed group is reported even when its target is
    // absent.
    if (!target) return;
    // Rebuilds the flat key that _panel_slot_of splits: slot "metrics#2" with member "rows"
    // becomes "metrics#2_rows".
    for (auto it = value.begin(); it != value.end(); ++it) (*target)[slot + "_" + it.key()] = it.value();
}

}  // namespace

const std::vector<std::string>& panel_slot_ids() {
    // Built on first use, so build_prefixes can call this function whatever the order of static
    // initialisation.
    static const std::vector<std::string> ids = build_slot_ids();
    return ids;
}

const std::vector<std::string>& slot_prefixes() {
    static const std::vector<std::string> prefixes = build_prefixes();
    return prefixes;
}

std::optional<std::pair<std::string, std::string>> _panel_slot_of(std::string_view key) {
    for (const auto& prefix : slot_prefixes()) {
        // substr shortens itself when the key is shorter than the prefix, so short keys simply
        // fail to match. "heatmap_2_scale" gives ("heatmap_2", "scale"), "metrics_" gives
        // ("metrics", ""), and a bare "metrics" is a loose key.
        if (key.substr(0, prefix.size()) == prefix)
            return std::make_pair(prefix.substr(0, prefix.size() - 1), std::string(key.substr(prefix.size())));
    }
    return std::nullopt;
}

Json _connection_ui_settings(const Json& ui) {
    Json out = Json::object();
    if (!ui.is_object()) return out;
    for (auto it = ui.begin(); it != ui.end(); ++it) {
        const std::string& key = it.key();
        // rfind with position 0 tests only the start of the key, which makes it a starts-with
        // check.
        bool choice = key.rfind(LAST_INSTRUMENT_PREFIX, 0) == 0 ||
                      std::find(CONNECTION_UI_KEYS.begin(), CONNECTION_UI_KEYS.end(), key) != CONNECTION_UI_KEYS.end();
        if (choice) out[key] = it.value();
    }
    return out;
}

const MigrationRegistry& migrations() {
    static const MigrationRegistry registry;
    return registry;
}

std::string kind_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: return "dict";
        case Json::value_t::array: return "list";
        case Json::value_t::string: return "str";
        case Json::value_t::boolean: return "bool";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "int";
        case Json::value_t::number_float: return "float";
        case Json::value_t::null: return "NoneType";
        default: return "NoneType";
    }
}

std::string plain_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return literal(value);
}

// Integers and floats are interchangeable, so a user's 2.5 stands against a default of 5. Null
// matches only null, so a null saved over a numeric default counts as a mismatch.
bool _types_compatible(const Json& base_val, const Json& user_val) {
    if (base_val.is_boolean() || user_val.is_boolean()) return base_val.is_boolean() && user_val.is_boolean();
    if (base_val.is_number() && user_val.is_number()) return true;
    return kind_name(base_val) == kind_name(user_val);
}

Json _mergeable_defaults(const Json& defaults) {
    Json copy = Json::object();
    if (!defaults.is_object()) return copy;
    // UI_STATE stays out, so merging with this copy adds no default interface state;
    // _from_an_older_version therefore has to supply that section itself.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        if (it.key() != "UI_STATE") copy[it.key()] = it.value();
    for (const auto& secret : SECRET_KEYS) {
        if (copy.contains(secret.section) && copy[secret.section].is_object())
            copy[secret.section].erase(secret.key);
    }
    return copy;
}

MergeResult _deep_merge(const Json& base, const Json& override_map, const std::string& path) {
    // Starting from the user's map keeps keys the defaults do not know, as well as the user's
    // order; missing defaults are appended behind them.
    MergeResult out{override_map.is_object() ? override_map : Json::object(), {}};
    if (!base.is_object()) return out;
    for (auto it = base.begin(); it != base.end(); ++it) {
        const std::string& key = it.key();
        const Json& def = it.value();
        std::string key_path = path.empty() ? key : path + "." + key;
        if (!out.merged.contains(key)) {
            out.merged[key] = def;
            // A section missing as a whole is recorded once, under its own path, not once for each
            // of its members.
            out.added.push_back(key_path);
            continue;
        }
        Json& user = out.merged[key];
        if (def.is_object() && user.is_object()) {
            auto nested = _deep_merge(def, user, key_path);
            user = std::move(nested.merged);
            out.added.insert(out.added.end(), nested.added.begin(), nested.added.end());
        } else if (!_types_compatible(def, user)) {
            log()->warn("[CONFIG] Type mismatch at '{}': expected {}, got {}. Resetting to default.", key_path,
                        kind_name(def), kind_name(user));
            user = def;
            out.added.push_back("(type-reset) " + key_path);
        }
    }
    return out;
}

Json _from_an_older_version(const Json& user_config, const Json& defaults) {
    Json result = Json::object();
    for (const char* name : CARRIED_SECTIONS) {
        if (user_config.contains(name) && user_config[name].is_object()) result[name] = user_config[name];
    }
    // CHART_SETTINGS and the other UI_SETTINGS keys are left behind here, so the later merge fills
    // them from the defaults.
    Json kept = _connection_ui_settings(user_config.contains("UI_SETTINGS") ? user_config["UI_SETTINGS"] : Json());
    std::int64_t version = version_of(user_config);
    // A v10 file loses this key and takes the default, while a v11 file keeps its own value.
    if (version < MULTI_EXPIRATION_IS_A_CHOICE_FROM) kept.erase("multi_expiration_enabled");
    if (!kept.empty()) result["UI_SETTINGS"] = std::move(kept);
    if (defaults.contains("UI_STATE") && defaults["UI_STATE"].is_object())
        result["UI_STATE"] = defaults["UI_STATE"];
    else
        result["UI_STATE"] = Json::object();
    result["config_version"] = target_version(defaults);
    log()->info(
        "[CONFIG] Settings from an older version (v{}): the interface starts from the factory defaults; feed, "
        "connection, instrument and recording settings kept",
        version);
    return result;
}

Json _run_migrations(Json config, std::int64_t from_version, std::int64_t to_version,
                     const MigrationRegistry& registry) {
    if (from_version >= to_version) return config;
    log()->info("[CONFIG] Migrating config v{} \u2192 v{}", from_version, to_version);
    // Steps are keyed by the version they lead to: going from 12 to 14 looks up 13, then 14. Each
    // version is stamped whether its step ran, failed or was not registered, so one failing step
    // does not stop those after it.
    for (std::int64_t v = from_version + 1; v <= to_version; ++v) {
        auto entry = registry.find(v);
        if (entry != registry.end()) {
            try {
                Json next = entry->second(config);
                config = std::move(next);
                log()->info("[CONFIG] Applied migration to v{}", v);
            } catch (const std::exception& e) {
                log()->error("[CONFIG] Migration to v{} failed: {}. Skipping step.", v, e.what());
            }
        }
        if (!config.is_object()) config = Json::object();  // a step must hand back a map
        config["config_version"] = v;
    }
    return config;
}

// A missing config_version counts as 0 and takes the older-format path. A version equal to or
// above the target passes through unchanged, so a file from a newer program is neither migrated
// nor reset.
Json apply_version_gate(Json user, const Json& defaults) {
    std::int64_t version = 0;
    if (user.contains("config_version")) {
        if (auto v = integer_of(user["config_version"])) {
            version = *v;
        } else {
            log()->warn("[CONFIG] Unreadable config_version {} - read as a file from an older version",
                        literal(user["config_version"]));
            // Overwritten with a readable number, so that version_of and later readers see the
            // same 0 used here.
            user["config_version"] = 0;
        }
    }
    std::int64_t current = target_version(defaults);
    if (version < current) {
        if (version < FIRST_SUPPORTED_CONFIG_VERSION)
            user = _from_an_older_version(user, defaults);
        else
            user = _run_migrations(std::move(user), version, current);
    }
    return user;
}

void _validate_config(Json& config) {
    if (!config.is_object()) return;
    if (config.contains("IBKR_CONFIG") && config["IBKR_CONFIG"].is_object()) {
        Json& ibkr = config["IBKR_CONFIG"];
        if (ibkr.contains("port")) {
            auto port = integer_of(ibkr["port"]);
            // An empty result means the value was no integer, so text such as "7497" is replaced
            // just like 0 or 70000.
            if (!port || *port < 1 || *port > 65535) {
                log()->warn("[CONFIG] Invalid port {}, using 7497", plain_text(ibkr["port"]));
                ibkr["port"] = 7497;
            }
        }
        if (ibkr.contains("client_id")) {
            auto id = integer_of(ibkr["client_id"]);
            if (!id || *id < 0) {
                log()->warn("[CONFIG] Invalid client_id {}, using 5", plain_text(ibkr["client_id"]));
                ibkr["client_id"] = 5;
            }
        }
    }
    if (config.contains("HISTORY_SETTINGS") && config["HISTORY_SETTINGS"].is_object()) {
        Json& history = config["HISTORY_SETTINGS"];
        if (history.contains("snapshot_interval_seconds")) {
            Json& value = history["snapshot_interval_seconds"];
            // Null is left as it stands. This return and the one below leave the whole function,
            // which works because the interval is the last check; a new check belongs above this
            // block.
            if (value.is_null()) return;
            int replacement = SNAPSHOT_INTERVAL_CHOICES[0].seconds;
            if (value.is_number()) {
                const double v = value.get<double>();
                // 45 lies 15 from both 30 and 60 and becomes 30, the shorter; 100 becomes 60. Text
                // and other kinds skip this and take the first choice, 10.
                replacement = snapshot_interval_choice(v);
                if (v == replacement) return;
            }
            log()->warn("[CONFIG] Recording interval {} is not offered, using {}s", literal(value), replacement);
            value = replacement;
        }
    }
}

void _explode_panel_blocks(Json& state, Json* ui_settings, Json* chart_settings) {
    if (!state.is_object() || !state.contains("panels")) return;
    Json panels = std::move(state["panels"]);
    // Removed before any shape check, so "panels" is gone from the state on each path below,
    // including the early returns.
    state.erase("panels");
    if (panels.is_null()) return;
    if (!panels.is_object()) {
        log()->warn("[CONFIG] Saved panel settings are not an object - ignored");
        return;
    }
    // Indexed, so that a file with many per-slot keys spreads in linear time.
    std::optional<MemberIndex> ui_index, chart_index;
    if (ui_settings && ui_settings->is_object()) ui_index.emplace(*ui_settings);
    if (chart_settings && chart_settings->is_object()) chart_index.emplace(*chart_settings);
    for (auto it = panels.begin(); it != panels.end(); ++it) {
        const std::string& slot = it.key();
        const Json& block = it.value();
        if (!block.is_object()) {
            log()->warn("[CONFIG] Saved settings of '{}' are not an object - ignored", slot);
            continue;
        }
        spread_group(block, "settings", slot, ui_index ? &*ui_index : nullptr);
        spread_group(block, "chart", slot, chart_index ? &*chart_index : nullptr);
    }
}

Json build_file_document(const Json& config) {
    Json doc = config.is_object() ? config : Json::object();
    Json panels = Json::object();
    for (auto [group, section] : {std::pair{"settings", "UI_SETTINGS"}, std::pair{"chart", "CHART_SETTINGS"}}) {
        // Loose keys are gathered in a separate map, since the section cannot be rewritten while
        // it is being iterated.
        Json loose = Json::object();
        if (doc.contains(section) && doc[section].is_object()) {
            for (auto it = doc[section].begin(); it != doc[section].end(); ++it) {
                // Keys of one section are distinct, and so are their (slot, rest) splits: append.
                if (auto slot = _panel_slot_of(it.key())) {
                    Json& block = panels[slot->first][group];
                    // The lookup above creates a missing block as null; it must become a map
                    // before a member is appended.
                    if (block.is_null()) block = Json::object();
                    append_member(block, std::move(slot->second), it.value());
                } else {
                    append_member(loose, it.key(), it.value());
                }
            }
        }
        // Written even when the section was absent or no map, so both sections exist in the
        // document as maps.
        doc[section] = std::move(loose);
    }
    Json state = doc.contains("UI_STATE") && doc["UI_STATE"].is_object() ? doc["UI_STATE"] : Json::object();
    // Replaces any "panels" already present in the state, so the flat keys are the one source of
    // the blocks.
    state["panels"] = std::move(panels);
    doc["UI_STATE"] = std::move(state);
    // Works on the copy, so the configuration in memory keeps its secrets.
    strip_secrets(doc);
    return doc;
}

bool strip_secrets(Json& document) {
    bool found = false;
    if (!document.is_object()) return false;
    for (const auto& secret : SECRET_KEYS) {
        if (document.contains(secret.section) && document[secret.section].is_object() &&
            document[secret.section].contains(secret.key)) {
            document[secret.section].erase(secret.key);
            found = true;
        }
    }
    return found;
}

int setting_depth_allowance(std::string_view section, std::string_view key) {
    // "metrics_rows" is charged five levels in UI_SETTINGS but two in APP_SETTINGS, where it is
    // not regrouped on saving.
    const bool grouped = (section == "UI_SETTINGS" || section == "CHART_SETTINGS") && _panel_slot_of(key);
    return MAX_JSON_DEPTH - (grouped ? 5 : 2);
}

// Section::put calls this before it takes the lock or stores anything, so a refusal leaves the
// section unchanged.
void require_setting_fits(std::string_view section, std::string_view key, const Json& value) {
    if (!nests_deeper_than(value, setting_depth_allowance(section, key))) return;
    log()->error("[CONFIG] Setting {}.{} refused: nested deeper than config.json can hold", section, key);
    throw std::invalid_argument("the value of " + std::string(section) + "." + std::string(key) +
                                " is nested deeper than config.json can hold");
}

void _drop_settings_too_deep(Json& config) {
    if (!config.is_object()) return;
    for (auto section = config.begin(); section != config.end(); ++section) {
        if (!section.value().is_object()) continue;
        // Keys are collected first and erased afterwards, because erasing from the ordered map
        // invalidates the iterators of the running loop.
        std::vector<std::string> dropped;
        for (auto it = section.value().begin(); it != section.value().end(); ++it) {
            if (nests_deeper_than(it.value(), setting_depth_allowance(section.key(), it.key())))
                dropped.push_back(it.key());
        }
        for (const auto& key : dropped) {
            log()->warn("[CONFIG] Setting {}.{} is nested deeper than config.json can hold - ignored", section.key(),
                        key);
            section.value().erase(key);
        }
    }
}

}  // namespace pelko::config
