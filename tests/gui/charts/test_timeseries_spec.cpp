// Time-series source spec: the tolerant spec text, the traits table's shape, the extra lines,
// availability and expiry routing over chart parameters, and per-bucket differencing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "gui/charts/timeseries_spec.h"
#include "managers/chart_params.h"

namespace pelko::test {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(TimeseriesSpec, FromStringIsTolerant) {
    struct Case {
        std::optional<std::string> text;
        TimeseriesSpec expected;
    };
    const Case cases[] = {
        {"delta_flow/next", {"delta_flow", "next"}},
        {"delta_flow", {"delta_flow", "zero"}},
        {"delta_flow/weekly", {"delta_flow", "zero"}},
        {"delta_flow/next/x", {"delta_flow", "next"}},
        {"delta_flow/", {"delta_flow", "zero"}},
        {std::nullopt, {"sell_pressure", "zero"}},
        {"", {"sell_pressure", "zero"}},
        {"/next", {"sell_pressure", "zero"}},
        {"unknown/next", {"sell_pressure", "zero"}},
        {"Delta_Flow/next", {"sell_pressure", "zero"}},
        {" delta_flow/next\t", {"delta_flow", "next"}},
        {"delta_flow /next", {"sell_pressure", "zero"}},
        {"sell_pressure/next", {"sell_pressure", "next"}},  // kept although the source declares only "zero"
        {"convexity_flow_rate/zero", {"convexity_flow_rate", "zero"}},
    };
    for (const Case& c : cases) {
        const auto text = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
        EXPECT_EQ(TimeseriesSpec::from_string(text), c.expected) << c.text.value_or("(none)");
    }
    EXPECT_EQ(TimeseriesSpec{}.to_string(), "sell_pressure/zero");
    for (const std::string_view source : TIMESERIES_SOURCES)
        for (const ExpiryCategory category : VALID_CATEGORIES) {
            const TimeseriesSpec spec{std::string(source), std::string(to_text(category))};
            EXPECT_EQ(TimeseriesSpec::from_string(spec.to_string()), spec);
        }
    const std::unordered_set<TimeseriesSpec> set{{"delta_flow", "next"}, {"delta_flow", "next"}, {}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(TimeseriesSpec, TraitsTableAndExtraLines) {
    ASSERT_EQ(TIMESERIES_TRAITS.size(), TIMESERIES_SOURCES.size());
    for (std::size_t i = 0; i < TIMESERIES_SOURCES.size(); ++i) {
        EXPECT_EQ(TIMESERIES_TRAITS[i].key, TIMESERIES_SOURCES[i]);
        EXPECT_EQ(TIMESERIES_TRAITS[i].display_name, TIMESERIES_TRAITS[i].panel_title);
        EXPECT_EQ(find_traits(TIMESERIES_SOURCES[i]), &TIMESERIES_TRAITS[i]);
    }
    EXPECT_EQ(find_traits("Delta_Flow"), nullptr);

    const TimeseriesTraits& sell = *find_traits("sell_pressure");
    EXPECT_EQ(sell.render_mode, "split");
    EXPECT_TRUE(sell.raw_only);
    EXPECT_EQ(sell.family_fallback, "delta_flow");
    EXPECT_EQ(sell.legend_elements.back(), (LegendElement{"iv", "IV", "ivhv_iv_color", 4, "pct", "- -"}));
    EXPECT_EQ(find_traits("vanna_flow")->display_name, "Vanna Flow (BETA)");
    const TimeseriesTraits& rate = *find_traits("gamma_flow_rate");
    EXPECT_EQ(rate.render_mode, "bars");
    EXPECT_TRUE(rate.differentiate);
    EXPECT_EQ(rate.series_key, "gamma_flow_series");
    EXPECT_EQ(rate.legend_elements.front().label, "Flow");

    // Delta's call and put parts are the row's columns 3 and 4, drawn dotted in fixed colours.
    EXPECT_EQ(signed_extras(find_traits("delta_flow")),
              (std::vector<ExtraLine>{{"call", 3, false, false, "data_positive_color"},
                                      {"put", 4, false, false, "data_negative_color"}}));
    EXPECT_TRUE(signed_extras(find_traits("charm_flow")).empty());
    EXPECT_TRUE(signed_extras(find_traits("delta_flow_rate")).empty());
    const std::vector<ExtraLine> oi{{"oi", 3, false, true, "data_positive_color"}};
    EXPECT_EQ(signed_extras(nullptr), oi);
    // A copy with fields replaced (the gamma regime panel's own traits).
    TimeseriesTraits regime = *find_traits("gamma_flow");
    regime.key = "gamma_regime";
    regime.legend_elements = {{"value", "Net GEX", "data_positive_color", 1, "money", "\u2014\u2014"},
                              {"oi", "OI GEX", "data_positive_color", 3, "money", "\u00b7\u00b7\u00b7"}};
    regime.sign_colored = {"value", "oi"};
    EXPECT_EQ(signed_extras(&regime), oi);
    EXPECT_NE(regime, *find_traits("gamma_flow"));
}

ScalarPoint point(double epoch, double value, std::optional<double> spot = 600.0) {
    return {epoch, value, spot, {}};
}

SeriesSlice<ScalarPoint> slice(std::vector<ScalarPoint> points) {
    return SeriesSlice<ScalarPoint>(std::make_shared<const std::vector<ScalarPoint>>(std::move(points)));
}

TEST(TimeseriesSpec, AvailabilityAndResolutionFollowTheData) {
    ChartParams params;
    EXPECT_FALSE(source_available("delta_flow", params));
    EXPECT_FALSE(source_available("nonsense", params));
    params.series.delta_flow_series = slice({point(100, 10), point(110, 25)});
    ScalarPoint with_parts = point(110, 25);
    with_parts.extras = {7.0, std::nullopt};
    params.series.delta_flow_series = slice({point(100, 10), with_parts});
    EXPECT_TRUE(source_available("delta_flow", params));
    EXPECT_TRUE(source_available("delta_flow_rate", params));
    EXPECT_FALSE(source_available("gamma_flow", params));
    EXPECT_FALSE(source_available("sell_pressure", params));
    params.series.order_flow_series =
        SeriesSlice<OrderFlowPoint>(std::make_shared<const std::vector<OrderFlowPoint>>(
            std::vector<OrderFlowPoint>{{100, 0.4, 0.6, std::nullopt, 0.0}}));
    EXPECT_TRUE(source_available("sell_pressure", params));  // one point is data

    const TimeseriesTraits& delta = *find_traits("delta_flow");
    EXPECT_EQ(available_categories(delta, params), std::vector<std::string>{"zero"});
    params.series.orderflow_expiry_series[{"delta_flow_series", "next"}] = slice({});
    EXPECT_EQ(available_categories(delta, params), std::vector<std::string>{"zero"});

    // An empty far entry falls back to the nearest expiry.
    ResolvedSeries r = resolve_series({"delta_flow", "next"}, params);
    EXPECT_EQ(r.category, "zero");
    ASSERT_EQ(r.series->size(), 2u);
    EXPECT_EQ((*r.series)[1], (TimeseriesRow{110, {25.0, 600.0, 7.0, std::nullopt}}));

    params.series.orderflow_expiry_series[{"delta_flow_series", "next"}] =
        slice({point(100, 1), point(110, 4), point(120, 10)});
    EXPECT_EQ(available_categories(delta, params), (std::vector<std::string>{"zero", "next"}));
    EXPECT_EQ(available_categories(*find_traits("sell_pressure"), params), std::vector<std::string>{"zero"});
    r = resolve_series({"delta_flow", "next"}, params);
    EXPECT_EQ(r.category, "next");
    EXPECT_EQ(r.series->size(), 3u);
    // A rate source follows the chosen expiry, then differences it.
    r = resolve_series({"delta_flow_rate", "next"}, params);
    EXPECT_EQ(r.category, "next");
    EXPECT_EQ(*r.series, (TimeseriesRows{{110, {3.0, 600.0}}, {120, {6.0, 600.0}}}));
    // A category the source does not declare simply falls back.
    r = resolve_series({"sell_pressure", "next"}, params);
    EXPECT_EQ(r.category, "zero");
    EXPECT_EQ(*r.series, (TimeseriesRows{{100, {0.4, 0.6, std::nullopt, 0.0}}}));
    r = resolve_series({"unknown", "zero"}, params);
    EXPECT_TRUE(r.series->empty());
    EXPECT_EQ(r.category, "zero");
}

// A frame without sell shares: Options Activity draws the straddle series' IV with the day's spot
// as of each of its points; with sell shares it draws those alone.
TEST(TimeseriesSpec, OptionsActivityWithoutSellSharesTakesTheSpotAndIvTheFrameHas) {
    ChartParams params;
    params.series.straddle_chart_series = SeriesSlice<StraddlePoint>(std::make_shared<const std::vector<StraddlePoint>>(
        std::vector<StraddlePoint>{{100, 20.0, 0.15}, {110, 19.5, std::nullopt}, {120, 19.0, 0.16}}));
    params.series.full_day_spot_path = SeriesSlice<SpotPrint>(std::make_shared<const std::vector<SpotPrint>>(
        std::vector<SpotPrint>{{105, 5600.0}, {110, 5601.0}, {118, 5602.5}}));
    EXPECT_FALSE(source_available("sell_pressure", params));  // nothing to offer in its own right
    const ResolvedSeries r = resolve_series({"sell_pressure", "zero"}, params);
    EXPECT_EQ(*r.series, (TimeseriesRows{{100, {std::nullopt, std::nullopt, std::nullopt, 0.15}},
                                         {110, {std::nullopt, std::nullopt, 5601.0, std::nullopt}},
                                         {120, {std::nullopt, std::nullopt, 5602.5, 0.16}}}));
    params.series.order_flow_series = SeriesSlice<OrderFlowPoint>(std::make_shared<const std::vector<OrderFlowPoint>>(
        std::vector<OrderFlowPoint>{{100, 0.4, 0.6, 5600.0, 0.15}}));
    EXPECT_EQ(*resolve_series({"sell_pressure", "zero"}, params).series,
              (TimeseriesRows{{100, {0.4, 0.6, 5600.0, 0.15}}}));
}

// Rows every `gap` seconds from epoch 0 with values 0, 1, 2, ... and the spot 600 + i.
TimeseriesRows evenly(std::vector<double> epochs) {
    TimeseriesRows out;
    for (std::size_t i = 0; i < epochs.size(); ++i)
        out.push_back({epochs[i], {static_cast<double>(i * i), 600.0 + static_cast<double>(i)}});
    return out;
}

// The epochs kept by difference.
std::vector<double> kept(const TimeseriesRows& out) {
    std::vector<double> e;
    for (const TimeseriesRow& r : out) e.push_back(r.epoch);
    return e;
}

TEST(TimeseriesSpec, DifferenceDropsOnlyTheBucketsThatSpanAGap) {
    EXPECT_TRUE(difference({}).empty());
    EXPECT_TRUE(difference({{100, {10.0, 500.0}}}).empty());
    EXPECT_EQ(difference({{100, {10.0, 500.0}}, {110, {25.0, 600.0}}}), (TimeseriesRows{{110, {15.0, 600.0}}}));

    struct Case {
        const char* what;
        std::vector<double> epochs;
        std::vector<double> kept;
    };
    const Case cases[] = {
        {"a 600 s outage", {0, 10, 20, 620, 630, 640}, {10, 20, 630, 640}},
        {"14 s is within 1.5 x 10", {0, 10, 20, 34, 44, 54}, {10, 20, 34, 44, 54}},
        {"16 s is not", {0, 10, 20, 36, 46, 56}, {10, 20, 46, 56}},
        {"a slowed recording keeps its long buckets", {0, 10, 20, 80, 140, 150}, {10, 20, 80, 140, 150}},
        {"equal and falling epochs are never gaps", {0, 10, 10, 5, 15, 25}, {10, 10, 5, 15, 25}},
    };
    for (const Case& c : cases) EXPECT_EQ(kept(difference(evenly(c.epochs))), c.kept) << c.what;

    // All spans 0: the reference is 0 and nothing is dropped.
    EXPECT_EQ(kept(difference(evenly({5, 5, 5}))), (std::vector<double>{5, 5}));

    // A missing value drops both buckets around it, but its spans still count for the baseline.
    TimeseriesRows holes = evenly({0, 10, 20, 30});
    holes[1].values[0] = std::nullopt;
    EXPECT_EQ(kept(difference(holes)), (std::vector<double>{30}));
    // A short row reads as missing; the spot passes through as the later point holds it.
    TimeseriesRows short_rows{{0, {}}, {10, {1.0}}, {20, {4.0, std::nullopt}}};
    EXPECT_EQ(difference(short_rows), (TimeseriesRows{{20, {3.0, std::nullopt}}}));

    // A falling total gives a negative change; NaN values give NaN changes on both sides.
    EXPECT_EQ(difference({{0, {5.0, 1.0}}, {10, {2.0, 1.0}}}).front().values[0], -3.0);
    TimeseriesRows nan_rows = evenly({0, 10, 20});
    nan_rows[1].values[0] = NaN;
    const TimeseriesRows out = difference(nan_rows);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(std::isnan(*out[0].values[0]));
    EXPECT_TRUE(std::isnan(*out[1].values[0]));
}

}  // namespace
}  // namespace pelko::test
