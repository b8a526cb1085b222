/*
 * Turns one frame of session metrics into the text and colour that a sidebar row, its top-bar pill
 * and the volatility-index tooltip show. For a row, row_value picks the raw reading by key,
 * formatter_of picks the function by the row's SidebarFormat, and that function returns a
 * FormattedValue whose colour is either a semantic word such as "neutral" or a hex colour. Some
 * formatters ignore the reading they are given and take their inputs from the frame, so
 * SidebarParams must carry a frame. The functions keep no state between calls; only
 * VrpGradientCache does, holding the two end colours of the gradient. The rest turns stored
 * settings into pinned keys and collapsed sections, skipping entries of the wrong shape.
 */
#include "gui/panels/metrics_sidebar_format.h"
#include "gui/panels/metrics_sidebar_format_probe.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <QString>

#include <date/tz.h>

#include "analytics/skew_data.h"
#include "config/config_manager.h"
#include "core/market_time.h"
#include "gui/number_format.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "managers/chart_params.h"

namespace pelko {

namespace {

// An infinite reading is as good as none.
bool present(const Reading& v) { return v.has_value() && std::isfinite(*v); }

// The "gray" colour also serves as a marker: _fmt_vol_index tests for it to tell a missing price
// from a real one.
FormattedValue missing() { return {std::string(metrics_sidebar_format::MISSING), "gray"}; }

// A row formatter whose text holds a number that overflowed on the way reads as missing.
template <SidebarFormatter Format>
FormattedValue finite_reading(Reading value, std::string_view key, const SidebarParams& params) {
    // A check of the input alone is not enough: a reading of 1e308 is finite and passes present(),
    // but becomes infinite once a formatter multiplies it by 100.
    return finite_or(missing(), [&] { return Format(value, key, params); });
}

// "+" before zero and positives, "-" before negatives (also one that rounds to zero).
std::string signed_fixed(double v, int decimals) {
    // A value of -0.0 is not below zero, so it takes the second path, where abs drops its sign bit
    // and no minus can follow the plus.
    if (v < 0) return format_fixed(v, decimals);
    return "+" + format_fixed(std::abs(v), decimals);
}

// Integer digits grouped by three with ",".
std::string grouped(const std::string& digits) {
    // Expects digits only, since a sign or a decimal point would be counted as a digit.
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[i];
        // Counts the digits still to come, so groups form from the right: "1234567" gets a comma
        // after the 1 (six left) and after the 4 (three left), giving "1,234,567".
        const std::size_t left = n - i - 1;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    return out;
}

// This and daily() return references into the frame, valid only as long as the frame itself lives.
const ChartLevels& levels(const SidebarParams& p) { return p.frame->levels; }
const ChartDailyRefs& daily(const SidebarParams& p) { return p.frame->daily; }

// Read from the theme at each call. The colour ends up inside the row's mark-up, so text made
// before a theme switch keeps the old one until it is formatted again.
std::string muted_color() { return get_theme_color("text_secondary"); }

// The colour as Qt writes it, so a colour text can never carry mark-up.
std::string color_name(const std::string& text) { return QColor(QString::fromStdString(text)).name().toStdString(); }

// ---- catalogue

constexpr const char* TIP_DAILY = "Index daily change from previous close";
// Shown as it stands for the row and also used as the opening of vol_index_tooltip, which appends
// the live lines to it.
constexpr const char* TIP_VOL_INDEX =
    "Volatility index price with daily change %\n"
    "R = IV Rank: position in its 252-day range (0-100%)\n"
    "P = IV Percentile: % of the last 252 days it closed lower";
constexpr const char* TIP_NET_GAMMA =
    "Net Gamma Exposure\nPositive = dealers hedge by buying dips, selling rips\nNegative = dealers amplify moves";
constexpr const char* TIP_REGIME =
    "Gamma Regime: the sign of net dealer gamma\n"
    "(net GEX across strikes; PFlip marks where it changes sign)\n"
    "POSITIVE: Dealer hedging stabilizes (mean-reverting)\n"
    "NEGATIVE: Dealer hedging amplifies moves (trending)";
constexpr const char* TIP_ATM_IV = "At-The-Money Implied Volatility (0DTE)";
constexpr const char* TIP_HV20 = "20-day Historical Volatility (annualized)";
constexpr const char* TIP_SESSION_RV = "Realized Volatility for current trading session";
constexpr const char* TIP_IV_HV_SPREAD =
    "IV - HV Spread: 30-day IV (Vol Index) minus 20-day HV.\n"
    "> 0 = Implied vol above realized (normal)\n"
    "< 0 = Implied vol below realized (inverted)";
constexpr const char* TIP_ATM_STRADDLE =
    "ATM 0DTE Straddle price (call mid + put mid).\nMarket's expected move for the remainder of the session.";
constexpr const char* TIP_VRP_DAILY =
    "Volatility Risk Premium: Vol Index - HV(20)\n"
    "> 0 = Options priced above realized vol (premium)\n"
    "< 0 = Options priced below realized vol (inverted)";
constexpr const char* TIP_VRP_INTRA =
    "Intraday VRP: ATM IV (0DTE) - Session RV\n"
    "> 0 = 0DTE options above today's movement (premium)\n"
    "< 0 = 0DTE options below today's movement (inverted)";
constexpr const char* TIP_ZSCORE =
    "Z-Score of VRP Daily vs ~80-day distribution\n|Z| > 2.0 = Extreme (top/bottom 5%)\n|Z| > 1.0 = Elevated";
constexpr const char* TIP_DVP_DAILY =
    "VRP Daily: Vol Index - HV(20)\n> 0 = Options priced above realized vol\n< 0 = Options priced below realized vol";
constexpr const char* TIP_DVP_PCT =
    "Where today's VRP sits within the last\n"
    "3 months (~63 trading days) of VRP values.\n"
    "50% = median, 90% = high relative to recent history";
constexpr const char* TIP_DVP_REGIME =
    "Current VRP compared to its 3-month mean (~63 trading days).\n"
    "OVER = VRP above average (IV rich)\n"
    "UNDER = VRP below average (IV cheap)";
constexpr const char* TIP_DVP_MEAN =
    "Average VRP over the last 3 months (~63 trading days).\nThis is the baseline the bars grow from.";
constexpr const char* TIP_NET_VANNA =
    "Net Vanna Exposure (dealer perspective).\n"
    "Positive = dealers long vanna (sticky: hedging stabilizes)\n"
    "Negative = dealers short vanna (slippery: hedging amplifies)";
constexpr const char* TIP_VANNA_REGIME =
    "Vanna Regime: net vanna sign.\n"
    "STICKY: positive net vanna - vol moves dampen price moves.\n"
    "SLIPPERY: negative net vanna - vol moves amplify price moves.";
constexpr const char* TIP_NET_CHARM =
    "Net Charm Exposure (dealer perspective).\n"
    "Negative = dealer BUYS as time passes -> supportive (up-drift)\n"
    "Positive = dealer SELLS as time passes -> resistive (down-drift)";
constexpr const char* TIP_CHARM_FLOW =
    "Charm Flow: which way dealer delta-hedging drifts price into expiry.\n"
    "BUY DRIFT: negative charm - dealers buy as time passes (supportive).\n"
    "SELL DRIFT: positive charm - dealers sell as time passes (resistive).";
constexpr const char* TIP_NET_DELTA =
    "Net Dollar Delta Exposure (notional delta, dealer perspective).\n"
    "Dollar amount of directional risk dealers must hedge.\n"
    "Positive = dealers long delta (must sell to hedge).\n"
    "Negative = dealers short delta (must buy to hedge).";
constexpr const char* TIP_DELTA_TILT =
    "Delta Tilt: net delta direction.\n"
    "LONG: positive net delta - dealers must sell into rallies.\n"
    "SHORT: negative net delta - dealers must buy on dips.";
constexpr const char* TIP_PUT_SKEW =
    "Put Skew (25-delta equivalent).\n"
    "Difference: OTM Put IV - ATM IV (vol points).\n"
    "Measured ~5-10 strikes below ATM.\n"
    "> 0 = Normal skew (downside protection demand)\n"
    "< 0 = Inverted (unusual)";

// Each entry is key, label, format and tooltip. The key must be one row_value knows, or the
// formatter must read the frame itself, or the row stays on its missing text. Some formatters also
// branch on the key ("session_rv", "ov_net_charm"), as does pill_text ("vol_index_price"), so
// renaming a key means changing those places too.
constexpr SidebarRowSpec MARKET_ROWS[] = {
    {"daily_change_pct", "Daily Change", SidebarFormat::daily_change, TIP_DAILY},
    {"vol_index_price", "Vol Index", SidebarFormat::vol_index, TIP_VOL_INDEX},
    {"net_gamma", "Gamma/1%", SidebarFormat::gamma, TIP_NET_GAMMA},
    {"gamma_regime", "Regime", SidebarFormat::regime, TIP_REGIME},
};
constexpr SidebarRowSpec VOLATILITY_ROWS[] = {
    {"atm_iv", "ATM IV", SidebarFormat::iv, TIP_ATM_IV},
    {"hv20", "HV(20)", SidebarFormat::pct, TIP_HV20},
    {"session_rv", "Session RV", SidebarFormat::pct, TIP_SESSION_RV},
    {"iv_hv_spread", "IV-HV Spread", SidebarFormat::spread, TIP_IV_HV_SPREAD},
};
constexpr SidebarRowSpec PREMIUM_ROWS[] = {
    {"atm_straddle", "ATM Straddle", SidebarFormat::straddle, TIP_ATM_STRADDLE},
    {"vrp_global", "VRP Daily", SidebarFormat::vrp, TIP_VRP_DAILY},
    {"vpr", "VRP Intraday", SidebarFormat::vrp, TIP_VRP_INTRA},
    {"vrp_zscore", "Z-Score", SidebarFormat::zscore, TIP_ZSCORE},
};
// Labels repeat between sections ("VRP Daily" is also in RISK PREMIUM, "Regime" is in both MARKET
// and EXPOSURE), so only the key identifies a row.
constexpr SidebarRowSpec DAILY_VRP_ROWS[] = {
    {"dvp_vrp_daily", "VRP Daily", SidebarFormat::vrp, TIP_DVP_DAILY},
    {"dvp_percentile", "3M Percentile", SidebarFormat::dvp_pct, TIP_DVP_PCT},
    {"dvp_regime", "3M vs Mean", SidebarFormat::dvp_regime, TIP_DVP_REGIME},
    {"dvp_mean", "3M Mean", SidebarFormat::vrp, TIP_DVP_MEAN},
};
constexpr SidebarRowSpec EXPOSURE_ROWS[] = {
    {"ov_net_vanna", "Net Vanna", SidebarFormat::net_exposure, TIP_NET_VANNA},
    {"ov_vanna_regime", "Regime", SidebarFormat::vanna_regime, TIP_VANNA_REGIME},
    {"ov_net_charm", "Net Charm", SidebarFormat::net_exposure, TIP_NET_CHARM},
    {"ov_charm_flow", "Charm Flow", SidebarFormat::charm_flow, TIP_CHARM_FLOW},
    {"ov_net_delta", "Net Delta", SidebarFormat::net_exposure, TIP_NET_DELTA},
    {"ov_delta_tilt", "Delta Tilt", SidebarFormat::delta_tilt, TIP_DELTA_TILT},
};
constexpr SidebarRowSpec SKEW_ROWS[] = {
    {"ov_put_skew", "Put Skew", SidebarFormat::put_skew, TIP_PUT_SKEW},
};

// ---------------------------------------------------------------- colours

// Alert, then elevated, bounds inclusive; a ratio that is not a number is normal.
std::string _metric_level_hex(double ratio, bool is_percentile = false) {
    // A percentile is a fraction from 0 to 1, while a ratio is measured against a reference where
    // 1 means equal. Session volatility of 0.30 against a reference of 0.20 gives 1.5, which is
    // elevated; a percentile of 0.85 is alert.
    const double alert = is_percentile ? 0.8 : 1.8;
    const double elevated = is_percentile ? 0.5 : 1.2;
    if (ratio >= alert) return chart_color("metric_alert_color");
    if (ratio >= elevated) return chart_color("metric_elevated_color");
    return chart_color("metric_normal_color");
}

// Uses the metric level colours, not the data_color pair that most rows use for a sign. The caller
// decides where zero belongs; _fmt_price counts it as positive.
std::string _metric_sign_hex(bool positive) {
    return chart_color(positive ? "metric_normal_color" : "metric_alert_color");
}

// ---------------------------------------------------------------- numbers

std::string _fmt_large_number(double value) {
    // The sign is written separately and the unit chosen from the magnitude, so both signs scale
    // alike: 82100000000 reads "+82.1B" and -950 reads "-950". Zero reads "+0".
    const std::string sign = value >= 0 ? "+" : "-";
    const double a = std::abs(value);
    if (a >= 1e9) return sign + format_fixed(a / 1e9, 1) + "B";
    if (a >= 1e6) return sign + format_fixed(a / 1e6, 1) + "M";
    if (a >= 1e3) return sign + format_fixed(a / 1e3, 1) + "K";
    return sign + format_fixed(a, 0);
}

// ---------------------------------------------------------------- row formatters

FormattedValue _fmt_daily_change(Reading value, std::string_view, const SidebarParams&) {
    // The reading is already in percent, so 0.5 reads "+0.50%"; the volatility rows hold fractions
    // and multiply by 100. The missing text keeps its percent sign, so it differs from the shared
    // one.
    if (!present(value)) return {"--%", "gray"};
    return {signed_fixed(*value, 2) + "%", data_color(*value >= 0)};
}

FormattedValue _fmt_gamma(Reading value, std::string_view, const SidebarParams& p) {
    // An exact zero counts as no reading here, whereas _fmt_regime shows "POS" for the same zero.
    if (!present(value) || *value == 0) return missing();
    const std::string& cs = p.frame->instrument.currency_symbol;
    const double a = std::abs(*value);
    const std::string sign = *value > 0 ? "+" : "-";
    std::string text;
    // The unit is chosen before rounding, so 999.6 stays in the last branch, rounds to 1000 there
    // and is grouped as "1,000". Billions keep one decimal; millions and thousands keep none.
    if (a >= 1e9) text = sign + cs + format_fixed(a / 1e9, 1) + "B";
    else if (a >= 1e6) text = sign + cs + format_fixed(a / 1e6, 0) + "M";
    else if (a >= 1e3) text = sign + cs + format_fixed(a / 1e3, 0) + "K";
    else text = sign + cs + grouped(format_fixed(a, 0));
    return {std::move(text), data_color(*value > 0)};
}

// Ignores the reading that row_value supplies and takes the sign of net gamma instead, so this row
// always agrees with the sign in the Gamma row.
FormattedValue _fmt_regime(Reading, std::string_view, const SidebarParams& p) {
    const Reading net = levels(p).net_gamma;
    if (!present(net)) return missing();
    return {*net >= 0 ? "POS" : "NEG", data_color(*net >= 0)};
}

// The reading is a fraction: 0.1825 reads "18.25%". Zero or less is treated as no volatility at
// all.
FormattedValue _fmt_iv(Reading value, std::string_view, const SidebarParams&) {
    if (!present(value) || *value <= 0) return missing();
    return {format_fixed(*value * 100.0, 2) + "%", "neutral"};
}

FormattedValue _fmt_pct(Reading value, std::string_view key, const SidebarParams& p) {
    if (!present(value) || *value <= 0) return missing();
    std::string color = "neutral";
    if (key == "session_rv") {
        // Only the session row is coloured by level; hv20 shares this formatter and stays neutral.
        // Without a positive reference there is nothing to divide by, and the session row stays
        // neutral as well.
        const Reading ref = daily(p).session_rv_reference;
        if (present(ref) && *ref > 0) color = _metric_level_hex(*value / *ref);
    }
    return {format_fixed(*value * 100.0, 2) + "%", std::move(color)};
}

// Both inputs come from the daily references because row_value has no reading for this row. They
// are fractions, so 0.182 minus 0.156 reads "+2.6%". One missing side makes the whole row missing,
// so a lone volatility never passes for a spread.
FormattedValue _fmt_spread(Reading, std::string_view, const SidebarParams& p) {
    const Reading iv = daily(p).live_vol_index_decimal;
    const Reading hv = daily(p).live_hv20;
    if (!present(iv) || *iv <= 0 || !present(hv) || *hv <= 0) return missing();
    const double diff = *iv - *hv;
    return {signed_fixed(diff * 100.0, 1) + "%", data_color(diff >= 0)};
}

FormattedValue _fmt_straddle(Reading value, std::string_view, const SidebarParams& p) {
    if (!present(value) || *value <= 0) return missing();
    return {p.frame->instrument.currency_symbol + format_fixed(*value, 2), "neutral"};
}

// Shared by four rows, including the 3M mean. Zero and negative premiums are real values, so only
// an absent or infinite reading is missing: 0.126 reads "+12.6%" and 0 reads "+0.0%".
FormattedValue _fmt_vrp(Reading value, std::string_view, const SidebarParams&) {
    if (!present(value)) return missing();
    return {signed_fixed(*value * 100.0, 1) + "%", data_color(*value >= 0)};
}

FormattedValue _fmt_zscore(Reading value, std::string_view, const SidebarParams&) {
    if (!present(value)) return missing();
    const double a = std::abs(*value);
    // The colour follows the distance from zero, so -2.5 alerts just as 2.5 does. The bounds are
    // exclusive, unlike those of _metric_level_hex: exactly 2.0 is still elevated and exactly 1.0
    // neutral.
    std::string color = a > 2.0   ? chart_color("metric_alert_color")
                        : a > 1.0 ? chart_color("metric_elevated_color")
                                  : std::string("neutral");
    return {signed_fixed(*value, 2), std::move(color)};
}

FormattedValue _fmt_dvp_pct(Reading value, std::string_view, const SidebarParams&) {
    if (!present(value)) return missing();
    // This percentile runs from 0 to 100, unlike iv_percentile, which is a fraction. Both bounds
    // are inclusive, so exactly 80 and exactly 20 are coloured and everything between them is
    // neutral.
    std::string color = *value >= 80 ? data_color(true) : *value <= 20 ? data_color(false) : std::string("neutral");
    return {format_fixed(*value, 1) + "%", std::move(color)};
}

// Only the sign of the reading matters, and zero counts as overvalued.
FormattedValue _fmt_dvp_regime(Reading value, std::string_view, const SidebarParams&) {
    if (!present(value)) return missing();
    return {*value >= 0 ? "OVERVALUED" : "UNDERVALUED", data_color(*value >= 0)};
}

// Zero counts as missing too, so after this check a reading is strictly positive or strictly
// negative. The two-way choices in the exposure formatters rely on that and need no neutral case.
bool exposure_missing(const Reading& v) { return !present(v) || !(std::abs(*v) > 0); }

FormattedValue _fmt_net_exposure(Reading value, std::string_view key, const SidebarParams& p) {
    if (exposure_missing(value)) return missing();
    // The scale and suffix belong together and depend on whether the row is charm. The scale is
    // applied before _fmt_large_number picks K, M or B, so that letter describes the displayed
    // unit, not the raw one.
    const auto [scale, suffix] = p.frame->feed.exposure_units.label_unit(true, key == "ov_net_charm");
    return {_fmt_large_number(*value * scale) + suffix, data_color(*value >= 0)};
}

FormattedValue _fmt_vanna_regime(Reading value, std::string_view, const SidebarParams&) {
    if (exposure_missing(value)) return missing();
    return *value > 0 ? FormattedValue{"STICKY", data_color(true)} : FormattedValue{"SLIPPERY", data_color(false)};
}

// The colour follows the effect on price, so it is the opposite of the one the Net Charm row shows
// for the same reading.
FormattedValue _fmt_charm_flow(Reading value, std::string_view, const SidebarParams&) {
    if (exposure_missing(value)) return missing();
    // Negative charm: dealers buy as time passes, which supports the price.
    return *value > 0 ? FormattedValue{"SELL DRIFT", data_color(false)} : FormattedValue{"BUY DRIFT", data_color(true)};
}

FormattedValue _fmt_delta_tilt(Reading value, std::string_view, const SidebarParams&) {
    if (exposure_missing(value)) return missing();
    return *value > 0 ? FormattedValue{"LONG Δ", data_color(true)} : FormattedValue{"SHORT Δ", data_color(false)};
}

// Derived from the option data and the spot price here, as row_value has nothing for this row. The
// result is already in points, so 1.8 reads "+1.8%" without a factor of 100.
FormattedValue _fmt_put_skew(Reading, std::string_view, const SidebarParams& p) {
    const ChartParams& f = *p.frame;
    // An at-the-money volatility that is not positive is handed on as no value, so it never enters
    // the skew as a number.
    const Reading atm = f.levels.atm_iv > 0 ? Reading(f.levels.atm_iv) : std::nullopt;
    const Reading skew = _compute_put_skew(f.frame.options_data, f.frame.spot_price, atm);
    if (!present(skew)) return missing();
    return {signed_fixed(*skew, 1) + "%", data_color(*skew >= 0)};
}

// ---------------------------------------------------------------- volatility index

// The volatility index: price and daily change; then (below) the pill's compact reading.
FormattedValue _fmt_price(Reading value, std::string_view, const SidebarParams& p) {
    if (!present(value) || *value <= 0) return missing();
    const Reading mean = daily(p).vol_index_30d_mean;
    std::string price_color = "neutral";
    // The price is in index points and the mean is a fraction, hence the division by 100: a price
    // of 24 against a mean of 0.16 gives 0.24 / 0.16 = 1.5, which is elevated.
    if (present(mean) && *mean > 0) price_color = _metric_level_hex((*value / 100.0) / *mean);
    std::string text = format_fixed(*value, 2);
    const Reading prev = daily(p).vol_index_prev_close;
    // The change needs a positive previous close to divide by; otherwise the text is the plain
    // price. With 20 before and 21 now it reads "21.00 (+5.0%)", the brackets muted and the change
    // in its own colour, which is why the text is rich.
    if (present(prev) && *prev > 0) {
        const double change = (*value - *prev) / *prev * 100.0;
        const std::string muted = muted_color();
        text += " <span style='color:" + muted + "'>(</span><span style='color:" + _metric_sign_hex(change >= 0) +
                "'>" + (change >= 0 ? "+" : "") + format_fixed(change, 1) + "%</span><span style='color:" + muted +
                "'>)</span>";
    }
    return {std::move(text), std::move(price_color)};
}

FormattedValue _fmt_vol_index_value(Reading value, std::string_view key, const SidebarParams& p) {
    FormattedValue out = _fmt_price(value, key, p);
    const Reading pct = daily(p).iv_percentile;
    // A known percentile replaces the colour that _fmt_price took from the 30-day mean. The price
    // is checked again so that a missing value keeps its "gray", which _fmt_vol_index depends on.
    if (present(value) && *value > 0 && present(pct)) out.color = _metric_level_hex(*pct, true);
    return out;
}

FormattedValue _fmt_vol_index(Reading value, std::string_view key, const SidebarParams& p) {
    FormattedValue out = _fmt_vol_index_value(value, key, p);
    const Reading rank = daily(p).iv_rank;
    const Reading pct = daily(p).iv_percentile;
    // Rank and percentile are shown together or not at all, and only after a real price. Both are
    // fractions: 0.42 and 0.55 add "(R42 P55)".
    if (out.color != "gray" && present(rank) && present(pct))
        out.text += " <span style='color:" + muted_color() + "'>(R" + format_fixed(*rank * 100.0, 0) + " P" +
                    format_fixed(*pct * 100.0, 0) + ")</span>";
    return out;
}

// A print time in US Eastern: "14:15 ET" on `now`'s Eastern date, else "Fri 16:15 ET".
std::optional<std::string> _print_time_text(std::optional<double> epoch, UtcTime now) {
    // A time from the feed past any real date (or not a number) would overflow the conversion.
    if (!epoch || *epoch == 0 || !std::isfinite(*epoch) || std::abs(*epoch) > 1e11) return std::nullopt;
    using namespace std::chrono;
    // Starts with Sunday because c_encoding() numbers the days from Sunday as 0.
    static constexpr const char* WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const date::time_zone* tz = us_eastern();
    // The limit of 1e11 seconds above becomes 1e17 microseconds here, well within a 64-bit count,
    // whose limit is about 9.2e18.
    const auto at = date::make_zoned(tz, date::sys_time<microseconds>{microseconds{UtcTime::from_seconds(*epoch).us}})
                        .get_local_time();
    // Both dates are taken in Eastern time, not UTC: at 01:00 UTC on a Tuesday it is still Monday
    // evening there, and a print from that Monday afternoon counts as today's.
    const auto today = date::floor<date::days>(
        date::make_zoned(tz, date::sys_time<microseconds>{microseconds{now.us}}).get_local_time());
    const auto day = date::floor<date::days>(at);
    // The time since local midnight is cut to the minute, not rounded, so 14:15:59 reads 14:15. It
    // is counted on the local clock, so it stays the wall time even on a day when the clocks
    // change.
    const auto tod = date::make_time(date::floor<minutes>(at - day));
    char buf[32];
    if (day == today)
        std::snprintf(buf, sizeof buf, "%02d:%02d ET", static_cast<int>(tod.hours().count()),
                      static_cast<int>(tod.minutes().count()));
    else
        std::snprintf(buf, sizeof buf, "%s %02d:%02d ET", WEEKDAYS[date::weekday{day}.c_encoding()],
                      static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()));
    return std::string(buf);
}

}  // namespace

namespace metrics_sidebar_format {

// The titles also act as identifiers: the sidebar's collapse methods find a section by its title,
// so a new wording is a new identity.
const std::array<SidebarSectionSpec, 6> SECTIONS{{
    {"MARKET", MARKET_ROWS},
    {"VOLATILITY", VOLATILITY_ROWS},
    {"RISK PREMIUM", PREMIUM_ROWS},
    {"DAILY VRP", DAILY_VRP_ROWS},
    {"EXPOSURE", EXPOSURE_ROWS},
    {"SKEW", SKEW_ROWS},
}};

// The position of an entry must equal the numeric value of its SidebarFormat, because formatter_of
// and widest_sample index by it and do not look at the stored id. A format added or moved in the
// enum must be added or moved here too. The last field is a sample of a wide text as displayed, so
// the volatility-index sample carries no mark-up.
const std::array<NamedFormatter, SIDEBAR_FORMAT_COUNT> FORMATTERS{{
    {SidebarFormat::daily_change, &finite_reading<&_fmt_daily_change>, "-10.32%"},
    {SidebarFormat::vol_index, &finite_reading<&_fmt_vol_index>, "99.99 (+99.9%) (R100 P100)"},
    {SidebarFormat::gamma, &finite_reading<&_fmt_gamma>, "-$999M"},
    {SidebarFormat::regime, &finite_reading<&_fmt_regime>, "POS"},
    {SidebarFormat::iv, &finite_reading<&_fmt_iv>, "37.35%"},
    {SidebarFormat::pct, &finite_reading<&_fmt_pct>, "99.99%"},
    {SidebarFormat::spread, &finite_reading<&_fmt_spread>, "+12.6%"},
    {SidebarFormat::straddle, &finite_reading<&_fmt_straddle>, "$999.99"},
    {SidebarFormat::vrp, &finite_reading<&_fmt_vrp>, "+12.6%"},
    {SidebarFormat::zscore, &finite_reading<&_fmt_zscore>, "+2.22"},
    {SidebarFormat::dvp_pct, &finite_reading<&_fmt_dvp_pct>, "93.7%"},
    {SidebarFormat::dvp_regime, &finite_reading<&_fmt_dvp_regime>, "UNDERVALUED"},
    {SidebarFormat::net_exposure, &finite_reading<&_fmt_net_exposure>, "+82.1B"},
    {SidebarFormat::vanna_regime, &finite_reading<&_fmt_vanna_regime>, "SLIPPERY"},
    {SidebarFormat::charm_flow, &finite_reading<&_fmt_charm_flow>, "BUY DRIFT"},
    {SidebarFormat::delta_tilt, &finite_reading<&_fmt_delta_tilt>, "SHORT Δ"},
    {SidebarFormat::put_skew, &finite_reading<&_fmt_put_skew>, "+1.8%"},
}};

// The id must be a real enumerator, as it is used directly as an index.
SidebarFormatter formatter_of(SidebarFormat id) { return FORMATTERS[static_cast<std::size_t>(id)].fn; }

std::string_view widest_sample(SidebarFormat id) { return FORMATTERS[static_cast<std::size_t>(id)].widest; }

// Gives the reading unformatted and in its own unit, which differs by row (percent, fraction,
// index points), so it only makes sense together with that row's formatter. An unknown key gives
// no value instead of failing.
Reading row_value(std::string_view key, const SidebarParams& p) {
    const ChartLevels& lv = levels(p);
    if (key == "daily_change_pct") return lv.daily_change_pct;
    if (key == "vol_index_price") return lv.vol_index_price;
    if (key == "net_gamma") return lv.net_gamma;
    if (key == "gamma_regime") {
        if (!lv.gamma_regime) return std::nullopt;
        // Any regime other than Positive becomes -1. Only the presence and sign carry meaning, and
        // the row's own formatter uses neither, as it reads net gamma.
        return *lv.gamma_regime == GammaRegime::Positive ? 1.0 : -1.0;
    }
    if (key == "atm_iv") return lv.atm_iv;
    if (key == "hv20") return lv.hv20;
    if (key == "session_rv") return lv.session_rv;
    if (key == "atm_straddle") return lv.atm_straddle;
    if (key == "vrp_global") return lv.vrp_global;
    if (key == "vpr") return lv.vpr;
    if (key == "vrp_zscore") return lv.vrp_zscore;
    if (key == "dvp_vrp_daily") return p.dvp_vrp_daily;
    if (key == "dvp_percentile") return p.dvp_percentile;
    if (key == "dvp_regime") return p.dvp_regime;
    if (key == "dvp_mean") return p.dvp_mean;
    // An exposure's number row and its wording row share one reading, so they go missing together
    // and cannot disagree in sign.
    if (key == "ov_net_vanna" || key == "ov_vanna_regime") return p.net_vanna;
    if (key == "ov_net_charm" || key == "ov_charm_flow") return p.net_charm;
    if (key == "ov_net_delta" || key == "ov_delta_tilt") return p.net_delta;
    return std::nullopt;  // iv_hv_spread, ov_put_skew: read from other keys
}

// Every pill repeats its row's text except the volatility index, which is formatted again without
// the rank and percentile: a row of "21.00 (+5.0%) (R42 P55)" gives a pill of "21.00 (+5.0%)".
// That text still contains mark-up for the change.
std::string pill_text(std::string_view key, const std::string& text, const SidebarParams& params) {
    if (key != "vol_index_price") return text;
    return finite_reading<&_fmt_vol_index_value>(row_value(key, params), key, params).text;
}

std::string vol_index_label_text(const std::string& symbol, const std::optional<std::string>& tag,
                                 const std::string& accent, const std::string& muted, const std::string& alert) {
    const std::string a = color_name(accent);
    const std::string m = color_name(muted);
    // The label is rich text, so the symbol is escaped; otherwise an ampersand or angle bracket in
    // it would be read as mark-up. The tag is escaped below for the same reason.
    const std::string sym = QString::fromStdString(symbol).toHtmlEscaped().toStdString();
    const std::string ticker = "<span style='color:" + a + "'>" + sym + "</span>";
    // With a tag the words "Vol Index" make way for it, giving "SYM (stale)"; without one the
    // label is "Vol Index (SYM)". An empty tag counts as none. Only the exact word "stale" takes
    // the alert colour, any other tag is muted.
    if (tag && !tag->empty()) {
        const std::string word = *tag == "stale" ? color_name(alert) : m;
        return ticker + " <span style='color:" + m + "'>(</span><span style='color:" + word + "'>" +
               QString::fromStdString(*tag).toHtmlEscaped().toStdString() + "</span><span style='color:" + m +
               "'>)</span>";
    }
    return "Vol Index <span style='color:" + m + "'>(</span>" + ticker + "<span style='color:" + m + "'>)</span>";
}

// Builds on the fixed explanation and adds a line for each group of data that is there: quote
// status, 30-day mean, previous close. Each added line brings its own leading line break, so
// leaving one out leaves no gap.
std::string vol_index_tooltip(const SidebarParams& p, UtcTime now) {
    const Reading price = levels(p).vol_index_price;
    const Reading mean = daily(p).vol_index_30d_mean;
    const Reading prev = daily(p).vol_index_prev_close;
    const std::optional<VolQuoteStatus>& quote = daily(p).vol_index_quote;
    std::string tip = TIP_VOL_INDEX;
    if (quote) {
        // Empty when the quote has no usable print time; a current quote then shows its status
        // without a time.
        const std::optional<std::string> at = _print_time_text(quote->as_of, now);
        if (quote->current) {
            tip += "\nDelayed quote";
            if (at) tip += "  |  Last print " + *at;
        } else {
            tip += "\nNo new print since " + at.value_or("") + ": showing the latest value";
        }
    }
    const bool has_price = present(price) && *price > 0;
    if (has_price && present(mean) && *mean > 0) {
        const double ratio = (*price / 100.0) / *mean;
        // The bounds repeat the ratio bounds of _metric_level_hex and must change with them. The
        // word always describes the ratio to the mean, while the row's colour follows the
        // percentile when there is one, so the two can name different levels.
        const char* level = ratio >= 1.8 ? "Alert" : ratio >= 1.2 ? "Elevated" : "Normal";
        // The line is built as a whole inside finite_or and appended afterwards, so a number that
        // overflows drops the entire line and never leaves half of it.
        tip += finite_or(std::string(), [&] {
            return "\n30D Mean: " + format_fixed(*mean * 100.0, 2) + "  |  Ratio: " + format_fixed(ratio, 2) + "x  |  " +
                   level;
        });
    }
    if (has_price && present(prev) && *prev > 0) {
        const double change = *price - *prev;
        // Only the plus is added by hand, since a negative number brings its own minus. One sign
        // serves both numbers because the divisor is positive: 21 after 20 reads "+1.00 (+5.0%)".
        const std::string sign = change >= 0 ? "+" : "";
        tip += finite_or(std::string(), [&] {
            return "\nPrev Close: " + format_fixed(*prev, 2) + "  |  Change: " + sign + format_fixed(change, 2) + " (" +
                   sign + format_fixed(change / *prev * 100.0, 1) + "%)";
        });
    }
    return tip;
}

// ---------------------------------------------------------------- saved lists

std::vector<std::string> pinned_keys_of(const nlohmann::ordered_json& stored) {
    std::vector<std::string> keys;
    if (!stored.is_array()) return keys;
    for (const auto& entry : stored) {
        // A valid entry is an array of exactly three items with the key first; the other two are
        // not read here. A malformed entry is skipped on its own, so the remaining pins survive.
        if (!entry.is_array() || entry.size() != 3 || !entry[0].is_string()) continue;
        std::string key = entry[0].get<std::string>();
        // The first occurrence of a key wins and the stored order is kept, which a set would lose.
        if (std::ranges::find(keys, key) == keys.end()) keys.push_back(std::move(key));
    }
    return keys;
}

std::set<std::string> collapsed_sections_of(const nlohmann::ordered_json& stored) {
    std::set<std::string> out;
    // A stored value that is not a list means nothing is collapsed, and items that are not strings
    // are passed over.
    if (!stored.is_array()) return out;
    for (const auto& e : stored)
        if (e.is_string()) out.insert(e.get<std::string>());
    return out;
}

std::vector<std::string> saved_pinned_keys() {
    // The settings may only be asked for once a manager exists; until then nothing counts as
    // pinned. A missing entry falls back to an empty array and gives the same result.
    if (!has_config_manager()) return {};
    return pinned_keys_of(config::UI_SETTINGS().get(PINNED_METRICS_KEY, nlohmann::ordered_json::array()));
}

std::set<std::string> saved_collapsed_sections() {
    if (!has_config_manager()) return {};
    return collapsed_sections_of(config::UI_SETTINGS().get(COLLAPSED_SECTIONS_KEY, nlohmann::ordered_json::array()));
}

}  // namespace metrics_sidebar_format

// ---------------------------------------------------------------- gradient

void VrpGradientCache::_ensure_vrp_gradient_colors() {
    // One colour stands for both, as they are set together. To have a colour change picked up,
    // _vrp_pos_color must be empty again; otherwise the old pair stays in use.
    if (_vrp_pos_color) return;
    _vrp_pos_color = QColor(QString::fromStdString(chart_color("vrp_bar_overvalued_color")));
    _vrp_neg_color = QColor(QString::fromStdString(chart_color("vrp_bar_undervalued_color")));
}

std::string VrpGradientCache::vrp_gradient_hex(double vrp, double data_min, double data_max) {
    // Must come first, because the call below dereferences both optional colours.
    _ensure_vrp_gradient_colors();
    // The full qualification reaches the free function; the bare name would find this method
    // itself. The negative end colour goes before the positive one.
    return ::pelko::vrp_gradient_hex(vrp, data_min, data_max, *_vrp_neg_color, *_vrp_pos_color);
}

// ---------------------------------------------------------------- probe

std::string detail::MetricsSidebarFormatProbe::metric_level_hex(double ratio, bool is_percentile) {
    // The helpers are local to this file, so tests reach them through these forwarders.
    return _metric_level_hex(ratio, is_percentile);
}
std::string detail::MetricsSidebarFormatProbe::metric_sign_hex(bool positive) { return _metric_sign_hex(positive); }
std::string detail::MetricsSidebarFormatProbe::fmt_large_number(double value) { return _fmt_large_number(value); }
// Calls the bare formatter without finite_reading, so the replacement of overflowed numbers by the
// missing value does not happen on this path; the same holds for fmt_vol_index_value.
FormattedValue detail::MetricsSidebarFormatProbe::fmt_price(Reading value, std::string_view key,
                                                            const SidebarParams& params) {
    return _fmt_price(value, key, params);
}
FormattedValue detail::MetricsSidebarFormatProbe::fmt_vol_index_value(Reading value, std::string_view key,
                                                                      const SidebarParams& params) {
    return _fmt_vol_index_value(value, key, params);
}
std::optional<std::string> detail::MetricsSidebarFormatProbe::print_time_text(std::optional<double> epoch,
                                                                              UtcTime now) {
    return _print_time_text(epoch, now);
}

}  // namespace pelko
