#pragma once
// Byte-level text helpers for protocol, file and setting text: ASCII only, so the result never
// depends on the process locale. Pure; safe on any thread.

#include <string>
#include <string_view>

namespace pelko {

// ASCII letters in lower case, every other byte as it is.
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// `s` without leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
constexpr std::string_view trim_blanks(std::string_view s) {
    constexpr auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace pelko
