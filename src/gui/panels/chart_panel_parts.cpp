/*
 * Gathers the steps chart panels share around a settings drawer and a pinned legend card. The
 * functions hold no state: the caller passes in the widgets, and choices go to UI_SETTINGS under
 * the caller's key. The legend functions accept a null card.
 */
#include "gui/panels/chart_panel_parts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "contract/feed_contract.h"
#include "gui/ui_constants.h"

namespace pelko::chart_panel {

ContentRow add_content_row(QVBoxLayout* main_layout) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(COMPONENT_GAP);
    main_layout->addLayout(row, 1);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(COMPONENT_GAP);
    row->addLayout(column, 1);
    return {row, column};
}

void wire_drawer_pill(QPushButton* pill, QObject* context, std::function<void()> toggle) {
    if (!pill) return;
    pill->setToolTip(QStringLiteral("Panel settings drawer"));
    // Tied to `context`: once that object is destroyed Qt drops the connection, so `toggle` cannot
    // run on a dead panel.
    QObject::connect(pill, &QPushButton::clicked, context, [toggle = std::move(toggle)] { toggle(); });
}

bool toggle_stored_drawer(QWidget& drawer, const std::string& key) {
    const bool open = drawer.isHidden();
    drawer.setVisible(open);
    config::set("UI_SETTINGS", key, open);
    return open;
}

void store_legend_visibility(ChartLegendPin* pin, const std::string& name, const std::string& key, bool visible) {
    if (pin) pin->set_row_visible(name, visible);
    config::set("UI_SETTINGS", key, visible);
}

void push_legend_values(SettingsDrawer* drawer, ChartLegendPin* pin, bool pinned,
                        std::vector<std::pair<std::string, std::string>> values) {
    // Comes first because the loop below moves the strings out of `values`.
    if (drawer) drawer->set_legend_values(values);
    if (!pinned || !pin) return;
    ChartLegendPin::Values card;
    card.reserve(values.size());
    for (auto& [name, text] : values) card.emplace_back(std::move(name), std::move(text));
    pin->set_values(card);
}

void show_pinned_card(ChartLegendPin* pin, bool pinned) {
    if (!pin) return;
    // Rows are counted at the time of the call, so call this after set_items, not before.
    pin->setVisible(pinned && pin->has_rows());
    pin->reposition();
}

bool stored_flag(const std::string& key, bool fallback) {
    const Section& ui = config::UI_SETTINGS();
    if (!ui.contains(key)) return fallback;
    const Section::Json v = ui.get(key);
    // Stays default-built for a JSON null, which matches no branch below. An array such as [0]
    // counts as true because it holds something.
    Value reading;
    if (v.is_boolean()) reading = Value(v.get<bool>());
    else if (v.is_number()) reading = Value(v.get<double>());
    else if (v.is_string()) reading = Value(v.get<std::string>());
    else if (v.is_array() || v.is_object()) reading = Value(!v.empty());
    return truthy(reading);
}

}  // namespace pelko::chart_panel
