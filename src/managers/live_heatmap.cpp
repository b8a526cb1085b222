// Live heatmap items and their shared strike axes (see live_heatmap.h).

#include "managers/live_heatmap.h"

#include <algorithm>
#include <stdexcept>

namespace pelko {

std::optional<double> LiveHeatmapItem::value_at(double strike) const {
    // A default-constructed item has neither pointer, so it answers none for every strike.
    if (!axis || !values) return std::nullopt;
    for (std::size_t i = 0; i < axis->size(); ++i) {
        // The match is exact, so pass a strike as the axis holds it, not a recomputed one that may
        // differ in its last bits.
        if ((*axis)[i] == strike) return (*values)[i];
    }
    return std::nullopt;
}

LiveHeatmapItem make_heatmap_item(StrikeAxisPool& pool, double epoch, double spot, std::span<const double> strikes,
                                  std::vector<double> values, std::optional<LiveHeatmapLevels> levels) {
    // Checked before the pool is touched. value_at() relies on equal lengths, since it uses the
    // axis index to read the values.
    if (strikes.size() != values.size()) {
        throw std::invalid_argument("heatmap item: strikes and values differ in length");
    }
    LiveHeatmapItem item;
    item.epoch = epoch;
    item.spot = spot;
    item.axis = pool.intern(strikes);
    item.values = std::make_shared<const std::vector<double>>(std::move(values));
    item.levels = std::move(levels);
    return item;
}

}  // namespace pelko
