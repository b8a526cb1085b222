#pragma once
// Application identity: names, versions and outside links, fixed at build time.

#include <string_view>

namespace pelko {

inline constexpr const char* APP_NAME = "Tallmere Pelko";
inline constexpr const char* APP_NAME_HYPHENATED = "Tallmere-Pelko";
inline constexpr const char* APP_SUBTITLE = "0DTE GEX & Options analytics terminal";
inline constexpr const char* APP_WINDOW_TITLE = "Tallmere Pelko - 0DTE GEX & Options analytics terminal";
inline constexpr const char* COMPANY_NAME = "Tallmere";
inline constexpr const char* PRODUCT_NAME = "Pelko";
inline constexpr const char* COPYRIGHT = "\xC2\xA9 2024-2026 Tallmere";  // UTF-8 copyright sign

// The default icon of every window, among the resources beside the program (APP_ICON_PATH is
// get_resource_path of it).
inline constexpr const char* APP_ICON_RESOURCE = "assets/icons/TL-PELKO-ICO.ico";

inline constexpr const char* VERSION = "v1.6.1 Beta";
inline constexpr const char* VERSION_NUMBER = "1.6.1";

inline constexpr const char* URL_WEBSITE = "https://www.tallmere.com/";
inline constexpr const char* URL_DOCS = "https://www.tallmere.com/docs/pelko/";
inline constexpr const char* URL_DISCORD = "https://discord.gg/tallmere";
inline constexpr const char* URL_YOUTUBE = "https://www.youtube.com/@tallmere";
// Where a build that cannot install in place sends the user for a new version; the web site
// until the maker names a page of its own.
inline constexpr const char* URL_RELEASES = URL_WEBSITE;
// The updater replaces "{version}" with the version to install.
inline constexpr const char* URL_DOWNLOAD_VERSIONED = "https://download.tallmere.com/Tallmere-Pelko-Setup-{version}.exe";
inline constexpr const char* URL_SAMPLE_DATA = "https://download.tallmere.com/Pelko_GEX_Historical_Data_Sample.db";
inline constexpr const char* URL_VERSIONS_API = "https://api.tallmere.com/versions";
inline constexpr const char* URL_TELEMETRY_API = "https://api.tallmere.com/ping";

// The window title is the name and the tag line joined by " - ".
static_assert(std::string_view(APP_WINDOW_TITLE).substr(0, std::string_view(APP_NAME).size()) == APP_NAME);
static_assert(std::string_view(APP_WINDOW_TITLE).substr(std::string_view(APP_NAME).size(), 3) == " - ");
static_assert(std::string_view(APP_WINDOW_TITLE).substr(std::string_view(APP_NAME).size() + 3) == APP_SUBTITLE);

}  // namespace pelko
