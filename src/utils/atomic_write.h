#pragma once
// Writes a JSON file so that the file on disk is always either the old or the new complete
// content: staging file beside the target, forced to disk, renamed over the target in one step.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace pelko {

// Any failure of atomic_write_json; the target is untouched and no staging file is left.
class AtomicWriteError : public std::runtime_error {
public:
    AtomicWriteError(const std::string& what, std::error_code code = {})
        : std::runtime_error(what), _code(code) {}
    std::error_code code() const noexcept { return _code; }

private:
    std::error_code _code;
};

struct AtomicWriteOptions {
    // Members of every object in ascending key order instead of insertion order.
    bool sort_keys = false;
    // Called with a value that has no JSON form (a text that is not valid UTF-8); its result is
    // written in the value's place. Without it such a value is an error.
    std::function<nlohmann::ordered_json(const nlohmann::ordered_json&)> default_fn = {};
};

// The JSON text atomic_write_json writes: 2-space indent, ASCII only (\uXXXX escapes), non-finite
// numbers as null, no trailing line break. Throws AtomicWriteError for a value with no JSON form
// or one nested past MAX_JSON_DEPTH (utils/json_reader.h).
std::string format_json(const nlohmann::ordered_json& data, const AtomicWriteOptions& options = {});

// Writes `data` to `path` (whose folder must exist) through "<name>.<pid>.tmp", created with mode
// 0600. Throws AtomicWriteError on any failure.
void atomic_write_json(const std::filesystem::path& path, const nlohmann::ordered_json& data,
                       const AtomicWriteOptions& options = {});

// The staging file of `path` in this process.
std::filesystem::path staging_path_for(const std::filesystem::path& path);

namespace detail {
// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::string_view text);
}  // namespace detail

}  // namespace pelko
