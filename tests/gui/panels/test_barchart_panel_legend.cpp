// The exposure panel's legend: row order and presence, the steady frame that rebuilds nothing,
// restyles and live values, the card's pin and row clicks, the labels and mode handlers, the
// stored per-element choices, and the source's traits pushed into the chart.
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/panels/settings_drawer_probe.h"
#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/panels/barchart_panel_fixture.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/chart_legend_pin_probe.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using DrawerProbe = detail::SettingsDrawerProbe;

using namespace barchart_spec;
using test::ExposureFrame;
using test::PanelBench;
using test::Probe;
using ChartProbe = detail::BarChartProbe;
using PinProbe = detail::ChartLegendPinProbe;
using Strings = std::vector<std::string>;
using Panel = std::unique_ptr<BarChartPanel>;

// A source whose bands mix line and fill elements: A and C draw with a line style, B and D are
// bars. Its flip label is empty, so the legend names the flip "Flip".
constexpr ElementTriple MIXED_BANDS[] = {
    {"call_wall", "A", "major_positive_color"},
    {"call_oi", "B", "call_oi_color"},
    {"put_wall", "C", "major_negative_color"},
    {"put_oi", "D", "put_oi_color"},
};
// MIXED has static storage, so the raw pointer a test puts into a panel's traits stays valid for
// that panel's whole life. With has_expected_move false, a legend built from it has no "Exp Move"
// row even when the frame carries that value.
constexpr BarChartTraits MIXED = {.key = "gex", .display_name = "Mixed", .panel_title = "Mixed",
                                  .curve_cache_key = "gex_data", .flip_field = "zero_gamma", .flip_label = "",
                                  .has_expected_move = false, .has_oi_bars = true, .band_elements = MIXED_BANDS};

// The panel shows `exposure` with both bar signs drawn, as after a series push.
Panel panel_on(PanelBench& bench, std::string_view exposure, std::string_view slot = "exposure_1") {
    // The slot brings its own exposure (exposure_1 starts as vanna), so spec and traits are
    // overwritten together to keep them naming the same source. apply_chart_traits comes last
    // because it pushes the panel's current spec and traits into the chart; run earlier, it would
    // push the slot's own.
    Panel p = bench.panel(slot);
    Probe::spec(*p).exposure = std::string(exposure);
    Probe::traits(*p) = find_traits(exposure);
    Probe::series_has_pos(*p) = true;
    Probe::series_has_neg(*p) = true;
    Probe::apply_chart_traits(*p);
    return p;
}

// Every element of gex carries data: levels, bands, the curve and open interest.
ChartParams gex_frame() {
    ExposureFrame f;
    ChartParams p = f.build();
    // The curve is what puts the "Cum. Gamma" row into the legend; a test that resets it loses
    // that row.
    p.curves.cum_gamma_curve = test::curve(f.strikes(), f.profile(1e6));
    return p;
}

// The legend's own step of a frame: rows, then values.
void legend_frame(BarChartPanel& p, const ChartParams& params) {
    // Rows have to come first: the value step only fills rows that already exist and creates none.
    Probe::refresh_legend(p, params);
    Probe::update_legend_values(p, &params);
}

// These three helpers dereference what the probe returns without a check, and the references they
// give last only as long as the panel.
SettingsDrawer& drawer(BarChartPanel& p) { return *Probe::drawer(p); }
ChartLegendPin& card(BarChartPanel& p) { return *Probe::legend_pin(p); }
BarChart& chart(BarChartPanel& p) { return *Probe::chart(p); }

// The drawer's rows in screen order, by title.
Strings drawer_titles(BarChartPanel& p) {
    SettingsDrawer& d = drawer(p);
    Strings out;
    // The layout gives the screen order, while the row map is sorted by name, so each layout item
    // is matched back to its name by widget pointer. Items that are not legend rows match nothing
    // and are skipped; a null layout gives an empty list.
    QVBoxLayout* layout = DrawerProbe::legend_layout(d);
    for (int i = 0; layout && i < layout->count(); ++i) {
        QWidget* row = layout->itemAt(i)->widget();
        for (const auto& [name, w] : DrawerProbe::legend_rows(d))
            if (w == row) out.push_back(d.legend_row(name).value().title->text().toStdString());
    }
    return out;
}

// The card's rows in screen order, by title.
Strings card_titles(BarChartPanel& p) {
    // findChildren follows the card's child list, which is the order the rows were created in, not
    // their geometry. That equals the screen order as long as rows are created from top to bottom.
    Strings out;
    for (auto* row : card(p).findChildren<detail::LegendPinRow*>())
        out.push_back(PinProbe::title(card(p), row->name())->text().toStdString());
    return out;
}

// Calling value() on a missing row throws, so a test that asks for an unlisted element fails there
// instead of reading through an empty optional.
std::string drawer_value(BarChartPanel& p, const std::string& name) {
    return drawer(p).legend_row(name).value().readout->text().toStdString();
}
std::string card_value(BarChartPanel& p, const std::string& name) {
    return PinProbe::value(card(p), name)->text().toStdString();
}
// isHidden() reports the card's own hidden flag. isVisible() would also be false whenever the
// panel itself has not been shown, and most tests here never show it.
bool card_shown(BarChartPanel& p) { return !card(p).isHidden(); }

// ---------------------------------------------------------------- rows

TEST(BarChartPanel, LegendOrderSpotFlipLinesGtbrBarsFills) {
    PanelBench bench;
    Panel mixed = panel_on(bench, "gex");
    // Swapped in after panel_on, so the chart keeps the traits of gex; only the legend is checked
    // against MIXED here.
    Probe::traits(*mixed) = &MIXED;
    Probe::spec(*mixed).category = "next";  // borrows no market level
    legend_frame(*mixed, gex_frame());
    // The bands are declared A, B, C, D, but the line elements A and C move up behind the flip,
    // while the bars B and D go last, after the sign rows. Within each group the declared order is
    // kept.
    const Strings order = {"Spot", "Flip", "A", "C", "GTBR", "Positive", "Negative", "B", "D"};
    EXPECT_EQ(drawer_titles(*mixed), order);
    EXPECT_EQ(card_titles(*mixed), order);
    // The signature is an optional list of name and title pairs, one per row. Index 1 is the
    // second row, where the empty flip label has turned into "Flip".
    ASSERT_TRUE(Probe::legend_sig(*mixed));
    EXPECT_EQ(Probe::legend_sig(*mixed)->at(1), (std::pair<std::string, std::string>{"flip", "Flip"}));

    // The real classic source on a raw feed, every element carrying data.
    Panel gex = panel_on(bench, "gex", "exposure_2");
    // A second slot keeps this panel's stored choices under different keys from the first panel's.
    legend_frame(*gex, gex_frame());
    EXPECT_EQ(drawer_titles(*gex), (Strings{"Spot", "PFlip", "Call Wall", "Put Wall", "Max Pain", "Cum. Gamma", "GTBR",
                                            "Positive", "Negative", "Exp Move", "Call OI", "Put OI"}));
    // Each kind of value has its own format: the spot keeps two decimals, the wall at 4976 shows
    // none, and the expected move carries a plus-minus sign.
    EXPECT_EQ(drawer_value(*gex, "spot_price"), "5001.00");
    EXPECT_EQ(drawer_value(*gex, "put_wall"), "4976");
    EXPECT_EQ(drawer_value(*gex, "expected_move"), "\u00b130");
}

TEST(BarChartPanel, LegendListsOnlyWhatTheFrameDrawsAndRestoresStoredChoices) {
    PanelBench bench;
    Panel p = panel_on(bench, "gex");
    // Stored after the panel is built but before any legend exists, so the choices must be picked
    // up when the row is created, not only at construction.
    bench.ui().put("exposure_1_legend_put_wall_visible", false);
    bench.ui().put("exposure_1_pathmode_put_wall", "both");

    ChartParams sparse = gex_frame();
    // Five of the twelve rows go: the wall takes "Put Wall", the curve "Cum. Gamma", options_data
    // both open interest rows, and the cleared sign flag "Negative". Seven remain.
    sparse.levels.put_wall.reset();
    sparse.curves.cum_gamma_curve.reset();
    sparse.frame.options_data.reset();
    Probe::series_has_neg(*p) = false;
    legend_frame(*p, sparse);
    EXPECT_EQ(drawer_titles(*p), (Strings{"Spot", "PFlip", "Call Wall", "Max Pain", "GTBR", "Positive", "Exp Move"}));

    // The wall appears: the next frame rebuilds and the stored choices come back everywhere.
    ChartParams full = sparse;
    full.levels.put_wall = 4976.0;
    legend_frame(*p, full);
    ASSERT_TRUE(drawer(*p).legend_row("put_wall").has_value());
    EXPECT_FALSE(drawer(*p).legend_row("put_wall").value().visible);
    EXPECT_FALSE(PinProbe::visible_state(card(*p), "put_wall"));
    // The chart holds its own visibility map, so it is checked besides the two views. call_wall,
    // which has no stored choice, must stay visible.
    EXPECT_FALSE(ChartProbe::element_visible(chart(*p)).at("put_wall"));
    EXPECT_TRUE(ChartProbe::element_visible(chart(*p)).at("call_wall"));
    // The store keeps the lower-case mode "both"; the combo shows it as "Both".
    EXPECT_EQ(drawer(*p).legend_row("put_wall").value().mode->currentText(), "Both");
}

TEST(BarChartPanel, LegendWithoutDataIsEmptyAndKeepsTheCardHidden) {
    PanelBench bench;
    bench.ui().put("exposure_1_legend_pinned", true);
    Panel p = bench.panel("exposure_1");  // vanna, no series pushed
    ASSERT_TRUE(Probe::legend_pinned(*p));
    legend_frame(*p, ChartParams{});
    // A signature that is set but empty means a legend was built with no rows; an unset one means
    // none was built yet. The drawer's legend box exists in the first case too.
    ASSERT_TRUE(Probe::legend_sig(*p));
    EXPECT_TRUE(Probe::legend_sig(*p)->empty());
    EXPECT_NE(DrawerProbe::legend_box(drawer(*p)), nullptr);
    EXPECT_TRUE(drawer(*p).legend_names().empty());
    EXPECT_EQ(PinProbe::row_count(card(*p)), 0u);
    EXPECT_FALSE(card_shown(*p));

    // Values for a frame full of data arrive while the legend has no rows. The unchanged write
    // count shows that the value step neither adds rows nor touches a widget.
    const auto writes = drawer(*p).legend_widget_writes();
    const ChartParams frame = gex_frame();
    Probe::update_legend_values(*p, &frame);
    EXPECT_EQ(drawer(*p).legend_widget_writes(), writes);
}

// ---------------------------------------------------------------- the steady frame

TEST(BarChartPanel, LegendSteadyFrameWritesNoWidget) {
    PanelBench bench;
    // Pinned on purpose: an unpinned card gets no new values, so its write count would stay the
    // same whatever the panel did.
    bench.ui().put("exposure_1_legend_pinned", true);
    Panel p = panel_on(bench, "gex");
    const ChartParams frame = gex_frame();
    legend_frame(*p, frame);
    ASSERT_TRUE(card_shown(*p));
    // A copy of the name to widget map. Comparing it later compares pointers, which shows that the
    // very same row widgets survived; the two write counters catch rewrites that leave the widgets
    // in place.
    const std::map<std::string, QWidget*> rows = DrawerProbe::legend_rows(drawer(*p));
    const auto drawer_writes = drawer(*p).legend_widget_writes();
    const auto card_writes = PinProbe::label_writes(card(*p));

    legend_frame(*p, frame);
    EXPECT_EQ(drawer(*p).legend_widget_writes(), drawer_writes);
    EXPECT_EQ(PinProbe::label_writes(card(*p)), card_writes);
    EXPECT_EQ(DrawerProbe::legend_rows(drawer(*p)), rows);
}

TEST(BarChartPanel, LegendRestylesAndRevaluesWithoutRebuild) {
    PanelBench bench;
    Panel p = panel_on(bench, "gex");
    ChartParams frame = gex_frame();
    legend_frame(*p, frame);
    const std::map<std::string, QWidget*> rows = DrawerProbe::legend_rows(drawer(*p));
    auto* card_row = PinProbe::row(card(*p), "spot_price");

    // A colour and a line style change in the settings: same rows, new styles in both views.
    bench.theme.chart().put("spot_line_color", "#123456");
    bench.theme.chart().put("major_positive_style", "dash");
    // A new spot value goes in together with the style changes, so one frame has to carry both
    // without replacing a row.
    frame.frame.spot_price = 5002.5;
    legend_frame(*p, frame);
    EXPECT_EQ(DrawerProbe::legend_rows(drawer(*p)), rows);
    EXPECT_EQ(PinProbe::row(card(*p), "spot_price"), card_row);
    // The colour is a variant; std::get throws if it holds something other than a string, which
    // fails the test.
    EXPECT_EQ(std::get<std::string>(DrawerProbe::legend_color(drawer(*p), "spot_price")), "#123456");
    EXPECT_EQ(DrawerProbe::legend_symbol(drawer(*p), "call_wall"), "\u2013 \u2013 \u2013");
    EXPECT_EQ(drawer_value(*p, "spot_price"), "5002.50");

    // Unpinned, the card is left as built; pinning catches it up on the last frame.
    EXPECT_EQ(card_value(*p, "spot_price"), "5001.00");
    EXPECT_FALSE(card_shown(*p));
    // legend_frame bypasses update_data, so the last frame is set by hand here. Pinning reads it
    // to bring the card from 5001.00 to 5002.50 without waiting for another frame.
    Probe::last_chart_params(*p) = test::shared(frame);
    Probe::on_legend_pin_toggled(*p, true);
    EXPECT_TRUE(card_shown(*p));
    EXPECT_EQ(card_value(*p, "spot_price"), "5002.50");
    // Once pinned, the card follows ordinary frames again.
    frame.frame.spot_price = 5003.0;
    legend_frame(*p, frame);
    EXPECT_EQ(card_value(*p, "spot_price"), "5003.00");
    Probe::on_legend_pin_toggled(*p, false);
    EXPECT_FALSE(card_shown(*p));
}

// A label change (the walls' names on the pre-computed feed) is a new legend.
TEST(BarChartPanel, LegendRebuildsWhenALabelChanges) {
    PanelBench bench;
    Panel p = panel_on(bench, "gex");
    const ChartParams frame = gex_frame();
    legend_frame(*p, frame);
    // Only this flag changes between the two frames. The element names stay call_wall and
    // put_wall, so the difference lies in the titles alone, and the titles are part of the
    // signature.
    Probe::precomputed(*p) = true;
    legend_frame(*p, frame);
    EXPECT_EQ(drawer(*p).legend_row("call_wall").value().title->text(), "Major Pos");
    EXPECT_EQ(PinProbe::title(card(*p), "put_wall")->text(), "Major Neg");
}

// ---------------------------------------------------------------- handlers

TEST(BarChartPanel, LegendPinBeforeAnyFrameStoresLogsAndStaysHidden) {
    PanelBench bench;
    Panel p = bench.panel("exposure_1");
    test::LogCapture logs;
    // With no legend built the card has no rows to show, so the pin is kept in the panel and the
    // store while the card stays hidden.
    Probe::on_legend_pin_toggled(*p, true);
    EXPECT_TRUE(Probe::legend_pinned(*p));
    EXPECT_EQ(bench.ui().get("exposure_1_legend_pinned"), true);
    EXPECT_TRUE(logs.contains("[EXPOSURE] exposure_1: legend pin on", "INFO")) << logs.dump();
    EXPECT_FALSE(card_shown(*p));

    // The stored pin applies to the first legend built.
    legend_frame(*p, gex_frame());
    EXPECT_TRUE(card_shown(*p));
    Probe::on_legend_pin_toggled(*p, false);
    EXPECT_EQ(bench.ui().get("exposure_1_legend_pinned"), false);
    EXPECT_TRUE(logs.contains("[EXPOSURE] exposure_1: legend pin off", "INFO"));
}

TEST(BarChartPanel, LegendCardClickRunsTheDrawerToggle) {
    PanelBench bench;
    bench.ui().put("exposure_1_legend_pinned", true);
    bench.ui().put("exposure_1_drawer_open", true);
    Panel p = panel_on(bench, "gex");
    // The panel is shown with its drawer stored open, so that the rows in both views are on screen
    // for the clicks.
    p->show();
    legend_frame(*p, gex_frame());
    const std::string key = "exposure_1_legend_put_wall_visible";

    // Nothing is stored for the wall, so it starts visible: the first click hides it and the
    // second brings it back. After each one the chart, the drawer row, the card row and the store
    // must agree.
    for (bool expect : {false, true}) {
        QTest::mouseClick(PinProbe::row(card(*p), "put_wall"), Qt::LeftButton);
        EXPECT_EQ(ChartProbe::element_visible(chart(*p)).at("put_wall"), expect);
        EXPECT_EQ(drawer(*p).legend_row("put_wall").value().visible, expect);
        EXPECT_EQ(PinProbe::visible_state(card(*p), "put_wall"), expect);
        EXPECT_EQ(bench.ui().get(key), expect);
    }
    // A click on the drawer's own row takes the same path.
    QTest::mouseClick(drawer(*p).legend_row("call_wall").value().row, Qt::LeftButton);
    EXPECT_FALSE(ChartProbe::element_visible(chart(*p)).at("call_wall"));
    EXPECT_FALSE(PinProbe::visible_state(card(*p), "call_wall"));
    EXPECT_EQ(bench.ui().get("exposure_1_legend_call_wall_visible"), false);
}

TEST(BarChartPanel, LegendToggleBeforeAnyFrameAppliesAtTheFirstBuild) {
    PanelBench bench;
    Panel p = panel_on(bench, "gex");
    // There is no row to update yet, so the choice goes straight to the chart and the store; the
    // first build then has to create both rows already switched off.
    Probe::on_legend_toggle(*p, "spot_price", false);
    EXPECT_FALSE(ChartProbe::element_visible(chart(*p)).at("spot_price"));
    EXPECT_EQ(bench.ui().get("exposure_1_legend_spot_price_visible"), false);
    legend_frame(*p, gex_frame());
    EXPECT_FALSE(drawer(*p).legend_row("spot_price").value().visible);
    EXPECT_FALSE(PinProbe::visible_state(card(*p), "spot_price"));
}

TEST(BarChartPanel, LegendLabelsToggleStoresAndReachesTheChartSilently) {
    PanelBench bench;
    Panel p = bench.panel("exposure_3");
    ASSERT_TRUE(ChartProbe::level_tags_shown(chart(*p)));
    // Capture starts after the panel is built, so only messages from the toggle count. Unlike the
    // pin, the labels switch logs nothing under [EXPOSURE].
    test::LogCapture logs;
    Probe::on_legend_labels_toggled(*p, false);
    EXPECT_FALSE(Probe::level_labels_on(*p));
    EXPECT_FALSE(ChartProbe::level_tags_shown(chart(*p)));
    EXPECT_EQ(bench.ui().get("exposure_3_level_labels"), false);
    EXPECT_FALSE(logs.contains("[EXPOSURE]"));
    // The drawer's LABELS toggle, once the section exists.
    bench.ui().put("exposure_3_drawer_open", true);
    // The new panel is built on the same slot before the old one is destroyed, and it must take
    // the labels choice from the store: the button starts unchecked.
    p = bench.panel("exposure_3");
    Probe::series_has_pos(*p) = true;
    p->show();
    legend_frame(*p, gex_frame());
    ASSERT_NE(drawer(*p).legend_labels_button(), nullptr);
    EXPECT_FALSE(drawer(*p).legend_labels_button()->isChecked());
    QTest::mouseClick(drawer(*p).legend_labels_button(), Qt::LeftButton);
    EXPECT_TRUE(ChartProbe::level_tags_shown(chart(*p)));
    EXPECT_EQ(bench.ui().get("exposure_3_level_labels"), true);
}

TEST(BarChartPanel, LegendModeChoiceStoresAndReachesTheChart) {
    PanelBench bench;
    Panel p = panel_on(bench, "gex");
    legend_frame(*p, gex_frame());
    // Modes only on the elements with a same-day path; Max Pain has none.
    Strings with_mode;
    // The mode map is sorted by name, so the expected list is alphabetical and not in screen
    // order.
    for (const auto& [name, combo] : DrawerProbe::legend_modes(drawer(*p))) with_mode.push_back(name);
    EXPECT_EQ(with_mode, (Strings{"call_wall", "flip", "gtbr", "put_wall", "spot_price"}));

    // Setting the text from code emits the combo's change signals just as a user's choice does, so
    // this runs the panel's handler. The combo says "Path"; the chart and the store get "path".
    drawer(*p).legend_row("flip").value().mode->setCurrentText("Path");
    EXPECT_EQ(ChartProbe::display_mode(chart(*p)).at("flip"), "path");
    EXPECT_EQ(bench.ui().get("exposure_1_pathmode_flip"), "path");
    EXPECT_EQ(Probe::path_mode(*p, "flip"), "path");
}

// ---------------------------------------------------------------- modes and chart traits

TEST(BarChartPanel, LegendStoredPathModesOutsideTheThreeReadAsLine) {
    PanelBench bench;
    Panel p = bench.panel("exposure_2");
    EXPECT_EQ(Probe::path_mode(*p, "flip"), "line");  // never stored
    // Matching is exact and case-sensitive: the combo's own text "Path" is not a valid stored
    // mode. Numbers and booleans fall back to "line" as well, without an error.
    const std::pair<nlohmann::ordered_json, std::string> cases[] = {
        {"line", "line"}, {"path", "path"}, {"both", "both"}, {"Path", "line"},
        {"BOTH", "line"}, {"", "line"},     {3, "line"},      {true, "line"},
    };
    for (const auto& [stored, mode] : cases) {
        // The value changes under a living panel, so path_mode has to read the store on each call;
        // a mode cached at construction would fail the second case.
        bench.ui().put("exposure_2_pathmode_flip", stored);
        EXPECT_EQ(Probe::path_mode(*p, "flip"), mode) << stored.dump();
    }
}

TEST(BarChartPanel, LegendPathModesFollowTheExpiryShown) {
    PanelBench bench;
    // Has to be stored before panel_on, whose apply_chart_traits call pushes the mode into the
    // chart.
    bench.ui().put("exposure_1_pathmode_flip", "path");
    Panel p = panel_on(bench, "gex");
    EXPECT_EQ(ChartProbe::display_mode(chart(*p)).at("flip"), "path");

    // Another expiry records no flip history: a plain line and no mode choice, the stored
    // choice untouched.
    Probe::spec(*p).category = "next";
    Probe::legend_sig(*p).reset();
    Probe::apply_chart_traits(*p);
    EXPECT_EQ(ChartProbe::display_mode(chart(*p)).at("flip"), "line");
    // Only the spot keeps a path column for this expiry, and the drawer accordingly offers a
    // single mode combo below.
    EXPECT_EQ(ChartProbe::path_columns(chart(*p)),
              (std::map<std::string, std::string, std::less<>>{{"spot_price", "price"}}));
    legend_frame(*p, gex_frame());
    EXPECT_EQ(DrawerProbe::legend_modes(drawer(*p)).size(), 1u);
    EXPECT_TRUE(DrawerProbe::legend_modes(drawer(*p)).contains("spot_price"));
    EXPECT_EQ(bench.ui().get("exposure_1_pathmode_flip"), "path");

    Probe::spec(*p).category = "zero";
    // The signature holds names and titles but no modes, so a change of expiry need not alter it.
    // Clearing it makes the next frame build the rows anew, which brings the mode combos back.
    Probe::legend_sig(*p).reset();
    Probe::apply_chart_traits(*p);
    legend_frame(*p, gex_frame());
    EXPECT_EQ(ChartProbe::display_mode(chart(*p)).at("flip"), "path");
    EXPECT_EQ(drawer(*p).legend_row("flip").value().mode->currentText(), "Path");
}

TEST(BarChartPanel, LegendChartTraitsPerSource) {
    using Columns = std::map<std::string, std::string, std::less<>>;
    struct Case {
        std::string_view exposure;
        bool draw_flip;
        std::optional<std::string> flip_label;
        std::string flip_color_key;
        Columns columns;
        NamedTexts labels;
    };
    // Shared by vanna and delta, where zero_gamma is an element of its own. For gex the flip
    // itself reads the zero_gamma column. GTBR has one path for each edge, though the legend gives
    // it a single row and a single mode.
    const Columns state_paths = {{"spot_price", "price"},
                                 {"zero_gamma", "zero_gamma"},
                                 {"gtbr_upper", "gtbr_upper"},
                                 {"gtbr_lower", "gtbr_lower"}};
    // Labels also cover elements without a path, such as max_pain, so they outnumber the path
    // columns. They are an ordered list, so their sequence is compared too, while the columns are
    // a map. Delta draws no flip, so its flip label is unset and "flip" is missing from its
    // labels.
    const Case cases[] = {
        {"gex", true, "PFlip", "zero_gamma_color",
         {{"spot_price", "price"}, {"flip", "zero_gamma"}, {"call_wall", "call_wall"}, {"put_wall", "put_wall"},
          {"gtbr_upper", "gtbr_upper"}, {"gtbr_lower", "gtbr_lower"}},
         {{"spot_price", "Spot"}, {"flip", "PFlip"}, {"call_wall", "Call Wall"}, {"put_wall", "Put Wall"},
          {"max_pain", "Max Pain"}, {"expected_move", "Exp Move"}, {"cum_gamma", "Cum. Gamma"},
          {"call_oi", "Call OI"}, {"put_oi", "Put OI"}}},
        {"vanna", true, "Vanna Flip", std::string(find_traits("vanna")->flip_color_key), state_paths,
         {{"spot_price", "Spot"}, {"flip", "Vanna Flip"}, {"zero_gamma", "PFlip"}, {"max_pain", "Max Pain"},
          {"expected_move", "Exp Move"}}},
        {"delta", false, std::nullopt, std::string(find_traits("delta")->flip_color_key), state_paths,
         {{"spot_price", "Spot"}, {"zero_gamma", "PFlip"}, {"max_pain", "Max Pain"}, {"expected_move", "Exp Move"}}},
    };
    PanelBench bench;
    for (const Case& c : cases) {
        Panel p = panel_on(bench, c.exposure);
        BarChart& ch = chart(*p);
        EXPECT_EQ(ChartProbe::draw_flip(ch), c.draw_flip) << c.exposure;
        EXPECT_EQ(ChartProbe::flip_label(ch), c.flip_label) << c.exposure;
        EXPECT_EQ(ChartProbe::flip_color_key(ch), c.flip_color_key) << c.exposure;
        EXPECT_EQ(ChartProbe::path_columns(ch), c.columns) << c.exposure;
        EXPECT_EQ(ChartProbe::path_labels(ch), c.labels) << c.exposure;
    }

    // An empty flip label reaches the chart as it is; the read-out and the legend say "Flip".
    Panel mixed = panel_on(bench, "gex");
    Probe::traits(*mixed) = &MIXED;
    // Needed again because panel_on has already pushed the traits of gex.
    Probe::apply_chart_traits(*mixed);
    // An empty label is not the same as no label: MIXED gives the chart a set but empty string,
    // whereas delta leaves the optional unset.
    EXPECT_EQ(ChartProbe::flip_label(chart(*mixed)), std::optional<std::string>(""));
    EXPECT_EQ(ChartProbe::path_labels(chart(*mixed)).at(1), (std::pair<std::string, std::string>{"flip", "Flip"}));
}

// ---------------------------------------------------------------- through the frame path

// Needs the frame path: the frame update builds the legend once and a second identical frame
// writes no legend widget.
TEST(BarChartPanel, LegendTwoIdenticalFramesRebuildNothing) {
    PanelBench bench;
    // The stored spec has to be in place before the panel is built, since this test sets no spec,
    // traits or sign flags through the probe and leaves them to the panel.
    bench.ui().put("exposure_1_spec", "classic/gex/zero/oi");
    bench.ui().put("exposure_1_legend_pinned", true);
    Panel p = bench.panel("exposure_1");
    const ChartParamsPtr frame = test::shared(gex_frame());
    const PanelView view = test::panel_view();
    p->update_data(frame, view);
    ASSERT_TRUE(Probe::legend_sig(*p));
    ASSERT_FALSE(Probe::legend_sig(*p)->empty());
    EXPECT_EQ(drawer_titles(*p).front(), "Spot");
    EXPECT_TRUE(card_shown(*p));
    // Counted after the first frame, so the writes of the initial build are not held against the
    // second one.
    const auto drawer_writes = drawer(*p).legend_widget_writes();
    const auto card_writes = PinProbe::label_writes(card(*p));
    const std::map<std::string, QWidget*> rows = DrawerProbe::legend_rows(drawer(*p));

    p->update_data(frame, view);
    EXPECT_EQ(drawer(*p).legend_widget_writes(), drawer_writes);
    EXPECT_EQ(PinProbe::label_writes(card(*p)), card_writes);
    EXPECT_EQ(DrawerProbe::legend_rows(drawer(*p)), rows);
}

}  // namespace
}  // namespace pelko
