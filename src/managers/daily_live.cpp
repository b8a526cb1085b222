/*
 * Dates the live values and merges them into the stored daily series without counting the day
 * twice. The day text from live_day is what callers can pass as `day` to vrp_with_live and
 * live_percentile, which both test only the last stored pair against it through is_day. The series
 * must therefore run oldest to newest. No state is kept between calls.
 */
#include "managers/daily_live.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/logger.h"
#include "core/market_time.h"
#include "managers/chart_params.h"

namespace pelko {

namespace {

Logger live_log() { return get_logger("managers.daily_live"); }

std::string ymd_text(const date::year_month_day& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return buf;
}

}  // namespace

std::string live_day(std::optional<double> session_close_epoch, const std::optional<MarketSession>& session,
                     const WallClock& clock) {
    try {
        // A missing or non-finite close falls through to the clock's now.
        if (session_close_epoch && std::isfinite(*session_close_epoch))
            return ymd_text(trading_day_of(UtcTime::from_seconds(*session_close_epoch), SessionRef(session), clock));
        return ymd_text(trading_day_of(Moment{}, SessionRef(session), clock));
    } catch (const std::exception& e) {
        live_log()->warn("[DAILY] live day falls back to the UTC date: {}", e.what());
        const UtcTime now = clock ? clock() : utc_now();
        const std::int64_t secs = now.unix_seconds();
        // Integer division truncates toward zero, so times before 1970 are rounded down by hand:
        // -1 s gives day -1, not day 0.
        const std::int64_t days = secs >= 0 ? secs / 86'400 : -((-secs + 86'399) / 86'400);
        return ymd_text(date::year_month_day(date::sys_days(date::days(days))));
    }
}

std::string live_day(const ChartParams& params, const WallClock& clock) {
    return live_day(params.gtbr.session_close_epoch, params.instrument.market_session, clock);
}

std::optional<std::string_view> iso_day_of(std::string_view text) {
    if (text.size() < 10) return std::nullopt;
    for (std::size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != '-' : !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    }
    // An eleventh digit means a longer number, not a date: "2026-03-145" is refused, while
    // "2026-03-14T00:00:00" passes.
    if (text.size() > 10 && std::isdigit(static_cast<unsigned char>(text[10]))) return std::nullopt;
    return text.substr(0, 10);
}

bool is_day(std::string_view date_text, std::string_view day) {
    const auto iso = iso_day_of(date_text);
    return iso && *iso == day;
}

LiveSlotValues vrp_with_live(const std::vector<VrpPair>& series, std::optional<double> live, std::string_view day) {
    LiveSlotValues out;
    out.values.reserve(series.size() + 1);
    for (const auto& [date, v] : series) out.values.push_back(v);
    if (!live || std::isnan(*live)) return out;
    // back() is undefined on an empty series, so the empty test must come first; an empty series
    // just gets the live value appended.
    if (!series.empty() && is_day(series.back().first, day)) {
        out.values.back() = *live;
        out.replaced = true;
    } else {
        out.values.push_back(*live);
        out.appended = true;
    }
    return out;
}

std::optional<double> live_percentile(const std::vector<VrpPair>& series, std::optional<double> live,
                                      std::string_view day, std::size_t window) {
    if (!live || std::isnan(*live)) return std::nullopt;
    // Drops the live day's own row before the window is measured. With five pairs, the last dated
    // `day`, and a window of 3, end is 4 and from is 1, so pairs 1 to 3 are ranked; two at or
    // below the live value give 66.7.
    const std::size_t end = series.size() - (!series.empty() && is_day(series.back().first, day) ? 1 : 0);
    const std::size_t from = end > window ? end - window : 0;
    if (end <= from) return std::nullopt;
    std::size_t at_or_below = 0;
    for (std::size_t i = from; i < end; ++i) at_or_below += series[i].second <= *live ? 1 : 0;
    return 100.0 * static_cast<double>(at_or_below) / static_cast<double>(end - from);
}

}  // namespace pelko
