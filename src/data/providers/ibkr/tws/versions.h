#pragma once
// Version gating of the TWS socket API: the range of server versions our client advertises and
// accepts, and the versions at which a message it uses changed shape. Pure; any thread.
//
// Every message we use keeps the plain text format up to MAX_CLIENT_VERSION; later servers move
// messages to other encodings, so we never ask for more. Below MIN_SERVER_VERSION sizes arrive
// as integers rather than decimal text, and the server is refused.

#include <optional>
#include <string>

namespace pelko::tws {

inline constexpr int MIN_ADVERTISED_VERSION = 100;  // older servers still answer, so we can say why
inline constexpr int MIN_SERVER_VERSION = 163;      // sizes as decimal text
inline constexpr int MAX_CLIENT_VERSION = 176;

// Server versions at which a message we use changed shape.
inline constexpr int SV_FRACTIONAL_SIZE = 163;  // sizes as decimal text
inline constexpr int SV_SIZE_RULES = 164;       // contract data: no version field, size rules added
inline constexpr int SV_ADVANCED_REJECT = 166;  // error: advanced reject text appended
inline constexpr int SV_BOND_ISSUER_ID = 176;   // contract-details request: issuer id appended

// Why a negotiated server version cannot be used, or none when it can.
std::optional<std::string> version_refusal(int serverVersion);

}  // namespace pelko::tws
