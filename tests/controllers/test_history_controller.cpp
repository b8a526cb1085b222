// Replay navigation over a real history store in a temp folder: the start-up load, positions and
// the count, the timeline re-read, and an outside day file (its signal order and what the
// coordinator holds when its first snapshot is shown).
#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/history_controller.h"
#include "data/history_probe.h"
#include "managers/coordinator_fixture.h"
#include "support/history_fixtures.h"
#include "support/log_capture.h"
#include "workers/worker_fixtures.h"

namespace pelko {
namespace {

using test::CoordinatorRig;

// A controller over a coordinator rig whose signals are written down in order.
struct HistoryRig {
    HistoryRig() : registry(catalogue_dir.write("instruments.json", test::OTHER_EXCHANGE_CATALOGUE)) {
        rig.registry = &registry;
        rig.build();
        controller = std::make_unique<HistoryController>(rig.store.get(), rig.coordinator.get());
        QObject::connect(controller.get(), &HistoryController::snapshot_loaded, controller.get(), [this](DataPackagePtr s) {
            events.push_back("snapshot");
            snapshots.push_back(s);
            at_snapshot = rig.coordinator->instrument_info();
            series_at_snapshot = rig.coordinator->viewed_file().history.series.gamma_regime->size();
        });
        QObject::connect(controller.get(), &HistoryController::timestamps_changed, controller.get(),
                         [this](const std::vector<UtcTime>& t) {
                             events.push_back("timestamps " + std::to_string(t.size()));
                         });
        QObject::connect(controller.get(), &HistoryController::mode_changed, controller.get(),
                         [this](bool live) { events.push_back(live ? "mode live" : "mode history"); });
        QObject::connect(controller.get(), &HistoryController::no_data_available, controller.get(),
                         [this] { events.push_back("no data"); });
        QObject::connect(controller.get(), &HistoryController::load_error, controller.get(),
                         [this](const QString& m) { events.push_back("error " + m.toStdString()); });
    }
    // `n` live rows, 10 s apart, recorded into the open (live) day file.
    void record(int n) {
        rig.provider->set_oi({{5800.0, 500.0, 400.0}});
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(rig.feed(rig.frame())) << i;
            rig.clocks.advance(10.0);
        }
        rig.store->wait_for_writes();
    }

    test::TempDir catalogue_dir;
    InstrumentRegistry registry;
    CoordinatorRig rig;
    std::unique_ptr<HistoryController> controller;
    std::vector<std::string> events;
    std::vector<DataPackagePtr> snapshots;
    InstrumentFacts at_snapshot;
    std::size_t series_at_snapshot = 0;
};

TEST(HistoryController, StartUpStandsOnTheLatestSnapshotOrReportsNoData) {
    {
        HistoryRig h;
        test::LogCapture logs;
        EXPECT_FALSE(h.controller->load_initial_history());
        EXPECT_EQ(h.events, (std::vector<std::string>{"timestamps 0", "no data"}));
        EXPECT_EQ(h.controller->snapshot_count(), 0);
        EXPECT_EQ(h.controller->current_index(), 0);
        EXPECT_TRUE(logs.contains("[HISTORY] No historical data available", "INFO"));
    }
    HistoryRig h;
    h.record(3);
    test::LogCapture logs;
    ASSERT_TRUE(h.controller->load_initial_history());
    EXPECT_EQ(h.events, (std::vector<std::string>{"timestamps 3", "snapshot", "mode history"}));
    EXPECT_EQ(h.controller->snapshot_count(), 3);
    EXPECT_EQ(h.controller->current_index(), 2);
    EXPECT_FALSE(h.controller->is_live_mode());
    EXPECT_EQ(h.snapshots[0]->timestamp, h.rig.store->get_all_timestamps().back());
    EXPECT_EQ(h.series_at_snapshot, 3u) << "the replay series were reloaded before the snapshot was shown";
    EXPECT_TRUE(logs.contains("[HISTORY] Loaded 3 snapshots", "INFO"));
}

TEST(HistoryController, NavigationAcceptsOnlyPositionsOfTheCountAndRereadsEveryTime) {
    HistoryRig h;
    h.record(3);
    test::LogCapture logs;
    h.controller->go_to_index(0);  // count 0: nothing at all
    EXPECT_TRUE(h.events.empty());
    EXPECT_EQ(logs.lines().size(), 0u) << logs.dump();

    h.controller->sync_snapshot_count(-5);
    EXPECT_EQ(h.controller->snapshot_count(), 3) << "the store's count";
    for (std::int64_t bad : {-1, 3}) {
        h.controller->go_to_index(bad);
        EXPECT_TRUE(logs.contains("[HISTORY] Index out of range: " + std::to_string(bad), "WARNING"));
    }
    EXPECT_TRUE(h.events.empty());
    EXPECT_EQ(h.controller->current_index(), 0);

    h.controller->go_to_index(2);
    h.controller->go_to_index(2);
    EXPECT_EQ(h.snapshots.size(), 2u) << "the same position is read and shown again";
    h.controller->go_to_index(0);
    ASSERT_EQ(h.snapshots.size(), 3u);
    EXPECT_LT(h.snapshots[2]->timestamp, h.snapshots[0]->timestamp);

    // The window's timeline may run ahead of the store's rows.
    h.controller->sync_snapshot_count(120);
    EXPECT_EQ(h.controller->snapshot_count(), 120);
    h.controller->go_to_index(100);
    EXPECT_EQ(h.controller->current_index(), 100);
    EXPECT_TRUE(logs.contains("[HISTORY] No snapshot at index 100", "WARNING"));
    EXPECT_EQ(h.snapshots.size(), 3u);

    // The re-read takes the rows recorded since, and keeps the position.
    h.record(2);
    h.events.clear();
    EXPECT_EQ(h.controller->refresh_timestamps().size(), 5u);
    EXPECT_EQ(h.events, std::vector<std::string>{"timestamps 5"});
    EXPECT_EQ(h.controller->snapshot_count(), 5);
    EXPECT_EQ(h.controller->current_index(), 100);
}

// Another program holds the day file's write lock while a row is queued: the re-read returns while
// the lock is still held (it never waits for the writer) with the queued row on the timeline
// where the file will hold it, so a frame queued next goes on at its own position: position i is
// row i at every moment. Once the writer reports, the timeline is read again from the file.
TEST(HistoryController, ATimelineReadWhileTheWriterIsBusyHoldsTheQueuedRowsSoPositionIIsRowI) {
    HistoryRig h;
    h.record(1);
    const std::filesystem::path file = h.rig.store->current_file();
    sql::Database other(file, sql::OpenMode::ReadWrite);
    other.exec("BEGIN IMMEDIATE");
    EXPECT_TRUE(h.rig.feed(h.rig.frame()));
    h.rig.clocks.advance(10.0);

    h.events.clear();
    std::vector<UtcTime> timeline = h.controller->refresh_timestamps();
    const std::size_t read_while_held = timeline.size();
    // The next frame goes on at the end, as the window puts a new row's time.
    const UtcTime next_at = h.rig.clocks.wall.now();
    EXPECT_TRUE(h.rig.feed(h.rig.frame()));
    timeline.push_back(next_at);
    const bool still_held = other.in_transaction();
    other.exec("ROLLBACK");
    other.close();
    h.rig.store->wait_for_writes();
    test::drain_events();
    EXPECT_TRUE(still_held);
    EXPECT_EQ(read_while_held, 2u);
    EXPECT_EQ(timeline, h.rig.store->get_all_timestamps());
    ASSERT_FALSE(h.events.empty());
    EXPECT_EQ(h.events.front(), "timestamps 2");
    EXPECT_EQ(h.events.back(), "timestamps 3") << "read again once the writer reported";
    EXPECT_EQ(h.controller->snapshot_count(), 3);
}

// Only a row that had grown the open file's timeline leaves it: not an event, not a row that
// replaced one of the same time, not a row of another file.
TEST(HistoryController, TheTimelineLosesOnlyTheOpenFilesNewRowsThatFailed) {
    const std::string open = "/data/SPX_Pelko_IBKR_09012026.db";
    const std::string t1 = "2026-01-09T15:00:10+00:00";
    const std::string t2 = "2026-01-09T15:00:20.250000+00:00";
    struct Case {
        const char* name;
        HistoryWriteFailure failure;
        bool leaves;
    } cases[] = {
        {"a new row of the open file", {open, t1, true, "disk full", WriteFault::DiskFull, ""}, true},
        {"a new row with a fraction of a second", {open, t2, true, "refused", WriteFault::WriteRefused, ""}, true},
        {"a row that replaced one of its time", {open, t1, false, "disk full", WriteFault::DiskFull, ""}, false},
        {"an event", {open, "", false, "disk full", WriteFault::DiskFull, ""}, false},
        {"a row of today's file while another is viewed", {"/data/SPX_Pelko_IBKR_10012026.db", t1, true, "x",
                                                            WriteFault::DiskFull, ""}, false},
        {"a stored time that does not read", {open, "not a time", true, "x", WriteFault::DiskFull, ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<UtcTime> out = unwritten_timeline_rows({c.failure}, open);
        EXPECT_EQ(out.size(), c.leaves ? 1u : 0u);
        if (c.leaves && !out.empty()) {
            EXPECT_EQ(out.front(), *parse_utc(c.failure.timestamp));
        }
    }
}

// The store's reports are taken: a failed row is told once, and a re-read of the timeline from
// the file stands for the reports before it.
TEST(HistoryController, AFailedRowIsToldOnceAndAReReadTakesTheReportsBeforeIt) {
    HistoryRig h;
    h.record(2);
    std::vector<std::vector<UtcTime>> told;
    QObject::connect(h.controller.get(), &HistoryController::rows_not_recorded, h.controller.get(),
                     [&](const std::vector<UtcTime>& t) { told.push_back(t); });
    const auto fail_next_row = [&] {
        detail::HistoryProbe::set_before_begin(*h.rig.store, [] { throw std::runtime_error("refused"); });
        const UtcTime at = h.rig.clocks.wall.now();
        EXPECT_TRUE(h.rig.feed(h.rig.frame()));
        h.rig.clocks.advance(10.0);
        h.rig.store->wait_for_writes();
        detail::HistoryProbe::set_before_begin(*h.rig.store, {});
        return at;
    };
    const UtcTime lost = fail_next_row();
    h.controller->drop_unwritten_rows();
    EXPECT_EQ(told, (std::vector<std::vector<UtcTime>>{{lost}}));
    h.controller->drop_unwritten_rows();
    EXPECT_EQ(told.size(), 1u) << "told once";

    fail_next_row();
    EXPECT_EQ(h.controller->refresh_timestamps().size(), 2u);
    h.controller->drop_unwritten_rows();
    EXPECT_EQ(told.size(), 1u) << "the re-read timeline never held it";
    EXPECT_TRUE(h.rig.store->take_write_failures().empty());
}

// Two frames of one time: the second is queued as the row that replaces the first. The first
// write fails and the second lands, so the file holds that time after all and the timeline keeps
// it: position for position, the timeline is the file's.
TEST(HistoryController, AFailedRowWhoseTimeALaterFrameWroteStaysOnTheTimeline) {
    HistoryRig h;
    h.record(1);
    HistoryManager& store = *h.rig.store;
    std::vector<UtcTime> timeline = h.controller->refresh_timestamps();
    QObject::connect(h.controller.get(), &HistoryController::rows_not_recorded, h.controller.get(),
                     [&](const std::vector<UtcTime>& lost) {
                         for (const UtcTime t : lost) {
                             const auto at = std::find(timeline.begin(), timeline.end(), t);
                             if (at != timeline.end()) timeline.erase(at);
                         }
                     });
    std::promise<void> parked;
    std::promise<void> released;
    std::shared_future<void> let_go = released.get_future().share();
    bool first = true;  // writer thread only
    detail::HistoryProbe::set_before_begin(store, [&] {
        if (!std::exchange(first, false)) return;
        parked.set_value();
        let_go.wait();
        throw std::runtime_error("refused");
    });
    const UtcTime at = h.rig.clocks.wall.now();
    const auto frame_at = [&](double spot) { return test::frame(at, nullptr, test::metrics_with_spot(spot)); };
    if (store.save_snapshot(frame_at(5800.0))) timeline.push_back(at);
    parked.get_future().wait();  // the first write is under way
    EXPECT_FALSE(store.save_snapshot(frame_at(5801.0))) << "the second replaces the first";
    released.set_value();
    store.wait_for_writes();
    detail::HistoryProbe::set_before_begin(store, {});
    h.controller->drop_unwritten_rows();

    EXPECT_EQ(static_cast<std::int64_t>(timeline.size()), test::rows_in(store.current_file()));
    EXPECT_EQ(timeline, store.get_all_timestamps());
}

TEST(HistoryController, AnOutsideFileBringsItsSeriesAndInstrumentBeforeItsFirstSnapshot) {
    struct Case {
        const char* ticker;
        std::vector<double> strikes;
        std::string symbol;
        double step;
    };
    const Case cases[] = {
        {"DAXX", {23950.0, 24000.0, 24050.0}, "DAXX", 50.0},  // a known instrument: its facts
        {"ZZZZ", {23975.0, 24000.0, 24025.0}, "SPX", 25.0},   // unknown: only the detected step
    };
    for (const Case& c : cases) {
        HistoryRig h;
        test::TempDir elsewhere;
        const auto file = elsewhere / "someone_elses.db";
        test::make_day_file(file, test::DaySpec{}.with_rows(4).with_ticker(c.ticker).with_spot(24000.0).with_strikes(c.strikes));
        sql::Database(file).exec("UPDATE snapshots SET net_gamma = 1.5e9");  // a regime series to reload
        test::LogCapture logs;
        ASSERT_TRUE(h.controller->load_external_file(file)) << c.ticker << "\n" << logs.dump();
        EXPECT_EQ(h.events, (std::vector<std::string>{"timestamps 4", "snapshot", "mode history"})) << c.ticker;
        EXPECT_EQ(h.controller->snapshot_count(), 4);
        EXPECT_EQ(h.controller->current_index(), 3);
        EXPECT_EQ(h.at_snapshot.index_symbol, c.symbol) << c.ticker;
        EXPECT_EQ(h.at_snapshot.strike_step, c.step) << c.ticker;
        EXPECT_EQ(h.series_at_snapshot, 4u) << c.ticker;
        EXPECT_TRUE(logs.contains("[HISTORY] Loaded external file: 4 snapshots", "INFO"));
    }
}

TEST(HistoryController, AFailedOutsideFileChangesNothing) {
    HistoryRig h;
    h.record(2);
    ASSERT_TRUE(h.controller->load_initial_history());
    h.events.clear();
    const InstrumentFacts before = h.rig.coordinator->instrument_info();
    test::TempDir elsewhere;
    const auto missing = elsewhere / "missing.db";
    test::LogCapture logs;
    EXPECT_FALSE(h.controller->load_external_file(missing));
    const std::string error = "File not found: " + missing.string();
    EXPECT_EQ(h.events, std::vector<std::string>{"error " + error});
    EXPECT_TRUE(logs.contains("[HISTORY] Failed to load external file: " + error, "WARNING"));
    EXPECT_EQ(h.controller->snapshot_count(), 2);
    EXPECT_EQ(h.controller->current_index(), 1);
    EXPECT_EQ(h.rig.coordinator->instrument_info(), before);
    EXPECT_EQ(h.rig.coordinator->viewed_file().history.series.gamma_regime->size(), 2u);

    // Without a store nothing loads and the failure is reported, not thrown.
    HistoryController bare(nullptr, nullptr);
    EXPECT_FALSE(bare.load_external_file(missing));
    EXPECT_FALSE(bare.load_initial_history());
    EXPECT_TRUE(bare.refresh_timestamps().empty());
}

// Another program rewrites the past day on screen while every frame of it sits in the scrub
// cache: rows appended, the first three deleted, the file vacuumed. The next step of the view
// notices it, reads the timeline again and lands on the time it asked for, or the nearest, in the
// new file: Home shows the file's own first row with its own time and spot, End its own last.
TEST(HistoryController, AViewedDayRewrittenByAnotherProgramIsShownUnderItsOwnClocks) {
    test::TempDir dir;
    auto store = test::readers_manager(dir.path());
    const std::filesystem::path past = store->file_for_day(test::READERS_YESTERDAY);
    test::make_day_file(past, test::DaySpec{}.with_rows(14).with_spot(6000.0, 1.0).with_first_ts(
                                  "2026-01-08T15:20:09+00:00", 3.0));
    test::view_file(*store, past, test::READERS_YESTERDAY);
    HistoryController controller(store.get(), nullptr);
    std::vector<DataPackagePtr> shown;
    std::vector<std::int64_t> kept_at;
    QObject::connect(&controller, &HistoryController::snapshot_loaded, &controller,
                     [&](DataPackagePtr s) { shown.push_back(s); });
    QObject::connect(&controller, &HistoryController::position_kept, &controller,
                     [&](std::int64_t i) { kept_at.push_back(i); });
    ASSERT_EQ(controller.refresh_timestamps().size(), 14u);
    for (std::int64_t i = 13; i >= 0; --i) controller.go_to_index(i);  // the scrub cache holds all 14
    ASSERT_EQ(shown.size(), 14u);
    store->wait_for_writes();
    kept_at.clear();
    {
        sql::Database other(past, sql::OpenMode::ReadWrite, 0);
        for (int i = 0; i < 3; ++i) {
            other.execute("INSERT INTO snapshots (timestamp, spot_price) VALUES (?, ?)",
                          {"2026-01-08T15:21:0" + std::to_string(i) + "+00:00", 7000.0 + i});
        }
        other.exec("DELETE FROM snapshots WHERE rowid IN (SELECT rowid FROM snapshots ORDER BY timestamp LIMIT 3)");
        other.exec("VACUUM");
    }
    struct Row {
        std::string ts;
        double spot;
    };
    const auto rows_of_file = [&] {
        sql::Database look(past, sql::OpenMode::ReadOnly);
        std::vector<Row> rows;
        for (const sql::Values& r : look.query_rows("SELECT timestamp, spot_price FROM snapshots ORDER BY timestamp")) {
            rows.push_back({*sql::as_text(r[0]), *sql::as_real(r[1])});
        }
        return rows;
    };
    const std::vector<Row> rows = rows_of_file();
    ASSERT_EQ(rows.size(), 14u);
    const auto expect_shown = [&](const Row& row) {
        ASSERT_FALSE(shown.empty());
        ASSERT_TRUE(shown.back() && shown.back()->timestamp);
        EXPECT_EQ(format_utc(*shown.back()->timestamp), row.ts);
        EXPECT_EQ(shown.back()->metrics_or_empty().spot_price.opt(), row.spot);
    };
    {
        SCOPED_TRACE("Home");
        controller.go_to_index(0);
        expect_shown(rows.front());
        EXPECT_EQ(kept_at, std::vector<std::int64_t>{0}) << "the deleted first row's nearest is the new first row";
        EXPECT_EQ(controller.snapshot_count(), 14);
    }
    {
        SCOPED_TRACE("End");
        controller.go_to_index(controller.snapshot_count() - 1);
        expect_shown(rows.back());
    }
    {
        SCOPED_TRACE("every position");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            controller.go_to_index(static_cast<std::int64_t>(i));
            SCOPED_TRACE(i);
            expect_shown(rows[i]);
        }
    }
}

}  // namespace
}  // namespace pelko
