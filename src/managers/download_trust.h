#pragma once
// The installer download's CA file on Windows: the HTTPS client's own bundle followed by the CA
// certificates installed in Windows, so that behind an HTTPS-inspecting antivirus or a company
// TLS proxy whose root Windows knows, the offered update downloads too. A bundle the user names
// (REQUESTS_CA_BUNDLE, else CURL_CA_BUNDLE) wins and no file is made. The file belongs to one
// download, which deletes it when it ends.
//
// Pure but for the files it reads and writes; any thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// Where the file's two parts come from; each throws (any std::exception) when it cannot answer.
struct CaSources {
    std::function<std::string()> client_bundle;             // the client's CA bundle, raw bytes
    std::function<std::vector<std::string>()> system_certs;  // DER certificates, in store order
};

// One DER certificate as PEM: Base64 in lines of 64 characters between the certificate marker
// lines, each line ending in a line feed.
std::string pem_certificate(std::string_view der);

// A new "ca_bundle_<random>.pem" in `folder` (made with its parents) holding the client bundle's
// bytes, a line feed and the system certificates as PEM; none, meaning the client's default
// trust, when a user bundle is named, or (with the warning "[UPDATER] Windows certificates not
// added to the download's trust: " and the reason) when any step fails.
std::optional<std::filesystem::path> trusted_ca_bundle(const std::filesystem::path& folder, const CaSources& sources);

// This platform's sources: the client library's compiled-in CA file, and on Windows the
// certificates of the system stores "CA" and "ROOT" (elsewhere none: the client's bundle is the
// system store already).
CaSources platform_ca_sources();

// Whether downloads here trust such a file (Windows only: elsewhere the client's bundle is the
// system store already).
bool platform_merges_ca();

// Windows: the X.509 certificates of the stores "CA" and "ROOT" that are trusted for server
// authentication and are CA certificates, as DER, in store order. Throws std::runtime_error when
// a store cannot be opened. Defined in download_trust_windows.cpp.
std::vector<std::string> windows_ca_certificates();

}  // namespace pelko
