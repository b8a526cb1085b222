#pragma once
// The Local Database page of the Settings dialog: recording interval and auto-cleanup (both saved
// with the dialog), the storage summary, the list of recorded day files and the immediate actions
// on them (load, export, open the folder, delete all to the trash). Handlers are members of
// SettingsDialog; the pure rules of the page are here.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <date/date.h>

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
// A row's day: "Jan 07" in `this_year`, "Jan 07 2025" in another; a dash when it has none.
QString session_date_text(const std::optional<date::year_month_day>& day, date::year this_year);
// What the page says while Delete ALL moves the files: "Moving 1200 of 3000 sessions to the Trash…".
QString trash_progress_text(std::int64_t at, std::int64_t total, const QString& bin);

// A Delete ALL whose moves run on the file pool, shared by the page and the job: the file in hand
// (1-based) for the page to show, whether a showing of it is already on its way to the page (one at
// a time, however fast the files go), and the stop the exit asks for, seen between files.
struct TrashMovesRun {
    std::int64_t total = 0;
    std::atomic<std::int64_t> at{0};
    std::atomic<bool> shown_pending{false};
    std::atomic<bool> stop{false};
};

}  // namespace pelko::settings_page
