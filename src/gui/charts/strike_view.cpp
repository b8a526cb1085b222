// Shared strike window: ladder, camera and windows per strike count.
#include "gui/charts/strike_view.h"

#include <algorithm>
#include <cmath>
#include <QSignalBlocker>

#include "gui/charts/finite_sort.h"
#include "gui/charts/strike_axis.h"
#include "gui/ui_constants.h"

namespace pelko {

StrikeView::StrikeView(QObject* parent) : QObject(parent), _anim(new QVariantAnimation(this)) {
    _anim->setDuration(CAMERA_PAN_DURATION_MS);
    _anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(_anim, &QVariantAnimation::valueChanged, this, &StrikeView::_on_pan);
}

void StrikeView::_stop_pan() {
    const QSignalBlocker block(_anim);
    _anim->stop();
}

void StrikeView::update(const StrikeFrame& frame) {
    const double step = frame.step && std::isfinite(*frame.step) && *frame.step > 0.0 ? *frame.step : DEFAULT_STEP;
    if (frame.session != _session || step != _step) {
        _stop_pan();
        _center.reset();
        _target.reset();
        _session = frame.session;
        _step = step;
        _forget_halves();
    }
    // Non-finite strikes never reach the sort; duplicates are kept.
    std::vector<double> ladder = sorted_finite(frame.ladder);
    bool retarget = false;
    if (ladder != _ladder) {
        _ladder = std::move(ladder);
        _forget_halves();
        retarget = true;
    }
    if (frame.spot && std::isfinite(*frame.spot) && *frame.spot > 0.0) {
        const double spot = *frame.spot;
        const double snapped = std::nearbyint(spot / _step) * _step;
        if (!_target) {
            _target = _center = snapped;
            retarget = true;
        } else if (std::abs(spot - *_target) > half(frame.count) * CAMERA_DEADZONE_RATIO) {
            _target = snapped;
            retarget = true;
            _stop_pan();
            if (frame.history || !_center) {
                _center = snapped;
            } else {
                // Start and end values are set, and the pan started, with the animation's signals
                // blocked: setting them makes it report transient values, and the first moved
                // must follow this call's retargeted.
                const QSignalBlocker block(_anim);
                _anim->setStartValue(*_center);
                _anim->setEndValue(snapped);
                _anim->start();
            }
        }
    }
    if (retarget) {
        _forget_halves();
        emit retargeted();
    }
}

void StrikeView::reset() {
    _stop_pan();
    const bool had_target = _target.has_value();
    _center.reset();
    _target.reset();
    _ladder.clear();
    _forget_halves();
    if (had_target) emit retargeted();
}

double StrikeView::half(int count) {
    // Heatmaps sharing the view may paint on two threads at once.
    const std::lock_guard lk(_halves_lock);
    if (const auto it = _halves.find(count); it != _halves.end()) return it->second;
    const double h = StrikeAxis::window_half_height(_ladder, _target.value_or(0.0), count, _step);
    _halves.emplace(count, h);
    return h;
}

void StrikeView::_forget_halves() {
    const std::lock_guard lk(_halves_lock);
    _halves.clear();
}

std::optional<StrikeWindow> StrikeView::window(int count) {
    if (!_center) return std::nullopt;
    const double h = half(count);
    return StrikeWindow{*_center - h, *_center + h};
}

std::optional<StrikeWindow> StrikeView::destination(int count) {
    if (!_target) return std::nullopt;
    const double h = half(count);
    return StrikeWindow{*_target - h, *_target + h};
}

void StrikeView::_on_pan(const QVariant& value) {
    // Only a running pan moves the centre; the last step rests exactly on the target.
    if (_anim->state() != QAbstractAnimation::Running || !_target) return;
    const bool last = _anim->currentTime() >= _anim->duration();
    _center = last ? *_target : value.toDouble();
    emit moved();
}

}  // namespace pelko
