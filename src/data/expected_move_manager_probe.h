#pragma once
// Test seams of the expected-move manager: the levels it holds, when it last tried to obtain
// them and its "unavailable" record. Only tests include this header; the program never calls it.

#include <optional>

#include "data/expected_move_manager.h"

namespace pelko {

struct ExpectedMoveManagerProbe {
    static const std::optional<ExpectedMoveLevels>& current_levels(const ExpectedMoveManager& m) {
        return m._current_levels;
    }
    static double last_fetch_attempt(const ExpectedMoveManager& m) { return m._last_fetch_attempt; }
    static ExpectedMoveLevels default_levels() { return ExpectedMoveManager::_default_levels(); }
};

}  // namespace pelko
