// The connected tab painter: the outline in both edges, the font, and a painted bar's card,
// separators, labels and hooks.
#include <gtest/gtest.h>

#include <QEvent>
#include <QFontInfo>
#include <QCursor>
#include <QImage>
#include <QTabBar>

#include "gui/theme/theme_manager.h"
#include "gui/workspace/tab_bar_painter.h"

namespace pelko::test {
namespace {

// Checks the painter's static geometry and font first, then the pixels of a rendered bar. Bar
// holds a tab bar with blank tabs of a fixed size; its paint step installs the painter as an event
// filter and renders into a black image, so a pixel still black is one nobody drew on.
// RecordingPainter steers the edge and the hidden tab and keeps what the hooks were handed.
// Expected colours are looked up in the current theme, so a theme must be applied before the
// painting and the comparison.
QColor token(const char* name) { return QColor(QString::fromStdString(get_theme_color(name))); }

// Records what the hooks saw; hides tab 3 when asked.
class RecordingPainter final : public ConnectedTabBarPainter {
public:
    std::string_view painter_edge = EDGE_BOTTOM;
    // Starts at -2, which is neither a tab index nor the -1 for no tab, so a hook that never ran
    // cannot pass for one that did.
    int before_sel = -2, after_hover = -2;
    // No tab has index -1, so by default all tabs count as visible.
    int hidden_tab = -1;
    std::string_view edge() const override { return painter_edge; }
    void before_tabs(QPainter*, QTabBar*, int sel, const QPen& pen) override {
        before_sel = sel;
        EXPECT_EQ(pen.widthF(), 1.0);
    }
    void after_labels(QPainter*, QTabBar*, int hover) override { after_hover = hover; }
    bool tab_visible(QTabBar*, int i) override { return i != hidden_tab; }
};

struct Bar {
    // The sheet pins the tab size and setExpanding(false) stops tabs from stretching, so positions
    // can be worked out. With n = 3 the tabs start at 0, 60 and 120, and the bar is 200 px wide:
    // 20 px stay free after the last tab.
    explicit Bar(int n, int tab_w = 60) {
        bar.setExpanding(false);
        for (int i = 0; i < n; ++i) bar.addTab(QString());
        bar.setStyleSheet(QString("QTabBar::tab { width: %1px; height: 22px; margin: 0; padding: 0; border: none; }")
                              .arg(tab_w));
        bar.resize(n * tab_w + 20, 22);
        // The bar is never shown, so the style sheet has to be applied by hand before a test asks
        // for tab rectangles.
        bar.ensurePolished();
    }
    QImage paint(ConnectedTabBarPainter& painter) {
        // A filter sees the paint event before the bar does, which is what lets the painter take
        // the drawing over.
        bar.installEventFilter(&painter);
        QImage img(bar.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        // The empty flags drop Qt's default of drawing the window background, which would cover
        // the black fill.
        bar.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
        return img;
    }
    QTabBar bar;
};

TEST(ConnectedTabPainter, OutlinesInBothEdges) {
    const QRectF bottom = ConnectedTabBarPainter::tab_path(10, 70, 0, 22, 4).boundingRect();
    EXPECT_EQ(bottom, QRectF(10, 0, 60, 22));
    // The same tab drawn one pixel further in: both sides and the closed edge move by 1, the open
    // edge stays at 0, which gives 58 by 21.
    const QPainterPath inner = ConnectedTabBarPainter::tab_path(11, 69, 0, 21, 3);
    EXPECT_EQ(inner.boundingRect(), QRectF(11, 0, 58, 21));
    // Rounded on the closed edge, square on the open one.
    EXPECT_FALSE(ConnectedTabBarPainter::tab_path(10, 70, 0, 22, 4).contains(QPointF(10.2, 21.8)));
    EXPECT_TRUE(ConnectedTabBarPainter::tab_path(10, 70, 0, 22, 4).contains(QPointF(10.2, 0.2)));

    // For the top edge the open end is the larger y, so the path runs upwards from 22 to 1.
    const QPainterPath top = ConnectedTabBarPainter::tab_path(10, 70, 22, 1, 4, ConnectedTabBarPainter::EDGE_TOP);
    EXPECT_EQ(top.boundingRect(), QRectF(10, 1, 60, 21));
    // The corner circle of radius 4 is centred on (14, 5); this point is about 5.4 away from it,
    // hence outside.
    EXPECT_FALSE(top.contains(QPointF(10.2, 1.2)));
    EXPECT_TRUE(top.contains(QPointF(10.2, 21.8)));

    const QPainterPath square = ConnectedTabBarPainter::tab_path(0, 10, 0, 5, 0);
    EXPECT_EQ(square.elementCount(), 5);  // four lines and the close: no arcs
    EXPECT_TRUE(square.contains(QPointF(0.1, 4.9)));
}

TEST(ConnectedTabPainter, OneFontForMeasuringAndPainting) {
    const QFont a = ConnectedTabBarPainter::tab_font();
    const QFont b = ConnectedTabBarPainter::tab_font();
    EXPECT_EQ(a, b);
    // QFont::family() gives the family asked for, not the one found, so this holds on machines
    // without the font.
    EXPECT_EQ(a.family(), "Segoe UI");
    EXPECT_EQ(a.pointSize(), 8);
    EXPECT_EQ(a.weight(), QFont::DemiBold);
    EXPECT_EQ(a.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_EQ(a.letterSpacing(), 0.5);
}

TEST(ConnectedTabPainter, SelectedSpanFollowsTheEdge) {
    Bar b(3);
    RecordingPainter p;
    const auto bottom = p.selected_span(&b.bar, 1);
    const QRect r = b.bar.tabRect(1);
    EXPECT_EQ(bottom.left, r.x());
    // Not r.right(), which is one less for a QRect: a tab at 60 with width 60 has right() 119,
    // while the span ends at 120.
    EXPECT_EQ(bottom.right, r.x() + r.width());
    EXPECT_EQ(bottom.open_y, 0.0);
    EXPECT_EQ(bottom.closed_y, 22.0);
    p.painter_edge = ConnectedTabBarPainter::EDGE_TOP;
    const auto top = p.selected_span(&b.bar, 1);
    EXPECT_EQ(top.open_y, 22.0);
    EXPECT_EQ(top.closed_y, 1.0);
}

TEST(ConnectedTabPainter, CardSeparatorsAndHooks) {
    get_theme_manager().apply_theme("tallmere");
    QCursor::setPos(5000, 5000);  // the pointer over no bar
    {
        Bar b(3);
        b.bar.setCurrentIndex(1);
        RecordingPainter p;
        const QImage img = b.paint(p);
        EXPECT_EQ(p.before_sel, 1);
        // With the pointer far away the hook must still run, and report that no tab is hovered.
        EXPECT_EQ(p.after_hover, -1);
        const QRect r = b.bar.tabRect(1);
        EXPECT_EQ(img.pixelColor(r.x(), 11), token("ui_panel_border"));
        // Row 21 is the last of the 22 px bar, where the closed edge of the outline runs.
        EXPECT_EQ(img.pixelColor(r.x() + 30, 21), token("ui_panel_border"));
        // The tabs have no text, so the middle of the card shows its plain fill.
        EXPECT_EQ(img.pixelColor(r.x() + 30, 10), token("bg_main"));
        EXPECT_EQ(img.pixelColor(b.bar.tabRect(2).right() + 1, 11), QColor(Qt::black));  // none after the last
    }
    {
        Bar b(4);
        b.bar.setCurrentIndex(0);
        RecordingPainter p;
        const QImage img = b.paint(p);
        // The first column after tab i. With tab 0 selected, the columns after tabs 1 and 2 each
        // lie between two unselected tabs.
        auto sep_at = [&](int i) { return img.pixelColor(b.bar.tabRect(i).x() + b.bar.tabRect(i).width(), 11); };
        EXPECT_NE(sep_at(1), QColor(Qt::black));
        EXPECT_NE(sep_at(2), QColor(Qt::black));
        EXPECT_EQ(img.pixelColor(b.bar.tabRect(1).right() + 1, 4), QColor(Qt::black));  // 22 px bar: 5 to 17
        EXPECT_NE(img.pixelColor(b.bar.tabRect(1).right() + 1, 5), QColor(Qt::black));
        EXPECT_NE(img.pixelColor(b.bar.tabRect(1).right() + 1, 17), QColor(Qt::black));
        EXPECT_EQ(img.pixelColor(b.bar.tabRect(1).right() + 1, 18), QColor(Qt::black));
    }
    {
        Bar b(4);
        b.bar.setCurrentIndex(0);
        RecordingPainter p;
        p.hidden_tab = 2;  // no separator on either side of a tab that is not shown
        const QImage img = b.paint(p);
        // The same two columns carry separators in the block above, so the hidden tab alone
        // accounts for the black here.
        EXPECT_EQ(img.pixelColor(b.bar.tabRect(1).right() + 1, 11), QColor(Qt::black));
        EXPECT_EQ(img.pixelColor(b.bar.tabRect(2).right() + 1, 11), QColor(Qt::black));
    }
}

TEST(ConnectedTabPainter, EventsOtherThanPaintPassThrough) {
    Bar b(2);
    ConnectedTabBarPainter p;
    for (QEvent::Type t : {QEvent::Enter, QEvent::Leave, QEvent::Show, QEvent::FocusIn}) {
        // The filter is called directly; false means the event goes on to the bar.
        QEvent e(t);
        EXPECT_FALSE(p.eventFilter(&b.bar, &e)) << t;
    }
    // The bar's own paint never runs: nothing of the style's tab look reaches the image.
    b.bar.setStyleSheet(b.bar.styleSheet() + " QTabBar::tab { background: #ff0000; }");
    b.bar.setCurrentIndex(-1);
    const QImage img = b.paint(p);
    // Row 2 crosses all the tabs, so red would turn up here if the bar had painted itself as well.
    for (int x = 0; x < img.width(); ++x) EXPECT_NE(img.pixelColor(x, 2), QColor("#ff0000")) << x;
}

}  // namespace
}  // namespace pelko::test
