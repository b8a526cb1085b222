/*
 * Chooses an option expiration, either from the trading calendar alone or, for futures options,
 * from what TWS lists. The calendar path walks forward from the first live date to a wanted
 * weekday that trades. The futures path collects chains from the first exchange that answers,
 * prefers the class with the finest strikes on the requested date, then tries to qualify a probe
 * contract on likely dates, and last takes the nearest listed expiry. Dates travel as YYYYMMDD
 * text, so comparing the strings compares the dates.
 */
#include "data/providers/ibkr/expiry_discovery.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <date/date.h>
#include <fmt/format.h>

#include "data/providers/ibkr/strike_window.h"
#include "data/providers/ibkr/tws/tws_client.h"
#include "core/literal.h"
#include "core/logger.h"

namespace pelko {

namespace {

Logger options_log() { return get_logger("data.providers.ibkr.options_subscription"); }

// Indexed by `weekday_number`, so Monday must stay first.
constexpr const char* WEEKDAY_NAMES[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// ISO counts Monday as 1 to Sunday as 7; subtracting one gives 0 to 6, the numbering that
// `expiration_days` is matched against.
int weekday_number(const date::year_month_day& d) {
    return static_cast<int>(date::weekday(date::sys_days(d)).iso_encoding()) - 1;
}

std::string ymd_text(const date::year_month_day& d) {
    return fmt::format("{:04d}{:02d}{:02d}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                       static_cast<unsigned>(d.day()));
}

// The digit test comes first so that `stoi` never meets a sign, a blank or other text. `ok()` then
// refuses dates that do not exist, such as 20250230; both cases end in the same exception.
date::year_month_day parse_ymd(const std::string& text) {
    const bool digits = text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
        const date::year_month_day d{date::year(std::stoi(text.substr(0, 4))),
                                     date::month(static_cast<unsigned>(std::stoi(text.substr(4, 2)))),
                                     date::day(static_cast<unsigned>(std::stoi(text.substr(6, 2))))};
        if (d.ok()) return d;
    }
    throw std::invalid_argument(fmt::format("not a YYYYMMDD date: {}", literal(text)));
}

std::string step_text(const std::optional<double>& step) { return step ? literal(*step) : "None"; }

std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + literal(items[i]);
    return out + "]";
}

}  // namespace

// Built once, on the first call. COMEX and NYMEX point to each other, and each member of
// `CME_GROUP` points to all the other members.
const std::vector<std::pair<std::string, std::vector<std::string>>>& fop_exchange_fallbacks() {
    static const auto table = [] {
        std::vector<std::pair<std::string, std::vector<std::string>>> t{{"COMEX", {"NYMEX"}}, {"NYMEX", {"COMEX"}}};
        for (const std::string& member : CME_GROUP) {
            std::vector<std::string> others;
            for (const std::string& o : CME_GROUP)
                if (o != member) others.push_back(o);
            t.emplace_back(member, others);
        }
        return t;
    }();
    return table;
}

std::optional<std::string> nearest_expiration_date(const std::vector<int>& expiration_days, SessionRef session,
                                                   Moment now, const WallClock& clock) {
    const date::year_month_day floor = first_live_expiry_date(now, session, clock);
    // Fourteen days, the floor itself included, hold each weekday twice. With Fridays only, a
    // first Friday without trading is passed over and the second one is still found.
    for (int offset = 0; offset < 14; ++offset) {
        const date::year_month_day candidate{date::sys_days(floor) + date::days(offset)};
        const int wd = weekday_number(candidate);
        if (std::find(expiration_days.begin(), expiration_days.end(), wd) != expiration_days.end() &&
            is_trading_date(candidate, session)) {
            options_log()->info("[OPTIONS] Nearest expiration: {} ({}; first live date {})", ymd_text(candidate),
                                WEEKDAY_NAMES[wd], ymd_text(floor));
            return ymd_text(candidate);
        }
    }
    std::string days = "(";
    for (std::size_t i = 0; i < expiration_days.size(); ++i) days += (i ? ", " : "") + std::to_string(expiration_days[i]);
    // A single day is logged as (4,) and two days as (0, 4).
    days += expiration_days.size() == 1 ? ",)" : ")";
    options_log()->warn("[OPTIONS] No expiration on weekdays {} within two weeks of {}", days, ymd_text(floor));
    return std::nullopt;
}

// A failed request comes back as an empty list, the same as an exchange without chains, so the
// caller simply goes on to its next exchange.
std::vector<tws::OptionChain> _query_fop_chains(tws::TwsClient& ib, const std::string& symbol, int underlying_con_id,
                                                const std::string& exchange) {
    try {
        return ib.reqSecDefOptParams(symbol, exchange, "FUT", underlying_con_id);
    } catch (const std::exception& e) {
        options_log()->debug("[OPTIONS] reqSecDefOptParams({}): {}", exchange, e.what());
        return {};
    }
}

// Returns the most frequent gap between neighbouring strikes. For 5900, 5925, 5930, 5935, 5940 the
// gaps are 25, 5, 5, 5 and the step is 5. Fewer than three strikes, or no positive gap, give none.
// The list is taken by value because it is sorted here.
std::optional<double> _infer_strike_step(std::vector<double> strikes) {
    if (strikes.size() < 3) return std::nullopt;
    std::sort(strikes.begin(), strikes.end());
    std::vector<std::pair<double, int>> counts;  // in order first met
    for (std::size_t i = 1; i < strikes.size(); ++i) {
        // Gaps are compared with ==, so they are rounded first: in binary, 0.3 - 0.2 and 0.2 - 0.1
        // are not equal and would be counted apart.
        const double gap = detail::round_to(strikes[i] - strikes[i - 1], 4);
        // Skips the zero gap of a repeated strike, and a NaN as well.
        if (!(gap > 0.0)) continue;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == gap; });
        if (it == counts.end()) {
            counts.emplace_back(gap, 1);
        } else {
            ++it->second;
        }
    }
    if (counts.empty()) return std::nullopt;
    // `max_element` keeps the first of equal counts, so a tie goes to the gap met at the lower
    // strikes: 100, 105, 115 gives 5.
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return best->first;
}

// The date returned can be later than `earliest`. When no chain lists `earliest`, it must be a
// valid YYYYMMDD date, or `parse_ymd` throws to the caller.
std::optional<FopExpiration> find_fop_expiration(tws::TwsClient& ib, const std::string& symbol, int underlying_con_id,
                                                 const std::string& earliest, const std::string& exchange,
                                                 const std::string& currency) {
    std::vector<std::string> exchanges{exchange};
    // Every row for this exchange is read and its targets added once, so several rows merge
    // without asking an exchange twice.
    for (const auto& [from, to] : fop_exchange_fallbacks()) {
        if (from != exchange) continue;
        for (const std::string& e : to)
            if (std::find(exchanges.begin(), exchanges.end(), e) == exchanges.end()) exchanges.push_back(e);
    }
    // The empty name asks without an exchange filter and goes last, after all the named ones.
    if (std::find(exchanges.begin(), exchanges.end(), std::string()) == exchanges.end()) exchanges.emplace_back();

    std::string used_exchange = exchange;
    std::vector<tws::OptionChain> chains;
    for (const std::string& e : exchanges) {
        chains = _query_fop_chains(ib, symbol, underlying_con_id, e);
        if (chains.empty()) continue;
        // After a hit on the empty name, `used_exchange` keeps the requested exchange; it goes
        // into the probe contracts and into the result.
        if (!e.empty()) used_exchange = e;
        if (e != exchange) {
            options_log()->info("[OPTIONS] FOP {}: no chains on {}, found {} on {}", symbol, literal(exchange),
                                chains.size(), literal(e.empty() ? std::string("any-exchange") : e));
        }
        break;
    }
    if (chains.empty()) {
        options_log()->warn("[OPTIONS] No option chains for FOP {} (tried {}, conId={})", symbol, quoted_list(exchanges),
                            underlying_con_id);
        return std::nullopt;
    }
    std::string classes;
    for (std::size_t i = 0; i < chains.size() && i < 5; ++i) classes += (i ? ", " : "") + chains[i].tradingClass;
    options_log()->info("[OPTIONS] FOP chains for {} on {}: {} trading classes ({}...)", symbol, used_exchange,
                        chains.size(), classes);

    // `by_class` points into `chains`, which must not change from here on; it serves only the step
    // shown in log lines, and a later chain of the same class replaces an earlier one. `steps`
    // runs parallel to `chains` by index.
    std::map<std::string, const tws::OptionChain*> by_class;
    std::vector<std::optional<double>> steps;
    for (const tws::OptionChain& c : chains) {
        by_class[c.tradingClass] = &c;
        std::optional<std::string> nearest;
        for (const std::string& x : c.expirations)
            if (x >= earliest && (!nearest || x < *nearest)) nearest = x;
        steps.push_back(_infer_strike_step(c.strikes));
        options_log()->info("[OPTIONS] FOP chain tc={}: nearest={}, strikes={}, step={}, total_exps={}", c.tradingClass,
                            nearest.value_or("NONE"), c.strikes.size(), step_text(steps.back()), c.expirations.size());
    }
    const auto class_step = [&](const std::string& tc) -> std::optional<double> {
        const auto it = by_class.find(tc);
        return it == by_class.end() ? std::nullopt : _infer_strike_step(it->second->strikes);
    };

    // The finest known step among the chains listing `earliest`.
    std::optional<std::size_t> pick;
    for (std::size_t i = 0; i < chains.size(); ++i) {
        const auto& ex = chains[i].expirations;
        if (std::find(ex.begin(), ex.end(), earliest) == ex.end()) continue;
        // An unknown step gives way to any later candidate, a known one only to a strictly smaller
        // step. With steps none, 25, 5, 5 the pick moves to the second chain, then the third, and
        // stays there.
        if (!pick || !steps[*pick] || (steps[i] && *steps[i] < *steps[*pick])) pick = i;
    }
    if (pick) {
        options_log()->info("[OPTIONS] FOP expiration from chain: {} (tc={}, step={})", earliest,
                            chains[*pick].tradingClass, step_text(steps[*pick]));
        return FopExpiration{earliest, chains[*pick].tradingClass, used_exchange};
    }

    // No chain lists it: ask TWS to qualify a probe contract on the likely dates.
    const date::year_month_day first = parse_ymd(earliest);
    // From Friday 20250606 the next weekday is Monday 20250609 and the next Friday is 20250613.
    date::sys_days next_day = date::sys_days(first) + date::days(1);
    while (date::weekday(next_day) == date::Saturday || date::weekday(next_day) == date::Sunday) next_day += date::days(1);
    // C++ keeps the sign of a remainder, so Saturday gives (4 - 5) % 7 = -1; adding 7 makes it 6
    // days. A result of 0 means `earliest` is itself a Friday, and the step becomes a full week.
    int to_friday = ((4 - weekday_number(first)) % 7 + 7) % 7;
    if (to_friday == 0) to_friday = 7;
    const date::sys_days next_friday = date::sys_days(first) + date::days(to_friday);
    // From a Thursday the next weekday and the next Friday are the same date, so repeats are
    // dropped before anything is sent to TWS.
    std::vector<std::string> candidates;
    for (const std::string& c : {earliest, ymd_text(date::year_month_day(next_day)), ymd_text(date::year_month_day(next_friday))})
        if (std::find(candidates.begin(), candidates.end(), c) == candidates.end()) candidates.push_back(c);

    // Takes the chain with the widest step. An unknown step counts as 0 and loses to any known
    // one; on a tie the earlier chain stays.
    std::size_t probe = 0;
    for (std::size_t i = 1; i < chains.size(); ++i)
        if (steps[i].value_or(0.0) > steps[probe].value_or(0.0)) probe = i;
    std::vector<double> probe_strikes = chains[probe].strikes;
    // Without this check the middle element below would be read from an empty list. The throw is
    // outside the loop's try block, so it reaches the caller.
    if (probe_strikes.empty()) throw std::invalid_argument("probe chain " + chains[probe].tradingClass + " has no strikes");
    std::sort(probe_strikes.begin(), probe_strikes.end());
    // Picks an element and not an average, so the probe strike is one the chain lists: of 100,
    // 105, 110, 115 it takes 110.
    const double probe_strike = probe_strikes[probe_strikes.size() / 2];
    options_log()->info("[OPTIONS] FOP qualification candidates: {} (probe strike={})", quoted_list(candidates),
                        literal(probe_strike));
    for (const std::string& candidate : candidates) {
        // The try block sits inside the loop so that a candidate that fails only moves the search
        // to the next date.
        try {
            tws::FuturesOption contract(symbol, candidate, probe_strike, "C", used_exchange, currency,
                                        chains[probe].multiplier);
            ib.qualifyContracts(contract);
            // A contract id still at 0 means this candidate was not resolved. The trading class is
            // read only afterwards, because the probe was built without one.
            if (contract.conId != 0) {
                const std::string tc = contract.tradingClass;
                options_log()->info("[OPTIONS] FOP qualified: {} (tc={}, step={})", candidate, tc,
                                    step_text(class_step(tc)));
                return FopExpiration{candidate, tc, used_exchange};
            }
        } catch (const std::exception& e) {
            options_log()->debug("[OPTIONS] FOP qualify exp={}: {}", candidate, e.what());
        }
    }

    std::string best_expiry, best_class;
    for (const tws::OptionChain& c : chains) {
        for (const std::string& x : c.expirations) {
            // The strict comparison keeps the first chain that lists the nearest date; unlike the
            // pick above, the strike step plays no part here.
            if (x >= earliest && (best_expiry.empty() || x < best_expiry)) {
                best_expiry = x;
                best_class = c.tradingClass;
            }
        }
    }
    if (!best_expiry.empty() && !best_class.empty()) {
        options_log()->info("[OPTIONS] FOP {} not listed \u2014 using chain nearest: {} (tc={}, step={})", earliest,
                            best_expiry, best_class, step_text(class_step(best_class)));
        return FopExpiration{best_expiry, best_class, used_exchange};
    }
    options_log()->warn("[OPTIONS] No FOP expiration found for {}", symbol);
    return std::nullopt;
}

}  // namespace pelko
