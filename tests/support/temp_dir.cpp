/*
 * Makes a test's own folder, fills and reads files in it, and deletes the whole tree when the
 * object goes.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace pelko::test {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("pelko-test-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
        std::error_code ec;
        // False also means the name is taken, so only a folder made by this very call is kept, and
        // test programs running side by side do not share one.
        if (std::filesystem::create_directory(candidate, ec)) {
            _path = candidate;
            break;
        }
    }
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& text) const {
    auto file = _path / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return file;
}

std::string TempDir::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> TempDir::names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorted names can be compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pelko::test
