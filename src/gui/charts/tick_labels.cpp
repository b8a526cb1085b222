// Label strides of the chart axes. Any thread.
#include "gui/charts/tick_labels.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

namespace pelko {

int label_stride(double spacing, double extent, double air) {
    // For 12 px labels with 2 px of air at ticks 5 px apart, 14 / 5 = 2.8 rounds up to stride 3.
    // The floor stands first in std::max, so a NaN spacing becomes 1e-09 too.
    const double need = (extent + air) / std::max(1e-09, spacing);
    // A collapsed mapping asks for a huge stride; it stays an int.
    if (!(need < NO_ROOM_STRIDE)) return NO_ROOM_STRIDE;
    return std::max(1, static_cast<int>(std::ceil(need)));
}

int stacked_label_stride(const QFontMetricsF& fm, double spacing) {
    return label_stride(spacing, fm.height(), STACKED_LABEL_AIR);
}

int stacked_label_stride(const QPainter& painter, double spacing) {
    return stacked_label_stride(QFontMetricsF(painter.font(), painter.device()), spacing);
}

std::vector<bool> labelled_ticks(std::span<const double> values, double step, int stride) {
    std::vector<bool> out(values.size(), true);
    if (stride <= 1 || !(step > 0.0) || !std::isfinite(step)) return out;
    bool any = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Rounding absorbs division error, so a value a hair off its multiple still gets its whole
        // index. With step 5 and stride 3, the values 5, 10, 15, 20 have indices 1 to 4 and only
        // 15 is labelled.
        const double index = std::nearbyint(values[i] / step);
        out[i] = std::isfinite(index) && std::fmod(index, static_cast<double>(stride)) == 0.0;
        any = any || out[i];
    }
    // No multiple in view, as with 5 and 10 at that stride: the first tick keeps the axis from
    // going blank.
    if (!any && !out.empty()) out.front() = true;
    return out;
}

std::vector<bool> stacked_tick_labels(const QPainter& painter, std::span<const double> values, double step,
                                      double px_per_step) {
    return labelled_ticks(values, step, stacked_label_stride(painter, px_per_step));
}

double tag_reach(LineBox tick, LineBox tag) { return (tick.height() + tag.height()) / 2.0; }

bool under_a_tag(double y, std::span<const double> tag_ys, double reach) {
    // Strictly nearer: a label exactly `reach` away stays. A NaN tag compares false and hides
    // nothing.
    return std::any_of(tag_ys.begin(), tag_ys.end(), [y, reach](double tag) { return std::fabs(y - tag) < reach; });
}

}  // namespace pelko
