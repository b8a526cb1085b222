#include "managers/charm_projection_items.h"

#include <memory>

namespace pelko {

std::vector<LiveHeatmapItem> charm_projection_items(const CharmProjection& projection) {
    std::vector<LiveHeatmapItem> items;
    if (projection.empty() || projection.matrix.rows != projection.epochs.size() ||
        projection.matrix.cols != projection.grid.size()) {
        return items;
    }
    const StrikeAxisPtr axis = std::make_shared<const std::vector<double>>(projection.grid);
    items.reserve(projection.epochs.size());
    for (std::size_t i = 0; i < projection.epochs.size(); ++i) {
        const auto row = projection.matrix.row(i);
        items.push_back(LiveHeatmapItem{projection.epochs[i], projection.spot, axis,
                                        std::make_shared<const std::vector<double>>(row.begin(), row.end()),
                                        std::nullopt});
    }
    return items;
}

}  // namespace pelko
