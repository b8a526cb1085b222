/*
 * Looks up one price level of a displayed frame by its text key. The lookup first picks the record
 * the key belongs to, then scans a small constant table of key and member-pointer pairs for it. An
 * unknown key and a level the frame lacks both come back as none, so a caller cannot tell them
 * apart.
 */
#include "managers/chart_params_levels.h"

#include <utility>

namespace pelko {
namespace {

template <class Record>
using LevelMember = std::optional<double> Record::*;

constexpr std::pair<std::string_view, LevelMember<ChartLevels>> TOP_LEVELS[] = {
    {"zero_gamma", &ChartLevels::zero_gamma},
    {"call_wall", &ChartLevels::call_wall},
    {"put_wall", &ChartLevels::put_wall},
    {"max_pain", &ChartLevels::max_pain},
    {"net_gamma", &ChartLevels::net_gamma},
    {"expected_move_upper", &ChartLevels::expected_move_upper},
    {"expected_move_lower", &ChartLevels::expected_move_lower},
};

// The same key reads another field here: "call_wall" gives the StateLevels wall, not the
// ChartLevels one, while "max_pain" has no entry and gives none.
constexpr std::pair<std::string_view, LevelMember<StateLevels>> STATE_LEVELS[] = {
    {"zero_gamma", &StateLevels::zero_gamma},
    {"call_wall", &StateLevels::call_wall},
    {"put_wall", &StateLevels::put_wall},
    {"net_gamma", &StateLevels::net_gamma},
};

template <class Record, std::size_t N>
std::optional<double> member_of(const Record& record, const std::pair<std::string_view, LevelMember<Record>> (&table)[N],
                                std::string_view name) {
    for (const auto& [key, member] : table)
        if (key == name) return record.*member;
    return std::nullopt;
}

// These three keys live outside ChartLevels, so the member table cannot hold them.
std::optional<double> top_level(const ChartParams& params, std::string_view name) {
    if (name == "gtbr_upper") return params.gtbr.upper;
    if (name == "gtbr_lower") return params.gtbr.lower;
    if (name == "spot_price") return params.frame.spot_price;
    return member_of(params.levels, TOP_LEVELS, name);
}

}  // namespace

std::optional<double> level_value(const ChartParams& params, std::string_view name,
                                  std::optional<std::string_view> level_source) {
    // Only an absent source means top level; an empty string is an unknown map and gives none.
    if (!level_source) return top_level(params, name);
    if (*level_source == "state_levels") {
        if (!params.levels.state_levels) return std::nullopt;
        return member_of(*params.levels.state_levels, STATE_LEVELS, name);
    }
    if (*level_source == "state_greek_levels") {
        if (!params.levels.state_greek_levels) return std::nullopt;
        return find_field(*params.levels.state_greek_levels, name);
    }
    return std::nullopt;
}

}  // namespace pelko
