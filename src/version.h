#pragma once
// Application identity constants.

namespace pelko {

inline constexpr const char* APP_NAME = "Tallmere Pelko";

}  // namespace pelko
