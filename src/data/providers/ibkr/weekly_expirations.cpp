/*
 * Picks the option expirations to follow, starting from a given one, and finds a later futures
 * month when the current one has no options. Instruments that are not standalone futures are
 * served from the calendar alone; standalone futures use the chains TWS lists, then probe single
 * dates if those fall short. The results gather in a map keyed by YYYYMMDD text, whose key order
 * is date order. The lookups on TWS wait for replies, so run them on the client's thread, outside
 * loop callbacks.
 */
#include "data/providers/ibkr/weekly_expirations.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <map>

#include <fmt/format.h>

#include "data/providers/ibkr/futures_rollover.h"
#include "data/providers/ibkr/tws/tws_client.h"
#include "core/logger.h"
#include "core/market_time.h"

namespace pelko {
namespace {

Logger weekly_log() { return get_logger("data.providers.ibkr.connection_worker"); }

// Stands in for the step of a chain with fewer than two strikes, so that a chain with a real,
// finer grid wins the comparison for the same expiration.
constexpr double SINGLE_STRIKE_STEP = 999.0;
constexpr int NEXT_CONTRACT_MONTHS = 2;

std::string yyyymmdd(const date::year_month_day& d) {
    return fmt::format("{:04d}{:02d}{:02d}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                       static_cast<unsigned>(d.day()));
}

// ISO numbers run from Monday 1 to Sunday 7, so Monday gives (1 + 6) % 7 = 0 and Sunday (7 + 6) %
// 7 = 6. The configured expiration days are compared with this numbering.
int iso_weekday0(const date::year_month_day& d) {
    // 0 = Monday.
    return static_cast<int>((date::weekday(date::sys_days(d)).iso_encoding() + 6) % 7);
}

// Smaller of the first and the last gap of the strikes in reply order.
double chain_step(const std::vector<double>& strikes) {
    if (strikes.size() < 2) return SINGLE_STRIKE_STEP;
    const std::size_t n = strikes.size();
    // Strikes 90, 95, 100, 110 have end gaps of 5 and 10 and give 5; gaps in the middle are not
    // looked at.
    return std::min(strikes[1] - strikes[0], strikes[n - 1] - strikes[n - 2]);
}

}  // namespace

// Builds log text such as [('20300315', 'A'), ('20300318', 'B')]; no pairs give [].
std::string expiration_pairs_text(const ExpirationClasses& pairs) {
    std::string out = "[";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) out += ", ";
        out += "('" + pairs[i].first + "', '" + pairs[i].second + "')";
    }
    return out + "]";
}

ExpirationClasses discover_weekly_expirations(tws::TwsClient& ib, const InstrumentConfig& instrument,
                                              const IbkrContractSpec& spec, const std::string& dte0_expiration,
                                              int fop_con_id, int count, const std::string& dte0_trading_class) {
    const std::string default_tc = dte0_trading_class.empty() ? spec.options.trading_class : dte0_trading_class;
    // The starting expiration goes in first, and emplace never overwrites, so it keeps this
    // trading class even if a chain lists the same date under another one.
    std::map<std::string, std::string> exp_tc{{dte0_expiration, default_tc}};
    const date::year_month_day dte0_date = parse_expiration(dte0_expiration);
    const MarketSession& session = instrument.market_session();
    const auto candidate_at = [&](int offset) {
        return date::year_month_day(date::sys_days(dte0_date) + date::days(offset));
    };
    // Reads the map's size afresh on every call, so the loops below stop as soon as enough dates,
    // the starting one included, are in.
    const auto short_of = [&] { return static_cast<int>(exp_tc.size()) < count; };

    if (!instrument.is_standalone_futures()) {
        const auto& weekdays = instrument.options().expiration_days();
        for (int offset = 1; short_of() && offset <= WEEKLY_LOOKAHEAD_DAYS; ++offset) {
            const auto candidate = candidate_at(offset);
            if (std::find(weekdays.begin(), weekdays.end(), iso_weekday0(candidate)) == weekdays.end()) continue;
            if (!is_trading_date(candidate, session)) continue;
            exp_tc.emplace(yyyymmdd(candidate), spec.options.trading_class);
        }
    } else {
        std::vector<tws::OptionChain> chains;
        try {
            chains = _query_fop_chains(ib, instrument.options().underlying_symbol(), fop_con_id, spec.index.exchange);
            std::map<std::string, std::pair<std::string, double>> candidates;
            for (const tws::OptionChain& chain : chains) {
                const double step = chain_step(chain.strikes);
                for (const std::string& exp : chain.expirations) {
                    // Plain text comparison is enough here, because fixed-width YYYYMMDD strings
                    // sort by date.
                    if (exp < dte0_expiration) continue;
                    auto it = candidates.find(exp);
                    // The finest step wins an expiration listed by several chains; on a tie the
                    // chain that came first stays, as the comparison is strict.
                    if (it == candidates.end() || step < it->second.second) candidates[exp] = {chain.tradingClass, step};
                }
            }
            int taken = 0;
            for (const auto& [exp, tc_step] : candidates) {
                // Counts candidates looked at, not dates added. With count 3 and the starting date
                // among them, the map ends with 3 entries; if it is not listed, with 4, and the
                // final loop trims the last.
                if (taken++ >= count) break;
                exp_tc.emplace(exp, tc_step.first);
            }
        } catch (const std::exception& e) {
            // A failed query leaves `chains` empty, which also skips the probing below, so the
            // starting expiration is still returned.
            weekly_log()->warn("[WEEKLY_GEX] FOP expiration discovery failed: {}", e.what());
        }
        if (short_of() && !chains.empty()) {
            const tws::OptionChain* coarsest = nullptr;
            // Starts below the 0.0 used for a chain without an inferable step, so the first chain
            // is taken at least and `coarsest` is set before it is read.
            double coarsest_step = -1.0;
            for (const tws::OptionChain& chain : chains) {
                const double step = _infer_strike_step(chain.strikes).value_or(0.0);
                if (step > coarsest_step) {
                    coarsest_step = step;
                    coarsest = &chain;
                }
            }
            std::vector<double> sorted = coarsest->strikes;
            // Thrown outside the try blocks, so it reaches the caller instead of being logged.
            if (sorted.empty()) throw std::runtime_error("the coarsest option chain lists no strikes");
            std::sort(sorted.begin(), sorted.end());
            // The middle of the sorted list, the upper one for an even count: index 2 of 4
            // strikes.
            const double probe_strike = sorted[sorted.size() / 2];
            for (int offset = 1; short_of() && offset <= WEEKLY_LOOKAHEAD_DAYS; ++offset) {
                const auto candidate = candidate_at(offset);
                const std::string text = yyyymmdd(candidate);
                if (!is_trading_date(candidate, session) || exp_tc.count(text)) continue;
                try {
                    tws::Contract probe = tws::FuturesOption(instrument.options().underlying_symbol(), text,
                                                             probe_strike, "C", spec.index.exchange,
                                                             instrument.index().currency(), coarsest->multiplier);
                    ib.qualifyContracts(probe);
                    // An unknown contract comes back with conId 0 and no exception, so this test
                    // decides whether the date exists; the trading class is the one qualification
                    // filled in.
                    if (probe.conId != 0) exp_tc.emplace(text, probe.tradingClass);
                } catch (const std::exception& e) {
                    weekly_log()->debug("[WEEKLY_GEX] FOP qualify {}: {}", text, e.what());
                }
            }
        }
    }

    ExpirationClasses out;
    for (const auto& [exp, tc] : exp_tc) {
        // Keeps the earliest `count` dates; a count of zero or less gives an empty list, even
        // without the starting expiration.
        if (static_cast<int>(out.size()) >= count) break;
        out.emplace_back(exp, tc);
    }
    weekly_log()->info("[WEEKLY_GEX] Discovered {} expirations: {}", out.size(), expiration_pairs_text(out));
    return out;
}

// Tries the listed months after the active one, nearest first, and returns the first future with
// an expiration found, paired with that future's conId. Gives {0, none} when the active month is
// not in the list or no try succeeds.
std::pair<int, std::optional<FopExpiration>> try_next_fop_contract_months(
    tws::TwsClient& ib, const InstrumentConfig& instrument, const IbkrContractSpec& spec, const std::string& earliest,
    std::optional<date::year_month_day> as_of) {
    const IbkrIndexContract& idx = spec.index;
    const std::vector<int> months = idx.expiration_months.value_or(std::vector<int>{});
    const std::string current =
        get_active_contract_month_raw(months, idx.rollover_days_before_expiry, idx.expiry_rule, as_of);
    const int cur_year = std::stoi(current.substr(0, 4));
    const int cur_month = std::stoi(current.substr(4));
    const auto found = std::find(months.begin(), months.end(), cur_month);
    if (found == months.end()) return {0, std::nullopt};
    const int cur_idx = static_cast<int>(found - months.begin());
    const int n = static_cast<int>(months.size());
    for (int offset = 1; offset <= NEXT_CONTRACT_MONTHS; ++offset) {
        const int nxt_idx = (cur_idx + offset) % n;
        // An index that did not move forward has wrapped into the next year, which needs the
        // months in ascending order. With 3, 6, 9, 12 and 203012 active, offset 1 gives index 0
        // and 203103.
        const int nxt_year = nxt_idx <= cur_idx ? cur_year + 1 : cur_year;
        const std::string nxt_cm = fmt::format("{:04d}{:02d}", nxt_year, months[nxt_idx]);
        try {
            tws::Contract fut = tws::Future(instrument.index().symbol(), nxt_cm, idx.exchange,
                                            instrument.index().currency(),
                                            idx.multiplier ? std::to_string(*idx.multiplier) : std::string());
            ib.qualifyContracts(fut);
            if (fut.conId == 0) continue;
            auto result = find_fop_expiration(ib, instrument.options().underlying_symbol(), fut.conId, earliest,
                                              idx.exchange);
            if (result) {
                weekly_log()->info("[CONNECTION_WORKER] FOP: nearby contract ({}) has no options \u2014 using {} "
                                   "(conId={})",
                                   current, nxt_cm, fut.conId);
                return {fut.conId, result};
            }
        } catch (const std::exception& e) {
            // A failure costs only this month; the loop goes on to the next.
            weekly_log()->debug("[CONNECTION_WORKER] FOP next contract {}: {}", nxt_cm, e.what());
        }
    }
    return {0, std::nullopt};
}

}  // namespace pelko
