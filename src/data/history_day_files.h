#pragma once
// The day files of one history session: the folder, instrument and feed that name them, the
// names and patterns of this session's files, the start-up candidates, the existing file of a
// day and the renaming of older day-file names. Plain values: the store calls it under its own
// lock on the GUI thread; nothing here keeps a connection open.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/history_files.h"
#include "data/history_sessions.h"
#include "data/sqlite_db.h"

namespace pelko::detail {

// A start-up candidate as its look found it: judged on the connection that read its rows (for a
// log left without its index, the second connection, which reads the log).
struct StartupLook {
    std::filesystem::path path;
    history_sessions::FileOwnership ownership = history_sessions::FileOwnership::Unknown;
    std::string why;  // SQLite's words for an Unreadable or Unknown file
};

class DayFiles final {
public:
    DayFiles(std::filesystem::path data_dir, std::string instrument_id, std::string feed);

    const std::filesystem::path& data_dir() const { return _data_dir; }
    const std::string& instrument_id() const { return _instrument_id; }
    const std::string& feed() const { return _feed; }
    void set_feed(std::string sanitized_feed) { _feed = std::move(sanitized_feed); }

    // The name and path of a day's file of this instrument; another feed when one is given.
    std::string filename(TradingDay day, std::optional<std::string_view> feed = std::nullopt) const;
    std::filesystem::path filepath(TradingDay day, std::optional<std::string_view> feed = std::nullopt) const;
    std::string pattern_for_instrument() const;

    // This instrument's and feed's files, best first (newest day, then newest change), are looked
    // at one by one, each once, and the first that holds snapshots is offered to `take`; so is
    // `today`'s file while another program holds it: it is the day recorded into, shown once it
    // reads. The walk stops at the first file `take` accepts (true), else goes on. When it ends
    // with none accepted, the files without snapshots are offered in the same order: still the
    // right target for recording. Answers the file accepted.
    std::optional<std::filesystem::path> choose_startup_file(std::optional<TradingDay> today,
                                                             const std::function<bool(const StartupLook&)>& take) const;
    // A file nobody vouches for, opened as history_sessions::open_untrusted does: one in the data
    // folder is never copied, a user's file from outside it as open_users_file reads it.
    sql::Database open_untrusted(const std::filesystem::path& path, int busy_timeout_ms) const;
    // Whether a file holds a snapshot row (recovering a WAL left by a crash); false on error.
    static bool has_snapshots(const std::filesystem::path& path);

    // Renames of older names, before anything opens a day file.
    void migrate_legacy_files() const;
    void migrate_unlabeled_to_feed_named() const;

private:
    std::filesystem::path _data_dir;
    std::string _instrument_id;
    std::string _feed;
};

}  // namespace pelko::detail
