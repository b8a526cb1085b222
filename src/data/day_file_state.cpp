#include "data/day_file_state.h"
#include "data/day_file_state_probe.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "data/sqlite_db.h"

namespace pelko::day_file_state {

namespace {

// The file's landed commits at a moment, by the identity the name held then.
struct Commits {
    std::optional<sql::FileIdentity> id;
    std::uint64_t landed = 0;
};

Commits commits_now(const std::string& file) {
    Commits out;
    out.id = sql::Database::identity_of(file);
    if (out.id) out.landed = sql::Database::process_commits_of(*out.id).landed;
    return out;
}

// Commits landed in the file at the name since `then`: a file that took the name since counts
// from its own start.
std::uint64_t landed_since(const Commits& then, const Commits& now) {
    if (!now.id) return 0;
    if (now.id == then.id) return now.landed > then.landed ? now.landed - then.landed : 0;
    return now.landed;
}

enum class Way { Trash, CleanUp };

struct Record {
    std::optional<Way> way;
    Fault fault;
    Commits fault_at;
    // Rows of the file by the writer that holds them; writes of the file kept for a lock.
    std::map<std::uint64_t, std::size_t> rows;
    std::size_t kept = 0;
    bool given_up = false;
    Commits given_up_at;
    // The spell the window says "resumed" of once it is over: since when, and whether a refusal
    // that cost rows was part of it; its news once it is over, until taken.
    std::optional<Commits> spell;
    bool spell_cost_rows = false;
    std::optional<std::string> resumed;

    bool empty() const {
        return !way && fault.fault == WriteFault::None && rows.empty() && kept == 0 && !given_up && !spell && !resumed;
    }
};

// Never destroyed: writers parked at the exit still count their rows.
struct Records {
    std::mutex mutex;
    std::map<std::string, Record> by_file;
    // The writers with a write kept for a lock, each with how many (one at a time in the program).
    std::map<std::uint64_t, std::size_t> kept_in;
};
Records& records() {
    static auto* r = new Records;
    return *r;
}

std::string key_of(const std::filesystem::path& file) { return file.lexically_normal().string(); }

void forget_if_empty(Records& r, std::map<std::string, Record>::iterator it) {
    if (it->second.empty()) r.by_file.erase(it);
}

// What is over by the file's commits goes (under the records' lock).
void drop_what_is_over(const std::string& file, Record& rec) {
    if (rec.fault.fault == WriteFault::None && !rec.given_up) return;
    const Commits now = commits_now(file);
    if (rec.fault.fault != WriteFault::None && landed_since(rec.fault_at, now) > 0) rec.fault = Fault{};
    if (rec.given_up && landed_since(rec.given_up_at, now) > 0) rec.given_up = false;
}

void start_spell(const std::string& file, Record& rec) {
    if (!rec.spell) rec.spell = commits_now(file);
}

// The spell is over once nothing of the file waits or is held and a commit landed past its
// refusals: its news is made then, whenever the window asks for it.
void settle(const std::string& file, Record& rec) {
    if (!rec.spell || !rec.rows.empty() || rec.kept > 0) return;
    drop_what_is_over(file, rec);
    if (rec.fault.fault != WriteFault::None || rec.given_up) return;
    const std::uint64_t written = landed_since(*rec.spell, commits_now(file));
    if (written == 0) return;
    rec.resumed = rec.spell_cost_rows ? std::string("Recording resumed")
                                      : "Recording resumed - " + std::to_string(written) +
                                            (written == 1 ? " row written" : " rows written");
    rec.spell.reset();
    rec.spell_cost_rows = false;
}

}  // namespace

bool begin_way(const std::filesystem::path& file) {
    auto& r = records();
    std::lock_guard lock(r.mutex);
    if (!sql::Database::close_name(file)) return false;
    r.by_file[key_of(file)].way = Way::CleanUp;
    return true;
}

namespace {
std::atomic<std::uint64_t> ends_asked{0};
}  // namespace

std::uint64_t DayFileStateProbe::way_ends_asked() { return ends_asked.load(); }

void end_way(const std::filesystem::path& file) {
    ends_asked.fetch_add(1, std::memory_order_relaxed);
    auto& r = records();
    std::lock_guard lock(r.mutex);
    const auto it = r.by_file.find(key_of(file));
    if (it == r.by_file.end() || !it->second.way) return;
    sql::Database::reopen_name(file);
    it->second.way.reset();
    forget_if_empty(r, it);
}

bool on_its_way(const std::filesystem::path& file) {
    auto& r = records();
    std::lock_guard lock(r.mutex);
    const auto it = r.by_file.find(key_of(file));
    return it != r.by_file.end() && it->second.way.has_value();
}

void begin_trash_ways(const std::vector<std::filesystem::path>& files) {
    auto& r = records();
    std::lock_guard lock(r.mutex);
    for (const std::filesystem::path& file : files) {
        // The name's own key, as the close below makes it: a listing's files are theirs already.
        Record& rec = r.by_file[sql::Database::name_key(file)];
        if (rec.way) continue;
        sql::Database::close_name(file, /*whatever_is_open=*/true);
        rec.way = Way::Trash;
        // What the file went through goes with it: a file made at the name later starts anew.
        rec.fault = Fault{};
        rec.given_up = false;
        rec.spell.reset();
        rec.spell_cost_rows = false;
        rec.resumed.reset();
    }
}

void end_trash_ways() {
    auto& r = records();
    std::lock_guard lock(r.mutex);
    for (auto it = r.by_file.begin(); it != r.by_file.end();) {
        auto next = std::next(it);
        if (it->second.way == Way::Trash) {
            sql::Database::reopen_name(it->first);
            it->second.way.reset();
            forget_if_empty(r, it);
        }
        it = next;
    }
}

void note_fault(const std::filesystem::path& file, WriteFault fault, bool for_lock) {
    if (fault == WriteFault::None) return;
    const std::string key = key_of(file);
    auto& r = records();
    std::lock_guard lock(r.mutex);
    Record& rec = r.by_file[key];
    rec.fault = Fault{fault, for_lock};
    rec.fault_at = commits_now(key);
    start_spell(key, rec);
    if (!for_lock) rec.spell_cost_rows = true;
}

Fault fault_of(const std::filesystem::path& file) {
    const std::string key = key_of(file);
    auto& r = records();
    std::lock_guard lock(r.mutex);
    const auto it = r.by_file.find(key);
    if (it == r.by_file.end()) return {};
    drop_what_is_over(key, it->second);
    const Fault out = it->second.fault;
    forget_if_empty(r, it);
    return out;
}

RowMark::RowMark(const std::filesystem::path& file, std::uint64_t writer) : _file(key_of(file)), _writer(writer) {
    auto& r = records();
    std::lock_guard lock(r.mutex);
    Record& rec = r.by_file[_file];
    ++rec.rows[_writer];
    if (r.kept_in.count(_writer)) start_spell(_file, rec);
}

RowMark& RowMark::operator=(RowMark&& other) noexcept {
    if (this != &other) {
        release();
        _file = std::move(other._file);
        _writer = other._writer;
        other._file.clear();
    }
    return *this;
}

void RowMark::release() noexcept {
    if (_file.empty()) return;
    try {
        auto& r = records();
        std::lock_guard lock(r.mutex);
        if (const auto it = r.by_file.find(_file); it != r.by_file.end()) {
            auto& rows = it->second.rows;
            if (auto held = rows.find(_writer); held != rows.end() && --held->second == 0) rows.erase(held);
            settle(_file, it->second);
            forget_if_empty(r, it);
        }
    } catch (...) {
    }
    _file.clear();
}

KeptMark::KeptMark(const std::filesystem::path& file, std::uint64_t writer) : _file(key_of(file)), _writer(writer) {
    auto& r = records();
    std::lock_guard lock(r.mutex);
    ++r.by_file[_file].kept;
    ++r.kept_in[_writer];
    // Every file whose rows this writer holds has them wait from now on.
    for (auto& [name, rec] : r.by_file)
        if (rec.rows.count(_writer)) start_spell(name, rec);
}

KeptMark::~KeptMark() {
    try {
        auto& r = records();
        std::lock_guard lock(r.mutex);
        if (const auto it = r.by_file.find(_file); it != r.by_file.end()) {
            if (it->second.kept > 0) --it->second.kept;
            settle(_file, it->second);
            forget_if_empty(r, it);
        }
        if (auto kept = r.kept_in.find(_writer); kept != r.kept_in.end() && --kept->second == 0) r.kept_in.erase(kept);
    } catch (...) {
    }
}

std::size_t rows_of(const std::filesystem::path& file) {
    auto& r = records();
    std::lock_guard lock(r.mutex);
    const auto it = r.by_file.find(key_of(file));
    std::size_t n = 0;
    if (it != r.by_file.end())
        for (const auto& [writer, rows] : it->second.rows) n += rows;
    return n;
}

bool rows_wait_for(const std::filesystem::path& file) {
    auto& r = records();
    std::lock_guard lock(r.mutex);
    const auto it = r.by_file.find(key_of(file));
    if (it == r.by_file.end()) return false;
    for (const auto& [writer, rows] : it->second.rows)
        if (r.kept_in.count(writer)) return true;
    return false;
}

void row_given_up(const std::filesystem::path& file) {
    const std::string key = key_of(file);
    auto& r = records();
    std::lock_guard lock(r.mutex);
    Record& rec = r.by_file[key];
    drop_what_is_over(key, rec);
    if (!rec.given_up) {
        rec.given_up = true;
        rec.given_up_at = commits_now(key);
    }
    start_spell(key, rec);
}

bool rows_given_up(const std::filesystem::path& file) {
    const std::string key = key_of(file);
    auto& r = records();
    std::lock_guard lock(r.mutex);
    const auto it = r.by_file.find(key);
    if (it == r.by_file.end()) return false;
    drop_what_is_over(key, it->second);
    const bool out = it->second.given_up;
    forget_if_empty(r, it);
    return out;
}

std::optional<std::string> take_resumed(const std::filesystem::path& file) {
    const std::string key = key_of(file);
    auto& r = records();
    std::lock_guard lock(r.mutex);
    const auto it = r.by_file.find(key);
    if (it == r.by_file.end()) return std::nullopt;
    settle(key, it->second);
    std::optional<std::string> out = std::move(it->second.resumed);
    it->second.resumed.reset();
    forget_if_empty(r, it);
    return out;
}

}  // namespace pelko::day_file_state
