#pragma once
// Test seams of the data worker: the pending job run on the calling thread and the dish cooks, each
// on its own. Only tests include this header; the program never calls it.

#include "contract/strike_table.h"
#include "workers/data_worker.h"

namespace pelko {

struct DataWorkerProbe {
    // Runs the pending job, if any, here; true when one ran.
    static bool run_pending(DataWorker& w) { return w._run_pending(); }
    static void cook_exposure_curves(DataWorker& w, StrikeTable& gex_data, const StrikeTable& options_df,
                                     double spot_price, double ttm) {
        w._cook_exposure_curves(gex_data, options_df, spot_price, ttm);
    }
    static void cook_net_charm(Metrics& metrics, const StrikeTable* gex_data) {
        DataWorker::_cook_net_charm(metrics, gex_data);
    }
};

}  // namespace pelko
