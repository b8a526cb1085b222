#pragma once
// The pre-computed feed's classified order-flow registry, as the replay benchmarks hand it to the
// day-file readers.

#include "data/history_readers.h"

namespace pelko::bench {

inline const OrderflowRegistry& orderflow_registry() {
    static const OrderflowRegistry r = {
        {"delta_flow_series",
         {{"zero", {"agg_dex", "agg_call_dex", "agg_put_dex"}}, {"next", {"one_agg_dex", "one_agg_call_dex", "one_agg_put_dex"}}}},
        {"gamma_flow_series", {{"zero", {"zgr"}}, {"next", {"ogr"}}}},
        {"convexity_flow_series", {{"zero", {"zcvr"}}, {"next", {"ocvr"}}}},
        {"vanna_flow_series", {{"zero", {"zvanna"}}, {"next", {"ovanna"}}}},
        {"charm_flow_series", {{"zero", {"zcharm"}}, {"next", {"ocharm"}}}},
    };
    return r;
}

}  // namespace pelko::bench
