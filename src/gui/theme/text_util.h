#pragma once
// Small text helpers the theme engine shares: blanks trimmed, ASCII lower case. Pure.

#include <cctype>
#include <string>
#include <string_view>

namespace pelko::detail {

inline std::string trim_blanks(std::string_view s) {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

inline std::string trim_lower(std::string_view s) { return lower(trim_blanks(s)); }

}  // namespace pelko::detail
