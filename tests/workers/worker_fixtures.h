#pragma once
// Small helpers of the worker tests: event pumps and a gate (the chain: support/chain_fixtures.h).

#include <condition_variable>
#include <mutex>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include "support/pump_until.h"

namespace pelko::test {

// Delivers everything already queued for the GUI thread.
inline void drain_events() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Holds the first thread that passes until the test opens it; later passes go straight through.
class Gate {
public:
    void pass() {
        std::unique_lock lock(_m);
        _entered = true;
        _cv.notify_all();
        _cv.wait(lock, [&] { return _open; });
    }
    void open() {
        std::lock_guard lock(_m);
        _open = true;
        _cv.notify_all();
    }
    bool wait_entered(int deadline_ms = 10000) {
        std::unique_lock lock(_m);
        return _cv.wait_for(lock, std::chrono::milliseconds(deadline_ms), [&] { return _entered; });
    }

private:
    std::mutex _m;
    std::condition_variable _cv;
    bool _entered = false;
    bool _open = false;
};

}  // namespace pelko::test
