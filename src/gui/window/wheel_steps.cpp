/*
 * Moves a value by wheel notches in 64-bit arithmetic and then holds it to its range; the time
 * window is first turned into a table position and moved by slider_value.
 */
#include "gui/window/wheel_steps.h"

#include <algorithm>

#include "gui/sliders/time_window_slider.h"

namespace pelko::wheel_steps {

int panel_strike_count(int current, int step, int ceiling) {
    // Widened before the product: a coalesced burst of notches must not overflow.
    const long long moved = static_cast<long long>(current) - static_cast<long long>(STRIKES_PER_NOTCH) * step;
    // From 40, three notches give 10; five would give -10, which is raised to 10. The lower bound
    // wins over a smaller ceiling.
    return static_cast<int>(std::max<long long>(STRIKES_PER_NOTCH, std::min<long long>(ceiling, moved)));
}

int panel_time_window(int current_seconds, int step) {
    namespace tw = time_window;
    // Stays at the last position when no stop matches.
    int position = tw::MAX_VALUE;
    for (const tw::WindowStop& s : tw::TIME_WINDOW_MAP)
        if (s.seconds == current_seconds) {
            position = s.position;
            break;
        }
    position = slider_value(position, step, tw::MIN_VALUE, tw::MAX_VALUE);
    for (const tw::WindowStop& s : tw::TIME_WINDOW_MAP)
        if (s.position == position) return s.seconds;
    return 0;
}

int slider_value(int value, int delta, int minimum, int maximum) {
    const long long moved = static_cast<long long>(value) + delta;
    return static_cast<int>(std::max<long long>(minimum, std::min<long long>(maximum, moved)));
}

}  // namespace pelko::wheel_steps
