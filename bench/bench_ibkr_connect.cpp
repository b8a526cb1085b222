// A whole raw-feed connect against the fake broker on 127.0.0.1: handshake, daily history, the
// spot line, the open-interest ring (61 strikes), the option window of a 100-line budget, the
// greeks wait, paired futures and the day's backfill, then the teardown. The fake answers at
// once; the worker keeps its production waits but runs on a client clock 100 times faster than
// real time, so every fixed wait
// costs a hundredth of its real length while socket, decoding and bookkeeping cost what they
// cost. Counters give the mean wall time of each phase, in milliseconds.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "data/providers/ibkr/connection_worker.h"
#include "data/providers/ibkr/fake_tws.h"
#include "data/providers/ibkr/futures_rollover.h"
#include "core/logger.h"

namespace {

using namespace pelko;
using Clock = std::chrono::steady_clock;
// Client seconds per real second: a wait of 5 s on the client's clock is over in 50 ms.
constexpr double CLOCK_SPEED = 100.0;

// Builds one scripted tick. Values are text, and only a price tick gets a size here; the other
// kinds leave that field at its default.
test::FakeTick tick(test::FakeTick::Kind kind, int type, std::string value) {
    test::FakeTick t;
    t.kind = kind;
    t.tickType = type;
    t.value = std::move(value);
    if (kind == test::FakeTick::Kind::price) t.size = "0";
    return t;
}

test::FakeContract contract(int id, std::string symbol, std::string sec_type, std::string exchange) {
    test::FakeContract c;
    c.conId = id;
    c.symbol = std::move(symbol);
    c.secType = std::move(sec_type);
    c.exchange = std::move(exchange);
    // Copied from the member, because the parameter was moved from above and no longer holds the
    // symbol reliably.
    c.localSymbol = c.symbol;
    return c;
}

// A flat bar: every price equals the close, and both date fields carry the same text, either a day
// such as 20241207 or epoch seconds for minute bars.
test::FakeBar bar(const std::string& date, const std::string& close) {
    test::FakeBar b;
    b.date1 = b.date2 = date;
    b.open = b.high = b.low = b.close = b.wap = close;
    b.volume = "100";
    return b;
}

// The scripted broker and the settings that go with it, built once and shared by all passes. The
// contract file feeds the registry, the registry helps pick the future's month, and the finished
// script starts the fake. Prices, expirations and bar times must agree with the clocks that
// options() hands to the worker.
struct Broker {
    InstrumentConfig instrument{"SPX", "S&P 500", MarketSession("America/New_York"), IndexConfig("SPX"),
                                OptionsConfig("SPX", 100, 5.0), "index", FuturesConfig("ES"),
                                VolatilityIndexConfig("VIX")};
    std::filesystem::path file = std::filesystem::temp_directory_path() / "pelko_bench_contracts.json";
    std::shared_ptr<IbkrContractRegistry> registry;
    std::unique_ptr<test::FakeTws> fake;

    Broker() {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the registry is given its path.
        std::ofstream(file) << R"({"contracts": {"SPX": {"index": {"exchange": "CBOE"},
            "options": {"trading_class": "SPXW", "subscription_range": 150, "oi_range": 150},
            "futures": {"exchange": "CME", "currency": "USD", "multiplier": 50,
                        "expiration_months": [3, 6, 9, 12], "rollover_days_before_expiry": 8},
            "volatility_index": {"exchange": "CBOE"}}}})";
        registry = std::make_shared<IbkrContractRegistry>(file);
        test::FakeTws::Script s;
        s.noise_interval_ms = 1;
        s.contracts = {contract(1, "SPX", "IND", "CBOE"), contract(2, "VIX", "IND", "CBOE")};
        test::FakeContract es = contract(3, "ES", "FUT", "CME");
        // The front month of the worker's day (its wall clock below), not of the computer's.
        es.lastTradeDateOrContractMonth =
            get_active_contract_month(instrument, *registry->get("SPX"),
                                      date::year_month_day{date::year(2025), date::month(1), date::day(3)}) +
            "19";
        es.multiplier = "50";
        s.contracts.push_back(es);
        int id = 1000;
        // 101 strikes centred on the spot of 5900, 250 points to each side. That covers the range
        // of 150, which needs 5750 to 6050, or 61 strikes. Steps of 5 are exact in a double, so
        // the last strike is not lost to rounding.
        for (double k = 5650; k <= 6150; k += 5) {
            for (const char* right : {"C", "P"}) {
                test::FakeContract o = contract(id++, "SPX", "OPT", "SMART");
                o.lastTradeDateOrContractMonth = "20250103";
                o.strike = k;
                o.right = right;
                o.tradingClass = "SPXW";
                o.multiplier = "100";
                s.contracts.push_back(o);
                // The tick type follows the contract's side, so a call reports only call open
                // interest and a put only put open interest.
                test::FakeTick oi = tick(test::FakeTick::Kind::size, right[0] == 'C' ? 27 : 28, "1500");
                test::FakeTick greeks = tick(test::FakeTick::Kind::option, 13, "");
                greeks.greeks = {"0.2", "0.5", "10", "0", "0.002", "1.5", "-3", "5900"};
                // The strike is cut to an integer to give keys such as SPX|5900|C; converting the
                // double itself would add decimals to the key.
                s.market["SPX|" + std::to_string(static_cast<int>(k)) + "|" + right] = {
                    tick(test::FakeTick::Kind::price, 1, "10"), tick(test::FakeTick::Kind::price, 2, "10.5"), oi, greeks};
            }
        }
        s.market["SPX"] = {tick(test::FakeTick::Kind::price, 1, "5899.5"), tick(test::FakeTick::Kind::price, 2, "5900.5"),
                           tick(test::FakeTick::Kind::price, 4, "5900")};
        s.market["VIX"] = {tick(test::FakeTick::Kind::price, 4, "15.5")};
        s.market["ES"] = {tick(test::FakeTick::Kind::price, 1, "5920"), tick(test::FakeTick::Kind::price, 2, "5920.5"),
                          tick(test::FakeTick::Kind::price, 4, "5920.25")};
        std::vector<test::FakeBar> daily;
        // Pads days below 10 with a zero to keep the date at eight digits.
        for (int d = 1; d <= 28; ++d) daily.push_back(bar("202412" + std::string(d < 10 ? "0" : "") + std::to_string(d), "5880"));
        s.bars["SPX|1 day"] = daily;
        s.bars["VIX|1 day"] = daily;
        std::vector<test::FakeBar> minutes;
        // The first bar is 1800 s before the worker's fixed wall clock, at 9:30 New York, and the
        // last starts at 15:59. The script therefore also holds bars later than the worker's
        // present.
        for (int m = 0; m < 390; ++m) minutes.push_back(bar(std::to_string(1735914600 + 60 * m), "5890"));
        s.bars["SPX|1 min"] = minutes;
        s.bars["ES|1 min"] = minutes;
        fake = std::make_unique<test::FakeTws>(s);
    }
    ~Broker() { std::filesystem::remove(file); }

    // Called once per pass, so each worker gets a client clock that starts from the current real
    // time.
    WorkerOptions options() const {
        WorkerOptions o;
        const double start = monotonic_seconds();
        // Captures the start by value, since the lambda outlives this call. After 20 ms of real
        // time it reads start + 2 s. The wall clock below stands still instead, so the worker's
        // day and hour are the same in every run.
        o.client.clock = [start] { return start + (monotonic_seconds() - start) * CLOCK_SPEED; };
        o.wall_clock = [] { return UtcTime::from_unix(1735916400); };  // Friday 10:00 New York
        o.contract_registry = registry;
        o.multi_expiration_enabled = false;
        o.market_data_line_limit = 100;
        o.timing.min_progress_interval_ms = 0;  // every phase mark passes the throttle
        return o;
    }
};

// The progress text that opens each phase, in order.
const std::vector<std::pair<std::string, std::string>> PHASES = {
    {"connect", "Connecting to API..."},          {"daily_history", "Fetching volatility data..."},
    {"spot", "Subscribing to spot price..."},     {"open_interest", "Loading open interest data..."},
    {"chain_greeks", "Subscribing to options chain..."}, {"futures", "Subscribing to futures..."},
    {"backfill", "Fetching price history..."}};

// Each pass runs a new worker from start to teardown against the same fake. Signal handlers stamp
// the time of each progress text, and the gaps between stamps are summed per phase and averaged at
// the end.
void BM_IbkrFullConnect(benchmark::State& state) {
    for (const char* name : {"data.providers.ibkr.connection_worker", "data.providers.ibkr.spot_provider",
                             "data.providers.ibkr.futures_provider", "data.providers.ibkr.options_subscription",
                             "data.providers.ibkr.oi_manager", "data.providers.ibkr.oi_fetch", "data.providers.ibkr.tws",
                             "data.providers.ibkr.tws.wrapper", "data.providers.ibkr.tws.client",
                             "data.providers.ibkr.tws.ib", "data.providers.ibkr.expiry_discovery"}) {
        get_logger(name)->set_level(spdlog::level::err);
    }
    Broker broker;
    std::map<std::string, double> totals;
    int runs = 0;
    for (auto _ : state) {
        IBKRConnectionWorker worker({{"host", "127.0.0.1"}, {"port", broker.fake->port()}, {"client_id", 5}},
                                    broker.instrument, {}, std::nullopt, false, false, broker.options());
        // Guards the marks, which the handlers write from the thread that emits the signal. The
        // connections are direct because this thread runs no event loop while it polls, so queued
        // calls would not be delivered.
        std::mutex mutex;
        std::map<std::string, Clock::time_point> marks;
        std::atomic<bool> connected{false};
        QObject::connect(&worker, &IBKRConnectionWorker::progress, &worker,
                         [&](int, const QString& m) {
                             std::lock_guard lock(mutex);
                             // emplace keeps the first time stamp if a text is sent again, so a
                             // repeat does not shift the start of its phase.
                             marks.emplace(m.toStdString(), Clock::now());
                         },
                         Qt::DirectConnection);
        QObject::connect(&worker, &IBKRConnectionWorker::connected, &worker,
                         [&] {
                             {
                                 std::lock_guard lock(mutex);
                                 marks.emplace("connected", Clock::now());
                             }
                             // Set after the mark is stored, so once the polling loop sees the
                             // flag the end of the last phase is known.
                             connected.store(true);
                         },
                         Qt::DirectConnection);
        // Taken after the worker is built and wired, which keeps that cost out of total_connect.
        const auto start = Clock::now();
        worker.start();
        while (!connected.load() && worker.isRunning()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The loop also ends if the worker stops without connecting. It looks every 200
        // microseconds, so this stamp can trail the signal by about that much.
        const auto handed_off = Clock::now();
        worker.cancel();
        // The thread must be finished before the pass ends: the handlers hold references to the
        // mutex, marks and flag, which are destroyed before the worker.
        worker.wait();
        const auto end = Clock::now();
        if (!connected.load()) {
            state.SkipWithError("the connect did not complete");
            break;
        }
        const auto ms = [](Clock::time_point a, Clock::time_point b) {
            return std::chrono::duration<double, std::milli>(b - a).count();
        };
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < PHASES.size(); ++i) {
            const auto from = marks.find(PHASES[i].second);
            // A phase lasts until the next one's text, and the last until the connected mark: spot
            // ends where open_interest begins. If a mark is absent, the phases on both sides of it
            // add nothing for this pass.
            const auto to = i + 1 < PHASES.size() ? marks.find(PHASES[i + 1].second) : marks.find("connected");
            if (from != marks.end() && to != marks.end()) totals[PHASES[i].first] += ms(from->second, to->second);
        }
        totals["total_connect"] += ms(start, handed_off);
        totals["teardown"] += ms(handed_off, end);
        ++runs;
    }
    // The divisor counts completed passes only, and the floor of 1 avoids dividing by zero when
    // there were none.
    for (const auto& [name, total] : totals) state.counters[name + "_ms"] = total / std::max(1, runs);
}
// Real time is used because the work happens on other threads while this one sleeps. The reported
// time covers the whole pass, including the worker's construction and teardown.
BENCHMARK(BM_IbkrFullConnect)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
