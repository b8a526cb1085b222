#pragma once
// The compact HSV colour chooser of the settings dialog: a saturation/value square, hue, value and
// alpha strips, a preview swatch, a hex field and a screen eyedropper. The colour is held as four
// integers (hue 0-359, saturation, value and alpha 0-255), so a drag through grey or black keeps
// its hue; every colour reported is built from them. The square's and strips' pixels are computed
// here exactly (whole arrays, single precision, truncation), not by Qt's painters.
//
// The eyedropper overlay freezes the screen under the cursor, covers that one screen with a
// frameless, topmost, application-modal window showing the frozen image and a magnifier, and picks
// on a left press; Escape or any other button cancels. It never grabs the mouse or the keyboard.
// Its capture stays in memory only and is dropped when it closes.
//
// GUI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QFrame;
class QLineEdit;
class QScreen;

namespace pelko {

// Pixel words 0xFFRRGGBB of one hue over element-wise saturations and values (0-255, same length).
std::vector<std::uint32_t> hsv_to_argb32(int hue, const std::vector<float>& sat_arr, const std::vector<float>& val_arr);
// `n` evenly spaced samples from a to b (last exactly b), stored as single precision.
std::vector<float> even_samples(double a, double b, int n);

namespace detail {

struct EyedropperOverlayProbe;
struct HSVColorPickerProbe;

class EyedropperOverlay final : public QWidget {
    Q_OBJECT

public:
    EyedropperOverlay();

    // Captures the screen under the cursor and shows the overlay over it. Closes at once, without a
    // pick, when there is no screen or the capture comes back empty.
    void start();

    const QColor& current_color() const { return _current_color; }
    QPoint mouse_pos() const { return _mouse_pos; }
    bool is_closed() const { return _closed; }
    bool holds_capture() const { return !_screenshot.isNull() || !_img.isNull(); }
    // Where the lens is drawn for the current cursor: (lx, ly).
    QPoint lens_origin() const;

signals:
    void colorPicked(const QColor& color);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend struct EyedropperOverlayProbe;

    static constexpr int LENS_PX = 15;    // side of the sampled square, device pixels
    static constexpr int LENS_DRAW = 120;  // side of the drawn lens, logical pixels

    // Hides the overlay, drops the capture and schedules deletion; safe to call more than once.
    void _finish();
    void _sample_at(QPoint pos);

    QPixmap _screenshot;
    QImage _img;
    double _dpr = 1.0;
    QPoint _mouse_pos{0, 0};
    QColor _current_color{0, 0, 0};
    QFont _font;
    bool _closed = false;
};

// Tests: the screen capture and cursor the overlay uses in place of the platform's.
struct EyedropperHooks {
    std::function<QPixmap(QScreen&)> capture;
    std::optional<QPoint> cursor;
};
void set_eyedropper_hooks_for_testing(std::optional<EyedropperHooks> hooks);

// A label that hands its mouse events to the picker.
class PickerLabel final : public QLabel {
    Q_OBJECT

public:
    using Handler = std::function<void(QMouseEvent*)>;
    PickerLabel(Handler press, Handler move, Handler release)
        : _press(std::move(press)), _move(std::move(move)), _release(std::move(release)) {}

protected:
    void mousePressEvent(QMouseEvent* e) override { _press(e); }
    void mouseMoveEvent(QMouseEvent* e) override { _move(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { _release(e); }

private:
    Handler _press, _move, _release;
};

}  // namespace detail

class HSVColorPicker final : public QWidget {
    Q_OBJECT

public:
    static constexpr int SQ_SIZE = 180;
    static constexpr int SLIDER_W = 24;
    static constexpr int SLIDER_H = 180;

    explicit HSVColorPicker(std::optional<QColor> initial_color = std::nullopt, QWidget* parent = nullptr,
                            bool show_alpha = true);

    QColor currentColor() const;
    // Adopts the colour, alpha included; emits nothing.
    void setColor(const QColor& color);

signals:
    void colorChanged(const QColor& color);

private:
    friend struct detail::HSVColorPickerProbe;

    bool _show_alpha;
    QColor _color;
    int _hue = 0;
    int _sat = 0;
    int _val = 0;
    int _alpha = 255;
    bool _dragging_sv = false, _dragging_hue = false, _dragging_val = false, _dragging_alpha = false;
    std::optional<std::array<int, 4>> _last_preview_rgba;
    std::optional<QPixmap> _sv_bg_pixmap;
    int _sv_bg_hue = -1;
    std::optional<QPixmap> _hue_bg_pixmap;
    QLabel* _sv_widget = nullptr;
    QLabel* _hue_widget = nullptr;
    QLabel* _val_widget = nullptr;
    QLabel* _alpha_widget = nullptr;
    QFrame* _preview = nullptr;
    QLineEdit* _hex_input = nullptr;
    QPointer<detail::EyedropperOverlay> _eyedropper;
    int _sv_bg_renders = 0;  // how often the square's background was rendered

    void _update_sv_from_pos(QPoint pos);
    void _update_hue_from_pos(QPoint pos);
    void _update_val_from_pos(QPoint pos);
    void _update_alpha_from_pos(QPoint pos);
    void _update_all();
    void _update_for_sv();
    void _update_for_hue();
    void _update_for_val();
    void _update_for_alpha();
    void _update_preview();
    void _update_hex();
    void _on_hex_changed();
    void _start_eyedropper();
    void _show_eyedropper();
    void _on_eyedropper_pick(const QColor& color);

    void _render_sv_bg();
    void _render_sv_square();
    void _render_hue_bg();
    void _render_hue_slider();
    void _render_val_slider();
    void _render_alpha_slider();

    void _init_ui();
    void _adopt_components(const QColor& color);
};

}  // namespace pelko
