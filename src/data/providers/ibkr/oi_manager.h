#pragma once
// The raw feed's open interest: the rule for one side (known or unknown, never a guessed 0), the
// reading of a strike's tickers, the day's store (`OIManager`) and the reuse of the day file's
// ladder at connect.
//
// Threads: the free functions are pure and any thread may call them. `OIManager` is written on
// the GUI thread; its ladder is published copy-on-write as an immutable shared map, so a reader on
// any thread (the data worker) holds a whole ladder and never sees a half-updated entry. Its
// expiration sits behind its own mutex. `complete_oi` runs on the thread that owns the TWS client.

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/oi_prep.h"
#include "contract/feed_contract.h"
#include "data/todays_oi_source.h"
#include "data/providers/ibkr/tws/ticker.h"

namespace pelko {

namespace tws {
class TwsClient;
}
struct OiFetchArgs;

// The side keys of an entry, call first; every walk over the sides takes this order.
inline constexpr std::array<const char*, 2> OI_SIDES = {"call_oi", "put_oi"};
// The entry of a strike a map lacks: both sides unknown.
inline const StrikeOi UNKNOWN_ENTRY{};

// The side as the store holds it: the value when known, else UNKNOWN_OI.
double oi_value(double value);
double oi_value(const std::optional<double>& value);
// Numerically equal, or both unknown.
bool _same_oi(double a, double b);
// A known incoming reading wins; an unknown never erases a known one.
double _merged_side(double previous, double incoming);

// One strike's entry as a fetch reads it off the tickers; the greeks are present only when the
// fetch asked for them (0.0 meaning "not priced"), and a merged entry lacks a greek no pass priced.
struct OiEntry {
    double call_oi = UNKNOWN_OI;
    double put_oi = UNKNOWN_OI;
    std::optional<double> call_iv;
    std::optional<double> call_gamma;
    std::optional<double> put_iv;
    std::optional<double> put_gamma;

    double side(std::size_t i) const { return i == 0 ? call_oi : put_oi; }
    double& side(std::size_t i) { return i == 0 ? call_oi : put_oi; }
};

// Strike to entry in insertion order (the fetch's passes walk it in the order strikes came in).
class FetchedOi final {
public:
    using Row = std::pair<double, OiEntry>;

    FetchedOi() = default;
    explicit FetchedOi(const OiData& ladder);

    bool empty() const { return _rows.empty(); }
    std::size_t size() const { return _rows.size(); }
    const OiEntry* find(double strike) const;
    bool contains(double strike) const { return find(strike) != nullptr; }
    // Replaces the strike's entry where it stands, else appends it.
    void put(double strike, OiEntry entry);
    std::vector<Row>::const_iterator begin() const { return _rows.begin(); }
    std::vector<Row>::const_iterator end() const { return _rows.end(); }
    std::vector<double> strikes() const;
    // The two sides of every strike, as the store and the day file take them.
    OiData to_oi_data() const;

private:
    std::vector<Row> _rows;
};

// --- readings off tickers --------------------------------------------------------------------

// The open interest a ticker carries for its own side ("C" reads callOpenInterest, anything else
// putOpenInterest), or none when nothing (or only a placeholder) was delivered.
std::optional<double> _side_oi(const tws::Ticker& ticker, const std::string& right);
// One strike's entry read off its two tickers; a null ticker reads as nothing delivered.
OiEntry _ticker_entry(const tws::Ticker* call_ticker, const tws::Ticker* put_ticker, bool extract_greeks);
// A delivered model implied volatility above 0.
bool _priced(const tws::Ticker& ticker);
// Known sides and their percentage of all sides (two per strike); (0, 0.0) for an empty map.
std::pair<int, double> _side_coverage(const FetchedOi& oi_data);
std::pair<int, double> _side_coverage(const OiData& oi_data);

// --- the day's store --------------------------------------------------------------------------

class OIManager final {
public:
    using OiDataPtr = std::shared_ptr<const OiData>;

    explicit OIManager(std::shared_ptr<TodaysOiSource> history_manager = nullptr);

    // The one way open interest enters the store; returns the number of sides that changed. A
    // delivery naming another expiration than the held one replaces the ladder; one naming none
    // merges into whatever is held.
    int merge_oi(const OiData& incoming, const std::optional<std::string>& expiration);
    // Readings off the live lines: merged like any delivery; a change tells on_oi_complete.
    int absorb_live_oi(const OiData& readings, const std::optional<std::string>& expiration);
    // Today's ladder from the day file; true when it had any, also when nothing changed.
    bool pre_load_from_history();
    // At least one side of one strike known (a known 0 counts).
    bool has_oi_data() const;

    // The ladder as published: immutable, replaced whole on every change. Any thread.
    OiDataPtr oi_data() const { return _oi_data.load(); }
    std::optional<std::string> current_expiration() const;

    // Told, synchronously on the GUI thread, when live readings changed at least one side.
    std::function<void()> on_oi_complete;

private:
    void _notify_oi_changed();

    std::shared_ptr<TodaysOiSource> _history;
    std::atomic<OiDataPtr> _oi_data;
    mutable std::mutex _expiration_lock;
    std::optional<std::string> _current_expiration;
};

// --- reusing the day file's ladder at connect --------------------------------------------------

struct OiReuseVerdict {
    bool reusable = false;
    std::string reason;
};

// Whether the day file's ladder may seed this connect, and why (for the log).
OiReuseVerdict day_file_oi_reusable(const OiData& held, const std::optional<std::string>& held_expiration,
                                    const std::string& expiration, double spot);
// The ring strikes, in ring order, of which the day file does not know both sides.
std::vector<double> strikes_to_complete(const OiData& held, const std::vector<double>& ring_strikes);
// Fetches exactly those strikes and merges them into a copy of the day file's ladder; returns
// `held` itself when the ring is fully known (no line opened, nothing logged). `held` is never
// changed. Errors of the fetch reach the caller.
std::shared_ptr<const OiData> complete_oi(tws::TwsClient& ib, const std::shared_ptr<const OiData>& held,
                                          const std::vector<double>& ring_strikes, const std::string& expiration,
                                          const std::string& symbol, int multiplier,
                                          const std::string& trading_class, const OiFetchArgs& args);

}  // namespace pelko
