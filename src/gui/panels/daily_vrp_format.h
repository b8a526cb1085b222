#pragma once
// The Daily VRP panel's four header metrics: their keys, labels and tooltips in header order, and
// the formatters that turn a value into its text and colour. VRP values are decimals (0.052 is
// 5.2 volatility points) shown times 100 with an explicit sign; the percentile runs 0..100. An
// absent value travels as NaN and reads ("--", "gray"). No widgets; GUI thread (colours are read
// from the current settings and theme on every call).

#include <array>
#include <string>
#include <string_view>

#include "gui/panels/metric_rows.h"

namespace pelko::daily_vrp {

// value x 100, explicit sign, one decimal, "%": 0.052 -> "+5.2%", -0.0004 -> "-0.0%".
std::string signed_pct_text(double value);

FormattedValue fmt_vrp(double value, const std::string& key, const ChartParams& params);
FormattedValue fmt_pct(double value, const std::string& key, const ChartParams& params);
FormattedValue fmt_regime(double value, const std::string& key, const ChartParams& params);
FormattedValue fmt_mean(double value, const std::string& key, const ChartParams& params);

struct MetricSpec {
    std::string_view key;
    std::string_view header_label;
    std::string_view compact_label;
    FormattedValue (*format)(double, const std::string&, const ChartParams&);
    std::string_view tooltip;
};

inline constexpr std::string_view KEY_VRP_DAILY = "dvp_vrp_daily";
inline constexpr std::string_view KEY_PERCENTILE = "dvp_percentile";
inline constexpr std::string_view KEY_REGIME = "dvp_regime";
inline constexpr std::string_view KEY_MEAN = "dvp_mean";

inline constexpr std::array<MetricSpec, 4> METRICS{{
    {KEY_VRP_DAILY, "VRP DAILY", "VRP Daily", &fmt_vrp,
     "VRP Daily: Vol Index - HV(20)\n> 0 = Options priced above realized vol\n< 0 = Options priced below realized vol"},
    {KEY_PERCENTILE, "3M PERCENTILE", "3M Percentile", &fmt_pct,
     "Where today's VRP sits within the last\n3 months (~63 trading days) of VRP values.\n"
     "50% = median, 90% = high relative to recent history"},
    {KEY_REGIME, "VS MEAN", "vs Mean", &fmt_regime,
     "Current VRP compared to the displayed window mean.\nOVER = VRP above average (IV rich)\n"
     "UNDER = VRP below average (IV cheap)"},
    {KEY_MEAN, "MEAN", "Mean", &fmt_mean,
     "Average VRP over the displayed bar window.\nThis is the baseline the bars grow from."},
}};

}  // namespace pelko::daily_vrp
