// The outside services the real program talks to, faked on one loopback port for the end-to-end
// runs: the versions list (offering a version newer than any build), the sample day, telemetry,
// the daily-history hosts and the REST feed (both refused), and a broker port that hangs up.
// Prints "port <n>" once it listens on 127.0.0.1 and serves until it is killed or its parent ends.
//
// Usage: pelko_fake_services <sample day file>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/prctl.h>

// The same build of the library the fake servers of the unit tests use.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <sample day file>\n", argv[0]);
        return 2;
    }
    // Ends with the test that started it, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::ifstream in(argv[1], std::ios::binary);
    const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (sample.empty()) {
        std::fprintf(stderr, "no sample day at %s\n", argv[1]);
        return 2;
    }

    httplib::Server server;
    server.Get("/versions", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"versions": ["99.0.0", "1.0.0"]})", "application/json");
    });
    server.Get("/sample/Pelko_GEX_Historical_Data_Sample.db", [&sample](const httplib::Request&, httplib::Response& res) {
        res.set_content(sample, "application/octet-stream");
    });
    server.Post("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    // Anything else, the feed's service among it, refuses the key.
    server.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_content(R"({"error": "unauthorized"})", "application/json");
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
