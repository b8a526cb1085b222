#pragma once
// The text-fit rule of a chart's last paint, shared by the window's text-fit check and the
// charts' own suites: a text may not be wider than its box, leave the widget or cross another
// text of the same chart (stacked level-tag badges may touch), and two value labels of an axis
// keep a clear gap, so that "-900M" and "-800M" never read as one "-900M-800M".

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <QRectF>

#include "gui/charts/crosshair_host.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/text_marks.h"

namespace pelko::test {

// Half a pixel either way is the rounding of a laid-out text, not a fault.
inline constexpr double TEXT_SLACK = 0.5;
// The least clear space between two tick labels side by side.
inline constexpr double TICK_LABEL_APART = 8.0;

inline std::string quoted_text(const QString& text) { return "\"" + text.toStdString() + "\""; }

inline std::string describe_mark(const TextMark& m) {
    return std::string(text_kind_name(m.kind)) + " " + quoted_text(m.text);
}

inline bool marks_cross(const TextMark& a, const TextMark& b) {
    if (a.kind == TextKind::Badge && b.kind == TextKind::Badge) return false;
    const QRectF both = a.covered.intersected(b.covered);
    return both.width() > 2 * TEXT_SLACK && both.height() > 2 * TEXT_SLACK;
}

// Two tick labels side by side, on one line, nearer than TICK_LABEL_APART. Labels stacked one
// above the other (a strike ladder) are held to not crossing only.
inline bool ticks_crowd(const TextMark& a, const TextMark& b) {
    if (a.kind != TextKind::Tick || b.kind != TextKind::Tick) return false;
    const QRectF& p = a.covered;
    const QRectF& q = b.covered;
    const double gap_x = std::max(q.left() - p.right(), p.left() - q.right());
    const double overlap_y = std::min(p.bottom(), q.bottom()) - std::max(p.top(), q.top());
    return overlap_y > 2 * TEXT_SLACK && gap_x < TICK_LABEL_APART - TEXT_SLACK;
}

// The faults of texts drawn on a widget of `area`, each line starting with `who`.
inline void text_faults(const std::vector<TextMark>& marks, const QRectF& area, const std::string& who,
                        std::vector<std::string>& out) {
    const QRectF widget = area.adjusted(-TEXT_SLACK, -TEXT_SLACK, TEXT_SLACK, TEXT_SLACK);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const TextMark& m = marks[i];
        if (m.text.trimmed().isEmpty()) continue;
        // A rotated title runs along its box's height.
        const bool too_wide = m.covered.width() > m.box.width() + TEXT_SLACK ||
                              (m.kind == TextKind::Title && m.covered.height() > m.box.height() + TEXT_SLACK);
        if (too_wide) out.push_back(who + ": " + describe_mark(m) + " is wider than its box");
        if (!widget.contains(m.covered)) out.push_back(who + ": " + describe_mark(m) + " leaves the widget");
        for (std::size_t k = i + 1; k < marks.size(); ++k) {
            const TextMark& o = marks[k];
            if (o.text.trimmed().isEmpty()) continue;
            if (marks_cross(m, o)) out.push_back(who + ": " + describe_mark(m) + " crosses " + describe_mark(o));
            else if (ticks_crowd(m, o))
                out.push_back(who + ": " + describe_mark(m) + " runs into " + describe_mark(o));
        }
    }
}

// The faults of `chart`'s last paint.
inline void chart_text_faults(const CrosshairHost& chart, const std::string& who, std::vector<std::string>& out) {
    text_faults(detail::CrosshairHostProbe::text_marks(chart), QRectF(chart.rect()), who, out);
}

}  // namespace pelko::test
