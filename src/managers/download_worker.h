#pragma once
// One installer download on a thread of its own: the body is streamed to its file as it arrives
// (never held in memory), progress is reported, and the finished file is handed to the installer
// verifier; only a file it calls valid is handed on. A failed, rejected or cancelled download
// leaves no file.
//
// A cancel only sets a flag: the transfer sees it at the next piece, a silent peer at the stall
// bound, a connect at its time-out. A cancelled thread that outlives its owner's short wait is
// parked (kept, listed for the exit wait) and reaped when it ends; nothing ever destroys a
// running thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QThread>

#include "core/logger.h"
#include "managers/installer_verifier.h"

namespace pelko {

inline constexpr double DOWNLOAD_CONNECT_TIMEOUT_S = 30.0;
inline constexpr double DOWNLOAD_STALL_S = 20.0;

// The download's trust: the bundle REQUESTS_CA_BUNDLE or else CURL_CA_BUNDLE names (a non-empty
// value), else none, which is the client's default trust (the system store; on Windows with the
// Windows roots).
std::optional<std::filesystem::path> download_ca_bundle();

struct DownloadWorkerOptions {
    double connect_timeout_s = DOWNLOAD_CONNECT_TIMEOUT_S;
    double stall_s = DOWNLOAD_STALL_S;
    std::shared_ptr<InstallerVerifier> verifier;  // the default verifier unless set
    // download_ca_bundle() unless set; when that names none, on Windows this download's own
    // merged CA file (trusted_ca_bundle), deleted when the download ends.
    std::optional<std::filesystem::path> ca_file;
    std::uint64_t max_body_bytes = 0;              // the client's cap unless set
};

class DownloadWorker final : public QThread {
    Q_OBJECT
public:
    using Options = DownloadWorkerOptions;

    DownloadWorker(std::string url, std::filesystem::path dest_path, Options options = {});
    ~DownloadWorker() override;

    const std::string& url() const { return _url; }
    const std::filesystem::path& dest_path() const { return _dest_path; }
    // Sets the flag and returns at once; any thread.
    void cancel() { _cancelled.store(true); }

Q_SIGNALS:
    void progress(int percent);
    void verifying();
    void downloaded(const QString& path);
    void error(const QString& text);

protected:
    void run() override;

private:
    friend struct DownloadWorkerProbe;
    bool _is_cancelled() const { return _cancelled.load(); }

    std::string _url;
    std::filesystem::path _dest_path;
    Options _options;
    Logger _log;
    std::atomic<bool> _cancelled{false};
};

// Takes over a cancelled worker that still runs (GUI thread): kept until its thread ends, then
// deleted through the event loop.
void park_worker(std::unique_ptr<DownloadWorker> worker);
// The parked workers whose thread still runs.
std::vector<DownloadWorker*> parked_threads();
// Waits up to `timeout_ms` in all for the parked threads; true when none runs any more.
bool wait_parked_threads(int timeout_ms);

}  // namespace pelko
