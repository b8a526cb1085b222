// The Appearance page: the grid of groups and rows as the registry lays it out, the swatches in
// the effective colours, the colour dialog's preview, OK and Cancel, a style change, the reset to
// the theme and what a Cancel of the whole dialog brings back.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>

#include "gui/appearance_registry.h"
#include "gui/dialogs/settings_appearance_page.h"
#include "gui/dialogs/settings_test_support.h"
#include "gui/widgets/color_picker.h"

namespace pelko::test {
namespace {

class AppearancePage : public SettingsTest {
protected:
    // Goes from the tab's page through its scroll area to the layout of the scrolled widget. The
    // cast gives null if that layout is not a grid, which the caller has to check.
    QGridLayout* grid(pelko::SettingsDialog& d) {
        QWidget* page = Probe::tab_widget(d)->widget(Probe::appearance_tab_index(d));
        auto* scroll = page->findChild<QScrollArea*>();
        return qobject_cast<QGridLayout*>(scroll->widget()->layout());
    }
};

TEST_F(AppearancePage, TheGridHoldsTheHeaderTheGroupBandsAndTheRowsWhereTheRegistrySays) {
    auto& d = make();
    QGridLayout* g = grid(d);
    ASSERT_NE(g, nullptr);
    // Yields null both for an empty cell and for a cell whose widget is not a label.
    auto label_at = [g](int row, int col) -> QLabel* {
        QLayoutItem* it = g->itemAtPosition(row, col);
        return it ? qobject_cast<QLabel*>(it->widget()) : nullptr;
    };
    ASSERT_NE(label_at(0, 0), nullptr);
    EXPECT_EQ(label_at(0, 0)->text(), "Item");
    EXPECT_EQ(label_at(0, 1)->text(), "Style");
    EXPECT_EQ(label_at(0, 2)->text(), "Color");
    // Row 0 is the header, and a blank row precedes each band but the first. The rows between
    // number 6, 4, 2, 4, 1, 3 and 9, which makes the 29 swatches expected below and puts the last
    // one in row 42.
    const std::vector<int> bands{1, 9, 15, 19, 25, 28, 33};
    for (std::size_t i = 0; i < bands.size(); ++i) {
        int found = 0;
        QString header;
        // The band and its header share the same cells, and itemAtPosition returns one item only,
        // so the whole layout is walked to find both.
        for (int k = 0; k < g->count(); ++k) {
            int r, c, rs, cs;
            g->getItemPosition(k, &r, &c, &rs, &cs);
            if (r != bands[i]) continue;
            EXPECT_EQ(cs, 3);
            QWidget* w = g->itemAt(k)->widget();
            const QString role = w->property("role").toString();
            if (role == "section-band") ++found;
            if (role == "section-header") {
                ++found;
                header = qobject_cast<QLabel*>(w)->text();
            }
        }
        EXPECT_EQ(found, 2) << "band row " << bands[i];
        EXPECT_EQ(header.toStdString(), ELEMENT_COLOR_GROUPS[i].label);
    }
    for (int empty : {8, 14, 18, 24, 27, 32}) EXPECT_EQ(g->itemAtPosition(empty, 0), nullptr) << empty;
    // The row after the last one takes the spare height, which keeps the rows above packed
    // together.
    EXPECT_EQ(g->rowStretch(43), 1);
    EXPECT_EQ(Probe::element_swatches(d).size(), 29u);
    EXPECT_EQ(Probe::element_combos(d).size(), 15u);
    // Spot Price (row 2) has a style; Positive (row 3) has none.
    EXPECT_NE(g->itemAtPosition(2, 1), nullptr);
    EXPECT_EQ(g->itemAtPosition(3, 1), nullptr);
    d.on_cancel();
}

TEST_F(AppearancePage, SwatchesShowTheEffectiveColourInTheThemeChrome) {
    // Set before the dialog is made, so the swatch has to pick it up while it is being built.
    cfg().CHART_SETTINGS.put("spot_line_color", "#102030");
    auto& d = make();
    const auto& sw = Probe::element_swatches(d);
    EXPECT_EQ(sw.at("spot_line_color")->styleSheet().toStdString(),
              settings_page::swatch_qss("#102030", get_theme_color("ui_panel_border"), get_theme_color("text_secondary")));
    // Nothing was set for this key here, so the swatch must show whatever chart_color resolves for
    // it.
    EXPECT_TRUE(sw.at("zero_gamma_color")->styleSheet().contains(QString::fromStdString(chart_color("zero_gamma_color"))));
    d.on_cancel();
}

TEST_F(AppearancePage, TheColourDialogPreviewsAndOkMarksBothKeys) {
    auto& d = make();
    QSignalSpy coloring(&d, &pelko::SettingsDialog::data_coloring_changed);
    // The callback stands in for the user while the colour dialog is open: it receives the dialog,
    // acts on it and returns its result.
    script.on_exec = [&](QDialog& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Element Color");
        auto* picker = dlg.findChild<HSVColorPicker*>();
        // The search is limited to direct children, so a slider nested inside the picker would not
        // be mistaken for the opacity one.
        auto* alpha = dlg.findChild<QSlider*>(QString(), Qt::FindDirectChildrenOnly);
        EXPECT_NE(picker, nullptr);
        // The alpha of 0x80 must not reach the settings: the colour is stored as "#112233", and
        // the opacity comes from the slider alone.
        if (picker) emit picker->colorChanged(QColor(0x11, 0x22, 0x33, 0x80));
        // Zero is the edge value: full transparency has to be stored as 0 and not be treated as
        // unset.
        if (alpha) alpha->setValue(0);
        return int(QDialog::Accepted);
    };
    Probe::open_color_picker(d, "spot_line_color", std::string("spot_line_alpha"));
    EXPECT_EQ(cfg().CHART_SETTINGS.value("spot_line_color", std::string()), "#112233");
    EXPECT_EQ(cfg().CHART_SETTINGS.get("spot_line_alpha"), Json(0));
    // Two edits, colour and opacity, make two announcements, which leaves no room for a third on
    // OK.
    EXPECT_EQ(coloring.count(), 2);
    EXPECT_TRUE(appearance_overrides().count("spot_line_color"));
    EXPECT_TRUE(appearance_overrides().count("spot_line_alpha"));
    EXPECT_TRUE(Probe::element_swatches(d).at("spot_line_color")->styleSheet().contains("#112233"));
    d.on_cancel();
    // Cancelling the whole settings dialog withdraws the marks too, even though the colour dialog
    // was accepted.
    EXPECT_FALSE(appearance_overrides().count("spot_line_color"));
}

TEST_F(AppearancePage, CancellingTheColourDialogRestoresBothStartingValuesOnly) {
    cfg().CHART_SETTINGS.put("spot_line_alpha", 200);
    auto& d = make();
    // Written after the dialog opened. If cancelling the colour dialog put back all the settings,
    // this edit would be lost, so only the two keys of its own row may be restored.
    cfg().CHART_SETTINGS.put("gtbr_color", "#445566");  // another row's edit of this showing
    const std::string start = chart_color("spot_line_color");
    QSignalSpy coloring(&d, &pelko::SettingsDialog::data_coloring_changed);
    script.on_exec = [&](QDialog& dlg) {
        auto* picker = dlg.findChild<HSVColorPicker*>();
        if (picker) emit picker->colorChanged(QColor("#ff0000"));
        return int(QDialog::Rejected);
    };
    Probe::open_color_picker(d, "spot_line_color", std::string("spot_line_alpha"));
    EXPECT_EQ(cfg().CHART_SETTINGS.value("spot_line_color", std::string()), start);
    EXPECT_EQ(cfg().CHART_SETTINGS.value("spot_line_alpha", 0), 200);
    EXPECT_EQ(cfg().CHART_SETTINGS.value("gtbr_color", std::string()), "#445566");
    // One for the preview and one for the restore, so that views which followed the preview also
    // follow it back.
    EXPECT_EQ(coloring.count(), 2);
    EXPECT_FALSE(appearance_overrides().count("spot_line_color"));
    // A row without an opacity key: no opacity row, and OK marks the colour key alone.
    script.on_exec = [&](QDialog& dlg) {
        EXPECT_EQ(dlg.findChild<QSlider*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
        return int(QDialog::Accepted);
    };
    Probe::open_color_picker(d, "metric_normal_color", std::nullopt);
    // OK marks the key although no colour was picked: accepting is what counts, not a change.
    EXPECT_TRUE(appearance_overrides().count("metric_normal_color"));
    d.on_cancel();
}

TEST_F(AppearancePage, AStyleChangeWritesAndMarksAtOnceAndCancelTakesItBack) {
    auto& d = make();
    QComboBox* combo = Probe::element_combos(d).at("spot_line_style");
    QSignalSpy coloring(&d, &pelko::SettingsDialog::data_coloring_changed);
    // The change is announced only if the text differs, so the test relies on "dash" not being the
    // style at the start.
    combo->setCurrentText("dash");
    EXPECT_EQ(cfg().CHART_SETTINGS.value("spot_line_style", std::string()), "dash");
    EXPECT_TRUE(appearance_overrides().count("spot_line_style"));
    EXPECT_EQ(coloring.count(), 1);
    d.on_cancel();
    EXPECT_FALSE(appearance_overrides().count("spot_line_style"));
    // The same dialog and combo are used again, so the widgets must be seeded anew from the
    // restored settings or the combo would still read "dash".
    d.prepare_for_show();
    EXPECT_EQ(combo->currentText(), QString::fromStdString(settings_page::current_style("spot_line_style")));
    d.on_cancel();
}

TEST_F(AppearancePage, ResetColoursToThemeRewritesEverythingAndCancelBringsItBack) {
    cfg().CHART_SETTINGS.put("spot_line_color", "#010203");
    cfg().CHART_SETTINGS.put("zero_gamma_style", "dot");
    // Both keys are marked first; otherwise the check that the overrides are empty after the reset
    // would pass without the reset doing anything.
    mark_appearance_override({std::optional<std::string_view>("spot_line_color"),
                              std::optional<std::string_view>("zero_gamma_style")});
    // Taken after the edits and before the dialog exists, so it is the state a Cancel has to
    // return to, compared over all chart settings.
    const auto before = cfg().CHART_SETTINGS.snapshot();
    auto& d = make();
    QSignalSpy coloring(&d, &pelko::SettingsDialog::data_coloring_changed);
    Probe::reset_colors_btn(d)->click();
    // The reset rewrites many keys but announces them once, not once per key.
    EXPECT_EQ(coloring.count(), 1);
    EXPECT_TRUE(appearance_overrides().empty());
    EXPECT_NE(cfg().CHART_SETTINGS.value("spot_line_color", std::string()), "#010203");
    EXPECT_EQ(Probe::element_combos(d).at("zero_gamma_style")->currentText().toStdString(),
              settings_page::current_style("zero_gamma_style"));
    EXPECT_TRUE(appearance_overrides().empty());  // re-seeding recorded nothing
    d.on_cancel();
    EXPECT_EQ(cfg().CHART_SETTINGS.snapshot(), before);
}

TEST_F(AppearancePage, CurrentStyleAndAlphaFallBackForUnusableValues) {
    // A style outside the known ones reads as "solid". An opacity of 999 reads as 255, as does one
    // that is not a number, and keys the registry does not know get the same two defaults.
    cfg().CHART_SETTINGS.put("spot_line_style", "wavy");
    cfg().CHART_SETTINGS.put("spot_line_alpha", 999);
    EXPECT_EQ(settings_page::current_style("spot_line_style"), "solid");
    EXPECT_EQ(settings_page::current_alpha("spot_line_alpha"), 255);
    cfg().CHART_SETTINGS.put("spot_line_alpha", "x");
    EXPECT_EQ(settings_page::current_alpha("spot_line_alpha"), 255);
    EXPECT_EQ(settings_page::current_style("not_a_registry_key"), "solid");
    EXPECT_EQ(settings_page::current_alpha("not_a_registry_key"), 255);
}

}  // namespace
}  // namespace pelko::test
