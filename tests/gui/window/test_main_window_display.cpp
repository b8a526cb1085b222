// The display step's view keys, the strike ceiling from live frames, the futures switch-off and
// the history status line; the status line, expiry label and drift payload.

#include <algorithm>
#include <fstream>

#include <QToolButton>

#include "controllers/session_probe.h"
#include "data/history_probe.h"
#include "data/history_sessions.h"
#include "data/store_writers.h"
#include "support/dev_run.h"
#include "support/history_fixtures.h"
#include "contract/futures_converter.h"
#include "gui/sliders/strike_range_slider.h"
#include "gui/sliders/time_slider.h"
#include "gui/window/instrument_widget_probe.h"
#include "gui/window/top_control_bar.h"
#include "gui/window/top_control_bar_probe.h"
#include "gui/workspace/workspace_probe.h"
#include "main_window_fixture.h"
#include "managers/data_coordinator.h"
#include "support/pump_until.h"
#include "workers/worker_fixtures.h"

namespace pelko::test {
namespace {

DataPackagePtr frame_with(int strikes, std::optional<UtcTime> ts = std::nullopt) {
    auto p = std::make_shared<DataPackage>();
    std::vector<double> k;
    for (int i = 0; i < strikes; ++i) k.push_back(5000.0 + 5.0 * i);
    p->gex_data = std::make_shared<const StrikeTable>(StrikeTable::from_strikes(std::move(k)));
    p->timestamp = ts;
    return p;
}

class MainWindowDisplay : public MainWindowFixture {
protected:
    const PanelView& last_view() { return *detail::WorkspaceProbe::last_view(*P::workspace(*window)); }
    void set_linked(bool linked) { detail::TopControlBarProbe::link_btn(*P::top_bar(*window))->setChecked(linked); }
};

TEST_F(MainWindowDisplay, LiveStrikeCountsGrowTheCeilingOnceAndClampOverrides) {
    MainWindow& w = build();
    SessionProbe::is_live_mode(*w.session()) = true;
    P::strike_overrides(w) = {{"exposure_1", 120}, {"exposure_2", 60}};
    w.update_chart_display(frame_with(100));
    EXPECT_EQ(P::last_available_strikes(w), 100);
    EXPECT_EQ(P::top_bar(w)->strike_range_slider()->maximum(), 10);
    EXPECT_EQ(P::strike_overrides(w), (PanelOverrides{{"exposure_1", 100}, {"exposure_2", 60}}));
    // A frame without a table never touches the slider.
    w.update_chart_display(std::make_shared<DataPackage>());
    EXPECT_EQ(P::last_available_strikes(w), 100);
    // In history mode per-frame counts never move it either.
    SessionProbe::is_live_mode(*w.session()) = false;
    w.update_chart_display(frame_with(140));
    EXPECT_EQ(P::last_available_strikes(w), 100);
}

TEST_F(MainWindowDisplay, OverridesTravelOnlyWhileUnlinked) {
    MainWindow& w = build();
    P::strike_overrides(w) = {{"exposure_1", 80}};
    P::time_overrides(w) = {{"timeseries_1", 900}};
    struct Case {
        bool linked;
        bool overrides;
    } cases[] = {{true, true}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linked ? "linked" : c.overrides ? "unlinked" : "unlinked, empty maps");
        set_linked(c.linked);
        if (!c.overrides) {
            P::strike_overrides(w).clear();
            P::time_overrides(w).clear();
        }
        w.update_chart_display(frame_with(20));
        const PanelView& v = last_view();
        const int slider = P::top_bar(w)->get_strike_range_value().value * 10;
        EXPECT_EQ(v.visual_strike_count, slider);
        EXPECT_EQ(v.panel_strike_count.value_or(-1), slider);
        EXPECT_EQ(v.panel_strike_overrides.empty(), c.linked || !c.overrides);
        EXPECT_EQ(v.panel_time_overrides.empty(), c.linked || !c.overrides);
        EXPECT_EQ(v.strike_view.data(), P::strike_view(w).data());
        EXPECT_TRUE(v.time_window_seconds.has_value());
    }
}

TEST_F(MainWindowDisplay, HistoryFramesNameTheirDayAndAnEmptyFrameReadsNA) {
    MainWindow& w = build();
    SessionProbe::is_live_mode(*w.session()) = false;
    auto f = std::const_pointer_cast<DataPackage>(frame_with(10, at("2026-01-12T00:00:00+00:00")));  // Sunday 19:00 NY
    f->oi_expiration = "20260112";
    w.update_chart_display(f);
    EXPECT_EQ(status(), "[HISTORY MODE] Viewing: 2026-01-12 - 0DTE (Jan12)");
    w.update_chart_display(std::make_shared<DataPackage>());
    EXPECT_EQ(status(), "[HISTORY MODE] Viewing: N/A");
}

TEST_F(MainWindowDisplay, FuturesWithoutAConversionAreSwitchedOffAndStayOff) {
    MainWindow& w = build();
    P::futures_enabled(w) = true;
    InstrumentCard* card = P::top_bar(w)->instrument_card();
    card->futures_button()->setChecked(true);
    w.update_chart_display(frame_with(20));  // no futures price in the frame
    EXPECT_FALSE(P::futures_enabled(w));
    EXPECT_FALSE(card->futures_button()->isChecked());
    EXPECT_TRUE(card->index_button()->isChecked());
    EXPECT_FALSE(card->futures_button()->isEnabled());
}

TEST_F(MainWindowDisplay, ResyncWithoutAFrameOrConverterDoesNothing) {
    MainWindow& w = build();
    P::last_snapshot(w).reset();
    emit P::top_bar(w)->instrument_card()->resync_requested();
    EXPECT_FALSE(logs.contains("[RESYNC]"));
}

// The Resync button re-locks the session's own converter (the one every later frame is measured
// with) and renders the frame again, so the gauge shows the new lock at once.
TEST_F(MainWindowDisplay, ResyncReLocksTheSessionsConverterAndTheGaugeFollows) {
    using Card = detail::InstrumentCardProbe;
    struct Case {
        const char* name;
        std::function<void(IndexToFuturesConverter&)> lock;  // the lock before the press
        std::optional<double> quote;                         // the futures provider's price; none: no provider
        double spot;
        FuturesTransform expect;
        bool resynced;
    } cases[] = {
        {"raw feed, live quote",
         [](IndexToFuturesConverter& c) { c.calibrate(6000.0, 6012.0); }, 6030.0, 6000.0,
         FuturesTransform{6030.0 / 6000.0, 0.0}, true},
        {"raw feed, no quote: the latest observed relation",
         [](IndexToFuturesConverter& c) {
             c.calibrate(6000.0, 6012.0);
             c.calibrate(6000.0, 6030.0);
         },
         std::nullopt, 6000.0, FuturesTransform{6030.0 / 6000.0, 0.0}, true},
        {"pre-computed parameters newer than the lock",
         [](IndexToFuturesConverter& c) {
             c.calibrate_external(1.002, 0.0);
             c.calibrate_external(1.005, 0.0);
         },
         std::nullopt, 6000.0, FuturesTransform{1.005, 0.0}, true},
        {"zero spot: nothing happens",
         [](IndexToFuturesConverter& c) { c.calibrate(6000.0, 6012.0); }, 6030.0, 0.0,
         FuturesTransform{6012.0 / 6000.0, 0.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        logs.clear();
        MainWindow& w = build();
        IndexToFuturesConverter* converter = SessionProbe::coordinator(*w.session())->get_converter();
        ASSERT_NE(converter, nullptr) << "the session instrument trades futures";
        const std::string symbol = converter->symbol();
        c.lock(*converter);
        if (c.quote) {
            auto futures = std::make_shared<FakeFuturesProvider>();
            futures->price = c.quote;
            mgr().set_futures(futures);
        }
        auto frame = std::make_shared<DataPackage>(*frame_with(20, at("2026-01-09T15:00:00+00:00")));
        Metrics m;
        m.spot_price = c.spot;
        m.futures_price = 6030.0;
        frame->metrics = std::make_shared<const Metrics>(m);
        w.update_chart_display(frame);

        emit P::top_bar(w)->instrument_card()->resync_requested();

        ASSERT_TRUE(converter->transform().has_value());
        EXPECT_EQ(*converter->transform(), c.expect) << converter->transform()->to_string();
        EXPECT_EQ(logs.contains("[RESYNC] " + symbol + " offset resynced to " + c.expect.to_string(), "INFO"),
                  c.resynced)
            << logs.dump();
        EXPECT_FALSE(converter->has_pending_params());
        if (!c.resynced) continue;
        // The gauge was fed again from the new lock: no drift left, nothing pending.
        const std::optional<DriftInfo>& shown = Card::current_drift(*P::top_bar(w)->instrument_card());
        ASSERT_TRUE(shown.has_value());
        EXPECT_NEAR(shown->drift_display, 0.0, 1e-9);
        EXPECT_EQ(shown->level, "good");
        EXPECT_FALSE(shown->pending_update);
    }
}

// ---------------------------------------------------------------------------------------------

class MainWindowStatus : public MainWindowFixture {
protected:
    // The disk refuses the row `second` after `now` (another program's lock would keep it, not
    // lose it). Returns the passing message that tells it.
    std::string refuse_row(HistoryManager& store, double second) {
        detail::HistoryProbe::set_before_begin(store, [] { throw sql::SqliteError(10, 10, "disk I/O error"); });
        store.save_snapshot(frame(at(now) + second, nullptr, metrics_with_spot(6000.0 + second)));
        store.wait_for_writes();
        return "Rows not saved - " + rows_not_saved_status(RowsNotSaved{store.current_file().filename().string(),
                                                                        {at(now) + second}, WriteFault::WriteRefused,
                                                                        LostWhen::Recording});
    }
};

TEST_F(MainWindowStatus, ExpiryLabelCountsFromTheFramesTradingDay) {
    const MarketSession session{};
    struct Case {
        std::optional<std::string> expiry;
        const char* when;
        const char* label;
    } cases[] = {
        {"20251013", "2025-10-13T15:00:00+00:00", "0DTE (Oct13)"},
        {"20251017", "2025-10-13T15:00:00+00:00", "4DTE (Oct17)"},
        {"20251010", "2025-10-13T15:00:00+00:00", "-3DTE (Oct10)"},
        {"20251014", "2025-10-13T23:30:00+00:00", "0DTE (Oct14)"},  // the evening session is the next day's
        {std::nullopt, "2025-10-13T15:00:00+00:00", ""},
        {"garbage", "2025-10-13T15:00:00+00:00", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        EXPECT_EQ(P::dte_label(c.expiry, at(c.when), session), c.label);
    }
}

TEST_F(MainWindowStatus, ConvertedContractIsSpelledWithItsMonthCode) {
    struct FuturesWithMonth final : FuturesDataProvider {
        std::optional<std::string> symbol, month;
        bool is_available() const override { return true; }
        std::optional<int> get_market_data_type() const override { return 1; }
        std::optional<double> get_price() const override { return 6010.0; }
        std::optional<std::string> get_contract_symbol() const override { return symbol; }
        std::optional<std::string> get_contract_month() const override { return month; }
    };
    MainWindow& w = build();
    P::futures_enabled(w) = true;
    struct Case {
        std::optional<std::string> symbol;
        std::optional<std::string> month;
        const char* expect;  // null: no contract text
    } cases[] = {
        {"ESH6", "202603", "Converted = ESH6"}, {std::nullopt, "202512", "Converted = ESZ25"},
        {"", "202601", "Converted = ESF26"},    {std::nullopt, "202613", "Converted = ES?26"},
        {std::nullopt, "2026", nullptr},
    };
    for (const Case& c : cases) {
        auto f = std::make_shared<FuturesWithMonth>();
        f->symbol = c.symbol;
        f->month = c.month;
        mgr().set_futures(f);
        P::live_status(w, std::nullopt, std::nullopt);
        if (c.expect) {
            EXPECT_NE(status().find(c.expect), std::string::npos) << status();
        } else {
            EXPECT_EQ(status().find("Converted"), std::string::npos) << status();
        }
    }
}

TEST_F(MainWindowStatus, ARecordingThatFailsIsShownUntilTheNextCommittedRow) {
    MainWindow& w = build();
    HistoryManager& store = *SessionProbe::history(*w.session());
    auto record = [&](double second) {
        store.save_snapshot(frame(at(now) + second, nullptr, metrics_with_spot(6000.0 + second)));
        store.wait_for_writes();
        P::live_status(w, std::nullopt, std::nullopt);
    };
    const std::string note = "Recording stopped: disk full (see log)";
    record(0);
    EXPECT_EQ(status().find("Recording stopped"), std::string::npos) << status();

    // The writer's seam stands for the full disk: every row fails as SQLite reports it.
    detail::HistoryProbe::set_before_begin(store, [] { throw sql::SqliteError(13, 13, "database or disk is full"); });
    record(1);
    record(2);
    // The note stands right after the data status, where the day-file-full note goes.
    EXPECT_EQ(status().rfind("[LIVE] Live Update - " + note + " - ", 0), 0u) << status();
    EXPECT_TRUE(logs.contains("[HISTORY] async snapshot write failed: database or disk is full", "ERROR"));
    EXPECT_EQ(logs.count("[STATUS] Recording stopped: disk full"), 1) << logs.dump();
    EXPECT_TRUE(logs.contains("[STATUS] Recording stopped: disk full", "WARNING"));

    detail::HistoryProbe::set_before_begin(store, {});
    record(3);
    record(4);
    EXPECT_EQ(status().find("Recording stopped"), std::string::npos) << status();
    EXPECT_EQ(logs.count("[STATUS] Recording resumed"), 1) << logs.dump();
    EXPECT_TRUE(logs.contains("[STATUS] Recording resumed", "INFO"));
}

// A switch away and back after a refused write, the old store's writer then held with the next
// row (the writer's seam: a disk I/O error, then a wait): the other instrument's rows commit into
// its own file, so "resumed" waits, and its status carries no note of another file; back on the
// held file, still held, the note stands though the new store has committed nothing and found no
// fault of its own. "Resumed" is logged once a row of the held file commits.
TEST_F(MainWindowStatus, RecordingResumesAcrossASwitchBackOnlyOnceARowOfTheHeldFileCommits) {
    MainWindow& w = build();
    HistoryManager& store = *SessionProbe::history(*w.session());
    store.save_snapshot(frame(at(now), nullptr, metrics_with_spot(6000.0)));
    store.wait_for_writes();
    test::Gate gate;
    auto begins = std::make_shared<std::atomic<int>>(0);
    detail::HistoryProbe::set_before_begin(store, [&gate, begins] {
        if (begins->fetch_add(1) == 0) throw sql::SqliteError(10, 10, "disk I/O error");
        gate.pass();
    });
    store.save_snapshot(frame(at(now) + 1, nullptr, metrics_with_spot(6001.0)));
    store.wait_for_writes();
    store.save_snapshot(frame(at(now) + 2, nullptr, metrics_with_spot(6002.0)));
    ASSERT_TRUE(gate.wait_entered());
    ASSERT_TRUE(store.recording_stopped_reason().has_value());
    P::live_status(w, std::nullopt, std::nullopt);
    EXPECT_EQ(logs.count("[STATUS] Recording stopped: write refused"), 1) << logs.dump();
    const std::string note = "Recording stopped: write refused (see log)";
    EXPECT_NE(status().find(note), std::string::npos) << status();

    const std::string instrument = w.session()->instrument().id();
    P::switch_instrument(w, get_registry().get("NDX"), false);
    HistoryManager& other = *SessionProbe::history(*w.session());
    other.save_snapshot(frame(at(now) + 2, nullptr, metrics_with_spot(21000.0)));
    other.wait_for_writes();
    ASSERT_EQ(other.rows_committed(), 1);
    P::live_status(w, std::nullopt, std::nullopt);
    P::live_status(w, std::nullopt, std::nullopt);
    EXPECT_EQ(logs.count("[STATUS] Recording resumed"), 0) << "a row of another file: " << logs.dump();
    EXPECT_EQ(status().find(note), std::string::npos) << status();

    P::switch_instrument(w, get_registry().get(instrument), false);
    P::live_status(w, std::nullopt, std::nullopt);
    EXPECT_EQ(logs.count("[STATUS] Recording resumed"), 0) << "no row committed yet: " << logs.dump();
    EXPECT_NE(status().find(note), std::string::npos) << "still held: " << status();
    EXPECT_EQ(logs.count("[STATUS] Recording stopped: write refused"), 1) << logs.dump();

    gate.open();
    HistoryManager& back = *SessionProbe::history(*w.session());
    back.save_snapshot(frame(at(now) + 3, nullptr, metrics_with_spot(6002.0)));
    back.wait_for_writes();
    P::live_status(w, std::nullopt, std::nullopt);
    P::live_status(w, std::nullopt, std::nullopt);
    EXPECT_EQ(logs.count("[STATUS] Recording resumed (write refused cleared)"), 1) << logs.dump();
    EXPECT_EQ(status().find(note), std::string::npos) << status();
    ASSERT_TRUE(wait_for_store_writers(std::chrono::milliseconds(60000)));
    detail::join_parked_writers();
}

// A row refused after its busy wait while recording is told as a passing message, and the
// frames after it gain the recording note: the message is read for its full time (the window's
// timers run by the test), and the note shows after it.
TEST_F(MainWindowStatus, ARowRefusedWhileRecordingIsReadForItsFullTimeAndTheNoteShowsAfterIt) {
    MainWindow& w = build();
    Session& session = *w.session();
    HistoryManager& store = *SessionProbe::history(session);
    SessionProbe::is_live_mode(session) = true;
    store.save_snapshot(frame(at(now), nullptr, metrics_with_spot(6000.0)));
    store.wait_for_writes();
    P::live_status(w, std::nullopt, std::nullopt);
    scheduled.clear();
    const std::string told = refuse_row(store, 1);
    ASSERT_TRUE(pump_until([&] { return status() == told; })) << status();
    // The next frames: the same view, its status gaining the note.
    P::live_status(w, std::nullopt, std::nullopt);
    P::live_status(w, std::nullopt, std::nullopt);
    EXPECT_EQ(status(), told);
    EXPECT_EQ(run_scheduled(PASSING_STATUS_MS), 1);
    EXPECT_EQ(status().rfind("[LIVE] Live Update - Recording stopped: write refused (see log) - ", 0), 0u) << status();
}

// The live day file removed while recording: after the frame that finds it gone the status line
// keeps the note (logged once as it appears), and the timeline holds only the new file's rows.
TEST_F(MainWindowStatus, ADayFileRemovedWhileRecordingIsNotedAndTheTimelineStartsAgain) {
    MainWindow& w = build();
    Session& session = *w.session();
    HistoryManager& store = *SessionProbe::history(session);
    SessionProbe::is_live_mode(session) = true;
    auto record = [&](double second) {
        const UtcTime t = at(now) + second;
        // As the coordinator does: a new row grows the timeline, then the frame is shown.
        if (store.save_snapshot(frame(t, nullptr, metrics_with_spot(6000.0 + second)))) SessionProbe::row_recorded(session, t);
        store.wait_for_writes();
        auto shown = std::make_shared<DataPackage>();
        shown->timestamp = t;
        SessionProbe::live_snapshot(session, shown);
    };
    const std::string note = "Day file was removed or renamed - recording goes on in a new file";
    record(0);
    record(1);
    EXPECT_EQ(status().find(note), std::string::npos) << status();

    std::filesystem::remove(store.file_for_day(store.get_current_trading_day()));
    record(2);
    EXPECT_EQ(status().rfind("[LIVE] Live Update - " + note + " - ", 0), 0u) << status();
    record(3);
    record(4);
    EXPECT_NE(status().find(note), std::string::npos) << status();
    EXPECT_EQ(logs.count("[STATUS] " + note), 1) << logs.dump();
    std::vector<UtcTime> timeline;
    for (const SliderTimestamp& stamp : P::time_slider(w)->timestamps) timeline.push_back(stamp.time);
    // The frame that found the file gone is the new file's first.
    EXPECT_EQ(timeline, (std::vector<UtcTime>{at(now) + 2, at(now) + 3, at(now) + 4}));
}

// Recording into today's file; the file renamed away (recording goes on in a new one, two rows);
// rows refused as on a full disk (the development run's switch file); the first file moved back
// onto the name, told as a replacement. While every row is still refused the window never says
// "Recording resumed", whatever else the file took meanwhile (its stamp, the new file's session
// event); the first row that lands in the file at the name says it, once.
TEST_F(MainWindowStatus, AFileMovedBackWhileRowsAreRefusedTellsNoResumeUntilARowLands) {
    const std::filesystem::path full_disk = tmp.path() / "full_disk";
    const EnvVar fault("TL_PELKO_WRITE_FAULT_FILE", full_disk.string());
    MainWindow& w = build();
    Session& session = *w.session();
    HistoryManager& store = *SessionProbe::history(session);
    SessionProbe::is_live_mode(session) = true;
    const std::filesystem::path today = store.file_for_day(store.get_current_trading_day());
    // Every text the label shows after a frame, the passing messages each for its full time.
    std::vector<std::string> shown;
    auto record = [&](double second) {
        const UtcTime t = at(now) + second;
        // As the coordinator does: the row is queued, then the frame is shown.
        if (store.save_snapshot(frame(t, nullptr, metrics_with_spot(6000.0 + second)))) SessionProbe::row_recorded(session, t);
        store.wait_for_writes();
        pump_qt_events();
        auto live = std::make_shared<DataPackage>();
        live->timestamp = t;
        SessionProbe::live_snapshot(session, live);
        // What the frame's display step queued (a new file's session event and reference
        // tables) is written or refused, then a frame is offered for display without a row of
        // its own, as between the rows' commits.
        store.wait_for_writes();
        pump_qt_events();
        SessionProbe::live_snapshot(session, live);
        do shown.push_back(status());
        while (run_scheduled(PASSING_STATUS_MS) > 0);
    };
    const auto resumed_told = [&] {
        return std::count_if(shown.begin(), shown.end(),
                             [](const std::string& s) { return s.rfind("Recording resumed", 0) == 0; });
    };
    record(0);
    record(1);
    const std::filesystem::path away = tmp.path() / "away.db";
    history_sessions::rename_with_siblings(today, away);
    record(2);
    record(3);
    ASSERT_EQ(rows_in(today), 2) << logs.dump();

    std::ofstream(full_disk) << "";
    record(4);
    ASSERT_EQ(store.recording_stopped_reason(), "disk full") << logs.dump();
    history_sessions::rename_with_siblings(away, today);
    for (int second = 5; second <= 8; ++second) record(second);
    EXPECT_TRUE(logs.contains("was replaced by another file while recording", "WARNING")) << logs.dump();
    EXPECT_EQ(rows_in(today), 2) << "every row refused: " << logs.dump();
    EXPECT_EQ(resumed_told(), 0) << ::testing::PrintToString(shown) << logs.dump();
    EXPECT_EQ(logs.count("[STATUS] Recording resumed"), 0) << logs.dump();

    std::filesystem::remove(full_disk);
    record(9);
    record(10);
    EXPECT_EQ(rows_in(today), 4) << logs.dump();
    EXPECT_EQ(resumed_told(), 1) << ::testing::PrintToString(shown);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Recording resumed"), shown.end())
        << ::testing::PrintToString(shown);
}

// A try the disk holds past its busy time-out (as by a disk that does not answer), two rows queued
// behind it: the live line says the rows wait for a day file that does not answer, and once they
// have landed the window tells the spell's end with the rows written in it, as a lock's spell's.
TEST_F(MainWindowStatus, TheEndOfASpellOfADiskThatDoesNotAnswerIsToldWithItsRows) {
    MainWindow& w = build();
    Session& session = *w.session();
    HistoryManager& store = *SessionProbe::history(session);
    SessionProbe::is_live_mode(session) = true;
    store.save_snapshot(frame(at(now), nullptr, metrics_with_spot(6000.0)));
    store.wait_for_writes();
    auto clock = std::make_shared<std::atomic<double>>(100.0);
    detail::HistoryProbe::set_monotonic_clock(store, [clock] { return clock->load(); });
    test::Gate gate;
    detail::HistoryProbe::set_before_begin(store, [&gate] { gate.pass(); });
    const auto show = [&](double second) {
        auto live = std::make_shared<DataPackage>();
        live->timestamp = at(now) + second;
        SessionProbe::live_snapshot(session, live);
    };
    for (int second = 1; second <= 3; ++second)
        store.save_snapshot(frame(at(now) + second, nullptr, metrics_with_spot(6000.0 + second)));
    ASSERT_TRUE(gate.wait_entered());
    clock->store(100.0 + store.busy_timeout_ms() / 1000.0 + detail::NO_ANSWER_PAST_BUSY_S + 1.0);
    show(3);
    EXPECT_NE(status().find(ROWS_WAITING_NO_ANSWER_NOTE), std::string::npos) << status();
    show(3);
    EXPECT_EQ(status().find("Recording resumed"), std::string::npos) << status();

    gate.open();
    store.wait_for_writes();
    ASSERT_EQ(rows_in(store.file_for_day(store.get_current_trading_day())), 4);
    show(4);
    EXPECT_EQ(status(), "Recording resumed - 3 rows written") << logs.dump();
    EXPECT_EQ(logs.count("[STATUS] Recording resumed (the day file does not answer cleared)"), 1) << logs.dump();
    ASSERT_EQ(run_scheduled(PASSING_STATUS_MS), 1);
    show(5);
    EXPECT_EQ(status().rfind("[LIVE] Live Update - ", 0), 0u) << "told once: " << status();
    EXPECT_EQ(status().find("does not answer"), std::string::npos) << status();
    detail::HistoryProbe::set_before_begin(store, {});
}

// While today's day is viewed in history mode (no live status line to carry "Recording
// stopped"), a row the writer could not write is told in words on the status line as well as in
// the log: once, as a passing message naming its count, its time and its file.
TEST_F(MainWindowStatus, ARowRefusedWhileTodayIsViewedInHistoryModeIsToldOnTheStatusLine) {
    MainWindow& w = build();
    HistoryManager& store = *SessionProbe::history(*w.session());
    store.save_snapshot(frame(at(now), nullptr, metrics_with_spot(6000.0)));
    store.wait_for_writes();
    ASSERT_FALSE(w.session()->is_live_mode());
    const std::string told = refuse_row(store, 1);
    ASSERT_TRUE(pump_until([&] { return status() == told; })) << status();
    EXPECT_EQ(logs.count("[HISTORY] " + told), 1) << logs.dump();
}

TEST_F(MainWindowStatus, DriftPayloadPrefersTheStoredDrift) {
    struct Case {
        std::optional<double> drift;
        std::optional<FuturesTransform> xf;
        double spot, fut;
        std::optional<double> expect_drift;
        const char* level;
    } cases[] = {
        {1.0, std::nullopt, 6000, 6050, 1.0, "good"},                    // stored drift wins
        {std::nullopt, FuturesTransform{1.0, 50.0}, 6000, 6053, 3.0, "acceptable"},
        {std::nullopt, FuturesTransform{1.0, 50.0}, 6000, 6060, 10.0, "poor"},
        {std::nullopt, FuturesTransform{1.0, 50.0}, 0, 6060, std::nullopt, nullptr},  // zero spot
        {std::nullopt, std::nullopt, 6000, 6060, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        const auto info = P::drift(c.drift, c.xf, c.spot, c.fut, true);
        ASSERT_EQ(info.has_value(), c.expect_drift.has_value());
        if (!info) continue;
        EXPECT_DOUBLE_EQ(info->drift_display, *c.expect_drift);
        EXPECT_DOUBLE_EQ(info->abs_bps, IndexToFuturesConverter::drift_bps(c.expect_drift, c.fut));
        EXPECT_EQ(info->level, c.level);
        EXPECT_TRUE(info->pending_update);
    }
}

}  // namespace
}  // namespace pelko::test
