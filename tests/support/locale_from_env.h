#pragma once
// The locale pass of the tests: with PELKO_TEST_LOCALE_FROM_ENV set, the C library's locale comes
// from the environment at start (as Qt's application object takes it in the program), and the
// process refuses to run unless that locale really writes a decimal comma and translates the
// system's error texts, so a missing locale cannot make the pass green by accident. No LC_NUMERIC
// pin: the pass sees what the formatting does on its own.

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace pelko::test {

inline void take_locale_from_env() {
    if (std::getenv("PELKO_TEST_LOCALE_FROM_ENV") == nullptr) return;
    const char* name = std::setlocale(LC_ALL, "");
    const std::string_view point = std::localeconv()->decimal_point;
    const std::string_view refused = std::strerror(ECONNREFUSED);
    if (name == nullptr || point == "." || refused == "Connection refused") {
        std::fprintf(stderr,
                     "locale pass: the environment's locale (%s) is missing, writes a decimal point or leaves "
                     "the system's error texts in English (\"%.*s\"); generate it and install the C "
                     "library's translations\n",
                     name ? name : "not available", static_cast<int>(refused.size()), refused.data());
        std::exit(1);
    }
}

}  // namespace pelko::test
