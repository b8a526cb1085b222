/*
 * Turns feed states into the short texts and names shown to the user, and does the arithmetic for
 * bar thickness and wheel notches. The reason code of a refused frame goes through
 * unfit_frame_text, which adds the expiry or the next session's start where the text calls for it.
 * The numeric expiry overload and the QWheelEvent overload convert their argument and call the
 * main version. No state is kept here: the wheel remainder lives in an int the caller owns.
 */
#include "gui/ui_constants.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include <QWheelEvent>
#include <date/tz.h>

#include "contract/feed_contract.h"

namespace pelko {

namespace {

constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Sunday comes first to match weekday::c_encoding, which counts from 0 for Sunday.
constexpr const char* WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// " for Mar21" from "20250321"; empty for anything that is not such a date.
std::string expiry_suffix(std::string_view expiration) {
    // Eight digits are required first, so the stoi calls below always get a number they can read.
    if (expiration.size() != 8 || !std::all_of(expiration.begin(), expiration.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return {};
    int y = std::stoi(std::string(expiration.substr(0, 4)));
    unsigned m = static_cast<unsigned>(std::stoi(std::string(expiration.substr(4, 2))));
    unsigned d = static_cast<unsigned>(std::stoi(std::string(expiration.substr(6, 2))));
    date::year_month_day ymd{date::year{y}, date::month{m}, date::day{d}};
    // Must come before MONTHS is indexed: "20251301" would ask for a thirteenth month. A day the
    // month lacks, as in "20250230", is refused here too.
    if (!ymd.ok()) return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, " for %s%02u", MONTHS[m - 1], d);
    return buf;
}

std::string day_closed_text(std::optional<UtcTime> resumes, const date::time_zone* zone) {
    if (!resumes) return "Day closed";
    const date::time_zone* tz = zone;
    if (!tz) {
        // When the computer's zone cannot be determined, the time is shown in UTC.
        try {
            tz = date::current_zone();
        } catch (const std::exception&) {
            tz = date::locate_zone("UTC");
        }
    }
    auto sys = date::sys_time<std::chrono::microseconds>{std::chrono::microseconds{resumes->us}};
    auto local = date::make_zoned(tz, sys).get_local_time();
    // The weekday comes from the local date, not the UTC one: Sunday 23:30 UTC in a zone two hours
    // ahead reads "Mon 01:30". Seconds are cut off, not rounded.
    auto day = date::floor<date::days>(local);
    auto tod = date::make_time(date::floor<std::chrono::minutes>(local - day));
    unsigned wd = date::weekday{day}.c_encoding();
    char buf[48];
    std::snprintf(buf, sizeof buf, "Day closed - next session %s %02d:%02d", WEEKDAYS[wd],
                  static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()));
    return buf;
}

}  // namespace

// A missing reason and an unknown code both give the waiting text. "no_greeks" with "20250321"
// gives "No greeks from the feed for Mar21"; a malformed expiry just drops the suffix.
std::string unfit_frame_text(std::optional<std::string_view> reason, std::string_view expiration,
                             std::optional<UtcTime> resumes, const date::time_zone* zone) {
    const std::string suffix = expiry_suffix(expiration);
    const std::string closed = day_closed_text(resumes, zone);
    if (!reason) return std::string(WAITING_FOR_DATA);
    const std::string_view r = *reason;
    if (r == "no_greeks") return "No greeks from the feed" + suffix;
    if (r == "no_oi") return "No open interest yet" + suffix;
    if (r == "few_greeks") return "Greeks missing on part of the chain" + suffix;
    if (r == "day_closed") return closed;
    if (r == "expired") return "Options expired" + suffix;
    if (r == "no_spot") return "No spot price from the feed";
    if (r == "implausible_spot") return std::string(IMPLAUSIBLE_SPOT_TEXT);
    if (r == "non_finite") return "Exposure out of range from the feed";
    if (r == "no_gex") return "No exposure from the feed";
    if (r == "partial") return "Options chain still loading";
    if (r == "stale") return "Feed data is stale";
    return std::string(WAITING_FOR_DATA);
}

std::string unfit_frame_text(std::optional<std::string_view> reason, std::int64_t expiration,
                             std::optional<UtcTime> resumes, const date::time_zone* zone) {
    const std::string text = expiration == 0 ? std::string() : std::to_string(expiration);
    return unfit_frame_text(reason, std::string_view(text), resumes, zone);
}

// A non-empty pre-computed name wins over the "State " prefix; on a raw feed both are ignored.
std::string feed_source_name(std::string_view display_name, bool precomputed,
                             std::optional<std::string_view> precomputed_name, bool state_prefixed) {
    if (precomputed && precomputed_name && !precomputed_name->empty()) return std::string(*precomputed_name);
    if (precomputed && state_prefixed) return "State " + std::string(display_name);
    return std::string(display_name);
}

// The fallback serves only when there are no labels at all; an empty label is returned as it is.
std::string feed_label(const std::optional<std::pair<std::string, std::string>>& labels, bool precomputed,
                       std::string_view fallback) {
    if (!labels) return std::string(fallback);
    return precomputed ? labels->second : labels->first;
}

// The nominal thickness times scale, capped at 90% of the slot and never below 1. At scale 1, a
// slot of 40 gives 15 and a slot of 10 gives 9; a slot of 0.5 gives 1, as the lower bound wins
// over the cap.
double bar_span(double slot_px, double scale) {
    return std::max(1.0, std::min(BAR_NOMINAL_PX * scale, slot_px * BAR_SLOT_CEILING));
}

// The remainder stays in the accumulator with its sign, so small deltas add up over several
// events. From 90, a delta of 60 makes 150: one step is returned and 30 kept. A delta of -180 then
// makes -150: step -1, with -30 kept.
int accumulate_wheel_steps(int& scroll_delta_accum, int angle_delta_y) {
    scroll_delta_accum += angle_delta_y;
    const int steps = scroll_delta_accum / WHEEL_NOTCH;  // integer division truncates toward zero
    if (steps != 0) scroll_delta_accum -= steps * WHEEL_NOTCH;
    return steps;
}

int accumulate_wheel_steps(int& scroll_delta_accum, const QWheelEvent& event) {
    return accumulate_wheel_steps(scroll_delta_accum, event.angleDelta().y());
}

}  // namespace pelko
