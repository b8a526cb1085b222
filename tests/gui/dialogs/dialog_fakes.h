/*
 * Supplies the dialogs with service callbacks that record their calls in one FakeWorld and answer
 * from its fields. The callbacks hold a pointer to the world, so it must outlive the dialogs that
 * use them. Resources and road are read when services() runs and must be set before; the cache,
 * the install result and the hooks are read at each call and may change later.
 */
#pragma once
// The world the About and update dialogs talk to, faked: opened links, message boxes, nested
// modal runs, quits, event-loop passes, the version list (a cache and answers the test delivers
// by hand) and updaters whose signals the test emits when it chooses.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QString>
#include <QUrl>

#include "gui/dialogs/update_services.h"

namespace pelko::test {

struct FakeWorld;

class FakeUpdater final : public UpdaterLink {
public:
    FakeUpdater(FakeWorld& world, QObject* parent) : UpdaterLink(parent), _world(world) {}
    void start_download() override { ++starts; }
    void cancel_download() override { ++cancels; }
    // Defined below FakeWorld, because its body needs the complete type.
    bool install_and_restart() override;

    int starts = 0;
    int cancels = 0;
    int installs = 0;

private:
    FakeWorld& _world;
};

struct FakeWorld {
    struct Box {
        QString title;
        QString text;
    };
    std::vector<QUrl> opened;
    std::vector<Box> boxes;
    int execs = 0;
    // Runs in place of the nested modal loop, while the dialog still exists.
    std::function<void(QDialog&)> on_exec;
    int quits = 0;
    int event_passes = 0;
    std::function<void()> on_events;
    std::optional<VersionList> cached;
    // Answered entries are not removed, so the size counts every fetch so far and an index stays
    // valid.
    std::vector<std::function<void(VersionList)>> pending_fetches;
    std::vector<std::string> updater_urls;
    // Not owned: the caller of make_updater holds the object, and a pointer here dangles once that
    // is destroyed.
    std::vector<FakeUpdater*> updaters;
    bool install_result = true;
    UpdateRoad road = UpdateRoad::Install;
    std::optional<std::filesystem::path> resources;  // none: the shipped resources

    UpdateDialogServices services() {
        UpdateDialogServices s;
        s.open_url = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        s.critical = [this](QWidget*, const QString& title, const QString& text) { boxes.push_back({title, text}); };
        s.exec = [this](QDialog& dialog) {
            ++execs;
            if (on_exec) on_exec(dialog);
            // The same result whatever the hook did to the dialog.
            return int(QDialog::Rejected);
        };
        s.process_events = [this] {
            ++event_passes;
            if (on_events) on_events();
        };
        s.quit = [this] { ++quits; };
        s.peek_versions = [this] { return cached; };
        s.fetch_versions = [this](QObject*, std::function<void(VersionList)> callback) {
            pending_fetches.push_back(std::move(callback));
        };
        s.make_updater = [this](const std::string& url, QObject* parent) -> std::unique_ptr<UpdaterLink> {
            updater_urls.push_back(url);
            auto updater = std::make_unique<FakeUpdater>(*this, parent);
            // Noted before ownership passes to the caller.
            updaters.push_back(updater.get());
            return updater;
        };
        if (resources) {
            // Copied, so a later change of resources does not reach services already handed out.
            const std::filesystem::path root = *resources;
            s.resource_path = [root](std::string_view relative) { return root / std::filesystem::path(relative); };
        }
        s.road = road;
        return s;
    }
};

inline bool FakeUpdater::install_and_restart() {
    ++installs;
    return _world.install_result;
}

}  // namespace pelko::test
