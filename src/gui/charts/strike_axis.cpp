// Strike axis: plot bottom, gutter width, window half-height, label density, ladder and edge.
// GUI thread only.
#include "gui/charts/strike_axis.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include <QPainter>

#include "gui/fonts.h"
#include "gui/number_format.h"
#include "gui/charts/finite_sort.h"
#include "gui/charts/text_marks.h"
#include "gui/charts/tick_labels.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "core/logger.h"

namespace pelko {

namespace {

Logger axis_log() { return get_logger("gui.panels.strike_axis"); }

QFont axis_font() {
    return QFont(QString::fromUtf8(FONT_FAMILY.data(), static_cast<int>(FONT_FAMILY.size())), STRIKE_AXIS_FONT_PT);
}

// More labels than any screen can hold: a view this wide against its tick step is refused
// rather than walked.
constexpr double MAX_LADDER_ROWS = 100000.0;

}  // namespace

// Without tabs the plot ends TAB_STRIP_HEIGHT higher within the same panel height.
double strike_plot_bottom(double height, bool tabified) {
    return height - STRIKE_PLOT_BOTTOM - (tabified ? 0 : TAB_STRIP_HEIGHT);
}

// Members initialise in declaration order, whatever this list says, so font has to be declared
// ahead of fm.
StrikeAxis::StrikeAxis() : font(axis_font()), fm(font) { refresh_theme(); }

// Cached labels hold no colour, since the ladder sets the pen at paint time, so a theme change
// needs no cache clearing.
void StrikeAxis::refresh_theme() {
    tick_color = QColor(QString::fromStdString(get_theme_color("text_secondary")));
    edge_pen = QPen(QColor(QString::fromStdString(get_theme_color("ui_panel_border"))), 1);
}

// The label and the tag share one column, so the wider of the two, each with its own margin,
// decides.
double StrikeAxis::gutter_width(const QString& widest_strike_label, double widest_tag) const {
    return STRIKE_AXIS_OUTER_PAD +
           std::max(fm.horizontalAdvance(widest_strike_label) + STRIKE_AXIS_TICK_GAP, widest_tag + 1.0);
}

// Reaches the count-th nearest strike plus half a step. For strikes 95 to 115 by 5, centre 105,
// count 3 and fallback step 5, the sorted distances are 0, 5, 5, 10, 10; the third is 5, the pad
// 2.5 and the result 7.5, which shows 100, 105 and 110.
double StrikeAxis::window_half_height(std::span<const double> strikes, double center, int count,
                                      double fallback_step) {
    // Strikes and distances that are not numbers never reach the sort or the bounds.
    std::vector<double> distances;
    distances.reserve(strikes.size());
    double lo = 0.0, hi = 0.0;
    bool any = false;
    for (const double s : strikes) {
        if (!std::isfinite(s)) continue;
        distances.push_back(std::abs(s - center));
        lo = any ? std::min(lo, s) : s;
        hi = any ? std::max(hi, s) : s;
        any = true;
    }
    const std::vector<double> d = sorted_finite(distances);
    if (d.empty()) return count * fallback_step / 2.0;
    // A count below one is treated as one, and a count beyond the strikes stops at the farthest.
    const std::size_t idx = static_cast<std::size_t>(std::min<long long>(std::max(1, count), static_cast<long long>(d.size())) - 1);
    // Two strikes equally far on either side give a local step of zero; the fallback step then
    // sets the pad.
    const double local_step = idx > 0 ? d[idx] - d[idx - 1] : fallback_step;
    const double pad = std::max(local_step, fallback_step) * 0.5;
    const double half = d[idx] + pad;
    // Near an end of the strikes the closer end limits the window, so it does not open onto empty
    // rows. A centre outside the strikes makes the minimum negative, and the fallback step then
    // acts as the lower bound.
    const double edge_limit = std::max(std::min(center - lo, hi - center) + pad, fallback_step);
    return std::min(half, edge_limit);
}

int StrikeAxis::label_every(double px_per_step) const { return stacked_label_stride(fm, px_per_step); }

// The same product as the ladder's tick step, so grid lines meet the labels when both get the same
// pixels per step.
double StrikeAxis::grid_step(double step, double px_per_step) const { return step * label_every(px_per_step); }

// Leaves its font and pen set on the painter, even when it returns early.
void StrikeAxis::paint_ladder(QPainter& painter, const LadderArgs& a) {
    painter.setFont(font);
    painter.setPen(tick_color);
    try {
        // The negated comparison also turns away a NaN step.
        if (!(a.step > 0.0) || !std::isfinite(a.step) || !a.y_of) return;
        const double baseline_off = (fm.ascent() - fm.descent()) / 2.0;
        // One step's height is measured at zero and used for the whole view, which presumes a
        // linear y_of.
        const double px_per_step = std::abs(a.y_of(0.0) - a.y_of(a.step));
        const double tick_step = a.step * label_every(std::isfinite(px_per_step) ? px_per_step : 0.0);
        const double first = std::trunc(a.view_lo / tick_step);
        // The margin of two covers truncation toward zero and the exclusive loop end: a view of 98
        // to 121 at tick step 5 walks 95 to 125, and the y test drops what falls outside.
        const double last = std::trunc(a.view_hi / tick_step) + 2.0;
        if (!std::isfinite(first) || !std::isfinite(last) || last - first > MAX_LADDER_ROWS) {
            // One flag serves all the failure paths, so repeated paints do not flood the log.
            if (!_ladder_failed_logged) {
                axis_log()->warn("[AXIS] Strike ladder skipped: view {} .. {} at tick step {}", a.view_lo,
                                    a.view_hi, tick_step);
                _ladder_failed_logged = true;
            }
            return;
        }
        for (double i = first; i < last; i += 1.0) {
            // Multiplying an index avoids summed-up error, and rounding to ten decimals removes
            // the rest: 3 * 0.1 becomes 0.3 rather than 0.30000000000000004.
            const double strike = std::nearbyint(i * tick_step * 1e10) / 1e10;
            const double py = a.y_of(strike);
            // Written negated so that a NaN position is skipped too.
            if (!(py >= a.y_min && py <= a.y_max)) continue;
            if (a.covered && a.covered(py)) continue;
            // Conversion changes only the text; the label stays at the position of the unconverted
            // strike.
            const double shown = a.to_display ? a.to_display(strike) : strike;
            // The reference points into the cache and must not be kept past the next _label call,
            // which may clear or grow it.
            const Label& label = _label(format_fixed_q(shown, a.decimals));
            const double x = a.side == AxisSide::left ? a.plot_left - STRIKE_AXIS_TICK_GAP - label.advance
                                                       : a.plot_right + STRIKE_AXIS_TICK_GAP;
            // The baseline at py + baseline_off: a laid-out text is placed by its top.
            const QPointF top_left(x, py + baseline_off - fm.ascent());
            painter.drawStaticText(top_left, label.text);
            const QRectF covered(top_left, QSizeF(label.advance, fm.height()));
            TextMarks::note(painter, covered, covered, label.text.text(), TextKind::Tick);
        }
    } catch (const std::exception& e) {
        if (!_ladder_failed_logged) {
            axis_log()->error("[AXIS] Strike ladder paint failed: {}", e.what());
            _ladder_failed_logged = true;
        }
    } catch (...) {
        if (!_ladder_failed_logged) {
            axis_log()->error("[AXIS] Strike ladder paint failed: unknown error");
            _ladder_failed_logged = true;
        }
    }
}

// Entries are keyed by text alone, yet their layout and advance belong to font, so they hold only
// while font stays the same.
const StrikeAxis::Label& StrikeAxis::_label(const QString& text) {
    QHash<QString, Label>& labels = _labels.here();
    if (const auto it = labels.constFind(text); it != labels.cend()) return *it;
    // A full cache is emptied whole; the labels still in use are laid out again as they are asked
    // for.
    if (labels.size() >= LABEL_CACHE_MAX) labels.clear();
    Label label{QStaticText(text), fm.horizontalAdvance(text)};
    label.text.setTextFormat(Qt::PlainText);
    label.text.prepare(QTransform(), font);
    return *labels.insert(text, label);
}

void StrikeAxis::paint_edge(QPainter& painter, const EdgeArgs& a) const {
    // Tested before rounding, so a line with an undefined end is not drawn at all.
    if (!std::isfinite(a.x0) || !std::isfinite(a.y0) || !std::isfinite(a.x1) || !std::isfinite(a.y1)) return;
    painter.save();
    // Whole coordinates without antialiasing keep the thin line crisp; save and restore keep the
    // hint and pen from reaching later drawing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(edge_pen);
    painter.drawLine(QPointF(round_half_even(a.x0), round_half_even(a.y0)),
                     QPointF(round_half_even(a.x1), round_half_even(a.y1)));
    painter.restore();
}

}  // namespace pelko
