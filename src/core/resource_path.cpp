#include "core/resource_path.h"

#include <atomic>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include "version.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

// -1: no override; 0/1: the build kind tests asked for.
std::atomic<int> compiled_override{-1};

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

fs::path home_dir() {
#ifdef _WIN32
    if (auto profile = env("USERPROFILE"); profile && !profile->empty()) return fs::path(*profile);
    auto drive = env("HOMEDRIVE");
    auto path = env("HOMEPATH");
    if (drive && path) return fs::path(*drive + *path);
    return fs::path();
#else
    if (auto home = env("HOME"); home && !home->empty()) return fs::path(*home);
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return fs::path(pw->pw_dir);
    return fs::path();
#endif
}

// Where per-user application data lives when LOCALAPPDATA is not set.
fs::path default_app_data_base() {
#ifdef _WIN32
    return home_dir();
#else
    // The XDG data folder; a relative value is invalid by that convention and ignored.
    if (auto xdg = env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg);
    return home_dir() / ".local" / "share";
#endif
}

fs::path ensure_dir(const fs::path& dir) {
    fs::create_directories(dir);  // throws filesystem_error (with the path); an existing folder is fine
    return dir;
}

}  // namespace

bool is_compiled() {
    int forced = compiled_override.load();
    if (forced >= 0) return forced == 1;
#ifdef PELKO_SHIPPED_BUILD
    return true;
#else
    return false;
#endif
}

std::optional<std::string> development_setting(const char* env_name) {
    if (is_compiled()) return std::nullopt;
    const char* env = std::getenv(env_name);
    if (!env || !*env) return std::nullopt;
    return std::string(env);
}

std::string development_url(const char* env_name, const char* shipped_url) {
    return development_setting(env_name).value_or(shipped_url);
}

fs::path get_resource_path(const fs::path& relative_path) {
    fs::path base = is_compiled() ? detail::program_dir() : detail::source_root() / "resources";
    return (base / relative_path).make_preferred();
}

fs::path get_user_data_dir() {
    if (!is_compiled()) {
        // Lets a test run the real program clear of the checkout; the shipped program never looks.
        if (auto dir = env("TL_PELKO_DATA_DIR"); dir && !dir->empty()) return ensure_dir(fs::path(*dir));
        return ensure_dir(detail::source_root());
    }
    fs::path base = [] {
        if (auto local = env("LOCALAPPDATA")) return fs::path(*local);  // as it stands, even empty
        return default_app_data_base();
    }();
    return ensure_dir(base / COMPANY_NAME / PRODUCT_NAME);
}

fs::path get_logs_dir() { return ensure_dir(get_user_data_dir() / "logs"); }

fs::path get_historical_data_dir() { return ensure_dir(get_user_data_dir() / "historical_data"); }

fs::path get_config_dir() {
    if (auto dir = env("TL_PELKO_CONFIG_DIR"); dir && !dir->empty()) return ensure_dir(fs::path(*dir));
    return get_user_data_dir();
}

namespace detail {

void set_compiled_for_testing(std::optional<bool> compiled) {
    compiled_override.store(compiled ? (*compiled ? 1 : 0) : -1);
}

fs::path program_dir() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) break;
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) return exe.parent_path();
#endif
    // Only when the OS cannot tell: the working folder is the last resort.
    return fs::current_path();
}

fs::path source_root() {
    // The build names the root itself: a file's own name is whatever the compiler was handed,
    // which a compiler cache or a prefix map may have made relative.
#ifdef PELKO_SOURCE_ROOT
    return fs::path(PELKO_SOURCE_ROOT);
#else
    // A compile outside the project's build (the Windows syntax check): this file's own place.
    return fs::path(__FILE__).parent_path().parent_path().parent_path();
#endif
}

}  // namespace detail
}  // namespace pelko
