#include "managers/download_worker.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "utils/https_client.h"
#include "utils/outside_text.h"
#include "utils/staged_file.h"
#include "managers/download_trust.h"
#include "managers/watcher_script.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

constexpr const char* TIMED_OUT_TEXT = "Download timed out. Please check your connection.";
constexpr const char* CONNECTION_TEXT = "Connection failed. Please check your internet.";

struct ParkedRegistry {
    std::mutex lock;
    std::vector<std::unique_ptr<DownloadWorker>> workers;
};

ParkedRegistry& parked() {
    static ParkedRegistry* registry = new ParkedRegistry();  // outlives every updater
    return *registry;
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

void reap(DownloadWorker* worker) {
    std::unique_ptr<DownloadWorker> owned;
    {
        std::lock_guard lock(parked().lock);
        auto& list = parked().workers;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->get() == worker) {
                owned = std::move(*it);
                list.erase(it);
                break;
            }
        }
    }
    if (owned) owned.release()->deleteLater();
}

// The open destination file, closed when it goes.
struct OutFile {
    detail::FileHandle fd = -1;
    ~OutFile() {
        if (fd >= 0) detail::close_file_quietly(fd);
    }
};

}  // namespace

std::optional<fs::path> download_ca_bundle() {
    for (const char* name : {"REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return fs::path(value);
    }
    return std::nullopt;
}

DownloadWorker::DownloadWorker(std::string url, fs::path dest_path, Options options)
    : _url(std::move(url)), _dest_path(std::move(dest_path)), _options(std::move(options)),
      _log(get_logger("managers.auto_updater")) {
    if (!_options.verifier) _options.verifier = default_installer_verifier();
    if (!_options.ca_file) _options.ca_file = download_ca_bundle();
}

DownloadWorker::~DownloadWorker() {
    // Owners park a running worker instead; this only guards against a slip.
    if (isRunning()) {
        cancel();
        wait();
    }
}

void DownloadWorker::run() {
    _log->info("[UPDATER] Starting download from {}", outside_text(_url));
    bool head_seen = false;
    bool opened = false;
    bool delivered = false;
    OutFile file;
    std::uint64_t announced = 0;
    std::uint64_t written = 0;
    std::uint64_t chunks = 0;
    bool cancelled_in_loop = false;
    std::optional<fs::path> trust = _options.ca_file;
    std::optional<fs::path> merged;  // this download's own file
    if (!trust && platform_merges_ca()) trust = merged = trusted_ca_bundle(_dest_path.parent_path(), platform_ca_sources());

    try {
        HttpsStreamRequest request;
        request.url = _url;
        request.connect_timeout_s = _options.connect_timeout_s;
        request.stall_s = _options.stall_s;
        if (_options.max_body_bytes > 0) request.max_body_bytes = _options.max_body_bytes;
        if (trust) request.ca_file = path_text(*trust);
        HttpsStreamHandler handler;
        handler.on_head = [&](const HttpsStreamHead& head) {
            head_seen = true;
            if (_is_cancelled()) return false;
            if (head.status < 200 || head.status > 299) return true;  // the client reports the status
            announced = head.content_length.value_or(0);
            // A fresh name in the user's own staging folder: created new, never through a link.
            file.fd = detail::create_new_file(_dest_path, 0600);
            opened = true;
            return true;
        };
        handler.on_chunk = [&](std::string_view chunk) {
            if (_is_cancelled()) {
                cancelled_in_loop = true;
                return false;
            }
            if (chunk.empty()) return true;
            detail::write_all(file.fd, _dest_path, chunk);
            written += chunk.size();
            ++chunks;
            if (_is_cancelled()) {
                cancelled_in_loop = true;
                return false;
            }
            if (announced > 0) {
                const double pct = static_cast<double>(written) / static_cast<double>(announced) * 100.0;
                Q_EMIT progress(static_cast<int>(std::min(99.0, std::trunc(pct))));
            } else if (chunks % 8 == 0) {
                Q_EMIT progress(10 + static_cast<int>(chunks % 80));
            }
            return true;
        };
        const HttpsStreamEnd end = https_get_stream(request, handler);
        if (cancelled_in_loop) _log->info("[UPDATER] Download cancelled");
        if (end == HttpsStreamEnd::Complete && !_is_cancelled()) {
            if (!opened) {  // a 2xx head always opens; this keeps the file rules in one place
                file.fd = detail::create_new_file(_dest_path, 0600);
                opened = true;
            }
            detail::close_file(std::exchange(file.fd, -1), _dest_path);
            _log->info("[UPDATER] Download complete: {}", path_text(_dest_path));
            if (!_is_cancelled()) {
                Q_EMIT verifying();
                const std::string verdict = _options.verifier->verify(_dest_path);
                if (!_is_cancelled()) {
                    if (verdict != SIGNATURE_VALID) {
                        remove_quietly(_dest_path);
                        Q_EMIT error(QString::fromStdString(signature_message(verdict)));
                    } else {
                        delivered = true;
                        Q_EMIT downloaded(QString::fromStdString(path_text(_dest_path)));
                    }
                }
            }
        }
    } catch (const HttpsError& e) {
        if (!_is_cancelled()) {
            switch (e.kind()) {
            case HttpsFailure::Timeout: Q_EMIT error(head_seen ? CONNECTION_TEXT : TIMED_OUT_TEXT); break;
            case HttpsFailure::Connect:
            case HttpsFailure::Tls: Q_EMIT error(CONNECTION_TEXT); break;
            case HttpsFailure::Status: Q_EMIT error(QString("Download failed: HTTP %1").arg(e.status())); break;
            default:
                _log->error("[UPDATER] Download error: {}", e.what());
                Q_EMIT error(QString::fromStdString(std::string("Download failed: ") + e.what()));
            }
        }
    } catch (const std::exception& e) {
        if (!_is_cancelled()) {
            _log->error("[UPDATER] Download error: {}", e.what());
            Q_EMIT error(QString::fromStdString(std::string("Download failed: ") + e.what()));
        }
    }
    if (file.fd >= 0) detail::close_file_quietly(std::exchange(file.fd, -1));
    if (opened && (_is_cancelled() || !delivered)) remove_quietly(_dest_path);
    if (merged) remove_quietly(*merged);
}

void park_worker(std::unique_ptr<DownloadWorker> worker) {
    DownloadWorker* raw = worker.get();
    std::size_t count = 0;
    {
        std::lock_guard lock(parked().lock);
        parked().workers.push_back(std::move(worker));
    }
    QObject::connect(raw, &QThread::finished, raw, [raw] { reap(raw); }, Qt::QueuedConnection);
    if (!raw->isRunning()) reap(raw);  // it ended before the connection was made
    {
        std::lock_guard lock(parked().lock);
        count = parked().workers.size();
    }
    get_logger("managers.auto_updater")
        ->warn("[UPDATER] Download thread parked until it exits ({} parked)", count);
}

std::vector<DownloadWorker*> parked_threads() {
    std::lock_guard lock(parked().lock);
    std::vector<DownloadWorker*> out;
    for (const auto& w : parked().workers)
        if (w->isRunning()) out.push_back(w.get());
    return out;
}

bool wait_parked_threads(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (DownloadWorker* w : parked_threads()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !w->wait(static_cast<unsigned long>(left.count()))) return false;
    }
    return true;
}

}  // namespace pelko
