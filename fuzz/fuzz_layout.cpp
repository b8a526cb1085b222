// The stored workspace layout as the window reads it at start: UI_STATE's "workspace_state" text
// (version 1) through the workspace's restore, up to and including the docking library's
// restoreState, with the shipped default layout as the fallback. Afterwards every floating window
// lies on a screen and the workspace still saves a layout the next start can read.
//
// A window, a dock manager and every panel cost more than a restore, so one workspace serves
// input after input: each restore replaces the arrangement whole (with the input's layout, else
// the default), and UI_STATE is put back to what the workspace's build left in it. Only after an
// input that left what a restore does not build anew (a panel closed or gone, a maximize, a
// floating window) is the next one given a new window and workspace, as a start would have.
//
// Input: the layout text (invalid UTF-8 is replaced, as a JSON file would hold it); when it holds
// the marker "\0max", what follows becomes the maximized-panel marker.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <DockManager.h>
#include <DockWidget.h>
#include <FloatingDockContainer.h>

#include "fuzz_support.h"
#include "placeholder_panel.h"
#include "config/config_files.h"
#include "config/config_manager.h"
#include "gui/workspace/layout_settling.h"
#include "gui/workspace/panel_families.h"
#include "gui/workspace/workspace.h"
#include "gui/workspace/workspace_probe.h"

namespace {

using namespace pelko;

class NoSecrets final : public ConfigSecrets {
public:
    std::optional<std::string> get_secret(std::string_view) override { return std::nullopt; }
    bool set_secret(std::string_view, std::string_view) override { return true; }
};

class FuzzHost final : public WorkspaceHost {
public:
    FuzzHost() { window.resize(1280, 800); }
    QMainWindow* main_window() override { return &window; }
    bool has_last_snapshot() const override { return false; }
    void update_chart_display() override {}
    QMainWindow window;
};

// Light stand-ins for every panel type: the layout, not the panels, is under test.
std::unique_ptr<BasePanel> placeholder(std::string_view slot) {
    return BasePanel::create<PlaceholderPanel>(PanelClass{.PANEL_ID = std::string(slot), .PANEL_TITLE = std::string(slot)},
                                               slot);
}

void use_placeholder_panels() {
    for (const PanelFamily& f : FAMILIES())
        detail::replace_family_factory(f.key, [](std::string_view slot, const std::optional<std::string>&) {
            return placeholder(slot);
        });
    for (const SingletonFamily& s : SINGLETON_FAMILIES()) detail::replace_singleton_factory(s.base, placeholder);
}

void set_up_once() {
    static int argc = 1;
    static char name[] = "fuzz_layout";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    const auto resources = fuzz::fresh_dir("layout-resources");
    std::filesystem::copy_file(fuzz::source_dir() / "resources" / config::DEFAULT_CONFIG_NAME,
                               resources / config::DEFAULT_CONFIG_NAME);
    ConfigManagerOptions options;
    options.config_dir = fuzz::fresh_dir("layout-config");
    options.resource_dir = resources;
    options.secrets = std::make_shared<NoSecrets>();
    install_config_manager(options);
    use_placeholder_panels();
}

// A workspace before its restore, with UI_STATE as create_panels left it.
struct Bench {
    std::unique_ptr<FuzzHost> host;
    std::unique_ptr<Workspace> ws;
    nlohmann::ordered_json state_after_build;
    std::size_t panels = 0;
};

void clear(Section& section) {
    for (const auto& k : section.keys()) section.erase(k);
}

// What a restore left that the next one would not build anew: a panel closed or gone, a
// maximize, a floating window (the library reuses those).
bool spent(Bench& b) {
    Workspace& ws = *b.ws;
    if (ws.panels().size() != b.panels || detail::WorkspaceProbe::maximized(ws).has_value()) return true;
    if (!ws.manager()->floatingWidgets().isEmpty()) return true;
    for (ads::CDockWidget* d : ws.manager()->dockWidgetsMap())
        if (d == nullptr || d->isClosed() || d->dockAreaWidget() == nullptr) return true;
    if (static_cast<std::size_t>(ws.manager()->dockWidgetsMap().size()) != b.panels) return true;
    return false;
}

void build(Bench& b) {
    b.ws.reset();
    b.host.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Section& state = config::UI_STATE();
    clear(state);
    b.host = std::make_unique<FuzzHost>();
    b.ws = std::make_unique<Workspace>(*b.host);
    b.ws->create_panels(nullptr);
    b.state_after_build = nlohmann::ordered_json::object();
    for (const auto& k : state.keys()) b.state_after_build[k] = state.get(k);
    b.panels = b.ws->panels().size();
}

// The bench as a start finds it, UI_STATE as it was built. The arrangement left by the last
// input stands: the restore replaces it whole, with the input's layout or else the default.
Workspace& ready(Bench& b) {
    if (!b.ws || spent(b)) {
        build(b);
    } else {
        Section& state = config::UI_STATE();
        clear(state);
        for (const auto& [k, v] : b.state_after_build.items()) state.put(k, v);
    }
    // No save of an earlier input lands in this one.
    if (QTimer* t = detail::WorkspaceProbe::save_timer(*b.ws)) t->stop();
    return *b.ws;
}

}  // namespace

// Allocations the leak checker sees that belong to the libraries, not to the layout restore:
// fontconfig's caches, the layout item the docking library's title bar keeps, and the layout item
// QLayout::replaceWidget hands back, which the library drops when a restore swaps a container's
// root splitter (once per restore on a workspace that lives on).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:QLayoutPrivate::createWidgetItem\nleak:QLayout::replaceWidget\n";
}

// A workspace that lives from input to input holds allocations across inputs, which libFuzzer's
// per-input leak check takes for leaks and answers with a scan of the whole heap on every input
// (five times the input's own cost). That check is off by default here (a -detect_leaks given on
// the command line still wins); the sanitizer's leak check at exit stays.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args;
    static char no_leak_check[] = "-detect_leaks=0";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + (args.empty() ? 0 : 1), no_leak_check);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Bench* bench = [] {
        set_up_once();
        return new Bench();  // reachable for the whole run; never destroyed
    }();
    const std::string_view input = fuzz::as_text(data, size);
    constexpr std::string_view marker("\0max", 4);
    const auto split = input.find(marker);
    const auto text_of = [](std::string_view bytes) {
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
    };

    Section& state = config::UI_STATE();
    Workspace& ws = ready(*bench);
    FuzzHost& host = *bench->host;
    state.put(STATE_KEY, text_of(input.substr(0, split)));
    state.put(STATE_VERSION_KEY, STATE_VERSION);
    if (split != std::string_view::npos) state.put(MAXIMIZED_KEY, text_of(input.substr(split + marker.size())));
    else state.erase(MAXIMIZED_KEY);
    ws.restore_state();
    // The closes a restored layout makes are handled on the next turn.
    QCoreApplication::processEvents();
    // Every floating window lies inside the screen holding its centre (else the window's).
    for (ads::CFloatingDockContainer* fw : ws.manager()->floatingWidgets()) {
        if (fw == nullptr) continue;
        const QRect rect(fw->frameGeometry().topLeft(), fw->size());
        QScreen* screen = QGuiApplication::screenAt(rect.center());
        if (screen == nullptr) screen = host.window.screen();
        if (screen != nullptr && !screen->availableGeometry().contains(rect)) {
            std::fprintf(stderr, "a floating window lies off the screen\n");
            std::abort();
        }
    }
    if (!ws.save_state()) {
        std::fprintf(stderr, "the restored workspace did not save its layout\n");
        std::abort();
    }
    const auto saved = state.get(STATE_KEY);
    if (!saved.is_string() || !holds_a_container(QString::fromStdString(saved.get<std::string>()))) {
        std::fprintf(stderr, "the saved layout holds no container\n");
        std::abort();
    }
    if (QTimer* t = detail::WorkspaceProbe::save_timer(ws)) t->stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
