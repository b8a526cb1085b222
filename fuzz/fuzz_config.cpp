// The whole config.json load path of a privately built ConfigManager over the shipped
// default_config.json: parse, repair, the version gate, the migration merge and the write that
// follows, the key lifted into the vault, then a change saved and read back by reload().
//
// Input: the bytes of config.json; when they hold the marker "\0bak", what follows it becomes
// config.json.bak (the recovery path reads it when config.json is damaged).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "config/config_files.h"
#include "config/config_manager.h"

namespace {

using namespace pelko;

// The OS vault stand-in: refuses every other write, so both the vault and the in-memory paths run.
class FuzzSecrets final : public ConfigSecrets {
public:
    std::map<std::string, std::string> entries;
    int calls = 0;
    std::optional<std::string> get_secret(std::string_view name) override {
        auto it = entries.find(std::string(name));
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    bool set_secret(std::string_view name, std::string_view value) override {
        if (++calls % 2 == 0) return false;
        entries[std::string(name)] = std::string(value);
        return true;
    }
};

// The GexBot key (GEXBOT_CONFIG "api_key", duplicates included) never stays in a file the store
// wrote.
void require_no_gexbot_key(const std::filesystem::path& file) {
    std::vector<config::Json> replaced;
    config::Json doc;
    try {
        doc = config::read_json_object(file, &replaced);
    } catch (const std::exception&) {
        return;  // what the store wrote is checked for readability after the save
    }
    bool held = false;
    for (const auto& value : replaced) held = held || !config::is_empty_secret(value);
    if (doc.contains("GEXBOT_CONFIG") && doc["GEXBOT_CONFIG"].is_object() && doc["GEXBOT_CONFIG"].contains("api_key"))
        held = held || !config::is_empty_secret(doc["GEXBOT_CONFIG"]["api_key"]);
    if (held) {
        std::fprintf(stderr, "GexBot key left in %s\n", file.c_str());
        std::abort();
    }
}

// A damaged file's preserved copy is redacted on its tokens: no secret value of any section.
void require_redacted(const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec) && config::file_holds_secret(file)) {
        std::fprintf(stderr, "secret left in %s\n", file.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto resources = [] {
        const auto dir = fuzz::fresh_dir("config-resources");
        std::filesystem::copy_file(fuzz::source_dir() / "resources" / config::DEFAULT_CONFIG_NAME,
                                   dir / config::DEFAULT_CONFIG_NAME);
        return dir;
    }();
    const auto dir = fuzz::fresh_dir("config");
    const std::string_view input = fuzz::as_text(data, size);
    constexpr std::string_view marker("\0bak", 4);
    const auto split = input.find(marker);
    fuzz::write_file(dir / config::USER_CONFIG_NAME, input.substr(0, split));
    if (split != std::string_view::npos)
        fuzz::write_file(dir / "config.json.bak", input.substr(split + marker.size()));

    ConfigManagerOptions options;
    options.config_dir = dir;
    options.resource_dir = resources;
    options.secrets = std::make_shared<FuzzSecrets>();
    options.monotonic_seconds = [] { return 1000.0; };
    ConfigManager store(options);
    require_no_gexbot_key(dir / config::USER_CONFIG_NAME);
    require_redacted(dir / "config.json.corrupt");

    (void)store.document().dump();
    (void)store.get_gexbot_key();
    try {
        store.set("UI_SETTINGS", "theme", "tallmere");
    } catch (const std::exception&) {
        // set() refuses a value it cannot store; the load path is what is under test.
    }
    if (!store.flush()) std::abort();  // the scratch folder is writable: a save must land
    // Every file the store writes reads back.
    try {
        (void)config::read_json_object(dir / config::USER_CONFIG_NAME);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the saved config.json does not read back: %s\n", e.what());
        std::abort();
    }
    require_no_gexbot_key(dir / config::USER_CONFIG_NAME);
    store.reload();
    return 0;
}
