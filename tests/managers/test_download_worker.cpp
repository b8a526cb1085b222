/*
 * Runs the download worker on its own thread against a local HTTP server and checks the signals it
 * emits, the file it leaves and the lines it logs. A test first sets up a route, then builds a
 * worker with make, starts it and calls finish, which joins the thread and delivers the queued
 * signals into run. The signature check is replaced by a scripted verdict there. The later tests
 * call the verifier's own functions directly, with made-up child process results, thumbprint
 * settings and paths.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "managers/download_worker.h"
#include "managers/installer_verifier.h"
#include "support/fake_http_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "updater_fixtures.h"
#include "support/test_ca.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

using test::FakeFailure;
using test::FakeHttpServer;
using test::pump_until;
using test::ScriptedVerifier;
using test::StreamedBody;

// What one worker emitted, in order.
struct Emitted {
    std::vector<int> progress;
    int verifying = 0;
    std::vector<QString> downloaded;
    std::vector<QString> errors;
};

class DownloadWorkerTest : public ::testing::Test {
protected:
    // Each call replaces the verifier, so what it has seen belongs to the latest worker alone. A
    // short stall_s lets the timeout cases end quickly without touching the connect timeout.
    std::unique_ptr<DownloadWorker> make(const std::string& path, std::string verdict = SIGNATURE_VALID, double stall_s = 5.0) {
        verifier = std::make_shared<ScriptedVerifier>(std::move(verdict));
        DownloadWorker::Options o;
        o.connect_timeout_s = 5.0;
        o.stall_s = stall_s;
        o.verifier = verifier;
        o.ca_file = fs::path();
        auto w = std::make_unique<DownloadWorker>(server.base_url() + path, dir / "Tallmere-Pelko-Setup-0badf00d.exe", o);
        // Queued onto this thread, as the updater receives them.
        QObject::connect(w.get(), &DownloadWorker::progress, w.get(), [this](int p) { run.progress.push_back(p); });
        QObject::connect(w.get(), &DownloadWorker::verifying, w.get(), [this] { ++run.verifying; });
        QObject::connect(w.get(), &DownloadWorker::downloaded, w.get(), [this](const QString& p) { run.downloaded.push_back(p); });
        QObject::connect(w.get(), &DownloadWorker::error, w.get(), [this](const QString& e) { run.errors.push_back(e); });
        return w;
    }
    // The wait must come before the event processing: once the thread has ended, all its signals
    // are in the queue and one pass delivers them. A failed assertion here returns only from this
    // helper, not from the calling test.
    void finish(DownloadWorker& w) {
        ASSERT_TRUE(w.wait(10000));
        QCoreApplication::processEvents();  // the queued signals
    }
    // Looks for any name in the folder, so a partial file under a different name would be noticed
    // too.
    bool file_left() const { return !test::TempDir::names_in(dir.path()).empty(); }

    FakeHttpServer server;
    test::TempDir dir;
    std::shared_ptr<ScriptedVerifier> verifier;
    Emitted run;
};

TEST_F(DownloadWorkerTest, VerifiedFileIsHandedOnWithProgressHeldAt99) {
    server.stream("/setup.exe", StreamedBody{4 * 65536 + 10});
    auto w = make("/setup.exe");
    w->start();
    finish(*w);
    // The percentage is cut down to a whole number: 65536 of 262154 bytes is 24.99, shown as 24.
    // The last 10 bytes would make it 100, but the value is capped at 99 while the signature is
    // still unchecked.
    EXPECT_EQ(run.progress, (std::vector<int>{24, 49, 74, 99, 99}));  // never 100
    EXPECT_EQ(run.verifying, 1);
    ASSERT_EQ(run.downloaded.size(), 1u);
    EXPECT_TRUE(run.errors.empty());
    // The verifier records the file's size, which shows that the whole body was on disk before the
    // check ran.
    EXPECT_EQ(verifier->seen(), std::vector<long long>{4 * 65536 + 10});
    EXPECT_EQ(fs::file_size(w->dest_path()), 4u * 65536u + 10u);
    // Exactly owner read and write: the installer is neither executable nor readable by other
    // accounts.
    EXPECT_EQ(fs::status(w->dest_path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // No header of our own on the installer download.
    EXPECT_EQ(server.requests().at(0).user_agent.rfind("Tallmere", 0), std::string::npos);
}

TEST_F(DownloadWorkerTest, WithoutALengthProgressOnlyShowsActivity) {
    // The third value makes the server leave out the content length, so no percentage can be
    // computed.
    server.stream("/setup.exe", StreamedBody{80 * 65536, 65536, true});
    auto w = make("/setup.exe");
    w->start();
    finish(*w);
    ASSERT_EQ(run.progress.size(), 10u);  // every 8th of 80 chunks
    // Without a total, the value is 10 plus the chunk number: chunk 8 gives 18 and chunk 16 gives
    // 26. It wraps back to 10 by chunk 80, so it may fall and must not be read as a percentage.
    EXPECT_EQ(run.progress.front(), 18);
    EXPECT_EQ(run.progress[1], 26);
    EXPECT_EQ(run.progress.back(), 10);  // the 80th chunk
    EXPECT_EQ(run.downloaded.size(), 1u);
}

TEST_F(DownloadWorkerTest, RejectedOrUnverifiableFilesAreDeletedBeforeTheText) {
    struct Case {
        const char* verdict;
        const char* first_line;
    };
    const Case cases[] = {
        {SIGNATURE_INVALID, "Security check failed: the downloaded installer is not signed by Tallmere."},
        {SIGNATURE_UNEXPECTED_SIGNER, "Security check failed: the downloaded installer is not signed by Tallmere."},
        {SIGNATURE_UNAVAILABLE, "Could not verify the installer's signature (Windows PowerShell unavailable or timed out)."},
    };
    server.stream("/setup.exe", StreamedBody{1000});
    for (const Case& c : cases) {
        run = Emitted{};
        auto w = make("/setup.exe", c.verdict);
        // Starts as true so that the test also fails if the error signal never arrives.
        bool file_at_error = true;
        // A direct connection runs this on the worker's thread at the moment of emission. A queued
        // one would look at the folder later and could miss a file deleted too late.
        QObject::connect(w.get(), &DownloadWorker::error, w.get(), [&] { file_at_error = fs::exists(w->dest_path()); },
                         Qt::DirectConnection);
        w->start();
        finish(*w);
        ASSERT_EQ(run.errors.size(), 1u) << c.verdict;
        EXPECT_EQ(run.errors[0].split('\n').at(0).toStdString(), c.first_line);
        EXPECT_FALSE(file_at_error);
        EXPECT_TRUE(run.downloaded.empty());
        EXPECT_FALSE(file_left()) << c.verdict;
    }
}

TEST_F(DownloadWorkerTest, EmptyBodyIsAnEmptyFileTheCheckRejects) {
    server.serve("/setup.exe", "", "application/octet-stream");
    auto w = make("/setup.exe", SIGNATURE_INVALID);
    w->start();
    finish(*w);
    // An empty body is no download error by itself. The zero-byte file still reaches the verifier,
    // whose verdict decides.
    EXPECT_EQ(verifier->seen(), std::vector<long long>{0});
    EXPECT_EQ(run.errors.size(), 1u);
    EXPECT_FALSE(file_left());
}

TEST_F(DownloadWorkerTest, FailuresMapToTheirTextsAndLeaveNoFile) {
    server.fail("/gone", FakeFailure::NotFound);
    server.fail("/cut", FakeFailure::Truncated);
    // The route needs a real body as well as the failure, so that there is something to cut short.
    server.serve("/cut", std::string(100000, 'x'));
    server.fail("/http", FakeFailure::RedirectToHttp);
    // The server sends one chunk of 65536 bytes and then stays silent for 30 seconds, far beyond
    // the 0.3 second stall limit used below.
    server.stream("/stall", StreamedBody{4 * 65536, 65536, false, 65536, 30.0});
    server.serve("/slowhead", "x");
    server.fail("/slowhead", FakeFailure::Delay);
    struct Case {
        std::string path;
        std::string text;  // a prefix
    };
    // Silence has two texts: before the response head it is reported as a timeout, but once the
    // body has begun it is reported as a failed connection.
    const Case cases[] = {
        {"/gone", "Download failed: HTTP 404"},
        {"/stall", "Connection failed. Please check your internet."},
        {"/slowhead", "Download timed out. Please check your connection."},
        {"/cut", "Download failed: "},
        {"/http", "Download failed: redirect refused"},
    };
    for (const Case& c : cases) {
        run = Emitted{};
        auto w = make(c.path, SIGNATURE_VALID, 0.3);
        w->start();
        finish(*w);
        ASSERT_EQ(run.errors.size(), 1u) << c.path;
        EXPECT_EQ(run.errors[0].toStdString().rfind(c.text, 0), 0u) << c.path << ": " << run.errors[0].toStdString();
        // A download that did not complete must never reach the signature check.
        EXPECT_EQ(run.verifying, 0);
        EXPECT_FALSE(file_left()) << c.path;
    }
    // Built by hand because make always points at the running server, while this case needs an
    // address that refuses connections.
    auto refused = std::make_unique<DownloadWorker>(test::refused_base_url() + "/x", dir / "a.exe",
                                                    DownloadWorker::Options{5.0, 5.0, verifier, fs::path(), 0});
    QSignalSpy errors(refused.get(), &DownloadWorker::error);
    refused->start();
    ASSERT_TRUE(refused->wait(10000));
    ASSERT_TRUE(pump_until([&] { return errors.count() == 1; }));
    EXPECT_EQ(errors.at(0).at(0).toString(), "Connection failed. Please check your internet.");
    // Lets go of the responses still held back, before the fixture takes the server down.
    server.release();
}

TEST_F(DownloadWorkerTest, CancelBeforeTheHeadEmitsAndLogsNothing) {
    server.serve("/slow", "payload");
    server.fail("/slow", FakeFailure::Delay);
    test::LogCapture logs;
    auto w = make("/slow");
    w->start();
    // Waiting for the hit ensures that the request is under way and the worker is waiting for the
    // head when it is cancelled.
    ASSERT_TRUE(pump_until([&] { return server.hits("/slow") == 1; }));
    // The cancel must come before the release. In the other order the response could be handled
    // before the flag is set.
    w->cancel();
    server.release();
    finish(*w);
    EXPECT_TRUE(run.progress.empty());
    EXPECT_EQ(run.verifying, 0);
    EXPECT_TRUE(run.errors.empty());
    EXPECT_TRUE(run.downloaded.empty());
    EXPECT_FALSE(logs.contains("[UPDATER] Download cancelled"));
    EXPECT_FALSE(file_left());
}

TEST_F(DownloadWorkerTest, CancelMidBodyLogsOnceAndDeletesThePart) {
    server.stream("/setup.exe", StreamedBody{64 * 65536});
    test::LogCapture logs;
    auto w = make("/setup.exe");
    // Cancels from inside the first progress signal, on the worker's own thread, which is why
    // exactly one progress value is expected. A queued slot would run only in finish, after the
    // thread had ended.
    QObject::connect(w.get(), &DownloadWorker::progress, w.get(), [&](int) { w->cancel(); }, Qt::DirectConnection);
    w->start();
    finish(*w);
    EXPECT_EQ(run.progress.size(), 1u);
    EXPECT_EQ(run.verifying, 0);
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(logs.count("[UPDATER] Download cancelled"), 1);
    EXPECT_FALSE(file_left());
}

TEST_F(DownloadWorkerTest, CancelAfterDeliveryStillDeletesTheFile) {
    server.stream("/setup.exe", StreamedBody{1000});
    auto w = make("/setup.exe");
    // The flag is set while the delivery signal is being emitted, so the worker has to look at it
    // once more afterwards and remove a file that is already verified.
    QObject::connect(w.get(), &DownloadWorker::downloaded, w.get(), [&] { w->cancel(); }, Qt::DirectConnection);
    w->start();
    finish(*w);
    EXPECT_EQ(run.downloaded.size(), 1u);
    EXPECT_FALSE(file_left());
}

TEST_F(DownloadWorkerTest, ExistingFileOrLinkAtTheDestinationIsNeverWrittenThrough) {
    server.stream("/setup.exe", StreamedBody{1000});
    const fs::path target = dir.write("target.txt", "keep");
    auto w = make("/setup.exe");
    // The link is put at the destination before the start. Opening it in the ordinary way would
    // follow it and overwrite the target, so the worker has to fail when the name is already
    // taken.
    fs::create_symlink(target, w->dest_path());
    w->start();
    finish(*w);
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].toStdString().rfind("Download failed: ", 0), 0u);
    EXPECT_EQ(test::TempDir::read(target), "keep");
}

TEST_F(DownloadWorkerTest, ParkingKeepsARunningWorkerUntilItEnds) {
    server.stream("/stall", StreamedBody{4 * 65536, 65536, false, 65536, 30.0});
    test::LogCapture logs;
    // The stall limit is as long as the server's silence, so the worker is still running when it
    // gets parked.
    auto w = make("/stall", SIGNATURE_VALID, 30.0);
    // Ownership moves into park_worker below. This pointer is kept only to be compared with the
    // parked list.
    DownloadWorker* raw = w.get();
    w->start();
    // The first progress value proves that a chunk has arrived and that the worker is now inside
    // the silent part of the body.
    ASSERT_TRUE(pump_until([&] { return !run.progress.empty(); }));
    w->cancel();
    park_worker(std::move(w));
    EXPECT_TRUE(logs.contains("[UPDATER] Download thread parked until it exits (1 parked)", "WARNING"));
    EXPECT_EQ(parked_threads(), std::vector<DownloadWorker*>{raw});
    server.release();  // the silence ends; the worker sees its flag and ends
    ASSERT_TRUE(wait_parked_threads(10000));
    // The list is polled while events run, because an ended thread need not have left it by the
    // time the wait returns.
    EXPECT_TRUE(pump_until([&] { return parked_threads().empty(); }));

    // One that has already ended is reaped at once, and the count no longer holds it.
    server.stream("/quick", StreamedBody{10});
    auto done = make("/quick");
    done->start();
    finish(*done);
    logs.clear();
    park_worker(std::move(done));
    EXPECT_TRUE(logs.contains("[UPDATER] Download thread parked until it exits (0 parked)"));
    EXPECT_TRUE(parked_threads().empty());
}

TEST_F(DownloadWorkerTest, TrustComesFromTheNamedBundleWhenOneIsSet) {
    test::TempDir ca;
    ASSERT_TRUE(test::make_test_ca(ca));
    // A separate TLS server whose certificate is signed by the CA just made, so the download can
    // succeed only if that CA is trusted.
    FakeHttpServer tls((ca / "server.crt").string(), (ca / "server.key").string());
    tls.stream("/setup.exe", StreamedBody{5000});
    // The same download runs twice, first with an empty variable and then with the CA's path. Only
    // the second may succeed.
    for (const std::string& value : {std::string(), (ca / "ca.crt").string()}) {
        setenv("REQUESTS_CA_BUNDLE", value.c_str(), 1);
        unsetenv("CURL_CA_BUNDLE");
        verifier = std::make_shared<ScriptedVerifier>(SIGNATURE_VALID);
        DownloadWorker w(tls.base_url() + "/setup.exe", dir / "t.exe", DownloadWorker::Options{5.0, 5.0, verifier, {}, 0});
        QSignalSpy ok(&w, &DownloadWorker::downloaded);
        QSignalSpy failed(&w, &DownloadWorker::error);
        w.start();
        ASSERT_TRUE(w.wait(10000));
        // Exactly one of the two signals must arrive, so a worker that reported both success and
        // failure would not pass.
        ASSERT_TRUE(pump_until([&] { return ok.count() + failed.count() == 1; }));
        // An empty value counts as unset: the system store, which knows no throw-away CA.
        EXPECT_EQ(ok.count(), value.empty() ? 0 : 1) << value;
        // The worker refuses a destination that already exists, so the name is freed after each
        // round. Removing a file that is not there is no error.
        fs::remove(dir / "t.exe");
    }
    unsetenv("REQUESTS_CA_BUNDLE");
}

TEST(InstallerVerifier, VerdictTable) {
    const std::string pin(64, 'A');
    const std::vector<std::string> pins = {pin, std::string(64, 'B')};
    struct Case {
        ChildRun run;
        const char* verdict;
        const char* line;
    };
    // Each run lists whether the child started, whether it timed out, its exit code, its output,
    // its error output and the start error. On success the output holds the subject and then the
    // thumbprint. Only the thumbprint decides: a familiar subject with another thumbprint, or with
    // none, is an unexpected signer, and so is empty output.
    const Case cases[] = {
        {{true, false, 0, "CN=Tallmere Ltd\r\n" + pin + "\r\n", "", ""}, SIGNATURE_VALID,
         "[UPDATER] Valid signature from: CN=Tallmere Ltd"},
        // Letter case of the thumbprint does not matter; the second pin counts.
        {{true, false, 0, "CN=Tallmere Ltd\n" + std::string(64, 'b'), "", ""}, SIGNATURE_VALID, "Valid signature"},
        // A subject that merely contains the maker's name, signed by another certificate.
        {{true, false, 0, "CN=Not Tallmere Ltd\n" + std::string(64, 'C'), "", ""}, SIGNATURE_UNEXPECTED_SIGNER,
         "[UPDATER] Unexpected signer: "},
        {{true, false, 0, "CN=Tallmere Ltd", "", ""}, SIGNATURE_UNEXPECTED_SIGNER, "Unexpected signer"},
        {{true, false, 0, "", "", ""}, SIGNATURE_UNEXPECTED_SIGNER, "Unexpected signer"},
        {{true, false, 0, "INVALID\r\n", "", ""}, SIGNATURE_INVALID, "[UPDATER] Installer signature invalid"},
        {{true, false, 1, "", "  boom  ", ""}, SIGNATURE_UNAVAILABLE, "[UPDATER] Signature check failed to run (rc=1): boom"},
        {{true, true, -1, "", "", ""}, SIGNATURE_UNAVAILABLE, "[UPDATER] Signature check timed out"},
        {{false, false, -1, "", "", "no such file"}, SIGNATURE_UNAVAILABLE, "[UPDATER] Signature check could not run"},
    };
    for (const Case& c : cases) {
        test::LogCapture logs;
        EXPECT_EQ(signature_verdict(c.run, pins), c.verdict) << c.run.out;
        EXPECT_TRUE(logs.contains(c.line)) << c.run.out << "\n" << logs.dump();
    }
}

TEST(InstallerVerifier, ThumbprintSettingAndPin) {
    const std::string a(64, 'a');
    // Thumbprints are stored in upper case, which lets a setting in lower case match.
    EXPECT_EQ(parse_thumbprints(a), std::vector<std::string>{std::string(64, 'A')});
    EXPECT_EQ(parse_thumbprints(a + ", " + std::string(64, '1')).size(), 2u);
    EXPECT_TRUE(parse_thumbprints("").empty());
    EXPECT_TRUE(parse_thumbprints(std::string(63, 'a')).empty());
    // Three entries give no pins at all, even when they are identical. They are neither merged
    // into one nor cut down to the first two.
    EXPECT_TRUE(parse_thumbprints(a + "," + a + "," + a).empty());
    // The length is right, but 'g' is not a hexadecimal digit.
    EXPECT_TRUE(parse_thumbprints(std::string(64, 'g')).empty());
    // The build's pin is set; a development build pins a thumbprint no certificate has.
    ASSERT_EQ(pinned_thumbprints().size(), 1u);
    EXPECT_EQ(pinned_thumbprints()[0].size(), 64u);
}

TEST(InstallerVerifier, CommandQuotesThePathAndPrintsTheCertificateHash) {
    const std::string cmd = signature_check_command("C:\\Users\\O'Brien\\$x`\\Setup.exe");
    // Inside PowerShell's single quotes, $ and the backtick are ordinary characters, and only the
    // quote itself has to be doubled: O'Brien becomes O''Brien. LiteralPath also keeps brackets in
    // a path from acting as wildcards.
    EXPECT_NE(cmd.find("Get-AuthenticodeSignature -LiteralPath 'C:\\Users\\O''Brien\\$x`\\Setup.exe'"), std::string::npos);
    // The hash is taken over the certificate's raw bytes, because the built-in Thumbprint property
    // is SHA-1 and its 40 digits could never match a pin of 64.
    EXPECT_NE(cmd.find("ComputeHash($sig.SignerCertificate.RawData)"), std::string::npos);
    // This is the word that the verdict table maps to an invalid signature.
    EXPECT_NE(cmd.find("else { 'INVALID' }"), std::string::npos);
}

TEST(InstallerVerifier, FailsClosedWherePowerShellCannotRun) {
    test::TempDir dir;
    const fs::path file = dir.write("Tallmere-Pelko-Setup-00000000.exe", "MZ");
    test::LogCapture logs;
    // Uses the real verifier and expects a host without Windows PowerShell. A check that cannot
    // run must give the unavailable verdict, never a valid one.
    EXPECT_EQ(default_installer_verifier()->verify(file), SIGNATURE_UNAVAILABLE);
    EXPECT_TRUE(logs.contains("[UPDATER] Signature check could not run"));
    // Checking the file must not make it executable.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
}

}  // namespace
}  // namespace pelko
