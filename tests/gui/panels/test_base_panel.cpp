// The panel base: two-step build, identity titles, the card's pixels and dock state.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include "gui/panels/base_panel.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "gui/panels/sample_panel.h"

namespace pelko::test {
namespace {

// Reads the colour from the theme active at the time of the call, so it is only meaningful after
// the fixture has applied its theme.
QColor token(const char* name) { return QColor(QString::fromStdString(get_theme_color(name))); }

// Magenta marks what the widget left unpainted. Only the children flag is passed, without the
// window background flag, so Qt does not fill the background first and the pixels come from the
// panel's own painting. The image has the widget's size at a pixel ratio of 1, so widget
// coordinates are pixel coordinates.
QImage shot(QWidget& w) {
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::magenta);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

class BasePanelTest : public ::testing::Test {
protected:
    // The theme manager is shared by the whole process. Setting the theme before each test makes
    // the panel and the expected colours use the same one.
    void SetUp() override { get_theme_manager().apply_theme("tallmere"); }
};

TEST_F(BasePanelTest, BuildsInTwoStepsWithTheInstanceIdentity) {
    // The second argument is the instance identity, which may differ from the class's own; the
    // object name is built from it.
    auto panel = BasePanel::create<SamplePanel>(SAMPLE_CLASS, std::string("atm_straddle#2"));
    EXPECT_EQ(panel->init_calls, 1);
    EXPECT_EQ(panel->theme_passes, 1);
    EXPECT_EQ(panel->id_seen_in_init, "atm_straddle#2");
    // The derived class's member already has its value when the init hook runs. A base constructor
    // could not offer that, because derived members do not exist yet at that point, and this is
    // what the second step is for.
    EXPECT_EQ(panel->member_seen_in_init, "ready");
    EXPECT_EQ(panel->objectName(), "panel_atm_straddle#2");
    // Giving an instance its own identity must leave the class description unchanged.
    EXPECT_EQ(SAMPLE_CLASS.PANEL_ID, "sample");
    // Its look is the application sheet's: an own sheet would be matched again over the panel's
    // whole subtree on every dock move.
    EXPECT_TRUE(panel->styleSheet().isEmpty());
    const QMargins m = Probe::main_layout(*panel)->contentsMargins();
    EXPECT_EQ(m, QMargins(7, 7, 7, 7));
    EXPECT_EQ(Probe::main_layout(*panel)->spacing(), 4);
    EXPECT_EQ(panel->layout(), Probe::main_layout(*panel));
}

TEST_F(BasePanelTest, TitlesComeFromTheirSegments) {
    auto panel = BasePanel::create<SamplePanel>();
    // Without segments both titles fall back to the same name.
    EXPECT_EQ(Probe::full_title(*panel), "Sample Panel");
    EXPECT_EQ(Probe::dock_tab_title(*panel), "Sample Panel");

    panel->title_segments = {"Vanna Exposure", "Open Interest", "0DTE"};
    // The spy has to be connected before the refresh, or the first signal would be missed.
    QSignalSpy spy(panel.get(), &BasePanel::title_changed);
    panel->refresh_title();  // no header yet
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the first segment, the same text the dock tab gets, and not the full
    // title.
    EXPECT_EQ(spy.at(0).at(0).toString(), "Vanna Exposure");
    EXPECT_EQ(panel->PANEL_TITLE, "Vanna Exposure | Open Interest | 0DTE");
    EXPECT_EQ(panel->DOCK_TAB_TITLE, "Vanna Exposure");

    std::unique_ptr<detail::HeaderBar> bar(panel->create_panel_header());
    auto* title = bar->findChild<detail::HeaderTitle*>("panel_header_title");
    ASSERT_NE(title, nullptr);
    // A fresh header shows the composed title as one part, in one colour.
    EXPECT_EQ(title->segments().size(), 1u);
    // A refresh with a header in place hands over the separate segments, so the one part becomes
    // three. The header shows them in capitals, while the stored panel title keeps its own case.
    panel->refresh_title();
    EXPECT_EQ(title->text(), "VANNA EXPOSURE | OPEN INTEREST | 0DTE");
    EXPECT_EQ(title->segments().size(), 3u);
    EXPECT_EQ(title->accent(), token("accent"));
    // The second refresh emits again although the segments did not change, and creating the header
    // in between emitted nothing.
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(BasePanelTest, MinimumWidthFollowsTheDeclaredFloor) {
    // The floor is set on a copy, so the plain panel below is still built from a class description
    // without one.
    PanelClass wide = SAMPLE_CLASS;
    wide.DOCK_MIN_WIDTH = 220;
    auto declared = BasePanel::create<SamplePanel>(wide);
    auto plain = BasePanel::create<SamplePanel>();
    EXPECT_EQ(declared->minimumSizeHint().width(), 220);
    // Without a declared floor the width is whatever the frame computes from its contents.
    EXPECT_EQ(plain->minimumSizeHint().width(), plain->QFrame::minimumSizeHint().width());
    // The floor applies to the width only; the height still comes from the frame.
    EXPECT_EQ(declared->minimumSizeHint().height(), declared->QFrame::minimumSizeHint().height());
}

TEST_F(BasePanelTest, DockStateRunsTheThemePassOnlyOnChange) {
    auto panel = BasePanel::create<SamplePanel>();
    // Building the panel has already run a theme pass, so the test counts from here.
    const int base = panel->theme_passes;
    panel->set_tabified(true);
    panel->set_tabified(true);
    EXPECT_EQ(panel->theme_passes, base + 1);
    panel->set_tab_gap(TabGapSpan{10, 40, false, false});
    // Leaving the tab group also drops the gap, which belongs to a tab the panel no longer has.
    panel->set_tabified(false);
    EXPECT_FALSE(Probe::tab_gap_span(*panel).has_value());
    // Without a header, the docked flag is only recorded.
    panel->set_header_docked(false);
    EXPECT_FALSE(panel->header_is_docked());
    // The two passes are the change to tabified and the change back. The repeated call, the new
    // gap and the docked flag added none.
    EXPECT_EQ(panel->theme_passes, base + 2);
}

TEST_F(BasePanelTest, CardPathCornersFollowTheirRadii) {
    // The radii after the rectangle are for the top corners, the bottom left and, optionally, the
    // bottom right.
    const QPainterPath sharp = Probe::card_path(QRectF(0, 0, 20, 10), 0, 0);
    EXPECT_EQ(sharp.boundingRect(), QRectF(0, 0, 20, 10));
    EXPECT_TRUE(sharp.contains(QPointF(0.2, 0.2)));
    const QPainterPath round = Probe::card_path(QRectF(0, 0, 20, 10), 4, 3);
    // Worked out for radius 4: the corner's centre is at (4, 4), and the point lies 3.7 away on
    // each axis, about 5.2 in all, so it falls outside the arc.
    EXPECT_FALSE(round.contains(QPointF(0.3, 0.3)));
    EXPECT_FALSE(round.contains(QPointF(19.7, 9.7)));  // bot_rr defaults to bot_rl
    EXPECT_FALSE(round.contains(QPointF(0.3, 9.7)));
    // An explicit 0 squares the bottom right alone. The bottom left keeps its radius of 3, which
    // the last check confirms.
    const QPainterPath mixed = Probe::card_path(QRectF(0, 0, 20, 10), 4, 3, 0);
    EXPECT_TRUE(mixed.contains(QPointF(19.7, 9.7)));
    EXPECT_FALSE(mixed.contains(QPointF(0.3, 9.7)));
}

// Pixel probes of the card: the border ring, the body, and the gap over the selected tab.
TEST_F(BasePanelTest, CardPaintsBorderBodyAndTabGap) {
    auto panel = BasePanel::create<SamplePanel>();
    // With this size the bottom border is the pixel row 59 and the left border the column 0, which
    // the probe points below rely on.
    panel->resize(120, 60);
    const QColor border = token("ui_panel_border");
    const QColor body = token("bg_main");
    struct Case {
        const char* what;
        bool tabified;
        std::optional<TabGapSpan> gap;
        bool docked;
        QPoint at;
        QColor expected;
    };
    // A gap from 20 to 80 shows the body at x = 60 and the border at x = 90, and only while the
    // panel is tabified. A gap starting at 0 is moved in past the rounded corner, so x = 4 is
    // still border; with the flush flag set it runs to the edge and x = 1 is body. A span whose
    // end lies before its start leaves the border closed.
    const Case cases[] = {
        {"body", false, std::nullopt, true, {60, 30}, body},
        {"left border", false, std::nullopt, true, {0, 30}, border},
        {"bottom border closed", false, std::nullopt, true, {60, 59}, border},
        {"gap span ignored while lone", false, TabGapSpan{20, 80, false, false}, true, {60, 59}, border},
        {"gap open over the tab", true, TabGapSpan{20, 80, false, false}, true, {60, 59}, body},
        {"border outside the tab", true, TabGapSpan{20, 80, false, false}, true, {90, 59}, border},
        {"gap clamped off a round corner", true, TabGapSpan{0, 60, false, false}, true, {4, 59}, border},
        {"gap reaches the edge when flush", true, TabGapSpan{0, 60, true, false}, true, {1, 59}, body},
        {"inverted gap paints nothing", true, TabGapSpan{80, 20, false, false}, true, {60, 59}, border},
        {"floating bottom corner square", false, std::nullopt, false, {0, 59}, border},
    };
    for (const auto& c : cases) {
        Probe::is_tabified(*panel) = c.tabified;
        Probe::tab_gap_span(*panel) = c.gap;
        Probe::header_is_docked(*panel) = c.docked;
        panel->apply_theme();
        // The state is written again after the theme pass, so the picture is taken with the case's
        // values whatever that pass did to them.
        Probe::is_tabified(*panel) = c.tabified;
        Probe::tab_gap_span(*panel) = c.gap;
        const QImage img = shot(*panel);
        // Comparing names leaves out the alpha value and the way each colour is stored, and a
        // failure prints a readable colour.
        EXPECT_EQ(img.pixelColor(c.at).name(), c.expected.name()) << c.what;
    }
    // Docked, the bottom-left corner is rounded: its outermost pixel is not solid border.
    Probe::is_tabified(*panel) = false;
    Probe::header_is_docked(*panel) = true;
    panel->apply_theme();
    EXPECT_NE(shot(*panel).pixelColor(0, 59), border);
}

// The card's straight middle rows are filled as rectangles: the pixels equal the whole shapes'
// across dock and tab states, sizes down to a panel too short for middle rows, and pixel ratios,
// fractional ones painting the shapes alone.
TEST_F(BasePanelTest, CardRowsFilledAsRectanglesEqualItsShapes) {
    auto panel = BasePanel::create<SamplePanel>();
    struct State {
        const char* what;
        bool tabified;
        std::optional<TabGapSpan> gap;
        bool docked;
    };
    // The fractional ends 20.5 and 70.25 make the gap stop inside a pixel. The span up to 200
    // reaches beyond each of the sizes below except the widest.
    const State states[] = {
        {"lone, docked", false, std::nullopt, true},
        {"lone, floating", false, std::nullopt, false},
        {"tab gap", true, TabGapSpan{20.5, 70.25, false, false}, true},
        {"tab gap flush left", true, TabGapSpan{0, 60, true, false}, true},
        {"tab gap flush right", true, TabGapSpan{40, 200, false, true}, true},
    };
    const QSize sizes[] = {{120, 60}, {33, 17}, {90, 9}, {8, 6}, {301, 203}};
    const double ratios[] = {1.0, 2.0, 1.5};
    for (const State& st : states)
        for (const QSize size : sizes)
            for (const double dpr : ratios) {
                Probe::header_is_docked(*panel) = st.docked;
                Probe::is_tabified(*panel) = st.tabified;
                panel->apply_theme();
                Probe::is_tabified(*panel) = st.tabified;
                // The gap is set after the theme pass and for each combination, so none is left
                // over from the previous state.
                Probe::tab_gap_span(*panel) = st.gap;
                panel->resize(size);
                const auto paint = [&](bool by_rows) {
                    // The image is sized in device pixels: 33 by 17 at a ratio of 1.5 gives 49.5
                    // by 25.5, rounded to 50 by 26.
                    QImage img((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
                    // The ratio has to be set before the painter opens, so that the card is drawn
                    // in the panel's logical coordinates and scaled up.
                    img.setDevicePixelRatio(dpr);
                    img.fill(Qt::magenta);
                    QPainter painter(&img);
                    Probe::paint_card(*panel, painter, by_rows);
                    return img;
                };
                // Whole images are compared, so a single differing pixel, even one left magenta by
                // only one of the two ways, fails the combination.
                EXPECT_EQ(paint(true), paint(false))
                    << st.what << " " << size.width() << "x" << size.height() << " at " << dpr;
            }
}

TEST_F(BasePanelTest, UnthemedCardPaintsNothingOfItsOwn) {
    auto panel = BasePanel::create<SamplePanel>();
    // An empty card background stands for a panel that has no theme colours yet.
    Probe::card_bg(*panel).reset();
    panel->resize(40, 30);
    // The centre still shows the fill from the helper, so neither the panel nor Qt's default
    // background covered it.
    EXPECT_EQ(shot(*panel).pixelColor(20, 15), QColor(Qt::magenta));
}

}  // namespace
}  // namespace pelko::test
