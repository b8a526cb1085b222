#pragma once
// One in-app update from the download to the restart: the installer of one chosen version goes
// into the user's private staging folder through a DownloadWorker (which also verifies it), and
// install_and_restart hands it to the restart watcher, a detached hidden PowerShell process that
// outlives the application. Off Windows nothing is ever run: the verifier answers "unavailable",
// so no installer is kept, and the watcher cannot start.
//
// The staging folder lies under the user's cache location, mode 0700; a link or someone else's
// folder in its place is refused. The installer's name never comes from the server.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "core/logger.h"
#include "managers/download_worker.h"

namespace pelko {

inline constexpr const char* UPDATE_STAGING_NAME = "Tallmere-Pelko-Update";
inline constexpr int CANCEL_WAIT_MS = 250;

// The per-user staging folder: the cache location joined with "Tallmere-Pelko-Update".
std::filesystem::path update_staging_dir();

// "Tallmere-Pelko-Setup-" + 8 lower-case hexadecimal digits (4 bytes of a secure random
// source) + ".exe".
std::string fresh_installer_name();

// The watcher script for `installer` from this very process (its id, image, folder and install
// kind), logging into `logs_dir`.
std::string watcher_script_for(const std::filesystem::path& installer, const std::filesystem::path& logs_dir);

// Starts the watcher's process detached (start_detached_child unless a test sets another).
using StartDetached = std::function<bool(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                         std::string& error)>;

struct AutoUpdaterOptions {
    std::filesystem::path staging_dir;  // update_staging_dir() unless set
    std::filesystem::path logs_dir;     // get_logs_dir() at use unless set
    DownloadWorker::Options worker;
    int cancel_wait_ms = CANCEL_WAIT_MS;
    StartDetached start_detached;  // start_detached_child unless set
    std::filesystem::path powershell;  // powershell_exe() unless set
};

class AutoUpdater final : public QObject {
    Q_OBJECT
public:
    using Options = AutoUpdaterOptions;

    explicit AutoUpdater(std::string download_url, QObject* parent = nullptr, Options options = {});
    ~AutoUpdater() override;

    const std::string& download_url() const { return _download_url; }
    const std::filesystem::path& temp_dir() const { return _temp_dir; }
    const std::optional<std::filesystem::path>& installer_path() const { return _installer_path; }

    void start_download();
    void cancel_download();
    // True when the watcher runs: the caller must now close the application the normal way.
    bool install_and_restart();
    static bool is_all_users_install();

Q_SIGNALS:
    void download_progress(int percent);
    void download_complete();
    void download_error(const QString& text);
    void update_ready();

private:
    friend struct AutoUpdaterProbe;
    std::string _build_watcher_script() const;
    void _on_download_finished(const QString& path);
    std::filesystem::path _logs_dir() const;

    std::string _download_url;
    std::filesystem::path _temp_dir;
    std::optional<std::filesystem::path> _installer_path;
    std::unique_ptr<DownloadWorker> _worker;
    Options _options;
    Logger _log;
};

}  // namespace pelko
