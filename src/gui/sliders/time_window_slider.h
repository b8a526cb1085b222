#pragma once
// The top bar's time-window slider: a trailing window of 30 minutes, 1, 2 or 4 hours, or the full
// day (0 seconds), as positions 1 to 5. The table, its labels and the lookup of a stored window's
// position are shared with the window's own per-chart stepping. The value is the position; owners
// store the seconds.
//
// GUI thread only.

#include <array>
#include <string_view>

#include <QSlider>
#include <QString>

namespace pelko {

namespace time_window {
inline constexpr int MIN_VALUE = 1;
inline constexpr int MAX_VALUE = 5;
// A new slider, and any window the table lacks: the full day.
inline constexpr int DEFAULT_VALUE = 5;

// Position -> window in seconds, in position order; the full day is the highest position although
// its seconds are 0.
struct WindowStop {
    int position;
    int seconds;
};
inline constexpr std::array<WindowStop, 5> TIME_WINDOW_MAP{{{1, 1800}, {2, 3600}, {3, 7200}, {4, 14400}, {5, 0}}};

struct WindowLabel {
    int position;
    std::string_view label;
};
inline constexpr std::array<WindowLabel, 5> DISPLAY_LABELS{
    {{1, "30m"}, {2, "1h"}, {3, "2h"}, {4, "4h"}, {5, "Full Day"}}};

// The first position whose seconds equal `seconds` exactly, else DEFAULT_VALUE.
int seconds_to_position(int seconds);
}  // namespace time_window

class TimeWindowSlider final : public QSlider {
    Q_OBJECT

public:
    explicit TimeWindowSlider(QWidget* parent = nullptr);

    int get_seconds() const;
    QString get_display_label() const;

signals:
    void wheelScrolled();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
};

}  // namespace pelko
