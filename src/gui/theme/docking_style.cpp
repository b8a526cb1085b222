/*
 * Produces the style sheet for the docking widgets and prepares splitter handles to react to the
 * pointer. The two functions complement each other: the sheet defines a hover look for the
 * handles, and dress_handles makes Qt repaint them when the pointer enters or leaves.
 */
#include "gui/theme/docking_style.h"

#include "gui/theme/qss.h"
#include "gui/ui_constants.h"

namespace pelko {

std::string docking_stylesheet(const TokenMap& c) {
    const int gap = COMPONENT_GAP;
    const int margin = hover_line_margin(gap);
    QssWriter w;
    w.comment("Docking framework");
    w.rule("ads--CDockContainerWidget, ads--CDockAreaWidget, ads--CDockWidget, ads--CDockAreaTitleBar, "
           "ads--CDockAreaTabBar, ads--CDockWidgetTab",
           {{"background", "transparent"}, {"border", "none"}, {"padding", "0"}, {"margin", "0"}});
    // A floating container is a window of its own with no panel behind it, so it gets a solid
    // background instead of the reset above.
    w.rule("ads--CFloatingDockContainer", {{"background", c.at("bg_main")}});
    w.rule("ads--CDockContainerWidget > QSplitter", {{"padding", "0"}});
    // Width counts for side-by-side panels and height for stacked ones, so one rule serves both
    // directions.
    w.rule("ads--CDockContainerWidget ads--CDockSplitter::handle", {{"width", px(gap)},
                                                                    {"height", px(gap)},
                                                                    {"background", "transparent"},
                                                                    {"border", "none"},
                                                                    {"margin", "0"}});
    w.rule("ads--CDockContainerWidget ads--CDockSplitter::handle:hover",
           {{"background", c.at("accent")}, {"margin", px(margin)}, {"border-radius", "1px"}});
    w.rule("ads--CDockAreaTabBar", {{"min-height", px(TAB_STRIP_HEIGHT)}, {"max-height", px(TAB_STRIP_HEIGHT)}});
    w.rule("ads--CDockWidgetTab QLabel", {{"color", c.at("text_secondary")}, {"background", "transparent"}});
    w.rule("ads--CDockWidgetTab:hover QLabel, ads--CDockWidgetTab[activeTab=\"true\"] QLabel",
           {{"color", c.at("text_primary")}});
    return w.take();
}

void dress_handles(const std::vector<QPointer<QSplitter>>& splitters) {
    for (const auto& s : splitters) {
        if (!s) continue;
        // Qt keeps handle 0 hidden, so three widgets give handles 1 and 2. A widget added later
        // brings a new handle, which needs another call.
        for (int i = 1; i < s->count(); ++i)
            if (QSplitterHandle* h = s->handle(i)) h->setAttribute(Qt::WA_Hover, true);
    }
}

}  // namespace pelko
