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
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include "controllers/history_controller.h"
#include "data/history_probe.h"
#include "managers/coordinator_fixture.h"
#include "support/damaged_pages.h"
#include "support/history_fixtures.h"
#include "support/log_capture.h"
#include "support/pump_until.h"
#include "workers/worker_fixtures.h"

namespace pelko {
namespace {

using test::CoordinatorRig;
using detail::HistoryProbe;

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
                         [this](const std::vector<UtcTime>& t, std::optional<std::int64_t> standing) {
                             events.push_back("timestamps " + std::to_string(t.size()));
                             standings.push_back(standing);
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
    // Where each timeline said the view stands (none: a new list).
    std::vector<std::optional<std::int64_t>> standings;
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
    QObject::connect(&controller, &HistoryController::timestamps_changed, &controller,
                     [&](const std::vector<UtcTime>&, std::optional<std::int64_t> at) {
                         if (at) kept_at.push_back(*at);
                     });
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


// A viewed past day (read as unchanging) is changed by another program, which then holds it for
// itself. The view keeps its timeline, its count and the frames of the positions it read through
// the hold (a position it did not read shows none); once the file reads, the view stands at the
// time it stood at, in the file as it is now, drawn by the step its caller takes there.
TEST(HistoryController, AHeldChangeKeepsTheTimelineAndTheFrameAndTheReleaseStandsAtTheSameTime) {
    test::TempDir dir;
    auto store = test::readers_manager(dir.path());
    const std::filesystem::path past = store->file_for_day(test::READERS_YESTERDAY);
    // Set up as the store writes its family: read at once, no set-up of the writer's beside it.
    test::make_day_file(past, test::DaySpec{}.with_rows(6).with_precomputed(true).with_spot(6000.0, 1.0).with_first_ts(
                                  "2026-01-08T15:20:08+00:00", 3.0));
    test::view_file(*store, past, test::READERS_YESTERDAY);
    HistoryController controller(store.get(), nullptr);
    std::vector<DataPackagePtr> shown;
    std::vector<std::size_t> timelines;
    std::vector<std::int64_t> kept_at;
    int unavailable = 0;
    QObject::connect(&controller, &HistoryController::snapshot_loaded, &controller,
                     [&](DataPackagePtr s) { shown.push_back(s); });
    QObject::connect(&controller, &HistoryController::timestamps_changed, &controller,
                     [&](const std::vector<UtcTime>& t, std::optional<std::int64_t> at) {
                         timelines.push_back(t.size());
                         if (at) kept_at.push_back(*at);
                     });
    QObject::connect(&controller, &HistoryController::snapshot_unavailable, &controller,
                     [&](std::int64_t, bool) { ++unavailable; });
    const std::vector<UtcTime> timeline = controller.refresh_timestamps();
    ASSERT_EQ(timeline.size(), 6u);
    controller.go_to_index(1);
    ASSERT_EQ(shown.size(), 1u);
    const DataPackagePtr on_screen = shown.back();
    ASSERT_TRUE(on_screen && on_screen->timestamp);
    ASSERT_EQ(*on_screen->timestamp, timeline[1]);
    ASSERT_EQ(HistoryProbe::connection(*store)->mode(), sql::OpenMode::Immutable);

    auto other = std::make_unique<test::OtherProgram>(past, /*exclusive=*/true);
    other->run("INSERT INTO snapshots (timestamp, spot_price) VALUES "
               "('2026-01-08T15:20:00+00:00', 5000.0)");
    timelines.clear();
    controller.go_to_index(2);
    EXPECT_EQ(controller.snapshot_count(), 6);
    for (std::size_t n : timelines) EXPECT_EQ(n, 6u) << "the timeline stands";
    EXPECT_EQ(shown.size(), 1u) << "no frame of another position under position 2's time";
    EXPECT_EQ(unavailable, 1) << "a position not read before the hold waits";
    controller.go_to_index(1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown.back(), on_screen) << "a position read before the hold shows its frame";
    EXPECT_TRUE(store->open_file_held());
    controller.go_to_index(2);

    other.reset();
    EXPECT_FALSE(store->open_file_held());
    kept_at.clear();
    const std::size_t drawn_before = shown.size();
    ASSERT_TRUE(controller.read_again_at_same_time());
    EXPECT_EQ(controller.snapshot_count(), 7);
    EXPECT_EQ(kept_at, std::vector<std::int64_t>{3}) << "the time of position 2, one row later now";
    EXPECT_EQ(controller.current_index(), 3);
    EXPECT_EQ(shown.size(), drawn_before) << "read, not drawn yet: the caller draws the row once";
    controller.go_to_index(controller.current_index());
    ASSERT_EQ(shown.size(), drawn_before + 1);
    ASSERT_TRUE(shown.back() && shown.back()->timestamp);
    EXPECT_EQ(*shown.back()->timestamp, timeline[2]);
}

// A Load of a day another program holds shows nothing of the day viewed before: the panels wait.
TEST(HistoryController, AHeldLoadShowsNoFrameOfAnotherDay) {
    test::TempDir dir;
    auto store = test::readers_manager(dir.path());
    const std::filesystem::path past = store->file_for_day(test::READERS_YESTERDAY);
    // Both set up as the store writes its family: no set-up of the writer's runs beside the reads.
    const test::DaySpec current = test::DaySpec{}.with_rows(3).with_precomputed(true);
    test::make_day_file(past, test::DaySpec(current).with_first_ts("2026-01-08T15:20:08+00:00", 3.0));
    const std::filesystem::path loaded = store->file_for_day(TradingDay{date::year{2026}, date::month{1}, date::day{7}});
    test::make_day_file(loaded, test::DaySpec(current).with_first_ts("2026-01-07T15:20:08+00:00", 3.0));
    test::view_file(*store, past, test::READERS_YESTERDAY);
    HistoryController controller(store.get(), nullptr);
    std::vector<DataPackagePtr> shown;
    std::vector<bool> unavailable;
    QObject::connect(&controller, &HistoryController::snapshot_loaded, &controller,
                     [&](DataPackagePtr s) { shown.push_back(s); });
    QObject::connect(&controller, &HistoryController::snapshot_unavailable, &controller,
                     [&](std::int64_t, bool held) { unavailable.push_back(held); });
    controller.refresh_timestamps();
    controller.go_to_index(2);
    ASSERT_EQ(shown.size(), 1u);

    test::OtherProgram other(loaded, /*exclusive=*/true);
    other.run("UPDATE snapshots SET spot_price = spot_price");
    shown.clear();
    ASSERT_TRUE(controller.load_external_file(loaded));
    EXPECT_TRUE(shown.empty()) << "no frame of the day viewed before, none of the held one";
    EXPECT_EQ(unavailable, std::vector<bool>{true}) << "the panels wait for the held day";
}

// A Load of a day another program holds, then a Load of another day: nothing read the held file
// through, so its spell does not end (no word that it reads whole); a read of it that gets
// through, once the other program lets go, ends it.
TEST(HistoryController, ALoadAwayFromAHeldDayDoesNotEndItsSpell) {
    test::TempDir dir;
    auto store = test::readers_manager(dir.path());
    const test::DaySpec current = test::DaySpec{}.with_rows(3).with_precomputed(true);
    const std::filesystem::path held = store->file_for_day(test::READERS_YESTERDAY);
    test::make_day_file(held, test::DaySpec(current).with_first_ts("2026-01-08T15:20:08+00:00", 3.0));
    const std::filesystem::path other = store->file_for_day(TradingDay{date::year{2026}, date::month{1}, date::day{7}});
    test::make_day_file(other, test::DaySpec(current).with_first_ts("2026-01-07T15:20:08+00:00", 3.0));
    std::vector<std::string> spells;
    store->set_on_held_spell([&](const std::string& name, bool is_held) {
        spells.push_back((is_held ? "held " : "reads whole ") + name);
    });
    HistoryController controller(store.get(), nullptr);
    const std::string name = held.filename().string();

    auto holder = std::make_unique<test::OtherProgram>(held, /*exclusive=*/true);
    holder->run("UPDATE snapshots SET spot_price = spot_price");
    ASSERT_TRUE(controller.load_external_file(held));
    ASSERT_TRUE(test::pump_until([&] { return !spells.empty(); }));
    EXPECT_EQ(spells, std::vector<std::string>{"held " + name});

    ASSERT_TRUE(controller.load_external_file(other));
    EXPECT_FALSE(store->open_file_held());
    // Back to the held day: its news comes after whatever the Load away told.
    ASSERT_TRUE(controller.load_external_file(held));
    ASSERT_TRUE(test::pump_until([&] { return spells.size() >= 2; }));
    EXPECT_EQ(spells, (std::vector<std::string>{"held " + name, "held " + name}))
        << "the file is held still: it never read whole";

    holder.reset();
    EXPECT_EQ(controller.refresh_timestamps().size(), 3u);
    ASSERT_TRUE(test::pump_until([&] { return spells.size() >= 3; }));
    EXPECT_EQ(spells.back(), "reads whole " + name) << "a read that got through ends the spell";
    EXPECT_FALSE(store->open_file_held());
}

// A day whose rows are in the file but do not read (a layout without a column every row needs):
// entering it at its latest reads the newest row once and stands at its own position, told as a
// row that could not be read, not one still to be written; the slider steps to it the same way.
TEST(HistoryController, EnteringADayWhoseRowsDoNotReadReadsTheNewestOnceAndStandsAtIt) {
    test::TempDir dir;
    auto store = test::readers_manager(dir.path());
    const std::filesystem::path damaged = dir / "damaged.db";
    constexpr int ROWS = 6;
    {
        sql::Database db(damaged);
        db.exec("CREATE TABLE snapshots (id INTEGER PRIMARY KEY, timestamp TEXT, spot_price REAL)");
        for (int i = 0; i < ROWS; ++i) {
            db.exec(fmt::format("INSERT INTO snapshots (timestamp, spot_price) VALUES ('2026-01-08T15:2{}:00+00:00', 6000)",
                                i));
        }
    }
    HistoryController controller(store.get(), nullptr);
    std::vector<std::int64_t> unreadable;
    int unavailable = 0;
    int shown = 0;
    QObject::connect(&controller, &HistoryController::snapshot_unreadable, &controller,
                     [&](std::int64_t index) { unreadable.push_back(index); });
    QObject::connect(&controller, &HistoryController::snapshot_unavailable, &controller,
                     [&](std::int64_t, bool) { ++unavailable; });
    QObject::connect(&controller, &HistoryController::snapshot_loaded, &controller, [&](DataPackagePtr) { ++shown; });
    test::LogCapture logs;
    ASSERT_TRUE(controller.load_external_file(damaged)) << logs.dump();
    EXPECT_EQ(controller.snapshot_count(), ROWS);
    EXPECT_EQ(logs.count("Failed to convert row to snapshot"), 1) << "the newest row, read once\n" << logs.dump();
    EXPECT_EQ(controller.current_index(), ROWS - 1) << "it stands at the newest position";
    EXPECT_EQ(unreadable, std::vector<std::int64_t>{ROWS - 1});
    EXPECT_EQ(unavailable, 0) << "no row of it is still to be written";
    EXPECT_EQ(shown, 0);

    controller.go_to_index(2);
    EXPECT_EQ(controller.current_index(), 2);
    EXPECT_EQ(unreadable, (std::vector<std::int64_t>{ROWS - 1, 2}));
    EXPECT_EQ(unavailable, 0);
    controller.go_to_index(ROWS - 1);
    EXPECT_EQ(logs.count("Failed to convert row to snapshot"), 2) << "each row read once\n" << logs.dump();
    EXPECT_EQ(unreadable, (std::vector<std::int64_t>{ROWS - 1, 2, ROWS - 1}));
}

// One count: with a row queued behind another program's write lock, the count the controller
// navigates by is the timeline's length (the file's rows and the queued one), the latest row
// that reads is where the view enters, and the queued row's position shows no other row's frame.
TEST(HistoryController, TheCountIsTheTimelinesAndAQueuedPositionShowsNoOtherRowsFrame) {
    HistoryRig h;
    h.record(2);
    const std::filesystem::path file = h.rig.store->current_file();
    sql::Database other(file, sql::OpenMode::ReadWrite);
    other.exec("BEGIN IMMEDIATE");
    EXPECT_TRUE(h.rig.feed(h.rig.frame()));
    h.rig.clocks.advance(10.0);
    std::vector<bool> unavailable;
    QObject::connect(h.controller.get(), &HistoryController::snapshot_unavailable, h.controller.get(),
                     [&](std::int64_t, bool held) { unavailable.push_back(held); });
    test::LogCapture logs;
    ASSERT_TRUE(h.controller->load_initial_history());
    const std::vector<UtcTime> timeline = h.rig.store->get_all_timestamps();
    ASSERT_EQ(timeline.size(), 3u);
    EXPECT_EQ(h.controller->snapshot_count(), 3) << "the timeline's length, not the file's rows";
    EXPECT_EQ(h.controller->current_index(), 1) << "the newest row that reads";
    ASSERT_FALSE(h.snapshots.empty());
    EXPECT_EQ(h.snapshots.back()->timestamp, timeline[1]);

    h.snapshots.clear();
    h.controller->go_to_index(2);
    EXPECT_FALSE(logs.contains("Index out of range", "WARNING")) << logs.dump();
    EXPECT_TRUE(h.snapshots.empty()) << "no other row's frame under the queued row's time";
    EXPECT_EQ(unavailable, std::vector<bool>{false});
    other.exec("ROLLBACK");
    other.close();
    h.rig.store->wait_for_writes();
}

// The timeline read again once the writer reports the queued rows written (another program's
// lock let go) keeps the history view at the time it stood at, not at the new end.
TEST(HistoryController, TheTimelineReadAfterTheQueuedRowsKeepsTheViewAtItsTime) {
    HistoryRig h;
    h.record(3);
    const std::filesystem::path file = h.rig.store->current_file();
    sql::Database other(file, sql::OpenMode::ReadWrite);
    other.exec("BEGIN IMMEDIATE");
    EXPECT_TRUE(h.rig.feed(h.rig.frame()));
    h.rig.clocks.advance(10.0);
    ASSERT_TRUE(h.controller->load_initial_history());
    ASSERT_EQ(h.controller->snapshot_count(), 4);
    h.controller->go_to_index(1);
    const UtcTime standing = h.rig.store->get_all_timestamps()[1];
    h.controller->refresh_timestamps();  // read while the row waits: the writer's report follows
    h.events.clear();
    h.standings.clear();
    other.exec("ROLLBACK");
    other.close();
    h.rig.store->wait_for_writes();
    test::drain_events();
    EXPECT_EQ(h.events, (std::vector<std::string>{"timestamps 4"}));
    EXPECT_EQ(h.standings, (std::vector<std::optional<std::int64_t>>{1}));
    EXPECT_EQ(h.controller->current_index(), 1);
    EXPECT_EQ(h.rig.store->get_all_timestamps()[1], standing);
}

// A row a writer told lost leaves the timeline when it is told; a told time the file holds stays.
TEST(HistoryController, ARowToldLostLeavesTheTimelineWhenItIsTold) {
    HistoryRig h;
    h.record(2);
    std::vector<UtcTime> timeline = h.controller->refresh_timestamps();
    ASSERT_EQ(timeline.size(), 2u);
    detail::HistoryProbe::set_before_begin(*h.rig.store, [] { throw std::runtime_error("refused"); });
    const UtcTime lost_at = h.rig.clocks.wall.now();
    EXPECT_TRUE(h.rig.feed(h.rig.frame()));
    h.rig.store->wait_for_writes();
    detail::HistoryProbe::set_before_begin(*h.rig.store, {});
    // The time is on the window's timeline, as a frame puts it there.
    timeline.push_back(lost_at);
    emit h.controller->timestamps_changed(timeline, std::nullopt);
    std::vector<std::vector<UtcTime>> left;
    QObject::connect(h.controller.get(), &HistoryController::rows_not_recorded, h.controller.get(),
                     [&](const std::vector<UtcTime>& t) { left.push_back(t); });
    const std::string name = h.rig.store->current_file().filename().string();
    h.controller->take_lost_rows(name, {lost_at, timeline[0]});
    EXPECT_EQ(left, (std::vector<std::vector<UtcTime>>{{lost_at}}));
    h.controller->take_lost_rows("another.db", {timeline[1]});
    EXPECT_EQ(left.size(), 1u);
}

// Another program changes the past day on screen. A step that sees it reads the timeline again
// and says so in one report that names the row the view stood on (the time it asked for, one row
// later now); the step draws that row once. On the last position a look at the file (a key past
// the end) reads the rows appended since, reports the view on its row, and draws nothing: the key
// moves on from there. A look that finds no change does nothing.
TEST(HistoryController, ATimelineReadAgainIsOneReportThatNamesTheRowTheViewStoodOn) {
    test::TempDir dir;
    auto store = test::readers_manager(dir.path());
    const std::filesystem::path past = store->file_for_day(test::READERS_YESTERDAY);
    test::make_day_file(past, test::DaySpec{}.with_rows(10).with_spot(6000.0, 1.0).with_first_ts(
                                  "2026-01-08T15:20:09+00:00", 3.0));
    test::view_file(*store, past, test::READERS_YESTERDAY);
    HistoryController controller(store.get(), nullptr);
    std::vector<std::string> events;
    QObject::connect(&controller, &HistoryController::timestamps_changed, &controller,
                     [&](const std::vector<UtcTime>& t, std::optional<std::int64_t> at) {
                         events.push_back("timeline " + std::to_string(t.size()) +
                                          (at ? " at " + std::to_string(*at) : std::string()));
                     });
    QObject::connect(&controller, &HistoryController::position_kept, &controller,
                     [&](std::int64_t i) { events.push_back("kept " + std::to_string(i)); });
    QObject::connect(&controller, &HistoryController::snapshot_loaded, &controller, [&](DataPackagePtr s) {
        events.push_back("shown " + (s && s->timestamp ? format_utc(*s->timestamp) : std::string("?")));
    });
    const std::vector<UtcTime> timeline = controller.refresh_timestamps();
    ASSERT_EQ(timeline.size(), 10u);
    controller.go_to_index(5);
    store->wait_for_writes();
    const auto other_writes = [&](const std::vector<std::string>& times) {
        test::OtherProgram other(past);
        std::string sql = "BEGIN;";
        for (const std::string& t : times) sql += "INSERT INTO snapshots (timestamp, spot_price) VALUES ('" + t + "', 7000.0);";
        other.run(sql + "COMMIT;");
    };
    other_writes({"2026-01-08T15:20:00+00:00", "2026-01-08T15:21:00+00:00"});
    events.clear();
    controller.go_to_index(6);
    EXPECT_EQ(events, (std::vector<std::string>{"timeline 12 at 7", "shown " + format_utc(timeline[6])}));
    EXPECT_EQ(controller.current_index(), 7);

    controller.go_to_index(11);
    other_writes({"2026-01-08T15:22:00+00:00", "2026-01-08T15:23:00+00:00"});
    events.clear();
    EXPECT_TRUE(controller.look_at_file());
    EXPECT_EQ(events, std::vector<std::string>{"timeline 14 at 11"});
    EXPECT_EQ(controller.current_index(), 11);
    EXPECT_EQ(controller.snapshot_count(), 14);
    events.clear();
    EXPECT_FALSE(controller.look_at_file());
    EXPECT_TRUE(events.empty());
}

// Standing on the last row of today's day in the history view while this store records on: its
// own commits change nothing read before, yet a look from the last position (a key past the end)
// finds the rows the file holds since, reads the timeline again with the view on its row, and the
// step reaches them. The view entered there by a step, or without one (it is told where it
// stands; the position the controller last read is an older one).
TEST(HistoryController, ALookFromTheLastPositionReachesTheRowsThisStoreRecordedSince) {
    for (const bool stepped : {true, false}) {
        SCOPED_TRACE(stepped ? "a step to the last row" : "entered on it without a step");
        HistoryRig h;
        h.record(3);
        ASSERT_TRUE(h.controller->load_initial_history());
        if (stepped) {
            h.controller->go_to_index(2);
        } else {
            h.controller->go_to_index(0);
            h.controller->stand_at(2);
        }
        h.record(3);
        ASSERT_EQ(h.rig.store->get_count(), 6);
        const std::vector<UtcTime> day = h.rig.store->get_all_timestamps();
        ASSERT_EQ(day.size(), 6u);
        h.events.clear();
        h.standings.clear();
        h.snapshots.clear();
        EXPECT_TRUE(h.controller->look_at_file());
        EXPECT_EQ(h.events, std::vector<std::string>{"timestamps 6"}) << "read again, nothing drawn";
        EXPECT_EQ(h.standings, (std::vector<std::optional<std::int64_t>>{2})) << "the view on its row";
        EXPECT_EQ(h.controller->current_index(), 2);
        EXPECT_EQ(h.controller->snapshot_count(), 6);
        h.controller->go_to_index(3);
        ASSERT_EQ(h.snapshots.size(), 1u);
        EXPECT_EQ(h.snapshots.back()->timestamp, day[3]) << "the first row recorded since";
        h.controller->go_to_index(5);
        EXPECT_EQ(h.snapshots.back()->timestamp, day[5]) << "the last";
        h.events.clear();
        EXPECT_FALSE(h.controller->look_at_file()) << "nothing recorded since";
        EXPECT_TRUE(h.events.empty());
    }
}

// No frame at a position is a fault worth a warning only when its row should have read: a row
// still queued behind another program's lock, and a day another program holds, are waited for
// (the window says so in words); a position the timeline does not hold still warns.
TEST(HistoryController, OnlyAPositionThatShouldHaveReadWarnsThatItHasNoSnapshot) {
    const std::string warning = "[HISTORY] No snapshot at index";
    {
        SCOPED_TRACE("a row still queued");
        HistoryRig h;
        h.record(2);
        sql::Database other(h.rig.store->current_file(), sql::OpenMode::ReadWrite);
        other.exec("BEGIN IMMEDIATE");
        EXPECT_TRUE(h.rig.feed(h.rig.frame()));
        test::LogCapture logs;
        ASSERT_TRUE(h.controller->load_initial_history());
        ASSERT_EQ(h.controller->snapshot_count(), 3);
        h.controller->go_to_index(2);
        h.controller->go_to_index(2);
        EXPECT_FALSE(logs.contains(warning, "WARNING")) << logs.dump();
        h.controller->sync_snapshot_count(10);
        h.controller->go_to_index(7);
        EXPECT_TRUE(logs.contains(warning + " 7", "WARNING")) << "a position the timeline does not hold\n"
                                                              << logs.dump();
        other.exec("ROLLBACK");
        other.close();
        h.rig.store->wait_for_writes();
    }
    {
        SCOPED_TRACE("a day another program holds");
        test::TempDir dir;
        auto store = test::readers_manager(dir.path());
        const std::filesystem::path held = store->file_for_day(test::READERS_YESTERDAY);
        test::make_day_file(held, test::DaySpec{}.with_rows(3).with_precomputed(true).with_first_ts(
                                      "2026-01-08T15:20:08+00:00", 3.0));
        HistoryController controller(store.get(), nullptr);
        test::OtherProgram holder(held, /*exclusive=*/true);
        holder.run("UPDATE snapshots SET spot_price = spot_price");
        test::LogCapture logs;
        ASSERT_TRUE(controller.load_external_file(held));
        controller.go_to_index(1);
        EXPECT_FALSE(logs.contains(warning, "WARNING")) << logs.dump();
    }
}

// The window's timeline slider as far as it steers the view: a new timeline puts it at its end, a
// timeline read again under the standing view puts it on the view's row without a step (the step
// that read it draws it), a kept position puts it there, and each move of it steps the view once
// the scrub throttle has run out, on the event loop, as the window's slider does.
struct TimelineSlider {
    static constexpr int THROTTLE_MS = 16;

    explicit TimelineSlider(HistoryController& c) : controller(c) {
        throttle.setSingleShot(true);
        throttle.setInterval(THROTTLE_MS);
        QObject::connect(&throttle, &QTimer::timeout, &controller, [this] {
            if (!pending) return;
            const std::int64_t p = *std::exchange(pending, std::nullopt);
            controller.go_to_index(p);
        });
        QObject::connect(&controller, &HistoryController::timestamps_changed, &controller,
                         [this](const std::vector<UtcTime>& t, std::optional<std::int64_t> standing) {
                             if (standing) {
                                 value = *standing;
                             } else if (!t.empty()) {
                                 move(static_cast<std::int64_t>(t.size()) - 1);
                             }
                         });
        QObject::connect(&controller, &HistoryController::position_kept, &controller,
                         [this](std::int64_t i) { move(i); });
    }
    void move(std::int64_t to) {
        if (to == value) return;
        value = to;
        pending = to;
        if (!throttle.isActive()) throttle.start();
    }
    // A step of the user's, and the event loop until the view has taken it.
    void step_to(std::int64_t to) {
        move(to);
        ASSERT_TRUE(test::pump_until([&] { return !pending && !throttle.isActive(); }));
    }

    HistoryController& controller;
    QTimer throttle;
    std::int64_t value = -1;
    std::optional<std::int64_t> pending;
};

// A past day whose strike pages are partly overwritten: the view stands on a row that does not
// read with the event loop running, then steps over five more. The file is opened again at most
// once while it looks the same, the timeline is never read again for it, and each row that does
// not read is logged once; another program's change of the file is still read and told.
TEST(HistoryController, StandingOnADamagedDayReadsItOnceAndOnlyARealChangeReadsItAgain) {
    HistoryRig h;
    constexpr TradingDay DAY{date::year{2026}, date::month{1}, date::day{7}};
    const std::filesystem::path past = h.rig.store->file_for_day(DAY);
    const std::vector<std::int64_t> unreadable = test::make_damaged_day(past, "2026-01-07T15:00:00+00:00", false);
    ASSERT_GE(unreadable.size(), 6u);
    TimelineSlider slider(*h.controller);
    int timelines = 0;
    QObject::connect(h.controller.get(), &HistoryController::timestamps_changed, h.controller.get(),
                     [&](const std::vector<UtcTime>&) { ++timelines; });
    std::vector<std::int64_t> not_read;
    QObject::connect(h.controller.get(), &HistoryController::snapshot_unreadable, h.controller.get(),
                     [&](std::int64_t i) { not_read.push_back(i); });
    test::LogCapture logs;
    ASSERT_TRUE(h.controller->load_external_file(past)) << logs.dump();
    ASSERT_EQ(h.controller->snapshot_count(), 60);
    ASSERT_TRUE(test::pump_until([&] { return !slider.pending && !slider.throttle.isActive(); }));
    const int opened_at_load = logs.count("opened again");
    EXPECT_LE(opened_at_load, 1) << logs.dump();
    const int timelines_at_load = timelines;

    // Standing on a row that does not read, with the event loop running.
    slider.step_to(unreadable[0]);
    EXPECT_EQ(h.controller->current_index(), unreadable[0]);
    QElapsedTimer standing;
    standing.start();
    while (standing.elapsed() < 2000) test::pump_qt_events();
    for (std::size_t i = 1; i <= 5; ++i) slider.step_to(unreadable[i]);

    EXPECT_EQ(logs.count("opened again"), opened_at_load) << "at most one reopen while the file looks the same\n"
                                                         << logs.dump();
    EXPECT_EQ(timelines, timelines_at_load) << "the timeline is not read again";
    EXPECT_EQ(logs.count("its timeline is read again"), 0) << logs.dump();
    EXPECT_EQ(not_read, std::vector<std::int64_t>(unreadable.begin(), unreadable.begin() + 6));
    EXPECT_EQ(logs.count("Failed to convert row to snapshot"), 6) << "one line per position\n" << logs.dump();
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string line = fmt::format("[HISTORY] No snapshot at index {}", unreadable[i]);
        const auto lines = logs.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const test::CapturedLine& l) { return l.message == line; }), 1)
            << line;
    }

    // Another program writes rows into the file: the next step reads it again, once.
    {
        sql::Database other(past, sql::OpenMode::ReadWrite);
        other.exec("BEGIN");
        for (int i = 0; i < 400; ++i) {
            other.execute("INSERT INTO snapshots (timestamp, spot_price, net_gamma) VALUES (?, ?, 1.0)",
                          {format_utc(*parse_utc("2026-01-07T19:00:00+00:00") + 1.0 * i), 6100.0});
        }
        other.exec("COMMIT");
    }
    slider.step_to(unreadable[0]);
    EXPECT_EQ(timelines, timelines_at_load + 1) << logs.dump();
    EXPECT_EQ(h.controller->snapshot_count(), 460);
    EXPECT_EQ(logs.count("its timeline is read again"), 1) << logs.dump();
    EXPECT_EQ(logs.count("changed since it was opened: opened again"), 1) << logs.dump();
    EXPECT_LE(logs.count("opened again"), opened_at_load + 2) << "the change, and once for its new look\n" << logs.dump();
}

}  // namespace
}  // namespace pelko
