// The Local Database page: retention snapping, the size texts and the storage colour; the list of
// recorded days and the storage summary over a real history folder; Load, Export and Open folder;
// Delete all with its wording on each platform, the kept recording, a refusal and the refresh, its
// moves on the file pool through a quit and a closed dialog; a day another program holds; the
// year of a row.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <tuple>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include "data/history_manager.h"
#include "data/history_probe.h"
#include "gui/dialogs/settings_database_page.h"
#include "gui/dialogs/settings_test_support.h"
#include "gui/sliders/wheel_slider.h"
#include "managers/compute_pool.h"
#include "support/history_fixtures.h"
#include "support/pump_until.h"
#include "support/temp_dir.h"
#include "utils/staged_file.h"

namespace pelko::test {
namespace {

namespace fs = std::filesystem;
using settings_page::format_size;
using settings_page::retention_index;

TEST(LocalDatabasePage, RetentionSnapsToTheNearestStop) {
    struct Case {
        Json stored;
        int days;
    };
    const std::vector<Case> cases{{2, 1},   {4, 3},    {10, 7},    {22, 14},     {45, 30},     {-3, 0},  {0, 0},
                                  {5, 5},   {30, 30},  {7.9, 7},   {Json("3"), 3}, {Json("x"), 14}, {nullptr, 14},
                                  {true, 14}, {Json("3.5"), 14}};
    for (const auto& c : cases)
        EXPECT_EQ(settings_page::RETENTION_STOPS[static_cast<std::size_t>(retention_index(c.stored))], c.days)
            << c.stored.dump();
    EXPECT_EQ(settings_page::retention_label(0), "Never");
    EXPECT_EQ(settings_page::retention_label(1), "1 day");
    EXPECT_EQ(settings_page::retention_label(14), "14 days");
}

TEST(LocalDatabasePage, SizesAndStorageColours) {
    const std::vector<std::pair<std::int64_t, const char*>> sizes{
        {0, "0 B"},          {999, "999 B"},       {1000, "1 KB"},          {999999, "1000 KB"},
        {1500000, "2 MB"},   {2500000, "2 MB"},    {999999999, "1000 MB"},  {1000000000, "1.0 GB"},
        {1050000000, "1.1 GB"}};
    for (const auto& [n, text] : sizes) EXPECT_EQ(format_size(n), text) << n;
    EXPECT_EQ(settings_page::storage_color_token(999999999), "accent_success");
    EXPECT_EQ(settings_page::storage_color_token(1000000000), "accent_warning");
    EXPECT_EQ(settings_page::storage_color_token(5000000000), "accent_danger");
}

// A row of the store's year reads as before; one of another year says its year.
TEST(LocalDatabasePage, ARowsDateSaysItsYearOnlyWhenItIsAnotherYear) {
    using date::day;
    using date::month;
    using date::year;
    const QString dash = QString::fromUtf8("\u2014");
    const std::vector<std::tuple<std::optional<date::year_month_day>, int, QString>> cases{
        {year{2026} / month{1} / day{7}, 2026, "Jan 07"},
        {year{2025} / month{1} / day{7}, 2026, "Jan 07 2025"},
        {year{2025} / month{12} / day{31}, 2026, "Dec 31 2025"},
        {year{2027} / month{3} / day{2}, 2026, "Mar 02 2027"},
        {std::nullopt, 2026, dash}};
    for (const auto& [d, this_year, text] : cases)
        EXPECT_EQ(settings_page::session_date_text(d, year{this_year}), text) << text.toStdString();
}

TEST(LocalDatabasePage, TheMovesSayWhichFileOfHowManyIsInHand) {
    const std::vector<std::tuple<std::int64_t, std::int64_t, QString, QString>> cases{
        {1200, 3000, "Trash", "Moving 1200 of 3000 sessions to the Trash"},
        {0, 2, "Recycle Bin", "Moving 0 of 2 sessions to the Recycle Bin"},
        {1, 1, "Trash", "Moving 1 of 1 session to the Trash"}};
    for (const auto& [at, total, bin, text] : cases)
        EXPECT_EQ(settings_page::trash_progress_text(at, total, bin), text + QString::fromUtf8("\u2026"));
}

class LocalDatabase : public SettingsTest {
protected:
    TempDir tmp;
    fs::path dir = tmp.path() / "hist";
    fs::path bin = tmp.path() / "bin";
    std::unique_ptr<HistoryManager> store;

    void SetUp() override {
        fs::create_directories(dir);
        fs::create_directories(bin);
        store = make_manager(dir);
        detail::HistoryProbe::set_move_to_trash(*store, [this](const fs::path& f) -> std::optional<fs::path> {
            const fs::path to = bin / f.filename();
            std::error_code ec;
            fs::rename(f, to, ec);
            if (ec) return std::nullopt;
            return to;
        });
        history = [this] { return store.get(); };
    }
    void TearDown() override {
        SettingsTest::TearDown();
        store.reset();
    }
    void three_days() {
        make_day_file(dir / "SPX_Pelko_IBKR_07012026.db", DaySpec{}.with_rows(3).with_feed("ibkr"));
        make_day_file(dir / "SPX_Pelko_GEXBOT_08012026.db", DaySpec{}.with_rows(3).with_feed("GEXBOT"));
        make_day_file(dir / "NDX_Pelko_IBKR_02032026.db", DaySpec{}.with_rows(1).with_ticker("NDX"));
    }
    // The dialog once its session rows are in.
    pelko::SettingsDialog& shown() {
        auto& d = make();
        EXPECT_TRUE(pump_until([&] { return !Probe::sessions_awaited(d); }));
        return d;
    }
    // The rows, once read.
    QStringList rows(pelko::SettingsDialog& d) {
        EXPECT_TRUE(pump_until([&] { return !Probe::sessions_awaited(d); }));
        QStringList out;
        for (int i = 0; i < Probe::sessions_list(d)->count(); ++i) out << Probe::sessions_list(d)->item(i)->text();
        return out;
    }
};

TEST_F(LocalDatabase, ListsTheRecordedDaysNewestFirstWithTheSummary) {
    three_days();
    auto& d = shown();
    const QStringList r = rows(d);
    ASSERT_EQ(r.size(), 3);
    const QString dot = QString::fromUtf8(" \u00b7 ");
    EXPECT_TRUE(r[0].startsWith("NDX" + dot + "Mar 02" + dot)) << r[0].toStdString();
    EXPECT_TRUE(r[0].endsWith(dot + QString::fromUtf8("\u2014"))) << "no feed recorded";
    EXPECT_TRUE(r[1].startsWith("SPX" + dot + "Jan 08")) << r[1].toStdString();
    EXPECT_TRUE(r[1].endsWith(dot + "GEXBOT"));
    EXPECT_TRUE(r[2].endsWith(dot + "IBKR"));
    const auto [count, total] = store->get_storage_summary();
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Probe::storage_summary_label(d)->text(), "3 files" + dot + format_size(total));
    EXPECT_TRUE(Probe::storage_summary_label(d)->styleSheet().contains(
        QString::fromStdString(get_theme_color("accent_success"))));
    EXPECT_FALSE(Probe::session_load_btn(d)->isEnabled());
    Probe::sessions_list(d)->setCurrentRow(1);
    EXPECT_TRUE(Probe::session_load_btn(d)->isEnabled());
    EXPECT_TRUE(Probe::session_export_btn(d)->isEnabled());
    QSignalSpy load(&d, &pelko::SettingsDialog::load_session_requested);
    Probe::session_load_btn(d)->click();
    ASSERT_EQ(load.count(), 1);
    EXPECT_EQ(fs::path(load.at(0).at(0).toString().toStdString()).filename(), "SPX_Pelko_GEXBOT_08012026.db");
    d.on_cancel();
}

// A day another program holds in exclusive locking mode (its log beside it without an index)
// cannot be read now: its row says so in the feed's place.
TEST_F(LocalDatabase, ADayAnotherProgramHoldsIsListedAsHeld) {
    const fs::path held = dir / "SPX_Pelko_IBKR_07012026.db";
    make_day_file(held, DaySpec{}.with_rows(3).with_feed("ibkr"));
    sql::Database other(held, sql::OpenMode::ReadWrite, 0);
    other.exec("PRAGMA locking_mode=EXCLUSIVE");
    other.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('2026-01-07T16:00:00+00:00', 1)");
    auto& d = make();
    const QStringList r = rows(d);
    ASSERT_EQ(r.size(), 1);
    const QString dot = QString::fromUtf8(" \u00b7 ");
    EXPECT_TRUE(r[0].startsWith("SPX" + dot + "Jan 07" + dot)) << r[0].toStdString();
    EXPECT_TRUE(r[0].endsWith(dot + "held by another program")) << r[0].toStdString();
    d.on_cancel();
}

TEST_F(LocalDatabase, WithoutAStoreThePageIsEmptyAndTheActionsDoNothing) {
    history = {};
    auto& d = make();
    EXPECT_EQ(Probe::storage_summary_label(d)->text(), QString::fromUtf8("\u2014"));
    EXPECT_EQ(Probe::sessions_list(d)->count(), 0);
    EXPECT_FALSE(Probe::session_load_btn(d)->isEnabled());
    Probe::open_folder_btn(d)->click();
    Probe::delete_all_btn(d)->click();
    EXPECT_TRUE(script.urls.empty());
    EXPECT_TRUE(script.messages.empty());
    d.on_cancel();
}

TEST_F(LocalDatabase, ExportAsksForADestinationAndReportsTheStoresAnswer) {
    three_days();
    auto& d = shown();
    Probe::sessions_list(d)->setCurrentRow(2);
    script.save_answer = "";
    Probe::session_export_btn(d)->click();
    ASSERT_EQ(script.save_requests.size(), 1u);
    EXPECT_EQ(script.save_requests[0].caption, "Export Session");
    EXPECT_EQ(script.save_requests[0].suggested, "SPX_Pelko_IBKR_07012026_export.db");
    EXPECT_EQ(script.save_requests[0].filter, "SQLite Database (*.db);;All Files (*)");
    EXPECT_TRUE(script.messages.empty());
    script.save_answer = QString::fromStdString((tmp.path() / "copy").string());
    Probe::session_export_btn(d)->click();
    ASSERT_TRUE(pump_until([&] { return !script.messages.empty(); }));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].title, "Export Successful");
    EXPECT_EQ(script.messages[0].text, "Session exported to:\ncopy.db");
    EXPECT_TRUE(fs::exists(tmp.path() / "copy.db"));
    script.save_answer = QString::fromStdString((dir / "SPX_Pelko_IBKR_07012026.db").string());
    Probe::session_export_btn(d)->click();
    ASSERT_TRUE(pump_until([&] { return script.messages.size() == 2; }));
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[1].title, "Export Failed");
    EXPECT_EQ(script.messages[1].text, "Could not export session:\nChoose a different file to export to");
    Probe::open_folder_btn(d)->click();
    ASSERT_EQ(script.urls.size(), 1u);
    EXPECT_EQ(script.urls[0], QUrl::fromLocalFile(QString::fromStdString(dir.string())));
    d.on_cancel();
}

// Another program holds a day in exclusive locking mode after it had read it as usual, so the
// log keeps its index: a reader waits for it in SQLite's busy wait. The export waits on the file
// pool while the page goes on turning, says that it exports and takes Export and Delete ALL
// away; once the other program lets go, the copy is made and the page says so as before.
struct HeldDay {
    sql::Database other;
    explicit HeldDay(const fs::path& day) : other(day, sql::OpenMode::ReadWrite, 0) {
        other.query_value("SELECT COUNT(*) FROM snapshots");
        other.exec("PRAGMA locking_mode=EXCLUSIVE");
        other.exec("INSERT INTO snapshots (timestamp, spot_price) VALUES ('2026-01-07T16:00:00+00:00', 1)");
    }
    void let_go() {
        other.exec("PRAGMA locking_mode=NORMAL");
        other.query_value("SELECT COUNT(*) FROM snapshots");
    }
};

// The export runs on the file pool's thread.
class LocalDatabaseConcurrency : public LocalDatabase {};

TEST_F(LocalDatabaseConcurrency, ExportWaitsForAHeldDayOffTheGuiThreadAndReportsBack) {
    three_days();
    auto& d = shown();
    Probe::sessions_list(d)->setCurrentRow(2);
    HeldDay held(dir / "SPX_Pelko_IBKR_07012026.db");
    int ticks = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] { ++ticks; });
    turn.start(1);
    script.save_answer = QString::fromStdString((tmp.path() / "copy").string());
    Probe::session_export_btn(d)->click();

    // The loop turns while the copy waits; meanwhile the page says so and no second export or
    // deletion can start.
    ASSERT_TRUE(pump_until([&] { return ticks >= 5; }));
    EXPECT_TRUE(script.messages.empty());
    EXPECT_FALSE(Probe::session_export_btn(d)->isEnabled());
    EXPECT_FALSE(Probe::delete_all_btn(d)->isEnabled());
    EXPECT_TRUE(Probe::session_load_btn(d)->isEnabled());
    EXPECT_FALSE(Probe::export_status_label(d)->isHidden());
    EXPECT_EQ(Probe::export_status_label(d)->text(), QString::fromUtf8("Exporting the session\u2026"));
    d.prepare_for_show();  // a new showing keeps them off while the export runs
    Probe::sessions_list(d)->setCurrentRow(2);
    EXPECT_FALSE(Probe::session_export_btn(d)->isEnabled());
    EXPECT_FALSE(Probe::delete_all_btn(d)->isEnabled());

    held.let_go();
    ASSERT_TRUE(pump_until([&] { return !script.messages.empty(); }));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].title, "Export Successful");
    EXPECT_EQ(script.messages[0].text, "Session exported to:\ncopy.db");
    EXPECT_EQ(rows_in(tmp.path() / "copy.db"), 4) << "the other program's committed row included";
    // The new showing's rows were read behind the export, on the same pool.
    EXPECT_EQ(rows(d).size(), 3);
    Probe::sessions_list(d)->setCurrentRow(2);
    EXPECT_TRUE(Probe::session_export_btn(d)->isEnabled());
    EXPECT_TRUE(Probe::delete_all_btn(d)->isEnabled());
    EXPECT_TRUE(Probe::export_status_label(d)->isHidden());
    d.on_cancel();
}

// The dialog and the store may go while the export still waits: the job holds nothing of
// either, its result reaches no one, and the destination gets the whole copy or nothing.
TEST_F(LocalDatabaseConcurrency, AnExportOutlivesTheDialogAndTheStore) {
    three_days();
    auto& d = shown();
    Probe::sessions_list(d)->setCurrentRow(2);
    HeldDay held(dir / "SPX_Pelko_IBKR_07012026.db");
    script.save_answer = QString::fromStdString((tmp.path() / "copy.db").string());
    Probe::session_export_btn(d)->click();
    d.on_cancel();
    dialog.reset();
    store.reset();
    held.let_go();
    ASSERT_TRUE(file_pool().waitForDone(static_cast<int>(std::chrono::milliseconds(PUMP_FAILSAFE).count())));
    pump_qt_events();
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(rows_in(tmp.path() / "copy.db"), 4);
    for (const auto& entry : fs::directory_iterator(tmp.path()))
        EXPECT_FALSE(is_staging_name(entry.path().filename().string())) << entry.path();
    EXPECT_FALSE(fs::exists(dir / "unfinished_exports.json"));
}

// The provenance reads of the page's store, on the file pool's thread: counted, and each held back
// until let go when gated.
class ProvenanceReads {
public:
    explicit ProvenanceReads(bool gated = false) {
        if (!gated) let_go();
    }
    // No read outlives the counter: the pool's jobs end first.
    ~ProvenanceReads() {
        let_go();
        file_pool().waitForDone(static_cast<int>(std::chrono::milliseconds(PUMP_FAILSAFE).count()));
    }
    std::shared_ptr<history_library::ProvenanceMemory> memory() {
        return std::make_shared<history_library::ProvenanceMemory>([this](const fs::path& f) {
            // Only the test's thread lets the gate go: a gated read there fails at once, and one
            // on the pool waits a bound, so a list read on the GUI thread fails, never hangs.
            if (_open.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                    ADD_FAILURE() << "a gated read of " << f.filename().string() << " on the GUI thread";
                else if (_open.wait_for(PUMP_FAILSAFE) != std::future_status::ready)
                    ADD_FAILURE() << "a gated read of " << f.filename().string() << " never let go";
            }
            std::lock_guard lock(_lock);
            _names.push_back(f.filename().string());
            return history_library::provenance_of(f);
        });
    }
    // The test's thread only.
    void let_go() {
        if (std::exchange(_released, true)) return;
        _gate.set_value();
    }
    std::vector<std::string> take() {
        std::lock_guard lock(_lock);
        return std::exchange(_names, {});
    }

private:
    std::promise<void> _gate;
    std::shared_future<void> _open = _gate.get_future().share();
    bool _released = false;
    std::mutex _lock;
    std::vector<std::string> _names;  // guarded by _lock
};

// The rows are read on the file pool: the storage line and a placeholder show at once, and the
// placeholder names no file, so Load and Export do nothing with it. The rows, once in, are the
// store's own list, in its order.
TEST_F(LocalDatabaseConcurrency, TheStorageLineShowsAtOnceAndTheRowsOnceReadInTheStoresOrder) {
    three_days();
    ProvenanceReads reads(/*gated=*/true);
    detail::HistoryProbe::set_provenance_memory(*store, reads.memory());
    auto& d = make();
    const auto [count, total] = store->get_storage_summary();
    EXPECT_EQ(Probe::storage_summary_label(d)->text(), "3 files" + QString::fromUtf8(" \u00b7 ") + format_size(total));
    ASSERT_EQ(Probe::sessions_list(d)->count(), 1);
    EXPECT_EQ(Probe::sessions_list(d)->item(0)->text(), QString::fromUtf8("Reading the sessions\u2026"));
    Probe::sessions_list(d)->setCurrentRow(0);
    EXPECT_FALSE(Probe::session_load_btn(d)->isEnabled());
    EXPECT_FALSE(Probe::session_export_btn(d)->isEnabled());
    QSignalSpy load(&d, &pelko::SettingsDialog::load_session_requested);
    Probe::session_load_btn(d)->click();
    Probe::session_export_btn(d)->click();
    EXPECT_EQ(load.count(), 0);
    EXPECT_TRUE(script.save_requests.empty());
    reads.let_go();
    ASSERT_EQ(rows(d).size(), 3);
    const auto listed = test::sessions_of(*store);
    ASSERT_EQ(listed.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Probe::sessions_list(d)->item(i)->data(Qt::UserRole).toString().toStdString(),
                  listed[static_cast<std::size_t>(i)].path.string());
    d.on_cancel();
}

// A second opening opens no day file that is unchanged since the first, and shows the same rows;
// a day that changed is read again, and its row says what it now holds.
TEST_F(LocalDatabaseConcurrency, ASecondOpeningReadsOnlyTheDaysThatChanged) {
    three_days();
    ProvenanceReads reads;
    detail::HistoryProbe::set_provenance_memory(*store, reads.memory());
    auto& d = shown();
    const QStringList first = rows(d);
    EXPECT_EQ(reads.take().size(), 3u);
    d.on_cancel();
    d.prepare_for_show();
    EXPECT_EQ(rows(d), first);
    EXPECT_TRUE(reads.take().empty());
    d.on_cancel();

    const fs::path ndx = dir / "NDX_Pelko_IBKR_02032026.db";
    {
        sql::Database db(ndx, sql::OpenMode::ReadWrite, 0);
        db.exec("UPDATE meta SET data_provider = 'gexbot' WHERE id = 1");
    }
    fs::last_write_time(ndx, fs::last_write_time(ndx) + std::chrono::seconds(1));
    d.prepare_for_show();
    const QStringList third = rows(d);
    EXPECT_EQ(reads.take(), std::vector<std::string>{ndx.filename().string()});
    ASSERT_EQ(third.size(), 3);
    EXPECT_TRUE(third[0].endsWith(QString::fromUtf8(" \u00b7 GEXBOT"))) << third[0].toStdString();
    EXPECT_EQ(third.mid(1), first.mid(1));
    d.on_cancel();
}

// A dialog closed while its rows are being read is left as it is when they come back; the next
// opening shows them.
TEST_F(LocalDatabaseConcurrency, ADialogClosedBeforeItsRowsAreReadIsLeftAsItIs) {
    three_days();
    ProvenanceReads reads(/*gated=*/true);
    detail::HistoryProbe::set_provenance_memory(*store, reads.memory());
    auto& d = make();
    d.on_cancel();
    reads.let_go();
    ASSERT_TRUE(pump_until([&] { return !Probe::sessions_read_running(d); }));
    ASSERT_EQ(Probe::sessions_list(d)->count(), 1);
    EXPECT_EQ(Probe::sessions_list(d)->item(0)->text(), QString::fromUtf8("Reading the sessions\u2026"));
    EXPECT_EQ(reads.take().size(), 3u);
    d.prepare_for_show();
    EXPECT_EQ(rows(d).size(), 3);
    EXPECT_TRUE(reads.take().empty()) << "the first read's answers are remembered";
    d.on_cancel();
}

// A second opening while the first's rows are still being read waits for that read: no second one.
TEST_F(LocalDatabaseConcurrency, ASecondOpeningWhileTheRowsAreReadReusesThatRead) {
    three_days();
    ProvenanceReads reads(/*gated=*/true);
    detail::HistoryProbe::set_provenance_memory(*store, reads.memory());
    auto& d = make();
    d.on_cancel();
    d.prepare_for_show();
    EXPECT_TRUE(Probe::sessions_read_running(d));
    reads.let_go();
    EXPECT_EQ(rows(d).size(), 3);
    ASSERT_TRUE(file_pool().waitForDone(static_cast<int>(std::chrono::milliseconds(PUMP_FAILSAFE).count())));
    EXPECT_EQ(reads.take().size(), 3u);
    d.on_cancel();
}

// Two recordings of the same day of the year, in the store's year (its clock stands in 2026) and
// the year before: told apart by the year.
TEST_F(LocalDatabase, RowsOfTwoYearsAreToldApartByTheYear) {
    make_day_file(dir / "SPX_Pelko_GEXBOT_07012026.db", DaySpec{}.with_rows(3).with_feed("GEXBOT"));
    make_day_file(dir / "SPX_Pelko_GEXBOT_07012025.db", DaySpec{}.with_rows(3).with_feed("GEXBOT"));
    auto& d = make();
    const QStringList r = rows(d);
    ASSERT_EQ(r.size(), 2);
    const QString dot = QString::fromUtf8(" \u00b7 ");
    const auto size = [&](const char* name) { return format_size(history_library::file_size_with_siblings(dir / name)); };
    EXPECT_EQ(r[0], "SPX" + dot + "Jan 07" + dot + size("SPX_Pelko_GEXBOT_07012026.db") + dot + "GEXBOT");
    EXPECT_EQ(r[1], "SPX" + dot + "Jan 07 2025" + dot + size("SPX_Pelko_GEXBOT_07012025.db") + dot + "GEXBOT");
    d.on_cancel();
}

// The bin of the test's own for Delete ALL's moves, each piece (a file or one of its siblings) in
// turn; the piece numbered `hold_at` (1-based) waits until let go, on the thread that moves it.
class HeldBin {
public:
    HeldBin(fs::path bin, int hold_at) : _bin(std::move(bin)), _hold_at(hold_at) {}
    ~HeldBin() { let_go(); }
    std::function<std::optional<fs::path>(const fs::path&)> move() {
        return [this](const fs::path& f) -> std::optional<fs::path> {
            // The whole move under the lock: the test's next look at the bin sees it done.
            std::unique_lock lock(_lock);
            if (++_pieces == _hold_at) {
                _reached = true;
                // Bounded: a page that moves on the GUI thread fails the test rather than hangs it.
                _opened.wait_for(lock, PUMP_FAILSAFE, [this] { return _released; });
            }
            const fs::path to = _bin / f.filename();
            std::error_code ec;
            fs::rename(f, to, ec);
            if (ec) return std::nullopt;
            return to;
        };
    }
    bool reached() {
        std::lock_guard lock(_lock);
        return _reached;
    }
    void let_go() {
        {
            std::lock_guard lock(_lock);
            _released = true;
        }
        _opened.notify_all();
    }

private:
    std::mutex _lock;
    const fs::path _bin;  // read under _lock
    const int _hold_at;
    std::condition_variable _opened;
    int _pieces = 0;         // guarded by _lock
    bool _reached = false;   // guarded by _lock
    bool _released = false;  // guarded by _lock
};

// Yes: the moves run on the file pool while the loop turns; the page says which file of how many
// is in hand and takes Load, Export and Delete ALL away. Closed meanwhile, the dialog still has
// the page and the window read the folder again once they end, and then says how it went.
TEST_F(LocalDatabaseConcurrency, DeleteAllMovesOffTheGuiThreadAndReportsAlsoOnceClosed) {
    three_days();
    HeldBin held(bin, 2);
    detail::HistoryProbe::set_move_to_trash(*store, held.move());
    auto& d = shown();
    Probe::sessions_list(d)->setCurrentRow(0);
    std::vector<std::size_t> boxes_at_reread;
    QObject::connect(&d, &pelko::SettingsDialog::sessions_deleted, &d,
                     [&] { boxes_at_reread.push_back(script.messages.size()); });
    int ticks = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] { ++ticks; });
    turn.start(1);
    script.answers = {QMessageBox::Yes};
    Probe::delete_all_btn(d)->click();

    const QString second = QString::fromUtf8("Moving 2 of 3 sessions to the Trash\u2026");
    ASSERT_TRUE(pump_until([&] { return held.reached() && ticks >= 5 && Probe::trash_status_label(d)->text() == second; }))
        << Probe::trash_status_label(d)->text().toStdString();
    EXPECT_FALSE(Probe::trash_status_label(d)->isHidden());
    EXPECT_FALSE(Probe::session_load_btn(d)->isEnabled());
    EXPECT_FALSE(Probe::session_export_btn(d)->isEnabled());
    EXPECT_FALSE(Probe::delete_all_btn(d)->isEnabled());
    EXPECT_TRUE(boxes_at_reread.empty());
    EXPECT_EQ(script.messages.size(), 1u) << "only the question so far";

    d.on_cancel();
    held.let_go();
    ASSERT_TRUE(pump_until([&] { return script.messages.size() == 2; }));
    EXPECT_EQ(boxes_at_reread, std::vector<std::size_t>{1}) << "the window reads the folder again before the box";
    EXPECT_EQ(script.messages[1].title, "Sessions deleted");
    EXPECT_TRUE(script.messages[1].text.startsWith("Moved 3 session(s) to the Trash (")) << script.messages[1].text.toStdString();
    EXPECT_TRUE(Probe::trash_status_label(d)->isHidden());
    EXPECT_FALSE(Probe::trash_moves_running(d));
    EXPECT_TRUE(Probe::delete_all_btn(d)->isEnabled());
    for (const char* name : {"SPX_Pelko_IBKR_07012026.db", "SPX_Pelko_GEXBOT_08012026.db", "NDX_Pelko_IBKR_02032026.db"}) {
        EXPECT_TRUE(fs::exists(bin / name)) << name;
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
}

// The program quits while the second of four files is in hand: the moves stop after it, and the
// exit's wait for the file pool finds every file with its logs wholly in the folder or wholly in
// the bin.
TEST_F(LocalDatabaseConcurrency, AQuitDuringTheMovesLeavesEveryFileWithItsSiblingsInOnePlace) {
    three_days();
    make_day_file(dir / "NDX_Pelko_IBKR_03032026.db", DaySpec{}.with_rows(1).with_ticker("NDX"));
    auto& d = shown();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".db") names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 4u);
    // Each file with both its logs (empty ones: nothing reads them before the moves).
    for (const std::string& n : names)
        for (const char* suffix : {"-wal", "-shm"})
            if (!fs::exists(dir / (n + suffix))) std::ofstream(dir / (n + suffix)).put('\0').flush();
    HeldBin held(bin, 4);  // the second file's first piece
    detail::HistoryProbe::set_move_to_trash(*store, held.move());
    script.answers = {QMessageBox::Yes};
    Probe::delete_all_btn(d)->click();
    ASSERT_TRUE(pump_until([&] { return held.reached(); }));

    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();  // the loop ends as the program's does: aboutToQuit
    held.let_go();
    ASSERT_TRUE(file_pool().waitForDone(static_cast<int>(std::chrono::milliseconds(PUMP_FAILSAFE).count())));
    EXPECT_TRUE(held.reached());  // and the bin's last move seen whole by this thread
    int in_bin = 0, in_folder = 0;
    for (const std::string& n : names) {
        int here = 0, there = 0;
        for (const std::string& piece : {n, n + "-wal", n + "-shm"}) {
            here += fs::exists(dir / piece) ? 1 : 0;
            there += fs::exists(bin / piece) ? 1 : 0;
        }
        EXPECT_TRUE((here == 3 && there == 0) || (here == 0 && there == 3)) << n << ": " << here << " in the folder, " << there << " in the bin";
        in_bin += there == 3 ? 1 : 0;
        in_folder += here == 3 ? 1 : 0;
    }
    EXPECT_EQ(in_bin, 2) << "the file in hand ends";
    EXPECT_EQ(in_folder, 2) << "no file is begun after the quit";
}

class LocalDatabaseWording : public LocalDatabase, public ::testing::WithParamInterface<TrashWording> {};

TEST_P(LocalDatabaseWording, DeleteAllNamesThePlatformsTrashAndKeepsTheRecording) {
    trash = GetParam();
    const QString name = GetParam() == TrashWording::RecycleBin ? "Recycle Bin" : "Trash";
    three_days();
    const fs::path recording = dir / "SPX_Pelko_IBKR_07012026.db";
    this->recording = [recording] { return std::optional<fs::path>(recording); };
    auto& d = make();
    EXPECT_EQ(Probe::danger_hint(d)->text(), "Moves every recorded session to the " + name + " (recoverable).");
    QSignalSpy deleted(&d, &pelko::SettingsDialog::sessions_deleted);
    script.answers = {QMessageBox::Cancel};
    Probe::delete_all_btn(d)->click();
    ASSERT_EQ(script.messages.size(), 1u);
    const auto& ask = script.messages[0];
    EXPECT_EQ(ask.title, "Delete all sessions?");
    EXPECT_EQ(ask.default_button, QMessageBox::Cancel);
    EXPECT_TRUE(ask.text.startsWith("This will move 2 recorded sessions (")) << ask.text.toStdString();
    EXPECT_TRUE(ask.text.contains(") to the " + name + ".\n\nToday's session, being recorded right now, is kept.\n\n"));
    EXPECT_TRUE(ask.text.endsWith("They can be restored from the " + name + ", but Pelko will no longer see them."));
    EXPECT_EQ(deleted.count(), 0);
    EXPECT_EQ(rows(d).size(), 3);

    script.answers = {QMessageBox::Yes};
    Probe::delete_all_btn(d)->click();
    ASSERT_TRUE(pump_until([&] { return script.messages.size() == 3; }));
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_EQ(rows(d).size(), 1);
    EXPECT_TRUE(fs::exists(recording));
    ASSERT_EQ(script.messages.size(), 3u);
    EXPECT_EQ(script.messages[2].title, "Sessions deleted");
    EXPECT_TRUE(script.messages[2].text.startsWith("Moved 2 session(s) to the " + name + " ("));

    Probe::delete_all_btn(d)->click();
    ASSERT_EQ(script.messages.size(), 4u);
    EXPECT_EQ(script.messages[3].title, "Nothing to delete");
    EXPECT_EQ(script.messages[3].text, "Only the session being recorded right now is left.");
    d.on_cancel();
}

INSTANTIATE_TEST_SUITE_P(LocalDatabasePage, LocalDatabaseWording,
                         ::testing::Values(TrashWording::Trash, TrashWording::RecycleBin));

TEST_F(LocalDatabase, ARefusedMoveReportsAPartialDeleteAfterTheRefresh) {
    three_days();
    detail::HistoryProbe::set_move_to_trash(*store, [](const fs::path&) -> std::optional<fs::path> { return std::nullopt; });
    auto& d = make();
    QString summary_when_signalled;
    QObject::connect(&d, &pelko::SettingsDialog::sessions_deleted, &d,
                     [&] { summary_when_signalled = Probe::storage_summary_label(d)->text(); });
    script.answers = {QMessageBox::Yes};
    Probe::delete_all_btn(d)->click();
    ASSERT_TRUE(pump_until([&] { return script.messages.size() == 2; }));
    // The page refreshed before the signal: its storage line at once, its rows once read.
    EXPECT_TRUE(summary_when_signalled.startsWith("3 files")) << summary_when_signalled.toStdString();
    EXPECT_EQ(rows(d).size(), 3);
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[1].title, "Partially deleted");
    EXPECT_TRUE(script.messages[1].text.startsWith("Deleted 0 session(s); ")) << script.messages[1].text.toStdString();
    EXPECT_TRUE(script.messages[1].text.endsWith(" file(s) could not be removed (in use). Try again after disconnecting."));
    fs::remove_all(dir);
    fs::create_directories(dir);
    script.messages.clear();
    Probe::delete_all_btn(d)->click();
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, "There are no recorded sessions.");
    d.on_cancel();
}

TEST_F(LocalDatabase, TheTwoSettingsFollowSaveAndAnUnofferedIntervalLeavesTheChoice) {
    cfg().HISTORY_SETTINGS.put("snapshot_interval_seconds", 30);
    cfg().HISTORY_SETTINGS.erase("retention_days");
    auto& d = make();
    EXPECT_EQ(Probe::snapshot_interval_combo(d)->currentText(), "30s");
    EXPECT_EQ(Probe::retention_value_label(d)->text(), "5 days");
    Probe::retention_slider(d)->setValue(6);
    EXPECT_EQ(Probe::retention_value_label(d)->text(), "Never");
    EXPECT_EQ(cfg().HISTORY_SETTINGS.contains("retention_days"), false);
    d.on_cancel();
    cfg().HISTORY_SETTINGS.put("snapshot_interval_seconds", 45);
    d.prepare_for_show();
    EXPECT_EQ(Probe::snapshot_interval_combo(d)->currentText(), "30s");
    Probe::retention_slider(d)->setValue(4);
    d.on_save();
    EXPECT_EQ(cfg().HISTORY_SETTINGS.value("retention_days", -1), 14);
    EXPECT_EQ(cfg().HISTORY_SETTINGS.value("snapshot_interval_seconds", -1), 30);
}

}  // namespace
}  // namespace pelko::test
