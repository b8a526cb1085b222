#pragma once
// A whole live day in a coordinator's series without recording it: every series and the 7
// heatmaps, one point per recording interval, ending at the clocks' now.

#include "managers/data_coordinator.h"
#include "support/clocks.h"
#include "support/frame_builder.h"

namespace pelko {

// Reaches the coordinator's series to pre-fill a day.
struct CoordinatorProbe {
    static LiveSeries& series(DataCoordinator& c) { return c._series; }
};

namespace bench {

inline void fill_live_day(DataCoordinator& coordinator, const test::FakeClocks& clocks, int points, double interval_s,
                          int strikes) {
    test::FrameBuilder day;
    day.strikes(strikes, 5050.0).precomputed();
    DataPackage f = day.build();
    Metrics base = day.metrics();
    base.atm_iv = 0.18;
    base.atm_straddle = 31.0;
    LiveSeries& series = CoordinatorProbe::series(coordinator);
    const double now_epoch = clocks.wall.now().seconds();
    const double now_mono = clocks.mono.now();
    for (int i = 0; i < points; ++i) {
        const double back = (points - i) * interval_s;
        f.timestamp = UtcTime::from_seconds(now_epoch - back);
        Metrics m = base;
        series.accumulate(f, m, true, strikes, CommitCadence{interval_s, interval_s}, now_mono - back,
                          now_epoch - back);
    }
}

}  // namespace bench
}  // namespace pelko
