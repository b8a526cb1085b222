// The maker's version list as the update check reads it: the answer's body through the reader,
// then the newest-version pick, the comparison with this build and the plain-version gate that
// guards every address, path and label a server text may reach.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <regex>
#include <string>

#include "fuzz_support.h"
#include "managers/update_checker.h"
#include "version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelko;
    const std::string body(fuzz::as_text(data, size));
    std::optional<VersionList> list;
    try {
        list = read_versions_answer(body);
    } catch (const std::exception&) {
        return 0;  // not UTF-8 JSON: a logged failure in the program
    }
    const auto newest = newest_version(list);
    if (newest) {
        if (!parse_version(std::string_view(*newest))) std::abort();  // the pick always parses
        compare_versions(VERSION_NUMBER, *newest);
        if (const auto url = versioned_download_url(*newest)) {
            if (!is_plain_version(*newest)) std::abort();
            static const std::regex shape("https://download\\.tallmere\\.com/Tallmere-Pelko-Setup-[0-9.]+\\.exe");
            if (!std::regex_match(*url, shape)) std::abort();
        }
    }
    if (list)
        for (const auto& entry : *list)
            if (entry.is_string()) {
                const std::string& text = entry.get_ref<const std::string&>();
                if (is_plain_version(text) && !parse_version(std::string_view(text))) std::abort();
            }
    return 0;
}
