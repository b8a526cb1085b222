#include "data/history_files.h"
#include "data/history_library.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <set>
#include <span>
#include <system_error>

#include <sys/stat.h>
#if defined(__linux__)
#include <fcntl.h>
#endif

#include <sqlite3.h>

#include <fmt/format.h>

#include "core/instruments.h"
#include "data/day_file_state.h"
#include "data/file_pool.h"
#include "data/history_schema.h"
#include "data/history_sessions.h"
#include "config/config_manager.h"
#include "core/literal.h"
#include "core/logger.h"
#include "utils/staged_file.h"

namespace pelko {
namespace fs = std::filesystem;

namespace {

using history_files::history_log;

using history_files::name_of;
using history_schema::table_exists;

std::optional<std::string> meta_text(sql::Database& db, std::string_view column) {
    // `column` is one of the two fixed meta columns named by the callers below.
    auto v = db.query_value("SELECT " + std::string(column) + " FROM meta WHERE id = 1");
    if (!v) return std::nullopt;
    return sql::as_text(*v);
}

// The smallest positive distance between the (at most 20 lowest) strikes of one snapshot.
std::optional<double> strike_step_of(sql::Database& db) {
    if (!table_exists(db, "strike_greeks")) return std::nullopt;
    auto id = db.query_value("SELECT id FROM snapshots LIMIT 1");
    if (!id) return std::nullopt;
    auto rows = db.query_rows(
        "SELECT DISTINCT strike FROM strike_greeks WHERE snapshot_id = ? ORDER BY strike LIMIT 20", {*id});
    std::vector<double> strikes;
    for (auto& r : rows) {
        if (auto s = sql::as_real(r.at(0))) strikes.push_back(*s);
    }
    std::optional<double> step;
    for (std::size_t i = 1; i < strikes.size(); ++i) {
        double d = strikes[i] - strikes[i - 1];
        if (d > 0 && (!step || d < *step)) step = d;
    }
    return step;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Ends a file's way when it goes out of scope.
struct EndWay {
    const fs::path& file;
    ~EndWay() { day_file_state::end_way(file); }
};

bool is_readonly_error(const std::string& message) {
    auto m = history_files::ascii_lower(message);
    return m.find("readonly") != std::string::npos || m.find("read-only") != std::string::npos;
}

}  // namespace

// ================================================================ provenance of any file

namespace history_library {

namespace {

// The instrument whose strike step and usual spot fit the file's first rows best.
std::optional<std::string> infer_instrument(sql::Database& db) {
    std::vector<double> spots;
    for (auto& r : db.query_rows("SELECT spot_price FROM snapshots ORDER BY id LIMIT 50")) {
        auto v = sql::as_real(r.at(0));
        if (v && *v > 0) spots.push_back(*v);
    }
    if (spots.empty()) return std::nullopt;
    std::sort(spots.begin(), spots.end());
    const double median = spots[spots.size() / 2];
    const std::optional<double> step = strike_step_of(db);

    const InstrumentConfig* best = nullptr;
    double best_distance = 0;
    for (const auto& inst : get_registry()) {
        const double inst_step = inst.options().strike_step();
        // A little slack over 0.01 so that a difference of exactly 0.01 survives rounding.
        if (step && std::abs(inst_step - *step) > 0.01 + 1e-9) continue;
        const double distance = std::abs(median - 200.0 * inst_step);
        if (!best || distance < best_distance) {
            best = &inst;
            best_distance = distance;
        }
    }
    if (!best) return std::nullopt;
    history_log()->info("[HISTORY] Inferred instrument '" + best->id() + "' from data (spot\u2248" +
                fmt::format("{:.0f}", median) + ", step=" + (step ? literal(*step) : std::string("None")) + ")");
    return best->id();
}

}  // namespace

Provenance provenance_of(const fs::path& db_path) {
    Provenance p;
    std::optional<sql::Database> db;
    try {
        db.emplace(history_sessions::open_untrusted(db_path, 0));
    } catch (const sql::SqliteError& e) {
        p.held = history_sessions::says_held(e.what());
        return p;
    } catch (...) {
        return p;
    }
    try {
        if (auto v = meta_text(*db, "ticker")) p.ticker = history_sessions::instrument_token(*v);
    } catch (...) {
    }
    try {
        if (auto v = meta_text(*db, "data_provider")) p.feed = history_sessions::feed_token(*v);
    } catch (...) {
    }
    return p;
}

std::optional<ProvenanceMemory::FileStamp> ProvenanceMemory::file_stamp(const fs::path& file) {
    // One stat, never an open: closing a descriptor of a day file drops this process's locks on it.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    const auto ns = [](const struct timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
    };
    return FileStamp{static_cast<std::uintmax_t>(st.st_size), ns(st.st_mtim), static_cast<std::uintmax_t>(st.st_dev),
                     static_cast<std::uintmax_t>(st.st_ino), ns(st.st_ctim)};
}

std::optional<ProvenanceMemory::Stamp> ProvenanceMemory::stamp_of(const fs::path& file) {
    const std::optional<FileStamp> own = file_stamp(file);
    if (!own) return std::nullopt;
    // Rows and the meta row may lie in the log before a checkpoint brings them into the file.
    return Stamp{*own, file_stamp(history_sessions::with_suffix(file, "-wal"))};
}

Provenance ProvenanceMemory::of(const fs::path& file) {
    // Taken before the read: a change while it runs makes the next look read the file again.
    std::optional<Stamp> stamp = stamp_of(file);
    if (stamp) {
        std::lock_guard lock(_lock);
        const auto it = _known.find(file);
        if (it != _known.end() && it->second.first == *stamp) return it->second.second;
    }
    Provenance p = _read(file);
    // SQLite run by root hands each log it opens back to the file's owner, which moves the log's
    // change time and nothing else: the read's own open is no change of the file.
    if (stamp && stamp->log) {
        if (const std::optional<Stamp> after = stamp_of(file); after && after->log) {
            Stamp same_but_log_ctime = *after;
            same_but_log_ctime.log->ctime_ns = stamp->log->ctime_ns;
            if (same_but_log_ctime == *stamp) stamp = after;
        }
    }
    std::lock_guard lock(_lock);
    // A held file says nothing of itself yet: it is read again at the next look.
    if (stamp && !p.held) {
        _known.insert_or_assign(file, std::make_pair(*stamp, p));
    } else {
        _known.erase(file);
    }
    return p;
}

void ProvenanceMemory::keep_only(const fs::path& folder, const std::vector<fs::path>& listed) {
    const std::set<fs::path> now(listed.begin(), listed.end());
    // Compared with a separator at the end, so that "dir" and "dir/" name the same folder.
    const fs::path dir = (folder / "").lexically_normal();
    std::lock_guard lock(_lock);
    for (auto it = _known.begin(); it != _known.end();) {
        if (!now.count(it->first) && (it->first.parent_path() / "").lexically_normal() == dir) {
            it = _known.erase(it);
        } else {
            ++it;
        }
    }
}

const std::shared_ptr<ProvenanceMemory>& ProvenanceMemory::process() {
    static const std::shared_ptr<ProvenanceMemory> memory = std::make_shared<ProvenanceMemory>();
    return memory;
}

std::optional<std::string> read_instrument_from_db(const fs::path& db_path) { return provenance_of(db_path).ticker; }

std::optional<std::string> read_feed_from_db(const fs::path& db_path) { return provenance_of(db_path).feed; }

std::optional<std::string> infer_instrument_from_db(const fs::path& db_path) {
    try {
        auto db = history_sessions::open_untrusted(db_path, 0);
        return infer_instrument(db);
    } catch (const std::exception& e) {
        history_log()->debug(std::string("[HISTORY] Could not infer instrument from data: ") + e.what());
        return std::nullopt;
    }
}

std::optional<std::string> instrument_id_of_file(const fs::path& file_path) {
    const std::string stem = file_path.stem().string();
    {
        std::vector<std::string> tokens;
        std::size_t start = 0;
        while (true) {
            auto pos = stem.find('_', start);
            tokens.push_back(stem.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
            if (pos == std::string::npos) break;
            start = pos + 1;
        }
        if (tokens.size() >= 2 && history_files::ascii_lower(tokens[1]) == "pelko" && !tokens[0].empty()) {
            return history_sessions::instrument_token(tokens[0]);
        }
    }
    if (auto token = provenance_of(file_path).ticker) return token;
    try {
        return infer_instrument_from_db(file_path);
    } catch (const std::exception& e) {
        history_log()->debug("[HISTORY] Could not infer instrument from " + history_sessions::escaped(name_of(file_path)) + ": " +
                     e.what());
        return std::nullopt;
    }
}

std::int64_t file_size_with_siblings(const fs::path& db_file) {
    std::int64_t total = 0;
    auto add = [&](const fs::path& p) {
        std::error_code ec;
        auto size = fs::file_size(p, ec);
        if (!ec) total += static_cast<std::int64_t>(size);
    };
    add(db_file);
    for (const char* s : history_sessions::SIBLING_SUFFIXES) add(history_sessions::with_suffix(db_file, s));
    return total;
}

void back_from_trash(const fs::path& landed, const fs::path& name) {
    const auto refused = [&](int err) {
        throw fs::filesystem_error("cannot put it back", landed, name, std::error_code(err, std::generic_category()));
    };
    bool renamed = false;
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, landed.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
        renamed = true;
    } else if (errno != EINVAL && errno != ENOSYS) {
        refused(errno);
    }
#endif
    if (!renamed) {
        // A file system that cannot refuse a replacement: the name is looked at just before.
        std::error_code ec;
        const fs::file_status at_name = fs::symlink_status(name, ec);
        if (!fs::status_known(at_name)) refused(ec.value());
        if (fs::exists(at_name)) refused(EEXIST);
        fs::rename(landed, name, ec);
        if (ec) refused(ec.value());
    }
    // The bin's record of what it holds: the freedesktop bin's "info/NAME.trashinfo" beside its
    // "files", Windows' "$I…" beside the "$R…" it moved.
    std::error_code ec;
    const fs::path folder = landed.parent_path();
    const std::string file_name = landed.filename().string();
    if (folder.filename() == "files") {
        fs::remove(folder.parent_path() / "info" / (file_name + ".trashinfo"), ec);
    } else if (file_name.rfind("$R", 0) == 0) {
        fs::remove(folder / ("$I" + file_name.substr(2)), ec);
    }
}

std::vector<SizedHistoryFile> history_files_with_sizes(const fs::path& dir) {
    const history_files::HistoryFolderListing listing = history_files::list_history_folder(dir);
    std::vector<SizedHistoryFile> out;
    out.reserve(listing.history_files.size());
    for (const fs::directory_entry& entry : listing.history_files) {
        SizedHistoryFile f{entry.path(), 0};
        std::error_code ec;
        const auto size = entry.file_size(ec);
        if (!ec) f.size_bytes += static_cast<std::int64_t>(size);
        const std::string name = name_of(entry.path());
        for (const char* suffix : history_sessions::SIBLING_SUFFIXES) {
            if (!listing.other_files.count(name + suffix)) continue;
            std::error_code sec;
            const auto sibling = fs::file_size(history_sessions::with_suffix(entry.path(), suffix), sec);
            if (!sec) f.size_bytes += static_cast<std::int64_t>(sibling);
        }
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace history_library

namespace detail {

// ================================================================ retention

namespace {

// The retention setting in days; none when no configuration store exists (nothing is deleted).
std::optional<long long> retention_days_of(
    const std::function<std::optional<nlohmann::ordered_json>()>& source) {
    std::optional<nlohmann::ordered_json> setting;
    if (source) {
        setting = source();
    } else if (has_config_manager()) {
        if (config::HISTORY_SETTINGS().contains("retention_days"))
            setting = config::HISTORY_SETTINGS().get("retention_days", nullptr);
    } else {
        return std::nullopt;
    }
    if (!setting) return static_cast<long long>(config::DEFAULT_RETENTION_DAYS);
    return setting->is_number() && !setting->is_boolean() ? static_cast<long long>(setting->get<double>()) : 0LL;
}

// SQLite's words when another connection holds a write transaction on the file (its lock, tried
// without waiting, is refused); none when it is free. The read of the ownership check does not
// see a writer: a file without a log is read as unchanging, and a reader of a log never waits for
// its writer. The lock is given back at once, and only a file about to be deleted is opened so.
std::optional<std::string> held_by_a_writer(const fs::path& file) {
    try {
        sql::Database db(file, sql::OpenMode::ReadWrite, /*busy_timeout_ms=*/0);
        db.exec("BEGIN IMMEDIATE");
        db.exec("ROLLBACK");
    } catch (const sql::SqliteError& e) {
        const int code = e.code() & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return std::string(e.what());
    }
    return std::nullopt;
}

using Runs = SessionLibrary::CleanupRuns;

// Says once in the library's life why an expired file is kept (`why`: after the file's name).
void say_kept(Runs& runs, const fs::path& file, const std::string& why, bool warn = false) {
    {
        std::lock_guard lock(runs.lock);
        if (!runs.kept.insert(file).second) return;
    }
    const std::string line = "[HISTORY] Keeping old file " + name_of(file) + why;
    if (warn) {
        history_log()->warn(line);
    } else {
        history_log()->info(line);
    }
}

// Whether retention may delete this expired file: only a day file of ours, or one that holds
// nothing, that no other connection is writing.
bool expired_file_may_go(Runs& runs, const fs::path& file) {
    using history_sessions::FileOwnership;
    std::string why;
    // No busy wait: a file another program holds is simply kept until the next pass.
    FileOwnership ownership = history_sessions::file_ownership(file, &why, /*busy_timeout_ms=*/0);
    if (ownership == FileOwnership::Ours || ownership == FileOwnership::Empty) {
        const auto held = held_by_a_writer(file);
        if (!held) return true;
        ownership = FileOwnership::Unknown;
        why = *held;
    }
    switch (ownership) {
        case FileOwnership::Missing: break;
        case FileOwnership::Foreign: say_kept(runs, file, ": not a day file of this program"); break;
        case FileOwnership::Unreadable: say_kept(runs, file, ": it cannot be read (" + why + ")", true); break;
        default: say_kept(runs, file, " for now: it could not be looked at (" + why + ")"); break;
    }
    return false;
}

// One expired file: looked at, then marked on its way, and only then removed with its siblings.
// True when it went.
bool remove_expired_file(Runs& runs, const fs::path& file, long long retention_days) {
    // Delete ALL moves it now: that move decides what becomes of it.
    if (day_file_state::on_its_way(file)) return false;
    if (!expired_file_may_go(runs, file)) return false;
    // Refused while a connection of this process has it open (a store views it, a writer writes
    // it): removed under it, the file would go on living only in that connection.
    if (!day_file_state::begin_way(file)) {
        if (!day_file_state::on_its_way(file)) {
            say_kept(runs, file, " for now: it is open in this program");
        }
        return false;
    }
    const EndWay end_way{file};
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) {
        history_log()->warn("[HISTORY] Could not delete old file " + name_of(file) + ": " + ec.message());
        return false;
    }
    for (const char* suffix : history_sessions::SIBLING_SUFFIXES) {
        std::error_code sec;
        fs::remove(history_sessions::with_suffix(file, suffix), sec);
        if (sec) history_log()->warn("[HISTORY] Could not delete " + name_of(file) + suffix + ": " + sec.message());
    }
    history_log()->info("[HISTORY] Deleted old file: " + name_of(file) + " (older than " +
                        std::to_string(retention_days) + " days)");
    return true;
}

void run_cleanup(const DayFiles& files, Runs& runs, TradingDay today_day, const fs::path& keep,
                 long long retention_days, const std::function<void(std::int64_t)>& before_file) {
    const date::sys_days today{today_day};
    const TradingDay cutoff{today - date::days{retention_days - 1}};
    std::vector<fs::path> expired;
    bool keeps_start_up_day = false;
    for (const auto& file : history_files::glob(files.data_dir(), files.pattern_for_instrument())) {
        const std::string stem = file.stem().string();
        const auto file_day = history_files::parse_date_from_new_filename(stem);
        if (!file_day || *file_day >= cutoff) continue;
        if (ends_with(stem, "_sample")) continue;
        if (file == keep) {
            keeps_start_up_day = true;
            continue;
        }
        expired.push_back(file);
    }
    {
        // A kept file gone since is said again should it ever come back; nothing is kept of it.
        std::set<fs::path> now(expired.begin(), expired.end());
        if (keeps_start_up_day) now.insert(keep);
        std::lock_guard lock(runs.lock);
        std::erase_if(runs.kept, [&](const fs::path& f) { return !now.count(f); });
    }
    // With no day inside the retention the start-up day is an expired one, and stays.
    if (keeps_start_up_day) say_kept(runs, keep, " for now: it is the day on screen");
    int deleted = 0;
    std::int64_t done = 0;
    for (const fs::path& file : expired) {
        if (before_file) before_file(done);
        {
            std::lock_guard lock(runs.lock);
            if (runs.stop) {
                history_log()->info("[HISTORY] Clean-up of old files stopped by the close: " +
                                    std::to_string(static_cast<std::int64_t>(expired.size()) - done) +
                                    " file(s) left for the next start");
                break;
            }
            runs.in_hand = true;
        }
        bool gone = false;
        try {
            gone = remove_expired_file(runs, file, retention_days);
        } catch (const std::exception& e) {
            history_log()->error("[HISTORY] Cleanup of " + name_of(file) + " failed: " + e.what());
        }
        {
            std::lock_guard lock(runs.lock);
            runs.in_hand = false;
        }
        runs.changed.notify_all();
        if (gone) ++deleted;
        ++done;
    }
    if (deleted > 0) history_log()->info("[HISTORY] Cleaned up " + std::to_string(deleted) + " old file(s)");
}

}  // namespace

std::function<void()> SessionLibrary::cleanup_job(TradingDay today, const fs::path& keep) const {
    std::optional<long long> retention_days;
    try {
        retention_days = retention_days_of(retention_days_source);
    } catch (const std::exception& e) {
        history_log()->error(std::string("[HISTORY] Cleanup failed: ") + e.what());
        return {};
    }
    if (!retention_days || *retention_days <= 0) return {};
    {
        std::lock_guard lock(_cleanup->lock);
        ++_cleanup->made;
    }
    return [files = _files, runs = _cleanup, today, keep, days = *retention_days, before = before_expired_file] {
        try {
            run_cleanup(files, *runs, today, keep, days, before);
        } catch (const std::exception& e) {
            history_log()->error(std::string("[HISTORY] Cleanup failed: ") + e.what());
        }
        {
            std::lock_guard lock(runs->lock);
            ++runs->ended;
        }
        runs->changed.notify_all();
    };
}

void SessionLibrary::start_cleanup(TradingDay today, const fs::path& keep) const {
    std::function<void()> job = cleanup_job(today, keep);
    if (job) pelko::detail::run_on_pool(file_pool(), std::move(job));
}

void SessionLibrary::stop_cleanup() const {
    std::unique_lock lock(_cleanup->lock);
    _cleanup->stop = true;
    _cleanup->changed.wait(lock, [&] { return !_cleanup->in_hand; });
}

bool SessionLibrary::wait_for_cleanup(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(_cleanup->lock);
    return _cleanup->changed.wait_for(lock, timeout, [&] { return _cleanup->ended == _cleanup->made; });
}

std::pair<std::int64_t, std::int64_t> SessionLibrary::storage_summary(const std::optional<fs::path>& keep) const {
    std::int64_t count = 0, total = 0;
    try {
        // It runs on the GUI thread at every Settings opening: one listing, a stat per file.
        for (const auto& file : history_library::history_files_with_sizes(_files.data_dir())) {
            if (keep && history_files::same_file(file.path, keep)) continue;
            ++count;
            total += file.size_bytes;
        }
    } catch (const std::exception& e) {
        history_log()->error(std::string("[HISTORY] storage summary failed: ") + e.what());
    }
    return {count, total};
}

std::function<std::vector<HistorySessionEntry>()> SessionLibrary::list_job() const {
    return [dir = _files.data_dir(), memory = provenance ? provenance : history_library::ProvenanceMemory::process()] {
        std::vector<HistorySessionEntry> out;
        const std::vector<history_library::SizedHistoryFile> files = history_library::history_files_with_sizes(dir);
        out.reserve(files.size());
        for (const auto& [file, size_bytes] : files) {
            HistorySessionEntry e;
            e.path = file;
            e.name = name_of(file);
            const std::string stem = file.stem().string();
            // One short connection per file not read before or changed since; a file another
            // program holds is listed as held, never read some other way.
            history_library::Provenance p = memory->of(file);
            if (auto pos = stem.find(history_files::PRODUCT_TAG); pos != std::string::npos) {
                e.instrument = stem.substr(0, pos);
            } else {
                e.instrument = (p.ticker && !p.ticker->empty()) ? *p.ticker : "?";
            }
            e.date = history_files::day_of_stem(stem);
            e.size_bytes = size_bytes;
            e.feed = std::move(p.feed);
            e.held = p.held;
            out.push_back(std::move(e));
        }
        // What the memory keeps of a file gone from the folder is never asked for again.
        std::vector<fs::path> listed;
        listed.reserve(out.size());
        for (const HistorySessionEntry& e : out) listed.push_back(e.path);
        memory->keep_only(dir, listed);
        std::stable_sort(out.begin(), out.end(), [](const HistorySessionEntry& a, const HistorySessionEntry& b) {
            if (a.date.has_value() != b.date.has_value()) return a.date.has_value();
            return a.date && *a.date > *b.date;
        });
        return out;
    };
}

namespace {

using BackFromTrash = std::function<void(const fs::path& landed, const fs::path& name)>;

// Puts back at their names the pieces of `file` that went to the bin before one of its pieces
// could not, the last sent first. One that cannot come back stays in the bin, whole, where the
// bin's own restore finds it; the log says where, and what it holds of the day.
void bring_back(const fs::path& file, std::span<const std::pair<fs::path, fs::path>> moved, const BackFromTrash& back) {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        const auto& [name, landed] = *it;
        std::string why;
        try {
            back ? back(landed, name) : history_library::back_from_trash(landed, name);
            continue;
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
            why = "unknown error";
        }
        // Only the log holds rows (committed ones, not yet in the file); its index is rebuilt
        // from it.
        const std::string where = "[HISTORY] " + name_of(name) + " could not come back from the Trash (" + why +
                                  "): it is at " + landed.string();
        if (name == history_sessions::with_suffix(file, "-wal")) {
            history_log()->error(where + "; the rows it holds are not in " + name_of(file) + " until it is put back beside it");
        } else {
            history_log()->warn(where + "; it holds no rows: " + name_of(file) + " is whole without it");
        }
    }
}

}  // namespace

HistoryTrashResult SessionLibrary::delete_all_to_trash(const std::optional<fs::path>& keep,
                                                       const std::function<void(const std::vector<fs::path>&)>& release) const {
    return trash_moves(keep, release).run([](std::int64_t) { return true; });
}

HistoryTrashMoves SessionLibrary::trash_moves(const std::optional<fs::path>& keep,
                                              const std::function<void(const std::vector<fs::path>&)>& release) const {
    // One listing of the folder on the calling thread (the GUI's): a file looked at further only
    // when it may be `keep` (its name, or a link), its size on the job's thread.
    std::vector<fs::path> files;
    const std::optional<fs::path> keep_name = keep ? std::optional<fs::path>(keep->filename()) : std::nullopt;
    for (const fs::directory_entry& entry : history_files::list_history_folder(_files.data_dir()).history_files) {
        std::error_code ec;
        if (keep && (entry.path().filename() == *keep_name || entry.is_symlink(ec)) &&
            history_files::same_file(entry.path(), keep))
            continue;
        files.push_back(entry.path());
    }
    // The files are on their way for the whole process from before their handles go, so that no
    // store (one made by a switch meanwhile too) opens one of them until its move has ended.
    day_file_state::begin_trash_ways(files);
    release(files);
    HistoryTrashMoves moves;
    moves.files = static_cast<std::int64_t>(files.size());
    moves.run = [files = std::move(files), move = move_to_trash,
                 back = back_from_trash](const std::function<bool(std::int64_t)>& next) {
        HistoryTrashResult result;
        std::size_t done = 0;
        for (; done < files.size(); ++done) {
            if (!next(static_cast<std::int64_t>(done))) break;
            const fs::path& file = files[done];
            // Its way ends once, with its own moves, done or not: before the next file's begin.
            const EndWay end_way{file};
            const std::int64_t size = history_library::file_size_with_siblings(file);
            // A day is its file and its siblings together: the log holds committed rows of the
            // file, so the first piece that cannot move stops the file's moves and brings back
            // those already in the bin, and the day stays whole at its name.
            std::array<std::pair<fs::path, fs::path>, 3> moved;  // the name, where it landed
            std::size_t in_bin = 0;
            bool failed = false;
            for (const auto& target : {history_sessions::with_suffix(file, "-wal"),
                                       history_sessions::with_suffix(file, "-shm"), file}) {
                std::error_code ec;
                if (!fs::exists(fs::symlink_status(target, ec))) continue;
                std::optional<fs::path> landed;
                try {
                    landed = move ? move(target) : history_sessions::move_to_trash(target);
                } catch (...) {
                    landed.reset();
                }
                if (!landed) {
                    failed = true;
                    ++result.errors;
                    history_log()->warn("[HISTORY] could not move to trash (in use?): " + name_of(target));
                    break;
                }
                moved[in_bin++] = {target, std::move(*landed)};
            }
            if (!failed) {
                ++result.count;
                result.bytes += size;
                continue;
            }
            bring_back(file, std::span(moved.data(), in_bin), back);
        }
        // The files a stop leaves in the folder end theirs with the job.
        result.left = static_cast<std::int64_t>(files.size() - done);
        for (; done < files.size(); ++done) day_file_state::end_way(files[done]);
        history_log()->info("[HISTORY] Deleted " + std::to_string(result.count) + " session file(s) to Recycle Bin (" +
                            fmt::format("{:.1f}", static_cast<double>(result.bytes) / 1'000'000.0) + " MB, " +
                            std::to_string(result.errors) + " error(s))");
        if (result.left > 0)
            history_log()->info("[HISTORY] Delete ALL stopped by the exit: " + std::to_string(result.left) +
                                " session file(s) left in the folder");
        return result;
    };
    return moves;
}

// ================================================================ export

namespace {

constexpr const char* UNFINISHED_EXPORTS_RECORD = "unfinished_exports.json";
constexpr int EXPORT_BUSY_TIMEOUT_MS = 10000;
// Every file SQLite may make beside a database: none of them may outlive the copy or pair a stale
// log with it at the destination.
const std::vector<std::string> DATABASE_SIBLINGS = {"-journal", "-wal", "-shm"};

// The whole source, log included, into the new database at `copy`, then out of WAL mode so that
// the copy travels as one file. Both connections are closed when it returns.
void copy_database(const DayFiles& files, const fs::path& source, const fs::path& copy) {
    std::optional<sql::Database> dst;
    std::optional<sql::Database> src;
    try {
        // A read-only connection still reads the write-ahead log, so rows not yet checkpointed
        // are part of the copy, and closing it never checkpoints or changes the source.
        src.emplace(files.open_untrusted(source, EXPORT_BUSY_TIMEOUT_MS));
        dst.emplace(copy, sql::OpenMode::ReadWriteCreate, EXPORT_BUSY_TIMEOUT_MS);

        sqlite3_backup* backup = sqlite3_backup_init(dst->handle(), "main", src->handle(), "main");
        if (!backup) {
            throw sql::SqliteError(sqlite3_errcode(dst->handle()), sqlite3_extended_errcode(dst->handle()),
                                   sqlite3_errmsg(dst->handle()));
        }
        // One step over all pages. A source another program holds is waited for by the source
        // connection's busy time-out, which the step honours; past it the export fails. The
        // connection is ours alone and never writes, so the step never meets SQLITE_LOCKED.
        const int rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) {
            const int code = sqlite3_errcode(dst->handle());
            throw sql::SqliteError(rc, code == SQLITE_OK ? rc : sqlite3_extended_errcode(dst->handle()),
                                   code == SQLITE_OK ? sqlite3_errstr(rc) : sqlite3_errmsg(dst->handle()));
        }
        dst->exec("PRAGMA journal_mode=DELETE");
        if (dst->in_transaction()) dst->exec("COMMIT");
        dst->close();
        src->close_quietly();
    } catch (...) {
        if (dst) dst->close_quietly();
        if (src) src->close_quietly();
        throw;
    }
}

// SQLite's structural check of the whole copy; throws with its first finding. Damage it cannot
// even walk past comes as an error of the check itself.
void quick_check(const fs::path& copy) {
    std::string verdict;
    try {
        sql::Database db(copy, sql::OpenMode::ReadOnly, 10000);
        db.set_defensive();
        const auto rows = db.query_rows("PRAGMA quick_check");
        verdict = rows.empty() ? "no answer" : sql::as_text(rows.front().at(0)).value_or("no answer");
        if (rows.size() > 1) verdict += " (and " + std::to_string(rows.size() - 1) + " more)";
        db.close();
    } catch (const std::exception& e) {
        verdict = e.what();
    }
    if (verdict != "ok") throw std::runtime_error("the copy failed its check: " + verdict);
}

fs::path exports_record_of(const DayFiles& files) { return files.data_dir() / UNFINISHED_EXPORTS_RECORD; }

void sweep_exports(const DayFiles& files) {
    const int removed = StagingRecord(exports_record_of(files)).sweep();
    if (removed > 0) history_log()->info("[HISTORY] Removed " + std::to_string(removed) + " unfinished export copy(ies)");
}

// The whole export; it reads nothing of the store but what it is given, so it may run on any
// thread and outlive the store.
HistoryExportResult run_export(const DayFiles& files, const std::function<void(const fs::path&)>& check_copy,
                               const fs::path& source_path, const fs::path& destination_path,
                               const std::vector<fs::path>& in_use) {
    HistoryExportResult result;
    std::error_code ec;
    const fs::path source = source_path;
    if (!fs::exists(source, ec)) {
        result.error = "File not found: " + name_of(source);
        return result;
    }
    fs::path destination = destination_path;
    if (history_files::ascii_lower(destination.extension().string()) != ".db") destination.replace_extension(".db");
    // Its pieces are replaced or removed below: a folder in their place is not the user's file to replace.
    if (fs::is_directory(destination, ec) ||
        std::any_of(DATABASE_SIBLINGS.begin(), DATABASE_SIBLINGS.end(), [&](const std::string& suffix) {
            return fs::is_directory(history_sessions::with_suffix(destination, suffix), ec);
        })) {
        result.error = "Choose a file to export to, not a folder";
        return result;
    }

    // The destination and its siblings are replaced below: it must be neither the source (by any
    // path, link or hard link) nor a file this store is using.
    auto same = [&](const fs::path& a, const fs::path& b) {
        if (history_files::same_file(a, b)) return true;
        std::error_code e;
        return fs::exists(a, e) && fs::exists(b, e) && fs::equivalent(a, b, e);
    };
    const bool taken = std::any_of(in_use.begin(), in_use.end(),
                                   [&](const fs::path& p) { return !p.empty() && same(destination, p); });
    if (same(destination, source) || taken) {
        result.error = "Choose a different file to export to";
        return result;
    }

    sweep_exports(files);
    const StagingRecord record(exports_record_of(files));
    try {
        write_through_staging(
            destination, [&](const fs::path& copy) { copy_database(files, source, copy); },
            [&](const fs::path& copy) { check_copy ? check_copy(copy) : quick_check(copy); },
            {.sibling_suffixes = DATABASE_SIBLINGS, .mode = 0644, .record = &record});
        history_log()->info("[HISTORY] Exported " + name_of(source) + " -> " + name_of(destination));
        result.success = true;
        result.filename = name_of(destination);
    } catch (const std::exception& e) {
        history_log()->error(std::string("[HISTORY] Export failed: ") + e.what());
        result = HistoryExportResult{};
        result.error = e.what();
    }
    return result;
}

}  // namespace

fs::path SessionLibrary::unfinished_exports_record() const { return exports_record_of(_files); }

void SessionLibrary::sweep_unfinished_exports() const { sweep_exports(_files); }

std::function<HistoryExportResult()> SessionLibrary::export_job(const fs::path& source_path,
                                                              const fs::path& destination_path,
                                                              std::vector<fs::path> in_use) const {
    return [files = _files, check = check_copy, source_path, destination_path, in_use = std::move(in_use)] {
        return run_export(files, check, source_path, destination_path, in_use);
    };
}

HistoryExportResult SessionLibrary::export_file(const fs::path& source_path, const fs::path& destination_path,
                                               const std::vector<fs::path>& in_use) const {
    return export_job(source_path, destination_path, in_use)();
}

// ================================================================ outside day file

std::variant<OutsideFile, std::string> SessionLibrary::open_outside(
    const fs::path& source_path, const std::function<TradingDay(UtcTime)>& day_of) const {
    std::error_code ec;
    if (!fs::exists(source_path, ec)) {
        history_log()->error("[HISTORY] File not found: " + history_sessions::escaped(source_path.string()));
        return "File not found: " + source_path.string();
    }

    // ---- validation: reads only, on a hardened read-only connection
    std::optional<TradingDay> day;
    std::int64_t count = 0;
    std::optional<std::string> instrument;
    std::optional<double> step;
    try {
        auto v = _files.open_untrusted(source_path, 0);
        if (!table_exists(v, "snapshots")) {
            return std::string(
                "Invalid file format or no data found.\n\nPossible reasons:\n- Not a SQLite database\n"
                "- Missing snapshots table\n- Database contains no data");
        }
        auto first = v.query_value("SELECT timestamp FROM snapshots ORDER BY timestamp LIMIT 1");
        if (!first) return std::string("Database contains no snapshots");
        if (auto c = v.query_value("SELECT COUNT(*) FROM snapshots")) {
            count = static_cast<std::int64_t>(sql::as_real(*c).value_or(0));
        }
        std::optional<UtcTime> first_ts;
        if (auto text = sql::as_text(*first)) first_ts = parse_utc(*text);

        const std::string stem = source_path.stem().string();
        day = history_files::parse_date_from_new_filename(stem);
        if (!day && first_ts) day = day_of(*first_ts);
        if (day) history_log()->info("[HISTORY] Trading day of the file: " + history_files::iso_date(*day));

        if (auto pos = stem.find(history_files::PRODUCT_TAG); pos != std::string::npos && pos > 0) {
            instrument = history_sessions::instrument_token(stem.substr(0, pos));
            if (instrument) history_log()->info("[HISTORY] Detected instrument from filename: " + *instrument);
        }
        if (!instrument) {
            try {
                if (table_exists(v, "meta")) {
                    auto row = v.query_rows("SELECT ticker FROM meta WHERE id = 1");
                    if (!row.empty()) {
                        // Text from inside the file: filtered before it is used, escaped where logged.
                        const auto raw = sql::as_text(row.front().at(0)).value_or("");
                        instrument = history_sessions::instrument_token(raw);
                        history_log()->info("[HISTORY] Detected instrument from DB metadata: " +
                                    (instrument ? *instrument : "'" + history_sessions::escaped(raw) + "' (unusable)"));
                    }
                }
            } catch (...) {
            }
        }
        if (!instrument) {
            try {
                instrument = history_library::infer_instrument(v);
                if (instrument) history_log()->info("[HISTORY] Inferred instrument from data: " + *instrument);
            } catch (const std::exception& e) {
                history_log()->debug(std::string("[HISTORY] Could not infer instrument from data: ") + e.what());
            }
        }
        try {
            step = strike_step_of(v);
            if (step) history_log()->info("[HISTORY] Inferred strike_step=" + literal(*step) + " from data");
        } catch (...) {
            step.reset();
        }
    } catch (const std::exception& e) {
        // The store's own file of the day its name gives, held by another program: the store's
        // opener shows it as held and reads it once it can, with no other way to read it now.
        const auto named = history_files::parse_date_from_new_filename(source_path.stem().string());
        if (history_sessions::says_held(e.what()) && named &&
            history_files::same_file(source_path, _files.filepath(*named))) {
            history_log()->info("[HISTORY] " + name_of(source_path) + " is held by another program: shown once it can be read");
            return OutsideFile{history_files::resolve(source_path).value_or(fs::absolute(source_path)),
                               *named, 0, _files.instrument_id(), std::nullopt, {}, true, std::nullopt};
        }
        history_log()->error(std::string("[HISTORY] Failed to validate database: ") + e.what());
        return std::string("Failed to validate database: ") + e.what();
    }
    if (!day) return std::string("Could not determine date from database");

    // ---- reopen for replay. Any file but this store's own of that day belongs to the user and is
    // opened read-only, hardened, and never changed.
    const fs::path resolved = history_files::resolve(source_path).value_or(fs::absolute(source_path));
    const bool ours = history_files::same_file(resolved, _files.filepath(*day)) &&
                      history_sessions::file_ownership(resolved, nullptr, 0) == history_sessions::FileOwnership::Ours;
    std::optional<sql::Database> replay;
    std::string file_feed;
    // The store's own file of the day, under this feed's name, is opened by the store's opener:
    // read-only with no wait, so a viewed day keeps its bytes, and a set-up it still needs is
    // the writer's job.
    if (ours) return OutsideFile{resolved, *day, count, instrument, step, {}, true, std::nullopt};
    try {
        replay.emplace(_files.open_untrusted(resolved, 0));
    } catch (const std::exception& e) {
        return std::string("Could not open the file: ") + e.what();
    }
    try {
        if (table_exists(*replay, "meta")) {
            auto raw = meta_text(*replay, "data_provider");
            file_feed = raw ? history_sessions::feed_token(*raw).value_or("") : "";
        }
    } catch (const sql::SqliteError& e) {
        history_schema::close_quietly(replay);
        if (e.is_operational() && is_readonly_error(e.what())) {
            return std::string("This file is read-only. Copy it to a folder you can write to, then open the copy.");
        }
        return std::string("Could not open the file: ") + e.what();
    } catch (const std::exception& e) {
        history_schema::close_quietly(replay);
        return std::string("Could not open the file: ") + e.what();
    }
    return OutsideFile{resolved, *day, count, instrument, step, std::move(file_feed), ours, std::move(replay)};
}

}  // namespace detail
}  // namespace pelko
