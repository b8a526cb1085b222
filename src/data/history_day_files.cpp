#include "data/history_files.h"
#include "data/history_day_files.h"
#include "data/history_schema.h"

#include <algorithm>
#include <system_error>

#include "data/day_file_state.h"
#include "data/history_library.h"
#include "data/history_sessions.h"
#include "data/sqlite_db.h"
#include "core/logger.h"

namespace pelko::detail {
namespace fs = std::filesystem;
namespace {

using history_files::history_log;

using history_files::name_of;

// One look at a file: what it is to this store, and whether it holds a snapshot row (false on
// any error); `held` gets SQLite's words when another connection's lock refused the look.
struct SnapshotProbe {
    StartupLook look;
    bool rows = false;
    std::string held;
};

SnapshotProbe probe_snapshots(const fs::path& path) {
    using history_sessions::FileOwnership;
    SnapshotProbe p;
    p.look.path = path;
    try {
        // Only looked at, without a busy wait, on one connection that answers both questions; a
        // file another program holds locked is read as a WAL reader reads it.
        history_sessions::DayFileLook look = history_sessions::look_at_day_file(path, 0);
        p.look.ownership = look.ownership;
        p.look.why = look.why;
        const bool busy = look.ownership == FileOwnership::Unknown && history_sessions::says_held(look.why);
        if (busy) p.held = look.why;
        // A set-up of it under way in this process tells what it is; until then it is not known.
        if (look.ownership == FileOwnership::Unknown && look.why == history_sessions::SET_UP_UNDER_WAY) return p;
        // Unknown and not held: its rows lie in a log a crash left without its index.
        const bool ours = look.ownership == FileOwnership::Ours || (look.ownership == FileOwnership::Unknown && !busy);
        if (!ours && look.ownership != FileOwnership::Foreign) return p;
        if (look.has_snapshots) {
            p.rows = *look.has_snapshots;
            if (!look.held.empty()) p.held = look.held;
            return p;
        }
        // That look did not reach the rows (they lie in a log without its index): one connection
        // more, which rebuilds the index read-only.
        sql::Database db = ours ? history_schema::open_read_only(path, false) : history_sessions::open_untrusted(path, 0);
        // Whose file it is, judged on this connection too: the first look saw the file's own
        // pages only, which may hold nothing yet (a crash before the first checkpoint). Until
        // then nobody vouches for the file: it is read as an untrusted one is.
        db.set_defensive();
        db.exec("PRAGMA query_only=ON");
        const FileOwnership by_log = history_sessions::ownership_by_tables(db);
        const bool rows = by_log != FileOwnership::Empty && history_sessions::snapshots_hold_a_row(db);
        p.look.ownership = by_log;
        p.look.why.clear();
        p.rows = rows;
    } catch (const sql::SqliteError& e) {
        if (history_sessions::says_held(e.what())) p.held = e.what();
    } catch (...) {
    }
    return p;
}

// One line for the files the start-up passes over as on their way out of the folder, however many
// (Delete ALL moves thousands): their number and the newest few.
void tell_passed_over(std::vector<fs::path> files) {
    if (files.empty()) return;
    if (files.size() == 1) {
        history_log()->info("[HISTORY] Passing over " + name_of(files.front()) +
                            " at start-up: it is on its way out of the folder");
        return;
    }
    constexpr std::size_t NAMED = 3;
    const std::size_t named = std::min(NAMED, files.size());
    // Newest day first, then by name; a name without a day last.
    const auto newer = [](const fs::path& a, const fs::path& b) {
        const auto da = history_files::day_of_stem(a.stem().string());
        const auto db = history_files::day_of_stem(b.stem().string());
        if (da.has_value() != db.has_value()) return da.has_value();
        if (da && *da != *db) return *da > *db;
        return a.filename() < b.filename();
    };
    std::partial_sort(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(named), files.end(), newer);
    std::string names;
    for (std::size_t i = 0; i < named; ++i) names += (i == 0 ? "" : ", ") + name_of(files[i]);
    if (files.size() > named) names += " and " + std::to_string(files.size() - named) + " more";
    history_log()->info("[HISTORY] Passing over " + std::to_string(files.size()) +
                        " files at start-up: they are on their way out of the folder (" + names + ")");
}

}  // namespace

DayFiles::DayFiles(fs::path data_dir, std::string instrument_id, std::string feed)
    : _data_dir(std::move(data_dir)), _instrument_id(std::move(instrument_id)), _feed(std::move(feed)) {}

std::string DayFiles::filename(TradingDay day, std::optional<std::string_view> feed) const {
    std::string f = (feed && !feed->empty()) ? history_files::sanitize_feed(feed) : _feed;
    return history_files::make_filename(_instrument_id, f, day);
}

fs::path DayFiles::filepath(TradingDay day, std::optional<std::string_view> feed) const {
    return _data_dir / filename(day, feed);
}

std::string DayFiles::pattern_for_instrument() const {
    return history_files::glob_pattern_for_instrument(_instrument_id, _feed);
}

std::optional<fs::path> DayFiles::choose_startup_file(std::optional<TradingDay> today,
                                                     const std::function<bool(const StartupLook&)>& take) const {
    auto files = history_files::glob(_data_dir, pattern_for_instrument());
    if (files.empty()) return std::nullopt;
    struct Keyed {
        TradingDay day;
        fs::file_time_type mtime;
        fs::path path;
    };
    std::vector<Keyed> keyed;
    std::vector<fs::path> on_their_way;
    for (auto& f : files) {
        // A file on its way out of the folder (Delete ALL, the clean-up) is no day to open.
        if (day_file_state::on_its_way(f)) {
            on_their_way.push_back(f);
            continue;
        }
        // A zero-length file was never written: no day to open.
        std::error_code size_ec;
        if (fs::file_size(f, size_ec) == 0 && !size_ec) continue;
        TradingDay day = history_files::day_of_stem(f.stem().string())
                             .value_or(TradingDay{date::year::min(), date::month{1}, date::day{1}});
        std::error_code ec;
        auto mtime = fs::last_write_time(f, ec);
        if (ec) mtime = fs::file_time_type::min();
        keyed.push_back({day, mtime, f});
    }
    tell_passed_over(std::move(on_their_way));
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.day != b.day) return a.day > b.day;
        return a.mtime > b.mtime;
    });
    // Files holding snapshots first, in that order, up to the first taken; then the rest. A newer
    // past day another program holds (its look refused) is passed over, and the log says so once a
    // file with rows is taken in its place; today's file is offered in its place, as it is the
    // file recorded into.
    std::vector<StartupLook> without;
    std::vector<std::pair<const Keyed*, std::string>> held;
    for (const Keyed& k : keyed) {
        SnapshotProbe probe = probe_snapshots(k.path);
        const bool held_today = !probe.held.empty() && today && k.day == *today;
        if (!probe.held.empty() && !held_today) held.emplace_back(&k, probe.held);
        if (!probe.rows && !held_today) {
            without.push_back(std::move(probe.look));
            continue;
        }
        if (!take(probe.look)) continue;
        const auto taken_day = history_files::day_of_stem(k.path.stem().string());
        for (const auto& [passed, why] : held) {
            if (!taken_day || passed->day <= *taken_day) continue;
            history_log()->warn("[HISTORY] Passing over " + name_of(passed->path) + " at start-up for " +
                                name_of(k.path) + ": another program holds it (" + why + ")");
        }
        return k.path;
    }
    for (const StartupLook& look : without) {
        if (take(look)) return look.path;
    }
    return std::nullopt;
}

sql::Database DayFiles::open_untrusted(const fs::path& path, int busy_timeout_ms) const {
    const auto resolved = history_files::resolve(path);
    const bool in_folder = resolved && history_files::same_file(resolved->parent_path(), _data_dir);
    return in_folder ? history_sessions::open_untrusted(path, busy_timeout_ms)
                     : history_sessions::open_users_file(path, busy_timeout_ms);
}

bool DayFiles::has_snapshots(const fs::path& path) { return probe_snapshots(path).rows; }

void DayFiles::migrate_legacy_files() const {
    if (_instrument_id != "SPX") return;
    int count = 0;
    for (const auto& file : history_files::glob(_data_dir, history_files::LEGACY_PATTERN)) {
        auto day = history_files::parse_date_from_legacy_filename(file.stem().string());
        if (!day) continue;
        // The ticker comes from inside the file, so it passes the same filter as a user-given id
        // before it becomes part of a name.
        std::optional<std::string> inst;
        if (auto t = history_library::read_instrument_from_db(file)) inst = history_sessions::instrument_token(*t);
        if (!inst) {
            if (auto t = history_library::infer_instrument_from_db(file)) inst = history_sessions::instrument_token(*t);
        }
        const std::string instrument = inst.value_or("SPX");
        const std::string new_name = instrument + history_files::PRODUCT_TAG + history_files::ddmmyyyy(*day) + ".db";
        const fs::path target = _data_dir / new_name;
        if (target.parent_path() != _data_dir || target.filename() != new_name) continue;
        // A leftover log beside the target would be replayed into the renamed file.
        if (history_sessions::file_or_sibling_exists(target)) continue;
        try {
            // The siblings move too: a log may hold committed rows of the file.
            history_sessions::rename_with_siblings(file, target);
            ++count;
            history_log()->info("[HISTORY] Migrated " + name_of(file) + " \u2192 " + new_name + " (detected: " + instrument +
                        ")");
        } catch (const std::exception& e) {
            history_log()->warn("[HISTORY] Failed to migrate " + name_of(file) + ": " + e.what());
        }
    }
    if (count > 0) history_log()->info("[HISTORY] Migrated " + std::to_string(count) + " legacy database file(s)");
}

void DayFiles::migrate_unlabeled_to_feed_named() const {
    int count = 0;
    for (const auto& file : history_files::glob(_data_dir, _instrument_id + history_files::PRODUCT_TAG + "*.db")) {
        const std::string stem = file.stem().string();
        auto pos = stem.find(history_files::PRODUCT_TAG);
        if (pos == std::string::npos) continue;
        const std::string rest = stem.substr(pos + std::string_view(history_files::PRODUCT_TAG).size());
        if (rest.size() != 8 || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        auto day = history_files::parse_date_from_new_filename(stem);
        if (!day) continue;
        auto feed = history_library::read_feed_from_db(file);
        if (!feed || feed->empty()) continue;
        const std::string clean_feed = history_files::sanitize_feed(*feed);
        const fs::path target = filepath(*day, clean_feed);
        if (target == file || history_sessions::file_or_sibling_exists(target)) continue;
        try {
            history_sessions::rename_with_siblings(file, target);
            ++count;
            history_log()->info("[HISTORY] Feed-tagged " + name_of(file) + " \u2192 " + name_of(target) + " (feed: " +
                        clean_feed + ")");
        } catch (const std::exception& e) {
            history_log()->warn("[HISTORY] Failed to feed-tag " + name_of(file) + ": " + e.what());
        }
    }
    if (count > 0) history_log()->info("[HISTORY] Feed-tagged " + std::to_string(count) + " unlabelled database file(s)");
}

}  // namespace pelko::detail
