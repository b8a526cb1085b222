#pragma once
// Small per-strike tables and exposure curves for the exposure panel's frame tests. Header-only.

#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/feed_contract.h"
#include "contract/strike_table.h"

namespace pelko::test {

inline StrikeTablePtr table(std::initializer_list<std::pair<std::string_view, std::vector<double>>> columns) {
    StrikeTable t;
    for (const auto& [name, values] : columns) t.set_column(name, values);
    return share(std::move(t));
}

inline ExposureCurve curve_of(std::vector<double> strikes, std::vector<double> values) {
    ExposureCurve c;
    c.strikes = std::move(strikes);
    c.values = std::move(values);
    return c;
}

inline ExposureCurvePtr curve(std::vector<double> strikes, std::vector<double> values) {
    return std::make_shared<const ExposureCurve>(curve_of(std::move(strikes), std::move(values)));
}

}  // namespace pelko::test
