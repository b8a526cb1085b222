#include "utils/credentials.h"

#include <exception>
#include <mutex>
#include <utility>

#include "utils/atomic_write.h"
#include "utils/logger.h"

#ifdef _WIN32
#include <windows.h>
#include <wincred.h>
#elif defined(__linux__)
#include <libsecret/secret.h>
#endif

namespace pelko {
namespace {

constexpr const char* TARGET_PREFIX = "Tallmere Pelko/";
// The Credential Manager's values of CRED_TYPE_GENERIC and CRED_PERSIST_LOCAL_MACHINE.
constexpr unsigned long CREDENTIAL_TYPE_GENERIC = 1;
constexpr unsigned long CREDENTIAL_PERSIST_LOCAL_MACHINE = 2;
constexpr unsigned long ERROR_NOT_FOUND_CODE = 1168;

Logger log() { return get_logger("utils.credentials"); }

std::mutex backend_mutex;
std::shared_ptr<CredentialBackend> backend_override;

std::shared_ptr<CredentialBackend> current_backend() {
    {
        std::lock_guard lock(backend_mutex);
        if (backend_override) return backend_override;
    }
    return make_platform_credential_backend();
}

std::string checked_target(std::string_view name) {
    if (!detail::is_valid_utf8(name)) throw CredentialError("the secret's name is not valid UTF-8 text");
    return credential_target(name);
}

// Stands in where the platform has no vault: every operation fails and says so.
class UnavailableBackend final : public CredentialBackend {
public:
    std::optional<std::string> read(const std::string&) override { fail(); }
    void write(const std::string&, const std::string&) override { fail(); }
    DeleteOutcome remove(const std::string&) override { fail(); }

private:
    [[noreturn]] static void fail() { throw CredentialError("no credential store is available on this system"); }
};

#if defined(_WIN32)

std::wstring to_wide(const std::string& text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) throw CredentialError("the target name cannot be converted to UTF-16");
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string system_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message;
    if (n > 0 && buffer != nullptr) {
        int len = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        message.resize(static_cast<size_t>(len > 0 ? len : 0));
        if (len > 0) WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), message.data(), len, nullptr, nullptr);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
            message.pop_back();
    }
    if (buffer != nullptr) LocalFree(buffer);
    return "[WinError " + std::to_string(code) + "] " + message;
}

// advapi32, looked up at the moment of each call and released after it.
class Advapi final {
public:
    using ReadFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, PCREDENTIALW*);
    using WriteFn = BOOL(WINAPI*)(PCREDENTIALW, DWORD);
    using DeleteFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD);
    using FreeFn = VOID(WINAPI*)(PVOID);

    Advapi() : _module(LoadLibraryW(L"advapi32.dll")) {
        if (_module == nullptr) throw CredentialError("advapi32 is not available: " + system_error_text(GetLastError()));
        read = reinterpret_cast<ReadFn>(reinterpret_cast<void*>(GetProcAddress(_module, "CredReadW")));
        write = reinterpret_cast<WriteFn>(reinterpret_cast<void*>(GetProcAddress(_module, "CredWriteW")));
        remove = reinterpret_cast<DeleteFn>(reinterpret_cast<void*>(GetProcAddress(_module, "CredDeleteW")));
        free = reinterpret_cast<FreeFn>(reinterpret_cast<void*>(GetProcAddress(_module, "CredFree")));
        if (!read || !write || !remove || !free) {
            FreeLibrary(_module);
            throw CredentialError("the Windows credential functions are not available");
        }
    }
    ~Advapi() { FreeLibrary(_module); }
    Advapi(const Advapi&) = delete;
    Advapi& operator=(const Advapi&) = delete;

    ReadFn read = nullptr;
    WriteFn write = nullptr;
    DeleteFn remove = nullptr;
    FreeFn free = nullptr;

private:
    HMODULE _module;
};

class CredentialManagerBackend final : public CredentialBackend {
public:
    std::optional<std::string> read(const std::string& target) override {
        Advapi api;
        std::wstring wide = to_wide(target);
        PCREDENTIALW record = nullptr;
        if (!api.read(wide.c_str(), CREDENTIAL_TYPE_GENERIC, 0, &record)) return std::nullopt;
        // Released exactly once, whatever the blob holds.
        struct Release {
            Advapi& api;
            PCREDENTIALW record;
            ~Release() { api.free(record); }
        } release{api, record};
        if (record->CredentialBlobSize == 0 || record->CredentialBlob == nullptr) return std::string();
        return std::string(reinterpret_cast<const char*>(record->CredentialBlob), record->CredentialBlobSize);
    }

    void write(const std::string& target, const std::string& value) override {
        Advapi api;
        std::wstring wide_target = to_wide(target);
        std::wstring comment = L"Stored by Tallmere Pelko";
        std::wstring user = L"Tallmere Pelko";
        std::string blob = value;  // stays alive until CredWriteW has returned
        CREDENTIALW record{};
        record.Flags = 0;
        record.Type = CREDENTIAL_TYPE_GENERIC;
        record.TargetName = wide_target.data();
        record.Comment = comment.data();
        record.CredentialBlobSize = static_cast<DWORD>(blob.size());
        record.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
        record.Persist = CREDENTIAL_PERSIST_LOCAL_MACHINE;
        record.UserName = user.data();
        BOOL ok = api.write(&record, 0);
        DWORD code = ok ? 0 : GetLastError();
        SecureZeroMemory(blob.data(), blob.size());
        if (!ok) throw CredentialError(system_error_text(code));
    }

    DeleteOutcome remove(const std::string& target) override {
        Advapi api;
        std::wstring wide = to_wide(target);
        if (api.remove(wide.c_str(), CREDENTIAL_TYPE_GENERIC, 0)) return DeleteOutcome::Deleted;
        return GetLastError() == ERROR_NOT_FOUND_CODE ? DeleteOutcome::NotFound : DeleteOutcome::Refused;
    }
};

#elif defined(__linux__)

// Entries are generic secrets told apart by one attribute: the full target name.
const SecretSchema* pelko_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.tallmere.Pelko.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "target";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

[[noreturn]] void throw_gerror(GError* error) {
    std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown Secret Service error";
    g_clear_error(&error);
    throw CredentialError("Secret Service: " + message);
}

class SecretServiceBackend final : public CredentialBackend {
public:
    std::optional<std::string> read(const std::string& target) override {
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(pelko_schema(), nullptr, &error, "target",
                                                                target.c_str(), nullptr);
        if (error != nullptr) throw_gerror(error);
        if (value == nullptr) return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string result(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
        secret_value_unref(value);
        return result;
    }

    void write(const std::string& target, const std::string& value) override {
        GError* error = nullptr;
        SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
        gboolean ok = secret_password_store_binary_sync(pelko_schema(), SECRET_COLLECTION_DEFAULT, target.c_str(),
                                                        secret, nullptr, &error, "target", target.c_str(), nullptr);
        secret_value_unref(secret);
        if (error != nullptr) throw_gerror(error);
        if (!ok) throw CredentialError("Secret Service refused to store the entry");
    }

    DeleteOutcome remove(const std::string& target) override {
        GError* error = nullptr;
        gboolean removed = secret_password_clear_sync(pelko_schema(), nullptr, &error, "target", target.c_str(), nullptr);
        if (error != nullptr) throw_gerror(error);
        return removed ? DeleteOutcome::Deleted : DeleteOutcome::NotFound;
    }
};

#endif

}  // namespace

std::string credential_target(std::string_view name) { return std::string(TARGET_PREFIX) + std::string(name); }

std::shared_ptr<CredentialBackend> make_platform_credential_backend() {
#if defined(_WIN32)
    return std::make_shared<CredentialManagerBackend>();
#elif defined(__linux__)
    return std::make_shared<SecretServiceBackend>();
#else
    return std::make_shared<UnavailableBackend>();
#endif
}

std::shared_ptr<CredentialBackend> set_credential_backend(std::shared_ptr<CredentialBackend> backend) {
    std::lock_guard lock(backend_mutex);
    return std::exchange(backend_override, std::move(backend));
}

std::optional<std::string> get_secret(std::string_view name) {
    try {
        auto bytes = current_backend()->read(checked_target(name));
        if (!bytes || bytes->empty()) return std::nullopt;
        if (!detail::is_valid_utf8(*bytes)) throw CredentialError("the stored value is not valid UTF-8");
        return bytes;
    } catch (const std::exception& e) {
        log()->error("[CREDENTIALS] Read failed for '{}': {}", name, e.what());
        return std::nullopt;
    }
}

bool set_secret(std::string_view name, std::string_view value) {
    if (value.empty()) return delete_secret(name);
    try {
        if (!detail::is_valid_utf8(value)) throw CredentialError("the value is not valid UTF-8 text");
        current_backend()->write(checked_target(name), std::string(value));
        return true;
    } catch (const std::exception& e) {
        log()->error("[CREDENTIALS] Write failed for '{}': {}", name, e.what());
        return false;
    }
}

bool delete_secret(std::string_view name) {
    try {
        return current_backend()->remove(checked_target(name)) != DeleteOutcome::Refused;
    } catch (const std::exception& e) {
        log()->error("[CREDENTIALS] Delete failed for '{}': {}", name, e.what());
        return false;
    }
}

}  // namespace pelko
