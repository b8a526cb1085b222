#pragma once
// The demo offer's download: the sample day file fetched on a thread of its own into the history
// folder, and the rename that files it among the day files of the instrument and feed that
// recorded it.
//
// Sources, in order: the sample's address (in a development run a non-empty TL_PELKO_SAMPLE_URL
// takes its place), then the day recorded at build time beside the program. When the network
// gives no sound sample (no route, refused, TLS, a time-out, a status of 400 or more, a body cut
// short or too large, or one that fails the checks below, as a captive portal's page does) the
// shipped day is streamed through the same loop instead, so the card, the rename and the load see
// no difference; the reason goes to the log. Without a shipped day the download fails.
//
// Nothing half-written ever carries the download's name: the body goes to a staging file in the
// history folder (listed in a small record, so that a start after a crash removes it:
// sweep_unfinished_sample_downloads), and is renamed to the download name only after it passed
// the size cap, the SQLite header and a read-only structural check. A cancel or a failure
// removes the staging file.
//
// Threads: `DownloadThread` is built, started and cancelled on the GUI thread; `run` is the
// thread's body, and the three signals are emitted on it (receivers on the GUI thread get them
// queued). `_cancelled` is the one shared state, an atomic looked at before every chunk.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QThread>

namespace spdlog {
class logger;
}

namespace pelko {

// The logger of the overlay and its download.
inline constexpr const char* SAMPLE_LOGGER = "gui.empty_state_overlay";
const std::shared_ptr<spdlog::logger>& sample_log();
inline constexpr std::size_t SAMPLE_CHUNK_BYTES = 8192;
inline constexpr std::uint64_t SAMPLE_MAX_BYTES = 512ull * 1024ull * 1024ull;
inline constexpr double SAMPLE_TIMEOUT_S = 30.0;
// The shipped day's file name, in the "sample" folder beside the program.
inline constexpr const char* SHIPPED_SAMPLE_NAME = "Pelko_GEX_Historical_Data_Sample.db";

// The address to fetch: URL_SAMPLE_DATA, or in a development run a non-empty TL_PELKO_SAMPLE_URL.
std::string sample_data_url();
// The day recorded at build time: the program's folder / "sample" / SHIPPED_SAMPLE_NAME.
std::filesystem::path shipped_sample_path();
// The text after the last "/" of an address (the whole text when it has none).
std::string download_file_name(const std::string& url);

// The checks a finished body passes before it takes the download name: at most SAMPLE_MAX_BYTES,
// the SQLite header, and "ok" from a read-only PRAGMA quick_check. Throws std::runtime_error.
void check_sample_file(const std::filesystem::path& path);

// Removes the staging files (and their record) that downloads of a process no longer running
// left in `folder`; the program's start calls it on the history folder. Answers how many went.
int sweep_unfinished_sample_downloads(const std::filesystem::path& folder);

struct DownloadThreadOptions {
    // The day streamed when the network fails first; empty: shipped_sample_path().
    std::filesystem::path shipped_file;
    double timeout_s = SAMPLE_TIMEOUT_S;   // the connect, and each wait for data
    std::uint64_t max_bytes = SAMPLE_MAX_BYTES;
    std::string ca_file;                   // tests' throw-away CA; empty: the system store
};

class DownloadThread final : public QThread {
    Q_OBJECT

public:
    DownloadThread(QString url, std::filesystem::path dest_path, DownloadThreadOptions options = {});
    ~DownloadThread() override;

    const QString& url() const { return _url; }
    const std::filesystem::path& dest_path() const { return _dest_path; }
    // Sets the flag and returns at once; the thread stops at its next chunk, silently.
    void cancel() { _cancelled.store(true); }
    bool cancelled() const { return _cancelled.load(); }

signals:
    // Whole percent of the announced size written so far; only when a size was announced.
    void progress(int percent);
    // The complete, checked file under the download name.
    void download_finished(const QString& path);
    void error(const QString& message);

protected:
    void run() override;

private:
    QString _url;
    std::filesystem::path _dest_path;
    DownloadThreadOptions _options;
    std::atomic<bool> _cancelled{false};
};

// The rename (synchronous, on the GUI thread). The new name is
// "{TICKER}_Pelko_{FEED}_{DDMMYYYY}_sample.db" in the download's folder: the ticker from the
// file's metadata (else inferred from its data, else "SPX"), the feed from its metadata ("IBKR"
// when missing), the date the trading day of its first row on the instrument's calendar. A file
// of the new name is replaced, with its journals, unless it is one of `in_use` (a file the
// history store holds open): then the download keeps its name. Any failure is logged and answers
// `download_path`; an empty snapshots table answers it silently.
std::filesystem::path rename_sample_file(const std::filesystem::path& download_path,
                                         const std::vector<std::filesystem::path>& in_use = {});

}  // namespace pelko
