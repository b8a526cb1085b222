#pragma once
// What the About and update dialogs ask of the world outside them: the browser, modal message
// boxes, a nested modal run, the event loop, the application's quit, the version list and the
// installer's updater. Each is a replaceable function, so tests drive both dialogs headless with
// fakes; an empty member takes the system's own behaviour (with_defaults).
//
// The road decides what the update dialog's action does: install in place (Windows, through the
// updater's restart watcher) or open the release page in the browser (elsewhere: nothing is
// downloaded or run). It is a construction setting so that either road can be driven anywhere.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>
#include <QString>
#include <QUrl>

#include "managers/update_checker.h"

class QDialog;
class QWidget;

namespace pelko {

// The one updater a dialog drives. AutoUpdaterLink serves it with the real AutoUpdater; tests
// pass a fake that emits the four signals when they choose.
class UpdaterLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start_download() = 0;
    virtual void cancel_download() = 0;
    virtual bool install_and_restart() = 0;

Q_SIGNALS:
    void download_progress(int percent);
    void download_complete();
    void download_error(const QString& text);
    void update_ready();
};

// The real updater behind the link, its signals passed on unchanged.
std::unique_ptr<UpdaterLink> make_auto_updater_link(const std::string& download_url, QObject* parent);

enum class UpdateRoad { Install, ReleasePage };

// Install where the restart watcher runs (Windows), the release page elsewhere.
UpdateRoad default_update_road();

struct UpdateDialogServices {
    std::function<bool(const QUrl&)> open_url;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> critical;
    // Runs a dialog modally from inside a click handler; the result is what exec() returns.
    std::function<int(QDialog&)> exec;
    std::function<void()> process_events;
    std::function<void()> quit;
    std::function<std::optional<VersionList>()> peek_versions;
    // The callback runs on the GUI thread, and not at all once `context` is gone.
    std::function<void(QObject* context, std::function<void(VersionList)> callback)> fetch_versions;
    std::function<std::unique_ptr<UpdaterLink>(const std::string& download_url, QObject* parent)> make_updater;
    std::function<std::filesystem::path(std::string_view relative)> resource_path;
    std::optional<UpdateRoad> road;

    // This set with every empty member filled by the system's own behaviour.
    UpdateDialogServices with_defaults() const;
};

}  // namespace pelko
