#pragma once
// The rebuild sequences both legend views (the drawer's section and the pinned card) are checked
// against: the item lists built one after another, and the list the last build is given.

#include <vector>

namespace pelko::test {

template <typename Items>
struct LegendRebuildCase {
    const char* what;
    std::vector<Items> before;
    Items after;
};

// An element leaves, comes, and leaves and comes back: `without` is `full` less one element.
template <typename Items>
std::vector<LegendRebuildCase<Items>> leave_and_return_cases(const Items& full, const Items& without) {
    return {{"an element leaves", {full}, without},
            {"an element comes", {without}, full},
            {"it leaves and comes back", {full, without}, full}};
}

}  // namespace pelko::test
