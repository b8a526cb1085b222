// The top bar's controls group: the strike-range, time-window and update-rate slider blocks, the
// link and crosshair-sync toggles, and the bounds the main window sets on them. Each slider takes
// its saved value before its signals are connected, so building emits nothing.
#include <algorithm>
#include <exception>
#include <filesystem>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QSignalBlocker>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "core/logger.h"
#include "core/resource_path.h"
#include "gui/sliders/refresh_rate_slider.h"
#include "gui/sliders/strike_range_slider.h"
#include "gui/sliders/time_window_slider.h"
#include "gui/theme/qss_color.h"
#include "gui/theme/theme_manager.h"
#include "gui/window/top_control_bar.h"

namespace pelko {

namespace {

Logger bar_log() { return get_logger("gui.top_control_bar"); }

QString q(const std::string& s) { return QString::fromStdString(s); }

// The saved strike count; the bar never writes it.
StrikeCount saved_strike_count() {
    // 40 is used in two cases: when there is no config manager yet, and as the default given to
    // the settings lookup.
    return StrikeCount{has_config_manager() ? config::APP_SETTINGS().value<int>("strike_range", 40) : 40};
}

// Plain text keeps Qt from reading a caption as markup, and the "role" property lets a style sheet
// tell captions from values.
QLabel* control_label(const char* text, const char* role, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", role);
    label->setFixedHeight(20);
    return label;
}

// A container of fixed width: the name and value labels centred above the slider.
QWidget* slider_block(int width, QLabel* name, QLabel* value, QWidget* slider, QWidget* container) {
    // The labels and the slider are made by the caller as children of this container, so the
    // function only arranges them. This width is a starting value that fit_slider_block may widen.
    container->setFixedWidth(width);
    container->setAttribute(Qt::WA_NoSystemBackground, true);
    auto* column = new QVBoxLayout(container);
    column->setSpacing(4);
    column->setContentsMargins(4, 0, 4, 0);
    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    top->setContentsMargins(0, 0, 0, 0);
    // Equal stretches on both sides keep the two labels centred as a pair while the value's text
    // changes length.
    top->addStretch();
    top->addWidget(name);
    top->addWidget(value);
    top->addStretch();
    column->addLayout(top);
    column->addWidget(slider);
    return container;
}

// The block's width: its base width, or wider when the caption beside the widest value it can
// show needs more in the font the style sheet gives, so a wider stand-in font never clips a caption.
void fit_slider_block(QWidget* container, int base, QLabel* name, QLabel* value, const QStringList& samples) {
    // Polishing applies the style before font() is read; an unpolished label could still report
    // its default font and the width would be measured wrongly.
    name->ensurePolished();
    value->ensurePolished();
    const QFontMetrics value_fm(value->font());
    int widest = 0;
    for (const QString& text : samples) widest = std::max(widest, value_fm.horizontalAdvance(text));
    const int caption = QFontMetrics(name->font()).horizontalAdvance(name->text());
    // Needs the layout that slider_block installs, so that function has to run first.
    const QMargins m = container->layout()->contentsMargins();
    constexpr int caption_gap = 8;  // the row's spacing between caption and value
    constexpr int slack = 4;        // the labels' own text margins
    // With base 160, margins of 4, a caption of 90 px and a widest value of 70 px, the sum is 4 +
    // 90 + 8 + 70 + 4 + 4 = 180, so the block becomes 180 wide. With 70 and 60 px the sum is 150
    // and the base of 160 stays.
    container->setFixedWidth(std::max(base, m.left() + caption + caption_gap + widest + slack + m.right()));
}

// Every text a slider's value label can show, one per position, the slider left where it was.
template <class Slider, class Text>
QStringList texts_over_range(Slider* slider, int lo, int hi, Text text) {
    // The sweep moves the real slider, and its valueChanged is already connected when the builders
    // call this. Without the blocker each step would run the bar's handler and announce a value
    // nobody chose.
    const QSignalBlocker quiet(slider);
    const int was = slider->value();
    const int old_max = slider->maximum();
    // setValue clamps to the maximum, so a `hi` above it would repeat the last text unless the
    // range is widened first.
    slider->setMaximum(std::max(old_max, hi));
    QStringList out;
    for (int v = lo; v <= hi; ++v) {
        slider->setValue(v);
        out << text();
    }
    // The old maximum goes back before the old value, which lay inside that range and so is
    // restored unclamped.
    slider->setMaximum(old_max);
    slider->setValue(was);
    return out;
}

QToolButton* toggle_button(const char* object_name, QWidget* parent) {
    auto* btn = new QToolButton(parent);
    btn->setObjectName(object_name);
    btn->setCheckable(true);
    btn->setCursor(Qt::PointingHandCursor);
    btn->setFixedSize(32, 32);
    return btn;
}

}  // namespace

// Builds the block without a parent; the labels and slider belong to the container and are
// destroyed with it. The slider works in positions, and strikes_of turns a position into the count
// shown.
QWidget* TopControlBar::_create_strike_range_slider() {
    auto* container = new QWidget();
    _strike_range_label = control_label("Strike Range:", "control-label", container);
    _strike_range_value_label = control_label("", "control-value", container);
    _strike_range_slider = new StrikeRangeSlider(container);
    // Holds the saved count's position within 1 to MAX_VALUE, so a stored 0 or an oversized number
    // still gives a usable start.
    const StrikePosition start{std::max(1, std::min(strike_range::MAX_VALUE, position_of(saved_strike_count()).value))};
    _strike_range_slider->setValue(start.value);
    // Reads the slider back, so it has to come after the value label exists and the start value is
    // set.
    _set_strike_value_text();
    connect(_strike_range_slider, &QSlider::valueChanged, this, &TopControlBar::_on_strike_range_changed);
    connect(_strike_range_slider, &QSlider::sliderReleased, this, &TopControlBar::_on_strike_range_released);
    // A wheel turn moves the slider without a press and release, so Qt sends no sliderReleased for
    // it; wheelScrolled leads to the same handler instead.
    connect(_strike_range_slider, &StrikeRangeSlider::wheelScrolled, this, &TopControlBar::_on_strike_range_released);
    QWidget* block = slider_block(160, _strike_range_label, _strike_range_value_label, _strike_range_slider, container);
    QStringList samples;
    // The width is fixed once, here, so the samples run to HARD_MAX_VALUE and not to the slider's
    // present maximum, which set_available_strikes can lead to change later. The texts come
    // straight from the position, so the slider need not move.
    for (int v = strike_range::MIN_VALUE; v <= strike_range::HARD_MAX_VALUE; ++v)
        samples << QString::number(strikes_of(StrikePosition{v}).value) + " strikes";
    fit_slider_block(block, 160, _strike_range_label, _strike_range_value_label, samples);
    return block;
}

// Follows the strike block's order, but the setting is in seconds and is converted to a slider
// position. The fallback of 0 seconds means the full day.
QWidget* TopControlBar::_create_time_window_slider() {
    auto* container = new QWidget();
    _time_window_label = control_label("Time Window:", "control-label", container);
    _time_window_value_label = control_label("", "control-value", container);
    _time_window_slider = new TimeWindowSlider(container);
    const int seconds = has_config_manager() ? config::APP_SETTINGS().value<int>("time_window_seconds", 0) : 0;
    _time_window_slider->setValue(time_window::seconds_to_position(seconds));
    _time_window_value_label->setText(_time_window_slider->get_display_label());
    connect(_time_window_slider, &QSlider::valueChanged, this, &TopControlBar::_on_time_window_changed);
    connect(_time_window_slider, &QSlider::sliderReleased, this, &TopControlBar::_on_time_window_released);
    connect(_time_window_slider, &TimeWindowSlider::wheelScrolled, this, &TopControlBar::_on_time_window_released);
    QWidget* block = slider_block(140, _time_window_label, _time_window_value_label, _time_window_slider, container);
    // The label text can only be had from the slider's current position, so the sweep moves it
    // through its whole range and back.
    fit_slider_block(block, 140, _time_window_label, _time_window_value_label,
                     texts_over_range(_time_window_slider, _time_window_slider->minimum(), _time_window_slider->maximum(),
                                      [this] { return _time_window_slider->get_display_label(); }));
    return block;
}

// Has no release handler, unlike the two range sliders: each value change is announced as it
// happens.
QWidget* TopControlBar::_create_refresh_rate_slider() {
    auto* container = new QWidget();
    _refresh_rate_label = control_label("Update Rate:", "control-label", container);
    _refresh_value_label = control_label("", "control-value", container);
    _refresh_slider = new RefreshRateSlider(container);
    _refresh_slider->setFixedHeight(20);
    const int interval = has_config_manager() ? config::REFRESH_SETTINGS().value<int>("default_interval_seconds", 1) : 1;
    _refresh_slider->set_value_seconds(interval);
    // Shows what the slider reports after taking the interval, not the saved number, so label and
    // slider agree.
    _refresh_value_label->setText(_format_refresh_value(_refresh_slider->get_value_seconds()));
    connect(_refresh_slider, &QSlider::valueChanged, this, &TopControlBar::_on_refresh_rate_changed);
    QWidget* block = slider_block(160, _refresh_rate_label, _refresh_value_label, _refresh_slider, container);
    fit_slider_block(block, 160, _refresh_rate_label, _refresh_value_label,
                     texts_over_range(_refresh_slider, _refresh_slider->minimum(), _refresh_slider->maximum(),
                                      [this] { return _format_refresh_value(_refresh_slider->get_value_seconds()); }));
    return block;
}

// Decodes the picture itself instead of giving QIcon the path, because QIcon reports no error. A
// missing file, an unreadable image or an exception leaves a reason in `failure`, which is logged,
// and the button falls back to the letter "L".
QToolButton* TopControlBar::_create_link_range_button() {
    QToolButton* btn = toggle_button("link_range_btn", this);
    std::string failure;
    try {
        const std::filesystem::path path = get_resource_path(LINK_ICON);
        const QString file = QString::fromStdString(path.string());
        QImageReader reader(file);
        const QImage image = std::filesystem::is_regular_file(path) ? reader.read() : QImage();
        if (!std::filesystem::is_regular_file(path))
            failure = "no file at " + path.string();
        else if (image.isNull())
            failure = reader.errorString().toStdString() + " (" + path.string() + ")";
        else {
            btn->setIcon(QIcon(QPixmap::fromImage(image)));
            btn->setIconSize(QSize(18, 18));
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        bar_log()->warn("[TOP_BAR] Failed to load link icon: {}", failure);
        btn->setText("L");
    }
    {
        const QSignalBlocker quiet(btn);
        btn->setChecked(true);
    }
    // `clicked` comes from a user's click and not from setChecked, so code that sets the state
    // does not run the handler.
    connect(btn, &QToolButton::clicked, this, &TopControlBar::_on_link_range_clicked);
    // The button is passed in because this function only returns it and does not set
    // _link_range_btn itself.
    _update_link_range_tooltip(btn);
    return btn;
}

QToolButton* TopControlBar::_create_crosshair_sync_button() {
    QToolButton* btn = toggle_button("crosshair_sync_btn", this);
    const std::filesystem::path path = get_resource_path(CROSSHAIR_ICON);
    // With an error code the file check does not throw: a failed lookup counts as no file and
    // gives the "Sync" text.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        btn->setIcon(QIcon(QString::fromStdString(path.string())));
        btn->setIconSize(QSize(18, 18));
    } else {
        btn->setText("Sync");
    }
    {
        const QSignalBlocker quiet(btn);
        btn->setChecked(true);
    }
    // `toggled` also fires when code changes the state, unlike the link button's `clicked`. It is
    // connected after the initial check, so the handler, which uses _crosshair_sync_btn, does not
    // run while the button is being built.
    connect(btn, &QToolButton::toggled, this, &TopControlBar::_on_crosshair_sync_toggled);
    _update_crosshair_sync_tooltip(btn);
    return btn;
}

void TopControlBar::_set_strike_value_text() {
    _strike_range_value_label->setText(
        QString::number(strikes_of(StrikePosition{_strike_range_slider->value()}).value) + " strikes");
}

// The label is updated before the signal goes out, so a listener finds the bar already consistent.
// The signal carries the position, not the strike count.
void TopControlBar::_on_strike_range_changed(int value) {
    _set_strike_value_text();
    emit strike_range_changed(StrikePosition{value});
}

// The argument is a slider position and is ignored; listeners get the seconds the slider maps it
// to.
void TopControlBar::_on_time_window_changed(int) {
    _time_window_value_label->setText(_time_window_slider->get_display_label());
    emit time_window_changed(_time_window_slider->get_seconds());
}

void TopControlBar::_on_refresh_rate_changed(int) {
    const int seconds = _refresh_slider->get_value_seconds();
    _refresh_value_label->setText(_format_refresh_value(seconds));
    emit refresh_rate_changed(seconds);
}

// The button has already flipped when `clicked` arrives, so the tooltip describes the new state.
// strike_range_released goes out for linking and unlinking alike, although no slider moved.
void TopControlBar::_on_link_range_clicked(bool checked) {
    _update_link_range_tooltip(_link_range_btn);
    set_range_sliders_enabled(checked);
    emit strike_range_released();
}

void TopControlBar::_on_crosshair_sync_toggled(bool checked) {
    _update_crosshair_sync_tooltip(_crosshair_sync_btn);
    emit crosshair_sync_toggled(checked);
}

void TopControlBar::_update_link_range_tooltip(QToolButton* btn) {
    btn->setToolTip(btn->isChecked() ? "Linked: strike range + time window synced across charts.\nClick to unlink."
                                     : "Unlinked: each chart zooms independently.\nClick to link.");
}

void TopControlBar::_update_crosshair_sync_tooltip(QToolButton* btn) {
    btn->setToolTip(btn->isChecked() ? "Crosshair sync on: hovering a chart marks the same moment\n"
                                       "on every other time chart.\nClick to turn off."
                                     : "Crosshair sync off: each chart shows its own crosshair.\nClick to turn on.");
}

// 0 gives "Streaming", 45 gives "45 sec" and 300 gives "5 min". Division is whole, so 90 would
// read "1 min".
QString TopControlBar::_format_refresh_value(int seconds) {
    if (seconds == 0) return "Streaming";
    if (seconds < 60) return QString::number(seconds) + " sec";
    return QString::number(seconds / 60) + " min";
}

StrikePosition TopControlBar::get_strike_range_value() const { return StrikePosition{_strike_range_slider->value()}; }

int TopControlBar::get_time_window_seconds() const { return _time_window_slider->get_seconds(); }

int TopControlBar::get_refresh_rate_seconds() const { return _refresh_slider->get_value_seconds(); }

bool TopControlBar::get_link_range() const { return _link_range_btn->isChecked(); }

bool TopControlBar::get_crosshair_sync() const { return _crosshair_sync_btn->isChecked(); }

// Affects the strike and time blocks only; the update rate stays usable. The null checks let it
// run before those widgets exist.
void TopControlBar::set_range_sliders_enabled(bool enabled) {
    const std::string grey = qss_color(get_theme_color("disabled_item"));
    for (QSlider* slider : {static_cast<QSlider*>(_strike_range_slider), static_cast<QSlider*>(_time_window_slider)})
        if (slider) slider->setEnabled(enabled);
    // An empty sheet removes the grey override, so the labels take their normal style again. The
    // grey is read from the theme on each call, so it stays as it was until the next one.
    const QString sheet =
        enabled ? QString() : q("QLabel { color: " + grey + "; font-weight: normal; background: transparent; }");
    for (QLabel* label : {_strike_range_label, _strike_range_value_label, _time_window_label, _time_window_value_label})
        if (label) {
            label->setEnabled(enabled);
            label->setStyleSheet(sheet);
        }
}

void TopControlBar::set_streaming_allowed(bool allowed) {
    if (!_refresh_slider) return;
    _refresh_slider->set_streaming_allowed(allowed);
    // Rewritten from the slider in case the new rule moved its value, without relying on
    // valueChanged to have fired.
    _refresh_value_label->setText(_format_refresh_value(_refresh_slider->get_value_seconds()));
}

void TopControlBar::set_recording_ceiling(int seconds) {
    if (!_refresh_slider) return;
    // The limit is applied before the label is read back; the tooltip then quotes the given
    // interval, so 60 shows as "1 min".
    _refresh_slider->set_max_seconds(seconds);
    _refresh_value_label->setText(_format_refresh_value(_refresh_slider->get_value_seconds()));
    _refresh_slider->setToolTip(
        QString::fromUtf8("How often the live display refreshes.\n"
                          "Faster than the recording interval is fine \u2014 it never changes what gets saved.\n"
                          "\n"
                          "Currently recording every ") +
        _format_refresh_value(seconds) +
        QString::fromUtf8(", so slower rates are unavailable:\n"
                          "the display can't lag behind the data, or points would arrive in batches.\n"
                          "Raise the recording interval (Settings \u2192 Recording) to unlock them."));
}

void TopControlBar::set_available_strikes(std::optional<int> count) {
    if (!_strike_range_slider) return;
    _strike_range_slider->set_available_strikes(count);
    // Starts from the saved preference, not the slider's present value, so a temporary shortage of
    // strikes is undone later. With a saved position of 4, a range of 1 to 3 puts the slider at 3,
    // and a later range of 1 to 10 brings it back to 4.
    const int s = position_of(saved_strike_count()).value;
    const int target = std::max(_strike_range_slider->minimum(), std::min(s, _strike_range_slider->maximum()));
    if (target != _strike_range_slider->value()) {
        // The preference itself did not change: nothing to announce or save.
        const QSignalBlocker quiet(_strike_range_slider);
        _strike_range_slider->setValue(target);
    }
    // Needed even after the move above, since the blocked signal does not reach the handler that
    // updates the text.
    _set_strike_value_text();
}

}  // namespace pelko
