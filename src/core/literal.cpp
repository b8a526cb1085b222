/*
 * Renders single values and whole JSON trees as quoted message text. A JSON value is dispatched on
 * its type: scalars go to the matching overload, while arrays and objects recurse with a depth
 * count that bounds the stack. Doubles are split into shortest digits and an exponent, then put
 * together again in plain or exponent layout. Nothing is kept between calls.
 */
#include "core/literal.h"

#include "core/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pelko {
namespace {

// Past the depth bound a container is shown as [...] or {...}: outside values may nest deeper
// than the stack can follow.
template <typename Json>
std::string json_literal(const Json& v, int depth = 0) {
    // Empty containers are exempt, since they print as [] or {} without going deeper.
    if (depth >= MAX_JSON_DEPTH && v.is_array() && !v.empty()) return "[...]";
    if (depth >= MAX_JSON_DEPTH && v.is_object() && !v.empty()) return "{...}";
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "None";
        case nlohmann::json::value_t::boolean: return literal(v.template get<bool>());
        case nlohmann::json::value_t::number_integer: return literal(v.template get<long long>());
        case nlohmann::json::value_t::number_unsigned:
            // Values above the long long maximum would turn negative in the signed overload, so
            // unsigned numbers are printed directly.
            return std::to_string(v.template get<unsigned long long>());
        case nlohmann::json::value_t::number_float: return literal(v.template get<double>());
        case nlohmann::json::value_t::string: return literal(v.template get_ref<const std::string&>());
        case nlohmann::json::value_t::array: {
            std::string out = "[";
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ", ";
                first = false;
                out += json_literal(item, depth + 1);
            }
            return out + "]";
        }
        case nlohmann::json::value_t::object: {
            std::string out = "{";
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ", ";
                first = false;
                out += literal(std::string_view(it.key())) + ": " + json_literal(it.value(), depth + 1);
            }
            return out + "}";
        }
        default: return "None";
    }
}

}  // namespace

std::string literal(double value) {
    // NaN and infinities leave first because their text has no exponent for the code below to
    // split off.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Negative zero also compares equal to 0.0, so only the sign bit tells the two apart.
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
    // Shortest digits in scientific form, then laid out the way a repr does.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    auto epos = sci.find('e');
    int exponent = std::atoi(sci.c_str() + epos + 1);
    std::string mantissa = sci.substr(0, epos);
    bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);
    std::string out;
    if (exponent >= -4 && exponent < 16) {
        // Three layouts follow from this. 0.001 has digits "1" and point -2, giving "0." + "00" +
        // "1"; 1200 has "12" and point 4, giving "1200.0"; 1234.5 has "12345" and point 4, giving
        // "1234.5".
        int point = exponent + 1;  // digits before the decimal point
        if (point <= 0) {
            out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
        } else if (point >= static_cast<int>(digits.size())) {
            out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
        }
    }
    // Still empty only when the exponent was outside the plain range. 1.5e-7 becomes "1.5e-07":
    // the exponent has at least two digits, and a single mantissa digit gets no point, as in
    // "1e+16".
    if (out.empty()) {
        std::string m = digits.substr(0, 1);
        if (digits.size() > 1) m += "." + digits.substr(1);
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out = m + ebuf;
    }
    return negative ? "-" + out : out;
}

std::string literal(long long value) { return std::to_string(value); }

std::string literal(bool value) { return value ? "True" : "False"; }

std::string literal(std::string_view text) {
    char quote = '\'';
    // Double quotes are chosen only when the text has a single quote and no double one, so it's
    // prints as "it's" unescaped. With both kinds present, single quotes enclose the text and
    // inner single quotes get a backslash.
    if (text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos) quote = '"';
    std::string out(1, quote);
    // Read as unsigned so that bytes from 0x80 up don't fall under the control character test;
    // UTF-8 sequences therefore pass through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c == static_cast<unsigned char>(quote)) {
                    out += '\\';
                    out += static_cast<char>(c);
                } else if (c < 0x20 || c == 0x7f) {
                    char ebuf[8];
                    std::snprintf(ebuf, sizeof ebuf, "\\x%02x", c);
                    out += ebuf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += quote;
    return out;
}

std::string literal(const nlohmann::ordered_json& value) { return json_literal(value); }
std::string literal(const nlohmann::json& value) { return json_literal(value); }

}  // namespace pelko
