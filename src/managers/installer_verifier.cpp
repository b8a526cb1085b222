/*
 * Decides whether an installer file carries a valid signature from a pinned certificate. The
 * verifier builds a PowerShell command, runs it in a hidden child process with a time limit, and
 * passes the finished run to a separate function that turns it into a verdict. A valid verdict
 * needs a completed run, a signature Windows accepts and a certificate hash in the pinned list; a
 * check that could not be carried out is reported apart from a rejection. The pinned list comes
 * from a build setting, parsed once.
 */
#include "managers/installer_verifier.h"

#include <algorithm>
#include <cctype>

#include "core/logger.h"
#include "managers/watcher_script.h"
#include "utils/outside_text.h"

#ifndef PELKO_SIGNER_THUMBPRINTS
#error "PELKO_SIGNER_THUMBPRINTS (the signing certificate's SHA-256 thumbprint) must be set by the build"
#endif
// An empty string literal has size 1, its terminator, so this stops a build with an empty setting.
// A malformed setting compiles, but parse_thumbprints turns it into an empty list, which verify()
// answers with "unavailable".
static_assert(sizeof(PELKO_SIGNER_THUMBPRINTS) > 1, "the signing certificate's thumbprint setting is empty");

namespace pelko {
namespace {

Logger updater_log() { return get_logger("managers.auto_updater"); }

constexpr const char* SIGNATURE_REJECTED =
    "Security check failed: the downloaded installer is not signed by Tallmere.\nUpdate aborted for your safety.";
constexpr const char* SIGNATURE_UNVERIFIED =
    "Could not verify the installer's signature (Windows PowerShell unavailable or timed out).\n"
    "Update aborted for your safety \xE2\x80\x94 please try again later.";

// The casts matter: isspace is undefined for negative values, which bytes above 0x7F become where
// char is signed.
std::string trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string signature_message(std::string_view verdict) {
    // Only these two verdicts speak about the signature itself. The other text asks the user to
    // try again later, since the check may succeed then.
    if (verdict == SIGNATURE_INVALID || verdict == SIGNATURE_UNEXPECTED_SIGNER) return SIGNATURE_REJECTED;
    return SIGNATURE_UNVERIFIED;
}

std::vector<std::string> parse_thumbprints(std::string_view setting) {
    std::vector<std::string> out;
    std::string current;
    // Closes the entry being read. An empty entry is skipped, so a trailing or doubled comma does
    // no harm; any length but 64, the hex digits of a 32-byte SHA-256, fails.
    const auto finish = [&]() -> bool {
        if (current.empty()) return true;
        if (current.size() != 64) return false;
        out.push_back(upper(current));
        current.clear();
        return true;
    };
    for (char c : setting) {
        if (c == ',' || c == ';') {
            // One bad entry empties the whole list instead of being dropped, so a typing error
            // cannot go unnoticed behind a good entry.
            if (!finish()) return {};
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            // Only digits are collected, so "AB:CD" and "AB CD" both read as ABCD.
            current += c;
        } else if (c != ' ' && c != ':' && c != '\t') {
            return {};
        }
    }
    // The last entry has no separator after it and is closed here. finish() must run before the
    // count, because it may add that entry.
    if (!finish() || out.size() > 2) return {};
    return out;
}

const std::vector<std::string>& pinned_thumbprints() {
    static const std::vector<std::string> pinned = parse_thumbprints(PELKO_SIGNER_THUMBPRINTS);
    return pinned;
}

std::string signature_check_command(const std::filesystem::path& file) {
    // UTF-8 output keeps non-ASCII letters in the subject readable, and -LiteralPath stops
    // brackets in the path from acting as wildcards. BitConverter writes "AB-CD", so the dashes
    // are removed to match the form of the pinned thumbprints.
    return "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; "
           "$sig = Get-AuthenticodeSignature -LiteralPath '" +
           ps_literal(path_text(file)) +
           "'; if ($sig.Status -eq 'Valid') { $sig.SignerCertificate.Subject; "
           "$sha = [System.Security.Cryptography.SHA256]::Create(); "
           "[System.BitConverter]::ToString($sha.ComputeHash($sig.SignerCertificate.RawData)).Replace('-', '') "
           "} else { 'INVALID' }";
}

std::string signature_verdict(const ChildRun& run, const std::vector<std::string>& thumbprints) {
    const Logger log = updater_log();
    // Failures of the run are sorted out before the output is read, since output from a check that
    // did not complete proves nothing about the file.
    if (!run.started) {
        log->error("[UPDATER] Signature check could not run: {}", run.start_error);
        return SIGNATURE_UNAVAILABLE;
    }
    if (run.timed_out) {
        log->error("[UPDATER] Signature check timed out");
        return SIGNATURE_UNAVAILABLE;
    }
    const std::string output = trim(run.out);
    if (run.exit_code != 0) {
        log->error("[UPDATER] Signature check failed to run (rc={}): {}", run.exit_code,
                   outside_text(trim(run.err), 200));
        return SIGNATURE_UNAVAILABLE;
    }
    if (output.find("INVALID") != std::string::npos) {
        log->warn("[UPDATER] Installer signature invalid");
        return SIGNATURE_INVALID;
    }
    // The subject, then the thumbprint on the last line.
    const std::size_t last_break = output.find_last_of('\n');
    // For "CN=Example\r\nAB12..." this is the part from AB12 on. Output without a line break
    // leaves it empty, which can never match.
    const std::string thumb = upper(trim(last_break == std::string::npos ? std::string_view() : std::string_view(output).substr(last_break + 1)));
    // The subject is only logged; the decision rests on the thumbprint. Trimming also removes the
    // carriage return left before the line break.
    const std::string subject = trim(std::string_view(output).substr(0, last_break == std::string::npos ? output.size() : last_break));
    if (!thumb.empty() && std::find(thumbprints.begin(), thumbprints.end(), thumb) != thumbprints.end()) {
        log->info("[UPDATER] Valid signature from: {}", outside_text(subject));
        return SIGNATURE_VALID;
    }
    // The whole output is logged, because it may not have the expected two lines.
    log->warn("[UPDATER] Unexpected signer: {}", outside_text(output));
    return SIGNATURE_UNEXPECTED_SIGNER;
}

PowerShellVerifier::PowerShellVerifier(std::vector<std::string> thumbprints, double timeout_s)
    : _thumbprints(std::move(thumbprints)), _timeout_s(timeout_s) {}

std::string PowerShellVerifier::verify(const std::filesystem::path& file) {
    // Without a pinned thumbprint no signer could match, so no child is started and the result is
    // "unavailable" instead of blaming the signer.
    if (_thumbprints.empty()) {
        updater_log()->error("[UPDATER] Signature check could not run: no publisher thumbprint is pinned");
        return SIGNATURE_UNAVAILABLE;
    }
    const std::filesystem::path exe = powershell_exe();
    ChildRun run;
    // A missing system folder is reported as a start error, so signature_verdict handles it along
    // with the other runs.
    if (exe.empty())
        run.start_error = "the Windows system folder is unknown";
    else
        run = run_hidden_child(exe, {"-NoProfile", "-NonInteractive", "-Command", signature_check_command(file)}, _timeout_s);
    return signature_verdict(run, _thumbprints);
}

std::shared_ptr<InstallerVerifier> default_installer_verifier() { return std::make_shared<PowerShellVerifier>(); }

}  // namespace pelko
