// The exposure panel's frame path: the frame update's resets and routing, the empty state, the
// series push (bar mode, scale, units, the per-panel view), the overlays, the layout setters and
// the fallback calculators.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "gui/panels/settings_drawer_probe.h"
#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/panels/barchart_panel_fixture.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/chart_legend_pin_probe.h"
#include "managers/coordinator_fixture.h"
#include "gui/ui_constants.h"

namespace pelko {
namespace {

using DrawerProbe = detail::SettingsDrawerProbe;

using barchart_spec::BarChartSpec;
using barchart_spec::ExposureSeries;
using barchart_spec::find_traits;
using barchart_spec::max_abs_finite;
using barchart_spec::resolve_series;
using barchart_spec::SessionKey;
using test::curve;
using test::ExposureFrame;
using test::panel_view;
using test::PanelBench;
using test::Probe;
using test::shared;
using test::table;
using ChartProbe = detail::BarChartProbe;
using PinProbe = detail::ChartLegendPinProbe;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Dereferences the panel's chart pointer, so it must not be called while a test has set that
// pointer to null. Such tests take the reference first and use it to put the pointer back.
BarChart& chart_of(BarChartPanel& p) { return *Probe::chart(p); }
SettingsDrawer& drawer_of(BarChartPanel& p) { return *Probe::drawer(p); }

// Counts the strikes of the whole series the chart holds, not those inside the visible window. A
// chart without a strike column counts as 0, which is how the tests recognise a cleared chart.
std::size_t bars_held(BarChartPanel& p) {
    const Column& strikes = ChartProbe::all_series(chart_of(p)).strikes;
    return strikes ? strikes->size() : 0;
}

// The level lines the chart would draw now, in registration order.
std::vector<std::string> drawn_levels(BarChartPanel& p) {
    // Asks each overlay whether it wants to draw, so a level that is registered but has no value
    // is left out. The order is part of the result and the expected lists rely on it.
    std::vector<std::string> out;
    for (const auto& [name, overlay] : ChartProbe::level_overlays(chart_of(p)))
        if (overlay->wants()) out.push_back(name);
    return out;
}

// The frame with its per-strike table rebuilt without `drop` (the chain follows it).
ChartParams without_columns(ChartParams p, std::initializer_list<std::string_view> drop) {
    // Works on a copy of the table, because the original may be shared with other frames in the
    // same test. The gex_data pointer must not be null. Both table pointers end up on the reduced
    // copy, so open interest columns can be dropped the same way.
    StrikeTable t = *p.frame.gex_data;
    for (std::string_view name : drop) t.remove_column(name);
    p.frame.gex_data = share(std::move(t));
    p.frame.options_data = p.frame.gex_data;
    return p;
}

// A panel whose stored spec names `source` at 0DTE.
std::unique_ptr<BarChartPanel> panel_on(PanelBench& bench, std::string_view source,
                                        std::string_view slot = "exposure_1") {
    // The spec has to be in the store before the panel is created, since the panel takes its
    // source from there. The four parts are the same fields as in BarChartSpec: "gamma_state"
    // gives "classic/gamma_state/zero/oi".
    bench.ui().put(std::string(slot) + "_spec", "classic/" + std::string(source) + "/zero/oi");
    return bench.panel(slot);
}

std::string stored(PanelBench& bench, std::string_view key) {
    const auto value = bench.ui().get(key);
    return value.is_string() ? value.get<std::string>() : std::string("<none>");
}

// ---------------------------------------------------------------- resets

TEST(BarChartPanel, FrameFirstFrameResetsOnceAndTheSameFrameAgainTouchesNothing) {
    PanelBench bench;
    auto panel = panel_on(bench, "gex");
    BarChart& chart = chart_of(*panel);
    ChartProbe::session_max_oi(chart) = 1e12;  // survives only if the chart is not cleared

    // Kept in a variable because the same pointer is sent again below; a second build would be a
    // different frame object.
    const ChartParamsPtr frame = ExposureFrame{}.ptr();
    panel->update_data(frame, panel_view());
    EXPECT_EQ(ChartProbe::session_max_oi(chart), 1000.0) << "the first frame clears the chart";
    EXPECT_EQ(Probe::session_key(*panel), (SessionKey{"SPX", false}));
    EXPECT_EQ(Probe::flip_label_pushed(*panel), std::optional<std::string>("PFlip"));
    EXPECT_EQ(Probe::last_chart_params(*panel), frame);
    EXPECT_EQ(bars_held(*panel), 21u);

    // The sentinels are planted again after the first frame has settled. A needless clear or flip
    // label push would overwrite them, and a needless legend rebuild would raise the write counter
    // taken here.
    ChartProbe::session_max_oi(chart) = 1e12;
    ChartProbe::flip_label(chart) = "untouched";
    const std::uint64_t legend_writes = drawer_of(*panel).legend_widget_writes();
    // Covers both ways the same frame can return: the panel's own rerun of the frame it holds, and
    // a second delivery of the same pointer.
    Probe::rerun(*panel);
    panel->update_data(frame, panel_view());
    EXPECT_EQ(ChartProbe::session_max_oi(chart), 1e12) << "the same frame clears nothing";
    EXPECT_EQ(ChartProbe::flip_label(chart), std::optional<std::string>("untouched")) << "no flip label pushed";
    EXPECT_EQ(drawer_of(*panel).legend_widget_writes(), legend_writes) << "no legend rebuild";
    EXPECT_EQ(bars_held(*panel), 21u);
}

TEST(BarChartPanel, FrameOnlyAnInstrumentOrFeedFamilyChangeClearsTheChart) {
    // Captureless lambdas convert to plain function pointers, so each row can carry its own change
    // to an otherwise identical frame. Only the last two rows touch what the session key is made
    // of.
    const struct {
        const char* what;
        void (*change)(ChartParams&);
        bool cleared;
    } cases[] = {
        {"another day file", [](ChartParams& p) { p.frame.data_session_token = 2; }, false},
        {"a return to live", [](ChartParams& p) { p.frame.is_live_mode = true; }, false},
        {"another instrument", [](ChartParams& p) { p.instrument.index_symbol = "NDX"; }, true},
        {"the pre-computed family", [](ChartParams& p) { p.feed.precomputed_feed = FeedFamily::Precomputed; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PanelBench bench;
        auto panel = panel_on(bench, "gex");
        BarChart& chart = chart_of(*panel);
        panel->update_data(ExposureFrame{}.ptr(), panel_view());
        // Planted after the first frame, since that one always clears the chart. Any later change
        // of the value then comes from the second frame alone.
        ChartProbe::session_max_oi(chart) = 1e12;
        ChartParams next = ExposureFrame{}.build();
        c.change(next);
        panel->update_data(shared(next), panel_view());
        // Only the cleared cases lose the sentinel. The bar count below must be 21 either way,
        // because a clear has to be followed by a new push of the series.
        EXPECT_EQ(ChartProbe::session_max_oi(chart) != 1e12, c.cleared);
        EXPECT_EQ(bars_held(*panel), 21u);
    }
}

// A day recorded through the coordinator: the exposure chart draws its recorded paths from the
// chart record alone.
TEST(BarChartPanel, RecordedDayThroughTheCoordinatorDrawsItsPaths) {
    PanelBench bench;
    test::CoordinatorRig rig;
    // The open interest is supplied before the session starts, and the history is reloaded before
    // the first frame, so the twelve frames below are recorded into a prepared session.
    rig.provider->set_oi({{5800.0, 500.0, 400.0}, {5805.0, 300.0, 200.0}}, "20260108");
    rig.coordinator->initialize_session();
    rig.coordinator->reload_history_series();
    for (int i = 0; i < 12; ++i) {
        // The clock moves before each frame, so no two frames share a time. The spot runs from
        // 5800 to 5811, one point for each of the twelve frames.
        rig.clocks.advance(10.0);
        rig.feed(rig.frame().spot(5800.0 + i));
    }
    // Stored before the panel is built, so that the panel starts with the path of spot_price
    // switched on.
    bench.ui().put("exposure_1_pathmode_spot_price", "both");
    auto panel = panel_on(bench, "gex");
    const ChartParamsPtr live = rig.coordinator->prepare_chart_data(rig.last, false, true);
    // Checks the recorded input first. If the coordinator delivered fewer than 12 entries, the
    // chart check at the end would blame the wrong side.
    ASSERT_EQ(live->series.day_level_paths.size(), 12u);
    panel->update_data(live, panel_view());
    const auto points = ChartProbe::path_points(chart_of(*panel));
    ASSERT_TRUE(points);
    ASSERT_TRUE(points->contains("spot_price"));
    EXPECT_EQ(points->at("spot_price").values.size(), 12u);
}

// ---------------------------------------------------------------- the empty state

TEST(BarChartPanel, FrameWithoutSpotWaitsWithBlankLegendValues) {
    // Zero, a negative number and no value at all are treated alike: none of them is a usable
    // spot.
    for (const std::optional<double> spot : {std::optional(0.0), std::optional(-5.0), std::optional<double>()}) {
        SCOPED_TRACE(spot ? std::to_string(*spot) : "none");
        PanelBench bench;
        auto panel = panel_on(bench, "gex");
        // A good frame comes first so that there are bars to remove. On a fresh panel the later
        // count of 0 would hold without any clearing.
        panel->update_data(ExposureFrame{}.ptr(), panel_view());
        ASSERT_EQ(bars_held(*panel), 21u);

        // A legend with a number from the earlier frame, in the drawer and on the card.
        const std::vector<LegendItem> items = {{.name = "spot_price", .label = "Spot", .value = "5001.00"}};
        drawer_of(*panel).set_legend(items);
        Probe::legend_pin(*panel)->set_items(items);
        Probe::legend_pin(*panel)->set_values({{"spot_price", "5001.00"}});
        // The signature marks a legend as built. Without it the empty state leaves the drawer's
        // values alone, as a later test shows, and the blank readout expected below would not
        // appear.
        Probe::legend_sig(*panel) = std::vector<std::pair<std::string, std::string>>{{"spot_price", "Spot"}};

        ChartParams p = ExposureFrame{}.build();
        p.frame.spot_price = spot;
        const ChartParamsPtr frame = shared(p);
        panel->update_data(frame, panel_view());
        EXPECT_EQ(bars_held(*panel), 0u);
        EXPECT_EQ(ChartProbe::empty_message(chart_of(*panel)).toStdString(), WAITING_FOR_DATA);
        EXPECT_EQ(drawer_of(*panel).legend_row("spot_price").value().readout->text(), QString());
        EXPECT_EQ(PinProbe::value(*Probe::legend_pin(*panel), "spot_price")->text(), QString());
        // The frame is remembered although it could not be drawn, so a later rerun works on the
        // newest data and not on the last drawable frame.
        EXPECT_EQ(Probe::last_chart_params(*panel), frame);
        EXPECT_TRUE(Probe::legend_sig(*panel).has_value()) << "the rows and the signature stay";
    }
}

// The Source and Expiry choices follow every frame, also one that cannot be drawn.
TEST(BarChartPanel, FrameSpotlessFrameStillRefreshesTheChoices) {
    PanelBench bench;
    auto panel = panel_on(bench, "gex");
    ChartParams p = ExposureFrame{}.build();
    // The panel has seen no earlier frame, so the signatures and the session key checked below can
    // only come from this one. They must be updated before the missing spot ends the drawing.
    p.frame.spot_price.reset();
    p.expiry.available_expiries = {{"gex", {"zero", "next"}}};
    panel->update_data(shared(p), panel_view());
    EXPECT_TRUE(Probe::source_sig(*panel).has_value());
    EXPECT_TRUE(Probe::expiry_sig(*panel).has_value());
    EXPECT_EQ(Probe::session_key(*panel), (SessionKey{"SPX", false}));
}

TEST(BarChartPanel, FrameEmptyStateBeforeAnyLegendLeavesTheDrawerAlone) {
    PanelBench bench;
    auto panel = panel_on(bench, "gex");
    panel->update_data(ExposureFrame{}.ptr(), panel_view());
    drawer_of(*panel).set_legend({{.name = "spot_price", .label = "Spot", .value = "5001.00"}});
    // Puts the panel back into the state before any legend was built, while the drawer still holds
    // a number. The empty state must then clear the bars and show its message, but leave "5001.00"
    // in the drawer.
    Probe::legend_sig(*panel).reset();

    Probe::show_empty(*panel, std::string("No vanna curve"));
    EXPECT_EQ(bars_held(*panel), 0u);
    EXPECT_EQ(ChartProbe::empty_message(chart_of(*panel)), QString("No vanna curve"));
    EXPECT_EQ(drawer_of(*panel).legend_row("spot_price").value().readout->text(), QString("5001.00"));
}

// ---------------------------------------------------------------- routing

TEST(BarChartPanel, FrameStateSourceFallsBackToClassicGexAndReturns) {
    PanelBench bench(/*precomputed=*/true);
    auto panel = panel_on(bench, "gamma_state");
    const ChartParams full = ExposureFrame{.precomputed = true}.build();
    // Only gamma_state is removed, so net_gex is still there for the fallback to draw.
    const ChartParams classic_only = without_columns(full, {"gamma_state"});

    panel->update_data(shared(classic_only), panel_view());
    // The traits describe what is drawn and the spec what the user chose, so they may differ
    // during a fallback. Writing the fallback into the spec or the store would lose the choice,
    // and the return further down could not happen.
    EXPECT_EQ(Probe::traits(*panel)->key, "gex") << "drawn with the gex traits";
    EXPECT_EQ(Probe::spec(*panel).exposure, "gamma_state") << "the choice stays";
    EXPECT_EQ(stored(bench, "exposure_1_spec"), "classic/gamma_state/zero/oi") << "nothing persisted";
    ASSERT_EQ(bars_held(*panel), 21u);
    EXPECT_EQ(*ChartProbe::all_series(chart_of(*panel)).values, full.frame.gex_data->column("net_gex"));

    const std::vector<std::pair<std::string, std::string>> sentinel = {{"sentinel", "x"}};
    // A signature that no real legend has. If it is still there after the full frame, the panel
    // went back to gamma_state without rebuilding its legend rows.
    Probe::legend_sig(*panel) = sentinel;
    panel->update_data(shared(full), panel_view());
    EXPECT_EQ(Probe::traits(*panel)->key, "gamma_state");
    EXPECT_NE(Probe::legend_sig(*panel), std::optional(sentinel)) << "the legend is rebuilt";
    EXPECT_EQ(*ChartProbe::all_series(chart_of(*panel)).values, full.frame.gex_data->column("gamma_state"));
}

TEST(BarChartPanel, FrameWithoutSeriesShowsTheResolutionsReason) {
    // Both columns must go: with net_gex left in, gex_state would fall back to gex and draw bars
    // instead of reaching the empty state.
    ChartParams no_gex = without_columns(ExposureFrame{.precomputed = true}.build(), {"net_gex_state", "net_gex"});
    ChartParams no_vanna = ExposureFrame{}.build();
    no_vanna.curves.vanna_curve = nullptr;
    // In the first row the source tries gex as well, so the message is the one for gex, while the
    // traits return to gex_state. Vanna has no such fallback and reports its own reason.
    const struct {
        const char* source;
        bool precomputed;
        const ChartParams* frame;
        const char* reason_of;  // the source whose resolution's reason is shown
    } cases[] = {
        {"gex_state", true, &no_gex, "gex"},
        {"vanna", false, &no_vanna, "vanna"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        PanelBench bench(c.precomputed);
        auto panel = panel_on(bench, c.source);
        // The expected text comes from the same resolver the panel uses, so rewording a reason
        // does not break this test.
        const auto expected = resolve_series(BarChartSpec{.exposure = c.reason_of}, *c.frame);
        ASSERT_FALSE(expected.series);
        panel->update_data(shared(*c.frame), panel_view());
        EXPECT_EQ(bars_held(*panel), 0u);
        EXPECT_EQ(ChartProbe::empty_message(chart_of(*panel)).toStdString(), expected.reason.value_or(""));
        EXPECT_EQ(Probe::traits(*panel)->key, c.source);
    }
}

TEST(BarChartPanel, FrameUsesTheExpiryViewForBarsAndOverlays) {
    PanelBench bench;
    auto panel = panel_on(bench, "gex");
    ChartParams p = ExposureFrame{}.build();
    auto next = std::make_shared<ExpiryBundle>();
    // Three strikes against the frame's 21, so the bar count alone tells which table was drawn.
    next->gex_data = table({{"strike", {4990, 5000, 5010}}, {"net_gex", {-1, 2, 3}}});
    next->call_wall = 5040.0;
    p.expiry.expiry_bundles = ExpiryBundleMap{{{"gex", "next"}, next}};
    p.expiry.available_expiries = {{"gex", {"zero", "next"}}};
    const ChartParamsPtr frame = shared(p);

    panel->update_data(frame, panel_view());
    EXPECT_EQ(bars_held(*panel), 21u) << "0DTE reads the frame itself";
    EXPECT_TRUE(ChartProbe::em_overlay(chart_of(*panel))->wants());

    // The category in the spec and the last user choice are set together, then the held frame is
    // run again. No new frame arrives, so any difference comes from the expiry alone.
    Probe::spec(*panel).category = "next";
    Probe::last_user_category(*panel) = "next";
    Probe::rerun(*panel);
    EXPECT_EQ(bars_held(*panel), 3u);
    // If the view were stored in place of the frame, a return to 0DTE would find the same-day
    // levels already removed.
    EXPECT_EQ(Probe::last_chart_params(*panel), frame) << "the base frame is kept, not its view";
    BarChart& chart = chart_of(*panel);
    EXPECT_EQ(ChartProbe::level_values(chart).at("call_wall"), std::optional(5040.0));
    EXPECT_FALSE(ChartProbe::em_overlay(chart)->wants()) << "no expected move for that expiry";
    EXPECT_EQ(ChartProbe::level_values(chart).at("gtbr_upper"), std::nullopt);
    EXPECT_EQ(ChartProbe::level_values(chart).at("gtbr_lower"), std::nullopt);
    // call_wall comes from the bundle. put_wall and max_pain show through from the frame because
    // the bundle is silent on them, and the two gtbr lines are gone because they belong to the
    // same day only.
    EXPECT_EQ(drawn_levels(*panel), (std::vector<std::string>{"call_wall", "put_wall", "max_pain"}));
}

// Every far-expiry case the frame path meets, with what the chart shows for it: the bundle of the
// spec's own source over the frame, the frame itself for an empty or missing bundle, never another
// source's bundle, and no same-day-only level on a bundle's view.
TEST(BarChartPanel, FarExpiryValuesReachTheChart) {
    ChartParams p = ExposureFrame{}.build();
    auto gex_next = std::make_shared<ExpiryBundle>();
    gex_next->gex_data = table({{"strike", {4990, 5000, 5010}}, {"net_gex", {-1, 2, 3}}});
    gex_next->call_wall = 5040.0;
    gex_next->pflip = 4997.0;
    // An explicit null, so the "gex next" row expects no max pain. The vanna bundle leaves the
    // field unset, and its row therefore shows the frame's value.
    gex_next->max_pain = Tri<double>::null();
    auto vanna_next = std::make_shared<ExpiryBundle>();
    vanna_next->curves[CurveKey::Vanna] = curve({4980, 4990, 5000, 5010}, {-2, -1, 1, 2});
    p.expiry.expiry_bundles = ExpiryBundleMap{{{"gex", "next"}, gex_next},
                                              {{"gex", "weekly"}, std::make_shared<ExpiryBundle>()},
                                              {{"vanna", "next"}, vanna_next}};
    p.expiry.available_expiries = {{"gex", {"zero", "next", "weekly", "90d"}}, {"vanna", {"zero", "next"}}};
    const ChartParamsPtr frame = shared(p);
    // The expected levels are written as offsets from this number, which has to match the spot of
    // the fixture. With 5001 the call wall is 5026, the put wall 4976, max pain 5006, gtbr_upper
    // 5021 and the flip 4991.
    const double spot = 5001.0;
    const std::optional<double> none;

    // The bar counts identify the origin: 3 from the gex bundle, 4 from the vanna curve, 21 from
    // the frame. In the vanna row the walls are none because that source does not draw them, while
    // gtbr_upper is none because the view removes it.
    const struct {
        const char* what;
        const char* source;
        const char* category;
        std::size_t bars;
        std::optional<double> call_wall, put_wall, max_pain, gtbr_upper;
        std::optional<double> flip;  // none: not checked
    } cases[] = {
        {"gex next: the bundle over the frame", "gex", "next", 3, 5040.0, spot - 25.0, none, none, 4997.0},
        {"gex weekly: an empty bundle", "gex", "weekly", 21, spot + 25.0, spot - 25.0, spot + 5.0, spot + 20.0, spot - 10.0},
        {"gex 90d: no bundle", "gex", "90d", 21, spot + 25.0, spot - 25.0, spot + 5.0, spot + 20.0, spot - 10.0},
        {"vanna next: its own curve", "vanna", "next", 4, none, none, spot + 5.0, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PanelBench bench;
        auto panel = panel_on(bench, c.source);
        panel->update_data(frame, panel_view());
        Probe::spec(*panel).category = c.category;
        Probe::last_user_category(*panel) = c.category;
        Probe::rerun(*panel);
        BarChart& chart = chart_of(*panel);
        EXPECT_EQ(bars_held(*panel), c.bars);
        // A level the source does not draw reads as none.
        const auto level = [&](const char* name) -> std::optional<double> {
            // Uses find and not at, because a missing name is a valid answer here and at would
            // throw.
            const auto& levels = ChartProbe::level_values(chart);
            const auto it = levels.find(name);
            return it == levels.end() ? std::nullopt : it->second;
        };
        EXPECT_EQ(level("call_wall"), c.call_wall);
        EXPECT_EQ(level("put_wall"), c.put_wall);
        EXPECT_EQ(level("max_pain"), c.max_pain);
        EXPECT_EQ(level("gtbr_upper"), c.gtbr_upper);
        if (c.flip) {
            EXPECT_EQ(ChartProbe::flip_level(chart), *c.flip);
        }
        EXPECT_EQ(Probe::last_chart_params(*panel), frame);
    }
}

// ---------------------------------------------------------------- the series push

TEST(BarChartPanel, FrameBarModeFollowsThePreferenceTheSeriesAndTheFamily) {
    // The preference is a wish, and the data decides the mode: "split" without parts is drawn as
    // net and the row is greyed. On the pre-computed feed the row is hidden, but a stored "split"
    // still applies.
    const struct {
        const char* what;
        std::string pref;
        bool parts;
        bool precomputed;
        const char* mode;
        bool row_shown;
        bool row_enabled;
    } cases[] = {
        {"split on the raw feed", "split", true, false, "split", true, true},
        {"net on the raw feed", "net", true, false, "net", true, true},
        {"split without parts", "split", false, false, "net", true, false},
        {"split on the pre-computed feed", "split", true, true, "split", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PanelBench bench(c.precomputed);
        auto panel = panel_on(bench, "gex");
        // Set directly on the panel, so nothing is pushed or saved before the frame arrives.
        Probe::bar_mode_pref(*panel) = c.pref;
        ChartParams p = ExposureFrame{.precomputed = c.precomputed}.build();
        if (!c.parts) p = without_columns(p, {"call_gex", "put_gex"});
        panel->update_data(shared(p), panel_view());

        BarChart& chart = chart_of(*panel);
        const StrikeTable& t = *p.frame.gex_data;
        const bool split = std::string(c.mode) == "split";
        // Follows the rule of the panel: split takes the larger of the two parts, net takes the
        // net column. It uses the mode expected in the row and not the preference, so the row
        // without parts is measured against net_gex.
        const double scale = split ? std::max(max_abs_finite(t.column("call_gex")), max_abs_finite(t.column("put_gex")))
                                   : max_abs_finite(t.column("net_gex"));
        EXPECT_EQ(ChartProbe::bar_mode(chart), c.mode);
        EXPECT_EQ(ChartProbe::max_abs(chart), std::optional(scale));
        EXPECT_EQ(*ChartProbe::all_series(chart).values, t.column("net_gex")) << "net values in both modes";
        EXPECT_EQ(ChartProbe::all_series(chart).call_values != nullptr, c.parts) << "parts passed in both modes";
        // Tests the row's own hidden flag. The drawer is not shown in a test, so a check for
        // visibility would fail for every row.
        EXPECT_EQ(!drawer_of(*panel).row("bar_mode").value().container->isHidden(), c.row_shown);
        EXPECT_EQ(drawer_of(*panel).row("bar_mode").value().enabled, c.row_enabled);
        EXPECT_EQ(Probe::bar_mode_pref(*panel), c.pref) << "the preference is never changed here";
    }
}

TEST(BarChartPanel, FrameStableBarScaleAndSignPresence) {
    using Seq = std::optional<std::vector<double>>;
    // In the second row the empty calls add nothing and the puts reach 2.0, above the net maximum
    // of 1.0. The net value 1.0 does not count as positive there either, since only the parts are
    // read. In the third row the net values are all 0, yet both signs are present.
    const struct {
        const char* what;
        std::vector<double> values;
        Seq calls, puts;
        double scale;
        bool pos, neg;
    } cases[] = {
        {"net with a NaN", {3.0, NaN, -5.0}, {}, {}, 5.0, true, true},
        {"split, empty calls", {1.0, -1.0, 0.5}, std::vector<double>{}, std::vector<double>{1.0, -2.0, NaN}, 2.0, false,
         true},
        {"split, call above and put below", {0.0, 0.0, 0.0}, std::vector<double>{4.0, 0.0, 0.0},
         std::vector<double>{0.0, -1.0, 0.0}, 4.0, true, true},
        {"all NaN", {NaN, NaN, NaN}, {}, {}, 0.0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PanelBench bench;
        auto panel = panel_on(bench, "gex");
        const ExposureSeries series{.strikes = {4995, 5000, 5005}, .values = c.values, .flip = 0.0,
                                    .call_values = c.calls, .put_values = c.puts};
        const ChartParams p = ExposureFrame{}.build();
        // Pushes the handmade series directly, past the source resolution, so the frame only
        // supplies the surrounding data and not the bars.
        Probe::apply_series(*panel, series, p, panel_view());
        // The chart gets at least 1e-6, so a series without a finite non-zero value still has a
        // positive scale. The all-NaN row goes from 0.0 to 1e-6.
        EXPECT_EQ(ChartProbe::max_abs(chart_of(*panel)), std::optional(std::max(c.scale, 1e-6)));
        EXPECT_EQ(Probe::series_has_pos(*panel), c.pos);
        EXPECT_EQ(Probe::series_has_neg(*panel), c.neg);
    }
}

TEST(BarChartPanel, FrameThePanelViewReachesTheChart) {
    // Declared outside the loop so that it outlives each panel that is given a pointer to it.
    StrikeView shared_view;
    // The two Tri arguments tell unset from null. For the strike count, unset falls back to the
    // visual count, while null asks for every strike.
    const auto view_with = [](Tri<int> panel_count, int visual, Tri<int> window) {
        PanelView v;
        v.panel_strike_count = panel_count;
        v.visual_strike_count = visual;
        v.time_window_seconds = window;
        return v;
    };
    // The first row gives both counts, and the panel's own 60 wins over the visual 40. Every
    // strike becomes 21, the number of strikes in the frame, and not a special value. An unset and
    // a null time window both arrive as 0.
    const struct {
        const char* what;
        PanelView view;
        int strike_count;
        int time_window;
    } cases[] = {
        {"own strike count", view_with(60, 40, 900), 60, 900},
        {"visual count", view_with(Tri<int>(), 60, Tri<int>()), 60, 0},
        {"neither", view_with(Tri<int>(), PanelView::DEFAULT_STRIKE_COUNT, Tri<int>::null()), 40, 0},
        {"every strike", view_with(Tri<int>::null(), 60, 300), 21, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PanelBench bench;
        auto panel = panel_on(bench, "gex");
        BarChart& chart = chart_of(*panel);
        panel->update_data(ExposureFrame{}.ptr(), c.view);
        EXPECT_EQ(ChartProbe::strike_count(chart), c.strike_count);
        EXPECT_EQ(ChartProbe::time_window_seconds(chart), c.time_window);
        EXPECT_EQ(ChartProbe::view(chart).data(), ChartProbe::private_view(chart)) << "no shared window: its own";

        PanelView linked = c.view;
        // The same view again with only the shared window added. The chart must leave its private
        // window on the second update, so linking works on a panel that is already drawing.
        linked.strike_view = &shared_view;
        panel->update_data(ExposureFrame{}.ptr(), linked);
        EXPECT_EQ(ChartProbe::view(chart).data(), &shared_view);
        EXPECT_EQ(Probe::last_view(*panel)->strike_view.data(), &shared_view);
    }
}

TEST(BarChartPanel, FrameUnitsLabelTheChartWithoutRescaling) {
    // Scale and suffix depend on both the source and the feed's units: charm is 1.0 with "/day" on
    // raw units and 1e6 with "/hr" on pre-computed ones, while gex stays at 1.0 on the
    // pre-computed units.
    const struct {
        const char* source;
        ExposureUnits units;
        double scale;
        const char* suffix;
    } cases[] = {
        {"charm", RAW_EXPOSURE_UNITS, 1.0, "/day"},
        {"gex", PRECOMPUTED_EXPOSURE_UNITS, 1.0, ""},
        {"vanna", PRECOMPUTED_EXPOSURE_UNITS, 1e6, ""},
        {"charm", PRECOMPUTED_EXPOSURE_UNITS, 1e6, "/hr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        PanelBench bench;
        auto panel = panel_on(bench, c.source);
        ChartParams p = ExposureFrame{}.build();
        p.feed.exposure_units = c.units;
        panel->update_data(shared(p), panel_view());
        BarChart& chart = chart_of(*panel);
        // Makes sure a series was really pushed. Without one, the label checks below could pass or
        // fail on leftover defaults.
        ASSERT_EQ(bars_held(*panel), 21u);
        EXPECT_EQ(ChartProbe::value_scale(chart), c.scale);
        EXPECT_EQ(ChartProbe::value_per(chart), c.suffix);
        EXPECT_EQ(ChartProbe::index_symbol(chart), std::optional<std::string>("SPX"));
    }
}

// ---------------------------------------------------------------- overlays

TEST(BarChartPanel, FrameOverlaysClearWhatTheNextSourceLacks) {
    PanelBench bench;
    auto panel = panel_on(bench, "gex");
    BarChart& chart = chart_of(*panel);
    ChartParams p = ExposureFrame{}.build();
    // Sets a cumulative curve so that the curve overlay is certain to have something to draw, and
    // its absence after the switch to vanna means something.
    p.curves.cum_gamma_curve = curve({4990, 5000, 5010}, {1, 2, 3});
    panel->update_data(shared(p), panel_view());
    EXPECT_EQ(drawn_levels(*panel),
              (std::vector<std::string>{"call_wall", "put_wall", "max_pain", "gtbr_upper", "gtbr_lower"}));
    EXPECT_EQ(ChartProbe::level_labels(chart).at("gtbr_upper"), "GTBR");
    EXPECT_EQ(ChartProbe::level_labels(chart).at("gtbr_lower"), "GTBR");
    EXPECT_EQ(ChartProbe::level_color_keys(chart).at("gtbr_lower"), "gtbr_color");
    EXPECT_EQ(ChartProbe::level_labels(chart).at("call_wall"), "Call Wall");
    EXPECT_TRUE(ChartProbe::em_overlay(chart)->wants());
    EXPECT_TRUE(ChartProbe::curve_overlay(chart)->wants());
    EXPECT_NE(ChartProbe::oi_strikes(chart), nullptr);

    // Vanna: no own levels (it borrows PFlip and Max Pain), no curve, no open interest.
    Probe::spec(*panel).exposure = "vanna";
    // The source is switched through the probe and only the overlays are pushed. No chart clear
    // comes in between, so whatever gex left behind has to be removed by the push itself.
    Probe::traits(*panel) = find_traits("vanna");
    Probe::push_overlays(*panel, p, panel_view());
    // The walls are gone and zero_gamma has joined at the end. It was not in the gex list, so this
    // also checks that a level can appear, not just disappear.
    EXPECT_EQ(drawn_levels(*panel),
              (std::vector<std::string>{"max_pain", "gtbr_upper", "gtbr_lower", "zero_gamma"}));
    EXPECT_FALSE(ChartProbe::curve_overlay(chart)->wants());
    EXPECT_EQ(ChartProbe::oi_strikes(chart), nullptr);

    // A level without a value is sent as none, which the chart hides.
    ChartParams no_wall = p;
    no_wall.levels.max_pain.reset();
    Probe::push_overlays(*panel, no_wall, panel_view());
    // The key stays in the map with an empty value. Leaving it out would let the old line stay on
    // the chart, as the chart would not hear that the level is gone.
    EXPECT_EQ(ChartProbe::level_values(chart).at("max_pain"), std::nullopt);

    // Without a chart nothing is called.
    Probe::chart(*panel) = nullptr;
    Probe::push_overlays(*panel, p, panel_view());
    // The pointer is put back before the test ends, so the panel is torn down with its chart in
    // place.
    Probe::chart(*panel) = &chart;
}

TEST(BarChartPanel, FrameOpenInterestBarsNeedAWholeTable) {
    const ChartParams full = ExposureFrame{}.build();
    const struct {
        const char* what;
        // The table is replaced by pointer in a copy of the frame, so a row can hold a reduced
        // table, an empty one or null without touching the others.
        StrikeTablePtr options;
        bool bars;
    } cases[] = {
        {"whole table", full.frame.options_data, true},
        {"no put_oi column", without_columns(full, {"put_oi"}).frame.options_data, false},
        {"empty table", share(StrikeTable()), false},
        {"none", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PanelBench bench;
        auto panel = panel_on(bench, "gex");
        ChartParams p = full;
        p.frame.options_data = c.options;
        Probe::push_overlays(*panel, p, panel_view());
        BarChart& chart = chart_of(*panel);
        // An assertion and not an expectation, because the checks below dereference the columns
        // and must not run when the pointers do not match the row.
        ASSERT_EQ(ChartProbe::oi_strikes(chart) != nullptr, c.bars);
        if (c.bars) {
            EXPECT_EQ(*ChartProbe::call_oi(chart), full.frame.options_data->column("call_oi"));
            EXPECT_EQ(*ChartProbe::put_oi(chart), full.frame.options_data->column("put_oi"));
        }
    }
}

// ---------------------------------------------------------------- layout setters

TEST(BarChartPanel, FrameProfileSetterValidatesPersistsAndGreysMiddle) {
    PanelBench bench;
    auto panel = bench.panel("exposure_2");
    BarChart& chart = chart_of(*panel);
    // Three different reasons to ignore a call: "Middle" is a label and not a value, "bogus" is
    // unknown, and "middle" is already the current setting. None of them may write to the store.
    for (const char* ignored : {"Middle", "bogus", "middle"}) {
        Probe::set_profile(*panel, std::string(ignored));
        EXPECT_EQ(stored(bench, "exposure_2_baseline_mode"), "<none>") << ignored;
    }
    // Stored first so that the conflict exists: with the profile at "low" the option "Middle" is
    // greyed, and the check below makes sure the saved anchor is not rewritten because of it.
    Probe::set_strike_position(*panel, std::string("middle"));

    Probe::set_profile(*panel, std::string("low"));
    EXPECT_EQ(Probe::profile(*panel), "low");
    EXPECT_EQ(stored(bench, "exposure_2_baseline_mode"), "low");
    EXPECT_EQ(ChartProbe::profile(chart), "low");
    EXPECT_TRUE(drawer_of(*panel).choice("strike_position")->disabled_options.contains("Middle"));
    EXPECT_EQ(stored(bench, "exposure_2_strike_position"), "middle") << "the anchor stays stored";

    Probe::set_profile(*panel, std::string("middle"));
    EXPECT_FALSE(drawer_of(*panel).choice("strike_position")->disabled_options.contains("Middle"));

    // Without a chart the setting is still kept.
    Probe::chart(*panel) = nullptr;
    // Only the store can take this value. The chart still shows "middle" from the call before,
    // which proves that nothing reached it while the pointer was null.
    Probe::set_profile(*panel, std::string("high"));
    Probe::chart(*panel) = &chart;
    EXPECT_EQ(stored(bench, "exposure_2_baseline_mode"), "high");
    EXPECT_EQ(ChartProbe::profile(chart), "middle");
}

TEST(BarChartPanel, FrameOrientationRelabelsGreysAndRedraws) {
    PanelBench bench;
    auto panel = bench.panel("exposure_2");
    BarChart& chart = chart_of(*panel);
    SettingsDrawer& drawer = drawer_of(*panel);
    // "high" has a different label in each orientation, "Right" or "Top". With "middle" the label
    // would be the same in both, and a missed relabel of the checked button would go unnoticed.
    Probe::set_profile(*panel, std::string("high"));
    // Reads the buttons anew on each call, because a switch of orientation changes them. If no
    // button is checked, the second part stays empty and the comparison fails.
    const auto profile_row = [&] {
        std::vector<std::string> labels;
        std::string checked;
        for (QPushButton* b : drawer.choice("profile")->buttons) {
            labels.push_back(b->text().toStdString());
            if (b->isChecked()) checked = labels.back();
        }
        return std::pair{labels, checked};
    };

    // Before the first frame: the switch and back, with nothing to redraw.
    const struct {
        bool vertical;
        const char* stored;
        std::vector<std::string> labels;
        const char* checked;
    } steps[] = {
        {false, "horizontal", {"Bottom", "Middle", "Top"}, "Top"},
        {true, "vertical", {"Left", "Middle", "Right"}, "Right"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.stored);
        Probe::set_orientation(*panel, step.vertical);
        EXPECT_EQ(stored(bench, "exposure_2_orientation"), step.stored);
        EXPECT_EQ(ChartProbe::vertical_orientation(chart), step.vertical);
        EXPECT_EQ(profile_row(), (std::pair{step.labels, std::string(step.checked)})) << "same value checked";
        // Strike anchors and the legend modes are available only in the vertical orientation, so
        // both follow the flag in each step.
        EXPECT_EQ(!drawer.row("strike_position").value().enabled, !step.vertical);
        EXPECT_EQ(DrawerProbe::legend_modes_enabled(drawer), step.vertical);
        EXPECT_EQ(bars_held(*panel), 0u);
        EXPECT_EQ(Probe::profile(*panel), "high") << "the value stays";
    }

    // With a frame held, the switch redraws it at once.
    panel->update_data(ExposureFrame{}.ptr(), panel_view());
    // Empties the chart while the panel still holds its frame. The loop ended in vertical, so the
    // switch to horizontal is a real change, and the 21 bars can only come from a redraw of the
    // held frame.
    chart.clear_data();
    Probe::set_orientation(*panel, false);
    EXPECT_EQ(bars_held(*panel), 21u);
}

TEST(BarChartPanel, FrameStrikePositionTakesOnlyLowerCaseAnchors) {
    PanelBench bench;
    auto panel = bench.panel("exposure_1");
    // Capitalised labels and the profile-like word "top" are rejected, and "left" on a new panel
    // writes nothing either. The store must stay untouched after all four calls.
    for (const char* ignored : {"Left", "Right", "top", "left"}) Probe::set_strike_position(*panel, std::string(ignored));
    EXPECT_EQ(stored(bench, "exposure_1_strike_position"), "<none>");
    Probe::set_strike_position(*panel, std::string("right"));
    EXPECT_EQ(stored(bench, "exposure_1_strike_position"), "right");
    EXPECT_EQ(ChartProbe::strike_label_pos(chart_of(*panel)), "right");
}

TEST(BarChartPanel, FrameProfileLabelsFollowTheOrientation) {
    PanelBench bench;
    auto panel = bench.panel("exposure_1");
    // Written straight into the member, past the setter, so neither the store nor the chart is
    // involved and only the translation is tested.
    Probe::profile(*panel) = "high";
    EXPECT_EQ(Probe::profile_display(*panel), "Right");
    // "Top" belongs to the horizontal layout, so with a vertical panel it falls back to "middle".
    // After the switch the same label gives "high".
    EXPECT_EQ(Probe::profile_from_label(*panel, "Top"), "middle");
    Probe::orientation_vertical(*panel) = false;
    EXPECT_EQ(Probe::profile_display(*panel), "Top");
    EXPECT_EQ(Probe::profile_from_label(*panel, "Top"), "high");
}

// ---------------------------------------------------------------- calculators

TEST(BarChartPanel, FrameCalculatorIsOnePerNameAndTakesTheFramesMultiplier) {
    PanelBench bench;
    auto panel = panel_on(bench, "delta", "exposure_2");
    // The pointer is kept for the whole test. Comparing it again later shows that the panel
    // returns the same object and has not replaced it with an equal one.
    DeltaCurve* delta = Probe::get_calculator(*panel);
    ASSERT_NE(delta, nullptr);
    EXPECT_EQ(delta->contract_multiplier, 100);

    Probe::traits(*panel) = find_traits("gex");
    EXPECT_EQ(Probe::get_calculator(*panel), nullptr);
    Probe::traits(*panel) = find_traits("delta");
    EXPECT_EQ(Probe::get_calculator(*panel), delta);
    // The request under the gex traits returned null and left no entry behind, and going back to
    // delta did not create a second one.
    EXPECT_EQ(Probe::calculators(*panel).size(), 1u);

    ChartParams p = ExposureFrame{}.build();
    p.instrument.contract_multiplier = 50;
    panel->update_data(shared(p), panel_view());
    // Read through the pointer taken at the start, so the frame's multiplier must be written into
    // the existing calculator; a newly built one would leave this at 100.
    EXPECT_EQ(delta->contract_multiplier, 50);
    p.instrument.contract_multiplier.reset();
    panel->update_data(shared(p), panel_view());
    EXPECT_EQ(delta->contract_multiplier, 50) << "a frame without one keeps it";
    EXPECT_EQ(Probe::get_calculator(*panel), delta);
}

}  // namespace
}  // namespace pelko
