#pragma once
// The configuration's shape and its pure rules: module constants, panel slots, the version gate,
// the merge with the factory defaults, load-time validation and the grouping of per-slot keys
// between the flat in-memory form and the per-slot blocks of config.json.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelko::config {

using Json = nlohmann::ordered_json;

inline constexpr const char* USER_CONFIG_NAME = "config.json";
inline constexpr const char* DEFAULT_CONFIG_NAME = "default_config.json";
inline constexpr const char* USAGE_STATISTICS_KEY = "usage_statistics";
inline constexpr const char* LAST_INSTRUMENT_PREFIX = "last_instrument_";
inline constexpr const char* GEXBOT_SECRET_NAME = "gexbot_api_key";

struct SecretKey {
    const char* section;
    const char* key;
};
// Secrets that never stay in a user file.
inline constexpr std::array<SecretKey, 1> SECRET_KEYS{{{"GEXBOT_CONFIG", "api_key"}}};
// UI_SETTINGS keys that count as connection choices (beside the last_instrument_ keys).
inline constexpr std::array<const char*, 1> CONNECTION_UI_KEYS{"multi_expiration_enabled"};

inline constexpr int BAR_FILL_PCT_MIN = 20;
inline constexpr int BAR_FILL_PCT_MAX = 100;
inline constexpr int DEFAULT_BAR_FILL_PCT = 60;
inline constexpr int DEFAULT_RETENTION_DAYS = 5;

struct SnapshotIntervalChoice {
    int seconds;
    const char* label;
};
inline constexpr std::array<SnapshotIntervalChoice, 3> SNAPSHOT_INTERVAL_CHOICES{
    {{10, "10s"}, {30, "30s"}, {60, "1 min"}}};

// The recording interval rule: only an offered choice is ever used. An offered value stays; any
// other number takes the nearest choice (the shorter on a tie); anything else (NaN) the first.
constexpr int snapshot_interval_choice(double seconds) {
    int best = SNAPSHOT_INTERVAL_CHOICES[0].seconds;
    if (!(seconds == seconds)) return best;
    double best_distance = -1.0;
    for (const auto& c : SNAPSHOT_INTERVAL_CHOICES) {
        const double d = seconds > c.seconds ? seconds - c.seconds : c.seconds - seconds;
        if (best_distance < 0.0 || d < best_distance) {
            best_distance = d;
            best = c.seconds;
        }
    }
    return best;
}
// The finest interval a recording can run at (what a day file's capacity is sized for).
inline constexpr int FINEST_SNAPSHOT_INTERVAL_S = [] {
    int smallest = SNAPSHOT_INTERVAL_CHOICES[0].seconds;
    for (const auto& c : SNAPSHOT_INTERVAL_CHOICES) smallest = c.seconds < smallest ? c.seconds : smallest;
    return smallest;
}();
static_assert(snapshot_interval_choice(45) == 30 && snapshot_interval_choice(1) == FINEST_SNAPSHOT_INTERVAL_S);

inline constexpr int MULTI_EXPIRATION_IS_A_CHOICE_FROM = 11;
inline constexpr int CURRENT_CONFIG_VERSION = 12;
inline constexpr int FIRST_SUPPORTED_CONFIG_VERSION = 12;

// Sections kept from a file of an unsupported older format, in this order.
inline constexpr std::array<const char*, 6> CARRIED_SECTIONS{
    "DATA_FEEDS", "IBKR_CONFIG", "GEXBOT_CONFIG", "HISTORY_SETTINGS", "REFRESH_SETTINGS", "APP_SETTINGS"};

// The nine sections, in the order the store binds them.
inline constexpr std::array<const char*, 9> SECTION_NAMES{
    "IBKR_CONFIG", "APP_SETTINGS", "HISTORY_SETTINGS", "REFRESH_SETTINGS", "UI_SETTINGS",
    "CHART_SETTINGS", "DATA_FEEDS", "GEXBOT_CONFIG", "UI_STATE"};

// The 27 panel slot ids, and each id followed by "_", longest first (stable among equals).
const std::vector<std::string>& panel_slot_ids();
const std::vector<std::string>& slot_prefixes();

// (slot id, rest) of a flat per-slot key; none for a loose key.
std::optional<std::pair<std::string, std::string>> _panel_slot_of(std::string_view key);

// The last_instrument_ keys and multi_expiration_enabled of a UI_SETTINGS map, in its order;
// an empty map for anything that is not a map.
Json _connection_ui_settings(const Json& ui);

// A migration takes the configuration (it may change it) and returns the configuration to go on with.
using Migration = std::function<Json(Json&)>;
using MigrationRegistry = std::map<std::int64_t, Migration>;
// The registry of this program: empty, every step only stamps the version.
const MigrationRegistry& migrations();

// The kind names the messages use: dict, list, str, int, float, bool, NoneType.
std::string kind_name(const Json& value);
// A stored value as plain text: text as it stands, anything else in literal form.
std::string plain_text(const Json& value);

bool _types_compatible(const Json& base_val, const Json& user_val);

// The defaults without UI_STATE and without the secret placeholders.
Json _mergeable_defaults(const Json& defaults);

struct MergeResult {
    Json merged;
    std::vector<std::string> added;  // dotted paths, "(type-reset) " in front of a reset value
};
MergeResult _deep_merge(const Json& base, const Json& override_map, const std::string& path = "");

// What survives from a file older than the oldest supported format.
Json _from_an_older_version(const Json& user_config, const Json& defaults);

Json _run_migrations(Json config, std::int64_t from_version, std::int64_t to_version,
                     const MigrationRegistry& registry = migrations());

// The version gate on a non-empty user map against non-empty defaults: older-format path or
// migrations, then the map to merge.
Json apply_version_gate(Json user, const Json& defaults);

// Load-time repairs of port, client_id and the recording interval, in place.
void _validate_config(Json& config);

// Takes "panels" out of `state` and spreads its slot blocks into the two targets as flat keys;
// a null target discards what would go there. Wrong shapes cost only that part, with a warning.
void _explode_panel_blocks(Json& state, Json* ui_settings, Json* chart_settings);

// The document config.json receives for an in-memory configuration: loose keys in UI_SETTINGS and
// CHART_SETTINGS, per-slot keys grouped under UI_STATE "panels" (always present), secrets removed.
Json build_file_document(const Json& config);

// Removes every secret key from its section of `document`, wherever that section is a map.
// Returns true when a value was present.
bool strip_secrets(Json& document);

// How many levels a member of `section` may nest below itself at its place in config.json, so
// that the file stays within MAX_JSON_DEPTH: a section member lies two levels down, a per-slot
// key of UI_SETTINGS or CHART_SETTINGS five (UI_STATE, "panels", slot, block, key).
int setting_depth_allowance(std::string_view section, std::string_view key);

// Logs an ERROR and throws std::invalid_argument when `value` nests deeper than its place allows.
void require_setting_fits(std::string_view section, std::string_view key, const Json& value);

// Drops, with a warning each, every member of a map of `config` nested deeper than its place
// allows.
void _drop_settings_too_deep(Json& config);

}  // namespace pelko::config
