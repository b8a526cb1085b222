#pragma once
// Whether a downloaded installer may run: Windows' own Authenticode verdict on the file, and the
// publisher pinned by the SHA-256 thumbprint of the signing certificate (a build setting: one,
// or two across a certificate change). The check runs Windows PowerShell by its absolute path
// with a time limit; where PowerShell cannot run (every platform but Windows) the answer is
// "unavailable", so nothing downloaded is ever handed on there.
//
// The seam: the download worker asks an InstallerVerifier, so tests script the verdicts.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "managers/updater_platform.h"

namespace pelko {

inline constexpr const char* SIGNATURE_VALID = "valid";
inline constexpr const char* SIGNATURE_INVALID = "invalid";
inline constexpr const char* SIGNATURE_UNEXPECTED_SIGNER = "unexpected_signer";
inline constexpr const char* SIGNATURE_UNAVAILABLE = "unavailable";
inline constexpr double SIGNATURE_CHECK_TIMEOUT_S = 15.0;

// The user-facing text for a verdict other than "valid" (the unavailable text for anything else).
std::string signature_message(std::string_view verdict);

// The pinned thumbprints: 64 upper-case hexadecimal digits each.
const std::vector<std::string>& pinned_thumbprints();
// A thumbprint setting ("hex[,hex]", blanks and colons allowed, any case) read into upper-case
// thumbprints; empty when any entry is not 64 hexadecimal digits or there are more than two.
std::vector<std::string> parse_thumbprints(std::string_view setting);

class InstallerVerifier {
public:
    virtual ~InstallerVerifier() = default;
    // One of the four verdicts; blocks (never call it on the GUI thread).
    virtual std::string verify(const std::filesystem::path& file) = 0;
};

// Runs Get-AuthenticodeSignature through PowerShell and pins the certificate.
class PowerShellVerifier final : public InstallerVerifier {
public:
    explicit PowerShellVerifier(std::vector<std::string> thumbprints = pinned_thumbprints(),
                                double timeout_s = SIGNATURE_CHECK_TIMEOUT_S);
    std::string verify(const std::filesystem::path& file) override;

private:
    std::vector<std::string> _thumbprints;
    double _timeout_s;
};

// The verifier downloads use.
std::shared_ptr<InstallerVerifier> default_installer_verifier();

// The PowerShell command: on a valid signature it prints the signer's subject and, on the next
// line, the SHA-256 of the certificate's raw bytes in hexadecimal; otherwise "INVALID".
std::string signature_check_command(const std::filesystem::path& file);

// The verdict from a finished run of that command (logged under managers.auto_updater).
std::string signature_verdict(const ChildRun& run, const std::vector<std::string>& thumbprints);

}  // namespace pelko
