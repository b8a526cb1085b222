#pragma once
// The raw feed's connection manager over its facade against a whole fake broker: timers the test
// fires by hand and every callback of the manager recorded in order. For the manager's tests and
// the end-to-end road.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "data/history_manager.h"
#include "data/providers/ibkr/client.h"
#include "data/providers/ibkr/connect_world.h"
#include "data/providers/ibkr/connection_manager.h"
#include "support/clocks.h"
#include "support/temp_dir.h"

namespace pelko::test {

// Timers the test fires by hand: the health check (repeating) and every single shot (ladder
// steps, refresh bounds), each recording the interval it was started with.
class ManualTimers {
public:
    class Timer final : public ManagerTimer {
    public:
        Timer(ManualTimers* owner, bool single, std::function<void()> fn)
            : owner(owner), single(single), fn(std::move(fn)) {
            owner->timers.push_back(this);
        }
        ~Timer() override { owner->timers.erase(std::find(owner->timers.begin(), owner->timers.end(), this)); }
        void start(int ms) override {
            active = true;
            if (single) owner->single_starts.push_back(ms);
        }
        void stop() override { active = false; }
        bool is_active() const override { return active; }

        ManualTimers* owner;
        bool single;
        std::function<void()> fn;
        bool active = false;
    };

    ManagerTimerFactory factory() {
        return [this](bool single, std::function<void()> fn) -> std::unique_ptr<ManagerTimer> {
            return std::make_unique<Timer>(this, single, std::move(fn));
        };
    }
    // Fires the newest active single shot; the callback may drop the timer itself.
    bool fire_single() {
        for (auto it = timers.rbegin(); it != timers.rend(); ++it) {
            if ((*it)->single && (*it)->active) {
                (*it)->active = false;
                auto fn = (*it)->fn;
                fn();
                return true;
            }
        }
        return false;
    }
    void fire_health() {
        for (Timer* t : timers) {
            if (!t->single && t->active) {
                auto fn = t->fn;
                return fn();
            }
        }
    }

    std::vector<Timer*> timers;
    std::vector<int> single_starts;
};

// A facade and its manager against the fake broker, with every callback recorded.
class ManagerWorld {
public:
    explicit ManagerWorld(WorldSpec spec = {}, WallClock wall = fixed_clock(connect_day_now()))
        : world(spec), history(std::make_shared<HistoryManager>(dir.path(), "SPX", MarketSession("America/New_York"),
                                                                "ibkr", wall)) {
        WorkerOptions wo = world.options();
        wo.wall_clock = wall;
        facade = std::make_shared<IBKRClient>("127.0.0.1", world.fake.port(), 5, world.instrument, history, wo);
        ConnectionManagerOptions mo;
        mo.worker = wo;
        mo.timers = timers.factory();
        mo.client_id_release_s = 0.05;
        mo.stored_settings = [port = world.fake.port()] { return nlohmann::ordered_json{{"port", port}, {"client_id", 5}}; };
        manager = std::make_unique<ConnectionManager>(facade, nullptr, mo);
        manager->on_progress = [this](int p, const std::string& m) { events.push_back(fmt::format("progress {} {}", p, m)); };
        manager->on_connection_success = [this] { events.push_back("success"); };
        manager->on_connection_failed = [this](const std::string& m) { events.push_back("failed " + m); };
        manager->on_disconnected = [this] { events.push_back("disconnected"); };
        manager->on_connection_lost = [this] { events.push_back("lost"); };
        manager->on_planned_reconnect = [this](const std::string& r) { events.push_back("planned " + r); };
        manager->on_futures_disabled = [this] { events.push_back("futures_disabled"); };
        manager->on_greeks_unavailable = [this] { events.push_back("greeks_unavailable"); };
    }
    ~ManagerWorld() {
        if (manager) manager->disconnect();
        manager.reset();
        // Whatever still runs frees itself; let it finish before the fake goes away.
        wait_until([] { return false; }, 50);
        // A worker still ending may hold the store past the world: closed here as the program's
        // session closes it, so its writer is one the test executable waits for at its end.
        history->close();
    }

    int count(const std::string& prefix) const {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }
    bool until_count(const std::string& prefix, int n, int ms = 15000) {
        return wait_until([&] { return count(prefix) >= n; }, ms);
    }

    ConnectWorld world;
    TempDir dir;
    std::shared_ptr<HistoryManager> history;
    ManualTimers timers;
    std::shared_ptr<IBKRClient> facade;
    std::unique_ptr<ConnectionManager> manager;
    std::vector<std::string> events;
};

}  // namespace pelko::test
