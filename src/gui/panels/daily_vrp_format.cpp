/*
 * Turns a header value into its text and colour. Each formatter tests for NaN first, fmt_mean by
 * way of fmt_vrp, and returns one shared missing value, whose "gray" the panel's update takes as
 * the sign to leave the colour alone.
 */
#include "gui/panels/daily_vrp_format.h"

#include <cmath>

#include "gui/number_format.h"
#include "gui/theme/chart_colors.h"

namespace pelko::daily_vrp {

namespace {
const FormattedValue MISSING{"--", "gray"};
}

std::string signed_pct_text(double value) {
    // The sign follows the unrounded value, so a small negative reads "-0.0%".
    return (value >= 0.0 ? "+" : "-") + format_fixed(std::abs(value * 100.0), 1) + "%";
}

FormattedValue fmt_vrp(double value, const std::string& /*key*/, const ChartParams& /*params*/) {
    if (std::isnan(value)) return MISSING;
    return {signed_pct_text(value), data_color(value >= 0.0)};
}

FormattedValue fmt_pct(double value, const std::string& /*key*/, const ChartParams& /*params*/) {
    if (std::isnan(value)) return MISSING;
    // Both bounds belong to their band: 80.0 takes the positive colour, 20.0 the negative one, and
    // 50.0 stays neutral.
    std::string color = value >= 80.0 ? data_color(true) : value <= 20.0 ? data_color(false) : "neutral";
    return {format_fixed(value, 1) + "%", std::move(color)};
}

FormattedValue fmt_regime(double value, const std::string& /*key*/, const ChartParams& /*params*/) {
    if (std::isnan(value)) return MISSING;
    const bool over = value >= 0.0;
    return {over ? "OVERVALUED" : "UNDERVALUED", data_color(over)};
}

FormattedValue fmt_mean(double value, const std::string& key, const ChartParams& params) {
    return fmt_vrp(value, key, params);
}

}  // namespace pelko::daily_vrp
