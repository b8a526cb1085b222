#pragma once
// The pre-computed feed over the wire for the end-to-end tests: the fake GexBot service on
// 127.0.0.1, a client of the S&P 500 index (futures, no volatility index) on it through the REST
// client, and its connection manager reading the key "e2e-key", whose daily references and
// volatility quote never arrive.

#include <memory>
#include <optional>
#include <string>

#include "data/providers/gexbot/client.h"
#include "data/providers/gexbot/connection_manager.h"
#include "data/providers/gexbot/gexbot_fake_service.h"
#include "data/providers/gexbot/gexbot_fixtures.h"
#include "data/providers/gexbot/rest_client.h"
#include "support/fake_http_server.h"

namespace pelko::test {

struct GexBotWire {
    // `timeout` is the requests' time-out; `origin`, when given, an address other than the fake's.
    explicit GexBotWire(double timeout = 10.0, std::optional<std::string> origin = std::nullopt) {
        GexBotRestOptions rest_options;
        rest_options.origin = origin ? *origin : server.base_url();
        auto rest = std::make_shared<GexBotRest>("", timeout, rest_options);
        client = std::make_shared<GexBotClient>(make_rest_source(rest), gexbot_instrument(true, false, std::nullopt),
                                                "SPX");
        serve_gexbot_service(server, *client);
        GexBotManagerServices services;
        services.read_key = [] { return std::string("e2e-key"); };
        services.fetch_daily_history = [](std::string, std::string, DailyHistoryCallback, std::string) {
            return FetchFuture<DailyHistory>(std::make_shared<detail::ValueState<DailyHistory>>());
        };
        services.fetch_vol_quote = [](std::string, VolReadingCallback) {
            return FetchFuture<VolReading>(std::make_shared<detail::ValueState<VolReading>>());
        };
        manager = std::make_unique<GexBotConnectionManager>(client, nullptr, services);
    }

    FakeHttpServer server;
    std::shared_ptr<GexBotClient> client;
    std::unique_ptr<GexBotConnectionManager> manager;
};

}  // namespace pelko::test
