#pragma once
// A scripted option chain for FakeTws: listed calls and puts of one expiration, each with the
// open interest (and, if wanted, model implied volatility) its line answers on subscription, plus
// readers of the fake's message log (lines open at once, cancels, order of requests, messages per
// sliding second). Index options by default; futures options with a ChainKind of their own.

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/providers/ibkr/fake_tws.h"
#include "data/providers/ibkr/tws/contract.h"

namespace pelko::test {

inline constexpr int TICK_CALL_OI = 27, TICK_PUT_OI = 28, TICK_MODEL_GREEKS = 13;
inline const std::string CHAIN_SYMBOL = "SPX";
inline const std::string CHAIN_CLASS = "SPXW";
inline const std::string CHAIN_EXPIRY = "20250103";

// What the chain's contracts are listed as.
struct ChainKind {
    std::string symbol = CHAIN_SYMBOL;
    std::string sec_type = "OPT";
    std::string exchange = "SMART";
    std::string trading_class = CHAIN_CLASS;
    std::string multiplier = "100";
    std::string expiry = CHAIN_EXPIRY;
};

struct ChainSide {
    bool listed = true;
    std::optional<std::string> oi;  // the side's own open-interest tick, none: never answers
    std::optional<std::string> iv;  // model implied volatility, none: never priced
    std::vector<FakeTick> extra;    // further ticks sent first
};

inline std::string strike_key(double strike) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, strike);
    (void)ec;
    return std::string(buf, p);
}

class ChainScript final {
public:
    explicit ChainScript(ChainKind kind = {}) : _kind(std::move(kind)) {}

    // Adds one side of a strike with its answer.
    ChainScript& side(double strike, const std::string& right, ChainSide s) {
        if (s.listed) {
            FakeContract c;
            c.conId = _next_id++;
            c.symbol = _kind.symbol;
            c.secType = _kind.sec_type;
            c.lastTradeDateOrContractMonth = _kind.expiry;
            c.strike = strike;
            c.right = right;
            c.exchange = _kind.exchange;
            c.tradingClass = _kind.trading_class;
            c.multiplier = _kind.multiplier;
            script.contracts.push_back(c);
        }
        std::vector<FakeTick> ticks = s.extra;
        if (s.oi) {
            FakeTick t;
            t.kind = FakeTick::Kind::size;
            t.tickType = right == "C" ? TICK_CALL_OI : TICK_PUT_OI;
            t.value = *s.oi;
            ticks.push_back(t);
        }
        if (s.iv) {
            FakeTick t;
            t.kind = FakeTick::Kind::option;
            t.tickType = TICK_MODEL_GREEKS;
            t.greeks = {*s.iv, "0.5", "10", "0", "0.002", "1.5", "-3", "5900"};
            ticks.push_back(t);
        }
        if (!ticks.empty()) script.market[_kind.symbol + "|" + strike_key(strike) + "|" + right] = ticks;
        return *this;
    }
    // Both sides answering with the given open interest.
    ChainScript& strike(double strike, std::optional<std::string> call_oi, std::optional<std::string> put_oi) {
        side(strike, "C", ChainSide{true, std::move(call_oi), std::nullopt, {}});
        return side(strike, "P", ChainSide{true, std::move(put_oi), std::nullopt, {}});
    }

    FakeTws::Script script;

private:
    ChainKind _kind;
    int _next_id = 1000;
};

// The most market-data lines the client held open at once, by the fake's log.
inline int max_open_lines(const std::vector<ClientMessage>& log) {
    int open = 0, most = 0;
    std::map<std::string, bool> live;
    for (const ClientMessage& m : log) {
        if (m.name == "reqMktData") {
            if (!live[m.get("reqId")]) ++open;
            live[m.get("reqId")] = true;
        } else if (m.name == "cancelMktData" && live[m.get("reqId")]) {
            live[m.get("reqId")] = false;
            --open;
        }
        most = std::max(most, open);
    }
    return most;
}

// The most client messages that arrived within any `window` seconds (both ends included), by
// the fake's arrival stamps; the handshake is not a message.
inline int peak_messages_per_window(const std::vector<ClientMessage>& log, double window = 1.0) {
    std::vector<double> at;
    for (const ClientMessage& m : log)
        if (m.name != "handshake") at.push_back(m.arrival);
    std::sort(at.begin(), at.end());
    int most = 0;
    for (std::size_t i = 0, j = 0; i < at.size(); ++i) {
        if (j < i) j = i;
        while (j < at.size() && at[j] <= at[i] + window) ++j;
        most = std::max(most, static_cast<int>(j - i));
    }
    return most;
}

// Lines requested and never cancelled, by the fake's log.
inline int lines_left_open(const std::vector<ClientMessage>& log) {
    std::map<std::string, int> live;
    for (const ClientMessage& m : log) {
        if (m.name == "reqMktData") live[m.get("reqId")] = 1;
        if (m.name == "cancelMktData") live[m.get("reqId")] = 0;
    }
    int n = 0;
    for (const auto& [id, v] : live) n += v;
    return n;
}

}  // namespace pelko::test
