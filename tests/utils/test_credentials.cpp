/*
 * Checks storing, reading and deleting secrets by name, mostly against an in-memory vault put in
 * place of the system's store. The fixture installs the vault before each test and takes it out
 * afterwards; a test plants entries or turns on a refusal in the vault, calls the public functions
 * and compares results, entries and captured log lines. Backend failures must come out as false or
 * no value, with a log line that leaves the secret out. The last test runs the same operations on
 * the session's Secret Service when the environment asks for it.
 */
#include "utils/credentials.h"

#include <cstdlib>
#include <map>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace pelko {
namespace {

// Spelled out in full and not built with credential_target, so a changed prefix fails here;
// entries stored under the old prefix would no longer be found.
const std::string KEY_TARGET = "Tallmere Pelko/gexbot_api_key";

// An in-memory vault holding raw bytes per target, with switchable refusals.
class FakeVault final : public CredentialBackend {
public:
    // Open to the tests, so they can plant bytes that set_secret would not produce and see exactly
    // what was stored.
    std::map<std::string, std::string> entries;
    // Makes all three operations throw. It is tested first in each, so it wins over the two
    // refusals below.
    bool unreachable = false;
    bool refuse_write = false;
    // Gives an outcome instead of an exception, which leads the caller down a different path:
    // false, but no log line.
    bool refuse_delete = false;

    // Keeps an absent entry (nullopt) apart from an entry that holds an empty string; treating
    // both as no value is left to get_secret.
    std::optional<std::string> read(const std::string& target) override {
        if (unreachable) throw CredentialError("vault unreachable");
        auto it = entries.find(target);
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    void write(const std::string& target, const std::string& value) override {
        if (unreachable) throw CredentialError("vault unreachable");
        if (refuse_write) throw CredentialError("[WinError 1312] refused");
        entries[target] = value;
    }
    DeleteOutcome remove(const std::string& target) override {
        if (unreachable) throw CredentialError("vault unreachable");
        if (refuse_delete) return DeleteOutcome::Refused;
        // Erasing by key returns the number of entries removed, 0 or 1, which tells Deleted from
        // NotFound.
        return entries.erase(target) ? DeleteOutcome::Deleted : DeleteOutcome::NotFound;
    }
};

class Credentials : public ::testing::Test {
protected:
    void SetUp() override { set_credential_backend(vault); }
    // The backend is set for the whole process, so the vault has to be withdrawn or later tests
    // would go on using it.
    void TearDown() override { set_credential_backend(nullptr); }

    // The fixture keeps its own share of the vault, so a test can change it while it is installed.
    // Each test gets a new fixture and so starts with no entries.
    std::shared_ptr<FakeVault> vault = std::make_shared<FakeVault>();
    test::LogCapture capture;
};

TEST_F(Credentials, ValuesRoundTripAsUtf8UnderThePrefixedTarget) {
    EXPECT_EQ(credential_target("gexbot_api_key"), KEY_TARGET);
    struct Case {
        std::string value;
        size_t blob_bytes;
    };
    // The sizes count UTF-8 bytes: "caf" plus a two-byte letter is 5, and a four-byte symbol plus
    // " key" is 8.
    for (const Case& c : {Case{"abc123", 6}, Case{"caf\xC3\xA9", 5}, Case{"\xF0\x9F\x94\x91 key", 8}}) {
        ASSERT_TRUE(set_secret("gexbot_api_key", c.value));
        EXPECT_EQ(vault->entries.at(KEY_TARGET).size(), c.blob_bytes);
        EXPECT_EQ(get_secret("gexbot_api_key"), c.value);
    }
    EXPECT_EQ(vault->entries.size(), 1u) << "writing a name again overwrites its one entry";
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
}

TEST_F(Credentials, AbsentAndEmptyReadAsNoneAndDeletesAreIdempotent) {
    EXPECT_EQ(get_secret("never_written"), std::nullopt);
    // Planted directly, since set_secret with an empty value deletes the entry and so cannot
    // create this state.
    vault->entries[KEY_TARGET] = "";
    EXPECT_EQ(get_secret("gexbot_api_key"), std::nullopt);

    vault->entries[KEY_TARGET] = "secret";
    EXPECT_TRUE(set_secret("gexbot_api_key", "")) << "an empty value deletes";
    EXPECT_FALSE(vault->entries.contains(KEY_TARGET));
    EXPECT_TRUE(set_secret("gexbot_api_key", "")) << "deleting an absent entry succeeds";
    EXPECT_TRUE(delete_secret("gexbot_api_key"));
    EXPECT_TRUE(delete_secret("gexbot_api_key"));
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();

    vault->entries[KEY_TARGET] = "secret";
    vault->refuse_delete = true;
    EXPECT_FALSE(delete_secret("gexbot_api_key"));
    EXPECT_FALSE(set_secret("gexbot_api_key", ""));
    EXPECT_TRUE(capture.lines().empty()) << "a refused delete is not logged";
}

TEST_F(Credentials, BlobThatIsNotUtf8ReadsAsNoneWithTheReadFailureLine) {
    // Readable text surrounds the two bad bytes, so a log line that quoted the blob would be
    // caught by the count at the end.
    vault->entries[KEY_TARGET] = "ab\xFF\xFEsecretbytes";
    EXPECT_EQ(get_secret("gexbot_api_key"), std::nullopt);
    EXPECT_TRUE(capture.contains("[CREDENTIALS] Read failed for 'gexbot_api_key': ", "ERROR")) << capture.dump();
    EXPECT_EQ(capture.lines().at(0).logger, "utils.credentials");
    EXPECT_EQ(capture.count("secretbytes"), 0);
}

TEST_F(Credentials, FailuresAreLoggedWithoutTheSecretAndNeverThrown) {
    const std::string secret = "sk-very-secret-value";
    vault->refuse_write = true;
    EXPECT_FALSE(set_secret("gexbot_api_key", secret));
    EXPECT_TRUE(capture.contains("[CREDENTIALS] Write failed for 'gexbot_api_key': [WinError 1312] refused", "ERROR"))
        << capture.dump();

    // refuse_write is still on, but the unreachable check comes first, so all the cases below
    // report the same cause.
    vault->unreachable = true;
    struct Case {
        const char* what;
        std::function<bool()> call;
        const char* line;
    };
    // The read is reduced to whether a value came back, so false means failure in each case.
    // Writing an empty value is reported as a failed delete, because that is the operation it
    // carries out.
    const Case cases[] = {
        {"read", [] { return get_secret("gexbot_api_key").has_value(); }, "[CREDENTIALS] Read failed for 'gexbot_api_key'"},
        {"write", [&] { return set_secret("gexbot_api_key", secret); }, "[CREDENTIALS] Write failed for 'gexbot_api_key'"},
        {"empty write", [] { return set_secret("gexbot_api_key", ""); }, "[CREDENTIALS] Delete failed for 'gexbot_api_key'"},
        {"delete", [] { return delete_secret("gexbot_api_key"); }, "[CREDENTIALS] Delete failed for 'gexbot_api_key'"},
    };
    for (const Case& c : cases) {
        // Without this, a line from the case before could satisfy the check: the last two cases
        // expect the same text.
        capture.clear();
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_TRUE(capture.contains(std::string(c.line) + ": vault unreachable", "ERROR")) << c.what << capture.dump();
    }
    EXPECT_EQ(capture.count(secret), 0);
}

// Against the real Secret Service of this session (tests/support/with_keyring.sh provides one).
TEST(CredentialsSecretService, StoresReadsOverwritesAndDeletes) {
    // The presence of the variable decides, not its value. Without it the test is skipped, since
    // it needs a running service.
    if (std::getenv("PELKO_SECRET_SERVICE_TEST") == nullptr) GTEST_SKIP() << "set PELKO_SECRET_SERVICE_TEST=1";
    // This test does not use the fixture; a null backend selects the system's own store.
    set_credential_backend(nullptr);
    test::LogCapture capture;
    // The process id keeps runs at the same time from touching each other's entries.
    const std::string name = "pelko_test_" + std::to_string(::getpid());

    EXPECT_EQ(get_secret(name), std::nullopt);
    ASSERT_TRUE(set_secret(name, "first")) << capture.dump();
    EXPECT_EQ(get_secret(name), "first");
    ASSERT_TRUE(set_secret(name, "caf\xC3\xA9 \xF0\x9F\x94\x91"));
    EXPECT_EQ(get_secret(name), "caf\xC3\xA9 \xF0\x9F\x94\x91");
    EXPECT_EQ(get_secret(name + "_other"), std::nullopt) << "entries are told apart by their full name";

    EXPECT_TRUE(delete_secret(name));
    EXPECT_EQ(get_secret(name), std::nullopt);
    EXPECT_TRUE(delete_secret(name)) << "deleting an absent entry succeeds";
    // Stores a value again, so that deleting through an empty value has an entry to remove.
    ASSERT_TRUE(set_secret(name, "again"));
    EXPECT_TRUE(set_secret(name, ""));
    EXPECT_EQ(get_secret(name), std::nullopt);
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
}

}  // namespace
}  // namespace pelko
