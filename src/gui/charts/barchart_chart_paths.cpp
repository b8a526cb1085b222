// The intraday level and spot paths of the exposure bar chart.
#include "gui/charts/barchart_chart.h"

namespace pelko {


void BarChart::set_history_manager(std::shared_ptr<PathStore>) {}
void BarChart::set_session_token(std::optional<std::uint64_t>) {}
void BarChart::set_path_columns(const std::map<std::string, std::string, std::less<>>&) {}
void BarChart::set_path_labels(const OrderedPairs<std::string>&) {}
void BarChart::update_paths(std::optional<UtcTime>, std::optional<int>) {}
double BarChart::_path_endpoint_spot() const { return _spot_price; }
void BarChart::_compute_paths() {}

}  // namespace pelko
