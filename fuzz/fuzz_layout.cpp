// The stored workspace layout as the window reads it at start: UI_STATE's "workspace_state" text
// (version 1) through the workspace's restore, up to and including the docking library's
// restoreState, with the shipped default layout as the fallback, on a fresh window and workspace
// per input. Afterwards every floating window lies on a screen and the workspace still saves a
// layout the next start can read.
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

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QMainWindow>
#include <QString>

#include <DockManager.h>
#include <FloatingDockContainer.h>

#include "fuzz_support.h"
#include "placeholder_panel.h"
#include "config/config_files.h"
#include "config/config_manager.h"
#include "gui/workspace/layout_settling.h"
#include "gui/workspace/panel_families.h"
#include "gui/workspace/workspace.h"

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

}  // namespace

// Allocations the leak checker sees at exit that belong to the libraries, not to the layout
// restore: fontconfig's caches and the layout item the docking library's title bar keeps.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:QLayoutPrivate::createWidgetItem\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        set_up_once();
        return true;
    }();
    (void)ready;
    const std::string_view input = fuzz::as_text(data, size);
    constexpr std::string_view marker("\0max", 4);
    const auto split = input.find(marker);
    const auto text_of = [](std::string_view bytes) {
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
    };

    Section& state = config::UI_STATE();
    for (const auto& k : state.keys()) state.erase(k);
    FuzzHost host;
    {
        Workspace ws(host);
        ws.create_panels(nullptr);
        state.put(STATE_KEY, text_of(input.substr(0, split)));
        state.put(STATE_VERSION_KEY, STATE_VERSION);
        if (split != std::string_view::npos) state.put(MAXIMIZED_KEY, text_of(input.substr(split + marker.size())));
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
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
