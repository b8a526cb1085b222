/*
 * Gives tests a concrete BasePanel whose overridden hooks leave counts and snapshots in public
 * members, while other members set beforehand steer what the title and header hooks return.
 */
#pragma once
// A minimal panel for the panel tests: records what its hooks saw and counts theme passes. Tests
// reach the base's private state through `Probe`.
#include <string>
#include <vector>

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "gui/panels/base_panel.h"
#include "gui/panels/base_panel_probe.h"
#include "gui/panels/panel_header.h"

namespace pelko::test {

using Probe = detail::BasePanelProbe;

inline const PanelClass SAMPLE_CLASS{.PANEL_ID = "sample", .PANEL_TITLE = "Sample Panel"};

class SamplePanel : public BasePanel {
    Q_OBJECT

public:
    explicit SamplePanel(const PanelClass& cls = SAMPLE_CLASS, std::optional<std::string> panel_id = std::nullopt)
        : BasePanel(cls, nullptr, std::move(panel_id)) {}

    void update_data(const ChartParamsPtr&, const PanelView&) override {}

    std::vector<std::string> title_segments;
    std::string id_seen_in_init;
    std::string member_seen_in_init;
    int init_calls = 0;
    int theme_passes = 0;
    bool with_toggle = false;
    // Turns null when the button is destroyed, so a test can tell a discarded header from a live
    // one.
    QPointer<QPushButton> _toggle;
    std::string member = "ready";  // exists only once the most-derived object is built

protected:
    void _init_ui() override {
        ++init_calls;
        id_seen_in_init = PANEL_ID;
        // Reads "ready" only when the hook runs after this class's members are initialised. A
        // virtual call made from the base constructor would not reach this override.
        member_seen_in_init = member;
    }
    std::vector<std::string> _title_parts() const override { return title_segments.empty() ? BasePanel::_title_parts() : title_segments; }
    void _apply_theme() override {
        BasePanel::_apply_theme();
        ++theme_passes;
    }
    detail::HeaderBar* _create_panel_header() override {
        auto* bar = BasePanel::_create_panel_header();
        if (with_toggle) {
            auto* toggle = new QPushButton("3D");
            toggle->setObjectName("surface_toggle_btn");
            // Index 1 puts the button after the layout's first item. The static cast relies on the
            // base header using a QBoxLayout.
            static_cast<QBoxLayout*>(bar->layout())->insertWidget(1, toggle);
            _toggle = toggle;
        }
        return bar;
    }
};

}  // namespace pelko::test
