// The assembled window's close while another program holds today's file and a recorded row is not
// written: the window's real store (busy time-out 5 s) on a temporary data folder, another
// connection in BEGIN IMMEDIATE, and the window's own close. The row is either kept for the lock
// (its first try refused at once through the writer's hook) or in a try that has not ended (the
// hook holds the try until the test lets it go), so each is a state, never a time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "data/history_probe.h"
#include "data/history_writer.h"
#include "data/history_write_failure.h"
#include "data/sqlite_db.h"
#include "data/store_writers.h"
#include "close_question_steps.h"
#include "gui/window/close_question.h"
#include "support/history_fixtures.h"
#include "support/pump_until.h"

namespace pelko::test {
namespace {

constexpr int BUSY_MS = 5000;

enum class Held { Kept, InATry };

const char* held_name(Held h) { return h == Held::Kept ? "a row kept for the lock" : "a row in a try that has not ended"; }

// Holds the writer's first try before its BEGIN until opened.
struct TryGate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;

    void pass() {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    bool wait_entered() {
        std::unique_lock lock(m);
        return cv.wait_for(lock, PUMP_FAILSAFE, [&] { return entered; });
    }
    void let_go() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

// A hang guard for a close on the GUI thread that waits for no writer: should it not return
// within a few seconds (a window's own shut-down takes well under one), it is let go (the store's
// clock jumps past any bound and the held try goes on), so the test fails within seconds instead
// of hanging. Whether it fired is the only thing read of it.
constexpr auto CLOSE_RETURNS_WITHIN = std::chrono::seconds(4);

class HangGuard {
public:
    explicit HangGuard(std::function<void()> let_go)
        : _thread([this, let_go = std::move(let_go)] {
              std::unique_lock lock(_m);
              if (!_cv.wait_for(lock, CLOSE_RETURNS_WITHIN, [&] { return _done; })) {
                  _fired.store(true);
                  let_go();
              }
          }) {}
    ~HangGuard() { returned(); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
    // The guarded call returned; true when the guard had to let it go.
    bool returned() {
        {
            std::lock_guard lock(_m);
            _done = true;
        }
        _cv.notify_all();
        if (_thread.joinable()) _thread.join();
        return _fired.load();
    }

private:
    std::mutex _m;
    std::condition_variable _cv;
    bool _done = false;
    std::atomic<bool> _fired{false};
    std::thread _thread;
};

class MainWindowCloseConcurrency : public CloseQuestionSteps {
protected:
    std::shared_ptr<HistoryManager> store;
    std::filesystem::path today;
    std::optional<sql::Database> other;
    // The store's monotonic clock: still unless a case moves it at each read.
    std::shared_ptr<std::atomic<double>> clock = std::make_shared<std::atomic<double>>(100.0);
    std::shared_ptr<std::atomic<double>> step = std::make_shared<std::atomic<double>>(0.0);
    std::shared_ptr<TryGate> gate = std::make_shared<TryGate>();

    void TearDown() override {
        release_holder();
        gate->let_go();
        MainWindowFixture::TearDown();
        store.reset();
        detail::join_parked_writers();
    }

    UtcTime second(int s) const { return at(now) + static_cast<double>(s); }
    void queue_at(int s) { store->save_snapshot(frame(second(s), nullptr, metrics_with_spot(6000.0 + s))); }

    // The window with its store's busy time-out 5 s, today's file with the row of second 0, held
    // by another connection (unless `locked` is false), and the row of second 1 not written: kept,
    // or in its try.
    MainWindow& build_held(Held held, bool locked = true) {
        std::filesystem::create_directories(data_dir());
        MainWindow::Options o = options();
        o.store_busy_timeout_ms = BUSY_MS;
        window = std::make_unique<MainWindow>(std::move(o));
        store = SessionProbe::history(*window->session());
        EXPECT_EQ(store->busy_timeout_ms(), BUSY_MS);
        queue_at(0);
        EXPECT_TRUE(store->wait_for_writes(PUMP_FAILSAFE));
        today = store->current_file();
        EXPECT_EQ(rows_in(today), 1);

        detail::HistoryProbe::set_monotonic_clock(*store, [clock = clock, step = step] { return clock->fetch_add(step->load()); });
        auto first = std::make_shared<std::atomic<bool>>(true);
        detail::HistoryProbe::set_before_begin(*store, [first, held, gate = gate] {
            if (!first->exchange(false)) return;
            // The lock's refusal without SQLite's wait: the row is kept at once.
            if (held == Held::Kept) throw sql::SqliteError(SQLITE_BUSY, SQLITE_BUSY, "database is locked");
            gate->pass();
        });
        if (locked) {
            other.emplace(today, sql::OpenMode::ReadWrite, 0);
            other->exec("BEGIN IMMEDIATE");
        }
        queue_at(1);
        if (held == Held::Kept) {
            EXPECT_TRUE(pump_until([&] { return store->recording_rows_waiting(); }));
        } else {
            EXPECT_TRUE(gate->wait_entered());
        }
        return *window;
    }
    void release_holder() {
        if (!other) return;
        if (other->in_transaction()) other->exec("ROLLBACK");
        other->close();
        other.reset();
    }
    std::string today_name() const { return today.filename().string(); }
    std::vector<std::string> times_in_today() const {
        std::vector<std::string> out;
        sql::Database db(today, sql::OpenMode::ReadOnly, 0);
        auto st = db.prepare("SELECT timestamp FROM snapshots ORDER BY rowid");
        while (st.step()) out.push_back(st.get_text(0));
        return out;
    }
    std::vector<std::string> times(std::initializer_list<int> seconds) const {
        std::vector<std::string> out;
        for (int s : seconds) out.push_back(format_utc(second(s)));
        return out;
    }

    // `when`: given up at the close (at the user's word, or the update's), or refused by the
    // close's bound.
    std::string told_at_close(std::initializer_list<int> seconds, LostWhen when = LostWhen::GivenUpAtClose) const {
        std::vector<UtcTime> at;
        for (int s : seconds) at.push_back(second(s));
        return "[HISTORY] Rows not saved - " +
               rows_not_saved_log_text(RowsNotSaved{today_name(), at, WriteFault::WriteRefused, when});
    }
    std::string told_at_close(int s, LostWhen when = LostWhen::GivenUpAtClose) const { return told_at_close({s}, when); }
    // Whether `line` is logged by the time the close's news has reached the window: the close
    // tells it before it returns, so a few turns of the queue deliver it.
    bool named_soon(const std::string& line) {
        for (int turn = 0; turn < 10 && !logs.contains(line); ++turn) pump_qt_events();
        return logs.contains(line);
    }
    // The user's close, guarded: it waits for no writer, held or going on.
    bool guarded_user_close() {
        HangGuard guard([clock = clock, gate = gate] {
            clock->fetch_add(1.0e9);
            gate->let_go();
        });
        const bool accepted = user_close();
        EXPECT_FALSE(guard.returned()) << "the close waited for the writer";
        return accepted;
    }
};

// The question names the one row and today's file; "Keep running" keeps the window recording,
// and once the holder lets go the row lands with the one recorded after it.
TEST_F(MainWindowCloseConcurrency, KeepRunningKeepsTheWindowAndTheRowLandsAtTheRelease) {
    for (const Held held : {Held::Kept, Held::InATry}) {
        SCOPED_TRACE(held_name(held));
        MainWindow& w = build_held(held);
        const UnwrittenRows rows = unwritten_rows_of_process();
        EXPECT_EQ(rows.rows, 1u);
        EXPECT_EQ(rows.file_name, today_name());
        EXPECT_EQ(rows.for_a_lock, held == Held::Kept) << "a try that met no lock yet waits for none";

        ASSERT_FALSE(guarded_user_close()) << "a close that is not held shuts the window down";
        EXPECT_EQ(box(), nullptr) << "nothing asked within the half second";
        half_second();
        ASSERT_NE(box(), nullptr) << logs.dump();
        EXPECT_EQ(box()->text().toStdString(),
                  held == Held::Kept
                      ? "1 recorded row waits for another program that holds " + today_name() + ". Quitting now loses it."
                      : "1 recorded row is still being written to " + today_name() + ". Quitting now loses it.");
        click("Keep running");
        EXPECT_EQ(box(), nullptr);
        EXPECT_FALSE(shut_down()) << logs.dump();
        EXPECT_TRUE(P::prewarm_timer(w).isActive()) << "the window goes on";
        EXPECT_TRUE(other->in_transaction());

        // Recording goes on: the next row waits behind the first.
        queue_at(2);
        EXPECT_EQ(unwritten_rows_of_process().rows, 2u);
        release_holder();
        gate->let_go();
        // The kept row's next try comes within one busy time-out of the release.
        ASSERT_TRUE(store->wait_for_writes(std::chrono::milliseconds(BUSY_MS) + std::chrono::seconds(3))) << logs.dump();
        EXPECT_EQ(times_in_today(), times({0, 1, 2}));
        EXPECT_EQ(unwritten_rows_of_process().rows, 0u);
        EXPECT_FALSE(logs.contains("Rows not saved")) << logs.dump();

        window.reset();
        store.reset();
        detail::join_parked_writers();
        std::filesystem::remove_all(data_dir());
        gate = std::make_shared<TryGate>();
        scheduled.clear();
        logs.clear();
    }
}

// "Quit anyway": the window's close returns while the holder still holds, the store's close not
// waiting for its writer (its clock stands still, so a close that waited for its bound would
// never return), and the row is named in the log with its time; it is never written after.
TEST_F(MainWindowCloseConcurrency, QuitAnywayReturnsFromTheCloseWhileTheLockIsHeld) {
    for (const Held held : {Held::Kept, Held::InATry}) {
        SCOPED_TRACE(held_name(held));
        MainWindow& w = build_held(held);
        ASSERT_FALSE(guarded_user_close());
        half_second();
        ASSERT_NE(box(), nullptr) << logs.dump();
        ASSERT_NE(button("Quit anyway"), nullptr);
        logs.clear();
        {
            HangGuard guard([clock = clock, gate = gate] {
                clock->fetch_add(1.0e9);
                gate->let_go();
            });
            button("Quit anyway")->click();
            ASSERT_FALSE(guard.returned()) << "the close waited for the writer";
        }
        EXPECT_TRUE(logs.contains("[MAIN] Cleanup complete")) << logs.dump();
        EXPECT_FALSE(P::prewarm_timer(w).isActive());
        EXPECT_TRUE(other->in_transaction()) << "the holder still holds when the close returns";
        if (held == Held::InATry) {
            EXPECT_EQ(running_store_writers(), 1u) << "the writer is left in its try";
        }
        EXPECT_EQ(unwritten_rows_of_process().rows, 0u);
        // The user's choice told once, as a warning with its count; no line of the store's
        // contradicts it.
        EXPECT_EQ(lines_at("WARNING", "[MAIN] Quit anyway: 1 recorded row not written yet given up"), 1) << logs.dump();
        EXPECT_EQ(lines_at("ERROR", ""), 0) << logs.dump();
        // The row is named by the window's news once the close has told it: by now, at the
        // latest at the next turns of the queue.
        EXPECT_TRUE(named_soon(told_at_close(1))) << logs.dump();
        EXPECT_EQ(logs.count("Rows not saved - "), 1) << logs.dump();

        release_holder();
        gate->let_go();
        window.reset();
        store.reset();
        detail::join_parked_writers();
        EXPECT_EQ(times_in_today(), times({0})) << "a row given up is never written";
        std::filesystem::remove_all(data_dir());
        gate = std::make_shared<TryGate>();
        scheduled.clear();
        logs.clear();
    }
}

// A close the program makes itself (a close signal) asks nothing and keeps the store's bounded
// wait: its close waits the busy time-out on the store's clock (moved a second at each read),
// then the row is given up and named.
TEST_F(MainWindowCloseConcurrency, ASignalsCloseAsksNothingAndKeepsTheBoundedWait) {
    MainWindow& w = build_held(Held::Kept);
    const double before = clock->load();
    step->store(1.0);
    mark_program_close(w);
    EXPECT_TRUE(w.close()) << "accepted at once";
    EXPECT_EQ(box(), nullptr);
    EXPECT_EQ(scheduled_count(CLOSE_QUESTION_DELAY_MS), 0);
    EXPECT_FALSE(logs.contains("Close held")) << logs.dump();
    EXPECT_TRUE(logs.contains("[MAIN] Cleanup complete")) << logs.dump();
    EXPECT_GE(clock->load() - before, BUSY_MS / 1000.0) << "the close waited its bound on the store's clock";
    EXPECT_TRUE(logs.contains("[HISTORY] The writer is still busy")) << logs.dump();
    EXPECT_TRUE(named_soon(told_at_close(1, LostWhen::AtClose))) << logs.dump();
    EXPECT_TRUE(other->in_transaction());
}

// The update's hand-over with no lock: the rows in a plain try and queued behind it are no other
// program's; the hand-over gives none up and the close writes them within its bound, as at a
// close signal. (The try is let go once the hand-over has decided what it gives up.)
TEST_F(MainWindowCloseConcurrency, TheUpdatesHandOverWritesTheRowsNoLockKeepsOut) {
    MainWindow& w = build_held(Held::InATry, /*locked=*/false);
    queue_at(2);
    EXPECT_EQ(unwritten_rows_of_process().rows, 2u);
    WindowStoreCalls& calls = P::store_calls(w);
    calls.give_up_unwritten_rows = [real = WindowStoreCalls::real().give_up_unwritten_rows, gate = gate](GiveUp which) {
        const std::size_t rows = real(which);
        gate->let_go();
        return rows;
    };
    mark_program_close(w, /*give_up_rows=*/true);
    {
        HangGuard guard([clock = clock, gate = gate] {
            clock->fetch_add(1.0e9);
            gate->let_go();
        });
        EXPECT_TRUE(w.close()) << "accepted at once";
        EXPECT_FALSE(guard.returned()) << "the close did not end with the rows written";
    }
    EXPECT_TRUE(logs.contains("[MAIN] Cleanup complete")) << logs.dump();
    EXPECT_EQ(times_in_today(), times({0, 1, 2})) << logs.dump();
    EXPECT_FALSE(logs.contains("Rows not saved")) << logs.dump();
    EXPECT_FALSE(logs.contains("given up")) << logs.dump();
}

// The update's hand-over while another program's lock keeps a row out: the kept row and the one
// queued behind it are given up and named, the close returns while the lock is held (the store's
// clock stands still: a close that waited for its bound would be let go by the guard), and
// neither is written after.
TEST_F(MainWindowCloseConcurrency, TheUpdatesHandOverGivesUpTheRowsALockKeepsOutAndNamesThem) {
    MainWindow& w = build_held(Held::Kept);
    queue_at(2);
    mark_program_close(w, /*give_up_rows=*/true);
    {
        HangGuard guard([clock = clock] { clock->fetch_add(1.0e9); });
        EXPECT_TRUE(w.close()) << "accepted at once";
        EXPECT_FALSE(guard.returned()) << "the close waited for the writer";
    }
    EXPECT_TRUE(logs.contains("[MAIN] Closing for the update: 2 recorded rows kept for another program's lock given up",
                              "WARNING"))
        << logs.dump();
    EXPECT_TRUE(other->in_transaction()) << "the holder still holds when the close returns";
    EXPECT_TRUE(named_soon(told_at_close({1, 2}))) << logs.dump();
    EXPECT_EQ(logs.count("Rows not saved - "), 1) << logs.dump();
    release_holder();
    window.reset();
    store.reset();
    detail::join_parked_writers();
    EXPECT_EQ(times_in_today(), times({0})) << "a row given up is never written";
}

}  // namespace
}  // namespace pelko::test
