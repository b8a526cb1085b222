#pragma once
// The connect-time open-interest fetch: TWS sends open interest only on a streaming line with
// generic tick 101, so each batch of strikes gets temporary lines for the sides TWS lists, waits
// for each side's own tick (the wait counted from when the last line request left the socket,
// however long the pacing held it), reads one entry per strike and cancels every line before it
// returns. A side TWS does not list gets no line and stays unknown. Around the batches: a retry
// pass over the strikes a batch missed, a coverage test with an extended pass below 85 % of
// sides, and the merge of a later pass into an earlier one.
//
// Threads: everything runs on the thread that owns the TWS client; its event loop runs only
// inside the client's sleep and waiting calls made here, and the tickers' update handlers run
// there too. Nothing built here is shared until it is returned.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/providers/ibkr/oi_manager.h"

namespace pelko {

namespace tws {
class TwsClient;
}

inline constexpr int OI_BATCH_SIZE = 25;
inline constexpr double OI_MAX_WAIT_SEC = 8.0;
inline constexpr double OI_STALL_THRESHOLD_SEC = 1.5;
inline constexpr double OI_RETRY_WAIT_SEC = 5.0;
inline constexpr int OI_MIN_COVERAGE_PCT = 85;

// The fetch's waits, in seconds of the client's clock; tests shrink them.
struct OiFetchTiming {
    double check_interval = 0.1;                     // one step of the open-interest wait
    double stall_threshold = OI_STALL_THRESHOLD_SEC;  // no progress for this long ends the wait
    double greeks_max_wait = 5.0;
    double greeks_step = 0.25;
    double greeks_share = 0.8;                       // share of strikes priced that ends it early
    double first_wait = OI_MAX_WAIT_SEC;             // longest wait of a first-pass batch
    double retry_wait = OI_RETRY_WAIT_SEC;           // retry pass; the extended pass waits 1.5 times
    double retry_pause = 0.5;                        // loop runs before the retry pass
    double extended_pause = 1.0;                     // and before the extended pass
};

// What every batch is given beside its strikes.
struct OiFetchArgs {
    std::function<bool()> is_cancelled;  // true once the connect is cancelled; may be empty
    std::string currency = "USD";
    bool is_fop = false;
    std::string fop_exchange;
    std::string opt_exchange = "SMART";
    bool extract_greeks = false;
    OiFetchTiming timing;
};

// Percent 0..100 and a message.
using OiProgress = std::function<void(int, const std::string&)>;

struct OiPassResult {
    FetchedOi oi_data;
    std::vector<double> missing_strikes;  // lines that failed to open, then sides unanswered
};

// One batch over temporary lines; see the file head. Every line it opens is cancelled before
// it returns, also when a wait or the extraction throws.
OiPassResult fetch_oi_from_ibkr(tws::TwsClient& ib, const std::vector<double>& strikes, const std::string& expiration,
                                const std::string& symbol, int multiplier, const std::string& trading_class,
                                double max_wait, const OiFetchArgs& args);

// One pass: the strikes in consecutive batches of `batch_size` (at least 1), progress reported at
// the start of each batch within `progress_range`.
OiPassResult _fetch_batched(tws::TwsClient& ib, const std::vector<double>& strikes, const std::string& expiration,
                            const std::string& symbol, int multiplier, const std::string& trading_class,
                            int batch_size, double max_wait, const OiFetchArgs& args, const OiProgress& on_progress,
                            std::pair<int, int> progress_range);

// A later pass merged into an earlier one: known later sides win, an unknown never erases a known
// side, a greek the later pass did not price keeps the earlier value.
void merge_fetched_oi(FetchedOi& target, const FetchedOi& source);

// The whole fetch: first pass, retry pass, coverage test and extended pass. An empty map means
// no open interest at all (nothing listed, nothing answered, disconnected or cancelled).
FetchedOi fetch_oi_with_retry(tws::TwsClient& ib, const std::vector<double>& all_strikes, const std::string& expiration,
                              const std::string& symbol, int multiplier, const std::string& trading_class,
                              const OiFetchArgs& args = {}, const OiProgress& on_progress = {},
                              int batch_size = OI_BATCH_SIZE);

}  // namespace pelko
