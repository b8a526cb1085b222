#pragma once
// Volatility arithmetic of the session: realised volatility of the intraday spot path on the
// calendar clock, the factor that restates a trading-clock volatility on that clock, the
// volatility risk premium (implied minus realised), HV20 from daily closes, the daily VRP
// distribution and the z-score of a live VRP against it. Every volatility is an annualised
// decimal (0.185 = 18.5 points).
//
// No state: any thread may call it. "Today" of the distribution comes from the injected clock.

#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/instruments.h"
#include "core/utc_time.h"
#include "core/market_time.h"

namespace pelko {

// One recorded spot price of the day's path.
struct SpotPoint {
    UtcTime time;
    double price = 0.0;
};

// The daily VRP distribution. Dates are ISO "YYYY-MM-DD" text, as given in `iv_dates`.
struct VrpDistribution {
    std::vector<double> vrp_series;
    std::vector<std::pair<std::string, double>> vrp_dated_series;
    std::vector<std::tuple<std::string, double, double>> iv_hv_dated_series;  // (date, IV close, HV20)
    double mean = 0.0;
    double std = 0.0;

    bool operator==(const VrpDistribution&) const = default;
};

class VolatilityAnalytics final {
public:
    // Minutes of a 365-day calendar year.
    static constexpr double MINUTES_PER_YEAR = 31536000.0 / 60.0;

    explicit VolatilityAnalytics(WallClock clock = {}) : _clock(std::move(clock)) {}

    // RV of the path resampled to one-minute bars (last price of each clock minute), the squared
    // log returns summed and divided by the elapsed minutes, annualised on the calendar clock.
    // `window_minutes` > 0 keeps the bars labelled at or after the last label minus the window.
    // None for fewer than 4 rows or fewer than 2 bars, and (with an error line) when a kept bar's
    // price is not a positive number.
    std::optional<double> calculate_realized_volatility(std::span<const SpotPoint> spot_history,
                                                        int window_minutes = 0) const;

    // sqrt(MINUTES_PER_YEAR / (252 x trading_hours x 60)); trading_hours must be above 0.
    static double session_clock_factor(double trading_hours);

    // iv - rv when both are present and rv is above 0.
    static std::optional<double> calculate_vrp(std::optional<double> iv, std::optional<double> rv);

    // Sample standard deviation of the last 20 daily log returns x sqrt(252); 0.0 when it cannot
    // be formed (fewer than 21 closes, or closes that give no number).
    double calculate_hv20(std::span<const double> daily_closes) const;

    // Each day's IV close minus the index's HV20 at that day, paired by date when both date lists
    // match their closes, else by the two lists' tails.
    VrpDistribution build_vrp_distribution(std::span<const double> index_closes, std::span<const double> iv_closes,
                                           std::span<const std::string> iv_dates = {},
                                           std::span<const std::string> index_dates = {},
                                           SessionRef session = {}) const;

    // (vrp - mean) / std; none when std is below 0.001 (or missing) or there is no VRP.
    static std::optional<double> calculate_vrp_zscore(std::optional<double> current_vrp,
                                                      std::optional<double> mean, std::optional<double> std);
    static std::optional<double> calculate_vrp_zscore(std::optional<double> current_vrp,
                                                      const VrpDistribution& distribution) {
        return calculate_vrp_zscore(current_vrp, distribution.mean, distribution.std);
    }

private:
    WallClock _clock;
};

}  // namespace pelko
