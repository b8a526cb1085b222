#pragma once
// What the updater's tests share: an event pump with a deadline, and a verifier that answers a
// fixed verdict (the platform's own fails closed off Windows).

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <QCoreApplication>

#include "managers/installer_verifier.h"
#include "support/pump_until.h"

namespace pelko::test {

// Answers a fixed verdict and notes the size of each file it was shown (-1: no file).
class ScriptedVerifier final : public InstallerVerifier {
public:
    explicit ScriptedVerifier(std::string verdict) : _verdict(std::move(verdict)) {}
    std::string verify(const std::filesystem::path& file) override {
        std::lock_guard lock(_m);
        std::error_code ec;
        _sizes.push_back(std::filesystem::exists(file, ec) ? static_cast<long long>(std::filesystem::file_size(file, ec)) : -1);
        return _verdict;
    }
    std::vector<long long> seen() {
        std::lock_guard lock(_m);
        return _sizes;
    }

private:
    std::mutex _m;
    std::string _verdict;
    std::vector<long long> _sizes;
};

}  // namespace pelko::test
