#pragma once
// Text that came from outside the program (HTTP error bodies, strings inside a peer's JSON), made
// safe for one log line: control characters and bytes that are not UTF-8 are written as escapes,
// and the text is cut after a fixed number of characters. Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelko {

inline constexpr std::size_t OUTSIDE_TEXT_MAX_CHARS = 200;

// `text` with \n, \r, \t and \\ escaped, every other control character (C0, DEL, C1) and every
// byte outside a well-formed UTF-8 sequence written as \xNN, cut after `max_chars` code points of
// the input with "..." appended when anything was left out.
std::string outside_text(std::string_view text, std::size_t max_chars = OUTSIDE_TEXT_MAX_CHARS);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace pelko
