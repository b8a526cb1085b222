#pragma once
// What the exposure bar chart's value axis draws in one paint, worked out before any pixel: the
// position of the "0" label, the unit label of the vertical orientation, and each tick as a
// position along the axis with its label, in drawing order. The painters only draw these, so the
// tick tables are tested without pixels. Plain records.

#include <optional>
#include <string>
#include <vector>

namespace pelko {

// One tick: its grid line and label sit at `pos` along the axis (a widget x for the vertical
// orientation, a widget y for the horizontal one).
struct ValueAxisTick {
    double pos = 0.0;
    std::string label;
    bool operator==(const ValueAxisTick&) const = default;
};

struct ValueAxisMarks {
    double zero = 0.0;                // where the "0" label stands along the axis
    std::optional<std::string> unit;  // the vertical orientation's unit label; none in the other
    std::vector<ValueAxisTick> ticks;
};

}  // namespace pelko
