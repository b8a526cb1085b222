// The settings drawer's dropdown and slider rows, width alignment, and the silent programmatic
// updates (refresh, relabel, greying, hiding, captions) against a recording store.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QWheelEvent>

#include "gui/panels/settings_drawer.h"
#include "gui/panels/settings_drawer_probe.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/theme/theme_manager.h"

namespace pelko::test {
namespace {

using DrawerProbe = detail::SettingsDrawerProbe;

// Reads come from values while writes are only appended to writes, so a write never changes what a
// later read returns and each one stays countable, in order. Both lambdas capture this, so a Store
// has to outlive the drawers built on it and must not be moved meanwhile.
struct Store {
    std::map<std::string, DrawerValue> values;
    std::vector<std::pair<std::string, DrawerValue>> writes;
    DrawerGetFn getter() {
        return [this](const std::string& key, const DrawerValue& def) {
            auto it = values.find(key);
            return it == values.end() ? def : it->second;
        };
    }
    DrawerSetFn setter() {
        return [this](const std::string& key, const DrawerValue& v) { writes.emplace_back(key, v); };
    }
};

// Widest of the texts in the given font, rounded up to whole pixels; an empty list gives 0. The
// width tests rebuild their expected values from this instead of fixed pixel counts, because text
// metrics differ with the font.
int advance(const QFont& font, std::initializer_list<const char*> texts) {
    double w = 0;
    for (const char* t : texts) w = std::max(w, QFontMetricsF(font).horizontalAdvance(t));
    return static_cast<int>(std::ceil(w));
}

class DrawerRowsTest : public ::testing::Test {
protected:
    // Runs before each test body, so the theme is applied before any drawer is built.
    void SetUp() override { get_theme_manager().apply_theme("tallmere"); }
    Store store;
};

// Lookups match on both key and kind. A miss is a null pointer from choice() and dropdown(), and
// an empty optional from slider(), row() and legend_row().
TEST_F(DrawerRowsTest, EachKindOfRowHasItsOwnHandleAndNoneForAnotherKind) {
    SettingsDrawer drawer(store.getter(), store.setter());
    const std::vector<QPushButton*> buttons = drawer.add_choice("mode", "Mode", {"A", "B"}, DrawerValue("A"));
    QComboBox* combo = drawer.add_dropdown("source", "Source", {"OI", "Vol"}, DrawerValue("OI"));
    WheelSlider* slider = drawer.add_slider("alpha", "Alpha", 0, 100, 40);

    ASSERT_NE(drawer.choice("mode"), nullptr);
    EXPECT_EQ(drawer.choice("mode")->buttons, buttons);
    EXPECT_EQ(drawer.dropdown("source"), combo);
    ASSERT_TRUE(drawer.slider("alpha").has_value());
    EXPECT_EQ(drawer.slider("alpha")->slider, slider);
    EXPECT_EQ(drawer.slider("alpha")->readout->text(), "40");
    // Every row kind has a container and a label; only set_row_enabled greys one.
    for (const char* key : {"mode", "source", "alpha"}) {
        const auto row = drawer.row(key);
        ASSERT_TRUE(row.has_value()) << key;
        EXPECT_NE(row->container, nullptr) << key;
        EXPECT_NE(row->label, nullptr) << key;
        EXPECT_EQ(row->caption, nullptr) << key;
        EXPECT_TRUE(row->enabled) << key;
    }
    drawer.set_row_enabled("mode", false);
    EXPECT_FALSE(drawer.row("mode")->enabled);

    // These keys exist but belong to another kind of row, so the typed lookups must miss rather
    // than return a wrong handle; "nope" exists nowhere.
    EXPECT_EQ(drawer.choice("source"), nullptr);
    EXPECT_EQ(drawer.dropdown("mode"), nullptr);
    EXPECT_FALSE(drawer.slider("source").has_value());
    EXPECT_FALSE(drawer.row("nope").has_value());
    EXPECT_FALSE(drawer.legend_row("mode").has_value());
    EXPECT_TRUE(drawer.legend_names().empty());
}

TEST_F(DrawerRowsTest, DropdownRowsReadOnceAndWriteOnlyOnAPick) {
    // Must be set before the row is added, since the row takes its starting value from the store
    // as it is built.
    store.values["source"] = std::string("Vol");
    SettingsDrawer drawer(store.getter(), store.setter());
    QSignalSpy spy(&drawer, &SettingsDrawer::settings_changed);
    QComboBox* combo = drawer.add_dropdown("source", "Source", {"OI", "Vol", "<i>Gex</i>"}, DrawerValue("OI"));
    EXPECT_EQ(combo->currentText(), "Vol");
    // The markup-like option is measured as literal characters, tags included, and the row adds 34
    // px to the widest text.
    EXPECT_EQ(combo->minimumWidth(), advance(combo->font(), {"OI", "Vol", "<i>Gex</i>"}) + 34);
    // Nothing is stored and the default "Monthly" is not among the options, so the first option is
    // selected. That fallback is not written back, as the empty writes below show.
    QComboBox* missing = drawer.add_dropdown("expiration", "Expiry", {"0DTE", "Weekly"}, DrawerValue("Monthly"));
    EXPECT_EQ(missing->currentText(), "0DTE");
    // With no text to measure, widest plus 34 would give only 34, yet 94 is expected: an empty
    // list does not follow the text formula alone.
    QComboBox* empty = drawer.add_dropdown("style", "Style", {}, DrawerValue("x"));
    EXPECT_EQ(empty->minimumWidth(), 94);
    EXPECT_TRUE(store.writes.empty());

    combo->setCurrentIndex(0);  // as the user's pick arrives
    ASSERT_EQ(store.writes.size(), 1u);
    // The option's text is stored, not its index.
    EXPECT_EQ(store.writes[0].second, DrawerValue(std::string("OI")));
    combo->setCurrentIndex(0);  // already current: no change of text, nothing written
    EXPECT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(DrawerRowsTest, AlignmentSharesOneWidthAcrossDropdownsAndInlineRows) {
    SettingsDrawer drawer(store.getter(), store.setter());
    auto weighting = drawer.add_choice("weighting", "Weighting", {"OI", "Vol"}, DrawerValue("OI"));
    auto stacked = drawer.add_choice("profile", "Profile", {"A", "B"}, DrawerValue("A"), true);
    // Both keys name choice rows, so there is no dropdown to take a width from and the call leaves
    // every row unaligned.
    drawer.align_dropdown_widths({"weighting", "profile"});  // no dropdown: nothing changes
    EXPECT_TRUE(DrawerProbe::aligned_rows(drawer) == 0);

    QComboBox* source = drawer.add_dropdown("source", "Source", {"GexBot classic"}, DrawerValue(""));
    QComboBox* expiry = drawer.add_dropdown("expiration", "Expiry", {"0DTE"}, DrawerValue(""));
    // The second list holds extra texts that count toward the shared width even though no dropdown
    // offers them. The unknown key "nothing" is skipped without disturbing the others.
    drawer.align_dropdown_widths({"source", "expiration", "weighting", "profile", "nothing"}, {"WEEKLY"});
    const int w = advance(source->font(), {"WEEKLY", "GexBot classic", "0DTE"}) + 34;
    EXPECT_EQ(source->width(), w);
    // Equal minimum and maximum pin the width, so the short "0DTE" dropdown ends up as wide as its
    // neighbour.
    EXPECT_EQ(expiry->minimumWidth(), w);
    EXPECT_EQ(expiry->maximumWidth(), w);
    // The two buttons split the shared width after 3 px are taken off, with integer division. For
    // w = 150 each gets (150 - 3) / 2 = 73, and the style sheet's min-width is 73 - 14 = 59.
    const int each = (w - 3) / 2;
    EXPECT_EQ(drawer.choice("weighting")->aligned_width.value(), each);
    EXPECT_EQ(weighting[0]->maximumWidth(), each);
    EXPECT_TRUE(weighting[0]->styleSheet().contains(QString("min-width: %1px").arg(each - 14)));
    // The row added with the trailing true is left out of alignment although its key was listed;
    // its buttons keep Qt's default maximum width.
    EXPECT_FALSE(drawer.choice("profile")->aligned_width.has_value());
    EXPECT_EQ(stacked[0]->maximumWidth(), QWIDGETSIZE_MAX);

    // A row whose widest text does not fit its share keeps its own width.
    SettingsDrawer tight(store.getter(), store.setter());
    tight.add_dropdown("d", "D", {"A"}, DrawerValue(""));
    tight.add_choice("wide", "Wide", {"Extraordinarily wide", "B"}, DrawerValue("B"));
    tight.align_dropdown_widths({"d", "wide"});
    EXPECT_FALSE(tight.choice("wide")->aligned_width.has_value());
    SettingsDrawer blank(store.getter(), store.setter());
    QComboBox* none = blank.add_dropdown("d", "D", {}, DrawerValue(""));
    // Aligning a lone dropdown without options still yields 94, matching the minimum it gets when
    // added.
    blank.align_dropdown_widths({"d"});
    EXPECT_EQ(none->width(), 94);
}

TEST_F(DrawerRowsTest, SliderRowsStartFromTheStoreAndWriteEveryStep) {
    struct Case {
        const char* what;
        // Empty means the key is absent from the store, so the getter hands back the default.
        std::optional<DrawerValue> stored;
        int slider;
        const char* readout;
    };
    // With a range of 0 to 10 and a default of 5, a stored 2.7 becomes 2. A stored 40 leaves the
    // slider at its end, 10, while the readout still shows 40, and text falls back to 5.
    const Case cases[] = {
        {"default", std::nullopt, 5, "5 px"},
        {"fraction cut toward zero", DrawerValue(2.7), 2, "2 px"},
        {"above the range", DrawerValue(std::int64_t{40}), 10, "40 px"},
        {"not a number", DrawerValue(std::string("wide")), 5, "5 px"},
    };
    for (const auto& c : cases) {
        // A fresh store per case keeps one case's value and writes out of the next. It is declared
        // before the drawer so that it is destroyed after it.
        Store s;
        if (c.stored) s.values["blur"] = *c.stored;
        SettingsDrawer drawer(s.getter(), s.setter());
        WheelSlider* slider =
            drawer.add_slider("blur", "Blur", 0, 10, 5, [](int v) { return std::to_string(v) + " px"; });
        EXPECT_EQ(slider->value(), c.slider) << c.what;
        EXPECT_EQ(drawer.slider("blur").value().readout->text().toStdString(), c.readout) << c.what;
        // Cutting a fraction or limiting the slider to its range must not write the adjusted
        // number over the stored one.
        EXPECT_TRUE(s.writes.empty()) << c.what;
    }
    SettingsDrawer drawer(store.getter(), store.setter());
    QSignalSpy spy(&drawer, &SettingsDrawer::settings_changed);
    WheelSlider* slider = drawer.add_slider("opacity", "Opacity", 0, 100, 50, nullptr, "Layer <b>opacity</b>\nper cent");
    // With the Ignored policy the layout disregards the slider's size hint, so the slider cannot
    // force the row wider.
    EXPECT_EQ(slider->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    QLabel* label = drawer.row("opacity").value().label;
    EXPECT_EQ(label->toolTip(), slider->toolTip());
    // Qt tooltips render text that looks like markup, so the tip is escaped to show its tags
    // literally. Label and slider carry the same tip; the readout has none.
    EXPECT_TRUE(label->toolTip().contains("&lt;b&gt;"));
    EXPECT_TRUE(drawer.slider("opacity").value().readout->toolTip().isEmpty());
    for (int v : {51, 52, 53}) slider->setValue(v);  // a drag: one write per step
    ASSERT_EQ(store.writes.size(), 3u);
    // Slider steps are stored as 64-bit integers, and without a formatter the readout is the bare
    // number.
    EXPECT_EQ(store.writes.back().second, DrawerValue(std::int64_t{53}));
    EXPECT_EQ(drawer.slider("opacity").value().readout->text(), "53");
    EXPECT_EQ(spy.count(), 3);
    SettingsDrawer plain(store.getter(), store.setter());
    WheelSlider* quiet = plain.add_slider("q", "Quiet", 0, 5, 1, nullptr, "");
    EXPECT_TRUE(quiet->toolTip().isEmpty());
}

TEST_F(DrawerRowsTest, ProgrammaticUpdatesNeverWriteOrEmit) {
    SettingsDrawer drawer(store.getter(), store.setter());
    // Attached before any row is added, so a signal emitted while rows are being built would also
    // be counted at the end.
    QSignalSpy spy(&drawer, &SettingsDrawer::settings_changed);
    auto toggle = drawer.add_toggle("latest_tick", "Latest tick", false);
    auto edges = drawer.add_choice("edge", "Edge", {"Left", "Right"}, DrawerValue("Left"));
    QComboBox* combo = drawer.add_dropdown("expiration", "Expiry", {"0DTE", "Weekly"}, DrawerValue("0DTE"));
    WheelSlider* slider = drawer.add_slider("blur", "Blur", 0, 10, 3, [](int v) { return "x" + std::to_string(v); });

    // A toggle row has two buttons, on first and off second, and refresh accepts either a bool or
    // the option's text.
    drawer.refresh("latest_tick", DrawerValue(true));
    EXPECT_TRUE(toggle[0]->isChecked());
    drawer.refresh("latest_tick", DrawerValue(std::string("Off")));
    EXPECT_TRUE(toggle[1]->isChecked());
    // A value matching no option clears the selection, instead of keeping "Left" or falling back
    // to the first button.
    drawer.refresh("edge", DrawerValue(std::string("Middle")));
    EXPECT_FALSE(edges[0]->isChecked() || edges[1]->isChecked());
    // The slider already stands at 3, so setting 3 again emits no valueChanged. Refresh therefore
    // has to rewrite the readout itself, or "stale" would remain.
    drawer.slider("blur").value().readout->setText("stale");
    drawer.refresh("blur", DrawerValue(std::int64_t{3}));
    EXPECT_EQ(drawer.slider("blur").value().readout->text(), "x3");
    drawer.refresh("blur", DrawerValue(7.9));
    EXPECT_EQ(slider->value(), 7);
    // Stricter than adding a row, where stored text quietly falls back to the default: refreshing
    // a slider with text throws.
    EXPECT_THROW(drawer.refresh("blur", DrawerValue(std::string("wide"))), std::invalid_argument);
    drawer.refresh("expiration", DrawerValue(std::string("Weekly")));
    EXPECT_EQ(combo->currentText(), "Weekly");
    drawer.refresh("nothing", DrawerValue(true));

    drawer.set_dropdown_options("expiration", {"0DTE", "Weekly"}, DrawerValue(std::string("0DTE")));
    EXPECT_EQ(combo->currentText(), "0DTE");
    // Neither the current "0DTE" nor the requested "Quarterly" is in the new list, so the first
    // option is selected, again without a write.
    drawer.set_dropdown_options("expiration", {"Weekly", "Monthly"}, DrawerValue(std::string("Quarterly")));
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), "Weekly");

    // Greyed before relabelling, so the checks below can show that new labels do not re-enable the
    // buttons.
    drawer.set_row_enabled("edge", false);
    // Three labels for two buttons: the count must match, so the whole call is ignored and "Left"
    // stays.
    drawer.relabel_choice("edge", {"Top", "Bottom", "Extra"}, DrawerValue(std::string("Top")));
    EXPECT_EQ(edges[0]->text(), "Left");
    drawer.relabel_choice("edge", {"Top", "Bottom"}, DrawerValue(std::string("Bottom")));
    EXPECT_EQ(edges[1]->text(), "Bottom");
    EXPECT_TRUE(edges[1]->isChecked());
    EXPECT_FALSE(edges[0]->isEnabled() || edges[1]->isEnabled());  // still greyed
    EXPECT_FALSE(drawer.row("edge").value().label->styleSheet().isEmpty());
    EXPECT_EQ(drawer.choice("edge")->options, (std::vector<std::string>{"Top", "Bottom"}));
    drawer.set_row_enabled("edge", true);
    EXPECT_TRUE(edges[0]->isEnabled());

    // Options are addressed by their current text, here the relabelled "Top". Disabling one option
    // leaves the other button usable and the row's label ungreyed.
    drawer.set_option_enabled("edge", "Top", false);
    EXPECT_FALSE(edges[0]->isEnabled());
    EXPECT_TRUE(edges[1]->isEnabled());
    EXPECT_TRUE(drawer.row("edge").value().label->styleSheet().isEmpty());
    drawer.set_row_enabled("expiration", false);  // not a choice row: ignored
    EXPECT_FALSE(!drawer.row("expiration").value().enabled);

    // Covers the whole test: a write or signal from any refresh, relabel or greying above would
    // show up here.
    EXPECT_TRUE(store.writes.empty());
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(DrawerRowsTest, HidingAndCaptionsUseTheRowContainer) {
    SettingsDrawer drawer(store.getter(), store.setter());
    drawer.add_choice("weighting", "Weighting", {"OI", "Vol"}, DrawerValue("OI"));
    drawer.add_slider("blur", "Blur", 0, 10, 3);
    drawer.add_dropdown("expiration", "Expiry", {"0DTE"}, DrawerValue("0DTE"));
    drawer.resize(220, 400);
    drawer.show();
    // Hiding acts on the container. The checks use isHidden because it reports the widget's own
    // hidden state, not that of its parents.
    QWidget* slider_row = drawer.row("blur").value().container;
    drawer.set_row_visible("blur", false);
    EXPECT_TRUE(slider_row->isHidden());
    // Dropdown rows have a container too, so a panel can hide its expiry row.
    drawer.set_row_visible("expiration", false);
    EXPECT_TRUE(drawer.row("expiration").value().container->isHidden());
    drawer.set_row_visible("expiration", true);
    EXPECT_FALSE(drawer.row("expiration").value().container->isHidden());
    drawer.set_row_visible("nothing", false);

    // An empty caption on a row that has none creates no label.
    drawer.set_row_caption("weighting", "");
    EXPECT_FALSE(drawer.row("weighting").value().caption != nullptr);
    drawer.set_row_caption("weighting", "No volume for this expiry. OI only.");
    QLabel* caption = drawer.row("weighting").value().caption;
    EXPECT_EQ(caption->objectName(), "drawer_row_caption");
    // Plain text format makes Qt show "<b>Second</b>" with its tags instead of in bold.
    EXPECT_EQ(caption->textFormat(), Qt::PlainText);
    EXPECT_TRUE(caption->styleSheet().isEmpty());
    // As a child of the row's container, the caption is hidden and destroyed together with the
    // row.
    EXPECT_EQ(caption->parentWidget(), drawer.row("weighting").value().container);
    // A later caption reuses the existing label, so the pointer taken above stays valid.
    drawer.set_row_caption("weighting", "<b>Second</b>");
    EXPECT_EQ(drawer.row("weighting").value().caption, caption);
    EXPECT_EQ(caption->text(), "<b>Second</b>");
    // Clearing hides the label rather than deleting it, which is why it can still be queried on
    // the next line.
    drawer.set_row_caption("weighting", "");
    EXPECT_TRUE(caption->isHidden());
    drawer.set_row_caption("expiration", "Only one expiry recorded");
    EXPECT_TRUE(drawer.row("expiration").value().caption != nullptr);
    EXPECT_TRUE(store.writes.empty());
}

}  // namespace
}  // namespace pelko::test
