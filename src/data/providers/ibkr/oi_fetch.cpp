/*
 * Streams open interest for an option ladder in temporary batches and folds several passes into
 * one result. The outer fetch runs a first pass, a retry over missing strikes and, when too few
 * sides are known, an extended pass. Each pass cuts its strikes into batches, and a batch
 * qualifies contracts, opens lines, waits, reads entries and cancels. Update handlers report
 * answered sides to the waiting loop through one shared state per batch. A batch returns its
 * entries beside the strikes worth asking again, and that second list drives the retry. A lost
 * connection or a cancel ends the loops early.
 */
#include "data/providers/ibkr/oi_fetch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <tuple>

#include "data/providers/ibkr/tws/tws_client.h"
#include "core/literal.h"
#include "core/logger.h"

namespace pelko {

namespace {

Logger oi_log() { return get_logger("data.providers.ibkr.oi_manager"); }

std::string strike_text(double strike) { return literal(strike); }

// Asked before each batch, each strike and each wait step. With an empty `is_cancelled` only a
// lost connection stops the fetch; once the connection is gone the callback is not asked.
bool stopped(tws::TwsClient& ib, const OiFetchArgs& args) {
    return !ib.isConnected() || (args.is_cancelled && args.is_cancelled());
}

tws::Contract side_contract(const std::string& symbol, const std::string& expiration, double strike,
                            const std::string& right, int multiplier, const std::string& trading_class,
                            const OiFetchArgs& args) {
    const std::string mult = std::to_string(multiplier);
    if (args.is_fop) {
        return tws::FuturesOption(symbol, expiration, strike, right, args.fop_exchange, args.currency, mult,
                                  trading_class);
    }
    return tws::Option(symbol, expiration, strike, right, args.opt_exchange, args.currency, mult, trading_class);
}

// Which sides the wait expects and which have answered; shared with the update handler.
struct ReceivedState {
    std::mutex received_lock;
    // Ordered sets, because the subset test in the handler needs both ranges sorted the same way.
    // Sides match only on the exact strike value and the same right.
    std::set<std::pair<double, std::string>> expected_sides;
    std::set<std::pair<double, std::string>> received_sides;
    std::atomic<bool> all_received_event{false};
};

// One strike with its open lines. It keeps its own contract copies because cancelling a line needs
// the contract again. A side without a line has a null ticker, and its handler number then means
// nothing.
struct OpenStrike {
    double strike = 0.0;
    tws::Contract call_contract, put_contract;
    std::shared_ptr<tws::Ticker> call_ticker, put_ticker;
    int call_handler = 0, put_handler = 0;
};

}  // namespace

// Works in stages: qualify, open lines, wait until the requests are written, wait for open
// interest, wait for greeks if asked, read the entries, cancel. A strike can be in both `oi_data`
// and `missing_strikes`: a half-answered one keeps its known side and is still listed for a retry.
OiPassResult fetch_oi_from_ibkr(tws::TwsClient& ib, const std::vector<double>& strikes, const std::string& expiration,
                                const std::string& symbol, int multiplier, const std::string& trading_class,
                                double max_wait, const OiFetchArgs& args) {
    const OiFetchTiming& timing = args.timing;
    if (!ib.isConnected()) return {{}, strikes};

    // Each handler copies this shared pointer, so the state lives as long as a ticker still holds
    // a handler.
    auto state = std::make_shared<ReceivedState>();
    const auto on_ticker_update = [state](tws::Ticker& ticker) {
        try {
            const tws::Contract& c = ticker.contract();
            if (!_side_oi(ticker, c.right)) return;  // only the side's own field counts
            std::lock_guard lock(state->received_lock);
            state->received_sides.emplace(c.strike, c.right);
            if (std::includes(state->received_sides.begin(), state->received_sides.end(),
                              state->expected_sides.begin(), state->expected_sides.end())) {
                state->all_received_event.store(true);
            }
        } catch (...) {
            // Never into the client's dispatch.
        }
    };

    // Contracts, call before put; the storage stays put so qualification can fill it in place.
    std::vector<std::pair<double, std::pair<tws::Contract, tws::Contract>>> strike_contracts;
    strike_contracts.reserve(strikes.size());
    for (double strike : strikes) {
        if (!ib.isConnected()) break;
        strike_contracts.push_back({strike,
                                    {side_contract(symbol, expiration, strike, "C", multiplier, trading_class, args),
                                     side_contract(symbol, expiration, strike, "P", multiplier, trading_class, args)}});
    }
    if (strike_contracts.empty()) return {{}, strikes};

    // Pointers are taken only after the last push_back above: growing the vector could move the
    // contracts and leave these pointers dangling. Qualification fills in `conId` through them,
    // which the filter below reads.
    std::vector<tws::Contract*> to_qualify;
    for (auto& [strike, pair] : strike_contracts) {
        to_qualify.push_back(&pair.first);
        to_qualify.push_back(&pair.second);
    }
    try {
        ib.qualifyContracts(to_qualify);
    } catch (const std::exception& e) {
        oi_log()->warn("[OI_FETCH] Batch qualification failed: {}, falling back to per-strike", e.what());
        for (auto& [strike, pair] : strike_contracts) {
            try {
                ib.qualifyContracts(std::vector<tws::Contract*>{&pair.first, &pair.second});
            } catch (const std::exception&) {
                // The strike stays without ids and is left out below.
            }
        }
    }

    std::vector<const std::pair<double, std::pair<tws::Contract, tws::Contract>>*> qualified;
    for (const auto& row : strike_contracts) {
        if (row.second.first.conId > 0 || row.second.second.conId > 0) qualified.push_back(&row);
    }
    const std::size_t skipped = strike_contracts.size() - qualified.size();
    if (skipped > 0) {
        oi_log()->info("[OI_FETCH] Skipped {} non-existent strikes, {} qualified", skipped, qualified.size());
    }
    // No strike goes into the missing list here, so the caller starts no retry; it reads an empty
    // map with an empty missing list as nothing listed.
    if (qualified.empty()) return {};

    OiPassResult result;
    std::vector<OpenStrike> tickers;
    // Runs on both error paths and at the normal end. Each step swallows its own error, so that
    // one failing line does not keep the later ones from being cancelled.
    const auto cleanup = [&] {
        for (OpenStrike& s : tickers) {
            for (auto [ticker, handler, contract] : {std::tuple{s.call_ticker.get(), s.call_handler, &s.call_contract},
                                                     std::tuple{s.put_ticker.get(), s.put_handler, &s.put_contract}}) {
                if (!ticker) continue;  // a side that got no line
                try {
                    ticker->remove_update_handler(handler);
                } catch (...) {
                }
                try {
                    ib.cancelMktData(*contract);
                } catch (...) {
                }
            }
        }
    };
    // Lines opened before an error (the cancel check may throw) are cancelled all the same.
    try {
        for (const auto* row : qualified) {
            if (stopped(ib, args)) break;
            OpenStrike open;
            open.strike = row->first;
            open.call_contract = row->second.first;
            open.put_contract = row->second.second;
            // Points into `open`, so it must not be used after `open` is moved into `tickers`.
            std::vector<const tws::Contract*> opened;
            try {
                for (const tws::Contract* c : {&open.call_contract, &open.put_contract}) {
                    // A side TWS does not list gets no line: it stays unknown.
                    if (c->conId <= 0) continue;
                    std::shared_ptr<tws::Ticker> t = ib.reqMktData(*c, "101", false, false);
                    // Noted before the handler is added, so that a throw from `add_update_handler`
                    // still gets the line cancelled.
                    opened.push_back(c);
                    const int id = t->add_update_handler(on_ticker_update);
                    if (c->right == "C") {
                        open.call_ticker = std::move(t);
                        open.call_handler = id;
                    } else {
                        open.put_ticker = std::move(t);
                        open.put_handler = id;
                    }
                }
            } catch (const std::exception& e) {
                oi_log()->debug("[OI_FETCH] Subscription failed for {}: {}", strike_text(open.strike), e.what());
                // Undoes the half-opened strike here, because `cleanup` knows only the strikes
                // already in `tickers`. The strike then counts as missing and the loop goes on
                // with the next.
                for (const auto& t : {std::pair{open.call_ticker, open.call_handler},
                                      std::pair{open.put_ticker, open.put_handler}}) {
                    if (t.first) t.first->remove_update_handler(t.second);
                }
                for (const tws::Contract* c : opened) {
                    try {
                        ib.cancelMktData(*c);
                    } catch (const std::exception&) {
                    }
                }
                result.missing_strikes.push_back(open.strike);
                continue;
            }
            {
                std::lock_guard lock(state->received_lock);
                // Only sides with a line are expected; waiting for an unlisted one would hold the
                // batch to its full time.
                for (const tws::Contract* c : opened) state->expected_sides.emplace(open.strike, c->right);
            }
            tickers.push_back(std::move(open));
        }
    } catch (...) {
        cleanup();
        throw;
    }
    if (tickers.empty()) return result;
    // The waits count from when the lines are out: pacing may hold the last requests of a batch
    // for a second or more, and their sides cannot answer before they leave.
    const std::uint64_t last_request = ib.queued_messages();

    double elapsed = 0.0;
    try {
        std::size_t expected_count = 0;
        {
            std::lock_guard lock(state->received_lock);
            expected_count = state->expected_sides.size();
        }
        std::size_t last_count = 0;
        bool stalling = false;
        double stall_start = 0.0;
        // Time spent here is not added to `elapsed`, so paced requests do not eat into `max_wait`.
        // The loop has no time limit of its own: it ends when the last request is written, all
        // sides have answered or the fetch is stopped.
        while (ib.written_messages() < last_request && !stopped(ib, args) && !state->all_received_event.load()) {
            ib.sleep(timing.check_interval);
        }
        while (elapsed < max_wait) {
            if (stopped(ib, args)) break;
            ib.sleep(timing.check_interval);
            elapsed += timing.check_interval;
            std::size_t current_count = 0;
            {
                std::lock_guard lock(state->received_lock);
                current_count = state->received_sides.size();
            }
            if (state->all_received_event.load()) {
                oi_log()->debug("[OI_FETCH] All {} sides received in {:.1f}s", expected_count, elapsed);
                break;
            }
            // Stall detection starts only after a first answer; with no answer at all the batch
            // waits the full `max_wait`. With steps of 0.1 and a threshold of 1.5, a last new side
            // at 2.0 s sets the stall start at 2.1 s, and the wait ends at about 3.7 s. A new side
            // in between resets it.
            if (current_count > 0) {
                if (current_count > last_count) {
                    stalling = false;
                    last_count = current_count;
                } else if (!stalling) {
                    stalling = true;
                    stall_start = elapsed;
                } else if (elapsed - stall_start > timing.stall_threshold) {
                    oi_log()->debug("[OI_FETCH] Stall: {}/{} sides received, no progress for {}s", current_count,
                                    expected_count, literal(timing.stall_threshold));
                    break;
                }
            }
        }

        if (args.extract_greeks) {
            // The product is cut to a whole number but is at least 1: 12 strikes at a share of 0.8
            // give 9.6, so 9, and a single strike gives 0, raised to 1.
            const int target = std::max(1, static_cast<int>(timing.greeks_share * static_cast<double>(tickers.size())));
            double greeks_elapsed = 0.0;
            int iv_ready = 0;
            bool ready = false;
            bool interrupted = false;
            while (greeks_elapsed < timing.greeks_max_wait) {
                if (stopped(ib, args)) {
                    interrupted = true;
                    break;
                }
                ib.sleep(timing.greeks_step);
                greeks_elapsed += timing.greeks_step;
                iv_ready = static_cast<int>(std::count_if(tickers.begin(), tickers.end(), [](const OpenStrike& s) {
                    return (s.call_ticker && _priced(*s.call_ticker)) || (s.put_ticker && _priced(*s.put_ticker));
                }));
                if (iv_ready >= target) {
                    oi_log()->debug("[OI_FETCH] Greeks ready: {}/{} in {:.1f}s", iv_ready, tickers.size(),
                                    greeks_elapsed);
                    ready = true;
                    break;
                }
            }
            if (!ready && !interrupted) {
                oi_log()->warn("[OI_FETCH] Greeks timeout ({}s): {}/{} strikes have IV", literal(timing.greeks_max_wait),
                               iv_ready, tickers.size());
            }
        }

        std::set<std::pair<double, std::string>> expected;
        {
            std::lock_guard lock(state->received_lock);
            expected = state->expected_sides;
        }
        for (const OpenStrike& s : tickers) {
            OiEntry entry = _ticker_entry(s.call_ticker.get(), s.put_ticker.get(), args.extract_greeks);
            // Unknown counts as missing only on a side that had a line; a side TWS does not list
            // would stay unknown on each retry.
            const bool call_missing = expected.count({s.strike, "C"}) && !oi_is_known(entry.call_oi);
            const bool put_missing = expected.count({s.strike, "P"}) && !oi_is_known(entry.put_oi);
            if (call_missing || put_missing) result.missing_strikes.push_back(s.strike);
            // Stored even when a side is missing, so that the retry has the known side to merge
            // into.
            result.oi_data.put(s.strike, std::move(entry));
        }
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();

    const std::size_t n = result.oi_data.size();
    // Strikes whose subscription failed are missing but have no entry, so the two sizes cannot
    // simply be subtracted. With 25 strikes, 2 failed and 3 unanswered, `n` is 23, the missing
    // list holds 5, `missing_here` is 3, and 20/23 are logged as complete.
    std::size_t missing_here = 0;
    for (const auto& [strike, entry] : result.oi_data) {
        missing_here += std::find(result.missing_strikes.begin(), result.missing_strikes.end(), strike) !=
                        result.missing_strikes.end();
    }
    if (!result.missing_strikes.empty()) {
        oi_log()->info("[OI_FETCH] Done in {:.1f}s: {}/{} strikes complete (both sides), {} need retry", elapsed,
                       n - missing_here, n, result.missing_strikes.size());
    } else {
        oi_log()->debug("[OI_FETCH] Done in {:.1f}s: all {} strikes complete", elapsed, n);
    }
    if (args.extract_greeks && n > 0) {
        const auto iv_count = std::count_if(result.oi_data.begin(), result.oi_data.end(), [](const auto& row) {
            return row.second.call_iv.value_or(0.0) > 0.0 || row.second.put_iv.value_or(0.0) > 0.0;
        });
        oi_log()->info("[OI_FETCH] Greeks: {}/{} strikes have IV data", iv_count, n);
    }
    return result;
}

// Runs the batches one after another; a batch ends by cancelling its lines before the next opens
// its own. When stopped it returns the batches done so far, and strikes of batches not begun are
// in neither list.
OiPassResult _fetch_batched(tws::TwsClient& ib, const std::vector<double>& strikes, const std::string& expiration,
                            const std::string& symbol, int multiplier, const std::string& trading_class,
                            int batch_size, double max_wait, const OiFetchArgs& args, const OiProgress& on_progress,
                            std::pair<int, int> progress_range) {
    const std::size_t size = static_cast<std::size_t>(std::max(1, batch_size));
    // Rounds up: 90 strikes in batches of 25 give (90 + 24) / 25 = 4, the last batch with 15.
    const std::size_t n = (strikes.size() + size - 1) / size;
    OiPassResult out;
    for (std::size_t i = 0; i < n; ++i) {
        if (stopped(ib, args)) break;
        if (on_progress) {
            const auto [start, end] = progress_range;
            // Splits the range evenly and rounds down: four batches over 25 to 55 report 25, 32,
            // 40 and 47. The end value itself is not reported here.
            const int pct = start + static_cast<int>(static_cast<double>(i) / static_cast<double>(n) * (end - start));
            on_progress(pct, fmt::format("Fetching OI batch {}/{}...", i + 1, n));
        }
        const auto first = strikes.begin() + static_cast<std::ptrdiff_t>(i * size);
        const auto last = strikes.begin() + static_cast<std::ptrdiff_t>(std::min(strikes.size(), (i + 1) * size));
        OiPassResult batch = fetch_oi_from_ibkr(ib, std::vector<double>(first, last), expiration, symbol, multiplier,
                                                trading_class, max_wait, args);
        for (const auto& [strike, entry] : batch.oi_data) out.oi_data.put(strike, entry);
        out.missing_strikes.insert(out.missing_strikes.end(), batch.missing_strikes.begin(),
                                   batch.missing_strikes.end());
    }
    return out;
}

// Goes through the strikes of the later pass; strikes that only the earlier pass has are
// untouched, and new ones are added. An earlier known call of 120 with an unknown put, and a later
// unknown call with a put of 45, merge to 120 and 45.
void merge_fetched_oi(FetchedOi& target, const FetchedOi& source) {
    for (const auto& [strike, later] : source) {
        const OiEntry* found = target.find(strike);
        OiEntry merged = found ? *found : OiEntry{};
        // A greek of 0.0 means "not priced": it never overwrites an earlier price.
        for (auto [into, from] : {std::pair{&merged.call_iv, &later.call_iv}, std::pair{&merged.call_gamma, &later.call_gamma},
                                  std::pair{&merged.put_iv, &later.put_iv}, std::pair{&merged.put_gamma, &later.put_gamma}}) {
            if (from->has_value() && **from != 0.0) *into = *from;
        }
        for (std::size_t i = 0; i < OI_SIDES.size(); ++i) merged.side(i) = _merged_side(merged.side(i), later.side(i));
        target.put(strike, std::move(merged));
    }
}

// Later passes use batches capped at 15 and 10 strikes, and their results are merged in place into
// the first pass through `r`. The ladder is returned even when it stays below the coverage limit,
// as long as one side is known.
FetchedOi fetch_oi_with_retry(tws::TwsClient& ib, const std::vector<double>& all_strikes, const std::string& expiration,
                              const std::string& symbol, int multiplier, const std::string& trading_class,
                              const OiFetchArgs& args, const OiProgress& on_progress, int batch_size) {
    const OiFetchTiming& timing = args.timing;
    const auto report = [&](int pct, const std::string& message) {
        if (on_progress) on_progress(pct, message);
    };
    oi_log()->info("[OI_FETCH] Fetching OI for {} strikes in batches of {}", all_strikes.size(), batch_size);
    OiPassResult first = _fetch_batched(ib, all_strikes, expiration, symbol, multiplier, trading_class, batch_size,
                                        timing.first_wait, args, on_progress, {25, 55});
    FetchedOi& r = first.oi_data;
    oi_log()->info("[OI_FETCH] First pass: {} strikes, {} missing", r.size(), first.missing_strikes.size());
    // The empty missing list separates nothing listed from nothing answered. `stopped` is asked
    // too, because a cancelled first pass can also leave both empty.
    if (r.empty() && first.missing_strikes.empty() && !stopped(ib, args)) {
        oi_log()->info("[OI_FETCH] None of the {} strikes is listed for {}", all_strikes.size(), expiration);
        return {};
    }

    if (!first.missing_strikes.empty() && !stopped(ib, args)) {
        report(60, fmt::format("Retrying {} missing strikes...", first.missing_strikes.size()));
        ib.sleep(timing.retry_pause);
        OiPassResult retry = _fetch_batched(ib, first.missing_strikes, expiration, symbol, multiplier, trading_class,
                                            std::min(15, batch_size), timing.retry_wait, args, on_progress, {60, 75});
        merge_fetched_oi(r, retry.oi_data);
        if (!retry.missing_strikes.empty()) {
            oi_log()->warn("[OI_FETCH] {} strikes still missing after retry", retry.missing_strikes.size());
        } else {
            oi_log()->info("[OI_FETCH] Retry successful — all missing strikes recovered");
        }
    }

    // Still right after the extended pass, which asks only for strikes already in `r` and so adds
    // no rows.
    const std::size_t n = r.size();
    auto [known, pct] = _side_coverage(r);
    // Rows may exist with both sides unknown; an empty map is returned so that the caller does not
    // take them for open interest.
    if (known == 0) {
        oi_log()->warn(
            "[OI_FETCH] FAILED — {} strikes, no side answered. Check for competing TWS sessions or market data "
            "subscription.",
            n);
        return {};
    }

    // Measured in sides, two per strike: 100 strikes with 160 known sides are at 80 %, below 85,
    // and go on to the extended pass.
    if (pct < OI_MIN_COVERAGE_PCT && !stopped(ib, args)) {
        oi_log()->warn("[OI_FETCH] Low coverage ({:.1f}% of sides < {}%) — extended retry...", pct, OI_MIN_COVERAGE_PCT);
        report(80, fmt::format("Low OI coverage ({:.0f}%) — extended retry...", pct));
        std::vector<double> unknown;
        for (const auto& [strike, entry] : r) {
            if (!oi_is_known(entry.call_oi) || !oi_is_known(entry.put_oi)) unknown.push_back(strike);
        }
        if (!unknown.empty()) {
            ib.sleep(timing.extended_pause);
            OiPassResult extended = _fetch_batched(ib, unknown, expiration, symbol, multiplier, trading_class,
                                                   std::min(10, batch_size), timing.retry_wait * 1.5, args,
                                                   on_progress, {80, 95});
            const int known_before = known;
            merge_fetched_oi(r, extended.oi_data);
            std::tie(known, pct) = _side_coverage(r);
            if (known > known_before) {
                oi_log()->info("[OI_FETCH] Extended retry recovered {} sides", known - known_before);
            }
        }
    }

    oi_log()->info("[OI_FETCH] Complete — {} strikes, {}/{} sides known ({:.1f}%)", n, known, 2 * n, pct);
    report(100, fmt::format("OI loaded ({} strikes)", n));
    // A member of a local is not moved implicitly, so the move is spelled out; `r` refers to the
    // same map and must not be used after it.
    return std::move(first.oi_data);
}

}  // namespace pelko
