#pragma once
// Turns the raw text of a failed feed connection into a sentence that tells the user what to do.

#include <string>
#include <string_view>

namespace pelko {

// One of six fixed sentences when a known failure shows in `error_msg`; otherwise the text itself,
// cut to 100 characters (code points) plus "..." when longer.
std::string get_user_friendly_error(std::string_view error_msg);

}  // namespace pelko
