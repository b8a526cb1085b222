#pragma once
// The pre-computed feed's poll thread: calls the provider's refresh() at the user's update rate
// (at least 1 s between cycle starts, at least 0.3 s after a refresh ended) and emits each frame.
// A refused API key ends the thread with one signal; other errors are reported once per streak.
//
// Threads: run(), the refresh it calls and every emission run on the worker's thread; receivers
// on the GUI thread (connected with a GUI-thread context object) get the signals queued.
// set_interval(), request_stop() and stop() run on the GUI thread and meet the loop only through
// atomics. A worker runs once; stop() waits at most STOP_WAIT_MS, and a false answer obliges the
// owner to keep the worker alive until finished().

#include <atomic>
#include <functional>
#include <memory>

#include <QString>
#include <QThread>

#include "core/utc_time.h"
#include "data/provider_protocol.h"
#include "core/logger.h"

namespace pelko {

class GexBotClient;

class GexBotPollWorker final : public QThread {
    Q_OBJECT

public:
    static constexpr double MIN_GAP_S = 0.3;
    static constexpr int STOP_WAIT_MS = 300;
    static constexpr int SLICE_MS = 100;

    // One cycle: a frame, or none; may throw (GexBotKeyRejected ends the loop; GexBotHeldBack is a
    // cycle that asked nothing and counts for nothing).
    using RefreshFn = std::function<DataPackagePtr()>;
    struct Options {
        MonotonicClock clock;                    // default: the system's monotonic clock
        std::function<void(int ms)> sleep_ms;    // default: QThread::msleep
    };

    GexBotPollWorker(std::shared_ptr<GexBotClient> client, double interval_s = 1.0, Options options = {},
                     QObject* parent = nullptr);
    GexBotPollWorker(RefreshFn refresh, double interval_s = 1.0, Options options = {}, QObject* parent = nullptr);
    // Waits for a thread still running (an owner that keeps the rules never makes it wait).
    ~GexBotPollWorker() override;

    // The larger of 1 s and `seconds`; applies within one slice, also in the middle of a wait.
    void set_interval(double seconds);
    double interval() const { return _interval.load(); }
    // Ends the loop at its next check without waiting.
    void request_stop();
    // request_stop(), then waits up to STOP_WAIT_MS: true when the thread has finished or never
    // started. Whatever a blocked refresh returns afterwards is never emitted.
    bool stop();
    int fail_streak() const { return _fail_streak.load(); }

signals:
    void data_ready(pelko::DataPackagePtr package);
    void error(const QString& message);
    void key_rejected(const QString& message);
    // The service has nothing for the instrument; the loop goes on.
    void not_found(const QString& message);
    // The requests get no answer (the service cannot be reached, or they time out); the loop goes on.
    void unanswered(const QString& message);
    // Each of these two is told once per failure streak and again when the streak's reason changes.

protected:
    void run() override;

private:
    bool running() const { return _running.load() && !_stop_requested.load(); }

    RefreshFn _refresh;
    MonotonicClock _clock;
    std::function<void(int)> _sleep;
    Logger _log;
    std::atomic<double> _interval;
    std::atomic<bool> _running{false};
    std::atomic<bool> _stop_requested{false};
    std::atomic<int> _fail_streak{0};  // written by the worker thread only
};

}  // namespace pelko
