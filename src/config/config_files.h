#pragma once
// File work of the configuration store: reading a JSON object strictly (bounded in size and
// depth), keeping secrets out of the private copies (backup, preserved damaged file, first-launch
// copy), which carry their source's file times.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelko::config {

// A configuration file that cannot be opened, decoded or parsed, or whose top level is no object.
class ConfigFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A configuration file larger than this is refused unread: a real one is a few kilobytes.
inline constexpr std::size_t MAX_CONFIG_FILE_BYTES = 4u << 20;

// Parses `path` as UTF-8 JSON whose top level must be an object, in one linear pass (a repeated
// key keeps its first place and its last value). A byte-order mark at the start is refused, as
// is a file above MAX_CONFIG_FILE_BYTES, nesting past MAX_JSON_DEPTH and any other decode or
// parse failure. With `replaced_secrets`, the values of secret members that a later member of
// the same name replaced (or whose whole section a later one replaced) are added, in file order.
nlohmann::ordered_json read_json_object(const std::filesystem::path& path,
                                        std::vector<nlohmann::ordered_json>* replaced_secrets = nullptr);

// `text` without white space at either end.
std::string trimmed(std::string_view text);

// Whether a secret member's value counts as no secret: null, false, 0, blank text, an empty list
// or map.
bool is_empty_secret(const nlohmann::ordered_json& value);

// Blanks the value of every secret member ("api_key" in any object, any kind of value) in JSON
// text. A readable document is redacted on its parsed members, whatever the spelling of their
// keys and duplicates included, and written back laid out as the writer does; one without such a
// value comes back unchanged. Damaged text is redacted on its tokens: every value of a key that
// decodes to the secret's name is replaced by "" (an unterminated one up to the end). Sets
// `*found` when a value that is not empty went.
std::string redact_secret_values(std::string_view text, bool* found = nullptr);

// Whether the bytes of `path` carry a non-empty secret value; false when it cannot be read.
bool file_holds_secret(const std::filesystem::path& path);

// Copies `from` to `to` (replacing it) with mode 0600 and the source's access and modification
// times, through a staging file renamed over the target. With `redact`, secret values are blanked
// first; `*secret_found` then tells whether the source held one. Throws std::system_error.
void copy_config_file(const std::filesystem::path& from, const std::filesystem::path& to, bool redact,
                      bool* secret_found = nullptr);

}  // namespace pelko::config
