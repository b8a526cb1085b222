/*
 * Reads whole configuration files into memory, parses them strictly as JSON objects, blanks secret
 * values in raw text and makes private copies. Blanking works on bytes rather than parsed JSON, so
 * it also serves a document the parser would refuse. A copy is written to a staging file beside
 * its target and takes the target's name only once it is complete.
 */
#include "managers/config_files.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "managers/config_model.h"

namespace pelko::config {
namespace {

std::system_error os_error(int err, const std::string& what) {
    return std::system_error(err, std::generic_category(), what);
}

// The whole file and its status; throws std::system_error.
std::string read_bytes(const std::filesystem::path& path, struct stat* status) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw os_error(errno, "cannot open '" + path.string() + "'");
    std::string data;
    // Asking the open descriptor, not the path, ties the status to the very file being read.
    if (status && ::fstat(fd, status) != 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(fd);
        throw os_error(err, "cannot stat '" + path.string() + "'");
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
    }
    ::close(fd);
    return data;
}

// Integers are tested before is_number, which is true for them too; null ends up at the last
// return.
const char* kind_of_top(const nlohmann::ordered_json& v) {
    if (v.is_array()) return "list";
    if (v.is_string()) return "str";
    if (v.is_boolean()) return "bool";
    if (v.is_number_integer()) return "int";
    if (v.is_number()) return "float";
    return "NoneType";
}

}  // namespace

nlohmann::ordered_json read_json_object(const std::filesystem::path& path) {
    std::string text;
    try {
        text = read_bytes(path, nullptr);
    } catch (const std::system_error& e) {
        // Callers thus meet one exception type for both read and parse failures.
        throw ConfigFileError(e.what());
    }
    // The parser would skip a byte-order mark silently; a config file must not carry one.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        throw ConfigFileError("unexpected UTF-8 byte-order mark at the start of the file");
    nlohmann::ordered_json value;
    try {
        value = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw ConfigFileError(e.what());
    }
    if (!value.is_object()) throw ConfigFileError(std::string("top level is ") + kind_of_top(value) + ", not an object");
    return value;
}

std::string redact_secret_values(std::string_view input, bool* found) {
    if (found) *found = false;
    auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::string text(input);
    for (const auto& secret : SECRET_KEYS) {
        const std::string token = std::string("\"") + secret.key + "\"";
        std::string out;
        out.reserve(text.size());
        size_t pos = 0;
        for (;;) {
            size_t at = text.find(token, pos);
            if (at == std::string::npos) break;
            size_t i = at + token.size();
            while (i < text.size() && is_blank(text[i])) ++i;
            // Copied through unchanged, and the search resumes behind it.
            if (i >= text.size() || text[i] != ':') {  // the word inside some text, not a member name
                out.append(text, pos, i - pos);
                pos = i;
                continue;
            }
            ++i;
            while (i < text.size() && is_blank(text[i])) ++i;
            // Keeps the member name, colon and spacing as written; a value that is not a string,
            // such as null, also stays.
            out.append(text, pos, i - pos);
            pos = i;
            if (i < text.size() && text[i] == '"') {
                // A backslash skips two characters, so in "ab\"c" the escaped quote does not end
                // the value. In an unterminated string j can pass the end, hence the min below.
                size_t j = i + 1;
                while (j < text.size() && text[j] != '"') j += (text[j] == '\\') ? 2 : 1;
                // An already empty value has j at i + 1 and does not count as found.
                if (j > i + 1 && found) *found = true;
                out += "\"\"";
                pos = std::min(j + 1, text.size());
            }
        }
        out.append(text, pos, std::string::npos);
        // The next key searches the text already blanked for this one.
        text = std::move(out);
    }
    return text;
}

bool file_holds_secret(const std::filesystem::path& path) {
    try {
        bool found = false;
        redact_secret_values(read_bytes(path, nullptr), &found);
        return found;
    } catch (const std::system_error&) {
        return false;
    }
}

void copy_config_file(const std::filesystem::path& from, const std::filesystem::path& to, bool redact,
                      bool* secret_found) {
    struct stat status {};
    std::string data = read_bytes(from, &status);
    // Without `redact`, `*secret_found` is left untouched.
    if (redact) data = redact_secret_values(data, secret_found);
    // Staying in the target's directory keeps the rename within one file system.
    std::filesystem::path staging = to;
    staging += "." + std::to_string(::getpid()) + ".tmp";
    // O_EXCL refuses an existing name, so the bytes go only into a file created here, private from
    // the start.
    int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // A staging file of this pid is left from an earlier process; it is never ours to keep.
        ::unlink(staging.c_str());
        fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0) throw os_error(errno, "cannot create '" + staging.string() + "'");
    // Takes errno before the cleanup calls can change it, and returns the error for the caller to
    // throw.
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
        // A write may accept only part of the data; the next one continues from here.
        done += static_cast<size_t>(n);
    }
    // Set after the last write, which would otherwise move the modification time.
    struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (::fchmod(fd, 0600) != 0 || ::futimens(fd, times) != 0) throw fail("cannot set the times of");
    // The data must reach the disk before the rename gives it the target's name.
    if (::fsync(fd) != 0) throw fail("cannot sync");
    // Does not go through `fail`, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(staging.c_str());
        throw os_error(err, "cannot close '" + staging.string() + "'");
    }
    // Rename swaps the file in one step, so a reader of `to` sees the old content or the new,
    // never a part.
    if (::rename(staging.c_str(), to.c_str()) != 0) {
        int err = errno;
        ::unlink(staging.c_str());
        throw os_error(err, "cannot replace '" + to.string() + "'");
    }
}

}  // namespace pelko::config
