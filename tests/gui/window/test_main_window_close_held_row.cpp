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

// A hang guard for a close on the GUI thread: should the close not return within a generous
// time, it is let go (the store's clock jumps past any bound and the held try goes on), so the
// test fails instead of hanging. Whether it fired is the only thing read of it.
class HangGuard {
public:
    explicit HangGuard(std::function<void()> let_go)
        : _thread([this, let_go = std::move(let_go)] {
              std::unique_lock lock(_m);
              if (!_cv.wait_for(lock, std::chrono::seconds(60), [&] { return _done; })) {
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
    // by another connection, and the row of second 1 not written: kept, or in its try.
    MainWindow& build_held(Held held) {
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
        other.emplace(today, sql::OpenMode::ReadWrite, 0);
        other->exec("BEGIN IMMEDIATE");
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

    std::string told_at_close(int s) const {
        return "[HISTORY] Rows not saved - " +
               rows_not_saved_log_text(RowsNotSaved{today_name(), {second(s)}, WriteFault::WriteRefused, LostWhen::AtClose});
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

        EXPECT_FALSE(user_close());
        EXPECT_EQ(box(), nullptr) << "nothing asked within the half second";
        half_second();
        ASSERT_NE(box(), nullptr) << logs.dump();
        EXPECT_EQ(box()->text().toStdString(),
                  "1 recorded row waits for another program that holds " + today_name() + ". Quitting now loses it.");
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
        ASSERT_TRUE(store->wait_for_writes(PUMP_FAILSAFE)) << logs.dump();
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
        EXPECT_FALSE(user_close());
        half_second();
        ASSERT_NE(box(), nullptr) << logs.dump();
        ASSERT_NE(button("Quit anyway"), nullptr);
        {
            HangGuard guard([clock = clock, gate = gate] {
                clock->store(1.0e9);
                gate->let_go();
            });
            button("Quit anyway")->click();
            EXPECT_FALSE(guard.returned()) << "the close waited for the writer";
        }
        EXPECT_TRUE(logs.contains("[MAIN] Cleanup complete")) << logs.dump();
        EXPECT_FALSE(P::prewarm_timer(w).isActive());
        EXPECT_TRUE(other->in_transaction()) << "the holder still holds when the close returns";
        if (held == Held::InATry) {
            EXPECT_EQ(running_store_writers(), 1u) << "the writer is left in its try";
        }
        EXPECT_EQ(unwritten_rows_of_process().rows, 0u);
        ASSERT_TRUE(pump_until([&] { return logs.contains(told_at_close(1)); })) << logs.dump();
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
    ASSERT_TRUE(pump_until([&] { return logs.contains(told_at_close(1)); })) << logs.dump();
    EXPECT_TRUE(other->in_transaction());
}

}  // namespace
}  // namespace pelko::test
