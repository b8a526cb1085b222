#pragma once
// The Overall View's vocabulary and its readings, with no widget: the six sections and their 23
// rows, where each row's value comes from, the formatters that turn a value into its text and
// colour, the pill text, the VRP gradient over cached end colours, the volatility-index label and
// tooltip texts, and the readers of the two saved lists (pins, collapsed sections).
//
// A formatter reads one frame and keeps nothing: every colour comes from the appearance settings
// or the theme at the moment of the call. A missing reading (none or NaN) gives ("--", "gray").
// Every number goes through format_fixed. GUI thread (colours read the current settings).

#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QColor>

#include <nlohmann/json.hpp>

#include "core/utc_time.h"
#include "gui/panels/metric_rows.h"

namespace pelko {

struct ChartParams;

// One frame as the rows read it: the frame itself and the values the sidebar derives for it.
struct SidebarParams {
    const ChartParams* frame = nullptr;  // never null while formatting
    std::optional<double> dvp_vrp_daily{};
    std::optional<double> dvp_percentile{};  // 0..100
    std::optional<double> dvp_regime{};
    std::optional<double> dvp_mean{};
    std::optional<double> net_vanna{};
    std::optional<double> net_charm{};
    std::optional<double> net_delta{};
};

// One pinned row's pill as the sidebar sends it, by row key: the fields the top bar renders.
struct PinnedPill {
    std::string label;
    std::string display_text;
    std::string color_hex;
    std::string section;
};
using PinnedPills = std::unordered_map<std::string, PinnedPill>;

using Reading = std::optional<double>;
using SidebarFormatter = FormattedValue (*)(Reading value, std::string_view key, const SidebarParams& params);

struct SidebarRowSpec {
    std::string_view key;
    std::string_view label;
    std::string_view formatter;  // a name of MetricsSidebarFormat::FORMATTERS
    std::string_view tooltip;
};
struct SidebarSectionSpec {
    std::string_view title;
    std::span<const SidebarRowSpec> rows;
};
struct NamedFormatter {
    std::string_view name;
    SidebarFormatter fn;
    std::string_view widest;  // the widest text it produces, measured for the dock floor
};

// Class scope keeps these apart from the Daily VRP panel's formatters of the same names.
struct MetricsSidebarFormat {
    static const std::array<SidebarSectionSpec, 6> SECTIONS;
    // Section positions of the landscape tree's two columns, top to bottom.
    static constexpr std::array<std::array<int, 3>, 2> LANDSCAPE_COLS{{{0, 1, 4}, {2, 3, 5}}};
    static const std::array<NamedFormatter, 17> FORMATTERS;
    static constexpr std::string_view MISSING = "--";
    static constexpr std::string_view RICH_KEYS[] = {"vol_index_price", "atm_iv"};

    // The formatter and the widest sample of a name; none / "--" for a name not in the table.
    static SidebarFormatter formatter_of(std::string_view name);
    static std::string_view widest_sample(std::string_view name);
    // The row's own value: the frame's reading of the same key or a derived value; none for the
    // rows whose formatter reads other keys.
    static Reading row_value(std::string_view key, const SidebarParams& params);

    // ---- colours
    // Alert, then elevated, bounds inclusive; a ratio that is not a number is normal.
    static std::string _metric_level_hex(double ratio, bool is_percentile = false);
    static std::string _metric_sign_hex(bool positive);

    // ---- numbers
    static std::string _fmt_large_number(double value);

    // ---- row formatters
    static FormattedValue _fmt_daily_change(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_vol_index(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_gamma(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_regime(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_iv(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_pct(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_spread(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_straddle(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_vrp(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_zscore(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_dvp_pct(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_dvp_regime(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_net_exposure(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_vanna_regime(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_charm_flow(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_delta_tilt(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_put_skew(Reading value, std::string_view key, const SidebarParams& params);
    // The volatility index: price and daily change; the pill's compact reading.
    static FormattedValue _fmt_price(Reading value, std::string_view key, const SidebarParams& params);
    static FormattedValue _fmt_vol_index_value(Reading value, std::string_view key, const SidebarParams& params);

    // The pill of a pinned row: the row's own text, or its compact formatter's text.
    static std::string _pill_text(std::string_view key, const std::string& text, const SidebarParams& params);

    // ---- volatility-index label and tooltip
    // The name cell's rich text. The symbol is escaped; colours go in as QColor::name().
    static std::string vol_index_label_text(const std::string& symbol, const std::optional<std::string>& tag,
                                            const std::string& accent, const std::string& muted,
                                            const std::string& alert);
    // A print time in US Eastern: "14:15 ET" on `now`'s Eastern date, else "Fri 16:15 ET".
    static std::optional<std::string> _print_time_text(std::optional<double> epoch, UtcTime now);
    static std::string vol_index_tooltip(const SidebarParams& params, UtcTime now);

    // ---- saved lists
    // The first elements of the entries that are lists of exactly three with a text first, in
    // order; a key held twice counts once, where it first stands; anything but a list reads as
    // none. Sections: the texts of a list; anything but a list reads as none.
    static std::vector<std::string> pinned_keys_of(const nlohmann::ordered_json& stored);
    static std::set<std::string> collapsed_sections_of(const nlohmann::ordered_json& stored);
    // The same, read afresh from UI_SETTINGS ("pinned_metrics", "ov_collapsed_sections").
    static std::vector<std::string> _saved_pinned_keys();
    static std::set<std::string> _saved_collapsed_sections();
};

// The two end colours of the DAILY VRP gradient, read once and kept until reset.
class VrpGradientCache {
public:
    void _ensure_vrp_gradient_colors();
    std::string _vrp_gradient_hex(double vrp, double data_min, double data_max);
    void reset() {
        _vrp_pos_color.reset();
        _vrp_neg_color.reset();
    }
    const std::optional<QColor>& pos() const { return _vrp_pos_color; }

private:
    std::optional<QColor> _vrp_pos_color;
    std::optional<QColor> _vrp_neg_color;
};

inline constexpr const char* PINNED_METRICS_KEY = "pinned_metrics";
inline constexpr const char* COLLAPSED_SECTIONS_KEY = "ov_collapsed_sections";

}  // namespace pelko
