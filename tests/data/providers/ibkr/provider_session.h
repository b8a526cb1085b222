#pragma once
// A connected TWS session for the provider tests: a FakeTws on 127.0.0.1 and our client on a
// clock that runs `speed` times faster than the steady clock, so the providers' fixed waits for
// the first ticks (1 s, 2 s) pass in a fraction of that while the loop pumps real messages. The
// fake also streams market noise (ticks for a line nobody holds, which the client drops) the
// way a live TWS never falls silent.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/utc_time.h"
#include "data/providers/ibkr/fake_tws.h"
#include "data/providers/ibkr/tws/tws_client.h"
#include "support/pump_until.h"

namespace pelko::test {

inline MonotonicClock fast_clock(double speed) {
    const double start = monotonic_seconds();
    return [start, speed] { return start + (monotonic_seconds() - start) * speed; };
}

// Tick helpers in the live ids of the documented tick types.
inline FakeTick make_tick(FakeTick::Kind kind, int type, const std::string& value) {
    FakeTick t;
    t.kind = kind;
    t.tickType = type;
    t.value = value;
    if (kind == FakeTick::Kind::price) t.size = "0";
    return t;
}
inline FakeTick price_tick(int type, const std::string& value) { return make_tick(FakeTick::Kind::price, type, value); }
inline FakeTick size_tick(int type, const std::string& value) { return make_tick(FakeTick::Kind::size, type, value); }
inline FakeTick generic_tick(int type, const std::string& value) {
    return make_tick(FakeTick::Kind::generic, type, value);
}

// The named fields of a decoded client message, to compare in one go.
inline std::map<std::string, std::string> fields_of(const ClientMessage& m, std::initializer_list<const char*> keys) {
    std::map<std::string, std::string> out;
    for (const char* k : keys) out[k] = m.get(k);
    return out;
}

inline constexpr int TICK_BID = 1, TICK_ASK = 2, TICK_LAST = 4, TICK_VOLUME = 8, TICK_CLOSE = 9, TICK_IV = 24;

// The wire text of the unset double.
inline const std::string UNSET_PRICE_TEXT = "1.7976931348623157E308";

class ProviderSession final {
public:
    explicit ProviderSession(FakeTws::Script script, double speed = 10.0) : ProviderSession(std::move(script), options(speed)) {}
    // With client options of the test's own (a pacing budget, say).
    ProviderSession(FakeTws::Script script, tws::ClientOptions client_options)
        : fake(std::move(script)), ib(std::move(client_options)) {
        ib.connect("127.0.0.1", fake.port(), 7);
        _noise = std::thread([this] { stream_noise(); });
    }
    ~ProviderSession() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        _noise.join();
    }
    ProviderSession(const ProviderSession&) = delete;
    ProviderSession& operator=(const ProviderSession&) = delete;

    static tws::ClientOptions options(double speed) {
        tws::ClientOptions o;
        o.clock = fast_clock(speed);
        return o;
    }

    // Pumps the client's loop until `done` holds.
    bool pump_until(const std::function<bool()>& done) {
        return test::pump_until(done, [&] { ib.sleep(0.05); });
    }

    // Waits until the fake has read every message the client sent so far: a current-time
    // request goes out behind them on the one stream and the fake answers messages in order, so
    // its answer means the log holds all of them. An empty pacing queue alone does not: the
    // bytes may still be on their way.
    bool flush() {
        if (!pump_until([&] { return ib.pending_outgoing() == 0; })) return false;
        return ib.reqCurrentTime(FLUSH_ANSWER_WAIT).has_value();
    }

    // Sends `ticks` on the line `reqId` with a volume marker last and pumps until it arrived.
    bool deliver(int reqId, std::vector<FakeTick> ticks, const std::shared_ptr<tws::Ticker>& ticker) {
        const double marker = static_cast<double>(++_marker);
        ticks.push_back(size_tick(TICK_VOLUME, std::to_string(_marker)));
        fake.send_ticks(reqId, ticks);
        return pump_until([&] { return ticker && ticker->volume() == marker; });
    }

    // Closes the client's socket from the server side. The client notices only at its next loop
    // turn, so the next request meets a connection that is already gone: the server looks for
    // the drop before it reads anything more, so that request is never answered.
    void drop_unnoticed() { fake.drop(); }

    FakeTws fake;
    tws::TwsClient ib;

private:
    static constexpr int NOBODYS_LINE = 999999;
    static constexpr double FLUSH_ANSWER_WAIT = 120.0;  // client seconds, a fraction on the steady clock

    void stream_noise() {
        std::unique_lock lock(_mutex);
        while (!_wake.wait_for(lock, std::chrono::milliseconds(5), [this] { return _stop; })) {
            fake.send(ServerMessage(2).add(6).add(NOBODYS_LINE).add(TICK_VOLUME).add("1"));
        }
    }

    int _marker = 0;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stop = false;
    std::thread _noise;
};

}  // namespace pelko::test
