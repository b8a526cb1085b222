// Level lines, the expected-move band and the label facts of the exposure bar chart.
#include "gui/charts/barchart_chart.h"

namespace pelko {


void BarChart::set_levels(const std::vector<LevelSpec>&) {}
void BarChart::set_expected_move(std::optional<double>, std::optional<double>) {}
void BarChart::set_instrument_symbols(std::optional<std::string>, std::optional<std::string>, std::string) {}
void BarChart::set_value_unit(std::optional<double>, std::string) {}
std::optional<std::string> BarChart::_spot_symbol() const { return std::nullopt; }

}  // namespace pelko
