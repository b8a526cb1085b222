/*
 * Fetches the sample day on a worker thread and files it under a name built from its contents.
 * run() streams the HTTPS body through a ChunkSink into a staging file, checks it there, and
 * repeats the same steps with a local file when the network attempt fails. The exception type
 * steers the flow: AnswerFailed leads to the local file, Cancelled ends in silence, and other
 * exceptions end in the error signal. rename_sample_file is a separate, later step that opens the
 * finished file, so it belongs after download_finished.
 */
#include "gui/dialogs/sample_download.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "core/instruments.h"
#include "core/logger.h"
#include "core/market_time.h"
#include "core/resource_path.h"
#include "core/utc_time.h"
#include "data/history_files.h"
#include "data/history_library.h"
#include "data/sqlite_db.h"
#include "utils/https_client.h"
#include "utils/staged_file.h"
#include "version.h"

namespace pelko {

namespace fs = std::filesystem;

namespace {

const Logger& log() { return sample_log(); }

// SQLite finds these side files by name alone: one left beside a new database of the same name
// could be taken for its own. Both the staging and the rename use this list.
const std::vector<std::string> DATABASE_SIBLINGS = {"-journal", "-wal", "-shm"};
// The staging files of unfinished downloads, so that a start after a crash removes them.
constexpr const char* UNFINISHED_DOWNLOADS_RECORD = ".unfinished_sample_downloads.json";

// The download stopped on a cancel: nothing is reported.
struct Cancelled final : std::exception {
    // The type derives from std::exception, so run() has to catch it ahead of its general handler;
    // otherwise a cancel would be reported as an error.
    const char* what() const noexcept override { return "cancelled"; }
};

// The network gave no sample: no answer, a refusal, a cut or oversized body, or one that failed
// its check. Failures of this machine (a folder that cannot be written) are not of this kind.
struct AnswerFailed final : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The body's writer: the file opened at the first byte, chunks of at most 8192 bytes, the
// cancel flag looked at before each, progress against the announced size, the cap.
class ChunkSink final {
public:
    // The flag is held by reference, so it must outlive the sink; run() passes the thread object's
    // own member.
    ChunkSink(const fs::path& file, const std::atomic<bool>& cancelled, std::uint64_t max_bytes,
              std::function<void(int)> progress)
        : _file(file), _cancelled(cancelled), _max_bytes(max_bytes), _progress(std::move(progress)) {}

    // A size of 0 stands for unknown: write() then reports no progress.
    void announce(std::uint64_t size) { _announced = size; }
    std::uint64_t written() const { return _written; }
    bool started() const { return _started; }

    // False once cancelled.
    bool write(std::string_view bytes) {
        // Splits whatever size the source hands over, so the flag is looked at between pieces too:
        // 20000 bytes become 8192, 8192 and 3616.
        while (!bytes.empty()) {
            if (_cancelled.load()) return false;
            const std::string_view piece = bytes.substr(0, SAMPLE_CHUNK_BYTES);
            bytes.remove_prefix(piece.size());
            // Opening only when there is a byte to write keeps started() false for an empty body,
            // which is how run() tells one from a real download.
            if (!_started) {
                _out.open(_file, std::ios::binary | std::ios::trunc);
                if (!_out) throw std::runtime_error("cannot write " + _file.filename().string());
                _started = true;
            }
            // Tested before the write, so the file never grows past the cap; a body of exactly the
            // cap passes. With a cap of 10000, pieces of 8192 and 1808 fit and one more byte
            // throws.
            if (_written + piece.size() > _max_bytes)
                throw AnswerFailed(fmt::format("the sample is larger than {} MiB", _max_bytes / (1024 * 1024)));
            _out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            if (!_out) throw std::runtime_error("cannot write " + _file.filename().string());
            _written += piece.size();
            // Integer division rounds down: of 20000 announced bytes, 8192 written gives 40 and
            // 16384 gives 81. The test for a size above 0 also prevents a division by zero.
            if (_announced > 0) _progress(static_cast<int>(_written * 100 / _announced));
        }
        return true;
    }

    // Closing by hand brings a failed final flush to light, for example on a full disk; the
    // stream's destructor would swallow it. Does nothing when no byte ever arrived.
    void close() {
        if (!_out.is_open()) return;
        _out.close();
        if (_out.fail()) throw std::runtime_error("cannot write " + _file.filename().string());
    }

private:
    fs::path _file;
    const std::atomic<bool>& _cancelled;
    std::uint64_t _max_bytes;
    std::function<void(int)> _progress;
    std::ofstream _out;
    std::uint64_t _announced = 0;
    std::uint64_t _written = 0;
    bool _started = false;
};

// Streams a local file through the sink; false when cancelled.
bool stream_file(const fs::path& source, ChunkSink& sink) {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + source.filename().string());
    std::error_code ec;
    const auto size = fs::file_size(source, ec);
    // A size that cannot be read only costs the progress reports; the copy goes on.
    sink.announce(ec ? 0 : size);
    std::string buffer(SAMPLE_CHUNK_BYTES, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the fail bit, yet its bytes still count. A
        // file of 10000 bytes gives 8192 and then 1808; one of exactly 8192 gives a full read and
        // then 0, which ends the loop.
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        if (!sink.write(std::string_view(buffer.data(), n))) return false;
    }
    // Only a real I/O fault is an error here, since reaching the end also leaves the stream in a
    // failed state.
    if (in.bad()) throw std::runtime_error("cannot read " + source.filename().string());
    return true;
}

std::string ddmmyyyy(const date::year_month_day& d) { return history_files::ddmmyyyy(d); }

}  // namespace

const Logger& sample_log() {
    // The logger is allocated once and never deleted, so the reference stays valid even for code
    // that logs during program exit.
    static const Logger& logger = *new Logger(get_logger(SAMPLE_LOGGER));
    return logger;
}

std::string sample_data_url() { return development_url("TL_PELKO_SAMPLE_URL", URL_SAMPLE_DATA); }

fs::path shipped_sample_path() { return detail::program_dir() / "sample" / SHIPPED_SAMPLE_NAME; }

// "a/b.db" gives "b.db"; an address that ends in "/" gives an empty string.
std::string download_file_name(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// The cheap tests run first, so SQLite opens only a file of acceptable size with the right header.
// The cap here is the fixed constant, whatever max_bytes a download was given.
void check_sample_file(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) throw std::runtime_error("cannot read the sample: " + ec.message());
    if (size > SAMPLE_MAX_BYTES) throw std::runtime_error("the sample is larger than 512 MiB");
    {
        // The inner block closes this stream before SQLite opens the same file.
        char header[16] = {};
        std::ifstream in(path, std::ios::binary);
        in.read(header, sizeof header);
        // The count is tested first, so a file shorter than 16 bytes is refused. The header's last
        // byte is a NUL, hence memcmp with a length rather than a string comparison.
        if (in.gcount() != sizeof header || std::memcmp(header, "SQLite format 3\0", 16) != 0)
            throw std::runtime_error("the sample is not an SQLite database");
    }
    std::string verdict;
    try {
        sql::Database db(path, sql::OpenMode::ReadOnly, 5000);
        db.set_defensive();
        // A sound database answers with the single row "ok"; otherwise the rows describe problems,
        // and the first one becomes the verdict.
        const auto rows = db.query_rows("PRAGMA quick_check");
        verdict = rows.empty() ? "no answer" : sql::as_text(rows.front().at(0)).value_or("no answer");
        db.close();
    } catch (const std::exception& e) {
        // A file that SQLite cannot open or read ends in the same "failed its check" message as
        // one that answers with a problem.
        verdict = e.what();
    }
    if (verdict != "ok") throw std::runtime_error("the sample failed its check: " + verdict);
}

// ================================================================ DownloadThread

DownloadThread::DownloadThread(QString url, fs::path dest_path, DownloadThreadOptions options)
    : _url(std::move(url)), _dest_path(std::move(dest_path)), _options(std::move(options)) {
    if (_options.shipped_file.empty()) _options.shipped_file = shipped_sample_path();
}

DownloadThread::~DownloadThread() {
    // Never destroyed while running: the owner keeps it until it has ended.
    if (isRunning()) {
        // Without the cancel, wait() could block for the rest of the download. The wait has to
        // happen here, while the members that run() uses still exist.
        cancel();
        wait();
    }
}

void DownloadThread::run() {
    try {
        const fs::path folder = _dest_path.parent_path();
        // Declared before the staging options, which keep a pointer to it; it must live through
        // both staged writes below.
        const StagingRecord record(folder / UNFINISHED_DOWNLOADS_RECORD);
        if (const int removed = record.sweep(); removed > 0)
            log()->info("[SAMPLE] Removed {} unfinished download(s)", removed);
        const StagedWriteOptions staging{.sibling_suffixes = DATABASE_SIBLINGS, .mode = 0644, .record = &record};
        // Every refusal of the answer is the network's: its words go to the log with the fallback.
        const auto checked = [](const fs::path& file) {
            try {
                check_sample_file(file);
            } catch (const std::exception& e) {
                throw AnswerFailed(e.what());
            }
        };

        try {
            // Carries a stop out of the stream call, so that it can be turned into Cancelled once
            // the file is closed.
            bool stopped = false;
            write_through_staging(
                _dest_path,
                [&](const fs::path& file) {
                    ChunkSink sink(file, _cancelled, _options.max_bytes, [this](int p) { emit progress(p); });
                    try {
                        HttpsStreamRequest request;
                        request.url = _url.toStdString();
                        request.connect_timeout_s = _options.timeout_s;
                        request.stall_s = _options.timeout_s;
                        request.max_body_bytes = _options.max_bytes;
                        request.chunk_bytes = SAMPLE_CHUNK_BYTES;
                        request.ca_file = _options.ca_file;
                        HttpsStreamHandler handler;
                        handler.on_head = [&](const HttpsStreamHead& head) {
                            // An answer without a length is accepted; the download then runs
                            // without progress reports.
                            if (head.content_length) sink.announce(*head.content_length);
                            return !_cancelled.load();
                        };
                        handler.on_chunk = [&](std::string_view bytes) { return sink.write(bytes); };
                        if (https_get_stream(request, handler) == HttpsStreamEnd::Stopped) stopped = true;
                    } catch (const HttpsError& e) {
                        // Only transport errors are converted. A disk error from the sink keeps
                        // its own type, so it skips the fallback and is reported.
                        throw AnswerFailed(e.what());
                    }
                    // Flushes the last buffered bytes before the check opens the file by its path.
                    sink.close();
                    // Thrown rather than returned: a normal return would send the partial file on
                    // to the check.
                    if (stopped) throw Cancelled();
                    if (!sink.started()) throw AnswerFailed("the sample download was empty");
                },
                checked, staging);
        } catch (const AnswerFailed& e) {
            // No answer, or one that is no sound sample (a captive portal's page, a cut body): the
            // shipped day stands in, so the card, the rename and the load see no difference.
            // A hidden card's failure is still reported, never covered by the shipped day.
            if (_cancelled.load()) throw;
            std::error_code ec;
            // With no shipped file, the network's own failure is rethrown and becomes the reported
            // error.
            if (!fs::is_regular_file(_options.shipped_file, ec)) throw;
            log()->warn("[SAMPLE] Download unavailable ({}) - using the bundled sample day", e.what());
            write_through_staging(
                _dest_path,
                [&](const fs::path& file) {
                    // A new sink counts from zero, so progress may drop back, say from 81 to 0,
                    // when the fallback starts.
                    ChunkSink sink(file, _cancelled, _options.max_bytes, [this](int p) { emit progress(p); });
                    const bool complete = stream_file(_options.shipped_file, sink);
                    sink.close();
                    if (!complete) throw Cancelled();
                    if (!sink.started()) throw std::runtime_error("the bundled sample day is empty");
                },
                [](const fs::path& file) { check_sample_file(file); }, staging);
        }
        // Comes after either staged write has returned, so the receiver can open the path at once.
        emit download_finished(QString::fromStdString(_dest_path.string()));
    } catch (const Cancelled&) {
        // A cancel ends the thread without a word; the staging file is gone.
    } catch (const std::exception& e) {
        log()->error("[SAMPLE] Download failed: {}", e.what());
        emit error(QString::fromStdString(e.what()));
    }
}

int sweep_unfinished_sample_downloads(const fs::path& folder) {
    // The same record name as in run(), so this call and a later download clear the same
    // leftovers.
    const StagingRecord record(folder / UNFINISHED_DOWNLOADS_RECORD);
    const int removed = record.sweep();
    if (removed > 0) log()->info("[SAMPLE] Removed {} unfinished download(s)", removed);
    return removed;
}

// ================================================================ the rename

fs::path rename_sample_file(const fs::path& download_path, const std::vector<fs::path>& in_use) {
    try {
        std::optional<std::string> first;
        {
            // The block ends the connection before the rename below, because Windows can refuse to
            // rename a file that is open.
            sql::Database db(download_path, sql::OpenMode::ReadOnly, 5000);
            db.set_defensive();
            std::optional<sql::Value> v;
            try {
                // Ordered by id, so the row stored first decides the day, even if another row has
                // an earlier time.
                v = db.query_value("SELECT timestamp FROM snapshots ORDER BY id ASC LIMIT 1");
            } catch (...) {
                db.close();
                throw;
            }
            db.close();
            if (v) first = sql::as_text(*v);
        }
        if (!first || first->empty()) return download_path;

        const auto stamp = parse_utc(*first);
        // At most 40 characters of the file's text are copied into the log.
        if (!stamp) throw std::runtime_error("the first row's time '" + first->substr(0, 40) + "' is not a time");

        std::optional<std::string> instrument = history_library::read_instrument_from_db(download_path);
        if (!instrument) instrument = history_library::infer_instrument_from_db(download_path);
        if (!instrument) {
            log()->warn("[SAMPLE] Could not detect instrument \xE2\x80\x94 defaulting to SPX");
            instrument = "SPX";
        }
        // Ticker and feed are read from the downloaded file and end up in a file name, so both
        // pass through a sanitizer.
        const std::string ticker = history_files::sanitize_instrument_id(*instrument);
        std::string feed = history_files::sanitize_feed(history_library::read_feed_from_db(download_path));
        // The unsigned char parameter matters: toupper is undefined for negative values, which a
        // plain char can hold.
        std::transform(feed.begin(), feed.end(), feed.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });

        // The day the row belongs to on its exchange's calendar, not its UTC date.
        const InstrumentRegistry& registry = get_registry();
        // A ticker the registry does not know gets a default session, so a day can still be worked
        // out.
        const MarketSession session = registry.contains(ticker) ? registry.get(ticker).market_session() : MarketSession{};
        const date::year_month_day day = trading_day_of(Moment(*stamp), SessionRef(session));

        // SPX from the IBKR feed on 5 March 2024 gives "SPX_Pelko_IBKR_05032024_sample.db".
        const std::string new_name = ticker + "_Pelko_" + feed + "_" + ddmmyyyy(day) + "_sample.db";
        const fs::path target = download_path.parent_path() / new_name;
        // Must come before the removals below, which would otherwise delete the side files of the
        // download itself.
        if (history_files::same_file(target, download_path)) return download_path;
        // Only a file that is there can be open: a name the store keeps for a file that went
        // (Delete ALL took it) holds nothing to disturb.
        std::error_code there;
        if (fs::exists(fs::symlink_status(target, there))) {
            for (const fs::path& open : in_use) {
                if (!open.empty() && history_files::same_file(target, open))
                    throw std::runtime_error(new_name + " is open for replay");
            }
        }
        std::error_code ec;
        // Side files of the file being replaced go first, so they cannot be paired with the new
        // database. Removing one that does not exist is no error.
        for (const std::string& suffix : DATABASE_SIBLINGS) {
            fs::remove(fs::path(target.string() + suffix), ec);
            if (ec) throw std::runtime_error("cannot remove " + new_name + suffix + ": " + ec.message());
        }
        fs::rename(download_path, target, ec);
        if (ec) throw std::runtime_error("cannot rename to " + new_name + ": " + ec.message());
        log()->info("[SAMPLE] Renamed to {} (instrument: {})", new_name, ticker);
        return target;
    } catch (const std::exception& e) {
        log()->warn("[SAMPLE] Could not rename file: {}", e.what());
        return download_path;
    }
}

}  // namespace pelko
