/*
 * Checks the docking style sheet, the margin of the splitter's hover line and the dressing of
 * splitter handles. The sheet depends on the token map passed in, so no theme is set up first,
 * while the handle test works on real QSplitter objects.
 */
#include "gui/theme/docking_style.h"

#include <QLabel>
#include <gtest/gtest.h>

#include "gui/ui_constants.h"

namespace pelko {
namespace {

TEST(DockingStyle, RulesFromTheTokensGiven) {
    TokenMap c = {{"bg_main", "#0D0D14"}, {"accent", "#A87CDB"}, {"text_secondary", "#8088A8"}, {"text_primary", "#D8DCF0"}};
    const std::string sheet = docking_stylesheet(c);
    EXPECT_NE(sheet.find("ads--CFloatingDockContainer {\n    background: #0D0D14;"), std::string::npos);
    EXPECT_NE(sheet.find("ads--CDockSplitter::handle {\n    width: 4px;\n    height: 4px;"), std::string::npos);
    EXPECT_NE(sheet.find("background: #A87CDB;\n    margin: 1px;"), std::string::npos);
    EXPECT_NE(sheet.find("min-height: 22px;\n    max-height: 22px;"), std::string::npos);
    EXPECT_NE(sheet.find("ads--CDockWidgetTab[activeTab=\"true\"] QLabel {\n    color: #D8DCF0;"), std::string::npos);
    EXPECT_EQ(sheet, docking_stylesheet(c));
    // The margin is (width - 2) / 2 rounded down, so the line keeps 2 pixels in an even handle and
    // 3 in an odd one: 6 - 2*2 = 2, 7 - 2*2 = 3.
    EXPECT_EQ(hover_line_margin(4), 1);
    EXPECT_EQ(hover_line_margin(2), 0);
    EXPECT_EQ(hover_line_margin(7), 2);
    EXPECT_EQ(hover_line_margin(5), 1);
    EXPECT_EQ(hover_line_margin(6), 2);
    EXPECT_EQ(hover_line_margin(3), 0);
}

TEST(DockingStyle, DressHandlesSkipsDeadSplittersAndHandleZero) {
    dress_handles({});
    QSplitter one, three;
    // The splitter becomes the label's parent and deletes it, so nothing is freed by hand.
    one.addWidget(new QLabel("a"));
    for (int i = 0; i < 3; ++i) three.addWidget(new QLabel("b"));
    auto* gone = new QSplitter;
    gone->addWidget(new QLabel("c"));
    gone->addWidget(new QLabel("d"));
    // A QPointer turns null when its object dies, so after the delete the middle entry is null and
    // dress_handles must step over it to reach the last splitter.
    std::vector<QPointer<QSplitter>> list = {&one, gone, &three};
    delete gone;
    dress_handles(list);
    // QSplitter keeps handle 0 hidden, as no widget lies before it, so it is left undressed.
    EXPECT_FALSE(one.handle(0)->testAttribute(Qt::WA_Hover));
    EXPECT_FALSE(three.handle(0)->testAttribute(Qt::WA_Hover));
    EXPECT_TRUE(three.handle(1)->testAttribute(Qt::WA_Hover));
    EXPECT_TRUE(three.handle(2)->testAttribute(Qt::WA_Hover));
}

}  // namespace
}  // namespace pelko
