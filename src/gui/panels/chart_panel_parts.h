#pragma once
// The pieces every chart panel with a settings drawer and a pinned legend card builds alike: the
// content row beside the drawer, the card over the chart, the header pill that shows and hides
// the drawer, and the stored legend choices. Each panel keeps its own state and calls these.
//
// GUI thread only.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/settings_drawer.h"

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace pelko::chart_panel {

// Under the header: a row (stretch 1) holding the chart column (stretch 1); the drawer joins the
// row after the column with no stretch, so it keeps its width and the chart takes the rest.
struct ContentRow {
    QHBoxLayout* row = nullptr;
    QVBoxLayout* column = nullptr;
};
ContentRow add_content_row(QVBoxLayout* main_layout);

// The pinned legend card over `chart`: hidden, anchored to the chart's published plot rect and
// moved along whenever the chart resizes. `on_row` receives a pressed row's name.
template <class Chart>
ChartLegendPin* make_legend_pin(Chart* chart, ChartLegendPin::ToggleFn on_row) {
    auto* pin = new ChartLegendPin(chart, std::move(on_row), [chart]() { return chart->px_bounds(); });
    pin->hide();
    QObject::connect(chart, &Chart::resized, pin, &ChartLegendPin::reposition);
    return pin;
}

// The header's settings pill shows and hides the panel's drawer; `pill` may be null (no pill).
void wire_drawer_pill(QPushButton* pill, QObject* context, std::function<void()> toggle);

// Shows the drawer when it is hidden and hides it otherwise, stores the new state under `key` in
// UI_SETTINGS and saves; returns the new state. It reads the drawer's own state, not whether it is
// on screen: the panel may sit behind another tab.
bool toggle_stored_drawer(QWidget& drawer, const std::string& key);

// Element `name` shown or hidden: the card's row follows, and the choice is stored under `key`.
void store_legend_visibility(ChartLegendPin* pin, const std::string& name, const std::string& key, bool visible);

// The legend's value texts to the drawer, and to the card while it is pinned: an unpinned card is
// left stale, since pinning brings it up to date.
void push_legend_values(SettingsDrawer* drawer, ChartLegendPin* pin, bool pinned,
                        std::vector<std::pair<std::string, std::string>> values);

// The card is shown exactly while the legend is pinned and has rows, at its anchor.
void show_pinned_card(ChartLegendPin* pin, bool pinned);

// A flag stored under `key` in UI_SETTINGS, read by its truth (a container counts by whether it
// holds anything); `fallback` when the key is absent.
bool stored_flag(const std::string& key, bool fallback);

}  // namespace pelko::chart_panel
