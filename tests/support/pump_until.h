#pragma once

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

namespace pelko::test {

// How long a wait may run before it gives up. Only a failsafe so a broken test ends instead of
// hanging: tests wait on what they wait for, never on this bound.
inline constexpr std::chrono::seconds PUMP_FAILSAFE{30};

// One turn of the GUI thread's queue: queued signals, timers that are due, and deleteLater()
// objects (which a bare processEvents outside an event loop leaves pending).
inline void pump_qt_events() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::yield();
}

// Runs `turn` until `done` holds; true when it did. `turn` is whatever loop delivers what the
// test waits for (the Qt queue by default, or a client's own loop).
template <class Done, class Turn>
bool pump_until(Done&& done, Turn&& turn, std::chrono::milliseconds failsafe = PUMP_FAILSAFE) {
    const auto give_up = std::chrono::steady_clock::now() + failsafe;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return done();
        turn();
    }
    return true;
}

// Runs the GUI thread's queue until `done` holds; true when it did.
template <class Done>
bool pump_until(Done&& done) {
    return pump_until(done, pump_qt_events);
}

}  // namespace pelko::test
