// The pinned legend card: its columns measured from the card font (a five-digit spot shown
// whole), the anchor over the host's plot rect, the per-frame value update that writes only what
// changed and re-lays the card only for a wider text, the colours of switched-off rows, live
// restyles, the row press that only reports, the theme pass, and colour texts that try to add
// style rules.
#include <gtest/gtest.h>

#include <cmath>

#include <QColor>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/chart_legend_pin_probe.h"
#include "gui/panels/legend_rebuild_cases.h"
#include "gui/theme/theme_manager.h"

namespace pelko::test {
namespace {

using Pin = pelko::ChartLegendPin;
using Probe = detail::ChartLegendPinProbe;

// These texts go in as a row's symbol. They differ so that a test can change the symbol alone and
// still expect a new glyph.
const std::string SOLID = "\u2014\u2014";
const std::string DASH = "\u2013 \u2013 \u2013";

// A row starts switched on and without a mode. A value left out stays nullopt, which the card
// shows as an empty cell, not as a dash or zero.
LegendItem item(std::string name, std::string label, std::string color, std::optional<std::string> value = {}) {
    return LegendItem{.name = std::move(name), .label = std::move(label), .color_hex = std::move(color),
                      .symbol = SOLID, .visible = true, .value = std::move(value), .mode = std::nullopt};
}

// A theme colour in the form the card writes it.
std::string theme(const char* token) { return QColor(QString::fromStdString(get_theme_color(token))).name().toStdString(); }

// The colour a cell's sheet declares.
std::string sheet_color(const QLabel* label) {
    const QString sheet = label->styleSheet();
    // The first "color: " in the sheet counts, and 7 is its length. For "color: #ff8800;" at is 0
    // and the semicolon is at 14, so mid(7, 7) gives "#ff8800".
    const qsizetype at = sheet.indexOf("color: ");
    if (at < 0) return {};
    return sheet.mid(at + 7, sheet.indexOf(';', at) - at - 7).toStdString();
}

// The colour of the glyph's line sample, read in its middle.
std::string glyph_color(const QLabel* sym) {
    // The middle pixel has to lie on the drawn line, so the symbol's pattern must not leave a gap
    // there. name() drops the alpha, so only red, green and blue are compared.
    const QImage img = sym->pixmap().toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2).name().toStdString();
}

// Rounded up, because a column cut down to whole pixels would clip the last digit: an advance of
// 51.2 needs 52 pixels.
int advance(const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(Pin::pin_font()).horizontalAdvance(text)));
}

// The members, the pin among them, are built before SetUp applies the theme, and each test then
// fills the card itself. TearDown sets the theme back because one test switches to "light".
class ChartLegendPin : public ::testing::Test {
protected:
    void SetUp() override { get_theme_manager().apply_theme("tallmere"); }
    void TearDown() override { get_theme_manager().apply_theme("tallmere"); }

    // The order of these members matters. They are destroyed in reverse, so the pin leaves its
    // parent while the chart still exists, and both callbacks refer to members that outlive the
    // pin.
    QWidget chart;
    std::optional<PlotEdges> plot;
    std::vector<std::string> toggles;
    // The press callback only records the name. The plot callback returns the member as it is at
    // the call, so a test assigns plot first and then calls reposition().
    Pin pin{&chart, [this](const std::string& name) { toggles.push_back(name); },
                       [this] { return plot; }};

    void three_rows() {
        pin.set_items({item("spot", "Spot", "#00ffb7", "29309.56"), item("flip", "Gamma Flip", "#ff8800", "6012.50"),
                       item("em", "Exp Move", "#3388ff")});
    }
    // A running count, which filling the card may also raise, so the tests compare it before and
    // after a step and don't expect a fixed number.
    std::uint64_t writes() const { return Probe::label_writes(pin); }
};

TEST_F(ChartLegendPin, ColumnsAreMeasuredFromTheCardFontAndFitAFiveDigitSpot) {
    pin.set_items({});
    EXPECT_EQ(Probe::title_w(pin), 34);  // 30.0 with no items, + 4
    EXPECT_FALSE(pin.has_rows());

    three_rows();
    const QFontMetricsF fm(Pin::pin_font());
    const double widest = std::max({fm.horizontalAdvance("Spot"), fm.horizontalAdvance("Gamma Flip"),
                                    fm.horizontalAdvance("Exp Move")});
    // The title column cuts the widest label to whole pixels and then adds 4, so 58.6 gives 62.
    // The value column rounds up instead and has VALUE_W as its lower bound.
    EXPECT_EQ(Probe::title_w(pin), static_cast<int>(widest) + 4);
    const int value_w = std::max(Pin::VALUE_W, advance("29309.56"));
    EXPECT_EQ(Probe::value_w(pin), value_w);
    ASSERT_TRUE(pin.has_rows());
    for (const char* name : {"spot", "flip", "em"}) {
        QLabel* title = Probe::title(pin, name);
        QLabel* value = Probe::value(pin, name);
        EXPECT_EQ(title->width(), Probe::title_w(pin));
        EXPECT_EQ(value->width(), value_w);
        EXPECT_EQ(Probe::sym(pin, name)->width(), Pin::SYM_W);
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
        EXPECT_EQ(value->textFormat(), Qt::PlainText);
        EXPECT_EQ(Probe::row(pin, name)->objectName(), "chart_legend_pin_row");
        EXPECT_EQ(Probe::row(pin, name)->cursor().shape(), Qt::PointingHandCursor);
        // The hint is exactly three columns and two gaps, so a margin added to the row's layout
        // would break this sum.
        EXPECT_EQ(Probe::row(pin, name)->sizeHint().width(),
                  Pin::SYM_W + Pin::COL_GAP + Probe::title_w(pin) + Pin::COL_GAP +
                      value_w);
    }
    // The spot's own label asks for no more room than it has: nothing is cut off.
    EXPECT_LE(Probe::value(pin, "spot")->sizeHint().width(), value_w);
    EXPECT_EQ(Probe::value(pin, "spot")->text(), "29309.56");
    EXPECT_EQ(Probe::value(pin, "em")->text(), "");
    EXPECT_EQ(pin.objectName(), "chart_legend_pin");
    // The chart is not shown in this test, so isVisible() would be false either way. isVisibleTo()
    // asks whether the pin would appear along with the chart.
    EXPECT_FALSE(pin.isVisibleTo(&chart));  // only the host shows it

    // Short values keep the least width.
    pin.set_items({item("a", "A", "#00ffb7", "1.25")});
    EXPECT_EQ(Probe::value_w(pin), Pin::VALUE_W);
}

TEST_F(ChartLegendPin, RepositionAnchorsAtThePlotCorner) {
    three_rows();
    struct Case {
        std::optional<PlotEdges> plot;
        QPoint at;
    };
    // The corner is the plot's left and top plus 10, cut to whole pixels and never below 2: 35.7
    // gives 45 and 8.2 gives 18, while -30.5 gives -20.5 and so 2. A NaN left discards the whole
    // rect, or the last case would have 18 as its y.
    const std::vector<Case> cases = {
        {PlotEdges{.left = 35.7, .top = 8.2, .right = 480.0, .bottom = 300.0}, {45, 18}},
        {PlotEdges{.left = -30.5, .top = -12.0, .right = 400.0, .bottom = 300.0}, {2, 2}},
        {std::nullopt, {10, 10}},
        {PlotEdges{.left = std::nan(""), .top = 8.0, .right = 400.0, .bottom = 300.0}, {10, 10}},
    };
    for (const Case& c : cases) {
        plot = c.plot;
        pin.reposition();
        EXPECT_EQ(pin.pos(), c.at) << (c.plot ? c.plot->left : -1.0);
    }

    // An empty plot callback counts as no rect. Moving the card away first shows that reposition()
    // itself puts it at the default corner.
    Pin no_rect(&chart, {}, {});
    no_rect.move(50, 60);
    no_rect.reposition();
    EXPECT_EQ(no_rect.pos(), QPoint(10, 10));
    // Without a parent there is nothing to anchor to, so the card stays where it was, although the
    // callback offers a valid rect that would give (110, 110).
    Pin orphan(nullptr, {}, [] { return PlotEdges{.left = 100, .top = 100, .right = 200, .bottom = 200}; });
    orphan.move(77, 33);
    orphan.reposition();
    EXPECT_EQ(orphan.pos(), QPoint(77, 33));
}

TEST_F(ChartLegendPin, SetValuesWritesOnlyChangedTextsAndGrowsTheColumnOnlyForWiderOnes) {
    three_rows();
    const QSize card = pin.size();
    const int value_w = Probe::value_w(pin);

    std::uint64_t before = writes();
    // A nullopt for "em" equals the empty text already shown, so it is no change either.
    pin.set_values({{"spot", "29309.56"}, {"flip", "6012.50"}, {"em", std::nullopt}, {"nope", "1.00"}});
    EXPECT_EQ(writes(), before);  // all unchanged, the unknown name ignored

    // The same text is sent twice, and only the first call may write: the count rises by one, not
    // two.
    pin.set_values({{"flip", "6013.00"}});
    pin.set_values({{"flip", "6013.00"}});
    EXPECT_EQ(writes(), before + 1);
    EXPECT_EQ(Probe::value(pin, "flip")->text(), "6013.00");
    EXPECT_EQ(Probe::value_w(pin), value_w);  // narrower than the column: no re-fit
    EXPECT_EQ(pin.size(), card);

    pin.set_values({{"spot", std::nullopt}});
    EXPECT_EQ(Probe::value(pin, "spot")->text(), "");
    EXPECT_EQ(Probe::value_w(pin), value_w);  // the column does not shrink frame by frame

    before = writes();
    pin.set_values({{"em", "1234567.89"}});
    const int wide = advance("1234567.89");
    // Everything below needs a text that really is wider than the column in the font in use;
    // otherwise no re-fit would take place.
    ASSERT_GT(wide, value_w);
    EXPECT_EQ(Probe::value_w(pin), wide);
    EXPECT_EQ(writes(), before + 1 + 3);  // the text, then the three cells' widths
    for (const char* name : {"spot", "flip", "em"}) EXPECT_EQ(Probe::value(pin, name)->width(), wide);
    // The card grows by just the pixels the value column gained; the glyph and title columns keep
    // their widths.
    EXPECT_EQ(pin.width(), card.width() + wide - value_w);
}

TEST_F(ChartLegendPin, SwitchedOffRowsTurnDimAndComeBack) {
    three_rows();
    const std::string dim = theme("text_secondary");
    const std::string text = theme("text_primary");
    EXPECT_EQ(glyph_color(Probe::sym(pin, "flip")), "#ff8800");
    EXPECT_EQ(sheet_color(Probe::title(pin, "flip")), text);
    EXPECT_EQ(sheet_color(Probe::value(pin, "flip")), "#ff8800");

    pin.set_row_visible("flip", false);
    EXPECT_EQ(glyph_color(Probe::sym(pin, "flip")), dim);
    EXPECT_EQ(sheet_color(Probe::title(pin, "flip")), dim);
    EXPECT_EQ(sheet_color(Probe::value(pin, "flip")), dim);
    // A switched-off row stays on the card, so it can still be pressed to bring its element back.
    EXPECT_FALSE(Probe::row(pin, "flip")->isHidden());
    EXPECT_EQ(sheet_color(Probe::value(pin, "spot")), "#00ffb7");  // the others keep theirs

    pin.set_row_visible("flip", true);
    EXPECT_EQ(glyph_color(Probe::sym(pin, "flip")), "#ff8800");
    EXPECT_EQ(sheet_color(Probe::title(pin, "flip")), text);
    EXPECT_EQ(sheet_color(Probe::value(pin, "flip")), "#ff8800");

    const std::uint64_t before = writes();
    pin.set_row_visible("nope", false);
    EXPECT_EQ(writes(), before);
}

TEST_F(ChartLegendPin, UpdateStylesRestylesOnlyChangedRows) {
    three_rows();
    // With "em" off, the update below has to store a new colour without showing it.
    pin.set_row_visible("em", false);
    std::uint64_t before = writes();
    // The colour and symbol match what "spot" already has, and "nope" has no row, so neither entry
    // may cause a write.
    pin.update_styles({{"spot", {std::string("#00ffb7"), SOLID}}, {"nope", {std::string("#123456"), SOLID}}});
    EXPECT_EQ(writes(), before);

    pin.update_styles({{"spot", {std::vector<std::string>{"#112233", "#445566"}, SOLID}},
                       {"em", {std::string("#abcdef"), DASH}}});
    EXPECT_EQ(sheet_color(Probe::value(pin, "spot")), "#112233");  // a gradient shows its first colour
    EXPECT_EQ(glyph_color(Probe::sym(pin, "spot")), "#112233");
    EXPECT_EQ(sheet_color(Probe::value(pin, "em")), theme("text_secondary"));  // off: still dim
    // The colour that arrived while the row was off appears now, without a second update.
    pin.set_row_visible("em", true);
    EXPECT_EQ(sheet_color(Probe::value(pin, "em")), "#abcdef");
    EXPECT_EQ(Probe::title(pin, "em")->text(), "Exp Move");  // no rebuild
}

TEST_F(ChartLegendPin, APressReportsTheRowOnceAndRecoloursNothing) {
    three_rows();
    chart.resize(400, 300);
    // Showing the child first only marks it to appear with its parent; chart.show() then makes
    // both visible for the mouse events.
    pin.show();
    chart.show();
    const std::uint64_t before = writes();
    const QString sheet = Probe::value(pin, "flip")->styleSheet();
    // The press lands on a label inside the row, and with the right button: any cell has to pass
    // it on, and the name may arrive only once.
    QTest::mousePress(Probe::title(pin, "flip"), Qt::RightButton);
    EXPECT_EQ(toggles, std::vector<std::string>{"flip"});
    EXPECT_EQ(writes(), before);
    // The press leaves the colours alone. They change when set_row_visible() is called, as the
    // tests above do.
    EXPECT_EQ(Probe::value(pin, "flip")->styleSheet(), sheet);
    QTest::mousePress(Probe::sym(pin, "spot"), Qt::LeftButton);
    EXPECT_EQ(toggles, (std::vector<std::string>{"flip", "spot"}));
}

TEST_F(ChartLegendPin, ApplyThemeFollowsATheme) {
    three_rows();
    pin.set_row_visible("em", false);
    const QString tallmere_sheet = pin.styleSheet();
    get_theme_manager().apply_theme("light");
    // Hidden, the card takes the theme on its next show, before it paints.
    pin.apply_theme();
    EXPECT_EQ(pin.styleSheet(), tallmere_sheet);
    pin.show();
    chart.show();
    const QColor ground(QString::fromStdString(theme("bg_overlay")));
    // theme() reads the theme applied at the call, so these expected colours are already those of
    // "light".
    const QString expected_ground =
        QStringLiteral("background: rgba(%1,%2,%3,235);").arg(ground.red()).arg(ground.green()).arg(ground.blue());
    EXPECT_TRUE(pin.styleSheet().contains(expected_ground)) << pin.styleSheet().toStdString();
    EXPECT_TRUE(pin.styleSheet().contains(QString::fromStdString("1px solid " + theme("ui_panel_border"))));
    EXPECT_EQ(sheet_color(Probe::title(pin, "spot")), theme("text_primary"));
    EXPECT_EQ(sheet_color(Probe::title(pin, "em")), theme("text_secondary"));
    EXPECT_EQ(glyph_color(Probe::sym(pin, "em")), theme("text_secondary"));
}

TEST_F(ChartLegendPin, AColourTextCannotAddStyleRules) {
    // The start is a valid colour, but the text as a whole is not, so the card falls back to
    // text_primary. Pasted in unchanged, it would close the rule and open a second one, giving two
    // of each brace.
    const std::string hostile = "#ff0000; } QWidget { background: red";
    pin.set_items({item("spot", "Spot", hostile, "1.00")});
    const QString sheet = Probe::value(pin, "spot")->styleSheet();
    EXPECT_EQ(sheet_color(Probe::value(pin, "spot")), theme("text_primary"));
    EXPECT_EQ(sheet.count('{'), 1);
    EXPECT_EQ(sheet.count('}'), 1);
    EXPECT_FALSE(sheet.contains("QWidget"));
}

// A rebuild rewrites the rows of the elements that stay and keeps those of leaving elements for
// their return: whatever came before, the card ends as a card built fresh from the same items
// shows it, row by row and pixel by pixel.
TEST_F(ChartLegendPin, ARebuildShowsWhatAFreshBuildShows) {
    using Items = std::vector<LegendItem>;
    const Items full = {item("spot", "Spot", "#00ffb7", "29309.56"), item("flip", "Gamma Flip", "#ff8800", "6012.50"),
                        item("gtbr", "GTBR", "#3388ff", "6020.00"), item("em", "Exp Move", "#3388ff")};
    const Items no_gtbr = {full[0], full[1], full[3]};
    Items relabelled = full;
    relabelled[1].label = "PFlip";
    relabelled[1].value = "1234567.89";  // a wider value column
    relabelled[2].visible = false;
    relabelled[3].symbol = DASH;
    // Besides the new order, "flip" is missing here, so this case also covers a row that leaves.
    const Items reordered = {full[3], full[2], full[0]};
    std::vector<LegendRebuildCase<Items>> cases = leave_and_return_cases(full, no_gtbr);
    cases.insert(cases.end(), {
                                  {"labels, values, visibility and glyphs change", {full}, relabelled},
                                  {"the order changes", {full}, reordered},
                                  {"everything leaves", {full}, {}},
                                  {"all come back after none", {full, {}}, full},
                              });
    // Both cards take their own hint size before the grab, and the shared pixel format makes the
    // image comparison one of pixels alone.
    const auto rendered = [](Pin& card) {
        card.adjustSize();
        return card.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    for (const auto& c : cases) {
        // Both cards share one host, so they inherit the same font and style. It is declared first
        // and so outlives them.
        QWidget host;
        Pin stepped(&host, {}, {});
        for (const Items& step : c.before) stepped.set_items(step);
        stepped.set_items(c.after);
        Pin fresh(&host, {}, {});
        fresh.set_items(c.after);

        // This stops the case early, since the loop below looks up each row by name.
        ASSERT_EQ(Probe::row_count(stepped), c.after.size()) << c.what;
        EXPECT_EQ(stepped.has_rows(), !c.after.empty()) << c.what;
        EXPECT_EQ(Probe::title_w(stepped), Probe::title_w(fresh)) << c.what;
        EXPECT_EQ(Probe::value_w(stepped), Probe::value_w(fresh)) << c.what;
        EXPECT_EQ(stepped.sizeHint(), fresh.sizeHint()) << c.what;
        const auto* layout = static_cast<QVBoxLayout*>(stepped.layout());
        // Rows kept for elements that left must not stay in the layout, or the count would exceed
        // the items.
        ASSERT_EQ(layout->count(), static_cast<int>(c.after.size())) << c.what;
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            const std::string& name = c.after[i].name;
            EXPECT_EQ(layout->itemAt(static_cast<int>(i))->widget(), Probe::row(stepped, name)) << c.what;
            EXPECT_FALSE(Probe::row(stepped, name)->isHidden()) << c.what << " " << name;
            EXPECT_EQ(Probe::title(stepped, name)->text(), Probe::title(fresh, name)->text()) << c.what;
            EXPECT_EQ(Probe::value(stepped, name)->text(), Probe::value(fresh, name)->text()) << c.what;
            EXPECT_EQ(Probe::value(stepped, name)->styleSheet(), Probe::value(fresh, name)->styleSheet()) << c.what;
            EXPECT_EQ(Probe::visible_state(stepped, name), c.after[i].visible) << c.what;
        }
        // An empty card has no rows to draw, so only the checks above apply to it.
        if (!c.after.empty()) {
            EXPECT_EQ(rendered(stepped), rendered(fresh)) << c.what;
        }
    }
}

}  // namespace
}  // namespace pelko::test
