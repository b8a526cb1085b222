// The top bar's slider blocks and toggles: start positions from the configuration, the slider
// position and the strike count kept apart, the signal order of a wheel step, the bounds the main
// window sets (strikes, streaming, recording ceiling), the link toggle that greys the shared
// controls and the crosshair toggle.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "gui/sliders/refresh_rate_slider.h"
#include "gui/sliders/strike_range_slider.h"
#include "gui/sliders/time_window_slider.h"
#include "gui/window/top_control_bar.h"
#include "gui/window/top_control_bar_probe.h"
#include "gui/window/window_test_support.h"

namespace pelko::test {
namespace {

using Bar = pelko::TopControlBar;
using Probe = detail::TopControlBarProbe;

// Wheel steps reach the sliders as synthetic events, while the other tests set values, click
// buttons or call the bar's setters, and then compare labels, signals and bounds. A delta of 120
// is one notch in Qt's units, and a positive one moves the slider up. sendEvent delivers the event
// before it returns, so signals can be checked on the next line without an event loop.
void wheel(QWidget& w, int delta_y) {
    QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta_y), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
}

// The store outlives the bar because it is declared first. The bar takes its start positions from
// the store during construction, so settings go in before it is built.
class TopBarSliders : public ::testing::Test {
protected:
    WindowSandbox sandbox;
    std::unique_ptr<Bar> bar;

    // Only the keys passed in are written, and no interval means the refresh setting is left
    // alone. Values from an earlier call in the same test therefore stay in force for the next
    // bar.
    Bar& make(Json app = Json::object(), std::optional<int> interval = std::nullopt) {
        for (auto it = app.begin(); it != app.end(); ++it) sandbox.store->APP_SETTINGS.put(it.key(), it.value());
        if (interval) sandbox.store->REFRESH_SETTINGS.put("default_interval_seconds", *interval);
        bar = std::make_unique<Bar>();
        return *bar;
    }
    // The colour is looked up at each call, so after a theme switch this returns the new theme's
    // sheet. Going through QColor::name() puts it in the #rrggbb form whatever way the theme
    // spells it.
    std::string grey_sheet() const {
        return "QLabel { color: " + QColor(QString::fromStdString(get_theme_color("disabled_item"))).name().toStdString() +
               "; font-weight: normal; background: transparent; }";
    }
};

TEST_F(TopBarSliders, PositionAndStrikeCountAreTwoUnits) {
    static_assert(strikes_of(StrikePosition{4}) == StrikeCount{40});
    static_assert(position_of(StrikeCount{45}) == StrikePosition{4});
    static_assert(position_of(StrikeCount{5}) == StrikePosition{0});
    // The conversion rounds down, not towards zero: plain integer division would turn -5 into
    // position 0.
    static_assert(position_of(StrikeCount{-5}) == StrikePosition{-1});
    // Going from position to count and back loses nothing. The other direction does: 45 strikes
    // become position 4, which is 40 strikes.
    for (int p = strike_range::MIN_VALUE; p <= strike_range::HARD_MAX_VALUE; ++p)
        EXPECT_EQ(position_of(strikes_of(StrikePosition{p})), StrikePosition{p});
    EXPECT_EQ(strike_range::MULTIPLIER, strikes_of(StrikePosition{1}).value);
}

TEST_F(TopBarSliders, StartPositionsComeFromTheConfigurationAndBuildingEmitsNothing) {
    struct Case {
        int strike_range;
        int position;
        int window_seconds;
        int window_position;
        int interval;
        const char* rate_text;
    };
    // Stored values are converted and then clamped. 100 strikes would be position 10 and stop at
    // 6, while 5 and -20 would be 0 and -2 and are raised to 1. A window of 900 s lands on
    // position 5, the same as 0, and an interval of 7 s shows as 5 sec.
    const std::vector<Case> cases = {
        {100, 6, 900, 5, 0, "Streaming"},  {5, 1, 3600, 2, 30, "30 sec"},  {45, 4, 14400, 4, 60, "1 min"},
        {-20, 1, 0, 5, 7, "5 sec"},        {60, 6, 1800, 1, 1, "1 sec"},
    };
    for (const auto& c : cases) {
        Bar& b = make({{"strike_range", c.strike_range}, {"time_window_seconds", c.window_seconds}}, c.interval);
        EXPECT_EQ(b.get_strike_range_value(), StrikePosition{c.position}) << c.strike_range;
        // The label follows the clamped position, so a stored 100 reads "60 strikes".
        EXPECT_EQ(b.strike_range_value_label()->text().toStdString(), std::to_string(c.position * 10) + " strikes");
        EXPECT_EQ(b.time_window_slider()->value(), c.window_position);
        EXPECT_EQ(b.time_window_value_label()->text(), b.time_window_slider()->get_display_label());
        EXPECT_EQ(b.refresh_value_label()->text().toStdString(), c.rate_text);
        EXPECT_EQ(b.strike_range_slider()->maximum(), 6);
    }
    // The stored value is never rewritten by the bar.
    EXPECT_EQ(sandbox.store->APP_SETTINGS.value<int>("strike_range", 0), 60);

    // The settings of the last case are still in the store, so this bar opens with its window of
    // 1800 s, shown as 30m.
    Bar& b = make();
    EXPECT_EQ(b.time_window_value_label()->text(), "30m");
    EXPECT_EQ(Probe::strike_label(b)->text(), "Strike Range:");
    EXPECT_EQ(Probe::strike_label(b)->property("role").toString(), "control-label");
    EXPECT_EQ(b.strike_range_value_label()->property("role").toString(), "control-value");
    EXPECT_EQ(b.strike_range_value_label()->height(), 20);
    EXPECT_EQ(Probe::time_label(b)->text(), "Time Window:");
    EXPECT_EQ(Probe::refresh_label(b)->text(), "Update Rate:");
    EXPECT_EQ(b.refresh_slider()->height(), 20);
}

TEST_F(TopBarSliders, StrikeSliderMovesReportThePositionAndWheelStepsRelease) {
    Bar& b = make({{"strike_range", 50}});
    std::vector<std::string> seen;
    // The label is read inside the handler because the order matters: a listener that reads the
    // bar during the signal must find the new count.
    QObject::connect(&b, &Bar::strike_range_changed, [&](StrikePosition p) {
        // The label already shows the new count when the signal arrives.
        seen.push_back("changed " + std::to_string(p.value) + " " + b.strike_range_value_label()->text().toStdString());
    });
    QObject::connect(&b, &Bar::strike_range_released, [&] { seen.push_back("released"); });
    wheel(*b.strike_range_slider(), 120);
    wheel(*b.strike_range_slider(), 120);  // at the ceiling: nothing moves, nothing is said
    // The first notch goes from 5 to 6, the ceiling, and reports the change before the release.
    // The second notch adds neither entry.
    EXPECT_EQ(seen, (std::vector<std::string>{"changed 6 60 strikes", "released"}));

    seen.clear();
    b.strike_range_slider()->setFocus();
    QTest::keyClick(b.strike_range_slider(), Qt::Key_Left);  // a keyboard step: changed only
    EXPECT_EQ(seen, (std::vector<std::string>{"changed 5 50 strikes"}));

    seen.clear();
    // Emitting the slider's own signal stands for a mouse release at the same position; the bar
    // passes it on without asking whether the value changed.
    emit b.strike_range_slider()->sliderReleased();  // a release without a move
    EXPECT_EQ(seen, (std::vector<std::string>{"released"}));
    EXPECT_EQ(b.get_strike_range_value(), StrikePosition{5});
}

TEST_F(TopBarSliders, TimeAndRateSlidersReportSecondsNotPositions) {
    Bar& b = make({}, 5);
    QSignalSpy window(&b, &Bar::time_window_changed);
    QSignalSpy window_released(&b, &Bar::time_window_released);
    QSignalSpy rate(&b, &Bar::refresh_rate_changed);
    // A value set from code counts as a change but not as a release. The wheel step below does
    // both, which is why window_released ends at 1.
    b.time_window_slider()->setValue(2);
    EXPECT_EQ(b.time_window_value_label()->text(), "1h");
    ASSERT_EQ(window.count(), 1);
    EXPECT_EQ(window[0][0].toInt(), 3600);
    EXPECT_EQ(b.get_time_window_seconds(), 3600);
    wheel(*b.time_window_slider(), -120);
    EXPECT_EQ(window.count(), 2);
    EXPECT_EQ(window[1][0].toInt(), 1800);
    EXPECT_EQ(window_released.count(), 1);

    struct Case {
        int position;
        int seconds;
        const char* text;
    };
    // setValue emits nothing when the position stays the same, so each case has to differ from the
    // one before it, and the first from the starting 5 sec. Otherwise rate.last() would be read
    // from an empty or stale list.
    for (const Case& c : std::vector<Case>{{0, 0, "Streaming"}, {5, 30, "30 sec"}, {6, 60, "1 min"}, {1, 1, "1 sec"}}) {
        b.refresh_slider()->setValue(c.position);
        EXPECT_EQ(rate.last()[0].toInt(), c.seconds);
        EXPECT_EQ(b.refresh_value_label()->text(), c.text);
        EXPECT_EQ(b.get_refresh_rate_seconds(), c.seconds);
    }
}

TEST_F(TopBarSliders, RefreshTextRoundsMinutesDown) {
    struct Case {
        int seconds;
        const char* text;
    };
    // Below 60 the text is in seconds; from 60 on it is in whole minutes, so 90 s reads "1 min"
    // and 3599 s reads "59 min". Zero has its own word.
    for (const Case& c : std::vector<Case>{{0, "Streaming"}, {5, "5 sec"}, {30, "30 sec"}, {59, "59 sec"},
                                           {60, "1 min"}, {90, "1 min"}, {120, "2 min"}, {3599, "59 min"}})
        EXPECT_EQ(Probe::format_refresh_value(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST_F(TopBarSliders, AvailableStrikesRaiseTheCeilingAndReapplyThePreferenceSilently) {
    // The stored 100 strikes do not fit under the starting ceiling of 6, so the bar opens at 60
    // and has a larger preference to return to.
    Bar& b = make({{"strike_range", 100}});
    QSignalSpy changed(&b, &Bar::strike_range_changed);
    EXPECT_EQ(b.strike_range_value_label()->text(), "60 strikes");
    // 101 strikes allow 10 whole steps. The slider moves from 6 to 10 to meet the stored
    // preference, yet no signal is sent.
    b.set_available_strikes(101);
    EXPECT_EQ(b.strike_range_slider()->maximum(), 10);
    EXPECT_EQ(b.get_strike_range_value(), StrikePosition{10});
    EXPECT_EQ(b.strike_range_value_label()->text(), "100 strikes");
    EXPECT_EQ(changed.count(), 0);
    // The clamped position is never saved over the preference; if it were, a higher ceiling would
    // have nothing to go back to.
    EXPECT_EQ(sandbox.store->APP_SETTINGS.value<int>("strike_range", 0), 100);

    // 49 strikes would allow only 4 steps, but the ceiling does not drop below 6.
    b.set_available_strikes(49);
    EXPECT_EQ(b.strike_range_slider()->maximum(), 6);
    EXPECT_EQ(b.get_strike_range_value(), StrikePosition{6});
    // The lower ceiling clamped the value: that runs the normal change path.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<StrikePosition>(), StrikePosition{6});
    b.set_available_strikes(250);
    // 250 strikes would give 25 steps; the ceiling stops at 20.
    EXPECT_EQ(b.strike_range_slider()->maximum(), 20);
    b.set_available_strikes(std::nullopt);
    // An unknown count and a count of zero both fall back to the starting ceiling.
    EXPECT_EQ(b.strike_range_slider()->maximum(), 6);
    b.set_available_strikes(0);
    EXPECT_EQ(b.strike_range_slider()->maximum(), 6);
}

TEST_F(TopBarSliders, StreamingFloorAndRecordingCeilingMoveTheRateThroughTheNormalPath) {
    Bar& b = make({}, 0);
    QSignalSpy rate(&b, &Bar::refresh_rate_changed);
    b.set_streaming_allowed(false);
    // The rate was at streaming, position 0, and raising the floor to 1 pushes it to one second.
    ASSERT_EQ(rate.count(), 1);
    EXPECT_EQ(rate[0][0].toInt(), 1);
    EXPECT_EQ(b.refresh_value_label()->text(), "1 sec");
    b.set_streaming_allowed(true);
    EXPECT_EQ(b.refresh_slider()->minimum(), 0);
    // Lowering the floor again does not bring streaming back: the rate stays where it was pushed,
    // so no second signal comes.
    EXPECT_EQ(rate.count(), 1);

    b.refresh_slider()->set_value_seconds(30);
    // Setting 30 seconds may itself be reported, so the spy is emptied to leave only what the
    // ceiling causes.
    rate.clear();
    b.set_recording_ceiling(10);
    ASSERT_EQ(rate.count(), 1);
    EXPECT_EQ(rate[0][0].toInt(), 10);
    EXPECT_EQ(b.refresh_value_label()->text(), "10 sec");
    const QStringList lines = b.refresh_slider()->toolTip().split('\n');
    // The size is asserted first because the lines below are read by index.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "How often the live display refreshes.");
    EXPECT_EQ(lines[1], QString::fromUtf8("Faster than the recording interval is fine \u2014 it never changes what gets saved."));
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Currently recording every 10 sec, so slower rates are unavailable:");
    EXPECT_EQ(lines[4], "the display can't lag behind the data, or points would arrive in batches.");
    EXPECT_EQ(lines[5], QString::fromUtf8("Raise the recording interval (Settings \u2192 Recording) to unlock them."));

    b.set_recording_ceiling(120);
    // A ceiling of 120 s lies beyond the slowest rate, 60 s at position 6, so the full range is
    // open again. The rate stays at 10 sec, as the unchanged signal count shows.
    EXPECT_EQ(b.refresh_slider()->maximum(), 6);
    EXPECT_TRUE(b.refresh_slider()->toolTip().contains("every 2 min,"));
    EXPECT_EQ(rate.count(), 1);
}

TEST_F(TopBarSliders, LinkToggleGreysTheSharedControlsAndReleasesEitherWay) {
    Bar& b = make();
    QSignalSpy released(&b, &Bar::strike_range_released);
    QToolButton* link = Probe::link_btn(b);
    EXPECT_EQ(link->objectName(), "link_range_btn");
    EXPECT_EQ(link->size(), QSize(32, 32));
    EXPECT_TRUE(link->isChecked());
    EXPECT_EQ(link->toolTip(), "Linked: strike range + time window synced across charts.\nClick to unlink.");

    link->click();
    EXPECT_FALSE(b.get_link_range());
    // The toggle sends the strike slider's release signal although no slider moved, so listeners
    // to that signal also run on every change of the link, in both directions.
    EXPECT_EQ(released.count(), 1);
    EXPECT_EQ(link->toolTip(), "Unlinked: each chart zooms independently.\nClick to link.");
    EXPECT_FALSE(b.strike_range_slider()->isEnabled());
    EXPECT_FALSE(b.time_window_slider()->isEnabled());
    for (QLabel* l : {Probe::strike_label(b), b.strike_range_value_label(), Probe::time_label(b),
                      b.time_window_value_label()}) {
        EXPECT_FALSE(l->isEnabled());
        EXPECT_EQ(l->styleSheet().toStdString(), grey_sheet());
    }
    // The update rate and the crosshair button are not part of the link, so they keep their state
    // and style.
    EXPECT_TRUE(b.refresh_slider()->isEnabled());
    EXPECT_TRUE(Probe::refresh_label(b)->styleSheet().isEmpty());
    EXPECT_TRUE(Probe::crosshair_btn(b)->isEnabled());

    // A theme switch re-greys in the new theme's colour.
    get_theme_manager().apply_theme("light");
    EXPECT_EQ(b.strike_range_value_label()->styleSheet().toStdString(), grey_sheet());

    link->click();
    EXPECT_EQ(released.count(), 2);
    EXPECT_TRUE(b.strike_range_slider()->isEnabled());
    for (QLabel* l : {Probe::strike_label(b), b.strike_range_value_label(), Probe::time_label(b),
                      b.time_window_value_label()}) {
        EXPECT_TRUE(l->isEnabled());
        // The grey sheet has to be removed completely. A leftover one would override the normal
        // label style even though the label is enabled again.
        EXPECT_TRUE(l->styleSheet().isEmpty());
    }
    get_theme_manager().apply_theme("tallmere");
    // The theme pass greys the labels only while the charts are unlinked; here they are linked, so
    // it must leave the sheets empty.
    EXPECT_TRUE(b.strike_range_value_label()->styleSheet().isEmpty());
}

TEST_F(TopBarSliders, CrosshairToggleReportsItsStateAfterItsTooltip) {
    Bar& b = make();
    QToolButton* sync = Probe::crosshair_btn(b);
    EXPECT_EQ(sync->objectName(), "crosshair_sync_btn");
    EXPECT_EQ(sync->size(), QSize(32, 32));
    EXPECT_TRUE(b.get_crosshair_sync());
    std::vector<std::pair<bool, QString>> seen;
    // The tooltip is copied at the moment of the signal. Reading it after the click would not show
    // whether it was updated before or after the listeners ran.
    QObject::connect(&b, &Bar::crosshair_sync_toggled, [&](bool on) { seen.emplace_back(on, sync->toolTip()); });
    sync->click();
    sync->setChecked(true);  // any change of state, not only a click
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].first);
    EXPECT_EQ(seen[0].second, "Crosshair sync off: each chart shows its own crosshair.\nClick to turn on.");
    EXPECT_TRUE(seen[1].first);
    EXPECT_EQ(seen[1].second, "Crosshair sync on: hovering a chart marks the same moment\non every other time chart.\n"
                              "Click to turn off.");
}

}  // namespace
}  // namespace pelko::test
