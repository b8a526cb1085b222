#pragma once
// A light panel for the layout fuzz target: a BasePanel with a type's identity and titles and an
// empty body, so the registry, the first-run arrangement and the saved layouts hold every family
// without building real charts. GUI thread.

#include <string_view>

#include "gui/panels/base_panel.h"

namespace pelko {

class PlaceholderPanel final : public BasePanel {
    Q_OBJECT

public:
    // `cls` carries the type's PANEL_ID, PANEL_TITLE and category; `panel_id` is the instance's.
    PlaceholderPanel(const PanelClass& cls, std::string_view panel_id);

    void update_data(const ChartParamsPtr& chart_params, const PanelView& view) override;

protected:
    void _init_ui() override;
};

}  // namespace pelko
