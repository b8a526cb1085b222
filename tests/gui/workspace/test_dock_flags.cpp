// The framework's configuration table and the dock widget a panel becomes.
#include <gtest/gtest.h>

#include <QLabel>

#include "gui/workspace/dock_flags.h"
#include "gui/workspace/dock_widgets.h"
#include "gui/workspace/dock_fixture.h"

namespace pelko::test {
namespace {

using Dm = ads::CDockManager;

// The flags are process-wide state, so they are checked twice: the published table row by row,
// then the framework's own flag word bit by bit.
TEST(DockFlags, TableAsBuiltOverTheOpaqueDefaults) {
    configure_framework();
    EXPECT_TRUE(is_configured());
    // The rows the framework has, OpaqueUndocking off, and (Linux) the native title bar row.
    const std::map<Dm::eConfigFlag, bool> expected{
        {Dm::AlwaysShowTabs, true},
        {Dm::DockAreaHasCloseButton, false},
        {Dm::DockAreaHasUndockButton, false},
        {Dm::DockAreaHasTabsMenuButton, false},
        {Dm::ActiveTabHasCloseButton, false},
        {Dm::AllTabsHaveCloseButton, false},
        {Dm::FocusHighlighting, false},
        {Dm::OpaqueSplitterResize, true},
        {Dm::XmlCompressionEnabled, false},
        {Dm::XmlAutoFormattingEnabled, true},
        {Dm::FloatingContainerHasWidgetTitle, true},
        {Dm::OpaqueUndocking, false},
#ifdef Q_OS_LINUX
        {Dm::FloatingContainerForceNativeTitleBar, true},
#endif
    };
    // Equal sizes, 13 rows on Linux and 12 elsewhere, catch an extra row; the loop then catches a
    // row with an unlisted flag or another value.
    ASSERT_EQ(dock_flags().size(), expected.size());
    for (const DockFlagRow& row : dock_flags()) {
        // This has to be an assertion ahead of at(), which throws for a flag that is not in the
        // map.
        ASSERT_TRUE(expected.count(row.flag)) << row.flag;
        EXPECT_EQ(row.value, expected.at(row.flag)) << row.flag;
    }
    // Every other flag keeps its opaque default: walk every single bit of the flag word.
    const Dm::ConfigFlags defaults(Dm::DefaultOpaqueConfig);
    for (int bit = 0; bit < 26; ++bit) {
        // An expected row outranks the default: OpaqueUndocking is on in DefaultOpaqueConfig but
        // must read false here, while a flag without a row must equal its default bit.
        const auto flag = static_cast<Dm::eConfigFlag>(1 << bit);
        const bool want = expected.count(flag) ? expected.at(flag) : defaults.testFlag(flag);
        EXPECT_EQ(Dm::testConfigFlag(flag), want) << "bit " << bit;
    }
}

// One flag is changed directly between two calls, so a second call that applied the table again
// would turn it back to true and fail the check.
TEST(DockFlags, ASecondCallChangesNothing) {
    configure_framework();
    Dm::setConfigFlag(Dm::OpaqueSplitterResize, false);
    configure_framework();
    EXPECT_FALSE(Dm::testConfigFlag(Dm::OpaqueSplitterResize));  // not reset, not re-applied
    // The flags outlive this test, so the table's value is put back for whatever runs next in the
    // process.
    Dm::setConfigFlag(Dm::OpaqueSplitterResize, true);
    EXPECT_TRUE(is_configured());
}

TEST(DockWidgets, TitleNameFeaturesAndContent) {
    DockHost host;
    PanelClass cls{.PANEL_ID = "atm_straddle#2", .PANEL_TITLE = "ATM Straddle | SPX"};
    auto plain = BasePanel::create<DockTestPanel>(cls);
    BasePanel* plain_raw = plain.get();
    ads::CDockWidget* untitled = make_dock_widget(host.manager, plain.release(), "atm_straddle#2");
    EXPECT_EQ(untitled->windowTitle(), "ATM Straddle | SPX");
    EXPECT_EQ(untitled->objectName(), "dock_atm_straddle#2");  // the id verbatim, # included
    EXPECT_EQ(panel_of(untitled), plain_raw);
    EXPECT_EQ(untitled->widget(), plain_raw);  // no scroll area in between
    EXPECT_EQ(untitled->features(), ads::CDockWidget::DockWidgetClosable | ads::CDockWidget::DockWidgetMovable |
                                        ads::CDockWidget::DockWidgetFloatable);

    auto tabbed = BasePanel::create<DockTestPanel>(PanelClass{.PANEL_ID = "heatmap_2", .PANEL_TITLE = "Heatmap | GEX"});
    // Set before make_dock_widget runs, this title wins over PANEL_TITLE; the first panel has none
    // set and shows its PANEL_TITLE.
    tabbed->DOCK_TAB_TITLE = "Heatmap";
    ads::CDockWidget* titled = make_dock_widget(host.manager, tabbed.release(), "heatmap_2");
    EXPECT_EQ(titled->windowTitle(), "Heatmap");
    EXPECT_EQ(titled->objectName(), "dock_heatmap_2");
    // Both are deleted while host, and with it the manager they were made with, still exists.
    delete untitled;
    delete titled;
}

TEST(DockWidgets, PanelOfAndSameObject) {
    EXPECT_EQ(panel_of(nullptr), nullptr);
    ads::CDockWidget foreign("foreign");
    foreign.setWidget(new QLabel("not a panel"));
    EXPECT_EQ(panel_of(&foreign), nullptr);

    const QObject* as_object = &foreign;
    const QWidget* as_widget = &foreign;
    EXPECT_TRUE(same_object(&foreign, &foreign));
    EXPECT_TRUE(same_object(as_object, as_widget));  // two handles, one dock widget
    EXPECT_FALSE(same_object(&foreign, nullptr));
    EXPECT_FALSE(same_object(nullptr, &foreign));
    // Two nulls do not count as the same object, so a missing widget can never pass for a match.
    EXPECT_FALSE(same_object(nullptr, nullptr));
    ads::CDockWidget other("other");
    EXPECT_FALSE(same_object(&foreign, &other));
}

}  // namespace
}  // namespace pelko::test
