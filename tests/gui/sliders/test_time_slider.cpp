#include "gui/sliders/time_slider.h"
#include "gui/sliders/time_slider_probe.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "gui/sliders/slider_test_support.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_test_support.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using SliderProbe = detail::TimeSliderProbe;

// 14:30:00 UTC on a day, one stamp a second.
std::vector<SliderTimestamp> stamps(int n, bool zoned = true) {
    std::vector<SliderTimestamp> out;
    for (int i = 0; i < n; ++i) out.push_back({UtcTime::from_unix(1'766'759'400 + i), zoned});
    return out;
}

// Records the bar's signals in order.
struct Recorder {
    std::vector<std::string> events;
    explicit Recorder(TimeSlider& bar) {
        QObject::connect(&bar, &TimeSlider::position_changed, [this, &bar](int p) {
            events.push_back("pos " + std::to_string(p) + (bar.is_live ? " live" : " hist") + " " +
                             bar.mode_label->text().toStdString());
        });
        QObject::connect(&bar, &TimeSlider::live_mode_toggled, [this, &bar](bool live) {
            events.push_back(std::string(live ? "live" : "history") + " " + bar.mode_label->text().toStdString());
        });
        QObject::connect(&bar, &TimeSlider::slider_released, [this] { events.push_back("released"); });
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

class TimeSliderTest : public ::testing::Test {
protected:
    test::ThemeSandbox sandbox;
    TimeSlider bar;
};

TEST_F(TimeSliderTest, StartsLiveWithoutDataAndIgnoresPositionsOutsideTheList) {
    EXPECT_TRUE(bar.is_live);
    EXPECT_EQ(bar.mode_label->text(), QStringLiteral("LIVE"));
    EXPECT_FALSE(bar.play_button->isEnabled());
    EXPECT_FALSE(bar.speed_label->isEnabled());
    EXPECT_FALSE(bar.go_live_button->isEnabled());
    EXPECT_EQ(bar.go_live_button->toolTip(), QStringLiteral("Go Live"));
    EXPECT_EQ(bar.current_time_label->text(), QStringLiteral("--:--:--"));
    EXPECT_STREQ(bar.metaObject()->className(), "pelko::TimeSlider");
    EXPECT_EQ(bar.clock_color(), get_theme_color("text_secondary"));
    Recorder rec(bar);
    bar.slider->setValue(5);  // no list yet
    EXPECT_TRUE(rec.take().empty());
    EXPECT_EQ(bar.current_time_label->text(), QStringLiteral("--:--:--"));
    EXPECT_TRUE(bar.is_live);
}

TEST_F(TimeSliderTest, LeavingAndEnteringLiveKeepTheSignalOrder) {
    bar.set_connection_status(true);
    bar.update_timestamps(stamps(10));
    EXPECT_EQ(bar.slider->maximum(), 9);
    EXPECT_EQ(bar.slider->value(), 9);
    Recorder rec(bar);
    bar.slider->setValue(9);
    bar.slider->setValue(4);
    // The mode is already history when the toggle arrives, and before the position.
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"history HISTORY", "pos 4 hist HISTORY"}));
    EXPECT_TRUE(bar.go_live_button->isEnabled());
    EXPECT_EQ(bar.go_live_button->toolTip(), QStringLiteral("Go Live (return to current data)"));
    bar.slider->setValue(9);  // the end in history mode stays history
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"pos 9 hist HISTORY"}));
    bar.slider->setValue(3);
    rec.take();
    bar.go_live();
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"pos 9 hist HISTORY", "live LIVE"}));
    bar.set_live_mode(false);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"history HISTORY"}));
    bar.go_live();  // already at the end
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"live LIVE"}));
    bar.go_live();  // while live: nothing
    EXPECT_TRUE(rec.take().empty());
    bar.set_live_mode(true);
    EXPECT_TRUE(rec.take().empty());
    // A wheel notch off the live end leaves live like any move, without drag signals.
    EXPECT_TRUE(test::send_wheel(*bar.slider, -120));
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"history HISTORY", "pos 8 hist HISTORY"}));
    EXPECT_FALSE(bar.is_dragging);
    bar.on_slider_pressed();
    EXPECT_TRUE(bar.is_dragging);
    bar.on_slider_released();
    EXPECT_FALSE(bar.is_dragging);
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"released"}));
}

TEST_F(TimeSliderTest, OneSnapshotIsNoHistory) {
    Recorder rec(bar);
    bar.update_timestamps(stamps(1));
    EXPECT_FALSE(bar.has_history_data());
    EXPECT_TRUE(bar.is_at_latest_position());
    bar.set_live_mode(false);
    EXPECT_EQ(bar.mode_label->text(), QStringLiteral("NO DATA"));
    EXPECT_FALSE(bar.play_button->isEnabled());
    bar.set_connection_status(true);
    rec.take();
    SliderProbe::play_toggle(bar);
    EXPECT_FALSE(bar.is_playing());
    bar.go_live();  // maximum 0: no mode change
    EXPECT_TRUE(rec.take().empty());
    EXPECT_FALSE(bar.is_live);

    bar.update_timestamps({});
    EXPECT_FALSE(bar.has_history_data());
    EXPECT_TRUE(bar.is_at_latest_position());
    EXPECT_EQ(bar.current_time_label->text(), QStringLiteral("--:--:--"));
}

TEST_F(TimeSliderTest, LatestPositionToleratesOneStep) {
    bar.update_timestamps(stamps(11));
    bar.set_live_mode(false);
    for (auto [value, latest] : {std::pair{10, true}, {9, true}, {8, false}}) {
        bar.slider->setValue(value);
        EXPECT_EQ(bar.is_at_latest_position(), latest) << value;
    }
}

TEST_F(TimeSliderTest, AutoplayFromLiveReplaysTheDayAndStopsOneTickAfterTheEnd) {
    bar.update_timestamps(stamps(10));
    Recorder rec(bar);
    SliderProbe::play_toggle(bar);
    EXPECT_TRUE(bar.is_playing());
    EXPECT_TRUE(bar.play_timer().isActive());
    EXPECT_EQ(bar.play_timer().interval(), 1000);
    EXPECT_EQ(bar.play_button->toolTip(), QStringLiteral("Pause autoplay"));
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"history HISTORY", "pos 0 hist HISTORY"}));
    for (int i = 1; i <= 9; ++i) {
        SliderProbe::play_tick(bar);
        EXPECT_EQ(bar.slider->value(), i);
        SliderProbe::play_tick(bar);  // the guard drops a tick before the event loop had its turn
        EXPECT_EQ(bar.slider->value(), i);
        EXPECT_TRUE(bar.processing_tick());
        QCoreApplication::processEvents();
        EXPECT_FALSE(bar.processing_tick());
    }
    EXPECT_TRUE(bar.is_playing());
    SliderProbe::play_tick(bar);
    EXPECT_FALSE(bar.is_playing());
    EXPECT_FALSE(bar.play_timer().isActive());
    EXPECT_EQ(bar.play_button->toolTip(), QStringLiteral("Play history (autoplay)"));
    const auto events = rec.take();
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events.back(), "pos 9 hist HISTORY");
    EXPECT_FALSE(bar.is_live);  // the end never returns to live by itself
}

TEST_F(TimeSliderTest, AutoplayResumesRestartsAndStops) {
    bar.update_timestamps(stamps(10));
    bar.set_live_mode(false);
    bar.slider->setValue(4);
    SliderProbe::play_toggle(bar);
    SliderProbe::play_tick(bar);
    EXPECT_EQ(bar.slider->value(), 5);
    // A press on the handle stops autoplay and emits no position.
    Recorder rec(bar);
    bar.on_slider_pressed();
    EXPECT_FALSE(bar.is_playing());
    EXPECT_FALSE(bar.processing_tick());
    EXPECT_TRUE(rec.take().empty());
    bar.on_slider_released();
    bar.slider->setValue(9);
    SliderProbe::play_toggle(bar);
    EXPECT_EQ(bar.slider->value(), 0);  // from the end it starts over
    // A new list while playing moves to the end; the next tick stops.
    QCoreApplication::processEvents();
    bar.update_timestamps(stamps(12));
    EXPECT_EQ(bar.slider->value(), 11);
    SliderProbe::play_tick(bar);
    EXPECT_FALSE(bar.is_playing());
    // Entering live stops autoplay first.
    bar.slider->setValue(2);
    SliderProbe::play_toggle(bar);
    ASSERT_TRUE(bar.is_playing());
    bar.set_live_mode(true);
    EXPECT_FALSE(bar.is_playing());
    EXPECT_TRUE(bar.is_live);
}

TEST_F(TimeSliderTest, SpeedCycles) {
    bar.update_timestamps(stamps(10));
    const char* labels[] = {"2x", "5x", "10x", "1x"};
    for (const char* l : labels) {
        SliderProbe::speed_cycle(bar);
        EXPECT_EQ(bar.speed_label->text(), QString::fromLatin1(l));
    }
    SliderProbe::speed_cycle(bar);  // 2x while stopped: the label only
    EXPECT_EQ(bar.play_timer().interval(), 1000);
    SliderProbe::play_toggle(bar);
    EXPECT_EQ(bar.play_timer().interval(), 500);
    SliderProbe::speed_cycle(bar);
    EXPECT_EQ(bar.play_timer().interval(), 200);
    EXPECT_TRUE(bar.play_timer().isActive());
}

TEST_F(TimeSliderTest, TheGuardCallbackNeverReachesAClosedBar) {
    // The bar lives in storage the test owns and fills with a pattern once the bar is gone, so a
    // guard callback that still ran would show as a changed byte (or a crash), not pass unseen.
    constexpr std::byte FILL{0xA5};
    alignas(TimeSlider) std::array<std::byte, sizeof(TimeSlider)> storage{};
    auto* doomed = new (storage.data()) TimeSlider();
    doomed->update_timestamps(stamps(5));
    SliderProbe::play_toggle(*doomed);
    SliderProbe::play_tick(*doomed);
    EXPECT_TRUE(doomed->processing_tick());  // no early return: the bar must be destroyed below
    doomed->~TimeSlider();
    storage.fill(FILL);
    QCoreApplication::processEvents();
    EXPECT_EQ(std::count(storage.begin(), storage.end(), FILL), static_cast<std::ptrdiff_t>(storage.size()));
}

TEST_F(TimeSliderTest, LiveAppendsGrowTheListAndStayLive) {
    Recorder rec(bar);
    for (int i = 0; i < 5; ++i) bar.append_live_timestamp(stamps(5)[static_cast<std::size_t>(i)]);
    EXPECT_EQ(bar.timestamps.size(), 5u);
    EXPECT_EQ(bar.slider->maximum(), 4);
    EXPECT_EQ(bar.slider->value(), 4);
    EXPECT_TRUE(bar.is_live);
    const auto events = rec.take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "pos 4 live LIVE");
}

// Entries of rows that never reached the day file leave the list; the handle keeps its entry,
// or takes the one before when its own went, and stays at the end in the live view. No value
// change is signalled: the owner shows the moved position itself.
TEST_F(TimeSliderTest, DroppedEntriesLeaveTheListAndTheHandleKeepsItsTime) {
    struct Case {
        const char* name;
        bool live;
        int handle;                  // history view: the handle's position before
        std::vector<int> drop;       // positions of the 10 stamps whose rows failed
        std::vector<int> dropped;    // what the bar reports
        int value;                   // the handle after
    } cases[] = {
        {"live: a spell in the middle", true, 9, {4, 5, 6}, {4, 5, 6}, 6},
        {"live: a spell at the end", true, 9, {7, 8, 9}, {7, 8, 9}, 6},
        {"history: a spell before the handle", false, 8, {2, 3}, {2, 3}, 6},
        {"history: the handle's own entry goes", false, 5, {5, 6}, {5, 6}, 4},
        {"history: a spell after the handle", false, 3, {7, 8}, {7, 8}, 3},
        {"history: the first entry under the handle goes", false, 0, {0}, {0}, 0},
        {"a time that is not on the list changes nothing", false, 4, {}, {}, 4},
        {"every entry goes", false, 6, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
    };
    const std::vector<SliderTimestamp> all = stamps(10);
    Recorder rec(bar);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar.update_timestamps(all);
        bar.set_live_mode(c.live);
        if (!c.live) bar.slider->setValue(c.handle);
        rec.take();
        std::vector<UtcTime> failed;
        for (int i : c.drop) failed.push_back(all[static_cast<std::size_t>(i)].time);
        if (c.drop.empty()) failed.push_back(all.back().time + 1.0);
        EXPECT_EQ(bar.drop_timestamps(failed), c.dropped);
        std::vector<UtcTime> kept;
        std::vector<UtcTime> expected;
        for (const SliderTimestamp& s : bar.timestamps) kept.push_back(s.time);
        for (int i = 0; i < static_cast<int>(all.size()); ++i)
            if (std::find(c.drop.begin(), c.drop.end(), i) == c.drop.end()) expected.push_back(all[static_cast<std::size_t>(i)].time);
        EXPECT_EQ(kept, expected);
        EXPECT_EQ(bar.slider->maximum(), std::max(0, static_cast<int>(bar.timestamps.size()) - 1));
        EXPECT_EQ(bar.slider->value(), c.value);
        EXPECT_EQ(bar.is_live, c.live);
        EXPECT_TRUE(rec.take().empty()) << "no value change is signalled";
        if (!c.live && !bar.timestamps.empty()) {
            EXPECT_EQ(bar.current_time_label->text(),
                      format_clock(bar.timestamps[static_cast<std::size_t>(bar.slider->value())]));
        }
        // The owner's pending position moves by the same rule.
        if (!c.live) {
            EXPECT_EQ(position_after_drop(c.handle, c.dropped), c.value);
        }
        bar.set_live_mode(true);
    }
}

TEST_F(TimeSliderTest, ADroppedTimeTakesOutOneEntryForEachReport) {
    // A failed row whose time came again as a new row: the list holds it twice, one went.
    std::vector<SliderTimestamp> list = stamps(3);
    list.push_back(list.back());
    bar.update_timestamps(list);
    EXPECT_EQ(bar.drop_timestamps({list.back().time}), std::vector<int>{2});
    EXPECT_EQ(bar.timestamps.size(), 3u);
    EXPECT_EQ(bar.timestamps.back().time, list.back().time);
}

TEST_F(TimeSliderTest, ClockShowsLocalTimeForZonedStampsAndStoredTimeOtherwise) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC-2", 1);  // two hours ahead of UTC
    tzset();
    bar.update_timestamps(stamps(3));
    EXPECT_EQ(bar.current_time_label->text(), QStringLiteral("16:30:02"));
    bar.set_live_mode(false);
    bar.slider->setValue(0);
    EXPECT_EQ(bar.current_time_label->text(), QStringLiteral("16:30:00"));
    bar.update_timestamps(stamps(3, false));
    bar.slider->setValue(0);
    EXPECT_EQ(bar.current_time_label->text(), QStringLiteral("14:30:00"));
    bar.update_live_clock({UtcTime::from_unix(1'766'759'400), true});  // history mode: ignored
    EXPECT_EQ(bar.current_time_label->text(), QStringLiteral("14:30:00"));
    bar.set_live_mode(true);
    bar.update_live_clock({UtcTime::from_unix(1'766'759'400 + 65), true});
    EXPECT_EQ(bar.current_time_label->text(), QStringLiteral("16:31:05"));
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(TimeSliderTest, RestylesOnlyOnAStateChangeOrAThemeSwitch) {
    const int before = bar.ui_restyles();
    SliderProbe::update_ui_state(bar);
    bar.set_connection_status(false);
    EXPECT_EQ(bar.ui_restyles(), before);
    bar.set_connection_status(true);
    EXPECT_EQ(bar.ui_restyles(), before + 1);
    get_theme_manager().apply_theme("light");
    EXPECT_EQ(bar.ui_restyles(), before + 2);
    EXPECT_TRUE(bar.mode_label->styleSheet().contains(QString::fromStdString(get_theme_color("accent_success"))));
}

// The timeline keys stay with the scrubber after a click on any button of the bar: Home and End
// still move the timeline, pressed where the keyboard focus is.
TEST_F(TimeSliderTest, HomeAndEndMoveTheTimelineAfterAClickOnEachButton) {
    bar.set_connection_status(true);
    bar.update_timestamps(stamps(10));
    bar.resize(700, 40);
    bar.show();
    QApplication::setActiveWindow(&bar);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
    QTest::mouseClick(bar.slider, Qt::LeftButton, Qt::NoModifier, QPoint(bar.slider->width() / 2, bar.slider->height() / 2));
    bar.stop_playback();
    ASSERT_EQ(QApplication::focusWidget(), bar.slider);
    struct Case {
        const char* what;
        QPushButton* button;
    };
    const Case cases[] = {{"play", bar.play_button}, {"pause", bar.play_button}, {"speed", bar.speed_label},
                          {"go live", bar.go_live_button}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.button->isEnabled());
        QTest::mouseClick(c.button, Qt::LeftButton);
        bar.stop_playback();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_EQ(focus, bar.slider) << "the keyboard focus went to "
                                     << (focus ? focus->objectName().toStdString() : std::string("nothing"));
        QTest::keyClick(focus, Qt::Key_Home);
        EXPECT_EQ(bar.slider->value(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        EXPECT_EQ(bar.slider->value(), 9);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    }
    // Focus given to the bar lands on the scrubber.
    bar.go_live_button->setFocus();
    bar.setFocus();
    EXPECT_EQ(QApplication::focusWidget(), bar.slider);
}

// A timeline read again under a standing history view: the handle goes to the row the view stood
// on, once and without a report (the owner draws that row); a new list, or the live view, goes to
// the newest snapshot as before.
TEST_F(TimeSliderTest, ATimelineReadAgainUnderAStandingViewKeepsTheHandleOnItsRow) {
    bar.update_timestamps(stamps(10));
    bar.set_live_mode(false);
    bar.slider->setValue(4);
    Recorder rec(bar);
    std::vector<int> values;
    QObject::connect(bar.slider, &QSlider::valueChanged, [&](int v) { values.push_back(v); });

    bar.update_timestamps(stamps(14), 6);
    EXPECT_EQ(bar.slider->maximum(), 13);
    EXPECT_EQ(bar.slider->value(), 6);
    EXPECT_TRUE(values.empty()) << "the handle never passed through the end";
    EXPECT_TRUE(rec.take().empty()) << "the owner draws the row itself";
    EXPECT_EQ(bar.current_time_label->text(), format_clock(stamps(14)[6]));
    EXPECT_FALSE(bar.is_live);

    bar.update_timestamps(stamps(12));
    EXPECT_EQ(bar.slider->value(), 11) << "a new list opens on its newest snapshot";

    bar.set_live_mode(true);
    rec.take();
    bar.update_timestamps(stamps(15), 3);
    EXPECT_EQ(bar.slider->value(), 14) << "the live view follows the end";
    EXPECT_TRUE(bar.is_live);
}

// A forward key on the last position in history mode (End from anywhere) asks the owner to look at
// the file. When the owner hands over a longer timeline then, the key moves on it: Right to the
// first new row, End to the new last. When nothing changed, nothing moves and nothing is reported.
TEST_F(TimeSliderTest, AForwardKeyOnTheLastPositionLooksAtTheFileAndMovesOnWhatItGrewBy) {
    struct Case {
        const char* name;
        Qt::Key key;
        int grown_to;  // 0: the file did not change
        std::vector<std::string> reported;
        int value;
    } cases[] = {
        {"Right, three rows appended", Qt::Key_Right, 13, {"pos 10 hist HISTORY"}, 10},
        {"End, three rows appended", Qt::Key_End, 13, {"pos 12 hist HISTORY"}, 12},
        {"Page Up, three rows appended", Qt::Key_PageUp, 13, {"pos 12 hist HISTORY"}, 12},
        {"Right, rows rewritten, none appended", Qt::Key_Right, 10, {"pos 9 hist HISTORY"}, 9},
        {"Right, no change", Qt::Key_Right, 0, {}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimeSlider b;
        b.update_timestamps(stamps(10));
        b.set_live_mode(false);
        int looks = 0;
        QObject::connect(&b, &TimeSlider::step_past_end, [&] {
            ++looks;
            if (c.grown_to) b.update_timestamps(stamps(c.grown_to), b.slider->value());
        });
        Recorder rec(b);
        QTest::keyClick(b.slider, c.key);
        EXPECT_EQ(looks, 1);
        EXPECT_EQ(rec.take(), c.reported);
        EXPECT_EQ(b.slider->value(), c.value);
    }
    // Away from the end, and in live mode, Right is an ordinary step; End from anywhere looks first
    // and lands on the last row of the timeline handed over.
    TimeSlider b;
    b.update_timestamps(stamps(10));
    int looks = 0;
    QObject::connect(&b, &TimeSlider::step_past_end, [&] {
        ++looks;
        b.update_timestamps(stamps(13), b.slider->value());
    });
    QTest::keyClick(b.slider, Qt::Key_Right);
    b.set_live_mode(false);
    b.slider->setValue(5);
    QTest::keyClick(b.slider, Qt::Key_Right);
    EXPECT_EQ(b.slider->value(), 6);
    EXPECT_EQ(looks, 0);
    Recorder rec(b);
    QTest::keyClick(b.slider, Qt::Key_End);
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(rec.take(), std::vector<std::string>{"pos 12 hist HISTORY"});
}

// The live clock tells the newest moment seen: a timeline read again (or a row appended) whose
// newest time is older than the live frame on screen leaves it; a later frame moves it on; off the
// live end the clock shows the position's own time.
TEST_F(TimeSliderTest, TheLiveClockNeverStepsBack) {
    bar.update_timestamps(stamps(10));
    const SliderTimestamp frame{stamps(10)[9].time + 4.0};
    bar.update_live_clock(frame);
    ASSERT_EQ(bar.current_time_label->text(), format_clock(frame));
    bar.update_timestamps(stamps(10), 9);
    EXPECT_EQ(bar.current_time_label->text(), format_clock(frame)) << "the newest row is 4 s older";
    bar.append_live_timestamp(stamps(11)[10]);
    EXPECT_EQ(bar.current_time_label->text(), format_clock(frame));
    const SliderTimestamp later{frame.time + 1.0};
    bar.update_live_clock(later);
    EXPECT_EQ(bar.current_time_label->text(), format_clock(later));
    bar.update_timestamps(stamps(20));
    EXPECT_EQ(bar.current_time_label->text(), format_clock(stamps(20)[19])) << "a newer row shows";
    bar.slider->setValue(3);
    EXPECT_FALSE(bar.is_live);
    EXPECT_EQ(bar.current_time_label->text(), format_clock(stamps(20)[3]));
    bar.go_live();
    EXPECT_EQ(bar.current_time_label->text(), format_clock(stamps(20)[19]));
}

// A switch hands the bar a new timeline (no row standing in it) and goes live again: the new
// feed's first frame shows its own time, earlier than the old instrument's last, whatever the
// new timeline's length; within the new timeline the clock again never steps back.
TEST_F(TimeSliderTest, ANewTimelineStartsItsOwnLiveClock) {
    constexpr std::int64_t AT_1430 = 1'766'759'400;
    const auto ending = [](int n, std::int64_t last) {
        std::vector<SliderTimestamp> out;
        for (int i = 0; i < n; ++i) out.push_back({UtcTime::from_unix(last - 10 * (n - 1 - i)), true});
        return out;
    };
    for (const int rows : {10, 7}) {
        SCOPED_TRACE(std::to_string(rows) + " rows on the new timeline");
        TimeSlider b;
        b.update_timestamps(ending(10, AT_1430 + 1830));  // the old instrument's day, to 15:00:30
        b.update_live_clock({UtcTime::from_unix(AT_1430 + 1830), true});
        b.set_live_mode(false);
        b.update_timestamps(ending(rows, AT_1430 + 1250));  // the new one's, to 14:50:50
        b.set_live_mode(true);
        const SliderTimestamp frame{UtcTime::from_unix(AT_1430 + 1260), true};  // 14:51:00
        b.update_live_clock(frame);
        EXPECT_EQ(b.current_time_label->text(), format_clock(frame));
        b.update_timestamps(ending(rows, AT_1430 + 1250), rows - 1);
        EXPECT_EQ(b.current_time_label->text(), format_clock(frame)) << "read again: no step back";
    }
}

// Every displayed state in every theme: the badge ink reads on its fill, and the Go Live button
// follows the connection out of live mode only.
TEST_F(TimeSliderTest, BadgeReadsInEveryThemeAndState) {
    for (const auto& [id, label] : get_theme_manager().get_themes_list()) {
        get_theme_manager().apply_theme(id);
        const auto& colors = get_theme_manager().get_current_theme().colors;
        for (bool live : {true, false})
            for (bool connected : {true, false})
                for (bool has_data : {true, false}) {
                    const auto look = TimeSlider::mode_look(live, connected, has_data);
                    const std::string fill = colors.at(look.mode_token);
                    EXPECT_GE(contrast_ratio(on_color(fill), fill), 4.5) << id << " " << look.badge_text;
                    EXPECT_EQ(look.go_live_enabled, !live && connected);
                }
        // The widget uses exactly that ink.
        TimeSlider fresh;
        const std::string fill = colors.at("disabled_item");
        EXPECT_TRUE(fresh.mode_label->styleSheet().contains(QString::fromStdString("color: " + on_color(fill) + ";")))
            << id;
    }
}

}  // namespace
}  // namespace pelko
