#include "utils/error_messages.h"

#include <array>

#include "utils/text.h"

namespace pelko {
namespace {

struct Rule {
    std::array<std::string_view, 2> numbers;  // sought in the text as given; empty slots unused
    std::array<std::string_view, 2> words;    // sought in the lower-case copy
    std::string_view message;
};

// First match wins: a refused connection is often also reported as a socket error.
const std::array<Rule, 6> RULES = {{
    {{"1225", "10061"}, {"connection refused"}, "API not running. Please start TWS or IB Gateway first."},
    {{}, {"timed out", "timeout"}, "Connection timed out. Check that API is running and port is correct."},
    {{"10053", "10054"}, {"aborted"}, "Connection was interrupted. Please try again."},
    {{}, {"client id", "already in use"}, "Client ID already in use. Close other connections or use a different ID."},
    {{"10065"}, {"unreachable"}, "Cannot reach API host. Check your network connection."},
    {{}, {"socket", "winerror"}, "Network error. Ensure API is running and accessible."},
}};

constexpr size_t MAX_CHARS = 100;

bool contains_any(std::string_view text, const std::array<std::string_view, 2>& needles) {
    for (std::string_view n : needles) {
        if (!n.empty() && text.find(n) != std::string_view::npos) return true;
    }
    return false;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string get_user_friendly_error(std::string_view error_msg) {
    const std::string lower = ascii_lower(error_msg);
    for (const Rule& rule : RULES) {
        if (contains_any(error_msg, rule.numbers) || contains_any(lower, rule.words)) return std::string(rule.message);
    }
    // Cut after MAX_CHARS code points, never inside one.
    size_t chars = 0;
    for (size_t i = 0; i < error_msg.size(); ++i) {
        if (is_continuation(error_msg[i])) continue;
        if (chars == MAX_CHARS) return std::string(error_msg.substr(0, i)) + "...";
        ++chars;
    }
    return std::string(error_msg);
}

}  // namespace pelko
