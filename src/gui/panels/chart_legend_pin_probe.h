#pragma once
// Test and benchmark seam of the pinned legend card: its cells by row name, the column widths,
// the stored values and visibility, and the count of writes to existing cells. Only tests and
// benchmarks include this header; the program never calls it.

#include <cstdint>
#include <string>

#include <QLabel>

#include "gui/panels/chart_legend_pin.h"

namespace pelko::detail {

struct ChartLegendPinProbe {
    using Pin = ChartLegendPin;
    static std::size_t row_count(const Pin& p) { return p._rows.size(); }
    static LegendPinRow* row(const Pin& p, const std::string& name) { return p._rows.at(name); }
    static QLabel* sym(const Pin& p, const std::string& name) { return p._syms.at(name); }
    static QLabel* title(const Pin& p, const std::string& name) { return p._titles.at(name); }
    static QLabel* value(const Pin& p, const std::string& name) { return p._vals.at(name); }
    static bool visible_state(const Pin& p, const std::string& name) { return p._visible_state.at(name); }
    static int title_w(const Pin& p) { return p._title_w; }
    static int value_w(const Pin& p) { return p._value_w; }
    static std::uint64_t label_writes(const Pin& p) { return p._label_writes; }
};

}  // namespace pelko::detail
