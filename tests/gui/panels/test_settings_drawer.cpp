// The settings drawer: its widget tree, section gaps, choice and toggle rows against a recording
// store, the click handler's write rules, and the state looks.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "gui/panels/settings_drawer.h"
#include "gui/panels/settings_drawer_probe.h"
#include "gui/fonts.h"
#include "gui/theme/color_math.h"
#include "gui/theme/control_styles.h"
#include "gui/theme/theme_manager.h"
#include "support/log_capture.h"

namespace pelko::test {
namespace {

using DrawerProbe = detail::SettingsDrawerProbe;

// A store that answers from a map and records every read and write.
struct RecordingStore {
    std::map<std::string, DrawerValue> values;
    std::vector<std::string> reads;
    std::vector<std::pair<std::string, DrawerValue>> writes;
    // Optional hook that runs inside the setter, which lets a test act, or throw, in the middle of
    // a click.
    std::function<void(const std::string&)> on_write;

    // The returned function holds a pointer to this store, so the store must outlive the drawer
    // that uses it and must not be moved meanwhile. A key that is not in the map gets the default
    // the row passed in.
    DrawerGetFn getter() {
        return [this](const std::string& key, const DrawerValue& def) {
            reads.push_back(key);
            auto it = values.find(key);
            return it == values.end() ? def : it->second;
        };
    }
    DrawerSetFn setter() {
        return [this](const std::string& key, const DrawerValue& v) {
            writes.emplace_back(key, v);
            values[key] = v;
            // The hook comes last: when it throws, the write is already recorded and the map
            // already holds the new value.
            if (on_write) on_write(key);
        };
    }
};

std::vector<bool> checked(const std::vector<QPushButton*>& buttons) {
    std::vector<bool> out;
    for (auto* b : buttons) out.push_back(b->isChecked());
    return out;
}

// The theme is shared by the whole process and one test switches it to "light", so it is reset on
// both sides of each test. The store is a fixture member and so outlives the drawers that the test
// bodies create over it.
class SettingsDrawerTest : public ::testing::Test {
protected:
    void SetUp() override { get_theme_manager().apply_theme("tallmere"); }
    void TearDown() override { get_theme_manager().apply_theme("tallmere"); }
    RecordingStore store;
};

TEST_F(SettingsDrawerTest, BuildsTheFixedWidthScrollingColumn) {
    SettingsDrawer drawer(store.getter(), store.setter());
    EXPECT_EQ(drawer.objectName(), "settings_drawer");
    EXPECT_EQ(drawer.minimumWidth(), 220);
    EXPECT_EQ(drawer.maximumWidth(), 220);
    EXPECT_EQ(drawer.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    auto* scroll = drawer.findChild<QScrollArea*>("settings_drawer_scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(scroll->widget()->objectName(), "settings_drawer_content");
    EXPECT_EQ(DrawerProbe::content_layout(drawer)->contentsMargins(), QMargins(6, 4, 6, 6));
    EXPECT_EQ(DrawerProbe::content_layout(drawer)->count(), 1);  // the trailing stretch
    // The drawer carries no style sheet of its own.
    EXPECT_TRUE(drawer.styleSheet().isEmpty());
    SettingsDrawer narrow(store.getter(), store.setter(), nullptr, 180);
    EXPECT_EQ(narrow.maximumWidth(), 180);

    // Many rows: the vertical bar appears, never a horizontal one.
    for (int i = 0; i < 20; ++i) drawer.add_choice("k" + std::to_string(i), "Row", {"A", "B"}, DrawerValue("A"));
    drawer.resize(220, 200);
    drawer.show();
    // Activating the layouts by hand makes them compute their geometry now; otherwise the scroll
    // range could still be that of the empty column.
    drawer.layout()->activate();
    scroll->widget()->layout()->activate();
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
}

TEST_F(SettingsDrawerTest, SectionsUpperCaseAndGapOnlyAfterContent) {
    SettingsDrawer drawer(store.getter(), store.setter());
    QLabel* first = drawer.add_section("Heatmap adjustments");
    EXPECT_EQ(first->text(), "HEATMAP ADJUSTMENTS");
    EXPECT_EQ(first->font().pixelSize(), 10);
    // label, line, stretch: no spacer ahead of the first section
    ASSERT_EQ(DrawerProbe::content_layout(drawer)->count(), 3);
    EXPECT_EQ(DrawerProbe::content_layout(drawer)->itemAt(0)->widget(), first);
    drawer.add_choice("w", "Weighting", {"OI", "Vol"}, DrawerValue("OI"));
    // The title is markup on purpose: in plain text format the tags are shown as typed and not
    // rendered as bold.
    QLabel* second = drawer.add_section("<b>Panel</b>");
    EXPECT_EQ(second->textFormat(), Qt::PlainText);
    // The index has to be above zero for the item ahead of the label, looked up next, to exist.
    const int at = DrawerProbe::content_layout(drawer)->indexOf(second);
    ASSERT_GT(at, 0);
    QLayoutItem* gap = DrawerProbe::content_layout(drawer)->itemAt(at - 1);
    ASSERT_NE(gap->spacerItem(), nullptr);
    EXPECT_EQ(gap->sizeHint().height(), 12);
    // Rows and sections are inserted ahead of the stretch, so it stays last and keeps the content
    // pushed to the top.
    EXPECT_NE(
        DrawerProbe::content_layout(drawer)->itemAt(DrawerProbe::content_layout(drawer)->count() - 1)->spacerItem(),
        nullptr);
}

TEST_F(SettingsDrawerTest, ChoiceAndToggleRowsSelectFromTheStoreOnly) {
    struct Case {
        const char* what;
        std::optional<DrawerValue> stored;
        bool toggle_default;
        std::vector<bool> expected;
    };
    // A toggle accepts a stored bool as well as the texts "On" and "Off", and its first button is
    // the on side. The default counts only when nothing is stored: a stored "On" wins over a
    // default of false, and a stored "Off" over a default of true.
    const Case toggles[] = {
        {"stored true", DrawerValue(true), true, {true, false}},
        {"stored false", DrawerValue(false), true, {false, true}},
        {"stored text On", DrawerValue(std::string("On")), false, {true, false}},
        {"stored text Off", DrawerValue(std::string("Off")), true, {false, true}},
        {"nothing stored, default true", std::nullopt, true, {true, false}},
        {"nothing stored, default false", std::nullopt, false, {false, true}},
    };
    for (const auto& c : toggles) {
        RecordingStore s;
        // The value has to be in the store before the row is added, since adding the row is what
        // reads it.
        if (c.stored) s.values["latest_tick"] = *c.stored;
        SettingsDrawer drawer(s.getter(), s.setter());
        auto buttons = drawer.add_toggle("latest_tick", "Latest tick", c.toggle_default);
        EXPECT_EQ(checked(buttons), c.expected) << c.what;
        // Adding one toggle costs two reads and no write, so opening a drawer does not turn
        // defaults into stored settings.
        EXPECT_EQ(s.reads.size(), 2u) << c.what;
        EXPECT_TRUE(s.writes.empty()) << c.what;
        EXPECT_TRUE(drawer.choice("latest_tick")->inline_row);
    }
    // A stored text that is none of the options selects nothing. The row does not fall back to its
    // default "A", and it does not overwrite the stored value either.
    store.values["profile"] = std::string("Gone");
    SettingsDrawer drawer(store.getter(), store.setter());
    auto none = drawer.add_choice("profile", "Profile", {"A", "B", "C"}, DrawerValue("A"), true);
    EXPECT_EQ(checked(none), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(drawer.choice("profile")->inline_row);
    EXPECT_TRUE(store.writes.empty());
    for (auto* b : none) EXPECT_EQ(b->font().pixelSize(), 10);
}

// The order within one click matters: the write goes first because a store may touch the row or
// fail while handling it, the selection follows so that the click decides what is shown, and the
// signal comes last so that it goes out only after a write that worked.
TEST_F(SettingsDrawerTest, ClicksWriteThenSelectThenEmit) {
    SettingsDrawer drawer(store.getter(), store.setter());
    auto weighting = drawer.add_choice("weighting", "Weighting", {"OI", "Vol"}, DrawerValue("OI"));
    auto toggle = drawer.add_toggle("latest_tick", "Latest tick");
    QSignalSpy spy(&drawer, &SettingsDrawer::settings_changed);

    weighting[1]->click();
    ASSERT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(store.writes[0].second, DrawerValue(std::string("Vol")));
    EXPECT_EQ(checked(weighting), (std::vector<bool>{false, true}));
    weighting[1]->click();  // the active option again: written and emitted again, still selected
    EXPECT_EQ(store.writes.size(), 2u);
    EXPECT_EQ(checked(weighting), (std::vector<bool>{false, true}));
    EXPECT_EQ(spy.count(), 2);

    // Button 1 is the off side, and a toggle writes and emits the bool false, not the text "Off".
    toggle[1]->click();
    EXPECT_EQ(store.writes.back().second, DrawerValue(false));
    EXPECT_EQ(spy.last().at(1), QVariant(false));

    // A set_fn that refreshes the same row while handling the write does not decide the result.
    store.on_write = [&](const std::string&) {
        // This clears both buttons while the write is still running. The handler then selects the
        // clicked option by its index, so button 0 ends up checked all the same.
        for (auto* b : weighting) b->setChecked(false);
    };
    weighting[0]->click();
    EXPECT_EQ(checked(weighting), (std::vector<bool>{true, false}));
    EXPECT_TRUE(weighting[0]->styleSheet().contains("font-weight: 600"));

    const auto before = store.writes.size();
    // The row has two options, so 5 and -1 lie outside it; the handler returns before it reaches
    // the store.
    DrawerProbe::on_choice(drawer, "weighting", 5);
    DrawerProbe::on_choice(drawer, "weighting", -1);
    EXPECT_EQ(store.writes.size(), before);

    // A failing store is logged inside the handler; the click still shows, nothing is emitted.
    store.on_write = [](const std::string&) { throw std::runtime_error("disk full"); };
    // The clicks so far have emitted too, so the failing click is measured against the count at
    // this point.
    const int emitted = spy.count();
    LogCapture log;
    weighting[1]->click();
    EXPECT_TRUE(log.contains("[DRAWER] Writing setting 'weighting' failed: disk full", "ERROR")) << log.dump();
    EXPECT_EQ(spy.count(), emitted);
    // The selection moves to "Vol" although the store reported a failure: the row shows what was
    // clicked.
    EXPECT_EQ(checked(weighting), (std::vector<bool>{false, true}));
}

TEST_F(SettingsDrawerTest, StateLooksFollowOffStatesAndTheme) {
    SettingsDrawer drawer(store.getter(), store.setter());
    auto buttons = drawer.add_choice("bar_mode", "Bars", {"Split", "Net"}, DrawerValue("Split"));
    QLabel* label = drawer.row("bar_mode").value().label;
    // An enabled row's label has no sheet of its own, so an empty sheet is the sign of the normal
    // look throughout these tests.
    EXPECT_TRUE(label->styleSheet().isEmpty());
    EXPECT_EQ(buttons[0]->styleSheet().toStdString(), segmented_button_qss(true, false));
    EXPECT_EQ(buttons[1]->styleSheet().toStdString(), segmented_button_qss(false, false));

    // This turns off a single option, not the row: "Net" gets the disabled look and the plain
    // arrow cursor while "Split" stays usable. Changing the set has no effect until the row is
    // styled again.
    DrawerProbe::choice_row(drawer, "bar_mode").disabled_options = {"Net"};
    DrawerProbe::style_choice_row(drawer, "bar_mode");
    EXPECT_FALSE(buttons[1]->isEnabled());
    EXPECT_EQ(buttons[1]->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(buttons[1]->styleSheet().toStdString(), segmented_button_qss(false, true));
    EXPECT_TRUE(buttons[0]->isEnabled());

    // Now the key itself is off, which greys every button and the label. Nothing is restyled here,
    // so the change waits together with the theme change below.
    DrawerProbe::disabled_keys(drawer).insert("bar_mode");
    DrawerProbe::choice_row(drawer, "bar_mode").aligned_width = 40;
    // Taken before the theme switch, so it can show that a closed drawer keeps its old sheets.
    const std::string before = buttons[0]->styleSheet().toStdString();
    get_theme_manager().apply_theme("light");
    // Closed, the drawer waits for its next show: that is before it paints.
    drawer.apply_theme();
    EXPECT_EQ(buttons[0]->styleSheet().toStdString(), before);
    drawer.show();
    // Showing the drawer catches up on all that was pending at once: the new theme, the disabled
    // row and the aligned width. The selected button keeps its selected state inside the disabled
    // look.
    EXPECT_EQ(buttons[0]->styleSheet().toStdString(), segmented_button_qss(true, true, 10, "1px 6px", 26));
    EXPECT_EQ(buttons[0]->maximumWidth(), 40);
    // Both colours are read after the switch, so the expected grey is the light theme's, with the
    // text colour blended toward the background.
    const std::string grey = blend_toward(get_theme_color("text_secondary"), get_theme_color("bg_main"), 0.55);
    EXPECT_EQ(label->styleSheet().toStdString(),
              "QLabel { color: " + grey + "; font-size: 10px; font-weight: 600; background: transparent; font-family: " +
                  std::string(FONT_FAMILY_CSS) + "; }");
    DrawerProbe::disabled_keys(drawer).clear();
    // The drawer is visible by now, so the theme pass acts at once and the label drops its grey
    // sheet.
    drawer.apply_theme();
    EXPECT_TRUE(label->styleSheet().isEmpty());
}

// Counts the style changes a widget receives (each style sheet set repolishes it).
struct StyleChanges : QObject {
    int count = 0;
    // Returning false passes the event on, so the widget still restyles as usual while it is being
    // counted.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::StyleChange) ++count;
        return false;
    }
};

TEST_F(SettingsDrawerTest, PerFrameRestatementsRestyleOnlyWhatChanged) {
    SettingsDrawer drawer(store.getter(), store.setter());
    auto buttons = drawer.add_choice("weighting", "Weighting", {"OI", "Vol"}, DrawerValue("OI"));
    StyleChanges changes;
    // The filters go on after the row is built, so the styles set during the build are not
    // counted.
    for (QWidget* w : {static_cast<QWidget*>(buttons[0]), static_cast<QWidget*>(buttons[1]),
                       static_cast<QWidget*>(drawer.row("weighting").value().label)})
        w->installEventFilter(&changes);
    // A panel may restate the same state on every frame. Each restyle is costly, so a value equal
    // to the one shown must not set any sheet, not even an identical one.
    for (int frame = 0; frame < 3; ++frame) {
        drawer.set_row_enabled("weighting", true);
        drawer.refresh("weighting", DrawerValue("OI"));
    }
    EXPECT_EQ(changes.count, 0);

    drawer.refresh("weighting", DrawerValue("Vol"));
    EXPECT_EQ(buttons[1]->styleSheet().toStdString(), segmented_button_qss(true, false));
    // Disabling the row gives its label the grey sheet, which shows that the comparison above
    // skips repeats and not real changes.
    drawer.set_row_enabled("weighting", false);
    EXPECT_FALSE(drawer.row("weighting").value().label->styleSheet().isEmpty());
    EXPECT_GT(changes.count, 0);
}

}  // namespace
}  // namespace pelko::test
