/*
 * Lets a user choose a colour by dragging, typing a hex code or sampling the screen. The picker
 * holds hue, saturation, value and alpha as integers; an input handler changes those first,
 * redraws the parts that depend on them, then emits colorChanged, while setColor redraws without
 * emitting. The square and the strips are computed pixel by pixel as 32-bit words and turned into
 * pixmaps. The eyedropper is a separate top-level window that captures one screen before showing
 * itself, samples from that still picture and signals the colour back before it closes and deletes
 * itself.
 */
#include "gui/widgets/color_picker.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/theme/theme_manager.h"
#include "gui/widgets/icon_label.h"
#include "core/logger.h"
#include "core/resource_path.h"

namespace pelko {
namespace {

constexpr int EYEDROPPER_DELAY_MS = 150;
// Distance in widget pixels between the cursor and the nearest lens edge, used on whichever side
// of the cursor the lens lands.
constexpr int LENS_GAP = 20;

// Built on first use and returned by reference, so the setter and the overlay share one object.
// While it is empty the overlay uses the real cursor and the real screen capture.
std::optional<detail::EyedropperHooks>& hooks() {
    static std::optional<detail::EyedropperHooks> h;
    return h;
}

// One element of the conversion, in the single-precision arithmetic the images are defined by.
std::uint32_t hsv_word(int hue, float sat, float val) {
    // Takes hue in degrees, 0 to 359, with sat and val from 0 to 255. Hue 90 at full sat and val
    // gives sector 1 and f 0.5, so p is 0 and q is 0.5; red is q, green v and blue p, which makes
    // 0xFF7FFF00.
    const float s = sat / 255.0f;
    const float v = val / 255.0f;
    const int sector = hue / 60;
    // The fraction and its complement are worked out in double and narrowed separately; computing
    // 1 - ff in float instead could change the last bit and so a channel.
    const double f = hue / 60.0 - sector;
    const float ff = static_cast<float>(f);
    const float one_minus_f = static_cast<float>(1.0 - f);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * ff);
    const float t = v * (1.0f - s * one_minus_f);
    float r, g, b;
    switch (sector) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        // Sector 5, hues 300 to 359, lands here. A hue of 360 would give sector 6 and land here
        // too, so callers keep hue at 359 or less.
        default: r = v, g = p, b = q; break;
    }
    // Truncates rather than rounds: 0.5 becomes 127.5 and then 127.
    auto channel = [](float x) { return static_cast<std::uint32_t>(x * 255.0f); };
    return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// Wraps words (row-major, no padding) into an owning image and its pixmap, ratio 1.
QPixmap words_to_pixmap(const std::vector<std::uint32_t>& words, int w, int h) {
    // This image only borrows the vector's memory, and the row stride is exactly w * 4 bytes. The
    // copy on the next line gives the pixmap pixels of its own, so the words may be freed after
    // the call.
    QImage img(reinterpret_cast<const uchar*>(words.data()), w, h, w * 4, QImage::Format_ARGB32);
    return QPixmap::fromImage(img.copy());
}

// Draws straight into the pixmap it is given, so pass a copy of any cached background. The black
// outline inside the white one keeps the handle visible on both light and dark rows; at iy 0 or at
// the last row part of it is clipped.
void draw_strip_handle(QPixmap& pm, int iy) {
    QPainter p(&pm);
    const int w = pm.width();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255), 2));
    p.drawRect(0, iy - 2, w - 1, 4);
    p.setPen(QPen(QColor(0, 0, 0), 1));
    p.drawRect(1, iy - 1, w - 3, 2);
    p.end();
}

// Keeps a drag that leaves the widget on its nearest edge, so positions stay within 0 to n - 1. It
// needs n of at least 1.
int clamp_coord(int c, int n) { return std::clamp(c, 0, n - 1); }

Logger picker_log() { return get_logger("gui.color_picker"); }

}  // namespace

// Gives n evenly spaced values from a to b with both ends included; b may be below a. For 0, 255
// and n = 3 the step is 127.5 and the result is 0, 127.5, 255. One sample yields a alone, and zero
// or a negative n yields an empty vector.
std::vector<float> even_samples(double a, double b, int n) {
    std::vector<float> out(static_cast<std::size_t>(std::max(n, 0)));
    if (n == 1) out[0] = static_cast<float>(a);
    if (n < 2) return out;
    const double step = (b - a) / (n - 1);
    for (int i = 0; i < n - 1; ++i) out[i] = static_cast<float>(a + i * step);
    // Assigned directly so the last sample is exactly b, with no rounding left over from the
    // multiplied step.
    out[n - 1] = static_cast<float>(b);
    return out;
}

// Pairs the two arrays index by index under a single hue; if their lengths differ, the extra
// entries of the longer one are ignored.
std::vector<std::uint32_t> hsv_to_argb32(int hue, const std::vector<float>& sat_arr, const std::vector<float>& val_arr) {
    const std::size_t n = std::min(sat_arr.size(), val_arr.size());
    std::vector<std::uint32_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = hsv_word(hue, sat_arr[i], val_arr[i]);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Eyedropper overlay

namespace detail {

// Passing an empty optional brings back the real cursor and capture.
void set_eyedropper_hooks_for_testing(std::optional<EyedropperHooks> h) { hooks() = std::move(h); }

// It has no parent, so nothing else owns it: _finish schedules its deletion. Mouse tracking is
// needed for the lens to follow the cursor with no button held.
EyedropperOverlay::EyedropperOverlay() : QWidget(nullptr) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    _font = QFont(QStringLiteral("Segoe UI"), 9);
}

// The capture has to come before show, or the overlay would photograph itself. With no screen, or
// with a null capture, it finishes without ever being shown and emits nothing.
void EyedropperOverlay::start() {
    const QPoint cursor = hooks() && hooks()->cursor ? *hooks()->cursor : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(cursor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) {
        _finish();
        return;
    }
    // Geometry is in logical pixels while the capture is in device pixels; _dpr converts between
    // the two when sampling.
    const QRect geom = screen->geometry();
    _dpr = screen->devicePixelRatio();
    _screenshot = hooks() && hooks()->capture ? hooks()->capture(*screen) : screen->grabWindow(0);
    if (_screenshot.isNull()) {
        // A platform that cannot capture (most Wayland sessions): a pick would only report black.
        picker_log()->warn("[EYEDROPPER] The screen cannot be captured here; closed without picking a colour");
        _finish();
        return;
    }
    _img = _screenshot.toImage();
    // Seed from the pixel under the cursor, so a press before any move picks what it shows.
    _sample_at(cursor - geom.topLeft());
    setGeometry(geom);
    show();
    raise();
    activateWindow();
    // Keyboard focus is what lets Escape reach keyPressEvent.
    setFocus();
}

// Every way of closing ends here, and _closed makes a second call harmless. deleteLater leaves the
// object alive until control is back in the event loop, so a mouse or key handler can call this
// and still return normally.
void EyedropperOverlay::_finish() {
    if (_closed) return;
    _closed = true;
    hide();
    // The capture holds the whole screen: it lives no longer than the overlay is open.
    _screenshot = QPixmap();
    _img = QImage();
    deleteLater();
}

void EyedropperOverlay::_sample_at(QPoint pos) {
    _mouse_pos = pos;
    // Logical position to device pixel, truncated: x = 101 at ratio 1.5 gives 151. A point outside
    // the image still moves the lens but leaves the last colour in place.
    const int px = static_cast<int>(pos.x() * _dpr);
    const int py = static_cast<int>(pos.y() * _dpr);
    if (!_img.isNull() && px >= 0 && px < _img.width() && py >= 0 && py < _img.height())
        _current_color = _img.pixelColor(px, py);
}

// Places the lens below and to the right of the cursor, and flips each axis on its own when that
// side lacks room. The extra 24 pixels of height hold the swatch and hex text drawn under the
// lens, so the upward flip has to subtract them as well.
QPoint EyedropperOverlay::lens_origin() const {
    const int ld = LENS_DRAW;
    const int mx = _mouse_pos.x(), my = _mouse_pos.y();
    int lx = mx + LENS_GAP, ly = my + LENS_GAP;
    if (lx + ld + 4 > width()) lx = mx - ld - LENS_GAP;
    if (ly + ld + 24 > height()) ly = my - ld - LENS_GAP - 24;
    return {lx, ly};
}

void EyedropperOverlay::mouseMoveEvent(QMouseEvent* event) {
    _sample_at(event->position().toPoint());
    update();
}

// Any button closes the overlay, but only the left one reports a colour. The signal goes out
// before _finish, while the overlay is still open.
void EyedropperOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit colorPicked(_current_color);
    _finish();
}

void EyedropperOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) _finish();
}

void EyedropperOverlay::paintEvent(QPaintEvent*) {
    // _finish drops the capture, so a paint that arrives after it has nothing to draw.
    if (_screenshot.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int mx = _mouse_pos.x(), my = _mouse_pos.y();
    // cell is the width of one captured pixel once enlarged, and also the size of the marker drawn
    // at the lens centre. Fast transformation keeps those pixels as hard-edged blocks instead of
    // blending neighbours.
    const int ld = LENS_DRAW, half = LENS_PX / 2, cell = LENS_DRAW / LENS_PX;
    const int px = static_cast<int>(mx * _dpr), py = static_cast<int>(my * _dpr);
    const QImage lens = _img.copy(std::max(0, px - half), std::max(0, py - half), LENS_PX, LENS_PX)
                            .scaled(ld, ld, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QPoint origin = lens_origin();
    const int lx = origin.x(), ly = origin.y();
    const int label_y = ly + ld + 4, cx = lx + ld / 2, cy = ly + ld / 2;

    p.drawPixmap(0, 0, _screenshot);
    p.drawImage(QRect(lx, ly, ld, ld), lens);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255), 2));
    p.drawRect(lx - 1, ly - 1, ld + 2, ld + 2);
    p.setPen(QPen(QColor(0, 0, 0, 160), 1));
    p.drawRect(lx - 2, ly - 2, ld + 4, ld + 4);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    p.drawRect(cx - cell / 2, cy - cell / 2, cell, cell);
    p.fillRect(QRect(lx, label_y, 18, 18), _current_color);
    p.setPen(QPen(QColor(255, 255, 255), 1));
    p.drawRect(lx, label_y, 18, 18);
    const QString hex = _current_color.name().toUpper();
    p.setFont(_font);
    p.setPen(QColor(0, 0, 0, 200));
    p.drawText(QPoint(lx + 24, label_y + 14), hex);
    p.setPen(QColor(255, 255, 255));
    p.drawText(QPoint(lx + 24, label_y + 14), hex);
    // The four strokes stop 3 pixels short of the cursor position, leaving the sampled spot
    // uncovered.
    p.setPen(QPen(QColor(255, 255, 255, 180), 1));
    p.drawLine(mx - 10, my, mx - 3, my);
    p.drawLine(mx + 3, my, mx + 10, my);
    p.drawLine(mx, my - 10, mx, my - 3);
    p.drawLine(mx, my + 3, mx, my + 10);
    p.end();
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Picker

HSVColorPicker::HSVColorPicker(std::optional<QColor> initial_color, QWidget* parent, bool show_alpha)
    : QWidget(parent), _show_alpha(show_alpha), _color(initial_color ? *initial_color : QColor(255, 128, 0)) {
    // hsvHue returns -1 for greys, which have no hue; 0 keeps the value usable for the strips and
    // for fromHsv.
    _hue = std::max(0, _color.hsvHue());
    _sat = _color.hsvSaturation();
    _val = _color.value();
    _alpha = show_alpha ? _color.alpha() : 255;
    // The order matters: the widgets must exist before anything is rendered into them, and the hue
    // background must exist before _update_all, because the hue slider copies it.
    _init_ui();
    _render_hue_bg();
    _update_all();
}

void HSVColorPicker::_init_ui() {
    auto* root = new QVBoxLayout(this);
    root->setSpacing(6);
    root->setContentsMargins(0, 0, 0, 0);
    // The 12 covers the three 4-pixel gaps between the square and the three strips. The width
    // stays the same when the alpha strip is hidden.
    setFixedWidth(SQ_SIZE + 3 * SLIDER_W + 12);

    auto* top = new QHBoxLayout();
    top->setSpacing(4);
    // Builds one draggable area from a position handler and its drag flag. The first callback
    // raises the flag and applies the position, so a plain click already counts; the second
    // applies positions only while the flag is up; the third lowers it.
    auto make_label = [this](void (HSVColorPicker::*apply)(QPoint), bool HSVColorPicker::*flag) {
        auto* label = new detail::PickerLabel(
            [this, apply, flag](QMouseEvent* e) {
                this->*flag = true;
                (this->*apply)(e->position().toPoint());
            },
            [this, apply, flag](QMouseEvent* e) {
                if (this->*flag) (this->*apply)(e->position().toPoint());
            },
            [this, flag](QMouseEvent*) { this->*flag = false; });
        return label;
    };
    _sv_widget = make_label(&HSVColorPicker::_update_sv_from_pos, &HSVColorPicker::_dragging_sv);
    _sv_widget->setFixedSize(SQ_SIZE, SQ_SIZE);
    _sv_widget->setCursor(Qt::CrossCursor);
    _hue_widget = make_label(&HSVColorPicker::_update_hue_from_pos, &HSVColorPicker::_dragging_hue);
    _val_widget = make_label(&HSVColorPicker::_update_val_from_pos, &HSVColorPicker::_dragging_val);
    _alpha_widget = make_label(&HSVColorPicker::_update_alpha_from_pos, &HSVColorPicker::_dragging_alpha);
    top->addWidget(_sv_widget);
    for (QLabel* strip : {_hue_widget, _val_widget, _alpha_widget}) {
        strip->setFixedSize(SLIDER_W, SLIDER_H);
        strip->setCursor(Qt::PointingHandCursor);
        top->addWidget(strip);
    }
    // Hidden rather than left out, so the rendering code can set its pixmap without checking
    // whether alpha is shown.
    if (!_show_alpha) _alpha_widget->hide();
    root->addLayout(top);

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(6);
    _preview = new QFrame();
    _preview->setFixedSize(48, 32);
    _preview->setFrameShape(QFrame::Box);
    bottom->addWidget(_preview);
    _hex_input = new QLineEdit();
    // Room for # and six hex digits; alpha cannot be typed here.
    _hex_input->setMaxLength(7);
    _hex_input->setFixedWidth(100);
    _hex_input->setFixedHeight(28);
    // editingFinished fires on Enter or on loss of focus, so half-typed codes are not parsed at
    // each keystroke.
    connect(_hex_input, &QLineEdit::editingFinished, this, &HSVColorPicker::_on_hex_changed);
    bottom->addWidget(_hex_input);

    auto* eyedropper = new QPushButton();
    eyedropper->setFixedSize(28, 28);
    const std::optional<QIcon> icon = render_mono_icon(get_resource_path(std::string(ICON_EYEDROPPER)).string(),
                                                       get_theme_color("text_primary"), 16,
                                                       eyedropper->devicePixelRatioF(), 26);
    // Without a rendered icon the button still works, showing only its border and tooltip.
    if (icon) {
        eyedropper->setIcon(*icon);
        eyedropper->setIconSize(QSize(26, 26));
    }
    eyedropper->setCursor(Qt::PointingHandCursor);
    eyedropper->setToolTip(QStringLiteral("Pick color from screen"));
    eyedropper->setStyleSheet(QString::fromStdString(
        "QPushButton { border: 1px solid " + get_theme_color("ui_panel_border") +
        "; border-radius: 2px; padding: 0px; background: transparent; }QPushButton:hover { background: " +
        get_theme_color("button_hover") + "; }"));
    connect(eyedropper, &QPushButton::clicked, this, &HSVColorPicker::_start_eyedropper);
    bottom->addWidget(eyedropper);
    bottom->addStretch();
    root->addLayout(bottom);
}

QColor HSVColorPicker::currentColor() const {
    QColor c = QColor::fromHsv(_hue, _sat, _val);
    c.setAlpha(_alpha);
    return c;
}

// Leaves alpha alone, so a typed hex code keeps the current opacity. Any grey sets the hue to 0.
void HSVColorPicker::_adopt_components(const QColor& color) {
    _hue = std::max(0, color.hsvHue());
    _sat = color.hsvSaturation();
    _val = color.value();
}

// Emits no colorChanged, so a caller can push a colour in without hearing it back; handlers of
// user input emit it themselves.
void HSVColorPicker::setColor(const QColor& color) {
    _adopt_components(color);
    _alpha = color.alpha();
    _update_all();
}

// Saturation grows to the right and value falls downwards: the top right corner gives 255 and 255,
// the bottom left 0 and 0. Dividing by SQ_SIZE - 1 lets the last pixel reach the full range.
void HSVColorPicker::_update_sv_from_pos(QPoint pos) {
    const int x = clamp_coord(pos.x(), SQ_SIZE), y = clamp_coord(pos.y(), SQ_SIZE);
    _sat = static_cast<int>(x * 255.0 / (SQ_SIZE - 1));
    _val = 255 - static_cast<int>(y * 255.0 / (SQ_SIZE - 1));
    _update_for_sv();
    emit colorChanged(currentColor());
}

void HSVColorPicker::_update_hue_from_pos(QPoint pos) {
    // Scaled to 359, not 360, so the bottom row stays inside the last sector of hsv_word instead
    // of wrapping round to red.
    _hue = static_cast<int>(clamp_coord(pos.y(), SLIDER_H) * 359.0 / (SLIDER_H - 1));
    _update_for_hue();
    emit colorChanged(currentColor());
}

void HSVColorPicker::_update_val_from_pos(QPoint pos) {
    // The strip runs from 255 at the top to 0 at the bottom, hence the subtraction.
    _val = 255 - static_cast<int>(clamp_coord(pos.y(), SLIDER_H) * 255.0 / (SLIDER_H - 1));
    _update_for_val();
    emit colorChanged(currentColor());
}

void HSVColorPicker::_update_alpha_from_pos(QPoint pos) {
    _alpha = 255 - static_cast<int>(clamp_coord(pos.y(), SLIDER_H) * 255.0 / (SLIDER_H - 1));
    _update_for_alpha();
    emit colorChanged(currentColor());
}

void HSVColorPicker::_update_all() { _update_for_hue(); }

// Hue feeds every picture, so this is the full redraw, and _update_all relies on that. The
// narrower variants below skip what their change cannot affect.
void HSVColorPicker::_update_for_hue() {
    _render_sv_square();
    _render_hue_slider();
    _render_val_slider();
    _render_alpha_slider();
    _update_preview();
    _update_hex();
}

// Hue is unchanged here, so its strip is left alone and the square reuses its cached background,
// redrawing only the marker.
void HSVColorPicker::_update_for_sv() {
    _render_sv_square();
    _render_val_slider();
    _render_alpha_slider();
    _update_preview();
    _update_hex();
}

void HSVColorPicker::_update_for_val() { _update_for_sv(); }

// The hex field shows no alpha and the other strips do not depend on it, so only the alpha strip
// and the preview change.
void HSVColorPicker::_update_for_alpha() {
    _render_alpha_slider();
    _update_preview();
}

void HSVColorPicker::_update_preview() {
    const QColor c = currentColor();
    const std::array<int, 4> key{c.red(), c.green(), c.blue(), c.alpha()};
    // Setting a style sheet makes Qt restyle the frame, so a drag step that yields the same RGBA
    // stops here.
    if (_last_preview_rgba == key) return;
    _last_preview_rgba = key;
    _preview->setStyleSheet(QStringLiteral("QFrame { background-color: rgba(%1, %2, %3, %4); border: 1px solid %5; "
                                           "border-radius: 2px; }")
                                .arg(key[0])
                                .arg(key[1])
                                .arg(key[2])
                                .arg(key[3])
                                .arg(QString::fromStdString(get_theme_color("ui_panel_border"))));
}

void HSVColorPicker::_update_hex() {
    // Text written by the picker must not look like an edit to listeners of the field; the earlier
    // blocking state is put back rather than assumed to be off.
    const bool was = _hex_input->blockSignals(true);
    _hex_input->setText(QColor::fromHsv(_hue, _sat, _val).name().toUpper());
    _hex_input->blockSignals(was);
}

// The leading # is optional and three digits work too: F80 becomes #F80, read as 255, 136, 0. Text
// that does not parse leaves the colour unchanged and stays in the field.
void HSVColorPicker::_on_hex_changed() {
    QString text = _hex_input->text();
    if (!text.startsWith(QLatin1Char('#'))) text.prepend(QLatin1Char('#'));
    const QColor c(text);
    if (!c.isValid()) return;
    _adopt_components(c);
    _update_all();
    emit colorChanged(currentColor());
}

// The timer is tied to this picker, so destroying the picker during the delay cancels the call.
void HSVColorPicker::_start_eyedropper() {
    // The picker stays shown: it is part of the screen the user samples from.
    QTimer::singleShot(EYEDROPPER_DELAY_MS, this, &HSVColorPicker::_show_eyedropper);
}

void HSVColorPicker::_show_eyedropper() {
    auto* overlay = new detail::EyedropperOverlay();
    _eyedropper = overlay;
    // Connected before start, so the link is in place by the time the overlay can take a click.
    // The overlay deletes itself, so the picker must not delete it.
    connect(overlay, &detail::EyedropperOverlay::colorPicked, this, &HSVColorPicker::_on_eyedropper_pick);
    overlay->start();
}

// A screen pixel says nothing about the wanted opacity, so the current alpha is put in first.
// setColor is silent, which is why the signal is emitted here.
void HSVColorPicker::_on_eyedropper_pick(const QColor& color) {
    QColor c = color;
    c.setAlpha(_alpha);
    setColor(c);
    emit colorChanged(currentColor());
    _eyedropper = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Rendering

void HSVColorPicker::_render_sv_bg() {
    // Hue is the only input of the background, so dragging in the square or on the value strip
    // never recomputes its n * n pixels.
    if (_sv_bg_hue == _hue && _sv_bg_pixmap) return;
    const int n = SQ_SIZE;
    const std::vector<float> sats = even_samples(0, 255, n), vals = even_samples(255, 0, n);
    std::vector<float> sat_arr(static_cast<std::size_t>(n * n)), val_arr(sat_arr.size());
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Row-major, as words_to_pixmap expects: saturation varies along x, and value falls
            // with y.
            sat_arr[y * n + x] = sats[x];
            val_arr[y * n + x] = vals[y];
        }
    _sv_bg_pixmap = words_to_pixmap(hsv_to_argb32(_hue, sat_arr, val_arr), n, n);
    _sv_bg_hue = _hue;
    ++_sv_bg_renders;
}

void HSVColorPicker::_render_sv_square() {
    _render_sv_bg();
    // The marker goes on a copy; painting on the cached pixmap would leave a trail of old rings.
    QPixmap pm = _sv_bg_pixmap->copy();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const int n = SQ_SIZE;
    // The inverse of _update_sv_from_pos: sat 255 and val 255 put the centre at (n - 1, 0). Both
    // directions truncate, so the marker may sit a pixel away from the click.
    const QPointF centre(static_cast<int>(_sat * (n - 1) / 255.0), static_cast<int>((255 - _val) * (n - 1) / 255.0));
    // A black ring around a white one stays visible on any colour of the square.
    p.setPen(QPen(QColor(0, 0, 0), 2));
    p.drawEllipse(centre, 5, 5);
    p.setPen(QPen(QColor(255, 255, 255), 1));
    p.drawEllipse(centre, 4, 4);
    p.end();
    _sv_widget->setPixmap(pm);
}

// Depends on no picker state, so the one call in the constructor is enough. Each row is a single
// fully saturated, full-value colour, computed once and repeated across the width.
void HSVColorPicker::_render_hue_bg() {
    const int w = SLIDER_W, h = SLIDER_H;
    const std::vector<float> hues = even_samples(0, 359, h);
    std::vector<std::uint32_t> words(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y) {
        const std::uint32_t word = hsv_to_argb32(static_cast<int>(hues[y]), {255.0f}, {255.0f})[0];
        std::fill_n(words.begin() + y * w, w, word);
    }
    _hue_bg_pixmap = words_to_pixmap(words, w, h);
}

void HSVColorPicker::_render_hue_slider() {
    QPixmap pm = _hue_bg_pixmap->copy();
    draw_strip_handle(pm, static_cast<int>(_hue * (SLIDER_H - 1) / 359.0));
    _hue_widget->setPixmap(pm);
}

// Shows the current hue and saturation at each value, so it has to be redrawn when either of them
// changes, not only when the handle moves.
void HSVColorPicker::_render_val_slider() {
    const int w = SLIDER_W, h = SLIDER_H;
    const std::vector<float> vals = even_samples(255, 0, h);
    std::vector<float> sat_arr(static_cast<std::size_t>(w * h), static_cast<float>(_sat)), val_arr(sat_arr.size());
    for (int y = 0; y < h; ++y) std::fill_n(val_arr.begin() + y * w, w, vals[y]);
    QPixmap pm = words_to_pixmap(hsv_to_argb32(_hue, sat_arr, val_arr), w, h);
    draw_strip_handle(pm, static_cast<int>((255 - _val) * (h - 1) / 255.0));
    _val_widget->setPixmap(pm);
}

// Blends the current colour over a checkerboard by hand and writes opaque pixels. Where the alpha
// sample is 127.5, a is 0.5, so a channel of 100 becomes 140 on a dark square (50 + 90) and 177 on
// a light one (50 + 127.5, truncated).
void HSVColorPicker::_render_alpha_slider() {
    const int w = SLIDER_W, h = SLIDER_H;
    const QColor c = QColor::fromHsv(_hue, _sat, _val);
    const float k[3] = {static_cast<float>(c.red()), static_cast<float>(c.green()), static_cast<float>(c.blue())};
    const std::vector<float> alphas = even_samples(255, 0, h);
    std::vector<std::uint32_t> words(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y) {
        const float a = alphas[y] / 255.0f;
        const float inv = 1.0f - a;
        for (int x = 0; x < w; ++x) {
            // Squares are 4 pixels wide and high: x 0 to 3 in the top row is light, x 4 to 7 dark.
            const double shade = ((x / 4) + (y / 4)) % 2 == 1 ? 180.0 : 255.0;
            std::uint32_t ch[3];
            for (int i = 0; i < 3; ++i)
                ch[i] = static_cast<std::uint32_t>(static_cast<double>(k[i] * a) + shade * static_cast<double>(inv));
            words[y * w + x] = 0xFF000000u | ch[0] << 16 | ch[1] << 8 | ch[2];
        }
    }
    QPixmap pm = words_to_pixmap(words, w, h);
    // Alpha 255 puts the handle on row 0 and alpha 0 on the last row, matching
    // _update_alpha_from_pos.
    draw_strip_handle(pm, static_cast<int>((255 - _alpha) * (h - 1) / 255.0));
    _alpha_widget->setPixmap(pm);
}

}  // namespace pelko
