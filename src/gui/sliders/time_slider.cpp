#include "gui/sliders/time_slider.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <exception>
#include <set>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>

#include "gui/fonts.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/theme/color_math.h"
#include "gui/theme/control_styles.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "core/logger.h"

namespace pelko {
namespace {

constexpr const char* NO_TIME = "--:--:--";
constexpr const char* PLAY_TIP = "Play history (autoplay)";

std::string clock_css(const std::string& color) {
    std::string css;
    if (!color.empty()) css += "color: " + color + "; ";
    return css + "font-family: " + std::string(FONT_FAMILY_CSS) +
           "; font-weight: bold; font-size: 14px; border: none; background: transparent;";
}

// A 16 x 16 icon of shapes filled in one colour, antialiased, without outline.
template <class Draw>
QIcon filled_icon(const std::string& color_hex, Draw draw) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(QString::fromStdString(color_hex)));
    p.setPen(Qt::NoPen);
    draw(p);
    p.end();
    return QIcon(pm);
}

}  // namespace

QString format_clock(const SliderTimestamp& stamp) {
    const std::time_t secs = static_cast<std::time_t>(stamp.time.unix_seconds());
    std::tm fields{};
    if (stamp.has_zone)
        localtime_r(&secs, &fields);
    else
        gmtime_r(&secs, &fields);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &fields);
    return QString::fromLatin1(buf);
}

TimeSlider::ModeLook TimeSlider::mode_look(bool live, bool connected, bool has_data) {
    constexpr const char* RETURN_TIP = "Go Live (return to current data)";
    constexpr const char* NEEDS_TIP = "Go Live (requires API connection)";
    if (live) {
        if (connected) return {"LIVE", "accent_success", false, "accent_danger", nullptr};
        return {"LIVE", "disabled_item", false, "disabled_item", nullptr};
    }
    const char* text = has_data ? "HISTORY" : "NO DATA";
    const char* token = has_data ? "accent_history" : "accent_warning";
    if (connected) return {text, token, true, "accent_danger", RETURN_TIP};
    return {text, token, false, "disabled_item", NEEDS_TIP};
}

TimeSlider::TimeSlider() : QFrame(nullptr) {
    _play_timer.setInterval(_play_speeds[0]);
    connect(&_play_timer, &QTimer::timeout, this, &TimeSlider::_on_play_tick);
    init_ui();
}

void TimeSlider::init_ui() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(COMPONENT_GAP, COMPONENT_GAP, COMPONENT_GAP, COMPONENT_GAP);
    layout->setSpacing(15);

    mode_label = new QLabel(QStringLiteral("LIVE"));
    mode_label->setFixedWidth(65);
    mode_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(mode_label);

    slider = new WheelSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("time_slider_scrubber"));
    slider->setFixedHeight(20);
    slider->setCursor(Qt::PointingHandCursor);
    slider->setAttribute(Qt::WA_NoSystemBackground);
    connect(slider, &QSlider::sliderPressed, this, &TimeSlider::on_slider_pressed);
    connect(slider, &QSlider::sliderReleased, this, &TimeSlider::on_slider_released);
    connect(slider, &QSlider::valueChanged, this, &TimeSlider::on_slider_changed);
    connect(slider, &QAbstractSlider::actionTriggered, this, &TimeSlider::_on_slider_action);
    layout->addWidget(slider);

    play_button = new QPushButton();
    play_button->setFixedSize(30, 24);
    play_button->setIconSize(QSize(12, 12));
    play_button->setIcon(_create_play_icon());
    play_button->setObjectName(QStringLiteral("play_button"));
    play_button->setToolTip(QString::fromLatin1(PLAY_TIP));
    play_button->setCursor(Qt::PointingHandCursor);
    connect(play_button, &QPushButton::clicked, this, &TimeSlider::_on_play_toggle);
    layout->addWidget(play_button);

    speed_label = new QPushButton(QStringLiteral("1x"));
    speed_label->setFixedSize(28, 24);
    speed_label->setObjectName(QStringLiteral("speed_label"));
    speed_label->setToolTip(QStringLiteral("Playback speed (click to cycle)"));
    speed_label->setCursor(Qt::PointingHandCursor);
    connect(speed_label, &QPushButton::clicked, this, &TimeSlider::_on_speed_cycle);
    layout->addWidget(speed_label);

    go_live_button = new QPushButton();
    go_live_button->setFixedSize(30, 24);
    go_live_button->setIconSize(QSize(12, 12));
    go_live_button->setObjectName(QStringLiteral("go_live_button"));
    go_live_button->setToolTip(QStringLiteral("Go Live"));
    go_live_button->setCursor(Qt::PointingHandCursor);
    connect(go_live_button, &QPushButton::clicked, this, &TimeSlider::go_live);
    go_live_button->setProperty("role", QStringLiteral("neutral"));
    layout->addWidget(go_live_button);

    current_time_label = new QLabel(QString::fromLatin1(NO_TIME));
    current_time_label->setObjectName(QStringLiteral("time_slider_clock"));
    current_time_label->setFixedWidth(80);
    current_time_label->setAlignment(Qt::AlignCenter);
    current_time_label->setStyleSheet(QString::fromStdString(clock_css({})));
    layout->addWidget(current_time_label);

    // The timeline keys (Home, End, the arrows) belong to the scrubber: a click on a button of
    // the bar leaves the keyboard focus where it was, and focus given to the bar goes to the
    // scrubber.
    for (QPushButton* b : {play_button, speed_label, go_live_button}) b->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(slider);

    _update_ui_state();
    connect_theme_listener(this, "TimeSlider", [this](const std::string&) { _apply_theme(); });
}

void TimeSlider::_update_ui_state() {
    const bool has_data = has_history_data();
    const std::tuple<bool, bool, bool, bool> key{is_live, is_connected, has_data, _is_playing};
    if (_last_ui_state_key == key) return;
    _last_ui_state_key = key;
    ++_ui_restyles;

    play_button->setEnabled(has_data);
    speed_label->setEnabled(has_data);
    play_button->setIcon(_is_playing ? _create_pause_icon() : _create_play_icon());

    const ModeLook look = mode_look(is_live, is_connected, has_data);
    const std::string mode_color = get_theme_color(look.mode_token);
    mode_label->setText(QString::fromLatin1(look.badge_text));
    // The badge ink follows its fill, so the text stays readable on every mode colour and theme.
    mode_label->setStyleSheet(QString::fromStdString("background-color: " + mode_color + "; color: " +
                                                     on_color(mode_color) +
                                                     "; font-weight: bold; border-radius: 3px; padding: 2px;"));
    go_live_button->setEnabled(look.go_live_enabled);
    go_live_button->setIcon(_create_dot_icon(get_theme_color(look.dot_token)));
    if (look.go_live_tooltip) go_live_button->setToolTip(QString::fromLatin1(look.go_live_tooltip));

    _apply_slider_style(mode_color);
    // The greyed mode colour is too faint for text on the bar's ground; the clock reads in the
    // secondary text colour then.
    _clock_color = std::string_view(look.mode_token) == "disabled_item" ? get_theme_color("text_secondary") : mode_color;
    current_time_label->setStyleSheet(QString::fromStdString(clock_css(_clock_color)));
}

void TimeSlider::_apply_theme() {
    if (!slider || !mode_label) return;
    try {
        _last_ui_state_key.reset();
        _update_ui_state();
    } catch (const std::exception& e) {
        get_logger("gui.time_slider")->error("Failed to apply theme to TimeSlider: {}", e.what());
    }
}

QIcon TimeSlider::_create_dot_icon(const std::string& color_hex) {
    return filled_icon(color_hex, [](QPainter& p) { p.drawEllipse(2, 2, 12, 12); });
}

QIcon TimeSlider::_create_play_icon() {
    return filled_icon(get_theme_color("text_primary"), [](QPainter& p) {
        const QPointF tri[3] = {{4, 2}, {13, 8}, {4, 14}};
        p.drawPolygon(tri, 3);
    });
}

QIcon TimeSlider::_create_pause_icon() {
    return filled_icon(get_theme_color("text_primary"), [](QPainter& p) {
        p.drawRoundedRect(QRectF(3, 2, 4, 12), 1, 1);
        p.drawRoundedRect(QRectF(9, 2, 4, 12), 1, 1);
    });
}

void TimeSlider::_apply_slider_style(const std::string& accent_color) {
    slider->setStyleSheet(QString::fromStdString(slider_qss(accent_color, nullptr, true)));
}

// ---------------------------------------------------------------------------------------------
// Scrubber

void TimeSlider::on_slider_pressed() {
    is_dragging = true;
    stop_playback();
}

void TimeSlider::on_slider_released() {
    is_dragging = false;
    emit slider_released();
}

void TimeSlider::on_slider_changed(int position) {
    if (position < 0 || timestamps.empty() || static_cast<std::size_t>(position) >= timestamps.size()) return;
    const bool at_end = position == slider->maximum();
    // Off the live end the clock shows the position's own time, earlier or not.
    if (is_live && !at_end) _live_clock.reset();
    _show_clock(timestamps[static_cast<std::size_t>(position)]);
    if (is_live && !at_end) {
        is_live = false;
        _update_ui_state();
        emit live_mode_toggled(false);
    }
    emit position_changed(position);
}

void TimeSlider::_on_slider_action(int action) {
    const bool forward = action == QAbstractSlider::SliderSingleStepAdd ||
                         action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderToMaximum;
    if (!forward || is_live || timestamps.empty()) return;
    // The value is still the one before the key. End means the last row of the file as it is now,
    // from anywhere; the other keys step by the timeline, and only the last position looks first.
    if (action != QAbstractSlider::SliderToMaximum && slider->value() < slider->maximum()) return;
    const std::uint64_t lists = _lists_taken;
    emit step_past_end();
    if (_lists_taken == lists) return;
    // The file had changed: the handle stands on the row it stood on in the timeline read again,
    // and the key moves on from there.
    const int from = slider->value();
    int to = slider->maximum();
    if (action == QAbstractSlider::SliderSingleStepAdd) to = std::min(to, from + slider->singleStep());
    if (action == QAbstractSlider::SliderPageStepAdd) to = std::min(to, from + slider->pageStep());
    if (to == from) {
        // Nothing came after it: the step shows the row it stands on, from the day read again.
        emit position_changed(from);
        return;
    }
    slider->setSliderPosition(to);
}

void TimeSlider::go_live() {
    stop_playback();
    if (slider->maximum() <= 0) return;
    slider->setValue(slider->maximum());
    if (!is_live) {
        is_live = true;
        _update_ui_state();
        emit live_mode_toggled(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Autoplay

void TimeSlider::_on_play_toggle() {
    if (_is_playing)
        stop_playback();
    else
        _start_playback();
}

void TimeSlider::_start_playback() {
    if (!has_history_data()) return;
    if (is_live) {
        is_live = false;
        _last_ui_state_key.reset();
        _update_ui_state();
        emit live_mode_toggled(false);
        slider->setValue(0);
    }
    if (slider->value() >= slider->maximum()) slider->setValue(0);
    _is_playing = true;
    play_button->setIcon(_create_pause_icon());
    play_button->setToolTip(QStringLiteral("Pause autoplay"));
    _play_timer.setInterval(_play_speeds[static_cast<std::size_t>(_current_speed_index)]);
    _play_timer.start();
}

void TimeSlider::stop_playback() {
    if (!_is_playing) return;
    _is_playing = false;
    _processing_tick = false;
    _play_timer.stop();
    play_button->setIcon(_create_play_icon());
    play_button->setToolTip(QString::fromLatin1(PLAY_TIP));
}

void TimeSlider::_on_play_tick() {
    if (_processing_tick) return;
    const int current = slider->value();
    if (current >= slider->maximum()) {
        stop_playback();
        return;
    }
    _processing_tick = true;
    slider->setValue(current + 1);
    // Bound to the bar: a bar closed in the meantime never receives it.
    QTimer::singleShot(0, this, &TimeSlider::_clear_processing_flag);
}

void TimeSlider::_clear_processing_flag() { _processing_tick = false; }

void TimeSlider::_on_speed_cycle() {
    _current_speed_index = (_current_speed_index + 1) % static_cast<int>(_play_speeds.size());
    speed_label->setText(QString::fromLatin1(_speed_labels[static_cast<std::size_t>(_current_speed_index)]));
    if (_is_playing) _play_timer.setInterval(_play_speeds[static_cast<std::size_t>(_current_speed_index)]);
}

// ---------------------------------------------------------------------------------------------
// Feed from the owner

void TimeSlider::update_timestamps(std::vector<SliderTimestamp> stamps, std::optional<int> standing) {
    ++_lists_taken;
    const bool had_data = has_history_data();
    // The live clock never steps back within one timeline; a new one (no row standing in it, as
    // after a switch) starts its own, so a frame earlier than the old timeline's shows its time.
    if (!standing) _live_clock.reset();
    timestamps = std::move(stamps);
    if (timestamps.empty()) {
        slider->setMaximum(0);
        _live_clock.reset();
        current_time_label->setText(QString::fromLatin1(NO_TIME));
        if (had_data) {
            _last_ui_state_key.reset();
            _update_ui_state();
        }
        return;
    }
    const int last = static_cast<int>(timestamps.size()) - 1;
    if (standing && !is_live) {
        // The history view stays on its row: one quiet move of the handle, the owner draws it.
        const int at = std::clamp(*standing, 0, last);
        {
            const QSignalBlocker quiet(slider);
            slider->setMaximum(last);
            slider->setValue(at);
        }
        _show_clock(timestamps[static_cast<std::size_t>(at)]);
        if (had_data != has_history_data()) {
            _last_ui_state_key.reset();
            _update_ui_state();
        }
        return;
    }
    slider->setMaximum(last);
    if (!had_data) {
        _last_ui_state_key.reset();
        _update_ui_state();
    }
    slider->setValue(last);
    // A handle already on the last position does not move: the clock is shown here.
    if (is_live || !standing) _show_clock(timestamps.back());
}

void TimeSlider::append_live_timestamp(SliderTimestamp stamp) {
    timestamps.push_back(stamp);
    const int last = static_cast<int>(timestamps.size()) - 1;
    slider->setMaximum(last);
    slider->setValue(last);
}

int position_after_drop(int position, const std::vector<int>& dropped) {
    // Every entry that went at or before the position moves it back by one.
    const auto gone = std::upper_bound(dropped.begin(), dropped.end(), position) - dropped.begin();
    return std::max(0, position - static_cast<int>(gone));
}

std::vector<int> TimeSlider::drop_timestamps(const std::vector<UtcTime>& instants) {
    std::vector<int> dropped;
    if (instants.empty() || timestamps.empty()) return dropped;
    std::multiset<std::int64_t> pending;
    for (UtcTime t : instants) pending.insert(t.us);
    std::vector<SliderTimestamp> kept;
    kept.reserve(timestamps.size());
    for (std::size_t i = 0; i < timestamps.size(); ++i) {
        const auto it = pending.find(timestamps[i].time.us);
        if (it == pending.end()) {
            kept.push_back(timestamps[i]);
            continue;
        }
        pending.erase(it);
        dropped.push_back(static_cast<int>(i));
    }
    if (dropped.empty()) return dropped;
    const bool had_data = has_history_data();
    const int value = position_after_drop(slider->value(), dropped);
    timestamps = std::move(kept);
    const int last = std::max(0, static_cast<int>(timestamps.size()) - 1);
    {
        const QSignalBlocker quiet(slider);
        // The handle moves before the range shrinks, so it is never clamped onto another entry.
        slider->setValue(value);
        slider->setMaximum(last);
    }
    if (timestamps.empty()) {
        _live_clock.reset();
        current_time_label->setText(QString::fromLatin1(NO_TIME));
    } else if (!is_live) {
        _show_clock(timestamps[static_cast<std::size_t>(slider->value())]);
    }
    if (had_data != has_history_data()) {
        _last_ui_state_key.reset();
        _update_ui_state();
    }
    return dropped;
}

void TimeSlider::update_live_clock(SliderTimestamp stamp) {
    if (!is_live) return;
    _show_clock(stamp);
}

void TimeSlider::_show_clock(const SliderTimestamp& stamp) {
    // Live, the clock tells the newest moment seen: a timeline read again whose newest row is
    // older than the frame on screen leaves it as it is.
    if (is_live && _live_clock && stamp.time < *_live_clock) return;
    if (is_live) {
        _live_clock = stamp.time;
    } else {
        _live_clock.reset();
    }
    current_time_label->setText(format_clock(stamp));
}

void TimeSlider::set_connection_status(bool connected) {
    is_connected = connected;
    _update_ui_state();
}

void TimeSlider::set_live_mode(bool live) {
    if (live == is_live) return;
    if (live) stop_playback();
    is_live = live;
    _update_ui_state();
    emit live_mode_toggled(live);
}

bool TimeSlider::is_at_latest_position() const {
    const int max = slider->maximum();
    if (max == 0) return true;
    return slider->value() >= max - 1;
}

bool TimeSlider::has_history_data() const { return !timestamps.empty() && slider->maximum() > 0; }

}  // namespace pelko
