#pragma once
// Test access to the timeline bar's autoplay steps, so a test ticks the autoplay without its timer.

#include "gui/sliders/time_slider.h"

namespace pelko::detail {

struct TimeSliderProbe {
    static void play_toggle(TimeSlider& t) { t._on_play_toggle(); }
    static void speed_cycle(TimeSlider& t) { t._on_speed_cycle(); }
    static void play_tick(TimeSlider& t) { t._on_play_tick(); }
    static void update_ui_state(TimeSlider& t) { t._update_ui_state(); }
};

}  // namespace pelko::detail
