#pragma once
// What the whole-window benchmarks share: a raw feed of fakes registered at the factory, the
// panel layout they run on (the curated default or every panel in its own area), a window shown
// offscreen at a fixed size, the panels on screen, and percentiles. Header-only.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>

#include <DockWidget.h>
#include <nlohmann/json.hpp>

#include "config/config_manager.h"
#include "data/providers/factory.h"
#include "gui/dialogs/sample_download.h"
#include "gui/panels/base_panel.h"
#include "gui/window/fake_raw_feed.h"
#include "gui/window/main_window.h"
#include "gui/window/main_window_probe.h"
#include "gui/workspace/workspace.h"
#include "gui_bench_support.h"

namespace pelko::bench {

using test::register_fake_raw_feed;

// The UI_STATE keys a benchmark sets, put back as they were when it ends (the configuration is
// shared by every benchmark of the run).
class ScopedUiState {
public:
    ScopedUiState() = default;
    ScopedUiState(const ScopedUiState&) = delete;
    ScopedUiState& operator=(const ScopedUiState&) = delete;
    ~ScopedUiState() {
        Section& state = config::UI_STATE();
        for (auto& [key, value] : _saved) {
            if (value.is_null()) state.erase(key);
            else state.put(key, value);
        }
    }
    void put(const std::string& key, nlohmann::ordered_json value) {
        remember(key);
        config::UI_STATE().put(key, std::move(value));
    }
    void erase(const std::string& key) {
        remember(key);
        config::UI_STATE().erase(key);
    }

private:
    void remember(const std::string& key) {
        if (!_saved.contains(key)) _saved.emplace(key, config::UI_STATE().get(key));
    }
    std::map<std::string, nlohmann::ordered_json> _saved;
};

// One open panel of a family: its slot, the family's open-slots key and source key, the source.
struct OpenSlot {
    const char* open_slots_key;
    const char* id;
    const char* entry_key;
    const char* source;
};

// The families' open slots: exactly these; every singleton open but those in `closed_singletons`.
inline void open_slots(ScopedUiState& ui, const std::vector<OpenSlot>& wanted,
                       const std::vector<std::string>& closed_singletons) {
    std::map<std::string, nlohmann::ordered_json> by_key;
    for (const char* key : {"exposure_open_slots", "heatmap_open_slots", "timeseries_open_slots"})
        by_key[key] = nlohmann::ordered_json::array();
    for (const OpenSlot& s : wanted) by_key[s.open_slots_key].push_back({{"id", s.id}, {s.entry_key, s.source}});
    for (auto& [key, value] : by_key) ui.put(key, value);
    for (const std::string& base : closed_singletons) ui.put(base + "_open_slots", nlohmann::ordered_json::array());
}

// A saved layout with every named panel alone in its own area, `columns` columns of equal width.
inline std::string tiled_layout(const std::vector<std::string>& ids, int columns, int width, int height) {
    const int rows = static_cast<int>((ids.size() + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<QtAdvancedDockingSystem Version=\"1\" UserVersion=\"0\" Containers=\"1\">\n"
                      "<Container Floating=\"0\">\n<Splitter Orientation=\"|\" Count=\"" +
                      std::to_string(columns) + "\">\n";
    std::size_t next = 0;
    for (int c = 0; c < columns; ++c) {
        const int in_column = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(rows), ids.size() - next));
        xml += "<Splitter Orientation=\"-\" Count=\"" + std::to_string(in_column) + "\">\n";
        std::string sizes;
        for (int r = 0; r < in_column; ++r, ++next) {
            const std::string dock = "dock_" + ids[next];
            xml += "<Area Tabs=\"1\" Current=\"" + dock + "\"><Widget Name=\"" + dock + "\" Closed=\"0\"/></Area>\n";
            sizes += std::to_string(height / in_column) + " ";
        }
        xml += "<Sizes>" + sizes + "</Sizes>\n</Splitter>\n";
    }
    std::string sizes;
    for (int c = 0; c < columns; ++c) sizes += std::to_string(width / columns) + " ";
    xml += "<Sizes>" + sizes + "</Sizes>\n</Splitter>\n</Container>\n</QtAdvancedDockingSystem>\n";
    return xml;
}

// The curated default's family panels and a second time series: with the six singletons, the
// twelve panels the whole-window benchmarks run on.
inline const std::vector<OpenSlot>& default_family_slots() {
    static const std::vector<OpenSlot> wanted = {
        {"exposure_open_slots", "exposure_1", "exposure", "gex"},
        {"exposure_open_slots", "exposure_2", "exposure", "delta"},
        {"heatmap_open_slots", "heatmap_1", "source", "gamma"},
        {"heatmap_open_slots", "heatmap_2", "source", "charm"},
        {"timeseries_open_slots", "timeseries_1", "source", "sell_pressure"},
        {"timeseries_open_slots", "timeseries_2", "source", "gamma_flow"},
    };
    return wanted;
}

// A data folder of its own under the run's folder, empty or holding a copy of the shipped sample
// day under the name the demo offer gives it; none when the build has no sample day.
inline std::optional<std::filesystem::path> bench_data_dir(const std::string& name, bool with_sample) {
    namespace fs = std::filesystem;
    const fs::path shipped = PELKO_SAMPLE_DAY;
    if (with_sample && !fs::exists(shipped)) return std::nullopt;
    const fs::path dir = bench_dir() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (with_sample) {
        const fs::path download = dir / "Pelko_GEX_Historical_Data_Sample.db";
        fs::copy_file(shipped, download);
        rename_sample_file(download);
    }
    return dir;
}

// The window the benchmarks drive: real panels unless the factories were replaced, single shots
// never run (no prewarm walks into the figures), shown offscreen at `size`.
inline std::unique_ptr<MainWindow> shown_window(const std::filesystem::path& data_dir, QSize size) {
    std::filesystem::create_directories(data_dir);
    MainWindow::Options o;
    o.data_dir = data_dir;
    o.schedule = [](int, std::function<void()>) {};
    auto window = std::make_unique<MainWindow>(o);
    window->resize(size);
    window->show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return window;
}

// The panels a frame reaches on screen: the current tab of every shown area.
inline std::vector<BasePanel*> panels_on_screen(MainWindow& window) {
    std::vector<BasePanel*> out;
    Workspace& ws = *MainWindowProbe::workspace(window);
    for (BasePanel* p : ws.panels()) {
        ads::CDockWidget* d = ws.dock(p->PANEL_ID);
        if (d == nullptr || d->isClosed() || !d->isCurrentTab() || !p->isVisible()) continue;
        out.push_back(p);
    }
    return out;
}

inline double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    const std::size_t k =
        std::min(v.size() - 1, static_cast<std::size_t>(std::max(1.0, std::ceil(q * static_cast<double>(v.size())))) - 1);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

}  // namespace pelko::bench
