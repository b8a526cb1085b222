#pragma once
// A whole broker for the connect tests: a FakeTws scripted with an index, its volatility index,
// six months of daily bars in miniature, the day's one-minute bars, an option chain with open
// interest and model greeks around spot, and optionally paired futures; or (`fop`) a futures
// instrument streaming the options on its own front month. A private contract registry; the
// instrument; and worker options on a fast client clock with shrunk waits, so a full connect
// takes a fraction of a second while every message still crosses a real socket.
//
// Also a recorder that collects a worker's signals on the GUI thread, in arrival order, and a
// deadline-bounded wait that processes events while it polls.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/instruments.h"
#include "data/providers/ibkr/connection_worker.h"
#include "data/providers/ibkr/contract_spec.h"
#include "data/providers/ibkr/fake_tws.h"
#include "data/providers/ibkr/futures_rollover.h"
#include "data/providers/ibkr/option_chain_script.h"
#include "data/providers/ibkr/provider_session.h"
#include "support/clocks.h"
#include "support/temp_dir.h"

namespace pelko::test {

// Friday 2025-01-03, 10:00 in New York: the session runs and the live expiry is that day's.
inline UtcTime connect_day_now() { return utc(2025, 1, 3, 15, 0, 0); }
// The first one-minute bar of the day's backfill: 09:30 New York.
inline constexpr std::int64_t FIRST_BAR_EPOCH = 1735914600;

struct WorldSpec {
    bool futures = false;
    bool delayed_only_spot = false;  // the spot line answers only under delayed data
    double strike_low = 5800, strike_high = 6000;
    int line_limit = 40;
    bool multi_expiration = false;
    bool vol_routed = true;  // contracts.json routes the volatility index
    bool fop = false;        // ES futures with options on the front month, instead of SPX
    int oi_range = 25, subscription_range = 50;
};

// The futures options' trading class in the FOP world.
inline const std::string FOP_CLASS = "EW1";

// The exchange's date of the connect day: the rollover picks the futures month from it.
inline date::year_month_day connect_day() { return date::year_month_day{date::year(2025), date::month(1), date::day(3)}; }

inline InstrumentConfig world_instrument(const WorldSpec& spec) {
    if (spec.fop) {
        return InstrumentConfig("ES", "E-mini S&P 500 Futures",
                                MarketSession("America/New_York", "09:30", "17:00", 23.0, "US", "18:00"),
                                IndexConfig("ES", "USD"), OptionsConfig("ES", 50, 5.0), "future");
    }
    return InstrumentConfig("SPX", "S&P 500", MarketSession("America/New_York"), IndexConfig("SPX", "USD"),
                            OptionsConfig(CHAIN_SYMBOL, 100, 5.0), "index",
                            spec.futures ? std::optional<FuturesConfig>(FuturesConfig("ES")) : std::nullopt,
                            VolatilityIndexConfig("VIX"));
}

inline std::string world_contracts_json(const WorldSpec& spec) {
    const std::string ranges =
        fmt::format(R"("subscription_range": {}, "oi_range": {})", spec.subscription_range, spec.oi_range);
    if (spec.fop) {
        return R"({"contracts": {"ES": {"index": {"exchange": "CME", "sec_type": "FUT", "multiplier": 50,
            "expiration_months": [3, 6, 9, 12], "rollover_days_before_expiry": 8},
            "options": {"trading_class": "ES", "exchange": "CME", )" + ranges + "}}}}";
    }
    std::string fut = spec.futures ? R"(, "futures": {"exchange": "CME", "currency": "USD", "multiplier": 50,
        "expiration_months": [3, 6, 9, 12], "rollover_days_before_expiry": 8})"
                                   : "";
    return std::string(R"({"contracts": {"SPX": {"index": {"exchange": "CBOE"},
        "options": {"trading_class": "SPXW", )") + ranges + "}" +
           (spec.vol_routed ? R"(, "volatility_index": {"exchange": "CBOE"})" : "") + fut + "}}}";
}

inline FakeBar daily_bar(const std::string& day, const std::string& close) {
    FakeBar b;
    b.date1 = day;
    b.date2 = day;
    b.open = b.high = b.low = b.close = close;
    b.volume = "1000";
    b.wap = close;
    return b;
}

inline FakeBar minute_bar(std::int64_t epoch, const std::string& close) {
    FakeBar b;
    b.date1 = "20250103 09:30:00 US/Eastern";
    b.date2 = std::to_string(epoch);
    b.open = b.high = b.low = b.close = close;
    b.volume = "10";
    b.wap = close;
    return b;
}

class ConnectWorld {
public:
    explicit ConnectWorld(WorldSpec spec = {})
        : spec(spec),
          registry(std::make_shared<IbkrContractRegistry>(dir.write("contracts.json", world_contracts_json(spec)))),
          instrument(world_instrument(spec)),
          fake(build_script()) {}

    FakeTws::Script build_script() {
        if (spec.fop) return build_fop_script();
        ChainScript chain;
        FakeTws::Script s = chain_script(chain);
        FakeContract spx;
        spx.conId = 1;
        spx.symbol = "SPX";
        spx.secType = "IND";
        spx.exchange = "CBOE";
        spx.localSymbol = "SPX";
        s.contracts.push_back(spx);
        FakeContract vix = spx;
        vix.conId = 2;
        vix.symbol = "VIX";
        vix.localSymbol = "VIX";
        s.contracts.push_back(vix);
        s.market["SPX"] = {price_tick(TICK_BID, "5899.5"), price_tick(TICK_ASK, "5900.5"), price_tick(TICK_LAST, "5900"),
                           price_tick(TICK_CLOSE, "5880")};
        s.market["VIX"] = {price_tick(TICK_LAST, "15.5"), price_tick(TICK_CLOSE, "15")};
        if (spec.delayed_only_spot) s.delayed_only.insert("SPX");
        s.bars["SPX|1 day"] = {daily_bar("20241230", "5850"), daily_bar("20241231", "5870"),
                               daily_bar("20250102", "5880")};
        s.bars["VIX|1 day"] = {daily_bar("20241230", "18.5"), daily_bar("20241231", "20"), daily_bar("20250102", "16")};
        s.bars["SPX|1 min"] = {minute_bar(FIRST_BAR_EPOCH, "5890"), minute_bar(FIRST_BAR_EPOCH + 60, "5891")};
        if (spec.futures) {
            s.contracts.push_back(front_month_es("SPX"));
            s.market["ES"] = {price_tick(TICK_BID, "5920"), price_tick(TICK_ASK, "5920.5"), price_tick(TICK_LAST, "5920.25")};
            s.bars["ES|1 min"] = {minute_bar(FIRST_BAR_EPOCH, "5910")};
        }
        return s;
    }

    // ES on its front month with a chain of weekly options that expire on the connect day.
    FakeTws::Script build_fop_script() {
        ChainScript chain(ChainKind{"ES", "FOP", "CME", FOP_CLASS, "50", CHAIN_EXPIRY});
        FakeChain listed{"CME", FOP_CLASS, "50", 3, {CHAIN_EXPIRY}, {}};
        for (double k = spec.strike_low; k <= spec.strike_high; k += 5) listed.strikes.push_back(strike_key(k));
        FakeTws::Script s = chain_script(chain);
        s.chains["ES"] = {listed};
        s.contracts.push_back(front_month_es("ES"));
        s.market["ES"] = {price_tick(TICK_BID, "5899.75"), price_tick(TICK_ASK, "5900.25"), price_tick(TICK_LAST, "5900"),
                          price_tick(TICK_CLOSE, "5880")};
        if (spec.delayed_only_spot) s.delayed_only.insert("ES");
        s.bars["ES|1 day"] = {daily_bar("20241230", "5850"), daily_bar("20241231", "5870"), daily_bar("20250102", "5880")};
        s.bars["ES|1 day|OPTION_IMPLIED_VOLATILITY"] = {daily_bar("20241230", "0.16"), daily_bar("20241231", "0.17"),
                                                         daily_bar("20250102", "0.15")};
        s.bars["ES|1 min"] = {minute_bar(FIRST_BAR_EPOCH, "5890"), minute_bar(FIRST_BAR_EPOCH + 60, "5891")};
        return s;
    }

    // The world's strikes, every side answering, in `chain`'s kind; market noise on.
    FakeTws::Script chain_script(ChainScript& chain) const {
        for (double k = spec.strike_low; k <= spec.strike_high; k += 5) {
            chain.side(k, "C", ChainSide{true, "100", "0.2", {}});
            chain.side(k, "P", ChainSide{true, "200", "0.21", {}});
        }
        FakeTws::Script s = chain.script;
        s.noise_interval_ms = 2;
        return s;
    }

    // The ES future of the connect day's front month, as the rollover of `spec_id`'s contract
    // spec reckons it by the worker's clock; sets `futures_month`.
    FakeContract front_month_es(const std::string& spec_id) {
        futures_month = get_active_contract_month(instrument, *registry->get(spec_id), connect_day());
        FakeContract es;
        es.conId = 3;
        es.symbol = "ES";
        es.secType = "FUT";
        es.lastTradeDateOrContractMonth = futures_month + "21";
        es.exchange = "CME";
        es.multiplier = "50";
        es.localSymbol = "ESH5";
        return es;
    }

    // Shrunk waits on a client clock 20 times faster than real time.
    WorkerOptions options() const {
        WorkerOptions o;
        o.client = ProviderSession::options(20.0);
        o.wall_clock = fixed_clock(connect_day_now());
        o.contract_registry = registry;
        o.default_instrument = [i = instrument] { return std::optional<InstrumentConfig>(i); };
        o.multi_expiration_enabled = spec.multi_expiration;
        o.market_data_line_limit = spec.line_limit;
        o.fetch_daily_history = [](const std::string&, const std::string&, const std::string&) { return DailyHistory{}; };
        WorkerTiming& t = o.timing;
        t.min_progress_interval_ms = 0;
        t.spot_wait_timeout = 2.0;
        t.delayed_spot_polls = 4;
        t.client_id_retry_wait_s = 0.01;
        t.daily_history_timeout_s = 4.0;
        t.backfill_timeout_s = 4.0;
        t.live_pump_s = 0.5;
        return o;
    }

    nlohmann::ordered_json api_config(int client_id = 5) const {
        return {{"host", "127.0.0.1"}, {"port", fake.port()}, {"client_id", client_id}};
    }

    std::unique_ptr<IBKRConnectionWorker> worker(int client_id = 5) const { return worker_with(options(), client_id); }
    std::unique_ptr<IBKRConnectionWorker> worker_with(WorkerOptions o, int client_id = 5) const {
        return std::make_unique<IBKRConnectionWorker>(api_config(client_id), instrument, OiData{}, std::nullopt, false,
                                                      false, std::move(o));
    }

    WorldSpec spec;
    TempDir dir;
    std::shared_ptr<IbkrContractRegistry> registry;
    InstrumentConfig instrument;
    std::string futures_month;
    FakeTws fake;
};

// Polls `pred` while processing GUI events; false when `ms` pass first.
inline bool wait_until(const std::function<bool()>& pred, int ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// A worker's signals as the GUI thread receives them.
class WorkerRecorder final : public QObject {
public:
    explicit WorkerRecorder(IBKRConnectionWorker& w) {
        QObject::connect(&w, &IBKRConnectionWorker::progress, this, [this](int p, const QString& m) {
            events.push_back(fmt::format("progress {} {}", p, m.toStdString()));
        });
        QObject::connect(&w, &IBKRConnectionWorker::backfill_complete, this, [this, &w] {
            std::tie(spot_bars, futures_bars) = w.backfill_bars();
            events.push_back("backfill");
        });
        QObject::connect(&w, &IBKRConnectionWorker::connected, this, [this, &w] {
            result = w.connection_result();
            events.push_back("connected");
        });
        QObject::connect(&w, &IBKRConnectionWorker::error, this, [this](const QString& m) {
            events.push_back("error " + m.toStdString());
        });
        QObject::connect(&w, &IBKRConnectionWorker::data_lost, this, [this](int code, const QString&) {
            events.push_back(fmt::format("data_lost {}", code));
        });
        QObject::connect(&w, &QThread::finished, this, [this] { events.push_back("finished"); });
    }

    bool has(const std::string& e) const { return index_of(e) >= 0; }
    int index_of(const std::string& e) const {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i] == e || events[i].rfind(e, 0) == 0) return static_cast<int>(i);
        return -1;
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& e : events) n += e.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<std::string> progress_texts() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind("progress ", 0) == 0) out.push_back(e.substr(9));
        return out;
    }

    std::vector<std::string> events;
    ConnectionResultPtr result;
    BarListPtr spot_bars, futures_bars;
};

// Starts a worker with a recorder; cancels and joins it on the way out, whatever the test did.
struct WorkerRun {
    explicit WorkerRun(std::unique_ptr<IBKRConnectionWorker> w) : worker(std::move(w)), rec(*worker) { worker->start(); }
    ~WorkerRun() { stop(); }
    bool until(const std::string& event, int ms = 15000) { return wait_until([&] { return rec.has(event); }, ms); }
    void stop() {
        if (!worker) return;
        worker->cancel();
        if (!worker->wait(15000)) ADD_FAILURE() << "the worker did not stop";
        wait_until([&] { return rec.has("finished"); }, 5000);
    }
    std::unique_ptr<IBKRConnectionWorker> worker;
    WorkerRecorder rec;
};

// True when `wanted` occurs in `seen` in this order (other entries may come between).
inline bool in_order(const std::vector<std::string>& seen, const std::vector<std::string>& wanted) {
    std::size_t j = 0;
    for (const auto& s : seen) {
        if (j < wanted.size() && s == wanted[j]) ++j;
    }
    return j == wanted.size();
}

}  // namespace pelko::test
