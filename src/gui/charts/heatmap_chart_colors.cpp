// The heatmap's colour table, the drawer sliders turned into colouring parameters, the palette of
// pens and fonts, and the GUI-thread recolouring of the cached surface.
//
// The table is built through QColor's HSL conversions (single precision in Qt 6), so only its
// structure is exact: entries 255 and 256 are the background, the zero blend covers a fixed
// range, and without glow the ends are the pole colours.

#include <algorithm>
#include <cmath>

#include "core/logger.h"
#include "gui/appearance_registry.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/fonts.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/chart_settings_index.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"

namespace pelko {

namespace hr = heatmap_render;

namespace {

QColor color_text(const std::string& text) { return QColor(QString::fromStdString(text)); }

QColor with_alpha(QColor c, int alpha) {
    c.setAlpha(std::clamp(alpha, 0, 255));
    return c;
}

int setting_alpha(std::string_view key, int fallback) {
    const std::optional<double> v = chart_setting_number(key);
    return v ? static_cast<int>(std::clamp(std::trunc(*v), 0.0, 255.0)) : fallback;
}

QFont family_font(int point_size) {
    QFont font{QString::fromUtf8(FONT_FAMILY.data(), static_cast<qsizetype>(FONT_FAMILY.size()))};
    font.setPointSize(point_size);
    return font;
}

// Floored modulo into [0, m).
double floor_mod(double v, double m) { return v - std::floor(v / m) * m; }

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

const heatmap_spec::HeatmapSlider* slider_row(std::string_view key) {
    for (const auto& row : heatmap_spec::HEATMAP_SLIDERS)
        if (row.key == key) return &row;
    return nullptr;
}

// The cell sampling of the instance's render style: the stored style when it names one, else the
// default style. Read through the settings index, which also answers before a store exists.
std::string_view style_sampling_of(const std::string& prefix) {
    std::string_view style = heatmap_spec::DEFAULT_STYLE;
    const auto* stored = chart_settings_index().find(prefix + "_style");
    if (stored && stored->is_string())
        for (const auto& row : heatmap_spec::HEATMAP_STYLES)
            if (row.id == stored->get_ref<const std::string&>()) style = row.id;
    return heatmap_spec::style_sampling(style).value_or("nearest");
}

}  // namespace

// A slider's value as the colouring uses it: the stored number clamped to the slider's range, so
// an edited settings file cannot turn into an absurd exponent or blur radius; anything but a
// finite number reads as the source's default.
double HeatmapChart::_hm(std::string_view key) const {
    std::string name;
    name.reserve(_config_prefix.size() + 1 + key.size());
    name.append(_config_prefix).append("_").append(key);
    double v = chart_setting_number(name).value_or(static_cast<double>(heatmap_spec::slider_default(_traits, key)));
    if (const auto* row = slider_row(key))
        v = std::clamp(v, static_cast<double>(row->minimum), static_cast<double>(row->maximum));
    return v;
}

void HeatmapChart::_refresh_colors() {
    State& s = _s;
    // The style sliders: sensitivity, luminosity, glow and amplitude.
    const double sens_raw = _hm("sensitivity");
    _gamma = std::pow(3.0, (sens_raw - 50.0) / 50.0);
    _luminosity = _hm("luminosity") / 100.0;
    _glow_strength = _hm("glow") / 100.0;
    _amp_strength = _hm("amplitude") / 100.0;
    _hue_drift_deg = HUE_JOURNEY_DEG;

    // The sampling, then the blur it allows.
    const std::string sampling(style_sampling_of(_config_prefix));
    if (sampling != _sampling) {
        _sampling = sampling;
        s._render_dirty = true;
    }
    _blur_sigma = _sampling == "smooth" ? 0.8 + 0.088 * _hm("blur") : 0.0;

    // The two pole colours and the colour table built from them.
    _pos_color = with_alpha(color_text(chart_color("data_positive_color")), setting_alpha("data_positive_alpha", 255));
    _neg_color = with_alpha(color_text(chart_color("data_negative_color")), setting_alpha("data_negative_alpha", 255));
    const std::string bg_hex = get_theme_color("bg_main");
    _bg_color = color_text(bg_hex);
    LutSig lut_sig{_pos_color.rgba(), _neg_color.rgba(), _glow_strength, bg_hex, _gamma};
    if (lut_sig != _lut_sig) {
        _lut_sig = lut_sig;
        _build_color_lut();
        _lut_arr = std::make_shared<const Lut>(_color_lut);
    }

    // The pens, brushes and fonts of everything drawn over the surface.
    _line_thickness = chart_line_thickness();
    const int lw = _line_thickness;
    const auto make_pen = [lw](std::string_view color_key, std::string_view style_name) {
        return QPen(with_alpha(color_text(chart_color(color_key)), element_alpha(style_name)), lw,
                    element_pen_style(style_name));
    };
    _pens.clear();
    _pens["spot_price"] = make_pen("spot_line_color", "spot_price");
    _pens[GTBR_BOUNDS.first] = make_pen("gtbr_color", "gtbr");
    _pens[GTBR_BOUNDS.second] = make_pen("gtbr_color", "gtbr");
    if (_traits)
        for (const MarketLevel& level : heatmap_spec::level_elements_of(*_traits))
            _pens[std::string(level.element)] = make_pen(level.color_key, level_style_element(level.color_key));
    _spot_color = with_alpha(color_text(chart_color("spot_line_color")), element_alpha("spot_price"));
    _spot_label_color = color_text(chart_color("spot_line_color"));
    _pen_contour = make_pen("zero_gamma_color", "charm_flip");
    _no_pen = QPen(Qt::NoPen);
    _em_marker_color = color_text(chart_color("expected_move_color"));
    _brush_em = QBrush(with_alpha(_em_marker_color, setting_alpha("expected_move_alpha", 40)));
    _grid_color = color_text(get_theme_color("chart_grid"));
    _grid_color.setAlphaF(static_cast<float>(clamp01(chart_setting_number("grid_alpha").value_or(0.1))));
    _pen_grid = QPen(_grid_color, 1, Qt::DotLine);
    _pen_frame = QPen(color_text(get_theme_color("ui_panel_border")), 1);
    _axis_color = color_text(get_theme_color("text_secondary"));
    _font_placeholder = family_font(9);
    _font_axis = family_font(STRIKE_AXIS_FONT_PT);
    _fm_axis.emplace(_font_axis);
    _tags.refresh_theme();
    _pen_gap = QPen(with_alpha(_axis_color, 60), 1, Qt::DashLine);

    // Mark what the change needs redone: the blur, or the colouring.
    if (std::fabs(_blur_sigma - s._cached_blur_sigma) > 0.01) s._blur_dirty = true;
    ColouringSig colouring{lut_sig, _gamma, _amp_strength};
    if (colouring != _colouring_sig) {
        _colouring_sig = colouring;
        s._lut_dirty = true;
        ++_lut_gen;
    }
}

void HeatmapChart::_build_color_lut() {
    _color_lut.fill(0);
    constexpr std::size_t half = LUT_SIZE / 2;
    const double glow = _glow_strength;
    const std::string bg_hex = get_theme_color("bg_main");
    const QColor bg = color_text(bg_hex);
    float f_h = 0, f_s = 0, f_l = 0;
    bg.getHslF(&f_h, &f_s, &f_l);
    const double bg_l = f_l;

    float hp = 0, sp = 0, hn = 0, sn = 0, unused = 0;
    _pos_color.getHslF(&hp, &sp, &unused);
    _neg_color.getHslF(&hn, &sn, &unused);
    double drift = _hue_drift_deg;
    if (sp >= ACHROMATIC_SAT && sn >= ACHROMATIC_SAT)
        drift = hr::bounded_hue_drift(static_cast<double>(hp) * 360.0, static_cast<double>(hn) * 360.0, drift);
    const double drift_turns = drift / 360.0;
    const double core_start = 1.0 - CORE_SPAN * glow;
    const double inv_gamma = 1.0 / std::max(_gamma, 1e-06);

    struct Pole {
        QColor color;
        std::size_t offset;
        bool reverse;
    };
    for (const Pole& pole : {Pole{_neg_color, 0, true}, Pole{_pos_color, half, false}}) {
        float fh = 0, fs = 0, fl = 0;
        pole.color.getHslF(&fh, &fs, &fl);
        const double h = fh, sat0 = fs, l0 = fl;
        const double h_weak = pole.reverse ? h + drift_turns : h - drift_turns;
        const double l_low = l0 + (bg_l - l0) * LOW_END_TOWARD_BG;
        const double s_low = sat0 * LOW_END_SAT;
        double hot_turn = 0.0, lava = 0.0;
        if (sat0 >= ACHROMATIC_SAT) {
            hot_turn = floor_mod(HOT_HUE_DEG - h * 360.0 + 180.0, 360.0) - 180.0;
            hot_turn = std::clamp(hot_turn, -HOT_TURN_CAP_DEG, HOT_TURN_CAP_DEG) / 360.0;
            lava = glow;
        }
        for (std::size_t i = 0; i < half; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(half - 1);
            const double vis = pole.reverse ? 1.0 - t : t;
            const double vis_raw = std::pow(vis, inv_gamma);
            const double fr = core_start > 0.0 ? std::min(vis_raw / core_start, 1.0) : 1.0;
            const double fh_ease = 1.0 - std::pow(1.0 - fr, JOURNEY_EASE);
            double hue = h_weak + (h - h_weak) * fh_ease;
            double sat = 0.0, l = 0.0;
            if (vis <= core_start || core_start >= 1.0) {
                const double f = std::min(core_start > 0.0 ? vis / core_start : 1.0, 1.0);
                l = l_low + (l0 - l_low) * f;
                sat = s_low + (sat0 - s_low) * f;
            } else {
                const double f = std::pow((vis - core_start) / (1.0 - core_start), CORE_EASE);
                hue = h + hot_turn * lava * f;
                sat = sat0 + (1.0 - sat0) * lava * f;
                l = l0 + (VIVID_L - l0) * VIVID_PULL * lava * f;
            }
            QColor c = QColor::fromHslF(static_cast<float>(clamp01(floor_mod(hue, 1.0))),
                                        static_cast<float>(clamp01(sat)), static_cast<float>(clamp01(l)));
            if (vis < ZERO_BLEND_END)
                c = color_text(blend_toward(bg_hex, c.name().toStdString(), vis / ZERO_BLEND_END));
            _color_lut[pole.offset + i] = 0xFF000000u | (static_cast<std::uint32_t>(c.red()) << 16) |
                                          (static_cast<std::uint32_t>(c.green()) << 8) |
                                          static_cast<std::uint32_t>(c.blue());
        }
    }
}

void HeatmapChart::_remap_lut() {
    State& s = _s;
    if (!s._cached_interp || s._cached_interp->empty() || !_lut_arr) {
        s._image = QImage();
        return;
    }
    const Grid2D<float>& interp = *s._cached_interp;
    const std::size_t lut_size = _lut_arr->size();
    if (!s._lut_index || !s._lut_index->serves(_gamma, lut_size) || s._lut_index->indices.rows() != interp.rows() ||
        s._lut_index->indices.cols() != interp.cols()) {
        std::optional<Grid2D<float>> curve;
        if (s._lut_index && s._lut_index->focus_curve.rows() == interp.rows() &&
            s._lut_index->focus_curve.cols() == interp.cols())
            curve = s._lut_index->focus_curve;
        s._lut_index = hr::heatmap_lut_index(interp, _gamma, lut_size);
        if (curve) s._lut_index->focus_curve = std::move(*curve);
    }
    if (s._lut_index->focus_curve.empty()) hr::add_focus_curve(*s._lut_index, interp);
    // The image lets go of the buffer first, so a buffer of the same shape is rewritten in place.
    s._image = QImage();
    Grid2D<std::uint32_t> buf = s._colored_buf ? std::move(*s._colored_buf) : Grid2D<std::uint32_t>{};
    s._colored_buf = hr::colour_heatmap(interp, *s._lut_index, *_lut_arr, std::move(buf), _amp_strength);
    s._colored_lut_gen = _lut_gen;
    _wrap_colored();
    s._cached_colorbar_img = QImage();
}

}  // namespace pelko
