// The backdrop hook, crosshair read-out, resize and wheel of the exposure bar chart.
#include "gui/charts/barchart_chart.h"

namespace pelko {


std::optional<CrosshairFrame> BarChart::_paint_backdrop(QPainter&) { return std::nullopt; }
std::optional<CrosshairFrame> BarChart::_crosshair_frame(const std::optional<OverlayContext>&) { return std::nullopt; }
bool BarChart::_syncs_time() const { return _has_time_axis; }
void BarChart::resizeEvent(QResizeEvent* event) { CrosshairHost::resizeEvent(event); }
void BarChart::wheelEvent(QWheelEvent* event) { CrosshairHost::wheelEvent(event); }

}  // namespace pelko
