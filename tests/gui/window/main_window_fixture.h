#pragma once
// A main window over fakes: a private configuration store, the real history store on a
// temporary "historical_data", fake providers and scripted connection managers registered at
// the feed factory (every one built is kept), single-shot timers recorded instead of run, and
// the question and warning boxes answered by the test. Header-only.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QLabel>
#include <QThread>
#include <QPushButton>

#include <gtest/gtest.h>

#include "controllers/session_probe.h"
#include "config/config_manager.h"
#include "data/history_manager.h"
#include "data/providers/factory.h"
#include "gui/window/main_window.h"
#include "gui/window/main_window_probe.h"
#include "managers/data_coordinator.h"
#include "support/clocks.h"
#include "support/fake_providers.h"
#include "support/frame_builder.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "window_test_support.h"
#include "fake_connection_manager.h"

namespace pelko::test {

using P = MainWindowProbe;

class MainWindowFixture : public ::testing::Test {
public:
    struct Scheduled {
        int ms;
        std::function<void()> fn;
    };

    WindowSandbox sandbox;
    TempDir tmp;
    LogCapture logs;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::vector<std::shared_ptr<FakeMarketProvider>> providers;
    std::vector<std::shared_ptr<FakeConnectionManager>> managers;
    std::vector<Scheduled> scheduled;
    std::vector<std::string> questions;
    std::vector<std::string> warnings;
    bool answer_ok = true;
    // The history store's "now": a Friday afternoon in New York.
    const char* now = "2026-01-09T15:00:00+00:00";
    ManualClock clock{at(now)};
    // Makes the next provider build throw (an instrument the feed cannot build).
    std::function<bool(const InstrumentConfig&)> refuse_provider;

    void SetUp() override {
        register_raw_contract_registry([] { return ContractSpecLookup([](std::string_view) { return true; }); });
        register_raw_feed(
            [this](const RawFeedArgs& a) { return make_provider(*a.instrument, false, a.history_manager != nullptr); },
            [this](std::shared_ptr<MarketDataProvider>, std::shared_ptr<FuturesDataProvider>) {
                return make_manager("ibkr");
            });
        register_precomputed_feed(
            [this](const PrecomputedFeedArgs& a) { return make_provider(*a.instrument, true, true); },
            [this](std::shared_ptr<MarketDataProvider>, std::shared_ptr<FuturesDataProvider>) {
                return make_manager("gexbot");
            });
    }
    void TearDown() override {
        window.reset();
        clear_feed_registrations();
    }

    std::filesystem::path data_dir() const { return tmp.path() / "historical_data"; }

    MainWindow::Options options() {
        MainWindow::Options o;
        o.data_dir = data_dir();
        o.wall_clock = clock.fn();
        o.build_panels = false;
        o.schedule = [this](int ms, std::function<void()> fn) { scheduled.push_back({ms, std::move(fn)}); };
        o.confirm = [this](const std::string& title, const std::string&) {
            questions.push_back(title);
            return answer_ok;
        };
        o.warn = [this](const std::string& title, const std::string&) { warnings.push_back(title); };
        return o;
    }

    MainWindow& build() {
        std::filesystem::create_directories(data_dir());
        window = std::make_unique<MainWindow>(options());
        return *window;
    }

    FakeConnectionManager& mgr() { return static_cast<FakeConnectionManager&>(*SessionProbe::connection_mgr(*window->session())); }
    HistoryManager& store() { return *SessionProbe::history(*window->session()); }
    DataCoordinator& coordinator() { return *SessionProbe::coordinator(*window->session()); }

    // A live day of the pre-computed feed: a frame every STEP_S from 10:00 New York, the
    // coordinator on the same clock.
    static constexpr double STEP_S = 10.0;
    const UtcTime first_frame = at("2026-01-09T15:00:00+00:00");
    int frames_pushed = 0;
    MainWindow::Options days_clock_options() {
        MainWindow::Options o = options();
        o.coordinator_wall_clock = clock.fn();
        o.coordinator_monotonic_clock = [c = clock.fn()] { return c().seconds(); };
        return o;
    }
    // The window with its panels on the live day's clock, shown at the laptop's size.
    MainWindow& start_with_panels_on_days_clock() {
        std::filesystem::create_directories(data_dir());
        MainWindow::Options o = days_clock_options();
        o.build_panels = true;
        window = std::make_unique<MainWindow>(o);
        window->resize(1366, 768);
        window->show();
        return *window;
    }
    // The next live frame through the connected manager, on the clock of its own moment.
    void push_frame() {
        const UtcTime t = first_frame + STEP_S * frames_pushed;
        clock.set(t);
        mgr().push(std::make_shared<DataPackage>(
            FrameBuilder().precomputed().at(t).spot(5800.0 + 0.5 * frames_pushed).build()));
        ++frames_pushed;
    }
    FakeMarketProvider& provider() { return static_cast<FakeMarketProvider&>(*SessionProbe::ibkr(*window->session())); }
    std::string status() const { return P::status_label(*window)->text().toStdString(); }
    std::string button() const { return P::connect_button(*window)->text().toStdString(); }
    std::string connect_state() const {
        return P::connect_button(*window)->property("connect_state").toString().toStdString();
    }
    // Runs (and forgets) the recorded single shots of `ms`.
    int run_scheduled(int ms) {
        std::vector<Scheduled> due;
        std::vector<Scheduled> rest;
        for (auto& s : scheduled) (s.ms == ms ? due : rest).push_back(std::move(s));
        scheduled = std::move(rest);
        for (auto& s : due) s.fn();
        return static_cast<int>(due.size());
    }
    int scheduled_count(int ms) const {
        int n = 0;
        for (const auto& s : scheduled) n += s.ms == ms;
        return n;
    }
    // Connects the window through its own action, then has the manager succeed.
    void connect_live() {
        window->connect();
        mgr().succeed();
    }

    std::unique_ptr<MainWindow> window;

private:
    std::shared_ptr<MarketDataProvider> make_provider(const InstrumentConfig& inst, bool precomputed, bool has_store) {
        if (refuse_provider && refuse_provider(inst)) throw FactoryError("no ticker for " + inst.id());
        journal->push_back(std::string(precomputed ? "gexbot" : "ibkr") + ".provider " + inst.id() +
                           (has_store ? " +store" : " -store"));
        auto p = std::make_shared<FakeMarketProvider>(inst, precomputed);
        if (!precomputed) p->capabilities = Capabilities{};
        providers.push_back(p);
        return p;
    }
    std::shared_ptr<FeedConnectionManager> make_manager(const std::string& feed) {
        journal->push_back(feed + ".manager");
        auto m = std::make_shared<FakeConnectionManager>(journal, feed + std::to_string(managers.size()));
        managers.push_back(m);
        return m;
    }
};

}  // namespace pelko::test
