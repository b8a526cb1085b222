#pragma once
// Environment variables and the build kind set for the scope of a test: the development-run
// switches (TL_PELKO_*) are read only when the program is not the shipped build.

#include <cstdlib>
#include <optional>
#include <string>

#include "core/resource_path.h"

namespace pelko::test {

// Sets (or unsets) an environment variable for the scope of a test.
class EnvVar final {
public:
    EnvVar(const char* name, std::optional<std::string> value) : _name(name) {
        if (const char* old = std::getenv(name)) _old = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (_old) ::setenv(_name.c_str(), _old->c_str(), 1);
        else ::unsetenv(_name.c_str());
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string _name;
    std::optional<std::string> _old;
};

// The program answers is_compiled() with `compiled` for the scope of a test.
class BuildKind final {
public:
    explicit BuildKind(bool compiled) { detail::set_compiled_for_testing(compiled); }
    ~BuildKind() { detail::set_compiled_for_testing(std::nullopt); }
    BuildKind(const BuildKind&) = delete;
    BuildKind& operator=(const BuildKind&) = delete;
};

}  // namespace pelko::test
