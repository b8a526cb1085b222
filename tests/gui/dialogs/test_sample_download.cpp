// The demo offer's download thread against a fake HTTPS server (the tests' CA), and the rename
// that files a sample among the day files.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

#include "core/market_time.h"
#include "core/resource_path.h"
#include "data/history_manager.h"
#include "data/sqlite_db.h"
#include "gui/dialogs/sample_download.h"
#include "gui/dialogs/sample_fixtures.h"
#include "support/log_capture.h"
#include "version.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;
using test::SAMPLE_PATH;

// What a thread reported, received on the GUI thread.
struct Outcome {
    // The receiver lives in the thread that builds the Outcome, so signals emitted by the worker
    // are queued to it. The lambdas then run only while that thread processes events, and the
    // vectors need no lock. They capture this, so an Outcome must stay at its address.
    explicit Outcome(DownloadThread& thread) {
        QObject::connect(&thread, &DownloadThread::progress, &receiver, [this](int p) { progress.push_back(p); });
        QObject::connect(&thread, &DownloadThread::download_finished, &receiver,
                         [this](const QString& p) { finished.push_back(p); });
        QObject::connect(&thread, &DownloadThread::error, &receiver, [this](const QString& e) { errors.push_back(e); });
    }
    std::vector<int> progress;
    std::vector<QString> finished;
    std::vector<QString> errors;
    // Declared last and so destroyed first: its connections are cut before the vectors they write
    // to go away.
    QObject receiver;
};

// Runs one download to its end (finished, error, or a silent end).
std::unique_ptr<Outcome> run_download(DownloadThread& thread) {
    // Connected before the start, so no early report is missed. It is held by pointer because the
    // connections keep its address and a QObject cannot be copied or moved.
    auto out = std::make_unique<Outcome>(thread);
    thread.start();
    thread.wait();
    // wait() delivers nothing, so the reports of the whole run arrive in this call, in the order
    // they were emitted. Without it the vectors would still be empty.
    QCoreApplication::processEvents();
    return out;
}

// Every file of the folder that is not the staging record.
std::vector<std::string> files_in(const fs::path& dir) {
    // Only the record is left out. A partial file under another name would be listed, so the tests
    // that compare this list also check that none stays behind.
    std::vector<std::string> out;
    for (const std::string& n : test::TempDir::names_in(dir))
        if (n != ".unfinished_sample_downloads.json") out.push_back(n);
    return out;
}

class DownloadThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!https.ok) GTEST_SKIP() << "openssl could not make the test CA";
        // The served bytes are kept, so a landed file can be compared with them byte for byte.
        body = test::TempDir::read(test::sample_day(source / "served.db"));
        https.server->serve(SAMPLE_PATH, body, "application/octet-stream");
    }
    // The default names a file that does not exist, which turns the fallback off; tests of the
    // fallback pass a real day.
    DownloadThreadOptions options(fs::path shipped = "/nonexistent/sample.db") const {
        DownloadThreadOptions o;
        o.shipped_file = std::move(shipped);
        o.ca_file = https.ca();
        o.timeout_s = 5.0;
        return o;
    }
    fs::path dest() const { return history / "Pelko_GEX_Historical_Data_Sample.db"; }

    test::SampleServer https;
    test::TempDir source;
    test::TempDir history;
    std::string body;
};

TEST_F(DownloadThreadTest, ACompleteDownloadIsCheckedAndLandsUnderItsNameWithProgressTo100) {
    // The thread object is on the stack and must have ended before it goes out of scope, which the
    // wait in run_download ensures.
    DownloadThread t(QString::fromStdString(https.url()), dest(), options());
    const auto outcome = run_download(t);
    const Outcome& out = *outcome;
    // The message is built only when the assertion fails, so front() is not called on an empty
    // list.
    ASSERT_TRUE(out.errors.empty()) << out.errors.front().toStdString();
    ASSERT_EQ(out.finished, std::vector<QString>{QString::fromStdString(dest().string())});
    EXPECT_EQ(test::TempDir::read(dest()), body);
    ASSERT_FALSE(out.progress.empty());
    EXPECT_EQ(out.progress.back(), 100);
    // Equal neighbours pass, as several chunks can fall within one percent. The minimum count
    // below rounds up: 20000 bytes give (20000 + 8191) / 8192 = 3 chunks.
    EXPECT_TRUE(std::is_sorted(out.progress.begin(), out.progress.end()));
    // Chunks of at most 8192 bytes: one progress value each.
    EXPECT_GE(out.progress.size(), (body.size() + SAMPLE_CHUNK_BYTES - 1) / SAMPLE_CHUNK_BYTES);
    EXPECT_EQ(files_in(history.path()), std::vector<std::string>{dest().filename().string()});
    // The request carries no headers of the program's own.
    ASSERT_FALSE(https.server->requests().empty());
    EXPECT_EQ(https.server->requests().back().authorization, "");
}

TEST_F(DownloadThreadTest, RefusedAnswersFailWithoutAFileWhenNothingIsShipped) {
    for (test::FakeFailure f : {test::FakeFailure::NotFound, test::FakeFailure::ServerError}) {
        // Each round sets its own failure in place of the last one, so nothing has to be cleared
        // between them.
        https.server->fail(SAMPLE_PATH, f);
        test::LogCapture logs;
        DownloadThread t(QString::fromStdString(https.url()), dest(), options());
        const auto outcome = run_download(t);
        const Outcome& out = *outcome;
        EXPECT_TRUE(out.finished.empty());
        // Exactly one error: a refusal must be neither silent nor reported twice.
        ASSERT_EQ(out.errors.size(), 1u);
        EXPECT_TRUE(logs.contains("[SAMPLE] Download failed: ", "ERROR")) << logs.dump();
        EXPECT_TRUE(files_in(history.path()).empty());
    }
}

TEST_F(DownloadThreadTest, AFailureBeforeTheFirstByteStreamsTheShippedDay) {
    // Five rows, where the fixture's default day has three, so the shipped file and the served
    // body differ and the byte comparison shows which of them landed.
    const fs::path shipped = test::sample_day(source / "shipped.db", "2025-03-14T13:30:00+00:00", "SPX", "ibkr", 5);
    struct Case {
        const char* name;
        std::string url;
    };
    // The second address points at a loopback port where no server of this test listens, so the
    // connection itself fails and the fake server plays no part.
    const std::vector<Case> cases = {
        {"404", https.url()},
        {"network down", "https://127.0.0.1:1/Pelko_GEX_Historical_Data_Sample.db"},
    };
    https.server->fail(SAMPLE_PATH, test::FakeFailure::NotFound);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the file left by the first case could satisfy the checks of the second.
        fs::remove(dest());
        test::LogCapture logs;
        DownloadThread t(QString::fromStdString(c.url), dest(), options(shipped));
        const auto outcome = run_download(t);
        const Outcome& out = *outcome;
        ASSERT_TRUE(out.errors.empty()) << out.errors.front().toStdString();
        ASSERT_EQ(out.finished.size(), 1u);
        EXPECT_EQ(test::TempDir::read(dest()), test::TempDir::read(shipped));
        EXPECT_TRUE(logs.contains(" - using the bundled sample day", "WARNING")) << logs.dump();
        EXPECT_TRUE(logs.contains("[SAMPLE] Download unavailable (")) << logs.dump();
        ASSERT_FALSE(out.progress.empty());
        EXPECT_EQ(out.progress.back(), 100);
    }
}

TEST_F(DownloadThreadTest, AnAnswerThatIsNoSoundSampleFallsBackToTheShippedDayWithItsReason) {
    const fs::path shipped = test::sample_day(source / "shipped.db", "2025-03-14T13:30:00+00:00", "SPX", "ibkr", 5);
    std::string damaged = body;
    // An SQLite header takes the first 100 bytes. Starting at 100 leaves it whole, so the file
    // still passes for a database and has to be caught by the deeper check. A page has at least
    // 512 bytes, so a step of 97 hits each of them, and inverting a byte always changes it.
    for (std::size_t i = 100; i < damaged.size(); i += 97) damaged[i] = static_cast<char>(~damaged[i]);
    struct Case {
        const char* name;
        std::optional<std::string> served;  // none: the body is cut halfway
        std::string reason;
    };
    // The portal's page is padded with 9000 spaces to run past one 8192-byte chunk, so it is
    // refused for its content and not for being short.
    const std::vector<Case> cases = {
        {"a captive portal's page", "<html><body>Sign in to the hotel network</body></html>" + std::string(9000, ' '),
         "the sample is not an SQLite database"},
        {"damaged pages", damaged, "the sample failed its check"},
        {"a body cut short", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.served) {
            https.server->serve(SAMPLE_PATH, *c.served, "application/octet-stream");
        } else {
            // The case before left its damaged bytes on the server. The sound body has to be put
            // back so that the cut is the only fault.
            https.server->serve(SAMPLE_PATH, body, "application/octet-stream");
            https.server->fail(SAMPLE_PATH, test::FakeFailure::Truncated);
        }
        fs::remove(dest());
        test::LogCapture logs;
        DownloadThread t(QString::fromStdString(https.url()), dest(), options(shipped));
        const auto outcome = run_download(t);
        const Outcome& out = *outcome;
        ASSERT_TRUE(out.errors.empty()) << out.errors.front().toStdString();
        ASSERT_EQ(out.finished.size(), 1u);
        // The shipped bytes must be there in full, with nothing left of the answer that was
        // dropped.
        EXPECT_EQ(test::TempDir::read(dest()), test::TempDir::read(shipped));
        EXPECT_TRUE(logs.contains("[SAMPLE] Download unavailable (" + c.reason, "WARNING")) << logs.dump();
        EXPECT_TRUE(logs.contains(") - using the bundled sample day", "WARNING")) << logs.dump();
        EXPECT_EQ(files_in(history.path()), std::vector<std::string>{dest().filename().string()});
        // The failure stays set on the server until changed, so it is lifted here and a case added
        // after the cut one would start without it.
        https.server->fail(SAMPLE_PATH, test::FakeFailure::None);
    }
}

TEST_F(DownloadThreadTest, WithoutAShippedDayACutBodyFailsAndLeavesAnEarlierFileAlone) {
    const fs::path earlier = test::sample_day(source / "earlier.db");
    // The destination is already taken. A thread that wrote straight into it would have
    // overwritten the file by the time the cut shows; the test demands the old bytes back
    // unchanged.
    fs::copy_file(earlier, dest());
    https.server->fail(SAMPLE_PATH, test::FakeFailure::Truncated);
    DownloadThread t(QString::fromStdString(https.url()), dest(), options());
    const auto outcome = run_download(t);
    const Outcome& out = *outcome;
    EXPECT_TRUE(out.finished.empty());
    EXPECT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(test::TempDir::read(dest()), test::TempDir::read(earlier));
    EXPECT_EQ(files_in(history.path()), std::vector<std::string>{dest().filename().string()});
}

TEST_F(DownloadThreadTest, TheCapStopsABodyTooLarge) {
    DownloadThreadOptions o = options();
    // Well under the size of the served body, and even under one chunk of 8192 bytes, so the limit
    // is met right at the start.
    o.max_bytes = 4096;
    DownloadThread t(QString::fromStdString(https.url()), dest(), o);
    const auto outcome = run_download(t);
    const Outcome& out = *outcome;
    EXPECT_TRUE(out.finished.empty());
    EXPECT_EQ(out.errors.size(), 1u);
    EXPECT_TRUE(files_in(history.path()).empty());
}

TEST_F(DownloadThreadTest, WithoutAnAnnouncedSizeNoProgressIsReported) {
    test::PacedBody paced;
    // A chunked answer carries no total length, so there is nothing to take a percentage of. The
    // download must still finish and land whole.
    paced.chunked = true;
    paced.pieces = {{0.0, body.substr(0, 5000)}, {0.0, body.substr(5000)}};
    https.server->pace(SAMPLE_PATH, paced);
    DownloadThread t(QString::fromStdString(https.url()), dest(), options());
    const auto outcome = run_download(t);
    const Outcome& out = *outcome;
    EXPECT_EQ(out.finished.size(), 1u);
    EXPECT_TRUE(out.progress.empty());
    EXPECT_EQ(test::TempDir::read(dest()), body);
}

TEST_F(DownloadThreadTest, ACancelStopsAtTheNextChunkSilentlyAndLeavesNothing) {
    test::PacedBody paced;
    paced.length = body.size();
    // The second piece is held until release(), which leaves a gap in the middle of the body where
    // the cancel can be placed.
    paced.pieces = {{0.0, body.substr(0, 10000)}, {60.0, body.substr(10000)}};
    https.server->pace(SAMPLE_PATH, paced);
    DownloadThread t(QString::fromStdString(https.url()), dest(), options());
    // run_download would block until the end; here events must be pumped while the thread runs, so
    // the steps are written out.
    Outcome out(t);
    t.start();
    // Progress shows that the first chunk was handled, so the cancel falls inside the body.
    ASSERT_TRUE(test::pump_events_until([&] { return !out.progress.empty(); }));
    // The flag is set before the rest is released. The other way round, the download could
    // complete before it saw the flag.
    t.cancel();
    https.server->release();  // the rest arrives at once and meets the flag
    t.wait();
    QCoreApplication::processEvents();
    // A cancelled run reports neither success nor failure, so whoever cancels must not wait for
    // either signal.
    EXPECT_TRUE(out.finished.empty());
    EXPECT_TRUE(out.errors.empty());
    EXPECT_TRUE(files_in(history.path()).empty());
}

// ---------------------------------------------------------------- the rename

class SampleRename : public ::testing::Test {
protected:
    fs::path download() const { return dir / "Pelko_GEX_Historical_Data_Sample.db"; }
    test::TempDir dir;
    // One capture covers a whole test, so lines logged by an earlier step or case are still found
    // by later checks.
    test::LogCapture logs;
};

TEST_F(SampleRename, TheNameCarriesTickerFeedAndTheTradingDayOfTheFirstRow) {
    struct Case {
        const char* first_ts;
        std::optional<std::string> ticker;
        std::string feed;
        std::string expected;
    };
    // The first case is 09:30 in New York on the 14th. The second shows how the feed is
    // normalised: "Gex-Bot" loses its hyphen and goes to upper case. The last two lie two hours
    // apart on either side of the session start and so get different days.
    const std::vector<Case> cases = {
        {"2025-03-14T13:30:05+00:00", "SPX", "gexbot", "SPX_Pelko_GEXBOT_14032025_sample.db"},
        {"2025-03-14T13:30:05+00:00", "SPX", "Gex-Bot", "SPX_Pelko_GEXBOT_14032025_sample.db"},
        // 19:00 on Thursday the 13th in New York, after the 18:00 start of Friday's session: the
        // file is Friday's, although its UTC date is the 13th.
        {"2025-03-13T23:00:00+00:00", "SPX", "ibkr", "SPX_Pelko_IBKR_14032025_sample.db"},
        // 17:00 on the 13th in New York, before that start: Thursday's.
        {"2025-03-13T21:00:00+00:00", "SPX", "ibkr", "SPX_Pelko_IBKR_13032025_sample.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_ts);
        // Starting each case from an empty folder keeps a result of an earlier case, some of which
        // share a name, from passing for this one.
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        test::sample_day(download(), c.first_ts, c.ticker, c.feed);
        const fs::path out = rename_sample_file(download());
        EXPECT_EQ(out, dir / c.expected);
        EXPECT_TRUE(fs::exists(out));
        EXPECT_FALSE(fs::exists(download()));
    }
    EXPECT_TRUE(logs.contains("[SAMPLE] Renamed to SPX_Pelko_IBKR_13032025_sample.db (instrument: SPX)"));
}

TEST_F(SampleRename, AnEmptyTableKeepsTheNameSilentlyAndAMissingOneWarns) {
    {
        test::DayFile empty(download(), false);
        // Leaving WAL mode keeps the content in the one file, with no journal beside it. The block
        // closes the database before the rename looks at it.
        empty.db.exec("PRAGMA journal_mode=DELETE");
    }
    EXPECT_EQ(rename_sample_file(download()), download());
    // A table without rows is an ordinary state: there is no first row to name the file by, so the
    // name stays and nothing is logged.
    EXPECT_FALSE(logs.contains("[SAMPLE] Could not rename file"));

    // The old file has the snapshots table, so adding a table to it would not give the
    // missing-table case.
    fs::remove(download());
    {
        sql::Database db(download());
        // A valid database without the snapshots table: here the query itself fails, where the
        // empty table merely returned nothing, and that earns the warning.
        db.exec("CREATE TABLE other (x INTEGER)");
    }
    EXPECT_EQ(rename_sample_file(download()), download());
    EXPECT_TRUE(logs.contains("[SAMPLE] Could not rename file: ", "WARNING")) << logs.dump();
}

TEST_F(SampleRename, AFirstTimeThatIsNoDateWarnsAndKeepsTheName) {
    test::sample_day(download());
    {
        sql::Database db(download());
        // Only the row with the lowest id is spoilt. The later rows keep good times, and the
        // rename must not turn to them.
        db.execute("UPDATE snapshots SET timestamp = 'not a time at all' WHERE id = (SELECT MIN(id) FROM snapshots)");
    }
    EXPECT_EQ(rename_sample_file(download()), download());
    EXPECT_TRUE(logs.contains("[SAMPLE] Could not rename file: ")) << logs.dump();
}

TEST_F(SampleRename, NoTickerAndNoFittingDataFallsBackToSpxWithAWarning) {
    test::sample_day(download(), "2025-03-14T13:30:05+00:00", std::nullopt, "ibkr");
    {
        // No usable price to infer an instrument from.
        sql::Database db(download());
        db.execute("UPDATE snapshots SET spot_price = -1");
    }
    const fs::path out = rename_sample_file(download());
    // rfind with position 0 tests for a prefix, so only the ticker and the feed are checked here
    // and the date is left open.
    EXPECT_EQ(out.filename().string().rfind("SPX_Pelko_IBKR_", 0), 0u) << out;
    EXPECT_TRUE(logs.contains("[SAMPLE] Could not detect instrument \xE2\x80\x94 defaulting to SPX", "WARNING")) << logs.dump();
}

TEST_F(SampleRename, AnExistingTargetIsReplacedWithItsJournalsUnlessTheStoreHoldsItOpen) {
    const fs::path target = dir / "SPX_Pelko_IBKR_14032025_sample.db";
    // Nine rows here against three in the download, so the row count tells which of the two files
    // is at the target.
    test::sample_day(target, "2025-03-14T13:30:05+00:00", "SPX", "ibkr", 9);
    // SQLite looks for a journal by the database's name, so a -wal left from the old file would be
    // taken for the new one's.
    std::ofstream(target.string() + "-wal") << "stale journal";

    // Held open by the store (the replay of an earlier sample): the download keeps its name.
    test::sample_day(download());
    // The unrelated first entry shows that the whole list is searched and that only a match with
    // the target blocks the rename.
    EXPECT_EQ(rename_sample_file(download(), {dir / "elsewhere.db", target}), download());
    EXPECT_TRUE(logs.contains("is open for replay")) << logs.dump();
    EXPECT_EQ(test::rows_in(target), 9);
    EXPECT_TRUE(fs::exists(target.string() + "-wal"));

    // Not open: replaced, the stale journal gone with it.
    EXPECT_EQ(rename_sample_file(download(), {dir / "elsewhere.db"}), target);
    // Three rows prove the download took the place of the nine-row file.
    EXPECT_EQ(test::rows_in(target), 3);
    EXPECT_FALSE(fs::exists(target.string() + "-wal"));
}

// The store keeps the name of the sample it had open after Delete ALL took the file away: nothing
// is there, so the next download takes the name.
TEST_F(SampleRename, ANameTheStoreKeepsForAFileThatWentIsTakenByTheDownload) {
    const fs::path target = dir / "SPX_Pelko_IBKR_14032025_sample.db";
    test::sample_day(download());
    ASSERT_FALSE(fs::exists(target));
    // The target is listed as open but is not on disk. The list alone must not block the rename;
    // the file has to exist as well.
    EXPECT_EQ(rename_sample_file(download(), {target}), target);
    EXPECT_FALSE(logs.contains("is open for replay")) << logs.dump();
    EXPECT_EQ(test::rows_in(target), 3);
}

TEST_F(SampleRename, TheStoreNamesTheFilesItHoldsOpen) {
    auto store = test::make_manager(dir.path(), "SPX", "ibkr");
    const auto in_use = store->files_in_use();
    ASSERT_FALSE(in_use.empty());
    // The expected day comes from the store itself, so the test does not depend on the date it
    // runs on.
    EXPECT_EQ(in_use.front(), store->file_for_day(store->get_current_trading_day()));
    store->close();
}

TEST(SampleSources, TheDevelopmentRunTakesTheAddressFromItsEnvironment) {
    detail::set_compiled_for_testing(false);
    setenv("TL_PELKO_SAMPLE_URL", "http://127.0.0.1:9/x/day.db", 1);
    EXPECT_EQ(sample_data_url(), "http://127.0.0.1:9/x/day.db");
    // The file name is the last segment of the address's path.
    EXPECT_EQ(download_file_name(sample_data_url()), "day.db");
    // The variable is still set at this point, so the check proves that a compiled run ignores it.
    detail::set_compiled_for_testing(true);
    EXPECT_EQ(sample_data_url(), std::string(URL_SAMPLE_DATA));
    // The override and the environment variable are both process-wide and would leak into later
    // tests. The checks above are EXPECTs, which do not return on failure, so this clean-up is
    // still reached.
    detail::set_compiled_for_testing(std::nullopt);
    unsetenv("TL_PELKO_SAMPLE_URL");
    EXPECT_EQ(download_file_name(URL_SAMPLE_DATA), "Pelko_GEX_Historical_Data_Sample.db");
    EXPECT_EQ(shipped_sample_path().filename(), "Pelko_GEX_Historical_Data_Sample.db");
    EXPECT_EQ(shipped_sample_path().parent_path().filename(), "sample");
}

}  // namespace
}  // namespace pelko
