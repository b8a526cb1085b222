#pragma once
// A price level of a displayed frame looked up by its key name, the way the panels name levels
// in their tables: the key of a top-level level ("call_wall", "zero_gamma", "gtbr_upper"), or a
// key inside one of the frame's nested level maps ("state_levels", "state_greek_levels"). One
// function, so every table that names a level reads the same field.

#include <optional>
#include <string_view>

#include "managers/chart_params.h"

namespace pelko {

// The value of level `name`: with `level_source` none, the frame's top-level level of that key;
// otherwise the key inside the nested map `level_source` names (the pre-computed feed's State
// walls, "state_levels", or its State greek levels, "state_greek_levels"). None when the frame has
// no such value, the nested map is absent, or a name or map is unknown.
std::optional<double> level_value(const ChartParams& params, std::string_view name,
                                  std::optional<std::string_view> level_source = std::nullopt);

}  // namespace pelko
