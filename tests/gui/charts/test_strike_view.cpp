// The shared strike window: snapping, deadzone, ladder and cache, windows near the ladder's ends,
// sessions and steps, reset, and pans stepped through the animation's clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <QSignalSpy>

#include "gui/charts/strike_axis.h"
#include "gui/charts/strike_view.h"
#include "gui/charts/strike_view_probe.h"

namespace pelko::test {
namespace {

// Drives a StrikeView with frames of spot, ladder and step, and checks the window it shows. A spot
// picks a target strike and the shown centre either jumps there or pans towards it, while two
// spies count the signals sent on the way. The fixture's ladder has 81 strikes, 4800 to 5200 by 5,
// and the expected numbers are worked out from it. View, ladder and spies are shared within a
// test, so signals raised while setting up are cleared before the ones under test are counted.
std::vector<double> ladder_81() {
    std::vector<double> out;
    for (int k = 4800; k <= 5200; k += 5) out.push_back(k);
    return out;
}

class StrikeViewTest : public ::testing::Test {
protected:
    void feed(double spot, bool history = false) {
        // Step, count and session are the same on each call, so between two feeds only the spot
        // and the history flag can change the outcome.
        view.update({.spot = spot, .ladder = ladder, .step = 5.0, .count = 40, .history = history, .session = {}});
    }
    void clear_spies() {
        moved.clear();
        retargeted.clear();
    }
    std::vector<double> ladder = ladder_81();
    // Declared before the spies, which connect to it when they are built and are destroyed before
    // it.
    StrikeView view;
    QSignalSpy moved{&view, &StrikeView::moved};
    QSignalSpy retargeted{&view, &StrikeView::retargeted};
};

TEST_F(StrikeViewTest, FirstSpotSnapsWithoutAnimation) {
    // Until a spot has arrived there is no centre, and so no window.
    EXPECT_FALSE(view.window(40));
    feed(5001);
    EXPECT_EQ(view.target(), 5000.0);
    EXPECT_EQ(view.center(), 5000.0);
    EXPECT_EQ(retargeted.count(), 1);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_FALSE(view.panning());
    // Half of 40 is 20 strikes a side, 20 x 5 = 100, plus half a step so that the outermost
    // strikes stand whole inside the window: 102.5.
    EXPECT_DOUBLE_EQ(view.half(40), 102.5);
    EXPECT_EQ(view.window(40), StrikeWindow(4897.5, 5102.5));
    // A frame that repeats the previous one emits nothing.
    clear_spies();
    feed(5001);
    EXPECT_EQ(retargeted.count() + moved.count(), 0);
}

TEST_F(StrikeViewTest, DeadzoneIsAQuarterOfTheHalfHeight) {
    feed(5000, true);
    clear_spies();
    feed(5025.625, true);  // exactly 102.5 x 0.25 away: inside
    EXPECT_EQ(view.target(), 5000.0);
    EXPECT_EQ(retargeted.count(), 0);
    feed(5025.7, true);
    // 5025.7 lies 25.7 from the target, just past the 25.625 allowed, and rounds to the strike
    // 5025.
    EXPECT_EQ(view.target(), 5025.0);
    EXPECT_EQ(view.center(), 5025.0);
    EXPECT_EQ(retargeted.count(), 1);
    EXPECT_EQ(moved.count(), 0);  // replay snaps
}

TEST_F(StrikeViewTest, SnapsTiesToEven) {
    // Each spot lies midway between two strikes, and the even multiple of the step wins: 5012.5 /
    // 5 = 1002.5 goes down to 1002, 5017.5 / 5 = 1003.5 goes up to 1004.
    const std::pair<double, double> cases[] = {{5012.5, 5010.0}, {5017.5, 5020.0}, {5002.5, 5000.0}};
    for (const auto& [spot, snapped] : cases) {
        // Without the reset the next spot would be judged by the deadzone: 5017.5 is only 7.5 from
        // 5010 and would leave the target there.
        view.reset();
        feed(spot);
        EXPECT_EQ(view.target(), snapped) << spot;
    }
}

TEST_F(StrikeViewTest, HalfHeightNearTheEndsAndBeyondTheLadder) {
    // The nearer end of the ladder limits the half height: from 5150 it is 50 to the last strike
    // plus 2.5, from 5190 it is 10 plus 2.5. On the last strike or outside the ladder one whole
    // step remains, 5.0.
    const std::pair<double, double> by_target[] = {{5150, 52.5}, {5190, 12.5}, {5200, 5.0}, {5300, 5.0}, {4700, 5.0}};
    for (const auto& [target, half] : by_target) {
        view.reset();
        feed(target);
        // The half height depends on the target, so this must hold first; it also shows that 5300
        // and 4700 are not pulled back onto the ladder.
        ASSERT_EQ(view.target(), target);
        EXPECT_DOUBLE_EQ(view.half(40), half) << target;
    }
    view.reset();
    feed(5000);
    EXPECT_DOUBLE_EQ(view.half(0), 2.5);
    EXPECT_DOUBLE_EQ(view.half(1), 2.5);
    // A count larger than the ladder stops at its ends: 200 from 5000 to either end, plus 2.5.
    EXPECT_DOUBLE_EQ(view.half(1000), 202.5);
    // Beyond the ladder the window holds no strike at all.
    view.reset();
    feed(5300);
    const auto w = *view.window(40);
    EXPECT_GT(w.first, ladder.back());

    StrikeView empty_ladder;
    empty_ladder.update({.spot = 5000.0, .ladder = {}, .step = 5.0, .count = 40, .history = false, .session = {}});
    // With no strikes to count, the height comes from the step alone, 20 x 5, with no half step
    // added.
    EXPECT_DOUBLE_EQ(empty_ladder.half(40), 100.0);
    const std::vector<double> one{5000.0};
    StrikeView single;
    single.update({.spot = 5000.0, .ladder = one, .step = 5.0, .count = 40, .history = false, .session = {}});
    EXPECT_DOUBLE_EQ(single.half(40), 2.5);
}

TEST_F(StrikeViewTest, MixedGridCountsRealStrikes) {
    std::vector<double> mixed;
    for (int k = 200; k <= 390; k += 10) mixed.push_back(k);
    for (int k = 400; k <= 600; k += 5) mixed.push_back(k);
    for (int k = 610; k <= 800; k += 10) mixed.push_back(k);
    // Thirty strikes up from 500 are twenty by 5 to 600 and ten by 10 to 700, so the reach is 200.
    // The margin is 5, half the wider gap found at the edge, where half the step passed in would
    // give 2.5.
    EXPECT_DOUBLE_EQ(StrikeAxis::window_half_height(mixed, 500.0, 60, 5.0), 205.0);
    std::vector<double> grid;
    for (int k = 100; k <= 200; k += 5) grid.push_back(k);
    EXPECT_DOUBLE_EQ(StrikeAxis::window_half_height(grid, 150.0, 10, 5.0), 27.5);
    // An odd count rounds down when halved: 11 gives five strikes a side, as 10 does.
    EXPECT_DOUBLE_EQ(StrikeAxis::window_half_height(grid, 150.0, 11, 5.0), 27.5);
    EXPECT_DOUBLE_EQ(StrikeAxis::window_half_height(grid, 195.0, 20, 5.0), 7.5);
    EXPECT_DOUBLE_EQ(StrikeAxis::window_half_height(grid, 250.0, 10, 5.0), 5.0);
    EXPECT_DOUBLE_EQ(StrikeAxis::window_half_height(grid, 150.0, 999, 5.0), 52.5);
}

TEST_F(StrikeViewTest, StepAndSpotInputsAreAbsorbed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const std::optional<double> step : {std::optional<double>(0.0), std::optional<double>(-5.0),
                                             std::optional<double>(), std::optional<double>(nan)}) {
        StrikeView v;
        v.update({.spot = 5001.0, .ladder = ladder, .step = step, .count = 40, .history = false, .session = {}});
        // A zero, negative, absent or NaN step ends up as 5.0, the spacing of the ladder; each
        // case uses a fresh view, so no earlier step can supply it.
        EXPECT_EQ(v.step(), 5.0);
    }
    feed(5000);
    clear_spies();
    // Changing the step resets the camera and snaps in the same call.
    view.update({.spot = 5004.0, .ladder = ladder, .step = 10.0, .count = 40, .history = false, .session = {}});
    EXPECT_EQ(view.step(), 10.0);
    EXPECT_EQ(view.target(), 5000.0);
    // The target is 5000 before and after, as 5004 / 10 rounds to 500, yet the new step is still
    // announced, once.
    EXPECT_EQ(retargeted.count(), 1);
    EXPECT_FALSE(view.panning());

    // Invalid spots leave the camera; a changed ladder still announces itself.
    feed(5000);
    clear_spies();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double spot : {0.0, -10.0, nan, inf}) {
        view.update({.spot = spot, .ladder = ladder, .step = 5.0, .count = 40, .history = false, .session = {}});
        EXPECT_EQ(view.target(), 5000.0);
    }
    EXPECT_EQ(retargeted.count(), 0);
    std::vector<double> wider = ladder;
    wider.push_back(5205.0);
    wider.push_back(nan);  // a non-finite strike is dropped before the sort
    wider.push_back(4790.0);
    view.update({.spot = nan, .ladder = wider, .step = 5.0, .count = 40, .history = false, .session = {}});
    EXPECT_EQ(retargeted.count(), 1);
    // 81 strikes and three additions less the NaN make 83. The additions come out of order, so the
    // front and back below also show the sort.
    EXPECT_EQ(view.ladder().size(), 83u);
    EXPECT_EQ(view.ladder().front(), 4790.0);
    EXPECT_EQ(view.ladder().back(), 5205.0);
}

TEST_F(StrikeViewTest, NewSessionClearsTheCameraSilently) {
    feed(5000);
    clear_spies();
    // Only the session differs from what feed() sends, and with no spot in the same frame nothing
    // sets a new centre.
    view.update({.spot = std::nullopt, .ladder = ladder, .step = 5.0, .count = 40, .history = false,
                 .session = StrikeSession{"day-2", "SPX", false}});
    EXPECT_FALSE(view.center());
    EXPECT_FALSE(view.target());
    EXPECT_FALSE(view.window(40));
    EXPECT_EQ(retargeted.count() + moved.count(), 0);
}

TEST_F(StrikeViewTest, ResetForgetsTheLadderToo) {
    view.reset();
    // Resetting a view that holds nothing announces nothing; the reset after a feed below does.
    EXPECT_EQ(retargeted.count(), 0);
    feed(5000);
    clear_spies();
    view.reset();
    EXPECT_EQ(retargeted.count(), 1);
    EXPECT_FALSE(view.destination(40));
    clear_spies();
    feed(5003);
    EXPECT_EQ(retargeted.count(), 1);
    // 5003 / 5 = 1000.6 rounds to 1001, so 5005. Had the old target 5000 survived the reset, 3
    // points would lie inside its deadzone and nothing would change.
    EXPECT_EQ(view.target(), 5005.0);
}

TEST_F(StrikeViewTest, LivePanRetargetsThenMovesPerStepWithAFixedWidth) {
    feed(5000);
    clear_spies();
    std::vector<std::string> order;
    std::vector<double> centres;
    QObject::connect(&view, &StrikeView::retargeted, [&] { order.push_back("retargeted"); });
    QObject::connect(&view, &StrikeView::moved, [&] {
        order.push_back("moved");
        centres.push_back(*view.center());
    });
    // 40 points away is past the 25.625 deadzone, and without the history flag the recentre pans.
    feed(5040);
    ASSERT_TRUE(view.panning());
    EXPECT_EQ(order, std::vector<std::string>{"retargeted"});  // no transient value before or after
    EXPECT_EQ(view.center(), 5000.0);
    EXPECT_EQ(view.target(), 5040.0);
    EXPECT_EQ(view.destination(40), StrikeWindow(5040.0 - 102.5, 5040.0 + 102.5));
    const double width = view.window(40)->second - view.window(40)->first;

    for (int ms = 100; ms <= 600; ms += 100) {
        // Setting the clock by hand advances the pan at once, with no event loop or waiting, so
        // each step sends exactly one move.
        detail::StrikeViewProbe::anim(view)->setCurrentTime(ms);
        const auto w = *view.window(40);
        EXPECT_DOUBLE_EQ(w.second - w.first, width);
        // The step just taken has already appended its centre, so the one before it is second from
        // the end; the first step is compared with the start, 5000.
        EXPECT_GT(*view.center(), centres.size() > 1 ? centres[centres.size() - 2] : 5000.0);
    }
    EXPECT_EQ(moved.count(), 6);
    EXPECT_EQ(order.front(), "retargeted");
    detail::StrikeViewProbe::anim(view)->setCurrentTime(700);
    EXPECT_FALSE(view.panning());
    EXPECT_EQ(view.center(), 5040.0);
    EXPECT_EQ(moved.count(), 7);
    EXPECT_EQ(retargeted.count(), 1);
}

TEST_F(StrikeViewTest, RecentreDuringAPanRestartsFromTheShownCentre) {
    feed(5000);
    feed(5040);
    detail::StrikeViewProbe::anim(view)->setCurrentTime(350);
    const double shown = *view.center();
    ASSERT_GT(shown, 5000.0);
    ASSERT_LT(shown, 5040.0);
    clear_spies();
    feed(5100);  // beyond the deadzone of the target 5040
    EXPECT_TRUE(view.panning());
    EXPECT_EQ(detail::StrikeViewProbe::anim(view)->currentTime(), 0);
    EXPECT_EQ(detail::StrikeViewProbe::anim(view)->startValue().toDouble(), shown);
    EXPECT_EQ(view.center(), shown);
    EXPECT_EQ(retargeted.count(), 1);
    EXPECT_EQ(moved.count(), 0);
    detail::StrikeViewProbe::anim(view)->setCurrentTime(700);
    EXPECT_EQ(view.center(), 5100.0);

    // In history mode a recentre stops the pan and snaps.
    feed(5000);
    detail::StrikeViewProbe::anim(view)->setCurrentTime(200);
    clear_spies();
    // 4940 is 60 from the target 5000, so it recentres although the shown centre is still on its
    // way there.
    feed(4940, true);
    EXPECT_FALSE(view.panning());
    EXPECT_EQ(view.center(), 4940.0);
    EXPECT_EQ(retargeted.count(), 1);
    EXPECT_EQ(moved.count(), 0);
}

}  // namespace
}  // namespace pelko::test
