// The minimum the window gives the window system as it appears is already the one its laid-out
// panels need: shown as small as it goes on the sample day, its minimum does not grow once the
// day's panels are laid out, and at that size the status bar lies wholly inside the window. That
// minimum fits a 1366×768 laptop screen with the metrics sidebar open: at most 1366 px wide, and
// as high as the window's own minimum height.

#include <algorithm>
#include <string>
#include <vector>

#include <QStatusBar>
#include <QWindow>

#include <gtest/gtest.h>

#include "screen_composition_fixture.h"

namespace pelko::composition {
namespace {

std::string text(QSize s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

class WindowMinimumAtShow : public ScreenComposition {
protected:
    // Smaller than the window goes: it is shown at its minimum.
    WindowMinimumAtShow() { start_size = QSize(1, 1); }
};

TEST_F(WindowMinimumAtShow, IsTheMinimumTheLaidOutPanelsNeedAndHoldsTheWholeStatusBar) {
    ASSERT_TRUE(pump_until([&] { return day_is_open(); }));
    scrub_to(0.5);
    ASSERT_TRUE(pump_until([&] { return heatmaps_settled(); }));
    test::pump_qt_events();

    const QSize settled = window->minimumSize().expandedTo(window->minimumSizeHint());
    EXPECT_EQ(text(shown_minimum), text(settled)) << "the minimum grew after the first show";
    EXPECT_EQ(text(window->windowHandle()->minimumSize()), text(settled));
    EXPECT_EQ(text(window->size()), text(shown_minimum)) << "the window is not at the minimum it was shown with";
    const std::vector<BasePanel*> all = panels();
    const auto sidebar = std::ranges::find_if(all, [](BasePanel* p) { return p->PANEL_ID == "metrics"; });
    ASSERT_NE(sidebar, all.end());
    EXPECT_TRUE((*sidebar)->isVisible()) << "the sidebar is not open";
    EXPECT_LE(settled.width(), 1366);
    EXPECT_EQ(settled.height(), MainWindow::MIN_WINDOW_HEIGHT);

    const QStatusBar* bar = window->statusBar();
    ASSERT_TRUE(bar->isVisible());
    const QRect in_window(bar->mapTo(window.get(), QPoint(0, 0)), bar->size());
    EXPECT_TRUE(window->rect().contains(in_window))
        << "the status bar reaches y " << in_window.bottom() << " in a window " << window->height() << " high";
}

}  // namespace
}  // namespace pelko::composition
