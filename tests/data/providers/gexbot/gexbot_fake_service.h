#pragma once
// The fake GexBot service on 127.0.0.1: every endpoint of a client served under the base path
// with a small body of its kind, and the two futures-conversion fits. For the tests and the
// benchmark that go through the wire.

#include <string>

#include "data/providers/gexbot/client.h"
#include "data/providers/gexbot/gexbot_fixtures.h"
#include "data/providers/gexbot/rest_client.h"
#include "support/fake_http_server.h"

namespace pelko::test {

inline void serve_gexbot_service(FakeHttpServer& server, const GexBotClient& client, double ts = GEXBOT_T0) {
    const std::string base(GEXBOT_BASE_PATH);
    for (const auto* list : {&client.base_endpoints(), &client.next_endpoints(), &client.full_endpoints()})
        for (const auto& e : *list) {
            GexJson body = ScriptedSource::body_for(e.name, ts);
            if (e.name == "classic_next") body["major_pos_oi"] = 5810.0;  // the next expiry's own wall
            server.serve(base + e.path, body.dump());
        }
    server.serve(base + "/futures/conversion?ticker=SPX&future=ES&model=multiplicative",
                 R"({"multiplier": 1.0042, "additive": null, "future_contract": "ESH6"})");
    // Within 2 % of 1: the same price scale, so the additive fit is asked for and used.
    server.serve(base + "/futures/conversion?ticker=SPX&future=ES&model=additive",
                 R"({"multiplier": 1.0, "additive": 31.25, "future_contract": "ESH6"})");
}

}  // namespace pelko::test
