// The General page: the feed choice and its morph, the IBKR fields' clamping, the budget and
// multi-expiration rows, the key's reveal (one monkey key in both states); the chart-display rows
// and their previews, the bar-type segments, the theme chooser and its delegate, always on top;
// and Reset to Defaults with its answers, its failure and what it keeps.
#include <gtest/gtest.h>

#include <cmath>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>
#include <QWheelEvent>

#include "e2e/monkey_keys.h"
#include "gui/dialogs/settings_general_page.h"
#include "data/providers/gexbot/rest_client.h"
#include "gui/dialogs/settings_test_support.h"
#include "gui/sliders/wheel_slider.h"
#include "support/log_capture.h"

namespace pelko::test {
namespace {

// Works the General page's controls inside a real settings dialog and compares what a control
// shows, what a signal carries and what cfg() holds. The two interface checkboxes write to the
// store at once, while the port, feed and budget wait for on_save(). make() also refreshes the
// controls from the store; make(false) stops before that, so a test can look at the freshly built
// widgets or call prepare_for_show() itself. The reset tests queue their answer in script first,
// because the click runs the whole confirmation before it returns.
class GeneralPage : public SettingsTest {};

TEST_F(GeneralPage, AStoredGexbotFeedShowsOnlyTheKeyRowsAndPickingIbkrHintsApplyOnSave) {
    cfg().DATA_FEEDS.put("active_feed", "gexbot");
    auto& d = make();
    EXPECT_EQ(Probe::feed_btn_label(d)->text(), "GEXBOT");
    // The dialog is not shown in this test, so isVisible() would be false for both groups.
    // isHidden() tells which group was hidden on purpose.
    EXPECT_TRUE(Probe::ibkr_conn_widget(d)->isHidden());
    EXPECT_FALSE(Probe::gexbot_conn_widget(d)->isHidden());
    // The hint compares the choice with the stored feed: empty while they agree, "Applies on save"
    // after picking IBKR, and empty again once GEXBOT is picked back.
    EXPECT_EQ(Probe::feed_reconnect_hint(d)->text(), "");
    QMenu* menu = Probe::feed_menu(d);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "IBKR");
    menu->actions()[0]->trigger();
    EXPECT_EQ(Probe::selected_feed(d), "ibkr");
    EXPECT_FALSE(Probe::ibkr_conn_widget(d)->isHidden());
    EXPECT_TRUE(Probe::gexbot_conn_widget(d)->isHidden());
    EXPECT_EQ(Probe::feed_reconnect_hint(d)->text(), "Applies on save");
    menu->actions()[1]->trigger();
    EXPECT_EQ(Probe::feed_reconnect_hint(d)->text(), "");
    EXPECT_EQ(Probe::feed_button(d)->popupMode(), QToolButton::InstantPopup);
    // The button's face is made of child widgets. If one of them took mouse events, a click on it
    // would not reach the button and the menu would stay closed.
    for (QWidget* w : Probe::feed_button(d)->findChildren<QWidget*>())
        EXPECT_TRUE(w->testAttribute(Qt::WA_TransparentForMouseEvents)) << w->objectName().toStdString();
}

// Three stored values the controls cannot show: port 80 is raised to 1024, a budget of 200 is cut
// to 150, and the unknown feed "other" appears as IBKR.
TEST_F(GeneralPage, ControlsClampStoredValuesAndSaveStoresWhatTheyShow) {
    cfg().IBKR_CONFIG.put("port", 80);
    cfg().APP_SETTINGS.put("market_data_line_limit", 200);
    cfg().DATA_FEEDS.put("active_feed", "other");
    // Built but not yet refreshed, so the label still holds the raw 200 that the slider cannot
    // reach.
    auto& d = make(false);
    EXPECT_EQ(Probe::line_limit_value(d)->text(), "200");  // built from the stored number
    d.prepare_for_show();
    EXPECT_EQ(Probe::port_spin(d)->value(), 1024);
    EXPECT_EQ(Probe::line_limit_slider(d)->value(), 150);
    EXPECT_EQ(Probe::feed_btn_label(d)->text(), "IBKR");
    EXPECT_FALSE(Probe::ibkr_conn_widget(d)->isHidden());
    d.on_save();
    EXPECT_EQ(cfg().IBKR_CONFIG.value("port", 0), 1024);
    // Save stores the 150 on show although nobody moved the slider. A stored 0 is treated
    // differently: it stays 0 until the slider moves.
    EXPECT_EQ(cfg().APP_SETTINGS.value("market_data_line_limit", 0), 150);
    EXPECT_EQ(cfg().DATA_FEEDS.value("active_feed", std::string()), "other");
}

TEST_F(GeneralPage, TheBudgetWheelMovesOneLineAndWritesNothingUntilSave) {
    auto& d = make();
    WheelSlider* s = Probe::line_limit_slider(d);
    // An angle delta of 120 is one notch of an ordinary wheel. It must move the budget by one
    // line, from 100 to 101, and not by Qt's usual several steps for a notch.
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(s, &up);
    EXPECT_EQ(s->value(), 101);
    EXPECT_EQ(Probe::line_limit_value(d)->text(), "101");
    // The label already says 101 while the store still has 100, so a Cancel has nothing to undo.
    EXPECT_EQ(cfg().APP_SETTINGS.value("market_data_line_limit", 0), 100);
    d.on_cancel();
}

TEST_F(GeneralPage, MultiExpirationAndAlwaysOnTopWriteAtOnceAndLog) {
    auto& d = make();
    // Capturing starts after the dialog is filled, so the messages found below come from the
    // clicks and not from loading the page.
    LogCapture logs;
    Probe::multi_expiration_checkbox(d)->setChecked(true);
    EXPECT_TRUE(cfg().UI_SETTINGS.value("multi_expiration_enabled", false));
    EXPECT_TRUE(logs.contains("[SETTINGS] Multi-Expiration set to: True (takes effect on next connect)"));
    Probe::always_on_top_checkbox(d)->setChecked(true);
    EXPECT_TRUE(cfg().UI_SETTINGS.value("always_on_top", false));
    EXPECT_TRUE(logs.contains("[SETTINGS] Always on Top set to: True (will apply after dialog closes)"));
    // Save must keep the value that the click already wrote and not put the older snapshot back
    // over it.
    d.on_save();
    EXPECT_TRUE(cfg().UI_SETTINGS.value("always_on_top", false));
}

// The button's text flips between "Show" and "Hide", so a monkey key built from the text would
// count one button as two actions. The key is taken in the first state and compared after each
// click.
TEST_F(GeneralPage, TheKeyRevealTogglesEchoAndText) {
    auto& d = make();
    QPushButton* reveal = Probe::gexbot_key_reveal(d);
    EXPECT_EQ(Probe::gexbot_key_edit(d)->echoMode(), QLineEdit::Password);
    // The hint shows the prefix the feed itself puts in front of a bare key.
    EXPECT_EQ(Probe::gexbot_key_edit(d)->placeholderText().toStdString(), std::string(GEXBOT_KEY_PREFIX) + "...");
    // The monkey's name for it stays one action whichever word it shows.
    const std::string key = pelko_e2e::key_of(reveal);
    reveal->click();
    EXPECT_EQ(Probe::gexbot_key_edit(d)->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(reveal->text(), "Hide");
    EXPECT_EQ(pelko_e2e::key_of(reveal), key);
    reveal->click();
    EXPECT_EQ(reveal->text(), "Show");
    EXPECT_EQ(pelko_e2e::key_of(reveal), key);
    d.on_cancel();
}

TEST_F(GeneralPage, GridOpacityOpensAtTheNearestWholePercent) {
    struct Case {
        double stored;
        int position;
    };
    // 0.29 times 100 is slightly under 29 in floating point, so cutting off the fraction would
    // open the slider at 28. 0.57 gives 57 and is clamped to the slider's end at 50, and 0.005,
    // half a percent, goes up to 1.
    for (const Case c : {Case{0.1, 10}, Case{0.29, 29}, Case{0.57, 50}, Case{0.0, 0}, Case{0.005, 1}}) {
        EXPECT_EQ(std::clamp(settings_page::grid_alpha_position(c.stored), 0, 50), c.position) << c.stored;
    }
    cfg().CHART_SETTINGS.put("grid_alpha", 0.29);
    auto& d = make();
    EXPECT_EQ(Probe::grid_opacity_slider(d)->value(), 29);
    EXPECT_EQ(Probe::grid_opacity_value(d)->text(), "29%");
    // Saving without a touch must give back 0.29, so that opening and saving again and again does
    // not make the value drift.
    d.on_save();
    EXPECT_DOUBLE_EQ(cfg().CHART_SETTINGS.value("grid_alpha", 0.0), 0.29);
}

TEST_F(GeneralPage, ChartDisplayRowsPreviewWithTheirPayloads) {
    // With the key missing, the row must fall back to 60, which lies inside its range of 20 to
    // 100.
    cfg().CHART_SETTINGS.erase("bar_fill_pct");
    auto& d = make();
    EXPECT_EQ(Probe::line_thickness_value(d)->text(), "1px");
    EXPECT_EQ(Probe::bar_fill_slider(d)->value(), 60);
    EXPECT_EQ(Probe::bar_fill_slider(d)->minimum(), 20);
    EXPECT_EQ(Probe::bar_fill_slider(d)->maximum(), 100);
    QSignalSpy grid(&d, &pelko::SettingsDialog::grid_changed);
    QSignalSpy thick(&d, &pelko::SettingsDialog::line_thickness_changed);
    QSignalSpy fill(&d, &pelko::SettingsDialog::bar_fill_changed);
    // All three new positions differ from the opening ones. A Qt slider set to the value it
    // already has sends no change, and the counts below would be 0.
    Probe::grid_opacity_slider(d)->setValue(50);
    Probe::line_thickness_slider(d)->setValue(3);
    Probe::bar_fill_slider(d)->setValue(80);
    ASSERT_EQ(grid.count(), 1);
    EXPECT_DOUBLE_EQ(grid.at(0).at(0).toDouble(), 0.5);
    ASSERT_EQ(thick.count(), 1);
    EXPECT_EQ(thick.at(0).at(0).typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(thick.at(0).at(0).toDouble(), 3.0);
    EXPECT_EQ(Probe::line_thickness_value(d)->text(), "3px");
    ASSERT_EQ(fill.count(), 1);
    EXPECT_EQ(fill.at(0).at(0).toInt(), 80);
    EXPECT_EQ(Probe::bar_fill_value(d)->text(), "80%");
    d.on_cancel();
}

// The first segment is the plain bar and the second the rounded one, which is checked at the
// start.
TEST_F(GeneralPage, BarTypeSegmentsKeepOneCheckedAndEmitOnEveryClick) {
    auto& d = make();
    const auto& buttons = Probe::bar_type_buttons(d);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_TRUE(d.bar_type_is_rounded());
    QSignalSpy style(&d, &pelko::SettingsDialog::bar_style_changed);
    buttons[0].first->click();
    EXPECT_TRUE(buttons[0].first->isChecked());
    EXPECT_FALSE(buttons[1].first->isChecked());
    // A second click on the checked segment must not uncheck it, or no bar type would be chosen.
    // It still emits, which is why two signals are counted, the last one false.
    buttons[0].first->click();
    EXPECT_TRUE(buttons[0].first->isChecked());
    ASSERT_EQ(style.count(), 2);
    EXPECT_FALSE(style.at(1).at(0).toBool());
    EXPECT_FALSE(d.bar_type_is_rounded());
    d.on_cancel();
}

TEST_F(GeneralPage, TheThemeChooserIsSizedToItsWidestLabelAndUnknownIdsShowTheFirst) {
    cfg().UI_SETTINGS.put("theme", "no_such_theme");
    QSignalSpy* spy = nullptr;
    // The unknown id has to be handled while the chooser is being built, as prepare_for_show() is
    // not called here.
    auto& d = make(false);
    spy = new QSignalSpy(&d, &pelko::SettingsDialog::theme_changed);
    QComboBox* combo = Probe::theme_combo(d);
    // Counts the themes offered, so adding or removing one means changing this number.
    EXPECT_EQ(combo->count(), 8);
    EXPECT_EQ(combo->currentIndex(), 0);
    int widest = 0;
    const QFontMetrics fm(combo->font());
    for (int i = 0; i < combo->count(); ++i) widest = std::max(widest, fm.horizontalAdvance(combo->itemText(i)));
    // The width is fixed from the widest label plus 32 pixels, so it does not jump when a theme
    // with a shorter or longer name is picked.
    EXPECT_EQ(combo->width(), widest + 32);
    EXPECT_EQ(combo->maxVisibleItems(), 10);
    auto* delegate = qobject_cast<ComboBoxDelegate*>(combo->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // Rows in the open list are as high as the closed box. The check on sizeHint() confirms that
    // the view is given the same height, even with an empty style option.
    EXPECT_EQ(delegate->item_height(), combo->sizeHint().height());
    QStyleOptionViewItem option;
    EXPECT_EQ(delegate->sizeHint(option, combo->model()->index(0, 0)).height(), combo->sizeHint().height());
    EXPECT_EQ(spy->count(), 0);
    delete spy;
}

// ---------------------------------------------------------------- reset to defaults

class ResetToDefaults : public SettingsTest {};

TEST_F(ResetToDefaults, AnyAnswerButYesChangesNothing) {
    cfg().CHART_SETTINGS.put("grid_alpha", 0.3);
    // NoButton and Cancel must count as a refusal just as No does; a test for "not No" in the
    // dialog would let both of them reset.
    for (auto answer : {QMessageBox::No, QMessageBox::NoButton, QMessageBox::Cancel}) {
        auto& d = make();
        LogCapture logs;
        QSignalSpy done(&d, &pelko::SettingsDialog::factory_reset_done);
        QSignalSpy grid(&d, &pelko::SettingsDialog::grid_changed);
        // The script is shared by the three rounds, so the boxes of the last round are dropped
        // before this one is counted.
        script.messages.clear();
        script.answers = {answer};
        Probe::factory_reset_btn(d)->click();
        ASSERT_EQ(script.messages.size(), 1u);
        // With No as the default button, pressing Enter on the box does not reset anything.
        EXPECT_EQ(script.messages[0].default_button, QMessageBox::No);
        EXPECT_TRUE(script.messages[0].text.startsWith("This will reset the whole interface to its defaults:"));
        EXPECT_EQ(done.count(), 0);
        EXPECT_EQ(grid.count(), 0);
        // The request is logged after the confirmation, so a refused reset leaves no line that
        // claims one.
        EXPECT_FALSE(logs.contains("[SETTINGS] UI reset requested by user"));
        EXPECT_DOUBLE_EQ(cfg().CHART_SETTINGS.value("grid_alpha", 0.0), 0.3);
        d.on_cancel();
    }
}

// Settings of the connection are seeded next to settings of the interface, each away from its
// default, to show which side the reset touches.
TEST_F(ResetToDefaults, YesResetsTheInterfaceKeepsTheConnectionAndReannouncesInOrder) {
    cfg().IBKR_CONFIG.put("port", 4002);
    cfg().APP_SETTINGS.put("market_data_line_limit", 120);
    cfg().UI_SETTINGS.put("multi_expiration_enabled", true);
    cfg().UI_SETTINGS.put("always_on_top", true);
    cfg().CHART_SETTINGS.put("grid_alpha", 0.4);
    auto& d = make();
    std::vector<std::string> order;
    // These two signals have no arguments and share one member pointer type, so a loop can connect
    // them. The name is captured by value, because the loop variable is gone by the time the
    // signal fires.
    for (auto [sig, name] : std::initializer_list<std::pair<void (pelko::SettingsDialog::*)(), const char*>>{
             {&pelko::SettingsDialog::data_coloring_changed, "coloring"},
             {&pelko::SettingsDialog::factory_reset_done, "done"}})
        QObject::connect(&d, sig, &d, [&order, name] { order.push_back(name); });
    QObject::connect(&d, &pelko::SettingsDialog::theme_changed, &d, [&](const QString&) { order.push_back("theme"); });
    QObject::connect(&d, &pelko::SettingsDialog::grid_changed, &d, [&](double) { order.push_back("grid"); });
    QObject::connect(&d, &pelko::SettingsDialog::bar_fill_changed, &d, [&](int) { order.push_back("fill"); });
    LogCapture logs;
    Probe::client_id_spin(d)->setValue(42);  // unsaved: the refresh drops it
    script.answers = {QMessageBox::Yes};
    Probe::factory_reset_btn(d)->click();
    // The theme comes first, so the values announced after it land on the new theme, and "done"
    // comes last, when a listener can read a finished state. Thickness and bar style are not
    // recorded here, so their place in the order is not checked.
    EXPECT_EQ(order, (std::vector<std::string>{"theme", "grid", "fill", "coloring", "done"}));
    // Refilling the checkbox must not run its click handler, which would write the setting and log
    // a change the user did not make.
    EXPECT_FALSE(logs.contains("Multi-Expiration set to"));
    EXPECT_TRUE(logs.contains("[SETTINGS] UI reset requested by user"));
    EXPECT_EQ(Probe::grid_opacity_slider(d)->value(), 10);
    EXPECT_FALSE(Probe::always_on_top_checkbox(d)->isChecked());
    // Multi-expiration sits in the same store section as always on top, yet counts as a connection
    // setting and is kept while its neighbour is reset.
    EXPECT_TRUE(Probe::multi_expiration_checkbox(d)->isChecked());
    EXPECT_EQ(Probe::line_limit_slider(d)->value(), 120);
    EXPECT_EQ(Probe::port_spin(d)->value(), 4002);
    EXPECT_EQ(Probe::client_id_spin(d)->value(), 5);
    // The snapshot is taken again after the reset. With the old one, the Cancel below would switch
    // always on top back on.
    EXPECT_FALSE(Probe::original(d).always_on_top);
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[1].title, "Reset Complete");
    // A reset does not count as a save: the dialog stays open, its preview still runs, and later
    // edits can be cancelled.
    EXPECT_FALSE(Probe::saved(d));
    EXPECT_TRUE(cfg().in_preview());
    d.on_cancel();
    EXPECT_FALSE(cfg().UI_SETTINGS.value("always_on_top", true));  // the reset is not undone
}

TEST_F(ResetToDefaults, AMissingDefaultsFileShowsOnlyTheFailureBox) {
    // Removed before the dialog is built, so the reset has no defaults to read when the user says
    // Yes.
    std::filesystem::remove(sandbox.cfg.defaults_file());
    cfg().CHART_SETTINGS.put("grid_alpha", 0.4);
    auto& d = make();
    QSignalSpy done(&d, &pelko::SettingsDialog::factory_reset_done);
    QSignalSpy theme(&d, &pelko::SettingsDialog::theme_changed);
    script.answers = {QMessageBox::Yes};
    Probe::factory_reset_btn(d)->click();
    // The confirmation and the failure are the only two boxes; no "Reset Complete" may follow.
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[1].title, "Reset Failed");
    EXPECT_EQ(script.messages[1].icon, QMessageBox::Critical);
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(theme.count(), 0);
    // A failed reset must not move the baseline: the snapshot still has the 0.4 from before, so
    // Cancel returns to the user's own value.
    EXPECT_DOUBLE_EQ(Probe::original(d).grid_alpha, 0.4);
    d.on_cancel();
}

}  // namespace
}  // namespace pelko::test
