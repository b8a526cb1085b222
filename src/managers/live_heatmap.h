#pragma once
// Live heatmap items: one frame's per-strike values against a strike axis that consecutive items
// share. A chain keeps its strikes for hours, so the axis is interned once and every item holds
// only its values; an item is immutable and cheap to copy (two shared pointers), which keeps the
// copied tail of a SeriesLog view short in bytes as well as in points.
//
// Thread rules: the pool belongs to the thread that builds items (the GUI thread). Items and axes
// are immutable and may be read from any thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "data/strike_axis_pool.h"
#include "managers/series_log.h"

namespace pelko {

// The named price levels an item carries; each a price or none.
struct LiveHeatmapLevels {
    std::optional<double> zero_gamma;
    std::optional<double> call_wall;
    std::optional<double> put_wall;
    bool operator==(const LiveHeatmapLevels&) const = default;
};

// (epoch, spot, {strike: value}, {level: value}); `levels` none is an empty level map.
struct LiveHeatmapItem {
    double epoch = 0.0;
    double spot = 0.0;
    StrikeAxisPtr axis;                            // strikes in the frame's row order; never null in a built item
    std::shared_ptr<const std::vector<double>> values;  // parallel to *axis
    std::optional<LiveHeatmapLevels> levels;

    std::size_t size() const { return values ? values->size() : 0; }
    double strike(std::size_t i) const { return (*axis)[i]; }
    double value(std::size_t i) const { return (*values)[i]; }
    // The value at `strike`, none when the axis lacks it.
    std::optional<double> value_at(double strike) const;
};

using LiveHeatmapLog = SeriesLog<LiveHeatmapItem>;

// An item of `values` over `strikes` (same length; throws std::invalid_argument otherwise), its
// axis taken from `pool`.
LiveHeatmapItem make_heatmap_item(StrikeAxisPool& pool, double epoch, double spot, std::span<const double> strikes,
                                  std::vector<double> values, std::optional<LiveHeatmapLevels> levels);

}  // namespace pelko
