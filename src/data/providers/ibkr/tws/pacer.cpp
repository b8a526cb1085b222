#include "data/providers/ibkr/tws/pacer.h"

#include <algorithm>

namespace pelko::tws {
namespace {

// A token computed as 0.999999999... is a whole one: rounding must not hold a message back for
// another turn after the wait this pacer gave for it.
constexpr double TOKEN_SLACK = 1e-9;
// A send counts in every window that holds its instant, both ends included, so a place it takes
// frees only just after one window has passed: this much after, far above any rounding error.
constexpr double WINDOW_GAP = 1e-6;  // seconds

}  // namespace

Pacer::Pacer(int max, int burst, double window)
    : _max(std::max(1, max)),
      _burst(std::clamp(burst, 1, _max)),
      _window(std::max(0.0, window)),
      _interval(_max > _burst ? _window / (_max - _burst) : 0.0),
      _tokens(_burst),
      _stamp(0.0) {}

double Pacer::tokens_at(double now) const {
    if (_interval <= 0.0) return _burst;
    return std::min<double>(_burst, _tokens + std::max(0.0, now - _stamp) / _interval);
}

void Pacer::forget_before(double now) {
    while (!_sent.empty() && _sent.front() + _window < now) _sent.pop_front();
}

bool Pacer::take(double now) {
    forget_before(now);
    if (static_cast<int>(_sent.size()) >= _max) return false;
    const double tokens = tokens_at(now);
    if (tokens < 1.0 - TOKEN_SLACK) return false;
    _tokens = std::max(0.0, tokens - 1.0);
    _stamp = now;
    _sent.push_back(now);
    return true;
}

double Pacer::wait(double now) const {
    double wait = 0.0;
    // The sends still inside the window; the oldest of them frees the next place.
    auto first = std::find_if(_sent.begin(), _sent.end(), [&](double t) { return t + _window >= now; });
    if (_sent.end() - first >= _max) wait = *first + _window - now + WINDOW_GAP;
    const double tokens = tokens_at(now);
    if (tokens < 1.0 - TOKEN_SLACK) wait = std::max(wait, (1.0 - tokens) * _interval);
    return std::max(0.0, wait);
}

void Pacer::refill(double now) {
    _tokens = _burst;
    _stamp = now;
}

}  // namespace pelko::tws
