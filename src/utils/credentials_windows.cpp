// The Credential Manager backend of the credential store: generic credentials read, written and
// deleted through advapi32, which is loaded for each call and released after it, so nothing is
// held between calls. Records and texts come from credentials_format; this file only moves them
// into and out of the platform's structures. Stateless, so any thread may call it.
//
// Windows builds only; elsewhere this unit compiles to nothing.
#ifdef _WIN32

#include <windows.h>
#include <wincred.h>

#include <optional>
#include <string>

#include "utils/credentials_format.h"

namespace pelko::detail {
namespace {

static_assert(CRED_TYPE_GENERIC_VALUE == CRED_TYPE_GENERIC);
static_assert(CRED_PERSIST_LOCAL_MACHINE_VALUE == CRED_PERSIST_LOCAL_MACHINE);
static_assert(ERROR_NOT_FOUND_VALUE == ERROR_NOT_FOUND);
static_assert(sizeof(wchar_t) == sizeof(char16_t), "the W functions take UTF-16 text");

std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::string system_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string message;
    if (n > 0 && buffer != nullptr) message.assign(buffer, buffer + n);
    if (buffer != nullptr) LocalFree(buffer);
    return windows_error_text(code, message);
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
        std::wstring name = wide(utf8_to_utf16(target));
        PCREDENTIALW record = nullptr;
        // A missing entry and a refused read both come back as none.
        if (!api.read(name.c_str(), CRED_TYPE_GENERIC, 0, &record)) return std::nullopt;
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
        CredentialRecord fields = credential_record(target, value);
        std::wstring target_name = wide(fields.target_name);
        std::wstring comment = wide(fields.comment);
        std::wstring user_name = wide(fields.user_name);
        CREDENTIALW record{};
        record.Flags = fields.flags;
        record.Type = fields.type;
        record.TargetName = target_name.data();
        record.Comment = comment.data();
        // The blob buffer stays alive until CredWriteW has returned.
        record.CredentialBlobSize = static_cast<DWORD>(fields.blob.size());
        record.CredentialBlob = reinterpret_cast<LPBYTE>(fields.blob.data());
        record.Persist = fields.persist;
        record.UserName = user_name.data();
        BOOL ok = api.write(&record, 0);
        DWORD code = ok ? 0 : GetLastError();
        SecureZeroMemory(fields.blob.data(), fields.blob.size());
        if (!ok) throw CredentialError(system_error_text(code));
    }

    DeleteOutcome remove(const std::string& target) override {
        Advapi api;
        std::wstring name = wide(utf8_to_utf16(target));
        bool deleted = api.remove(name.c_str(), CRED_TYPE_GENERIC, 0) != 0;
        return delete_outcome(deleted, deleted ? 0 : GetLastError());
    }
};

}  // namespace

std::shared_ptr<CredentialBackend> make_credential_manager_backend() {
    return std::make_shared<CredentialManagerBackend>();
}

}  // namespace pelko::detail

#endif  // _WIN32
