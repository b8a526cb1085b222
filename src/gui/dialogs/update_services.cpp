#include "gui/dialogs/update_services.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QMessageBox>

#include "core/resource_path.h"
#include "managers/auto_updater.h"
#include "managers/updater_platform.h"

namespace pelko {

namespace {

class AutoUpdaterLink final : public UpdaterLink {
public:
    AutoUpdaterLink(const std::string& download_url, QObject* parent)
        : UpdaterLink(parent), _updater(new AutoUpdater(download_url, this)) {
        connect(_updater, &AutoUpdater::download_progress, this, &UpdaterLink::download_progress);
        connect(_updater, &AutoUpdater::download_complete, this, &UpdaterLink::download_complete);
        connect(_updater, &AutoUpdater::download_error, this, &UpdaterLink::download_error);
        connect(_updater, &AutoUpdater::update_ready, this, &UpdaterLink::update_ready);
    }
    void start_download() override { _updater->start_download(); }
    void cancel_download() override { _updater->cancel_download(); }
    bool install_and_restart() override { return _updater->install_and_restart(); }

private:
    AutoUpdater* _updater;  // a child of this link
};

}  // namespace

std::unique_ptr<UpdaterLink> make_auto_updater_link(const std::string& download_url, QObject* parent) {
    return std::make_unique<AutoUpdaterLink>(download_url, parent);
}

UpdateRoad default_update_road() {
    // Installing in place needs the restart watcher, which only Windows runs.
    return platform_runs_watcher() ? UpdateRoad::Install : UpdateRoad::ReleasePage;
}

UpdateDialogServices UpdateDialogServices::with_defaults() const {
    UpdateDialogServices s = *this;
    if (!s.open_url) s.open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!s.critical)
        s.critical = [](QWidget* parent, const QString& title, const QString& text) {
            QMessageBox::critical(parent, title, text);
        };
    if (!s.exec) s.exec = [](QDialog& dialog) { return dialog.exec(); };
    if (!s.process_events) s.process_events = [] { QCoreApplication::processEvents(); };
    if (!s.quit)
        s.quit = [] {
            if (QCoreApplication::instance()) QCoreApplication::quit();
        };
    if (!s.peek_versions) s.peek_versions = [] { return update_checker().peek_available_versions(); };
    if (!s.fetch_versions)
        s.fetch_versions = [](QObject* context, std::function<void(VersionList)> callback) {
            update_checker().fetch_available_versions_async(context, std::move(callback));
        };
    if (!s.make_updater) s.make_updater = &make_auto_updater_link;
    if (!s.resource_path)
        s.resource_path = [](std::string_view relative) { return get_resource_path(std::filesystem::path(relative)); };
    if (!s.road) s.road = default_update_road();
    return s;
}

}  // namespace pelko
