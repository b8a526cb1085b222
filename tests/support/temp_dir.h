#pragma once
// A fresh folder under the system temp folder, removed with everything in it at the end of scope.

#include <filesystem>
#include <string>
#include <vector>

namespace pelko::test {

class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::string& name) const { return _path / name; }

    // Writes `text` to `name` inside the folder (creating parent folders) and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& text) const;
    static std::string read(const std::filesystem::path& file);
    // The names of the entries directly in `dir`, sorted.
    static std::vector<std::string> names_in(const std::filesystem::path& dir);
    std::vector<std::string> names() const { return names_in(_path); }

private:
    std::filesystem::path _path;
};

}  // namespace pelko::test
