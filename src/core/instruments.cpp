/*
 * Turns the JSON instrument catalogue into value records and answers lookups by id. Loading checks
 * the raw bytes, parses them, then reads the entries one at a time, so a faulty entry is logged
 * and skipped while a faulty file is replaced as a whole by one built-in SPX record. The registry
 * keeps its records in a vector in load order and a map from id to vector position, and the two
 * must change together. Lookups rely on loading having left at least one record.
 */
#include "core/instruments.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_reader.h"
#include "core/literal.h"
#include "core/logger.h"
#include "core/resource_path.h"

namespace pelko {

namespace {

using Json = nlohmann::ordered_json;

// UTF-8 bytes of the em dash, shown by to_string() in place of the futures symbol when an
// instrument has none.
constexpr const char* EM_DASH = "\xE2\x80\x94";

// A function-local static is built on first use, so the logger is ready even if a registry is
// created during static initialisation.
Logger& instruments_log() {
    static Logger logger = get_logger("core.instruments");
    return logger;
}

// The old seed feeds into the result, so the order of calls matters: the same values mixed in
// another order generally give another hash.
void hash_combine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Relies on std::hash<T>, so a record used as a field of another record needs its own
// specialisation.
template <typename T>
void hash_field(std::size_t& seed, const T& value) noexcept {
    hash_combine(seed, std::hash<T>{}(value));
}

// Overload resolution prefers this form for optionals because it is the more specialised template.
template <typename T>
void hash_field(std::size_t& seed, const std::optional<T>& value) noexcept {
    // An absent value hashes apart from any present one.
    hash_combine(seed, value ? std::hash<T>{}(*value) : 0x5bd1e995ULL);
    // Mixing in the presence flag keeps a present value whose hash equals the constant above from
    // following the same steps as an absent one.
    hash_combine(seed, value.has_value() ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Reading one catalogue entry.

// Ends the reading of one entry; the text is the reason logged after "Failed to parse <id>: ".
class EntryError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends the reading of the whole file ("Load error: <reason>").
class LoadError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A missing key is reported as the quoted key alone, so a lost symbol is logged as "Failed to
// parse <id>: 'symbol'"; a wrong type adds words after it.
std::string quoted(std::string_view key) { return "'" + std::string(key) + "'"; }

// A null pointer means the key is absent, while a key written as null gives a valid pointer to a
// null value; callers rely on that difference. The pointer refers into the parsed document and is
// valid only as long as that is.
const Json* member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A JSON value that stands for "nothing" where a nested object may be left out.
bool is_empty_value(const Json& value) {
    // Null, false, zero, "", [] and {} all count as nothing. The types left for the default branch
    // count as something, so the caller goes on to its own type check.
    switch (value.type()) {
        case Json::value_t::null: return true;
        case Json::value_t::boolean: return !value.get<bool>();
        case Json::value_t::number_integer: return value.get<std::int64_t>() == 0;
        case Json::value_t::number_unsigned: return value.get<std::uint64_t>() == 0;
        case Json::value_t::number_float: return value.get<double>() == 0.0;
        case Json::value_t::string: return value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return value.empty();
        default: return false;
    }
}

// Returns a reference into the entry, not a copy. A key written as null is present, so it fails as
// "not an object" rather than as missing.
const Json& required_object(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr) throw EntryError(quoted(key));
    if (!value->is_object()) throw EntryError(quoted(key) + " is not an object");
    return *value;
}

// Required text: absent is a fault; null or another type is refused as well, since every reader of
// these fields expects text.
std::string required_text(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr) throw EntryError(quoted(key));
    if (!value->is_string()) throw EntryError(quoted(key) + " is not text");
    return value->get<std::string>();
}

// The fallback covers only an absent key. A null is refused here, unlike in optional_text(), where
// it means none.
std::string text_or(const Json& object, std::string_view key, std::string fallback) {
    const Json* value = member(object, key);
    if (value == nullptr) return fallback;
    if (!value->is_string()) throw EntryError(quoted(key) + " is not text");
    return value->get<std::string>();
}

// Optional text: absent and null both mean none.
std::optional<std::string> optional_text(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_string()) throw EntryError(quoted(key) + " is not text");
    return value->get<std::string>();
}

// Accepts whole numbers as well as floats, so a strike step written as 5 is read as 5.0.
double number_value(const Json& value, std::string_view key) {
    if (!value.is_number()) throw EntryError(quoted(key) + " is not a number");
    return value.get<double>();
}

// Integers may be written as whole floats (100.0); anything else is refused.
int integer_value(const Json& value, std::string_view key) {
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
            return static_cast<int>(v);
        }
    } else if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return static_cast<int>(v);
    } else if (value.is_number_float()) {
        const double v = value.get<double>();
        // The finite and range tests come before the cast, because converting a double that does
        // not fit into int is undefined behaviour. 100.0 passes and becomes 100; 100.5 differs
        // from its floor and goes on to the error.
        if (std::isfinite(v) && v == std::floor(v) && v >= std::numeric_limits<int>::min() &&
            v <= std::numeric_limits<int>::max()) {
            return static_cast<int>(v);
        }
    }
    throw EntryError(quoted(key) + " is not an integer");
}

// An absent session gives the default record, but one written as null is refused, unlike null
// futures. Times, zone and calendar are taken as text with no check of their format.
MarketSession parse_session(const Json* session) {
    if (session == nullptr) return MarketSession{};
    if (!session->is_object()) throw EntryError("'market_session' is not an object");
    const Json& s = *session;
    std::string timezone = text_or(s, "timezone", "America/New_York");
    std::string open = text_or(s, "open", "09:30");
    std::string close = text_or(s, "close", "16:00");
    // Not derived from open and close: the default 6.5 matches 09:30 to 16:00, and an entry that
    // changes only those times still gets 6.5, so it should state its own trading_hours.
    double trading_hours = 6.5;
    if (const Json* v = member(s, "trading_hours")) trading_hours = number_value(*v, "trading_hours");
    std::string calendar = text_or(s, "holiday_calendar", "US");
    std::string session_start = text_or(s, "session_start", "18:00");
    std::optional<std::string> early_close = optional_text(s, "early_close");
    return MarketSession(std::move(timezone), std::move(open), std::move(close), trading_hours,
                         std::move(calendar), std::move(session_start), std::move(early_close));
}

// Reads the parts of an entry in a fixed order so that, of several faults, the same one is
// always the one reported.
InstrumentConfig parse_instrument(const std::string& id, const Json& entry) {
    // Must come first, since the lookups below assume an object.
    if (!entry.is_object()) throw EntryError("entry is not an object");

    const Json& index = required_object(entry, "index");
    const Json& options = required_object(entry, "options");

    const Json* futures = member(entry, "futures");
    // Treats an empty value as absent, so "futures": {} means no futures, whereas a non-empty
    // value of the wrong type, such as "ES", is still refused below.
    if (futures != nullptr && is_empty_value(*futures)) futures = nullptr;
    const Json* vol = member(entry, "volatility_index");
    if (vol != nullptr && is_empty_value(*vol)) vol = nullptr;

    MarketSession session = parse_session(member(entry, "market_session"));

    // Engaged only when the entry has futures. As this is read before the index fields, an entry
    // lacking both the futures symbol and the index symbol reports the futures one.
    std::optional<FuturesConfig> futures_config;
    if (futures != nullptr) {
        if (!futures->is_object()) throw EntryError("'futures' is not an object");
        futures_config.emplace(required_text(*futures, "symbol"));
    }
    std::optional<VolatilityIndexConfig> vol_config;
    if (vol != nullptr) {
        if (!vol->is_object()) throw EntryError("'volatility_index' is not an object");
        std::string symbol = required_text(*vol, "symbol");
        vol_config.emplace(std::move(symbol), optional_text(*vol, "yahoo_symbol"));
    }

    std::string category = text_or(entry, "category", "index");
    std::string description = text_or(entry, "description", "");

    // Held in a local because both the options and the index records need it.
    std::string symbol = required_text(index, "symbol");
    std::string currency = text_or(index, "currency", "USD");
    std::optional<std::string> yahoo = optional_text(index, "yahoo_symbol");
    std::optional<std::string> gexbot = optional_text(index, "gexbot_ticker");

    const Json* multiplier_json = member(options, "multiplier");
    // Same wording as the helpers use for a missing key, so the log reads alike for all required
    // fields.
    if (multiplier_json == nullptr) throw EntryError("'multiplier'");
    const int multiplier = integer_value(*multiplier_json, "multiplier");
    const Json* step_json = member(options, "strike_step");
    if (step_json == nullptr) throw EntryError("'strike_step'");
    const double strike_step = number_value(*step_json, "strike_step");
    // Applies only when the key is absent. An empty array gives an empty list, and null is refused
    // as not being an array.
    std::vector<int> expiration_days{0, 1, 2, 3, 4};
    if (const Json* days = member(options, "expiration_days")) {
        if (!days->is_array()) throw EntryError("'expiration_days' is not an array");
        expiration_days.clear();
        // Days keep the order and the repeats of the file; one bad element rejects the whole
        // entry.
        for (const Json& day : *days) expiration_days.push_back(integer_value(day, "expiration_days"));
    }

    // The options' underlying is always the index itself; an "underlying_symbol" in the file is
    // not read.
    OptionsConfig options_config(symbol, multiplier, strike_step, std::move(expiration_days));
    // Must stay after the options record, which copies the symbol: this line moves it away, and
    // swapping the two would hand the options a moved-from string.
    IndexConfig index_config(std::move(symbol), std::move(currency), std::move(yahoo), std::move(gexbot));
    return InstrumentConfig(id, std::move(description), std::move(session), std::move(index_config),
                            std::move(options_config), std::move(category), std::move(futures_config),
                            std::move(vol_config));
}

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        // The lead byte sets the length and gives the top bits of the code point. C0 and C1 could
        // only begin overlong forms, 80 to BF are continuation bytes, and F5 and above would pass
        // U+10FFFF, so all of these are refused.
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else return false;
        // A sequence cut off by the end of the text is refused here, which also keeps the loop
        // below from reading past the end.
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82
            // to 0x20AC, the euro sign.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, which is below 0x800 and
        // so overlong. Two-byte forms need no test, as a lead of C2 or more already gives at least
        // 0x80.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += len;
    }
    return true;
}

// The parser's description without the library's "[json.exception...] " prefix.
std::string parse_reason(const std::exception& e) {
    // Cuts up to and including the first "] ", and only if the text starts with '['. Other
    // messages come back unchanged, which lets the general handler in load_instruments() pass any
    // exception through here.
    std::string what = e.what();
    if (!what.empty() && what.front() == '[') {
        const auto end = what.find("] ");
        if (end != std::string::npos) what.erase(0, end + 2);
    }
    return what;
}

// Kept apart from LoadError so that text that does not parse is logged as "Invalid JSON" rather
// than as "Load error".
class InvalidJson final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records.

MarketSession::MarketSession(std::string timezone, std::string open_time, std::string close_time,
                             double trading_hours, std::string holiday_calendar,
                             std::string session_start, std::optional<std::string> early_close)
    : _timezone(std::move(timezone)),
      _open_time(std::move(open_time)),
      _close_time(std::move(close_time)),
      _trading_hours(trading_hours),
      _holiday_calendar(std::move(holiday_calendar)),
      _session_start(std::move(session_start)),
      _early_close(std::move(early_close)) {}

std::size_t MarketSession::hash_value() const noexcept {
    // Each record type starts from a different seed, so two types holding the same fields do not
    // begin from the same state.
    std::size_t seed = 0x4d53;
    hash_field(seed, _timezone);
    hash_field(seed, _open_time);
    hash_field(seed, _close_time);
    hash_field(seed, _trading_hours);
    hash_field(seed, _holiday_calendar);
    hash_field(seed, _session_start);
    hash_field(seed, _early_close);
    return seed;
}

IndexConfig::IndexConfig(std::string symbol, std::string currency,
                         std::optional<std::string> yahoo_symbol,
                         std::optional<std::string> gexbot_ticker)
    : _symbol(std::move(symbol)),
      _currency(std::move(currency)),
      _yahoo_symbol(std::move(yahoo_symbol)),
      _gexbot_ticker(std::move(gexbot_ticker)) {}

std::size_t IndexConfig::hash_value() const noexcept {
    std::size_t seed = 0x4958;
    hash_field(seed, _symbol);
    hash_field(seed, _currency);
    hash_field(seed, _yahoo_symbol);
    hash_field(seed, _gexbot_ticker);
    return seed;
}

OptionsConfig::OptionsConfig(std::string underlying_symbol, int multiplier, double strike_step,
                             std::vector<int> expiration_days)
    : _underlying_symbol(std::move(underlying_symbol)),
      _multiplier(multiplier),
      _strike_step(strike_step),
      _expiration_days(std::move(expiration_days)) {}

int OptionsConfig::strike_decimals() const {
    // std::to_chars: the point is a point in every locale.
    char buffer[512];
    // Rounding to ten decimals hides binary noise in values such as 0.1, and digits beyond the
    // tenth do not count. The buffer holds even the largest double in fixed form, which needs 309
    // digits before the point.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, _strike_step, std::chars_format::fixed, 10);
    if (ec != std::errc()) return 0;
    std::string text(buffer, end);
    while (!text.empty() && text.back() == '0') text.pop_back();
    const auto point = text.find('.');
    // An infinity or NaN prints without a point and ends here with 0.
    if (point == std::string::npos) return 0;
    return static_cast<int>(text.size() - point - 1);
}

std::size_t OptionsConfig::hash_value() const noexcept {
    std::size_t seed = 0x4f43;
    hash_field(seed, _underlying_symbol);
    hash_field(seed, _multiplier);
    hash_field(seed, _strike_step);
    // The length goes in before the days, so lists of different lengths already part here; an
    // empty list still contributes its size.
    hash_combine(seed, _expiration_days.size());
    for (int day : _expiration_days) hash_field(seed, day);
    return seed;
}

FuturesConfig::FuturesConfig(std::string symbol) : _symbol(std::move(symbol)) {}

std::size_t FuturesConfig::hash_value() const noexcept {
    std::size_t seed = 0x4643;
    hash_field(seed, _symbol);
    return seed;
}

VolatilityIndexConfig::VolatilityIndexConfig(std::string symbol,
                                             std::optional<std::string> yahoo_symbol)
    : _symbol(std::move(symbol)), _yahoo_symbol(std::move(yahoo_symbol)) {}

std::size_t VolatilityIndexConfig::hash_value() const noexcept {
    std::size_t seed = 0x5643;
    hash_field(seed, _symbol);
    hash_field(seed, _yahoo_symbol);
    return seed;
}

InstrumentConfig::InstrumentConfig(std::string id, std::string description,
                                   MarketSession market_session, IndexConfig index,
                                   OptionsConfig options, std::string category,
                                   std::optional<FuturesConfig> futures,
                                   std::optional<VolatilityIndexConfig> volatility_index)
    : _id(std::move(id)),
      _description(std::move(description)),
      _market_session(std::move(market_session)),
      _index(std::move(index)),
      _options(std::move(options)),
      _category(std::move(category)),
      _futures(std::move(futures)),
      _volatility_index(std::move(volatility_index)) {}

// The match is exact and case-sensitive. A code not listed is returned as it stands, so "CAD"
// shows as "CAD". The non-ASCII symbols are spelled as UTF-8 bytes and so do not depend on the
// source file's encoding.
std::string InstrumentConfig::currency_symbol() const {
    const std::string& code = _index.currency();
    if (code == "USD") return "$";
    if (code == "EUR") return "\xE2\x82\xAC";
    if (code == "GBP") return "\xC2\xA3";
    if (code == "JPY") return "\xC2\xA5";
    if (code == "CHF") return "CHF";
    return code;
}

// Gives "InstrumentConfig(SPX: SPX/ES)" for the built-in record; without futures the part after
// the slash is an em dash.
std::string InstrumentConfig::to_string() const {
    return "InstrumentConfig(" + _id + ": " + _index.symbol() + "/" +
           (_futures ? _futures->symbol() : std::string(EM_DASH)) + ")";
}

std::size_t InstrumentConfig::hash_value() const noexcept {
    std::size_t seed = 0x4943;
    hash_field(seed, _id);
    hash_field(seed, _description);
    // Nested records are hashed as single values through std::hash, and the two optional ones
    // below take the overload that also mixes in their presence.
    hash_field(seed, _market_session);
    hash_field(seed, _index);
    hash_field(seed, _options);
    hash_field(seed, _category);
    hash_field(seed, _futures);
    hash_field(seed, _volatility_index);
    return seed;
}

std::string to_string(const InstrumentConfig& instrument) { return instrument.to_string(); }

std::ostream& operator<<(std::ostream& out, const InstrumentConfig& instrument) {
    return out << instrument.to_string();
}

// Built from constants alone, so it is available when the file cannot be read. Its id must stay
// the same as the default id set in load_hardcoded_fallback(), or the default lookup would miss
// it.
InstrumentConfig fallback_instrument() {
    return InstrumentConfig("SPX", "S&P 500 Index (Fallback)", MarketSession{},
                            IndexConfig("SPX", "USD", "^GSPC", "SPX"),
                            OptionsConfig("SPX", 100, 5.0), "index", FuturesConfig("ES"),
                            VolatilityIndexConfig("VIX", "^VIX"));
}

// ---------------------------------------------------------------------------------------------
// Registry.

InstrumentRegistry::InstrumentRegistry(const std::filesystem::path& catalogue_file) {
    // A missing, unreadable or malformed file does not make construction fail; it ends in the
    // fallback record.
    load_instruments(catalogue_file);
}

// A record with a known id replaces the old one in place, so its position in list_all() stays the
// same and the map needs no change.
void InstrumentRegistry::store(InstrumentConfig instrument) {
    const auto found = _positions.find(instrument.id());
    if (found != _positions.end()) {
        _instruments[found->second] = std::move(instrument);
        return;
    }
    // The size before push_back is the index the new record will get: 0 for the first, 1 for the
    // second. The id also has to be read here, before the next line moves the record.
    _positions.emplace(instrument.id(), _instruments.size());
    _instruments.push_back(std::move(instrument));
}

// Replaces all current contents, so references obtained earlier from get() must not be used after
// a reload.
void InstrumentRegistry::load_instruments(const std::filesystem::path& catalogue_file) {
    _instruments.clear();
    _positions.clear();
    // Stands when the file names no default_instrument.
    _default_id = "SPX";

    // With an error code, exists() returns false on a failed check instead of throwing, so such a
    // path is logged as not found too. This matters because the call lies outside the try block.
    std::error_code ec;
    if (!std::filesystem::exists(catalogue_file, ec)) {
        instruments_log()->error("[INSTRUMENTS] File not found: {}", catalogue_file.string());
        load_hardcoded_fallback();
        return;
    }

    try {
        // Binary mode stops newline translation, so the UTF-8 check and the parser see the bytes
        // as stored.
        std::ifstream in(catalogue_file, std::ios::binary);
        if (!in) throw LoadError("cannot open " + catalogue_file.string());
        // The extra parentheses around the first iterator are needed; without them the line would
        // declare a function.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) throw LoadError("cannot read " + catalogue_file.string());
        if (!is_valid_utf8(text)) throw LoadError("file is not valid UTF-8 text");
        // The parser would skip a byte-order mark silently; the catalogue is plain UTF-8 without one.
        if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            // These three bytes are valid UTF-8 for U+FEFF and pass the check above, hence a test
            // of their own.
            throw InvalidJson("unexpected byte-order mark at line 1, column 1");
        }

        // Bounded in depth while it is read: nothing later walks a value deeper than the writer's bound.
        Json data;
        try {
            data = read_json_text(text);
        } catch (const JsonReadError& e) {
            // Translates the reader's error so that the outer handlers log it as invalid JSON,
            // with the library prefix removed.
            throw InvalidJson(parse_reason(e));
        }
        if (!data.is_object()) throw LoadError("top level is not an object");

        // The name is not checked against the loaded records; get() deals with a default that
        // matches none.
        if (const Json* def = member(data, "default_instrument")) {
            // A default that is not text names no instrument; get_default() then warns with it.
            _default_id = def->is_string() ? def->get<std::string>() : literal(*def);
        }

        // Without this key nothing is stored, and the empty check below brings in the fallback.
        if (const Json* instruments = member(data, "instruments")) {
            if (!instruments->is_object()) throw LoadError("'instruments' is not an object");
            for (const auto& [id, entry] : instruments->items()) {
                // Limits a fault to its own entry: the bad one is logged and the loop goes on.
                // Since store() runs only after the whole entry has been parsed, no half-read
                // record gets in. Other exception types leave the loop and discard everything
                // loaded so far.
                try {
                    InstrumentConfig instrument = parse_instrument(id, entry);
                    instruments_log()->debug("[INSTRUMENTS] Loaded: {}", instrument.to_string());
                    store(std::move(instrument));
                } catch (const EntryError& e) {
                    instruments_log()->error("[INSTRUMENTS] Failed to parse {}: {}", id, e.what());
                } catch (const Json::exception& e) {
                    instruments_log()->error("[INSTRUMENTS] Failed to parse {}: {}", id, parse_reason(e));
                }
            }
        }

        // Also reached when the file had entries but each of them failed to parse.
        if (_instruments.empty()) {
            instruments_log()->error("[INSTRUMENTS] No instruments loaded, using fallback");
            load_hardcoded_fallback();
            return;
        }
        std::string ids;
        for (const auto& instrument : _instruments) {
            if (!ids.empty()) ids += ", ";
            ids += literal(instrument.id());
        }
        instruments_log()->info("[INSTRUMENTS] Loaded {} instruments: [{}]", _instruments.size(), ids);
    } catch (const InvalidJson& e) {
        // This handler must stay ahead of the general one, which would otherwise catch InvalidJson
        // as well, since it derives from std::runtime_error.
        instruments_log()->error("[INSTRUMENTS] Invalid JSON: {}", e.what());
        load_hardcoded_fallback();
    } catch (const std::exception& e) {
        instruments_log()->error("[INSTRUMENTS] Load error: {}", parse_reason(e));
        load_hardcoded_fallback();
    }
}

void InstrumentRegistry::load_hardcoded_fallback() {
    instruments_log()->warn("[INSTRUMENTS] Loading hardcoded SPX fallback");
    // Clears again because a failure may come after some entries were stored; the registry then
    // holds the fallback alone, not a mixture.
    _instruments.clear();
    _positions.clear();
    store(fallback_instrument());
    _default_id = "SPX";
}

// Tries the id, then the default id, then the first record. With only NDX and RUT loaded and the
// default left at "SPX", get("DAX") logs a warning and returns NDX. The reference points into the
// vector, so storing or reloading can invalidate it.
const InstrumentConfig& InstrumentRegistry::get(std::string_view instrument_id) const {
    if (const auto found = _positions.find(std::string(instrument_id)); found != _positions.end()) {
        return _instruments[found->second];
    }
    instruments_log()->warn("[INSTRUMENTS] Unknown instrument '{}', using default", instrument_id);
    if (const auto def = _positions.find(_default_id); def != _positions.end()) {
        return _instruments[def->second];
    }
    // Needs a non-empty vector, which loading ensures by ending either with parsed records or with
    // the fallback.
    return _instruments.front();
}

// Goes through get(), so a default id that matches no record logs the warning on every call and
// yields the first record.
const InstrumentConfig& InstrumentRegistry::get_default() const { return get(_default_id); }

// Returns copies in load order, which is not necessarily alphabetical.
std::vector<std::string> InstrumentRegistry::list_all() const {
    std::vector<std::string> ids;
    ids.reserve(_instruments.size());
    for (const auto& instrument : _instruments) ids.push_back(instrument.id());
    return ids;
}

// Neither warns nor falls back, so it is the way to tell an unknown id from a real match before
// calling get().
bool InstrumentRegistry::contains(std::string_view instrument_id) const {
    return _positions.count(std::string(instrument_id)) != 0;
}

// The catalogue is read once, on the first call, and the language makes that initialisation safe
// when threads race for it. The registry is const afterwards, so later edits to the file are not
// seen while the program runs.
const InstrumentRegistry& get_registry() {
    static const InstrumentRegistry registry(get_resource_path(INSTRUMENTS_FILE));
    return registry;
}

}  // namespace pelko
