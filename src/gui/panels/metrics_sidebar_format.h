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
#include <cstddef>
#include <cstdint>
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
#include "gui/theme/indexed_map.h"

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
using PinnedPills = IndexedMap<PinnedPill>;  // in pin order

using Reading = std::optional<double>;
using SidebarFormatter = FormattedValue (*)(Reading value, std::string_view key, const SidebarParams& params);

// The row formatters, one per way a row turns its reading into text; a row names its formatter
// by this id, and FORMATTERS holds one entry per id in this order.
enum class SidebarFormat : std::uint8_t {
    daily_change,
    vol_index,
    gamma,
    regime,
    iv,
    pct,
    spread,
    straddle,
    vrp,
    zscore,
    dvp_pct,
    dvp_regime,
    net_exposure,
    vanna_regime,
    charm_flow,
    delta_tilt,
    put_skew,
};
inline constexpr std::size_t SIDEBAR_FORMAT_COUNT = static_cast<std::size_t>(SidebarFormat::put_skew) + 1;

struct SidebarRowSpec {
    std::string_view key;
    std::string_view label;
    SidebarFormat formatter;
    std::string_view tooltip;
};
struct SidebarSectionSpec {
    std::string_view title;
    std::span<const SidebarRowSpec> rows;
};
struct NamedFormatter {
    SidebarFormat id;
    SidebarFormatter fn;
    std::string_view widest;  // the widest text it produces, measured for the dock floor
};

// A namespace of its own keeps these apart from the Daily VRP panel's formatters of the same names.
namespace metrics_sidebar_format {

extern const std::array<SidebarSectionSpec, 6> SECTIONS;
// Section positions of the landscape tree's two columns, top to bottom.
inline constexpr std::array<std::array<int, 3>, 2> LANDSCAPE_COLS{{{0, 1, 4}, {2, 3, 5}}};
extern const std::array<NamedFormatter, SIDEBAR_FORMAT_COUNT> FORMATTERS;
inline constexpr std::string_view MISSING = "--";
inline constexpr std::string_view RICH_KEYS[] = {"vol_index_price", "atm_iv"};

// The formatter and the widest sample of an id.
SidebarFormatter formatter_of(SidebarFormat id);
std::string_view widest_sample(SidebarFormat id);
// The row's own value: the frame's reading of the same key or a derived value; none for the
// rows whose formatter reads other keys.
Reading row_value(std::string_view key, const SidebarParams& params);

// The pill of a pinned row: the row's own text, or its compact formatter's text.
std::string pill_text(std::string_view key, const std::string& text, const SidebarParams& params);

// ---- volatility-index label and tooltip
// The name cell's rich text. The symbol is escaped; colours go in as QColor::name().
std::string vol_index_label_text(const std::string& symbol, const std::optional<std::string>& tag,
                                 const std::string& accent, const std::string& muted, const std::string& alert);
std::string vol_index_tooltip(const SidebarParams& params, UtcTime now);

// ---- saved lists
// The first elements of the entries that are lists of exactly three with a text first, in
// order; a key held twice counts once, where it first stands; anything but a list reads as
// none. Sections: the texts of a list; anything but a list reads as none.
std::vector<std::string> pinned_keys_of(const nlohmann::ordered_json& stored);
std::set<std::string> collapsed_sections_of(const nlohmann::ordered_json& stored);
// The same, read afresh from UI_SETTINGS ("pinned_metrics", "ov_collapsed_sections").
std::vector<std::string> saved_pinned_keys();
std::set<std::string> saved_collapsed_sections();

}  // namespace metrics_sidebar_format

// The two end colours of the DAILY VRP gradient, read once and kept until reset.
class VrpGradientCache {
public:
    std::string vrp_gradient_hex(double vrp, double data_min, double data_max);
    void reset() {
        _vrp_pos_color.reset();
        _vrp_neg_color.reset();
    }
    const std::optional<QColor>& pos() const { return _vrp_pos_color; }

private:
    void _ensure_vrp_gradient_colors();

    std::optional<QColor> _vrp_pos_color;
    std::optional<QColor> _vrp_neg_color;
};

inline constexpr const char* PINNED_METRICS_KEY = "pinned_metrics";
inline constexpr const char* COLLAPSED_SECTIONS_KEY = "ov_collapsed_sections";

}  // namespace pelko
