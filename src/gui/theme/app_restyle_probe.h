#pragma once
// Test seam of the application restyle: the subtrees waiting for their next show. Only tests
// include this header; the program never calls it.

#include <cstddef>

#include "gui/theme/app_restyle.h"

namespace pelko::detail {

struct AppRestyleProbe {
    static std::size_t waiting(const AppRestyle& r) {
        std::size_t n = 0;
        for (const auto& [key, entry] : r._waiting)
            if (entry.widget) ++n;
        return n;
    }
};

}  // namespace pelko::detail
