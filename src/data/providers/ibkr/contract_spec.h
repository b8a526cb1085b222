#pragma once
// The broker-only half of each instrument: the routing of its underlying, option chain, paired
// futures and volatility index, read once from the shipped "data/providers/ibkr/contracts.json"
// and keyed by the catalogue id. Symbols, currencies and trading hours stay in the instrument
// catalogue; these records hold only what the broker's API needs.
//
// The registry is filled by its one load and never changed afterwards; its records are
// immutable and shared, so any thread reads them without a lock. The process registry is
// created once even when two threads ask for it at the same time.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelko {

// The underlying's contract: an index, a stock or fund, or (standalone futures) the futures
// contract itself.
struct IbkrIndexContract {
    std::string exchange;
    // "IND", "STK" or "FUT"; callers treat every other value as an index.
    std::string sec_type = "IND";
    std::optional<int> multiplier;
    // Listed contract months (1..12) of a futures underlying, in the file's order.
    std::optional<std::vector<int>> expiration_months;
    int rollover_days_before_expiry = 8;
    // "third_friday", "month_end" or "biz_days_before_25th".
    std::string expiry_rule = "third_friday";
    // How far the broker's delayed data lags real time.
    int delayed_minutes = 15;

    bool operator==(const IbkrIndexContract&) const = default;
};

// The option chain's routing.
struct IbkrOptionsContract {
    std::string trading_class;
    // Half-width in index points of the streamed strike window (unlimited line budget).
    double subscription_range = 0.0;
    // Half-width in index points of the band whose open interest is fetched at connect.
    double oi_range = 0.0;
    std::string exchange = "SMART";

    bool operator==(const IbkrOptionsContract&) const = default;
};

// The futures contract paired with an index instrument (its symbol comes from the catalogue).
// Paired futures always follow the third-Friday rule.
struct IbkrFuturesContract {
    std::string exchange;
    std::string currency = "USD";
    int multiplier = 0;
    std::vector<int> expiration_months;
    int rollover_days_before_expiry = 0;

    bool operator==(const IbkrFuturesContract&) const = default;
};

struct IbkrVolIndexContract {
    std::string exchange;

    bool operator==(const IbkrVolIndexContract&) const = default;
};

// One instrument's complete contract specification.
struct IbkrContractSpec {
    IbkrIndexContract index;
    IbkrOptionsContract options;
    std::optional<IbkrFuturesContract> futures;
    std::optional<IbkrVolIndexContract> volatility_index;

    bool operator==(const IbkrContractSpec&) const = default;
};

using IbkrContractSpecPtr = std::shared_ptr<const IbkrContractSpec>;

// The file's path relative to the resource folder.
inline constexpr const char* CONTRACTS_FILE = "data/providers/ibkr/contracts.json";

// An entry of the file that cannot become a spec; the text names the cause (the key, for a
// missing one).
class ContractSpecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds one spec from one entry of the file's "contracts" object.
IbkrContractSpec _parse_spec(const nlohmann::ordered_json& data);

class IbkrContractRegistry final {
public:
    // Loads `file` once. No failure reaches the caller: a missing or broken file leaves the
    // registry empty, a bad entry leaves only that instrument out; each is logged.
    explicit IbkrContractRegistry(const std::filesystem::path& file);
    IbkrContractRegistry(const IbkrContractRegistry&) = delete;
    IbkrContractRegistry& operator=(const IbkrContractRegistry&) = delete;

    // The spec stored under the id, the same object on every call; none (silently) otherwise.
    IbkrContractSpecPtr get(std::string_view instrument_id) const;
    bool contains(std::string_view instrument_id) const;
    // Ids in the file's order.
    std::vector<std::string> ids() const;
    std::size_t size() const { return _specs.size(); }
    // The load has run (always true once constructed; the file is never read again).
    bool initialized() const { return _initialized; }

private:
    void _load(const std::filesystem::path& file);

    std::map<std::string, IbkrContractSpecPtr, std::less<>> _specs;
    std::vector<std::string> _order;
    bool _initialized = false;
};

// The process registry over get_resource_path(CONTRACTS_FILE), created and loaded on the first
// call; never fails.
const IbkrContractRegistry& get_contract_registry();

// Registers the process registry with the provider factory, which lists on the raw feed only the
// instruments that have a spec. main() calls it at start-up.
void register_contract_registry_with_factory();

}  // namespace pelko
