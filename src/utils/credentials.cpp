/*
 * Stores, reads and deletes named secrets in the platform's vault, turning failures into plain
 * results for the caller. Each operation checks the name, builds the full target and calls the
 * backend that current_backend() picks: the override if one is set, otherwise a newly made
 * platform backend. Backends report trouble by throwing; get_secret(), set_secret() and
 * delete_secret() catch it, log the name and the reason but not the value, and return none or
 * false. The override is the only shared state, and backend_mutex guards it.
 */
#include "utils/credentials.h"

#include <exception>
#include <mutex>
#include <utility>

#include "utils/atomic_write.h"
#include "utils/credentials_format.h"
#include "core/logger.h"

#if defined(__linux__)
#include <libsecret/secret.h>
#endif

namespace pelko {
namespace {

constexpr const char* TARGET_PREFIX = "Tallmere Pelko/";

Logger log() { return get_logger("utils.credentials"); }

std::mutex backend_mutex;
std::shared_ptr<CredentialBackend> backend_override;

// The returned shared_ptr keeps the backend alive for the whole operation even if
// set_credential_backend() replaces it meanwhile. The lock is released before any vault call, so a
// slow vault does not block other threads here.
std::shared_ptr<CredentialBackend> current_backend() {
    {
        std::lock_guard lock(backend_mutex);
        if (backend_override) return backend_override;
    }
    return make_platform_credential_backend();
}

// Callers run this inside their try block, so a bad name ends as a logged failure and not as an
// exception.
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
    // Being noreturn lets the overrides above end without a return value.
    [[noreturn]] static void fail() { throw CredentialError("no credential store is available on this system"); }
};

#if defined(__linux__)

// Entries are generic secrets told apart by one attribute: the full target name.
const SecretSchema* pelko_schema() {
    // Built once on first use and kept for the life of the process, since callers receive its
    // address. The attributes left zeroed by s{} mark the end of the list.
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
    // The message is copied before the error is cleared, because clearing frees the text it points
    // to.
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
        // No value and no error together mean that the entry does not exist.
        if (value == nullptr) return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // The bytes belong to `value`, so they are copied before the unref. Using the explicit
        // length keeps any zero bytes inside the secret.
        std::string result(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
        secret_value_unref(value);
        return result;
    }

    void write(const std::string& target, const std::string& value) override {
        GError* error = nullptr;
        SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
        // The target serves both as the visible label and as the lookup attribute; read() and
        // remove() find the entry by the attribute. Storing again under the same attribute
        // replaces the entry.
        gboolean ok = secret_password_store_binary_sync(pelko_schema(), SECRET_COLLECTION_DEFAULT, target.c_str(),
                                                        secret, nullptr, &error, "target", target.c_str(), nullptr);
        // Released before the checks below, which may throw, so that no path leaks it.
        secret_value_unref(secret);
        if (error != nullptr) throw_gerror(error);
        if (!ok) throw CredentialError("Secret Service refused to store the entry");
    }

    DeleteOutcome remove(const std::string& target) override {
        GError* error = nullptr;
        gboolean removed = secret_password_clear_sync(pelko_schema(), nullptr, &error, "target", target.c_str(), nullptr);
        if (error != nullptr) throw_gerror(error);
        // A false result without an error means nothing matched, which is reported apart from a
        // failure.
        return removed ? DeleteOutcome::Deleted : DeleteOutcome::NotFound;
    }
};

#endif

}  // namespace

std::string credential_target(std::string_view name) { return std::string(TARGET_PREFIX) + std::string(name); }

std::shared_ptr<CredentialBackend> make_platform_credential_backend() {
#if defined(_WIN32)
    return detail::make_credential_manager_backend();
#elif defined(__linux__)
    return std::make_shared<SecretServiceBackend>();
#else
    return std::make_shared<UnavailableBackend>();
#endif
}

// Handing back the previous override lets a caller put it back later; nullptr means the platform's
// backend was in use.
std::shared_ptr<CredentialBackend> set_credential_backend(std::shared_ptr<CredentialBackend> backend) {
    std::lock_guard lock(backend_mutex);
    return std::exchange(backend_override, std::move(backend));
}

std::optional<std::string> get_secret(std::string_view name) {
    try {
        auto bytes = current_backend()->read(checked_target(name));
        // An empty stored value counts as absent, matching set_secret(), which deletes instead of
        // storing one.
        if (!bytes || bytes->empty()) return std::nullopt;
        if (!detail::is_valid_utf8(*bytes)) throw CredentialError("the stored value is not valid UTF-8");
        return bytes;
    } catch (const std::exception& e) {
        log()->error("[CREDENTIALS] Read failed for '{}': {}", name, e.what());
        return std::nullopt;
    }
}

bool set_secret(std::string_view name, std::string_view value) {
    // Delegated before the try block because delete_secret() does its own catching and logging,
    // under the delete message.
    if (value.empty()) return delete_secret(name);
    try {
        // Checked before writing, since get_secret() would refuse to return such a value later.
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
        // NotFound counts as success because the entry is gone either way; only Refused or an
        // exception gives false.
        return current_backend()->remove(checked_target(name)) != DeleteOutcome::Refused;
    } catch (const std::exception& e) {
        log()->error("[CREDENTIALS] Delete failed for '{}': {}", name, e.what());
        return false;
    }
}

}  // namespace pelko
