#pragma once
// The Local Database page of the Settings dialog: recording interval and auto-cleanup (both saved
// with the dialog), the storage summary, the list of recorded day files and the immediate actions
// on them (load, export, open the folder, delete all to the trash). Handlers are members of
// SettingsDialog; the pure rules of the page are here.

#include <array>
#include <cstdint>
#include <string>

#include <QString>

#include <nlohmann/json.hpp>

namespace pelko::settings_page {

// Retention in days at slider positions 0-6; the last stop, 0, keeps everything.
inline constexpr std::array<int, 7> RETENTION_STOPS{1, 3, 5, 7, 14, 30, 0};
inline constexpr std::int64_t STORAGE_WARN_BYTES = 1000000000;
inline constexpr std::int64_t STORAGE_DANGER_BYTES = 5000000000;

// The slider position for a stored retention: an exact stop, else the nearest (the lower
// position on a tie); a value that is no whole number (null, other text) reads as 14 days.
int retention_index(const nlohmann::ordered_json& days);
// "Never", "1 day", "3 days".
QString retention_label(int days);
// Decimal units chosen on the byte count: "999 B", "1 KB", "2 MB", "1.1 GB".
QString format_size(std::int64_t nbytes);
// The theme token the storage total is drawn in.
std::string storage_color_token(std::int64_t nbytes);

}  // namespace pelko::settings_page
