#pragma once
// The layout and chart constants that fix the look of the window, the shared chart texts, the
// feed-dependent naming of sources and levels, the thickness of one bar and the counting of
// mouse-wheel notches. Constants and pure functions; GUI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/utc_time.h"

class QWheelEvent;

namespace date {
class time_zone;
}

namespace pelko {

inline constexpr int COMPONENT_GAP = 4;
inline constexpr int ELEMENT_MARGIN = COMPONENT_GAP / 2;
inline constexpr int COMPONENT_BORDER_RADIUS = 4;
inline constexpr int HERO_CARD_RADIUS = 3;
inline constexpr int CONTROL_BORDER_RADIUS = 2;
inline constexpr int TOOLBAR_PADDING_H = 6;
inline constexpr int PANEL_PADDING_H = 6;
inline constexpr int PANEL_PADDING_V = 6;
inline constexpr int PANEL_BORDER_WIDTH = 1;
inline constexpr int PANEL_HEADER_HEIGHT = 26;
// The side padding of a panel header's settings button.
inline constexpr int HEADER_PILL_PADDING_H = 9;
inline constexpr int TAB_STRIP_HEIGHT = 22;
inline constexpr int PANEL_HEADER_BTN = 20;
inline constexpr int PANEL_DRAWER_WIDTH = 220;

inline constexpr double HORIZONTAL_MARGIN_PCT = 0.2;
inline constexpr int CROSSHAIR_ALPHA = 150;
inline constexpr double CAMERA_DEADZONE_RATIO = 0.25;
inline constexpr int CAMERA_PAN_DURATION_MS = 700;
inline constexpr double BAR_NOMINAL_PX = 15.0;
inline constexpr double BAR_SLOT_CEILING = 0.9;
inline constexpr int WHEEL_NOTCH = 120;

inline constexpr std::string_view WAITING_FOR_DATA = "Waiting for data...";

// The margin that leaves a thin line centred in a gap of `gap` pixels: max(0, (gap - 2) / 2).
constexpr int hover_line_margin(int gap) { return gap <= 2 ? 0 : (gap - 2) / 2; }

// The text of a refused frame. `expiration` is "YYYYMMDD" (empty: none); `resumes` is the start of
// the next session, shown in `zone` (null: the computer's zone).
std::string unfit_frame_text(std::optional<std::string_view> reason, std::string_view expiration = {},
                             std::optional<UtcTime> resumes = std::nullopt, const date::time_zone* zone = nullptr);
// The same with the expiry as the number the feed reports (0 counts as none).
std::string unfit_frame_text(std::optional<std::string_view> reason, std::int64_t expiration,
                             std::optional<UtcTime> resumes = std::nullopt, const date::time_zone* zone = nullptr);

std::string feed_source_name(std::string_view display_name, bool precomputed,
                             std::optional<std::string_view> precomputed_name = std::nullopt,
                             bool state_prefixed = false);

// `labels`: (label on a raw feed, label on a pre-computed feed), or none.
std::string feed_label(const std::optional<std::pair<std::string, std::string>>& labels, bool precomputed,
                       std::string_view fallback);

double bar_span(double slot_px, double scale);

// Adds the vertical angle delta to the widget's accumulator and returns the whole notches crossed.
int accumulate_wheel_steps(int& scroll_delta_accum, int angle_delta_y);
int accumulate_wheel_steps(int& scroll_delta_accum, const QWheelEvent& event);

}  // namespace pelko
