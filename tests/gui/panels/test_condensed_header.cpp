// The condensed header: cells built from compact rows, and the row write that touches a label
// only when its text or style text changed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "gui/panels/condensed_header.h"

namespace pelko::test {
namespace {

// A compact row of its own labels; the style texts name their colour and size.
struct RowBench {
    QWidget host;
    QHBoxLayout* header = new QHBoxLayout(&host);
    MetricRow row;
    ValueStyleFn style = [](const std::string& color, int size) { return color + "/" + std::to_string(size); };

    explicit RowBench(CondensedNameRole role = CondensedNameRole::Inline, std::optional<int> hero = 13) {
        row.name = new QLabel(QStringLiteral("VRP DAILY"), &host);
        row.value = new QLabel(QStringLiteral("--"), &host);
        row.hero_font_size = hero;
        add_condensed_cell(header, "dvp_vrp_daily", row, role, "gray/14");
    }
};

TEST(CondensedHeader, CellCopiesTheCompactRowAndTakesItsRole) {
    for (auto [role, expected] : {std::pair{CondensedNameRole::Inline, "condensed-name-inline"},
                                  std::pair{CondensedNameRole::Caption, "condensed-name"}}) {
        RowBench b(role);
        ASSERT_TRUE(b.row.full_name && b.row.full_value);
        EXPECT_EQ(b.row.full_name->objectName(), "full_name_dvp_vrp_daily");
        EXPECT_EQ(b.row.full_value->objectName(), "full_value_dvp_vrp_daily");
        EXPECT_EQ(b.row.full_name->text(), "VRP DAILY");
        EXPECT_EQ(b.row.full_value->text(), "--");
        EXPECT_EQ(b.row.full_name->property("role").toString(), expected);
        EXPECT_EQ(b.row.full_value->styleSheet(), "gray/14");
        EXPECT_EQ(b.row.last_full_style, "gray/14");
    }
    QFrame* line = make_divider(QStringLiteral("sep"));
    EXPECT_EQ(line->property("role").toString(), "divider");
    EXPECT_EQ(line->maximumHeight(), 1);
    delete line;
}

TEST(CondensedHeader, WritesOnlyWhatChanged) {
    RowBench b;
    // The first write sets both texts and the compact style; the header style equals the initial one.
    RowWrites w = write_metric_row(b.row, {"+5.2%", "gray"}, b.style);
    EXPECT_EQ(w.texts, 2);
    EXPECT_EQ(w.styles, 1);
    EXPECT_EQ(b.row.value->styleSheet(), "gray/13");
    EXPECT_EQ(b.row.full_value->text(), "+5.2%");

    w = write_metric_row(b.row, {"+5.2%", "gray"}, b.style);
    EXPECT_EQ(w.texts + w.styles, 0);

    w = write_metric_row(b.row, {"+5.2%", "#00ff00"}, b.style);
    EXPECT_EQ(w.texts, 0);
    EXPECT_EQ(w.styles, 2);
    EXPECT_EQ(b.row.full_value->styleSheet(), "#00ff00/14");

    // After a theme pass only the header style is set again.
    std::map<std::string, MetricRow> rows{{"k", b.row}};
    forget_full_styles(rows);
    w = write_metric_row(rows.at("k"), {"+5.2%", "#00ff00"}, b.style);
    EXPECT_EQ(w.texts, 0);
    EXPECT_EQ(w.styles, 1);
}

TEST(CondensedHeader, RowWithoutHeroSizeUsesSixteenAndRowWithoutHeaderSkipsIt) {
    QWidget host;
    MetricRow row;
    row.value = new QLabel(&host);
    const RowWrites w = write_metric_row(row, {"x", "neutral"}, [](const std::string& c, int s) {
        return c + std::to_string(s);
    });
    EXPECT_EQ(w.texts, 1);
    EXPECT_EQ(w.styles, 1);
    EXPECT_EQ(row.value->styleSheet(), "neutral16");
}

TEST(CondensedHeader, GridWrapsWhenTheCellsDoNotFit) {
    CondensedGrid grid;
    std::vector<QLabel*> values;
    for (const char* text : {"+5.2%", "100.0%", "UNDERVALUED", "+7.8%"}) {
        QHBoxLayout* row = grid.add_cell();
        auto* name = new QLabel(QStringLiteral("NAME"));
        auto* value = new QLabel(QString::fromUtf8(text));
        row->addWidget(name);
        row->addWidget(value);
        values.push_back(value);
    }
    int total = 0;
    for (QLabel* v : values) total += v->sizeHint().width() * 3;
    for (auto [width, columns] : {std::pair{total, 4}, std::pair{total / 2, 2}, std::pair{60, 1}}) {
        grid.resize(width, 100);
        grid.reflow();
        EXPECT_EQ(grid.columns(), columns) << width;
    }
    grid.resize(total, 100);
    grid.reflow();
    EXPECT_EQ(grid.findChildren<QFrame*>("condensed_divider").size(), 3);
}

// A caption header as the metric panels build it: at a width that holds the row every caption and
// value shows whole on one line; narrower, the cells wrap, and still no letter is cut. A value
// that grows places the cells again by itself.
TEST(CondensedHeader, CaptionGridNeverCutsItsTexts) {
    QWidget host;
    std::map<std::string, MetricRow> rows;
    const std::vector<std::pair<std::string, std::string>> cells = {
        {"gr_net_gex", "NET GEX"}, {"gr_regime", "REGIME"}, {"vs_spread", "IV-HV SPREAD"}};
    for (const auto& [key, name] : cells) {
        MetricRow row;
        row.name = new QLabel(QString::fromStdString(name), &host);
        row.value = new QLabel(QStringLiteral("--"), &host);
        rows[key] = row;
    }
    std::vector<std::string> keys;
    for (const auto& c : cells) keys.push_back(c.first);
    keys.push_back("not_a_row");  // a key without a row gets no cell
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    CondensedGrid* grid = make_caption_grid(rows, keys, &host);
    layout->addWidget(grid);
    ASSERT_EQ(grid->dividers().size(), 2U);
    for (auto& [key, row] : rows) row.full_value->setText(QStringLiteral("-1234.5B"));

    const auto whole = [&](const char* when) {
        for (auto& [key, row] : rows) {
            SCOPED_TRACE(std::string(when) + " " + key);
            EXPECT_GE(row.full_name->width(), row.full_name->sizeHint().width());
            EXPECT_GE(row.full_value->width(), row.full_value->sizeHint().width());
            EXPECT_FALSE(row.full_name->visibleRegion().isEmpty());
        }
    };
    host.resize(900, 120);
    host.show();
    QApplication::processEvents();
    EXPECT_EQ(grid->columns(), 3);
    whole("wide");

    const int one_row = grid->sizeHint().width();  // the three cells side by side
    host.resize(one_row - 40, 120);
    QApplication::processEvents();
    EXPECT_EQ(grid->columns(), 2);
    whole("narrow");

    // A value that grows past the row's room: the grid wraps again without being told.
    host.resize(one_row + 10, 120);
    QApplication::processEvents();
    ASSERT_EQ(grid->columns(), 3);
    rows["gr_regime"].full_value->setText(QStringLiteral("NEGATIVE GAMMA REGIME"));
    // The new hint climbs from the label through its cell to the grid, one posted request a step.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(grid->columns(), 2);
    whole("grown");
}

}  // namespace
}  // namespace pelko::test
