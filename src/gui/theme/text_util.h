#pragma once
// Small text helpers the theme engine shares: blanks trimmed, ASCII lower case. Pure.

#include <string>
#include <string_view>

#include "utils/text.h"

namespace pelko::detail {

inline std::string trim_blanks(std::string_view s) { return std::string(pelko::trim_blanks(s)); }

inline std::string lower(std::string_view s) { return ascii_lower(s); }

inline std::string trim_lower(std::string_view s) { return lower(trim_blanks(s)); }

}  // namespace pelko::detail
