/*
 * Turns a JSON value into text and puts it on disk by way of a staging file. format_json() first
 * asks needs_rewrite() whether the value can be dumped as it stands; only when it cannot does
 * prepare() build a sorted or converted copy. atomic_write_json() finishes the text before
 * touching the disk, then writes, syncs and closes the staging file and renames it over the
 * target. That order matters, because the rename is the only step that changes the target.
 * Failures leave as AtomicWriteError, the type the cleanup code catches.
 */
#include "utils/atomic_write.h"

#include "core/json_reader.h"
#include "utils/staged_file.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace pelko {
namespace {

bool valid_utf8(std::string_view s) { return detail::is_valid_utf8(s); }

}  // namespace

// Decodes one sequence at a time: the lead byte gives the length and the top bits, and each
// following byte adds six more. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 gives U+00E9.
// Empty text is valid.
bool detail::is_valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += len;
    }
    return true;
}

namespace {

// Whether the plain dump would not do. Past the depth bound it says yes without looking further,
// so that prepare() refuses the value with its own message before any recursion runs deep.
bool needs_rewrite(const ordered_json& v, bool sort_keys, int depth = 0) {
    if (depth > MAX_JSON_DEPTH) return true;
    switch (v.type()) {
        case ordered_json::value_t::object:
            // An object with several members is always copied when sorting is asked for, without
            // checking whether its keys are already in order. One member needs no sorting, but its
            // value is still searched.
            if (sort_keys && v.size() > 1) return true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!valid_utf8(it.key()) || needs_rewrite(it.value(), sort_keys, depth + 1)) return true;
            }
            return false;
        case ordered_json::value_t::array:
            for (const auto& e : v) {
                if (needs_rewrite(e, sort_keys, depth + 1)) return true;
            }
            return false;
        case ordered_json::value_t::string: return !valid_utf8(v.get_ref<const std::string&>());
        default: return false;
    }
}

ordered_json prepare(const ordered_json& v, const AtomicWriteOptions& options, int depth = 0) {
    // The outermost value has depth 0, so a value at exactly MAX_JSON_DEPTH is still accepted.
    if (depth > MAX_JSON_DEPTH) throw AtomicWriteError("JSON value nested too deeply to write");
    switch (v.type()) {
        case ordered_json::value_t::object: {
            // Keys and values are borrowed from `v`, so sorting moves only views and pointers, not
            // whole subtrees.
            std::vector<std::pair<std::string_view, const ordered_json*>> members;
            members.reserve(v.size());
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!valid_utf8(it.key())) throw AtomicWriteError("object key is not valid UTF-8 text");
                members.emplace_back(it.key(), &it.value());
            }
            if (options.sort_keys) {
                // Keys compare byte by byte, so "B" sorts before "a".
                std::stable_sort(members.begin(), members.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
            }
            // The keys of one object are distinct already: appending keeps the copy linear.
            ordered_json out = ordered_json::object();
            for (const auto& [key, value] : members)
                append_member(out, std::string(key), prepare(*value, options, depth + 1));
            return out;
        }
        case ordered_json::value_t::array: {
            ordered_json out = ordered_json::array();
            for (const auto& e : v) out.push_back(prepare(e, options, depth + 1));
            return out;
        }
        case ordered_json::value_t::string:
            if (valid_utf8(v.get_ref<const std::string&>())) return v;
            // Only values can be converted; an object key that is not UTF-8 has already been
            // refused above.
            if (!options.default_fn) throw AtomicWriteError("text value is not valid UTF-8 and has no JSON form");
            {
                ordered_json converted = options.default_fn(v);
                // A converted text must be valid at once, otherwise default_fn would be called on
                // its own output again.
                if (converted.is_string() && !valid_utf8(converted.get_ref<const std::string&>()))
                    throw AtomicWriteError("converted value is still not valid UTF-8");
                // The result may be an object or array, so it is checked and sorted like any other
                // value. Counting it one level deeper lets the depth bound stop a conversion that
                // keeps producing new invalid texts.
                return prepare(converted, options, depth + 1);
            }
        default: return v;
    }
}

// Writes `text` to a freshly created staging file and forces it to disk.
void write_staging(const fs::path& staging, const std::string& text) {
    const detail::FileHandle fd = detail::create_new_file(staging, 0600);
    try {
        detail::write_all(fd, staging, text);
        // The data is forced to disk before the caller renames the file; otherwise a crash could
        // leave the new name on incomplete content.
        detail::sync_file(fd, staging);
    } catch (const AtomicWriteError&) {
        // Closing quietly keeps the original write or sync error as the one that is reported.
        detail::close_file_quietly(fd);
        throw;
    }
    // This close stands outside the try block, so its own failure is reported and the handle is
    // not closed a second time.
    detail::close_file(fd, staging);
}

}  // namespace

std::string format_json(const ordered_json& data, const AtomicWriteOptions& options) {
    std::string text;
    try {
        if (needs_rewrite(data, options.sort_keys)) {
            text = prepare(data, options).dump(2, ' ', true);
        } else {
            text = data.dump(2, ' ', true);
        }
    } catch (const nlohmann::json::exception& e) {
        throw AtomicWriteError(std::string("value has no JSON form: ") + e.what());
    }
#ifdef _WIN32
    // The platform's text line break; line breaks inside texts are escaped, so every raw one is layout.
    std::string crlf;
    // The extra sixteenth is only an estimate of the line breaks; the string grows if there are
    // more.
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    text = std::move(crlf);
#endif
    return text;
}

fs::path staging_path_for(const fs::path& path) {
    fs::path staging = path;
    // += appends to the file name without a separator: "data/a.json" in process 42 becomes
    // "data/a.json.42.tmp". It stays in the target's folder, which lets the rename replace the
    // target in one step. Calls for the same path within one process share this name and must not
    // overlap.
    staging += "." + std::to_string(detail::process_id()) + ".tmp";
    return staging;
}

void atomic_write_json(const fs::path& path, const ordered_json& data, const AtomicWriteOptions& options) {
    const std::string text = format_json(data, options);  // fails before anything touches the disk
    const fs::path staging = staging_path_for(path);

    // A staging file left by an earlier crash of a process with our pid is ours to replace.
    std::error_code ec;
    // A file that does not exist is not an error here, so `ec` is set only when a leftover could
    // not be removed.
    fs::remove(staging, ec);
    if (ec) detail::throw_file_error("cannot remove stale staging file", staging, ec);

    try {
        write_staging(staging, text);
        detail::rename_over(staging, path);
    } catch (const AtomicWriteError&) {
        std::error_code rm_ec;
        fs::remove(staging, rm_ec);
        // If the cleanup fails too, that error replaces the first one, because a staging file is
        // then left behind.
        if (rm_ec) detail::throw_file_error("cannot remove staging file", staging, rm_ec);
        throw;
    }
}

}  // namespace pelko
