#pragma once
// The records through which a chart tells the crosshair host what lies under the pointer or at a
// moment, the value box's line packing and font, and the one spelling of level and spot path
// values at a moment.
//
// A frame's sample function captures the mappings and lookups its backdrop was drawn with, and
// the series it samples as shared immutable data (shared_ptr<const ...>), so a mouse move that
// arrives after the chart took new data, but before the next render, still reads the series the
// pixels show. GUI thread only.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <QString>

namespace pelko {

// Radius of a series dot on the vertical line; value-box padding (totals, half each side), corner
// radius and gap below the plot top or an overlay (px); separator between fields on one line;
// alpha of the highlight outline.
inline constexpr double DOT_RADIUS = 4.0;
inline constexpr int READOUT_PAD_X = 12;
inline constexpr int READOUT_PAD_Y = 6;
inline constexpr int READOUT_RADIUS = 2;
inline constexpr int READOUT_GAP = 6;
inline constexpr const char* READOUT_SEP = "  |  ";
inline constexpr int HIGHLIGHT_ALPHA = 160;

// A host asks in two forms: the pointer (x and y) on the hovered chart, a moment (t) on a
// following chart. A form leaves the other fields absent.
struct CrosshairQuery {
    std::optional<double> x = std::nullopt;
    std::optional<double> y = std::nullopt;
    std::optional<double> t = std::nullopt;
};

struct CrosshairDot {
    double y = 0.0;
    QColor color;
};

// What lies under the crosshair. Built fresh for every answer.
struct CrosshairSample {
    double x = 0.0;                   // the vertical line, snapped to the data point
    std::vector<QString> readout;     // value-box fields in display order
    std::optional<double> t;          // the data point's moment; none off a recorded-time axis
    std::vector<CrosshairDot> dots;   // one per visible series on the vertical line
    std::optional<double> magnet_y;   // single-series charts: the horizontal line sits here
    std::optional<QRectF> highlight;  // an outline to draw (a hovered bar)
};

using SampleFn = std::function<std::optional<CrosshairSample>(const CrosshairQuery&)>;

// One backdrop's coordinate system. Built fresh for every backdrop render.
struct CrosshairFrame {
    QRectF plot;                        // the pointer counts as on the chart only inside it
    SampleFn sample;                    // bound to the mappings the backdrop was drawn with
    std::optional<double> hline_right;  // where the horizontal line ends; none: the plot's right
};

// The value box's lines: fields packed greedily, in order, breaking only between fields, each line
// no wider than max_width unless one field alone is wider. Never empty.
std::vector<QString> readout_lines(const std::vector<QString>& fields, double max_width, const QFontMetricsF& fm);

// "<label> <price(value)>" for every present value, in order, then "GTBR <lo>-<hi>" when both
// bounds are present.
std::vector<QString> level_fields(const std::vector<std::pair<QString, std::optional<double>>>& named_values,
                                  const std::function<QString(double)>& price,
                                  std::pair<std::optional<double>, std::optional<double>> gtbr = {});

// The value box's font (FONT_FAMILY, 8 pt, bold) and its metrics; built on first use, then the
// same objects for the life of the process.
const std::pair<QFont, QFontMetricsF>& _readout_font();

}  // namespace pelko
