// The download's merged CA file and the process image's fallbacks, from injected answers: the
// PEM form, the file's content and name, the user bundle that wins, each failure's warning, and
// the module name, argv[0] and recorded path in turn.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "managers/download_trust.h"
#include "managers/updater_platform.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;
// Shared start of each warning. The failure cases append the exception's text to it, and the
// success case checks that it never appears.
constexpr const char* WARNING = "[UPDATER] Windows certificates not added to the download's trust: ";

const std::string BEGIN = "-----BEGIN CERTIFICATE-----\n";
const std::string END = "-----END CERTIFICATE-----\n";

TEST(DownloadTrust, PemIsBase64InLinesOf64BetweenTheMarkers) {
    struct Case {
        std::string der;
        std::string body;
    };
    // 48 bytes of 0xff are 384 one bits, or 64 groups of six ones. Each group encodes as '/', so
    // they fill one line exactly. A 49th byte must open a second line, "/w==", with its own
    // padding.
    const std::string line64(64, '/');
    const Case cases[] = {
        {"", ""},
        {"f", "Zg==\n"},
        {"fo", "Zm8=\n"},
        {"foo", "Zm9v\n"},
        {std::string("\x00\xfb\xff", 3), "APv/\n"},
        {std::string(48, '\xff'), line64 + "\n"},                 // exactly one full line
        {std::string(49, '\xff'), line64 + "\n" + "/w==\n"},    // one byte over
    };
    for (const Case& c : cases) EXPECT_EQ(pem_certificate(c.der), BEGIN + c.body + END) << c.der.size();
}

// Gives each test a clean environment and CA sources made of fixed answers. The sources share one
// counter, so a test can prove that neither was asked.
struct TrustFile : ::testing::Test {
    test::TempDir dir;
    test::LogCapture logs;
    int reads = 0;
    void SetUp() override {
        unsetenv("REQUESTS_CA_BUNDLE");
        unsetenv("CURL_CA_BUNDLE");
    }
    // Clearing the variables again keeps a value set by one test from reaching later tests in the
    // same process.
    void TearDown() override { SetUp(); }
    CaSources sources(std::string bundle, std::vector<std::string> certs) {
        // The answers are copied into the lambdas, but the counter is reached through the fixture,
        // so the returned sources must not outlive it.
        return CaSources{[this, bundle] {
                             ++reads;
                             return bundle;
                         },
                         [this, certs] {
                             ++reads;
                             return certs;
                         }};
    }
};

TEST_F(TrustFile, HoldsTheClientBundleALineFeedAndTheSystemCertificates) {
    // The bundle is kept byte for byte, a comment that is no valid text included.
    const std::string bundle = "# \xff\xfe comment\n" + BEGIN + "QUJD\n" + END;
    const fs::path folder = dir / "a/b/staging";  // made with its parents
    // The certificates go in as raw bytes, "foo" and "fo", and must come out as PEM blocks in the
    // same order.
    const auto path = trusted_ca_bundle(folder, sources(bundle, {"foo", "fo"}));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->parent_path(), folder);
    const std::string name = path->filename().string();
    EXPECT_TRUE(name.starts_with("ca_bundle_") && name.ends_with(".pem")) << name;
    // The bundle already ends in a line feed and still gets another. The separator does not depend
    // on how the bundle ends, so a bundle lacking its last line feed cannot run into the next
    // BEGIN marker.
    EXPECT_EQ(test::TempDir::read(*path), bundle + "\n" + pem_certificate("foo") + pem_certificate("fo"));
    // Each download gets a file of its own.
    const auto second = trusted_ca_bundle(folder, sources(bundle, {}));
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *path);
    EXPECT_EQ(test::TempDir::read(*second), bundle + "\n");
    EXPECT_FALSE(logs.contains(WARNING));
}

TEST_F(TrustFile, ABundleTheUserNamesWinsAndNothingIsRead) {
    for (const char* name : {"REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE"}) {
        // Removes the variable set in the previous pass, so that each name is shown to win alone.
        SetUp();
        setenv(name, "/etc/company-ca.pem", 1);
        EXPECT_FALSE(trusted_ca_bundle(dir.path(), sources("x", {})).has_value()) << name;
    }
    // The variables are looked at before either source is called, and the next check shows that no
    // file is written in that case.
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(dir.names().empty());
    // An empty value counts as unset.
    SetUp();
    setenv("REQUESTS_CA_BUNDLE", "", 1);
    EXPECT_TRUE(trusted_ca_bundle(dir.path(), sources("x", {})).has_value());
}

TEST_F(TrustFile, AnyFailingStepWarnsAndLeavesTheDefaultTrust) {
    // The return type is spelled out because a lambda that only throws would be deduced as
    // returning void and would not fit the source's signature.
    const auto fails = [](const char* what) { return [what]() -> std::string { throw std::runtime_error(what); }; };
    const auto no_certs = []() -> std::vector<std::string> { throw std::runtime_error("store closed"); };
    const auto certs = [] { return std::vector<std::string>{"foo"}; };
    // A plain file in the place of a parent folder makes "taken/sub" impossible to create, so the
    // third case fails after both sources have answered.
    dir.write("taken", "a file where the folder would go");
    struct Case {
        CaSources sources;
        fs::path folder;
        // Empty for the folder failure, whose message comes from the system, so only the warning's
        // prefix is compared there.
        std::string reason;
    };
    const Case cases[] = {
        {{fails("no bundle here"), certs}, dir / "new", "no bundle here"},
        {{[] { return std::string("x"); }, no_certs}, dir / "new", "store closed"},
        {{[] { return std::string("x"); }, certs}, dir / "taken/sub", ""},
    };
    for (const Case& c : cases) {
        logs.clear();
        EXPECT_FALSE(trusted_ca_bundle(c.folder, c.sources).has_value()) << c.reason;
        EXPECT_TRUE(logs.contains(WARNING + c.reason, "WARNING")) << logs.dump();
    }
    // Neither the folder "new" nor a partial file may remain after a failure.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"taken"}));
}

TEST(AppExecutable, TheModuleNameThenArgvZeroThenTheRecordedPath) {
    using A = detail::ModuleNameAnswer;
    // The arguments are the returned length and the buffer size. Zero means the call failed. A
    // length equal to the buffer, 32768 of 32768, means the name was cut, so 32767 is the longest
    // one accepted.
    EXPECT_EQ(detail::module_name_answer(0, 32768), A::failed);
    EXPECT_EQ(detail::module_name_answer(1, 32768), A::taken);
    EXPECT_EQ(detail::module_name_answer(32767, 32768), A::taken);
    EXPECT_EQ(detail::module_name_answer(32768, 32768), A::cut);

    test::TempDir dir;
    // The temporary folder may itself be reached through a link. Resolving it first lets the
    // expected paths match the resolved results.
    const fs::path cwd = fs::canonical(dir.path());
    const fs::path real = dir.write("bin/pelko.exe", "");
    fs::create_directory_symlink(cwd / "bin", cwd / "link");
    const fs::path module = "/opt/pelko/pelko.exe", recorded = "/recorded/pelko.exe";
    struct Case {
        A answer;
        std::optional<fs::path> argv0;
        fs::path want;
        // True only for a failed call. A cut name also falls back, but without this debug line.
        bool debug_line;
    };
    const Case cases[] = {
        {A::taken, "ignored.exe", module, false},
        // made absolute against the current folder, links resolved
        {A::failed, "link/pelko.exe", fs::canonical(real), true},
        {A::cut, "link/../bin/pelko.exe", fs::canonical(real), false},
        {A::cut, cwd / "link/missing.exe", cwd / "bin/missing.exe", false},  // the file need not exist
        {A::failed, std::nullopt, recorded, true},
        {A::cut, fs::path(), recorded, false},
    };
    for (const Case& c : cases) {
        test::LogCapture logs;
        // The module path is passed only with a taken answer, so the fallback cases cannot succeed
        // by picking it up.
        const fs::path got = detail::pick_app_executable(c.answer, c.answer == A::taken ? module : fs::path(), c.argv0,
                                                         cwd, recorded);
        EXPECT_EQ(got, c.want) << (c.argv0 ? c.argv0->string() : "none");
        EXPECT_EQ(logs.contains("[UPDATER] GetModuleFileNameW unavailable; falling back to argv[0]", "DEBUG"),
                  c.debug_line);
    }
}

}  // namespace
}  // namespace pelko
