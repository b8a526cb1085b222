#pragma once
// Test and benchmark seam of the colour picker and its eyedropper overlay: the components, the
// controls and cached backgrounds, and single steps (a pointer position on one control, a hex
// entry, a render, the eyedropper without its delay). Only tests and benchmarks include this
// header; the program never calls it.

#include <optional>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPoint>

#include "gui/widgets/color_picker.h"

namespace pelko::detail {

struct HSVColorPickerProbe {
    // ---- components; the hue may be set (a render then reads it)
    static int& hue(HSVColorPicker& p) { return p._hue; }
    static int sat(const HSVColorPicker& p) { return p._sat; }
    static int val(const HSVColorPicker& p) { return p._val; }
    static int alpha(const HSVColorPicker& p) { return p._alpha; }

    // ---- controls and cached backgrounds
    static QLabel* sv_widget(const HSVColorPicker& p) { return p._sv_widget; }
    static QLabel* hue_widget(const HSVColorPicker& p) { return p._hue_widget; }
    static QLabel* val_widget(const HSVColorPicker& p) { return p._val_widget; }
    static QLabel* alpha_widget(const HSVColorPicker& p) { return p._alpha_widget; }
    static QFrame* preview(const HSVColorPicker& p) { return p._preview; }
    static QLineEdit* hex_input(const HSVColorPicker& p) { return p._hex_input; }
    static const std::optional<QPixmap>& sv_bg_pixmap(const HSVColorPicker& p) { return p._sv_bg_pixmap; }
    static const std::optional<QPixmap>& hue_bg_pixmap(const HSVColorPicker& p) { return p._hue_bg_pixmap; }
    static int sv_bg_hue(const HSVColorPicker& p) { return p._sv_bg_hue; }
    static int sv_bg_renders(const HSVColorPicker& p) { return p._sv_bg_renders; }
    static EyedropperOverlay* eyedropper(const HSVColorPicker& p) { return p._eyedropper.data(); }

    // ---- steps
    static void update_sv_from_pos(HSVColorPicker& p, QPoint pos) { p._update_sv_from_pos(pos); }
    static void update_hue_from_pos(HSVColorPicker& p, QPoint pos) { p._update_hue_from_pos(pos); }
    static void update_val_from_pos(HSVColorPicker& p, QPoint pos) { p._update_val_from_pos(pos); }
    static void update_alpha_from_pos(HSVColorPicker& p, QPoint pos) { p._update_alpha_from_pos(pos); }
    static void update_preview(HSVColorPicker& p) { p._update_preview(); }
    static void on_hex_changed(HSVColorPicker& p) { p._on_hex_changed(); }
    static void show_eyedropper(HSVColorPicker& p) { p._show_eyedropper(); }
    static void render_sv_square(HSVColorPicker& p) { p._render_sv_square(); }
    static void render_alpha_slider(HSVColorPicker& p) { p._render_alpha_slider(); }
};

struct EyedropperOverlayProbe {
    static void finish(EyedropperOverlay& o) { o._finish(); }
};

}  // namespace pelko::detail
