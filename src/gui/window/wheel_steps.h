#pragma once
// The wheel-zoom arithmetic of the main window: a panel's own strike count and time window moved by
// whole wheel notches (positive = forward, away from the user), and the shared sliders moved by the
// same notches. A forward notch shows fewer strikes but more time. Pure; the window stores,
// saves and re-renders only when a result differs from what it had.

namespace pelko::wheel_steps {

// Per-panel strikes move by 10 a notch and stay within [10, ceiling] (ceiling = slider maximum x 10).
inline constexpr int STRIKES_PER_NOTCH = 10;

int panel_strike_count(int current, int step, int ceiling);

// A panel's time window (seconds, 0 = full day) one position per notch along the slider's table; a
// window the table lacks counts as the full day.
int panel_time_window(int current_seconds, int step);

// A shared slider's value moved by `delta`, clamped to its range.
int slider_value(int value, int delta, int minimum, int maximum);

}  // namespace pelko::wheel_steps
