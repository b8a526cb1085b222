/*
 * Gives tests a direct way into single steps of the row formatting: level and sign colours, number
 * and price texts, and the print-time text, which takes the current time as an argument so a test
 * can fix the clock.
 */
#pragma once
// Test access to the sidebar format's helpers behind its row table.

#include <optional>
#include <string>
#include <string_view>

#include "gui/panels/metrics_sidebar_format.h"

namespace pelko::detail {

struct MetricsSidebarFormatProbe {
    static std::string metric_level_hex(double ratio, bool is_percentile = false);
    static std::string metric_sign_hex(bool positive);
    static std::string fmt_large_number(double value);
    static FormattedValue fmt_price(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue fmt_vol_index_value(Reading value, std::string_view key, const SidebarParams& params);
    static std::optional<std::string> print_time_text(std::optional<double> epoch, UtcTime now);
};

}  // namespace pelko::detail
