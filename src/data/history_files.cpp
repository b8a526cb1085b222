/*
 * Turns an instrument, feed and trading day into a file name, reads the day back out of such
 * names, lists a folder's history files and tells whether two paths mean one file. The name
 * builder, the instrument pattern and the date reader share one layout, so a change to one must be
 * made in the others. Folder scans go through a single walker and pick names by wildcard. Apart
 * from the logger no state is kept, and a folder or path that the system refuses gives an empty
 * result.
 */
#include "data/history_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <set>
#include <system_error>

namespace pelko::history_files {

Logger history_log() {
    static Logger l = get_logger("data.history_manager");
    return l;
}

namespace {

// Plain ranges keep the answer independent of the locale and well defined for negative char
// values, which std::isalnum does not accept.
bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string to_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

bool chars_equal(char a, char b) {
#ifdef _WIN32
    return lower(a) == lower(b);
#else
    return a == b;
#endif
}

// The empty check is needed because all_of is true for an empty range.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only and checks no overflow; the callers pass two or four digits.
int to_int(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Impossible dates end here: 31, 2, 2024 has the right shape but fails ok().
std::optional<TradingDay> make_day(int y, int m, int d) {
    TradingDay day{date::year{y}, date::month{static_cast<unsigned>(m)}, date::day{static_cast<unsigned>(d)}};
    if (!day.ok()) return std::nullopt;
    return day;
}

// Gives at least one field, and neighbouring separators give empty ones: "a__b" split at "_" is
// "a", "", "b". The views point into `s`, which must outlive them, and `sep` must not be empty or
// the search would never advance.
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        std::size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            fields.push_back(s.substr(start));
            return fields;
        }
        fields.push_back(s.substr(start, pos - start));
        start = pos + sep.size();
    }
}

std::string normalized(const std::filesystem::path& p) {
    std::string s = p.lexically_normal().string();
#ifdef _WIN32
    for (char& c : s) c = lower(c);
#endif
    return s;
}

}  // namespace

std::string sanitize_feed(std::optional<std::string_view> feed) {
    std::string out;
    if (feed) {
        for (char c : *feed) {
            if (ascii_alnum(c)) out.push_back(lower(c));
        }
    }
    return out.empty() ? std::string(DEFAULT_FEED) : out;
}

// Dropping "_" keeps the id from containing the separator that the date readers split at: "BRK_B"
// becomes "BRKB".
std::string sanitize_instrument_id(std::string_view id) {
    std::string out;
    for (char c : id) {
        if (ascii_alnum(c) || c == '.') out.push_back(c);
    }
    return out.empty() ? std::string("UNKNOWN") : out;
}

std::string ddmmyyyy(TradingDay day) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u%02u%04d", static_cast<unsigned>(day.day()),
                  static_cast<unsigned>(day.month()), static_cast<int>(day.year()));
    return buf;
}

std::string iso_date(TradingDay day) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return buf;
}

std::string make_filename(std::string_view instrument_id, std::string_view sanitized_feed, TradingDay day) {
    return std::string(instrument_id) + PRODUCT_TAG + to_upper(sanitized_feed) + "_" + ddmmyyyy(day) + ".db";
}

// The "_" after the feed keeps a feed from matching a longer one that begins with it. The "*" also
// takes endings after the date, such as "_sample".
std::string glob_pattern_for_instrument(std::string_view instrument_id, std::string_view sanitized_feed) {
    return std::string(instrument_id) + PRODUCT_TAG + to_upper(sanitized_feed) + "_*.db";
}

bool glob_match(std::string_view pattern, std::string_view name) {
    // Iterative wildcard match with single backtracking point for the last '*'.
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        // A "*" in the pattern is kept out of the literal comparison, so it acts as a wildcard
        // even where the name itself has a "*".
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && chars_equal(pattern[p], name[n])))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // Lets the last "*" swallow one more character and retries what follows it. With
            // "gex_*.db" and "gex_a.db.db" the first ".db" uses up the pattern too early, so the
            // star grows until the final ".db" matches. Earlier stars need no retry, since the
            // last one can absorb whatever they would have taken.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

namespace {
// Every regular file of `dir` in the listing's order; a folder that cannot be listed has none.
template <class Visit>
void each_regular_file(const std::filesystem::path& dir, Visit&& visit) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        // An error code of its own, so that an entry that cannot be examined is skipped without
        // ending the walk. Links to regular files count too.
        std::error_code fec;
        if (it->is_regular_file(fec)) visit(*it);
    }
}
}  // namespace

std::vector<std::filesystem::path> glob(const std::filesystem::path& dir, std::string_view pattern) {
    std::vector<std::filesystem::path> out;
    each_regular_file(dir, [&](const std::filesystem::directory_entry& entry) {
        if (glob_match(pattern, entry.path().filename().string())) out.push_back(entry.path());
    });
    return out;
}

std::optional<TradingDay> day_of_stem(std::string_view stem) {
    if (auto d = parse_date_from_new_filename(stem)) return d;
    return parse_date_from_legacy_filename(stem);
}

// "SPX_Pelko_IBKR_05032024" leaves "IBKR_05032024" after the tag; "IBKR" is passed over and
// "05032024" gives 5 March 2024. Characters after the eight digits are ignored, but an impossible
// date ends the search without trying later tokens.
std::optional<TradingDay> parse_date_from_new_filename(std::string_view stem) {
    auto segments = split(stem, PRODUCT_TAG);
    if (segments.size() < 2) return std::nullopt;
    for (std::string_view token : split(segments[1], "_")) {
        if (token.size() >= 8 && all_digits(token.substr(0, 8))) {
            return make_day(to_int(token.substr(4, 4)), to_int(token.substr(2, 2)), to_int(token.substr(0, 2)));
        }
    }
    return std::nullopt;
}

std::optional<TradingDay> parse_date_from_legacy_filename(std::string_view stem) {
    auto segments = split(stem, "_");
    if (segments.size() < 2) return std::nullopt;
    auto fields = split(segments[1], "-");
    // Exact widths refuse unpadded dates such as "2024-3-5" and keep the numbers small enough for
    // to_int.
    if (fields.size() != 3 || fields[0].size() != 4 || fields[1].size() != 2 || fields[2].size() != 2) return std::nullopt;
    if (!all_digits(fields[0]) || !all_digits(fields[1]) || !all_digits(fields[2])) return std::nullopt;
    return make_day(to_int(fields[0]), to_int(fields[1]), to_int(fields[2]));
}

HistoryFolderListing list_history_folder(const std::filesystem::path& dir) {
    HistoryFolderListing out;
    std::vector<std::filesystem::directory_entry> legacy;
    each_regular_file(dir, [&](const std::filesystem::directory_entry& entry) {
        std::string name = entry.path().filename().string();
        // Tested first because a name like "gex_Pelko_IBKR_05032024.db" fits both patterns and
        // must be listed once, as a current one.
        if (glob_match(ALL_CURRENT_PATTERN, name)) {
            out.history_files.push_back(entry);
        } else if (glob_match(LEGACY_PATTERN, name)) {
            legacy.push_back(entry);
        } else {
            out.other_files.insert(std::move(name));
        }
    });
    out.history_files.insert(out.history_files.end(), std::make_move_iterator(legacy.begin()),
                             std::make_move_iterator(legacy.end()));
    return out;
}

std::vector<std::filesystem::path> iter_all_history_files(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : list_history_folder(dir).history_files) out.push_back(entry.path());
    return out;
}

bool has_any_history_files(const std::filesystem::path& dir) {
    return !glob(dir, ALL_CURRENT_PATTERN).empty() || !glob(dir, LEGACY_PATTERN).empty();
}

std::optional<std::filesystem::path> resolve(const std::filesystem::path& p) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(p, ec);
    if (ec) return std::nullopt;
    // Made absolute beforehand, since a relative path with no existing part can come back still
    // relative.
    auto r = std::filesystem::weakly_canonical(abs, ec);
    if (ec) return std::nullopt;
    return r;
}

bool same_file(const std::filesystem::path& a, const std::optional<std::filesystem::path>& b) {
    if (!b) return false;
    auto ra = resolve(a);
    auto rb = resolve(*b);
    if (!ra || !rb) return false;
    // Compares text, so files that do not exist yet can be compared, while two hard links to one
    // file count as different.
    return normalized(*ra) == normalized(*rb);
}

bool same_file_or_literal(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto ra = resolve(a);
    auto rb = resolve(b);
    // One failure puts both paths back to their given form, so a resolved path is never compared
    // with an unresolved one.
    if (!ra || !rb) return normalized(a) == normalized(b);
    return normalized(*ra) == normalized(*rb);
}

}  // namespace pelko::history_files
