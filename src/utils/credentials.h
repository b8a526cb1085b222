#pragma once
// The OS vault for secrets (the GexBot API key). Three operations over a replaceable backend:
// libsecret's Secret Service on Linux, the Credential Manager on Windows. No value is cached and
// no secret ever reaches a log line.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelko {

// The entry name of a secret in the vault: "Tallmere Pelko/" followed directly by the name.
std::string credential_target(std::string_view name);

// The stored value; none when absent, empty or unreadable.
std::optional<std::string> get_secret(std::string_view name);
// Writes or overwrites; an empty value deletes the entry instead. True on success.
bool set_secret(std::string_view name, std::string_view value);
// Removes the entry; true also when it was already absent.
bool delete_secret(std::string_view name);

// A failure of the vault worth reporting (no vault on this system, the call was refused).
class CredentialError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class DeleteOutcome { Deleted, NotFound, Refused };

// One platform vault. Targets are full entry names (credential_target()).
class CredentialBackend {
public:
    virtual ~CredentialBackend() = default;
    // The stored bytes; none when there is no entry or the vault refuses the read. Throws
    // CredentialError when the vault cannot be reached at all.
    virtual std::optional<std::string> read(const std::string& target) = 0;
    // Creates or replaces the entry; throws CredentialError when refused.
    virtual void write(const std::string& target, const std::string& value) = 0;
    // Throws CredentialError when the vault cannot be reached at all.
    virtual DeleteOutcome remove(const std::string& target) = 0;
};

// The backend of this platform (Secret Service, Credential Manager, or one that always fails).
std::shared_ptr<CredentialBackend> make_platform_credential_backend();

// Replaces the backend the three operations use (tests); nullptr restores the platform's.
// Returns the previous one.
std::shared_ptr<CredentialBackend> set_credential_backend(std::shared_ptr<CredentialBackend> backend);

}  // namespace pelko
