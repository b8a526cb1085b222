/*
 * Stateless static functions that take a drawer and read its private members or call its private
 * handlers. Most getters only look, but disabled_keys and choice_row hand out references that let
 * the caller change the drawer itself. The on_ functions run a handler directly, without going
 * through the widget that would normally trigger it.
 */
#pragma once
// Test access to the settings drawer's private state and handlers.

#include <algorithm>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/panels/settings_drawer.h"

namespace pelko::detail {

struct SettingsDrawerProbe {
    using D = SettingsDrawer;
    static QVBoxLayout* content_layout(const D& d) { return d._content_layout; }
    static QVBoxLayout* legend_layout(const D& d) { return d._legend_layout; }
    static QFrame* legend_box(const D& d) { return d._legend_box; }
    // The map is a copy, so a later set_legend does not show in it, while the widgets it points to
    // remain the drawer's own.
    static std::map<std::string, QWidget*> legend_rows(const D& d) { return d._legend_rows; }
    static std::map<std::string, QComboBox*> legend_modes(const D& d) { return d._legend_modes; }
    static int legend_value_w(const D& d) { return d._legend_value_w; }
    static bool legend_modes_enabled(const D& d) { return d._legend_modes_enabled; }
    static bool legend_pinned_state(const D& d) { return d._legend_pinned_state; }
    // An element's remembered visibility, also for one without a row; none when never set.
    static std::optional<bool> legend_visible(const D& d, const std::string& name) {
        const auto it = d._legend_visible.find(name);
        return it == d._legend_visible.end() ? std::nullopt : std::optional<bool>(it->second);
    }
    // Throws std::out_of_range for a name outside the current build. The reference lasts only
    // until the next set_legend, which clears the map behind it; legend_symbol has the same
    // limits.
    static const LegendColor& legend_color(const D& d, const std::string& name) {
        return d._legend_meta.at(name).color_hex;
    }
    static const std::string& legend_symbol(const D& d, const std::string& name) {
        return d._legend_meta.at(name).symbol;
    }
    static std::set<std::string>& disabled_keys(D& d) { return d._disabled_keys; }
    // The choice rows' records, to force a state the public operations reach only by layout.
    static D::ChoiceRow& choice_row(D& d, const std::string& key) { return d._choice_rows.at(key); }
    // Counts the choice rows whose aligned_width is set.
    static std::size_t aligned_rows(const D& d) {
        return static_cast<std::size_t>(std::ranges::count_if(
            d._choice_rows, [](const auto& entry) { return entry.second.aligned_width.has_value(); }));
    }
    static void on_choice(D& d, const std::string& key, int index) { d._on_choice(key, index); }
    static void on_dropdown(D& d, const std::string& key, const QString& text) { d._on_dropdown(key, text); }
    static void on_slider(D& d, const std::string& key, int value) { d._on_slider(key, value); }
    static void style_choice_row(D& d, const std::string& key) { d._style_choice_row(key); }
    static QString legend_label_qss(const std::string& color) { return D::_legend_label_qss(color); }
};

}  // namespace pelko::detail
