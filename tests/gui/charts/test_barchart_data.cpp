// Exposure bar chart: data intake, the strike window over private and shared views, the bar
// scale, the open-interest session maximum, clearing, misaligned series and the robust maximum.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QPainter>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/strike_view_probe.h"
#include "gui/theme/theme_test_support.h"
#include "support/log_capture.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

Column col(std::vector<double> v) { return std::make_shared<const std::vector<double>>(std::move(v)); }

// The 1e-9 slack keeps the last strike when repeated addition of a fractional step lands just
// above `hi`. ladder(6000, 6100, 5) yields 21 strikes, both ends included.
std::vector<double> ladder(double lo, double hi, double step) {
    std::vector<double> out;
    for (double s = lo; s <= hi + 1e-9; s += step) out.push_back(s);
    return out;
}

// Values that name their strike, so a selection can be checked index by index.
std::vector<double> values_of(const std::vector<double>& strikes, double scale = 1.0) {
    // With scale 1 the strike 5900 becomes -100, 6000 becomes 0 and 6100 becomes 100, so a value
    // paired with the wrong strike shows up as an offset.
    std::vector<double> out;
    for (const double s : strikes) out.push_back((s - 6000.0) * scale);
    return out;
}

// A shared view centred on `spot` whose window for `count` strikes is spot ± `half` exactly: the
// view sizes the window from the ladder it is handed, two strikes half - step/2 either side.
void centre_shared(StrikeView& view, double spot, double half, int count, double step = 5.0) {
    // For spot 6050, half 50 and step 5 the two strikes are 6002.5 and 6097.5. The view adds half
    // a step on each side, which gives 6000..6100.
    const std::vector<double> probe_ladder = {spot - half + step / 2, spot + half - step / 2};
    view.update(StrikeFrame{.spot = spot, .ladder = probe_ladder, .step = step, .count = count});
}

// Paints once so the backdrop is valid, runs `call`, and tells whether it asked for a repaint.
template <class F>
bool repaints(BarChart& chart, F&& call) {
    // The image takes the chart's current size, so tests that call this resize the chart first.
    QImage image(chart.width(), chart.height(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    detail::CrosshairHostProbe::paint(chart, painter, {chart.width(), chart.height(), 1.0});
    painter.end();
    call();
    // The answer is read from the backdrop's validity, not from a paint event. If the paint above
    // left the backdrop invalid, every call would look like a repaint; the callers that expect
    // false guard against that.
    return !chart.backdrop_valid();
}

// The ladder has 61 strikes from 5900 to 6200 and 21 of them lie in 6000..6100. Both bounds must
// survive, and each value must stay with its strike.
TEST(BarChartData, WindowKeepsInclusiveStrikesInLadderOrder) {
    ThemeSandbox sandbox;
    BarChart chart;
    StrikeView shared;
    centre_shared(shared, 6050.0, 50.0, 21);
    // The expectations below are built on exactly these bounds, so the test stops here if the
    // helper did not produce them.
    ASSERT_EQ(shared.window(21), (StrikeWindow{6000.0, 6100.0}));
    chart.set_strike_view(&shared);

    const auto strikes = col(ladder(5900, 6200, 5));
    const auto values = col(values_of(*strikes));
    chart.set_data({.strikes = strikes, .values = values, .spot_price = 6050.0, .flip_level = 0.0, .strike_count = 21});

    EXPECT_EQ(Probe::strikes(chart), ladder(6000, 6100, 5));
    EXPECT_EQ(Probe::values(chart), values_of(ladder(6000, 6100, 5)));
    EXPECT_EQ(Probe::s_min(chart), 6000.0);
    EXPECT_EQ(Probe::s_max(chart), 6100.0);
    EXPECT_FALSE(Probe::call_values(chart).has_value());
    // Columns are shared pointers, so equality here means the same object. A copy with equal
    // contents would fail.
    EXPECT_EQ(Probe::all_series(chart).strikes, strikes);  // held, not copied
    EXPECT_EQ(Probe::all_series(chart).values, values);

    // The selection keeps the ladder's own order.
    chart.set_data({.strikes = col({6100, 6000, 6200, 6050}), .values = col({1, 2, 3, 4}), .spot_price = 6050.0,
                    .flip_level = 0.0, .strike_count = 21});
    // 6200 falls outside the window and takes its value 3 with it. The remaining strikes are not
    // sorted, so 6050 still follows 6000 and 6100.
    EXPECT_EQ(Probe::strikes(chart), (std::vector<double>{6100, 6000, 6050}));
    EXPECT_EQ(Probe::values(chart), (std::vector<double>{1, 2, 4}));
}

TEST(BarChartData, PrivateViewDrawsFromItsFirstUsableSpot) {
    ThemeSandbox sandbox;
    BarChart chart;
    const auto strikes = col(ladder(5900, 6200, 5));
    const auto values = col(values_of(*strikes));
    // The unusable spots come before any good one, while the private view has no centre yet. The
    // same chart runs through all three, so none of them may leave a centre, a window or a scale
    // behind.
    for (const double unusable : {0.0, -1.0, NaN}) {
        chart.set_data({.strikes = strikes, .values = values, .spot_price = unusable, .flip_level = 0.0});
        EXPECT_TRUE(Probe::strikes(chart).empty()) << unusable;
        EXPECT_FALSE(Probe::s_min(chart).has_value());
        EXPECT_FALSE(Probe::max_abs(chart).has_value());
    }
    chart.set_data({.strikes = strikes, .values = values, .spot_price = 6050.0, .flip_level = 0.0, .strike_count = 21});
    // The bounds are compared with the view's own answer instead of fixed numbers, so the test
    // checks that chart and view agree and leaves the window's exact sizing to the view.
    const auto window = Probe::private_view(chart)->window(21);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(Probe::s_min(chart), window->first);
    EXPECT_EQ(Probe::s_max(chart), window->second);
    EXPECT_EQ(Probe::strikes(chart).size(), 21u);
    EXPECT_TRUE(Probe::max_abs(chart).has_value());
}

TEST(BarChartData, FrameScalarsStrikeCountAndStepHint) {
    ThemeSandbox sandbox;
    BarChart chart;
    const auto thirty = col(ladder(6000, 6145, 5));
    struct Case {
        Column strikes;
        std::optional<int> strike_count;
        int expected;
    };
    // An absent count and a count of 0 both fall back on the ladder length, here 30. A ladder of
    // one strike gives 2, the lowest count, and a positive count such as 12 is taken as given.
    const std::vector<Case> cases = {
        {thirty, std::nullopt, 30}, {col({6000}), std::nullopt, 2}, {thirty, 0, 30}, {thirty, 12, 12}};
    for (const Case& c : cases) {
        chart.set_data({.strikes = c.strikes, .values = c.strikes, .spot_price = 6050.0, .flip_level = 0.0,
                        .strike_count = c.strike_count});
        EXPECT_EQ(Probe::strike_count(chart), c.expected) << c.strikes->size();
    }
    EXPECT_EQ(Probe::futures_xf(chart).mult, IDENTITY_TRANSFORM.mult);
    EXPECT_EQ(Probe::futures_xf(chart).additive, IDENTITY_TRANSFORM.additive);
    EXPECT_EQ(Probe::strike_decimals(chart), 0);
    EXPECT_FALSE(Probe::strike_step_hint(chart).has_value());
    // With no hint given, the private view steps by 5, which is also the spacing of the ladder.
    EXPECT_EQ(Probe::private_view(chart)->step(), 5.0);

    // This frame fills the optional fields so that the next one, which omits them, shows which are
    // remembered. Only the step hint carries over; the transform returns to an additive of 0 and
    // the futures price becomes empty.
    chart.set_data({.strikes = thirty, .values = thirty, .spot_price = 6050.0, .flip_level = 6040.0,
                    .futures_xf = FuturesTransform{1.0, 30.0}, .strike_step_hint = 10.0, .strike_decimals = 1,
                    .futures_price = 6080.0});
    EXPECT_EQ(Probe::private_view(chart)->step(), 10.0);
    chart.set_data({.strikes = thirty, .values = thirty, .spot_price = 6051.0, .flip_level = 6041.0});
    EXPECT_EQ(Probe::strike_step_hint(chart), 10.0);  // an absent hint keeps the last one
    EXPECT_EQ(Probe::private_view(chart)->step(), 10.0);
    EXPECT_EQ(Probe::spot_price(chart), 6051.0);
    EXPECT_EQ(Probe::flip_level(chart), 6041.0);
    EXPECT_EQ(Probe::futures_xf(chart).additive, 0.0);
    EXPECT_FALSE(Probe::futures_price(chart).has_value());
}

TEST(BarChartData, ScaleFromOverrideSplitOrNetValues) {
    ThemeSandbox sandbox;
    BarChart chart;
    // Three strikes 6000, 6005, 6010 fall in the window around 6005; 6015 lies outside it.
    const auto strikes = col({6000, 6005, 6010, 6015});
    // The 900 sits on strike 6015, outside the window. A scale taken from the whole ladder instead
    // of the selected strikes would be far above every expected value.
    const auto net = col({1, 2, 3, 900});
    const auto calls = col({10, 10, 10, 900});
    const auto puts = col({-20, -20, -20, -900});
    auto frame = [&](std::optional<double> override_, Column c, Column p) {
        return BarChartData{.strikes = strikes, .values = net, .spot_price = 6005.0, .flip_level = 0.0,
                            .call_values = std::move(c), .put_values = std::move(p), .max_abs_override = override_};
    };
    struct Case {
        const char* mode;
        std::optional<double> override_;
        bool with_calls;
        bool with_puts;
        double expected;
    };
    // An override wins in both modes, but zero or a negative one is raised to 1e-6. Without an
    // override, split mode needs both series: the magnitudes 10, 10, 10, 20, 20, 20 give 20 x 1.5
    // = 30. In the other cases the net values 1, 2, 3 give 3 x 1.05 = 3.15.
    const std::vector<Case> cases = {
        {"net", 2.5e9, true, true, 2.5e9},
        {"split", 2.5e9, true, true, 2.5e9},
        {"net", 0.0, false, false, 1e-6},
        {"net", -3.0, false, false, 1e-6},
        {"split", std::nullopt, true, true, 30.0},  // six magnitudes: index 5 (20) x 1.5
        {"split", std::nullopt, true, false, 3.15},  // one split series: the net values, 3 x 1.05
        {"split", std::nullopt, false, true, 3.15},
        {"net", std::nullopt, true, true, 3.15},
    };
    for (const Case& c : cases) {
        // The mode is set before the frame, so the scale read below is the one for this case's
        // mode. The last case must end at 3.15, because the check after the loop relies on that
        // scale still being held.
        chart.set_bar_mode(c.mode);
        chart.set_data(frame(c.override_, c.with_calls ? calls : nullptr, c.with_puts ? puts : nullptr));
        ASSERT_EQ(Probe::strikes(chart), (std::vector<double>{6000, 6005, 6010}));
        ASSERT_TRUE(Probe::max_abs(chart).has_value());
        EXPECT_DOUBLE_EQ(*Probe::max_abs(chart), c.expected) << c.mode << " " << c.with_calls << c.with_puts;
    }
    // A frame whose ladder is too short to draw keeps the last scale.
    chart.set_data({.strikes = col({6005}), .values = col({1e6}), .spot_price = 6005.0, .flip_level = 0.0});
    // The single strike empties the selection, but its value of 1e6 must not reach the scale.
    EXPECT_TRUE(Probe::strikes(chart).empty());
    EXPECT_DOUBLE_EQ(*Probe::max_abs(chart), 3.15);
}

TEST(BarChartData, OpenInterestSessionMaximumOnlyGrows) {
    ThemeSandbox sandbox;
    BarChart chart;
    const auto oi_strikes = col({6000, 6005});
    // NaN is skipped, so the finite readings 100, 50 and 300 decide, and the maximum covers calls
    // and puts together.
    chart.set_oi_bars(oi_strikes, col({100, NaN}), col({50, 300}));
    EXPECT_EQ(Probe::session_max_oi(chart), 300.0);
    const auto smaller_calls = col({200, INF});
    const auto smaller_puts = col({-INF, 150});
    // The largest finite reading is now 200, below the 300 already seen, so the maximum stays. The
    // infinities must not raise it either.
    chart.set_oi_bars(oi_strikes, smaller_calls, smaller_puts);
    EXPECT_EQ(Probe::session_max_oi(chart), 300.0);
    EXPECT_EQ(Probe::call_oi(chart), smaller_calls);  // stored whole
    chart.reset_oi_scale();
    EXPECT_EQ(Probe::session_max_oi(chart), 0.0);
    // The same columns as before the reset now give 200, which shows that the earlier 300 came
    // from memory and not from the data.
    chart.set_oi_bars(oi_strikes, smaller_calls, smaller_puts);
    EXPECT_EQ(Probe::session_max_oi(chart), 200.0);

    struct Absent {
        Column strikes, calls, puts;
    };
    // A reading of 1000 is well above the session maximum, so it would show at once if an
    // incomplete set were still counted.
    const auto c = col({1000});
    for (const Absent& a : {Absent{nullptr, c, c}, Absent{oi_strikes, nullptr, c}, Absent{oi_strikes, c, nullptr}}) {
        // A complete set goes in first on each pass, so the null strikes checked below come from
        // the incomplete call and not from the pass before.
        chart.set_oi_bars(oi_strikes, smaller_calls, smaller_puts);
        chart.set_oi_bars(a.strikes, a.calls, a.puts);
        EXPECT_EQ(Probe::oi_strikes(chart), nullptr);
        // An incomplete set drops only the strikes. The call column of the last complete set stays
        // in place, so code that reads it must check the strikes first.
        EXPECT_EQ(Probe::call_oi(chart), smaller_calls);
        EXPECT_EQ(Probe::session_max_oi(chart), 200.0);
    }
}

TEST(BarChartData, StrikeViewSwitching) {
    ThemeSandbox sandbox;
    BarChart chart;
    chart.resize(300, 200);
    StrikeView* own = Probe::private_view(chart);
    const auto strikes = col(ladder(5900, 6200, 5));
    chart.set_data({.strikes = strikes, .values = strikes, .spot_price = 6050.0, .flip_level = 0.0, .strike_count = 21});
    const auto own_window = own->window(21);
    ASSERT_EQ(Probe::s_min(chart), own_window->first);

    // Null and the private view itself both mean the view already in use. Neither may repaint, and
    // the unchanged first handle shows that the signals were not connected anew.
    const auto handles = Probe::view_connections(chart);
    EXPECT_FALSE(repaints(chart, [&] { chart.set_strike_view(nullptr); }));
    EXPECT_FALSE(repaints(chart, [&] { chart.set_strike_view(own); }));
    EXPECT_EQ(Probe::view_connections(chart)[0], handles[0]);

    // A shared view re-selects at once and from then on drives the chart alone.
    StrikeView shared;
    // The window becomes 6125..6175, which differs from the private view's window, so the switch
    // is visible in the bounds.
    centre_shared(shared, 6150.0, 25.0, 21);
    chart.set_strike_view(&shared);
    EXPECT_EQ(chart.strike_view(), &shared);
    EXPECT_EQ(Probe::s_min(chart), 6125.0);
    EXPECT_EQ(Probe::strikes(chart).front(), 6125.0);
    // The emptied selection serves as a marker: a re-selection would fill it again. The private
    // view's signals are then emitted by hand and must leave it empty.
    Probe::strikes(chart).clear();
    emit own->moved();
    emit own->retargeted();
    EXPECT_TRUE(Probe::strikes(chart).empty());

    // A pan of the shared view: each `moved` step re-selects and repaints.
    shared.update(StrikeFrame{.spot = 6000.0, .ladder = *strikes, .step = 5.0, .count = 21});
    ASSERT_TRUE(shared.panning());
    EXPECT_TRUE(repaints(chart, [&] {
        // The animation is moved to its halfway point by hand, so the test needs neither an event
        // loop nor real time.
        detail::StrikeViewProbe::anim(shared)->setCurrentTime(detail::StrikeViewProbe::anim(shared)->duration() / 2);
    }));
    const double mid_low = shared.window(21)->first;
    // If the low bound had not moved, the checks below would pass without a pan having taken
    // place.
    ASSERT_NE(mid_low, 6125.0);
    EXPECT_EQ(Probe::s_min(chart), mid_low);
    // The first strike kept is the first multiple of 5 at or above the low bound; a low of 6032.4,
    // for example, gives 6035.
    EXPECT_EQ(Probe::strikes(chart).front(), std::ceil(mid_low / 5.0) * 5.0);

    // Back to the private view: its old camera, re-selected at once.
    chart.set_strike_view(nullptr);
    EXPECT_EQ(chart.strike_view(), own);
    EXPECT_EQ(Probe::s_min(chart), own_window->first);
    EXPECT_EQ(Probe::s_max(chart), own_window->second);
    Probe::strikes(chart).clear();
    // Finishing the pan moves the shared view once more. A connection left over from before the
    // switch would refill the selection emptied above.
    detail::StrikeViewProbe::anim(shared)->setCurrentTime(detail::StrikeViewProbe::anim(shared)->duration());
    EXPECT_TRUE(Probe::strikes(chart).empty());  // the shared view is no longer connected

    EXPECT_TRUE(repaints(chart, [&] { chart.set_tabified(true); }));
    EXPECT_FALSE(repaints(chart, [&] { chart.set_tabified(true); }));
}

TEST(BarChartData, ClearDataResetsOnlyThePrivateView) {
    ThemeSandbox sandbox;
    BarChart chart;
    const auto strikes = col(ladder(5900, 6200, 5));
    chart.set_data({.strikes = strikes, .values = strikes, .spot_price = 6050.0, .flip_level = 6010.0,
                    .strike_step_hint = 5.0});
    chart.set_oi_bars(strikes, strikes, strikes);
    StrikeView shared;
    centre_shared(shared, 6100.0, 50.0, 21);
    chart.set_strike_view(&shared);
    // The private view got its centre from the frame sent before the switch. Without one, the
    // check after the clear would prove nothing.
    ASSERT_TRUE(Probe::private_view(chart)->center().has_value());

    chart.clear_data();
    EXPECT_FALSE(Probe::private_view(chart)->center().has_value());
    // The shared view keeps its centre and stays attached, since clearing one chart must not move
    // a view that others may follow.
    EXPECT_EQ(shared.center(), 6100.0);
    EXPECT_EQ(chart.strike_view(), &shared);
    EXPECT_EQ(Probe::all_series(chart).strikes, nullptr);
    EXPECT_FALSE(Probe::all_series(chart).call_values);
    EXPECT_TRUE(Probe::strikes(chart).empty());
    EXPECT_TRUE(Probe::values(chart).empty());
    EXPECT_FALSE(Probe::s_min(chart).has_value());
    EXPECT_FALSE(Probe::max_abs(chart).has_value());
    // For open interest the clear drops the strikes and zeroes the session maximum, while the call
    // column itself remains.
    EXPECT_EQ(Probe::oi_strikes(chart), nullptr);
    EXPECT_NE(Probe::call_oi(chart), nullptr);
    EXPECT_EQ(Probe::session_max_oi(chart), 0.0);
    // The flip level and the step hint outlive the clear, unlike the series, the window and the
    // scale.
    EXPECT_EQ(Probe::flip_level(chart), 6010.0);
    EXPECT_EQ(Probe::strike_step_hint(chart), 5.0);
}

TEST(BarChartData, MisalignedSeriesAreCutAndLoggedOnce) {
    ThemeSandbox sandbox;
    LogCapture logs;
    BarChart chart;
    StrikeView shared;
    centre_shared(shared, 6010.0, 50.0, 21);
    chart.set_strike_view(&shared);
    // Six strikes meet five values, so the ladder is cut to five and 6025 goes. The other series
    // are then measured against five: four calls are too few and count as absent, seven puts lose
    // their last two.
    const auto strikes = col({6000, 6005, 6010, 6015, 6020, 6025});
    const auto values = col({1, 2, 3, 4, 5});
    const auto calls = col({1, 1, 1, 1});             // short of the cut ladder: absent
    const auto puts = col({-1, -2, -3, -4, -5, -6, -7});  // long: cut
    // The second identical frame is there for the log check: the mismatch occurs again but must
    // not be reported again.
    for (int frame = 0; frame < 2; ++frame)
        chart.set_data({.strikes = strikes, .values = values, .spot_price = 6010.0, .flip_level = 0.0,
                        .call_values = calls, .put_values = puts, .strike_count = 21});
    EXPECT_EQ(Probe::strikes(chart), (std::vector<double>{6000, 6005, 6010, 6015, 6020}));
    EXPECT_EQ(Probe::values(chart), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(Probe::call_values(chart).has_value());
    EXPECT_EQ(Probe::put_values(chart), (std::vector<double>{-1, -2, -3, -4, -5}));
    EXPECT_EQ(Probe::all_series(chart).values, values);  // still the list handed in
    EXPECT_TRUE(Probe::length_mismatch_logged(chart));
    int lines = 0;
    // Only the chart's own logger is counted, so lines from other sources cannot upset the total.
    for (const CapturedLine& line : logs.lines())
        if (line.logger == "gui.panels.barchart_chart") ++lines;
    EXPECT_EQ(lines, 1) << logs.dump();

    // Values shorter than two strikes: nothing to draw, no window.
    chart.set_data({.strikes = strikes, .values = col({1}), .spot_price = 6010.0, .flip_level = 0.0});
    EXPECT_TRUE(Probe::strikes(chart).empty());
    EXPECT_FALSE(Probe::s_min(chart).has_value());
}

TEST(BarChartData, RobustMaxAbs) {
    auto range = [](int lo, int hi) {
        std::vector<double> v;
        for (int i = lo; i <= hi; ++i) v.push_back(i);
        return v;
    };
    auto with = [](std::vector<double> v, std::vector<double> more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    struct Case {
        const char* name;
        std::vector<double> values;
        double expected;
    };
    // Non-finite values are dropped first, and 1.0 is the answer when nothing remains. A few
    // values take their largest magnitude x 1.05. Longer lists take a ranked magnitude x 1.5: for
    // 1..41 it is 39, so the top two are passed over. When the ranked one is zero, as with twenty
    // zeros and a 7, the largest x 1.05 is used instead; all zeros end at a floor of 1e-10.
    const std::vector<Case> cases = {
        {"empty", {}, 1.0},
        {"few", {3, -4}, 4.2},
        {"five zeros", {0, 0, 0, 0, 0}, 1e-10 * 1.05},
        {"1..20", range(1, 20), 30.0},
        {"1..21", range(1, 21), 30.0},
        {"twenty zeros and 7", with(std::vector<double>(20, 0.0), {7}), 7 * 1.05},
        {"41 values", range(1, 41), 39 * 1.5},
        {"NaN among few", {NaN, 3, -4}, 4.2},
        {"NaN and infinities among many", with(range(1, 20), {NaN, INF, -INF, NaN}), 30.0},
        {"none finite", {NaN, INF, -INF}, 1.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Probe::robust_max_abs(c.values), c.expected) << c.name;
}

}  // namespace
}  // namespace pelko::test
