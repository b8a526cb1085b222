#pragma once
// Fixtures of the pre-computed feed's tests: a queue pump for the GUI thread, instruments with and
// without a futures contract and a volatility index, and a scripted source that answers endpoint
// paths from a table, records every request, can hold requests at a gate and records refusals.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "core/instruments.h"
#include "data/providers/gexbot/client.h"
#include "support/gexbot_bodies.h"
#include "support/pump_until.h"

namespace pelko::test {

// Delivers what is queued for the GUI thread now.
inline void pump() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Epoch seconds of 2026-01-09T15:00:00Z (a Friday, 10:00 New York).
inline constexpr double GEXBOT_T0 = 1767970800.0;

inline InstrumentConfig gexbot_instrument(bool futures = true, bool vol_index = true,
                                          std::optional<std::string> yahoo = std::string("^GSPC"),
                                          std::string tz = "America/New_York") {
    return InstrumentConfig(
        "SPX", "S&P 500", MarketSession(std::move(tz)), IndexConfig("SPX", "USD", std::move(yahoo), "SPX"),
        OptionsConfig("SPX", 100, 5.0), "index", futures ? std::optional<FuturesConfig>(FuturesConfig("ES")) : std::nullopt,
        vol_index ? std::optional<VolatilityIndexConfig>(VolatilityIndexConfig("VIX", "^VIX")) : std::nullopt);
}

class ScriptedSource final : public GexBotSource {
public:
    std::optional<GexJson> get(const std::string& path) override {
        std::unique_lock lock(_mutex);
        _log.push_back(path);
        ++_waiting;
        _changed.notify_all();
        _changed.wait(lock, [&] { return !_gate_closed; });
        --_waiting;
        const auto it = _bodies.find(path);
        if (it == _bodies.end()) return std::nullopt;
        return it->second;
    }
    std::optional<int> rejected_status(const std::string& path) const override {
        std::lock_guard lock(_mutex);
        const auto it = _rejected.find(path);
        return it == _rejected.end() ? std::nullopt : std::optional<int>(it->second);
    }
    bool not_found(const std::string& path) const override {
        std::lock_guard lock(_mutex);
        return _missing.contains(path);
    }
    std::optional<GexBotTransferFault> transfer_fault(const std::string& path) const override {
        std::lock_guard lock(_mutex);
        const auto it = _faults.find(path);
        return it == _faults.end() ? std::nullopt : std::optional<GexBotTransferFault>(it->second);
    }
    bool set_api_key(std::string_view key) override {
        std::lock_guard lock(_mutex);
        _keys.emplace_back(key);
        _rejected.clear();
        return true;
    }
    void close() override {
        std::lock_guard lock(_mutex);
        ++_closes;
    }
    void set_poll_interval(double seconds) override {
        std::lock_guard lock(_mutex);
        _poll_interval = seconds;
    }
    double poll_interval() const {
        std::lock_guard lock(_mutex);
        return _poll_interval;
    }

    void serve(const std::string& path, GexJson body) {
        std::lock_guard lock(_mutex);
        _bodies[path] = std::move(body);
    }
    void drop(const std::string& path) {
        std::lock_guard lock(_mutex);
        _bodies.erase(path);
    }
    void reject(const std::string& path, int status) {
        std::lock_guard lock(_mutex);
        _rejected[path] = status;
    }
    // The service answers "not found" on `path` (its body is dropped).
    void answer_not_found(const std::string& path) {
        std::lock_guard lock(_mutex);
        _bodies.erase(path);
        _missing.insert(path);
    }
    // No answer at all on `path` (its body is dropped), for the reason `fault`.
    void fail_transfer(const std::string& path, GexBotTransferFault fault) {
        std::lock_guard lock(_mutex);
        _bodies.erase(path);
        _faults[path] = fault;
    }
    // Requests wait at a closed gate until it opens.
    void close_gate() {
        std::lock_guard lock(_mutex);
        _gate_closed = true;
    }
    void open_gate() {
        {
            std::lock_guard lock(_mutex);
            _gate_closed = false;
        }
        _changed.notify_all();
    }
    // Blocks until at least `n` requests wait at the gate.
    void wait_for_waiting(int n) {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [&] { return _waiting >= n; });
    }
    // The requests since the last call.
    std::vector<std::string> take_log() {
        std::lock_guard lock(_mutex);
        return std::exchange(_log, {});
    }
    int closes() const {
        std::lock_guard lock(_mutex);
        return _closes;
    }
    std::vector<std::string> keys() const {
        std::lock_guard lock(_mutex);
        return _keys;
    }

    // Every endpoint of `client` answered with a small body of its kind (classic at `ts`).
    void serve_all(const GexBotClient& client, double ts = GEXBOT_T0) {
        for (const auto* list : {&client.base_endpoints(), &client.next_endpoints(), &client.full_endpoints()})
            for (const auto& e : *list) serve(e.path, body_for(e.name, ts));
    }
    static GexJson body_for(const std::string& name, double ts) {
        if (name.starts_with("classic")) return gexbot_classic_body(5, ts, false, 5790.0, 5800.0);
        if (name == "state_gex" || name == "state_next" || name == "state_full")
            return gexbot_classic_body(5, ts, true, 5790.0, 5800.0);
        if (name == "orderflow") return gexbot_orderflow_body();
        return gexbot_greek_body(5, 0.5, 5790.0, 5800.0);
    }

private:
    double _poll_interval = 0.0;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::map<std::string, GexJson> _bodies;
    std::map<std::string, int> _rejected;
    std::set<std::string> _missing;
    std::map<std::string, GexBotTransferFault> _faults;
    std::vector<std::string> _log;
    std::vector<std::string> _keys;
    bool _gate_closed = false;
    int _waiting = 0;
    int _closes = 0;
};

}  // namespace pelko::test
