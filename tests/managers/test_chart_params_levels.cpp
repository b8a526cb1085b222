// Levels looked up by name: the top-level levels, the State walls and the State greek levels, and
// nothing for a name or map the frame does not have.
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "managers/chart_params_levels.h"

namespace pelko {
namespace {

// One ChartParams gets a different number in every field it sets, and a table of name and source
// pairs is read back through level_value. A lookup that lands in the wrong place therefore fails:
// call_wall is 5050 at the top but 5100 in state_levels.
TEST(ChartParamsLevels, ReadsTheNamedField) {
    ChartParams p;
    p.levels.zero_gamma = 5001.0;
    p.levels.call_wall = 5050.0;
    p.levels.max_pain = 5000.0;
    p.gtbr.upper = 5080.0;
    p.levels.expected_move_lower = 4950.0;
    // Filled by position, so field order matters: the cases expect 4990 back as zero_gamma and
    // 5100 as call_wall.
    p.levels.state_levels = StateLevels{4990.0, 5100.0, 4900.0, std::nullopt};
    p.levels.state_greek_levels = NumberFields{{"z_mlgamma", 5025.0}, {"zero_mput", 4975.0}};

    using Source = std::optional<std::string_view>;
    const struct {
        std::string_view name;
        // Empty means the top-level levels; otherwise it names the map to search.
        Source source;
        // Empty means no level is expected. No source stands in for another: max_pain is 5000 at
        // the top, yet asking state_levels for it gives nothing.
        std::optional<double> value;
    } cases[] = {
        {"zero_gamma", std::nullopt, 5001.0},
        {"call_wall", std::nullopt, 5050.0},
        {"put_wall", std::nullopt, std::nullopt},
        {"max_pain", std::nullopt, 5000.0},
        {"gtbr_upper", std::nullopt, 5080.0},
        {"expected_move_lower", std::nullopt, 4950.0},
        {"vanna_flip", std::nullopt, std::nullopt},
        {"call_wall", Source("state_levels"), 5100.0},
        {"zero_gamma", Source("state_levels"), 4990.0},
        {"max_pain", Source("state_levels"), std::nullopt},
        {"z_mlgamma", Source("state_greek_levels"), 5025.0},
        {"z_msgamma", Source("state_greek_levels"), std::nullopt},
        {"call_wall", Source("no_such_map"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(level_value(p, c.name, c.source), c.value) << c.name << " in " << c.source.value_or("<top>");

    // With both maps absent, call_wall is still 5050 at the top, so an empty answer also rules out
    // a fallback.
    p.levels.state_levels.reset();
    p.levels.state_greek_levels.reset();
    EXPECT_EQ(level_value(p, "call_wall", "state_levels"), std::nullopt);
    EXPECT_EQ(level_value(p, "z_mlgamma", "state_greek_levels"), std::nullopt);
}

}  // namespace
}  // namespace pelko
