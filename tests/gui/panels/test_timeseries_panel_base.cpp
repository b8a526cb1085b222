// The time-series panel base: class values, the settings pill and drawer, stored flags, the
// time-window cut of the hand-off, and the legend (formats, sign colours, rows built once, pin,
// row and card clicks), on a single-purpose panel and on the family panel.
#include <cstdint>
#include <string>
#include <vector>

#include <QPushButton>
#include <QSignalSpy>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "gui/panels/settings_drawer_probe.h"
#include "gui/panels/base_panel_probe.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/timeseries_panel_fixture.h"
#include "gui/charts/timeseries_family_chart_probe.h"

namespace pelko {
namespace {

using DrawerProbe = detail::SettingsDrawerProbe;

using test::BaseProbe;
using test::TsBench;
using test::TsProbe;
using test::card_of;
using test::chart_of;
using test::chart_rows;
using test::drawer_of;
using test::scalar_slice;
using test::ts_view;
using PinProbe = detail::ChartLegendPinProbe;
using ChartProbe = detail::TimeseriesFamilyChartProbe;

const TimeseriesTraits& traits(std::string_view key) { return *find_traits(key); }

// A gamma-flow frame (signed mode) whose points sit at `epochs`, values from `values` (else i).
ChartParamsPtr gamma_frame(const std::vector<double>& epochs, std::vector<std::optional<double>> values = {}) {
    std::vector<ScalarPoint> pts;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const double v = i < values.size() && values[i] ? *values[i] : static_cast<double>(i);
        pts.push_back({epochs[i], v, 5432.1, {}});
    }
    ChartParams p;
    p.feed.precomputed_feed = FeedFamily::Precomputed;
    p.series.gamma_flow_series = scalar_slice(std::move(pts));
    return test::shared_frame(std::move(p));
}

std::vector<double> epochs_of(const TimeseriesRows& rows) {
    std::vector<double> out;
    for (const TimeseriesRow& r : rows) out.push_back(r.epoch);
    return out;
}

std::string row_color(TimeseriesPanelBase& p, const std::string& name) {
    return std::get<std::string>(DrawerProbe::legend_color(drawer_of(p), name));
}

// ---------------------------------------------------------------- class values and chrome

TEST(TimeseriesPanelBase, ClassValuesHeaderPillAndDrawerToggle) {
    TsBench bench;
    auto panel = bench.single(traits("gamma_flow"));
    EXPECT_EQ(panel->minimumSizeHint().width(), 180);
    EXPECT_TRUE(panel->HAS_SETTINGS_COG);
    EXPECT_FALSE(panel->USES_FUTURES_SCALE);
    EXPECT_EQ(panel->charts(), (std::vector<CrosshairHost*>{&chart_of(*panel)}));
    EXPECT_EQ(chart_of(*panel).minimumHeight(), 80);

    panel->set_futures_mode(true);
    for (int build = 0; build < 2; ++build) {
        // The docking chrome may build the header again: each new pill is wired.
        std::unique_ptr<detail::HeaderBar> header(panel->create_panel_header());
        QPushButton* pill = header->findChild<QPushButton*>("panel_settings_btn");
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->toolTip(), "Panel settings drawer");
        EXPECT_EQ(detail::BasePanelProbe::futures_pill(*panel), nullptr);
        EXPECT_TRUE(drawer_of(*panel).isHidden());
        pill->click();
        EXPECT_FALSE(drawer_of(*panel).isHidden());
        EXPECT_EQ(bench.ui().get("single_drawer_open"), true);
        pill->click();
        EXPECT_TRUE(drawer_of(*panel).isHidden());
        EXPECT_EQ(bench.ui().get("single_drawer_open"), false);
    }

    // The base storage hooks serve no row of their own.
    const std::size_t keys = bench.ui().size();
    EXPECT_EQ(BaseProbe::drawer_get(*panel, "source", DrawerValue{std::string("x")}), DrawerValue{std::string("x")});
    BaseProbe::drawer_set(*panel, "source", DrawerValue{std::string("y")});
    EXPECT_EQ(bench.ui().size(), keys);
}

TEST(TimeseriesPanelBase, StoredFlagsReadByTheirTruth) {
    TsBench bench;
    bench.ui().put("single_legend_pinned", 1);
    bench.ui().put("single_drawer_open", "yes");
    auto panel = bench.single(traits("gamma_flow"));
    EXPECT_TRUE(BaseProbe::legend_pinned(*panel));
    EXPECT_FALSE(drawer_of(*panel).isHidden());
    struct Case {
        Section::Json stored;
        bool truth;
    };
    const Case cases[] = {{true, true}, {false, false}, {0, false}, {2.5, true}, {"", false}, {nullptr, false}};
    for (const Case& c : cases) {
        bench.ui().put("flag", c.stored);
        EXPECT_EQ(BaseProbe::stored_flag("flag", !c.truth), c.truth) << c.stored.dump();
    }
    EXPECT_TRUE(BaseProbe::stored_flag("absent", true));
}

TEST(TimeseriesPanelBase, CtrlWheelIsReEmittedByThePanel) {
    TsBench bench;
    auto panel = bench.single(traits("gamma_flow"));
    QSignalSpy steps(panel.get(), &TimeseriesPanelBase::time_window_step);
    QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&chart_of(*panel), &wheel);
    ASSERT_EQ(steps.count(), 1);
    EXPECT_EQ(steps.at(0).at(0).toInt(), -2);
}

// ---------------------------------------------------------------- hand-off

TEST(TimeseriesPanelBase, TimeWindowCutsBackFromTheNewestPoint) {
    TsBench bench;
    auto panel = bench.single(traits("gamma_flow"));
    std::vector<double> day;
    for (double t = 1000; t <= 2000; t += 10) day.push_back(t);
    std::vector<double> from_1400;
    for (double t = 1400; t <= 2000; t += 10) from_1400.push_back(t);
    struct Case {
        const char* what;
        std::vector<double> epochs;
        int window;
        std::vector<double> kept;
    };
    const Case cases[] = {
        {"the point at the cutoff is kept", day, 600, from_1400},
        {"a recording gap", {100, 200, 5000}, 600, {5000}},
        {"a single point is never cut", {100}, 600, {100}},
        {"no window", day, 0, day},
    };
    for (const Case& c : cases) {
        const ChartParamsPtr frame = gamma_frame(c.epochs);
        panel->update_data(frame, ts_view(c.window));
        EXPECT_EQ(epochs_of(chart_rows(*panel)), c.kept) << c.what;
        EXPECT_EQ(frame->series.gamma_flow_series.size(), c.epochs.size()) << c.what;
    }
    // A frame without the series: an empty list and blank values.
    panel->update_data(test::shared_frame(ChartParams{}), ts_view(600));
    EXPECT_TRUE(chart_rows(*panel).empty());
    EXPECT_EQ(test::drawer_value(*panel, "value"), "");
}

// ---------------------------------------------------------------- legend values and colours

TEST(TimeseriesPanelLegend, ValueFormats) {
    const FuturesTransform id = IDENTITY_TRANSFORM;
    const LegendElement call{"call", "Call Sell%", "data_positive_color", 1, "pct", "x"};
    const LegendElement iv{"iv", "IV", "ivhv_iv_color", 4, "pct", "x"};
    const LegendElement spot{"spot", "Spot", "spot_line_color", 2, "price", "x"};
    const LegendElement raw{"value", "Raw", "data_positive_color", 1, "raw", "x"};
    const LegendElement money{"value", "Net", "data_positive_color", 1, "money", "x"};
    const LegendElement other{"value", "Other", "data_positive_color", 1, "odd", "x"};
    struct Case {
        const LegendElement& e;
        double v;
        FuturesTransform xf;
        std::string text;
    };
    const Case cases[] = {
        {call, 0.4567, id, "45.7%"},    {call, 0.0, id, "0.0%"},        {iv, 0.0, id, ""},
        {iv, 0.1449, id, "14.5%"},      {spot, 0.0, id, ""},            {spot, 5432.1, id, "5,432.1"},
        {spot, 5432.1, {1.0, 10.0}, "5,442.1"},                         {spot, 612.34, id, "612.3"},
        {spot, 1234567.89, id, "1,234,567.9"},                          {raw, 0.5, id, "+0.500"},
        {raw, -0.25, id, "-0.250"},     {money, 999, id, "999"},        {money, 1000, id, "1.0K"},
        {money, -1500000, id, "-1.5M"}, {money, 2.5e12, id, "2.5T"},    {money, 1234567, id, "1.2M"},
        {money, -2.5e9, id, "-2.5B"},   {money, 950, id, "950"},        {other, 1.0, id, ""},
        {money, std::nan(""), id, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(timeseries_value_text(c.e, c.v, c.xf), c.text) << c.e.value_fmt << " " << c.v;
    EXPECT_EQ(price_with_commas(-1234.5), "-1,234.5");
    EXPECT_EQ(price_with_commas(-0.01), "0.0");
}

TEST(TimeseriesPanelLegend, SignColouredRowsFollowTheNewestValue) {
    TsBench bench;
    bench.chart_settings().put("data_positive_color", "#00aa00");
    bench.chart_settings().put("data_negative_color", "#cc0000");
    auto panel = bench.single(traits("gamma_flow"));
    panel->update_data(gamma_frame({100, 110, 120}, {1.0, 2.0, -3.2e9}), ts_view());
    EXPECT_EQ(test::drawer_value(*panel, "value"), "-3.2B");
    EXPECT_EQ(row_color(*panel, "value"), "#cc0000");
    EXPECT_EQ(test::drawer_value(*panel, "spot"), "5,432.1");
    EXPECT_EQ(row_color(*panel, "spot"), chart_color("spot_line_color"));  // price rows keep their own colour

    panel->update_data(gamma_frame({100, 110, 120, 130}, {1.0, 2.0, -3.2e9, 0.0}), ts_view());
    EXPECT_EQ(test::drawer_value(*panel, "value"), "0");
    EXPECT_EQ(row_color(*panel, "value"), "#00aa00");

    // A newest row too short for the value: the identity colour and no value.
    ChartParams shortrow;
    shortrow.series.gamma_flow_series = scalar_slice({{100, 1.0, 5432.1, {}}});
    TimeseriesTraits wide = traits("gamma_flow");
    wide.key = "wide";
    wide.legend_elements[0].column = 5;
    auto far_panel = bench.single(wide);
    const ChartParamsPtr frame = test::shared_frame(shortrow);
    far_panel->update_data(frame, ts_view());
    EXPECT_EQ(BaseProbe::element_color(*far_panel, "value", frame), chart_color("data_positive_color"));
    EXPECT_EQ(BaseProbe::element_value_str(*far_panel, "value", frame), "");
    EXPECT_EQ(drawer_of(*far_panel).legend_row("value").value().readout, nullptr);  // a row built without a value
    EXPECT_EQ(BaseProbe::element_color(*far_panel, "nothing", frame), "#ffffff");
    EXPECT_EQ(BaseProbe::element_value_str(*far_panel, "nothing", frame), "");
}

TEST(TimeseriesPanelLegend, SplitRowsKeepTheirIdentityColours) {
    TsBench bench;
    bench.chart_settings().put("data_negative_color", "#cc0000");
    auto panel = bench.panel();
    const ChartParamsPtr frame = test::TimeseriesFrame{.order_flow = 5}.ptr();
    panel->update_data(frame, ts_view());
    EXPECT_EQ(row_color(*panel, "call"), chart_color("data_positive_color"));
    EXPECT_EQ(row_color(*panel, "put"), "#cc0000");
    EXPECT_EQ(row_color(*panel, "iv"), chart_color("ivhv_iv_color"));
    EXPECT_EQ(test::drawer_value(*panel, "call"), timeseries_value_text(traits("sell_pressure").legend_elements[0],
                                                                       std::get<1>(frame->series.order_flow_series.back()),
                                                                       IDENTITY_TRANSFORM));
}

// ---------------------------------------------------------------- rows, pin and clicks

TEST(TimeseriesPanelLegend, RowsBuiltOnceThenRestyledAndRevalued) {
    TsBench bench;
    auto panel = bench.single(traits("gamma_flow"));
    EXPECT_TRUE(drawer_of(*panel).legend_names().empty());  // no LEGEND before the first frame
    panel->update_data(gamma_frame({100, 110, 120}, {1.0, 2.0, 3.0e6}), ts_view());
    QWidget* row = drawer_of(*panel).legend_row("value").value().row;
    EXPECT_EQ(BaseProbe::legend_sig(*panel), "gamma_flow");
    EXPECT_EQ(test::drawer_value(*panel, "value"), "3.0M");
    panel->update_data(gamma_frame({100, 110, 120, 130}, {1.0, 2.0, 3.0e6, 4.0e6}), ts_view());
    EXPECT_EQ(drawer_of(*panel).legend_row("value").value().row, row);
    EXPECT_EQ(test::drawer_value(*panel, "value"), "4.0M");
    // No row offers a mode, and the mode controls stay greyed.
    EXPECT_TRUE(DrawerProbe::legend_modes(drawer_of(*panel)).empty());
    EXPECT_FALSE(DrawerProbe::legend_modes_enabled(drawer_of(*panel)));
}

TEST(TimeseriesPanelLegend, PinShowsCurrentValuesAndIsStored) {
    TsBench bench;
    auto panel = bench.single(traits("gamma_flow"));
    panel->update_data(gamma_frame({100, 110, 120}, {1.0, 2.0, 3.0e6}), ts_view());
    EXPECT_TRUE(card_of(*panel).isHidden());
    EXPECT_TRUE(drawer_of(*panel).legend_row("value").value().visible);
    // Unpinned, the card's values are not kept current.
    panel->update_data(gamma_frame({100, 110, 120, 130}, {1.0, 2.0, 3.0e6, -7.0e3}), ts_view());
    EXPECT_EQ(test::card_value(*panel, "value"), "3.0M");

    (void)chart_of(*panel).grab();  // a paint publishes the plot rectangle
    BaseProbe::on_legend_pin_toggled(*panel, true);
    EXPECT_EQ(bench.ui().get("single_legend_pinned"), true);
    EXPECT_FALSE(card_of(*panel).isHidden());
    EXPECT_EQ(test::card_value(*panel, "value"), "-7.0K");
    const auto plot = chart_of(*panel).px_bounds();
    ASSERT_TRUE(plot);
    EXPECT_EQ(card_of(*panel).pos(), QPoint(static_cast<int>(plot->left) + ChartLegendPin::MARGIN,
                                            static_cast<int>(plot->top) + ChartLegendPin::MARGIN));
    BaseProbe::on_legend_pin_toggled(*panel, false);
    EXPECT_EQ(bench.ui().get("single_legend_pinned"), false);
    EXPECT_TRUE(card_of(*panel).isHidden());
}

TEST(TimeseriesPanelLegend, StoredHiddenSpotAndCardClicksTakeTheDrawersPath) {
    TsBench bench;
    bench.ui().put("single_legend_spot_visible", false);
    bench.ui().put("single_legend_pinned", true);
    auto panel = bench.single(traits("gamma_flow"));
    EXPECT_EQ(chart_of(*panel).PAD_RIGHT(), TimeseriesFamilyChart::PAD_RIGHT_WITH_SPOT);
    panel->update_data(gamma_frame({100, 110, 120}), ts_view());
    EXPECT_FALSE(drawer_of(*panel).legend_row("spot").value().visible);
    EXPECT_FALSE(PinProbe::visible_state(card_of(*panel), "spot"));
    EXPECT_FALSE(ChartProbe::element_shown(chart_of(*panel), "spot"));
    EXPECT_EQ(chart_of(*panel).PAD_RIGHT(), TimeseriesFamilyChart::PAD_RIGHT_BARE);
    EXPECT_FALSE(card_of(*panel).isHidden());

    for (const bool shown : {true, false}) {
        BaseProbe::on_pin_row_clicked(*panel, "spot");
        EXPECT_EQ(drawer_of(*panel).legend_row("spot").value().visible, shown);
        EXPECT_EQ(PinProbe::visible_state(card_of(*panel), "spot"), shown);
        EXPECT_EQ(ChartProbe::element_shown(chart_of(*panel), "spot"), shown);
        EXPECT_EQ(bench.ui().get("single_legend_spot_visible"), shown);
    }
}

}  // namespace
}  // namespace pelko
