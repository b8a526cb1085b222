#pragma once
// A stand-in for a panel type that is not built yet: a BasePanel with the type's identity and
// titles and an empty body, so the registry, the first-run arrangement and the saved layouts
// already hold every family. Each real panel type replaces its stand-in's factory in the
// registry. GUI thread.

#include <memory>
#include <string_view>

#include "gui/panels/base_panel.h"

namespace pelko {

class PlaceholderPanel final : public BasePanel {
    Q_OBJECT

public:
    // `cls` carries the type's PANEL_ID, PANEL_TITLE and category; `panel_id` is the instance's.
    PlaceholderPanel(const PanelClass& cls, std::string_view panel_id);

    void update_data(const ChartParamsPtr& chart_params, const PanelView& view) override;
    // Frames received since construction; lets a test see the fan-out reach it.
    int frames_received() const { return _frames; }

protected:
    void _init_ui() override;

private:
    int _frames = 0;
};

}  // namespace pelko
