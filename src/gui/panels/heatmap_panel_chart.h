#pragma once
// The heatmap chart's strike-axis setters as the heatmap panel calls them. They belong to the
// chart's painting half (its axis tags and strike side); a chart built without them takes the
// call as nothing, so the panel passes its settings on as soon as the chart draws them.
//
// Internal to the heatmap panel's sources. GUI thread only.

#include <map>
#include <string>
#include <vector>

#include <QString>

namespace pelko::heatmap_panel_chart {

template <class Chart>
void set_tag_vocabulary(Chart& chart, const std::vector<std::string>& names) {
    std::vector<QString> qnames;
    qnames.reserve(names.size());
    for (const std::string& n : names) qnames.push_back(QString::fromStdString(n));
    if constexpr (requires { chart.set_tag_vocabulary(qnames); }) chart.set_tag_vocabulary(qnames);
    else if constexpr (requires { chart.set_tag_vocabulary(names); }) chart.set_tag_vocabulary(names);
}

template <class Chart>
void set_level_tags_shown(Chart& chart, bool shown) {
    if constexpr (requires { chart.set_level_tags_shown(shown); }) chart.set_level_tags_shown(shown);
}

template <class Chart>
void set_level_labels(Chart& chart, const std::map<std::string, std::string, std::less<>>& labels) {
    if constexpr (requires { chart.set_level_labels(labels); }) chart.set_level_labels(labels);
}

template <class Chart>
void set_strike_label_position(Chart& chart, const std::string& side) {
    if constexpr (requires { chart.set_strike_label_position(side); }) chart.set_strike_label_position(side);
}

}  // namespace pelko::heatmap_panel_chart
