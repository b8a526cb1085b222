#pragma once
// A raw option chain as the broker's provider builds it, and small helpers of the worker tests.

#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

#include "contract/strike_table.h"

namespace pelko::test {

// `n` strikes around `spot`, 5 points apart, with greeks, IVs, deltas, volume and open interest.
inline StrikeTable worker_chain(std::size_t n = 40, double spot = 5000.0) {
    std::vector<double> k(n), cg(n), pg(n), cv(n), pv(n), coi(n), poi(n), civ(n), piv(n), cd(n), pd(n);
    const double start = spot - 5.0 * static_cast<double>(n / 2);
    for (std::size_t i = 0; i < n; ++i) {
        k[i] = start + 5.0 * static_cast<double>(i);
        const double x = (k[i] - spot) / 60.0;
        cg[i] = 0.01 * std::exp(-x * x / 2.0);
        pg[i] = 0.011 * std::exp(-x * x / 2.0);
        cv[i] = 100.0 + static_cast<double>((i * 37) % 500);
        pv[i] = 120.0 + static_cast<double>((i * 53) % 700);
        coi[i] = 1000.0 + static_cast<double>((i * 91) % 4000);
        poi[i] = 1200.0 + static_cast<double>((i * 71) % 5000);
        civ[i] = 0.12 + 0.004 * std::fabs(x);
        piv[i] = 0.14 + 0.005 * std::fabs(x);
        cd[i] = 1.0 / (1.0 + std::exp(x * 3.0));
        pd[i] = cd[i] - 1.0;
    }
    StrikeTable t;
    t.set_column("strike", k);
    t.set_column("call_volume", cv);
    t.set_column("put_volume", pv);
    t.set_column("call_oi", coi);
    t.set_column("put_oi", poi);
    t.set_column("call_gamma", cg);
    t.set_column("put_gamma", pg);
    t.set_column("call_iv", civ);
    t.set_column("put_iv", piv);
    t.set_column("call_delta", cd);
    t.set_column("put_delta", pd);
    return t;
}

// Runs the GUI thread's events until `done` holds or the deadline passes; true when it held.
template <class Pred>
bool pump_until(Pred done, int deadline_ms = 10000) {
    QDeadlineTimer deadline(deadline_ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::yieldCurrentThread();
    }
    return true;
}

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
