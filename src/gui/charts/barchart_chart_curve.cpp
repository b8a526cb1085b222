// The cumulative curve of the exposure bar chart.
#include "gui/charts/barchart_chart.h"

namespace pelko {


void BarChart::set_source_curve(const std::optional<SourceCurve>&, const std::string&) {}

}  // namespace pelko
