/*
 * Calls a refresh function over and over on a thread of its own and turns each outcome into a
 * signal: a frame, a failure, the reason there is no frame, or a refused key, which ends the loop.
 * The owner's calls only write atomics that the loop reads, so neither side takes a lock. A stop
 * is looked for before a refresh, before its result is emitted and between the short sleeps of the
 * wait.
 */
#include "data/providers/gexbot/poll_worker.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "data/providers/gexbot/client.h"
#include "data/providers/gexbot/rest_client.h"
#include "utils/outside_text.h"

namespace pelko {

namespace {

constexpr std::string_view TAG = "[GEXBOT_POLL]";

double floor_interval(double seconds) { return std::isfinite(seconds) ? std::max(1.0, seconds) : 1.0; }

}  // namespace

// The lambda holds its own reference, so the client lives as long as the refresh function does.
GexBotPollWorker::GexBotPollWorker(std::shared_ptr<GexBotClient> client, double interval_s, Options options,
                                   QObject* parent)
    : GexBotPollWorker(RefreshFn([client = std::move(client)] { return client->refresh(); }), interval_s,
                       std::move(options), parent) {}

GexBotPollWorker::GexBotPollWorker(RefreshFn refresh, double interval_s, Options options, QObject* parent)
    : QThread(parent),
      _refresh(std::move(refresh)),
      _clock(options.clock ? std::move(options.clock) : system_monotonic_clock()),
      _sleep(options.sleep_ms ? std::move(options.sleep_ms)
                              : std::function<void(int)>([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); })),
      _log(get_logger("data.providers.gexbot.poll_worker")),
      _interval(std::isfinite(interval_s) && interval_s > 0.0 ? interval_s : 1.0) {
    // A queued connection copies its arguments through Qt's meta-type system, so the type must be
    // registered before the first frame is emitted.
    qRegisterMetaType<DataPackagePtr>("pelko::DataPackagePtr");
}

GexBotPollWorker::~GexBotPollWorker() {
    request_stop();
    // Waits without a limit, because destroying a QThread that still runs aborts the program.
    wait();
}

void GexBotPollWorker::set_interval(double seconds) {
    const double v = floor_interval(seconds);
    _interval.store(v);
    _log->info("{} Poll interval set to {:.0f}s", TAG, v);
}

void GexBotPollWorker::request_stop() {
    // Nothing here sets this flag back, so a stop is final and also holds for a thread that has
    // yet to enter run().
    _stop_requested.store(true);
    _running.store(false);
}

bool GexBotPollWorker::stop() {
    request_stop();
    return wait(static_cast<unsigned long>(STOP_WAIT_MS));
}

void GexBotPollWorker::run() {
    // A stop that came before the thread began keeps the loop from running.
    _running.store(!_stop_requested.load());
    _log->info("{} Started", TAG);
    // Reported once per streak, so a service that stays down does not flood the receiver.
    const auto note_failure = [this](const std::string& text) {
        // A separate load and store is enough, since this thread is the counter's only writer.
        const int n = _fail_streak.load() + 1;
        _fail_streak.store(n);
        if (n == 1) {
            _log->warn("{} refresh failed: {}", TAG, text);
            if (running()) emit error(QString::fromStdString(text));
        } else {
            _log->debug("{} refresh failed again ({}): {}", TAG, n, text);
        }
    };
    // The reason last told in this streak: a cycle that fails the same way is not told again.
    std::string told;
    const auto tell = [&](const std::string& text, bool no_answer) {
        if (text == told || !running()) return;
        told = text;
        if (no_answer) emit unanswered(QString::fromStdString(text));
        else emit not_found(QString::fromStdString(text));
    };
    while (running()) {
        const double t0 = _clock();
        try {
            DataPackagePtr package = _refresh();
            if (!running()) break;  // stopped during the refresh: the result is dropped
            if (package) emit data_ready(std::move(package));
            else _log->debug("{} no data this cycle", TAG);
            // A cycle without a frame also ends the streak, because only a thrown error counts as
            // a failure.
            if (const int n = _fail_streak.load(); n > 0) {
                _log->info("{} refresh recovered after {} failed cycle(s)", TAG, n);
                _fail_streak.store(0);
            }
            told.clear();
        } catch (const GexBotHeldBack&) {
            // Nothing was asked: neither a failure nor a recovery, and nothing to log.
        } catch (const GexBotKeyRejected& e) {
            _log->warn("{} GexBot rejected the API key ({})", TAG, e.what());
            if (running()) emit key_rejected(QString::fromStdString(e.what()));
            _running.store(false);
            break;
        } catch (const GexBotNoFrame& e) {
            const std::string text = outside_text(e.what());
            note_failure(text);
            tell(text, dynamic_cast<const GexBotUnanswered*>(&e) != nullptr);
        } catch (const std::exception& e) {
            // `told` stays as it is, so a reason already told is not repeated after an error of
            // this kind.
            note_failure(outside_text(e.what()));
        } catch (...) {
            note_failure("unknown error");
        }
        const double t_end = _clock();
        while (running()) {
            // Worked out anew for each slice, so a changed interval counts at once. With an
            // interval of 1 s and a start at 10.0, a refresh that ends at 10.2 is followed by the
            // next at 11.0, and one that ends at 10.9 by the next at 11.2.
            const double deadline = std::max(t0 + _interval.load(), t_end + MIN_GAP_S);
            if (_clock() >= deadline) break;
            _sleep(SLICE_MS);
        }
    }
    _log->info("{} Stopped", TAG);
}

}  // namespace pelko
