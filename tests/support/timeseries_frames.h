#pragma once
// Chart parameters for the time-series panels: a raw-feed frame with its order flow, or a
// pre-computed frame with the classified flow series (the delta flow with its call and put parts)
// and their far-expiry entries. Points start at T0 and step by `step` seconds. Header-only and
// Qt-free; the panels' tests, benchmark and screenshot scene share it.

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "managers/chart_params.h"

namespace pelko::test {

inline SeriesSlice<ScalarPoint> scalar_slice(std::vector<ScalarPoint> points) {
    return SeriesSlice<ScalarPoint>(std::make_shared<const std::vector<ScalarPoint>>(std::move(points)));
}

inline SeriesSlice<OrderFlowPoint> order_flow_slice(std::vector<OrderFlowPoint> points) {
    return SeriesSlice<OrderFlowPoint>(std::make_shared<const std::vector<OrderFlowPoint>>(std::move(points)));
}

struct TimeseriesFrame {
    static constexpr double T0 = 1'767'000'600.0;

    bool precomputed = false;
    int order_flow = 0;   // points of order_flow_series (raw feed)
    int delta_flow = 0;   // points of delta_flow_series, each with its call and put parts
    int gamma_flow = 0;   // points of gamma_flow_series
    int next_delta = 0;   // points of the delta flow's "next" entry
    double step = 10.0;
    double spot = 5432.1;
    std::optional<FuturesTransform> futures_transform = std::nullopt;

    // The cumulative delta flow at point i: a slow swing with a little noise, crossing zero.
    static double delta_total(int i) { return 2.0e9 * std::sin(i / 300.0) + 4.0e7 * std::sin(i * 1.3); }

    static std::vector<ScalarPoint> flow_points(int n, double step, double spot, double scale, bool parts) {
        std::vector<ScalarPoint> out;
        out.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double v = scale * delta_total(i);
            ScalarPoint p{T0 + step * i, v, spot + 8.0 * std::sin(i / 90.0), {}};
            if (parts) p.extras = {0.6 * v + 1.0e8, 0.4 * v - 1.0e8};
            out.push_back(std::move(p));
        }
        return out;
    }

    ChartParams build() const {
        ChartParams p;
        p.feed.precomputed_feed = precomputed ? FeedFamily::Precomputed : FeedFamily::Raw;
        p.feed.feed_precomputed = p.feed.precomputed_feed;
        p.frame.spot_price = spot;
        p.futures.futures_transform = futures_transform;
        if (order_flow > 0) {
            std::vector<OrderFlowPoint> of;
            for (int i = 0; i < order_flow; ++i)
                of.emplace_back(T0 + step * i, 0.52 + 0.06 * std::sin(i / 40.0), 0.47 - 0.05 * std::sin(i / 50.0),
                                spot + 8.0 * std::sin(i / 90.0), 0.14 + 0.01 * std::cos(i / 70.0));
            p.series.order_flow_series = order_flow_slice(std::move(of));
        }
        if (delta_flow > 0) p.series.delta_flow_series = scalar_slice(flow_points(delta_flow, step, spot, 1.0, true));
        if (gamma_flow > 0) p.series.gamma_flow_series = scalar_slice(flow_points(gamma_flow, step, spot, 0.3, false));
        if (next_delta > 0)
            p.series.orderflow_expiry_series[{"delta_flow_series", "next"}] =
                scalar_slice(flow_points(next_delta, step, spot, -0.5, true));
        return p;
    }
    ChartParamsPtr ptr() const { return std::make_shared<const ChartParams>(build()); }
};

}  // namespace pelko::test
