#pragma once
// Strike axes shared between heatmap items. A chain keeps its strikes for hours, so one tick's
// strike list serves every column of the tick and the ticks after it: an item holds its values
// and a pointer to the axis they run along, never a strike per value.
//
// Thread rules: a pool belongs to the thread that builds items with it. Axes are immutable and
// may be read from any thread.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace pelko {

using StrikeAxisPtr = std::shared_ptr<const std::vector<double>>;

// Hands out one shared axis per distinct strike list among the most recent ones.
class StrikeAxisPool final {
public:
    // How many distinct recent axes are remembered (a chain alternating between a few
    // strike sets still shares them).
    static constexpr std::size_t MAX_AXES = 8;

    // The pooled axis equal to `strikes`, adding a copy when there is none.
    StrikeAxisPtr intern(std::span<const double> strikes);
    // The pooled axis equal to `axis`, adding `axis` itself (no copy) when there is none; an axis
    // built elsewhere (a file's items) joins the pool, so frames on the same strikes share it.
    StrikeAxisPtr share(const StrikeAxisPtr& axis);
    std::size_t size() const { return _axes.size(); }
    void clear() { _axes.clear(); }

private:
    // The pooled axis equal to `strikes`, made the most recently used; null when there is none.
    StrikeAxisPtr _find(std::span<const double> strikes);
    void _add(StrikeAxisPtr axis);

    std::vector<StrikeAxisPtr> _axes;  // most recently used last
};

}  // namespace pelko
