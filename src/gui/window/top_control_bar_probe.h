/*
 * Opens the private state of TopControlBar, DraggablePill and PillDropZone through three structs
 * of static functions that hold no state of their own. The widget getters hand back the bar's own
 * pointers, so a test works on live widgets and must not delete them; pill and pill_order build
 * copies instead. The setters replace a real member, so a test puts in its own schedule or drag
 * runner first and then drives the handlers by calling them directly, without waiting for events.
 * Accessors name members one to one, so a rename in those classes has to be followed here.
 */
#pragma once
// Test and benchmark seam of the top bar and its pill widgets: private members, the internal
// handlers a test drives directly (the pulse tick, the fit, the reorder), the flash scheduler and
// the counts of pill writes. Only tests and benchmarks include this header; the program never
// calls it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPoint>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include "gui/window/top_control_bar.h"

namespace pelko::detail {

struct TopControlBarProbe {
    using Bar = TopControlBar;
    // A snapshot of one pinned entry, built by pill(). The three pointers still lead to the bar's
    // live widgets, while label, section and last_color_hex are copies: ask for the pill again
    // after a change to see their new values.
    struct Pill {
        DraggablePill* container;
        QLabel* name;
        QLabel* value;
        std::string label;
        std::string section;
        std::optional<std::string> last_color_hex;
    };

    // An unknown id gives nullptr and adds no entry, so a test can also check that a launcher is
    // absent.
    static QToolButton* launcher(const Bar& b, const std::string& id) {
        auto it = b._launchers.find(id);
        return it == b._launchers.end() ? nullptr : it->second;
    }
    static QHBoxLayout* intraday_row(const Bar& b) { return b._intraday_toggles_layout; }
    static QHBoxLayout* big_picture_row(const Bar& b) { return b._big_picture_toggles_layout; }
    static QHBoxLayout* main_layout(const Bar& b) { return b._main_layout; }
    static QFrame* intraday_group(const Bar& b) { return b._intraday_group; }
    static QFrame* big_picture_group(const Bar& b) { return b._big_picture_group; }
    static QFrame* controls_group(const Bar& b) { return b._controls_group; }
    static QFrame* instrument_sep_left(const Bar& b) { return b._instrument_sep_left; }
    static QFrame* pins_group(const Bar& b) { return b._pins_group; }
    static HScrollArea* pinned_scroll(const Bar& b) { return b._pinned_scroll; }
    static PillDropZone* drop_zone(const Bar& b) { return b._drop_zone; }
    static QHBoxLayout* pill_row(const Bar& b) { return b._pinned_metrics_layout; }
    static QTimer* fit_timer(const Bar& b) { return b._fit_pins_timer; }
    static QToolButton* link_btn(const Bar& b) { return b._link_range_btn; }
    static QToolButton* crosshair_btn(const Bar& b) { return b._crosshair_sync_btn; }
    static QLabel* strike_label(const Bar& b) { return b._strike_range_label; }
    static QLabel* time_label(const Bar& b) { return b._time_window_label; }
    static QLabel* refresh_label(const Bar& b) { return b._refresh_rate_label; }
    static QWidget* notif_badge(const Bar& b) { return b._notif_badge; }
    static const std::set<std::string>& notif_sources(const Bar& b) { return b._notif_sources; }
    static QGraphicsDropShadowEffect* pulse_glow(const Bar& b) { return b._pulse_glow; }
    static QVariantAnimation* pulse_anim(const Bar& b) { return b._pulse_anim; }
    static const QColor& pulse_accent(const Bar& b) { return b._pulse_accent; }
    static const std::vector<PillSeparator*>& separators(const Bar& b) { return b._pill_separators; }
    static std::uint64_t text_writes(const Bar& b) { return b._pill_text_writes; }
    static std::uint64_t style_writes(const Bar& b) { return b._pill_style_writes; }

    static std::size_t pinned_count(const Bar& b) { return b._pinned_widgets.size(); }
    // An empty result means the key is not pinned; the map is left as it was.
    static std::optional<Pill> pill(const Bar& b, const std::string& key) {
        auto it = b._pinned_widgets.find(key);
        if (it == b._pinned_widgets.end()) return std::nullopt;
        const auto& e = it->second;
        return Pill{e.container, e.name, e.value, e.label, e.section, e.last_color_hex};
    }
    // The keys of the pills in row order.
    static std::vector<std::string> pill_order(const Bar& b) {
        // Walks the layout, because the row's order is kept there and not in _pinned_widgets.
        // Items that are not pills are skipped: a spacer has no widget, another kind of widget
        // fails the cast, and both end as null. A row of separator, pill A, separator, pill B
        // gives A, B.
        std::vector<std::string> keys;
        for (int i = 0; i < b._pinned_metrics_layout->count(); ++i)
            if (auto* p = qobject_cast<DraggablePill*>(b._pinned_metrics_layout->itemAt(i)->widget()))
                keys.push_back(p->key());
        return keys;
    }

    static void set_schedule(Bar& b, Bar::Schedule s) { b._schedule = std::move(s); }
    static void pulse_tick(Bar& b, double t) { b._on_pulse_tick(t); }
    // Runs the fit at once, whatever state the timer from fit_timer is in.
    static void fit_pins(Bar& b) { b._fit_pins(); }
    static void reorder(Bar& b, const std::string& key, int index) { b._reorder_pill(key, index); }
    static QString format_refresh_value(int seconds) { return Bar::_format_refresh_value(seconds); }
};

struct DraggablePillProbe {
    // The reference follows the pill's current state; copy it to compare before and after an
    // event.
    static const std::optional<QPoint>& drag_start(const DraggablePill& p) { return p._drag_start_pos; }
    static void set_drag_runner(DraggablePill& p, DraggablePill::DragRunner run) { p._run_drag = std::move(run); }
};

struct PillDropZoneProbe {
    static int index_at_x(const PillDropZone& z, double x) { return z._index_at_x(x); }
    static void show_indicator(PillDropZone& z, int index) { z._show_drop_indicator(index); }
    static QFrame* indicator(const PillDropZone& z) { return z._drop_indicator; }
};

}  // namespace pelko::detail
