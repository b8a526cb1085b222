/*
 * Turns spot paths and daily closes into annualised volatilities, and sets implied volatility
 * against realised. The intraday figure buckets prices by clock minute and scales by elapsed
 * calendar minutes, while the daily one assumes 252 trading days; session_clock_factor bridges the
 * two clocks. The distribution slides the same 21-close window as HV20 along the index history,
 * and its mean and std feed the z-score. A result that cannot be formed comes back as an empty
 * optional, 0.0 or a partly filled record, so callers must tell these from readings.
 */
#include "analytics/volatility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/market_time.h"

namespace pelko {

namespace {

const Logger& vol_log() {
    static const Logger log = get_logger("analytics.volatility");
    return log;
}

constexpr std::int64_t MINUTE_US = 60'000'000;

std::int64_t minute_label(UtcTime t) {
    // Floor division, so a time before the epoch still lands in its own minute.
    std::int64_t q = t.us / MINUTE_US;
    // C++ division truncates toward zero: -1 us gives quotient 0 and remainder -1, so the label
    // becomes -1. An exact -60,000,000 us has remainder 0 and stays at -1.
    if (t.us % MINUTE_US < 0) --q;
    return q;
}

// Sample standard deviation (n - 1) of the log returns of `closes`, times sqrt(252).
double hv_of(const double* closes, std::size_t count) {
    // `count` must lie between 3 and 65: fewer leaves n - 1 at zero, more overruns `rets`. The
    // callers pass 21, which gives 20 returns.
    const std::size_t n = count - 1;
    double rets[64];
    double mean = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // A zero close makes a return infinite, and the deviations from the mean then turn the
        // result into NaN. Both callers filter that out.
        rets[i] = std::log(closes[i + 1] / closes[i]);
        mean += rets[i];
    }
    mean /= static_cast<double>(n);
    double ss = 0.0;
    for (std::size_t i = 0; i < n; ++i) ss += (rets[i] - mean) * (rets[i] - mean);
    return std::sqrt(ss / static_cast<double>(n - 1)) * std::sqrt(252.0);
}

std::string iso_date(const date::year_month_day& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return buf;
}

struct Row {
    double iv;
    // Points into the caller's `iv_dates`, so a row must not outlive that span.
    const std::string* date;  // null: no date
    std::size_t index_pos;
};

}  // namespace

std::optional<double> VolatilityAnalytics::calculate_realized_volatility(std::span<const SpotPoint> spot_history,
                                                                         int window_minutes) const {
    try {
        if (spot_history.size() < 4) return std::nullopt;
        // Last known price of each clock minute, in row order; minutes without a price drop out.
        std::map<std::int64_t, double> bars;
        for (const SpotPoint& p : spot_history) {
            if (std::isnan(p.price)) continue;
            // A later row overwrites an earlier one of the same minute, so rows must come in time
            // order for the bar to hold the minute's last price.
            bars[minute_label(p.time)] = p.price;
        }
        std::vector<std::pair<std::int64_t, double>> minutes(bars.begin(), bars.end());
        if (window_minutes > 0 && minutes.size() > 1) {
            // With a last label of 1000 and a window of 30, labels 970 to 1000 stay: up to 31
            // bars, 30 minutes apart end to end.
            const std::int64_t first_kept = minutes.back().first - window_minutes;
            minutes.erase(std::remove_if(minutes.begin(), minutes.end(),
                                         [&](const auto& m) { return m.first < first_kept; }),
                          minutes.end());
        }
        if (minutes.size() < 2) return std::nullopt;
        // A price at or below zero has no log return: the whole reading is unknown, not 0 or inf.
        for (const auto& [label, price] : minutes) {
            // Runs after the trimming, so a bad price outside the window, or one overwritten
            // within its minute, does not spoil the reading.
            if (!(price > 0.0) || !std::isfinite(price)) {
                vol_log()->error("[VOL] RV Calculation error: price {} in the bar of {} is not a positive number",
                                 price, format_utc(UtcTime{label * MINUTE_US}));
                return std::nullopt;
            }
        }
        double sum_sq = 0.0;
        // A gap counts as one return, while its minutes still count in `elapsed`: labels 0, 1 and
        // 5 give two returns over five minutes. No mean is subtracted.
        for (std::size_t i = 1; i < minutes.size(); ++i) {
            const double r = std::log(minutes[i].second / minutes[i - 1].second);
            sum_sq += r * r;
        }
        const double elapsed = static_cast<double>(minutes.back().first - minutes.front().first);
        if (!(elapsed > 0.0)) return std::nullopt;
        // For example, a sum of 0.00001 over 390 minutes gives sqrt(0.00001 / 390 x 525,600),
        // about 0.116.
        return std::sqrt(sum_sq / elapsed * MINUTES_PER_YEAR);
    } catch (const std::exception& e) {
        vol_log()->error("[VOL] RV Calculation error: {}", e.what());
        return std::nullopt;
    }
}

double VolatilityAnalytics::session_clock_factor(double trading_hours) {
    // Sessions of 6.5 hours make 98,280 trading minutes a year, so the factor is sqrt(525,600 /
    // 98,280), about 2.31: 0.10 on the trading clock reads 0.231 on the calendar clock.
    return std::sqrt(MINUTES_PER_YEAR / (252.0 * trading_hours * 60.0));
}

std::optional<double> VolatilityAnalytics::calculate_vrp(std::optional<double> iv, std::optional<double> rv) {
    if (!iv || !rv || !(*rv > 0.0)) return std::nullopt;
    return *iv - *rv;
}

double VolatilityAnalytics::calculate_hv20(std::span<const double> daily_closes) const {
    try {
        if (daily_closes.size() < 21) {
            vol_log()->warn("[HV20] Insufficient data: {} closes (need >= 21)", daily_closes.size());
            return 0.0;
        }
        const double hv20 = hv_of(daily_closes.data() + daily_closes.size() - 21, 21);
        // A close that is not a positive number gives no volatility: unknown, not a reading.
        if (!std::isfinite(hv20)) return 0.0;
        vol_log()->info("[HV20] Calculated: {:.4f} ({:.2f}%) from {} closes", hv20, hv20 * 100.0, 21);
        return hv20;
    } catch (const std::exception& e) {
        vol_log()->error("[HV20] Calculation error: {}", e.what());
        return 0.0;
    }
}

VrpDistribution VolatilityAnalytics::build_vrp_distribution(std::span<const double> index_closes,
                                                            std::span<const double> iv_closes,
                                                            std::span<const std::string> iv_dates,
                                                            std::span<const std::string> index_dates,
                                                            SessionRef session) const {
    try {
        const bool by_date = !index_dates.empty() && !iv_dates.empty() && index_dates.size() == index_closes.size() &&
                             iv_dates.size() == iv_closes.size();
        std::vector<Row> rows;
        std::size_t first_row = 0;
        if (by_date) {
            std::unordered_map<std::string, std::size_t> pos;
            // When a date repeats, its last position wins.
            for (std::size_t i = 0; i < index_dates.size(); ++i) pos[index_dates[i]] = i;
            rows.reserve(iv_closes.size());
            for (std::size_t i = 0; i < iv_closes.size(); ++i) {
                const auto it = pos.find(iv_dates[i]);
                if (it != pos.end()) rows.push_back(Row{iv_closes[i], &iv_dates[i], it->second});
            }
        } else {
            const std::size_t n = std::min(index_closes.size(), iv_closes.size());
            // Aligns both lists at their newest end: with 300 index closes and 250 IV closes the
            // offset is 50, so IV close 0 pairs with index close 50.
            const std::size_t offset = index_closes.size() - n;
            const bool dated = !iv_dates.empty() && iv_dates.size() >= n;
            rows.reserve(n);
            for (std::size_t k = 0; k < n; ++k) {
                rows.push_back(Row{iv_closes[iv_closes.size() - n + k],
                                   dated ? &iv_dates[iv_dates.size() - n + k] : nullptr, offset + k});
            }
            // Tail pairing skips its first 20 rows even when the index has older closes; date
            // pairing relies on the position checks in the loop instead.
            first_row = 20;
        }
        if (rows.size() < 40) {
            vol_log()->warn("[VRP_DIST] Insufficient data: {} aligned bars (need >= 40)", rows.size());
            return VrpDistribution{};
        }
        const bool dated = rows.front().date != nullptr;
        const std::string today = iso_date(trading_day_of(Moment{}, session, _clock));

        VrpDistribution out;
        for (std::size_t r = first_row; r < rows.size(); ++r) {
            const Row& row = rows[r];
            const std::size_t j = row.index_pos;
            // Compares text, so a date not written as YYYY-MM-DD never counts as today and its
            // close is taken as final.
            const bool partial = dated && row.date != nullptr && *row.date == today;
            double hv = 0.0;
            if (partial) {
                // Today's index close is not final yet: the window ends the session before.
                if (j < 21) continue;
                // For j = 100 this window covers closes 79 to 99; a finished day uses 80 to 100.
                hv = hv_of(index_closes.data() + (j - 21), 21);
            } else {
                if (j < 20) continue;
                hv = hv_of(index_closes.data() + (j - 20), 21);
            }
            // Written as a negation so that NaN is dropped too, along with a flat index.
            if (!(hv > 0.001)) continue;
            const double vrp = row.iv - hv;
            out.vrp_series.push_back(vrp);
            if (dated) {
                const std::string& d = row.date ? *row.date : std::string();
                out.vrp_dated_series.emplace_back(d, vrp);
                out.iv_hv_dated_series.emplace_back(d, row.iv, hv);
            }
        }
        const std::size_t n = out.vrp_series.size();
        if (n < 10) {
            vol_log()->warn("[VRP_DIST] Too few valid VRP points: {}", n);
            // The series are returned but mean and std stay 0.0, which makes calculate_vrp_zscore
            // answer none.
            return out;
        }
        double mean = 0.0;
        for (double v : out.vrp_series) mean += v;
        mean /= static_cast<double>(n);
        double ss = 0.0;
        for (double v : out.vrp_series) ss += (v - mean) * (v - mean);
        out.mean = mean;
        out.std = std::sqrt(ss / static_cast<double>(n - 1));
        const auto [lo, hi] = std::minmax_element(out.vrp_series.begin(), out.vrp_series.end());
        vol_log()->info("[VRP_DIST] Built distribution: {} samples, mean={:.4f}, std={:.4f}, range=[{:.4f}, {:.4f}]",
                        n, out.mean, out.std, *lo, *hi);
        return out;
    } catch (const std::exception& e) {
        vol_log()->error("[VRP_DIST] Build error: {}", e.what());
        return VrpDistribution{};
    }
}

std::optional<double> VolatilityAnalytics::calculate_vrp_zscore(std::optional<double> current_vrp,
                                                                std::optional<double> mean, std::optional<double> std) {
    // A missing mean counts as 0, whereas a missing std becomes 0.0 and fails the test below.
    const double m = mean.value_or(0.0);
    const double s = std.value_or(0.0);
    if (!(s >= 0.001) || !current_vrp) return std::nullopt;
    return (*current_vrp - m) / s;
}

}  // namespace pelko
