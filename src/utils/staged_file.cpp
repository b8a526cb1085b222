#include "utils/staged_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/json_reader.h"
#include "core/logger.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace pelko {
namespace {

const Logger& staging_log() {
    static const Logger& logger = *new Logger(get_logger("utils.staged_file"));
    return logger;
}

constexpr std::string_view STAGING_TAIL = ".partial";
constexpr std::size_t TOKEN_DIGITS = 16;
// A record past this size is not one of ours.
constexpr std::uintmax_t MAX_RECORD_BYTES = 1 << 20;

std::error_code last_error() { return {errno, std::generic_category()}; }

[[noreturn]] void fail(const std::string& what, const fs::path& path, std::error_code ec) {
    detail::throw_file_error(what, path, ec);
}

int current_pid() { return detail::process_id(); }

#ifdef _WIN32
bool process_running(int pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (h == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
}
#else
bool process_running(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }
#endif

std::string path_text(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

fs::path text_path(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

// A suffix that keeps its file in the same folder.
bool plain_suffix(std::string_view s) {
    if (s.empty() || s.size() > 16) return false;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// One lock for every record and for the staging files this process has open: two records may
// name one file, and a sweep must never take a file that a write of this process is filling.
// Both never destroyed: an export on the file pool may still stage while the process exits.
std::mutex& staging_mutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::set<std::string>& active_stagings() {
    static auto* s = new std::set<std::string>;
    return *s;
}

class ActiveStaging {
public:
    explicit ActiveStaging(const fs::path& p) : _key(path_text(fs::absolute(p))) {
        std::lock_guard lock(staging_mutex());
        active_stagings().insert(_key);
    }
    ~ActiveStaging() {
        std::lock_guard lock(staging_mutex());
        active_stagings().erase(_key);
    }
    ActiveStaging(const ActiveStaging&) = delete;
    ActiveStaging& operator=(const ActiveStaging&) = delete;

private:
    std::string _key;
};

struct Entry {
    fs::path path;
    int pid = 0;
    std::vector<std::string> siblings;
};

std::optional<Entry> entry_of(const ordered_json& v) {
    if (!v.is_object()) return std::nullopt;
    const auto path = v.find("path");
    const auto pid = v.find("pid");
    const auto siblings = v.find("siblings");
    if (path == v.end() || !path->is_string() || pid == v.end() || !pid->is_number_integer()) return std::nullopt;
    Entry e;
    e.path = text_path(path->get<std::string>());
    e.pid = pid->get<int>();
    if (!e.path.is_absolute() || !is_staging_name(path_text(e.path.filename()))) return std::nullopt;
    if (siblings != v.end()) {
        if (!siblings->is_array()) return std::nullopt;
        for (const auto& s : *siblings) {
            if (!s.is_string() || !plain_suffix(s.get_ref<const std::string&>())) return std::nullopt;
            e.siblings.push_back(s.get<std::string>());
        }
    }
    return e;
}

ordered_json json_of(const Entry& e) {
    ordered_json v = ordered_json::object();
    v["path"] = path_text(e.path);
    v["pid"] = e.pid;
    v["siblings"] = e.siblings;
    return v;
}

// The record's entries; a missing record is empty, a damaged one is logged and read as empty.
std::vector<Entry> read_entries(const fs::path& file) {
    std::vector<Entry> out;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(file, ec);
    if (st.type() == fs::file_type::not_found) return out;
    try {
        if (st.type() != fs::file_type::regular) throw std::runtime_error("not a plain file");
        if (fs::file_size(file) > MAX_RECORD_BYTES) throw std::runtime_error("too large");
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) throw std::runtime_error("cannot be read");
        const ordered_json doc = read_json_text(text);
        const auto list = doc.find("staging");
        if (!doc.is_object() || list == doc.end() || !list->is_array()) throw std::runtime_error("no staging list");
        for (const auto& v : *list) {
            if (auto e = entry_of(v)) {
                out.push_back(std::move(*e));
            } else {
                staging_log()->warn("[STAGING] Ignoring a malformed entry of {}", file.string());
            }
        }
    } catch (const std::exception& e) {
        staging_log()->warn("[STAGING] The record {} is unusable ({}); its files are left alone", file.string(),
                            e.what());
        out.clear();
    }
    return out;
}

void write_entries(const fs::path& file, const std::vector<Entry>& entries) {
    if (entries.empty()) {
        std::error_code ec;
        fs::remove(file, ec);
        if (ec) fail("cannot remove", file, ec);
        return;
    }
    ordered_json list = ordered_json::array();
    for (const Entry& e : entries) list.push_back(json_of(e));
    atomic_write_json(file, {{"staging", std::move(list)}});
}

// Removes one file this program made, unless something else now holds its name. True when the
// name is free of it (removed, gone already, or no longer a plain file and so not ours to take).
bool remove_own_file(const fs::path& p) noexcept {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (st.type() == fs::file_type::not_found) return true;
    if (ec) {
        staging_log()->warn("[STAGING] Cannot look at {}: {}", p.string(), ec.message());
        return false;
    }
    if (st.type() != fs::file_type::regular) {
        staging_log()->warn("[STAGING] {} is no longer a plain file; left alone", p.string());
        return true;
    }
    fs::remove(p, ec);
    if (ec) {
        staging_log()->warn("[STAGING] Cannot remove {}: {}", p.string(), ec.message());
        return false;
    }
    return true;
}

bool remove_with_siblings(const fs::path& staging, const std::vector<std::string>& siblings) noexcept {
    bool gone = remove_own_file(staging);
    for (const std::string& s : siblings) gone = remove_own_file(with_suffix(staging, s)) && gone;
    return gone;
}

// A stale sibling beside the target is part of the old content: it goes before the new content
// takes the name. A folder there is not ours to remove.
void clear_target_sibling(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (st.type() == fs::file_type::not_found) return;
    if (ec) fail("cannot look at", p, ec);
    if (st.type() == fs::file_type::directory) fail("a folder holds the name", p, std::make_error_code(std::errc::is_a_directory));
    fs::remove(p, ec);
    if (ec) fail("cannot remove", p, ec);
}

std::string fresh_token() {
    static std::atomic<std::uint64_t> counter{0};
    std::random_device device;
    std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    seed ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= static_cast<std::uint64_t>(current_pid()) << 48;
    seed += counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    std::mt19937_64 gen(seed);
    return fmt::format("{:016x}", gen());
}

}  // namespace

// ================================================================ the shared file steps

namespace detail {

void throw_file_error(const std::string& what, const fs::path& path, std::error_code code) {
    throw AtomicWriteError(what + " '" + path.string() + "': " + code.message(), code);
}

#ifdef _WIN32
int process_id() { return _getpid(); }
#else
int process_id() { return static_cast<int>(::getpid()); }
#endif

FileHandle create_new_file(const fs::path& path, unsigned mode) {
#ifdef _WIN32
    const int pmode = (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
    int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, pmode);
#else
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
#endif
    if (fd < 0) fail("cannot create staging file", path, last_error());
    return fd;
}

void write_all(FileHandle fd, const fs::path& path, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
#ifdef _WIN32
        int n = _write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
#else
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
#endif
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write staging file", path, last_error());
        }
        done += static_cast<size_t>(n);
    }
}

void sync_file(FileHandle fd, const fs::path& path) {
#ifdef _WIN32
    if (_commit(fd) != 0) fail("cannot flush staging file", path, last_error());
#else
    if (::fsync(fd) != 0) fail("cannot flush staging file", path, last_error());
#endif
}

void close_file(FileHandle fd, const fs::path& path) {
#ifdef _WIN32
    if (_close(fd) != 0) fail("cannot close staging file", path, last_error());
#else
    if (::close(fd) != 0) fail("cannot close staging file", path, last_error());
#endif
}

void close_file_quietly(FileHandle fd) noexcept {
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
}

void rename_over(const fs::path& staging, const fs::path& target) {
#ifdef _WIN32
    if (!MoveFileExW(staging.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        std::error_code ec(static_cast<int>(GetLastError()), std::system_category());
        fail("cannot replace", target, ec);
    }
#else
    if (::rename(staging.c_str(), target.c_str()) != 0) fail("cannot replace", target, last_error());
    // Make the rename itself durable; a folder that cannot be synced does not undo the write.
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
#endif
}

}  // namespace detail

// ================================================================ names

fs::path staging_name_for(const fs::path& target) {
    fs::path staging = target;
    staging += "." + fresh_token() + std::string(STAGING_TAIL);
    return staging;
}

bool is_staging_name(std::string_view name) {
    if (name.size() <= 1 + TOKEN_DIGITS + STAGING_TAIL.size()) return false;
    if (name.substr(name.size() - STAGING_TAIL.size()) != STAGING_TAIL) return false;
    const std::string_view token = name.substr(name.size() - STAGING_TAIL.size() - TOKEN_DIGITS, TOKEN_DIGITS);
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return name[name.size() - STAGING_TAIL.size() - TOKEN_DIGITS - 1] == '.';
}

// ================================================================ the record

void StagingRecord::add(const fs::path& staging, const std::vector<std::string>& sibling_suffixes) const {
    for (const std::string& s : sibling_suffixes) {
        if (!plain_suffix(s)) throw AtomicWriteError("not a plain file suffix: '" + s + "'");
    }
    std::lock_guard lock(staging_mutex());
    std::vector<Entry> entries = read_entries(_file);
    entries.push_back(Entry{fs::absolute(staging), current_pid(), sibling_suffixes});
    write_entries(_file, entries);
}

void StagingRecord::drop(const fs::path& staging) const noexcept {
    try {
        const std::string key = path_text(fs::absolute(staging));
        std::lock_guard lock(staging_mutex());
        std::vector<Entry> entries = read_entries(_file);
        const auto before = entries.size();
        std::erase_if(entries, [&](const Entry& e) { return path_text(e.path) == key; });
        if (entries.size() != before) write_entries(_file, entries);
    } catch (const std::exception& e) {
        staging_log()->warn("[STAGING] Cannot update the record {}: {}", _file.string(), e.what());
    }
}

int StagingRecord::sweep() const noexcept {
    int removed = 0;
    try {
        std::lock_guard lock(staging_mutex());
        const std::vector<Entry> entries = read_entries(_file);
        if (entries.empty()) return 0;
        std::vector<Entry> kept;
        for (const Entry& e : entries) {
            // A write still under way, in this process or another, keeps its file.
            const bool ours = e.pid == current_pid();
            if (ours ? active_stagings().count(path_text(e.path)) > 0 : process_running(e.pid)) {
                kept.push_back(e);
                continue;
            }
            std::error_code ec;
            const bool was_there = fs::symlink_status(e.path, ec).type() == fs::file_type::regular;
            if (!remove_with_siblings(e.path, e.siblings)) {
                kept.push_back(e);
                continue;
            }
            if (was_there) {
                ++removed;
                staging_log()->info("[STAGING] Removed the unfinished file {}", e.path.string());
            }
        }
        if (kept.size() != entries.size()) write_entries(_file, kept);
    } catch (const std::exception& e) {
        staging_log()->warn("[STAGING] Cannot sweep the record {}: {}", _file.string(), e.what());
    }
    return removed;
}

std::vector<fs::path> StagingRecord::listed() const {
    std::lock_guard lock(staging_mutex());
    std::vector<fs::path> out;
    for (Entry& e : read_entries(_file)) out.push_back(std::move(e.path));
    return out;
}

// ================================================================ the write

void write_through_staging(const fs::path& target, const std::function<void(const fs::path&)>& fill,
                           const std::function<void(const fs::path&)>& verify, const StagedWriteOptions& options) {
    fs::path staging;
    detail::FileHandle fd = -1;
    for (int attempt = 0;; ++attempt) {
        staging = staging_name_for(target);
        try {
            fd = detail::create_new_file(staging, options.mode);
            break;
        } catch (const AtomicWriteError& e) {
            // Someone else's file under a fresh name: never ours to touch, try another name.
            if (e.code() != std::errc::file_exists || attempt >= 3) throw;
        }
    }
    const ActiveStaging active(staging);
    bool listed = false;
    if (options.record != nullptr) {
        try {
            options.record->add(staging, options.sibling_suffixes);
            listed = true;
        } catch (const std::exception& e) {
            staging_log()->warn("[STAGING] Cannot list {} ({}); a crash before it is finished would leave it behind",
                                staging.string(), e.what());
        }
    }
    try {
        fill(staging);
        detail::sync_file(fd, staging);
        detail::close_file(std::exchange(fd, -1), staging);
        verify(staging);
        for (const std::string& s : options.sibling_suffixes) clear_target_sibling(with_suffix(target, s));
        detail::rename_over(staging, target);
    } catch (...) {
        if (fd != -1) detail::close_file_quietly(fd);
        // A file that cannot be removed now stays listed, so that a later sweep takes it.
        if (remove_with_siblings(staging, options.sibling_suffixes) && listed) options.record->drop(staging);
        throw;
    }
    // Nothing of the staging name should remain; a leftover sibling is ours alone.
    bool gone = true;
    for (const std::string& s : options.sibling_suffixes) gone = remove_own_file(with_suffix(staging, s)) && gone;
    if (gone && listed) options.record->drop(staging);
}

}  // namespace pelko
