#include "data/providers/synthetic/synthetic_chain_provider.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

namespace pelko {

namespace {

constexpr double SECONDS_PER_YEAR = 365.0 * 86400.0;
// The walk counts trading time: 252 sessions of 6.5 hours make its year.
constexpr double TRADING_SECONDS_PER_YEAR = 252.0 * 6.5 * 3600.0;
// A 0DTE chain keeps a floor under its time to expiry, so the last minutes' gamma stays finite.
constexpr double MIN_TTM_S = 10.0 * 60.0;
constexpr double RATE = 0.05;
// The least gamma a quote carries: a broker's model never prints an exact zero for a listed
// strike, and the quality gate counts a strike without gamma as a missing greek.
constexpr double MIN_GAMMA = 1e-10;
// Option prices move in steps of five cents and never print below one step.
constexpr double PRICE_TICK = 0.05;
// Half the quoted spread, as a share of the model price (a same-day quote is wide for its price).
constexpr double HALF_SPREAD = 0.04;
// How quickly the trend the puts' sellers watch follows the index, in seconds.
constexpr double TREND_SECONDS = 900.0;
// The print generator's seed is the walk's, moved off it.
constexpr std::uint64_t PRINT_SEED_SALT = 0x9E3779B97F4A7C15ull;

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }
double normal_pdf(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * std::numbers::pi); }

// Uniform in (0, 1) from the top 53 bits, never exactly 0.
double uniform(std::mt19937_64& rng) { return (static_cast<double>(rng() >> 11) + 0.5) * 0x1.0p-53; }

double on_tick(double price) { return std::max(PRICE_TICK, std::round(price / PRICE_TICK) * PRICE_TICK); }

// A trade at the bid (a sale) or at the ask of the model price `mid`.
double print_price(double mid, bool sale) {
    const double half = std::max(PRICE_TICK / 2.0, HALF_SPREAD * mid);
    return on_tick(sale ? mid - half : mid + half);
}

// How much heavier the open interest of a strike is for its roundness.
double roundness(double strike) {
    const auto k = static_cast<long long>(std::llround(strike));
    if (k % 100 == 0) return 5.0;
    if (k % 50 == 0) return 2.5;
    if (k % 25 == 0) return 1.5;
    return 1.0;
}

std::string yyyymmdd(UtcTime t, const date::time_zone* tz) {
    const auto local = tz->to_local(std::chrono::sys_time<std::chrono::microseconds>(std::chrono::microseconds(t.us)));
    const date::year_month_day ymd{std::chrono::floor<date::days>(local)};
    return fmt::format("{:04}{:02}{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
}

}  // namespace

SyntheticChainProvider::SyntheticChainProvider(InstrumentConfig instrument, SyntheticSession session,
                                               SyntheticChainOptions options)
    : _instrument(std::move(instrument)),
      _session(session),
      _options(options),
      _rng(options.seed),
      _print_rng(options.seed ^ PRINT_SEED_SALT),
      _spot_trend(options.opening_spot),
      _now(session.open),
      _spot(options.opening_spot),
      _basis(options.futures_basis),
      _atm_iv(options.atm_iv) {
    const auto* tz = date::locate_zone(_instrument.market_session().timezone());
    _expiration = yyyymmdd(session.close, tz);

    const double step = _instrument.options().strike_step() > 0 ? _instrument.options().strike_step() : 5.0;
    const double centre = std::round(options.opening_spot / step) * step;
    for (int i = -options.strikes_each_side; i <= options.strikes_each_side; ++i) _strikes.push_back(centre + step * i);

    // The morning's open interest: a hump around the opening spot, puts heavier below it and
    // calls above, peaks on the round strikes, and a little noise of the seed.
    for (double k : _strikes) {
        const double x = (k - options.opening_spot) / 120.0;
        const double hump = 300.0 + 2000.0 * std::exp(-0.5 * x * x);
        const double r = roundness(k);
        const double call = hump * r * (k >= options.opening_spot ? 1.3 : 0.7) * (0.8 + 0.4 * uniform(_rng));
        const double put = hump * r * (k <= options.opening_spot ? 1.6 : 0.6) * (0.8 + 0.4 * uniform(_rng));
        _oi[k] = StrikeOi{std::round(call), std::round(put)};
    }
    const std::size_t n = _strikes.size();
    _call_volume.assign(n, 0.0);
    _put_volume.assign(n, 0.0);
    for (std::vector<double>* v : {&_call_last, &_call_high, &_call_low, &_put_last, &_put_high, &_put_low})
        v->assign(n, std::numeric_limits<double>::quiet_NaN());
    // The open's quote: every strike starts with a print at its model price.
    _build_chain(std::vector<bool>(n, true), std::vector<bool>(n, true));
}

double SyntheticChainProvider::intraday_vol_shape(double fraction) {
    const double u = std::clamp(fraction, 0.0, 1.0);
    const double centred = 2.0 * u - 1.0;
    // 0.55 + 1.35 u'^2 averages 1 over u' in [-1, 1]: 1.9 at the bells, 0.55 at lunch.
    return 0.55 + 1.35 * centred * centred;
}

double SyntheticChainProvider::skewed_iv(double strike, double spot, double atm) {
    const double m = std::log(strike / spot);
    // Downside strikes richer (the index's put skew), a mild smile on both wings.
    const double iv = atm * (1.0 - 3.0 * m + 40.0 * m * m);
    return std::clamp(iv, 0.05, 2.0);
}

double SyntheticChainProvider::call_sale_chance(double fraction) {
    const double u = std::clamp(fraction, 0.0, 1.0);
    return 0.40 + 0.25 * u * u;
}

double SyntheticChainProvider::put_sale_chance(double fraction, double down) {
    return call_sale_chance(fraction) + 0.30 * std::clamp(down, 0.0, 1.0);
}

double SyntheticChainProvider::_normal() {
    if (_spare_normal) {
        const double z = *_spare_normal;
        _spare_normal.reset();
        return z;
    }
    const double u1 = uniform(_rng);
    const double u2 = uniform(_rng);
    const double radius = std::sqrt(-2.0 * std::log(u1));
    _spare_normal = radius * std::sin(2.0 * std::numbers::pi * u2);
    return radius * std::cos(2.0 * std::numbers::pi * u2);
}

void SyntheticChainProvider::advance_to(UtcTime t) {
    if (!(t > _now)) return;
    const double span = std::max(1.0, _session.close.seconds() - _session.open.seconds());
    const double dt = t.seconds() - _now.seconds();
    const double fraction = (_now.seconds() - _session.open.seconds()) / span;
    const double sigma = _options.annual_vol * intraday_vol_shape(fraction);
    const double dt_years = dt / TRADING_SECONDS_PER_YEAR;
    _spot *= std::exp(-0.5 * sigma * sigma * dt_years + sigma * std::sqrt(dt_years) * _normal());
    // The basis wanders a few tenths around its level and shrinks a little towards the close.
    _basis = _options.futures_basis * (1.0 - 0.02 * fraction) + 0.3 * _normal();
    // Implied volatility rises as the index falls, and follows the session's shape a little.
    _atm_iv = _options.atm_iv * (0.92 + 0.08 * intraday_vol_shape(fraction)) *
              std::max(0.5, 1.0 - 4.0 * std::log(_spot / _options.opening_spot));

    // Volume trades mostly near the money, busier at the bells.
    const double busy = intraday_vol_shape(fraction) * dt / 10.0;
    std::vector<bool> call_traded(_strikes.size()), put_traded(_strikes.size());
    for (std::size_t i = 0; i < _strikes.size(); ++i) {
        const double x = (_strikes[i] - _spot) / 40.0;
        const double lambda = 25.0 * busy * std::exp(-0.5 * x * x);
        const double calls = std::floor(lambda * (_strikes[i] >= _spot ? 1.2 : 0.6) * 2.0 * uniform(_rng));
        const double puts = std::floor(lambda * (_strikes[i] <= _spot ? 1.4 : 0.6) * 2.0 * uniform(_rng));
        _call_volume[i] += calls;
        _put_volume[i] += puts;
        call_traded[i] = calls > 0.0;
        put_traded[i] = puts > 0.0;
    }
    _spot_trend += (_spot - _spot_trend) * (1.0 - std::exp(-dt / TREND_SECONDS));
    _now = t;
    _build_chain(call_traded, put_traded);
}

void SyntheticChainProvider::_build_chain(const std::vector<bool>& call_traded, const std::vector<bool>& put_traded) {
    const std::size_t n = _strikes.size();
    const double ttm = std::max(MIN_TTM_S, _session.close.seconds() - _now.seconds()) / SECONDS_PER_YEAR;
    const double sqrt_t = std::sqrt(ttm);
    const double discount = std::exp(-RATE * ttm);
    const double span = std::max(1.0, _session.close.seconds() - _session.open.seconds());
    const double fraction = (_now.seconds() - _session.open.seconds()) / span;
    const double down = (_spot_trend - _spot) / (0.0015 * _spot);
    const double call_sale = call_sale_chance(fraction);
    const double put_sale = put_sale_chance(fraction, down);
    const bool opening = std::isnan(_call_last.front());
    const auto print = [&](std::size_t i, double mid, double chance, std::vector<double>& last,
                           std::vector<double>& high, std::vector<double>& low) {
        last[i] = opening ? on_tick(mid) : print_price(mid, uniform(_print_rng) < chance);
        high[i] = std::isnan(high[i]) ? last[i] : std::max(high[i], last[i]);
        low[i] = std::isnan(low[i]) ? last[i] : std::min(low[i], last[i]);
    };
    std::vector<double> cg(n), pg(n), civ(n), piv(n), cd(n), pd(n), coi(n), poi(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double k = _strikes[i];
        const double iv = skewed_iv(k, _spot, _atm_iv);
        const double d1 = (std::log(_spot / k) + (RATE + 0.5 * iv * iv) * ttm) / (iv * sqrt_t);
        const double gamma = std::max(MIN_GAMMA, normal_pdf(d1) / (_spot * iv * sqrt_t));
        cg[i] = gamma;
        pg[i] = gamma;
        civ[i] = iv;
        piv[i] = iv;
        cd[i] = normal_cdf(d1);
        pd[i] = cd[i] - 1.0;
        const double call_mid = std::max(0.0, _spot * cd[i] - k * discount * normal_cdf(d1 - iv * sqrt_t));
        const double put_mid = std::max(0.0, call_mid - _spot + k * discount);
        if (call_traded[i]) print(i, call_mid, call_sale, _call_last, _call_high, _call_low);
        if (put_traded[i]) print(i, put_mid, put_sale, _put_last, _put_high, _put_low);
        const StrikeOi& oi = _oi.at(k);
        coi[i] = oi.call_oi;
        poi[i] = oi.put_oi;
    }
    StrikeTable t;
    t.set_column("strike", _strikes);
    t.set_column("call_volume", _call_volume);
    t.set_column("put_volume", _put_volume);
    t.set_column("call_oi", coi);
    t.set_column("put_oi", poi);
    t.set_column("call_gamma", cg);
    t.set_column("put_gamma", pg);
    t.set_column("call_iv", civ);
    t.set_column("put_iv", piv);
    t.set_column("call_delta", cd);
    t.set_column("put_delta", pd);
    t.set_column("call_last", _call_last);
    t.set_column("call_high", _call_high);
    t.set_column("call_low", _call_low);
    t.set_column("put_last", _put_last);
    t.set_column("put_high", _put_high);
    t.set_column("put_low", _put_low);
    _chain = share(std::move(t));
}

Metrics SyntheticChainProvider::get_market_metrics() const {
    Metrics m;
    m.spot_price = _spot;
    return m;
}

std::set<double> SyntheticChainProvider::get_streamed_strikes() const { return {_strikes.begin(), _strikes.end()}; }

}  // namespace pelko
