// The raw feed's refresh loop: a tick through the worker, the coordinator's live step and into the
// day file; the streaming gate and the display throttle against the recording cadence; wait
// warnings; how a failed tick and a failed enrichment are reported; frames after stop.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/live_mode_controller.h"
#include "controllers/live_mode_controller_probe.h"
#include "data/providers/ibkr/tws/tws_client.h"
#include "managers/coordinator_fixture.h"
#include "support/chain_fixtures.h"
#include "support/log_capture.h"
#include "workers/data_worker_probe.h"
#include "workers/worker_fixtures.h"

namespace pelko {
namespace {

using test::CoordinatorRig;

// A controller over a coordinator rig and a data worker whose jobs run on this thread when the
// test says so (`answer`), or on the worker's own thread once it is started.
struct LiveRig {
    // `interval_s` is the recording interval the coordinator is built with. Most tests leave it at
    // 10 s, which also caps how slowly the refresh timer may run.
    explicit LiveRig(int interval_s = 10) {
        rig.build(interval_s);
        rig.provider->spot = 5000.0;
        rig.provider->options = share(test::raw_option_chain());
        rig.provider->set_oi({{4950.0, 500.0, 400.0}, {5000.0, 300.0, 200.0}}, "20260108");
        worker = std::make_unique<DataWorkerThread>(rig.calculator, 100, std::nullopt,
                                                    DataWorkerThreadOptions{.wall_clock = rig.clocks.wall_fn()});
        // The controller gets the rig's monotonic clock, so the gate, the throttle and the warning
        // cooldown move only when a test advances `rig.clocks`. No test has to sleep.
        controller = std::make_unique<LiveModeController>(rig.provider, *rig.coordinator, *worker,
                                                          LiveModeController::Options{rig.clocks.mono_fn()});
        // The controller is also the context object of these connections, so they end with it and
        // no lambda can run on `this` after the controller is gone.
        QObject::connect(controller.get(), &LiveModeController::snapshot_ready, controller.get(),
                         [this](DataPackagePtr p) { shown.push_back(std::move(p)); });
        QObject::connect(controller.get(), &LiveModeController::first_data_received, controller.get(),
                         [this] { ++first_data; });
        QObject::connect(controller.get(), &LiveModeController::error_occurred, controller.get(),
                         [this](const QString& m) { errors.push_back(m.toStdString()); });
    }
    // The controller goes first because it holds a reference to the worker. The body runs before
    // any member is destroyed, so `shown` and `errors`, declared after the controller, are still
    // alive while it shuts down; by member order alone they would go first.
    ~LiveRig() {
        controller.reset();
        worker->stop();
        worker.reset();
    }
    // Runs the job the last tick handed over, here; its frame reaches the controller at once.
    bool answer() {
        // The result says only that some job was waiting and ran, not that it produced a frame.
        // Draining the events afterwards delivers what the job signalled, so a test can check
        // `shown` and `errors` as soon as this returns.
        const bool ran = DataWorkerProbe::run_pending(*worker->worker());
        test::drain_events();
        return ran;
    }
    // One timer tick and, when it handed a job over, its answer.
    bool tick() {
        // Calls the timer's handler directly, so the Qt timer need not fire. False means the tick
        // handed nothing over: a gate held it back, it had to wait for data, or it failed.
        detail::LiveModeControllerProbe::on_refresh_timer(*controller);
        return answer();
    }
    std::int64_t rows() {
        // Without this wait the count could miss a row that is still on its way into the store.
        rig.store->wait_for_writes();
        return rig.store->get_count();
    }
    static bool saved(const DataPackagePtr& p) { return p->snapshot_saved; }

    CoordinatorRig rig;
    std::unique_ptr<DataWorkerThread> worker;
    std::unique_ptr<LiveModeController> controller;
    // Frames in the order the controller announced them. A frame held back by the display throttle
    // is processed and recorded but does not appear here.
    std::vector<DataPackagePtr> shown;
    std::vector<std::string> errors;
    int first_data = 0;
};

TEST(LiveModeController, AFrameGoesThroughTheWorkerThreadAndTheCoordinatorIntoTheDayFile) {
    LiveRig live;
    // Here the worker runs on its own thread, so `answer` must not be used and the result is
    // awaited with `pump_until`.
    live.worker->start();
    live.controller->start(1000);
    EXPECT_EQ(live.controller->refresh_timer().interval(), 1000);
    EXPECT_NE(live.controller->exchange_tz(), nullptr);

    detail::LiveModeControllerProbe::on_refresh_timer(*live.controller);
    // Nothing has pumped this thread's events yet, so the answer cannot have been delivered and
    // the flag is still set, however fast the worker is.
    EXPECT_TRUE(live.controller->worker_pending());
    detail::LiveModeControllerProbe::on_refresh_timer(*live.controller);  // busy: nothing read, nothing handed over
    ASSERT_TRUE(test::pump_until([&] { return !live.shown.empty(); }));
    EXPECT_FALSE(live.controller->worker_pending());
    EXPECT_EQ(live.first_data, 1);
    // Two ticks but one frame: the second tick found the first job still pending and left no job
    // behind to run later.
    ASSERT_EQ(live.shown.size(), 1u);
    const DataPackage& frame = *live.shown[0];
    EXPECT_TRUE(LiveRig::saved(live.shown[0])) << "the coordinator recorded it";
    EXPECT_EQ(frame.options_data, live.rig.provider->options) << "the chain travels on, never copied";
    EXPECT_TRUE(frame.metrics_or_empty().pflip.present());
    EXPECT_EQ(live.rows(), 1);
    EXPECT_TRUE(live.errors.empty());
}

TEST(LiveModeController, AnEnrichmentThatThrowsStillShowsTheFrameUnsaved) {
    LiveRig live;
    test::LogCapture logs;
    live.controller->start(1000);
    detail::LiveModeControllerProbe::on_refresh_timer(*live.controller);
    ASSERT_TRUE(live.controller->worker_pending());
    // Set only after the job was handed over. The tick itself therefore succeeds, and the failure
    // falls into the coordinator's step when the answer arrives.
    live.rig.provider->throw_on_delay = true;  // the coordinator's first read of the frame fails
    ASSERT_TRUE(live.answer());
    ASSERT_EQ(live.shown.size(), 1u);
    // The unsaved flag and the zero row count below belong together: the viewer still gets the
    // frame, but nothing of it reaches the day file.
    EXPECT_FALSE(LiveRig::saved(live.shown[0]));
    EXPECT_TRUE(logs.contains("[LIVE] Live frame enrichment failed: delay unavailable", "ERROR")) << logs.dump();
    EXPECT_TRUE(live.errors.empty()) << "the frame path went on";
    EXPECT_EQ(live.rows(), 0);
    // A failed enrichment must still clear the pending flag, otherwise every later tick would take
    // the worker for busy and the feed would stand still.
    EXPECT_FALSE(live.controller->worker_pending());
}

TEST(LiveModeController, StreamingDispatchesTwiceASecondAndShowsEveryFrame) {
    LiveRig live;
    // A rate of 0 selects streaming. The timer then ticks every 50 ms, and a separate gate decides
    // which of the ticks hand over a job.
    live.controller->start(0);
    EXPECT_TRUE(live.controller->is_streaming());
    EXPECT_EQ(live.controller->refresh_timer().interval(), 50);
    int jobs = 0;
    for (int t = 0; t < 40; ++t) {  // 2 s of 50 ms ticks
        if (live.tick()) ++jobs;
        live.rig.clocks.advance(0.05);
    }
    // The ticks cover 0 to 1.95 s and the gate opens about every 0.5 s, near 0, 0.5, 1.0 and 1.5
    // s. That makes four jobs out of 40 ticks.
    EXPECT_EQ(jobs, 4);
    EXPECT_EQ(live.shown.size(), 4u);
}

TEST(LiveModeController, ASlowDisplayStillProcessesAndRecordsEveryFrame) {
    // A 30 s display with a 10 s recording interval: the timer runs at 10 s, every frame becomes
    // a row, every third is shown.
    LiveRig live;
    test::LogCapture logs;
    live.controller->start(30000);
    // The timer takes the shorter of 30000 ms and the rig's 10000 ms. At the display rate, two of
    // every three rows would never be recorded.
    EXPECT_EQ(live.controller->refresh_timer().interval(), 10000);
    EXPECT_TRUE(logs.contains("[LIVE] Started with 30000ms display interval (timer: 10000ms)", "INFO"));
    for (int t = 0; t < 6; ++t) {
        ASSERT_TRUE(live.tick()) << t;
        live.rig.clocks.advance(10.0);
    }
    // Frames arrive at 0, 10, 20, 30, 40 and 50 s. The first is shown at once and the one at 30 s
    // is past 27 s, which is 0.9 of the interval; the one at 50 s is only 20 s after that.
    EXPECT_EQ(live.shown.size(), 2u);
    EXPECT_EQ(live.rows(), 6);
}

TEST(LiveModeController, AQuickReconnectAnnouncesTheFirstFrameButKeepsTheDisplayRate) {
    LiveRig live;
    live.controller->start(60000);
    ASSERT_TRUE(live.tick());
    ASSERT_EQ(live.shown.size(), 1u);
    live.controller->stop();
    // `stop` and `start` alone are not relied on to announce data again; the reset arms
    // `first_data_received` for the next frame. It leaves the time of the last shown frame
    // untouched.
    live.controller->reset_first_data_flag();
    live.controller->start(60000);
    live.rig.clocks.advance(10.0);
    ASSERT_TRUE(live.tick());
    // The second announcement comes from a frame that is not shown, so `first_data_received` does
    // not depend on the display throttle.
    EXPECT_EQ(live.first_data, 2);
    EXPECT_EQ(live.shown.size(), 1u) << "only 10 s since the last shown frame";
    live.rig.clocks.advance(44.0);  // 54 s = 0.9 of the display interval
    ASSERT_TRUE(live.tick());
    EXPECT_EQ(live.shown.size(), 2u);
}

TEST(LiveModeController, WaitWarningsShareOneCooldownAndHandNothingOver) {
    LiveRig live;
    test::LogCapture logs;
    live.controller->start(1000);
    // An empty spot makes the tick wait at 0 s, and this first warning goes out at once and starts
    // the cooldown.
    live.rig.provider->spot.reset();
    EXPECT_FALSE(live.tick());
    live.rig.provider->spot = 5000.0;
    live.rig.provider->options = share(test::raw_option_chain(19));
    live.rig.clocks.advance(29.0);
    // At 29 s the reason has changed to too few strikes, yet the cooldown belongs to all wait
    // messages together, so this one is swallowed. At 30 s the same tick may speak.
    EXPECT_FALSE(live.tick());  // another message, within the cooldown
    live.rig.clocks.advance(1.0);
    EXPECT_FALSE(live.tick());
    const std::vector<std::string> expected = {"No options data received \u2014 waiting for market data",
                                               "Insufficient strikes (19/20) \u2014 waiting for options chain"};
    EXPECT_EQ(live.errors, expected);
    EXPECT_TRUE(logs.contains("[LIVE] Insufficient strikes (19/20)", "WARNING"));
    EXPECT_FALSE(live.controller->worker_pending());
    EXPECT_TRUE(live.shown.empty());
}

TEST(LiveModeController, ASpotRefusedAsImplausibleIsToldAsSuch) {
    LiveRig live;
    test::LogCapture logs;
    live.controller->start(1000);
    live.rig.provider->spot.reset();
    // The spot is empty here too, as in the plain waiting case. The refused value is what turns
    // the message from waiting for market data into an implausible price.
    live.rig.provider->refused_spot = 1e300;
    EXPECT_FALSE(live.tick());
    EXPECT_EQ(live.errors, std::vector<std::string>{"Implausible spot price from the feed"});
    EXPECT_TRUE(logs.contains("[LIVE] Implausible spot price from the feed", "WARNING"));
    EXPECT_TRUE(live.shown.empty());
}

TEST(LiveModeController, AFailedTickIsQuietOnlyForALostConnection) {
    struct Case {
        // `fail` is thrown from inside the spot read, `line` and `level` are the expected log
        // entry, and `emitted` tells whether the user also gets an error signal.
        const char* name;
        std::function<void()> fail;
        const char* line;
        const char* level;
        bool emitted;
    };
    const Case cases[] = {
        {"connection error", [] { throw tws::TwsConnectionError("socket closed"); },
         "[LIVE] Connection lost during refresh", "DEBUG", false},
        {"reset", [] { throw std::system_error(std::make_error_code(std::errc::connection_reset)); },
         "[LIVE] Connection lost during refresh", "DEBUG", false},
        {"text naming a disconnect", [] { throw std::runtime_error("Peer DISCONNECTED"); },
         "[LIVE] Connection interrupted: Peer DISCONNECTED", "DEBUG", false},
        {"text only saying not connected", [] { throw std::runtime_error("not connected"); },
         "[LIVE] Refresh error: not connected", "ERROR", true},
        {"arithmetic", [] { throw std::domain_error("division by zero"); },
         "[LIVE] Refresh error: division by zero", "ERROR", true},
    };
    // Each case has its own rig, so neither an emitted error nor a cooldown carries over from the
    // case before.
    for (const Case& c : cases) {
        LiveRig live;
        live.controller->start(1000);
        test::LogCapture logs;
        live.rig.provider->on_spot_read = c.fail;
        // The exception must end inside the tick; if it escaped the timer handler, this call would
        // throw instead of returning false.
        EXPECT_FALSE(live.tick()) << c.name;
        EXPECT_TRUE(logs.contains(c.line, c.level)) << c.name << "\n" << logs.dump();
        EXPECT_EQ(live.errors.size(), c.emitted ? 1u : 0u) << c.name;
        EXPECT_FALSE(live.controller->worker_pending()) << c.name;
        // With the hook removed, the same running controller must hand over a job again. This
        // shows that a failed tick neither stops the loop nor leaves the pending flag set.
        live.rig.provider->on_spot_read = nullptr;
        EXPECT_TRUE(live.tick()) << c.name << ": the next tick runs as usual";
    }
}

TEST(LiveModeController, AFrameAfterStopIsDroppedButAWorkerFailureIsStillReported) {
    LiveRig live;
    test::LogCapture logs;
    live.controller->start(1000);
    detail::LiveModeControllerProbe::on_refresh_timer(*live.controller);
    ASSERT_TRUE(live.controller->worker_pending());
    // `stop` ends the timer but does not take back the job already handed over, so its answer
    // arrives at a stopped controller.
    live.controller->stop();
    EXPECT_FALSE(live.controller->refresh_timer().isActive());
    EXPECT_TRUE(live.controller->worker_pending()) << "the job in flight still answers";
    ASSERT_TRUE(live.answer());
    EXPECT_FALSE(live.controller->worker_pending());
    EXPECT_TRUE(logs.contains("[LIVE] Dropping a frame delivered after stop", "DEBUG"));
    EXPECT_TRUE(live.shown.empty());
    // The frame is dropped before the coordinator's step: it is not announced as first data, not
    // shown and not recorded.
    EXPECT_EQ(live.first_data, 0);
    EXPECT_EQ(live.rows(), 0);

    // Called directly while the controller is stopped. Unlike a frame, an error is not filtered by
    // the running state and goes to both the log and the signal.
    detail::LiveModeControllerProbe::on_worker_error(*live.controller, QStringLiteral("Missing required columns: call_gamma"));
    EXPECT_EQ(live.errors, std::vector<std::string>{"Missing required columns: call_gamma"});
    EXPECT_TRUE(logs.contains("[LIVE] Worker error: Missing required columns: call_gamma", "ERROR"));
}

TEST(LiveModeController, ABusyWorkerRefusesTheTickAndTheNextTickHandsOver) {
    LiveRig live;
    live.controller->start(1000);
    WorkData foreign;  // no spot: the worker ends it without an answer
    // Queued past the controller, so the worker's place is taken while the controller's own
    // pending flag is still clear. The tick gets as far as the handover and is refused there.
    ASSERT_TRUE(live.worker->worker()->queue_work(foreign));
    detail::LiveModeControllerProbe::on_refresh_timer(*live.controller);
    // The flag may be set only when the worker accepts the job. Set after a refusal, it would wait
    // for an answer that never comes and block all later ticks.
    EXPECT_FALSE(live.controller->worker_pending());
    ASSERT_TRUE(live.answer());
    EXPECT_TRUE(live.shown.empty());
    EXPECT_TRUE(live.tick());
    EXPECT_EQ(live.shown.size(), 1u);
}

TEST(LiveModeController, TheJobCarriesAFuturesPriceOnlyFromAnAvailableProvider) {
    struct Case {
        bool provider, available;
        std::optional<double> expected;
    };
    for (const Case c : {Case{false, false, std::nullopt}, Case{true, false, std::nullopt}, Case{true, true, 5021.25}}) {
        LiveRig live;
        if (c.provider) {
            auto futures = std::make_shared<test::FakeFuturesProvider>();
            // The price is set even for the unavailable provider, so an empty result in that case
            // comes from the availability check and not from an absent price.
            futures->price = 5021.25;
            futures->available = c.available;
            live.rig.coordinator->set_futures_provider(futures);
        }
        live.controller->start(1000);
        ASSERT_TRUE(live.tick());
        ASSERT_EQ(live.shown.size(), 1u);
        EXPECT_EQ(live.shown[0]->metrics_or_empty().futures_price.opt(), c.expected)
            << c.provider << c.available;
    }
}

TEST(LiveModeController, ANewRefreshRateRestartsOnlyARunningLoop) {
    LiveRig live;
    test::LogCapture logs;
    // The argument is in seconds, while `start` takes milliseconds. On a stopped controller this
    // must neither arm the timer nor log a start.
    live.controller->set_refresh_rate(5);
    EXPECT_FALSE(live.controller->is_running());
    EXPECT_FALSE(live.controller->refresh_timer().isActive());
    EXPECT_EQ(logs.lines().size(), 0u) << logs.dump();

    live.controller->start(1000);
    // Drops the line of the first start, so the checks below can only be met by the restart.
    logs.clear();
    live.controller->set_refresh_rate(5);
    // A running loop is stopped once and started anew. The timer then runs at 5000 ms, as that is
    // shorter than the 10 s recording interval.
    ASSERT_EQ(logs.count("[LIVE] Stopped"), 1);
    EXPECT_TRUE(logs.contains("[LIVE] Started with 5000ms display interval (timer: 5000ms)", "INFO"));
    EXPECT_EQ(live.controller->refresh_timer().interval(), 5000);
    live.controller->set_refresh_rate(0);
    EXPECT_TRUE(live.controller->is_streaming());
    EXPECT_EQ(live.controller->refresh_timer().interval(), 50);
}

}  // namespace
}  // namespace pelko
