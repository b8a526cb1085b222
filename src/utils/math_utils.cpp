#include "utils/math_utils.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace pelko {

namespace {

const double INV_SQRT_2PI = 1.0 / std::sqrt(2.0 * std::numbers::pi);

// Index k of the interval that u falls in: (count of x <= u) - 1, clamped into 0 .. n-2.
std::size_t interval_of(std::span<const double> x, double u) {
    const auto count = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), u) - x.begin());
    if (count == 0) return 0;
    return std::min(count - 1, x.size() - 2);
}

double linear2(std::span<const double> x, std::span<const double> y, double u) {
    if (std::isnan(u)) return u;
    if (u <= x[0]) return y[0];
    if (u >= x[1]) return y[1];
    const double t = (u - x[0]) / (x[1] - x[0]);
    return y[0] + t * (y[1] - y[0]);
}

class Hermite {
public:
    Hermite(std::span<const double> x, std::span<const double> y) : _x(x), _y(y) {
        const std::size_t n = x.size();
        _h.resize(n - 1);
        std::vector<double> delta(n - 1);
        for (std::size_t k = 0; k + 1 < n; ++k) {
            _h[k] = x[k + 1] - x[k];
            delta[k] = (y[k + 1] - y[k]) / _h[k];
        }
        _d.resize(n);
        _d[0] = delta[0];
        _d[n - 1] = delta[n - 2];
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double a = delta[i - 1];
            const double b = delta[i];
            _d[i] = (a * b > 0.0) ? 2.0 * a * b / (a + b) : 0.0;
        }
    }

    double operator()(double u) const {
        const std::size_t k = interval_of(_x, u);
        const double hk = _h[k];
        const double t = (u - _x[k]) / hk;
        const double t2 = t * t;
        const double t3 = t2 * t;
        const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
        const double h10 = t3 - 2.0 * t2 + t;
        const double h01 = -2.0 * t3 + 3.0 * t2;
        const double h11 = t3 - t2;
        return h00 * _y[k] + h10 * hk * _d[k] + h01 * _y[k + 1] + h11 * hk * _d[k + 1];
    }

private:
    std::span<const double> _x;
    std::span<const double> _y;
    std::vector<double> _h;
    std::vector<double> _d;
};

}  // namespace

double norm_pdf(double x) { return INV_SQRT_2PI * std::exp(-0.5 * x * x); }

std::vector<double> norm_pdf(std::span<const double> x) {
    std::vector<double> out(x.size());
    std::transform(x.begin(), x.end(), out.begin(), [](double v) { return norm_pdf(v); });
    return out;
}

std::vector<double> cubic_interp(std::span<const double> x, std::span<const double> y,
                                 std::span<const double> x_new) {
    const std::size_t n = x.size();
    if (n < 2) return std::vector<double>(x_new.size(), y.empty() ? 0.0 : y[0]);
    if (y.size() != n) throw std::invalid_argument("cubic_interp: x and y differ in length");
    std::vector<double> out(x_new.size());
    if (n == 2) {
        std::transform(x_new.begin(), x_new.end(), out.begin(), [&](double u) { return linear2(x, y, u); });
        return out;
    }
    const Hermite curve(x, y);
    std::transform(x_new.begin(), x_new.end(), out.begin(), [&](double u) { return curve(u); });
    return out;
}

double cubic_interp(std::span<const double> x, std::span<const double> y, double x_new) {
    return cubic_interp(x, y, std::span<const double>(&x_new, 1)).front();
}

double gap_threshold(std::span<const double> epochs) {
    constexpr double LOW = 90.0;
    constexpr double HIGH = 600.0;
    if (epochs.size() < 2) return LOW;
    std::vector<double> diffs(epochs.size() - 1);
    bool has_nan = false;
    for (std::size_t i = 0; i + 1 < epochs.size(); ++i) {
        diffs[i] = epochs[i + 1] - epochs[i];
        has_nan = has_nan || std::isnan(diffs[i]);
    }
    // A median over a step that is not a number is not a number; it then clamps to the top.
    if (has_nan) return HIGH;
    const std::size_t mid = diffs.size() / 2;
    std::nth_element(diffs.begin(), diffs.begin() + static_cast<std::ptrdiff_t>(mid), diffs.end());
    double median = diffs[mid];
    if (diffs.size() % 2 == 0) {
        const double lower = *std::max_element(diffs.begin(), diffs.begin() + static_cast<std::ptrdiff_t>(mid));
        median = (lower + median) / 2.0;
    }
    const double m3 = 3.0 * median;
    if (std::isnan(m3)) return HIGH;  // inf + -inf halves
    return std::max(LOW, std::min(HIGH, m3));
}

}  // namespace pelko
