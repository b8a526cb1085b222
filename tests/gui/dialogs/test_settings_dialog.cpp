// The dialog as a whole: the snapshot, Save (every value, the committed preview, the payload and
// the feed announcement, the budget that was never moved, a refused key), the three rejections
// and their rollback, a reset followed by Cancel, a write that throws, and a theme round trip
// that keeps a colour edit; then the chrome: the tab bar's base line with its gap under the
// selected tab, the one painter, the reset button's visibility and the height re-fit.
#include <gtest/gtest.h>

#include <sstream>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include "gui/dialogs/settings_test_support.h"
#include "gui/sliders/wheel_slider.h"
#include "support/log_capture.h"

namespace pelko::test {
namespace {

// Puts the settings dialog through whole showings: the usual test seeds the store, builds the
// dialog with make(), changes widgets through Probe, ends with on_save() or a rejection, then
// reads the store and the recorded signals. Seeds must come before make(), which takes the
// snapshot that a rollback returns to. Message boxes and child dialogs are answered by script, so
// an answer has to be queued before the call that needs it. The fixture shares its name with the
// class under test, which is why the tests spell the dialog pelko::SettingsDialog.
class SettingsDialog : public SettingsTest {};

// The chart section as the rollback leaves it: the baseline, plus what the owner writes when the
// four chart-display values are announced again (the snapshot's, on this store's defaults).
Json with_reannounced(Json chart) {
    // The argument is a copy, so the caller's baseline stays as taken. The four keys are set
    // whether or not the baseline had them; comparing with the bare baseline would fail on a store
    // that lacked one.
    chart["grid_alpha"] = 0.1;
    chart["bar_rounded_caps"] = true;
    chart["line_thickness"] = 1.0;
    chart["bar_fill_pct"] = 60;
    return chart;
}

// The edits cover both kinds of value: the key, client id and port wait in their widgets for Save,
// while the grid slider and the colour go through the preview that Save commits.
TEST_F(SettingsDialog, SaveWritesEveryValueCommitsThePreviewAndAnnouncesANewFeed) {
    sandbox.cfg.secrets->entries["gexbot_api_key"] = "old";
    auto& d = make();
    EXPECT_EQ(Probe::original(d).gexbot_api_key.value, "old");
    std::vector<SavedSettings> saved;
    // The payload is copied in the slot, so its fields can still be compared after on_save() has
    // returned and the dialog has dropped its own key.
    QObject::connect(&d, &pelko::SettingsDialog::settings_saved, &d,
                     [&](const SavedSettings& s) { saved.push_back(s); });
    QSignalSpy feed(&d, &pelko::SettingsDialog::feed_changed);
    Probe::set_feed(d, "gexbot");
    // The spaces are part of the test: the vault and the payload must both end up with "gb_new",
    // trimmed.
    Probe::gexbot_key_edit(d)->setText("  gb_new  ");
    Probe::client_id_spin(d)->setValue(9);
    Probe::port_spin(d)->setValue(4002);
    // Slider positions are whole percents, so 29 must come back as a stored alpha of 0.29.
    Probe::grid_opacity_slider(d)->setValue(29);
    cfg().CHART_SETTINGS.put("spot_line_color", "#123456");  // an appearance edit under the preview
    d.on_save();

    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(cfg().in_preview());
    EXPECT_EQ(cfg().DATA_FEEDS.value("active_feed", std::string()), "gexbot");
    EXPECT_EQ(sandbox.cfg.secrets->entries["gexbot_api_key"], "gb_new");
    EXPECT_EQ(cfg().IBKR_CONFIG.value("client_id", 0), 9);
    EXPECT_EQ(cfg().IBKR_CONFIG.value("port", 0), 4002);
    EXPECT_DOUBLE_EQ(cfg().CHART_SETTINGS.value("grid_alpha", 0.0), 0.29);
    EXPECT_EQ(cfg().CHART_SETTINGS.value("spot_line_color", std::string()), "#123456");
    // No line here touches the retention, so Save has to leave it at 5. The fallback of -1 makes a
    // missing key fail instead of passing by chance.
    EXPECT_EQ(cfg().HISTORY_SETTINGS.value("retention_days", -1), 5);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].gexbot_api_key.value, "gb_new");
    EXPECT_DOUBLE_EQ(saved[0].grid_opacity, 0.29);
    EXPECT_EQ(saved[0].theme, "tallmere");
    ASSERT_EQ(feed.count(), 1);
    EXPECT_EQ(feed.at(0).at(0).toString(), "gexbot");
    // The key never prints, and the snapshot lets it go when the dialog closes.
    std::ostringstream os;
    os << saved[0].gexbot_api_key;
    EXPECT_EQ(os.str(), "***");
    EXPECT_TRUE(Probe::original(d).gexbot_api_key.empty());
    EXPECT_TRUE(script.messages.empty());
}

// A stored 0 means no limit and has no position on the slider, which rests at 50 while the label
// says "Unlimited". If Save wrote the position of an unmoved slider, the 0 would silently become a
// cap of 50.
TEST_F(SettingsDialog, AnUnlimitedBudgetSurvivesAnUnrelatedSaveAndAMovedSliderIsStored) {
    cfg().APP_SETTINGS.put("market_data_line_limit", 0);
    auto& d = make();
    EXPECT_EQ(Probe::line_limit_slider(d)->value(), 50);
    EXPECT_EQ(Probe::line_limit_value(d)->text(), "Unlimited");
    QSignalSpy feed(&d, &pelko::SettingsDialog::feed_changed);
    d.on_save();
    // The fallback is -1 because 0 is the expected value; with a fallback of 0 a lost key would
    // look like a kept one.
    EXPECT_EQ(cfg().APP_SETTINGS.value("market_data_line_limit", -1), 0);
    EXPECT_EQ(feed.count(), 0);

    // The first save closed the showing, so the same dialog is prepared again before the second
    // edit. This time the slider moves, and its 120 replaces the 0.
    d.prepare_for_show();
    Probe::line_limit_slider(d)->setValue(120);
    d.on_save();
    EXPECT_EQ(cfg().APP_SETTINGS.value("market_data_line_limit", -1), 120);
}

TEST_F(SettingsDialog, ARefusedKeyIsKeptForTheSessionAndTheUserIsWarned) {
    // A refused write is reported and does not throw, so Save still finishes as Accepted with one
    // warning box, and get_gexbot_key() hands out the typed key. A throwing vault, tested further
    // down, ends in a rejection instead.
    sandbox.cfg.secrets->refuse = true;
    auto& d = make();
    Probe::gexbot_key_edit(d)->setText("gb_refused");
    d.on_save();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(script.messages[0].text.contains("kept for this session only")) << script.messages[0].text.toStdString();
    EXPECT_EQ(cfg().get_gexbot_key(), "gb_refused");
}

// Cancel calls the slot directly; Escape and Close reach the rejection through Qt's own event
// handling, so an override that misses one of those paths shows up as a single failing case.
enum class Way { Cancel, Escape, Close };

class SettingsDialogRejection : public SettingsTest, public ::testing::WithParamInterface<Way> {};

TEST_P(SettingsDialogRejection, RollsBackReannouncesAndWritesTheLiveKeysBack) {
    auto& d = make();
    // The dialog announces chart values by signal and the owner stores them. Without this wiring
    // the announcements of the rollback would leave no trace in the chart section.
    wire_like_owner(d);
    // Taken before the first edit, so it holds the values that the rejection must restore.
    const auto chart_before = cfg().CHART_SETTINGS.snapshot();
    Probe::grid_opacity_slider(d)->setValue(40);
    Probe::always_on_top_checkbox(d)->setChecked(true);
    Probe::multi_expiration_checkbox(d)->setChecked(true);
    Probe::snapshot_interval_combo(d)->setCurrentIndex(2);
    // The checkbox has already written to the store, outside the chart section. The rejection must
    // therefore write the old value back, which the checks after it look for.
    EXPECT_TRUE(cfg().UI_SETTINGS.value("always_on_top", false));
    // The spies start after the edits, so their counts cover the rollback alone and not the signal
    // that moving the slider to 40 sent.
    QSignalSpy grid(&d, &pelko::SettingsDialog::grid_changed);
    QSignalSpy coloring(&d, &pelko::SettingsDialog::data_coloring_changed);
    QSignalSpy theme(&d, &pelko::SettingsDialog::theme_changed);
    if (GetParam() == Way::Cancel) {
        d.on_cancel();
    } else {
        // QDialog turns a close event into reject() only while it is visible, so the dialog must
        // be shown before close() can test anything.
        d.show();
        if (GetParam() == Way::Escape) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&d, &esc);
        } else {
            d.close();
        }
    }
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(cfg().in_preview());
    EXPECT_EQ(cfg().CHART_SETTINGS.snapshot(), with_reannounced(chart_before));
    ASSERT_EQ(grid.count(), 1);
    EXPECT_DOUBLE_EQ(grid.at(0).at(0).toDouble(), 0.1);
    EXPECT_EQ(coloring.count(), 1);
    // The theme was not changed in this showing, so the rollback has no reason to announce one.
    EXPECT_EQ(theme.count(), 0);
    // The fallback is the opposite of the expected value, so a key that was removed rather than
    // restored fails here. The next line does the same.
    EXPECT_FALSE(cfg().UI_SETTINGS.value("always_on_top", true));
    EXPECT_FALSE(cfg().UI_SETTINGS.value("multi_expiration_enabled", true));
    EXPECT_EQ(cfg().HISTORY_SETTINGS.value("snapshot_interval_seconds", 0), 10);
    EXPECT_TRUE(Probe::original(d).gexbot_api_key.empty());
}

// The cases run as SettingsDialog/SettingsDialogRejection with the suffixes /0 for Cancel, /1 for
// Escape and /2 for Close. Reordering the values renumbers them.
INSTANTIATE_TEST_SUITE_P(SettingsDialog, SettingsDialogRejection, ::testing::Values(Way::Cancel, Way::Escape, Way::Close));

// A confirmed reset becomes the new baseline. The alpha goes from 0.3 to the default 0.1 by the
// reset, then to 0.45 by the slider, and Cancel must stop at 0.1 and not go back to 0.3.
TEST_F(SettingsDialog, ResetThenCancelKeepsTheResetAndUndoesOnlyLaterChanges) {
    cfg().CHART_SETTINGS.put("grid_alpha", 0.3);
    cfg().CHART_SETTINGS.put("spot_line_color", "#abcdef");
    auto& d = make();
    wire_like_owner(d);
    // Queued before the click, because the confirmation box is answered while click() is still
    // running.
    script.answers = {QMessageBox::Yes};
    Probe::factory_reset_btn(d)->click();
    EXPECT_EQ(Probe::grid_opacity_slider(d)->value(), 10);
    Probe::grid_opacity_slider(d)->setValue(45);
    d.on_cancel();
    EXPECT_DOUBLE_EQ(cfg().CHART_SETTINGS.value("grid_alpha", 0.0), 0.1);
    // Compared with the old edit rather than a fixed colour, so the test does not depend on which
    // default the reset brings.
    EXPECT_NE(cfg().CHART_SETTINGS.value("spot_line_color", std::string()), "#abcdef");
}

// A vault that fails hard: the key's write throws in the middle of Save.
class ThrowingSecrets final : public ConfigSecrets {
public:
    // Reading has to work, with no key found, so that the dialog can open and the failure comes
    // from Save alone.
    std::optional<std::string> get_secret(std::string_view) override { return std::nullopt; }
    bool set_secret(std::string_view, std::string_view) override { throw std::runtime_error("vault gone"); }
};

// The dialog is built by hand because it needs a store whose vault throws. That store is installed
// as the global one for the length of the inner block, over the sandbox's own directories.
TEST_F(SettingsDialog, AWriteThatThrowsClosesAsRejectedWithTheChartRolledBack) {
    ConfigManagerOptions o;
    o.config_dir = sandbox.cfg.config_dir;
    o.resource_dir = sandbox.cfg.resource_dir;
    o.secrets = std::make_shared<ThrowingSecrets>();
    ConfigManager store(o);
    ConfigManager* previous = set_config_manager(&store);
    {
        LogCapture logs;
        // The seam sends message boxes to the script, as a box that really opened would block the
        // test.
        pelko::SettingsDialog d(nullptr, [&] {
            SettingsDialogOptions so;
            so.seam = script.seam();
            return so;
        }());
        // This dialog does not come from make(), so the showing has to be prepared here: that
        // starts the preview and takes the snapshot which the failed save falls back to.
        d.prepare_for_show();
        wire_like_owner(d);
        const auto before = store.CHART_SETTINGS.snapshot();
        Probe::grid_opacity_slider(d)->setValue(33);
        int saved = 0;
        QObject::connect(&d, &pelko::SettingsDialog::settings_saved, &d, [&](const SavedSettings&) { ++saved; });
        d.on_save();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        // settings_saved must not go out for a failed save, or listeners would act on values that
        // were rolled back.
        EXPECT_EQ(saved, 0);
        EXPECT_FALSE(store.in_preview());
        EXPECT_EQ(store.CHART_SETTINGS.snapshot(), with_reannounced(before));
        EXPECT_TRUE(logs.contains("Failed to save settings: vault gone"));
    }
    // Runs after the inner block has destroyed the dialog, which uses the global store until then,
    // and before the local store itself goes out of scope.
    set_config_manager(previous);
}

TEST_F(SettingsDialog, AThemeRoundTripKeepsAColourEditOfThisShowing) {
    auto& d = make();
    wire_like_owner(d);
    // Stands in for the modal picker: it leaves the colour in the store as a preview would and
    // reports that the user accepted.
    script.on_exec = [&](QDialog&) {
        cfg().CHART_SETTINGS.put("spot_line_color", "#112233");  // what the picker's preview writes
        return int(QDialog::Accepted);
    };
    Probe::open_color_picker(d, "spot_line_color", std::string("spot_line_alpha"));
    Probe::grid_opacity_slider(d)->setValue(25);
    QSignalSpy grid(&d, &pelko::SettingsDialog::grid_changed);
    QComboBox* combo = Probe::theme_combo(d);
    // Themes are looked up by their id in the item data, so the visible labels may change without
    // touching this test.
    combo->setCurrentIndex(combo->findData("light"));
    EXPECT_EQ(cfg().CHART_SETTINGS.value("spot_line_color", std::string()), "#112233");  // an override
    combo->setCurrentIndex(combo->findData("tallmere"));
    EXPECT_EQ(cfg().CHART_SETTINGS.value("spot_line_color", std::string()), "#112233");
    // One accepted pick records both the colour and the alpha key it was opened with, although
    // only the colour was written.
    EXPECT_TRUE(appearance_overrides().count("spot_line_color"));
    EXPECT_TRUE(appearance_overrides().count("spot_line_alpha"));
    // The chart-display previews follow the sliders again, not the baseline the refill brought.
    ASSERT_GE(grid.count(), 1);
    EXPECT_DOUBLE_EQ(grid.at(grid.count() - 1).at(0).toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(cfg().CHART_SETTINGS.value("grid_alpha", 0.0), 0.25);
    d.on_save();
    EXPECT_EQ(cfg().CHART_SETTINGS.value("spot_line_color", std::string()), "#112233");
}

// Cancel drops the unsaved 77, and the next showing starts from the stored 5 with the key hidden
// again. The chosen tab is the one thing that survives between showings.
TEST_F(SettingsDialog, ReopeningShowsTheStoredValuesAndMasksTheKey) {
    auto& d = make();
    Probe::client_id_spin(d)->setValue(77);
    Probe::gexbot_key_reveal(d)->setChecked(true);
    EXPECT_EQ(Probe::gexbot_key_edit(d)->echoMode(), QLineEdit::Normal);
    Probe::tab_widget(d)->setCurrentIndex(2);
    d.on_cancel();
    d.prepare_for_show();
    EXPECT_EQ(Probe::client_id_spin(d)->value(), 5);
    EXPECT_EQ(Probe::gexbot_key_edit(d)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Probe::gexbot_key_reveal(d)->text(), "Show");
    EXPECT_EQ(Probe::tab_widget(d)->currentIndex(), 2);
}

// ---------------------------------------------------------------- chrome

class SettingsChrome : public SettingsTest {};

// The image starts transparent, so a pixel that nobody painted cannot pass for a border or
// background colour. render() draws child widgets too, and the image has the bar's size, so widget
// coordinates can be used as pixel positions.
QImage paint_bar(QTabBar* bar) {
    QImage img(bar->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    bar->render(&img);
    return img;
}

TEST_F(SettingsChrome, TheBaseLineLeavesAGapUnderTheSelectedTab) {
    auto& d = make();
    QTabBar* bar = Probe::tab_widget(d)->tabBar();
    // The bar needs its laid-out geometry before tabRect() and the bar's height can be used to
    // pick pixels.
    d.show();
    const QColor border(QString::fromStdString(get_theme_color("ui_panel_border")));
    const QColor ground(QString::fromStdString(get_theme_color("bg_main")));
    for (int sel : {0, 1}) {
        Probe::tab_widget(d)->setCurrentIndex(sel);
        const QImage img = paint_bar(bar);
        const int yb = bar->height() - 1;
        const QRect tr = bar->tabRect(sel);
        // The sample must lie beside the selected tab. The first tab has nothing to its left, so
        // the test looks 10 pixels to its right; for the second it looks 10 pixels left, under the
        // first tab.
        const int outside = sel == 0 ? tr.right() + 10 : tr.left() - 10;
        EXPECT_EQ(img.pixelColor(outside, yb), border) << "sel " << sel;
        EXPECT_EQ(img.pixelColor(tr.center().x(), yb), ground) << "sel " << sel;
        EXPECT_EQ(img.pixelColor(tr.center().x(), 1), border) << "the closed top edge, sel " << sel;
    }
    d.on_cancel();
}

TEST_F(SettingsChrome, OnePainterTheResetButtonOnAppearanceOnlyAndAStableHeight) {
    auto& d = make();
    auto* painter = Probe::tabbar_painter(d);
    ASSERT_NE(painter, nullptr);
    // Styling runs again on later refreshes, so it must reuse the existing painter. A second one
    // would draw the same lines over the first.
    Probe::style_tabs(d);
    Probe::style_tabs(d);
    EXPECT_EQ(Probe::tabbar_painter(d), painter);
    EXPECT_EQ(d.width(), 450);
    d.show();
    QCoreApplication::processEvents();  // the refit the refresh scheduled
    const int fitted = d.height();
    QTabWidget* tw = Probe::tab_widget(d);
    for (int i = 0; i < tw->count(); ++i) {
        tw->setCurrentIndex(i);
        EXPECT_EQ(Probe::reset_colors_btn(d)->isVisible(), i == Probe::appearance_tab_index(d)) << i;
    }
    tw->setCurrentIndex(0);
    const int h = d.height();
    // Visiting every page changes nothing: the height holds, and it leaves room for the tallest page.
    EXPECT_EQ(h, fitted);
    EXPECT_GE(h, Probe::content_height(d));
    // Measuring must leave no mark: two calls in a row agree, and the current tab checked next is
    // still the first.
    EXPECT_EQ(Probe::content_height(d), Probe::content_height(d));
    EXPECT_EQ(tw->currentIndex(), 0);
    EXPECT_FALSE(Probe::reset_colors_btn(d)->isVisible());
    d.on_cancel();
}

TEST_F(SettingsChrome, AFeedSwitchRefitsTheHeightOnTheNextTurnWithTheWidthKept) {
    auto& d = make();
    d.show();
    QCoreApplication::processEvents();
    const int before = d.height();
    Probe::set_feed(d, "gexbot");
    // An immediate refit would measure layouts that have not yet reacted to the swapped connection
    // rows.
    EXPECT_EQ(d.height(), before);  // not yet: the layouts see the change on the next turn
    QCoreApplication::processEvents();
    EXPECT_EQ(d.width(), 450);
    EXPECT_EQ(d.height(), Probe::content_height(d));
    d.on_cancel();
}

TEST_F(SettingsChrome, AThemeSwitchRestylesTheComputedColours) {
    auto& d = make();
    // The theme is applied through the manager and not the chooser, so the dialog has to follow a
    // change it did not start. The expected border is read afterwards, from the new theme.
    get_theme_manager().apply_theme("light");
    const std::string border = get_theme_color("ui_panel_border");
    const auto* swatch = Probe::element_swatches(d).at("spot_line_color");
    EXPECT_TRUE(swatch->styleSheet().contains(QString::fromStdString(border)));
    EXPECT_TRUE(Probe::storage_summary_label(d)->styleSheet().contains(
        QString::fromStdString(get_theme_color("accent_success"))));
    d.on_cancel();
}

}  // namespace
}  // namespace pelko::test
