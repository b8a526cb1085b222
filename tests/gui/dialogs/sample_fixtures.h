#pragma once
// Shared pieces of the demo-offer tests: small sample day files, a fake HTTPS server serving one
// with the tests' throw-away CA, and an event pump that waits for a condition.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "gui/dialogs/sample_download.h"
#include "support/fake_http_server.h"
#include "support/history_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace pelko::test {

inline constexpr const char* SAMPLE_PATH = "/Pelko_GEX_Historical_Data_Sample.db";

// Processes events until `done` holds or 10 s pass.
inline bool pump_events_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A day file of `rows` rows, first at `first_ts`, in journal mode DELETE so it is one file.
inline std::filesystem::path sample_day(const std::filesystem::path& path, const char* first_ts = "2025-03-14T13:30:05+00:00",
                                        std::optional<std::string> ticker = "SPX", std::string feed = "ibkr", int rows = 3) {
    DaySpec spec;
    spec.with_rows(rows).with_ticker(std::move(ticker)).with_feed(std::move(feed)).with_first_ts(first_ts, 10.0)
        .with_rollback_journal();
    make_day_file(path, spec);
    return path;
}

// A fake HTTPS server with the test CA, serving `body` at SAMPLE_PATH.
struct SampleServer {
    SampleServer() {
        ok = make_test_ca(certs);
        if (ok) server = std::make_unique<FakeHttpServer>((certs / "server.crt").string(), (certs / "server.key").string());
    }
    std::string url() const { return server->base_url() + SAMPLE_PATH; }
    std::string ca() const { return (certs / "ca.crt").string(); }

    TempDir certs;
    bool ok = false;
    std::unique_ptr<FakeHttpServer> server;
};

}  // namespace pelko::test
