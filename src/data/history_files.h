#pragma once
// Day-file names of the history store: the name grammar "{TICKER}_Pelko_{FEED}_{DDMMYYYY}.db",
// the folder patterns that list day files, the two readers of the date in a name, the folder scan
// and the comparison of two paths. Names and paths only: nothing here opens a database.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <date/date.h>

#include "core/logger.h"
#include "utils/text.h"

namespace pelko {

// A trading day (the exchange date its session carries).
using TradingDay = date::year_month_day;

namespace history_files {

// The store's one logger, shared by all its parts.
Logger history_log();

inline constexpr const char* PRODUCT_TAG = "_Pelko_";
inline constexpr const char* DEFAULT_FEED = "ibkr";

inline constexpr const char* ALL_CURRENT_PATTERN = "*_Pelko_*.db";
inline constexpr const char* LEGACY_PATTERN = "gex_*.db";

// Letters and digits only, lower case; empty (or emptied) gives "ibkr".
std::string sanitize_feed(std::optional<std::string_view> feed);
// ASCII letters, digits and "." kept in their case; empty (or emptied) gives "UNKNOWN".
std::string sanitize_instrument_id(std::string_view id);

// "DDMMYYYY" and "YYYY-MM-DD".
std::string ddmmyyyy(TradingDay day);
std::string iso_date(TradingDay day);

// "{instrument}_Pelko_{FEED}_{DDMMYYYY}.db" with the feed (already sanitised) in upper case.
std::string make_filename(std::string_view instrument_id, std::string_view sanitized_feed, TradingDay day);
std::string glob_pattern_for_instrument(std::string_view instrument_id, std::string_view sanitized_feed);

// Shell-style match of a file name ('*' and '?'); letter case is ignored on Windows only.
bool glob_match(std::string_view pattern, std::string_view name);
// Regular files of `dir` whose names match, in the folder's listing order; none on any error.
std::vector<std::filesystem::path> glob(const std::filesystem::path& dir, std::string_view pattern);

// The trading day in a current-form or feed-less stem; none when unreadable.
std::optional<TradingDay> parse_date_from_new_filename(std::string_view stem);
// The date in an oldest-form stem "gex_YYYY-MM-DD[_VARIANT]"; none when unreadable.
std::optional<TradingDay> parse_date_from_legacy_filename(std::string_view stem);
// The current or feed-less form first, then the oldest form.
std::optional<TradingDay> day_of_stem(std::string_view stem);

using ::pelko::ascii_lower;

// The last component of a path, as the store's messages name a file.
inline std::string name_of(const std::filesystem::path& p) { return p.filename().string(); }

// One listing of a folder: its history files (current forms, then the oldest form, each in the
// listing's order) and the names of its other regular files, among them the log and index SQLite
// keeps beside a day file. Empty on any error.
struct HistoryFolderListing {
    std::vector<std::filesystem::directory_entry> history_files;
    std::set<std::string> other_files;
};
HistoryFolderListing list_history_folder(const std::filesystem::path& dir);
// Every history file of the folder (current forms, then the oldest form), each name once.
std::vector<std::filesystem::path> iter_all_history_files(const std::filesystem::path& dir);
// Whether the folder holds any history file of any instrument and feed; false on error.
bool has_any_history_files(const std::filesystem::path& dir);

// The path made absolute with links resolved (a missing tail kept as given); none on an OS error.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& p);

// Whether two paths denote the same file, after making both absolute with links resolved;
// false when `b` is absent or resolving fails.
bool same_file(const std::filesystem::path& a, const std::optional<std::filesystem::path>& b);
// The same comparison, but when resolving fails the paths are compared as they stand.
bool same_file_or_literal(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace history_files
}  // namespace pelko
