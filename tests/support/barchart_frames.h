#pragma once
// A realistic gamma-exposure frame for the exposure bar chart, fed through the panel's per-frame
// setter sequence, and a recorded day of levels for its intraday paths. Shared by the bar chart's
// screenshot scenes and benchmarks. Header-only.

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/recorded_day.h"

namespace pelko::testing {

inline Column bar_column(std::vector<double> v) { return std::make_shared<const std::vector<double>>(std::move(v)); }

struct BarFrameSpec {
    double lo = 5800.0;          // the ladder
    double hi = 6400.0;
    double step = 5.0;
    double spot = 6101.25;
    double flip = 6085.0;
    double call_wall = 6150.0;
    double put_wall = 6050.0;
    double zero_gamma = 6080.0;
    double gtbr_upper = 6135.0;
    double gtbr_lower = 6060.0;
    std::optional<double> em_upper = 6140.0;
    std::optional<double> em_lower = 6062.0;
    int strike_count = 40;
    double amplitude = 1.0;      // scales every exposure (the default peaks near 2.5B)
    bool split = false;
    bool oi = true;
    bool curve = true;
    std::uint64_t session = 1;
    std::optional<UtcTime> snapshot_ts{};
    int time_window_seconds = 0;
    SeriesSlice<LevelPathPoint> day_paths{};  // the record's recorded day; empty: no paths
    StrikeView* view = nullptr;
};

// The path columns of the gamma-exposure source.
inline std::map<std::string, std::string, std::less<>> gex_path_columns() {
    return {{"spot_price", "price"},       {"flip", "zero_gamma"},        {"call_wall", "call_wall"},
            {"put_wall", "put_wall"},      {"zero_gamma", "zero_gamma"},  {"gtbr_upper", "gtbr_upper"},
            {"gtbr_lower", "gtbr_lower"}};
}

inline OrderedPairs<std::string> gex_path_labels() {
    return {{"spot_price", "Spot"},       {"flip", "PFlip"},          {"call_wall", "Call Wall"},
            {"put_wall", "Put Wall"},     {"zero_gamma", "Zero Gamma"}, {"gtbr_upper", "GTBR H"},
            {"gtbr_lower", "GTBR L"}};
}

// A recorded day from 14:30 UTC of `rows` samples `step_s` apart, the levels drifting around the
// frame's values; the first `nan_head` rows are price back-fill rows with no levels.
inline SeriesSlice<LevelPathPoint> bar_path_day(const BarFrameSpec& f, std::size_t rows, std::int64_t step_s = 1,
                                                std::size_t nan_head = 0, std::int64_t t0 = 1'767'018'600) {
    auto table = RecordedDay::table(t0, step_s, rows,
                                    {"price", "zero_gamma", "call_wall", "put_wall", "state_call_wall",
                                     "state_put_wall", "gtbr_upper", "gtbr_lower"});
    const double centre[] = {f.spot, f.zero_gamma, f.call_wall, f.put_wall, f.call_wall, f.put_wall, f.gtbr_upper, f.gtbr_lower};
    for (std::size_t c = 0; c < table->columns.size(); ++c) {
        for (std::size_t i = 0; i < rows; ++i) {
            if (c > 0 && i < nan_head) continue;
            const double s = static_cast<double>(i) / static_cast<double>(rows);
            const double wave = std::sin(6.0 * s + static_cast<double>(c)) * 12.0 + std::sin(40.0 * s) * 2.0;
            const double v = centre[c] - 12.0 + 12.0 * s + wave;
            table->values[c][i] = c == 0 ? v : std::round(v / 5.0) * 5.0;
        }
    }
    return RecordedDay(*table).slice();
}

// One frame through the nine per-frame calls of the panel, in the panel's order.
inline void feed_bar_frame(BarChart& chart, const BarFrameSpec& f) {
    std::vector<double> strikes, values, calls, puts, coi, poi;
    for (double k = f.lo; k <= f.hi + 1e-9; k += f.step) {
        strikes.push_back(k);
        const double d = (k - f.flip) / 40.0;
        const double bump = std::exp(-((k - f.call_wall) * (k - f.call_wall)) / 300.0) * 2.2e9 -
                            std::exp(-((k - f.put_wall) * (k - f.put_wall)) / 400.0) * 1.8e9;
        const double v = (std::tanh(d) * 6e8 + bump + 1.5e8 * std::sin(k / 9.0)) * f.amplitude;
        values.push_back(v);
        calls.push_back(std::abs(v) * 0.6 + 2e8 * f.amplitude);
        puts.push_back(-(std::abs(v) * 0.4 + 1.5e8 * f.amplitude));
        coi.push_back(3000.0 + 9000.0 * std::exp(-((k - f.call_wall) * (k - f.call_wall)) / 900.0));
        poi.push_back(2500.0 + 8000.0 * std::exp(-((k - f.put_wall) * (k - f.put_wall)) / 900.0));
    }
    chart.set_strike_view(f.view);
    chart.set_bar_mode(f.split ? "split" : "net");
    BarChartData d{.strikes = bar_column(strikes),
                   .values = bar_column(values),
                   .spot_price = f.spot,
                   .flip_level = f.flip,
                   .strike_step_hint = f.step,
                   .strike_decimals = 0,
                   .strike_count = f.strike_count};
    if (f.split) {
        d.call_values = bar_column(calls);
        d.put_values = bar_column(puts);
    }
    chart.set_data(d);
    chart.set_levels({{"call_wall", f.call_wall, "#2ecc71", "major_positive_color", "Call Wall"},
                      {"put_wall", f.put_wall, "#e74c3c", "major_negative_color", "Put Wall"},
                      {"max_pain", f.spot - 20.0, "#9b59b6", "max_pain_color", "Max Pain"},
                      {"zero_gamma", f.zero_gamma, "#f1c40f", "zero_gamma_color", "Zero Gamma"},
                      {"gtbr_upper", f.gtbr_upper, "#3498db", "gtbr_color", "GTBR"},
                      {"gtbr_lower", f.gtbr_lower, "#3498db", "gtbr_color", "GTBR"}});
    chart.set_expected_move(f.em_upper, f.em_lower);
    if (f.curve) {
        SourceCurve curve;
        double acc = 0.0;
        for (std::size_t i = 0; i < strikes.size(); ++i) {
            acc += values[i];
            curve.strikes.push_back(strikes[i]);
            curve.values.push_back(acc);
        }
        chart.set_source_curve(curve, "#dcc320");
    } else {
        chart.set_source_curve(std::nullopt, "#dcc320");
    }
    if (f.oi)
        chart.set_oi_bars(bar_column(strikes), bar_column(coi), bar_column(poi));
    else
        chart.set_oi_bars(nullptr, nullptr, nullptr);
    chart.update_paths(f.day_paths, f.snapshot_ts, f.time_window_seconds);
}

// Paths on: the gamma source's columns and labels, every path element in "both" mode.
inline void enable_bar_paths(BarChart& chart) {
    chart.set_path_columns(gex_path_columns());
    chart.set_path_labels(gex_path_labels());
    for (const auto& [name, column] : gex_path_columns()) chart.set_level_display_mode(name, "both");
    chart.set_level_display_mode("gtbr", "both");
}

}  // namespace pelko::testing
