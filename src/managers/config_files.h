#pragma once
// File work of the configuration store: reading a JSON object strictly, and the private byte
// copies (backup, preserved damaged file, first-launch copy) with their file times.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelko::config {

// A configuration file that cannot be opened, decoded or parsed, or whose top level is no object.
class ConfigFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses `path` as UTF-8 JSON whose top level must be an object. A byte-order mark at the start is
// refused, as is any other decode or parse failure.
nlohmann::ordered_json read_json_object(const std::filesystem::path& path);

// Replaces the text of every "api_key" string member by "" in raw JSON bytes, also in a damaged
// document (an unterminated string is cut at the end). Sets `*found` when a non-empty value went.
std::string redact_secret_values(std::string_view text, bool* found = nullptr);

// Whether the raw bytes of `path` carry a non-empty secret value; false when it cannot be read.
bool file_holds_secret(const std::filesystem::path& path);

// Copies `from` to `to` (replacing it) with mode 0600 and the source's access and modification
// times, through a staging file renamed over the target. With `redact`, secret values are blanked
// first; `*secret_found` then tells whether the source held one. Throws std::system_error.
void copy_config_file(const std::filesystem::path& from, const std::filesystem::path& to, bool redact,
                      bool* secret_found = nullptr);

}  // namespace pelko::config
