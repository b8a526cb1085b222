#pragma once
// The one strike window every strike chart draws, so side-by-side charts put a strike on the same
// pixel row and slide at the same moment. It owns the ladder (the live strike chain), the camera
// (a target centre snapped to the strike step, moved only when spot leaves a deadzone of
// CAMERA_DEADZONE_RATIO of the window's half-height; animated live, snapped while replaying) and
// the window of a strike count around the displayed centre. Charts read windows; they never
// compute them.
//
// Signals: retargeted() on every change of the destination (a snap emits it and no moved),
// moved() once per animation step of a pan, always after the retargeted of that pan.
//
// GUI thread only; update, reset and the window queries run in the display step and in paints.

#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QVariantAnimation>

namespace pelko {

namespace detail {
struct StrikeViewProbe;
}

// The data session a camera belongs to: a new day file, instrument or feed family starts afresh.
struct StrikeSession {
    std::string data_session;
    std::string index_symbol;
    bool precomputed = false;
    bool operator==(const StrikeSession&) const = default;
};

// One display step's inputs, named at every call.
struct StrikeFrame {
    std::optional<double> spot = std::nullopt;
    std::span<const double> ladder = {};  // the strike chain; empty: none
    std::optional<double> step = {};  // missing, zero, negative or NaN: 5.0
    int count = 40;                  // the linked strike count; sizes the deadzone
    bool history = false;            // replaying: recentres snap instead of panning
    std::optional<StrikeSession> session = std::nullopt;
};

using StrikeWindow = std::pair<double, double>;  // (low, high) in price units

class StrikeView final : public QObject {
    Q_OBJECT

public:
    static constexpr double DEFAULT_STEP = 5.0;

    explicit StrikeView(QObject* parent = nullptr);

    // Follows one frame.
    void update(const StrikeFrame& frame);
    // Forgets the camera and the ladder; the next update snaps to spot.
    void reset();

    // Half-height of a count-strike window sized around the target (cached per count).
    double half(int count);
    // The window a count-strike chart shows now, around the displayed centre; none while empty.
    std::optional<StrikeWindow> window(int count);
    // The window being headed to, around the target; none while empty.
    std::optional<StrikeWindow> destination(int count);

    std::optional<double> center() const { return _center; }
    std::optional<double> target() const { return _target; }
    double step() const { return _step; }
    bool panning() const { return _anim->state() == QAbstractAnimation::Running; }
    const std::vector<double>& ladder() const { return _ladder; }

signals:
    void moved();
    void retargeted();

private:
    friend struct detail::StrikeViewProbe;

    // The pan animation (a child of the view).
    QVariantAnimation* const _anim;

    void _on_pan(const QVariant& value);
    void _stop_pan();
    void _forget_halves();

    std::optional<double> _center;
    std::optional<double> _target;
    std::vector<double> _ladder;
    double _step = DEFAULT_STEP;
    std::optional<StrikeSession> _session;
    // Read by heatmaps' backdrop paints, which may run side by side: under the lock.
    std::mutex _halves_lock;
    std::map<int, double> _halves;
};

}  // namespace pelko
