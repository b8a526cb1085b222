#pragma once
// The TWS socket API's wire format without any I/O: framing, the handshake, encoders of the
// requests our client sends and decoders of the replies it reads. Pure functions and small
// value types; safe on any thread.
//
// The wire, as the broker documents it: after the handshake every message is a frame of a
// 4-byte big-endian length followed by that many bytes of text fields, each field ended by a
// NUL byte. The first field is the message id. Integers and doubles travel as decimal text,
// booleans as "0"/"1"; sizes from server version 163 on are decimal text ("1.5"). The client
// opens with the bytes "API\0" followed by one frame holding "v<min>..<max>", the range of
// versions it speaks; TWS answers with a frame of its chosen version and its connection time.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/providers/ibkr/tws/contract.h"
#include "data/providers/ibkr/tws/versions.h"

namespace pelko::tws {

// A reply that breaks the format or its bounds. The client ends the connection on it.
class ProtocolError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace codec {

inline constexpr std::size_t MAX_FRAME_BYTES = 16u * 1024u * 1024u;
// Bounds on count fields: far above any real chain or request, far below an allocation bomb.
inline constexpr int MAX_EXPIRATIONS = 10'000;
inline constexpr int MAX_STRIKES = 50'000;
inline constexpr int MAX_BARS = 500'000;
inline constexpr int MAX_LIST_ITEMS = 1'000;

// Message ids of what we read.
namespace in {
inline constexpr int TICK_PRICE = 1;
inline constexpr int TICK_SIZE = 2;
inline constexpr int ERR_MSG = 4;
inline constexpr int NEXT_VALID_ID = 9;
inline constexpr int CONTRACT_DATA = 10;
inline constexpr int MANAGED_ACCTS = 15;
inline constexpr int HISTORICAL_DATA = 17;
inline constexpr int TICK_OPTION_COMPUTATION = 21;
inline constexpr int TICK_GENERIC = 45;
inline constexpr int TICK_STRING = 46;
inline constexpr int CURRENT_TIME = 49;
inline constexpr int CONTRACT_DATA_END = 52;
inline constexpr int MARKET_DATA_TYPE = 58;
inline constexpr int SECDEF_OPT_PARAMS = 75;
inline constexpr int SECDEF_OPT_PARAMS_END = 76;
}  // namespace in

// Message ids of what we send.
namespace out {
inline constexpr int REQ_MKT_DATA = 1;
inline constexpr int CANCEL_MKT_DATA = 2;
inline constexpr int REQ_ACCT_DATA = 6;
inline constexpr int REQ_CONTRACT_DATA = 9;
inline constexpr int REQ_HISTORICAL_DATA = 20;
inline constexpr int CANCEL_HISTORICAL_DATA = 25;
inline constexpr int REQ_CURRENT_TIME = 49;
inline constexpr int REQ_MARKET_DATA_TYPE = 59;
inline constexpr int START_API = 71;
inline constexpr int REQ_SEC_DEF_OPT_PARAMS = 78;
}  // namespace out

// Builds one message's fields.
class FieldWriter final {
public:
    FieldWriter& add(std::string_view text);
    FieldWriter& add(const char* text) { return add(std::string_view(text)); }
    FieldWriter& add(const std::string& text) { return add(std::string_view(text)); }
    FieldWriter& add(int value);
    FieldWriter& add(std::int64_t value);
    FieldWriter& add(double value);  // shortest round-trip text
    FieldWriter& add(bool value);
    const std::string& payload() const { return _payload; }
    std::string frame() const;  // length prefix + payload
private:
    std::string _payload;
};

// 4-byte big-endian length followed by the payload.
std::string frame(std::string_view payload);
// "API\0" followed by the framed "v<min>..<max>".
std::string handshake(int min_version, int max_version);

// Splits a byte stream into frame payloads. Throws ProtocolError on a frame above MAX_FRAME_BYTES.
class FrameReader final {
public:
    void feed(const char* data, std::size_t size);
    // The next complete payload, valid until the next feed/next call; false when none is whole.
    bool next(std::string_view& payload);
    std::size_t buffered() const { return _buffer.size() - _start; }
private:
    std::string _buffer;
    std::size_t _start = 0;
};

// Reads the NUL-ended fields of one payload. Throws ProtocolError on a missing or malformed field.
class FieldReader final {
public:
    explicit FieldReader(std::string_view payload) : _rest(payload) {}
    std::string_view str();
    int integer();            // empty reads 0
    std::int64_t int64();     // empty reads 0
    double dbl();             // empty reads 0
    double decimal();         // a size: empty reads NaN (no value)
    bool boolean();
    // A count field, refused beyond `bound`.
    int count(int bound, const char* what);
    bool done() const { return _rest.empty(); }
private:
    std::string_view _rest;
};

// The server's handshake answer.
struct ServerHello {
    int serverVersion = 0;
    std::string connectionTime;
};
ServerHello decode_server_hello(std::string_view payload);

// ---- encoders (payloads; frame them to send) -------------------------------------------
std::string encode_start_api(int clientId, std::string_view optionalCapabilities = {});
std::string encode_req_mkt_data(int serverVersion, int reqId, const Contract& contract,
                                std::string_view genericTickList, bool snapshot, bool regulatorySnapshot);
std::string encode_cancel_mkt_data(int reqId);
std::string encode_req_contract_details(int serverVersion, int reqId, const Contract& contract);

struct HistoricalRequest {
    Contract contract;
    std::string endDateTime;
    std::string durationStr;
    std::string barSizeSetting;
    std::string whatToShow;
    bool useRTH = true;
    int formatDate = 1;
    bool keepUpToDate = false;
};
std::string encode_req_historical_data(int serverVersion, int reqId, const HistoricalRequest& request);
std::string encode_cancel_historical_data(int reqId);
std::string encode_req_market_data_type(int marketDataType);
std::string encode_req_sec_def_opt_params(int reqId, std::string_view underlyingSymbol,
                                          std::string_view futFopExchange, std::string_view underlyingSecType,
                                          int underlyingConId);
std::string encode_req_account_updates(bool subscribe, std::string_view account);
std::string encode_req_current_time();

// ---- decoded replies ---------------------------------------------------------------------
struct TickPriceMsg { int reqId; int tickType; double price; double size; int attrMask; };
struct TickSizeMsg { int reqId; int tickType; double size; };
struct TickGenericMsg { int reqId; int tickType; double value; };
struct TickStringMsg { int reqId; int tickType; std::string value; };
struct TickOptionComputationMsg { int reqId; int tickType; OptionComputation greeks; };
struct ErrorMsg { int reqId; int code; std::string text; std::string advancedOrderRejectJson; };
struct NextValidIdMsg { int orderId; };
struct ContractDataMsg { int reqId; ContractDetails details; };
struct ContractDataEndMsg { int reqId; };
struct ManagedAccountsMsg { std::vector<std::string> accounts; };
struct HistoricalDataMsg { int reqId; std::string startDate; std::string endDate; std::vector<BarData> bars; };
struct MarketDataTypeMsg { int reqId; int marketDataType; };
struct SecDefOptParamsMsg { int reqId; OptionChain chain; };
struct SecDefOptParamsEndMsg { int reqId; };
struct CurrentTimeMsg { std::int64_t time; };
struct UnknownMsg { int msgId; };

using Message = std::variant<TickPriceMsg, TickSizeMsg, TickGenericMsg, TickStringMsg, TickOptionComputationMsg,
                             ErrorMsg, NextValidIdMsg, ContractDataMsg, ContractDataEndMsg, ManagedAccountsMsg,
                             HistoricalDataMsg, MarketDataTypeMsg, SecDefOptParamsMsg, SecDefOptParamsEndMsg,
                             CurrentTimeMsg, UnknownMsg>;

// Decodes one payload as a server of `serverVersion` sends it. Unknown ids give UnknownMsg.
Message decode_message(int serverVersion, std::string_view payload);

// A bar's date text: "YYYYMMDD" (daily), epoch seconds (format 2), or "YYYYMMDD HH:MM:SS"
// followed by the zone TWS appends (format 1; "YYYYMMDD-HH:MM:SS" is UTC). Fills `daily`,
// `day`, `time` and `timeZone` of `bar`; leaves `time` empty for a zone it cannot resolve.
void parse_bar_date(std::string_view text, BarData& bar);

}  // namespace codec
}  // namespace pelko::tws
