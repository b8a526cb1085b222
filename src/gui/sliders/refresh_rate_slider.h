#pragma once
// The top bar's display refresh-rate slider: seven stops from streaming (0 s) to 60 s. The owner
// withdraws the streaming stop on a feed that pushes at most once a second and caps the slowest
// stop at the recording interval, so the display is never slower than what is recorded.
// The value is the position; owners store the seconds.
//
// GUI thread only.

#include <array>
#include <optional>
#include <utility>

#include <QSlider>

namespace pelko {

class RefreshRateSlider final : public QSlider {
    Q_OBJECT

public:
    // Position -> seconds; 0 s is streaming.
    static constexpr std::array<int, 7> REFRESH_RATE_MAP{0, 1, 2, 5, 10, 30, 60};
    // The inverse table, (seconds, position), built from REFRESH_RATE_MAP.
    static constexpr std::array<std::pair<int, int>, 7> VALUE_TO_POSITION = [] {
        std::array<std::pair<int, int>, 7> inverse{};
        for (std::size_t i = 0; i < REFRESH_RATE_MAP.size(); ++i)
            inverse[i] = {REFRESH_RATE_MAP[i], static_cast<int>(i)};
        return inverse;
    }();
    static constexpr int DEFAULT_POSITION = 3;
    static constexpr int DEFAULT_SECONDS = 5;

    explicit RefreshRateSlider(QWidget* parent = nullptr);

    // The position of `seconds` in VALUE_TO_POSITION, or none when it is not a stop.
    static std::optional<int> position_of(int seconds);

    void set_streaming_allowed(bool allowed);
    void set_max_seconds(int ceiling_seconds);
    int get_value_seconds() const;
    // A value that is not a stop selects 5 s; the range then clamps it.
    void set_value_seconds(int seconds);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
};

}  // namespace pelko
