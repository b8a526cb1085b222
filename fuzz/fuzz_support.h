#pragma once
// Shared helpers of the fuzz targets: one scratch folder per process (removed at exit) and
// whole-file writes of the fuzzer's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace pelko::fuzz {

// A fresh folder under the system temp folder for this process; removed when the process exits
// normally (a crash leaves it, with the input that caused it, for a look).
inline const std::filesystem::path& scratch_dir() {
    // Never destroyed, so that the exit handler still finds it.
    static const std::filesystem::path* dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pelko-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        auto* path = new std::filesystem::path(tmpl);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch_dir(), ec);
        });
        return path;
    }();
    return *dir;
}

// A sub-folder of the scratch folder, emptied.
inline std::filesystem::path fresh_dir(std::string_view name) {
    const auto dir = scratch_dir() / name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();  // the scratch folder is ours: a failed write is the harness's fault
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The repository's own folder (resources, seed files), fixed at build time.
inline std::filesystem::path source_dir() { return PELKO_FUZZ_SOURCE_DIR; }

}  // namespace pelko::fuzz
