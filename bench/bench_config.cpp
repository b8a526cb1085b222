// The configuration store on a large but accepted config.json (20k to 160k keys, about 23 bytes a
// key, as a hand-edited or generated file might grow):
//   - Read: parsing the file into the ordered document (one object of N keys);
//   - Load: building the store from it (read, merge with the factory defaults, per-slot blocks
//     spread into flat keys), half the keys loose in UI_SETTINGS and half in one panel block;
//   - Save: the write of that configuration (regrouping per slot, sorted keys, staging file).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "config/config_files.h"
#include "config/config_manager.h"
#include "core/logger.h"

namespace {

using namespace pelko;
namespace fs = std::filesystem;
using Json = config::Json;

class NoVault final : public ConfigSecrets {
public:
    std::optional<std::string> get_secret(std::string_view) override { return std::nullopt; }
    bool set_secret(std::string_view, std::string_view) override { return true; }
};

struct Folder {
    fs::path root;
    Folder() {
        root = fs::temp_directory_path() / ("pelko_bench_config_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "cfg");
        fs::create_directories(root / "res");
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path config_file() const { return root / "cfg" / "config.json"; }
};

void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::string key_of(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "setting_%07d", i);
    return buf;
}

// {"UI_SETTINGS": {"setting_0000000": 1, ...}} with `keys` members.
std::string one_object_file(int keys) {
    std::string text = "{\"UI_SETTINGS\": {";
    for (int i = 0; i < keys; ++i) {
        if (i) text += ", ";
        text += "\"" + key_of(i) + "\": " + std::to_string(i % 1000);
    }
    return text + "}}";
}

// Half the keys loose in UI_SETTINGS, half in the "settings" block of one panel slot.
std::string store_file(int keys) {
    Json ui = Json::object();
    Json block = Json::object();
    // Appended as built: the document is the input here, not what is measured.
    for (int i = 0; i < keys; ++i) {
        Json& target = (i % 2) ? block : ui;
        static_cast<Json::object_t::Container&>(*target.get_ptr<Json::object_t*>()).emplace_back(key_of(i), i % 1000);
    }
    Json doc = Json::object();
    doc["config_version"] = config::CURRENT_CONFIG_VERSION;
    doc["UI_SETTINGS"] = std::move(ui);
    doc["UI_STATE"]["panels"]["heatmap_1"]["settings"] = std::move(block);
    return doc.dump(1);
}

const char* SMALL_DEFAULTS = R"({"config_version": 12, "IBKR_CONFIG": {"port": 7497, "client_id": 5},
  "HISTORY_SETTINGS": {"snapshot_interval_seconds": 10}, "UI_SETTINGS": {"theme": "tallmere"},
  "CHART_SETTINGS": {"grid_alpha": 0.1}, "UI_STATE": {}})";

std::unique_ptr<ConfigManager> build_store(const Folder& folder) {
    ConfigManagerOptions options;
    options.config_dir = folder.root / "cfg";
    options.resource_dir = folder.root / "res";
    options.secrets = std::make_shared<NoVault>();
    options.monotonic_seconds = [] { return 0.0; };
    return std::make_unique<ConfigManager>(options);
}

void quiet_logs() { get_logger("managers.config_manager")->set_level(spdlog::level::err); }

void BM_ConfigRead(benchmark::State& state) {
    quiet_logs();
    Folder folder;
    const std::string text = one_object_file(static_cast<int>(state.range(0)));
    write_text(folder.config_file(), text);
    for (auto _ : state) {
        Json doc = config::read_json_object(folder.config_file());
        benchmark::DoNotOptimize(doc);
    }
    state.counters["file_kb"] = static_cast<double>(text.size()) / 1024.0;
}
BENCHMARK(BM_ConfigRead)->Arg(20000)->Arg(40000)->Arg(80000)->Arg(160000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConfigLoad(benchmark::State& state) {
    quiet_logs();
    Folder folder;
    write_text(folder.root / "res" / "default_config.json", SMALL_DEFAULTS);
    const std::string text = store_file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        write_text(folder.config_file(), text);
        fs::remove(folder.root / "cfg" / "config.json.bak");
        state.ResumeTiming();
        auto store = build_store(folder);
        benchmark::DoNotOptimize(store);
    }
}
BENCHMARK(BM_ConfigLoad)->Arg(20000)->Arg(80000)->Arg(160000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConfigSave(benchmark::State& state) {
    quiet_logs();
    Folder folder;
    write_text(folder.root / "res" / "default_config.json", SMALL_DEFAULTS);
    write_text(folder.config_file(), store_file(static_cast<int>(state.range(0))));
    auto store = build_store(folder);
    for (auto _ : state) {
        // Without an event loop a save request writes at once.
        store->set("UI_SETTINGS", "always_on_top", true);
        if (store->save_dirty()) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_ConfigSave)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
