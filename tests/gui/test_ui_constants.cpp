/*
 * Pins the small text and number helpers behind the chart's messages, feed labels, bar widths and
 * mouse wheel. The helpers are called with fixed arguments and their results compared exactly, so
 * a reworded message fails here. The wheel case alone carries state from call to call: a remainder
 * that the caller owns and passes in by reference.
 */
#include "gui/ui_constants.h"

#include <cmath>
#include <limits>

#include <date/tz.h>
#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(UiConstants, UnfitFrameTexts) {
    EXPECT_EQ(unfit_frame_text(std::nullopt), "Waiting for data...");
    EXPECT_EQ(unfit_frame_text("unheard_of"), "Waiting for data...");
    EXPECT_EQ(unfit_frame_text("no_oi", "20250321"), "No open interest yet for Mar21");
    EXPECT_EQ(unfit_frame_text("no_oi", std::int64_t{20250321}), "No open interest yet for Mar21");
    // The date suffix needs an expiry of eight digits, given as text or integer. A dashed date,
    // empty text or zero drops the " for ..." part and keeps the rest of the message.
    EXPECT_EQ(unfit_frame_text("no_oi", "2025-03-21"), "No open interest yet");
    EXPECT_EQ(unfit_frame_text("no_oi", ""), "No open interest yet");
    EXPECT_EQ(unfit_frame_text("no_oi", std::int64_t{0}), "No open interest yet");
    EXPECT_EQ(unfit_frame_text("expired", "20250230"), "Options expired");  // no such day
    EXPECT_EQ(unfit_frame_text("no_greeks", "20251201"), "No greeks from the feed for Dec01");
    EXPECT_EQ(unfit_frame_text("few_greeks", "20250101"), "Greeks missing on part of the chain for Jan01");
    // This text and the ones below it carry no date, even when a valid expiry is passed.
    EXPECT_EQ(unfit_frame_text("no_gex", "20250321"), "No exposure from the feed");
    EXPECT_EQ(unfit_frame_text("no_spot", "20250321"), "No spot price from the feed");
    EXPECT_EQ(unfit_frame_text("implausible_spot", "20250321"), "Implausible spot price from the feed");
    EXPECT_EQ(unfit_frame_text("non_finite", "20250321"), "Exposure out of range from the feed");
    EXPECT_EQ(unfit_frame_text("partial", "20250321"), "Options chain still loading");
    EXPECT_EQ(unfit_frame_text("stale"), "Feed data is stale");
    EXPECT_EQ(unfit_frame_text("day_closed", "20250321"), "Day closed");
    // Monday 2025-06-16 13:30 UTC is 09:30 in New York summer time.
    const UtcTime resumes = *parse_utc("2025-06-16T13:30:00+00:00");
    // The resume time is converted to the given zone before printing: 13:30 UTC less four hours is
    // 09:30.
    EXPECT_EQ(unfit_frame_text("day_closed", "20250321", resumes, date::locate_zone("America/New_York")),
              "Day closed - next session Mon 09:30");
}

TEST(UiConstants, FeedNamesAndLabels) {
    EXPECT_EQ(feed_source_name("Gamma", true, "Classic"), "Classic");
    EXPECT_EQ(feed_source_name("Vanna", true, std::nullopt, true), "State Vanna");
    EXPECT_EQ(feed_source_name("Vanna", false, std::nullopt, true), "Vanna");
    // A non-empty third argument beats the "State" prefix; an empty one, as on the next line,
    // counts as absent.
    EXPECT_EQ(feed_source_name("Vanna", true, "Classic", true), "Classic");
    EXPECT_EQ(feed_source_name("Vanna", true, "", true), "State Vanna");
    const std::pair<std::string, std::string> pair = {"Call Wall", "Major Pos"};
    EXPECT_EQ(feed_label(std::nullopt, true, "Call Wall"), "Call Wall");
    EXPECT_EQ(feed_label(pair, true, "x"), "Major Pos");
    EXPECT_EQ(feed_label(pair, false, "x"), "Call Wall");
    // Unlike the source name above, an empty half of a given pair is returned as it is, without
    // falling back to "x".
    EXPECT_EQ(feed_label(std::pair<std::string, std::string>{"", "B"}, false, "x"), "");
}

TEST(UiConstants, BarSpanAndWheelNotches) {
    const double inf = std::numeric_limits<double>::infinity();
    // Results stay within 1 to 9, so an infinite input still gives a finite span and a zero factor
    // still leaves a span of 1.
    EXPECT_DOUBLE_EQ(bar_span(inf, 0.6), 9.0);
    EXPECT_DOUBLE_EQ(bar_span(10, 1.0), 9.0);
    EXPECT_DOUBLE_EQ(bar_span(0.5, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(bar_span(100, 0.0), 1.0);

    int acc = 0;
    // A step takes 120 units: 40 + 40 + 40 reaches it on the third call and leaves 0.
    EXPECT_EQ(accumulate_wheel_steps(acc, 40), 0);
    EXPECT_EQ(accumulate_wheel_steps(acc, 40), 0);
    EXPECT_EQ(accumulate_wheel_steps(acc, 40), 1);
    EXPECT_EQ(acc, 0);
    EXPECT_EQ(accumulate_wheel_steps(acc, 360), 3);
    // Division truncates toward zero, so -130 gives one step back and keeps -10.
    EXPECT_EQ(accumulate_wheel_steps(acc, -130), -1);
    EXPECT_EQ(acc, -10);
    acc = 0;
    accumulate_wheel_steps(acc, 100);
    // A change of direction does not clear the remainder: 100 - 30 leaves 70.
    EXPECT_EQ(accumulate_wheel_steps(acc, -30), 0);
    EXPECT_EQ(acc, 70);
    EXPECT_EQ(ELEMENT_MARGIN, 2);
}

}  // namespace
}  // namespace pelko
