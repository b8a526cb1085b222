#include "managers/auto_updater.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStandardPaths>

#include "core/resource_path.h"
#include "managers/installer_verifier.h"
#include "managers/updater_platform.h"
#include "managers/watcher_script.h"
#include "utils/staged_file.h"

namespace fs = std::filesystem;

namespace pelko {

fs::path update_staging_dir() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    fs::path base = cache.isEmpty() ? fs::temp_directory_path() : fs::path(cache.toStdU16String());
    return base / UPDATE_STAGING_NAME;
}

std::string fresh_installer_name() {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(QRandomGenerator::system()->generate()));
    return std::string("Tallmere-Pelko-Setup-") + digits + ".exe";
}

std::string watcher_script_for(const fs::path& installer, const fs::path& logs_dir) {
    WatcherInputs in;
    in.log_file = logs_dir / WATCHER_LOG_NAME;
    in.pid = QCoreApplication::applicationPid();
    in.all_users = pelko::is_all_users_install();
    in.installer = installer;
    in.thumbprints = pinned_thumbprints();
    in.exe = app_executable();
    in.workdir = in.exe.parent_path();
    return build_watcher_script(in);
}

AutoUpdater::AutoUpdater(std::string download_url, QObject* parent, Options options)
    : QObject(parent), _download_url(std::move(download_url)), _options(std::move(options)),
      _log(get_logger("managers.auto_updater")) {
    _temp_dir = _options.staging_dir.empty() ? update_staging_dir() : _options.staging_dir;
    if (!_options.start_detached) _options.start_detached = &start_detached_child;
    if (_options.powershell.empty()) _options.powershell = powershell_exe();
}

AutoUpdater::~AutoUpdater() {
    // A running thread is never destroyed: it is cancelled and, if it lingers, parked.
    if (_worker && _worker->isRunning()) {
        _worker->cancel();
        park_worker(std::move(_worker));
    }
}

bool AutoUpdater::is_all_users_install() { return pelko::is_all_users_install(); }

fs::path AutoUpdater::_logs_dir() const { return _options.logs_dir.empty() ? get_logs_dir() : _options.logs_dir; }

void AutoUpdater::start_download() {
    cancel_download();
    try {
        prepare_private_dir(_temp_dir);
    } catch (const std::exception& e) {
        _log->error("[UPDATER] Cannot create temp directory: {}", e.what());
        Q_EMIT download_error(QString("Cannot create temporary directory:\n") + QString::fromStdString(e.what()));
        return;
    }
    _installer_path = _temp_dir / fresh_installer_name();
    _worker = std::make_unique<DownloadWorker>(_download_url, *_installer_path, _options.worker);
    connect(_worker.get(), &DownloadWorker::progress, this, &AutoUpdater::download_progress);
    connect(_worker.get(), &DownloadWorker::verifying, this, &AutoUpdater::download_complete);
    connect(_worker.get(), &DownloadWorker::downloaded, this, &AutoUpdater::_on_download_finished);
    connect(_worker.get(), &DownloadWorker::error, this, &AutoUpdater::download_error);
    _worker->start();
}

void AutoUpdater::cancel_download() {
    if (!_worker || !_worker->isRunning()) return;
    _worker->cancel();
    // A cancelled worker emits nothing more; drop what it queued before it saw the flag.
    _worker->disconnect(this);
    if (_worker->wait(static_cast<unsigned long>(_options.cancel_wait_ms))) return;
    park_worker(std::move(_worker));
}

void AutoUpdater::_on_download_finished(const QString&) {
    _log->info("[UPDATER] Signature verified, update ready to install");
    Q_EMIT update_ready();
}

std::string AutoUpdater::_build_watcher_script() const {
    return watcher_script_for(_installer_path.value_or(_temp_dir / "Tallmere-Pelko-Setup.exe"), _logs_dir());
}

bool AutoUpdater::install_and_restart() {
    std::error_code ec;
    if (!_installer_path || !fs::is_regular_file(fs::symlink_status(*_installer_path, ec))) {
        _log->error("[UPDATER] No downloaded installer to run");
        return false;
    }
    const fs::path script = _temp_dir / WATCHER_SCRIPT_NAME;
    try {
        prepare_private_dir(_temp_dir);
        const std::string bytes = watcher_script_file_bytes(_build_watcher_script());
        fs::remove(script);  // an earlier script; removes a link itself, never its target
        const detail::FileHandle fd = detail::create_new_file(script, 0600);
        try {
            detail::write_all(fd, script, bytes);
            detail::close_file(fd, script);
        } catch (...) {
            detail::close_file_quietly(fd);
            throw;
        }
    } catch (const std::exception& e) {
        _log->error("[UPDATER] Cannot write watcher script: {}", e.what());
        return false;
    }
    std::string error;
    const fs::path& powershell = _options.powershell;
    const std::vector<std::string> args = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-WindowStyle",
                                           "Hidden",     "-File",            path_text(script)};
    if (powershell.empty()) {
        error = "Windows PowerShell is not available on this platform";
    } else if (_options.start_detached(powershell, args, error)) {
        _log->info("[UPDATER] Restart watcher launched; app will close shortly");
        return true;
    }
    _log->error("[UPDATER] Failed to launch restart watcher: {}", error);
    return false;
}

}  // namespace pelko
