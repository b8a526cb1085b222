#pragma once
// The implied-volatility smile of one option chain against strike: one composite out-of-the-money
// curve (put IV below the spot, call IV above it, their mean at the spot), drawn smoothed with
// the raw readings as faint dots beside it, and in the Surface view the smiles of up to five
// expiries beneath it, nearest opaque, fading with distance. The strike window is symmetric
// about the spot, so the spot always stands at the plot's centre. A legend card ("IV Smile",
// "Raw IV") toggles the line and the dots for the widget's lifetime; nothing is stored.
//
// set_data compares the whole held lists (two NaNs at one place are equal), so a frame that
// repeats the held chain costs no rebuild and a new chain is always drawn, even when only its
// inner strikes moved. Strike texts go through the futures transform; every position stays on
// the index scale. The strike axis is not recorded time: the chart neither publishes nor
// follows the crosshair time.
//
// Two-step build: the constructor ends with _crosshair_init. GUI thread only.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPen>

#include "analytics/skew_data.h"
#include "contract/futures_transform.h"
#include "gui/charts/crosshair_host.h"

class QFrame;

namespace pelko {

class ClickableColorLabel;

namespace detail {
struct SkewChartProbe;
}

// Expiry text "YYYYMMDD" -> that expiry's (strike, mid IV) points in ascending strike order.
using IvSurface = std::map<std::string, SmilePoints>;

class SkewChart final : public CrosshairHost {
    Q_OBJECT

public:
    static constexpr int PAD_LEFT = 48;
    static constexpr int PAD_RIGHT = 8;
    static constexpr int PAD_TOP = 8;
    static constexpr int PAD_BOTTOM = 20;
    static constexpr const char* AXIS_LABEL = "IV %";
    // Strike labels: their width, and the least gap between a label's box and the spot label's.
    static constexpr double LABEL_W = 44.0;
    static constexpr double MIN_GAP = 4.0;

    explicit SkewChart(QWidget* parent = nullptr);

    // Always keeps the transform (none: the identity) and the decimals; takes the lists and the
    // spot, rebuilds the smile and repaints only when they differ from what is held.
    void set_data(std::vector<double> strikes, std::vector<double> call_ivs, std::vector<double> put_ivs,
                  double spot_price, std::optional<FuturesTransform> futures_xf = std::nullopt,
                  int strike_decimals = 0);
    void clear_data();
    // Enters (or refreshes) the Surface view; no change test, always repaints.
    void set_surface_data(IvSurface iv_surface, double spot, std::optional<FuturesTransform> futures_xf = std::nullopt,
                          int strike_decimals = 0);
    void clear_surface_data();
    void refresh_theme() override;

protected:
    void _refresh_colors() override;
    std::optional<CrosshairFrame> _paint_backdrop(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend struct detail::SkewChartProbe;

    // The text under the spot line: the held spot on the display scale, two decimals.
    QString _spot_label() const;

    void _rebuild_smile_points();
    void _build_legend_overlay();
    void _on_legend_visibility_changed();
    void _style_legend();
    void _update_legend_labels();
    void _draw_endpoint(QPainter& painter, double x, double y, const QColor& color) const;
    void _repaint();

    std::vector<double> _strikes;
    std::vector<double> _call_ivs;
    std::vector<double> _put_ivs;
    double _spot_price = 0.0;
    FuturesTransform _futures_xf = IDENTITY_TRANSFORM;
    int _strike_decimals = 0;
    SmilePoints _smile_points;
    SmilePoints _smooth_points;
    std::optional<IvSurface> _surface_data;
    bool _surface_mode = false;
    int _repaints = 0;  // repaint requests made by this chart
    int _rebuilds = 0;  // smile rebuilds

    int _line_width = 1;
    QColor _smile_color, _dot_color, _spot_color, _grid_color, _axis_color, _label_color;
    QPen _pen_smile, _pen_spot, _pen_grid;
    QBrush _dot_brush;
    QFont _font_placeholder, _font_axis, _font_value, _font_label;

    QFrame* _legend = nullptr;
    ClickableColorLabel* _lbl_line = nullptr;
    ClickableColorLabel* _lbl_dots = nullptr;
};

}  // namespace pelko
