#pragma once
// Renders values the way the program's messages quote them: text in quotes, True/False/None,
// lists as ['a', 'b'], maps as {'k': 1}, floats as the shortest round-trip text with ".0" on
// whole numbers (1e+16 and 1e-05 style exponents outside [1e-4, 1e16)).

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelko {

std::string literal(double value);
std::string literal(long long value);
inline std::string literal(int value) { return literal(static_cast<long long>(value)); }
std::string literal(bool value);
std::string literal(std::string_view text);
inline std::string literal(const char* text) { return literal(std::string_view(text)); }
inline std::string literal(const std::string& text) { return literal(std::string_view(text)); }
std::string literal(const nlohmann::ordered_json& value);
std::string literal(const nlohmann::json& value);

}  // namespace pelko
