#include "managers/download_trust.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include <curl/curl.h>

#include "core/logger.h"
#include "managers/watcher_script.h"
#include "utils/staged_file.h"

namespace fs = std::filesystem;

namespace pelko {
namespace {

constexpr std::string_view BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int s : {18, 12, 6, 0}) out += BASE64[(v >> s) & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += BASE64[(v >> 18) & 63];
        out += BASE64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? BASE64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool user_bundle_named() {
    for (const char* name : {"REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

std::string random_part() {
    std::random_device rd;
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const unsigned v = rd();
        for (int s = 0; s < 32; s += 4) out += "0123456789abcdef"[(v >> s) & 15u];
    }
    return out;
}

// Raw bytes: the bundle may carry comments that are no valid text.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path_text(path));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path_text(path));
    return bytes;
}

}  // namespace

std::string pem_certificate(std::string_view der) {
    const std::string text = base64(der);
    std::string out = "-----BEGIN CERTIFICATE-----\n";
    for (std::size_t i = 0; i < text.size(); i += 64) {
        out.append(text, i, 64);
        out += '\n';
    }
    out += "-----END CERTIFICATE-----\n";
    return out;
}

std::optional<fs::path> trusted_ca_bundle(const fs::path& folder, const CaSources& sources) {
    if (user_bundle_named()) return std::nullopt;
    try {
        if (!sources.client_bundle || !sources.system_certs) throw std::runtime_error("no certificate source");
        std::string content = sources.client_bundle();
        content += '\n';
        for (const std::string& der : sources.system_certs()) content += pem_certificate(der);
        fs::create_directories(folder);
        const fs::path path = folder / ("ca_bundle_" + random_part() + ".pem");
        const detail::FileHandle fd = detail::create_new_file(path, 0600);
        try {
            detail::write_all(fd, path, content);
            detail::close_file(fd, path);
        } catch (...) {
            detail::close_file_quietly(fd);
            std::error_code ec;
            fs::remove(path, ec);
            throw;
        }
        return path;
    } catch (const std::exception& e) {
        get_logger("managers.auto_updater")
            ->warn("[UPDATER] Windows certificates not added to the download's trust: {}", e.what());
        return std::nullopt;
    }
}

CaSources platform_ca_sources() {
    CaSources out;
    out.client_bundle = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (info == nullptr || info->cainfo == nullptr || info->cainfo[0] == '\0')
            throw std::runtime_error("the HTTPS client names no CA bundle file");
        return read_bytes(fs::path(info->cainfo));
    };
#ifdef _WIN32
    out.system_certs = [] { return windows_ca_certificates(); };
#else
    out.system_certs = [] { return std::vector<std::string>{}; };
#endif
    return out;
}

bool platform_merges_ca() {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

}  // namespace pelko
