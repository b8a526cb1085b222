// The drawer's LEGEND section: its one-time header and box, rows and their cells, the shared
// value column, silent setters, the user actions that signal, the looks of hidden and gradient
// rows, and the per-frame update that touches no widget when nothing changed.
#include <gtest/gtest.h>

#include <cmath>

#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "gui/fonts.h"
#include "gui/legend/constants.h"
#include "gui/panels/legend_rebuild_cases.h"
#include "gui/panels/legend_text_widths.h"
#include "gui/panels/settings_drawer.h"
#include "gui/panels/settings_drawer_probe.h"
#include "gui/theme/control_styles.h"
#include "gui/theme/theme_manager.h"

namespace pelko::test {
namespace {

using DrawerProbe = detail::SettingsDrawerProbe;

// Line styles are passed as text: two em dashes for a solid line, spaced en dashes for a dashed
// one. The swatch is drawn from the same text.
const std::string SOLID = "\u2014\u2014";
const std::string DASH = "\u2013 \u2013 \u2013";

// Builds a visible row with a solid line whose label is its name plus " label". The optional parts
// decide which cells the row gets: without a value there is no readout, and without a mode there
// is no combo box.
LegendItem item(std::string name, std::optional<std::string> value = std::nullopt,
                std::optional<std::string> mode = std::nullopt, LegendColor color = std::string("#00ffb7")) {
    return LegendItem{.name = name, .label = name + " label", .color_hex = std::move(color), .symbol = SOLID,
                      .visible = true, .value = std::move(value), .mode = std::move(mode)};
}

// Images are brought to one pixel format before they are compared, so that only the pixels can
// make a difference.
QImage image(const QPixmap& p) { return p.toImage().convertToFormat(QImage::Format_ARGB32); }

// The store is declared ahead of the drawer because the drawer's functions read it through this
// fixture: members are created in order and destroyed in reverse, so the map exists for as long as
// the drawer does. The drawer is built before SetUp runs, and the reset in TearDown keeps one
// test's theme from reaching the next one's drawer.
class LegendTest : public ::testing::Test {
protected:
    void SetUp() override { get_theme_manager().apply_theme("tallmere"); }
    void TearDown() override { get_theme_manager().apply_theme("tallmere"); }
    std::map<std::string, DrawerValue> store;
    SettingsDrawer drawer{[this](const std::string& k, const DrawerValue& d) {
                              auto it = store.find(k);
                              return it == store.end() ? d : it->second;
                          },
                          [this](const std::string& k, const DrawerValue& v) { store[k] = v; }};
    QVBoxLayout* content() { return DrawerProbe::content_layout(drawer); }
    // Finds the header by its text: the first nested row in the column whose first widget reads
    // "LEGEND". It returns null when there is none, so callers assert on it before they use it.
    QHBoxLayout* header_row() {
        for (int i = 0; i < content()->count(); ++i) {
            if (auto* l = qobject_cast<QHBoxLayout*>(content()->itemAt(i)->layout())) {
                if (l->count() > 0 && l->itemAt(0)->widget() &&
                    qobject_cast<QLabel*>(l->itemAt(0)->widget())->text() == "LEGEND")
                    return l;
            }
        }
        return nullptr;
    }
};

TEST_F(LegendTest, FirstBuildAddsHeaderHairlineAndBoxBelowTheSections) {
    // The box does not exist until the first set_legend, so a drawer without a legend shows no
    // empty section.
    EXPECT_EQ(DrawerProbe::legend_box(drawer), nullptr);
    drawer.set_legend({item("spot")}, {.pinnable = true, .labelable = true});
    // Only the trailing stretch before: no gap above the header.
    ASSERT_NE(header_row(), nullptr);
    EXPECT_EQ(content()->indexOf(header_row()), 0);
    QHBoxLayout* header = header_row();
    ASSERT_EQ(header->count(), 4);  // LEGEND, stretch, LABELS, PIN
    EXPECT_NE(header->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(header->itemAt(2)->widget(), drawer.legend_labels_button());
    EXPECT_EQ(header->itemAt(3)->widget(), drawer.legend_pin_button());
    EXPECT_EQ(drawer.legend_pin_button()->objectName(), "drawer_legend_pin");
    EXPECT_EQ(drawer.legend_labels_button()->text(), "LABELS");
    EXPECT_EQ(drawer.legend_pin_button()->height(), 16);
    EXPECT_TRUE(drawer.legend_pin_button()->isCheckable());
    auto* line = qobject_cast<QFrame*>(content()->itemAt(1)->widget());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->objectName(), "drawer_section_line");
    EXPECT_EQ(content()->itemAt(2)->widget(), DrawerProbe::legend_box(drawer));
    EXPECT_EQ(DrawerProbe::legend_box(drawer)->objectName(), "drawer_legend_box");
    EXPECT_EQ(DrawerProbe::legend_layout(drawer)->contentsMargins(), QMargins(5, 5, 5, 5));
    EXPECT_EQ(DrawerProbe::legend_layout(drawer)->spacing(), 4);
    EXPECT_NE(content()->itemAt(content()->count() - 1)->spacerItem(), nullptr);

    // Later builds keep the header and its toggles, whatever they ask.
    QPushButton* pin = drawer.legend_pin_button();
    drawer.set_legend({item("spot"), item("pflip")}, {.pinnable = false, .labelable = false});
    EXPECT_EQ(drawer.legend_pin_button(), pin);
    EXPECT_NE(drawer.legend_labels_button(), nullptr);
    // Header, hairline, box and trailing stretch: the second build added nothing to the column.
    EXPECT_EQ(content()->count(), 4);
}

TEST_F(LegendTest, SectionsAboveGetTheGapAndNoToggleLeavesOnlyTheTitle) {
    drawer.add_section("Source");
    drawer.add_choice("w", "Weighting", {"OI", "Vol"}, DrawerValue("OI"));
    // The count includes the trailing stretch, so index before - 1 is where the stretch stood. New
    // items go in ahead of it, which puts the gap at exactly that index.
    const int before = content()->count();
    drawer.set_legend({}, {.pinnable = false, .labelable = false});
    QLayoutItem* gap = content()->itemAt(before - 1);
    ASSERT_NE(gap->spacerItem(), nullptr);
    EXPECT_EQ(gap->sizeHint().height(), 12);
    ASSERT_NE(header_row(), nullptr);
    // Only the title and the stretch are left when neither toggle is asked for.
    EXPECT_EQ(header_row()->count(), 2);
    EXPECT_EQ(drawer.legend_pin_button(), nullptr);
    EXPECT_EQ(DrawerProbe::legend_layout(drawer)->count(), 0);  // an empty list: an empty box
    EXPECT_TRUE(drawer.legend_names().empty());
    EXPECT_EQ(DrawerProbe::legend_value_w(drawer), LEGEND_VALUE_MIN_W);
}

TEST_F(LegendTest, RowsCarryTheirCellsAndReadoutsLineUp) {
    const LegendOptions options;
    // One row for each kind of cell set: a readout alone, a readout with a combo, an empty value
    // that counts as no value, and a name with markup in it.
    drawer.set_legend({item("spot", "5851.25"), item("pflip", "5850", "PATH"), item("walls", ""),
                       item("<b>markup</b>", "1")},
                      options);
    ASSERT_EQ(drawer.legend_names().size(), 4u);
    QWidget* row = drawer.legend_row("spot").value().row;
    EXPECT_EQ(row->objectName(), "drawer_legend_row");
    // With the Ignored policy a long title cannot make the row ask for more width than the drawer
    // has.
    EXPECT_EQ(row->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(row->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(drawer.legend_row("spot").value().sym->width(), LEGEND_SWATCH_W);
    QLabel* title = drawer.legend_row("<b>markup</b>").value().title;
    // Item names and labels are shown as typed, so a tag in them stays text.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), "<b>markup</b> label");
    EXPECT_EQ(drawer.legend_row("walls").value().readout, nullptr);  // empty value: no readout
    EXPECT_EQ(DrawerProbe::legend_modes(drawer).size(), 1u);
    QComboBox* combo = drawer.legend_row("pflip").value().mode;
    EXPECT_EQ(combo->currentText(), "Path");
    EXPECT_EQ(combo->objectName(), "drawer_legend_mode");
    EXPECT_EQ(combo->height(), 20);
    // The expected combo width is worked out from the drawer's own font: the widest option plus
    // 30, at least 56, rounded up. A widest text of 24.4 gives 54.4 and so 56, one of 30.2 gives
    // 60.2 and so 61.
    const QFontMetricsF fm(_drawer_font());
    double widest = 56;
    for (const char* o : {"Line", "Path", "Both"}) widest = std::max(widest, fm.horizontalAdvance(o) + 30);
    const int combo_w = static_cast<int>(std::ceil(widest));
    EXPECT_EQ(combo->width(), combo_w);
    // Rows without a combo reserve its room, so every readout ends at the same x.
    auto* spot_layout = static_cast<QHBoxLayout*>(row->layout());
    QLayoutItem* last = spot_layout->itemAt(spot_layout->count() - 1);
    ASSERT_NE(last->spacerItem(), nullptr);
    EXPECT_EQ(last->sizeHint().width(), combo_w + 4);
    drawer.resize(220, 400);
    drawer.show();
    // The readout positions are only final once the pending layout events have run.
    QCoreApplication::processEvents();
    // Gives the x of a readout's right edge in drawer coordinates, so that rows with and without a
    // combo can be compared directly.
    const auto right = [&](const char* name) {
        QLabel* v = drawer.legend_row(name).value().readout;
        return v->mapTo(&drawer, QPoint(v->width(), 0)).x();
    };
    EXPECT_EQ(right("spot"), right("pflip"));
    EXPECT_EQ(right("spot"), right("<b>markup</b>"));
    EXPECT_LE(drawer.width(), 220);
}

TEST_F(LegendTest, ModesMatchCapitalisedAndTheBuildEmitsNothing) {
    QSignalSpy modes(&drawer, &SettingsDrawer::legend_mode_changed);
    // The mode text is matched after capitalising, so "PATH" finds "Path" and "both" finds "Both".
    // A text that fits no option falls back to the first one, "Line".
    drawer.set_legend({item("a", "", "PATH"), item("b", "", "both"), item("c", "", "zzz")});
    EXPECT_EQ(drawer.legend_row("a").value().mode->currentText(), "Path");
    EXPECT_EQ(drawer.legend_row("b").value().mode->currentText(), "Both");
    EXPECT_EQ(drawer.legend_row("c").value().mode->currentText(), "Line");
    // Each build brings its own option list, and the one after this is back to the default three.
    drawer.set_legend({item("s", "--", "ribbon")}, {.mode_options = {"Pane", "Ribbon"}, .pinnable = false});
    EXPECT_EQ(drawer.legend_row("s").value().mode->currentText(), "Ribbon");
    // Filling a combo and choosing its entry changes its index, which would normally signal. The
    // build has to keep that quiet, or showing a legend would look like the user changing its
    // modes.
    EXPECT_EQ(modes.count(), 0);
    drawer.set_legend({item("a", "", "line")});
    drawer.legend_row("a").value().mode->setCurrentIndex(2);  // the user picks "Both"
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes.at(0).at(0).toString(), "a");
    // The signal carries the mode in lower case although the combo shows "Both".
    EXPECT_EQ(modes.at(0).at(1).toString(), "both");
}

TEST_F(LegendTest, ModesEnabledHoldsForLaterBuilds) {
    drawer.set_legend({item("a", "", "Line")});
    // The drawer remembers this setting beyond the combos that exist now: the next build applies
    // it to the row that stays and to the new one alike.
    drawer.set_legend_modes_enabled(false);
    EXPECT_FALSE(drawer.legend_row("a").value().mode->isEnabled());
    drawer.set_legend({item("a", "", "Line"), item("b", "", "Path")});
    EXPECT_FALSE(drawer.legend_row("a").value().mode->isEnabled());
    EXPECT_FALSE(drawer.legend_row("b").value().mode->isEnabled());
    drawer.set_legend_modes_enabled(true);
    EXPECT_TRUE(drawer.legend_row("b").value().mode->isEnabled());
}

TEST_F(LegendTest, ValueColumnFollowsTheWidestReadout) {
    const QFontMetricsF fm(_drawer_font());
    // The column is as wide as the widest readout plus 2, held between 34 and 106 and rounded up.
    // A text of 50.3 gives 52.3 and so 53, one of 20 gives 22 and so the floor of 34.
    const auto want = [&](const QString& widest) {
        return static_cast<int>(std::ceil(std::clamp(fm.horizontalAdvance(widest) + 2, 34.0, 106.0)));
    };
    drawer.set_legend({item("a", "1"), item("b", "2")});
    EXPECT_EQ(DrawerProbe::legend_value_w(drawer), 34);  // short texts: the floor
    drawer.set_legend_values({{"a", ""}, {"b", ""}});
    EXPECT_EQ(DrawerProbe::legend_value_w(drawer), 34);
    drawer.set_legend_values({{"a", "29309.56"}, {"b", "12%"}});
    EXPECT_EQ(DrawerProbe::legend_value_w(drawer), want("29309.56"));
    // The short "12%" gets the same width as the long number, because the column is shared by all
    // readouts.
    EXPECT_EQ(drawer.legend_row("b").value().readout->width(), DrawerProbe::legend_value_w(drawer));
    const std::string long_text(60, '8');
    // Only "a" is named here; rows that an update leaves out keep their text.
    drawer.set_legend_values({{"a", long_text}});
    EXPECT_EQ(DrawerProbe::legend_value_w(drawer), 106);  // capped; the label cuts the text
    // The width carries over to the next build and is refitted at its end.
    drawer.set_legend({item("a", "1")});
    EXPECT_EQ(DrawerProbe::legend_value_w(drawer), 34);
    drawer.set_legend({item("n")});  // no readout at all: the width stays
    EXPECT_EQ(DrawerProbe::legend_value_w(drawer), 34);
}

TEST_F(LegendTest, PerFrameValuesWithNothingChangedTouchNoWidget) {
    std::vector<LegendItem> items;
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 0; i < 16; ++i) {
        items.push_back(item("row" + std::to_string(i), "0.00"));
        values.emplace_back("row" + std::to_string(i), std::to_string(100 + i) + ".25");
    }
    // An update may name elements that have no row; such a name is skipped and costs no widget
    // write.
    values.emplace_back("not a row", "1");
    drawer.set_legend(items);
    // The first call does write the new texts and fit the column, so the baseline is taken after
    // it.
    drawer.set_legend_values(values);
    const auto writes = drawer.legend_widget_writes();
    const int width = DrawerProbe::legend_value_w(drawer);
    drawer.set_legend_values(values);
    EXPECT_EQ(drawer.legend_widget_writes(), writes);
    EXPECT_EQ(DrawerProbe::legend_value_w(drawer), width);
    // "7.5" is narrower than the text it replaces, but the other fifteen rows still hold the
    // column at its width. That leaves a single text to write.
    values[3].second = "7.5";
    drawer.set_legend_values(values);
    EXPECT_EQ(drawer.legend_widget_writes(), writes + 1);  // one text, the width unchanged
    EXPECT_EQ(drawer.legend_row("row3").value().readout->text(), "7.5");
}

TEST_F(LegendTest, RowPressesToggleAndTheComboKeepsItsOwn) {
    QSignalSpy toggled(&drawer, &SettingsDrawer::legend_toggled);
    drawer.set_legend({item("spot", "1", "Line")});
    drawer.show();
    // Any press on the row toggles it, with the right button as well as the left, and on a child
    // label as well as on the row itself.
    QTest::mouseClick(drawer.legend_row("spot").value().title, Qt::RightButton);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggled.at(0).at(0).toString(), "spot");
    EXPECT_FALSE(toggled.at(0).at(1).toBool());
    const std::string dim = get_theme_color("text_secondary");
    // A hidden element keeps its row, with title and readout dimmed; this is what lets the user
    // press it again to bring it back.
    EXPECT_EQ(drawer.legend_row("spot").value().title->styleSheet(), DrawerProbe::legend_label_qss(dim));
    EXPECT_EQ(drawer.legend_row("spot").value().readout->styleSheet(), DrawerProbe::legend_label_qss(dim));
    QTest::mouseClick(drawer.legend_row("spot").value().sym, Qt::LeftButton);
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_TRUE(toggled.at(1).at(1).toBool());
    // Shown again, the title returns to having no sheet of its own.
    EXPECT_TRUE(drawer.legend_row("spot").value().title->styleSheet().isEmpty());
    QComboBox* combo = drawer.legend_row("spot").value().mode;
    QTest::mousePress(combo, Qt::LeftButton);
    // The press opens the combo's popup, which has to be closed before the test goes on. The combo
    // handles the press itself, so it does not reach the row as a toggle.
    combo->hidePopup();
    EXPECT_EQ(toggled.count(), 2);
}

TEST_F(LegendTest, SetVisibleIsSilentAndANameOutsideTheBuildWaitsForIt) {
    QSignalSpy toggled(&drawer, &SettingsDrawer::legend_toggled);
    drawer.set_legend({item("a", "1")});
    drawer.set_legend_visible("a", false);
    EXPECT_FALSE(drawer.legend_row("a").value().title->styleSheet().isEmpty());
    // There is no row called "later" yet, so the state is only remembered under that name.
    drawer.set_legend_visible("later", false);
    EXPECT_EQ(DrawerProbe::legend_visible(drawer, "later"), false);
    auto later = item("later");
    later.visible = true;
    // Building writes each item's own visible field over the remembered state, so a caller that
    // wants an element to stay hidden has to say so in the item.
    drawer.set_legend({item("a", "1"), later});
    EXPECT_TRUE(drawer.legend_row("later").value().title->styleSheet().isEmpty());  // the item's own field
    EXPECT_EQ(toggled.count(), 0);
}

TEST_F(LegendTest, PinAndLabelsSettersNeverSignal) {
    QSignalSpy pinned(&drawer, &SettingsDrawer::legend_pin_toggled);
    QSignalSpy labels(&drawer, &SettingsDrawer::legend_labels_toggled);
    // The pin state is set before any button exists. The drawer holds it until the first build
    // creates the button and checks it.
    drawer.set_legend_pinned(true);
    // Only labelable is given, and the pin button appears all the same, so pinnable is on by
    // default.
    drawer.set_legend({item("a")}, {.labelable = true});
    ASSERT_NE(drawer.legend_pin_button(), nullptr);
    EXPECT_TRUE(drawer.legend_pin_button()->isChecked());
    EXPECT_EQ(drawer.legend_pin_button()->styleSheet().toStdString(), segmented_button_qss(true, false, 10, "0px 5px"));
    EXPECT_FALSE(drawer.legend_labels_button()->isChecked());
    drawer.set_legend_labels(true);
    EXPECT_TRUE(drawer.legend_labels_button()->isChecked());
    EXPECT_EQ(drawer.legend_labels_button()->styleSheet().toStdString(),
              segmented_button_qss(true, false, 10, "0px 5px"));
    drawer.set_legend_pinned(false);
    EXPECT_EQ(drawer.legend_pin_button()->styleSheet().toStdString(),
              segmented_button_qss(false, false, 10, "0px 5px"));
    // Everything so far went through setters or the build. If those signalled, a panel that
    // answers the signal by calling the setter would answer itself.
    EXPECT_EQ(pinned.count(), 0);
    EXPECT_EQ(labels.count(), 0);
    drawer.show();
    QTest::mouseClick(drawer.legend_pin_button(), Qt::LeftButton);
    ASSERT_EQ(pinned.count(), 1);
    EXPECT_TRUE(pinned.at(0).at(0).toBool());
    // The click changes the button's look at once, ahead of any answer from the panel.
    EXPECT_EQ(drawer.legend_pin_button()->styleSheet().toStdString(), segmented_button_qss(true, false, 10, "0px 5px"));
    EXPECT_FALSE(DrawerProbe::legend_pinned_state(drawer));  // only the setter changes the panel's state
}

TEST_F(LegendTest, GradientRowsAndReadoutColours) {
    const std::vector<std::string> levels{"#ff0000", "#00ff00", "#0000ff"};
    // A list of colours makes a gradient row. It has no single colour for its number, so the
    // readout uses the primary text colour, while a row with one colour shows its readout in that
    // colour.
    drawer.set_legend({item("iv", "20.1", std::nullopt, levels), item("spot", "5851.25")});
    const std::string primary = get_theme_color("text_primary");
    EXPECT_EQ(drawer.legend_row("iv").value().readout->styleSheet(), DrawerProbe::legend_label_qss(primary));
    EXPECT_EQ(drawer.legend_row("spot").value().readout->styleSheet(), DrawerProbe::legend_label_qss("#00ffb7"));
    QLabel* sym = drawer.legend_row("iv").value().sym;
    // The expected swatch is drawn at the label's own device pixel ratio; at another ratio the two
    // images would differ in size.
    EXPECT_EQ(image(sym->pixmap()), image(legend_line_pixmap(levels, SOLID, sym->devicePixelRatioF())));
    const auto writes = drawer.legend_widget_writes();
    // A colour given for the readout replaces the default one and leaves the gradient in the
    // swatch alone.
    drawer.set_legend_value_colors({{"iv", "#00ff00"}});
    EXPECT_EQ(drawer.legend_row("iv").value().readout->styleSheet(), DrawerProbe::legend_label_qss("#00ff00"));
    const auto after = drawer.legend_widget_writes();
    EXPECT_GT(after, writes);
    drawer.set_legend_value_colors({{"iv", "#00ff00"}});  // unchanged: nothing restyled
    EXPECT_EQ(drawer.legend_widget_writes(), after);
    drawer.set_legend_visible("iv", false);
    const std::string dim = get_theme_color("text_secondary");
    // Once hidden, the gradient swatch is drawn as a line in the one dim colour.
    EXPECT_EQ(image(sym->pixmap()), image(legend_line_pixmap(dim, SOLID, sym->devicePixelRatioF())));
    // Readout colours outlive a rebuild.
    drawer.set_legend({item("iv", "20.1", std::nullopt, levels)});
    EXPECT_EQ(drawer.legend_row("iv").value().readout->styleSheet(), DrawerProbe::legend_label_qss("#00ff00"));
}

TEST_F(LegendTest, AColourTextCannotAddStyleRules) {
    // The text begins like a colour but goes on to close the rule and open another. It is not a
    // valid colour as a whole, so the sheet falls back to the primary text colour, and the single
    // brace shows that no second rule got in.
    const QString sheet = DrawerProbe::legend_label_qss("#ff0000; } QWidget { background: red");
    EXPECT_EQ(sheet, DrawerProbe::legend_label_qss(get_theme_color("text_primary")));
    EXPECT_EQ(sheet.count('{'), 1);
    // Upper and lower case spell the same colour and give the same sheet, so a change of case
    // alone does not restyle a row.
    EXPECT_EQ(DrawerProbe::legend_label_qss("#00FFB7"), DrawerProbe::legend_label_qss("#00ffb7"));
}

TEST_F(LegendTest, StyleUpdatesRestyleOnlyRowsThatChanged) {
    drawer.set_legend({item("spot", "1")});
    const auto writes = drawer.legend_widget_writes();
    // The first entry repeats what the row already shows and the second names no row; neither
    // touches a widget.
    drawer.update_legend_styles({{"spot", {std::string("#00ffb7"), SOLID}}, {"unknown", {std::string("#ffffff"), SOLID}}});
    EXPECT_EQ(drawer.legend_widget_writes(), writes);
    // Colour and symbol change together here: the swatch is redrawn with both, the readout takes
    // the colour, and the title is left as it was.
    drawer.update_legend_styles({{"spot", {std::string("#ff8800"), DASH}}});
    QLabel* sym = drawer.legend_row("spot").value().sym;
    EXPECT_EQ(image(sym->pixmap()), image(legend_line_pixmap("#ff8800", DASH, sym->devicePixelRatioF())));
    EXPECT_EQ(drawer.legend_row("spot").value().readout->styleSheet(), DrawerProbe::legend_label_qss("#ff8800"));
    EXPECT_EQ(drawer.legend_row("spot").value().title->text(), "spot label");
}

TEST_F(LegendTest, ThemePassRecolorsHiddenRowsAndToggles) {
    drawer.set_legend({item("a", "1")}, {.pinnable = true});
    drawer.set_legend_visible("a", false);
    drawer.set_legend_pinned(true);
    // The drawer has to be visible for the theme pass to act at once; a closed one waits for its
    // next show.
    drawer.show();
    get_theme_manager().apply_theme("light");
    drawer.apply_theme();
    // Read after the switch, so the expected dim colour belongs to the light theme.
    const std::string dim = get_theme_color("text_secondary");
    EXPECT_EQ(drawer.legend_row("a").value().title->styleSheet(), DrawerProbe::legend_label_qss(dim));
    EXPECT_EQ(drawer.legend_pin_button()->styleSheet().toStdString(), segmented_button_qss(true, false, 10, "0px 5px"));
}

// A row whose element leaves goes off screen and out of the layout at once and waits, hidden, for
// its element: the same widget returns, with the looks a fresh build gives it even when the value
// column or the theme changed meanwhile. An element that returns asking for other cells gets a new
// row; the waiting one leaves the widget tree at once and is deleted later.
TEST_F(LegendTest, ALeavingRowWaitsHiddenForItsReturnAndOtherCellsReplaceIt) {
    drawer.set_legend({item("a", "1"), item("b", "2")});
    drawer.set_legend_visible("a", false);
    // A QPointer turns null when its widget is deleted, so the test can tell a row that waits from
    // one that is gone.
    QPointer<QWidget> old = drawer.legend_row("a").value().row;
    drawer.set_legend({item("b", "2")});
    ASSERT_FALSE(old.isNull());
    EXPECT_TRUE(old->isHidden());
    EXPECT_EQ(DrawerProbe::legend_layout(drawer)->count(), 1);
    EXPECT_EQ(drawer.legend_names(), std::vector<std::string>{"b"});
    EXPECT_FALSE(drawer.legend_row("a").has_value());
    // Meanwhile the value column widens and the theme changes.
    drawer.set_legend_values({{"b", "29309.56"}});
    drawer.show();
    get_theme_manager().apply_theme("light");
    drawer.apply_theme();

    const std::vector<LegendItem> back = {item("a", "1"), item("b", "29309.56")};
    drawer.set_legend(back);
    ASSERT_EQ(drawer.legend_row("a").value().row, old.data());
    EXPECT_FALSE(old->isHidden());
    const auto store = [](const std::string&, const DrawerValue& d) { return d; };
    SettingsDrawer fresh{store, [](const std::string&, const DrawerValue&) {}};
    // The new drawer gets the same visibility call before its build, so both drawers come to the
    // final items with the same state for "a".
    fresh.set_legend_visible("a", false);
    fresh.set_legend(back);
    const auto a = drawer.legend_row("a").value();
    const auto b = fresh.legend_row("a").value();
    EXPECT_EQ(a.visible, b.visible);
    EXPECT_EQ(image(a.sym->pixmap()), image(b.sym->pixmap()));
    EXPECT_EQ(a.title->styleSheet(), b.title->styleSheet());
    ASSERT_NE(a.readout, nullptr);
    EXPECT_EQ(a.readout->styleSheet(), b.readout->styleSheet());
    // Minimum and maximum are checked separately because a fixed width sets both; a stale one
    // would let the column go out of line.
    EXPECT_EQ(a.readout->minimumWidth(), DrawerProbe::legend_value_w(drawer));
    EXPECT_EQ(a.readout->maximumWidth(), DrawerProbe::legend_value_w(drawer));

    // The row leaves once more so that it is waiting when "a" comes back asking for a combo, which
    // it does not have.
    drawer.set_legend({item("b", "2")});
    drawer.set_legend({item("a", "1", "line"), item("b", "2")});  // now with a mode combo
    ASSERT_FALSE(old.isNull());
    EXPECT_EQ(old->parent(), nullptr);
    EXPECT_TRUE(old->isHidden());
    EXPECT_NE(drawer.legend_row("a").value().row, old.data());
    EXPECT_NE(drawer.legend_row("a").value().mode, nullptr);
    // A widget handed to deleteLater lives until its deferred delete event is delivered. Sending
    // those events by hand runs the deletion here, with no need to return to an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(DrawerProbe::legend_layout(drawer)->count(), 2);
}

// A rebuild rewrites in place the rows of elements that stay with the same cells and makes the
// others: whatever came before, the section ends as a drawer built fresh from the same items
// shows it, row by row and pixel by pixel, and the rebuild emits nothing.
TEST_F(LegendTest, ARebuildShowsWhatAFreshBuildShows) {
    using Items = std::vector<LegendItem>;
    // The four rows cover a readout alone, two with a combo, and one with neither, since an empty
    // value gives no readout.
    const Items full = {item("spot", "5851.25"), item("pflip", "5850", "PATH"), item("gtbr", "5860", "line"),
                        item("walls", "")};
    const Items no_gtbr = {full[0], full[1], full[3]};
    // Each edit reaches another part of a row: its label, its readout and with it the shared
    // column, its mode, its visibility, and last the set of cells itself.
    Items changed = full;
    changed[0].label = "Spot price";
    changed[0].value = "123456.75";  // a wider readout column
    changed[1].mode = "both";
    changed[2].visible = false;
    changed[3].value = "12";  // now with a readout
    // "pflip" stays by name but loses its combo, so its old row no longer has the right cells.
    const Items no_modes = {item("spot", "5851.25"), item("pflip", "5850"), item("walls", "")};
    const Items reordered = {full[3], full[1], full[0]};
    std::vector<LegendRebuildCase<Items>> cases = leave_and_return_cases(full, no_gtbr);
    cases.insert(cases.end(), {
                                  {"labels, values, modes, visibility and cells change", {full}, changed},
                                  {"no row has a mode any more", {full}, no_modes},
                                  {"modes come", {no_modes}, full},
                                  {"the order changes", {full}, reordered},
                              });
    const auto store = [](const std::string&, const DrawerValue& d) { return d; };
    const auto keep = [](const std::string&, const DrawerValue&) {};
    for (const auto& c : cases) {
        SettingsDrawer stepped{store, keep};
        QSignalSpy modes(&stepped, &SettingsDrawer::legend_mode_changed);
        QSignalSpy toggles(&stepped, &SettingsDrawer::legend_toggled);
        for (const Items& step : c.before) stepped.set_legend(step);
        // The spies were connected before the first step, so a signal from any of the builds would
        // be counted, not just one from the last.
        stepped.set_legend(c.after);
        SettingsDrawer fresh{store, keep};
        fresh.set_legend(c.after);
        // Replaced rows wait for their deferred delete; running it first means the checks and the
        // pictures below see only what is left.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(modes.count(), 0) << c.what;
        EXPECT_EQ(toggles.count(), 0) << c.what;

        // The names have to agree before the loop starts, because it takes each row's value
        // without checking that there is one.
        ASSERT_EQ(stepped.legend_names(), fresh.legend_names()) << c.what;
        QVBoxLayout* layout = DrawerProbe::legend_layout(stepped);
        ASSERT_EQ(layout->count(), static_cast<int>(c.after.size())) << c.what;
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            const std::string& name = c.after[i].name;
            const auto a = stepped.legend_row(name).value();
            const auto b = fresh.legend_row(name).value();
            // The layout position has to match the item's index. This is what catches a reused row
            // that was left in its old place when the order changed.
            EXPECT_EQ(layout->itemAt(static_cast<int>(i))->widget(), a.row) << c.what;
            EXPECT_EQ(a.title->text(), b.title->text()) << c.what;
            EXPECT_EQ(a.title->styleSheet(), b.title->styleSheet()) << c.what;
            // Whether both rows have a readout is settled first, so the texts are only read from
            // labels that exist.
            ASSERT_EQ(a.readout == nullptr, b.readout == nullptr) << c.what << " " << name;
            if (a.readout) {
                EXPECT_EQ(a.readout->text(), b.readout->text()) << c.what;
                EXPECT_EQ(a.readout->styleSheet(), b.readout->styleSheet()) << c.what;
            }
            ASSERT_EQ(a.mode == nullptr, b.mode == nullptr) << c.what << " " << name;
            if (a.mode) {
                EXPECT_EQ(a.mode->currentText(), b.mode->currentText()) << c.what;
            }
            // The count includes the spacers, so it also covers the room that a row without a
            // combo keeps free.
            EXPECT_EQ(a.row->layout()->count(), b.row->layout()->count()) << c.what << " " << name;
            EXPECT_EQ(a.visible, b.visible) << c.what;
        }
        for (SettingsDrawer* d : {&stepped, &fresh}) {
            // Both drawers are given the same size, without which the two pictures could not be
            // equal.
            d->resize(240, 400);
            d->show();
        }
        QCoreApplication::processEvents();
        // The picture covers what the cell checks leave out, such as swatches, spacing and the
        // order on screen.
        EXPECT_EQ(stepped.grab().toImage(), fresh.grab().toImage()) << c.what;
    }
}

// Remembered widths are the font's own measures, in whatever font is in use, and stay so once
// the memory has filled and been forgotten.
TEST(LegendTextWidths, GivesTheFontsOwnWidthsInTheFontInUse) {
    const QFont small = _drawer_font();
    QFont large = small;
    // A font whose size was set in points reports a pixel size of -1. Doubling that would be
    // meaningless, so 24 is used in that case.
    large.setPixelSize(small.pixelSize() > 0 ? small.pixelSize() * 2 : 24);
    LegendTextWidths widths(small);
    // The list has an empty text, which must measure as the font measures it, and one text twice.
    const std::vector<QString> texts = {"", "5851.25", "Charm Equilibrium", "Path", "\u2014\u2014", "5851.25"};
    // The small font comes back after the large one, so a width remembered for one font must not
    // be given out for the other.
    for (const QFont& font : {small, large, small}) {
        widths.use(font);
        const QFontMetricsF fm(font);
        for (const QString& t : texts) {
            EXPECT_EQ(widths.of(t), fm.horizontalAdvance(t)) << t.toStdString();
            // The second request can be answered from memory and must give exactly the same number
            // as the first.
            EXPECT_EQ(widths.of(t), fm.horizontalAdvance(t)) << t.toStdString() << " again";
        }
    }
    // If both fonts measured this text alike, a width left over from the wrong font would go
    // unnoticed above.
    ASSERT_NE(QFontMetricsF(large).horizontalAdvance("5851.25"), QFontMetricsF(small).horizontalAdvance("5851.25"));
    const QFontMetricsF fm(small);
    // Multiples of 7 are all different texts, so ten more than MAX_TEXTS is sure to run past the
    // limit and make the memory start over.
    for (qsizetype i = 0; i < LegendTextWidths::MAX_TEXTS + 10; ++i) {
        const QString t = QString::number(i * 7);
        EXPECT_EQ(widths.of(t), fm.horizontalAdvance(t)) << i;
    }
    // This text was measured before the memory filled up. It has to come out right again, whether
    // or not its old entry is still there.
    EXPECT_EQ(widths.of("Charm Equilibrium"), fm.horizontalAdvance("Charm Equilibrium"));
}

}  // namespace
}  // namespace pelko::test
