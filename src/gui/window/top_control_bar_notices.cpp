// The home button's notices (one accent dot for every active source), the heartbeat glow around
// its logo once an update is available, and the bar's theme pass for the looks the application
// style sheet cannot drive.
#include <exception>

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QToolButton>
#include <QVariantAnimation>

#include "core/logger.h"
#include "gui/theme/qss_color.h"
#include "gui/theme/theme_manager.h"
#include "gui/window/top_control_bar.h"

namespace pelko {

namespace {

Logger bar_log() { return get_logger("gui.top_control_bar"); }

// Two linear beats in the first 40 % of the cycle, then rest.
double heartbeat(double t) {
    // Takes the cycle position from 0 to 1 and returns the glow strength from 0 to 1. For example
    // 0.05 gives 0.5 on the first rise, 0.1 gives the peak of 1, 0.2 is back to 0, and 0.3 is the
    // second peak. In the 3000 ms cycle set below, each ramp lasts 300 ms and the rest 1800 ms.
    if (t < 0.0) return 0.0;
    if (t < 0.1) return t / 0.1;
    if (t < 0.2) return 1.0 - (t - 0.1) / 0.1;
    if (t < 0.3) return (t - 0.2) / 0.1;
    if (t < 0.4) return 1.0 - (t - 0.3) / 0.1;
    return 0.0;
}

}  // namespace

void TopControlBar::notify(const std::string& source, bool active) {
    // Sources are kept in a set, so repeating a call for the same source changes nothing, and the
    // dot goes only when the last active source is withdrawn.
    if (active)
        _notif_sources.insert(source);
    else
        _notif_sources.erase(source);
    _sync_notif_badge();
}

void TopControlBar::_sync_notif_badge() {
    const bool want = !_notif_sources.empty();
    if (want && !_notif_badge) {
        auto* badge = new QWidget(_main_button);
        badge->setFixedSize(NOTIF_DOT, NOTIF_DOT);
        _style_notif_badge(badge);
        // Top right corner, 3 px in from both edges: on a 40 px button the dot sits at x = 31.
        badge->move(_main_button->width() - NOTIF_DOT - 3, 3);
        badge->show();
        _notif_badge = badge;
    } else if (!want && _notif_badge) {
        _notif_badge->deleteLater();
        // Cleared at once because the deletion comes later; a notice raised in between then builds
        // a new dot and does not count on the dying one.
        _notif_badge = nullptr;
    }
}

void TopControlBar::_style_notif_badge(QWidget* badge) {
    badge->setStyleSheet(QString::fromStdString("QWidget { background-color: " + qss_color(get_theme_color("accent")) +
                                                "; border-radius: " + std::to_string(NOTIF_DOT / 2) + "px; }"));
}

void TopControlBar::start_update_pulse() {
    // A second call while the animation lives does nothing, so there is one glow and one timer.
    if (_pulse_anim) return;
    if (!_icon_label) return;  // text fallback: no logo to glow around, and no dot either
    _pulse_accent = QColor(QString::fromStdString(get_theme_color("accent")));
    notify("update", true);
    auto* glow = new QGraphicsDropShadowEffect(_icon_label);
    glow->setOffset(0, 0);
    glow->setBlurRadius(0);
    glow->setColor(QColor(_pulse_accent.red(), _pulse_accent.green(), _pulse_accent.blue(), 0));
    // The label takes ownership of the effect, hence the guarded pointer that each tick checks.
    _icon_label->setGraphicsEffect(glow);
    _pulse_glow = glow;
    auto* anim = new QVariantAnimation(_icon_label);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(3000);
    anim->setLoopCount(-1);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { _on_pulse_tick(v.toDouble()); });
    _pulse_anim = anim;
    anim->start();
}

void TopControlBar::_on_pulse_tick(double t) {
    if (!_pulse_glow) return;
    const double intensity = heartbeat(t);
    _pulse_glow->setColor(
        QColor(_pulse_accent.red(), _pulse_accent.green(), _pulse_accent.blue(), static_cast<int>(255 * intensity)));
    // At half strength the alpha is 127 and the radius 30. At rest the radius stays 10, but alpha
    // 0 hides the glow.
    _pulse_glow->setBlurRadius(10 + static_cast<int>(40 * intensity));
}

void TopControlBar::_refresh_update_indicator_colors() {
    if (_pulse_glow) {
        try {
            const QColor accent(QString::fromStdString(get_theme_color("accent")));
            // Only a readable colour replaces the old one. The glow itself is not touched here;
            // the next tick paints with the new accent.
            if (accent.isValid()) _pulse_accent = accent;
        } catch (const std::exception&) {
            // The old colour stays.
        }
    }
    if (_notif_badge) _style_notif_badge(_notif_badge);
}

void TopControlBar::_apply_theme() {
    // A theme pass that comes before the slider labels exist has nothing to restyle.
    if (!_strike_range_value_label) return;
    try {
        if (_link_range_btn) set_range_sliders_enabled(get_link_range());
        _refresh_update_indicator_colors();
        // Runs last, so an exception in a step above skips it and the pills keep their cached
        // colours until the next pass.
        _apply_all_pinned_styles();
    } catch (const std::exception& e) {
        bar_log()->error("Failed to apply theme: {}", e.what());
    }
}

}  // namespace pelko
