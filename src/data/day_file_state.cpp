#include "data/day_file_state.h"

#include <mutex>
#include <set>
#include <string>

#include "data/sqlite_db.h"

namespace pelko::day_file_state {

namespace {
struct OnTheirWay {
    std::mutex mutex;
    std::set<std::string> files;
};
OnTheirWay& on_their_way() {
    static OnTheirWay* registry = new OnTheirWay;  // outlives every writer thread at exit
    return *registry;
}
std::string key_of(const std::filesystem::path& file) { return file.lexically_normal().string(); }
}  // namespace

bool begin_way(const std::filesystem::path& file) {
    auto& r = on_their_way();
    std::lock_guard lock(r.mutex);
    if (sql::Database::open_in_process(file)) return false;
    return r.files.insert(key_of(file)).second;
}

void end_way(const std::filesystem::path& file) {
    auto& r = on_their_way();
    std::lock_guard lock(r.mutex);
    r.files.erase(key_of(file));
}

bool on_its_way(const std::filesystem::path& file) {
    auto& r = on_their_way();
    std::lock_guard lock(r.mutex);
    return r.files.count(key_of(file)) > 0;
}

}  // namespace pelko::day_file_state
