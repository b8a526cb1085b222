/*
 * Translates between typed requests and messages and the TWS wire format, in which a message is a
 * run of NUL-terminated text fields behind a four-byte length. Outgoing, the encoders return a
 * bare payload that still needs `frame`, while `handshake` is already complete. Incoming, bytes go
 * into `FrameReader::feed`, `next` hands out whole payloads, and `decode_server_hello` or
 * `decode_message` reads them through a `FieldReader`. Fields carry no names, so the order of
 * reads and writes is the format itself, and the server version decides which optional fields
 * exist. Malformed input raises `ProtocolError`.
 */
#include "data/providers/ibkr/tws/codec.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <date/tz.h>
#include <fmt/format.h>

namespace pelko::tws::codec {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Markers TWS puts in an option computation for a value it did not compute.
double unless_marker(double v, double marker) { return v == marker ? NaN : v; }

// The twelve contract fields shared by the market data, contract details and historical requests.
// Reordering them here changes all three messages.
void add_contract_fields(FieldWriter& w, const Contract& c) {
    w.add(c.conId).add(c.symbol).add(c.secType).add(c.lastTradeDateOrContractMonth).add(c.strike).add(c.right)
        .add(c.multiplier).add(c.exchange).add(c.primaryExchange).add(c.currency).add(c.localSymbol)
        .add(c.tradingClass);
}

bool all_digits(std::string_view s) {
    // Empty text must not count as a number; without this the loop would accept it.
    if (s.empty()) return false;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
    }
    return true;
}

template <class T>
bool parse_int(std::string_view s, T& out) {
    // The whole text has to be consumed, so "12x" or "1.5" fails instead of yielding its leading
    // digits. `from_chars` also accepts no leading blank or plus sign.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // Still a view into the caller's text, so it lives no longer than that text.
    return s;
}

// Wall time in a named zone to an instant; a time in a DST gap or overlap takes standard time.
std::optional<UtcTime> zoned_to_utc(const date::local_seconds& local, std::string_view zone_name) {
    const date::time_zone* zone = nullptr;
    try {
        // `locate_zone` throws for a name the time zone database does not know; the caller then
        // gets no instant instead of an exception.
        zone = date::locate_zone(std::string(zone_name));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const date::local_info info = zone->get_info(local);
    std::chrono::seconds offset = info.first.offset;
    if (info.result != date::local_info::unique) {
        // `first` and `second` are the rules before and after the change, and the one without
        // daylight saving is taken. In New York the repeated 01:30 in autumn has daylight time
        // first, so `second` (-5 h) gives 06:30 UTC; the skipped 02:30 in spring has standard time
        // first and gives 07:30 UTC.
        offset = info.first.save == std::chrono::minutes{0} ? info.first.offset : info.second.offset;
    }
    // The offset is local time minus UTC, hence the subtraction.
    const auto sys = local.time_since_epoch() - offset;
    return UtcTime::from_unix(sys.count());
}

}  // namespace

// ---- writer / framing ---------------------------------------------------------------------

FieldWriter& FieldWriter::add(std::string_view text) {
    _payload.append(text);
    // The NUL ends the field, so an empty text still takes up its place in the message. A NUL
    // inside `text` would split it into two fields and shift everything after it.
    _payload.push_back('\0');
    return *this;
}
FieldWriter& FieldWriter::add(int value) { return add(static_cast<std::int64_t>(value)); }
FieldWriter& FieldWriter::add(std::int64_t value) {
    // The longest 64-bit integer takes 20 characters with its sign, so the conversion cannot run
    // out of room.
    char buf[24];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return add(std::string_view(buf, static_cast<std::size_t>(p - buf)));
}
FieldWriter& FieldWriter::add(double value) {
    char buf[32];
    // Without a format argument `to_chars` writes the shortest text that reads back as the same
    // double: 0.1 stays "0.1" and 5000.0 becomes "5000". That is at most 24 characters, which fits
    // the buffer.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return add(std::string_view(buf, static_cast<std::size_t>(p - buf)));
}
FieldWriter& FieldWriter::add(bool value) { return add(std::string_view(value ? "1" : "0")); }
std::string FieldWriter::frame() const { return codec::frame(_payload); }

std::string frame(std::string_view payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string out;
    out.reserve(payload.size() + 4);
    // The length goes out most significant byte first, whatever the byte order of the machine, and
    // does not count its own four bytes. A payload of 300 bytes starts with 0, 0, 1, 44.
    out.push_back(static_cast<char>((n >> 24) & 0xFF));
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
    out.push_back(static_cast<char>(n & 0xFF));
    out.append(payload);
    return out;
}

std::string handshake(int min_version, int max_version) {
    // The "API" marker and its NUL stand before the length prefix and are not counted in it.
    // Versions 163 to 176 give the nine-byte text "v163..176", so 17 bytes in all. The version
    // text has no closing NUL, unlike the fields of a message.
    std::string out("API", 3);
    out.push_back('\0');
    out += frame(fmt::format("v{}..{}", min_version, max_version));
    return out;
}

// Appends received bytes, which may end anywhere inside a frame. It may move or drop the buffer's
// contents, so every payload view obtained from `next` must be finished with before the next call.
void FrameReader::feed(const char* data, std::size_t size) {
    if (_start > 0 && _start == _buffer.size()) {
        _buffer.clear();
        _start = 0;
    } else if (_start > (1u << 16) && _start > _buffer.size() / 2) {
        // Consumed bytes are dropped only once they pass 64 KiB and outweigh the unread rest, so
        // less is moved than is freed and a long run of small frames does not shift the buffer
        // each time.
        _buffer.erase(0, _start);
        _start = 0;
    }
    _buffer.append(data, size);
}

// Hands out one complete frame per call; call it until it returns false after each `feed`. An
// incomplete frame leaves `_start` where it was, so the same header is read again once more bytes
// have arrived.
bool FrameReader::next(std::string_view& payload) {
    if (buffered() < 4) return false;
    // Read as unsigned: a plain `char` of 128 or more could be negative and would spoil the
    // shifts.
    const auto* p = reinterpret_cast<const unsigned char*>(_buffer.data() + _start);
    const std::uint32_t n = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
                            std::uint32_t{p[3]};
    // Checked before waiting for the body, since a corrupt length would otherwise keep the buffer
    // growing for a frame that never completes.
    if (n > MAX_FRAME_BYTES) {
        throw ProtocolError(fmt::format("frame of {} bytes exceeds the {} byte limit", n, MAX_FRAME_BYTES));
    }
    if (buffered() < 4 + std::size_t{n}) return false;
    // The payload is a view into `_buffer`, not a copy.
    payload = std::string_view(_buffer.data() + _start + 4, n);
    _start += 4 + n;
    return true;
}

// ---- reader ---------------------------------------------------------------------------------

std::string_view FieldReader::str() {
    // Each field must have its NUL, the last one included. The result is a view into the payload,
    // so a decoder has to copy whatever outlives it. "12", NUL, NUL, "AB", NUL reads as "12", an
    // empty field and "AB".
    const auto nul = _rest.find('\0');
    if (nul == std::string_view::npos) throw ProtocolError("message ends inside a field");
    std::string_view field = _rest.substr(0, nul);
    _rest.remove_prefix(nul + 1);
    return field;
}

int FieldReader::integer() {
    const auto s = str();
    // The protocol leaves a field empty for an unset number, which reads as 0 here; other text
    // that is not a whole integer fails the message.
    if (s.empty()) return 0;
    int v = 0;
    if (!parse_int(s, v)) throw ProtocolError(fmt::format("'{}' is not an integer", s));
    return v;
}

std::int64_t FieldReader::int64() {
    const auto s = str();
    if (s.empty()) return 0;
    std::int64_t v = 0;
    if (!parse_int(s, v)) throw ProtocolError(fmt::format("'{}' is not an integer", s));
    return v;
}

double FieldReader::dbl() {
    const auto s = str();
    // Empty reads as 0 here but as NaN in `decimal`, so choose the reader by whether absent and
    // zero must stay apart.
    if (s.empty()) return 0.0;
    double v = 0.0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc::result_out_of_range) return s.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    if (ec != std::errc() || p != s.data() + s.size()) throw ProtocolError(fmt::format("'{}' is not a number", s));
    return v;
}

double FieldReader::decimal() {
    const auto s = str();
    // NaN keeps a missing size or volume distinct from a real 0; `_number` later turns it into no
    // reading.
    if (s.empty()) return NaN;
    double v = 0.0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) throw ProtocolError(fmt::format("'{}' is not a decimal", s));
    return v;
}

bool FieldReader::boolean() { return integer() != 0; }

// Reads a list length and refuses it before the caller allocates or loops, so a damaged count
// cannot ask for a huge amount of memory. `what` names the list in the error text.
int FieldReader::count(int bound, const char* what) {
    const int n = integer();
    if (n < 0 || n > bound) throw ProtocolError(fmt::format("{} count {} is beyond the bound of {}", what, n, bound));
    return n;
}

ServerHello decode_server_hello(std::string_view payload) {
    FieldReader r(payload);
    ServerHello hello;
    hello.serverVersion = r.integer();
    // The time is optional: a hello that ends after the version is accepted and leaves
    // `connectionTime` as constructed.
    if (!r.done()) hello.connectionTime = std::string(r.str());
    return hello;
}

// ---- encoders -------------------------------------------------------------------------------
// Field lists follow the broker's documented request layouts for server versions 163 to 176.

std::string encode_start_api(int clientId, std::string_view optionalCapabilities) {
    FieldWriter w;
    w.add(out::START_API).add(2).add(clientId).add(optionalCapabilities);
    return w.payload();
}

// Market data, version 11: the contract, no delta-neutral leg, the generic ticks, the two
// snapshot flags and an empty option list.
std::string encode_req_mkt_data(int /*serverVersion*/, int reqId, const Contract& contract,
                                std::string_view genericTickList, bool snapshot, bool regulatorySnapshot) {
    FieldWriter w;
    w.add(out::REQ_MKT_DATA).add(11).add(reqId);
    add_contract_fields(w, contract);
    // These follow the contract by position, so the leg flag is written even though it is always
    // false, and the empty list at the end still needs its field.
    w.add(false).add(genericTickList).add(snapshot).add(regulatorySnapshot).add("");
    return w.payload();
}

std::string encode_cancel_mkt_data(int reqId) {
    FieldWriter w;
    w.add(out::CANCEL_MKT_DATA).add(2).add(reqId);
    return w.payload();
}

// Contract details, version 8: the contract, include-expired, security id type and id, and from
// server version 176 the issuer id.
std::string encode_req_contract_details(int serverVersion, int reqId, const Contract& contract) {
    FieldWriter w;
    w.add(out::REQ_CONTRACT_DATA).add(8).add(reqId);
    add_contract_fields(w, contract);
    // `includeExpired` is written here and not in `add_contract_fields` because the market data
    // request has no such field.
    w.add(contract.includeExpired).add("").add("");
    // An older server does not expect this field, so it must stay behind the version test.
    if (serverVersion >= SV_BOND_ISSUER_ID) w.add("");
    return w.payload();
}

// Historical data carries no version field at these server versions.
std::string encode_req_historical_data(int /*serverVersion*/, int reqId, const HistoricalRequest& q) {
    FieldWriter w;
    w.add(out::REQ_HISTORICAL_DATA).add(reqId);
    add_contract_fields(w, q.contract);
    // The order here is the wire order, with the bar size ahead of the duration, whatever the
    // order of the members in `HistoricalRequest`.
    w.add(q.contract.includeExpired).add(q.endDateTime).add(q.barSizeSetting).add(q.durationStr).add(q.useRTH)
        .add(q.whatToShow).add(q.formatDate).add(q.keepUpToDate).add("");
    return w.payload();
}

std::string encode_cancel_historical_data(int reqId) {
    FieldWriter w;
    w.add(out::CANCEL_HISTORICAL_DATA).add(1).add(reqId);
    return w.payload();
}

std::string encode_req_market_data_type(int marketDataType) {
    FieldWriter w;
    w.add(out::REQ_MARKET_DATA_TYPE).add(1).add(marketDataType);
    return w.payload();
}

std::string encode_req_sec_def_opt_params(int reqId, std::string_view underlyingSymbol,
                                          std::string_view futFopExchange, std::string_view underlyingSecType,
                                          int underlyingConId) {
    FieldWriter w;
    w.add(out::REQ_SEC_DEF_OPT_PARAMS).add(reqId).add(underlyingSymbol).add(futFopExchange).add(underlyingSecType)
        .add(underlyingConId);
    return w.payload();
}

std::string encode_req_account_updates(bool subscribe, std::string_view account) {
    FieldWriter w;
    w.add(out::REQ_ACCT_DATA).add(2).add(subscribe).add(account);
    return w.payload();
}

std::string encode_req_current_time() {
    FieldWriter w;
    w.add(out::REQ_CURRENT_TIME).add(1);
    return w.payload();
}

// ---- decoders -------------------------------------------------------------------------------

namespace {

// Contract data: (a version field before server version 164), request id, the contract's
// identity, market facts, long name and hours, security ids, and the later additions; version
// 163 alone carries a size multiplier after the minimum tick and a minimum size tick at the end.
ContractDataMsg decode_contract_data(int sv, FieldReader& r) {
    ContractDataMsg m{};
    // Servers that no longer send the version get 8, which switches on every versioned block
    // below. An older server's own number is read from the message instead.
    int version = 8;
    if (sv < SV_SIZE_RULES) version = r.integer();
    // Messages below version 3 have no request id; -1 marks that.
    m.reqId = version >= 3 ? r.integer() : -1;
    ContractDetails& d = m.details;
    Contract& c = d.contract;
    c.symbol = r.str();
    c.secType = r.str();
    {
        // "YYYYMMDD HH:MM[ zone]": the date is the contract's, the rest its last trading time.
        const std::string_view last = trim(r.str());
        // "20240621 08:30 US/Central" gives the date 20240621 and the last trade time "08:30
        // US/Central". With no blank, `substr` up to `npos` keeps the whole text as the date.
        const auto space = last.find(' ');
        c.lastTradeDateOrContractMonth = std::string(last.substr(0, space));
        if (space != std::string_view::npos) d.lastTradeTime = std::string(trim(last.substr(space + 1)));
    }
    c.strike = r.dbl();
    c.right = r.str();
    c.exchange = r.str();
    c.currency = r.str();
    c.localSymbol = r.str();
    d.marketName = r.str();
    c.tradingClass = r.str();
    c.conId = r.integer();
    d.minTick = r.dbl();
    // A field that is not kept must still be read, or every later one would land in the wrong
    // member. The same holds for each bare `r.str()` below.
    if (sv < SV_SIZE_RULES) r.str();  // market-data size multiplier, retired
    c.multiplier = r.str();
    r.str();  // order types
    r.str();  // valid exchanges
    if (version >= 2) d.priceMagnifier = r.integer();
    if (version >= 4) d.underConId = r.integer();
    if (version >= 5) {
        d.longName = r.str();
        c.primaryExchange = r.str();
    }
    if (version >= 6) {
        d.contractMonth = r.str();
        r.str();  // industry
        r.str();  // category
        r.str();  // subcategory
        d.timeZoneId = r.str();
        d.tradingHours = r.str();
        d.liquidHours = r.str();
    }
    // The version 8 block stands before the version 7 block because that is their order on the
    // wire; sorting them by number would misread the message.
    if (version >= 8) {
        r.str();  // economic value rule
        r.str();  // economic value multiplier
    }
    if (version >= 7) {
        const int n = r.count(MAX_LIST_ITEMS, "security id");
        // Each security id is a pair of fields, a type and a value, and both are skipped.
        for (int i = 0; i < n; ++i) {
            r.str();
            r.str();
        }
    }
    // From here on the fields are read whatever the version, so a message lacking them fails with
    // `ProtocolError`.
    r.str();  // aggregated group
    d.underSymbol = r.str();
    d.underSecType = r.str();
    r.str();  // market rule ids
    d.realExpirationDate = r.str();
    r.str();  // stock type
    if (sv < SV_SIZE_RULES) r.str();  // minimum size tick of version 163, retired with the size rules
    if (sv >= SV_SIZE_RULES) {
        r.str();  // minimum size
        r.str();  // size increment
        r.str();  // suggested size increment
    }
    return m;
}

HistoricalDataMsg decode_historical(FieldReader& r) {
    HistoricalDataMsg m{};
    m.reqId = r.integer();
    m.startDate = r.str();
    m.endDate = r.str();
    const int n = r.count(MAX_BARS, "bar");
    // Sized once, after the count has passed its bound. If a later field is malformed the
    // exception discards the whole message, so no partly filled series gets out.
    m.bars.resize(static_cast<std::size_t>(n));
    for (BarData& b : m.bars) {
        b.date = r.str();
        // `parse_bar_date` receives a view of `b.date` together with `b` itself, so it must leave
        // `date` alone. Text it cannot read does not fail the message: the bar keeps its raw date
        // and has no time.
        parse_bar_date(b.date, b);
        b.open = r.dbl();
        b.high = r.dbl();
        b.low = r.dbl();
        b.close = r.dbl();
        // Volume and average price use `decimal`, so an empty field becomes NaN, while empty
        // prices become 0.
        b.volume = r.decimal();
        b.wap = r.decimal();
        b.barCount = r.integer();
    }
    return m;
}

SecDefOptParamsMsg decode_secdef(FieldReader& r) {
    SecDefOptParamsMsg m{};
    m.reqId = r.integer();
    OptionChain& c = m.chain;
    c.exchange = r.str();
    c.underlyingConId = r.integer();
    c.tradingClass = r.str();
    c.multiplier = r.str();
    // Two counted lists follow one another, expirations and then strikes, each with its own bound.
    // The strikes cannot be located without reading all the expirations first.
    const int ne = r.count(MAX_EXPIRATIONS, "expiration");
    c.expirations.reserve(static_cast<std::size_t>(ne));
    for (int i = 0; i < ne; ++i) c.expirations.emplace_back(r.str());
    const int ns = r.count(MAX_STRIKES, "strike");
    c.strikes.reserve(static_cast<std::size_t>(ns));
    for (int i = 0; i < ns; ++i) c.strikes.push_back(r.dbl());
    return m;
}

}  // namespace

// Decodes one payload, without its length prefix, into the message type chosen by its leading id.
// `sv` has to be the version from the server's hello, since it decides which fields are read.
// Fields left over at the end are ignored, and a missing or malformed one throws `ProtocolError`.
Message decode_message(int sv, std::string_view payload) {
    FieldReader r(payload);
    const int id = r.integer();
    switch (id) {
        case in::TICK_PRICE: {
            r.integer();  // version
            TickPriceMsg m{};
            m.reqId = r.integer();
            m.tickType = r.integer();
            m.price = r.dbl();
            m.size = r.decimal();
            m.attrMask = r.integer();
            return m;
        }
        case in::TICK_SIZE: {
            // The message's own version field, read only to step past it; the same goes for the
            // other unassigned `r.integer()` calls in this switch.
            r.integer();
            TickSizeMsg m{};
            m.reqId = r.integer();
            m.tickType = r.integer();
            m.size = r.decimal();
            return m;
        }
        case in::TICK_GENERIC: {
            r.integer();
            TickGenericMsg m{};
            m.reqId = r.integer();
            m.tickType = r.integer();
            m.value = r.dbl();
            return m;
        }
        case in::TICK_STRING: {
            r.integer();
            TickStringMsg m{};
            m.reqId = r.integer();
            m.tickType = r.integer();
            m.value = r.str();
            return m;
        }
        case in::TICK_OPTION_COMPUTATION: {
            // No version field at these server versions; the price-based flag comes first.
            TickOptionComputationMsg m{};
            m.reqId = r.integer();
            m.tickType = r.integer();
            OptionComputation& g = m.greeks;
            g.tickAttrib = r.integer();
            const double iv = r.dbl();
            // A real volatility cannot be negative, so any negative value counts as not computed,
            // not just one marker.
            g.impliedVol = iv < 0 ? NaN : iv;
            // The marker differs by field: -2 lies outside what a delta can be, while -1 serves
            // for the prices and the dividend value. Swapping them would let a marker through as a
            // reading.
            g.delta = unless_marker(r.dbl(), -2.0);
            g.optPrice = unless_marker(r.dbl(), -1.0);
            g.pvDividend = unless_marker(r.dbl(), -1.0);
            g.gamma = unless_marker(r.dbl(), -2.0);
            // Vega and theta are passed on raw, so a -2 can reach the reader; `delivered_greek`
            // drops it when given `GREEK_NOT_COMPUTED` as its marker.
            g.vega = r.dbl();
            g.theta = r.dbl();
            g.undPrice = unless_marker(r.dbl(), -1.0);
            return m;
        }
        case in::ERR_MSG: {
            r.integer();
            ErrorMsg m{};
            m.reqId = r.integer();
            m.code = r.integer();
            m.text = r.str();
            // Both tests are needed: the version says the field may exist, and `done` covers a
            // message that ends before it.
            if (sv >= SV_ADVANCED_REJECT && !r.done()) m.advancedOrderRejectJson = r.str();
            return m;
        }
        case in::NEXT_VALID_ID: {
            r.integer();
            return NextValidIdMsg{r.integer()};
        }
        case in::CONTRACT_DATA:
            return decode_contract_data(sv, r);
        case in::CONTRACT_DATA_END: {
            r.integer();
            return ContractDataEndMsg{r.integer()};
        }
        case in::MANAGED_ACCTS: {
            r.integer();
            ManagedAccountsMsg m;
            const std::string_view list = r.str();
            std::size_t pos = 0;
            // `pos` may equal the size after a closing comma; that last item is empty and skipped.
            // "A1, A2," gives A1 and A2, and an empty list gives no accounts.
            while (pos <= list.size()) {
                const auto comma = list.find(',', pos);
                const auto item = trim(list.substr(pos, comma == std::string_view::npos ? std::string_view::npos
                                                                                         : comma - pos));
                if (!item.empty()) {
                    // The list is one comma-separated field with no count of its own, so the bound
                    // is checked as the items are added.
                    if (m.accounts.size() >= static_cast<std::size_t>(MAX_LIST_ITEMS)) {
                        throw ProtocolError("managed account list is beyond its bound");
                    }
                    m.accounts.emplace_back(item);
                }
                if (comma == std::string_view::npos) break;
                pos = comma + 1;
            }
            return m;
        }
        case in::HISTORICAL_DATA:
            return decode_historical(r);
        case in::MARKET_DATA_TYPE: {
            r.integer();
            MarketDataTypeMsg m{};
            m.reqId = r.integer();
            m.marketDataType = r.integer();
            return m;
        }
        case in::SECDEF_OPT_PARAMS:
            return decode_secdef(r);
        case in::SECDEF_OPT_PARAMS_END:
            return SecDefOptParamsEndMsg{r.integer()};
        case in::CURRENT_TIME: {
            r.integer();
            // Read as 64 bits because epoch seconds outgrow a 32-bit integer in 2038.
            return CurrentTimeMsg{r.int64()};
        }
        default:
            // An unfamiliar id is not an error: the caller gets the id and the rest of the payload
            // stays unread, so new message kinds do not break the connection.
            return UnknownMsg{id};
    }
}

// Fills `daily` and `day` for a plain date, or `time` and `timeZone` for an instant. Failure is
// silent: the function returns with `time` empty, so callers must test it. `day` is not reset, so
// read it only when `daily` is true.
void parse_bar_date(std::string_view text, BarData& bar) {
    const std::string_view s = trim(text);
    // Earlier results are cleared first so that a reused bar cannot keep a stale time or zone.
    bar.daily = false;
    bar.time.reset();
    bar.timeZone.clear();
    int y = 0;
    unsigned mo = 0, d = 0;
    // Leaves the parts in `y`, `mo` and `d`, which the code below uses, and looks at the first
    // eight characters alone. The calendar check refuses dates such as 20240230.
    const auto read_ymd = [&](std::string_view t) {
        return t.size() >= 8 && all_digits(t.substr(0, 8)) && parse_int(t.substr(0, 4), y) &&
               parse_int(t.substr(4, 2), mo) && parse_int(t.substr(6, 2), d) &&
               date::year_month_day(date::year(y), date::month(mo), date::day(d)).ok();
    };
    // Must come before the epoch test, because a date like 20240621 is all digits too and would be
    // taken for seconds in 1970.
    if (s.size() == 8 && read_ymd(s)) {
        bar.daily = true;
        bar.day = date::year_month_day(date::year(y), date::month(mo), date::day(d));
        return;
    }
    if (all_digits(s)) {
        // Epoch seconds up to the end of year 9999, as far as the other date forms reach; beyond
        // that the microsecond instant would overflow.
        constexpr std::int64_t MAX_EPOCH = 253'402'300'799;
        std::int64_t epoch = 0;
        // Digits too long for 64 bits fail to parse and leave the time empty, as does a value past
        // the limit.
        if (parse_int(s, epoch) && epoch <= MAX_EPOCH) bar.time = UtcTime::from_unix(epoch);
        return;
    }
    // "YYYYMMDD HH:MM:SS zone" (one or two blanks after the date) or "YYYYMMDD-HH:MM:SS" (UTC).
    if (!read_ymd(s) || s.size() < 17) return;
    // The size test above makes this index valid: the shortest form, "20240621-13:30:00", has
    // exactly 17 characters.
    const bool utc = s[8] == '-';
    std::string_view rest = s.substr(9);
    // Removes the second blank some texts have after the date, so the fixed positions below line
    // up for both spellings.
    if (!utc) rest = trim(rest);
    // The length is tested first, since trimming may have left too little text for the two index
    // reads.
    if (rest.size() < 8 || rest[2] != ':' || rest[5] != ':') return;
    int hh = 0, mm = 0, ss = 0;
    if (!parse_int(rest.substr(0, 2), hh) || !parse_int(rest.substr(3, 2), mm) || !parse_int(rest.substr(6, 2), ss)) {
        return;
    }
    // Still wall-clock time with no zone attached; the branches below turn it into an instant.
    const date::local_seconds local = date::local_days(date::year(y) / date::month(mo) / date::day(d)) +
                                      std::chrono::hours(hh) + std::chrono::minutes(mm) + std::chrono::seconds(ss);
    if (utc) {
        bar.timeZone = "UTC";
        bar.time = UtcTime::from_unix(local.time_since_epoch().count());
        return;
    }
    const std::string_view zone = trim(rest.substr(8));
    // Without a zone the instant is unknown, so the time stays empty instead of assuming one.
    if (zone.empty()) return;
    // Stored before the conversion, so an unknown zone name is kept even though `time` stays
    // empty. "20240621 09:30:00 US/Eastern" is in daylight time, four hours behind UTC, and gives
    // 13:30 UTC.
    bar.timeZone = std::string(zone);
    bar.time = zoned_to_utc(local, zone);
}

}  // namespace pelko::tws::codec
