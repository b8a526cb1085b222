// Mapping one cycle of the pre-computed feed's bodies into a frame: a classic body of 500 strikes
// with its state GEX, state gamma/vanna/charm/delta and order-flow bodies, generated in the
// service's shapes. Measured from the received text (the lenient pass and the parse included)
// and from parsed documents (the mapping alone).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "data/providers/gexbot/field_mapper.h"
#include "data/providers/gexbot/rest_client.h"
#include "support/gexbot_bodies.h"
#include "core/json_reader.h"

namespace {

using pelko::GexJson;

constexpr int STRIKES = 500;

GexJson classic_body(bool state) { return pelko::test::gexbot_classic_body(STRIKES, 1'789'500'000, state); }
GexJson greek_body(double scale) { return pelko::test::gexbot_greek_body(STRIKES, scale); }
GexJson orderflow_body() { return pelko::test::gexbot_orderflow_body(); }

struct Cycle {
    std::vector<std::string> texts;  // classic, state GEX, gamma, vanna, charm, delta, order flow
    std::vector<GexJson> docs;
    Cycle() {
        docs = {classic_body(false), classic_body(true), greek_body(0.01), greek_body(0.02),
                greek_body(-0.003), greek_body(0.5), orderflow_body()};
        for (const GexJson& d : docs) texts.push_back(d.dump());
    }
};

pelko::GexPackage map_cycle(const std::vector<GexJson>& d) {
    auto p = pelko::build_gex_package(d[0], &d[2], &d[3], &d[4], &d[5], &d[1]);
    p.metrics.orderflow = pelko::map_orderflow(&d[6]);
    return p;
}

void BM_GexBotMapParsedCycle(benchmark::State& state) {
    const Cycle cycle;
    for (auto _ : state) {
        auto p = map_cycle(cycle.docs);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_GexBotMapParsedCycle)->Unit(benchmark::kMicrosecond);

void BM_GexBotMapCycleFromText(benchmark::State& state) {
    const Cycle cycle;
    std::size_t bytes = 0;
    for (const auto& t : cycle.texts) bytes += t.size();
    for (auto _ : state) {
        std::vector<GexJson> docs;
        docs.reserve(cycle.texts.size());
        for (const auto& t : cycle.texts) docs.push_back(pelko::read_json_text(pelko::lenient_json_text(t)));
        auto p = map_cycle(docs);
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_GexBotMapCycleFromText)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The lenient pass alone over the cycle's text (no NaN tokens: the common case).
void BM_GexBotLenientPass(benchmark::State& state) {
    const Cycle cycle;
    std::size_t bytes = 0;
    for (const auto& t : cycle.texts) bytes += t.size();
    for (auto _ : state) {
        for (const auto& t : cycle.texts) {
            auto out = pelko::lenient_json_text(t);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_GexBotLenientPass)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- Requests of one cycle against a fake service on 127.0.0.1

#include <thread>

#include "support/fake_http_server.h"

namespace {

// 15 requests per cycle spread over 4 threads, through one client, so later cycles ride the
// connections the first opened; reports the connections the server saw per client.
void BM_GexBotRestCycleLoopback(benchmark::State& state) {
    pelko::test::FakeHttpServer server;
    const Cycle cycle;
    const std::vector<std::string> names = {"classic/zero", "state/zero", "state/gamma", "state/vanna",
                                            "state/charm", "state/delta", "orderflow/orderflow"};
    for (std::size_t i = 0; i < names.size(); ++i) server.serve("/v2/SPX/" + names[i], cycle.texts[i]);
    pelko::GexBotRestOptions options;
    options.origin = server.base_url();
    pelko::GexBotRest rest("bench", 10.0, options);
    constexpr int threads = 4;
    constexpr int requests = 15;
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (int i = next++; i < requests; i = next++) {
                    auto doc = rest.get("/SPX/" + names[static_cast<std::size_t>(i) % names.size()]);
                    benchmark::DoNotOptimize(doc);
                }
            });
        for (auto& t : pool) t.join();
    }
    state.counters["connections"] = server.connections();
}
BENCHMARK(BM_GexBotRestCycleLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// ---- The feed's own fetch cycle (its pool of fetch threads) against the fake service

#include "data/providers/gexbot/client.h"
#include "data/providers/gexbot/gexbot_fake_service.h"
#include "support/clocks.h"

namespace {

std::shared_ptr<pelko::GexBotClient> bench_client(const pelko::test::FakeHttpServer& server,
                                                  const pelko::test::ManualMonotonic& clock) {
    pelko::GexBotRestOptions options;
    options.origin = server.base_url();
    auto rest = std::make_shared<pelko::GexBotRest>("bench", 10.0, options);
    // No paired futures: exactly the 15 paths of a first cycle.
    return std::make_shared<pelko::GexBotClient>(pelko::make_rest_source(rest),
                                                 pelko::test::gexbot_instrument(false, false), "SPX",
                                                 std::string(pelko::EXP_0DTE), pelko::GexBotClientOptions{clock.fn()});
}

// A first cycle: a new provider (no pool, no open connection) asks for all 15 paths at once.
// Reports the connections one first cycle opens (at most the 15 threads of its pool).
void BM_GexBotFirstCycleLoopback(benchmark::State& state) {
    pelko::test::FakeHttpServer server;
    pelko::test::ManualMonotonic clock;
    pelko::test::serve_gexbot_service(server, *bench_client(server, clock));
    std::size_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto client = bench_client(server, clock);
        state.ResumeTiming();
        frames += client->refresh() ? 1 : 0;
        state.PauseTiming();
        client->close();
        client.reset();
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["connections_per_cycle"] = server.connections() / n;
    state.counters["requests_per_cycle"] = static_cast<double>(server.requests().size()) / n;
    state.counters["frames_per_cycle"] = static_cast<double>(frames) / n;
}
BENCHMARK(BM_GexBotFirstCycleLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

// Later 15-request cycles of one provider (60 s apart on its clock): the pool and the keep-alive
// connections are reused, so the connections stay at the first cycle's count.
void BM_GexBotSteadyCycleLoopback(benchmark::State& state) {
    pelko::test::FakeHttpServer server;
    pelko::test::ManualMonotonic clock;
    auto client = bench_client(server, clock);
    pelko::test::serve_gexbot_service(server, *client);
    client->refresh();
    for (auto _ : state) {
        clock.advance(60.0);
        auto p = client->refresh();
        benchmark::DoNotOptimize(p);
    }
    state.counters["connections"] = server.connections();
    state.counters["pool_threads"] = static_cast<double>(client->pool_size());
}
BENCHMARK(BM_GexBotSteadyCycleLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
