#pragma once
// The instrument catalogue: immutable value records describing each tradable instrument, and the
// registry that loads them once from instrument_profiles.json (with a built-in SPX fallback).
//
// Records are immutable: every field is private and read through an accessor of the same name, so
// no field can be assigned; a whole record variable can still be rebound to another record.
// Records compare by all their fields and hash by the same fields (std::hash specialisations
// below), so a MarketSession can key a cache.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelko {

// Timing of an instrument's primary exchange. Every time text is "HH:MM" wall-clock time in
// `timezone`; nothing is checked here, a bad value surfaces where the clock reads it.
//
// A default-constructed MarketSession is New York's regular session WITH an electronic session
// starting at 18:00 the evening before, and no early closes. That is deliberately not the same as
// handing the market clock no session at all: "no session" means the plain US equity session
// (09:30-16:00, no evening start, US early closes at 13:00). Callers that mean "US equities" pass
// std::nullopt to the clock rather than MarketSession{}.
class MarketSession final {
public:
    MarketSession() = default;
    explicit MarketSession(std::string timezone, std::string open_time = "09:30",
                           std::string close_time = "16:00", double trading_hours = 6.5,
                           std::string holiday_calendar = "US", std::string session_start = "18:00",
                           std::optional<std::string> early_close = std::nullopt);

    const std::string& timezone() const { return _timezone; }
    const std::string& open_time() const { return _open_time; }
    const std::string& close_time() const { return _close_time; }
    // Length of the regular session in hours, as stated (not derived from open and close).
    double trading_hours() const { return _trading_hours; }
    const std::string& holiday_calendar() const { return _holiday_calendar; }
    // Start of the electronic session; may lie on the evening before the trading day.
    const std::string& session_start() const { return _session_start; }
    // Close on the calendar's early-close days; none means no early closes.
    const std::optional<std::string>& early_close() const { return _early_close; }

    bool operator==(const MarketSession&) const = default;
    std::size_t hash_value() const noexcept;

private:
    std::string _timezone = "America/New_York";
    std::string _open_time = "09:30";
    std::string _close_time = "16:00";
    double _trading_hours = 6.5;
    std::string _holiday_calendar = "US";
    std::string _session_start = "18:00";
    std::optional<std::string> _early_close;
};

// The underlying: an index, an ETF or, for a standalone futures instrument, the contract itself.
class IndexConfig final {
public:
    explicit IndexConfig(std::string symbol, std::string currency = "USD",
                         std::optional<std::string> yahoo_symbol = std::nullopt,
                         std::optional<std::string> gexbot_ticker = std::nullopt);

    const std::string& symbol() const { return _symbol; }
    const std::string& currency() const { return _currency; }
    const std::optional<std::string>& yahoo_symbol() const { return _yahoo_symbol; }
    // Without one the instrument is not offered on the pre-computed feed.
    const std::optional<std::string>& gexbot_ticker() const { return _gexbot_ticker; }

    bool operator==(const IndexConfig&) const = default;
    std::size_t hash_value() const noexcept;

private:
    std::string _symbol;
    std::string _currency;
    std::optional<std::string> _yahoo_symbol;
    std::optional<std::string> _gexbot_ticker;
};

// Facts of the option chain.
class OptionsConfig final {
public:
    OptionsConfig(std::string underlying_symbol, int multiplier, double strike_step,
                  std::vector<int> expiration_days = {0, 1, 2, 3, 4});

    const std::string& underlying_symbol() const { return _underlying_symbol; }
    int multiplier() const { return _multiplier; }
    double strike_step() const { return _strike_step; }
    // Expiry weekdays, 0 = Monday .. 6 = Sunday, in the order given.
    const std::vector<int>& expiration_days() const { return _expiration_days; }

    // Decimal places needed to print strikes on this step's grid (0..10).
    int strike_decimals() const;

    bool operator==(const OptionsConfig&) const = default;
    std::size_t hash_value() const noexcept;

private:
    std::string _underlying_symbol;
    int _multiplier;
    double _strike_step;
    std::vector<int> _expiration_days;
};

// The futures contract paired with an index, by symbol only (routing lives in contracts.json).
class FuturesConfig final {
public:
    explicit FuturesConfig(std::string symbol);

    const std::string& symbol() const { return _symbol; }

    bool operator==(const FuturesConfig&) const = default;
    std::size_t hash_value() const noexcept;

private:
    std::string _symbol;
};

// The instrument's dedicated volatility index.
class VolatilityIndexConfig final {
public:
    explicit VolatilityIndexConfig(std::string symbol,
                                   std::optional<std::string> yahoo_symbol = std::nullopt);

    const std::string& symbol() const { return _symbol; }
    const std::optional<std::string>& yahoo_symbol() const { return _yahoo_symbol; }

    bool operator==(const VolatilityIndexConfig&) const = default;
    std::size_t hash_value() const noexcept;

private:
    std::string _symbol;
    std::optional<std::string> _yahoo_symbol;
};

// One instrument of the catalogue.
class InstrumentConfig final {
public:
    InstrumentConfig(std::string id, std::string description, MarketSession market_session,
                     IndexConfig index, OptionsConfig options, std::string category = "index",
                     std::optional<FuturesConfig> futures = std::nullopt,
                     std::optional<VolatilityIndexConfig> volatility_index = std::nullopt);

    // The catalogue key ("SPX"): what the rest of the program stores to name an instrument.
    const std::string& id() const { return _id; }
    const std::string& description() const { return _description; }
    const MarketSession& market_session() const { return _market_session; }
    const IndexConfig& index() const { return _index; }
    const OptionsConfig& options() const { return _options; }
    // "index", "etf" or "future"; any other value is carried unchanged.
    const std::string& category() const { return _category; }
    const std::optional<FuturesConfig>& futures() const { return _futures; }
    const std::optional<VolatilityIndexConfig>& volatility_index() const { return _volatility_index; }

    bool has_futures() const { return _futures.has_value(); }
    // A futures contract traded by itself; the category must be exactly "future".
    bool is_standalone_futures() const { return _category == "future"; }
    bool has_volatility_index() const { return _volatility_index.has_value(); }
    // "$", "€", "£", "¥", "CHF" for the known codes; any other code is shown as itself.
    std::string currency_symbol() const;

    // "InstrumentConfig(SPX: SPX/ES)"; an instrument without futures ends in "/—)".
    std::string to_string() const;

    bool operator==(const InstrumentConfig&) const = default;
    std::size_t hash_value() const noexcept;

private:
    std::string _id;
    std::string _description;
    MarketSession _market_session;
    IndexConfig _index;
    OptionsConfig _options;
    std::string _category;
    std::optional<FuturesConfig> _futures;
    std::optional<VolatilityIndexConfig> _volatility_index;
};

std::string to_string(const InstrumentConfig& instrument);
std::ostream& operator<<(std::ostream& out, const InstrumentConfig& instrument);

// The catalogue file's name, looked up in the resource folder.
inline constexpr const char* INSTRUMENTS_FILE = "instrument_profiles.json";

// The built-in SPX instrument used whenever the catalogue file yields nothing.
InstrumentConfig fallback_instrument();

// The instrument catalogue, in file order. Loaded once at construction and never changed; no
// failure leaves it empty and none reaches the caller (each is logged, the fallback takes over).
// Read-only after construction, so any thread may read it without a lock.
class InstrumentRegistry final {
public:
    // Loads the catalogue from `catalogue_file` (tests build private registries this way).
    explicit InstrumentRegistry(const std::filesystem::path& catalogue_file);
    InstrumentRegistry(const InstrumentRegistry&) = delete;
    InstrumentRegistry& operator=(const InstrumentRegistry&) = delete;

    // The instrument with exactly this id; any other id logs a warning and gives the default
    // instrument, else the first in catalogue order.
    const InstrumentConfig& get(std::string_view instrument_id) const;
    const InstrumentConfig& get_default() const;
    // All ids in catalogue order (a fresh copy).
    std::vector<std::string> list_all() const;
    bool contains(std::string_view instrument_id) const;
    const std::string& default_id() const { return _default_id; }
    std::size_t size() const { return _instruments.size(); }

    using const_iterator = std::vector<InstrumentConfig>::const_iterator;
    const_iterator begin() const { return _instruments.cbegin(); }
    const_iterator end() const { return _instruments.cend(); }

private:
    void load_instruments(const std::filesystem::path& catalogue_file);
    void load_hardcoded_fallback();
    void store(InstrumentConfig instrument);

    std::vector<InstrumentConfig> _instruments;                 // catalogue order
    std::unordered_map<std::string, std::size_t> _positions;    // id -> index in _instruments
    std::string _default_id = "SPX";
};

// The process-wide registry, built (and its file read) on the first call, also when two threads
// ask at once; main() calls it early so the catalogue loads before any window exists.
const InstrumentRegistry& get_registry();

}  // namespace pelko

template <>
struct std::hash<pelko::MarketSession> {
    std::size_t operator()(const pelko::MarketSession& v) const noexcept { return v.hash_value(); }
};
template <>
struct std::hash<pelko::IndexConfig> {
    std::size_t operator()(const pelko::IndexConfig& v) const noexcept { return v.hash_value(); }
};
template <>
struct std::hash<pelko::OptionsConfig> {
    std::size_t operator()(const pelko::OptionsConfig& v) const noexcept { return v.hash_value(); }
};
template <>
struct std::hash<pelko::FuturesConfig> {
    std::size_t operator()(const pelko::FuturesConfig& v) const noexcept { return v.hash_value(); }
};
template <>
struct std::hash<pelko::VolatilityIndexConfig> {
    std::size_t operator()(const pelko::VolatilityIndexConfig& v) const noexcept { return v.hash_value(); }
};
template <>
struct std::hash<pelko::InstrumentConfig> {
    std::size_t operator()(const pelko::InstrumentConfig& v) const noexcept { return v.hash_value(); }
};
