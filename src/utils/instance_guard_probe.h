#pragma once
// Test seam of the instance guard: its scan of legacy lock files on its own. Only tests include
// this header; the program never calls it.

#include <vector>

#include "utils/instance_guard.h"

namespace pelko {

struct InstanceGuardProbe {
    static std::vector<int> get_running_instances(InstanceGuard& g) { return g._get_running_instances(); }
};

}  // namespace pelko
