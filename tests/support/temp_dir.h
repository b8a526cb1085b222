#pragma once
// A fresh folder under the system temp folder, removed with everything in it at the end of scope.

#include <filesystem>
#include <string>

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

private:
    std::filesystem::path _path;
};

}  // namespace pelko::test
