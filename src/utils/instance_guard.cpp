/*
 * Decides whether this launch may run by scanning the data folder twice over: first for pid files
 * of older clients, then for the single lock file, which it tries to create exclusively. When the
 * lock already exists, the pid in it is read, checked against the live processes and compared by
 * executable name, and only a lock judged stale is deleted before a second and last attempt. The
 * guard remembers the lock path once its pid is written, and cleanup acts on that memory alone, so
 * a refused launch removes nothing it does not hold. The free functions at the end share one
 * process-wide guard and tie its cleanup to process exit.
 */
#include "utils/instance_guard.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/logger.h"
#include "core/resource_path.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

constexpr std::string_view LEGACY_PREFIX = ".instance_";
constexpr std::string_view LEGACY_SUFFIX = ".lock";
constexpr std::string_view DELETED_SUFFIX = " (deleted)";
// The kernel's ceiling for pid_max on 64-bit systems, should /proc not tell.
constexpr long PID_MAX_LIMIT = 4'194'304;

Logger entry_log() { return get_logger("__main__"); }

std::string error_text(int err) { return std::generic_category().message(err); }

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The whole trimmed text must be one number: " 4321\n" gives 4321, while "12ab" gives none because
// parsing stops before the end. Negative values that fit an int do pass here; _is_process_running
// turns them down later.
std::optional<int> parse_pid_text(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    // std::from_chars accepts a minus sign but no plus sign, so a leading plus has to be dropped
    // first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Parsing into long long and checking the range here keeps the cast to int from changing the
    // value, so 4294967297 is refused instead of becoming pid 1.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

// The whole text of a small regular file, never following a symbolic link and never blocking on
// a FIFO or device that took the file's name.
std::optional<std::string> read_small_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    // The type and size are checked on the open descriptor, not on the path, so they describe the
    // very file that is read below.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(LOCK_FILE_MAX_BYTES)) {
        // One byte more than the limit lets the loop notice a file that grew after fstat: at 33
        // bytes read, the text is refused rather than cut to 32.
        std::array<char, LOCK_FILE_MAX_BYTES + 1> buf{};
        std::size_t got = 0;
        bool ok = true;
        while (got < buf.size()) {
            const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // An empty file yields an empty string here, not none; it becomes "no holder" only when
        // parse_pid_text finds no digits.
        if (ok && got <= LOCK_FILE_MAX_BYTES) text.emplace(buf.data(), got);
    }
    ::close(fd);
    return text;
}

long pid_max() {
    std::ifstream in("/proc/sys/kernel/pid_max");
    long value = 0;
    if (in >> value && value > 0) return value;
    return PID_MAX_LIMIT;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string pid_list_text(const std::vector<int>& pids) {
    std::string out = "[";
    for (std::size_t i = 0; i < pids.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(pids[i]);
    }
    return out + "]";
}

// What the lock file was when it was judged; a different answer later means another launch
// replaced it meanwhile.
struct LockIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const LockIdentity&) const = default;
};

// Uses lstat so that a symbolic link under the lock's name is described itself, not its target.
// The modification time is folded into one number: 5 s and 7 ns become 5000000007.
std::optional<LockIdentity> lock_identity(const fs::path& lock) {
    struct stat st {};
    if (::lstat(lock.c_str(), &st) != 0) return std::nullopt;
    return LockIdentity{st.st_dev, st.st_ino, st.st_size,
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The companion file's flock, taken only when a stale lock is to be replaced and held until the
// new lock holds our pid.
class TakeoverLock final {
public:
    explicit TakeoverLock(fs::path path) : _path(std::move(path)) {}
    ~TakeoverLock() {
        if (_fd >= 0) ::close(_fd);  // closing releases the flock
    }
    TakeoverLock(const TakeoverLock&) = delete;
    TakeoverLock& operator=(const TakeoverLock&) = delete;

    // True once held; false with errno when the companion cannot be opened or locked.
    bool acquire() {
        // A second call on a held lock succeeds at once, which the retry loop in
        // check_instance_limit relies on.
        if (_fd >= 0) return true;
        _fd = ::open(_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (_fd < 0) return false;
        // Without LOCK_NB this waits until another launch lets go of the companion file; a signal
        // only restarts the wait.
        while (::flock(_fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            // close may overwrite errno, and the caller logs errno as the reason for the failure,
            // so it is saved and put back.
            const int err = errno;
            ::close(_fd);
            _fd = -1;
            errno = err;
            return false;
        }
        return true;
    }
    const fs::path& path() const { return _path; }

private:
    fs::path _path;
    int _fd = -1;
};

// Takes over the descriptor: it is closed on success and before each throw, so the caller must not
// use it afterwards. A short write continues from where it stopped, and a write of zero bytes is
// reported as EIO instead of looping forever.
void write_pid(int fd, const fs::path& lock, int pid) {
    const std::string text = std::to_string(pid);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            throw std::system_error(err, std::generic_category(), "cannot write the pid into " + lock.string());
        }
        done += static_cast<std::size_t>(n);
    }
    // An error reported only at close also counts as a failed write. EINTR is let through because
    // Linux has already released the descriptor by then.
    if (::close(fd) != 0 && errno != EINTR)
        throw std::system_error(errno, std::generic_category(), "cannot write the pid into " + lock.string());
}

}  // namespace

std::optional<int> _lock_holder(const fs::path& lock) {
    const auto text = read_small_file(lock);
    if (!text) return std::nullopt;
    return parse_pid_text(*text);
}

bool _is_process_running(int pid) {
    // kill() treats 0 and negative numbers as process groups: they never name one process.
    if (pid < 1 || pid > pid_max()) return false;
    if (::kill(pid, 0) != 0) return false;  // ESRCH: no such process; EPERM: not ours to judge
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;  // found, state unreadable
    // "pid (comm) S ...": the name may hold blanks and parentheses, the state follows the last ')'.
    const auto close = stat.rfind(')');
    // For "42 (a) b) S 1" the last parenthesis is at index 8, so the state letter is at index 10.
    // A line too short to hold it counts as alive, the cautious answer.
    if (close == std::string::npos || close + 2 >= stat.size()) return true;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

std::optional<std::string> _process_image(int pid) {
    if (pid < 1) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string buf(4096, '\0');
    while (true) {
        const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        // readlink neither ends the text with a null nor reports truncation, so a completely
        // filled buffer may hold a cut path. It is then doubled, from 4096 up to 32768 bytes,
        // before giving up.
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            break;
        }
        if (buf.size() >= 32'768) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
    // The kernel adds this suffix when the executable was unlinked while running, as an update may
    // do. Left in place, it would make a live instance look like another program in
    // _holder_is_pelko.
    if (buf.size() > DELETED_SUFFIX.size() && buf.ends_with(DELETED_SUFFIX)) buf.resize(buf.size() - DELETED_SUFFIX.size());
    if (buf.empty()) return std::nullopt;
    return buf;
}

bool _holder_is_pelko(int pid) {
    const auto image = _process_image(pid);
    const auto ours = _process_image(static_cast<int>(::getpid()));
    if (!image || !ours) return true;
    // Only the last path component counts, so /opt/a/Pelko and /home/b/pelko are the same program.
    return lower(fs::path(*image).filename().string()) == lower(fs::path(*ours).filename().string());
}

InstanceGuard::InstanceGuard(InstanceGuardOptions options) : _options(std::move(options)) {}

fs::path InstanceGuard::data_dir() {
    return _options.data_dir.empty() ? get_user_data_dir() : _options.data_dir;
}

// The current lock is not caught by this scan: ".instance.lock" has a dot where the legacy prefix
// ".instance_" has an underscore. A folder that cannot be opened yields an empty list, and an
// error midway ends the scan with the pids found so far.
std::vector<int> InstanceGuard::_get_running_instances() {
    const int own = static_cast<int>(::getpid());
    std::vector<int> alive;
    std::error_code ec;
    fs::directory_iterator it(data_dir(), ec);
    if (ec) return alive;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        if (name.size() < LEGACY_PREFIX.size() + LEGACY_SUFFIX.size() || !name.starts_with(LEGACY_PREFIX) ||
            !name.ends_with(LEGACY_SUFFIX))
            continue;
        const auto text = read_small_file(path);
        const auto pid = text ? parse_pid_text(*text) : std::nullopt;
        // Older clients wrote their own pid; a file naming ours is left from a crash before a reboot.
        if (pid && *pid != own && _is_process_running(*pid)) {
            alive.push_back(*pid);
        } else {
            ::unlink(path.c_str());  // gone already, or not removable: it blocks nothing either way
        }
    }
    return alive;
}

bool InstanceGuard::check_instance_limit() {
    auto log = entry_log();
    const int own = static_cast<int>(::getpid());
    const fs::path dir = data_dir();

    const std::vector<int> legacy = _get_running_instances();
    if (!legacy.empty()) {
        log->warn("[STARTUP] Refusing to start: an instance is already running (limit {}), blocking PID(s)={}. If "
                  "this followed an update from a pre-1.5.4 client, its installer relaunched us before the old "
                  "process had exited.",
                  MAX_INSTANCES, pid_list_text(legacy));
        return false;
    }

    const fs::path lock = dir / INSTANCE_LOCK_NAME;
    TakeoverLock takeover(dir / INSTANCE_TAKEOVER_NAME);
    int fd = -1;
    // With a dead pid 4321 in the lock, the first pass gets EEXIST, judges it stale and unlinks
    // it, and the second creates the new one. If another launch creates its lock in between, the
    // second pass judges that lock afresh.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_EXCL makes creation the actual claim: of several launches racing for a missing lock,
        // just one gets a descriptor and the others see EEXIST.
        fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) break;
        if (errno != EEXIST) {
            log->error("[STARTUP] Could not create instance lock {}: {}", lock.string(), error_text(errno));
            return false;
        }
        // The identity is taken before the pid is read, so a replacement between the two steps
        // shows up in the comparison further down.
        const auto judged = lock_identity(lock);
        const auto holder = _lock_holder(lock);
        // Our own pid in the lock is a run of ours that died (the pid came round again after a reboot).
        bool alive = holder && *holder != own && _is_process_running(*holder);
        // Pids are reused, so a live process with the recorded number may be unrelated; without
        // this check it would block every launch while it runs.
        if (alive && !_holder_is_pelko(*holder)) {
            log->info("[STARTUP] Instance lock pid {} now belongs to another program - stale lock", *holder);
            alive = false;
        }
        if (alive) {
            log->warn("[STARTUP] Refusing to start: an instance is already running (limit {}), blocking PID(s)=[{}]. "
                      "If this followed an update from a pre-1.5.4 client, its installer relaunched us before the "
                      "old process had exited.",
                      MAX_INSTANCES, *holder);
            return false;
        }
        // A lock is created first and filled afterwards, so one without a readable pid may belong
        // to a launch between those steps. At an age of 3 s it is respected; at 10 s or more it is
        // treated as stale.
        if (!holder) {
            // The nanoseconds are divided by 1000 to give UtcTime microseconds, and the difference
            // is compared in seconds.
            const double age = judged ? _options.now() - UtcTime{judged->mtime_ns / 1000}
                                      : std::numeric_limits<double>::infinity();
            if (age < LOCK_HANDOVER_S) {
                log->warn("[STARTUP] Refusing to start: another launch is acquiring the instance lock right now");
                return false;
            }
        }
        if (!takeover.acquire())
            log->warn("[STARTUP] Could not serialise the stale lock takeover through {}: {}",
                      takeover.path().string(), error_text(errno));
        // Another launch may have replaced the lock while we waited for the takeover: judge it again.
        if (lock_identity(lock) != judged || _lock_holder(lock) != holder) {
            fd = -1;
            continue;
        }
        if (::unlink(lock.c_str()) != 0) {
            log->error("[STARTUP] Could not remove stale instance lock {}: {}", lock.string(), error_text(errno));
            return false;
        }
        _previous_run_crashed = true;
        log->info("[STARTUP] Removed stale instance lock (pid={})", holder ? std::to_string(*holder) : "None");
        fd = -1;
    }
    if (fd < 0) {
        log->error("[STARTUP] Could not acquire the instance lock after a stale takeover");
        return false;
    }
    // The takeover lock, if taken, is still held here and is released only when this function
    // returns, after the pid is in the file.
    write_pid(fd, lock, own);
    // Recording the path makes this guard the owner; until then cleanup does nothing.
    _instance_lock_file = lock;
    log->info("[STARTUP] Instance lock acquired (pid={})", own);
    return true;
}

void InstanceGuard::_cleanup_instance_lock() {
    if (!_instance_lock_file) return;
    ::unlink(_instance_lock_file->c_str());  // a lock that vanished meanwhile is fine
    // Forgetting the path makes a repeated cleanup harmless, for instance an explicit call
    // followed by the exit handler: the second cannot delete a lock some later launch has created.
    _instance_lock_file.reset();
}

namespace {

InstanceGuard& process_guard() {
    static InstanceGuard* guard = new InstanceGuard();  // never destroyed: exit handlers use it
    return *guard;
}

void cleanup_at_exit() { process_guard().cleanup_instance_lock(); }

}  // namespace

bool check_instance_limit() {
    if (!process_guard().check_instance_limit()) return false;
    // Registered only after success. The two exit routes keep separate handler lists, so each
    // needs its own registration.
    std::atexit(cleanup_at_exit);
    std::at_quick_exit(cleanup_at_exit);
    return true;
}

void _cleanup_instance_lock() { process_guard().cleanup_instance_lock(); }

bool previous_run_crashed() { return process_guard().previous_run_crashed(); }

}  // namespace pelko
