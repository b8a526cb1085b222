#include "data/day_file_state.h"
#include "data/day_file_state_probe.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "data/sqlite_db.h"

namespace pelko::day_file_state {

namespace {

using Commits = sql::Database::NameCommits;

// Commits landed in the file at the name since `then`: a file that took the name since, or was
// put back under it, counts from when the process first opened it there.
std::uint64_t landed_since(const Commits& then, const Commits& now) {
    if (!now.id) return 0;
    if (now.id != then.id || now.seen != then.seen) return now.landed;
    return now.landed > then.landed ? now.landed - then.landed : 0;
}

// A spell the window says "resumed" of once it is over: since when, the file's recorded rows that
// landed and that were given up over the bound in it, and whether a refusal that cost rows was in it.
// `written_at_refusal`: the rows landed by the spell's last refusal or row given up. Only a row
// landing after it ends the spell: other commits land while rows are refused (a new connection's
// set-up, say, before the write that is refused), and prove nothing of the rows.
struct Spell {
    Commits since;
    std::size_t written = 0;
    std::size_t written_at_refusal = 0;
    std::size_t lost = 0;
    bool cost_rows = false;
};

struct Record {
    Fault fault;
    Commits fault_at;
    // Rows of the file by the writer that holds them; writes of the file kept for a lock.
    std::map<std::uint64_t, std::size_t> rows;
    std::size_t kept = 0;
    // Set-ups of the file queued or in progress in the writers.
    std::size_t set_ups = 0;
    bool given_up = false;
    Commits given_up_at;
    // The spell going on; its news once it is over, until taken.
    std::optional<Spell> spell;
    std::optional<std::string> resumed;
    // Whether the name's sighting is kept for this record (sqlite_db.h): while a refusal, a row
    // given up or a spell counts the commits at the name since it began.
    bool counts_commits = false;

    bool counting() const { return fault.fault != WriteFault::None || given_up || spell.has_value(); }
    bool empty() const {
        return fault.fault == WriteFault::None && rows.empty() && kept == 0 && set_ups == 0 && !given_up && !spell &&
               !resumed;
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

std::string key_of(const std::filesystem::path& file) { return sql::Database::name_key(file); }

// The commits landed at the name now, counted from now on for `rec` (until nothing of it counts).
Commits count_commits(const std::string& file, Record& rec) {
    rec.counts_commits = true;
    return sql::Database::commits_at_name(file, /*keep=*/true);
}

void forget_if_empty(Records& r, std::map<std::string, Record>::iterator it) {
    if (it->second.counts_commits && !it->second.counting()) {
        sql::Database::let_commits_at_name_go(it->first);
        it->second.counts_commits = false;
    }
    if (it->second.empty()) r.by_file.erase(it);
}

// `f(records, record)` on the file's record under the records' lock (made first if `make`), the
// record forgotten after once nothing is left in it; a file without one answers nothing, false, 0.
template <class F>
auto with_record(const std::string& key, F&& f, bool make = false) {
    auto& r = records();
    std::lock_guard lock(r.mutex);
    const auto it = make ? r.by_file.try_emplace(key).first : r.by_file.find(key);
    if (it == r.by_file.end()) return decltype(f(r, it->second))();
    const struct Forget {
        Records& r;
        std::map<std::string, Record>::iterator it;
        ~Forget() { forget_if_empty(r, it); }
    } forget{r, it};
    return f(r, it->second);
}

// What is over by the file's commits goes (under the records' lock).
void drop_what_is_over(const std::string& file, Record& rec) {
    if (rec.fault.fault == WriteFault::None && !rec.given_up) return;
    const Commits now = sql::Database::commits_at_name(file);
    if (rec.fault.fault != WriteFault::None && landed_since(rec.fault_at, now) > 0) rec.fault = Fault{};
    if (rec.given_up && landed_since(rec.given_up_at, now) > 0) rec.given_up = false;
}

Spell& start_spell(const std::string& file, Record& rec) {
    if (!rec.spell) rec.spell = Spell{count_commits(file, rec)};
    return *rec.spell;
}

// The spell is over once nothing of the file waits or is held and a commit landed past its
// refusals: its news is made then, whenever the window asks for it.
void settle(const std::string& file, Record& rec) {
    if (!rec.spell || !rec.rows.empty() || rec.kept > 0) return;
    drop_what_is_over(file, rec);
    if (rec.fault.fault != WriteFault::None || rec.given_up) return;
    const Spell& spell = *rec.spell;
    if (spell.written <= spell.written_at_refusal) return;
    if (landed_since(spell.since, sql::Database::commits_at_name(file)) == 0) return;
    rec.resumed = "Recording resumed";
    if (!spell.cost_rows && (spell.written > 0 || spell.lost > 0))
        *rec.resumed += " - " + std::to_string(spell.written) + (spell.written == 1 ? " row written" : " rows written") +
                        (spell.lost > 0 ? ", " + std::to_string(spell.lost) + " lost (see log)" : "");
    rec.spell.reset();
}

// What the file's record says of `field` once what is over by its commits has gone.
template <class T>
T still_standing(const std::filesystem::path& file, T Record::*field) {
    const std::string key = key_of(file);
    return with_record(key, [&](Records&, Record& rec) {
        drop_what_is_over(key, rec);
        return rec.*field;
    });
}

}  // namespace

bool begin_way(const std::filesystem::path& file) { return sql::Database::close_name(file, sql::Database::Way::CleanUp); }

namespace {
std::atomic<std::uint64_t> ends_asked{0};
}  // namespace

std::uint64_t DayFileStateProbe::way_ends_asked() { return ends_asked.load(); }

void end_way(const std::filesystem::path& file) {
    ends_asked.fetch_add(1, std::memory_order_relaxed);
    sql::Database::reopen_name(file);
}

bool on_its_way(const std::filesystem::path& file) { return sql::Database::name_closed(file).has_value(); }

void begin_trash_ways(const std::vector<std::filesystem::path>& files) {
    auto& r = records();
    std::lock_guard lock(r.mutex);
    for (const std::filesystem::path& file : files) {
        if (!sql::Database::close_name(file, sql::Database::Way::Trash)) continue;
        // What the file went through goes with it: a file made at the name later starts anew.
        if (const auto it = r.by_file.find(key_of(file)); it != r.by_file.end()) {
            it->second.fault = Fault{};
            it->second.given_up = false;
            it->second.spell.reset();
            it->second.resumed.reset();
            forget_if_empty(r, it);
        }
    }
}

void end_trash_ways() { sql::Database::reopen_names(sql::Database::Way::Trash); }

void note_fault(const std::filesystem::path& file, WriteFault fault, bool for_lock) {
    if (fault == WriteFault::None) return;
    const std::string key = key_of(file);
    with_record(key, [&](Records&, Record& rec) {
        rec.fault = Fault{fault, for_lock};
        rec.fault_at = count_commits(key, rec);
        Spell& spell = start_spell(key, rec);
        spell.cost_rows |= !for_lock;
        spell.written_at_refusal = spell.written;
    }, /*make=*/true);
}

Fault fault_of(const std::filesystem::path& file) { return still_standing(file, &Record::fault); }

RowMark::RowMark(const std::filesystem::path& file, std::uint64_t writer) : _file(key_of(file)), _writer(writer) {
    with_record(_file, [&](Records& r, Record& rec) {
        ++rec.rows[_writer];
        if (r.kept_in.count(_writer)) start_spell(_file, rec);
    }, /*make=*/true);
}

RowMark& RowMark::operator=(RowMark&& other) noexcept {
    if (this != &other) {
        release();
        _file = std::exchange(other._file, {});
        _writer = other._writer;
    }
    return *this;
}

void RowMark::release() noexcept {
    if (_file.empty()) return;
    try {
        with_record(_file, [&](Records&, Record& rec) {
            if (auto held = rec.rows.find(_writer); held != rec.rows.end() && --held->second == 0) rec.rows.erase(held);
            settle(_file, rec);
        });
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
        // The file's record stands while its kept count is above 0: the writer's count goes with it.
        with_record(_file, [&](Records& r, Record& rec) {
            if (rec.kept > 0) --rec.kept;
            settle(_file, rec);
            if (auto kept = r.kept_in.find(_writer); kept != r.kept_in.end() && --kept->second == 0) r.kept_in.erase(kept);
        });
    } catch (...) {
    }
}

SetUpMark::SetUpMark(const std::filesystem::path& file) : _file(key_of(file)) {
    with_record(_file, [](Records&, Record& rec) { ++rec.set_ups; }, /*make=*/true);
}

SetUpMark& SetUpMark::operator=(SetUpMark&& other) noexcept {
    if (this != &other) {
        release();
        _file = std::exchange(other._file, {});
    }
    return *this;
}

void SetUpMark::release() noexcept {
    if (_file.empty()) return;
    try {
        with_record(_file, [](Records&, Record& rec) {
            if (rec.set_ups > 0) --rec.set_ups;
        });
    } catch (...) {
    }
    _file.clear();
}

bool set_up_under_way(const std::filesystem::path& file) {
    return with_record(key_of(file), [](Records&, Record& rec) { return rec.set_ups > 0; });
}

std::size_t rows_of(const std::filesystem::path& file) {
    return with_record(key_of(file), [](Records&, Record& rec) {
        std::size_t n = 0;
        for (const auto& [writer, rows] : rec.rows) n += rows;
        return n;
    });
}

bool rows_wait_for(const std::filesystem::path& file) {
    return with_record(key_of(file), [](Records& r, Record& rec) {
        for (const auto& [writer, rows] : rec.rows)
            if (r.kept_in.count(writer)) return true;
        return false;
    });
}

void try_held_up(const std::filesystem::path& file) {
    const std::string key = key_of(file);
    with_record(key, [&](Records&, Record& rec) { start_spell(key, rec); }, /*make=*/true);
}

void row_written(const std::filesystem::path& file) {
    with_record(key_of(file), [](Records&, Record& rec) {
        if (rec.spell) ++rec.spell->written;
    });
}

void row_given_up(const std::filesystem::path& file) {
    const std::string key = key_of(file);
    with_record(key, [&](Records&, Record& rec) {
        drop_what_is_over(key, rec);
        if (!std::exchange(rec.given_up, true)) rec.given_up_at = count_commits(key, rec);
        Spell& spell = start_spell(key, rec);
        ++spell.lost;
        spell.written_at_refusal = spell.written;
    }, /*make=*/true);
}

bool rows_given_up(const std::filesystem::path& file) { return still_standing(file, &Record::given_up); }

std::optional<std::string> take_resumed(const std::filesystem::path& file) {
    const std::string key = key_of(file);
    return with_record(key, [&](Records&, Record& rec) {
        settle(key, rec);
        return std::exchange(rec.resumed, std::nullopt);
    });
}

}  // namespace pelko::day_file_state
