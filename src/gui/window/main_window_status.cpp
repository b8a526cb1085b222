// MainWindow: the live status line's composition, the days-to-expiry label and the drift gauge's
// payload. What the line says when, and the recording notes, are the status line's (status_line.h).

#include "gui/window/main_window.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "contract/futures_converter.h"
#include "core/market_time.h"
#include "gui/ui_constants.h"
#include "managers/data_coordinator.h"

namespace pelko {

namespace {

// Builds the live status line from the session's current inputs and packs drift values into the
// gauge's payload. _update_live_status collects text parts in a vector: the first becomes the main
// text, the rest are joined into the detail, and both go to update_status in the status bar code.
// Small helpers word the parts and return a fallback or an empty string for input they can't use.
// The line is composed afresh on each call, so nothing here has to be reset when the session
// changes.
constexpr std::array<const char*, 12> MONTH_ABBR = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The futures month code of a two-digit month ("12" -> "Z"); "?" for anything else.
std::string month_code(std::string_view mm) {
    static constexpr std::array<const char*, 12> CODES = {"F", "G", "H", "J", "K", "M",
                                                          "N", "Q", "U", "V", "X", "Z"};
    // Lets only digits through to the arithmetic below. "00" and "13" to "19" still pass here and
    // are stopped by the range check. "12" gives 1 * 10 + 2 = 12, so index 11, "Z".
    if (mm.size() != 2 || mm[0] < '0' || mm[0] > '1' || mm[1] < '0' || mm[1] > '9') return "?";
    const int m = (mm[0] - '0') * 10 + (mm[1] - '0');
    return (m >= 1 && m <= 12) ? CODES[static_cast<std::size_t>(m - 1)] : "?";
}

// Four intraday phases share one wording. A phase not listed reads as unknown rather than as open
// or closed.
std::string market_status_text(std::string_view phase) {
    if (phase == "CLOSED") return "Market closed";
    if (phase == "PRE_MARKET") return "Pre-market";
    if (phase == "POST_MARKET") return "Post-market";
    if (phase == "OVERNIGHT") return "Overnight session";
    if (phase == "EARLY" || phase == "MIDDAY" || phase == "AFTERNOON" || phase == "POWER_HOUR") return "Market open";
    return "Market status unknown";
}

}  // namespace

std::string day_text(TradingDay day) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                       static_cast<unsigned>(day.day()));
}

// An empty result means there is nothing to show, and the caller tests for that. "20250321" with
// three days left gives "3DTE (Mar21)": characters 4 and 5 are "03", so index 2, and characters 6
// and 7 are the day.
std::string dte_label(const std::optional<std::string>& expiration, std::optional<UtcTime> at,
                      const MarketSession& session) {
    if (!expiration) return {};
    const std::optional<int> days = days_to_expiry(Expiration(*expiration), Moment(at), SessionRef(session));
    if (!days) return {};
    // days_to_expiry read the text as a date already: the month and day digits are valid.
    const int month = std::stoi(expiration->substr(4, 2));
    return fmt::format("{}DTE ({}{})", *days, MONTH_ABBR[static_cast<std::size_t>(month - 1)], expiration->substr(6, 2));
}

void MainWindow::_update_live_status(std::optional<std::string> reason, std::optional<UtcTime> frame_time) {
    // A close asking about rows unwritten goes on once they have landed.
    _close_question->rows_may_have_landed();
    // Comes after the close question's call, which has to run even when no session is open.
    if (!_session) return;
    const InstrumentConfig& instrument = _session->instrument();
    const MarketSession& session = instrument.market_session();
    const LiveStatusInputs in = _session->live_status_inputs();
    std::vector<std::string> parts;
    // The first part must be the data status: the inserts at begin() + 1 and parts.front() below
    // rely on it.
    parts.push_back(in.delayed ? "Delayed Update" : "Live Update");
    parts.push_back(market_status_text(get_market_phase(session)));

    const std::optional<std::string>& local_symbol = in.futures_local_symbol;
    const std::optional<std::string>& contract_month = in.futures_contract_month;
    // Once a futures quote has a symbol or a month, the standalone branch is not tried, even if
    // neither yields a part. An empty local symbol falls through to the contract month.
    if (futures_enabled && in.has_futures_quote && (local_symbol || contract_month)) {
        if (local_symbol && !local_symbol->empty()) {
            parts.push_back("Converted = " + *local_symbol);
        } else if (contract_month && contract_month->size() >= 6) {
            const std::string root = instrument.has_futures() ? instrument.futures()->symbol() : "?";
            // "202512" with root "R" gives "RZ25": month "12" maps to "Z" and characters 2 and 3
            // are the year. The size check above keeps both substr calls in range.
            parts.push_back("Converted = " + root + month_code(std::string_view(*contract_month).substr(4, 2)) +
                            contract_month->substr(2, 2));
        }
    } else if (instrument.is_standalone_futures()) {
        const std::optional<std::string>& symbol = in.active_contract_symbol;
        if (symbol && !symbol->empty()) parts.push_back("Contract = " + *symbol);
    }

    const std::optional<std::string>& expiration = in.oi_expiration;
    if (const std::string label = dte_label(expiration, std::nullopt, session); !label.empty()) parts.push_back(label);

    if (reason) {
        std::optional<UtcTime> resumes;
        // Only a closed day gets a resume time; for other reasons it stays unset.
        if (*reason == unfit::DAY_CLOSED) resumes = next_session_start(Moment(frame_time), SessionRef(session)).utc;
        // The reason goes in at index 1 and the notes then go in at the same index, so the final
        // order is data status, notes, reason, market phase, contract, expiry.
        parts.insert(parts.begin() + 1,
                     unfit_frame_text(*reason, expiration.value_or(std::string()), resumes) + " - not recorded");
    }
    // The recording note right after the data status, the store's lasting notes after it.
    const std::vector<std::string> notes = _status_line->recording_notes(in);
    parts.insert(parts.begin() + 1, notes.begin(), notes.end());

    std::string detail;
    // Starts at 1 because the first part travels separately; update_status puts the separator
    // between the two.
    for (std::size_t i = 1; i < parts.size(); ++i) detail += (i > 1 ? " - " : "") + parts[i];
    // The market phase is always among the parts, so the detail is never empty and the "LIVE" tag
    // is not dropped by status_text.
    update_status(parts.front(), detail, "LIVE");
}

// A drift already in the snapshot wins, even when the other prices are missing. Otherwise it is
// derived, and nullopt tells the caller there is no drift to show.
std::optional<DriftInfo> drift_info_from_snapshot(std::optional<double> futures_drift,
                                                  std::optional<FuturesTransform> transform,
                                                  std::optional<double> spot, std::optional<double> futures_price,
                                                  bool pending) {
    std::optional<double> drift = futures_drift;
    if (!drift) {
        // A zero price counts as missing, so it can't produce a drift the size of the whole price.
        if (!transform || !spot || !futures_price || *spot == 0.0 || *futures_price == 0.0) return std::nullopt;
        // Positive when the future trades above the converted index: a spot that converts to 5040
        // against a future at 5042.5 gives 2.5.
        drift = *futures_price - transform->to_display(*spot);
    }
    DriftInfo info;
    info.drift_display = *drift;
    info.abs_bps = IndexToFuturesConverter::drift_bps(drift, futures_price);
    info.level = std::string(IndexToFuturesConverter::drift_level(info.abs_bps));
    info.pending_update = pending;
    return info;
}

}  // namespace pelko
