/*
 * Supplies the operating-system side of the updater: finding the running image and PowerShell,
 * starting children, loading a library, and making or removing a private folder. Command-line
 * quoting, the choice of image path and the path comparison are built on every platform; the calls
 * that reach the system have one body under _WIN32 and another for the rest. On Windows
 * app_executable collects candidate paths and lets pick_app_executable choose, and
 * is_all_users_install compares that result with the Program Files folders. Both folder functions
 * reject a link at the top first, and removal then walks the tree without entering links.
 */
#include "managers/updater_platform.h"

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>
#include <cstdlib>
#include <system_error>

#include <stdexcept>

#include "core/logger.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <thread>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace pelko {
namespace {

// Folds only A to Z, so the result does not depend on the locale: L'P' becomes L'p', while an
// accented capital stays as it is.
std::wstring lower_wide(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

#ifdef _WIN32
std::string system_error_text(DWORD code) { return std::system_category().message(static_cast<int>(code)); }

// One handle, closed when it goes.
struct Handle {
    // Null and INVALID_HANDLE_VALUE both count as holding nothing, because CreateFileW reports
    // failure with the latter.
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE v) : h(v) {}
    // Two owners would close the same handle twice, so copying is ruled out.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    // Clearing h lets a pipe end be closed early in run_hidden_child, with the destructor then
    // finding nothing left to close.
    void reset() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = nullptr;
    }
};

// Blocks until a read fails or brings nothing; for a pipe that comes once the last write handle is
// closed, so the caller must give up its own write end. The bytes are appended undecoded.
void read_all(HANDLE pipe, std::string& into) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
}
#endif

}  // namespace

namespace detail {

// The program comes first, then the arguments, each quoted even when it has no spaces, so an empty
// argument survives as a pair of quotes.
std::wstring windows_command_line(const fs::path& exe, const std::vector<std::string>& args) {
    std::vector<std::wstring> parts;
    parts.push_back(exe.wstring());
    // Arguments are taken as UTF-8; going through u8string keeps fs::path from reading them in the
    // process's ANSI code page on Windows.
    for (const std::string& a : args) parts.push_back(fs::path(std::u8string(a.begin(), a.end())).wstring());
    std::wstring line;
    for (const std::wstring& arg : parts) {
        if (!line.empty()) line += L' ';
        line += L'"';
        // Backslashes are held back until the next character shows what they mean, since they are
        // literal unless a quote follows. For a\"b one is pending at the quote, so 1 * 2 + 1 = 3
        // are written before it, giving a\\\"b.
        std::size_t slashes = 0;
        for (wchar_t c : arg) {
            if (c == L'\\') {
                ++slashes;
                continue;
            }
            // Backslashes before a quote are doubled, the quote escaped.
            line.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
            slashes = 0;
            line += c;
        }
        line.append(slashes * 2, L'\\');  // before the closing quote
        line += L'"';
    }
    return line;
}

ModuleNameAnswer module_name_answer(unsigned long length, unsigned long capacity) {
    if (length == 0) return ModuleNameAnswer::failed;
    // A name that fits is reported without its terminating null, so its length stays below the
    // capacity. With 32768 characters, 32767 is taken and 32768 is cut.
    return length < capacity ? ModuleNameAnswer::taken : ModuleNameAnswer::cut;
}

// A cut name takes the same fallbacks as a failed one but logs nothing, because the message speaks
// of a failed call. A taken answer with an empty path also falls through.
fs::path pick_app_executable(ModuleNameAnswer answer, const fs::path& module_file, const std::optional<fs::path>& argv0,
                             const fs::path& cwd, const fs::path& recorded) {
    if (answer == ModuleNameAnswer::taken && !module_file.empty()) return module_file;
    if (answer == ModuleNameAnswer::failed)
        get_logger("managers.auto_updater")->debug("[UPDATER] GetModuleFileNameW unavailable; falling back to argv[0]");
    if (argv0 && !argv0->empty()) {
        std::error_code ec;
        // The weak form resolves the part of the path that exists and keeps the rest, so a missing
        // file is no error. An actual error or an empty result leads on to `recorded`.
        fs::path p = fs::weakly_canonical(argv0->is_absolute() ? *argv0 : cwd / *argv0, ec);
        if (!ec && !p.empty()) return p;
    }
    return recorded;
}

}  // namespace detail

// Comparing components rather than characters keeps "C:\Program Files Extra\a.exe" out of
// "C:\Program Files", which a plain prefix test would let in.
bool path_within_windows_rules(const fs::path& inner, const fs::path& folder) {
    // Normalising is purely lexical: "." and ".." are folded without asking the disk, and links
    // stay unresolved.
    auto a = inner.lexically_normal();
    auto b = folder.lexically_normal();
    std::vector<std::wstring> ia;
    std::vector<std::wstring> fb;
    for (const auto& part : a) ia.push_back(lower_wide(part.wstring()));
    for (const auto& part : b) fb.push_back(lower_wide(part.wstring()));
    while (!fb.empty() && fb.back().empty()) fb.pop_back();  // a trailing separator
    // An empty folder contains nothing; without this check the loop below would compare no
    // components and answer true. The size test also keeps ia[i] in range.
    if (fb.empty() || fb.size() > ia.size()) return false;
    for (std::size_t i = 0; i < fb.size(); ++i)
        if (ia[i] != fb[i]) return false;
    return true;
}

#ifdef _WIN32

fs::path powershell_exe() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    // When the buffer is too small the call returns the size it needs, which is above MAX_PATH, so
    // that case is refused along with 0.
    if (n == 0 || n > MAX_PATH) return {};
    return fs::path(std::wstring(buffer, n)) / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
}

fs::path app_executable() {
    constexpr DWORD CAPACITY = 32768;
    std::wstring buffer(CAPACITY, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), CAPACITY);
    const auto answer = detail::module_name_answer(n, CAPACITY);
    // Cuts the unused zeros off the end, which would otherwise become part of the path. In the
    // other two cases the buffer is not used at all.
    if (answer == detail::ModuleNameAnswer::taken) buffer.resize(n);
    std::optional<fs::path> argv0;
    int argc = 0;
    if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        // The path copies the text, so it stays valid after LocalFree releases the whole argument
        // block.
        if (argc >= 1 && argv[0] != nullptr) argv0 = fs::path(argv[0]);
        LocalFree(argv);
    }
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    fs::path recorded;
    wchar_t* pgm = nullptr;
    if (_get_wpgmptr(&pgm) == 0 && pgm != nullptr && pgm[0] != L'\0') recorded = fs::path(pgm);
    return detail::pick_app_executable(answer, answer == detail::ModuleNameAnswer::taken ? fs::path(buffer) : fs::path(),
                                       argv0, cwd, recorded);
}

bool is_all_users_install() {
    std::error_code ec;
    // Both sides are made canonical before the comparison, since path_within_windows_rules
    // resolves no links or short names itself. If the image cannot be resolved the answer is
    // false.
    const fs::path exe = fs::canonical(app_executable(), ec);
    if (ec || exe.empty()) return false;
    // In a 32-bit process on 64-bit Windows, ProgramFiles names the x86 folder and ProgramW6432
    // the 64-bit one, so all three are tried. One that is unset, empty or unresolvable is passed
    // over.
    for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"}) {
        const wchar_t* value = _wgetenv(name);
        if (value == nullptr || value[0] == L'\0') continue;
        std::error_code folder_ec;
        const fs::path folder = fs::canonical(fs::path(value), folder_ec);
        if (folder_ec) continue;
        if (path_within_windows_rules(exe, folder)) return true;
    }
    return false;
}

// Order matters here: create the pipes, start the child, close the parent's write ends, start the
// readers, wait, then join. A failed start returns with started false and start_error set.
ChildRun run_hidden_child(const fs::path& exe, const std::vector<std::string>& args, double timeout_s) {
    ChildRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_r = nullptr, out_w = nullptr, err_r = nullptr, err_w = nullptr;
    if (!CreatePipe(&out_r, &out_w, &inherit, 0) || !CreatePipe(&err_r, &err_w, &inherit, 0)) {
        run.start_error = "cannot create pipes: " + system_error_text(GetLastError());
        // The Handle owners do not exist yet, so whichever ends were made before the failure are
        // closed by hand.
        for (HANDLE h : {out_r, out_w, err_r, err_w})
            if (h) CloseHandle(h);
        return run;
    }
    Handle o_r(out_r), o_w(out_w), e_r(err_r), e_w(err_w);
    // The pipes were created inheritable for the child's write ends; the read ends belong to the
    // parent alone and are taken out of inheritance.
    SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
    // With the null device as input, a child that reads gets end of file at once instead of
    // waiting for someone to type.
    Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = null_in.h;
    si.hStdOutput = out_w;
    si.hStdError = err_w;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets a modifiable string. The program
    // is also passed separately, so it is not worked out from the line.
    std::wstring line = detail::windows_command_line(exe, args);
    const std::wstring app = exe.wstring();
    if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        run.start_error = "cannot start " + exe.string() + ": " + system_error_text(GetLastError());
        return run;
    }
    run.started = true;
    Handle process(pi.hProcess), thread(pi.hThread);
    // The child has its own copies by now. If the parent kept these open, the readers would never
    // see the end of the pipes and the joins below would hang.
    o_w.reset();
    e_w.reset();
    // One thread for each stream: a child that fills one pipe while the parent is reading the
    // other would block, and neither side would move on.
    std::thread out_reader([&] { read_all(out_r, run.out); });
    std::thread err_reader([&] { read_all(err_r, run.err); });
    // Seconds become milliseconds, so 1.5 gives 1500. Zero or less only checks whether the child
    // has already ended.
    const DWORD limit = timeout_s <= 0 ? 0 : static_cast<DWORD>(timeout_s * 1000.0);
    if (WaitForSingleObject(pi.hProcess, limit) == WAIT_TIMEOUT) {
        run.timed_out = true;
        TerminateProcess(pi.hProcess, 1);
        // TerminateProcess returns before the process has gone, so up to five seconds are allowed
        // for it to end before the exit code is read.
        WaitForSingleObject(pi.hProcess, 5000);
    }
    // After a time-out the code is normally the 1 passed to TerminateProcess, so timed_out is what
    // tells a killed child from one that itself returned 1.
    DWORD code = 1;
    if (GetExitCodeProcess(pi.hProcess, &code)) run.exit_code = static_cast<int>(code);
    // The readers write into `run` and use the pipe handles, so both must finish before the return
    // closes those handles.
    out_reader.join();
    err_reader.join();
    return run;
}

bool start_detached_child(const fs::path& exe, const std::vector<std::string>& args, std::string& error) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_dev(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = null_dev.h;
    si.hStdOutput = null_dev.h;
    si.hStdError = null_dev.h;
    PROCESS_INFORMATION pi{};
    std::wstring line = detail::windows_command_line(exe, args);
    const std::wstring app = exe.wstring();
    if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP,
                        nullptr, nullptr, &si, &pi)) {
        error = "cannot start " + exe.string() + ": " + system_error_text(GetLastError());
        return false;
    }
    // Closing these handles does not end the child; it only gives up the parent's means of waiting
    // for it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

namespace {

// Needed beside is_symlink because a junction is a reparse point without being a symbolic link. A
// path whose attributes cannot be read counts as no reparse point.
bool is_reparse_point(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Depth first, because RemoveDirectoryW takes only an empty folder. Failures are ignored, so an
// entry that cannot be deleted also leaves the folders above it in place.
void remove_inside(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        const DWORD attributes = GetFileAttributesW(entry.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A junction or link goes itself; its target is never entered.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && folder) remove_inside(entry);
        if (folder)
            RemoveDirectoryW(entry.c_str());
        else
            DeleteFileW(entry.c_str());
    }
}

}  // namespace

// symlink_status looks at the entry itself, so a link is seen as a link and not as its target. An
// existing plain folder is accepted unchanged.
void prepare_private_dir(const fs::path& dir) {
    std::error_code ec;
    const auto status = fs::symlink_status(dir, ec);
    if (!ec && fs::exists(status)) {
        if (fs::is_symlink(status) || is_reparse_point(dir)) throw std::runtime_error(dir.string() + " is a link");
        if (!fs::is_directory(status)) throw std::runtime_error(dir.string() + " is not a folder");
        return;
    }
    fs::create_directories(dir);  // below the user's own local application data
}

bool remove_tree_no_follow(const fs::path& dir) {
    std::error_code ec;
    const auto status = fs::symlink_status(dir, ec);
    if (ec || !fs::exists(status)) return false;
    if (fs::is_symlink(status) || is_reparse_point(dir)) throw std::runtime_error(dir.string() + " is a link");
    if (!fs::is_directory(status)) throw std::runtime_error(dir.string() + " is not a folder");
    remove_inside(dir);
    // The result is not checked: true means the folder was there, not that everything in it has
    // gone.
    RemoveDirectoryW(dir.c_str());
    return true;
}

bool platform_runs_watcher() { return true; }

LibraryLoad load_library_by_name(const std::string& name) {
    LibraryLoad out;
    const std::wstring wname(name.begin(), name.end());
    HMODULE module = LoadLibraryW(wname.c_str());
    if (module == nullptr) {
        out.detail = system_error_text(GetLastError());
        return out;
    }
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(module, buffer.data(), 32768);
    // A failed or cut name leaves an empty path, and the load still counts as ok, because the
    // module itself is loaded.
    buffer.resize(n < 32768 ? n : 0);
    const std::u8string path = fs::path(buffer).u8string();
    out.ok = true;
    out.detail = std::string(path.begin(), path.end());
    return out;  // stays loaded: the process uses it anyway
}

#else

namespace {

// Empties the folder open at `fd` (which this call closes), never following a link.
void remove_inside(int fd) {
    // On success the stream takes over fd and closedir closes it; on failure fd is still ours to
    // close.
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return;
    }
    // The names are gathered first so that entries are not deleted while readdir is still walking
    // the folder.
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int dfd = dirfd(d);
    for (const std::string& name : names) {
        struct stat st {};
        if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // If the entry was replaced by a link after fstatat, O_NOFOLLOW makes the open fail.
            // Working relative to dfd keeps every step in the folder already open, even if a
            // parent is renamed.
            const int child = openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) remove_inside(child);
            unlinkat(dfd, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(dfd, name.c_str(), 0);  // a link goes itself
        }
    }
    closedir(d);
}

// The folder `dir` opened without following a link, checked to be this user's; -1 when missing.
int open_own_dir(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because lstat below may overwrite errno.
        const int err = errno;
        if (err == ENOENT) return -1;
        struct stat st {};
        if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) throw std::runtime_error(dir.string() + " is a link");
        throw std::runtime_error(dir.string() + ": " + std::system_category().message(err));
    }
    struct stat st {};
    // The owner is read from the open descriptor, not the path, so the folder checked is the one
    // the caller goes on to use. The caller must close the descriptor.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        throw std::runtime_error(dir.string() + " is not this user's folder");
    }
    return fd;
}

}  // namespace

void prepare_private_dir(const fs::path& dir) {
    int fd = open_own_dir(dir);
    if (fd < 0) {
        fs::create_directories(dir.parent_path());
        // EEXIST is let through because open_own_dir then decides whether what appeared there is
        // acceptable.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error(dir.string() + ": " + std::system_category().message(errno));
        fd = open_own_dir(dir);  // another start may have made it meanwhile: check it the same way
        if (fd < 0) throw std::runtime_error(dir.string() + " vanished while it was made");
    }
    // The mode given to mkdir is narrowed by the umask and an existing folder keeps its old one,
    // so it is set here for both.
    const int rc = ::fchmod(fd, 0700);
    ::close(fd);
    if (rc != 0) throw std::runtime_error(dir.string() + ": " + std::system_category().message(errno));
}

bool remove_tree_no_follow(const fs::path& dir) {
    const int fd = open_own_dir(dir);
    if (fd < 0) return false;
    // Closes fd as well; rmdir then takes the emptied folder by its path, with its result ignored.
    remove_inside(fd);
    ::rmdir(dir.c_str());
    return true;
}

fs::path powershell_exe() { return {}; }

bool platform_runs_watcher() { return false; }

LibraryLoad load_library_by_name(const std::string& name) {
    LibraryLoad out;
    // RTLD_NOW resolves the library's undefined functions during the load, so a missing one shows
    // up here and not at a later call.
    void* handle = dlopen(name.c_str(), RTLD_NOW);
    if (handle == nullptr) {
        const char* err = dlerror();
        out.detail = err ? err : "unknown error";
        return out;
    }
    // After a load by name only the loader's own record holds the file it found.
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr)
        out.detail = map->l_name;
    out.ok = true;
    return out;  // stays loaded: the process uses it anyway
}

fs::path app_executable() {
    std::error_code ec;
    // The link is read, not followed. If the file was deleted after the start, Linux adds "
    // (deleted)" to the text, so the path returned need not exist.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) return exe;
    return {};
}

bool is_all_users_install() { return false; }

ChildRun run_hidden_child(const fs::path&, const std::vector<std::string>&, double) {
    ChildRun run;
    run.start_error = "Windows PowerShell is not available on this platform";
    return run;
}

bool start_detached_child(const fs::path&, const std::vector<std::string>&, std::string& error) {
    error = "Windows PowerShell is not available on this platform";
    return false;
}

#endif

}  // namespace pelko
