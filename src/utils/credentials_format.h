#pragma once
// The Windows Credential Manager's entry as this program writes it, and the text conversions its
// calls need, in portable C++: the Windows backend (credentials_windows.cpp) builds its records
// and error texts from these, and the Linux tests check them. Pure functions, no shared state.

#include <memory>
#include <string>
#include <string_view>

#include "utils/credentials.h"

namespace pelko::detail {

// The Windows SDK's CRED_TYPE_GENERIC, CRED_PERSIST_LOCAL_MACHINE and ERROR_NOT_FOUND.
inline constexpr unsigned long CRED_TYPE_GENERIC_VALUE = 1;
inline constexpr unsigned long CRED_PERSIST_LOCAL_MACHINE_VALUE = 2;
inline constexpr unsigned long ERROR_NOT_FOUND_VALUE = 1168;

// The fields a write sets in CREDENTIALW; every other field stays zero.
struct CredentialRecord {
    unsigned long flags = 0;
    unsigned long type = CRED_TYPE_GENERIC_VALUE;
    std::u16string target_name;
    std::u16string comment;
    std::u16string user_name;
    std::string blob;  // the value's UTF-8 bytes: no terminator, no length prefix
    unsigned long persist = CRED_PERSIST_LOCAL_MACHINE_VALUE;
};

// Strict UTF-8 to UTF-16 (the W functions' text). Throws CredentialError on bytes that are not
// UTF-8, as MultiByteToWideChar with MB_ERR_INVALID_CHARS refuses them.
std::u16string utf8_to_utf16(std::string_view text);
// UTF-16 back to UTF-8; a lone surrogate becomes U+FFFD rather than failing a message.
std::string utf16_to_utf8(std::u16string_view text);

// The record that stores `value` under the full target name `target`.
CredentialRecord credential_record(std::string_view target, std::string_view value);

// What a delete call's result and the thread's last error mean.
DeleteOutcome delete_outcome(bool deleted, unsigned long last_error);

// "[WinError <code>] <message>", the system's message without its trailing line break.
std::string windows_error_text(unsigned long code, std::u16string_view system_message);

// The Credential Manager backend; defined in Windows builds only (credentials_windows.cpp).
std::shared_ptr<CredentialBackend> make_credential_manager_backend();

}  // namespace pelko::detail
