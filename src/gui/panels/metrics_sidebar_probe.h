/*
 * Opens the sidebar's private members to tests through static functions that take the sidebar as
 * an argument and keep nothing themselves. Rows, headers and containers are looked up per tree, by
 * the tree's name. Most state comes back by reference, so a test reads the live object and, where
 * the reference is not const, can change it without the sidebar's own code running. The last
 * functions forward to private handlers, which lets a test run a click or a theme change directly.
 */
#pragma once
// Test access to the metrics sidebar's private state.

#include <QToolButton>

#include "gui/panels/metrics_sidebar.h"

namespace pelko::detail {

struct MetricsSidebarProbe {
    using S = MetricsSidebar;
    static const ChartParamsPtr& last_chart_params(const S& s) { return s._last_chart_params; }
    // The row must exist: at() throws std::out_of_range for an unknown key, whereas operator[]
    // would quietly add an empty row.
    static MetricRow& row(S& s, const std::string& tree, const std::string& key) { return s._rows_of(tree).at(key); }
    static std::map<std::string, MetricRow>& rows(S& s, const std::string& tree) { return s._rows_of(tree); }
    static std::map<std::string, MetricRow>& on_screen_rows(S& s) { return s.metric_rows(); }
    // Buttons are kept per tree and key together. An absent pair gives null instead of throwing,
    // so a test can check that a row has no pin.
    static QToolButton* pin(S& s, const std::string& tree, const std::string& key) {
        auto it = s._pin_buttons.find({tree, key});
        return it == s._pin_buttons.end() ? nullptr : it->second.data();
    }
    static std::size_t pin_count(const S& s) { return s._pin_buttons.size(); }
    static std::vector<SectionHeader*>& headers(S& s, const std::string& tree) { return s._headers_of(tree); }
    static QWidget* container(S& s, const std::string& tree, const std::string& title) {
        return s._containers_of(tree).at(title);
    }
    static QWidget* portrait_widget(S& s) { return s._portrait_widget; }
    static QWidget* landscape_widget(S& s) { return s._landscape_widget; }
    static auto& pinned_keys(S& s) { return s._pinned_keys; }
    static auto& collapsed_sections(S& s) { return s._collapsed_sections; }
    static const std::string& layout_mode(const S& s) { return s._layout_mode; }
    static int dock_min_width(const S& s) { return s.DOCK_MIN_WIDTH; }
    static auto& last_daily_series(S& s) { return s._last_daily_series; }
    static double last_daily_mean(const S& s) { return s._last_daily_mean; }
    static std::optional<double> vrp_data_min(const S& s) { return s._vrp_data_min; }
    static std::optional<double> vrp_data_max(const S& s) { return s._vrp_data_max; }
    static const std::optional<SidebarParams>& last_local_params(const S& s) { return s._last_local_params; }
    static VrpGradientCache& gradient(S& s) { return s._gradient; }
    static SidebarWrites& writes(S& s) { return s._writes; }
    static void click_header(S& s, const std::string& title) { s._on_section_header_clicked(title); }
    static void switch_layout_mode(S& s, const std::string& mode) { s._switch_layout_mode(mode); }
    static void end_pin_flash(S& s, QToolButton* btn) { s._end_pin_flash(btn); }
    static void apply_theme(S& s) { s._apply_theme(); }
    // _refit is called on the class, not on the sidebar; `s` serves only to find the row.
    static void refit(S& s, const std::string& tree, const std::string& key) { S::_refit(row(s, tree, key)); }
};

}  // namespace pelko::detail
