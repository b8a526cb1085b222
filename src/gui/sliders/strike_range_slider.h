#pragma once
// The top bar's strike-range slider: positions of 10 strikes each. The baseline range is 10 to 60
// strikes; the ceiling follows what the feed provides, up to 200, never below the baseline. A drag
// previews on valueChanged and commits on release; a wheel step previews and commits at once
// (wheelScrolled). The value is the position; owners store the strike count.
//
// GUI thread only.

#include <optional>

#include <QSlider>

namespace pelko {

namespace strike_range {
inline constexpr int MIN_VALUE = 1;
inline constexpr int MAX_VALUE = 6;
inline constexpr int DEFAULT_VALUE = 4;
inline constexpr int MULTIPLIER = 10;
inline constexpr int HARD_MAX_VALUE = 20;
}  // namespace strike_range

class StrikeRangeSlider final : public QSlider {
    Q_OBJECT

public:
    explicit StrikeRangeSlider(QWidget* parent = nullptr);

    // The ceiling from the strikes the feed provides; none, 0 or below returns to the baseline.
    void set_available_strikes(std::optional<int> count);

signals:
    void wheelScrolled();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
};

}  // namespace pelko
