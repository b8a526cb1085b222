// The exposure panel's construction: the slot and the stored spec, the stored view settings,
// the drawer's rows and storage routing, the title and the header's drawer toggle.
#include <gtest/gtest.h>

#include "gui/charts/barchart_chart.h"
#include "gui/panels/barchart_panel_fixture.h"

namespace pelko {
namespace {

using test::PanelBench;
using test::Probe;

TEST(BarChartPanel, ShellBuildsOnTheSlotDefault) {
    PanelBench bench;
    auto panel = bench.panel("exposure_2");
    EXPECT_EQ(Probe::spec(*panel).exposure, "delta");
    EXPECT_EQ(panel->PANEL_ID, "exposure_2");
    EXPECT_EQ(panel->PANEL_TITLE, "Delta Exposure | 0DTE");
    ASSERT_EQ(panel->charts().size(), 1u);
}

}  // namespace
}  // namespace pelko
