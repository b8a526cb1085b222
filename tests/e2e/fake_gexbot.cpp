// The GexBot service faked over TLS on 127.0.0.1 for the live end-to-end run: every endpoint the
// SPX feed asks for answers with a small body of its kind (the shapes the unit tests' fake
// serves), the classic body stamped with a clock that starts at a given instant and advances in
// real time, as the program's development clock does. While the stall switch file exists, every
// request is held unanswered (at most STALL_LIMIT_S), as a service that went silent. While a file
// named like the stall switch with ".hostile" appended exists, the exposure bodies carry values
// of +-1e308 and implied volatilities of 1e6, as a broken service might. Every other ticker
// answers 404, as the service does for an instrument it does not serve.
// Prints "port <n>" once it listens and serves until it is killed or its parent ends.
//
// Usage: pelko_fake_gexbot <server.crt> <server.key> <start, Unix seconds> <stall switch file>

#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/prctl.h>

// The same build of the library the fake servers of the unit tests use.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>

#include "data/providers/gexbot/rest_client.h"
#include "support/gexbot_bodies.h"

namespace {

// A held request gives up after this long, so a switch left behind never hangs the fake.
constexpr double STALL_LIMIT_S = 120.0;
// The feed's instrument: the program's default choice.
constexpr const char* TICKER = "SPX";

using Clock = std::chrono::steady_clock;

// The body of one endpoint path below the ticker ("classic/zero", "state/vanna", ...), the
// classic kinds at `ts`; null for a path the service does not have.
pelko::GexJson body_for(const std::string& rest, double ts) {
    using namespace pelko::test;
    // The bodies the unit tests feed through the same road (strikes 5790..5794, spot 5800).
    if (rest.rfind("classic/", 0) == 0) {
        pelko::GexJson body = gexbot_classic_body(5, ts, false, 5790.0, 5800.0);
        if (rest == "classic/one") body["major_pos_oi"] = 5810.0;  // the next expiry's own wall
        return body;
    }
    if (rest == "state/zero" || rest == "state/one" || rest == "state/full")
        return gexbot_classic_body(5, ts, true, 5790.0, 5800.0);
    if (rest == "orderflow/orderflow") return gexbot_orderflow_body();
    if (rest.rfind("state/", 0) == 0) return gexbot_greek_body(5, 0.5, 5790.0, 5800.0);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <server.crt> <server.key> <start, Unix seconds> <stall switch file>\n", argv[0]);
        return 2;
    }
    // Ends with the test that started it, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    double start = 0.0;
    std::from_chars(argv[3], argv[3] + std::strlen(argv[3]), start);
    const std::filesystem::path stall_switch(argv[4]);
    const std::filesystem::path hostile_switch(stall_switch.string() + ".hostile");
    const Clock::time_point started = Clock::now();
    const auto now = [&] {
        return start + std::chrono::duration<double>(Clock::now() - started).count();
    };
    const auto hold_while_stalled = [&] {
        const Clock::time_point held = Clock::now();
        std::error_code ec;
        while (std::filesystem::exists(stall_switch, ec) &&
               std::chrono::duration<double>(Clock::now() - held).count() < STALL_LIMIT_S)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };

    httplib::SSLServer server(argv[1], argv[2]);
    if (!server.is_valid()) {
        std::fprintf(stderr, "the certificate or key could not be loaded\n");
        return 2;
    }
    const std::string base = std::string(pelko::GEXBOT_BASE_PATH) + "/";
    const std::string ticker_base = base + TICKER + "/";
    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        hold_while_stalled();
        if (!req.has_header("Authorization")) {
            res.status = 401;
            res.set_content(R"({"error": "unauthorized"})", "application/json");
            return;
        }
        if (req.path == base + "futures/conversion") {
            // Within 2 % of 1: the same price scale, so the additive fit is asked for and used.
            if (req.get_param_value("model") == "additive")
                res.set_content(R"({"multiplier": 1.0, "additive": 31.25, "future_contract": "ESH6"})", "application/json");
            else
                res.set_content(R"({"multiplier": 1.0042, "additive": null, "future_contract": "ESH6"})",
                                "application/json");
            return;
        }
        pelko::GexJson body;
        if (req.path.rfind(ticker_base, 0) == 0) body = body_for(req.path.substr(ticker_base.size()), std::floor(now()));
        if (body.is_null()) {
            res.status = 404;
            res.set_content(R"({"error": "not found"})", "application/json");
            return;
        }
        std::error_code ec;
        if (std::filesystem::exists(hostile_switch, ec)) pelko::test::gexbot_make_hostile(body);
        res.set_content(body.dump(), "application/json");
    });

    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "could not listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("port %d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
