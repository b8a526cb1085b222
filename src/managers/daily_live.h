#pragma once
// Today's place in the daily series: the trading day the live values belong to, and the daily VRP
// values with the live value in today's slot. The producer may already store a partial row for
// the live day; that row and the live value are one day, so the live value takes its slot rather
// than being added beside it, and no window mean, range or rank counts the day twice.
//
// Any thread; pure but for the clock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/instruments.h"
#include "core/utc_time.h"

namespace pelko {

struct ChartParams;

using VrpPair = std::pair<std::string, double>;

// Where a daily series' dates come from: read as text from a day file, or built live from the
// feed's references (calendar dates). Live dates read "%m/%d" in a read-out; a file's date text
// shows its last five characters.
enum class DailyDates : std::uint8_t { Stored, Live };

// "YYYY-MM-DD" of the trading day the frame's live values belong to: the day of
// `session_close_epoch` in `session`, else of the clock's now (the rule that dates the producer's
// partial row). The UTC date of now when the session cannot be resolved.
std::string live_day(std::optional<double> session_close_epoch, const std::optional<MarketSession>& session,
                     const WallClock& clock = {});
std::string live_day(const ChartParams& params, const WallClock& clock = {});

// The ISO calendar date a stored date text begins with ("2026-03-14", "2026-03-14T00:00:00"), or
// none when it does not begin with one.
std::optional<std::string_view> iso_day_of(std::string_view date_text);
// Whether a stored pair's date text is `day` ("YYYY-MM-DD").
bool is_day(std::string_view date_text, std::string_view day);

// The daily VRP values in order with the live value in today's slot: it replaces the last stored
// value when that pair is dated `day`, else it is appended. A live value that is none or NaN
// leaves the stored values as they are.
struct LiveSlotValues {
    std::vector<double> values;
    bool replaced = false;  // the last stored pair was the live day
    bool appended = false;
};
LiveSlotValues vrp_with_live(const std::vector<VrpPair>& series, std::optional<double> live, std::string_view day);

// The live value's rank as a percent (0..100): the share of the last `window` stored days before
// `day` whose value is at or below it. A stored pair dated `day` is the live value's own slot and
// is no reference value, so a live value below every earlier day ranks 0. None when the live
// value is none or NaN, or no stored day lies before `day`.
std::optional<double> live_percentile(const std::vector<VrpPair>& series, std::optional<double> live,
                                      std::string_view day, std::size_t window);

}  // namespace pelko
