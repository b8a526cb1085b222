// The end of the heatmap's backdrop paint: the crosshair frame over the values the paint used.

#include "gui/appearance_registry.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_paint.h"

namespace pelko {

// Gathers what the paint used into one shared HeatmapReadout, which the returned sample callback
// queries on each crosshair lookup. The callback captures only that shared pointer, neither the
// chart nor the Paint reference.
CrosshairFrame HeatmapChart::_crosshair_frame(const Paint& p) const {
    const State& s = _s;
    auto r = std::make_shared<HeatmapReadout>();
    r->g = p.g;
    r->n_cols = p.n_cols;
    r->series = s._series;
    r->col_epochs = p.col_epochs;
    r->timed = p.timed;
    r->t_min = p.t_min;
    r->t_max = p.t_max;
    // Gap edges are turned into x positions here, with the paint's own time mapping. An untimed
    // paint leaves cols and gap_xs as constructed.
    if (p.timed) {
        r->cols = TimeLookup(p.col_epochs);
        for (const heatmap_render::GapSpan& gap : s._gap_positions) r->gap_xs.emplace_back(p.x_of_t(gap.start), p.x_of_t(gap.end));
    }
    r->s_min = p.s_min;
    r->s_span = p.s_span;
    r->strikes = s._sorted_strikes;
    r->xf = s._futures_xf;
    r->decimals = s._strike_decimals;
    r->vlabel = _traits ? QString::fromStdString(std::string(_traits->value_label)) : QStringLiteral("Value");
    r->value_scale = _value_scale;
    r->value_per = _value_per;
    // Seeded before the traits are read, so spot has a label even without them.
    r->labels.emplace_back("spot_price", QStringLiteral("Spot"));
    if (_traits)
        for (const MarketLevel& el : heatmap_spec::level_elements_of(*_traits)) {
            const std::string name(el.element);
            const QString label = QString::fromStdString(_level_label(name));
            // A level already listed gets its label replaced in place, so each name keeps one
            // entry and its position.
            auto it = std::find_if(r->labels.begin(), r->labels.end(), [&](const auto& e) { return e.first == name; });
            if (it != r->labels.end())
                it->second = label;
            else
                r->labels.emplace_back(name, label);
        }
    r->drawn_paths = p.drawn_paths;
    r->order_paths();
    // A drawn path lacking epochs or values is skipped before either emplace, so path_times and
    // path_vals hold the same names.
    for (const std::string& name : p.drawn_order) {
        const auto epochs = s._overlay_epochs.find(name);
        if (epochs == s._overlay_epochs.end()) continue;
        std::shared_ptr<const std::vector<double>> vals;
        // Spot values come from _overlay_spot, the other levels from _overlay_level.
        if (name == "spot_price") {
            if (s._overlay_spot) vals = s._overlay_spot->values;
        } else if (const HeatmapPath* path = _overlay_level(name)) {
            vals = path->values;
        }
        if (!vals) continue;
        r->path_times.emplace(name, TimeLookup(epochs->second));
        r->path_vals.emplace(name, std::move(vals));
    }
    return CrosshairFrame{.plot = p.plot_clip(),
                          .sample = [r](const CrosshairQuery& q) { return r->sample(q); },
                          .hline_right = p.g.line_right};
}

}  // namespace pelko
