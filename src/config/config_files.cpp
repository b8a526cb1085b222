/*
 * Reads configuration files into JSON objects and copies them, on request with their secrets
 * blanked. read_json_object is the strict path: it caps the size, refuses a byte-order mark and
 * wants an object at the top, reporting failures as ConfigFileError. Redaction parses the text and
 * blanks every member whose name is in SECRET_KEYS; text that does not parse goes through a token
 * scan instead. copy_config_file writes its result to a staging file beside the target and renames
 * it into place last, so a failed write leaves the old target as it was.
 */
#include "config/config_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/config_model.h"
#include "utils/atomic_write.h"
#include "core/json_reader.h"

namespace pelko::config {
namespace {

using Json = nlohmann::ordered_json;

std::system_error os_error(int err, const std::string& what) {
    return std::system_error(err, std::generic_category(), what);
}

// The largest std::size_t, so no size ever exceeds it and the limit checks stay silent.
constexpr std::size_t NO_LIMIT = static_cast<std::size_t>(-1);

[[noreturn]] void too_large(std::size_t bytes, std::size_t limit) {
    throw ConfigFileError("file is larger than the " + std::to_string(limit >> 20) +
                          " MB a configuration file may hold (" + std::to_string(bytes) + " bytes)");
}

// The whole file and its status; throws std::system_error, or ConfigFileError past `limit` bytes.
std::string read_bytes(const std::filesystem::path& path, struct stat* status, std::size_t limit = NO_LIMIT) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw os_error(errno, "cannot open '" + path.string() + "'");
    std::string data;
    struct stat own {};
    if (!status) status = &own;
    if (::fstat(fd, status) != 0) {
        // Saved before ::close, which may overwrite errno.
        int err = errno;
        ::close(fd);
        throw os_error(err, "cannot stat '" + path.string() + "'");
    }
    // Refuses an oversized file before reading it. The reported size can be 0 for special files or
    // go stale, so the loop checks again.
    if (status->st_size > 0 && static_cast<std::size_t>(status->st_size) > limit) {
        ::close(fd);
        too_large(static_cast<std::size_t>(status->st_size), limit);
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            throw os_error(err, "cannot read '" + path.string() + "'");
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > limit) {  // grew while being read
            ::close(fd);
            too_large(data.size(), limit);
        }
    }
    ::close(fd);
    return data;
}

// Call it only once an object is ruled out, since the last line names whatever is left. Integers
// are tested before numbers because is_number() is true for both.
const char* kind_of_top(const nlohmann::ordered_json& v) {
    if (v.is_array()) return "list";
    if (v.is_string()) return "str";
    if (v.is_boolean()) return "bool";
    if (v.is_number_integer()) return "int";
    if (v.is_number()) return "float";
    return "NoneType";
}

// Matches the bare key name, case-sensitively and whatever section it sits in.
bool is_secret_name(std::string_view key) {
    for (const auto& secret : SECRET_KEYS)
        if (key == secret.key) return true;
    return false;
}

// Blanks every secret member inside `value` (not `value` itself). True when one held anything
// but ""; `*found` when one held a value that is not empty.
bool blank_secret_members(Json& value, bool* found) {
    bool changed = false;
    // An explicit stack keeps deep nesting off the call stack. The stored pointers stay valid
    // because members are overwritten in place, never added or removed.
    std::vector<Json*> pending{&value};
    while (!pending.empty()) {
        Json* node = pending.back();
        pending.pop_back();
        if (node->is_object()) {
            for (auto it = node->begin(); it != node->end(); ++it) {
                if (!is_secret_name(it.key())) {
                    pending.push_back(&it.value());
                    continue;
                }
                // The two flags differ: null or a string of blanks sets `changed` but not
                // `*found`. Both tests need the old value, so they come before the overwrite.
                if (it.value() != "") changed = true;
                if (found && !is_empty_secret(it.value())) *found = true;
                it.value() = "";
            }
        } else if (node->is_array()) {
            for (auto& item : *node) pending.push_back(&item);
        }
    }
    return changed;
}

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skip_blanks(std::string_view text, std::size_t i) {
    while (i < text.size() && is_blank(text[i])) ++i;
    return i;
}

// One past the closing quote of the string token opening at `i`, or the end of an unterminated one.
std::size_t string_end(std::string_view text, std::size_t i, bool* closed) {
    *closed = false;
    // A backslash skips the character after it, so the quote in \" does not end the token. A
    // trailing backslash carries j past the end, which ends the loop as unterminated.
    for (std::size_t j = i + 1; j < text.size(); j += (text[j] == '\\') ? 2 : 1) {
        if (text[j] == '"') {
            *closed = true;
            return j + 1;
        }
    }
    return text.size();
}

// One past the value starting at `i`: a string, a bracketed value (up to its matching bracket,
// or the end), or a bare word.
std::size_t value_end(std::string_view text, std::size_t i) {
    bool closed = false;
    if (i >= text.size()) return i;
    if (text[i] == '"') return string_end(text, i, &closed);
    if (text[i] == '{' || text[i] == '[') {
        std::size_t depth = 0;
        for (std::size_t k = i; k < text.size();) {
            char c = text[k];
            // Strings are stepped over whole, so a bracket inside one does not count: in {"a":"}"}
            // only the last brace closes the value.
            if (c == '"') {
                k = string_end(text, k, &closed);
                continue;
            }
            // Both bracket kinds share one counter, so in damaged text a ] can close a {.
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return k + 1;
            ++k;
        }
        return text.size();
    }
    std::size_t k = i;
    while (k < text.size() && !is_blank(text[k]) && text[k] != ',' && text[k] != '}' && text[k] != ']') ++k;
    return k;
}

// The text a complete string token stands for; none when it is no valid JSON string.
std::optional<std::string> decoded(std::string_view token) {
    // Needs a token with both its quotes, which the caller ensures by testing `closed` first.
    // Without a backslash the text between the quotes is already the name.
    if (token.find('\\') == std::string_view::npos) return std::string(token.substr(1, token.size() - 2));
    try {
        Json v = read_json_text(token);
        if (v.is_string()) return v.get<std::string>();
    } catch (const JsonReadError&) {
    }
    return std::nullopt;
}

// Token-wise redaction of text that does not parse.
std::string redact_damaged(std::string_view text, bool* found) {
    // No escaped spelling of a key is longer than six characters for each one of its own.
    std::size_t longest = 0;
    for (const auto& secret : SECRET_KEYS) longest = std::max(longest, std::strlen(secret.key) * 6 + 2);
    std::string out;
    out.reserve(text.size());
    // Text before `copied` is already dealt with in `out`, while `i` scans ahead; what lies
    // between them is copied unchanged at the next replacement or at the end.
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            ++i;
            continue;
        }
        bool closed = false;
        const std::size_t end = string_end(text, i, &closed);
        const std::size_t colon = skip_blanks(text, end);
        // Only a closed string followed by a colon can be a key. Resuming at `end` keeps the scan
        // from taking a closing quote for an opening one.
        if (!closed || colon >= text.size() || text[colon] != ':' || end - i > longest) {
            i = end;
            continue;
        }
        auto name = decoded(text.substr(i, end - i));
        if (!name || !is_secret_name(*name)) {
            i = end;
            continue;
        }
        const std::size_t start = skip_blanks(text, colon + 1);
        const std::size_t stop = value_end(text, start);
        if (found && stop > start) {
            std::string_view value = text.substr(start, stop - start);
            try {
                if (!is_empty_secret(read_json_text(value))) *found = true;
            } catch (const JsonReadError&) {
                *found = true;  // a damaged value is taken for a key
            }
        }
        // Copies up to the value, blanks after the colon included, then puts "" in its place: a
        // secret k in {"k": 12, becomes {"k": "",. An absent value also gets "".
        out.append(text, copied, start - copied);
        out += "\"\"";
        // Jumping past the value means nothing nested in it is scanned or copied.
        copied = i = stop;
    }
    out.append(text, copied, std::string_view::npos);
    return out;
}

}  // namespace

std::string trimmed(std::string_view text) {
    const char* blanks = " \t\n\r\f\v";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// Empty means null, false, zero, a string of blanks only, or an array or object without members.
bool is_empty_secret(const Json& v) {
    if (v.is_null()) return true;
    if (v.is_boolean()) return !v.get<bool>();
    if (v.is_number()) return v.get<double>() == 0.0;
    if (v.is_string()) return trimmed(v.get_ref<const std::string&>()).empty();
    return v.empty();
}

nlohmann::ordered_json read_json_object(const std::filesystem::path& path, std::vector<Json>* replaced_secrets) {
    std::string text;
    try {
        text = read_bytes(path, nullptr, MAX_CONFIG_FILE_BYTES);
    } catch (const std::system_error& e) {
        throw ConfigFileError(e.what());
    }
    // The parser would skip a byte-order mark silently; a config file must not carry one.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        throw ConfigFileError("unexpected UTF-8 byte-order mark at the start of the file");
    JsonReadOptions options;
    if (replaced_secrets) {
        // Hands over the secret values that a repeated key pushed out of the document, which the
        // returned object no longer shows.
        options.on_replaced = [&](const std::vector<std::string>& object_path, const std::string& key, Json&& value) {
            for (const auto& secret : SECRET_KEYS) {
                // The secret itself was repeated inside its section, so the dropped value is the
                // secret.
                if (object_path.size() == 1 && object_path[0] == secret.section && key == secret.key) {
                    replaced_secrets->push_back(std::move(value));
                    return;
                }
                // The whole section was repeated, so the secret has to be taken out of the dropped
                // section object.
                if (object_path.empty() && key == secret.section && value.is_object() && value.contains(secret.key)) {
                    replaced_secrets->push_back(std::move(value[secret.key]));
                    return;
                }
            }
        };
    }
    Json value;
    try {
        value = read_json_text(text, options);
    } catch (const JsonReadError& e) {
        throw ConfigFileError(e.what());
    }
    if (!value.is_object()) throw ConfigFileError(std::string("top level is ") + kind_of_top(value) + ", not an object");
    return value;
}

std::string redact_secret_values(std::string_view text, bool* found) {
    if (found) *found = false;
    Json doc;
    bool changed = false;
    JsonReadOptions options;
    options.on_replaced = [&](const std::vector<std::string>&, const std::string& key, Json&& value) {
        // A dropped duplicate still stands in the text: any secret in it calls for the rewrite.
        Json holder = Json::object();
        append_member(holder, key, std::move(value));
        if (blank_secret_members(holder, found)) changed = true;
    };
    try {
        doc = read_json_text(text, options);
    } catch (const JsonReadError&) {
        // Replaced values may have set the flag before the parse failed; the token scan starts its
        // own finding from false.
        if (found) *found = false;
        return redact_damaged(text, found);
    }
    if (blank_secret_members(doc, found)) changed = true;
    // Unchanged text is returned byte for byte. Otherwise the document is written anew by
    // format_json, so the original layout is not kept.
    if (!changed) return std::string(text);
    return format_json(doc);
}

bool file_holds_secret(const std::filesystem::path& path) {
    try {
        bool found = false;
        redact_secret_values(read_bytes(path, nullptr), &found);
        return found;
    } catch (const std::system_error&) {
        // An unreadable file gives the same answer as one without a secret.
        return false;
    }
}

void copy_config_file(const std::filesystem::path& from, const std::filesystem::path& to, bool redact,
                      bool* secret_found) {
    struct stat status {};
    // The status is taken before the bytes are read, so its access time is the one from before
    // this copy.
    std::string data = read_bytes(from, &status);
    // Without `redact`, `*secret_found` is left untouched.
    if (redact) data = redact_secret_values(data, secret_found);
    std::filesystem::path staging = to;
    // Staging in the target's own directory keeps the rename within one directory; for pid 4242,
    // a.json is staged as a.json.4242.tmp.
    staging += "." + std::to_string(::getpid()) + ".tmp";
    // O_EXCL refuses a name that already exists, a symbolic link included, and mode 0600 keeps
    // other users out from the moment of creation.
    int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // A staging file of this pid is left from an earlier process; it is never ours to keep.
        ::unlink(staging.c_str());
        fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0) throw os_error(errno, "cannot create '" + staging.string() + "'");
    // Call it right after the failed system call: it reads errno first, before its own clean-up
    // can change it.
    auto fail = [&](const std::string& what) {
        int err = errno;
        ::close(fd);
        ::unlink(staging.c_str());
        return os_error(err, what + " '" + to.string() + "'");
    };
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw fail("cannot write");
        }
        // A write may take only part of the data, so the next one continues from here.
        done += static_cast<size_t>(n);
    }
    struct timespec times[2] = {status.st_atim, status.st_mtim};
    // Has to follow the last write, which would otherwise reset the modification time.
    if (::fchmod(fd, 0600) != 0 || ::futimens(fd, times) != 0) throw fail("cannot set the times of");
    // Data goes to disk before the rename, so that after a crash the target's name does not lead
    // to unwritten content.
    if (::fsync(fd) != 0) throw fail("cannot sync");
    // Does not use `fail`, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(staging.c_str());
        throw os_error(err, "cannot close '" + staging.string() + "'");
    }
    if (::rename(staging.c_str(), to.c_str()) != 0) {
        int err = errno;
        ::unlink(staging.c_str());
        throw os_error(err, "cannot replace '" + to.string() + "'");
    }
}

}  // namespace pelko::config
