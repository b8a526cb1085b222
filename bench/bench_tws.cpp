// The TWS client's hot paths: decoding and dispatching the tick stream of a 100-strike chain
// (prices, sizes and model greeks mixed as TWS delivers them) into tickers, and encoding the
// market-data requests of a 100-line window.

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "data/providers/ibkr/tws/codec.h"
#include "data/providers/ibkr/tws/dispatcher.h"

namespace {

using namespace pelko::tws;

// Messages, tickers and contracts are built up front, so the loops time only dispatching or
// encoding. Line ids 1 to 100 join the two halves of the tick benchmark: chain_stream() writes
// them into its messages, and a ticker is registered under each before the first message is
// handled.
constexpr int STRIKES = 50;  // 50 strikes, call and put: 100 lines

std::vector<std::string> chain_stream() {
    std::vector<std::string> out;
    for (int cycle = 0; cycle < 20; ++cycle) {
        for (int line = 1; line <= 2 * STRIKES; ++line) {
            const double px = 10.0 + line * 0.05 + cycle * 0.01;
            codec::FieldWriter bid, ask, bid_size, volume, oi, greeks;
            bid.add(1).add(6).add(line).add(1).add(px).add("12").add(0);
            ask.add(1).add(6).add(line).add(2).add(px + 0.1).add("9").add(0);
            bid_size.add(2).add(6).add(line).add(0).add("15");
            volume.add(2).add(6).add(line).add(8).add(std::to_string(1000 + cycle));
            oi.add(2).add(6).add(line).add(line % 2 ? 27 : 28).add("2500");
            greeks.add(21).add(line).add(13).add(0).add(0.18).add(0.5).add(px).add(0.0).add(0.0031).add(1.9).add(-4.2)
                .add(5800.5);
            // Looping over pointers avoids copying the six writers into the braced list.
            for (auto* w : {&bid, &ask, &bid_size, &volume, &oi, &greeks}) out.push_back(w->payload());
        }
    }
    return out;
}

void BM_TwsDecodeDispatchTicks(benchmark::State& state) {
    // The callback returns a constant time, so reading a real clock adds no cost or variation.
    Dispatcher dispatcher(176, [] { return pelko::UtcTime{1}; });
    std::vector<std::shared_ptr<Ticker>> tickers;
    for (int line = 1; line <= 2 * STRIKES; ++line) {
        // Two neighbouring lines share a strike: 1 and 2 get 5700, 99 and 100 get 5945.
        auto t = std::make_shared<Ticker>(Option("SPX", "20250117", 5700 + 5 * ((line - 1) / 2), line % 2 ? "C" : "P",
                                                 "SMART"));
        dispatcher.add_line(line, t);
        tickers.push_back(t);
    }
    const auto stream = chain_stream();
    for (auto _ : state) {
        // The same stream is replayed each iteration, so prices step back from cycle 19 to cycle 0
        // and keep changing.
        for (const auto& payload : stream) dispatcher.handle(payload);
        benchmark::DoNotOptimize(tickers.front()->bid());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
    state.SetLabel("items = tick messages");
}
BENCHMARK(BM_TwsDecodeDispatchTicks);

void BM_TwsEncodeMarketDataRequests(benchmark::State& state) {
    std::vector<Contract> contracts;
    for (int i = 0; i < 100; ++i) {
        Contract c = Option("SPX", "20250117", 5700 + 5 * (i / 2), i % 2 ? "P" : "C", "SMART", "USD", "100", "SPXW");
        c.conId = 700000 + i;
        contracts.push_back(c);
    }
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (int i = 0; i < 100; ++i) {
            // Framing is timed with the encoding, and summing the sizes gives every request a used
            // result.
            bytes += codec::frame(codec::encode_req_mkt_data(176, i + 1, contracts[i], "101,106", false, false)).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * 100);
    state.SetLabel("items = requests");
}
BENCHMARK(BM_TwsEncodeMarketDataRequests);

}  // namespace
