#pragma once
// A connection manager whose outcomes the test scripts: a connect that waits for the test to say
// success, failure, loss or a planned reconnect; a cancel that runs a script inside it (as the
// raw feed's cancel processes events while it joins its worker); every call written into a
// shared journal so the order across objects can be asserted. Header-only.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/provider_protocol.h"

namespace pelko::test {

using Journal = std::vector<std::string>;

class FakeConnectionManager final : public FeedConnectionManager {
public:
    explicit FakeConnectionManager(std::shared_ptr<Journal> journal, std::string tag = "mgr")
        : journal(std::move(journal)), tag(std::move(tag)) {}

    std::shared_ptr<Journal> journal;
    std::string tag;
    bool connected = false;
    bool connecting = false;
    // Runs inside cancel_connection, before it returns.
    std::function<void()> cancel_script;
    // What running_threads() lists (never dereferenced by its callers here).
    std::vector<QThread*> threads;
    // refresh_daily_references answers at once (the raw feed) or holds `done` (the pre-computed).
    bool refresh_answers_at_once = true;
    std::function<void()> held_refresh;
    std::vector<double> rates_set;
    // The connection identity get_api_config answers (a raw feed's port, a key's fingerprint).
    Json api_config = Json::object();

    // ---- scripted outcomes
    void succeed() {
        connecting = false;
        connected = true;
        if (on_connection_success) on_connection_success();
    }
    void fail(const std::string& message) {
        connecting = false;
        if (on_connection_failed) on_connection_failed(message);
    }
    void lose() {
        connected = false;
        if (on_connection_lost) on_connection_lost();
    }
    void planned(const std::string& reason) {
        if (on_planned_reconnect) on_planned_reconnect(reason);
    }
    void push(DataPackagePtr package) { emit data_ready(std::move(package)); }
    void set_futures(std::shared_ptr<FuturesDataProvider> f) { _futures_provider = std::move(f); }

    // ---- FeedConnectionManager
    bool is_connected() const override { return connected; }
    bool auto_reconnect_enabled() const override { return true; }
    bool is_connecting() const override { return connecting; }
    bool disconnect() override {
        log("disconnect");
        connected = false;
        connecting = false;
        if (on_disconnected) on_disconnected();
        return true;
    }
    void refresh_daily_references(std::function<void()> done) override {
        log("refresh_daily_references");
        if (refresh_answers_at_once) done();
        else held_refresh = std::move(done);
    }
    std::vector<QThread*> running_threads() const override { return threads; }
    void cancel_connection() override {
        log("cancel_connection");
        if (cancel_script) cancel_script();
        connecting = false;
    }
    void cancel_reconnect() override { log("cancel_reconnect"); }
    void start_connection_monitoring() override { log("start_connection_monitoring"); }
    void stop_connection_monitoring() override { log("stop_connection_monitoring"); }
    Json get_api_config() const override { return api_config; }
    bool supports_refresh_rate() const override { return true; }
    void set_refresh_rate(double seconds) override { rates_set.push_back(seconds); }

protected:
    void start_connect(const std::optional<Json>&) override {
        log("connect");
        connecting = true;
    }

private:
    void log(const std::string& what) {
        if (journal) journal->push_back(tag + "." + what);
    }
};

}  // namespace pelko::test
