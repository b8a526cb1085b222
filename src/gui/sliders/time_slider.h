#pragma once
// The bottom timeline bar: a mode badge (LIVE, HISTORY, NO DATA), the scrubber over the open day
// file's stored snapshots (position i is snapshot row i), autoplay at four speeds, Go Live and a
// clock showing the time of the snapshot on screen. The owner hands over the whole timestamp list
// when it changes and appends one stamp per saved live row; every value change of the scrubber is
// reported unthrottled through position_changed, and live/history mode is kept in step with the
// owner through live_mode_toggled and set_live_mode.
//
// GUI thread only. The autoplay timer and the zero-delay guard callback run on the GUI thread's
// event loop; the guard callback is bound to the bar, so it never runs after the bar is gone.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QFrame>
#include <QIcon>
#include <QString>
#include <QTimer>

#include "core/utc_time.h"

class QLabel;
class QPushButton;

namespace pelko {

class WheelSlider;
namespace detail {
struct TimeSliderProbe;
}

// A snapshot's time: an instant (shown in the computer's local zone) or, without a zone, a wall
// reading kept as if it were UTC and shown unchanged.
struct SliderTimestamp {
    UtcTime time;
    bool has_zone = true;
};

// "%H:%M:%S" of the stamp by the clock rule above.
QString format_clock(const SliderTimestamp& stamp);

// Where a scrubber position lands once the entries at `dropped` (old positions, ascending) are
// taken out: on the same entry, or on the one before it when that entry went (0 at the least).
int position_after_drop(int position, const std::vector<int>& dropped);

class TimeSlider final : public QFrame {
    Q_OBJECT

public:
    // A mode colour token, its badge text and the rest of one displayed state.
    struct ModeLook {
        const char* badge_text;
        const char* mode_token;
        bool go_live_enabled;
        const char* dot_token;
        const char* go_live_tooltip;  // null: left as it was
    };
    // The look of a state (live, connected, has data).
    static ModeLook mode_look(bool live, bool connected, bool has_data);

    TimeSlider();

    bool is_live = true;
    bool is_connected = false;
    std::vector<SliderTimestamp> timestamps;
    bool is_dragging = false;

    QLabel* mode_label = nullptr;
    WheelSlider* slider = nullptr;
    QPushButton* play_button = nullptr;
    QPushButton* speed_label = nullptr;
    QPushButton* go_live_button = nullptr;
    QLabel* current_time_label = nullptr;

    void go_live();
    // A new list: the handle goes to the newest snapshot. `standing`: the list is the open file's
    // timeline read again under a history view standing at that position of it; the handle goes
    // there, without a value-change report (the owner draws that row from the day read again).
    // In live mode the handle follows the end either way.
    void update_timestamps(std::vector<SliderTimestamp> stamps, std::optional<int> standing = std::nullopt);
    void append_live_timestamp(SliderTimestamp stamp);
    // Takes out one entry for each instant given (rows that never reached the day file) and
    // returns the old positions that went, ascending. The handle stays on its entry (at the end
    // when it was there), without a value-change signal: the owner shows the moved position.
    std::vector<int> drop_timestamps(const std::vector<UtcTime>& instants);
    void update_live_clock(SliderTimestamp stamp);
    void set_connection_status(bool connected);
    void set_live_mode(bool live);
    bool is_at_latest_position() const;
    bool has_history_data() const;
    void stop_playback();

    void on_slider_pressed();
    void on_slider_released();
    void on_slider_changed(int position);

    const QTimer& play_timer() const { return _play_timer; }
    bool is_playing() const { return _is_playing; }
    bool processing_tick() const { return _processing_tick; }
    int ui_restyles() const { return _ui_restyles; }
    // The colour text the clock was last given.
    const std::string& clock_color() const { return _clock_color; }

signals:
    void position_changed(int position);
    // In history mode, a key that steps forward (Right, Up, Page Up) on the last position, or End
    // anywhere: the owner looks at the file as at every step, and may hand over a longer timeline
    // at once; the key then moves on it.
    void step_past_end();
    void live_mode_toggled(bool live);
    void slider_released();

private:
    friend struct detail::TimeSliderProbe;

    void _on_play_toggle();
    void _on_speed_cycle();
    void _on_play_tick();
    void _clear_processing_flag();
    void _update_ui_state();
    void _apply_theme();
    void init_ui();
    void _start_playback();
    void _apply_slider_style(const std::string& accent_color);
    void _on_slider_action(int action);
    // Shows `stamp` on the clock; in live mode never a time before the one it shows.
    void _show_clock(const SliderTimestamp& stamp);
    static QIcon _create_dot_icon(const std::string& color_hex);
    static QIcon _create_play_icon();
    static QIcon _create_pause_icon();

    std::optional<std::tuple<bool, bool, bool, bool>> _last_ui_state_key;
    bool _is_playing = false;
    const std::array<int, 4> _play_speeds{1000, 500, 200, 100};
    const std::array<const char*, 4> _speed_labels{"1x", "2x", "5x", "10x"};
    int _current_speed_index = 0;
    bool _processing_tick = false;
    QTimer _play_timer;
    int _ui_restyles = 0;
    std::string _clock_color;
    // The latest time the clock showed in this live spell: a live frame's, or the newest row's.
    std::optional<UtcTime> _live_clock;
    // Lists taken so far (a key past the end tells whether the owner handed over a new one).
    std::uint64_t _lists_taken = 0;
};

}  // namespace pelko
