// The exposure panel's construction: the slot and the stored spec, the stored view settings,
// the drawer's rows and storage routing, the title and the header's drawer toggle.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "gui/charts/barchart_chart.h"
#include "gui/panels/barchart_panel_fixture.h"
#include "gui/panels/panel_header.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::PanelBench;
using test::Probe;
using Strings = std::vector<std::string>;

// Returns the texts in the order the box shows them, so a comparison checks order as well as
// content. The key has to name a row that has a dropdown, because the box is used at once.
Strings dropdown_items(SettingsDrawer& drawer, const std::string& key) {
    Strings out;
    QComboBox* box = drawer.dropdown(key);
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
}

TEST(BarChartPanel, ShellSourceComesFromTheStoredSpecElseTheDefaults) {
    struct Case {
        // Names the case in a failure message; it takes no part in the set-up.
        const char* what;
        // No value means the key is never written, which differs from the empty text of the fourth
        // case, where the key exists but holds nothing. Both end in the default exposure.
        std::optional<std::string> stored;
        std::optional<std::string> default_exposure;
        std::string expected;
    };
    // The order of precedence is stored spec, given default, then the slot's "delta". An unknown
    // given default such as "theta" counts as none. A non-empty stored spec decides alone even
    // when its exposure is unknown: "classic/theta/zero/oi" parses to the default spec, whose
    // exposure is "vanna", so the given "gex" is not consulted.
    const Case cases[] = {
        {"slot default", std::nullopt, std::nullopt, "delta"},
        {"given default", std::nullopt, "gex", "gex"},
        {"unknown default", std::nullopt, "theta", "delta"},
        {"empty stored spec", "", "gex", "gex"},
        {"stored spec wins", "classic/gamma_state/zero/oi", "vanna", "gamma_state"},
        {"stored unknown exposure", "classic/theta/zero/oi", "gex", "vanna"},
    };
    for (const Case& c : cases) {
        // A new bench for each case keeps one case's stored spec from reaching the next.
        PanelBench bench;
        // The value has to be stored before the panel is built, because construction is what reads
        // it.
        if (c.stored) bench.ui().put("exposure_2_spec", *c.stored);
        auto panel = bench.panel("exposure_2", c.default_exposure);
        EXPECT_EQ(Probe::spec(*panel).exposure, c.expected) << c.what;
        // The panel keeps a traits pointer beside the spec. Both must name the same exposure, or
        // the title and the rows could describe another source than the one selected.
        EXPECT_EQ(Probe::traits(*panel)->key, c.expected) << c.what;
    }
}

TEST(BarChartPanel, ShellRefusesAnUnknownSlotAndASpecThatIsNotText) {
    PanelBench bench;
    EXPECT_THROW(bench.panel("exposure_9"), FamilyPanelError);
    // The number 42 sits under a slot the other tests build without trouble, so the second throw
    // comes from the kind of the value and not from the slot. Text that merely fails to parse does
    // not throw; it falls back to the default spec.
    bench.ui().put("exposure_1_spec", 42);
    EXPECT_THROW(bench.panel("exposure_1"), FamilyPanelError);
}

// The pin, the level names and the drawer read the truth of their keys, whatever kind of value
// the configuration file holds.
TEST(BarChartPanel, ShellReadsStoredFlagsByTheirTruth) {
    const struct {
        // The three values go to the pin, the level names and the drawer in this order, and the
        // wanted flags below follow the same order.
        Section::Json pinned, labels, drawer;
        bool want_pinned, want_labels, want_drawer;
    } cases[] = {
        {1, 0, "yes", true, false, true},
        {"", "no", 0.0, false, true, false},
        {Section::Json::array({1}), Section::Json::array(), 2, true, false, true},
    };
    for (const auto& c : cases) {
        // A failure then shows the three JSON values, which the bare flag comparisons would not.
        SCOPED_TRACE(c.pinned.dump() + " " + c.labels.dump() + " " + c.drawer.dump());
        PanelBench bench;
        bench.ui().put("exposure_1_legend_pinned", c.pinned);
        bench.ui().put("exposure_1_level_labels", c.labels);
        bench.ui().put("exposure_1_drawer_open", c.drawer);
        auto panel = bench.panel("exposure_1");
        EXPECT_EQ(Probe::legend_pinned(*panel), c.want_pinned);
        EXPECT_EQ(Probe::level_labels_on(*panel), c.want_labels);
        // The test looks at the hidden flag and not at visibility, since a child widget is not
        // visible until its window is shown, and this panel is never shown.
        EXPECT_EQ(!Probe::drawer(*panel)->isHidden(), c.want_drawer);
    }
}

TEST(BarChartPanel, ShellOpensOnZeroDteAndKeepsTheStoredExpiryUntilThePersist) {
    PanelBench bench;
    // Only the expiry of this text is set aside at opening. Its exposure "gex" and weighting "vol"
    // both reach the panel's spec.
    bench.ui().put("exposure_1_spec", "classic/gex/next/vol");
    auto panel = bench.panel("exposure_1");
    // The outer parentheses are needed: without them the macro would split the braced list at its
    // commas.
    EXPECT_EQ(Probe::spec(*panel), (barchart_spec::BarChartSpec{"gex", "classic", "zero", "vol"}));
    EXPECT_EQ(Probe::last_user_category(*panel), "zero");
    EXPECT_EQ(panel->PANEL_TITLE, "Gamma Exposure | Volume | 0DTE");
    // Building the panel must not write the spec back. The stored "next" is still there although
    // the panel itself now shows "zero".
    EXPECT_EQ(bench.ui().value<std::string>("exposure_1_spec", ""), "classic/gex/next/vol");
}

TEST(BarChartPanel, ShellRawFeedListsStateSourcesOnlyWhenCurrent) {
    PanelBench bench;
    bench.ui().put("exposure_1_spec", "classic/gamma_state/zero/oi");
    // The given "vanna" loses to the stored spec, so the current source is the state source
    // "gamma_state". That is why "State Gamma" heads the list; the other state source,
    // "gex_state", has no entry.
    auto panel = bench.panel("exposure_1", "vanna");
    EXPECT_EQ(dropdown_items(*Probe::drawer(*panel), "source"),
              (Strings{"State Gamma", "Vanna", "Delta", "Charm", "Gamma"}));
    EXPECT_EQ(Probe::drawer(*panel)->dropdown("source")->currentText().toStdString(), "State Gamma");
}

TEST(BarChartPanel, ShellTitleFollowsSourceFeedWeightingAndExpiry) {
    struct Case {
        bool precomputed;
        barchart_spec::BarChartSpec spec;
        std::string title;
    };
    // The expected titles show three rules. "gex" is called "Gamma Exposure" on one kind of feed
    // and "Classic Exposure" on the precomputed one, where "vanna" gains the word "State". Only
    // the "gex" rows carry a weighting part. The expiry comes last in capitals, so "90d" reads
    // "90D".
    const Case cases[] = {
        {false, {"gex", "classic", "zero", "oi"}, "Gamma Exposure | Open Interest | 0DTE"},
        {true, {"gex", "classic", "next", "vol"}, "Classic Exposure | Volume | NEXT"},
        {true, {"vanna", "classic", "zero", "oi"}, "State Vanna Exposure | 0DTE"},
        {false, {"vanna", "classic", "zero", "oi"}, "Vanna Exposure | 0DTE"},
        {true, {"gex_state", "classic", "zero", "oi"}, "GEX Profile | 0DTE"},
        {true, {"gamma_state", "classic", "90d", "oi"}, "State Gamma | 90D"},
    };
    for (const Case& c : cases) {
        PanelBench bench(c.precomputed);
        auto panel = bench.panel("exposure_1");
        // The spec and the traits are written together because the probe bypasses the setters;
        // changing the spec alone would leave the traits of the exposure the panel was built with.
        Probe::spec(*panel) = c.spec;
        Probe::traits(*panel) = barchart_spec::find_traits(c.spec.exposure);
        panel->refresh_title();
        EXPECT_EQ(panel->PANEL_TITLE, c.title) << c.spec.to_string();
        // The dock tab carries only the first segment. For "Classic Exposure | Volume | NEXT" the
        // separator is found at 16, which leaves "Classic Exposure".
        EXPECT_EQ(panel->DOCK_TAB_TITLE.value_or(""), c.title.substr(0, c.title.find(" | ")));
    }
}

TEST(BarChartPanel, ShellStoredViewSettingsFallBackWhenInvalid) {
    PanelBench bench;
    bench.ui().put("exposure_2_orientation", "sideways");
    // The stored text is the lower-case key and not the drawer's label, so "Middle" falls back to
    // "left" even though the profile here is the middle one.
    bench.ui().put("exposure_2_strike_position", "Middle");
    bench.ui().put("exposure_2_bar_mode", "both");
    auto panel = bench.panel("exposure_2");
    EXPECT_TRUE(Probe::orientation_vertical(*panel));
    EXPECT_EQ(Probe::strike_position(*panel), "left");
    EXPECT_EQ(Probe::bar_mode_pref(*panel), "split");
    // No baseline mode was stored, so this is the default profile.
    EXPECT_EQ(Probe::profile(*panel), "middle");

    // A second bench starts with an empty store, so none of the refused values above can affect
    // the restored panel.
    PanelBench stored;
    stored.ui().put("exposure_2_orientation", "horizontal");
    // The profile is stored under "baseline_mode" with its own words: "high" is what the drawer
    // shows as "Top".
    stored.ui().put("exposure_2_baseline_mode", "high");
    stored.ui().put("exposure_2_strike_position", "right");
    stored.ui().put("exposure_2_bar_mode", "net");
    stored.ui().put("exposure_2_legend_pinned", true);
    stored.ui().put("exposure_2_level_labels", false);
    auto restored = stored.panel("exposure_2");
    EXPECT_FALSE(Probe::orientation_vertical(*restored));
    EXPECT_EQ(Probe::profile(*restored), "high");
    EXPECT_EQ(Probe::strike_position(*restored), "right");
    EXPECT_EQ(Probe::bar_mode_pref(*restored), "net");
    EXPECT_TRUE(Probe::legend_pinned(*restored));
    EXPECT_FALSE(Probe::level_labels_on(*restored));
    SettingsDrawer& drawer = *Probe::drawer(*restored);
    EXPECT_EQ(drawer.choice("profile")->options, (Strings{"Bottom", "Middle", "Top"}));
    // Greying the row does not discard its value: the position still reads back as "Right" below.
    EXPECT_TRUE(!drawer.row("strike_position").value().enabled);
    // Reading for the drawer turns stored keys into row labels, such as "high" into "Top" and
    // "net" into "Net". The empty value passed in is the fallback and must not come back for a
    // known key.
    EXPECT_EQ(Probe::drawer_get(*restored, "profile", DrawerValue{}), DrawerValue{std::string("Top")});
    EXPECT_EQ(Probe::drawer_get(*restored, "bar_mode", DrawerValue{}), DrawerValue{std::string("Net")});
    EXPECT_EQ(Probe::drawer_get(*restored, "strike_position", DrawerValue{}), DrawerValue{std::string("Right")});
    EXPECT_EQ(Probe::drawer_get(*restored, "orientation", DrawerValue{}), DrawerValue{std::string("Horizontal")});
    // A key the panel does not route returns the caller's fallback unchanged, here 7.
    EXPECT_EQ(Probe::drawer_get(*restored, "other", DrawerValue{std::int64_t{7}}), DrawerValue{std::int64_t{7}});
    // The middle anchor is usable only with the middle profile.
    EXPECT_TRUE(drawer.choice("strike_position")->disabled_options.contains("Middle"));
}

TEST(BarChartPanel, ShellBarsRowStartsHiddenAndGreyed) {
    PanelBench bench;
    bench.ui().put("exposure_1_bar_mode", "split");
    bench.ui().put("exposure_1_spec", "classic/gex/zero/oi");
    auto panel = bench.panel("exposure_1");
    SettingsDrawer& drawer = *Probe::drawer(*panel);
    EXPECT_TRUE(!drawer.row("bar_mode").value().enabled);
    // Greyed and hidden are separate states of a row, so each is checked. The stored "split" and
    // the "gex" source are not enough to bring the row up at construction.
    EXPECT_TRUE(drawer.row("bar_mode").value().container->isHidden());
    // The weighting row is the contrast: "gex" has two weightings, so its row must be on show.
    EXPECT_FALSE(drawer.row("weighting").value().container->isHidden());
}

TEST(BarChartPanel, ShellHeaderPillTogglesTheDrawerAndStoresIt) {
    PanelBench bench;
    // The capture is set up before the clicks so that both log lines fall inside it.
    test::LogCapture log;
    auto panel = bench.panel("exposure_3");
    // The caller owns the header. It is declared after the panel and therefore destroyed before
    // it.
    std::unique_ptr<detail::HeaderBar> header(panel->create_panel_header());
    // The button is found by its object name, so renaming it breaks this lookup. The assertion
    // stops the test before a null button is clicked.
    QPushButton* pill = header->findChild<QPushButton*>("panel_settings_btn");
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->toolTip(), "Panel settings drawer");
    SettingsDrawer& drawer = *Probe::drawer(*panel);
    EXPECT_TRUE(drawer.isHidden());

    pill->click();
    EXPECT_FALSE(drawer.isHidden());
    // Each click has to change the widget, the store and the log together; the store is what the
    // rebuild below depends on.
    EXPECT_EQ(bench.ui().get("exposure_3_drawer_open"), true);
    EXPECT_TRUE(log.contains("[EXPOSURE] exposure_3: drawer open", "INFO")) << log.dump();
    pill->click();
    EXPECT_TRUE(drawer.isHidden());
    EXPECT_EQ(bench.ui().get("exposure_3_drawer_open"), false);
    EXPECT_TRUE(log.contains("[EXPOSURE] exposure_3: drawer closed", "INFO"));

    // The stored state holds across a rebuild.
    bench.ui().put("exposure_3_drawer_open", true);
    // This second panel shares the bench, and so the store, with the first. Its drawer can only be
    // open because construction read the flag.
    auto reopened = bench.panel("exposure_3");
    EXPECT_FALSE(Probe::drawer(*reopened)->isHidden());
}

// The storage routing reaches the setters with the keys the rows' labels stand for.
TEST(BarChartPanel, ShellDrawerSetRoutesLabelsToKeys) {
    PanelBench bench;
    bench.ui().put("exposure_1_spec", "classic/gex/zero/vol");
    auto panel = bench.panel("exposure_1");
    // Weighting is matched without regard to case: "oi" and "VOL" both arrive, and the spec keeps
    // the lower-case key.
    Probe::drawer_set(*panel, "weighting", DrawerValue{std::string("oi")});
    EXPECT_EQ(Probe::spec(*panel).weighting, "oi");
    Probe::drawer_set(*panel, "weighting", DrawerValue{std::string("VOL")});
    EXPECT_EQ(Probe::spec(*panel).weighting, "vol");

    // Before the first frame the token map is empty: every expiry asks for "zero".
    Probe::drawer_set(*panel, "expiration", DrawerValue{std::string("NEXT")});
    EXPECT_EQ(Probe::spec(*panel).category, "zero");

    // A label in the feed's vocabulary works before any Source list was built.
    Probe::drawer_set(*panel, "source", DrawerValue{std::string("Charm")});
    EXPECT_EQ(Probe::spec(*panel).exposure, "charm");
    // An unknown source label is ignored, so the earlier choice "charm" stays instead of falling
    // back to a default.
    Probe::drawer_set(*panel, "source", DrawerValue{std::string("Nothing")});
    EXPECT_EQ(Probe::spec(*panel).exposure, "charm");

    Probe::drawer_set(*panel, "orientation", DrawerValue{std::string("Horizontal")});
    EXPECT_FALSE(Probe::orientation_vertical(*panel));
    Probe::drawer_set(*panel, "profile", DrawerValue{std::string("Top")});
    EXPECT_EQ(Probe::profile(*panel), "high");
    // The trailing blank keeps this text from matching "split", and the outcome is "net". Unlike
    // an unknown source, an unmatched bar mode does change the setting.
    Probe::drawer_set(*panel, "bar_mode", DrawerValue{std::string("split ")});
    EXPECT_EQ(Probe::bar_mode_pref(*panel), "net");
}

}  // namespace
}  // namespace pelko
