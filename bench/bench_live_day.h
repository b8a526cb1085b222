#pragma once
// A whole live day in a coordinator's series without recording it: every series and the 7
// heatmaps, one point per recording interval, ending at the clocks' now.

#include "managers/coordinator_probe.h"
#include "support/clocks.h"
#include "support/frame_builder.h"

namespace pelko {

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
        LiveSeries::FrameInputs in;
        in.chain_ok = true;
        in.chain_nz = strikes;
        in.cadence = CommitCadence{interval_s, interval_s};
        in.mono_now = now_mono - back;
        in.wall_epoch = now_epoch - back;
        series.accumulate(f, m, in);
    }
}

}  // namespace bench
}  // namespace pelko
