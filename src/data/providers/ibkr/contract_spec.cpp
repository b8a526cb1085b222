/*
 * Reads the broker's contract file into immutable specs and answers lookups by instrument id.
 * `_load` parses the text once and passes each entry to `_parse_spec`, which checks the sections
 * and then lets one reader per section check the types and copy the values out. Every reader
 * signals a bad value by throwing through `reject`; `_load` catches that per entry, so a failure
 * ends as a log line and not at the caller. The process registry is built on the first call of
 * `get_contract_registry`, and the provider factory receives only a yes/no lookup on it.
 */
#include "data/providers/ibkr/contract_spec.h"

#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <system_error>

#include "data/providers/factory.h"
#include "core/logger.h"
#include "core/resource_path.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

using Json = nlohmann::ordered_json;

Logger contracts_log() { return get_logger("data.providers.ibkr.contract_spec"); }

// Being [[noreturn]] lets a reader such as `as_int` end in a rejection without a return value
// after it.
[[noreturn]] void reject(const std::string& why) { throw ContractSpecError(why); }

// The value under `key`, none when the key is missing or holds null (a null takes a default's place).
const Json* find_value(const Json& section, const char* key) {
    // The pointer refers into the caller's JSON, so it is valid only as long as that document; the
    // readers copy the value out at once.
    auto it = section.find(key);
    if (it == section.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& require(const Json& section, const char* key) {
    const Json* v = find_value(section, key);
    if (v == nullptr) reject(std::string("missing key '") + key + "'");
    return *v;
}

// The file's JSON types are checked here so that a text where a number belongs fails at load,
// naming the key, instead of deep inside a connect.
std::string as_text(const Json& v, const char* key) {
    if (!v.is_string()) reject(std::string("'") + key + "' must be text");
    return v.get<std::string>();
}

// Accepts whole floats too: 50.0 becomes 50, while 50.5 is rejected. An integer outside the range
// of int matches neither return and falls through to the same rejection.
int as_int(const Json& v, const char* key) {
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max()) return static_cast<int>(i);
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        // The range is tested before the cast because converting a double that does not fit into
        // int is undefined behaviour.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
    }
    reject(std::string("'") + key + "' must be an integer");
}

double as_number(const Json& v, const char* key) {
    // The type test must come first: `get<double>` on text would throw the JSON library's own
    // error, which does not name the key.
    if (!v.is_number() || !std::isfinite(v.get<double>())) reject(std::string("'") + key + "' must be a number");
    return v.get<double>();
}

std::vector<int> as_months(const Json& v) {
    if (!v.is_array()) reject("'expiration_months' must be a list of months");
    std::vector<int> months;
    months.reserve(v.size());
    for (const auto& m : v) {
        // Stricter than `as_int`: a month written as 3.0 is rejected. The file's order and any
        // repeats are kept, and an empty list passes.
        if (!m.is_number_integer() || m.get<std::int64_t>() < 1 || m.get<std::int64_t>() > 12)
            reject("'expiration_months' must hold month numbers 1-12");
        months.push_back(static_cast<int>(m.get<std::int64_t>()));
    }
    return months;
}

// A section that must be an object.
const Json& section(const Json& data, const char* key) {
    // Looks the key up directly and not through `find_value`, so a null is reported as "must be an
    // object" and not as a missing key.
    auto it = data.find(key);
    if (it == data.end()) reject(std::string("missing key '") + key + "'");
    if (!it->is_object()) reject(std::string("section '") + key + "' must be an object");
    return *it;
}

// An optional section: missing, null or any empty value means "not there"; anything else must
// be a non-empty object.
const Json* optional_section(const Json& data, const char* key) {
    auto it = data.find(key);
    if (it == data.end() || it->is_null()) return nullptr;
    const Json& v = *it;
    // Decides by type what counts as empty: {}, [], "", false and 0 all drop the section. A value
    // such as true or 5 is not empty, goes on to the object test and rejects the whole entry.
    const bool empty = (v.is_object() || v.is_array() || v.is_string()) ? v.empty()
                       : v.is_boolean()                                 ? !v.get<bool>()
                       : v.is_number()                                  ? v.get<double>() == 0.0
                                                                        : false;
    if (empty) return nullptr;
    if (!v.is_object()) reject(std::string("section '") + key + "' must be an object");
    return &v;
}

IbkrIndexContract parse_index(const Json& s) {
    IbkrIndexContract c;
    c.exchange = as_text(require(s, "exchange"), "exchange");
    // Optional keys only overwrite the defaults the struct already holds, so a missing or null
    // `rollover_days_before_expiry` stays 8. A value that is present with the wrong type still
    // rejects the entry.
    if (const Json* v = find_value(s, "sec_type")) c.sec_type = as_text(*v, "sec_type");
    if (const Json* v = find_value(s, "multiplier")) c.multiplier = as_int(*v, "multiplier");
    if (auto it = s.find("expiration_months"); it != s.end()) c.expiration_months = as_months(*it);  // null rejects
    if (const Json* v = find_value(s, "rollover_days_before_expiry"))
        c.rollover_days_before_expiry = as_int(*v, "rollover_days_before_expiry");
    if (const Json* v = find_value(s, "expiry_rule")) c.expiry_rule = as_text(*v, "expiry_rule");
    if (const Json* v = find_value(s, "delayed_minutes")) c.delayed_minutes = as_int(*v, "delayed_minutes");
    return c;
}

IbkrOptionsContract parse_options(const Json& s) {
    IbkrOptionsContract c;
    c.trading_class = as_text(require(s, "trading_class"), "trading_class");
    c.subscription_range = as_number(require(s, "subscription_range"), "subscription_range");
    c.oi_range = as_number(require(s, "oi_range"), "oi_range");
    if (const Json* v = find_value(s, "exchange")) c.exchange = as_text(*v, "exchange");
    return c;
}

IbkrFuturesContract parse_futures(const Json& s) {
    IbkrFuturesContract c;
    c.exchange = as_text(require(s, "exchange"), "exchange");
    if (const Json* v = find_value(s, "currency")) c.currency = as_text(*v, "currency");
    c.multiplier = as_int(require(s, "multiplier"), "multiplier");
    // Months and rollover days are required here, unlike for the index section, where both may be
    // left out.
    c.expiration_months = as_months(require(s, "expiration_months"));
    c.rollover_days_before_expiry = as_int(require(s, "rollover_days_before_expiry"), "rollover_days_before_expiry");
    return c;
}

std::string read_text(const fs::path& file) {
    // Binary mode hands the parser the file's bytes unchanged. An empty file gives an empty text,
    // which the parser then refuses; `_load` catches that like the errors thrown here.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + file.string());
    return text.str();
}

}  // namespace

IbkrContractSpec _parse_spec(const Json& data) {
    if (!data.is_object()) reject("entry must be an object");
    // Sections first, then their keys, so the error names the first failure in file-format order.
    const Json& index = section(data, "index");
    const Json& options = section(data, "options");
    const Json* futures = optional_section(data, "futures");
    const Json* vol = optional_section(data, "volatility_index");

    IbkrContractSpec spec;
    spec.index = parse_index(index);
    spec.options = parse_options(options);
    if (futures) spec.futures = parse_futures(*futures);
    if (vol) spec.volatility_index = IbkrVolIndexContract{as_text(require(*vol, "exchange"), "exchange")};
    return spec;
}

IbkrContractRegistry::IbkrContractRegistry(const fs::path& file) { _load(file); }

void IbkrContractRegistry::_load(const fs::path& file) {
    auto log = contracts_log();
    _initialized = true;  // whatever happens below, the file is not read again
    std::error_code ec;
    // This test stands outside the try block, so it uses the `exists` overload that reports
    // through `ec` and does not throw. The empty path is what `get_contract_registry` passes when
    // the resource lookup failed.
    if (file.empty() || !fs::exists(file, ec)) {
        log->error("[IBKR_CONTRACTS] File not found: {}", file.string());
        return;
    }
    try {
        const Json root = Json::parse(read_text(file));
        if (!root.is_object()) throw std::runtime_error("the top level is not an object");
        auto it = root.find("contracts");
        // A file without "contracts" is no error: the registry stays empty and the log reports 0
        // specs.
        if (it != root.end() && !it->is_object()) throw std::runtime_error("'contracts' is not an object");
        if (it != root.end()) {
            for (const auto& [id, entry] : it->items()) {
                // The inner try keeps a bad entry away from the outer catch, which would end the
                // loop and lose the entries after it.
                try {
                    auto spec = std::make_shared<const IbkrContractSpec>(_parse_spec(entry));
                    // An id joins `_order` only when the map took it, so both hold the same ids;
                    // the map sorts them, `_order` keeps the file's sequence.
                    if (_specs.emplace(id, std::move(spec)).second) _order.push_back(id);
                } catch (const std::exception& e) {
                    log->error("[IBKR_CONTRACTS] Failed to parse {}: {}", id, e.what());
                }
            }
        }
        log->info("[IBKR_CONTRACTS] Loaded {} contract specs", _specs.size());
    } catch (const std::exception& e) {
        log->error("[IBKR_CONTRACTS] Load error: {}", e.what());
    }
}

IbkrContractSpecPtr IbkrContractRegistry::get(std::string_view instrument_id) const {
    // The map's `std::less<>` comparator allows a search by string_view without building a string.
    auto it = _specs.find(instrument_id);
    return it == _specs.end() ? nullptr : it->second;
}

bool IbkrContractRegistry::contains(std::string_view instrument_id) const { return _specs.find(instrument_id) != _specs.end(); }

std::vector<std::string> IbkrContractRegistry::ids() const { return _order; }

const IbkrContractRegistry& get_contract_registry() {
    static const IbkrContractRegistry registry([]() -> fs::path {
        // An exception leaving the initializer would leave the static unset and make the next call
        // start over. Turning it into an empty path lets construction finish with an empty
        // registry.
        try {
            return get_resource_path(CONTRACTS_FILE);
        } catch (const std::exception& e) {
            contracts_log()->error("[IBKR_CONTRACTS] Load error: {}", e.what());
            return {};
        }
    }());
    return registry;
}

void register_contract_registry_with_factory() {
    // Registering reads no file: the registry is created when the outer function is called. The
    // lookup may keep a plain pointer because the registry is a static that lives until program
    // exit.
    register_raw_contract_registry([] {
        const IbkrContractRegistry* registry = &get_contract_registry();
        return ContractSpecLookup([registry](std::string_view id) { return registry->contains(id); });
    });
}

}  // namespace pelko
