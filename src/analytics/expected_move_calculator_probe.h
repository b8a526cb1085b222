#pragma once
// Test seam of the expected-move calculator: its "error" record. Only tests include this header.

#include "analytics/expected_move_calculator.h"

namespace pelko {

struct ExpectedMoveCalculatorProbe {
    static ExpectedMoveLevels default_levels() { return ExpectedMoveCalculator::_default_levels(); }
};

}  // namespace pelko
