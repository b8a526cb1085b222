// The heatmap panel's construction (slots, stored spec, expiry intent), its widget tree and
// defaults, title, header and drawer toggle, and the drawer's storage of the visual settings.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/panels/settings_drawer_probe.h"
#include "config/config_manager.h"
#include "gui/panels/heatmap_panel_fixture.h"
#include "gui/panels/panel_header.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using DrawerProbe = detail::SettingsDrawerProbe;

using test::HmBench;
using test::HmChartProbe;
using test::HmProbe;
using test::chart_of;
using test::drawer_of;
using test::dropdown_current;
using test::dropdown_items;
using test::row_shown;
using test::slider_value;
using Strings = std::vector<std::string>;
using Spec = heatmap_spec::HeatmapSpec;

// Collects the panel logger's INFO messages in order, so comparing the whole list also shows that
// no further line was written.
Strings info_lines(const test::LogCapture& log) {
    Strings out;
    for (const test::CapturedLine& l : log.lines())
        if (l.logger == "gui.panels.heatmap_panel" && l.level == "INFO") out.push_back(l.message);
    return out;
}

// ---------------------------------------------------------------- construction

TEST(HeatmapPanelShell, ConstructionFromSlotDefaultAndStoredSpec) {
    // One way to build a panel, and what it must come up with: the displayed spec, the remembered
    // expiry and the title. The two optionals separate a value that is absent from one that is
    // present but empty or unknown.
    struct Case {
        const char* what;
        std::string slot;
        std::optional<std::string> stored;
        std::optional<std::string> default_source;
        Spec displayed;
        std::string intent;
        std::string title;
    };
    // A stored spec goes before the launcher's source, and that before the slot's own default. The
    // two odd stored texts end differently: an empty one counts as nothing stored, so slot 2 keeps
    // charm, while an unknown source gives gamma/vol/zero as a whole and drops even its valid oi
    // and next.
    const Case cases[] = {
        {"slot 1 default", "heatmap_1", {}, {}, {"gamma", "vol", "zero"}, "zero", "Gamma Heatmap | Volume | 0DTE"},
        {"slot 2 default", "heatmap_2", {}, {}, {"charm", "vol", "zero"}, "zero", "Charm Heatmap | 0DTE"},
        {"slot 3 default", "heatmap_3", {}, {}, {"gamma", "vol", "zero"}, "zero", "Gamma Heatmap | Volume | 0DTE"},
        {"launcher source", "heatmap_1", {}, "vanna", {"vanna", "vol", "zero"}, "zero", "Vanna Heatmap | 0DTE"},
        {"unknown launcher source", "heatmap_2", {}, "nosuch", {"charm", "vol", "zero"}, "zero", "Charm Heatmap | 0DTE"},
        {"stored wins", "heatmap_1", "gamma/oi/zero", "vanna", {"gamma", "oi", "zero"}, "zero",
         "Gamma Heatmap | Open Interest | 0DTE"},
        {"far expiry is the intent", "heatmap_1", "gamma/vol/weekly", {}, {"gamma", "vol", "zero"}, "weekly",
         "Gamma Heatmap | Volume | 0DTE"},
        {"unknown stored source", "heatmap_2", "nosuch/oi/next", {}, {"gamma", "vol", "zero"}, "zero",
         "Gamma Heatmap | Volume | 0DTE"},
        {"empty stored text", "heatmap_2", "", {}, {"charm", "vol", "zero"}, "zero", "Charm Heatmap | 0DTE"},
    };
    for (const Case& c : cases) {
        HmBench bench;
        // The key is written only when the case has one, so the cases without it really run
        // against an absent key and not an empty text.
        if (c.stored) bench.ui().put(c.slot + "_spec", *c.stored);
        auto p = bench.panel(c.slot, c.default_source);
        EXPECT_EQ(p->PANEL_ID, c.slot) << c.what;
        EXPECT_EQ(HmProbe::spec(*p), c.displayed) << c.what;
        // The intent can differ from the display. With weekly stored, there is no frame yet to
        // offer it, so zero is displayed and weekly is remembered until one does.
        EXPECT_EQ(HmProbe::last_user_category(*p), c.intent) << c.what;
        EXPECT_EQ(HmProbe::traits(*p)->key, c.displayed.source) << c.what;
        EXPECT_EQ(p->PANEL_TITLE, c.title) << c.what;
        // Construction stores nothing.
        EXPECT_EQ(bench.ui().get(c.slot + "_spec"), c.stored ? Section::Json(*c.stored) : Section::Json()) << c.what;
    }

    HmBench bench;
    // An id outside the known slots throws instead of falling back to a default: once for a number
    // that does not exist, once for an id from another family.
    EXPECT_THROW(bench.panel("heatmap_4"), FamilyPanelError);
    EXPECT_THROW(bench.panel("exposure_1"), FamilyPanelError);
}

TEST(HeatmapPanelShell, ClassAttributesAndHeader) {
    std::vector<std::string_view> keys;
    for (const auto& s : heatmap_spec::HEATMAP_SLIDERS) keys.push_back(s.key);
    // Compares the panel's own key list with the slider table, order included, so a slider added
    // to one of them alone fails here.
    EXPECT_EQ(std::vector<std::string_view>(HeatmapPanel::SLIDER_KEYS.begin(), HeatmapPanel::SLIDER_KEYS.end()), keys);
    EXPECT_EQ(keys.size(), 5u);
    EXPECT_FALSE(HeatmapPanel::is_slider_key("opacity"));
    // A fallback goes one step and stops. The targets gamma and charm_hist have none themselves,
    // so following the chain cannot run in a circle.
    EXPECT_EQ(HeatmapPanel::fallback_of("gex_state"), "gamma");
    EXPECT_EQ(HeatmapPanel::fallback_of("gamma_state"), "gamma");
    EXPECT_EQ(HeatmapPanel::fallback_of("charm"), "charm_hist");
    for (std::string_view s : {"gamma", "vanna", "delta", "charm_hist"}) EXPECT_EQ(HeatmapPanel::fallback_of(s), std::nullopt);

    HmBench bench;
    auto p = bench.panel();
    EXPECT_EQ(p->minimumSizeHint().width(), 220);
    EXPECT_TRUE(p->HAS_SETTINGS_COG);
    EXPECT_TRUE(p->USES_FUTURES_SCALE);
    EXPECT_EQ(p->PANEL_CATEGORY, PanelCategory::Intraday);
    // The call returns a plain pointer, and the test takes ownership of it here. The cog is then
    // found by its tooltip.
    std::unique_ptr<detail::HeaderBar> header(p->create_panel_header());
    bool cog = false;
    for (QPushButton* b : header->findChildren<QPushButton*>()) cog = cog || b->toolTip() == "Panel settings drawer";
    EXPECT_TRUE(cog);
}

TEST(HeatmapPanelShell, DefaultsWithNothingStored) {
    HmBench bench;
    auto p = bench.panel("heatmap_1");
    SettingsDrawer& d = drawer_of(*p);
    // isHidden tells an explicitly hidden drawer apart even though the panel is never shown here;
    // isVisible would be false either way.
    EXPECT_TRUE(d.isHidden());
    EXPECT_FALSE(HmProbe::legend_pinned(*p));
    EXPECT_TRUE(HmProbe::level_labels_on(*p));
    EXPECT_TRUE(HmProbe::latest_tick(*p));
    EXPECT_EQ(HmProbe::strike_position(*p), "left");
    EXPECT_EQ(HmProbe::style_label(*p), "Grid");
    EXPECT_EQ(dropdown_current(*p, "style"), "Grid");
    EXPECT_FALSE(row_shown(*p, "blur"));
    EXPECT_TRUE(row_shown(*p, "weighting"));
    EXPECT_EQ(dropdown_items(*p, "expiration"), Strings{"0DTE"});
    // The raw feed offers no State source; charm_hist is never listed.
    EXPECT_EQ(dropdown_items(*p, "source"), (Strings{"Gamma", "Vanna", "Delta", "Charm"}));
    // Asks whether the card would be visible if the panel were, which is the question that makes
    // sense for a panel that has not been shown.
    EXPECT_FALSE(HmProbe::legend_pin(*p)->isVisibleTo(p.get()));
    // Unset and not empty: no legend has been built yet, and the first frame has to build one.
    EXPECT_EQ(HmProbe::legend_sig(*p), std::nullopt);
    // The chart has its display modes from construction on and does not wait for a frame or for
    // the legend rows.
    EXPECT_EQ(HmChartProbe::display_mode(chart_of(*p), "spot_price"), "path");
    EXPECT_EQ(HmChartProbe::display_mode(chart_of(*p), "zero_gamma"), "line");
    EXPECT_EQ(HmChartProbe::display_mode(chart_of(*p), "gtbr"), "path");

    // A stored State source stays listed on the raw feed; a source without weighting has no Weight row.
    HmBench b2;
    b2.ui().put("heatmap_3_spec", "gex_state/oi/zero");
    auto s = b2.panel("heatmap_3");
    // The stored State source takes its regular place after Gamma instead of being added at the
    // end. It is still there because no frame has arrived, and the reset for a raw feed needs one.
    EXPECT_EQ(dropdown_items(*s, "source"), (Strings{"Gamma", "GEX Profile", "Vanna", "Delta", "Charm"}));
    EXPECT_EQ(dropdown_current(*s, "source"), "GEX Profile");
    EXPECT_FALSE(row_shown(*s, "weighting"));
    // Two parts and not three: a source without weighting leaves that part out of the title too.
    EXPECT_EQ(HmProbe::title_parts(*s), (Strings{"GEX Profile Heatmap", "0DTE"}));
}

TEST(HeatmapPanelShell, StoredFlagsAreReadByTheirTruth) {
    HmBench bench;
    // Each flag is stored with the opposite of its default, so a value that was not read would
    // show. The numbers and the text stand in for booleans: 1 and "yes" count as true, 0 as false.
    bench.ui().put("heatmap_1_legend_pinned", 1);
    bench.ui().put("heatmap_1_level_labels", false);
    bench.ui().put("heatmap_1_drawer_open", "yes");
    bench.ui().put("heatmap_1_latest_tick", 0);
    bench.ui().put("heatmap_1_strike_position", "RIGHT");
    auto p = bench.panel();
    EXPECT_TRUE(HmProbe::legend_pinned(*p));
    EXPECT_FALSE(HmProbe::level_labels_on(*p));
    EXPECT_FALSE(drawer_of(*p).isHidden());
    EXPECT_FALSE(HmProbe::latest_tick(*p));
    EXPECT_EQ(HmProbe::strike_position(*p), "left");  // only the exact texts count
}

TEST(HeatmapPanelShell, CogTogglesTheDrawerStoresAndLogs) {
    HmBench bench;
    auto p = bench.panel("heatmap_2");
    test::LogCapture log;
    // The first header is kept alive beside the second. A click in the second must toggle the
    // drawer once; if both acted on it, the drawer would open and close again at once and the log
    // would have extra lines.
    std::unique_ptr<detail::HeaderBar> first(p->create_panel_header());
    std::unique_ptr<detail::HeaderBar> header(p->create_panel_header());  // a rebuilt header keeps working
    QPushButton* cog = nullptr;
    for (QPushButton* b : header->findChildren<QPushButton*>())
        if (b->toolTip() == "Panel settings drawer") cog = b;
    // Stops the test here if no button was found, as the next line dereferences the pointer.
    ASSERT_NE(cog, nullptr);
    cog->click();
    EXPECT_FALSE(drawer_of(*p).isHidden());
    EXPECT_EQ(bench.ui().get("heatmap_2_drawer_open"), true);
    cog->click();
    EXPECT_TRUE(drawer_of(*p).isHidden());
    EXPECT_EQ(bench.ui().get("heatmap_2_drawer_open"), false);
    EXPECT_EQ(info_lines(log), (Strings{"[HEATMAP] heatmap_2: drawer open", "[HEATMAP] heatmap_2: drawer closed"}));
}

TEST(HeatmapPanelShell, ChartWheelStepsAreThePanels) {
    HmBench bench;
    auto p = bench.panel();
    // Sums and not flags, so the size and the sign of a step are checked as well as its arrival: 2
    // and -1 must come through the panel unchanged.
    int strikes = 0, window = 0;
    QObject::connect(p.get(), &HeatmapPanel::strike_range_step, [&](int n) { strikes += n; });
    QObject::connect(p.get(), &HeatmapPanel::time_window_step, [&](int n) { window += n; });
    emit chart_of(*p).strike_range_step(2);
    emit chart_of(*p).time_window_step(-1);
    EXPECT_EQ(strikes, 2);
    EXPECT_EQ(window, -1);
}

// ---------------------------------------------------------------- drawer storage

TEST(HeatmapPanelDrawer, RowValuesAndUnknownKeys) {
    HmBench bench;
    bench.ui().put("heatmap_1_spec", "gamma/oi/next");
    auto p = bench.panel();
    // A text that none of the rows holds, so getting it back can only mean that the key was not
    // recognised, as for opacity below.
    const DrawerValue d = std::string("dflt");
    EXPECT_EQ(HmProbe::drawer_get(*p, "source", d), DrawerValue(std::string("Gamma")));
    EXPECT_EQ(HmProbe::drawer_get(*p, "weighting", d), DrawerValue(std::string("OI")));
    EXPECT_EQ(HmProbe::drawer_get(*p, "expiration", d), DrawerValue(std::string("0DTE")));  // displayed, not the intent
    EXPECT_EQ(HmProbe::drawer_get(*p, "style", d), DrawerValue(std::string("Grid")));
    EXPECT_EQ(HmProbe::drawer_get(*p, "latest_tick", d), DrawerValue(true));
    EXPECT_EQ(HmProbe::drawer_get(*p, "strike_position", d), DrawerValue(std::string("Left")));
    EXPECT_EQ(HmProbe::drawer_get(*p, "amplitude", d), DrawerValue(std::int64_t{80}));
    EXPECT_EQ(HmProbe::drawer_get(*p, "opacity", d), d);
    HmProbe::drawer_set(*p, "nosuch", std::string("x"));  // ignored
}

TEST(HeatmapPanelDrawer, VisualSettingsReachStoreAndChart) {
    HmBench bench;
    auto p = bench.panel();
    HeatmapChart& chart = chart_of(*p);

    // Left is the default, so the change to Right below is one that both the store and the axis
    // can show.
    EXPECT_EQ(HmChartProbe::axis_side(chart), "left");
    HmProbe::drawer_set(*p, "strike_position", std::string("Right"));
    EXPECT_EQ(bench.ui().get("heatmap_1_strike_position"), "right");
    EXPECT_EQ(HmChartProbe::axis_side(chart), "right");
    // A text that is not one of the labels is dropped before it reaches either side: store and
    // axis both stay on right.
    HmProbe::drawer_set(*p, "strike_position", std::string("Middle"));
    EXPECT_EQ(bench.ui().get("heatmap_1_strike_position"), "right");
    EXPECT_EQ(HmChartProbe::axis_side(chart), "right");

    HmProbe::drawer_set(*p, "latest_tick", false);
    EXPECT_EQ(bench.ui().get("heatmap_1_latest_tick"), false);
    EXPECT_FALSE(HmProbe::latest_tick(*p));

    // Goes in through the drawer's own handler, so the way from the widget to the panel is covered
    // too. The label is not what is stored: Smooth is kept as thermal and Grid as pixel. The Blur
    // row is shown for Smooth only.
    DrawerProbe::on_dropdown(drawer_of(*p), "style", "Smooth");
    EXPECT_EQ(bench.chart_settings().get("heatmap_1_style"), "thermal");
    EXPECT_TRUE(row_shown(*p, "blur"));
    EXPECT_EQ(HmChartProbe::sampling(chart), "smooth");
    DrawerProbe::on_dropdown(drawer_of(*p), "style", "Grid");
    EXPECT_EQ(bench.chart_settings().get("heatmap_1_style"), "pixel");
    EXPECT_FALSE(row_shown(*p, "blur"));
    EXPECT_EQ(HmChartProbe::sampling(chart), "nearest");
    HmProbe::apply_style(*p, "Pixel");  // no such label
    EXPECT_EQ(bench.chart_settings().get("heatmap_1_style"), "pixel");

    DrawerProbe::on_slider(drawer_of(*p), "luminosity", 37);
    // The store keeps the slider's whole number and the chart gets the fraction, 37 / 100 = 0.37.
    EXPECT_EQ(bench.chart_settings().get("heatmap_1_luminosity"), 37);
    // Needed beside the comparison above, which would also accept 37.0, since JSON numbers compare
    // by value.
    EXPECT_TRUE(bench.chart_settings().get("heatmap_1_luminosity").is_number_integer());
    EXPECT_DOUBLE_EQ(HmChartProbe::luminosity(chart), 0.37);
}

TEST(HeatmapPanelDrawer, SliderHandlesFollowTheSourceWithoutWrites) {
    HmBench bench;
    auto charm = bench.panel("heatmap_2");
    auto gamma = bench.panel("heatmap_1");
    // The same slider has different defaults by source, 100 for charm and 0 for gamma, which is
    // what makes the handle's moves below visible.
    EXPECT_EQ(slider_value(*charm, "blur"), 100);
    EXPECT_EQ(slider_value(*gamma, "blur"), 0);

    // A user switch to a source with other defaults moves the handle; nothing is written.
    HmProbe::set_source(*gamma, "charm");
    EXPECT_EQ(slider_value(*gamma, "blur"), 100);
    // A default must not be written. Once stored it would look like the user's own choice, and the
    // handle could no longer follow the next source.
    EXPECT_FALSE(bench.chart_settings().contains("heatmap_1_blur"));

    // A display fallback (charm -> charm_hist: the table's default) moves it too, and back.
    ChartParams no_projection = test::pre_frame();  // a pre-computed frame cannot project charm
    // The frame cannot supply charm, so the panel draws charm_hist in its place. The bound traits
    // change and the blur handle goes from 100 to 0 with them, while the spec keeps charm as the
    // user's source.
    charm->update_data(test::shared(no_projection), test::hm_view());
    EXPECT_EQ(HmProbe::traits(*charm)->key, "charm_hist");
    EXPECT_EQ(slider_value(*charm, "blur"), 0);
    EXPECT_FALSE(bench.chart_settings().contains("heatmap_2_blur"));
    EXPECT_EQ(HmProbe::spec(*charm).source, "charm");
}

TEST(HeatmapPanelDrawer, NoSlotTouchesAnotherSlotsKeys) {
    HmBench bench;
    auto one = bench.panel("heatmap_1");
    auto two = bench.panel("heatmap_2");
    // Both panels get this one frame, so the key scan at the end also covers what the updates of
    // the second slot might store.
    const ChartParamsPtr frame = test::shared(test::raw_frame());
    one->update_data(frame, test::hm_view());
    two->update_data(frame, test::hm_view());
    HmProbe::toggle_drawer(*one);
    HmProbe::drawer_set(*one, "style", std::string("Smooth"));
    HmProbe::drawer_set(*one, "glow", std::int64_t{12});
    HmProbe::drawer_set(*one, "latest_tick", false);
    HmProbe::drawer_set(*one, "strike_position", std::string("Right"));
    HmProbe::on_legend_toggle(*one, "spot_price", false);
    HmProbe::on_legend_mode_changed(*one, "zero_gamma", "both");
    HmProbe::on_legend_pin_toggled(*one, true);
    HmProbe::on_legend_labels_toggled(*one, false);
    HmProbe::set_weighting(*one, "oi");
    HmProbe::set_source(*one, "vanna");
    // Looks through the keys of both stores, since style and sliders go into the chart settings
    // and the other choices into the UI section. A single key with the second slot's prefix is
    // enough to fail.
    for (Section* section : {&bench.ui(), &bench.chart_settings()})
        for (const std::string& key : section->keys())
            EXPECT_FALSE(key.starts_with("heatmap_2")) << key;
    // The other panel also keeps its live state: its glow is still 50 after the first slot's was
    // set to 12.
    EXPECT_EQ(slider_value(*two, "glow"), 50);
    EXPECT_EQ(HmProbe::style_label(*two), "Grid");
}

TEST(HeatmapPanelDrawer, SourceLabelsMatchBeforeTheFirstFrame) {
    HmBench bench;
    auto p = bench.panel();
    // Before any frame the labels are matched against the raw vocabulary. A text that matches no
    // entry, as in the next step, leaves the source as it was.
    HmProbe::drawer_set(*p, "source", std::string("Vanna"));
    EXPECT_EQ(HmProbe::spec(*p).source, "vanna");
    HmProbe::drawer_set(*p, "source", std::string("Nothing"));
    EXPECT_EQ(HmProbe::spec(*p).source, "vanna");
    // Vanna has no Volume surface to choose.
    HmProbe::drawer_set(*p, "weighting", std::string("oi"));
    EXPECT_EQ(HmProbe::spec(*p).weighting, "oi");
    // With vanna bound there is no volume series, so Vol is refused and the weighting stays oi.
    HmProbe::drawer_set(*p, "weighting", std::string("Vol"));
    EXPECT_EQ(HmProbe::spec(*p).weighting, "oi");

    auto g = bench.panel("heatmap_3");
    HmProbe::drawer_set(*g, "weighting", std::string("oi"));  // the comparison ignores case
    EXPECT_EQ(HmProbe::spec(*g).weighting, "oi");
    // The row has two positions, and a text other than OI counts as the second. Gamma on 0DTE
    // allows volume, so the weighting goes from oi to vol.
    HmProbe::drawer_set(*g, "weighting", std::string("anything"));
    EXPECT_EQ(HmProbe::spec(*g).weighting, "vol");
}

}  // namespace
}  // namespace pelko
