/*
 * Checks get_user_friendly_error with two tables of raw texts and expected results. Rows of the
 * first match a rule and are replaced by one of six fixed sentences; rows of the second match none
 * and come back unchanged or shortened. A mismatch prints the raw text or its size in bytes, so
 * the failing row can be found.
 */
#include "utils/error_messages.h"

#include <string>

#include <gtest/gtest.h>

namespace pelko {
namespace {

constexpr const char* REFUSED = "API not running. Please start TWS or IB Gateway first.";
constexpr const char* TIMEOUT = "Connection timed out. Check that API is running and port is correct.";
constexpr const char* INTERRUPTED = "Connection was interrupted. Please try again.";
constexpr const char* CLIENT_ID = "Client ID already in use. Close other connections or use a different ID.";
constexpr const char* UNREACHABLE = "Cannot reach API host. Check your network connection.";
constexpr const char* NETWORK = "Network error. Ensure API is running and accessible.";

TEST(ErrorMessages, KnownFailuresBecomeSentencesFirstRuleWinning) {
    struct Case {
        std::string raw;
        const char* expected;
    };
    // Some rows fit more than one rule and so pin the order: the 1225 and 10054 texts also contain
    // WinError, yet the more specific sentence wins over NETWORK. Matching ignores case and works
    // on substrings, so 112250 counts as refused because it contains 1225.
    const Case cases[] = {
        {"[WinError 1225] The remote computer refused the network connection", REFUSED},
        {"[Errno 10061] No connection could be made", REFUSED},
        {"Connection Refused by peer", REFUSED},
        {"error 112250 in module", REFUSED},
        {"socket operation timed out", TIMEOUT},
        {"TIMEOUT", TIMEOUT},
        {"[WinError 10054] An existing connection was forcibly closed", INTERRUPTED},
        {"WinError 10053", INTERRUPTED},
        {"Connection aborted.", INTERRUPTED},
        {"Error 326: Unable to connect as the client id is already in use", CLIENT_ID},
        {"port 7497 already in use", CLIENT_ID},
        {"[WinError 10065] host unreachable", UNREACHABLE},
        {"Network is Unreachable", UNREACHABLE},
        {"socket.gaierror: bad name", NETWORK},
        {"[WINERROR 5] Access denied", NETWORK},
    };
    for (const Case& c : cases) EXPECT_EQ(get_user_friendly_error(c.raw), c.expected) << c.raw;
}

TEST(ErrorMessages, OtherTextsPassThroughCutAtOneHundredCharacters) {
    const std::string e_acute = "\xC3\xA9";
    std::string hundred_wide;
    for (int i = 0; i < 100; ++i) hundred_wide += e_acute;
    struct Case {
        std::string raw;
        std::string expected;
    };
    // The limit counts UTF-8 characters, not bytes: 100 two-byte letters, 200 bytes, pass whole,
    // and the last row keeps its four-byte character as the hundredth. The dots come on top of the
    // 100.
    const Case cases[] = {
        {"", ""},
        {"Bad request", "Bad request"},
        {std::string(100, 'x'), std::string(100, 'x')},
        {std::string(101, 'x'), std::string(100, 'x') + "..."},
        {hundred_wide, hundred_wide},
        {hundred_wide + "z", hundred_wide + "..."},
        {std::string(99, 'x') + "\xF0\x9F\x98\x80" + "tail", std::string(99, 'x') + "\xF0\x9F\x98\x80" + "..."},
    };
    for (const Case& c : cases) EXPECT_EQ(get_user_friendly_error(c.raw), c.expected) << c.raw.size() << " bytes";
}

}  // namespace
}  // namespace pelko
