#pragma once
// Test seam of the subtree replay: how many times the tree was painted and replayed, and whether a
// result is kept. Only tests and benchmarks include this header; the program never calls it.

#include "gui/widgets/subtree_replay.h"

namespace pelko::detail {

struct SubtreeReplayProbe {
    static const SubtreeReplay* of(const QWidget& w) { return dynamic_cast<const SubtreeReplay*>(w.graphicsEffect()); }
    static int paints(const SubtreeReplay& r) { return r._paints; }
    static int replays(const SubtreeReplay& r) { return r._replays; }
    static bool kept(const SubtreeReplay& r) { return r._kept; }
};

}  // namespace pelko::detail
