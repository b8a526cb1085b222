// Splitter branches that paint on the GUI thread alone are painted before those holding charts the
// backdrop team may paint, with the same pixels and the splitters' own order untouched.
#include "gui/window/paint_order.h"

#include <initializer_list>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QSplitter>
#include <QWidget>
#include <gtest/gtest.h>

namespace pelko {
namespace {

// A flat square that notes its paints.
class Tile final : public QWidget {
public:
    Tile(const char* name, QColor colour, std::vector<std::string>& paints) : _colour(colour), _paints(paints) {
        setObjectName(name);
        setMinimumSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        _paints.push_back(objectName().toStdString());
        QPainter(this).fillRect(rect(), _colour);
    }

private:
    QColor _colour;
    std::vector<std::string>& _paints;
};


std::vector<std::string> names_in_z_order(const QSplitter& s) {
    std::vector<std::string> out;
    for (QObject* o : s.children())
        if (auto* w = qobject_cast<QWidget*>(o); w != nullptr && s.indexOf(w) >= 0 && s.widget(s.indexOf(w)) == w)
            out.push_back(w->objectName().toStdString());
    return out;
}

std::vector<std::string> names_in_splitter_order(const QSplitter& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.count(); ++i) out.push_back(s.widget(i)->objectName().toStdString());
    return out;
}

// outer: [inner: [chart, inner_rows], rows, other_chart]
struct Layout {
    std::vector<std::string> paints;
    QSplitter outer{Qt::Horizontal};
    QSplitter* inner = new QSplitter(Qt::Vertical);
    Tile* chart = new Tile("chart", QColor("#204060"), paints);
    Tile* inner_rows = new Tile("inner_rows", QColor("#806020"), paints);
    Tile* rows = new Tile("rows", QColor("#602040"), paints);
    Tile* other_chart = new Tile("other_chart", QColor("#206040"), paints);

    Layout() {
        outer.setObjectName("outer");
        inner->setObjectName("inner");
        inner->addWidget(chart);
        inner->addWidget(inner_rows);
        outer.addWidget(inner);
        outer.addWidget(rows);
        outer.addWidget(other_chart);
        outer.resize(300, 120);
        // A splitter lowers each widget it takes, so its z-order runs against its own; set it
        // along the splitters' order here, bottom to top, under the handles.
        for (QWidget* w : std::initializer_list<QWidget*>{other_chart, rows, inner}) w->lower();
        inner_rows->lower();
        chart->lower();
        outer.show();
    }
    QImage picture() { return outer.grab().toImage(); }
    // Whom a paint of the whole splitter paints, in order.
    std::vector<std::string> painted() {
        paints.clear();
        outer.grab();
        return paints;
    }
};

TEST(PaintOrder, GuiOnlyBranchesPaintFirstWithTheSamePixelsAndSplitterOrder) {
    Layout l;
    const QImage before = l.picture();
    ASSERT_EQ(l.painted(), (std::vector<std::string>{"chart", "inner_rows", "rows", "other_chart"}));

    put_gui_work_first({l.chart, l.other_chart});

    // The rows beside the chart go first at both levels; the other chart keeps its place.
    EXPECT_EQ(l.painted(), (std::vector<std::string>{"rows", "inner_rows", "chart", "other_chart"}));
    EXPECT_EQ(names_in_z_order(l.outer), (std::vector<std::string>{"rows", "inner", "other_chart"}));
    EXPECT_EQ(names_in_splitter_order(l.outer), (std::vector<std::string>{"inner", "rows", "other_chart"}));
    EXPECT_EQ(names_in_splitter_order(*l.inner), (std::vector<std::string>{"chart", "inner_rows"}));
    EXPECT_TRUE(l.picture() == before);
}

TEST(PaintOrder, AnOrderedLayoutAndHiddenOrUnheldWidgetsAreLeftAsTheyAre) {
    Layout l;
    // No chart on the team: nothing moves.
    put_gui_work_first({});
    EXPECT_EQ(names_in_z_order(l.outer), (std::vector<std::string>{"inner", "rows", "other_chart"}));

    // A hidden branch above stays where it is; the shown one moves once and then no more.
    l.inner_rows->hide();
    put_gui_work_first({l.chart, l.other_chart});
    EXPECT_EQ(names_in_z_order(*l.inner), (std::vector<std::string>{"chart", "inner_rows"}));
    EXPECT_EQ(names_in_z_order(l.outer), (std::vector<std::string>{"rows", "inner", "other_chart"}));

    const QObjectList settled = l.outer.children();
    put_gui_work_first({l.chart, l.other_chart});
    EXPECT_EQ(l.outer.children(), settled);
}

}  // namespace
}  // namespace pelko
