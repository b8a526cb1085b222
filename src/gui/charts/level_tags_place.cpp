// Level-tag placement: the one-dimensional spread, the vertical fit, the ladder's cover test and
// the horizontal fit. GUI thread only (spread is a pure function).
#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/charts/finite_sort.h"
#include "gui/charts/level_tags.h"

namespace pelko {

namespace {

// Intervals that sit edge to edge, `gap` apart, and move together.
struct Cluster {
    std::vector<std::size_t> members;  // input indices, in axis order
    std::vector<double> offsets;       // member centres from the low edge
    double extent = 0.0;               // low edge to high edge
    double low = 0.0;
};

// Puts the cluster where the members' squared moves are least, inside [lo, hi] when it fits.
void settle(Cluster& c, std::span<const double> wishes, double lo, double hi) {
    // A wish minus its offset is the low edge that would put that member exactly in place, and the
    // mean of these gives the least squares. Wishes 10 and 12 with offsets 5 and 17 ask for 5 and
    // -5, so the low edge is 0 and each member moves by 5. The cluster must not be empty, as the
    // sum is divided by its size.
    double sum = 0.0;
    for (std::size_t k = 0; k < c.members.size(); ++k) sum += wishes[c.members[k]] - c.offsets[k];
    const double wish = sum / static_cast<double>(c.members.size());
    // A cluster longer than the range starts at lo and runs past hi.
    c.low = c.extent <= hi - lo ? std::max(std::min(wish, hi - c.extent), lo) : lo;
}

std::vector<LevelTag> finite_tags(std::span<const LevelTag> tags) {
    std::vector<LevelTag> out;
    out.reserve(tags.size());
    for (const auto& t : tags) {
        if (std::isfinite(t.pos)) out.push_back(t);
    }
    return out;
}

}  // namespace

std::vector<double> LevelTags::spread(std::span<const double> centers, std::span<const double> sizes, double lo,
                                      double hi, double gap) {
    const std::size_t n = centers.size();
    // Results keep the input order; a centre that finite_order leaves out stays NaN.
    std::vector<double> out(n, std::numeric_limits<double>::quiet_NaN());
    if (n == 0) return out;
    std::vector<Cluster> stack;
    for (const std::size_t i : finite_order(centers)) {
        // A missing size counts as zero.
        const double size = i < sizes.size() ? sizes[i] : 0.0;
        Cluster cur{{i}, {size / 2.0}, size, 0.0};
        settle(cur, centers, lo, hi);
        // Clusters on the stack stay at least gap apart. Merging can pull the joined cluster
        // lower, onto the one before it, so the test repeats until there is room.
        while (!stack.empty() && stack.back().low + stack.back().extent + gap > cur.low) {
            Cluster prev = std::move(stack.back());
            stack.pop_back();
            const double shift = prev.extent + gap;
            for (std::size_t k = 0; k < cur.members.size(); ++k) {
                prev.members.push_back(cur.members[k]);
                prev.offsets.push_back(cur.offsets[k] + shift);
            }
            prev.extent = prev.extent + gap + cur.extent;
            prev.low = 0.0;
            cur = std::move(prev);
            // Settling starts again from the original centres, so earlier clamping does not build
            // up.
            settle(cur, centers, lo, hi);
        }
        stack.push_back(std::move(cur));
    }
    for (const auto& c : stack) {
        for (std::size_t k = 0; k < c.members.size(); ++k) out[c.members[k]] = c.low + c.offsets[k];
    }
    return out;
}

TagPlacement LevelTags::place(std::span<const LevelTag> tags, double lo, double hi) const {
    const double h = height;
    // n badges need n heights and n - 1 gaps, hence the added GAP. With height 16, gap 4 and a
    // range of 100, 104 / 20 gives 5, which take 96.
    const double room = std::floor((hi - lo + GAP) / (h + GAP));
    // A range that is negative or not finite fits nothing, and the cap keeps the cast within
    // bounds.
    const std::size_t fit = std::isfinite(room) && room > 0 ? static_cast<std::size_t>(std::min(room, 1e6)) : 0;
    TagPlacement out;
    out.kept = finite_tags(tags);
    // Tags are dropped from the end, so input order is their priority.
    if (out.kept.size() > fit) out.kept.resize(fit);
    std::vector<double> wishes, sizes(out.kept.size(), h);
    wishes.reserve(out.kept.size());
    for (const auto& t : out.kept) wishes.push_back(t.pos);
    out.centers = spread(wishes, sizes, lo, hi, GAP);
    return out;
}

bool LevelTags::covers(std::span<const double> placed, double pos) const {
    // Half of both heights plus one pixel: heights 16 and 12 give 15, and a centre exactly 15 away
    // does not cover.
    const double reach = (height + _label_h) / 2.0 + 1.0;
    return std::any_of(placed.begin(), placed.end(), [&](double p) { return std::abs(p - pos) < reach; });
}

TagPlacement LevelTags::place_along(std::span<const LevelTag> tags, double lo, double hi) {
    TagPlacement out;
    std::vector<double> wishes, sizes;
    double total = 0.0;
    for (const auto& t : finite_tags(tags)) {
        const double w = width(t, false, false);
        // The first tag that does not fit ends the list, even if a later one is narrower. total
        // already holds a gap per kept tag: widths 30 and 40 with gap 4 test 74.
        if (total + w > hi - lo) break;
        out.kept.push_back(t);
        wishes.push_back(t.pos);
        sizes.push_back(w);
        total += w + GAP;
    }
    out.centers = spread(wishes, sizes, lo, hi, GAP);
    return out;
}

}  // namespace pelko
